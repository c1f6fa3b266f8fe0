// The agent marker grammar: message kinds, marker lines, the display text, the
// deploy line and the agent-state getters.
#include "models/Config.h"
#include "models/IDCodec.h"
#include "models/Message.h"

#include <QTest>

namespace {

// A global id is the server number times 2^40 plus the server's own id. Server 2 with raw id 900
// gives 2 * 1099511627776 + 900 = 2199023256452. The cast comes before the shift because a 32-bit
// int cannot be shifted by 40.
constexpr qint64 two40 = qint64(1) << 40;
// A message on extra server 2 (raw id 900) and one on the primary server.
constexpr qint64 onServer2 = 2 * two40 + 900;
// Ids of the primary server carry no offset, so marker ids read from such a message come out
// unchanged.
constexpr qint64 onPrimary = 900;

// Kept as a literal of its own and joined to the marker text, because a hex escape takes in all
// hex digits that follow: the C letters of a marker would become part of the number.
const QString stx = QStringLiteral("\x02");

// Builds the message that the tests read from. Empty JSON leaves meta at its default, whereas "{}"
// is decoded into an object without values. The id matters as well as the text, since it decides
// which server the marker ids belong to.
Message msg(const QString &text, const QByteArray &metaJson = {}, qint64 id = onPrimary)
{
    Message m;
    m.id = id;
    m.chatId = 1;
    m.senderId = 2;
    m.senderName = QStringLiteral("agent");
    m.text = text;
    if (!metaJson.isEmpty())
        m.meta = Json::decode<CCMeta>(metaJson);
    return m;
}

using namespace Qt::StringLiterals;
using OptId = std::optional<qint64>;
using OptText = std::optional<QString>;
using OptTokens = std::optional<Message::ContextTokens>;
using OptDeploy = std::optional<DeployTarget>;

} // namespace

// Each test builds a Message from text, optional meta JSON and an id, then compares what its
// getters answer. Three rules run through the tables: a usable meta value mostly wins over the
// text, ids are mapped to the server of the message that carries them, and text is compared by
// whole visible characters, so a combining mark changes the letter it joins. The getters differ in
// whether the first matching line settles the answer or an unusable one is passed over, and the
// rows pin that for each.
class TstMarkers : public QObject {
    Q_OBJECT
private slots:
    void prefixConstants();
    void kinds_data();
    void kinds();
    void systemNoteText_data();
    void systemNoteText();
    void markerLine_data();
    void markerLine();
    void displayText_data();
    void displayText();
    void readingsOnExtraServer();
    void idGetters_data();
    void idGetters();
    void contextTokens_data();
    void contextTokens();
    void textGetters_data();
    void textGetters();
    void doneIds_data();
    void doneIds();
    void flags_data();
    void flags();
    void deployTarget_data();
    void deployTarget();
    void hostileTextsGiveAnswers_data();
    void hostileTextsGiveAnswers();
};

// Pins the literal characters of the prefixes and markers. The tables below write them out by
// hand, so a changed constant shows up here by name.
void TstMarkers::prefixConstants()
{
    QCOMPARE(Config::ccControlPrefix.toUtf8(), QByteArray("\x02" "CCCTL"));
    QCOMPARE(Config::ccControlPrefix.toUtf8().size(), 6);
    // 22 is a count of UTF-8 bytes: 4 for the emoji, 1 for the space and 17 for "Claude is
    // working".
    QCOMPARE(Config::ccWorkingPrefix.toUtf8().size(), 22);
    QCOMPARE(Config::ccPriorityPrefix, stx + QStringLiteral("CCNOW"));
    QCOMPARE(Config::ccSystemPrefix, stx + QStringLiteral("CCSYS"));
    const QStringList markers{Config::ccMsgMarker,   Config::ccStartMarker, Config::ccTokMarker,
                              Config::ccSeenMarker,  Config::ccModelMarker, Config::ccEffortMarker,
                              Config::ccChromeMarker, Config::ccScreenshotMarker, Config::ccForMarker,
                              Config::ccDoneMarker};
    // Paired with the list above by position, so both need the same order and length; the loop
    // takes its bound from the first list only.
    const QStringList names{QStringLiteral("CCMSG="), QStringLiteral("CCSTART="),
                            QStringLiteral("CCTOK="), QStringLiteral("CCSEEN="), QStringLiteral("CCMODEL="),
                            QStringLiteral("CCEFF="), QStringLiteral("CCCHROME="), QStringLiteral("CCSHOT="),
                            QStringLiteral("CCFOR="), QStringLiteral("CCDONE=")};
    for (qsizetype i = 0; i < markers.size(); ++i)
        QCOMPARE(markers[i], stx + names[i]);
    // The bracketed markers have no leading 0x02, unlike the ones above.
    QCOMPARE(Config::ccDeployMarker, QStringLiteral("[DEPLOY]"));
    QCOMPARE(Config::ccAvatarMarker, QStringLiteral("[AVATAR]"));
    QCOMPARE(Config::ccFileMarker, QStringLiteral("[FILE]"));
    QCOMPARE(Config::ccHandledMarker, QStringLiteral("[HANDLED]"));
}

