#include "OrderByRewrite.h"

#include "platform/vcl/TrimBlanks.h"

#include <algorithm>

namespace db {

namespace {

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// A scan of a statement's text that knows where literals, quoted names and comments are: each step
// starts at i and leaves i past what it read.
class TStatementScan
{
public:
    explicit TStatementScan(const QString &text) : m_text(text), m_n(int(text.size())) {}

    int Find()
    {
        while (m_i < m_n) {
            if (skipQuoted() || skipLineComment() || skipBlockComment())
                continue;
            if (takeOrderBy())
                continue;
            const QChar c = m_text[m_i];
            if (c == u'(') {
                ++m_depth;
            } else if (c == u')') {
                m_depth = std::max(0, m_depth - 1);
            } else if (c == u';' && m_depth == 0) {
                m_found = -1; // a clause with another statement after it is not at the end
            } else if (isIdentChar(c)) {
                // The rest of a word: a name ending in "order" is not the keyword.
                while (m_i < m_n && isIdentChar(m_text[m_i]))
                    ++m_i;
                continue;
            }
            ++m_i;
        }
        return m_found;
    }

private:
    // 'literal', "quoted name" or [bracketed name], a doubled closing character standing for itself.
    bool skipQuoted()
    {
        const QChar c = m_text[m_i];
        if (c != u'\'' && c != u'"' && c != u'[')
            return false;
        const QChar close = c == u'[' ? QChar(u']') : c;
        ++m_i;
        while (m_i < m_n) {
            if (m_text[m_i] == close) {
                if (m_i + 1 < m_n && m_text[m_i + 1] == close) {
                    m_i += 2;
                    continue;
                }
                break;
            }
            ++m_i;
        }
        ++m_i;
        return true;
    }

    // -- to the end of the line.
    bool skipLineComment()
    {
        if (!startsWith(u'-', u'-'))
            return false;
        while (m_i < m_n && m_text[m_i] != u'\n' && m_text[m_i] != u'\r')
            ++m_i;
        return true;
    }

    // /* ... */, nested as the server nests them.
    bool skipBlockComment()
    {
        if (!startsWith(u'/', u'*'))
            return false;
        int nesting = 1;
        m_i += 2;
        while (m_i < m_n && nesting > 0) {
            if (startsWith(u'/', u'*')) {
                ++nesting;
                m_i += 2;
            } else if (startsWith(u'*', u'/')) {
                --nesting;
                m_i += 2;
            } else {
                ++m_i;
            }
        }
        return true;
    }

    // ORDER, blanks, BY outside every parenthesis: the latest such clause is the candidate.
    bool takeOrderBy()
    {
        if (m_depth != 0 || (m_i > 0 && isIdentChar(m_text[m_i - 1])) || !matchesWord(m_i, QLatin1String("ORDER")))
            return false;
        int j = m_i + 5;
        while (j < m_n && vcl::IsBlank(m_text[j]))
            ++j;
        if (j == m_i + 5 || !matchesWord(j, QLatin1String("BY")))
            return false;
        m_found = m_i;
        m_i = j + 2;
        return true;
    }

    bool startsWith(char16_t first, char16_t second) const
    {
        return m_text[m_i] == first && m_i + 1 < m_n && m_text[m_i + 1] == second;
    }

    bool matchesWord(int at, QLatin1String word) const
    {
        if (at + word.size() > m_n)
            return false;
        if (QStringView(m_text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        return at + word.size() == m_n || !isIdentChar(m_text[at + word.size()]);
    }

    const QString &m_text;
    const int m_n;
    int m_i = 0;
    int m_depth = 0;
    int m_found = -1;
};

} // namespace

QString OrderFieldsText(const std::vector<TOrderItem> &items, const QStringList &columns)
{
    QStringList parts;
    for (const TOrderItem &item : items) {
        for (const QString &column : columns) {
            if (column.compare(item.FieldName, Qt::CaseInsensitive) == 0) {
                parts << column + (item.Descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
                break;
            }
        }
    }
    return parts.join(QLatin1Char(';'));
}

int TrailingOrderBy(const QString &text)
{
    return TStatementScan(text).Find();
}

QString RewriteOrderBy(const QString &statement, const QString &sortText)
{
    QString order = sortText;
    order.replace(QLatin1Char(';'), QLatin1Char(','));
    QString text = vcl::TrimBlanks(statement);
    const int at = TrailingOrderBy(text);
    if (at >= 0)
        text = vcl::TrimBlanks(text.left(at));
    if (!order.isEmpty())
        text += QStringLiteral("\r ORDER BY ") + order;
    return text;
}

} // namespace db
