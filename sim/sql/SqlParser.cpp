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

ColumnType typeFromName(const std::u16string &name, int length, bool hasLength)
{
    const std::u16string n = upper(name);
    auto sized = [&](ColumnType::Kind kind, int defaultLength) {
        int len = hasLength ? length : defaultLength;
        if (len < 0)
            len = kind == ColumnType::NVarChar || kind == ColumnType::NChar ? 4000 : 8000;
        return ColumnType{kind, std::max(1, len), true};
    };
    if (n == u"INT" || n == u"INTEGER")
        return ColumnType{ColumnType::Int, 0, true};
    if (n == u"SMALLINT" || n == u"TINYINT" || n == u"BIT")
        return ColumnType{ColumnType::SmallInt, 0, true};
    if (n == u"BIGINT")
        return ColumnType{ColumnType::BigInt, 0, true};
    if (n == u"DATETIME" || n == u"SMALLDATETIME")
        return ColumnType{ColumnType::DateTime, 0, true};
    if (n == u"VARCHAR" || n == u"NVARCHAR")
        return sized(ColumnType::NVarChar, hasLength ? length : 30);
    if (n == u"SYSNAME")
        return ColumnType{ColumnType::NVarChar, 128, true};
    if (n == u"CHAR" || n == u"NCHAR")
        return sized(ColumnType::NChar, hasLength ? length : 1);
    if (n == u"BINARY")
        return sized(ColumnType::Binary, hasLength ? length : 1);
    if (n == u"VARBINARY")
        return sized(ColumnType::VarBinary, hasLength ? length : 30);
    ServerMessage m = msg::error(243, 16, 1, u"Type " + name + u" is not a defined system type.");
    throw SqlError(m, SqlError::Batch);
}

std::vector<Statement> parseBatch(std::u16string_view sql, bool quotedIdentifiers)
{
    Parser p(tokenize(sql, quotedIdentifiers));
    return p.batch();
}

} // namespace sim

