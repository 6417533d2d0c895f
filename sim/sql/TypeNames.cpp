// Type names as CAST, CONVERT, DECLARE and a parameter list write them, for each generation.

#include "sim/sql/SqlParser.h"

#include "sim/sql/Messages.h"
#include "sim/sql/SqlError.h"
#include "sim/text/Text.h"

#include <algorithm>

namespace sim {

namespace {

[[noreturn]] void unknownType(const std::u16string &name)
{
    throw SqlError(msg::error(243, 16, 1, u"Type " + name + u" is not a defined system type."), SqlError::Batch);
}

int argument(const TypeArguments &a, size_t i, int otherwise)
{
    return i < a.values.size() ? a.values[i] : otherwise;
}

ColumnType sized(ColumnType::Kind kind, const TypeArguments &a, int defaultLength, uint8_t generation)
{
    int len = argument(a, 0, defaultLength);
    if (len == ColumnType::Max && generation < 9)
        throw SqlError(msg::syntaxNear(u"max"), SqlError::Batch);
    if (len != ColumnType::Max) {
        const int limit = kind == ColumnType::NVarChar || kind == ColumnType::NChar ? 4000 : 8000;
        len = std::clamp(len, 1, limit);
    }
    return ColumnType{kind, len, true};
}

// decimal(p, s): 1 to 38 digits, the scale not above them.
ColumnType decimal(const TypeArguments &a)
{
    const int precision = argument(a, 0, 18);
    const int scale = argument(a, 1, 0);
    if (precision < 1 || precision > 38)
        throw SqlError(msg::error(2750, 16, 1, u"Column or parameter #1: Specified column precision " + numberText(int64_t(precision))
                                                   + u" is greater than the maximum precision of 38."),
                       SqlError::Batch);
    if (scale < 0 || scale > precision)
        throw SqlError(msg::error(2751, 16, 1, u"Column or parameter #1: Specified column scale " + numberText(int64_t(scale))
                                                   + u" is greater than the specified precision of " + numberText(int64_t(precision)) + u"."),
                       SqlError::Batch);
    return ColumnType{ColumnType::Decimal, 0, true, static_cast<uint8_t>(precision), static_cast<uint8_t>(scale)};
}

// time(s), datetime2(s), datetimeoffset(s): 0 to 7 decimals of the second, 7 where none is given.
ColumnType scaled(ColumnType::Kind kind, const TypeArguments &a)
{
    const int scale = argument(a, 0, 7);
    if (scale < 0 || scale > 7)
        throw SqlError(msg::error(1002, 16, 1, u"Line 1: Specified scale " + numberText(int64_t(scale)) + u" is invalid."),
                       SqlError::Batch);
    return ColumnType{kind, 0, true, 0, static_cast<uint8_t>(scale)};
}

ColumnType plain(ColumnType::Kind kind)
{
    return ColumnType{kind, 0, true};
}

} // namespace

ColumnType typeFromName(const std::u16string &name, const TypeArguments &a, uint8_t generation)
{
    const std::u16string n = upper(name);
    if (n == u"INT" || n == u"INTEGER")
        return plain(ColumnType::Int);
    if (n == u"SMALLINT")
        return plain(ColumnType::SmallInt);
    if (n == u"TINYINT")
        return plain(ColumnType::TinyInt);
    if (n == u"BIT")
        return plain(ColumnType::Bit);
    if (n == u"BIGINT")
        return plain(ColumnType::BigInt);
    if (n == u"REAL")
        return plain(ColumnType::Real);
    if (n == u"FLOAT")
        return plain(argument(a, 0, 53) <= 24 ? ColumnType::Real : ColumnType::Float);
    if (n == u"DECIMAL" || n == u"DEC" || n == u"NUMERIC")
        return decimal(a);
    if (n == u"MONEY")
        return plain(ColumnType::Money);
    if (n == u"SMALLMONEY")
        return plain(ColumnType::SmallMoney);
    if (n == u"DATETIME")
        return plain(ColumnType::DateTime);
    if (n == u"SMALLDATETIME")
        return plain(ColumnType::SmallDateTime);
    if (n == u"UNIQUEIDENTIFIER")
        return plain(ColumnType::UniqueIdentifier);
    if (n == u"SQL_VARIANT")
        return plain(ColumnType::SqlVariant);
    if (n == u"VARCHAR" || n == u"NVARCHAR")
        return sized(ColumnType::NVarChar, a, 30, generation);
    if (n == u"SYSNAME")
        return ColumnType{ColumnType::NVarChar, 128, true};
    if (n == u"CHAR" || n == u"NCHAR")
        return sized(ColumnType::NChar, a, 1, generation);
    if (n == u"BINARY")
        return sized(ColumnType::Binary, a, 1, generation);
    if (n == u"VARBINARY")
        return sized(ColumnType::VarBinary, a, 30, generation);
    if (n == u"TIMESTAMP" || (n == u"ROWVERSION" && generation >= 9))
        return ColumnType{ColumnType::Binary, 8, true};
    if (n == u"NTEXT")
        return plain(ColumnType::NText);
    if (n == u"TEXT")
        return plain(ColumnType::Text);
    if (n == u"IMAGE")
        return plain(ColumnType::Image);
    if (n == u"XML" && generation >= 9)
        return plain(ColumnType::Xml);
    if (generation >= 10) {
        if (n == u"DATE")
            return plain(ColumnType::Date);
        if (n == u"TIME")
            return scaled(ColumnType::Time, a);
        if (n == u"DATETIME2")
            return scaled(ColumnType::DateTime2, a);
        if (n == u"DATETIMEOFFSET")
            return scaled(ColumnType::DateTimeOffset, a);
    }
    unknownType(name);
}

} // namespace sim
