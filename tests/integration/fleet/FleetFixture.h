#pragma once

// A fleet watching simulators of the test's own, with short intervals, time-outs and pauses, and
// what it reported of each server, in order.

#include "data/Fleet.h"
#include "platform/db/ProtocolPin.h"
#include "tests/support/SimServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace fleettest {

inline QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "fleet-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return instance;
}

// Runs the event loop until cond holds, at most ms, looking every 20 ms; the loop sleeps in between
// (the watches' threads have the processors to themselves).
inline bool waitUntil(const std::function<bool()> &cond, int ms = 10000)
{
    if (cond())
        return true;
    const QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    bool held = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = cond();
        if (held || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    return held;
}

// Runs the event loop for ms, whatever happens.
inline void runFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

inline const QString kUser = QStringLiteral("watcher");
inline const QString kPassword = QStringLiteral("watcher-pw-5d1");

struct Report
{
    qint64 atMs;
    TFleetStatus status;
};

class FleetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As the program's main does, before the watches log in on their threads.
        db::PlaceProtocolVersion();
        app();
        m_clock.start();
    }
    void TearDown() override
    {
        fleet.reset();
        // Watches let go (removed, or the fleet's end not waited for) end within their time-outs: the
        // test program must not end under a thread still inside the driver.
        EXPECT_TRUE(TServerWatch::WaitForAll(30000));
        sims.clear();
    }

    static TWatchSettings settings()
    {
        TWatchSettings s;
        s.LoginTimeoutSeconds = 2;
        s.QueryTimeoutSeconds = 2;
        s.FirstPauseMs = 100;
        s.LongestPauseMs = 800;
        return s;
    }

    // Time-outs far longer than a test: a watch that ends within seconds did not wait for them.
    static TWatchSettings longWaits()
    {
        TWatchSettings s = settings();
        s.LoginTimeoutSeconds = 60;
        s.QueryTimeoutSeconds = 60;
        return s;
    }

    void makeFleet(const QString &secretService = QString(), int intervalMs = 300, const TWatchSettings &watching = settings())
    {
        fleet = std::make_unique<TFleet>(watching, secretService);
        fleet->SetIntervalMs(intervalMs);
        QObject::connect(fleet.get(), &TFleet::StatusChanged, fleet.get(), [this](int id) {
            if (const TFleet::TEntry *e = fleet->Entry(id))
                reports[id].push_back({m_clock.elapsed(), e->Status});
        });
    }

    // A simulator with the test's login.
    testsupport::SimServer &startSim(QStringList args)
    {
        args << QStringLiteral("--login") << kUser + QLatin1Char(':') + kPassword;
        sims.push_back(std::make_unique<testsupport::SimServer>(args));
        return *sims.back();
    }
    testsupport::SimServer &startScenario(const char *scenario, const char *profile = "sql2000")
    {
        return startSim({QStringLiteral("--scenario"), testsupport::SimServer::scenario(QLatin1String(scenario)),
                         QStringLiteral("--profile"), QLatin1String(profile)});
    }
    // A scenario of the test's own.
    QString scenarioFile(const QByteArray &json)
    {
        const QString path = m_dir.filePath(QStringLiteral("scenario%1.json").arg(++m_files));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(json);
        return path;
    }

    int add(const QString &server, const QString &group = QString(), const QString &password = kPassword)
    {
        QString why;
        const int id = fleet->Add({server, TFleetAuth::Sql, kUser, group}, db::TSecret(password), &why);
        EXPECT_NE(id, 0) << why.toStdString();
        return id;
    }

    TFleetState state(int id) const
    {
        const TFleet::TEntry *e = fleet->Entry(id);
        return e ? e->Status.State : TFleetState::Reading;
    }
    const TFleetStatus &status(int id) const { return fleet->Entry(id)->Status; }
    bool waitForState(int id, TFleetState wanted, int ms = 10000)
    {
        return waitUntil([&] { return state(id) == wanted; }, ms);
    }
    // Good readings reported for a server since a moment.
    int readingsSince(int id, qint64 sinceMs) const
    {
        int n = 0;
        const auto it = reports.find(id);
        if (it == reports.end())
            return 0;
        for (const Report &r : it->second) {
            if (r.atMs >= sinceMs && r.status.HasFigures)
                ++n;
        }
        return n;
    }
    qint64 now() const { return m_clock.elapsed(); }

    std::vector<std::unique_ptr<testsupport::SimServer>> sims;
    std::unique_ptr<TFleet> fleet;
    std::map<int, std::vector<Report>> reports;

private:
    QElapsedTimer m_clock;
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace fleettest
