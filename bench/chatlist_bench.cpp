// The conversation list's model on a store of 2,000 conversations (three members
// and a last message each; 50 of them with 1,000 loaded messages), model work
// only, one core. Targets: first fill at most 30 ms; one incoming message that
// moves a conversation from the bottom to the top (one move and its data change)
// at most 0.5 ms; 1,000 "message" events over 200 conversations in one burst at
// most 100 ms in total, with no reset or layout change; one search keystroke over
// 2,000 rows at most 5 ms; all roles of all 2,000 rows at most 20 ms.
#include "api/SecretStore.h"
#include "chat/ConversationListModel.h"
#include "store/Store.h"
#include "util/Defaults.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times the conversation list model against a large seeded store, without any view. Account builds
// the store and produces the JSON of incoming message events; each benchmark makes its own
// Account, attaches a model with setStore and calls flush() so that the model's pending work falls
// inside the measurement. Events enter through Store::handleEvent, and the model is then brought
// up to date from the store. The two event benchmarks also watch the model's signals and fail if
// it resets or changes its layout instead of making smaller changes.
constexpr int kChats = 2000;
constexpr int kLoaded = 50;
constexpr int kHistory = 1000;
constexpr qint64 kBase = 1'700'000'000'000;

User user(qint64 id)
{
    User u;
    u.id = id;
    // Pads to four digits, so id 7 becomes user0007.
    u.username = QStringLiteral("user%1").arg(id, 4, 10, QLatin1Char('0'));
    return u;
}

Message message(qint64 id, qint64 chatId, qint64 sender, qint64 at)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = sender;
    m.senderName = user(sender).username;
    m.text = QStringLiteral("a last message with *some* `code` and https://example.com/docs %1").arg(id);
    m.createdAt = at;
    return m;
}

// A signed-in store with its settings in a temporary directory. The directory is declared first,
// so it is removed only after the store is gone.
struct Account {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    qint64 nextMessage = 10'000'000;
    // Later than every seeded time, the newest of which is kBase + 1,999,000. As frame() counts up
    // from here, each new event is the latest message in the store.
    qint64 now = kBase + 10'000'000;

    Account()
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMe(user(1));
        QList<User> users;
        for (qint64 id = 1; id <= 3000; ++id)
            users << user(id);
        store->setUsers(users);
        QList<ChatSummary> chats;
        QHash<qint64, QList<Message>> histories;
        for (qint64 id = 1; id <= kChats; ++id) {
            ChatSummary c;
            c.id = id;
            c.kind = QStringLiteral("group");
            c.title = QStringLiteral("Team %1").arg(id);
            // The two formulas never give the same id or user 1, so each conversation has three
            // different members, all within the 3,000 users set above.
            c.members = {user(1), user(2 + id % 2000), user(3 + id % 997)};
            // Newest first: conversation 1 is on top, 2,000 at the bottom.
            c.createdAt = kBase + (kChats - id) * 1000;
            c.lastMessage = message(id * 10'000, id, 2 + id % 2000, c.createdAt);
            c.unread = id % 4;
            chats << c;
            if (id <= kLoaded) {
                QList<Message> list;
                // The history ends just before the last message: conversation 1 gets ids 9,000 to
                // 9,999, and its last message is 10,000. The times run up to it in the same way, 1
                // ms apart.
                for (int i = 0; i < kHistory; ++i)
                    list << message(id * 10'000 - kHistory + i, id, 2 + i % 3, c.createdAt - kHistory + i);
                histories.insert(id, list);
            }
        }
        store->setChats(chats);
        store->setMessages(histories);
        // Runs whatever the seeding has queued, so it is not charged to the first timed iteration.
        QCoreApplication::processEvents();
    }

    // The store goes first, then the settings are closed, both while the directory still exists;
    // the members are destroyed only after this body.
    ~Account()
    {
        store.reset();
        Defaults::closeStandard();
    }

    // Builds the text of one "message" event for the conversation. Each call advances the id and
    // the clock, so frames should be handled in the order they were made.
    QString frame(qint64 chatId)
    {
        const qint64 id = ++nextMessage;
        const QJsonObject m{{QStringLiteral("id"), id},
                            {QStringLiteral("chatId"), chatId},
                            {QStringLiteral("senderId"), 2 + chatId % 100},
                            {QStringLiteral("senderName"), user(2 + chatId % 100).username},
                            {QStringLiteral("text"), QStringLiteral("news %1").arg(id)},
                            {QStringLiteral("createdAt"), ++now}};
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                                           {QStringLiteral("message"), m}})
                                     .toJson(QJsonDocument::Compact));
    }
};

