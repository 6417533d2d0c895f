// The Timeline's chart under the mouse: the wheel zooms around the time it points at, dragging moves
// the times along, hovering shows the reading there.
#include "TimelineViewFrame.h"

#include "TimelineChartHost.h"
#include "TimelineLanes.h"
#include "data/BlockingChains.h"
#include "data/recording/EpisodeText.h"
#include "platform/vcl/Application.h"

#include <QMouseEvent>
#include <QtMath>
#include <QToolTip>
#include <QWheelEvent>

namespace {

constexpr qint64 kShortestSpanMs = 20 * 1000;
constexpr qint64 kLongestSpanMs = 400LL * 24 * 3600 * 1000;
constexpr int kReloadAfterMs = 150;

QString readingText(const TReadingSummary &r)
{
    const TReadingFigures &f = r.figures;
    QString t = QStringLiteral("Reading at %1").arg(LocalClockText(r.timeMs, true));
    if (std::llabs(r.utc.toMSecsSinceEpoch() - r.timeMs) > 1000)
        t += QStringLiteral(" (the system clock said %1)").arg(r.utc.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    t += QStringLiteral("\n%1 processes, %2 blocked, %3 heads (%4 idle), %5 cycles, deepest chain %6")
             .arg(f.processes)
             .arg(f.blocked)
             .arg(f.heads)
             .arg(f.idleHeads)
             .arg(f.cycles)
             .arg(f.deepestChain);
    t += QStringLiteral("\nLongest wait %1, summed wait %2\nThe reading took %3")
             .arg(HumanWaitTime(f.longestWaitMs), HumanWaitTime(f.summedWaitMs), HumanWaitTime(r.tookMs));
    if (r.rowsLeftOut > 0)
        t += QStringLiteral("; %1 rows of processes in chains kept, %2 more counted").arg(r.rowsKept).arg(r.rowsLeftOut);
    return t;
}

} // namespace

int TTimelineViewFRA::Columns() const
{
    const double width = ChartHost->Chart() ? ChartHost->Chart()->PlotArea().width() : double(Lanes->width());
    return std::clamp(int(width), 100, 4000);
}

void TTimelineViewFRA::ZoomAt(double x, double factor)
{
    const QRectF plot = ChartHost->Chart() ? ChartHost->Chart()->PlotArea() : QRectF(0, 0, Lanes->width(), 1);
    const qint64 at = charts::TimeOfX(x, m_fromMs, m_toMs, plot.left(), plot.width());
    const qint64 span = std::clamp<qint64>(qint64(double(m_toMs - m_fromMs) * factor), kShortestSpanMs, kLongestSpanMs);
    const double share = plot.width() > 0 ? std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0) : 1.0;
    qint64 from = at - qint64(double(span) * share);
    qint64 to = from + span;
    const qint64 latest = Latest();
    // Zoomed out past the newest reading: the end stays there, and the page follows again.
    const bool follow = to >= latest - span / 50;
    if (follow) {
        to = latest;
        from = latest - span;
    }
    m_all = false;
    m_fromMs = from;
    m_toMs = to;
    m_follow = follow;
    // At once on the axes, what is drawn already; the columns of the new span a moment later.
    if (ChartHost->Chart())
        ChartHost->Chart()->SetRange(m_fromMs, m_toMs);
    ApplyScale();
    m_reloadTimer.start(kReloadAfterMs);
}

void TTimelineViewFRA::PanBy(double dx)
{
    const double width = ChartHost->Chart() ? ChartHost->Chart()->PlotArea().width() : double(Lanes->width());
    if (width <= 0)
        return;
    const qint64 span = m_toMs - m_fromMs;
    const qint64 shift = qint64(-dx * double(span) / width);
    const qint64 latest = Latest();
    qint64 to = std::min(m_toMs + shift, latest);
    m_all = false;
    m_follow = to >= latest;
    m_toMs = to;
    m_fromMs = to - span;
    if (ChartHost->Chart())
        ChartHost->Chart()->SetRange(m_fromMs, m_toMs);
    ApplyScale();
    m_reloadTimer.start(kReloadAfterMs);
}

void TTimelineViewFRA::HoverAt(const QPoint &at)
{
    if (!m_recorder || m_server == 0 || m_hoverAsked)
        return;
    const QRectF plot = ChartHost->Chart() ? ChartHost->Chart()->PlotArea() : QRectF();
    if (!plot.contains(at)) {
        QToolTip::hideText();
        return;
    }
    const qint64 t = charts::TimeOfX(at.x(), m_fromMs, m_toMs, plot.left(), plot.width());
    const QPoint global = ChartHost->Chart()->Widget()->mapToGlobal(at);
    const qint64 server = m_server;
    m_hoverAsked = true;
    m_recorder->Ask<std::optional<TReadingSummary>>(
        this, [server, t](IRecordingStore *store) { return store ? store->ReadingNear(server, t) : std::nullopt; },
        [this, global](std::optional<TReadingSummary> reading) {
            m_hoverAsked = false;
            ShowHover(global, reading);
        });
}

void TTimelineViewFRA::ShowHover(const QPoint &global, const std::optional<TReadingSummary> &reading)
{
    // Only a reading within a few pixels of the mouse is the one hovered.
    const double width = ChartHost->Chart() ? ChartHost->Chart()->PlotArea().width() : 1;
    const qint64 near = qint64(6.0 * double(m_toMs - m_fromMs) / std::max(1.0, width));
    const qint64 at = charts::TimeOfX(ChartHost->Chart()->Widget()->mapFromGlobal(global).x(), m_fromMs, m_toMs,
                                      ChartHost->Chart()->PlotArea().left(), width);
    if (!reading || std::llabs(reading->timeMs - at) > std::max<qint64>(near, 1000)) {
        m_hoverText.clear();
        QToolTip::hideText();
        return;
    }
    m_hoverText = readingText(*reading);
    QToolTip::showText(global, m_hoverText, ChartHost->Chart()->Widget());
}

bool TTimelineViewFRA::eventFilter(QObject *watched, QEvent *event)
{
    if (!ChartHost->Chart())
        return QFrame::eventFilter(watched, event);
    QWidget *view = ChartHost->Chart()->Widget();
    auto local = [view, watched](QPointF p) { return watched == view ? p : view->mapFromGlobal(static_cast<QWidget *>(watched)->mapToGlobal(p)); };
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *w = static_cast<QWheelEvent *>(event);
        const int steps = w->angleDelta().y() / 120;
        if (steps != 0)
            vcl::Application()->guard([&] { ZoomAt(local(w->position()).x(), std::pow(0.8, steps)); });
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        m_dragX = local(m->position()).x();
        return true;
    }
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(event);
        const QPointF p = local(m->position());
        if (m_dragging) {
            vcl::Application()->guard([&] { PanBy(p.x() - m_dragX); });
            m_dragX = p.x();
            return true;
        }
        vcl::Application()->guard([&] { HoverAt(p.toPoint()); });
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
