// A program that records, for the tests that need another process: two writers on one file, and a
// recording that meets the file size limit.
//
//   tarnwick-test-recording write PATH COUNT NAME   COUNT readings of server NAME, then the status
//   tarnwick-test-recording fill PATH LIMIT         readings until the file size limit LIMIT (bytes) stops them
//
// Prints "state=N recorded=N dropped=N brief=TEXT" and each note on a line of its own.

#include "RecordingFixture.h"

#include "platform/vcl/FileSizeLimit.h"

#include <QTextStream>

#include <sys/resource.h>

using namespace recording_test;

namespace {

int report(TTestRecorder &r)
{
    r.Flushed();
    const TRecordingStatus s = r.recorder->Status();
    QTextStream out(stdout);
    out << "state=" << int(s.state) << " recorded=" << s.recorded << " dropped=" << s.dropped << " brief=" << s.brief << '\n';
    for (const QString &n : r.notes)
        out << "note: " << n << '\n';
    return 0;
}

std::vector<R> bigChain()
{
    std::vector<R> rows{{51, 0, 0, 1, "sleeping", 1}};
    for (int i = 0; i < 1500; ++i)
        rows.push_back({100 + i, 51, 1000 + i});
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[1];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mode == QLatin1String("write") && args.size() >= 5) {
        TTestRecorder r(args[2]);
        r.Started();
        const int count = args[3].toInt();
        for (int i = 0; i < count; ++i) {
            TReading reading = readingAt(i % 3 ? chain() : quiet(), now + i * 10, i * 10);
            reading.server.name = args[4];
            r.recorder->Record(std::move(reading));
            if (i % 20 == 0)
                r.recorder->Flush(20000);
        }
        return report(r);
    }
    if (mode == QLatin1String("fill")) {
        vcl::WritesPastFileSizeLimitFail();
        const rlim_t limit = rlim_t(args[3].toLongLong());
        const rlimit l{limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
        TTestRecorder r(args[2]);
        r.Started();
        const std::vector<R> rows = bigChain();
        for (int i = 0; i < 5000 && r.recorder->Status().state == TRecordingStatus::Recording; ++i) {
            r.recorder->Record(readingAt(rows, now + i * 2000, i * 2000));
            r.recorder->Flush(20000);
        }
        return report(r);
    }
    return 2;
}
