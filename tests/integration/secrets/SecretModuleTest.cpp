// The secret store's module: found beside the executable as the program finds it, opened only at the
// first request, and refused with its reason when it is missing or broken.
#include "platform/secrets/SecretJobs.h"
#include "platform/vcl/Exceptions.h"

#include "tests/support/BrokenModules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

// Whether a library whose file name holds `name` is mapped into this process.
bool mapped(const std::string &name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos)
            return true;
    }
    return false;
}

TEST(SecretModule, OpenedBesideTheExecutableAtTheFirstRequestOnly)
{
    EXPECT_EQ(QFileInfo(secrets::SecretJobsModulePath()).canonicalFilePath(),
              QFileInfo(QStringLiteral(TARNWICK_SECRETS_MODULE)).canonicalFilePath())
        << secrets::SecretJobsModulePath().toStdString();
    // Nothing of QtKeychain is loaded before the store is first asked for.
    EXPECT_FALSE(mapped("libqt6keychain"));
    EXPECT_FALSE(mapped("tarnwick-secrets"));
    const secrets::ISecretJobs &jobs = secrets::SecretJobs();
    EXPECT_EQ(&jobs, &secrets::SecretJobs()) << "opened once";
    EXPECT_TRUE(mapped("libqt6keychain"));
}

TEST(SecretModule, AMissingOrBrokenModuleIsAnErrorThatSaysWhy)
{
    QTemporaryDir dir;
    const std::vector<testsupport::TBrokenModule> cases = testsupport::BrokenModulesIn(dir, QStringLiteral(TARNWICK_NO_ENTRY_MODULE));
    ASSERT_EQ(cases.size(), 4u) << "the broken modules were made";
    for (const testsupport::TBrokenModule &c : cases) {
        try {
            secrets::LoadSecretJobs(c.path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const vcl::Exception &e) {
            const QString message = e.Message();
            EXPECT_TRUE(message.startsWith(QStringLiteral("the secret store's module ") + QDir::toNativeSeparators(c.path)))
                << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.why))) << c.name << ": " << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("reinstall the program"))) << c.name;
        }
    }
}

} // namespace
