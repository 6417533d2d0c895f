#include "ClientAliases.h"

#include "OdbcEnvironment.h"
#include "OdbcText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <iterator>

namespace db {

namespace {
// Bounds for configuration files that are not what they claim to be.
constexpr qint64 kMaxConfBytes = 4 * 1024 * 1024;
constexpr int kMaxDataSources = 10000;
} // namespace

QStringList ParseFreeTdsConfSections(const QString &text)
{
    QStringList sections;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1Char('[')))
            continue;
        const int close = line.indexOf(QLatin1Char(']'));
        if (close < 0)
            continue;
        const QString name = line.mid(1, close - 1).trimmed();
        if (name.isEmpty() || name.compare(QLatin1String("global"), Qt::CaseInsensitive) == 0)
            continue;
        if (!sections.contains(name, Qt::CaseInsensitive))
            sections << name;
    }
    return sections;
}

QStringList FreeTdsConfFiles()
{
    QStringList candidates;
    const QString own = qEnvironmentVariable("FREETDSCONF");
    if (!own.isEmpty())
        candidates << own;
    candidates << QDir::home().filePath(QStringLiteral(".freetds.conf"))
               << QStringLiteral("/etc/freetds/freetds.conf") << QStringLiteral("/usr/local/etc/freetds.conf");
    QStringList files;
    for (const QString &file : candidates) {
        const QFileInfo info(file);
        if (info.isFile() && !files.contains(info.absoluteFilePath()))
            files << info.absoluteFilePath();
    }
    return files;
}

QStringList FreeTdsAliases()
{
    QStringList aliases;
    for (const QString &path : FreeTdsConfFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &name : ParseFreeTdsConfSections(QString::fromUtf8(file.read(kMaxConfBytes)))) {
            if (!aliases.contains(name, Qt::CaseInsensitive))
                aliases << name;
        }
    }
    return aliases;
}

QStringList OdbcDataSources()
{
    QStringList names;
    SQLHENV env = OdbcEnvironment();
    if (!env)
        return names;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (int i = 0; i < kMaxDataSources; ++i) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLWCHAR description[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(env, direction, name, SQL_MAX_DSN_LENGTH + 1, &nameLength, description,
                                             SQLSMALLINT(std::size(description)), &descriptionLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        direction = SQL_FETCH_NEXT;
        const QString text = fromWide(name, std::min<int>(nameLength, SQL_MAX_DSN_LENGTH));
        if (!text.isEmpty() && !names.contains(text, Qt::CaseInsensitive))
            names << text;
    }
    return names;
}

bool IsOdbcDataSource(const QString &name)
{
    return !name.isEmpty() && OdbcDataSources().contains(name, Qt::CaseInsensitive);
}

bool IsFreeTdsAlias(const QString &name)
{
    return !name.isEmpty() && FreeTdsAliases().contains(name, Qt::CaseInsensitive);
}

bool IsFreeTdsDriver(const QString &driver)
{
    return QFileInfo(driver).fileName().contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive)
        || driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

} // namespace db
