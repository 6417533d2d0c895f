#include "sim/sql/SqlLexer.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>
#include <array>

namespace sim {

bool Token::isWord(std::u16string_view keyword) const
{
    return kind == Word && equalsNoCase(text, keyword);
}

namespace {

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' || c == 0xA0 || c == 0x3000;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'#' || (c >= 0x80 && !isSpace(c));
}

bool isNamePart(char16_t c)
{
    return isNameStart(c) || isDigit(c) || c == u'@' || c == u'$';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads a quoted string or name whose opening delimiter is behind i, up to its closing one; a doubled
// closing delimiter stands for one. Advances i past it and counts the line breaks inside.
std::u16string readDelimited(std::u16string_view s, size_t &i, char16_t close, int &line)
{
    std::u16string text;
    while (i < s.size()) {
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close) {
                text.push_back(close);
                i += 2;
                continue;
            }
            ++i;
            return text;
        }
        if (s[i] == u'\n')
            ++line;
        text.push_back(s[i++]);
    }
    throw SqlError(msg::unclosedQuote(text), SqlError::Batch);
}

} // namespace

namespace {

// The steps of one pass over a batch's text, each taking one kind of token (or what lies between).
class Lexer
{
public:
    Lexer(std::u16string_view s, bool quotedIdentifiers) : m_s(s), m_quotedIdentifiers(quotedIdentifiers) {}

    std::vector<Token> run()
    {
        while (m_i < m_s.size()) {
            if (skipBlanksAndComments())
                continue;
            m_from = m_i;
            m_tokenLine = m_line;
            if (!(quoted() || hexNumber() || number() || variable() || word()))
                symbol();
        }
        Token end;
        end.kind = Token::End;
        end.line = m_line;
        m_tokens.push_back(end);
        return std::move(m_tokens);
    }

private:
    char16_t at(size_t ahead = 0) const { return m_i + ahead < m_s.size() ? m_s[m_i + ahead] : char16_t(0); }

    void push(Token::Kind kind, std::u16string text)
    {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.raw = std::u16string(m_s.substr(m_from, m_i - m_from));
        t.line = m_tokenLine;
        m_tokens.push_back(std::move(t));
    }

    // True when something between tokens was passed over.
    bool skipBlanksAndComments()
    {
        const char16_t c = at();
        if (c == u'\n') {
            ++m_line;
            ++m_i;
            return true;
        }
        if (isSpace(c)) {
            ++m_i;
            return true;
        }
        if (c == u'-' && at(1) == u'-') {
            while (m_i < m_s.size() && m_s[m_i] != u'\n')
                ++m_i;
            return true;
        }
        if (c == u'/' && at(1) == u'*') {
            blockComment();
            return true;
        }
        return false;
    }

    // Block comments nest in this dialect.
    void blockComment()
    {
        int depth = 0;
        while (m_i < m_s.size()) {
            if (at() == u'/' && at(1) == u'*') {
                ++depth;
                m_i += 2;
            } else if (at() == u'*' && at(1) == u'/') {
                --depth;
                m_i += 2;
                if (depth == 0)
                    break;
            } else {
                if (at() == u'\n')
                    ++m_line;
                ++m_i;
            }
        }
        if (depth != 0)
            throw SqlError(msg::missingEndComment(), SqlError::Batch);
    }

    // 'text', N'text', "text" (without QUOTED_IDENTIFIER), [name] and "name".
    bool quoted()
    {
        const char16_t c = at();
        const bool nPrefix = (c == u'N' || c == u'n') && at(1) == u'\'';
        if (c == u'\'' || nPrefix || (c == u'"' && !m_quotedIdentifiers)) {
            const char16_t quote = nPrefix ? u'\'' : c;
            m_i += nPrefix ? 2 : 1;
            std::u16string text = readDelimited(m_s, m_i, quote, m_line);
            push(nPrefix ? Token::NString : Token::String, std::move(text));
            return true;
        }
        if (c == u'[' || c == u'"') {
            const char16_t close = c == u'[' ? u']' : u'"';
            ++m_i;
            std::u16string text = readDelimited(m_s, m_i, close, m_line);
            push(Token::QuotedName, std::move(text));
            return true;
        }
        return false;
    }

    bool hexNumber()
    {
        if (!(at() == u'0' && (at(1) == u'x' || at(1) == u'X')))
            return false;
        m_i += 2;
        while (m_i < m_s.size() && isHexDigit(m_s[m_i]))
            ++m_i;
        push(Token::Binary, std::u16string(m_s.substr(m_from + 2, m_i - m_from - 2)));
        return true;
    }

    void digits()
    {
        while (m_i < m_s.size() && isDigit(m_s[m_i]))
            ++m_i;
    }

