#pragma once

// What the Blocking page reads beyond the process list, and its kills: each session's last request,
// the names of the tables that sessions wait for, and the killing of the heads of chains.

#include "RepeatedRefusals.h"
#include "SessionCheck.h"
#include "WaitResourceNames.h"

#include <QHash>
#include <QString>

#include <vector>

namespace db {
class TMSQuery;
}

struct TInputBuffer
{
    QString eventType;
    qint32 parameters = 0;
    QString eventInfo;
};

class TBlockingData
{
public:
    TBlockingData();
    ~TBlockingData();
    TBlockingData(const TBlockingData &) = delete;
    TBlockingData &operator=(const TBlockingData &) = delete;

    // The connection opened or closed: names resolved on the old one are forgotten.
    void ConnectionChanged();

    // DBCC INPUTBUFFER of one process. Raises the server's error (a refusal among them); the
    // connection's error handling has written it to the history by then, a refusal that repeats
    // the last one for this process only once.
    TInputBuffer ReadInputBuffer(qint32 spid);

    // The names of wait resources, asked of the server once per resource and connection.
    TWaitResourceNames &WaitResourceNames() { return m_names; }

    // This program's own session on the connection, asked once per connection (HeadBlockerKills.cpp).
    qint32 OwnSpid();
    // Why a head of the reading would be skipped without a statement: this program's own session, a
    // system process, one still rolling back from an earlier kill of this program; empty when it is tried.
    QString SkipReason(qint32 spid);

    // Kills the confirmed heads of chains, one after the other, with the kill entry and statement of
    // the process list. A head that is no longer the session confirmed or no longer heads a chain
    // (read right before its kill), or that cannot be killed (see SkipReason, or the server refuses),
    // gets one note in the history instead, and the next head follows. The list is read once, at the
    // end (HeadBlockerKills.cpp).
    void KillHeadBlockers(const std::vector<TConfirmedSession> &heads);

private:
    db::TMSQuery *Query();

    db::TMSQuery *m_query = nullptr;
    TRepeatedRefusals m_refusals;
    TWaitResourceNames m_names;
    qint32 m_ownSpid = 0;
};
