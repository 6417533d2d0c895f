#pragma once

#include <QStringList>

// The size of an entry's message text in the event history.
inline constexpr int kHistoryMessageSize = 4000;

// The text of the history entry for the messages of one call. All of them, a line each, when they
// fit; a single message too long keeps its first characters. Several that do not fit keep as many
// whole messages as fit and end with a line that says how many were left out, so that the entry
// never silently stands for fewer messages than the call returned.
QString HistoryMessageText(const QStringList &messages, int room = kHistoryMessageSize);
