#include "platform/db/ConnectionString.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <optional>

namespace {

using Pairs = std::vector<std::pair<QString, QString>>;

// How unixODBC reads a connection string: a braced value ends at a single "}", and "}}" inside
// it stands for one "}". Anything but ";" after the close makes the text malformed here.
std::optional<Pairs> parseLikeUnixOdbc(const QString &s)
{
    Pairs pairs;
    int i = 0;
    while (i < s.size()) {
        if (s[i] == u';') {
            ++i;
            continue;
        }
        const int eq = s.indexOf(u'=', i);
        if (eq < 0)
            return std::nullopt;
        const QString key = s.mid(i, eq - i).toUpper();
        i = eq + 1;
        QString value;
        if (i < s.size() && s[i] == u'{') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == u'}') {
                    if (i + 1 < s.size() && s[i + 1] == u'}') {
                        value += u'}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            if (!closed || (i < s.size() && s[i] != u';'))
                return std::nullopt;
        } else {
            const int end = s.indexOf(u';', i);
            value = s.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? int(s.size()) : end;
        }
        pairs.emplace_back(key, value);
    }
    return pairs;
}

// How FreeTDS 1.3 reads it: a braced value ends at the first "}" that ";" follows; "}}" stays two
// characters; a "}" at the very end of the text is not taken as the close.
std::optional<Pairs> parseLikeFreeTds(const QString &s)
{
    Pairs pairs;
    int i = 0;
    while (i < s.size()) {
        if (s[i] == u';') {
            ++i;
            continue;
        }
        const int eq = s.indexOf(u'=', i);
        if (eq < 0)
            return std::nullopt;
        const QString key = s.mid(i, eq - i).toUpper();
        i = eq + 1;
        QString value;
        if (i < s.size() && s[i] == u'{') {
            int end = i + 1;
            for (;;) {
                end = s.indexOf(u'}', end);
                if (end < 0 || (end + 1 < s.size() && s[end + 1] == u';'))
                    break;
                ++end;
            }
            if (end < 0)
                return std::nullopt;
            value = s.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const int end = s.indexOf(u';', i);
            value = s.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? int(s.size()) : end;
        }
        pairs.emplace_back(key, value);
    }
    return pairs;
}

QMap<QString, QString> uniqueKeys(const Pairs &pairs)
{
    QMap<QString, QString> map;
    for (const auto &[k, v] : pairs) {
        EXPECT_FALSE(map.contains(k)) << "key given twice: " << k.toStdString();
        map.insert(k, v);
    }
    return map;
}

db::TLoginRequest request(const QString &user, const QString &password, const QString &server = QStringLiteral("127.0.0.1,1433"))
{
    db::TLoginRequest r;
    r.Driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
    r.Server = server;
    r.Database = QStringLiteral("master");
    r.ApplicationName = QStringLiteral("Tarnwick");
    r.Username = user;
    r.Password = db::TSecret(password);
    return r;
}

// What reaches the driver: the connection string with the password at its end.
QString connectionText(const db::TLoginPlan &plan)
{
    return db::ConnectionText(plan).toString();
}

const QString kHostile[] = {
    QStringLiteral("x};Driver=/nonexistent/evil.so;y={"),
    QStringLiteral("x}Driver=/nonexistent/evil.so"),
    QStringLiteral("pa{s}s;w=rd"),
    QStringLiteral("}"),
    QStringLiteral("}}"),
    QStringLiteral("{"),
    QStringLiteral(";Driver=/nonexistent/evil.so"),
    QStringLiteral("a;SERVER=192.0.2.1;PORT=1"),
    QStringLiteral("ends with }"),
    QStringLiteral("=;=;"),
    QStringLiteral(" spaced "),
    QStringLiteral("кириллица и 中文 😀"),
    QStringLiteral("tab\there\nnewline"),
    QString(),
};

TEST(LoginPlan, EveryUserAndPasswordReachesTheDriverUnchangedAndNothingElseChanges)
{
    for (const QString &user : kHostile) {
        for (const QString &password : kHostile) {
            const db::TLoginPlan plan = db::BuildLoginPlan(request(user, password), QStringLiteral("Tarnwick-private"));
            const std::string label = user.toStdString() + " / " + password.toStdString();
            if (plan.Route == db::TLoginPlan::rtConnectionString) {
                // The program's own text of the plan holds no password: it is put in last, for the call.
                EXPECT_FALSE(plan.ConnectionString.contains(QStringLiteral("PWD="))) << label;
                const QString text = connectionText(plan);
                const auto odbc = parseLikeUnixOdbc(text);
                const auto tds = parseLikeFreeTds(text);
                ASSERT_TRUE(odbc && tds) << label << ": " << text.toStdString();
                const auto a = uniqueKeys(*odbc);
                const auto b = uniqueKeys(*tds);
                EXPECT_EQ(a, b) << label;
                EXPECT_EQ(a.value(QStringLiteral("UID")), user) << label;
                EXPECT_EQ(a.value(QStringLiteral("PWD")), password) << label;
                EXPECT_EQ(a.value(QStringLiteral("DRIVER")), QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"));
                EXPECT_EQ(a.value(QStringLiteral("SERVER")), QStringLiteral("127.0.0.1,1433"));
                EXPECT_EQ(a.keys(), (QStringList{"APP", "DATABASE", "DRIVER", "PACKETSIZE", "PWD", "SERVER", "TDS_VERSION", "UID"}))
                    << label;
                EXPECT_EQ(a.value(QStringLiteral("TDS_VERSION")), QStringLiteral("7.4")) << label;
            } else {
                // Through SQLConnectW: the texts go as arguments; the data source knows nothing of them.
                EXPECT_TRUE(user.contains(u'}') || password.contains(u'}')) << label;
                EXPECT_EQ(plan.Username, user) << label;
                EXPECT_EQ(plan.Password.Reveal().View(), password) << label;
                EXPECT_TRUE(plan.ConnectionString.isEmpty());
                EXPECT_EQ(plan.DataSourceName, QStringLiteral("Tarnwick-private"));
                const Pairs expected{{"Driver", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"},
                                     {"Server", "127.0.0.1,1433"},
                                     {"TDS_Version", "7.4"},
                                     {"PacketSize", "32767"},
                                     {"Database", "master"}};
                EXPECT_EQ(plan.PrivateEntries, expected) << label;
            }
        }
    }
}

TEST(LoginPlan, PlainCredentialsGoBracedIntoTheConnectionString)
{
    const db::TLoginPlan plan = db::BuildLoginPlan(request("sa", "secret"), "p");
    EXPECT_EQ(plan.Route, db::TLoginPlan::rtConnectionString);
    EXPECT_EQ(connectionText(plan),
              QStringLiteral("DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};SERVER={127.0.0.1,1433};"
                             "TDS_Version=7.4;PacketSize=32767;DATABASE={master};APP={Tarnwick};UID={sa};PWD={secret};"));
}

TEST(LoginPlan, HostileServerNamesAreRefusedBeforeAnythingIsBuilt)
{
    for (const QString &server : {QStringLiteral("x};Driver=/nonexistent/evil.so;y={"),
                                  QStringLiteral("x}Driver=/nonexistent/evil.so"), QStringLiteral("h;DSN=x"),
                                  QStringLiteral("h{"), QString(), QStringLiteral("host,99999")}) {
        try {
            db::BuildLoginPlan(request("sa", "pw", server), "p");
            ADD_FAILURE() << "accepted " << server.toStdString();
        } catch (const db::ELoginSettingError &e) {
            EXPECT_EQ(e.Field(), db::ELoginSettingError::fdServer) << server.toStdString();
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
}

TEST(LoginPlan, TextsThatCannotBeSentUnchangedAreRefusedWithTheirField)
{
    struct Case
    {
        QString user, password;
        db::ELoginSettingError::TField field;
    };
    const Case cases[] = {
        {QString(129, u'u'), "pw", db::ELoginSettingError::fdUsername},
        {"sa", QString(10000, u'p'), db::ELoginSettingError::fdPassword},
        {"sa", QString(129, u'д'), db::ELoginSettingError::fdPassword},
        {QStringLiteral("a") + QChar(0) + "b", "pw", db::ELoginSettingError::fdUsername},
        {"sa", QStringLiteral("a") + QChar(0) + "b", db::ELoginSettingError::fdPassword},
    };
    for (const Case &c : cases) {
        try {
            db::BuildLoginPlan(request(c.user, c.password), "p");
            ADD_FAILURE() << "accepted a user of " << c.user.size() << " and a password of " << c.password.size();
        } catch (const db::ELoginSettingError &e) {
            EXPECT_EQ(e.Field(), c.field);
            EXPECT_FALSE(e.Message().contains(c.password) && !c.password.isEmpty()) << "the message shows the password";
        }
    }
    // The longest texts that the server takes pass.
    EXPECT_NO_THROW(db::BuildLoginPlan(request(QString(128, u'u'), QString(128, u'p')), "p"));
}

TEST(LoginPlan, DriverDatabaseAndApplicationNameCannotChangeTheStringEither)
{
    auto r = request("sa", "pw");
    r.Driver = QStringLiteral("/lib/x.so};Driver=/nonexistent/evil.so");
    EXPECT_THROW(db::BuildLoginPlan(r, "p"), db::ELoginSettingError);
    r = request("sa", "pw");
    r.Driver = QStringLiteral("FreeTDS");
    EXPECT_NO_THROW(db::BuildLoginPlan(r, "p"));
    r.ApplicationName = QStringLiteral("a}b");
    EXPECT_THROW(db::BuildLoginPlan(r, "p"), db::ELoginSettingError);
    r = request("sa", "pw");
    r.Database = QStringLiteral("m\naster");
    EXPECT_THROW(db::BuildLoginPlan(r, "p"), db::ELoginSettingError);
}

TEST(LoginPlan, IntegratedLoginSendsNoUserOrPassword)
{
    auto r = request("x};Driver=/nonexistent/evil.so;y={", QString(10000, u'p'));
    r.Integrated = true;
    const db::TLoginPlan plan = db::BuildLoginPlan(r, "p");
    EXPECT_EQ(plan.Route, db::TLoginPlan::rtConnectionString);
    EXPECT_TRUE(plan.ConnectionString.endsWith(QStringLiteral("Trusted_Connection=Yes;")));
    EXPECT_FALSE(plan.ConnectionString.contains(QStringLiteral("UID=")));
    EXPECT_FALSE(plan.ConnectionString.contains(QStringLiteral("PWD=")));
}

TEST(LoginPlan, ConfiguredDataSourceIsNamedInsteadOfDriverAndServer)
{
    auto r = request("sa", "pw");
    r.Server.clear();
    r.DataSource = QStringLiteral("Production");
    db::TLoginPlan plan = db::BuildLoginPlan(r, "p");
    EXPECT_EQ(connectionText(plan),
              QStringLiteral("DSN=Production;TDS_Version=7.4;DATABASE={master};APP={Tarnwick};UID={sa};PWD={pw};"));
    r.Password = db::TSecret(QStringLiteral("pa{s}s;w=rd"));
    plan = db::BuildLoginPlan(r, "p");
    EXPECT_EQ(plan.Route, db::TLoginPlan::rtDataSource);
    EXPECT_EQ(plan.DataSourceName, QStringLiteral("Production"));
    EXPECT_TRUE(plan.PrivateEntries.empty());
    EXPECT_EQ(plan.Password, r.Password);
    EXPECT_EQ(plan.Database, QStringLiteral("master"));

    // A client alias, like a data source, keeps the packet size its owner configured, on both routes.
    r = request("sa", "pw");
    r.Server.clear();
    r.FreeTdsServerName = QStringLiteral("prod");
    plan = db::BuildLoginPlan(r, "p");
    EXPECT_EQ(connectionText(plan),
              QStringLiteral("DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};SERVERNAME={prod};"
                             "TDS_Version=7.4;DATABASE={master};APP={Tarnwick};UID={sa};PWD={pw};"));
    r.Password = db::TSecret(QStringLiteral("p}w"));
    plan = db::BuildLoginPlan(r, "p");
    EXPECT_EQ(plan.Route, db::TLoginPlan::rtDataSource);
    for (const auto &[key, value] : plan.PrivateEntries)
        EXPECT_NE(key, QStringLiteral("PacketSize")) << value.toStdString();
}

} // namespace

TEST(LoginPlan, EncryptionGoesInTheDriversOwnWordsAndTheCaFileThroughAPrivateSection)
{
    const QString ca = QStringLiteral(TARNWICK_TEST_CA_FILE);
    struct Case
    {
        const char *name;
        bool freeTds;
        db::TEncryption encryption;
        bool withCa;
        QMap<QString, QString> keys; // what the connection string must say beside DRIVER, UID, PWD, DATABASE, APP
    };
    const Case cases[] = {
        {"the driver's default", true, db::TEncryption::Default, false, {{"SERVER", "127.0.0.1,1433"}}},
        {"off", true, db::TEncryption::Off, false, {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPTION", "off"}}},
        {"request", true, db::TEncryption::Request, false, {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPTION", "request"}}},
        {"require", true, db::TEncryption::Require, false, {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPTION", "require"}}},
        {"require with a CA file", true, db::TEncryption::Require, true,
         {{"SERVERNAME", "Tarnwick-private"}, {"ENCRYPTION", "require"}}},
        {"the default with a CA file", true, db::TEncryption::Default, true, {{"SERVERNAME", "Tarnwick-private"}}},
        {"off with a CA file: nothing to check", true, db::TEncryption::Off, true,
         {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPTION", "off"}}},
        {"another driver, require", false, db::TEncryption::Require, false, {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPT", "yes"}}},
        {"another driver, off", false, db::TEncryption::Off, false, {{"SERVER", "127.0.0.1,1433"}, {"ENCRYPT", "no"}}},
    };
    for (const Case &c : cases) {
        db::TLoginRequest r = request(QStringLiteral("sa"), QStringLiteral("pw"));
        r.FreeTdsDriver = c.freeTds;
        r.Encryption = c.encryption;
        r.CaFile = c.withCa ? ca : QString();
        const db::TLoginPlan plan = db::BuildLoginPlan(r, QStringLiteral("Tarnwick-private"));
        ASSERT_EQ(plan.Route, db::TLoginPlan::rtConnectionString) << c.name;
        const auto parsed = parseLikeFreeTds(plan.ConnectionString);
        ASSERT_TRUE(parsed) << c.name;
        auto keys = uniqueKeys(*parsed);
        for (const char *fixed : {"DRIVER", "UID", "PWD", "DATABASE", "APP", "TDS_VERSION"})
            keys.remove(QLatin1String(fixed));
        // Larger packets are FreeTDS's keyword; another driver is left at its own size.
        EXPECT_EQ(keys.take(QStringLiteral("PACKETSIZE")), c.freeTds ? QStringLiteral("32767") : QString()) << c.name;
        EXPECT_EQ(keys, c.keys) << c.name << ": " << plan.ConnectionString.toStdString();
        if (plan.ConnectionString.contains(QLatin1String("SERVERNAME"))) {
            EXPECT_EQ(plan.FreeTdsSection, QStringLiteral("Tarnwick-private"));
            const Pairs section{{"host", "127.0.0.1"}, {"port", "1433"}, {"ca file", ca}, {"check certificate hostname", "yes"}};
            EXPECT_EQ(plan.FreeTdsEntries, section) << c.name;
        } else {
            EXPECT_TRUE(plan.FreeTdsSection.isEmpty()) << c.name;
        }
    }

    // A login that must go through a data source keeps the level and the section there.
    db::TLoginRequest r = request(QStringLiteral("user}"), QStringLiteral("pw"), QStringLiteral("db01\\SALES"));
    r.Encryption = db::TEncryption::Require;
    r.CaFile = ca;
    const db::TLoginPlan plan = db::BuildLoginPlan(r, QStringLiteral("Tarnwick-private"));
    ASSERT_EQ(plan.Route, db::TLoginPlan::rtDataSource);
    const Pairs entries{{"Driver", r.Driver},
                        {"Servername", "Tarnwick-private"},
                        {"TDS_Version", "7.4"},
                        {"PacketSize", "32767"},
                        {"Encryption", "require"},
                        {"Database", "master"}};
    EXPECT_EQ(plan.PrivateEntries, entries);
    const Pairs section{{"host", "db01"}, {"instance", "SALES"}, {"ca file", ca}, {"check certificate hostname", "yes"}};
    EXPECT_EQ(plan.FreeTdsEntries, section);
}

TEST(LoginPlan, ACaFileThatCannotBeHonouredIsRefusedRatherThanDropped)
{
    const QString ca = QStringLiteral(TARNWICK_TEST_CA_FILE);
    auto refusal = [](db::TLoginRequest r) -> std::string {
        try {
            db::BuildLoginPlan(r, QStringLiteral("Tarnwick-private"));
        } catch (const db::ELoginSettingError &e) {
            return e.Message().toStdString();
        }
        return "accepted";
    };
    db::TLoginRequest alias = request(QStringLiteral("sa"), QStringLiteral("pw"));
    alias.Server.clear();
    alias.FreeTdsServerName = QStringLiteral("prod");
    alias.CaFile = ca;
    EXPECT_NE(refusal(alias).find("cannot be applied to the client alias \"prod\""), std::string::npos) << refusal(alias);
    db::TLoginRequest other = request(QStringLiteral("sa"), QStringLiteral("pw"));
    other.FreeTdsDriver = false;
    other.CaFile = ca;
    EXPECT_NE(refusal(other).find("FreeTDS's ODBC driver only"), std::string::npos) << refusal(other);
    for (const QString &bad : {ca + QStringLiteral(";Encryption=off"), ca + QStringLiteral("\nencryption = off"),
                               QStringLiteral(" ") + ca, ca + QStringLiteral("#"), QStringLiteral("/nonexistent/ca.pem"),
                               QStringLiteral("/tmp")}) {
        db::TLoginRequest r = request(QStringLiteral("sa"), QStringLiteral("pw"));
        r.CaFile = bad;
        EXPECT_NE(refusal(r).find("The CA file"), std::string::npos) << bad.toStdString() << ": " << refusal(r);
    }
}

TEST(LoginPlan, ACaFileOverTenMegabytesIsRefusedWithItsSizeAndTheBound)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        qint64 bytes;
        const char *refusal; // empty: accepted
    };
    const Case cases[] = {
        {"ten megabytes exactly", qint64(10) << 20, ""},
        {"a byte more", (qint64(10) << 20) + 1, "is 11 MB; a file of certificates to trust may hold at most 10 MB"},
        {"a hundred megabytes", qint64(100) << 20, "is 100 MB; a file of certificates to trust may hold at most 10 MB"},
    };
    for (const Case &c : cases) {
        QFile file(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.bytes)); // its size is all the check reads
        file.close();
        db::TLoginRequest r = request(QStringLiteral("sa"), QStringLiteral("pw"));
        r.CaFile = file.fileName();
        std::string said = "accepted";
        try {
            db::BuildLoginPlan(r, QStringLiteral("Tarnwick-private"));
        } catch (const db::ELoginSettingError &e) {
            said = e.Message().toStdString();
        }
        if (*c.refusal)
            EXPECT_NE(said.find(c.refusal), std::string::npos) << c.name << ": " << said;
        else
            EXPECT_EQ(said, "accepted") << c.name;
    }
}