// --- kinds ------------------------------------------------------------------------

void TstMarkers::kinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("working");
    QTest::addColumn<bool>("decision");
    QTest::addColumn<bool>("priority");
    QTest::addColumn<bool>("system");

    const QByteArray none;
    QTest::newRow("control") << stx + u"CCCTL{\"op\":\"x\"}"_s << none << true << false << false << false << false;
    // Control messages need the 0x02, while the priority and system prefixes further down are
    // accepted without it.
    QTest::newRow("control without 0x02") << u"CCCTL{\"op\":\"x\"}"_s << none << false << false << false << false
                                          << false;
    QTest::newRow("working with ellipsis") << u"\U0001F4AD Claude is working\u2026"_s << none << false << true << false
                                           << false << false;
    QTest::newRow("working with status") << u"\U0001F4AD Claude is working: reading files"_s << none << false << true
                                         << false << false << false;
    QTest::newRow("working words alone") << u"Claude is working"_s << none << false << false << false << false
                                         << false;
    // U+FE0F joins the emoji before it into one visible character, which then differs from the
    // bare emoji in the prefix, so the message is not a working one.
    QTest::newRow("working emoji with variation selector")
        << u"\U0001F4AD\uFE0F Claude is working"_s << none << false << false << false << false << false;
    QTest::newRow("decision prompt") << u"\U0001F510 Approve?"_s << none << false << false << true << false << false;
    QTest::newRow("decision emoji with variation selector")
        << u"\U0001F510\uFE0F Approve?"_s << none << false << false << false << false << false;
    QTest::newRow("decision emoji with skin-tone-like modifier")
        << u"\U0001F510\U0001F3FB"_s << none << false << false << false << false << false;
    // A second full emoji starts a new character instead of joining the first, so the lock still
    // stands alone and matches.
    QTest::newRow("decision emoji then another emoji") << u"\U0001F510\U0001F511 keys"_s << none << false << false
                                                       << true << false << false;
    QTest::newRow("priority with 0x02") << stx + u"CCNOW fix it"_s << none << false << false << false << true
                                        << false;
    QTest::newRow("priority without 0x02") << u"CCNOWfix it"_s << none << false << false << false << true << false;
    // The accent joins the W, so the text no longer begins with the plain letters CCNOW.
    QTest::newRow("priority prefix joined to a combining mark")
        << u"CCNOW\u0301"_s << none << false << false << false << false << false;
    QTest::newRow("system prefix") << stx + u"CCSYSann joined"_s << none << false << false << false << false << true;
    QTest::newRow("system prefix without 0x02") << u"CCSYSann joined"_s << none << false << false << false << false
                                                << true;
    // The sys flag in meta is enough by itself; the text needs no prefix.
    QTest::newRow("system by meta") << u"ann joined"_s << QByteArray(R"({"sys":true})") << false << false << false
                                    << false << true;
    QTest::newRow("sys false") << u"ann joined"_s << QByteArray(R"({"sys":false})") << false << false << false
                               << false << false;
    QTest::newRow("prefix later in the text") << u"hi "_s + stx + u"CCCTL"_s << none << false << false << false
                                              << false << false;
    QTest::newRow("empty") << QString() << none << false << false << false << false << false;
}

// All five kinds are asked on each row, so a row also shows which kinds a text must not be taken
// for. QTEST compares with the column named in its second argument.
void TstMarkers::kinds()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, meta);
    const Message m = msg(text, meta);
    QTEST(m.isCCControl(), "control");
    QTEST(m.isCCWorking(), "working");
    QTEST(m.isDecisionPrompt(), "decision");
    QTEST(m.isPriority(), "priority");
    QTEST(m.isSystemNote(), "system");
}

// Only the prefix is cut off: a blank after it and a line break at the end stay, and a note known
// only from meta comes back whole.
void TstMarkers::systemNoteText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note");
    QTest::newRow("with 0x02") << stx + u"CCSYS ann joined"_s << u" ann joined"_s;
    QTest::newRow("without 0x02") << u"CCSYSann joined\n"_s << u"ann joined\n"_s;
    QTest::newRow("meta only") << u"ann joined"_s << u"ann joined"_s;
}

