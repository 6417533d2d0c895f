#pragma once

// The time chart drawn with Qt Charts: a line per stretch without gaps, and a point for a reading
// that stands alone.

#include "TimeChart.h"

#include <memory>

namespace charts {

std::unique_ptr<ITimeChart> CreateQtTimeChart(QWidget *parent);

} // namespace charts
