// The Blocking page's tree after a reading, for 1,000 and 32,767 processes (four fifths of them in
// chains of five): the first paint (the bounded opening of the chains and the drawing of what the view
// shows), which must not grow with the row count, and apart from it the model's reset, which frees the
// previous reading and so does grow with it.
#include "data/BlockingChains.h"
#include "ui/BlockingTree.h"
#include "ui/BlockingTreeModel.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

std::vector<TChainRow> reading(int processes)
{
    std::vector<TChainRow> rows(static_cast<size_t>(processes));
    for (int i = 0; i < processes; ++i) {
        TChainRow &r = rows[static_cast<size_t>(i)];
        r.spid = i + 1;
        r.loginame = QStringLiteral("user%1").arg(i % 40);
        r.hostname = QStringLiteral("HOST-%1").arg(i % 300);
        r.programName = QStringLiteral("Program %1").arg(i % 12);
        r.lastwaittype = QStringLiteral("LCK_M_X");
        r.waitresource = QStringLiteral("TAB: 5:1977058079 []");
        r.waittime = i * 10;
        // Every fifth process waits for the one before it: chains as long as the list allows.
        if (i % 5 != 0)
            r.blocked = i;
    }
    return rows;
}

void run(benchmark::State &state, bool timeReset)
{
    const std::vector<TChainRow> rows = reading(static_cast<int>(state.range(0)));
    TBlockingTree tree;
    TBlockingTreeModel model;
    tree.setModel(&model);
    tree.SetFittedColumns({{TBlockingTreeModel::ColNote, 0}, {TBlockingTreeModel::ColWaitResource, 560}});
    tree.resize(1000, 500);
    tree.show();
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        TBlockingChains chains = TBlockingChains::Build(rows);
        std::vector<TChainRow> copy = rows;
        if (timeReset)
            state.ResumeTiming();
        model.SetReading(std::move(copy), std::move(chains), {});
        if (timeReset) {
            state.PauseTiming();
            tree.viewport()->render(&image);
            state.ResumeTiming();
            continue;
        }
        state.ResumeTiming();
        // The page opens at most 200 nodes, six levels deep.
        int opened = 0;
        for (int r : model.Chains().Roots()) {
            QModelIndex at = model.IndexOfNode(r);
            for (int depth = 0; depth < 6 && at.isValid() && opened < 200; ++depth, ++opened) {
                tree.expand(at);
                at = model.index(0, 0, at);
            }
        }
        // As the page does after each reading: the fitted columns measured over what is shown.
        tree.FitColumns();
        tree.viewport()->render(&image);
    }
}

void BM_FirstPaintAfterReading(benchmark::State &state)
{
    run(state, false);
}
BENCHMARK(BM_FirstPaintAfterReading)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

void BM_ModelResetWithReading(benchmark::State &state)
{
    run(state, true);
}
BENCHMARK(BM_ModelResetWithReading)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