void TstMarkers::systemNoteText()
{
    QFETCH(QString, text);
    // With the flag set in meta, each row is a system note whether or not its text has the prefix.
    const Message m = msg(text, R"({"sys":true})");
    QTEST(m.systemNoteText(), "note");
    // The display text has no rule for the system prefix.
    if (text.startsWith(stx))
        QVERIFY(m.displayText().startsWith(stx + u"CCSYS"_s));
}

// --- marker lines and display text -------------------------------------------------

void TstMarkers::markerLine_data()
{
    // A marker line is an optional run of tabs, spaces and 0x02, then CC, one to eight upper-case
    // letters, an equals sign and any value, even an empty one. The rows step just over each of
    // these limits.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("marker");
    QTest::newRow("eight-letter key") << u"CCABCDEFGH=1"_s << true;
    QTest::newRow("nine-letter key") << u"CCABCDEFGHI=1"_s << false;
    QTest::newRow("0x02, tab and space before, empty value") << u"\t "_s + stx + u"CCX="_s << true;
    QTest::newRow("empty key") << u"CC=1"_s << false;
    QTest::newRow("lower-case letter in key") << u"CCMsg=1"_s << false;
    QTest::newRow("digit in key") << u"CC1=2"_s << false;
    // Only the ordinary space and tab may come before a marker; a no-break space makes the line
    // normal text.
    QTest::newRow("no-break space before") << u"\u00A0CCMSG=1"_s << false;
    QTest::newRow("words before") << u"note CCMSG=1"_s << false;
    QTest::newRow("no equals sign") << u"CCMSG"_s << false;
    QTest::newRow("value with more equals signs") << u"CCTOK=a=b"_s << true;
    QTest::newRow("underscore in key") << u"CCMY_KEY=1"_s << false;
    // Upper case is judged by Unicode and not by the range A to Z: the key here has a Latin, a
    // Greek and a Cyrillic capital.
    QTest::newRow("upper-case letters of other scripts") << u"CC\u00C4\u0394\u0416=1"_s << true;
    // The limit of eight counts characters, not bytes: eight deltas take 16 bytes in UTF-8 and
    // still pass.
    QTest::newRow("eight non-ASCII letters") << u"CC\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u0394=1"_s << true;
    QTest::newRow("nine non-ASCII letters") << u"CC\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u0394\u0394=1"_s
                                            << false;
    QTest::newRow("lower-case non-ASCII letter") << u"CC\u03B4=1"_s << false;
    // The key holds nine code points, but the A and its accent form one character, which makes
    // eight.
    QTest::newRow("letter with combining mark counts once")
        << u"CCA\u0301BCDEFGH=1"_s << true;
    // The accent turns the second C into another character, so the line does not start with CC.
    // The next two rows do the same to the equals sign and to the leading blank.
    QTest::newRow("second C joined to a mark") << u"CC\u0301MSG=1"_s << false;
    QTest::newRow("equals sign joined to a mark") << u"CCMSG=\u0301"_s << false;
    QTest::newRow("space joined to a mark is no blank") << u" \u0301CCMSG=1"_s << false;
    QTest::newRow("lone surrogate in key") << u"CCA"_s + QChar(0xD800) + u"=1"_s << false;
    QTest::newRow("empty line") << QString() << false;
}

void TstMarkers::markerLine()
{
    QFETCH(QString, line);
    QTEST(Message::isMarkerLine(line), "marker");
}

