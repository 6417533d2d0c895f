#pragma once

// A chart of two quantities over time (one on each side), behind the one entry point of a module of
// its own: the chart library is loaded when a chart is first wanted, not when the program starts.
// The module draws; what the axes' range is, and what wheel and drag do to it, is the caller's.

#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <vector>

class QPainter;
class QWidget;

namespace charts {

// What one column of pixels shows: the span of time it covers and each quantity at least and at most
// in it. A column after a gap in the data starts a new line.
struct TPlotColumn
{
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    double leftMin = 0;
    double leftMax = 0;
    double rightMin = 0;
    double rightMax = 0;
    bool gapBefore = false;
};

class ITimeChart
{
public:
    virtual ~ITimeChart() = default;

    // The chart's own widget, a child of the parent it was made with.
    virtual QWidget *Widget() = 0;
    virtual void SetTitles(const QString &left, const QString &right) = 0;
    // Replaces what is drawn. Times in milliseconds since 1970 UTC, shown in local time.
    virtual void SetData(const std::vector<TPlotColumn> &columns) = 0;
    virtual void SetRange(qint64 fromMs, qint64 toMs) = 0;
    // Where the data is drawn, in the widget's coordinates.
    virtual QRectF PlotArea() const = 0;
    // The chart drawn into a painter (a picture file, a page), in the given rectangle.
    virtual void Render(QPainter *painter, const QRectF &target) = 0;
};

class ITimeChartModule
{
public:
    virtual ITimeChart *Create(QWidget *parent) const = 0;

protected:
    ~ITimeChartModule() = default;
};

// The module's one entry point, by this name; the number changes whenever the interfaces above do.
#define PLATFORM_TIME_CHART_ENTRY "platform_time_chart_v1"
using TTimeChartEntry = const ITimeChartModule *(*)();

// The x in a plot area of width pixels, from left, for a time in the range; and back.
inline double XOfTime(qint64 ms, qint64 fromMs, qint64 toMs, double left, double width)
{
    return toMs > fromMs ? left + double(ms - fromMs) * width / double(toMs - fromMs) : left;
}
inline qint64 TimeOfX(double x, qint64 fromMs, qint64 toMs, double left, double width)
{
    return width > 0 ? fromMs + qint64((x - left) * double(toMs - fromMs) / width) : fromMs;
}

} // namespace charts
