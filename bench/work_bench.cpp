// The work screen's models over a store with 1,000 documents of 2 KB bodies
// and 1,000 tasks. Target: saving an existing document (it moves to the top)
// with WorkDocsModel attached takes at most 1.2x the same save with no model
// (the store's JSON write dominates; the model only matches ids), reported as
// one move and no reset; toggling a task with WorkTasksModel attached changes
// one row.
#include "WorkDocsModel.h"
#include "WorkTasksModel.h"
#include "api/SecretStore.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kItems = 1000;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    Fixture()
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        const QString body = QString(2048, QLatin1Char('x'));
        QList<WorkDoc> docs;
        QList<WorkTask> tasks;
        for (int i = 0; i < kItems; ++i) {
            docs << WorkDoc{.title = QStringLiteral("Doc %1").arg(i), .body = body, .updatedAt = clock.addSecs(-i)};
            tasks << WorkTask{.title = QStringLiteral("Task %1").arg(i), .done = false, .createdAt = clock.addSecs(-i)};
        }
        store->setWorkDocs(docs);
        store->setWorkTasks(tasks);
    }
    // Saves the oldest document again, stamped later than every other: it moves to the top.
    void saveOldest()
    {
        WorkDoc doc = store->workDocs().constLast();
        clock = clock.addSecs(1);
        doc.updatedAt = clock;
        store->saveWorkDoc(doc);
    }
};

void BM_SaveDocNoModel(benchmark::State &state)
{
    Fixture fx;
    for (auto _ : state)
        fx.saveOldest();
}
BENCHMARK(BM_SaveDocNoModel)->Unit(benchmark::kMillisecond);

void BM_SaveDocWithModel(benchmark::State &state)
{
    Fixture fx;
    WorkDocsModel model;
    model.setStore(fx.store.get());
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (auto _ : state)
        fx.saveOldest();
    state.counters["movesPerSave"] = double(moved.size()) / double(state.iterations());
    state.counters["resets"] = double(reset.size());
    state.counters["insertsRemoves"] = double(inserted.size() + removed.size());
}
BENCHMARK(BM_SaveDocWithModel)->Unit(benchmark::kMillisecond);

void BM_ToggleTaskWithModel(benchmark::State &state)
{
    Fixture fx;
    WorkTasksModel model;
    model.setStore(fx.store.get());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    int rowsChanged = 0;
    for (auto _ : state) {
        model.toggle(500);
        state.PauseTiming();
        for (const QList<QVariant> &args : changed)
            rowsChanged += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
        changed.clear();
        state.ResumeTiming();
    }
    state.counters["rowsChangedPerToggle"] = double(rowsChanged) / double(state.iterations());
    state.counters["movesResets"] = double(moved.size() + reset.size());
}
BENCHMARK(BM_ToggleTaskWithModel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
