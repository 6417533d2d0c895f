#include "ServerText.h"

namespace {

constexpr QChar kEllipsis(0x2026);
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// Characters that change how the text around them is ordered or that show nothing at all.
bool isInvisibleFormat(char16_t c)
{
    return c == 0x061C                       // Arabic letter mark
        || c == 0x200B                       // zero width space
        || c == 0x200E || c == 0x200F        // left-to-right and right-to-left marks
        || (c >= 0x2028 && c <= 0x202E)      // line and paragraph separators, embeddings and overrides
        || (c >= 0x2060 && c <= 0x2069)      // word joiner, invisible operators, isolates
        || c == 0xFEFF;                      // zero width no-break space
}

QString codePointMark(char16_t c)
{
    return QStringLiteral("<U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'))
        + QLatin1Char('>');
}

// The mark for a character that must not reach the screen as it is; empty for one that may. ASCII
// only: the control pictures of Unicode have no glyph in the fonts a desktop usually has.
QString markFor(char16_t c)
{
    static const char *const c0[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                     "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    if (c < 0x20)
        return QLatin1Char('<') + QLatin1String(c0[c]) + QLatin1Char('>');
    if (c == 0x7F)
        return QStringLiteral("<DEL>");
    if ((c >= 0x80 && c <= 0x9F) || isInvisibleFormat(c))
        return codePointMark(c);
    return QString();
}

// Most characters of most texts: shown as they are, nothing to look up.
bool isPlain(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x0590);
}

bool isRightToLeft(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// How text[i] (a surrogate pair when it begins one) may be shown, and how many code units it takes.
QString shownAt(QStringView text, qsizetype i, qsizetype &taken, bool &rightToLeft)
{
    const QChar c = text[i];
    taken = 1;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        taken = 2;
        const char32_t ucs4 = QChar::surrogateToUcs4(c, text[i + 1]);
        rightToLeft = rightToLeft || QChar::direction(ucs4) == QChar::DirR || QChar::direction(ucs4) == QChar::DirAL;
        return text.mid(i, 2).toString();
    }
    if (c.isSurrogate())
        return QString(QChar(QChar::ReplacementCharacter));
    const QString mark = markFor(c.unicode());
    if (!mark.isEmpty())
        return mark;
    rightToLeft = rightToLeft || isRightToLeft(c);
    return QString(c);
}

} // namespace

QString ServerTextLine(QStringView text, int maxChars)
{
    maxChars = qMax(1, maxChars);
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maxChars) + 3);
    bool rightToLeft = false;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype taken = 1;
        const QString piece = shownAt(text, i, taken, rightToLeft);
        if (out.size() + piece.size() > maxChars)
            break; // a mark is shown whole or not at all
        out += piece;
        i += taken;
    }
    if (i < text.size())
        out += kEllipsis;
    if (rightToLeft)
        out = QChar(kFirstStrongIsolate) + out + QChar(kPopDirectionalIsolate);
    return out;
}

QString ServerTextIsolated(QStringView text, int maxChars)
{
    QString line = ServerTextLine(text, maxChars);
    if (!line.startsWith(QChar(kFirstStrongIsolate)))
        line = QChar(kFirstStrongIsolate) + line + QChar(kPopDirectionalIsolate);
    return line;
}

QString ServerTextLines(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool rightToLeft = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r' || c == u'\t' || isPlain(c)) {
            out += text[i++];
            continue;
        }
        qsizetype taken = 1;
        out += shownAt(text, i, taken, rightToLeft);
        i += taken;
    }
    return out;
}
