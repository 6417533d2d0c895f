#include "HistoryText.h"

#include <QLocale>

namespace {

QString leftOutLine(int count)
{
    return count == 1 ? QStringLiteral("… and 1 more message")
                      : QStringLiteral("… and %1 more messages").arg(QLocale::c().toString(count));
}

} // namespace

QString HistoryMessageText(const QStringList &messages, int room)
{
    const QString all = messages.join(QLatin1Char('\n'));
    if (all.size() <= room || messages.size() <= 1)
        return all.left(room);

    QString kept;
    int count = 0;
    for (const QString &message : messages) {
        const QString tail = QLatin1Char('\n') + leftOutLine(int(messages.size()) - count - 1);
        const int length = (count > 0 ? int(kept.size()) + 1 : 0) + int(message.size());
        if (length + int(tail.size()) > room)
            break;
        if (count > 0)
            kept += QLatin1Char('\n');
        kept += message;
        ++count;
    }
    if (count == 0) {
        // Not even the first message fits beside the count: as much of it as does.
        const QString tail = QLatin1Char('\n') + leftOutLine(int(messages.size()) - 1);
        return messages.front().left(room - int(tail.size())) + tail;
    }
    return kept + QLatin1Char('\n') + leftOutLine(int(messages.size()) - count);
}
