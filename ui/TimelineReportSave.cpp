// "Save report…": the time shown, as one HTML file with the chart in it and a CSV beside it.
#include "TimelineViewFrame.h"

#include "TimelineChartHost.h"
#include "TimelineLanes.h"
#include "data/recording/TimelineReport.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Exceptions.h"

#include <QBuffer>
#include <QFileDialog>
#include <QPainter>
#include <QSvgGenerator>

namespace {

// The readings that go into one report's CSV, at most: some days of readings every 2 s.
constexpr int kReportReadings = 500000;
constexpr int kReportWidth = 1000;
constexpr int kChartHeight = 320;

} // namespace

void TTimelineViewFRA::BtnSaveReportClick(QObject *)
{
    if (m_server == 0)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report"), QStringLiteral("blocking-report.html"),
                                                      QStringLiteral("HTML report (*.html)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        SaveReport(path);
}

void TTimelineViewFRA::SaveReport(const QString &path)
{
    if (!m_recorder || m_server == 0) {
        emit ReportSaved(path, QStringLiteral("nothing is shown"));
        return;
    }
    const qint64 server = m_server, from = m_fromMs, to = m_toMs;
    m_recorder->Ask<std::vector<TReadingSummary>>(
        this, [server, from, to](IRecordingStore *store) {
            return store ? store->Readings(server, from, to, kReportReadings) : std::vector<TReadingSummary>();
        },
        [this, path](std::vector<TReadingSummary> readings) { WriteReport(path, std::move(readings)); });
}

QString TTimelineViewFRA::ChartSvg()
{
    charts::ITimeChart *chart = ChartHost->Chart();
    if (!chart)
        return QString();
    const QSize chartSize(kReportWidth, kChartHeight);
    const int lanesHeight = (std::min<int>(int(Lanes->Lanes().size()), TTimelineLanes::kMaxLanes) + 1) * TTimelineLanes::kLaneHeight;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(kReportWidth, kChartHeight + lanesHeight));
    // A browser's pixel is a 96th of an inch: the picture's size in millimetres then comes out in pixels.
    svg.setResolution(96);
    svg.setViewBox(QRect(0, 0, kReportWidth, kChartHeight + lanesHeight));
    svg.setTitle(QStringLiteral("Processes blocked and the longest wait"));
    {
        QPainter p(&svg);
        chart->Render(&p, QRectF(QPointF(0, 0), chartSize));
        // The lanes on the picture's scale: the plot area as the chart has it, stretched to the picture.
        const QRectF plot = chart->PlotArea();
        const double stretch = double(kReportWidth) / std::max(1, chart->Widget()->width());
        const TLaneScale scale{m_fromMs, m_toMs, plot.left() * stretch, plot.width() * stretch};
        PaintLanes(p, QRectF(0, kChartHeight, kReportWidth, lanesHeight), scale, Lanes->Lanes(), m_data.episodes, -1,
                   TTimelineLanes::kMaxLanes, TTimelineLanes::kLaneHeight);
    }
    return QString::fromUtf8(buffer.data());
}

void TTimelineViewFRA::WriteReport(const QString &path, std::vector<TReadingSummary> readings)
{
    QString error;
    vcl::Application()->guard([&] {
        TReportContent c;
        if (const TRecordedServer *s = Server())
            c.server = *s;
        c.fromMs = m_fromMs;
        c.toMs = m_toMs;
        c.programVersion = m_recorder->ProgramVersion();
        c.timeZone = LocalTimeZoneText();
        c.intervalMs = m_data.series.typicalIntervalMs;
        c.chartSvg = ChartSvg();
        c.episodes = m_data.episodes;
        c.readings = std::move(readings);
        c.made = QDateTime::currentDateTime();
        try {
            ::WriteReport(path, c);
        } catch (const vcl::Exception &e) {
            error = e.Message();
            throw;
        }
    });
    emit ReportSaved(path, error);
}
