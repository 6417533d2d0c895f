// What the process grid costs when its data is read again: the model's reset and the first paint
// that follows, for a short list and for one of 32,767 rows. Only the visible rows are drawn, so the
// figure must not grow with the number of rows.
#include "platform/db/VirtualTable.h"
#include "platform/grid/DBGridEh.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>

#include "bench/support/Spread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <memory>

namespace {

const char *const kFields[] = {"spid", "kpid", "block_count", "blocked", "waittype", "waittime", "lastwaittype",
                               "waitresource", "dbid", "DBName", "uid", "cpu", "physical_io", "memusage",
                               "login_time", "last_batch", "ecid", "open_tran", "status", "sid", "hostname",
                               "program_name", "hostprocess", "cmd", "nt_domain", "nt_username", "net_address",
                               "net_library", "loginame", "suid"};

struct Fixture
{
    explicit Fixture(int rows)
    {
        for (const char *name : kFields) {
            const QString field = QString::fromLatin1(name);
            const bool time = field == QLatin1String("login_time") || field == QLatin1String("last_batch");
            const bool text = field == QLatin1String("DBName") || field == QLatin1String("hostname") || field == QLatin1String("program_name")
                || field == QLatin1String("cmd") || field == QLatin1String("loginame") || field == QLatin1String("status");
            table.AddFieldDef(field, time ? db::TVirtualTable::ftDateTime : text ? db::TVirtualTable::ftString : db::TVirtualTable::ftInteger, 128);
        }
        table.Open();
        const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
        for (int row = 0; row < rows; ++row) {
            table.Append();
            for (int f = 0; f < table.FieldCount(); ++f) {
                const QString name = table.FieldNameAt(f);
                if (name == QLatin1String("login_time") || name == QLatin1String("last_batch"))
                    table.Fields(f).SetValue(start.addSecs(row));
                else if (name == QLatin1String("spid") || name == QLatin1String("blocked") || name == QLatin1String("cpu"))
                    table.Fields(f).SetValue(row % 997);
                else if (name == QLatin1String("loginame") || name == QLatin1String("hostname"))
                    table.Fields(f).SetValue(QStringLiteral("user%1").arg(row % 50));
                else if (name == QLatin1String("program_name"))
                    table.Fields(f).SetValue(QStringLiteral("Microsoft SQL Server Management Studio - Query"));
            }
            table.Post();
        }
        table.First();
        source.SetDataSet(&table);
        for (const char *name : kFields)
            grid.AddColumn(QString::fromLatin1(name));
        grid.OnGetCellParams = [this](QObject *, grid::TColumnEh *, QFont &, QColor &, QColor &background,
                                     grid::TGridDrawState) {
            background = table.FieldByName(QStringLiteral("blocked")).AsInteger() != 0 ? QColor(220, 220, 226) : QColor(203, 221, 254);
        };
        grid.resize(1000, 600);
        grid.SetDataSource(&source);
        grid.show();
        QCoreApplication::processEvents();
    }

    db::TVirtualTable table;
    db::TDataSource source;
    grid::TDBGridEh grid;
    QImage image{1000, 600, QImage::Format_RGB32};
};

// One reading's worth of work: what a new reading of the dataset sends, then the paint that shows it.
double resetAndPaintMs(Fixture &fixture)
{
    const auto t0 = std::chrono::steady_clock::now();
    emit fixture.source.DataReset();
    QCoreApplication::processEvents();
    fixture.grid.render(&fixture.image);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

// build/bin/bench_grid [--repeat 9]: both sizes side by side, their repetitions taken in turn.
int main(int argc, char **argv)
{
    int repeats = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sizes[] = {1000, 32767};
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (int rows : sizes) {
        fixtures.push_back(std::make_unique<Fixture>(rows));
        resetAndPaintMs(*fixtures.back()); // the first paint builds the fonts' caches
    }
    std::vector<std::vector<double>> times(fixtures.size());
    for (int r = 0; r < repeats; ++r)
        for (size_t f = 0; f < fixtures.size(); ++f)
            times[f].push_back(resetAndPaintMs(*fixtures[f]));
    std::printf("data reset and first paint of the process grid (1000 x 600 pixels), %d repetitions in turn; "
                "min / median / max\n\n| rows | ms |\n|---|---|\n",
                repeats);
    for (size_t f = 0; f < fixtures.size(); ++f)
        std::printf("| %d | %s |\n", fixtures[f]->grid.model()->rowCount(),
                    benchsupport::format(benchsupport::spread(times[f]), 2));
    return 0;
}
