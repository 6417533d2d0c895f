#pragma once

#include <cstddef>

namespace db {

// Memory for the few bytes that would give a secret away by themselves: the random pads that mask
// the secrets, and the short-lived buffers that hold one in the clear. It comes from pages of its
// own that a core dump leaves out (Linux: MADV_DONTDUMP) and that stay in RAM, never in swap, where
// the limit on locked memory allows (mlock; one that does not is used all the same). Every block is
// overwritten when it is given back. Any thread.
void *TakeSecretMemory(size_t bytes);
// bytes as it was taken.
void GiveBackSecretMemory(void *block, size_t bytes);

// A buffer of secret memory for bytes read or made in the clear (a password file's line), given back
// overwritten when it goes.
class TSecretBytes
{
public:
    explicit TSecretBytes(size_t size) : m_data(static_cast<char *>(TakeSecretMemory(size))), m_size(size) {}
    ~TSecretBytes() { GiveBackSecretMemory(m_data, m_size); }
    TSecretBytes(const TSecretBytes &) = delete;
    TSecretBytes &operator=(const TSecretBytes &) = delete;

    char *Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    char *m_data;
    size_t m_size;
};

// Whether the pages of this memory are left out of a core dump on this system (for the tests).
bool SecretMemoryLeftOutOfCores();

} // namespace db