void BM_FirstFill(benchmark::State &state)
{
    Account a;
    for (auto _ : state) {
        // A new model for each pass, so every iteration is a first fill; its destruction is timed
        // too.
        ConversationListModel model;
        model.setStore(a.store.get());
        model.flush();
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond);

// The store's own handling of the event is measured beside it (Arg 0: without
// the list model) so the model's share can be read off.
void BM_BottomToTop(benchmark::State &state)
{
    Account a;
    ConversationListModel model;
    if (state.range(0)) {
        model.setStore(a.store.get());
        model.flush();
    }
    // Attached after the first fill, so a reset made by that fill does not count as a failure.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    for (auto _ : state) {
        state.PauseTiming();
        // Looked up again each time, since the last event moved the previous bottom row away:
        // 2,000, then 1,999 and so on. A model without a store has no rows, so conversation 2,000
        // is used throughout.
        const qint64 bottom = model.rowCount() ? model.chatIdAt(model.rowCount() - 1) : kChats;
        const QString f = a.frame(bottom);
        state.ResumeTiming();
        a.store->handleEvent(f);
        model.flush();
    }
    if (!resets.isEmpty() || !layouts.isEmpty())
        state.SkipWithError("the model reset or changed its layout");
}
BENCHMARK(BM_BottomToTop)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_Burst(benchmark::State &state)
{
    Account a;
    ConversationListModel model;
    model.setStore(a.store.get());
    model.flush();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QStringList frames;
    // 7919 and 200 share no factor, so any 200 consecutive frames reach 200 different
    // conversations, spread from 1 to 1,991 in steps of ten. The 1,000 frames give each of them
    // five messages; i = 1 picks 119, which is conversation 1,191.
    for (int i = 0; i < 1000; ++i)
        frames << a.frame(1 + (i * 7919) % 200 * 10);
    for (auto _ : state) {
        for (const QString &f : frames)
            a.store->handleEvent(f);
        // Delivers queued work before the flush, so the whole burst is counted.
        QCoreApplication::processEvents();
        model.flush();
    }
    if (!resets.isEmpty() || !layouts.isEmpty())
        state.SkipWithError("the model reset or changed its layout");
}
// One iteration only, because the frames are built once and a second pass would repeat the same
// message ids.
BENCHMARK(BM_Burst)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchKeystroke(benchmark::State &state)
{
    Account a;
    ConversationListModel model;
    model.setStore(a.store.get());
    model.flush();
    bool flip = false;
    for (auto _ : state) {
        // Alternates between the two queries so that each pass really changes the filter; the
        // result averages narrowing and widening.
        model.setQuery(flip ? QStringLiteral("te") : QStringLiteral("t"));
        model.flush();
        flip = !flip;
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_AllRoles(benchmark::State &state)
{
    Account a;
    ConversationListModel model;
    model.setStore(a.store.get());
    model.flush();
    // Taken once outside the loop, so building the role table is not timed.
    const QList<int> roles = model.roleNames().keys();
    for (auto _ : state) {
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            for (int role : roles)
                benchmark::DoNotOptimize(model.data(i, role));
        }
    }
}
BENCHMARK(BM_AllRoles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
