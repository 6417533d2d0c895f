#pragma once

#include <QString>

#include <sqltypes.h>

#include <vector>

namespace db {

// unixODBC's and Windows' wide characters are UTF-16 code units, as QString's are: texts cross the
// ODBC boundary without any conversion, so names in Cyrillic or CJK (and beyond the BMP) stay intact.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide calls need 16-bit SQLWCHAR");

// A terminated copy of text for the wide calls (which take non-const pointers).
class TWideText
{
public:
    explicit TWideText(const QString &text)
        : m_data(reinterpret_cast<const SQLWCHAR *>(text.utf16()),
                 reinterpret_cast<const SQLWCHAR *>(text.utf16()) + text.size())
    {
        m_data.push_back(0);
    }
    // Passwords pass through these copies: leave nothing of them behind in freed memory.
    ~TWideText()
    {
        volatile SQLWCHAR *p = m_data.data();
        for (size_t i = 0; i < m_data.size(); ++i)
            p[i] = 0;
    }
    TWideText(const TWideText &) = delete;
    TWideText &operator=(const TWideText &) = delete;

    SQLWCHAR *data() { return m_data.data(); }
    // The length in code units, without the terminator.
    int length() const { return static_cast<int>(m_data.size()) - 1; }

private:
    std::vector<SQLWCHAR> m_data;
};

inline QString fromWide(const SQLWCHAR *text, int length)
{
    if (!text || length <= 0)
        return QString();
    return QString(reinterpret_cast<const QChar *>(text), length);
}

} // namespace db
