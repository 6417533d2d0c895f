// The cost of one history entry, from AddHistory to the display's step that marks it shown, with
// a history that already holds N shown entries. It must not grow with N.
#include "data/DModule.h"
#include "platform/db/VirtualTable.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void showOldest(db::TVirtualTable *table)
{
    table->SetFiltered(true);
    if (table->RecordCount() > 0) {
        table->Edit();
        table->FieldByName(QStringLiteral("HistoryTableState")).SetAsInteger(1);
        table->Post();
    }
    table->SetFiltered(false);
}

void BM_EntryWithHistoryOf(benchmark::State &state)
{
    TDM dm;
    DM = &dm;
    const QString text = QStringLiteral("Kill process №53 (DB - pubs, User - webuser, Program - Reports)");
    for (int64_t i = 0; i < state.range(0); ++i) {
        dm.AddHistory(4, text, QStringLiteral("sa"), QStringLiteral("srv"), QString());
        showOldest(dm.HistoryTable);
    }
    for (auto _ : state) {
        dm.AddHistory(4, text, QStringLiteral("sa"), QStringLiteral("srv"), QString());
        showOldest(dm.HistoryTable);
    }
    DM = nullptr;
}
BENCHMARK(BM_EntryWithHistoryOf)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
