#pragma once

// A data module connected to a simulator of the test's own, and ways to read what it did: the
// process list, the history entries and the batches that reached the server.

#include "data/ProcessStatement.h"
#include "data/DModule.h"
#include "data/HistoryEntry.h"
#include "platform/db/MSConnection.h"
#include "platform/db/MSQuery.h"
#include "platform/db/VirtualTable.h"
#include "tests/support/SimServer.h"
#include "tests/support/TestApp.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// Readable failures: texts as texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << (value.isValid() ? value.typeName() : "invalid") << (value.isNull() ? " null " : " ")
        << value.toString().left(40).toStdString();
}

namespace processtest {

inline const QString kUser = QStringLiteral("tester");
inline const QString kPassword = QStringLiteral("tester-pw");

struct HistoryEntry
{
    int type = 0;
    QString text, user, server, db;
};

class ProcessFixture : public ::testing::Test
{
protected:
    // Starts the simulator with a scenario (or other arguments) and connects the data module to it.
    void start(const QStringList &simArgs, bool connect = true)
    {
        testApp();
        QStringList args = simArgs;
        args << QStringLiteral("--login") << kUser + QLatin1Char(':') + kPassword;
        sim = std::make_unique<testsupport::SimServer>(args);
        dm = std::make_unique<TDM>();
        q = dm->ProcessQuery;
        ASSERT_NE(dm->MainConnection, nullptr);
        db::TMSConnection *conn = dm->MainConnection;
        conn->SetServer(sim->serverName());
        conn->SetAuthentication(db::auServer);
        conn->SetUsername(kUser);
        conn->SetPassword(kPassword);
        conn->SetLoginPrompt(false);
        if (!connect)
            return;
        conn->Open();
        ASSERT_TRUE(conn->Connected());
    }

    void startScenario(const QString &name, const QStringList &more = {})
    {
        start(QStringList{QStringLiteral("--scenario"), testsupport::SimServer::scenario(name)} + more);
    }

    // A scenario of the test's own, for a case no shared scenario shows.
    void startOwnScenario(const QByteArray &json)
    {
        QFile file(m_dir.filePath(QStringLiteral("scenario.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        start({QStringLiteral("--scenario"), file.fileName()});
    }

    void TearDown() override
    {
        dm.reset();
        sim.reset();
    }

    // The list as it stands (filtered or whole): one column's values, in the list's order.
    QVariantList column(const QString &name) const
    {
        QVariantList values;
        const int field = q->FindFieldIndex(name);
        for (int i = 0; i < q->RecordCount(); ++i)
            values << q->ValueAt(i, field);
        return values;
    }
    QList<int> spids() const
    {
        QList<int> out;
        for (const QVariant &v : column(QStringLiteral("spid")))
            out << v.toInt();
        return out;
    }
    int currentSpid() const { return q->FieldByName(QStringLiteral("spid")).AsInteger(); }
    // The first row whose spid is given, -1 when none.
    int rowOf(int spid) const { return spids().indexOf(spid); }

    std::vector<HistoryEntry> history() const
    {
        std::vector<HistoryEntry> out;
        db::TVirtualTable *h = dm->HistoryTable;
        const bool filtered = h->Filtered();
        h->SetFiltered(false);
        const int type = h->FindFieldIndex(HistoryField::MsgType);
        const int text = h->FindFieldIndex(HistoryField::Msg);
        const int user = h->FindFieldIndex(HistoryField::UserName);
        const int server = h->FindFieldIndex(HistoryField::ServerName);
        const int dbName = h->FindFieldIndex(HistoryField::DBName);
        for (int i = 0; i < h->RecordCount(); ++i) {
            out.push_back({h->ValueAt(i, type).toInt(), h->ValueAt(i, text).toString(), h->ValueAt(i, user).toString(),
                           h->ValueAt(i, server).toString(), h->ValueAt(i, dbName).toString()});
        }
        h->SetFiltered(filtered);
        return out;
    }
    // The entries written since the history held count of them.
    std::vector<HistoryEntry> historySince(size_t count) const
    {
        std::vector<HistoryEntry> all = history();
        return std::vector<HistoryEntry>(all.begin() + std::min(count, all.size()), all.end());
    }

    // Batches that reached the server since it had received count of them.
    QStringList batchesSince(int count) const { return sim->statements().mid(count); }
    int batchCount() const { return int(sim->statements().size()); }

    std::unique_ptr<testsupport::SimServer> sim;
    std::unique_ptr<TDM> dm;
    db::TMSQuery *q = nullptr;

private:
    QTemporaryDir m_dir;
};

inline const QString kProcessStatement = ProcessStatementText();

} // namespace processtest
