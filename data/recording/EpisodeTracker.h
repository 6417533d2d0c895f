#pragma once

// Blocking episodes, derived reading by reading: an episode of a head runs from the first reading in
// which it heads a chain (or a cycle) to the first in which it blocks nobody. A session is its spid
// and its login time, so a spid that a new login took starts another episode.

#include "RecordingStore.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

// The last statement of an episode's head, to be asked of the server by whoever holds its connection.
struct TStatementRequest
{
    quint64 episode = 0;       // TEpisodeTracker's serial
    TServerIdentity server;
    qint32 spid = 0;
    QDateTime loginTime;
    bool atStart = true;
};

class TEpisodeTracker
{
public:
    // New episodes whose head's last statement is asked for at one reading, at most: the ones with
    // the most processes waiting. A reading with thousands of heads must not cost thousands of questions.
    static constexpr int kStatementsPerReading = 5;
    // An ongoing episode's figures are written at most this often; its start and end at once.
    static constexpr qint64 kWriteEveryMs = 10000;
    // A server not read for this long, or for ten of its intervals, lost its open episodes' ends.
    static constexpr qint64 kLostAfterMs = 5 * 60 * 1000;

    struct TStep
    {
        std::vector<TEpisodeRecord *> changed;   // to be written; new ones have id 0
        std::vector<TStatementRequest> wanted;
    };

    // Whether a session stands in the reading's whole list; null where that is not known.
    using TListed = std::function<bool(qint32 spid, const QDateTime &loginTime)>;

    // The episodes that a reading of server starts, continues and ends. statements: whether the
    // heads' statements are to be asked for (the reader can ask them).
    TStep Read(qint64 server, qint64 run, qint64 timeMs, const TReading &reading, bool statements,
               const TListed &listed = {});
    // No reading of server will follow for now (its connection closed, the program ends): its open
    // episodes end "unknown" at the last reading that showed them.
    TStep Lost(qint64 server);
    // The source no longer reads server (the window disconnected, the Servers page let it go). Its
    // open episodes end "unknown" only when no other source reads it still: while one does, its
    // readings tell how they end.
    TStep Lost(qint64 server, TReadingSource source);
    TStep LostAll();
    // A kill that the program made: remembered with the open episode whose head it hit. The
    // changed episode, or null when the session headed none.
    TEpisodeRecord *Killed(qint64 server, qint32 spid, const QDateTime &loginTime, qint64 timeMs, const QString &history);
    // The killed session's rollback took rolledBackMs: the episode that its kill ended (or not yet).
    TEpisodeRecord *RolledBack(qint64 server, qint32 spid, const QDateTime &loginTime, qint64 rolledBackMs,
                               qint64 aliveAfterMs = -1);
    // The head's last statement, as asked for by a TStatementRequest; null when the episode is gone.
    TEpisodeRecord *Statement(quint64 episode, bool atStart, const QString &text);
    // The store changed (a new file): what was open is forgotten.
    void Forget();

    int OpenEpisodes() const { return int(m_open.size()); }

private:
    struct TOpen
    {
        TEpisodeRecord record;
        qint64 lastWrittenMs = 0;
        int lastWaiting = 0;
        // Begun by a reading whose source cannot ask for statements (the Servers page's): the first
        // reading that can asks for the head's.
        bool statementUnasked = false;
    };
    struct TServerState
    {
        qint64 lastReadingMs = 0;
        int intervalMs = 0;
        unsigned sources = 0;      // the sources that read it and have not said they stopped
    };

    TEpisodeRecord *Find(quint64 serial);
    TEpisodeRecord *FindSession(qint64 server, qint32 spid, const QDateTime &loginTime, bool openOnly);
    void End(std::map<quint64, TOpen>::iterator it, qint64 endMs, TEpisodeRecord::Ending ending, TStep &step);
    void Continue(TOpen &open, const THeadFigures &head, qint64 timeMs, qint64 dt, TStep &step);
    void Begin(qint64 server, qint64 run, qint64 timeMs, qint64 dt, const THeadFigures &head, bool statements, TStep &step);
    void AskLate(const TReading &reading, std::vector<quint64> continued, TStep &step);

    quint64 m_nextSerial = 1;
    std::map<quint64, TOpen> m_open;                     // by serial
    std::deque<std::pair<quint64, TEpisodeRecord>> m_ended; // the latest few, for late statements and rollbacks
    std::map<qint64, TServerState> m_servers;
};
