// The parser's entry and the names it settles: a batch's statements, object names as written,
// type names.

#include "sim/sql/SqlParser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/Parser.h"
#include "sim/sql/SqlError.h"
#include "sim/sql/SqlLexer.h"
#include "sim/text/Text.h"

namespace sim {

std::u16string ObjectName::written() const
{
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += u'.';
        out += parts[i];
    }
    return out;
}

std::vector<Statement> parseBatch(std::u16string_view sql, bool quotedIdentifiers, uint8_t generation)
{
    Parser p(tokenize(sql, quotedIdentifiers), generation);
    return p.batch();
}

} // namespace sim

