#pragma once

// A secret the exporter reads from a file of its own: a password file or a keytab. Such a file must
// be a regular file readable by its owner alone (mode 0600 or 0400): one that others could read has
// already lost its secret, and the exporter says so rather than use it.

#include <QByteArray>
#include <QString>

#include "platform/db/Secret.h"

// Throws EConfigError, naming the file and why ("has mode 0644; it must be 0600 or 0400 ...", "is
// missing", "is a folder, not a regular file"), when the file may not be used.
void CheckSecretFile(const QString &path, const QString &what);

// The keytab of integrated logins: held to the same modes, and no larger than a keytab is (keys of a
// few principals take a few KB). The Kerberos library reads it at each login, not the exporter: the
// exporter checks it at start and again before every login, so that a keytab replaced or removed
// while it runs makes its servers down with the reason, rather than a FIFO holding a login.
void CheckKeytabFile(const QString &path);

// The password in a password file: its first line, without the line break (a file holds one
// password, as a shell's `echo` or an editor leaves it). At most 4 KiB. Throws EConfigError as
// CheckSecretFile, and for an empty password or one that does not fit. The password comes back
// masked; no clear copy of the file's bytes or of the text is left behind.
db::TSecret ReadPasswordFile(const QString &path);
