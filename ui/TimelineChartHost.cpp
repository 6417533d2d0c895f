#include "TimelineChartHost.h"

#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Module.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#ifndef TARNWICK_TIMELINE_MODULE
#error "the build names the chart module's place relative to the executable (TARNWICK_TIMELINE_MODULE)"
#endif

TTimelineChartHost::TTimelineChartHost(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("TimelineChartHost"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setMinimumHeight(160);
}

TTimelineChartHost::~TTimelineChartHost() = default;

QString TTimelineChartHost::DefaultModulePath()
{
    return vcl::ModulePath(QStringLiteral(TARNWICK_TIMELINE_MODULE));
}

bool TTimelineChartHost::Load(const QString &modulePath)
{
    if (m_tried)
        return m_chart != nullptr;
    m_tried = true;
    try {
        const auto entry = reinterpret_cast<charts::TTimeChartEntry>(vcl::ModuleEntry(modulePath, PLATFORM_TIME_CHART_ENTRY));
        const charts::ITimeChartModule *module = entry ? entry() : nullptr;
        if (module)
            m_chart.reset(module->Create(this));
        if (!m_chart)
            throw vcl::Exception(QStringLiteral("made no chart"));
    } catch (const vcl::Exception &e) {
        m_problem = QStringLiteral("The chart cannot be shown: the chart module %1 %2. The episodes are listed below; "
                                   "reinstall the program to see the chart.")
                        .arg(QDir::toNativeSeparators(modulePath), e.Message());
        m_message = new QLabel(m_problem, this);
        m_message->setObjectName(QStringLiteral("ChartProblem"));
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignCenter);
        m_layout->addWidget(m_message);
        return false;
    }
    m_layout->addWidget(m_chart->Widget());
    m_chart->SetTitles(QStringLiteral("processes blocked"), QStringLiteral("longest wait, s"));
    return true;
}
