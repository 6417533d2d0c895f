#include "platform/db/ClientAliases.h"
#include "platform/login/ServerList.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientAliases, FreeTdsConfServerSectionsButNotGlobal)
{
    const QString text = QStringLiteral(
        "#   $Id: freetds.conf $\n"
        "[global]\n"
        "\ttds version = auto\n"
        ";[commentedOut]\n"
        "#[alsoComment]\n"
        "[egServer50]\n"
        "\thost = symachine.domain.com\n"
        "  [ Production ]  \n"
        "\tport = 1433\n"
        "[GLOBAL]\n"
        "[egserver50]\n"
        "[broken\n"
        "[]\n");
    EXPECT_EQ(db::ParseFreeTdsConfSections(text), (QStringList{"egServer50", "Production"}));
}

TEST(ServerList, NetworkFirstThenAliasesEachAlphabeticalValidAndOnce)
{
    const QStringList network{"zeta\\SQL", "alpha", "x}Driver=/nonexistent/evil.so", "Beta,1500"};
    const QStringList aliases{"prod", "ALPHA", "My DSN", "archive", "dev;Driver=x"};
    EXPECT_EQ(db::BuildServerList(network, aliases), (QStringList{"alpha", "Beta,1500", "zeta\\SQL", "archive", "prod"}));
}

} // namespace
