#include "PrivateFreeTdsConfig.h"

namespace db {

namespace {

QByteArray configText(const QString &section, const std::vector<std::pair<QString, QString>> &entries)
{
    QByteArray text = '[' + section.toUtf8() + "]\n";
    for (const auto &[key, value] : entries)
        text += '\t' + key.toUtf8() + " = " + value.toUtf8() + '\n';
    return text;
}

} // namespace

TPrivateFreeTdsConfig::TPrivateFreeTdsConfig(const QString &section, const std::vector<std::pair<QString, QString>> &entries)
    : m_file("FREETDSCONF", QStringLiteral(PLATFORM_FILE_PREFIX "-freetds-XXXXXX.conf"), configText(section, entries),
             QStringLiteral("driver configuration file"))
{
}

} // namespace db