// Marker lines and the deploy line are dropped and the priority prefix is cut. The ends are
// trimmed only when the remaining text has CC or the deploy marker somewhere, so ordinary messages
// keep their outer blanks.
void TstMarkers::displayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markers hidden") << u"Working on it\n"_s + stx + u"CCMSG=41\nCCSEEN=40\n\tCCEFF=high\nCCDONE=38,39"_s
                                    << u"Working on it"_s;
    QTest::newRow("only markers") << u"CCMSG=1\nCCSEEN=2"_s << QString();
    QTest::newRow("CR LF lines") << u"Working on it\r\nCCMSG=41\r\n"_s << u"Working on it"_s;
    // Lines split at LF, and the CR before it stays with a kept line. The CR after b disappears
    // only because it ends up at the end of the text, which is trimmed.
    QTest::newRow("CRs of kept lines stay") << u"a\r\nb\r\nCCMSG=1"_s << u"a\r\nb"_s;
    QTest::newRow("marker after words stays") << u"see CCMSG=5\nok"_s << u"see CCMSG=5\nok"_s;
    QTest::newRow("keys no getter reads are hidden too") << u"hi\nCCWHATEVER=x"_s << u"hi"_s;
    // No line is hidden here, but the CC inside ACCENT is enough to trim the ends. The blanks
    // after the word are inside the text and stay.
    QTest::newRow("CC in a word trims the ends") << u"\n\n ACCENT  \n\nsecond\n\n"_s << u"ACCENT  \n\nsecond"_s;
    QTest::newRow("neither CC nor deploy keeps the ends") << u"\n hello \n"_s << u"\n hello \n"_s;
    // The prefix goes before the text is searched for CC. What remains, " fix it", has none, so
    // its leading blank survives; two rows down a marker line brings the trimming back.
    QTest::newRow("priority prefix removed, blank stays") << stx + u"CCNOW fix it"_s << u" fix it"_s;
    QTest::newRow("priority without 0x02") << u"CCNOW fix it"_s << u" fix it"_s;
    QTest::newRow("priority then CC trims") << stx + u"CCNOW fix it\nCCMSG=1"_s << u"fix it"_s;
    QTest::newRow("deploy line dropped")
        << u"Shipped.\n[DEPLOY] {\"url\":\"https://app.example.org/b/7\",\"kind\":\"app\",\"label\":\"Build 7\"}"_s
        << u"Shipped."_s;
    // Just the line with the marker goes. The JSON below it is still shown, although
    // deployTarget() reads it from there.
    QTest::newRow("deploy JSON on its own line stays")
        << u"Shipped.\n[DEPLOY]\n{\"url\":\"https://a.example.org\"}"_s << u"Shipped.\n{\"url\":\"https://a.example.org\"}"_s;
    QTest::newRow("system prefix kept") << stx + u"CCSYSann joined"_s << stx + u"CCSYSann joined"_s;
    QTest::newRow("blank lines inside stay") << u"a\n\n\nb\nCCX=1"_s << u"a\n\n\nb"_s;
}

void TstMarkers::displayText()
{
    QFETCH(QString, text);
    QTEST(msg(text).displayText(), "shown");
}

// --- getters ---------------------------------------------------------------------

void TstMarkers::readingsOnExtraServer()
{
    // One message read through several getters, to show that markers on neighbouring lines do not
    // disturb each other. The id is server 2, raw id 900.
    const Message m = msg(u"Working on it\n"_s + stx + u"CCMSG=41\nCCSEEN=40\n\tCCEFF=high\nCCDONE=38,39"_s, {},
                          2199023256452);
    QCOMPARE(IDCodec::decode(m.id), (IDCodec::Decoded{2, 900}));
    // 41 plus the server's offset 2199023255552 gives 2199023255593; the other ids follow the same
    // sum.
    QCOMPARE(m.ccWorkingMsgId(), OptId(2199023255593));
    QCOMPARE(m.ccSeenMsgId(), OptId(2199023255592));
    QCOMPARE(m.ccEffort(), OptText(u"high"_s));
    // The ids keep the order in which the marker lists them.
    QCOMPARE(m.ccDoneIds(), (QList<qint64>{2199023255590, 2199023255591}));
    QCOMPARE(m.ccContextTokens(), OptTokens());
    QCOMPARE(m.ccChromeActive(), false);
    QCOMPARE(m.displayText(), u"Working on it"_s);

    const Message crlf = msg(u"Working on it\r\nCCMSG=41\r\n"_s, {}, 2199023256452);
    QCOMPARE(crlf.ccWorkingMsgId(), OptId(2199023255593));
    QCOMPARE(crlf.displayText(), u"Working on it"_s);

    // A temporary message: the marker id is folded with the server -1.
    QCOMPARE(Message::markerIdToGlobal(12, -4), IDCodec::encode(12, -1));
    // Message 77 belongs to the primary server, so the marker id 12 passes through as it is.
    QCOMPARE(Message::markerIdToGlobal(12, 77), qint64(12));
}

