#pragma once

#include <QString>
#include <QStringView>

namespace db {

// A secret (a password) in one buffer of its own: never shared with another text the way QString
// shares its characters, copied only on purpose, and overwritten before its memory goes back. The
// connection keeps its password in one, from the moment it is set until the connection closes.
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

    // Overwrites the characters and empties the secret.
    void Clear();
    bool IsEmpty() const { return m_size == 0; }
    qsizetype Size() const { return m_size; }
    // The characters, valid while the secret lives and holds them.
    QStringView View() const { return QStringView(m_data, m_size); }
    bool operator==(const TSecret &other) const { return View() == other.View(); }
    bool operator!=(const TSecret &other) const { return !(*this == other); }

private:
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
