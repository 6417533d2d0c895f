#pragma once

#include <QString>
#include <QStringView>

#include <sqltypes.h>

#include <initializer_list>
#include <vector>

namespace db {

// unixODBC's and Windows' wide characters are UTF-16 code units, as QString's are: texts cross the
// ODBC boundary without any conversion, so names in Cyrillic or CJK (and beyond the BMP) stay intact.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide calls need 16-bit SQLWCHAR");

// A terminated copy of text for the wide calls (which take non-const pointers), made of one piece or
// several. Passwords pass through these copies: the buffer is the size it needs from the start (a
// vector that grows leaves its old buffer behind unwiped) and is overwritten when it goes.
class TWideText
{
public:
    explicit TWideText(const QString &text) : TWideText({QStringView(text)}) {}
    explicit TWideText(QStringView text) : TWideText({text}) {}
    TWideText(std::initializer_list<QStringView> pieces)
    {
        size_t size = 1;
        for (QStringView piece : pieces)
            size += size_t(piece.size());
        m_data.reserve(size);
        for (QStringView piece : pieces) {
            const auto *begin = reinterpret_cast<const SQLWCHAR *>(piece.utf16());
            m_data.insert(m_data.end(), begin, begin + piece.size());
        }
        m_data.push_back(0);
    }
    ~TWideText()
    {
        volatile SQLWCHAR *p = m_data.data();
        for (size_t i = 0; i < m_data.size(); ++i)
            p[i] = 0;
    }
    TWideText(TWideText &&) = default;
    TWideText &operator=(TWideText &&) = delete;
    TWideText(const TWideText &) = delete;
    TWideText &operator=(const TWideText &) = delete;

    SQLWCHAR *data() { return m_data.data(); }
    // The length in code units, without the terminator.
    int length() const { return static_cast<int>(m_data.size()) - 1; }
    QString toString() const { return QString(reinterpret_cast<const QChar *>(m_data.data()), length()); }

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
