#pragma once

// The episodes under the Timeline's chart as bars: one lane per head (a session), the lanes by the
// blocked time their episodes caused, the most harmful on top. Drawn on the same time scale as the
// chart above it, on the screen and into the report's picture alike.

#include "data/recording/RecordingStore.h"

#include <QWidget>

#include <vector>

class QPainter;

struct TLane
{
    QString title;
    std::vector<int> episodes; // indexes into the episodes the lanes were made of
    qint64 blockedMs = 0;
};

// The lanes of some episodes, most blocked time first.
std::vector<TLane> LanesOf(const std::vector<TEpisodeRecord> &episodes);

struct TLaneScale
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    double left = 0;   // where the chart's plot area begins and how wide it is
    double width = 0;
};

// Draws at most maxLanes lanes into area, each laneHeight high; selected is an episode's index or -1.
void PaintLanes(QPainter &painter, const QRectF &area, const TLaneScale &scale, const std::vector<TLane> &lanes,
                const std::vector<TEpisodeRecord> &episodes, int selected, int maxLanes, int laneHeight);

class TTimelineLanes : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLaneHeight = 18;
    static constexpr int kMaxLanes = 8;

    explicit TTimelineLanes(QWidget *parent = nullptr);

    void SetEpisodes(const std::vector<TEpisodeRecord> &episodes);
    void SetScale(const TLaneScale &scale);
    void Select(int episode);
    const std::vector<TLane> &Lanes() const { return m_lanes; }
    const TLaneScale &Scale() const { return m_scale; }
    // The episode whose bar is at a point, -1 for none.
    int EpisodeAt(const QPoint &point) const;
    QSize sizeHint() const override;

signals:
    void EpisodeClicked(int episode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::vector<TEpisodeRecord> m_episodes;
    std::vector<TLane> m_lanes;
    TLaneScale m_scale;
    int m_selected = -1;
};