// The getter column picks the method under test. Marker numbers are mapped by the id column, so
// the same text gives another result on another server.
void TstMarkers::idGetters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<OptId>("result");

    const QByteArray none;
    QTest::newRow("msg, primary") << u"msg"_s << u"CCMSG=12"_s << none << onPrimary << OptId(12);
    QTest::newRow("msg, server 3") << u"msg"_s << u"CCMSG=12"_s << none << 3 * two40 + 5 << OptId(3 * two40 + 12);
    // The first line with the marker decides. Its value is no number, so the answer is empty and
    // the valid second line is not tried.
    QTest::newRow("first matching line settles") << u"msg"_s << u"CCMSG=abc\nCCMSG=12"_s << none << onPrimary
                                                 << OptId();
    // The value runs to the end of the line, which makes it "5 CCSEEN=6" and no integer. The next
    // row finds the later marker on that line, so a getter does not need its marker at the line's
    // start.
    QTest::newRow("one marker per line") << u"msg"_s << u"CCMSG=5 CCSEEN=6"_s << none << onPrimary << OptId();
    QTest::newRow("seen on the same line") << u"seen"_s << u"CCMSG=5 CCSEEN=6"_s << none << onPrimary << OptId(6);
    // Around a value a no-break space counts as a blank, unlike in front of a marker line.
    QTest::newRow("blanks around the value") << u"msg"_s << u"x CCMSG= \u00A0 12\t"_s << none << onPrimary
                                             << OptId(12);
    QTest::newRow("plus sign") << u"msg"_s << u"CCMSG=+12"_s << none << onPrimary << OptId(12);
    // Negative numbers are returned as they are; adding the offset of server 2 would give a
    // different id.
    QTest::newRow("negative stays unfolded") << u"msg"_s << u"CCMSG=-7"_s << none << onServer2 << OptId(-7);
    QTest::newRow("int64 max") << u"msg"_s << u"CCMSG=9223372036854775807"_s << none << onPrimary
                               << OptId(std::numeric_limits<qint64>::max());
    QTest::newRow("int64 min") << u"msg"_s << u"CCMSG=-9223372036854775808"_s << none << onPrimary
                               << OptId(std::numeric_limits<qint64>::min());
    // One above the largest qint64 gives no answer; the value neither wraps round nor stops at the
    // maximum.
    QTest::newRow("overflow") << u"msg"_s << u"CCMSG=9223372036854775808"_s << none << onPrimary << OptId();
    QTest::newRow("point") << u"msg"_s << u"CCMSG=1.0"_s << none << onPrimary << OptId();
    QTest::newRow("blank inside") << u"msg"_s << u"CCMSG=1 2"_s << none << onPrimary << OptId();
    QTest::newRow("non-ASCII digits") << u"msg"_s << u"CCMSG=\u0661\u0662"_s << none << onPrimary << OptId();
    QTest::newRow("sign alone") << u"msg"_s << u"CCMSG=-"_s << none << onPrimary << OptId();
    QTest::newRow("no line") << u"msg"_s << u"hello"_s << none << onPrimary << OptId();
    // A CR is removed only together with a following LF. Left alone it stays in the value, and
    // "4\r" is not a number.
    QTest::newRow("CR without LF at the end is part of the value") << u"msg"_s << u"CCMSG=4\r"_s << none
                                                                  << onPrimary << OptId();

    // The "for" id in meta has two readings. While working is true it is the answer of
    // ccWorkingMsgId(); otherwise, also when working is absent, it is the answer of ccAnswersId().
    // The getter that does not own it falls back to its own marker in the text.
    const QByteArray working = R"({"working":true,"for":7})";
    const QByteArray idle = R"({"working":false,"for":7})";
    QTest::newRow("msg from meta, working") << u"msg"_s << u"CCFOR=9"_s << working << onServer2
                                            << OptId(2 * two40 + 7);
    QTest::newRow("for from text while working") << u"for"_s << u"CCFOR=9"_s << working << onServer2
                                                 << OptId(2 * two40 + 9);
    QTest::newRow("msg from text while idle") << u"msg"_s << u"CCMSG=3"_s << idle << onPrimary << OptId(3);
    QTest::newRow("msg none while idle without line") << u"msg"_s << u"x"_s << idle << onPrimary << OptId();
    QTest::newRow("for from meta while idle") << u"for"_s << u"x"_s << idle << onPrimary << OptId(7);
    QTest::newRow("for from meta without working") << u"for"_s << u"CCFOR=9"_s << QByteArray(R"({"for":7})")
                                                   << onPrimary << OptId(7);
    QTest::newRow("seen from meta") << u"seen"_s << u"CCSEEN=9"_s << QByteArray(R"({"seen":8})") << onServer2
                                    << OptId(2 * two40 + 8);
    QTest::newRow("start from meta") << u"start"_s << u"CCSTART=9"_s << QByteArray(R"({"start":4})") << onPrimary
                                     << OptId(4);
    // The meta object exists but has no start, so the text is used and 9 is mapped to server 2.
    QTest::newRow("start from text") << u"start"_s << u"CCSTART=9"_s << QByteArray("{}") << onServer2
                                     << OptId(2 * two40 + 9);
}

void TstMarkers::idGetters()
{
    QFETCH(QString, getter);
    QFETCH(QString, text);
    QFETCH(QByteArray, meta);
    QFETCH(qint64, id);
    const Message m = msg(text, meta, id);
    OptId got;
    // The final branch takes every other name, so a row for a further getter needs its own branch
    // here, or it would test ccWorkingStartId().
    if (getter == u"msg")
        got = m.ccWorkingMsgId();
    else if (getter == u"seen")
        got = m.ccSeenMsgId();
    else if (getter == u"for")
        got = m.ccAnswersId();
    else
        got = m.ccWorkingStartId();
    QTEST(got, "result");
}

