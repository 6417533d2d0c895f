#pragma once

// Splits a batch into the tokens of the server's SQL dialect.

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Token
{
    enum Kind {
        End,
        Word,           // a regular identifier or a keyword
        QuotedName,     // [name] or "name"
        String,         // 'text'
        NString,        // N'text'
        Integer,
        Decimal,        // digits with a decimal point: numeric
        Float,          // digits with an exponent: float
        Binary,         // 0x...
        Variable,       // @name
        SystemVariable, // @@name
        Symbol,
    };
    Kind kind = End;
    std::u16string text; // the name, the string's content, the digits or the symbol
    std::u16string raw;  // as written
    int line = 1;

    bool isWord(std::u16string_view keyword) const;
    bool isSymbol(std::u16string_view symbol) const { return kind == Symbol && text == symbol; }
    bool isName() const { return kind == Word || kind == QuotedName; }
};

// quotedIdentifiers: "x" names an object (SET QUOTED_IDENTIFIER ON) rather than being a string.
// Throws SqlError (105, 113) for an unclosed string or comment.
std::vector<Token> tokenize(std::u16string_view sql, bool quotedIdentifiers = true);

bool isReservedWord(std::u16string_view word);

} // namespace sim