    // 12, 1.5, .5 and 1e10: an integer, a decimal, or (with an exponent) a float.
    bool number()
    {
        if (!(isDigit(at()) || (at() == u'.' && isDigit(at(1)))))
            return false;
        Token::Kind kind = Token::Integer;
        digits();
        if (at() == u'.') {
            kind = Token::Decimal;
            ++m_i;
            digits();
        }
        if (at() == u'e' || at() == u'E') {
            size_t j = 1;
            if (at(j) == u'+' || at(j) == u'-')
                ++j;
            if (isDigit(at(j))) {
                kind = Token::Float;
                m_i += j;
                digits();
            }
        }
        push(kind, std::u16string(m_s.substr(m_from, m_i - m_from)));
        return true;
    }

    // @name and @@name.
    bool variable()
    {
        if (at() != u'@')
            return false;
        const bool system = at(1) == u'@';
        m_i += system ? 2 : 1;
        const size_t nameStart = m_i;
        while (m_i < m_s.size() && isNamePart(m_s[m_i]))
            ++m_i;
        push(system ? Token::SystemVariable : Token::Variable, std::u16string(m_s.substr(nameStart, m_i - nameStart)));
        return true;
    }

    bool word()
    {
        if (!isNameStart(at()))
            return false;
        while (m_i < m_s.size() && isNamePart(m_s[m_i]))
            ++m_i;
        push(Token::Word, std::u16string(m_s.substr(m_from, m_i - m_from)));
        return true;
    }

    void symbol()
    {
        static const std::array<std::u16string_view, 9> twoChar = {u"<>", u"!=", u"<=", u">=", u"!<", u"!>", u"::", u"||", u"+="};
        if (m_i + 1 < m_s.size()) {
            const std::u16string_view pair = m_s.substr(m_i, 2);
            if (std::find(twoChar.begin(), twoChar.end(), pair) != twoChar.end()) {
                m_i += 2;
                push(Token::Symbol, std::u16string(pair));
                return;
            }
        }
        const char16_t c = m_s[m_i++];
        push(Token::Symbol, std::u16string(1, c));
    }

    std::u16string_view m_s;
    bool m_quotedIdentifiers;
    size_t m_i = 0;
    int m_line = 1;
    size_t m_from = 0;
    int m_tokenLine = 1;
    std::vector<Token> m_tokens;
};

} // namespace

std::vector<Token> tokenize(std::u16string_view s, bool quotedIdentifiers)
{
    return Lexer(s, quotedIdentifiers).run();
}

bool isReservedWord(std::u16string_view word)
{
    static const char *const words[] = {
        "add", "all", "alter", "and", "any", "as", "asc", "authorization", "backup", "begin", "between", "break",
        "browse", "bulk", "by", "cascade", "case", "check", "checkpoint", "close", "clustered", "coalesce", "collate",
        "column", "commit", "compute", "constraint", "contains", "containstable", "continue", "convert", "create",
        "cross", "current", "current_date", "current_time", "current_timestamp", "current_user", "cursor", "database",
        "dbcc", "deallocate", "declare", "default", "delete", "deny", "desc", "disk", "distinct", "distributed",
        "double", "drop", "dummy", "dump", "else", "end", "errlvl", "escape", "except", "exec", "execute", "exists",
        "exit", "fetch", "file", "fillfactor", "for", "foreign", "freetext", "freetexttable", "from", "full",
        "function", "goto", "grant", "group", "having", "holdlock", "identity", "identity_insert", "identitycol", "if",
        "in", "index", "inner", "insert", "intersect", "into", "is", "join", "key", "kill", "left", "like", "lineno",
        "load", "national", "nocheck", "nonclustered", "not", "null", "nullif", "of", "off", "offsets", "on", "open",
        "opendatasource", "openquery", "openrowset", "openxml", "option", "or", "order", "outer", "over", "percent",
        "plan", "precision", "primary", "print", "proc", "procedure", "public", "raiserror", "read", "readtext",
        "reconfigure", "references", "replication", "restore", "restrict", "return", "revoke", "right", "rollback",
        "rowcount", "rowguidcol", "rule", "save", "schema", "select", "session_user", "set", "setuser", "shutdown",
        "some", "statistics", "system_user", "table", "textsize", "then", "to", "top", "tran", "transaction",
        "trigger", "truncate", "tsequal", "union", "unique", "update", "updatetext", "use", "user", "values",
        "varying", "view", "waitfor", "when", "where", "while", "with", "writetext"};
    for (const char *w : words) {
        const std::string_view sv(w);
        if (sv.size() != word.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < sv.size(); ++i) {
            if (foldCase(word[i]) != static_cast<char16_t>(sv[i])) {
                same = false;
                break;
            }
        }
        if (same)
            return true;
    }
    return false;
}

} // namespace sim
