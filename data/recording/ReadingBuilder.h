#pragma once

// A reading's figures, heads and kept rows, from the rows of the process list. Any thread.

#include "Reading.h"

#include <vector>

// The processes of a reading and how many have each status: every row of the list, a process counted
// once, by its first row.
void CountProcesses(TReadingFigures &figures, const std::vector<TChainRow> &allRows);

// The chains' figures and heads (TBlockingChains' own), and the rows kept (heads first, then level by level, at most
// TReading::kMaxRows). rows: every row of the reading, or only those of processes that block or are
// blocked; the chains come out the same either way. Leaves processes and statuses as they are.
void FillChains(TReading &reading, const std::vector<TChainRow> &rows);
// The same from chains already built of those rows.
void FillChains(TReading &reading, const std::vector<TChainRow> &rows, const TBlockingChains &chains);
