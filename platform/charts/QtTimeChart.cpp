#include "QtTimeChart.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace charts {

namespace {

// More stretches than this are drawn as points: a chart of thousands of series would be slow to draw
// and says no more.
constexpr size_t kMaxLines = 120;

const QColor kLeftColor(200, 60, 40);
const QColor kRightColor(40, 90, 200);

// A stretch of columns between gaps, as points: each column from its least to its most.
using TStretch = std::vector<QPointF>;

std::vector<TStretch> stretchesOf(const std::vector<TPlotColumn> &columns, bool left)
{
    std::vector<TStretch> out;
    for (const TPlotColumn &c : columns) {
        if (out.empty() || c.gapBefore)
            out.emplace_back();
        const double lo = left ? c.leftMin : c.rightMin, hi = left ? c.leftMax : c.rightMax;
        out.back().emplace_back(double(c.firstMs), lo);
        if (hi != lo || c.lastMs != c.firstMs)
            out.back().emplace_back(double(c.lastMs), hi);
    }
    return out;
}

class TQtTimeChart final : public ITimeChart
{
public:
    explicit TQtTimeChart(QWidget *parent)
        : m_chart(new QChart)
        , m_view(new QChartView(m_chart, parent))
    {
        m_chart->legend()->hide();
        m_chart->setMargins(QMargins(4, 4, 4, 4));
        m_chart->setBackgroundRoundness(0);
        m_time = new QDateTimeAxis;
        m_left = new QValueAxis;
        m_right = new QValueAxis;
        m_left->setLabelFormat(QStringLiteral("%d"));
        m_right->setLabelFormat(QStringLiteral("%.0f"));
        m_left->setLinePenColor(kLeftColor);
        m_left->setLabelsColor(kLeftColor);
        m_right->setLinePenColor(kRightColor);
        m_right->setLabelsColor(kRightColor);
        m_chart->addAxis(m_time, Qt::AlignBottom);
        m_chart->addAxis(m_left, Qt::AlignLeft);
        m_chart->addAxis(m_right, Qt::AlignRight);
        m_view->setRenderHint(QPainter::Antialiasing, false);
        m_view->setRubberBand(QChartView::NoRubberBand);
        m_view->setMinimumHeight(160);
    }

    QWidget *Widget() override { return m_view; }

    void SetTitles(const QString &left, const QString &right) override
    {
        m_left->setTitleText(left);
        m_right->setTitleText(right);
    }

    void SetData(const std::vector<TPlotColumn> &columns) override;
    void SetRange(qint64 fromMs, qint64 toMs) override;

    QRectF PlotArea() const override
    {
        return m_view->mapFromScene(m_chart->mapToScene(m_chart->plotArea())).boundingRect();
    }

    void Render(QPainter *painter, const QRectF &target) override
    {
        m_view->render(painter, target, m_view->viewport()->rect());
    }

private:
    void AddSeries(const std::vector<TStretch> &stretches, QValueAxis *axis, const QColor &color);
    static void WholeTicks(QValueAxis *axis);
    void SetTimeFormat(qint64 spanMs);

    QChart *m_chart;
    QChartView *m_view;
    QDateTimeAxis *m_time;
    QValueAxis *m_left;
    QValueAxis *m_right;
};

void TQtTimeChart::AddSeries(const std::vector<TStretch> &stretches, QValueAxis *axis, const QColor &color)
{
    auto *points = new QScatterSeries;
    points->setMarkerSize(4);
    points->setColor(color);
    points->setBorderColor(color);
    size_t lines = 0;
    for (const TStretch &s : stretches) {
        if (s.size() < 2 || lines >= kMaxLines) {
            for (const QPointF &p : s)
                points->append(p);
            continue;
        }
        auto *line = new QLineSeries;
        line->setPen(QPen(color, 1.5));
        line->replace(QList<QPointF>(s.begin(), s.end()));
        m_chart->addSeries(line);
        line->attachAxis(m_time);
        line->attachAxis(axis);
        ++lines;
    }
    m_chart->addSeries(points);
    points->attachAxis(m_time);
    points->attachAxis(axis);
}

void TQtTimeChart::SetData(const std::vector<TPlotColumn> &columns)
{
    m_chart->removeAllSeries();
    double leftTop = 1, rightTop = 1;
    for (const TPlotColumn &c : columns) {
        leftTop = std::max(leftTop, c.leftMax);
        rightTop = std::max(rightTop, c.rightMax);
    }
    AddSeries(stretchesOf(columns, true), m_left, kLeftColor);
    AddSeries(stretchesOf(columns, false), m_right, kRightColor);
    m_left->setRange(0, std::ceil(leftTop * 1.1));
    m_right->setRange(0, std::ceil(rightTop * 1.1));
    // The nice numbers start from the axis's own five ticks, whatever the last data made of them.
    m_left->setTickCount(5);
    m_right->setTickCount(5);
    m_left->applyNiceNumbers();
    m_right->applyNiceNumbers();
    WholeTicks(m_left);
    WholeTicks(m_right);
}

// Both axes count whole things (processes, seconds): a short range gets a tick at every whole number,
// not the axis's five, whose halves read 0, 0, 1, 1, 2 in whole-number labels.
void TQtTimeChart::WholeTicks(QValueAxis *axis)
{
    constexpr int kMostTicks = 11;
    const double top = axis->max();
    if (top >= 1 && top < kMostTicks && top == std::floor(top) && axis->min() == 0)
        axis->setTickCount(int(top) + 1);
}

void TQtTimeChart::SetTimeFormat(qint64 spanMs)
{
    if (spanMs <= 2 * 3600 * 1000)
        m_time->setFormat(QStringLiteral("HH:mm:ss"));
    else if (spanMs <= 2 * 24 * 3600 * 1000)
        m_time->setFormat(QStringLiteral("HH:mm"));
    else
        m_time->setFormat(QStringLiteral("dd.MM HH:mm"));
}

void TQtTimeChart::SetRange(qint64 fromMs, qint64 toMs)
{
    SetTimeFormat(toMs - fromMs);
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(std::max(toMs, fromMs + 1)));
}

} // namespace

std::unique_ptr<ITimeChart> CreateQtTimeChart(QWidget *parent)
{
    return std::make_unique<TQtTimeChart>(parent);
}

} // namespace charts