void TstMarkers::contextTokens_data()
{
    using T = Message::ContextTokens;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<OptTokens>("result");
    // Fields missing from meta become 0: only ctx, the first number, and fresh, the third, are
    // given.
    QTest::newRow("meta") << u"CCTOK=1,2,3"_s << QByteArray(R"({"tok":{"ctx":5000,"fresh":3}})")
                          << OptTokens(T{5000, 0, 3, 0});
    // A ctx of 0 counts as no reading, so the marker in the text is used. Its three numbers leave
    // the fourth field at 0.
    QTest::newRow("meta ctx 0 hands over to the text") << u"CCTOK=10,20,30"_s << QByteArray(R"({"tok":{"ctx":0}})")
                                                       << OptTokens(T{10, 20, 30, 0});
    QTest::newRow("four integers") << u"CCTOK=10,20,30,40"_s << QByteArray() << OptTokens(T{10, 20, 30, 40});
    // Three or four numbers are needed. A line with two, or with five as in the next row, is
    // skipped and the search goes on, unlike the id getters.
    QTest::newRow("two then four") << u"CCTOK=1,2\nCCTOK=5,6,7,8"_s << QByteArray() << OptTokens(T{5, 6, 7, 8});
    QTest::newRow("five passed over") << u"CCTOK=1,2,3,4,5"_s << QByteArray() << OptTokens();
    // Pieces that are not numbers are dropped before counting, so 1, 3 and 4 move up and are read
    // as a line of three.
    QTest::newRow("one non-number of four") << u"CCTOK=1,x,3,4"_s << QByteArray() << OptTokens(T{1, 3, 4, 0});
    QTest::newRow("empty pieces and blanks") << u"CCTOK=, 1 ,,2,\t3,"_s << QByteArray() << OptTokens(T{1, 2, 3, 0});
    QTest::newRow("no line") << u"nothing"_s << QByteArray() << OptTokens();
}

void TstMarkers::contextTokens()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, meta);
    QTEST(msg(text, meta).ccContextTokens(), "result");
}

// Unlike the id getters, these skip a marker with an empty or blank value and try the next line. A
// value from the text is trimmed, a value from meta is returned untouched, and an empty string in
// meta counts as absent.
void TstMarkers::textGetters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<OptText>("result");
    QTest::newRow("empty value passed over") << u"model"_s << u"CCMODEL=\nCCMODEL= claude-opus-4-8 "_s
                                             << QByteArray() << OptText(u"claude-opus-4-8"_s);
    QTest::newRow("meta first, untrimmed") << u"model"_s << u"CCMODEL=x"_s << QByteArray(R"({"model":" m "})")
                                           << OptText(u" m "_s);
    QTest::newRow("empty meta hands over") << u"acct"_s << u"CCACCT=a@example.org"_s
                                           << QByteArray(R"({"acct":""})") << OptText(u"a@example.org"_s);
    QTest::newRow("blank value passed over") << u"eff"_s << u"CCEFF= \t\nCCEFF=max"_s << QByteArray()
                                             << OptText(u"max"_s);
    QTest::newRow("only empty values") << u"eff"_s << u"CCEFF="_s << QByteArray() << OptText();
    QTest::newRow("meta eff") << u"eff"_s << QString() << QByteArray(R"({"eff":"low"})") << OptText(u"low"_s);
}

void TstMarkers::textGetters()
{
    QFETCH(QString, getter);
    QFETCH(QString, text);
    QFETCH(QByteArray, meta);
    const Message m = msg(text, meta);
    const OptText got = getter == u"model" ? m.ccModel() : getter == u"acct" ? m.ccAccount() : m.ccEffort();
    QTEST(got, "result");
}

// All rows run on server 2, so each expected id carries 2 * 2^40, whether it comes from meta or
// from the text.
void TstMarkers::doneIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<QList<qint64>>("result");
    QTest::newRow("meta, mapped") << u"CCDONE=1"_s << QByteArray(R"({"done":[5,6]})")
                                  << QList<qint64>{2 * two40 + 5, 2 * two40 + 6};
    QTest::newRow("empty meta list hands over") << u"CCDONE=1"_s << QByteArray(R"({"done":[]})")
                                                << QList<qint64>{2 * two40 + 1};
    // Empty pieces and the x are dropped, while order and repeats stay: the result is 3, 4, 3 and
    // not a set.
    QTest::newRow("pieces, blanks, a non-number, duplicates")
        << u"CCDONE=,3 , x,,4,3"_s << QByteArray() << QList<qint64>{2 * two40 + 3, 2 * two40 + 4, 2 * two40 + 3};
    // The first marker line settles the list even when it is empty, so the 7 below is not read.
    QTest::newRow("empty value settles") << u"CCDONE=\nCCDONE=7"_s << QByteArray() << QList<qint64>{};
    QTest::newRow("no line") << u"x"_s << QByteArray() << QList<qint64>{};
}

