#include "sim/engine/ParameterList.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlLexer.h"
#include "sim/sql/SqlParser.h"
#include "sim/text/Text.h"

#include <cstdlib>

namespace sim {

std::vector<DeclaredParameter> parseParameterList(const std::u16string &text, uint8_t generation)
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
        std::u16string typeName = at().text;
        ++i;
        if (equalsNoCase(typeName, u"double") && at().isWord(u"precision")) {
            typeName = u"float";
            ++i;
        }
        TypeArguments args;
        if (at().isSymbol(u"(")) {
            ++i;
            do {
                if (at().isWord(u"max"))
                    args.values.push_back(ColumnType::Max);
                else if (at().kind == Token::Integer && at().text.size() <= 9)
                    args.values.push_back(std::atoi(toUtf8(at().text).c_str()));
                else
                    fail();
                ++i;
            } while (args.values.size() < 2 && at().isSymbol(u",") && ++i);
            if (!at().isSymbol(u")"))
                fail();
            ++i;
        }
        p.type = typeFromName(typeName, args, generation);
        if (at().isWord(u"output") || at().isWord(u"out")) {
            p.output = true;
            ++i;
        }
        for (const DeclaredParameter &q : out) {
            if (equalsNoCase(q.name, p.name))
                throw SqlError(msg::variableDeclaredTwice(p.name), SqlError::Batch);
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace sim
