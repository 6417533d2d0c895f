#include "RollbackTime.h"

#include "BlockingChains.h"

namespace {

// The end known to within this much is said as the plain figure, which is as exact as the seconds it
// shows: the Blocking page asks after a rollback every second.
constexpr qint64 kAboutWithinMs = 1000;

// The step of the last unit that HumanWaitTime shows for ms: seconds up to an hour, then minutes,
// then hours.
qint64 shownStep(qint64 ms)
{
    if (ms < 3600 * 1000)
        return 1000;
    if (ms < 24 * 3600 * 1000)
        return 60 * 1000;
    return 3600 * 1000;
}

// ms to a whole number of its shown steps: up for a bound, to the nearest for "about".
qint64 shownUp(qint64 ms)
{
    const qint64 step = shownStep(ms);
    return (ms + step - 1) / step * step;
}

qint64 shownNearest(qint64 ms)
{
    const qint64 step = shownStep(ms);
    return (ms + step / 2) / step * step;
}

} // namespace

QString RollbackTimeText(qint64 atLeastMs, qint64 atMostMs)
{
    if (atMostMs < 1000)
        return QStringLiteral("under 1 s");
    if (atLeastMs >= 0 && atLeastMs <= atMostMs && atMostMs - atLeastMs <= kAboutWithinMs)
        return HumanWaitTime(shownNearest((atLeastMs + atMostMs) / 2));
    return QStringLiteral("under ") + HumanWaitTime(shownUp(atMostMs));
}