void TstMarkers::doneIds()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, meta);
    QTEST(msg(text, meta, onServer2).ccDoneIds(), "result");
}

// A flag is on when the value, after leading blanks, starts with the character 1. It is not read
// as a number, so 10 is on and 01 is off.
void TstMarkers::flags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("chrome");
    QTest::addColumn<bool>("shot");
    QTest::newRow("10 is on") << u"CCCHROME=10"_s << true << false;
    QTest::newRow("blank then 1") << u"CCCHROME= 1\nCCSHOT=1"_s << true << true;
    QTest::newRow("01 is off") << u"CCCHROME=01"_s << false << false;
    QTest::newRow("first line settles") << u"CCSHOT=0\nCCSHOT=1"_s << false << false;
    QTest::newRow("empty value") << u"CCCHROME=\nCCCHROME=1"_s << false << false;
    // With the accent joined to it, the first character is no longer a plain 1.
    QTest::newRow("1 joined to a mark") << u"CCCHROME=1\u0301"_s << false << false;
    QTest::newRow("none") << u"x"_s << false << false;
}

void TstMarkers::flags()
{
    QFETCH(QString, text);
    // The meta has neither flag, which shows that its presence alone does not stop the text from
    // being read.
    const Message m = msg(text, R"({"working":true})");
    QTEST(m.ccChromeActive(), "chrome");
    QTEST(m.ccScreenshotActive(), "shot");
}

// --- deploy line --------------------------------------------------------------------

void TstMarkers::deployTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptDeploy>("target");

    const OptDeploy none;
    const DeployTarget build7{u"app"_s, u"https://app.example.org/b/7"_s, u"Build 7"_s};
    const QString json7 = u"{\"url\":\"https://app.example.org/b/7\",\"kind\":\"app\",\"label\":\"Build 7\"}"_s;
    QTest::newRow("same line") << u"Shipped.\n[DEPLOY] "_s + json7 << OptDeploy(build7);
    // When nothing follows the marker on its line, the object is taken from the next line that is
    // not empty, and lines after it do no harm.
    QTest::newRow("next line") << u"Shipped.\n[DEPLOY]\n\n"_s + json7 + u"\nmore"_s << OptDeploy(build7);
    QTest::newRow("CR LF lines") << u"Shipped.\r\n[DEPLOY]\r\n"_s + json7 + u"\r\n"_s << OptDeploy(build7);
    // The single blank after the marker already counts as content, so the line below is not looked
    // at and there is no target.
    QTest::newRow("blank on the marker line") << u"[DEPLOY] \n"_s + json7 << none;
    // The rest of the line must be one JSON object and nothing else.
    QTest::newRow("text after the object") << u"[DEPLOY] "_s + json7 + u" ok"_s << none;
    QTest::newRow("not an object") << u"[DEPLOY] [1]"_s << none;
    QTest::newRow("nothing after the marker") << u"[DEPLOY]\n\n"_s << none;
    QTest::newRow("url not a string") << u"[DEPLOY] {\"url\":5}"_s << none;
    QTest::newRow("no url") << u"[DEPLOY] {\"kind\":\"app\"}"_s << none;
    QTest::newRow("url with a space") << u"[DEPLOY] {\"url\":\"https://a.example.org/a b\"}"_s << none;
    QTest::newRow("url with a bar") << u"[DEPLOY] {\"url\":\"https://a.example.org/a|b\"}"_s << none;
    QTest::newRow("url with <") << u"[DEPLOY] {\"url\":\"https://a.example.org/<b>\"}"_s << none;
    QTest::newRow("url with an ellipsis") << u"[DEPLOY] {\"url\":\"https://a.example.org/\u2026\"}"_s << none;
    // The host needs a dot, so localhost is refused while the IPv4 address further down passes.
    QTest::newRow("host without a dot") << u"[DEPLOY] {\"url\":\"http://localhost:8080/\"}"_s << none;
    // With a single slash the name is parsed as a path, which leaves the host empty.
    QTest::newRow("no host") << u"[DEPLOY] {\"url\":\"https:/a.example.org\"}"_s << none;
    QTest::newRow("ftp") << u"[DEPLOY] {\"url\":\"ftp://a.example.org/\"}"_s << none;
    QTest::newRow("javascript") << u"[DEPLOY] {\"url\":\"javascript:alert(1)\"}"_s << none;
    QTest::newRow("no scheme") << u"[DEPLOY] {\"url\":\"a.example.org/x\"}"_s << none;
    // The scheme is compared without regard to case, but the address is returned as written, apart
    // from the outer blanks. The kind must be exactly "app", so "App" becomes "web", and an empty
    // label becomes no label.
    QTest::newRow("upper-case scheme kept as written, blank-trimmed")
        << u"[DEPLOY] {\"url\":\" HTTPS://A.Example.org/%7Ex \",\"kind\":\"App\",\"label\":\"\"}"_s
        << OptDeploy(DeployTarget{u"web"_s, u"HTTPS://A.Example.org/%7Ex"_s, std::nullopt});
    // A kind or label of the wrong type falls back to its default and does not cost the target;
    // only the url is required.
    QTest::newRow("dotted IPv4 host") << u"[DEPLOY] {\"url\":\"http://10.0.0.2/\",\"kind\":1,\"label\":7}"_s
                                      << OptDeploy(DeployTarget{u"web"_s, u"http://10.0.0.2/"_s, std::nullopt});
    QTest::newRow("label kept untrimmed") << u"x [DEPLOY]{\"url\":\"https://a.example.org\",\"label\":\" L \"}"_s
                                          << OptDeploy(DeployTarget{u"web"_s, u"https://a.example.org"_s, u" L "_s});
    // A port above 65535 makes the whole address invalid for QUrl.
    QTest::newRow("invalid url") << u"[DEPLOY] {\"url\":\"https://a.example.org:99999999/\"}"_s << none;
    QTest::newRow("no marker") << json7 << none;
}

