#include "FleetRecording.h"

#include "KillRecord.h"
#include "recording/ReadingBuilder.h"
#include "recording/Recorder.h"

#include <algorithm>

TReading FleetRecordingReading(const TFleetReading &reading)
{
    TReading r;
    r.source = TReadingSource::Fleet;
    r.server.name = reading.Server.Name;
    r.server.serverName = reading.Watched.ServerName;
    r.server.version = reading.Watched.VersionText.section(QLatin1Char('\n'), 0, 0).trimmed();
    r.utc = reading.Time;
    r.utcOffsetSeconds = reading.Time.toLocalTime().offsetFromUtc();
    r.steadyMs = reading.SteadyMs;
    r.intervalMs = reading.IntervalMs;
    r.tookMs = reading.TookMs;
    r.figures.processes = reading.Lean.Processes;
    for (const auto &[status, processes] : reading.Lean.Statuses)
        r.figures.statuses.push_back({status, processes});
    std::stable_sort(r.figures.statuses.begin(), r.figures.statuses.end(),
                     [](const TStatusCount &a, const TStatusCount &b) { return a.processes > b.processes; });
    FillChains(r, reading.Lean.ChainRows, reading.Chains);
    return r;
}

TWatchRecord FleetRecordingSink()
{
    TWatchRecord sink;
    sink.reading = [](const TFleetReading &reading) {
        if (TRecorder *recorder = Recorder)
            recorder->Record(FleetRecordingReading(reading));
    };
    sink.lost = [](const TFleetServer &server) { FleetServerLost(server.Name); };
    return sink;
}

void FleetServerLost(const QString &name)
{
    if (TRecorder *recorder = Recorder)
        recorder->ServerLost(name, TReadingSource::Fleet);
}
