#pragma once

#include <QString>

// An entry of the event history (TDM::HistoryTable): the kinds of message it records and the names of
// its fields, for whoever writes, shows or checks entries.

// The kind of an entry, as stored in its MsgType field. The values are the stored ones.
enum THistoryMsgType : int {
    hmProgramEvent = 1,    // connected, disconnecting, unblocking started or ended, a note of the program
    hmServerMessage = 2,   // an informational message of the server
    hmConnectionError = 3, // an error of the connection
    hmProcessKilled = 4,   // a process is about to be killed
};

namespace HistoryField {
inline const QString State = QStringLiteral("HistoryTableState");   // 0: not yet in the log box, 1: shown
inline const QString DateTime = QStringLiteral("HistoryTableDateTime");
inline const QString MsgType = QStringLiteral("HistoryTableMsgType"); // a THistoryMsgType
inline const QString Msg = QStringLiteral("HistoryTableMsg");
inline const QString UserName = QStringLiteral("HistoryTableUserName");
inline const QString ServerName = QStringLiteral("HistoryTableServerName");
inline const QString DBName = QStringLiteral("HistoryTableDBName");
} // namespace HistoryField

// The table's filter: the entries the log box has not shown yet.
inline const QString kHistoryUnshownFilter = HistoryField::State + QStringLiteral(" = 0");
