#pragma once

#include <QString>
#include <QStringView>

namespace db {

class TPlainSecret;

// A secret (a password) kept for as long as the program needs it, never in the clear: its characters
// are masked with a random pad of its own (drawn from the system's random source, one per secret),
// and the pad lives apart from them, in memory that a core dump leaves out (SecretMemory.h). A grep
// of the process's memory, a core or a crash report finds neither the characters nor a text that
// holds them; someone who reads the live process and knows how can still put pad and characters
// together. The clear text exists only in a TPlainSecret, for the moment that needs it (the driver's
// login call, the login dialog's field). Both parts are overwritten when the secret goes or is
// replaced. Never shared the way QString shares its characters; a copy is a copy of both parts.
class TSecret
{
public:
    TSecret() = default;
    explicit TSecret(QStringView text);
    TSecret(const TSecret &other);
    TSecret &operator=(const TSecret &other);
    TSecret(TSecret &&other) noexcept;
    TSecret &operator=(TSecret &&other) noexcept;
    ~TSecret();

    // Overwrites both parts and empties the secret.
    void Clear();
    bool IsEmpty() const { return m_size == 0; }
    qsizetype Size() const { return m_size; }
    // The characters in the clear, in a buffer that is overwritten when the result goes: keep it
    // no longer than the call that needs them.
    TPlainSecret Reveal() const;
    // Compared character by character, with no clear copy made of either.
    bool operator==(const TSecret &other) const;
    bool operator!=(const TSecret &other) const { return !(*this == other); }

private:
    char16_t *m_masked = nullptr; // the characters, each XOR its unit of the pad
    char16_t *m_pad = nullptr;    // in secret memory
    qsizetype m_size = 0;
};

// A secret's characters in the clear, in secret memory (left out of a core), terminated with a
// zero, overwritten when this goes. Move-only.
class TPlainSecret
{
public:
    TPlainSecret() = default;
    TPlainSecret(TPlainSecret &&other) noexcept;
    TPlainSecret &operator=(TPlainSecret &&other) noexcept;
    TPlainSecret(const TPlainSecret &) = delete;
    TPlainSecret &operator=(const TPlainSecret &) = delete;
    ~TPlainSecret();

    QStringView View() const { return QStringView(m_data, m_size); }

private:
    friend class TSecret;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
};

// Overwrites the characters of a text that held a secret, in place, then empties it: filling a text
// whose characters are shared would only give this one a fresh buffer and leave the characters where
// they were. holders is how many texts are known to share the buffer, this one included (2 for a
// copy of a line edit's own text, which it shares); a buffer that more texts hold is left to them,
// since it is someone else's still.
void WipeText(QString &text, int holders = 1);

// Overwrites size bytes at data in a way that the compiler keeps.
void WipeBytes(void *data, size_t size);

} // namespace db
