#include "platform/db/ServerName.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Good
{
    const char16_t *text;
    const char16_t *host;
    const char16_t *instance;
    int port;
};

TEST(ServerName, ParsesHostPortAndInstance)
{
    const Good cases[] = {
        {u"localhost", u"localhost", u"", 0},
        {u"127.0.0.1,1433", u"127.0.0.1", u"", 1433},
        {u"db-01.example.org", u"db-01.example.org", u"", 0},
        {u"SRV\\SQLEXPRESS", u"SRV", u"SQLEXPRESS", 0},
        {u"SRV\\INST,50123", u"SRV", u"INST", 50123},
        {u"[::1],1433", u"[::1]", u"", 1433},
        {u"сервер_1", u"сервер_1", u"", 0},
        {u"host,65535", u"host", u"", 65535},
    };
    for (const Good &c : cases) {
        QString error;
        const auto parsed = db::ParseServerName(QString::fromUtf16(c.text), &error);
        ASSERT_TRUE(parsed.has_value()) << QString::fromUtf16(c.text).toStdString() << ": " << error.toStdString();
        EXPECT_EQ(parsed->Host, QString::fromUtf16(c.host));
        EXPECT_EQ(parsed->Instance, QString::fromUtf16(c.instance));
        EXPECT_EQ(parsed->Port, c.port);
        EXPECT_EQ(db::ServerNameText(*parsed), QString::fromUtf16(c.text));
    }
}

TEST(ServerName, RefusesWhatNoServerNameHolds)
{
    const char16_t *cases[] = {
        u"",
        u"x};Driver=/nonexistent/evil.so;y={",
        u"x}Driver=/nonexistent/evil.so",
        u"host;Driver=/tmp/evil.so",
        u"host{",
        u"host=1",
        u"host name",
        u"host\n",
        u"host\tx",
        u"host,0",
        u"host,65536",
        u"host,14x",
        u"host,",
        u"host\\",
        u"\\inst",
        u",1433",
        u"host\\a\\b",
        u"host\\instance_name_too_long",
        u"[::1",
        u"[host]",
        u"-host",
        u"host\"x",
        u"host'x",
        u"host/x",
        u"(local)",
    };
    std::vector<QString> texts;
    for (const char16_t *c : cases)
        texts.push_back(QString::fromUtf16(c));
    texts.push_back(QString(301, u'a'));
    for (const QString &text : texts) {
        QString error;
        EXPECT_FALSE(db::ParseServerName(text, &error).has_value()) << text.toStdString();
        EXPECT_FALSE(error.isEmpty()) << text.toStdString();
    }
}

TEST(ServerName, CharacterCheckAllowsOnlyServerNameCharacters)
{
    EXPECT_TRUE(db::IsServerNameText(QStringLiteral("a.b-c_d\\e,1:[]")));
    EXPECT_FALSE(db::IsServerNameText(QString()));
    for (const char *bad : {";", "{", "}", "=", " ", "\"", "'", "/", "\n", "%", "*"})
        EXPECT_FALSE(db::IsServerNameText(QStringLiteral("host") + QString::fromLatin1(bad))) << bad;
}

} // namespace
