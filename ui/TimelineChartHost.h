#pragma once

// The place of the Timeline's chart: the chart module is opened when the page is first shown (Qt
// Charts is no part of the program's start); where it cannot be, the place says why.

#include "platform/charts/TimeChart.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

class TTimelineChartHost : public QWidget
{
    Q_OBJECT
public:
    explicit TTimelineChartHost(QWidget *parent = nullptr);
    ~TTimelineChartHost() override;

    // Opens the module and makes the chart, once; false (the reason shown instead) when it cannot.
    bool Load(const QString &modulePath = DefaultModulePath());
    static QString DefaultModulePath();
    charts::ITimeChart *Chart() const { return m_chart.get(); }
    QString Problem() const { return m_problem; }

private:
    QVBoxLayout *m_layout;
    QLabel *m_message = nullptr;
    std::unique_ptr<charts::ITimeChart> m_chart;
    bool m_tried = false;
    QString m_problem;
};
