// The agent marker grammar and the deploy line reader over a message's text: every
// reader takes any text, and a marker line read as such is hidden from the shown text.
#include "FuzzSupport.h"

#include "models/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    Message m;
    m.id = 4242;
    m.chatId = 10001;
    m.senderId = 7;
    m.text = fuzzText(data, size);
    (void)m.isCCControl();
    (void)m.isCCWorking();
    (void)m.isDecisionPrompt();
    (void)m.isPriority();
    if (m.isSystemNote())
        (void)m.systemNoteText();
    const QString shown = m.displayText();
    for (QStringView line : QStringView(shown).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        FUZZ_CHECK(!Message::isMarkerLine(line));
    }
    if (const auto target = m.deployTarget())
        (void)target->toJson();
    (void)m.ccWorkingMsgId();
    (void)m.ccSeenMsgId();
    (void)m.ccAnswersId();
    (void)m.ccWorkingStartId();
    (void)m.ccContextTokens();
    (void)m.ccModel();
    (void)m.ccAccount();
    (void)m.ccEffort();
    (void)m.ccDoneIds();
    (void)m.ccChromeActive();
    (void)m.ccScreenshotActive();
    for (const QStringView line : QStringView(m.text).split(u'\n'))
        (void)Message::isMarkerLine(line);
    return 0;
}
