#pragma once

// The fleet's readings in the recording: each good reading of a watched server goes to the program's
// recorder (data/recording/Recorder.h) from the watch's own thread, as the main window's readings do
// from its, so that the Timeline shows any watched server, not only the one connected.

#include "ServerWatch.h"

#include <QString>

struct TReading;

// The recording's reading of one of the fleet's: the server as named on the page and as it names
// itself, the figures, the heads and the rows of the processes in chains.
TReading FleetRecordingReading(const TFleetReading &reading);

// Hands each reading, and each server no longer read, to the program's recorder, where there is one
// (none in tests and in a program that records nothing). Any thread.
TWatchRecord FleetRecordingSink();

// A server that the fleet no longer reads (removed, or lost): its open episodes end "unknown", unless
// the window still reads it under the same name.
void FleetServerLost(const QString &name);
