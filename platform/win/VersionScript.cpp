#include "platform/win/VersionScript.h"

#include "platform/win/Utf.h"

#include <cctype>
#include <string>
#include <vector>

namespace win::version {

namespace {

struct Token
{
    enum Kind { Word, Number, String, Comma, Begin, End, Finish } kind = Finish;
    std::string text;          // words and strings (UTF-8)
    std::uint32_t number = 0;
    bool wide = false;         // a number with the suffix L
    int line = 0;
};

class Lexer
{
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token next()
    {
        skipBlanks();
        Token token;
        token.line = m_line;
        if (m_at >= m_text.size())
            return token;
        const char c = m_text[m_at];
        if (c == ',') {
            ++m_at;
            token.kind = Token::Comma;
        } else if (c == '{') {
            ++m_at;
            token.kind = Token::Begin;
        } else if (c == '}') {
            ++m_at;
            token.kind = Token::End;
        } else if (c == '"' || ((c == 'L' || c == 'l') && peek(1) == '"')) {
            if (c != '"')
                ++m_at;
            token.kind = Token::String;
            token.text = readString();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            token.kind = Token::Number;
            readNumber(token);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = m_at;
            while (m_at < m_text.size()
                   && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
                ++m_at;
            token.text = std::string(m_text.substr(start, m_at - start));
            if (token.text == "BEGIN")
                token.kind = Token::Begin;
            else if (token.text == "END")
                token.kind = Token::End;
            else
                token.kind = Token::Word;
        } else {
            fail(std::string("unexpected character '") + c + "'");
        }
        return token;
    }

    [[noreturn]] void fail(const std::string &message) const
    {
        throw VersionScriptError("line " + std::to_string(m_line) + ": " + message);
    }

private:
    char peek(std::size_t ahead) const
    {
        return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0';
    }

    void skipBlanks()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n') {
                ++m_line;
                ++m_at;
                m_lineStart = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_at;
            } else if (c == '#' && m_lineStart) {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
            } else if (c == '/' && peek(1) == '/') {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
            } else if (c == '/' && peek(1) == '*') {
                m_at += 2;
                while (m_at < m_text.size() && !(m_text[m_at] == '*' && peek(1) == '/')) {
                    if (m_text[m_at] == '\n')
                        ++m_line;
                    ++m_at;
                }
                if (m_at >= m_text.size())
                    fail("unterminated comment");
                m_at += 2;
            } else {
                m_lineStart = false;
                return;
            }
        }
    }

    std::string readString()
    {
        ++m_at; // the opening quote
        std::string out;
        for (;;) {
            if (m_at >= m_text.size() || m_text[m_at] == '\n')
                fail("unterminated string");
            const char c = m_text[m_at++];
            if (c == '"') {
                if (peek(0) == '"') { // "" stands for one quote
                    out.push_back('"');
                    ++m_at;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= m_text.size())
                fail("unterminated string");
            const char escaped = m_text[m_at++];
            switch (escaped) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case '0': out.push_back('\0'); break;
            default: fail(std::string("unknown escape \\") + escaped);
            }
        }
    }

    void readNumber(Token &token)
    {
        std::uint64_t value = 0;
        int base = 10;
        if (m_text[m_at] == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            base = 16;
            m_at += 2;
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_at]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(m_text[m_at])));
            const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
            if (digit >= base)
                break;
            value = value * base + digit;
            if (value > 0xFFFFFFFFu)
                fail("number too large");
            ++m_at;
        }
        if (m_at == start)
            fail("malformed number");
        if (peek(0) == 'L' || peek(0) == 'l') {
            token.wide = true;
            ++m_at;
        }
        token.number = static_cast<std::uint32_t>(value);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_line = 1;
    bool m_lineStart = true;
};

class Parser
{
public:
    explicit Parser(std::string_view text) : m_lexer(text) { advance(); }

