// Reading agent state out of message text: every reading of a typical 1 KB
// agent message, and each reading on 1 MB texts (one line, and ~100 000 lines),
// which must stay linear.
#include "models/Message.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// Builds prose followed by marker lines, with an optional [DEPLOY] line between them. Some marker
// lines start with a control character or a tab, so the readings also meet keys that are not at
// the very start of a line.
QString agentMessage(bool withDeploy)
{
    QString text = QStringLiteral(
        "I looked at the failing test and the cause is the date parser: it accepted a lower-case "
        "\"t\" between the date and the time, so the fixture from the server was read with the wrong "
        "zone. I changed the guard, added three cases to the table and ran the whole suite again; "
        "everything passes now. While there I also noticed that the retry loop in the uploader kept "
        "its old delay after a success, so the next failure waited 15 s at once. That is fixed too, "
        "with a test that advances the virtual clock. Nothing else changed; the branch is pushed and "
        "ready for review. Tell me if you want the uploader change in a separate commit. ");
    if (withDeploy)
        text += QStringLiteral(
            "\n[DEPLOY] {\"url\":\"https://app.example.org/builds/7\",\"kind\":\"app\",\"label\":\"Build 7\"}");
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows,
    // and the CC of CCMSG would become part of it.
    text += QStringLiteral("\n\x02" "CCMSG=41\nCCSEEN=40\n\tCCEFF=high\nCCTOK=120000,90000,20000,10000\n"
                           "CCMODEL=claude-opus-4-8\nCCDONE=38,39");
    // Padding goes in front, so the marker lines stay at the end of the text. Each step adds six
    // bytes, so a padded text ends at 1,024 to 1,029 bytes.
    while (text.toUtf8().size() < 1024)
        text.insert(0, QStringLiteral("Done. "));
    return text;
}

Message message(const QString &text)
{
    Message m;
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The id is
    // 2,199,023,256,452, well beyond 32 bits.
    m.id = (qint64(2) << 40) + 900;
    m.chatId = 5;
    m.senderId = 7;
    m.senderName = QStringLiteral("agent");
    m.text = text;
    return m;
}

// Calls the same getters that readings() lists one by one, so a new getter belongs in both places.
// DoNotOptimize keeps the compiler from dropping a call whose result is unused.
void readAll(const Message &m)
{
    benchmark::DoNotOptimize(m.isCCControl());
    benchmark::DoNotOptimize(m.isCCWorking());
    benchmark::DoNotOptimize(m.isDecisionPrompt());
    benchmark::DoNotOptimize(m.isPriority());
    benchmark::DoNotOptimize(m.isSystemNote());
    benchmark::DoNotOptimize(m.displayText());
    benchmark::DoNotOptimize(m.deployTarget());
    benchmark::DoNotOptimize(m.ccWorkingMsgId());
    benchmark::DoNotOptimize(m.ccSeenMsgId());
    benchmark::DoNotOptimize(m.ccAnswersId());
    benchmark::DoNotOptimize(m.ccWorkingStartId());
    benchmark::DoNotOptimize(m.ccContextTokens());
    benchmark::DoNotOptimize(m.ccModel());
    benchmark::DoNotOptimize(m.ccAccount());
    benchmark::DoNotOptimize(m.ccEffort());
    benchmark::DoNotOptimize(m.ccDoneIds());
    benchmark::DoNotOptimize(m.ccChromeActive());
    benchmark::DoNotOptimize(m.ccScreenshotActive());
}

