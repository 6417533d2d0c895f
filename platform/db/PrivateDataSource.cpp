#include "PrivateDataSource.h"

#include <QRandomGenerator>

namespace db {

namespace {

QByteArray iniText(const QString &name, const std::vector<std::pair<QString, QString>> &entries)
{
    QByteArray text = '[' + name.toUtf8() + "]\n";
    for (const auto &[key, value] : entries)
        text += key.toUtf8() + " = " + value.toUtf8() + '\n';
    return text;
}

} // namespace

TPrivateDataSource::TPrivateDataSource(const QString &name, const std::vector<std::pair<QString, QString>> &entries)
    : m_file("ODBCINI", QStringLiteral(PLATFORM_FILE_PREFIX "-odbc-XXXXXX.ini"), iniText(name, entries), QStringLiteral("data source file"))
{
}

QString TPrivateDataSource::NewName()
{
    return QStringLiteral(PLATFORM_DATA_SOURCE_PREFIX "-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace db
