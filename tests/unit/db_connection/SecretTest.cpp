// The masked secret: every text comes back whole from its mask, copies are copies, and what holds a
// secret in the clear lives in pages that a core leaves out, overwritten when given back.
#include "platform/db/Secret.h"
#include "platform/db/SecretMemory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The flags of the mapping that holds address, as /proc/self/smaps says them ("rd wr mr mw me dd ...").
QStringList mappingFlags(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    // Read whole: a file of /proc says it is empty until it is read.
    const QStringList lines = QString::fromLatin1(smaps.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const int dash = line.indexOf(QLatin1Char('-'));
        const int blank = line.indexOf(QLatin1Char(' '));
        // "begin-end perms ..." opens a mapping; "Key: value" lines describe it.
        if (dash > 0 && blank > dash && line[blank - 1] != QLatin1Char(':')) {
            bool ok1 = false, ok2 = false;
            const quintptr begin = line.left(dash).toULongLong(&ok1, 16);
            const quintptr end = line.mid(dash + 1, blank - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && at >= begin && at < end;
        } else if (inside && line.startsWith(QLatin1String("VmFlags:"))) {
            return line.mid(8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return {};
}

TEST(Secret, EveryTextComesBackWholeAndEqualsOnlyItself)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("pa{s}s;w=rd"),
        QStringLiteral("пароль оператора"),
        QStringLiteral("ключ \U0001F511 key"), // beyond the BMP: a surrogate pair
        QString(128, u'x'),
        QString(3000, u'z'), // larger than the small blocks: a mapping of its own
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        db::TSecret secret(text);
        EXPECT_EQ(secret.Size(), text.size());
        EXPECT_EQ(secret.IsEmpty(), text.isEmpty());
        EXPECT_EQ(secret.Reveal().View(), text);
        const db::TSecret copy = secret;
        EXPECT_TRUE(copy == secret);
        EXPECT_EQ(copy.Reveal().View(), text);
        QString other = text;
        other.append(u'!');
        EXPECT_TRUE(db::TSecret(other) != secret);
        if (!text.isEmpty()) {
            other = text;
            other[0] = QChar(other[0].unicode() ^ 1);
            EXPECT_TRUE(db::TSecret(other) != secret) << "the same length, another first character";
        }
        db::TSecret moved = std::move(secret);
        EXPECT_TRUE(secret.IsEmpty());
        EXPECT_EQ(moved.Reveal().View(), text);
        moved.Clear();
        EXPECT_TRUE(moved.IsEmpty());
        EXPECT_TRUE(moved.Reveal().View().isEmpty());
        EXPECT_EQ(copy.Reveal().View(), text) << "a copy is a copy of its own";
    }
}

TEST(Secret, TheClearCharactersLiveInPagesACoreLeavesOut)
{
    if (!db::SecretMemoryLeftOutOfCores())
        GTEST_SKIP() << "this system cannot leave pages out of a core";
    const db::TSecret secret(QStringLiteral("left out"));
    const db::TPlainSecret plain = secret.Reveal();
    const QStringList flags = mappingFlags(plain.View().data());
    ASSERT_FALSE(flags.isEmpty()) << "the mapping was found";
    EXPECT_TRUE(flags.contains(QStringLiteral("dd"))) << flags.join(u' ').toStdString();
    // A terminated text, as the driver's calls take it.
    EXPECT_EQ(plain.View().data()[plain.View().size()], u'\0');
    const db::TSecretBytes bytes(4097);
    EXPECT_TRUE(mappingFlags(bytes.Data()).contains(QStringLiteral("dd")));
}

TEST(Secret, ABlockGivenBackIsOverwrittenBeforeItIsTakenAgain)
{
    for (const size_t size : {size_t(24), size_t(2000), size_t(9000)}) {
        SCOPED_TRACE(size);
        void *block = db::TakeSecretMemory(size);
        std::memset(block, 0xAB, size);
        db::GiveBackSecretMemory(block, size);
        if (size > 2048)
            continue; // a mapping of its own, gone with the give-back
        // The last block given back of a size is the next one taken.
        auto *again = static_cast<unsigned char *>(db::TakeSecretMemory(size));
        ASSERT_EQ(again, block);
        std::vector<unsigned char> zeros(size, 0);
        EXPECT_EQ(std::memcmp(again, zeros.data(), size), 0);
        db::GiveBackSecretMemory(again, size);
    }
}

TEST(Secret, ManyThreadsMakeCopyAndRevealSecretsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([t, &wrong] {
            const QString text = QStringLiteral("thread-%1-password").arg(t);
            std::vector<db::TSecret> kept;
            for (int i = 0; i < 500; ++i) {
                kept.emplace_back(text);
                const db::TSecret copy = kept.back();
                if (copy.Reveal().View() != text || !(copy == kept.front()))
                    ++wrong[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

} // namespace
