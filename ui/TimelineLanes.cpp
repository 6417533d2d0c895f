#include "TimelineLanes.h"

#include "data/recording/EpisodeText.h"
#include "platform/charts/TimeChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>

namespace {

QColor colourOf(const TEpisodeRecord &e)
{
    switch (e.ending) {
    case TEpisodeRecord::Ongoing: return QColor(210, 40, 40);
    case TEpisodeRecord::Killed: return QColor(120, 20, 110);
    case TEpisodeRecord::ByItself: return QColor(230, 130, 30);
    default: return QColor(140, 140, 140);
    }
}

// A bar's span on the screen: at least a few pixels, so that an episode of one reading shows.
QRectF barOf(const TEpisodeRecord &e, const TLaneScale &s, double top, double height)
{
    const qint64 end = e.endMs > 0 ? e.endMs : e.lastSeenMs;
    double x0 = charts::XOfTime(e.startMs, s.fromMs, s.toMs, s.left, s.width);
    double x1 = charts::XOfTime(end, s.fromMs, s.toMs, s.left, s.width);
    x0 = std::max(x0, s.left);
    x1 = std::min(x1, s.left + s.width);
    if (x1 - x0 < 3)
        x1 = x0 + 3;
    return QRectF(x0, top + 2, x1 - x0, height - 4);
}

} // namespace

std::vector<TLane> LanesOf(const std::vector<TEpisodeRecord> &episodes)
{
    // A head is its session: spid, login time and kind.
    std::map<std::tuple<int, qint32, qint64>, TLane> bySession;
    for (int i = 0; i < int(episodes.size()); ++i) {
        const TEpisodeRecord &e = episodes[size_t(i)];
        TLane &lane = bySession[{int(e.kind), e.spid, e.loginTime.isValid() ? e.loginTime.toMSecsSinceEpoch() : 0}];
        if (lane.title.isEmpty())
            lane.title = HeadTitle(e);
        lane.episodes.push_back(i);
        lane.blockedMs += e.blockedMs;
    }
    std::vector<TLane> lanes;
    for (auto &[key, lane] : bySession)
        lanes.push_back(std::move(lane));
    std::stable_sort(lanes.begin(), lanes.end(), [](const TLane &a, const TLane &b) { return a.blockedMs > b.blockedMs; });
    return lanes;
}

void PaintLanes(QPainter &p, const QRectF &area, const TLaneScale &scale, const std::vector<TLane> &lanes,
                const std::vector<TEpisodeRecord> &episodes, int selected, int maxLanes, int laneHeight)
{
    p.save();
    p.setClipRect(area);
    QFont font = p.font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 1));
    p.setFont(font);
    for (int l = 0; l < int(lanes.size()) && l < maxLanes; ++l) {
        const double top = area.top() + l * laneHeight;
        p.fillRect(QRectF(scale.left, top, scale.width, laneHeight), l % 2 ? QColor(246, 246, 246) : QColor(236, 238, 242));
        for (int i : lanes[size_t(l)].episodes) {
            const TEpisodeRecord &e = episodes[size_t(i)];
            const QRectF bar = barOf(e, scale, top, laneHeight);
            p.fillRect(bar, colourOf(e));
            if (i == selected) {
                p.setPen(QPen(Qt::black, 2));
                p.drawRect(bar.adjusted(-1, -1, 1, 1));
            }
        }
        // The head's name at the lane's start, over its bars.
        const QRectF label(scale.left + 2, top, std::min(260.0, scale.width - 4), laneHeight);
        const QString title = p.fontMetrics().elidedText(lanes[size_t(l)].title + QStringLiteral(": ")
                                                             + HumanWaitTime(lanes[size_t(l)].blockedMs),
                                                         Qt::ElideRight, int(label.width()));
        p.setPen(QColor(30, 30, 30));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    if (int(lanes.size()) > maxLanes) {
        p.setPen(QColor(90, 90, 90));
        p.drawText(QRectF(scale.left, area.top() + maxLanes * laneHeight, scale.width, laneHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("… and %1 more heads, in the list below").arg(lanes.size() - size_t(maxLanes)));
    }
    p.restore();
}

TTimelineLanes::TTimelineLanes(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelineLanes"));
    setMouseTracking(false);
}

void TTimelineLanes::SetEpisodes(const std::vector<TEpisodeRecord> &episodes)
{
    m_episodes = episodes;
    m_lanes = LanesOf(m_episodes);
    if (m_selected >= int(m_episodes.size()))
        m_selected = -1;
    updateGeometry();
    update();
}

void TTimelineLanes::SetScale(const TLaneScale &scale)
{
    m_scale = scale;
    update();
}

void TTimelineLanes::Select(int episode)
{
    m_selected = episode;
    update();
}

QSize TTimelineLanes::sizeHint() const
{
    const int shown = std::min<int>(int(m_lanes.size()), kMaxLanes) + (int(m_lanes.size()) > kMaxLanes ? 1 : 0);
    return QSize(400, std::max(1, shown) * kLaneHeight + 2);
}

int TTimelineLanes::EpisodeAt(const QPoint &point) const
{
    const int l = point.y() / kLaneHeight;
    if (l < 0 || l >= int(m_lanes.size()) || l >= kMaxLanes)
        return -1;
    for (int i : m_lanes[size_t(l)].episodes) {
        if (barOf(m_episodes[size_t(i)], m_scale, l * kLaneHeight, kLaneHeight).adjusted(-2, -2, 2, 2).contains(point))
            return i;
    }
    return -1;
}

void TTimelineLanes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_lanes.empty()) {
        p.setPen(QColor(90, 90, 90));
        p.drawText(rect().adjusted(int(m_scale.left) + 2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("No blocking episode in the time shown."));
        return;
    }
    PaintLanes(p, QRectF(rect()), m_scale, m_lanes, m_episodes, m_selected, kMaxLanes, kLaneHeight);
}

void TTimelineLanes::mousePressEvent(QMouseEvent *event)
{
    const int e = EpisodeAt(event->position().toPoint());
    if (e >= 0)
        emit EpisodeClicked(e);
    QWidget::mousePressEvent(event);
}
