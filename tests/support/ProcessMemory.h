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

// Whether the blocks a process lets go are its heap's: the program's heap scrub asks glibc's heap for
// its freed blocks again and wipes them. A sanitizer's allocator keeps freed blocks of its own
// (AddressSanitizer's quarantine holds them back on purpose), out of the scrub's reach, so in a
// sanitizer's build the copies found there are the sanitizer's keeping: only the plain build's run
// says whether a copy stays.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFreedBlocksAreTheHeaps = false;
#else
inline constexpr bool kFreedBlocksAreTheHeaps = true;
#endif

// A password that no text of any program holds by chance.
QString NewTestPassword();

} // namespace testsupport
