#include "ExporterLog.h"

#include "data/ServerText.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace {

// A value of the log's key="value" form, made one line whatever it holds.
QString quoted(const QString &text)
{
    QString value = ServerTextLine(text, 2000);
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

void write(const QString &line)
{
    static std::mutex mutex;
    const QByteArray bytes = (QStringLiteral("ts=") + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                              QLatin1Char(' ') + line + QLatin1Char('\n'))
                                 .toUtf8();
    const std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void LogInfo(const QString &message)
{
    write(QStringLiteral("level=info msg=") + quoted(message));
}

void LogWarning(const QString &message)
{
    write(QStringLiteral("level=warn msg=") + quoted(message));
}

void LogServer(const QString &level, const QString &server, const QString &message)
{
    write(QStringLiteral("level=") + level + QStringLiteral(" server=") + quoted(server) + QStringLiteral(" msg=") +
          quoted(message));
}
