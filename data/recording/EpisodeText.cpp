#include "EpisodeText.h"

#include "data/BlockingChains.h"
#include "data/RollbackTime.h"
#include "data/ServerText.h"

#include <QDateTime>

QString LocalClockText(qint64 ms, bool withDate)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    return t.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss"));
}

QString EndingText(const TEpisodeRecord &e)
{
    QString killed;
    if (e.killMs > 0) {
        killed = QStringLiteral("killed from Tarnwick at ") + LocalClockText(e.killMs);
        if (e.rolledBackMs >= 0)
            killed += QStringLiteral(", rolled back in ") + RollbackTimeText(e.rolledBackAliveMs, e.rolledBackMs);
    }
    switch (e.ending) {
    case TEpisodeRecord::Ongoing: return QStringLiteral("ongoing");
    case TEpisodeRecord::ByItself: return QStringLiteral("ended by itself");
    case TEpisodeRecord::Killed: return killed;
    case TEpisodeRecord::Unknown:
        return QStringLiteral("unknown (no reading at the time: disconnected or closed") + (killed.isEmpty() ? QString() : QStringLiteral("; ") + killed)
            + QLatin1Char(')');
    }
    return QString();
}

QString HeadTitle(const TEpisodeRecord &e)
{
    switch (e.kind) {
    case THeadFigures::Cycle: return QStringLiteral("Cycle from №%1").arg(e.spid);
    case THeadFigures::Unlisted: return QStringLiteral("№%1 (not listed)").arg(e.spid);
    default: break;
    }
    QStringList who;
    for (const QString &part : {e.login, e.host, e.program}) {
        if (!part.isEmpty())
            who << ServerTextLine(part, 60);
    }
    return QStringLiteral("№%1").arg(e.spid) + (who.isEmpty() ? QString() : QStringLiteral(" (") + who.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

QString MissedBlocksNote(qint64 intervalMs)
{
    if (intervalMs <= 0)
        return QStringLiteral("Readings made by hand: a block that began and ended between two of them is not here.");
    return QStringLiteral("Readings every %1: a block shorter than that may be missed.").arg(HumanWaitTime(intervalMs));
}
