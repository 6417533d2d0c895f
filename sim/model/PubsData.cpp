// The rows of pubs' sample tables that the simulator serves: a few of the well-known ones.

#include "sim/model/Catalog.h"

#include "sim/values/DateTime.h"

namespace sim {

namespace {

Column col(const char *name, ColumnType::Kind kind, int length = 0, bool nullable = false)
{
    return Column{name, ColumnType{kind, length, nullable}};
}

Value text(const char16_t *s)
{
    return std::u16string(s);
}

Value num(int64_t n)
{
    return n;
}

Value date(int year, int month, int day)
{
    return makeDateTime(year, month, day);
}

} // namespace

std::vector<UserTable> pubsTables()
{
    std::vector<UserTable> tables;

    UserTable authors;
    authors.name = u"authors";
    authors.dbid = 5;
    authors.objectId = 1977058079;
    authors.columns = {col("au_id", ColumnType::NVarChar, 11), col("au_lname", ColumnType::NVarChar, 40),
                       col("au_fname", ColumnType::NVarChar, 20), col("phone", ColumnType::NChar, 12),
                       col("address", ColumnType::NVarChar, 40, true), col("city", ColumnType::NVarChar, 20, true),
                       col("state", ColumnType::NChar, 2, true), col("zip", ColumnType::NChar, 5, true),
                       col("contract", ColumnType::SmallInt)};
    authors.rows = {
        {text(u"172-32-1176"), text(u"White"), text(u"Johnson"), text(u"408 496-7223"), text(u"10932 Bigge Rd."),
         text(u"Menlo Park"), text(u"CA"), text(u"94025"), num(1)},
        {text(u"213-46-8915"), text(u"Green"), text(u"Marjorie"), text(u"415 986-7020"), text(u"309 63rd St. #411"),
         text(u"Oakland"), text(u"CA"), text(u"94618"), num(1)},
        {text(u"238-95-7766"), text(u"Carson"), text(u"Cheryl"), text(u"415 548-7723"), text(u"589 Darwin Ln."),
         text(u"Berkeley"), text(u"CA"), text(u"94705"), num(1)},
        {text(u"267-41-2394"), text(u"O'Leary"), text(u"Michael"), text(u"408 286-2428"), text(u"22 Cleveland Av. #14"),
         text(u"San Jose"), text(u"CA"), text(u"95128"), num(1)},
        {text(u"274-80-9391"), text(u"Straight"), text(u"Dean"), text(u"415 834-2919"), text(u"5420 College Av."),
         text(u"Oakland"), text(u"CA"), text(u"94609"), num(1)},
        {text(u"341-22-1782"), text(u"Smith"), text(u"Meander"), text(u"913 843-0462"), text(u"10 Mississippi Dr."),
         text(u"Lawrence"), text(u"KS"), text(u"66044"), num(0)},
    };
    tables.push_back(std::move(authors));

    UserTable titles;
    titles.name = u"titles";
    titles.dbid = 5;
    titles.objectId = 2121058592;
    titles.columns = {col("title_id", ColumnType::NVarChar, 6), col("title", ColumnType::NVarChar, 80),
                      col("type", ColumnType::NChar, 12), col("pub_id", ColumnType::NChar, 4, true),
                      col("royalty", ColumnType::Int, 0, true), col("ytd_sales", ColumnType::Int, 0, true),
                      col("pubdate", ColumnType::DateTime)};
    titles.rows = {
        {text(u"BU1032"), text(u"The Busy Executive's Database Guide"), text(u"business"), text(u"1389"), num(10),
         num(4095), date(1991, 6, 12)},
        {text(u"BU1111"), text(u"Cooking with Computers: Surreptitious Balance Sheets"), text(u"business"), text(u"1389"),
         num(10), num(3876), date(1991, 6, 9)},
        {text(u"MC2222"), text(u"Silicon Valley Gastronomic Treats"), text(u"mod_cook"), text(u"0877"), num(12), num(2032),
         date(1991, 6, 9)},
        {text(u"PC1035"), text(u"But Is It User Friendly?"), text(u"popular_comp"), text(u"1389"), num(16), num(8780),
         date(1991, 6, 30)},
        {text(u"PS2091"), text(u"Is Anger the Enemy?"), text(u"psychology"), text(u"0736"), num(12), num(2045),
         date(1991, 6, 15)},
    };
    tables.push_back(std::move(titles));

    UserTable sales;
    sales.name = u"sales";
    sales.dbid = 5;
    sales.objectId = 53575229;
    sales.columns = {col("stor_id", ColumnType::NChar, 4), col("ord_num", ColumnType::NVarChar, 20),
                     col("ord_date", ColumnType::DateTime), col("qty", ColumnType::SmallInt),
                     col("payterms", ColumnType::NVarChar, 12), col("title_id", ColumnType::NVarChar, 6)};
    sales.rows = {
        {text(u"6380"), text(u"6871"), date(1994, 9, 14), num(5), text(u"Net 60"), text(u"BU1032")},
        {text(u"7066"), text(u"A2976"), date(1993, 5, 24), num(50), text(u"Net 30"), text(u"PC8888")},
        {text(u"7131"), text(u"P3087a"), date(1993, 5, 29), num(20), text(u"Net 60"), text(u"PS2091")},
        {text(u"7896"), text(u"QQ2299"), date(1993, 10, 28), num(15), text(u"Net 60"), text(u"BU7832")},
        {text(u"8042"), text(u"423LL922"), date(1994, 9, 14), num(15), text(u"ON invoice"), text(u"MC3021")},
    };
    tables.push_back(std::move(sales));
    return tables;
}

} // namespace sim
