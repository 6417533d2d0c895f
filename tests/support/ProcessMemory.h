#pragma once

// What of a secret another process keeps, seen as a core of it would show it: every writable mapping
// (its heaps, stacks and data), read through /proc/PID/mem while the process is stopped. The pages
// that a core leaves out (MADV_DONTDUMP) are read too: a live reader sees them.

#include <QByteArray>
#include <QString>

#include <string>

namespace testsupport {

QByteArray WritableMemoryOf(int pid);

// How many copies of a text the memory holds as UTF-16 and as UTF-8, and of the start of a
// connection string's password ("PWD={") in either form, with what stands around the first copy.
struct TSecretCopies
{
    qsizetype utf16 = 0;
    qsizetype utf8 = 0;
    qsizetype connectionStrings = 0;
    std::string around; // printable, around the first copy found

    // Empty when there is no copy at all; otherwise how many of each, and where the first stands.
    std::string Found() const;
};
TSecretCopies SecretCopiesIn(const QByteArray &memory, const QString &secret);

// A password that no text of any program holds by chance.
QString NewTestPassword();

} // namespace testsupport