void BM_AllReadings1KB(benchmark::State &state)
{
    const Message m = message(agentMessage(state.range(0) != 0));
    for (auto _ : state)
        readAll(m);
    state.SetLabel(state.range(0) ? "with deploy line" : "6 marker lines");
}
BENCHMARK(BM_AllReadings1KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct Reading {
    const char *name;
    std::function<void(const Message &)> read;
};

// The position in this list is the first benchmark argument, so inserting an entry shifts the
// numbers of those after it. readingArgs takes the count from here and needs no change.
const std::vector<Reading> &readings()
{
    static const std::vector<Reading> all{
        {"kinds", [](const Message &m) {
             // The || stops at the first true result, so all five checks run only on a text for
             // which the first four are false.
             benchmark::DoNotOptimize(m.isCCControl() || m.isCCWorking() || m.isDecisionPrompt() || m.isPriority()
                                      || m.isSystemNote());
         }},
        {"displayText", [](const Message &m) { benchmark::DoNotOptimize(m.displayText()); }},
        {"deployTarget", [](const Message &m) { benchmark::DoNotOptimize(m.deployTarget()); }},
        {"ccWorkingMsgId", [](const Message &m) { benchmark::DoNotOptimize(m.ccWorkingMsgId()); }},
        {"ccSeenMsgId", [](const Message &m) { benchmark::DoNotOptimize(m.ccSeenMsgId()); }},
        {"ccAnswersId", [](const Message &m) { benchmark::DoNotOptimize(m.ccAnswersId()); }},
        {"ccWorkingStartId", [](const Message &m) { benchmark::DoNotOptimize(m.ccWorkingStartId()); }},
        {"ccContextTokens", [](const Message &m) { benchmark::DoNotOptimize(m.ccContextTokens()); }},
        {"ccModel", [](const Message &m) { benchmark::DoNotOptimize(m.ccModel()); }},
        {"ccAccount", [](const Message &m) { benchmark::DoNotOptimize(m.ccAccount()); }},
        {"ccEffort", [](const Message &m) { benchmark::DoNotOptimize(m.ccEffort()); }},
        {"ccDoneIds", [](const Message &m) { benchmark::DoNotOptimize(m.ccDoneIds()); }},
        {"ccChromeActive", [](const Message &m) { benchmark::DoNotOptimize(m.ccChromeActive()); }},
        {"ccScreenshotActive", [](const Message &m) { benchmark::DoNotOptimize(m.ccScreenshotActive()); }},
    };
    return all;
}

// 1 MB texts built to make each reading walk the whole text.
QString bigText(int shape)
{
    // Counts UTF-16 units, 1,048,576 of them. The longest chunk is 29 units, so the loops
    // overshoot by at most 28, and the closing line adds 8; the 64 spare units cover both without
    // reallocation.
    constexpr int size = 1 << 20;
    QString text;
    text.reserve(size + 64);
    switch (shape) {
    case 0:  // one line, keys with unreadable values, "CC" everywhere
        while (text.size() < size)
            text += QStringLiteral("word CC CCTOK=1,2 [DEPLOY] x ");
        break;
    case 1:  // ~100 000 short lines, half of them marker lines the getters pass over
        // Three lines take 29 units, so 36,158 rounds give 108,474 lines.
        while (text.size() < size)
            text += QStringLiteral("CCTOK=1,2\nCCMODEL=\nsome text\n");
        break;
    default:  // one line of combining marks and emoji sequences
        text += QStringLiteral("CCA");
        while (text.size() < size)
            text += QStringLiteral("\u0301\U0001F510\u200D\U0001F468\U0001F3FD CC\u0301=");
        break;
    }
    // The only CCMSG line stands at the very end, so a search for it from the front has to pass
    // everything before it.
    text += QStringLiteral("\nCCMSG=7");
    return text;
}

void BM_Reading1MB(benchmark::State &state)
{
    // The arguments are a position in readings() and a shape: {2, 1} reads deployTarget from the
    // text of many short lines. The message is built before the loop, so only the reading is
    // timed.
    const Reading &r = readings()[state.range(0)];
    const int shape = int(state.range(1));
    const Message m = message(bigText(shape));
    for (auto _ : state)
        r.read(m);
    state.SetLabel(std::string(r.name) + (shape == 0 ? " / one line" : shape == 1 ? " / 100k lines" : " / marks"));
}

// Runs while the benchmarks are being registered, before main. That works because readings()
// builds its list on first use, whatever the order of static initialization. Fourteen readings
// times three shapes give 42 cases, grouped by shape.
void readingArgs(benchmark::internal::Benchmark *b)
{
    for (int shape = 0; shape < 3; ++shape)
        for (int i = 0; i < int(readings().size()); ++i)
            b->Args({i, shape});
}
BENCHMARK(BM_Reading1MB)->Apply(readingArgs)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