void TstMarkers::deployTarget()
{
    QFETCH(QString, text);
    QTEST(msg(text).deployTarget(), "target");
}

// --- hostile texts --------------------------------------------------------------------

void TstMarkers::hostileTextsGiveAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptId>("working");
    QTest::addColumn<qsizetype>("shownSize");

    // 1048576 characters without CC or a deploy marker, so the text must come back at full length.
    QString longLine(1 << 20, u'x');
    QTest::newRow("1 MB without a line break") << longLine << OptId() << qsizetype(1 << 20);

    QString manyLines;
    manyLines.reserve(100000 * 12);
    for (int i = 0; i < 100000; ++i)
        manyLines += (i % 2 ? u"CCMSG=12\n"_s : u"word\n"_s);
    // The 50000 kept lines have four letters each. Joined again with line breaks they take 5
    // characters apiece, less one for the missing last break: 249999.
    QTest::newRow("100 000 lines") << manyLines << OptId(12) << qsizetype(50000 * 5 - 1);

    // High and low halves alternate with CC between them, so no two ever form a valid pair. The
    // leading "note" keeps this from being a marker line, and the whole text is shown.
    QString surrogates = u"note CCMSG="_s;
    for (int i = 0; i < 1000; ++i)
        surrogates += QChar(i % 2 ? 0xDC00 : 0xD800) + u"CC"_s;
    QTest::newRow("lone surrogates") << surrogates << OptId() << surrogates.size();

    // The 5 is joined on separately because "\0" directly before a digit would be read as a longer
    // octal escape. The NUL characters make the value no number, yet both lines are still marker
    // lines and hidden, so nothing is shown.
    const QString nul = QString(u"CCSEEN=1\0\nCCMSG=\0"_s) + QChar(0) + u"5"_s;
    QTest::newRow("NUL") << nul << OptId() << qsizetype(0);

    // Zero-width joiners tie 20001 emoji into a single visible character of 100002 code units, a
    // hard case for code that steps character by character. The marker line after it must still be
    // found; with its line break it accounts for the 8 units taken off.
    QString emoji = u"\U0001F510"_s;
    for (int i = 0; i < 20000; ++i)
        emoji += u"\u200D\U0001F468\U0001F3FD"_s;
    emoji += u"\nCCMSG=3"_s;
    QTest::newRow("long emoji sequence") << emoji << OptId(3) << emoji.size() - 8;

    // The A and its 100000 accents count as one letter, well within the limit of eight, so this is
    // a marker line and is hidden along with the second one.
    QString combining = u"CCA"_s + QString(100000, QChar(0x0301)) + u"=1\nCCMSG=4"_s;
    QTest::newRow("key of one letter and many marks") << combining << OptId(4) << qsizetype(0);
}

void TstMarkers::hostileTextsGiveAnswers()
{
    QFETCH(QString, text);
    // A primary id keeps the marker numbers unchanged, so the rows can expect plain 12, 3 and 4.
    const Message m = msg(text, {}, onPrimary);
    QTEST(m.ccWorkingMsgId(), "working");
    QTEST(m.displayText().size(), "shownSize");
    // Every other reading answers without failing.
    (void)m.isCCControl();
    (void)m.isCCWorking();
    (void)m.isDecisionPrompt();
    (void)m.isPriority();
    (void)m.isSystemNote();
    (void)m.deployTarget();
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
}

// Runs with a QCoreApplication and needs no display. The moc include below is required because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstMarkers)
#include "tst_markers.moc"
