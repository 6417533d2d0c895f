#pragma once

// The main window's readings into the recording: every reading of the data module's process list
// (F5, a title click, auto-refresh, after a kill, each pass of kill-all) is handed to the recorder as
// the query fetched it, which costs the window a few microseconds; the recorder's thread reads it.
// Kills go along, and the last statements that the recorder asks for are read here, on the main
// connection, when the window is idle.

#include "EpisodeTracker.h"
#include "Recorder.h"

#include "data/BlockingData.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class TDM;

class TProcessListRecording : public QObject
{
    Q_OBJECT
public:
    TProcessListRecording(TDM *dm, TRecorder *recorder, QObject *parent = nullptr);
    ~TProcessListRecording() override;

    // The refresh interval of a reading being made (0: one asked for by hand), asked at each reading.
    void SetIntervalSource(std::function<int()> interval) { m_interval = std::move(interval); }
    // Whether a statement may go to the server now (no dialog open, no command running); by default
    // whenever the connection is open, waits for no other statement, and the list is not filtered by
    // kill-all.
    void SetIdleTest(std::function<bool()> idle) { m_idle = std::move(idle); }

    // The server that readings are recorded for now; empty name while disconnected.
    const TServerIdentity &Server() const { return m_server; }
    // Statements asked for and not yet read.
    int PendingStatements() const { return int(m_wanted.size()); }

private:
    void Opened();
    void Closed();
    void Read();
    void Identify();
    void Wanted(const TStatementRequest &request);
    void ReadStatements();

    TDM *m_dm;
    TRecorder *m_recorder;
    TBlockingData m_data;
    TServerIdentity m_server;
    bool m_identified = false;
    bool m_refused = false;       // the server refused a last statement on this connection
    std::function<int()> m_interval;
    std::weak_ptr<const db::TResultSnapshot> m_last;
    std::vector<TSnapshotReading> m_early; // readings before the server named itself
    std::deque<std::pair<TStatementRequest, qint64>> m_wanted; // with when it was asked
    std::function<bool()> m_idle;
    QTimer m_statementTimer;
};
