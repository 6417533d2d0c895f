#include "sim/engine/ParameterList.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlLexer.h"
#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"

#include <cstdlib>

namespace sim {

std::vector<DeclaredParameter> parseParameterList(const std::u16string &text)
{
    const std::vector<Token> tokens = tokenize(text);
    size_t i = 0;
    auto at = [&]() -> const Token & { return tokens[std::min(i, tokens.size() - 1)]; };
    auto fail = [&]() {
        ServerMessage m = msg::syntaxNear(at().kind == Token::End ? std::u16string() : at().raw);
        throw SqlError(m, SqlError::Batch);
    };
    std::vector<DeclaredParameter> out;
    while (at().kind != Token::End) {
        if (!out.empty()) {
            if (!at().isSymbol(u","))
                fail();
            ++i;
        }
        if (at().kind != Token::Variable)
            fail();
        DeclaredParameter p;
        p.name = at().text;
        ++i;
        if (!at().isName())
            fail();
        const std::u16string typeName = at().text;
        ++i;
        int length = 0;
        bool hasLength = false;
        if (at().isSymbol(u"(")) {
            ++i;
            if (at().isWord(u"max"))
                length = -1;
            else if (at().kind == Token::Integer && at().text.size() <= 9)
                length = std::atoi(toUtf8(at().text).c_str());
            else
                fail();
            ++i;
            if (at().isSymbol(u",")) { // precision and scale: the scale does not matter here
                ++i;
                if (at().kind != Token::Integer)
                    fail();
                ++i;
            }
            if (!at().isSymbol(u")"))
                fail();
            ++i;
            hasLength = true;
        }
        p.type = typeFromName(typeName, length, hasLength);
        if (at().isWord(u"output") || at().isWord(u"out")) {
            p.output = true;
            ++i;
        }
        for (const DeclaredParameter &q : out) {
            if (equalsNoCase(q.name, p.name))
                throw SqlError(msg::error(134, 15, 1, u"The variable name '@" + p.name
                                                         + u"' has already been declared. Variable names must be unique within a query batch or stored procedure."),
                               SqlError::Batch);
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace sim
