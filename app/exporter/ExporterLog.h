#pragma once

// The exporter's log: one line a event on standard error (the journal, under systemd), in the
// key=value form of Prometheus's own programs. Safe from any thread. Text that a server sent is shown
// as data (control characters and bidi controls as marks), and nothing here is ever given a password.

#include <QString>

void LogInfo(const QString &message);
void LogWarning(const QString &message);
// A server's change of state ("up", "down: why"): said once when it changes, not at every scrape.
void LogServer(const QString &level, const QString &server, const QString &message);
