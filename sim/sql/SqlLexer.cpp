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

std::vector<Token> tokenize(std::u16string_view s, bool quotedIdentifiers)
{
    std::vector<Token> tokens;
    size_t i = 0;
    int line = 1;
    auto push = [&](Token::Kind kind, std::u16string text, size_t from, int tokenLine) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.raw = std::u16string(s.substr(from, i - from));
        t.line = tokenLine;
        tokens.push_back(std::move(t));
    };
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
            while (i < s.size() && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            // Block comments nest in this dialect.
            int depth = 0;
            while (i < s.size()) {
                if (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == u'*' && i + 1 < s.size() && s[i + 1] == u'/') {
                    --depth;
                    i += 2;
                    if (depth == 0)
                        break;
                } else {
                    if (s[i] == u'\n')
                        ++line;
                    ++i;
                }
            }
            if (depth != 0)
                throw SqlError(msg::missingEndComment(), SqlError::Batch);
            continue;
        }
        const size_t from = i;
        const int tokenLine = line;
        const bool nPrefix = (c == u'N' || c == u'n') && i + 1 < s.size() && s[i + 1] == u'\'';
        if (c == u'\'' || nPrefix || (c == u'"' && !quotedIdentifiers)) {
            const char16_t quote = nPrefix ? u'\'' : c;
            i += nPrefix ? 2 : 1;
            std::u16string text = readDelimited(s, i, quote, line);
            push(nPrefix ? Token::NString : Token::String, std::move(text), from, tokenLine);
            continue;
        }
        if (c == u'[' || c == u'"') {
            const char16_t close = c == u'[' ? u']' : u'"';
            ++i;
            std::u16string text = readDelimited(s, i, close, line);
            push(Token::QuotedName, std::move(text), from, tokenLine);
            continue;
        }
        if (c == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
            i += 2;
            while (i < s.size() && isHexDigit(s[i]))
                ++i;
            push(Token::Binary, std::u16string(s.substr(from + 2, i - from - 2)), from, tokenLine);
            continue;
        }
        if (isDigit(c) || (c == u'.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            bool decimal = false;
            while (i < s.size() && isDigit(s[i]))
                ++i;
            if (i < s.size() && s[i] == u'.') {
                decimal = true;
                ++i;
                while (i < s.size() && isDigit(s[i]))
                    ++i;
            }
            if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
                size_t j = i + 1;
                if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
                    ++j;
                if (j < s.size() && isDigit(s[j])) {
                    decimal = true;
                    i = j;
                    while (i < s.size() && isDigit(s[i]))
                        ++i;
                }
            }
            push(decimal ? Token::Decimal : Token::Integer, std::u16string(s.substr(from, i - from)), from, tokenLine);
            continue;
        }
        if (c == u'@') {
            const bool system = i + 1 < s.size() && s[i + 1] == u'@';
            i += system ? 2 : 1;
            const size_t nameStart = i;
            while (i < s.size() && isNamePart(s[i]))
                ++i;
            push(system ? Token::SystemVariable : Token::Variable, std::u16string(s.substr(nameStart, i - nameStart)), from,
                 tokenLine);
            continue;
        }
        if (isNameStart(c)) {
            while (i < s.size() && isNamePart(s[i]))
                ++i;
            push(Token::Word, std::u16string(s.substr(from, i - from)), from, tokenLine);
            continue;
        }
        static const std::array<std::u16string_view, 9> twoChar = {u"<>", u"!=", u"<=", u">=", u"!<", u"!>", u"::", u"||", u"+="};
        if (i + 1 < s.size()) {
            const std::u16string_view pair = s.substr(i, 2);
            if (std::find(twoChar.begin(), twoChar.end(), pair) != twoChar.end()) {
                i += 2;
                push(Token::Symbol, std::u16string(pair), from, tokenLine);
                continue;
            }
        }
        ++i;
        push(Token::Symbol, std::u16string(1, c), from, tokenLine);
    }
    Token end;
    end.kind = Token::End;
    end.line = line;
    tokens.push_back(end);
    return tokens;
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