    VersionBlockNode script()
    {
        // The resource's name, 1 (VS_VERSION_INFO), then its type.
        if (m_token.kind != Token::Number && m_token.kind != Token::Word)
            m_lexer.fail("expected the resource's name");
        advance();
        if (m_token.kind != Token::Word || m_token.text != "VERSIONINFO")
            m_lexer.fail("expected VERSIONINFO");
        advance();

        FixedFileInfo info;
        while (m_token.kind == Token::Word) {
            const std::string name = m_token.text;
            advance();
            if (name == "FILEVERSION")
                versionNumbers(info.fileVersion);
            else if (name == "PRODUCTVERSION")
                versionNumbers(info.productVersion);
            else if (name == "FILEFLAGSMASK")
                info.fileFlagsMask = number();
            else if (name == "FILEFLAGS")
                info.fileFlags = number();
            else if (name == "FILEOS")
                info.fileOS = number();
            else if (name == "FILETYPE")
                info.fileType = number();
            else if (name == "FILESUBTYPE")
                info.fileSubtype = number();
            else
                m_lexer.fail("unknown statement " + name);
        }
        VersionBlockNode root = VersionRoot(info, items());
        if (m_token.kind != Token::Finish)
            m_lexer.fail("text after the VERSIONINFO statement");
        return root;
    }

private:
    void advance() { m_token = m_lexer.next(); }

    void expect(Token::Kind kind, const char *what)
    {
        if (m_token.kind != kind)
            m_lexer.fail(std::string("expected ") + what);
        advance();
    }

    std::uint32_t number()
    {
        if (m_token.kind != Token::Number)
            m_lexer.fail("expected a number");
        const std::uint32_t value = m_token.number;
        advance();
        return value;
    }

    void versionNumbers(std::uint16_t (&parts)[4])
    {
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                expect(Token::Comma, "','");
            const std::uint32_t value = number();
            if (value > 0xFFFF)
                m_lexer.fail("a version number part is larger than 65535");
            parts[i] = static_cast<std::uint16_t>(value);
        }
    }

    std::u16string string()
    {
        if (m_token.kind != Token::String)
            m_lexer.fail("expected a string");
        std::u16string value = Utf8ToUtf16(m_token.text);
        advance();
        return value;
    }

    // BEGIN { BLOCK "key" items | VALUE "key"[, values] } END
    std::vector<VersionBlockNode> items()
    {
        expect(Token::Begin, "BEGIN");
        std::vector<VersionBlockNode> nodes;
        while (m_token.kind != Token::End) {
            if (m_token.kind != Token::Word)
                m_lexer.fail("expected BLOCK, VALUE or END");
            const std::string what = m_token.text;
            advance();
            std::u16string key = string();
            if (what == "BLOCK") {
                std::vector<VersionBlockNode> children = items();
                nodes.push_back(VersionBlockNode::block(std::move(key), std::move(children)));
            } else if (what == "VALUE") {
                nodes.push_back(value(std::move(key)));
            } else {
                m_lexer.fail("expected BLOCK, VALUE or END");
            }
        }
        advance();
        return nodes;
    }

    VersionBlockNode value(std::u16string key)
    {
        if (m_token.kind != Token::Comma)
            return VersionBlockNode::text(std::move(key), std::u16string());
        advance();
        if (m_token.kind == Token::String)
            return VersionBlockNode::text(std::move(key), string());
        std::vector<unsigned char> bytes;
        for (;;) {
            const bool wide = m_token.wide;
            const std::uint32_t word = number();
            if (!wide && word > 0xFFFF)
                m_lexer.fail("a word is larger than 65535; write it with the suffix L");
            const int count = wide ? 4 : 2;
            for (int i = 0; i < count; ++i)
                bytes.push_back(static_cast<unsigned char>((word >> (8 * i)) & 0xFF));
            if (m_token.kind != Token::Comma)
                break;
            advance();
        }
        return VersionBlockNode::binary(std::move(key), std::move(bytes));
    }

    Lexer m_lexer;
    Token m_token;
};

} // namespace

VersionBlockNode ParseVersionScript(std::string_view script)
{
    return Parser(script).script();
}

} // namespace win::version
