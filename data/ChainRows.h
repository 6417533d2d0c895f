#pragma once

// The rows of a reading of the process list, as the chains need them.

#include "BlockingChains.h"

#include <vector>

namespace db {
class TDataSet;
}

// Every record that the dataset shows now (the whole list while its filter is off), in its order.
// A closed dataset gives none; a column that is missing reads as null.
std::vector<TChainRow> ChainRowsOf(db::TDataSet *dataSet);
