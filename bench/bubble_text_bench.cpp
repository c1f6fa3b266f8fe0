// The bubble's text work: everything the timeline derives for one 2 KB message
// with mentions, code spans, links and a table (blocks, styling, emoji test,
// sizes, agent state) over a real Store; block parsing of a 100 KB text with no
// "|"; styling of 10 KB, 100 KB and 1 MB of the same content (linear growth).
#include "api/SecretStore.h"
#include "chat/BubbleInfo.h"
#include "store/Store.h"
#include "util/Defaults.h"
#include "util/MessageBlocks.h"
#include "util/MessageStyling.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr qint64 kChat = 42;

const StylePalette kPalette{QColor(0, 122, 255), QColor(128, 128, 128), QColor(0, 122, 255)};

QString twoKb()
{
    QString t = QStringLiteral(
        "Hi @ann and @bob.dev — the build at https://ci.example.com/runs/4242 passed; run `make test` then "
        "`scripts/deploy --prod`, notes on www.Example.org/Notes. **Results** below:\n\n"
        "| Suite | Passed | Failed | Time |\n|:---|---:|---:|:-:|\n| unit | 412 | 0 | 3 s |\n"
        "| integration | 120 | 1 | 41 s |\n| ui | 64 | 0 | 22 s |\n| system | 12 | 0 | 90 s |\n\n");
    while (t.size() < 2048)
        t += QStringLiteral("The remaining text talks about the release, its plan and the people on it. ");
    return t;
}

QString repeated(int size)
{
    const QString chunk = QStringLiteral("see @ann and `code x` at https://x.example.io/p?q=1 **bold** words here\n");
    QString t;
    while (t.size() < size)
        t += chunk;
    return t;
}

User user(qint64 id, const QString &name) { return User{id, name, {}, {}, {}, {}, {}, {}}; }

// A group conversation of ann (the user), alice and bob holding the message.
struct Conversation {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Message message;
    QList<Message> loaded;  // the list the prompt index points into

    explicit Conversation(const QString &text)
    {
        Defaults::setFilePath(dir.filePath(QStringLiteral("settings.vdat")));
        store = std::make_unique<Store>(SecretStore::sessionOnly());
        QCoreApplication::processEvents();
        store->setMe(user(1, QStringLiteral("ann")));
        ChatSummary chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        chat.title = QStringLiteral("Crew");
        chat.members = {user(1, QStringLiteral("ann")), user(2, QStringLiteral("alice")), user(3, QStringLiteral("bob"))};
        store->setChats({chat});
        message.id = 100;
        message.chatId = kChat;
        message.senderId = 2;
        message.senderName = QStringLiteral("alice");
        message.text = text;
        message.createdAt = 1'735'689'600'000;
        loaded = {message};
        store->setMessages({{kChat, loaded}});
    }
};

// What the timeline computes when it makes the row of one message.
void BM_Message2KB_Derive(benchmark::State &state)
{
    Conversation c(twoKb());
    const PromptIndex index(*c.store, c.loaded);
    for (auto _ : state) {
        BubbleInfo info = Bubble::derive(*c.store, c.message, index, kPalette, kPalette, false);
        Bubble::agentState(*c.store, c.message, false, info);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_Message2KB_Derive)->Unit(benchmark::kMicrosecond);

void BM_Blocks_100KB_NoPipe(benchmark::State &state)
{
    const QString text(100'000, QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMessageBlocks(text));
}
BENCHMARK(BM_Blocks_100KB_NoPipe)->Unit(benchmark::kNanosecond);

void BM_Styling(benchmark::State &state)
{
    const QString text = repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mentionStyled(text, false, kPalette));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_Styling)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

}  // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // A fresh process's heap hands every block over 128 KB back to the system
    // when it is freed, so a case whose output lies just above that size (the
    // 10 KB styling writes about 134 KB) pays fresh page faults on every call,
    // several times its own work, while the larger cases reuse their memory. A
    // running app's heap keeps such blocks; fixed thresholds measure the work
    // the same way at every size.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
