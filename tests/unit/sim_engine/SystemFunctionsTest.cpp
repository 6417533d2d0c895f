// What a driver or a DBA's script asks of the server: its properties per generation and edition,
// a database's and the session's, the global variables, and the functions a generation lacks.

#include "EngineFixture.h"

#include "tests/support/CaseName.h"

using namespace simtest;

namespace {

sim::EngineConfig profile(const std::string &name)
{
    sim::EngineConfig c = EngineHarness::defaultConfig();
    c.profile = name;
    return c;
}

std::u16string text(EngineHarness &h, int32_t me, const std::u16string &expression)
{
    const sim::ResultSet rs = h.query(me, u"select " + expression + u" as v");
    return nullAt(rs, 0, "v") ? u"<null>" : textAt(rs, 0, "v");
}

struct Property
{
    const char *name;
    std::u16string expression;
    std::u16string sql2000, sql2019;
};

void PrintTo(const Property &p, std::ostream *os) { *os << p.name; }

class PropertiesTest : public testing::TestWithParam<Property>
{
};

} // namespace

TEST_P(PropertiesTest, AsEachGenerationAnswers)
{
    const Property &p = GetParam();
    EngineHarness old(profile("sql2000"));
    EngineHarness current(profile("sql2019"));
    EXPECT_EQ(text(old, old.connect(), p.expression), p.sql2000);
    EXPECT_EQ(text(current, current.connect(), p.expression), p.sql2019);
}

INSTANTIATE_TEST_SUITE_P(
    Server, PropertiesTest,
    testing::Values(Property{"ProductVersion", u"serverproperty('ProductVersion')", u"8.00.2039", u"15.0.4322.2"},
                    Property{"ProductLevel", u"serverproperty('productlevel')", u"SP4", u"RTM"},
                    Property{"Edition", u"serverproperty('Edition')", u"Standard Edition", u"Developer Edition (64-bit)"},
                    Property{"EngineEdition", u"serverproperty('EngineEdition')", u"2", u"3"},
                    Property{"ServerName", u"serverproperty('ServerName')", u"TARNWICKSIM", u"TARNWICKSIM"},
                    Property{"ProductMajorVersionSince2012", u"serverproperty('ProductMajorVersion')", u"<null>", u"15"},
                    Property{"UpdateLevelSince2012", u"serverproperty('ProductUpdateLevel')", u"<null>", u"CU22"},
                    Property{"UnknownProperty", u"serverproperty('NoSuchThing')", u"<null>", u"<null>"},
                    Property{"Collation", u"serverproperty('Collation')", u"SQL_Latin1_General_CP1_CI_AS", u"SQL_Latin1_General_CP1_CI_AS"},
                    Property{"DatabaseStatus", u"databasepropertyex('pubs', 'Status')", u"ONLINE", u"ONLINE"},
                    Property{"DatabaseVersion", u"databasepropertyex('master', 'Version')", u"539", u"904"},
                    Property{"NoSuchDatabase", u"databasepropertyex('nope', 'Status')", u"<null>", u"<null>"},
                    Property{"SessionAnsiNulls", u"sessionproperty('ANSI_NULLS')", u"1", u"1"},
                    Property{"Options", u"@@options", u"5432", u"5432"},
                    Property{"Microsoftversion", u"@@microsoftversion", u"134219767", u"251662562"},
                    Property{"MaxPrecision", u"@@max_precision", u"38", u"38"},
                    Property{"ServerRole", u"is_srvrolemember('sysadmin')", u"1", u"1"},
                    Property{"NestLevelInABatch", u"@@nestlevel", u"0", u"0"}),
    [](const auto &info) { return testsupport::CaseName(info.param.name); });

TEST(SystemFunctions, SetOptionsShowInOptionsAndSessionProperty)
{
    EngineHarness h;
    const int32_t me = h.connect();
    h.run(me, u"set nocount on set ansi_nulls off set xact_abort on");
    EXPECT_EQ(text(h, me, u"@@options"), sim::numberText(int64_t(5432 + 512 - 32 + 16384)));
    EXPECT_EQ(text(h, me, u"sessionproperty('ANSI_NULLS')"), u"0");
    h.run(me, u"set ansi_defaults on");
    EXPECT_EQ(text(h, me, u"@@options & 2"), u"2"); // IMPLICIT_TRANSACTIONS among them
    EXPECT_EQ(text(h, me, u"@@nestlevel"), u"0");
    const sim::BatchOutcome nested = h.run(me, u"exec sp_executesql N'select @@nestlevel as v'");
    EXPECT_EQ(textAt(*nested.statements.at(0).result, 0, "v"), u"1");
}

TEST(SystemFunctions, AGenerationLacksTheFunctionsOfLaterOnes)
{
    EngineHarness old(profile("sql2000"));
    const int32_t me = old.connect();
    for (const char16_t *f : {u"sysdatetime()", u"xact_state()", u"schema_name()", u"error_number()"}) {
        SCOPED_TRACE(sim::toUtf8(f));
        const sim::BatchOutcome o = old.run(me, u"select " + std::u16string(f));
        ASSERT_NE(firstError(o), nullptr);
        EXPECT_EQ(firstError(o)->number, 195);
    }
    EngineHarness current(profile("sql2019"));
    const int32_t now = current.connect();
    EXPECT_EQ(text(current, now, u"xact_state()"), u"0");
    EXPECT_EQ(text(current, now, u"schema_name()"), u"dbo");
    EXPECT_EQ(current.query(now, u"select sysdatetime() as v").columns[0].type.kind, sim::ColumnType::DateTime2);
    EXPECT_EQ(current.query(now, u"select newid() as v").columns[0].type.kind, sim::ColumnType::UniqueIdentifier);
    EXPECT_EQ(current.query(now, u"select serverproperty('EngineEdition') as v").columns[0].type.kind, sim::ColumnType::SqlVariant);
}
