#pragma once

// What the Servers page knows of one watched server: its state, why, and the figures of its last
// reading.

#include <QDateTime>
#include <QString>

namespace db {
class EMSError;
}

enum class TFleetState {
    Reading,     // the first reading (or the first after a change) is under way
    Blocking,    // the last reading found processes waiting for others
    Quiet,       // the last reading found none
    Unreachable, // no server answered, the link broke, or a reading outlasted its bounds
    LoginFailed, // the server refused the login, or no password is known for it
    NoRight,     // the login may not read what the page needs
};

// "reading", "blocking", "quiet", "unreachable", "login failed", "no right".
QString FleetStateText(TFleetState state);

struct TFleetStatus
{
    TFleetState State = TFleetState::Reading;
    // Why the state is what it is, in the server's or the program's words: the page's tooltip. Text
    // that the server sent; shown as data.
    QString Reason;
    QString VersionText; // @@version, once a login has read it
    bool HasFigures = false; // the figures below are of a reading (the last good one)
    int Processes = 0;
    int Blocked = 0;
    int Heads = 0;
    qint64 LongestWait = 0; // milliseconds
    qint64 SummedWait = 0;  // milliseconds
    QDateTime LastRead;     // when the last good reading ended, UTC
    qint64 TookMs = 0;      // how long it took
};

// What an error of a login or a reading means for the page: the state and the reason. loggedIn: the
// connection was open when it came (a reading), not a login.
TFleetStatus ClassifyFleetError(const db::EMSError &error, bool loggedIn);

// Server errors that say the login lacks a right: permission denied on an object (229, 230), a
// database it may not use (916), a right it lacks (297, 300, 262), DBCC refused (2571).
bool IsMissingRight(int nativeError);
// The server refused the login itself: wrong login or password (18456), no trusted connection
// (18452), disabled, locked out, expired or to be changed (18470, 18486, 18487, 18488).
bool IsLoginRefusal(int nativeError);
