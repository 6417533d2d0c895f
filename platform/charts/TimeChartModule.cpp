// The chart module: the Qt Charts time chart behind the one entry point that TimeChart.h names.
#include "QtTimeChart.h"

namespace {

class TModule final : public charts::ITimeChartModule
{
public:
    charts::ITimeChart *Create(QWidget *parent) const override { return charts::CreateQtTimeChart(parent).release(); }
};

} // namespace

extern "C" Q_DECL_EXPORT const charts::ITimeChartModule *platform_time_chart_v1()
{
    static const TModule module;
    return &module;
}
