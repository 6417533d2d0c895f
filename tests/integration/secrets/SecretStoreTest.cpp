// The secret store against a real one: GNOME's keyring daemon on a session bus of the test's own, and
// the stores that do not answer as they should: none on the bus, none at all, a locked one, a hung one.
#include "tests/support/SecretService.h"

#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <optional>

using secrets::TSecretAnswer;
using secrets::TSecretStore;
using testsupport::SecretService;

namespace {

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "secrets-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return instance;
}

// Runs the event loop until the store answers; the store's own bound is shorter than this.
TSecretAnswer await(const std::function<void(TSecretStore::TDone)> &request, int ms = 20000)
{
    std::optional<TSecretAnswer> answer;
    int answers = 0;
    request([&](const TSecretAnswer &a) {
        answer = a;
        ++answers;
    });
    const QDeadlineTimer deadline(ms);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(answer) << "no answer within " << ms << " ms";
    // Exactly one answer, also when the store's reply comes after the bound.
    const QDeadlineTimer settle(200);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answers, 1);
    return answer.value_or(TSecretAnswer{});
}

const char *kindName(TSecretAnswer::TKind kind)
{
    switch (kind) {
    case TSecretAnswer::Done: return "Done";
    case TSecretAnswer::NotFound: return "NotFound";
    case TSecretAnswer::Refused: return "Refused";
    case TSecretAnswer::Unavailable: return "Unavailable";
    }
    return "?";
}

bool fileHolds(const QString &folder, const QByteArray &needle)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

const QString kService = QStringLiteral("secrets-test");
const QString kSecret = QStringLiteral("Pässwörd-7f3a");

} // namespace

TEST(SecretStore, AWrittenSecretReadsBackUntilItIsRemovedAndNoFileHoldsItInClear)
{
    app();
    SecretService service;
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    TSecretStore store(kService);

    const TSecretAnswer written = await([&](auto done) { store.Write(QStringLiteral("alpha"), kSecret, done); });
    ASSERT_EQ(written.Kind, TSecretAnswer::Done) << qPrintable(written.Reason);
    const TSecretAnswer read = await([&](auto done) { store.Read(QStringLiteral("alpha"), done); });
    ASSERT_EQ(read.Kind, TSecretAnswer::Done) << kindName(read.Kind) << " " << qPrintable(read.Reason);
    EXPECT_EQ(read.Secret, kSecret);
    EXPECT_EQ(await([&](auto done) { store.Read(QStringLiteral("beta"), done); }).Kind, TSecretAnswer::NotFound);

    // The keyring keeps it encrypted; nothing under the test's folders holds it as UTF-8 or UTF-16.
    const QByteArray utf16(reinterpret_cast<const char *>(kSecret.utf16()), kSecret.size() * 2);
    EXPECT_FALSE(fileHolds(service.keyringFolder(), kSecret.toUtf8()));
    EXPECT_FALSE(fileHolds(service.keyringFolder(), utf16));
    EXPECT_FALSE(fileHolds(QDir::tempPath(), kSecret.toUtf8()));

    EXPECT_EQ(await([&](auto done) { store.Remove(QStringLiteral("alpha"), done); }).Kind, TSecretAnswer::Done);
    EXPECT_EQ(await([&](auto done) { store.Read(QStringLiteral("alpha"), done); }).Kind, TSecretAnswer::NotFound);
    // Removing what is not there is what a removal wants.
    EXPECT_EQ(await([&](auto done) { store.Remove(QStringLiteral("alpha"), done); }).Kind, TSecretAnswer::Done);
}

TEST(SecretStore, ALockedStoreRefusesAWriteWithItsReason)
{
    app();
    SecretService service;
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    ASSERT_TRUE(service.lock());
    TSecretStore store(kService);
    const TSecretAnswer written = await([&](auto done) { store.Write(QStringLiteral("alpha"), kSecret, done); });
    EXPECT_EQ(written.Kind, TSecretAnswer::Refused) << kindName(written.Kind);
    EXPECT_FALSE(written.Reason.isEmpty());
    EXPECT_NE(await([&](auto done) { store.Read(QStringLiteral("alpha"), done); }).Kind, TSecretAnswer::Done);
}

TEST(SecretStore, AStoreWithoutAKeyringDoesNotKeepTheSecret)
{
    app();
    SecretService service(SecretService::None);
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    TSecretStore store(kService);
    store.SetTimeoutMs(5000);
    const TSecretAnswer written = await([&](auto done) { store.Write(QStringLiteral("alpha"), kSecret, done); });
    EXPECT_NE(written.Kind, TSecretAnswer::Done) << kindName(written.Kind);
    EXPECT_FALSE(written.Reason.isEmpty());
}

TEST(SecretStore, NoSessionBusIsNoStore)
{
    app();
    QTemporaryDir dir;
    if (!testsupport::chooseSessionBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none"))))
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    TSecretStore store(kService);
    QElapsedTimer clock;
    clock.start();
    const TSecretAnswer read = await([&](auto done) { store.Read(QStringLiteral("alpha"), done); });
    EXPECT_EQ(read.Kind, TSecretAnswer::Unavailable) << kindName(read.Kind);
    EXPECT_FALSE(read.Reason.isEmpty());
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(SecretStore, AStoreThatNeverAnswersIsUnavailableOnceTheBoundHasPassed)
{
    app();
    SecretService service;
    if (!service.useInThisProcess())
        GTEST_SKIP() << "a session bus was chosen in this process before; run each case alone";
    service.freeze();
    TSecretStore store(kService);
    store.SetTimeoutMs(500);
    QElapsedTimer clock;
    clock.start();
    const TSecretAnswer read = await([&](auto done) { store.Read(QStringLiteral("alpha"), done); });
    EXPECT_EQ(read.Kind, TSecretAnswer::Unavailable) << kindName(read.Kind);
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_LT(clock.elapsed(), 5000);
    // The reply that comes once the store runs again is dropped (await counted one answer).
    service.resume();
}
