#pragma once

// The rows of one reading of the process list that the recording needs, read from the query's
// snapshot off the main thread: the rows of processes that block or are blocked, and the count of
// processes by status over the whole list.

#include "Reading.h"

#include <memory>
#include <vector>

namespace db {
class TResultSnapshot;
}

// The rows of every process that blocks another or is blocked (all of its contexts), in the list's
// order; figures gets the processes and their statuses. A snapshot without a spid column gives none.
std::vector<TChainRow> ChainRowsOfSnapshot(const db::TResultSnapshot &snapshot, TReadingFigures &figures);
