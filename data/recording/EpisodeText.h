#pragma once

// How the Timeline and the report say what an episode was: its head, its times, how it ended.

#include "RecordingStore.h"

#include <QString>

// A timeline time as the local clock shows it: "14:03:07", or with its date where asked.
QString LocalClockText(qint64 ms, bool withDate = false);
// "killed from Tarnwick at 14:03:07, rolled back in 14 s", "ended by itself", "unknown (...)", "ongoing".
QString EndingText(const TEpisodeRecord &e);
// "№55 (login55, host, app)", "Cycle from №51", "№99 (not listed)": the server's texts in it as one
// line each (ServerTextLine).
QString HeadTitle(const TEpisodeRecord &e);
// The note beside every episode: what the interval between readings lets through.
QString MissedBlocksNote(qint64 intervalMs);
