// The agent control channel against the local chat server and its simulated
// agent host: carriers, reply matching, preference pushes with their owed
// replay, the read-back and the model catalogue.
#include "RecordingNotifier.h"
#include "SignInTestKit.h"

#include "LocalServer.h"
#include "agent/ControlChannel.h"
#include "core/Service.h"

#include "models/IDCodec.h"
#include "util/Timing.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace SignInTest;

namespace {

// The literal is split because C is a hex digit: written in one piece, the escape would run on as
// \x02CCC. The JSON of a control message follows the prefix directly.
const QString kPrefix = QStringLiteral("\x02" "CCCTL");

QString baseText(const LocalServer &s)
{
    QString t = s.baseUrl().toString();
    if (t.endsWith('/'))
        t.chop(1);
    return t;
}

// Starts a server on a free loopback port and ends the program if that fails, as no test can go on
// without it. The first ids can be moved so that a second server's raw ids do not coincide with
// those of the primary one.
std::unique_ptr<LocalServer> makeServer(qint64 firstUser = 1, qint64 firstChat = 10001, qint64 firstMsg = 1000001)
{
    LocalServer::Options o;
    o.timeScale = 0;
    o.firstUserId = firstUser;
    o.firstChatId = firstChat;
    o.firstMessageId = firstMsg;
    auto s = std::make_unique<LocalServer>(o);
    const QString err = s->start(QStringLiteral("127.0.0.1"), 0);
    if (!err.isEmpty())
        qFatal("local server: %s", qPrintable(err));
    return s;
}

// Control requests the app posted on a server, in order, as JSON objects; with
// the raw text too when asked.
QList<QJsonObject> controlRequests(const LocalServer &s, QStringList *texts = nullptr, QList<qint64> *carriers = nullptr)
{
    QList<QJsonObject> out;
    // Logged paths have no leading slash and no query, so api/chats/10001/messages matches and
    // captures 10001, the conversation that carried the request.
    static const QRegularExpression path(QStringLiteral("^api/chats/(\\d+)/messages$"));
    for (const auto &e : s.requestLog()) {
        if (e.event != QLatin1String("request") || e.method != "POST")
            continue;
        const auto match = path.match(e.path);
        if (!match.hasMatch())
            continue;
        const QString text = QJsonDocument::fromJson(e.body).object().value("text").toString();
        if (!text.startsWith(kPrefix))
            continue;
        out << QJsonDocument::fromJson(text.mid(kPrefix.size()).toUtf8()).object();
        // The lists grow together, so texts and carriers at one index belong to the request at the
        // same index. They are appended to, not emptied first: a caller that uses a list twice has
        // to clear it.
        if (texts)
            *texts << text;
        if (carriers)
            *carriers << match.captured(1).toLongLong();
    }
    return out;
}

// Counts the reads of a conversation's newest page. The limit is looked up in the target because
// the path carries no query.
int reads(const LocalServer &s, qint64 chat)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == "GET"
            && e.path == QStringLiteral("api/chats/%1/messages").arg(chat) && e.target.contains("limit=50"))
            ++n;
    return n;
}

// The path has to match as a whole: counting "api/chats" leaves out posts to
// api/chats/10001/messages, so it gives the number of conversations asked for.
int posts(const LocalServer &s, const QString &p)
{
    int n = 0;
    for (const auto &e : s.requestLog())
        if (e.event == QLatin1String("request") && e.method == "POST" && e.path == p)
            ++n;
    return n;
}

// The primary server with the user ann, a bot user and the agent user; A is a
// direct conversation of ann and the bot. The store is signed in and resynced.
struct Primary {
    // The order of the members matters. They are initialised from top to bottom, so the server
    // exists before users are added to it, and destroyed from bottom to top, so the store goes
    // before the server it talks to and the installation it came from.
    Installation inst;
    std::unique_ptr<LocalServer> server = makeServer();
    qint64 ann = server->addUser(QStringLiteral("ann"));
    qint64 bot = server->addUser(QStringLiteral("bot"), true);
    qint64 agent = server->addUser(QStringLiteral("claude"));
    qint64 A = 0;
    std::unique_ptr<Store> store;

    Primary()
    {
        server->setAgentUser(agent);
        A = server->createDirect(ann, bot);
        store = inst.start();
        store->setServerURLString(baseText(*server));
        store->setToken(server->tokenFor(ann));
        QCoro::waitFor(store->resync());
        // Cleared last, so that the counts in the tests start at zero and leave out the requests
        // of the sign-in.
        server->clearLogs();
    }
    // The simulated agent host inside the server. The reference belongs to the server and must not
    // be kept longer than it.
    localserver::ControlChannel &runner() { return *server->service().module<localserver::ControlChannel>(); }
};

} // namespace

// The tests call the store and look at both ends: the server's request log shows what was sent,
// the store's state what was made of the reply. Runner switches shape the replies: "never" keeps
// the host silent, "raw" sends the given text with the request's id in place of $ID. A push can
// thus end answered, refused or unanswered, and the store has to keep these three apart.
class TstAgentControl : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Timing is shared by the whole process, so it is set again before each test. 75 polls 3
        // ms apart give up after about 225 ms of waiting, plus the time of the reads.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    void cleanup()
    {
        // Runs after a failed test too, so a test may change these values freely. At 400 ms, 75
        // polls come to 30 seconds.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // An answered push: stored, saved, optimistic, not owed; the request's exact keys.
    void pushAnswered()
    {
        Primary p;
        QVERIFY(p.store->me());
        QVERIFY(p.store->isBotUser(p.bot));
        QVERIFY(QCoro::waitFor(p.store->updateCCEffort(p.A, Config::CCEffort::high)));
        // The enumerator is wrapped in its class so that both sides of QCOMPARE have the same
        // type.
        QCOMPARE(p.store->ccEffort(p.A), Config::CCEffort(Config::CCEffort::high));
        // The saved form is one flat array in which the key is followed by its value: for
        // conversation 10001 it reads [10001,"high"].
        QCOMPARE(p.inst.defaults().value("ccEfforts").toByteArray(),
                 QByteArray(QStringLiteral("[%1,\"high\"]").arg(p.A).toUtf8()));
        const auto optimistic = p.store->ccOptimisticEffort().value(p.A);
        QCOMPARE(optimistic.value, Config::CCEffort(Config::CCEffort::high));
        qint64 last = 0;
        // Leaves the id of the last message with a positive id, or 0 if there is none. The
        // optimistic value has to carry this id as the point from which it holds.
        for (const auto &m : p.store->messages().value(p.A))
            if (m.id > 0)
                last = m.id;
        QCOMPARE(optimistic.sinceMsgId, last);
        QVERIFY(!p.store->pendingPrefSync().contains(p.A));
        QCOMPARE(p.store->ccBadgeEffort(p.A), Config::CCEffort(Config::CCEffort::high));

        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 1);
        const QStringList keys = sent[0].keys();
        // Compared as sets, so the order is of no account, but a missing key fails as well as one
        // too many.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{"id", "op", "kind", "path", "effort", "chatId"}));
        QCOMPARE(sent[0].value("op").toString(), QStringLiteral("seteffort"));
        QCOMPARE(sent[0].value("kind").toString(), QStringLiteral("q"));
        QCOMPARE(sent[0].value("path").toString(), QString());
        QCOMPARE(sent[0].value("effort").toString(), QStringLiteral("high"));
        QCOMPARE(sent[0].value("chatId").toInteger(), p.A);
    }

    // A silent runner: owed after exactly 75 reads; the set survives a restart and
    // the replay pushes all four values, defaults included.
    void silentRunnerAndReplay()
    {
        Primary p;
        // The empty op ties the switch to no single operation, so whatever the store asks goes
        // unanswered.
        p.server->setRunnerSwitch({.op = "", .mode = "never"});
        // Comes back once the polls are used up. The choice itself is kept; what is owed is
        // telling the host.
        QVERIFY(!QCoro::waitFor(p.store->updateCCEffort(p.A, Config::CCEffort::high)));
        const qint64 carrier = *p.store->claudeControlChatId();
        // The reads go to the carrier conversation and not to A, whose preference is pushed.
        QCOMPARE(reads(*p.server, carrier), 75);
        QVERIFY(p.store->pendingPrefSync().contains(p.A));
        const QVariantList saved = p.inst.defaults().value("ccPendingPrefSync").toList();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].toLongLong(), p.A);

        // The first store has to be gone before the next one starts on the same installation. The
        // new one then knows of the debt from the saved settings alone, which is checked before it
        // has connected.
        p.store.reset();
        p.server->clearRunnerSwitches();
        p.server->clearLogs();
        auto again = p.inst.start();
        QVERIFY(again->pendingPrefSync().contains(p.A));
        again->setServerURLString(baseText(*p.server));
        again->setToken(p.server->tokenFor(p.ann));
        // The next primary connection: first pong, resynchronisation, then the replay.
        again->connectWS();
        QTRY_VERIFY(again->pendingPrefSync().isEmpty());
        const auto sent = controlRequests(*p.server);
        // One owed conversation costs four requests in a fixed order: permission, effort, model,
        // chrome. Effort alone was chosen here, so the others carry their defaults: "ask", an
        // empty model and true.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent[0].value("op").toString(), QStringLiteral("setperm"));
        QCOMPARE(sent[0].value("perm").toString(), QStringLiteral("ask"));
        QCOMPARE(sent[1].value("op").toString(), QStringLiteral("seteffort"));
        QCOMPARE(sent[1].value("effort").toString(), QStringLiteral("high"));
        QCOMPARE(sent[2].value("op").toString(), QStringLiteral("setmodel"));
        // Compared as a JSON value because a missing key gives Undefined, which differs from an
        // empty string; toString() would make the two look alike.
        QCOMPARE(sent[2].value("model"), QJsonValue(QString()));
        QCOMPARE(sent[3].value("op").toString(), QStringLiteral("setchrome"));
        QCOMPARE(sent[3].value("chrome"), QJsonValue(true));
        QVERIFY(again->pendingPrefSync().isEmpty());

        // Nothing owed: nothing pushed.
        p.server->clearLogs();
        // Awaited to its end, so the empty log below means that there was nothing to send and not
        // that it was still to come.
        QCoro::waitFor(again->replayPendingPrefs());
        QVERIFY(controlRequests(*p.server).isEmpty());
    }

    // {"ok": false}: unsupported, not owed, and the read-back is skipped from then on.
    void unsupportedRunner()
    {
        Primary p;
        // A refusal and silence both make the push return false, but they leave different marks:
        // silence is owed and replayed later, a refusal marks the conversation as unsupported and
        // is not tried again by the replay.
        p.server->setRunnerSwitch({.op = "seteffort", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":false})"});
        QVERIFY(!QCoro::waitFor(p.store->updateCCEffort(p.A, Config::CCEffort::low)));
        QVERIFY(p.store->ccPrefsUnsupported().contains(p.A));
        QVERIFY(!p.store->pendingPrefSync().contains(p.A));
        p.server->clearLogs();
        QCoro::waitFor(p.store->ccSyncPrefs(p.A));
        QVERIFY(controlRequests(*p.server).isEmpty());
        // "ok": 1 counts as true.
        p.server->setRunnerSwitch({.op = "setchrome", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":1})"});
        // Conversation A is still marked as unsupported from above, yet this push is sent and
        // succeeds: the mark holds back the read-back, not the user's own choices.
        QVERIFY(QCoro::waitFor(p.store->updateCCChrome(p.A, false)));
    }

    // The read-back adopts the reply's values; the catalogue follows the host's list.
    void readBackAndCatalogue()
    {
        Primary p;
        QCOMPARE(p.store->defaultModelId(), QStringLiteral("claude-fable-5"));
        QCOMPARE(p.store->defaultModelName(), QStringLiteral("Claude Fable 5"));
        // A second bot gives a conversation for which no preference has been chosen, so what is
        // found there later comes from the reply. The resync makes the store aware of it.
        const qint64 bot2 = p.server->addUser(QStringLiteral("bot2"), true);
        const qint64 A2 = p.server->createDirect(p.ann, bot2);
        QCoro::waitFor(p.store->resync());
        // The reply mixes good and odd values: the unknown effort "turbo" becomes medium, "full"
        // becomes dangerous, and chrome 0 counts as false. An empty model is stored as a choice,
        // whereas an empty workdir is not stored at all.
        p.server->setRunnerSwitch(
            {.op = "getprefs", .mode = "raw",
             .raw = R"({"id":"$ID","kind":"r","ok":true,"effort":"turbo","perm":"full","model":"","workdir":"","chrome":0,"chromeUsed":true})"});
        // Two of the four entries survive. Those without an id or with an empty one are dropped,
        // and claude-opus-y, which has no name, is shown under its id. The entry for the inherited
        // default is put in front, which makes three.
        p.runner().models = QJsonArray{QJsonObject{{"id", "claude-sonnet-x"}, {"name", "S"}},
                                       QJsonObject{{"id", "claude-opus-y"}}, QJsonObject{{"name", "no id"}},
                                       QJsonObject{{"id", ""}, {"name", "empty"}}};
        QCoro::waitFor(p.store->ccSyncPrefs(A2));
        QCOMPARE(p.store->ccEfforts().value(A2), Config::CCEffort(Config::CCEffort::medium));
        // value() gives a default-built effort for a missing key, so this check is needed to show
        // that one was really stored.
        QVERIFY(p.store->ccEfforts().contains(A2));
        QCOMPARE(p.store->ccPermissions().value(A2), Config::CCPermission(Config::CCPermission::dangerous));
        // The store's own ccModelChoice takes a conversation and hides the map of the same name in
        // StoreState; the qualified name reaches the map.
        QVERIFY(p.store->StoreState::ccModelChoice().contains(A2));
        QCOMPARE(p.store->ccModelChoice(A2), QString());
        // The fallback is true, so false can come from nothing but a stored value.
        QCOMPARE(p.store->ccChrome().value(A2, true), false);
        QVERIFY(!p.store->ccWorkdirs().contains(A2));
        QCOMPARE(p.store->ccWorkdir(A2), std::nullopt);
        QVERIFY(p.store->ccChromeUsedChats().value(A2));
        const QList<Config::CCModelInfo> expected{{"", "Default (inherit)"}, {"claude-sonnet-x", "S"},
                                                  {"claude-opus-y", "claude-opus-y"}};
        QCOMPARE(p.store->availableModels(), expected);
        // The default follows the new list, and not by position: claude-sonnet-x stands before
        // claude-opus-y.
        QCOMPARE(p.store->defaultModelId(), QStringLiteral("claude-opus-y"));
        // A chosen id that is not in the catalogue is added at the end under its own id, so the
        // picker can show it. The empty id is already there as the inherited default, so the count
        // stays at three.
        QCOMPARE(p.store->modelPickerOptions("x/y").last(), (Config::CCModelInfo{"x/y", "x/y"}));
        QCOMPARE(p.store->modelPickerOptions("").size(), 3);

        // Lists the catalogue cannot take leave it as it was.
        for (const QJsonValue &bad : {QJsonValue(QJsonArray{}), QJsonValue(QJsonArray{QJsonObject{{"name", "n"}}}),
                                      QJsonValue(QJsonArray{1, 2}), QJsonValue(QJsonObject{})}) {
            p.runner().models = QJsonArray();
            // The four bad lists are an empty array, an entry without an id, numbers in place of
            // objects, and an object in place of the array. QJsonDocument takes an array or an
            // object, hence the two branches.
            p.server->setRunnerSwitch(
                {.op = "models", .mode = "raw",
                 .raw = QStringLiteral(R"({"id":"$ID","kind":"r","ok":true,"models":%1})")
                            .arg(QString::fromUtf8(bad.isArray() ? QJsonDocument(bad.toArray()).toJson(QJsonDocument::Compact)
                                                                 : QJsonDocument(bad.toObject()).toJson(QJsonDocument::Compact)))});
            QCoro::waitFor(p.store->loadAvailableModels(A2));
            // Compared after each bad list, so one that empties the catalogue is caught at once
            // and not covered up by the next.
            QCOMPARE(p.store->availableModels(), expected);
        }
    }

    // Choices made while the read-back is on its way (here: while the model list is read)
    // are newer than its answer and stay; the fields the user left alone are adopted.
    void choiceDuringReadBackStays()
    {
        Primary p;
        p.server->setRunnerSwitch(
            {.op = "getprefs", .mode = "raw",
             .raw = R"({"id":"$ID","kind":"r","ok":true,"effort":"low","perm":"full","model":"claude-host","chrome":0})"});
        p.server->setRunnerSwitch({.op = "models", .delayMs = 300, .realTime = true});
        // 75 polls of 3 ms would end after about 225 ms, before the model list delayed by 300 ms
        // has come. 1000 polls allow about 3 seconds.
        Timing::instance().ccReplyPolls = 1000;  // still waiting when the answer comes, however fast the polls
        bool done = false;
        [&]() -> QCoro::Task<> {
            co_await p.store->ccSyncPrefs(p.A);
            done = true;
        }();
        const auto asked = [&](const char *op) {
            const auto sent = controlRequests(*p.server);
            return std::any_of(sent.cbegin(), sent.cend(), [op](const QJsonObject &r) { return r.value("op") == QLatin1String(op); });
        };
        // Once the model list has been asked for, the read-back is under way and has not finished;
        // the check on done below confirms it. Choices made earlier or later would not test the
        // overlap.
        QTRY_VERIFY(asked("models"));
        QVERIFY(!done);
        QVERIFY(QCoro::waitFor(p.store->updateCCEffort(p.A, Config::CCEffort::high)));
        // True is what chrome is by default, but choosing it still counts as a choice: the 0 in
        // the reply must not replace it.
        QVERIFY(QCoro::waitFor(p.store->updateCCChrome(p.A, true)));
        QTRY_VERIFY(done);
        QCOMPARE(p.store->ccEffort(p.A), Config::CCEffort(Config::CCEffort::high));
        QCOMPARE(p.store->ccChrome().value(p.A), true);
        // Permission and model were not touched meanwhile, so "full" and "claude-host" are taken
        // from the same reply whose effort and chrome were passed over.
        QCOMPARE(p.store->ccPermissions().value(p.A), Config::CCPermission(Config::CCPermission::dangerous));
        QCOMPARE(p.store->ccModelChoice(p.A), QStringLiteral("claude-host"));
    }

    // Wire form; malformed replies and foreign senders are skipped; a flood after the
    // reply pushes it out of the newest 50.
    void wireFormAndLostReplies()
    {
        Primary p;
        const qint64 person = p.server->addUser(QStringLiteral("hal"));
        p.server->setRunnerSwitch({.op = "", .mode = "never"});
        // With the runner silent, this handler plays the agent host and answers from inside the
        // signal, so the replies are stored right after the request.
        connect(p.server.get(), &LocalServer::messageStored, this, [&](qint64 chatId, qint64 messageId) {
            const QString text = p.server->message(messageId).value("text").toString();
            const auto req = QJsonDocument::fromJson(text.mid(kPrefix.size()).toUtf8()).object();
            // Lets nothing but requests through. The handler's own posts are not of kind "q", so
            // they cannot set it off again.
            if (!text.startsWith(kPrefix) || req.value("kind").toString() != QLatin1String("q"))
                return;
            const QString id = req.value("id").toString();
            p.server->postMessage(chatId, p.bot, kPrefix + "[1,2]");
            p.server->postMessage(chatId, p.bot, kPrefix + QStringLiteral(R"({"id":"%1","kind":1,"ok":false})").arg(id));
            // The unusable replies are an array, one whose kind is a number, and one from a
            // person. The last two carry the right id and ok false, so taking either would fail
            // the push and mark A as unsupported. The bot's reply at the end is the one that
            // counts.
            p.server->postMessage(chatId, person, kPrefix + QStringLiteral(R"({"id":"%1","kind":"r","ok":false})").arg(id));
            p.server->postMessage(chatId, p.bot, kPrefix + QStringLiteral(R"({"id":"%1","kind":"r","ok":true})").arg(id));
        });
        QVERIFY(QCoro::waitFor(p.store->updateCCModel(p.A, QStringLiteral("vendor/model-x"))));
        QStringList texts;
        const auto sent = controlRequests(*p.server, &texts);
        QCOMPARE(sent.size(), 1);
        // Checked on the raw text, because parsing would undo the escaped slash and drop the
        // blanks. The wire form is compact JSON in which "/" is written as "\/".
        QVERIFY(texts[0].contains(QStringLiteral(R"("model":"vendor\/model-x")")));
        QVERIFY(!texts[0].contains(' '));
        QCOMPARE(sent[0].value("op").toString(), QStringLiteral("setmodel"));
        // Ids are UUIDs in upper case and without braces.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(sent[0].value("id").toString()).hasMatch());
        QVERIFY(!p.store->ccPrefsUnsupported().contains(p.A));
        QCOMPARE(p.store->ccOptimisticModel().value(p.A).value, QStringLiteral("vendor/model-x"));
        QCOMPARE(p.store->ccBadgeModelId(p.A), QStringLiteral("vendor/model-x"));
        // The handler has to go before the next part, where the runner answers by itself and a
        // second answer would blur the result.
        disconnect(p.server.get(), &LocalServer::messageStored, this, nullptr);

        p.server->clearRunnerSwitches();
        // 60 messages after the reply are more than the 50 that a read returns, so a read made
        // after the flood no longer contains it. The push then ends as with a silent host: false
        // and owed.
        p.server->setRunnerSwitch({.op = "", .flood = 60, .floodAfter = true});
        QVERIFY(!QCoro::waitFor(p.store->updateCCEffort(p.A, Config::CCEffort::max)));
        QVERIFY(p.store->pendingPrefSync().contains(p.A));
    }

    // A push still waiting at logout ends false, marks nothing and polls no more.
    void pushCutByLogout()
    {
        Primary p;
        p.server->setRunnerSwitch({.op = "", .mode = "never"});
        // At 20 ms the 75 polls take about 1.5 seconds, which leaves time to log out in the
        // middle.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(20);
        auto task = p.store->updateCCEffort(p.A, Config::CCEffort::high);
        // The carrier is unknown until the push has found or made it, so it is tested before it is
        // used. Two reads show that the push is in its polling and no longer in its preparation.
        QTRY_VERIFY(p.store->claudeControlChatId() && reads(*p.server, *p.store->claudeControlChatId()) >= 2);
        const qint64 carrier = *p.store->claudeControlChatId();
        p.store->logout();
        QVERIFY(!QCoro::waitFor(std::move(task)));
        const int after = reads(*p.server, carrier);
        // Fewer than 75 reads mean that the logout ended the wait and not the limit on polls.
        QVERIFY(after < 75);
        QVERIFY(!p.store->pendingPrefSync().contains(p.A));
        QVERIFY(!p.store->ccPrefsUnsupported().contains(p.A));
        // 100 ms is five poll intervals, enough for a poll that goes on to show up in the count.
        QTest::qWait(100);
        QCOMPARE(reads(*p.server, carrier), after);
        QCOMPARE(p.store->ccEfforts().value(p.A), Config::CCEffort(Config::CCEffort::high));  // the choice stays
    }

    // The primary carrier: made once, reused, forgotten with its conversation and at logout.
    void primaryCarrier()
    {
        Primary p;
        QVERIFY(QCoro::waitFor(p.store->ccRequest("models", "")));
        // The first request has to create the conversation with one post to api/chats. The count
        // is still 1 after the second request, which uses the id the store remembers.
        QCOMPARE(posts(*p.server, "api/chats"), 1);
        const qint64 carrier = *p.store->claudeControlChatId();
        QVERIFY(QCoro::waitFor(p.store->ccRequest("models", "")));
        QCOMPARE(posts(*p.server, "api/chats"), 1);
        QList<qint64> carriers;
        controlRequests(*p.server, nullptr, &carriers);
        QCOMPARE(carriers, (QList<qint64>{carrier, carrier}));

        // This drops what the store remembers, not the conversation. The next request finds it in
        // the list and gets the same id.
        p.store->forgetControlCarrier(carrier);
        QCOMPARE(p.store->claudeControlChatId(), std::nullopt);
        QVERIFY(QCoro::waitFor(p.store->ccRequest("models", "")));
        QCOMPARE(*p.store->claudeControlChatId(), carrier);  // found in the list again

        // No client: absent at once, nothing sent.
        p.server->clearLogs();
        // Forgotten first, so the request below has neither a carrier nor a client to fall back
        // on.
        p.store->forgetControlCarrier(carrier);
        p.store->setToken(std::nullopt);
        p.store->setServerURLString(QString());
        QCOMPARE(QCoro::waitFor(p.store->ccRequest("models", "")), std::nullopt);
        QVERIFY(controlRequests(*p.server).isEmpty());
    }

    // Requests started together while there is no carrier: one asks the server
    // for the conversation, the others wait for its answer and use it. A first
    // attempt that fails leaves the next waiter to ask again.
    void carrierAskedForOnce()
    {
        Primary p;
        // The delay of 200 ms keeps the creation open while the other two requests start, so they
        // meet a question already asked and not a finished carrier.
        p.server->addFault({.method = "POST", .path = QStringLiteral("api/chats"), .delayMs = 200, .after = true});
        // The tasks start when they are called and run up to their first wait. Holding them in a
        // vector lets the three overlap before one is awaited.
        std::vector<QCoro::Task<std::optional<QJsonObject>>> requests;
        for (int i = 0; i < 3; ++i)
            requests.push_back(p.store->ccRequest("models", ""));
        for (auto &r : requests)
            QVERIFY(QCoro::waitFor(r));
        QCOMPARE(posts(*p.server, "api/chats"), 1);
        const qint64 carrier = *p.store->claudeControlChatId();
        QList<qint64> carriers;
        controlRequests(*p.server, nullptr, &carriers);
        QCOMPARE(carriers, (QList<qint64>{carrier, carrier, carrier}));
        int saved = 0;
        // isSavedMessages gives a bool that adds 0 or 1, so this counts the conversations that can
        // serve as carrier. Two would mean that the requests had raced.
        for (const auto &c : p.store->chats())
            saved += p.store->isSavedMessages(c);
        QCOMPARE(saved, 1);

        // The first creation fails: the next request in line asks again.
        Primary q;
        // A fresh installation, because the first one has its carrier already. The delay of 100 ms
        // lets the second call queue up behind the first before that one fails.
        q.server->addFault({.method = "POST", .path = QStringLiteral("api/chats"), .status = 500,
                            .body = R"({"error":"busy"})", .delayMs = 100});
        auto first = q.store->ensureClaudeControlChat();
        auto second = q.store->ensureClaudeControlChat();
        // The failure belongs to the caller that asked: it gets nothing and does not try again.
        // The second caller sends its own post, which makes two in the log.
        QCOMPARE(QCoro::waitFor(first), std::nullopt);
        const auto made = QCoro::waitFor(second);
        QVERIFY(made);
        QCOMPARE(posts(*q.server, "api/chats"), 2);
        QCOMPARE(q.store->claudeControlChatId(), made);
    }

    // An extra server: a request naming one of its conversations goes there with the
    // raw id; with no carrier conversation nothing is sent; only the user or a bot answers.
    void extraServerCarriers()
    {
        Primary p;
        // The ids start at 500, 70 and 9000000, well away from those of the primary server, so a
        // raw id sent to the wrong server would stand out.
        auto X = makeServer(500, 70, 9000000);
        const qint64 annX = X->addUser(QStringLiteral("ann"));
        const qint64 botX = X->addUser(QStringLiteral("b2"), true);
        const qint64 hal = X->addUser(QStringLiteral("hal"));
        const qint64 G = X->createGroup(QStringLiteral("G"), annX, {annX, hal, botX});
        ServerProfile prof;
        prof.serverId = 2;
        prof.name = QStringLiteral("x");
        prof.url = baseText(*X);
        prof.secret = QStringLiteral("s");
        p.store->setExtraServers({prof});
        p.store->setServerTokens({{2, X->tokenFor(annX)}});
        p.store->setServerMeId({{2, annX}});
        // Bots are listed by global id, so the raw id is encoded with server 2. The user's own id
        // above is given raw, as its map is already keyed by server.
        p.store->setExtraBotIds({IDCodec::encode(botX, 2)});
        // Builds the list entry from the server's record as the user sees it. remap() turns the
        // raw ids into those of server 2; without it they would be taken for ids of the primary
        // server.
        auto summaryOf = [&](qint64 raw) {
            ChatSummary c = decode<ChatSummary>(X->chat(raw, annX));
            p.store->remap(c, 2);
            return c;
        };
        p.store->mutateChats([&](auto &list) { list.append(summaryOf(G)); });

        // The last argument names the server. The group has a bot among its members, but a group
        // is not picked as carrier, so the request gives up without posting.
        QCOMPARE(QCoro::waitFor(p.store->ccRequest("models", "", {}, 2)), std::nullopt);
        QVERIFY(controlRequests(*X).isEmpty());

        // A direct conversation with a bot is enough to carry requests, and the post goes to its
        // raw id.
        const qint64 D2 = X->createDirect(annX, botX);
        p.store->mutateChats([&](auto &list) { list.append(summaryOf(D2)); });
        QVERIFY(QCoro::waitFor(p.store->ccRequest("models", "", {}, 2)));
        QList<qint64> carriers;
        controlRequests(*X, nullptr, &carriers);
        QCOMPARE(carriers, QList<qint64>{D2});

        // Naming G: posted into G with G's raw id; a person's reply is passed over.
        X->clearLogs();
        X->setRunnerSwitch({.op = "", .mode = "never"});
        connect(X.get(), &LocalServer::messageStored, this, [&](qint64 chatId, qint64 messageId) {
            const QString text = X->message(messageId).value("text").toString();
            const auto req = QJsonDocument::fromJson(text.mid(kPrefix.size()).toUtf8()).object();
            if (!text.startsWith(kPrefix) || req.value("kind").toString() != QLatin1String("q"))
                return;
            const QString id = req.value("id").toString();
            // The person answers first, with "max", and the bot second, with "low". Both replies
            // fit the request, so getting "low" shows that the sender is checked and not just the
            // id.
            X->postMessage(chatId, hal, kPrefix + QStringLiteral(R"({"id":"%1","kind":"r","ok":true,"effort":"max"})").arg(id));
            X->postMessage(chatId, botX, kPrefix + QStringLiteral(R"({"id":"%1","kind":"r","ok":true,"effort":"low"})").arg(id));
        });
        const qint64 globalG = IDCodec::encode(G, 2);
        // No server is named here: it follows from the global chatId among the fields.
        const auto reply = QCoro::waitFor(p.store->ccRequest("getprefs", "", {{"chatId", globalG}}));
        QVERIFY(reply);
        QCOMPARE(reply->value("effort").toString(), QStringLiteral("low"));
        carriers.clear();
        const auto sent = controlRequests(*X, nullptr, &carriers);
        QCOMPARE(carriers, QList<qint64>{G});
        // The id inside the JSON is turned back into the raw one too, since the global form means
        // nothing to the extra server.
        QCOMPARE(sent[0].value("chatId").toInteger(), G);
        disconnect(X.get(), &LocalServer::messageStored, this, nullptr);
    }

    // A last message from a bot, or a control request, hides the last human message:
    // one page of 50 is read once per last message and its last human message counts.
    void buriedActivityLookBack()
    {
        Primary p;
        // A group of the user, a person and the agent user: no agent turn answers here.
        const qint64 hal = p.server->addUser(QStringLiteral("hal"));
        const qint64 G = p.server->createGroup(QStringLiteral("G"), p.ann, {p.ann, hal, p.agent});
        QCoro::waitFor(p.store->resync());
        QTRY_VERIFY(p.store->messages().contains(G));  // the prefetch after the resync
        p.server->clearLogs();
        p.server->setRunnerSwitch({.op = "", .mode = "never"});
        const qint64 hello = p.server->postMessage(G, p.ann, QStringLiteral("hello")).value("id").toInteger();
        // The clock is moved between posts so that their times differ; with equal times the checks
        // could not tell which message set the activity.
        p.server->advanceClock(1000);
        // The user is the sender, but a control request is no human activity, so the look-back has
        // to pass over it and find "hello".
        p.server->postMessage(G, p.ann, kPrefix + R"({"id":"X","kind":"q","op":"models"})");
        // Asked anew at each call, so the summary holds the last message of that moment.
        const auto summary = [&] { return decode<ChatSummary>(p.server->chat(G, p.ann)); };
        const qint64 helloAt = decode<Message>(p.server->message(hello)).createdAt;
        // Shows that the activity has not been noted by another way before the look-back starts.
        QVERIFY(p.store->userActivity().value(G, 0) < helloAt);

        p.store->resolveBuriedUserActivity(summary());
        QTRY_COMPARE(p.store->userActivity().value(G), helloAt);
        QCOMPARE(reads(*p.server, G), 1);
        QVERIFY(p.store->messages().value(G).isEmpty());  // the page is not merged
        p.store->resolveBuriedUserActivity(summary());      // the same last message: nothing
        // Gives a read that should not happen time to reach the log before it is counted.
        settle();
        QCOMPARE(reads(*p.server, G), 1);

        // A newer reply of the bot looks again; a person's message needs no look-back.
        p.server->advanceClock(1000);
        const qint64 late = p.server->postMessage(G, p.ann, QStringLiteral("late")).value("id").toInteger();
        p.server->advanceClock(1000);
        // The agent user was added without the bot flag, yet its answer hides the human message
        // just as a bot's would.
        p.server->postMessage(G, p.agent, QStringLiteral("answer"));
        p.store->resolveBuriedUserActivity(summary());
        QTRY_COMPARE(p.store->userActivity().value(G), decode<Message>(p.server->message(late)).createdAt);
        QCOMPARE(reads(*p.server, G), 2);
        p.server->advanceClock(1000);
        p.server->postMessage(G, p.ann, QStringLiteral("mine"));
        // The last message is now the user's own plain text, which is its own proof of activity,
        // so the count of reads stays at 2.
        p.store->resolveBuriedUserActivity(summary());
        settle();
        QCOMPARE(reads(*p.server, G), 2);

        // Signed out while the page is on its way: nothing is written.
        p.server->advanceClock(1000);
        const qint64 lost = p.server->postMessage(G, p.ann, QStringLiteral("lost")).value("id").toInteger();
        p.server->advanceClock(1000);
        p.server->postMessage(G, p.agent, QStringLiteral("again"));
        p.server->addFault({.path = QStringLiteral("api/chats/%1/messages").arg(G), .delayMs = 1000});
        p.store->resolveBuriedUserActivity(summary());
        // The page is held back for 1000 ms, so after 300 ms the lookup is still waiting when the
        // logout comes.
        QTest::qWait(300);  // the lookup starts on the next turn and reaches the server
        p.store->logout();
        QTRY_COMPARE(reads(*p.server, G), 3);  // logged when answered
        // The answer has arrived by now; this leaves time for a late write, which the next check
        // would see.
        QTest::qWait(100);
        QVERIFY(p.store->userActivity().value(G) < decode<Message>(p.server->message(lost)).createdAt);
    }

    // A deploy announced over the WebSocket: nothing while the agent works, then
    // exactly one "ready" notification, for the newest deploy, once it has replied.
    void deployOverWebSocket()
    {
        Primary p;
        auto notifier = std::make_shared<RecordingNotifier>();
        p.store->setNotifier(notifier);
        const qint64 other = p.server->createDirect(p.ann, p.agent);
        QCoro::waitFor(p.store->resync());
        // Loads the history of A. Messages that come over the socket can then be looked for in it,
        // which arrived() depends on.
        QCoro::waitFor(p.store->openConversation(p.A));
        QVERIFY(p.store->messages().contains(p.A));
        p.store->setAppActive(true);
        // The app is active but shows another conversation, so news from A is worth a notification
        // and a banner.
        p.store->setSelectedChatId(other);
        p.store->connectWS();
        QTRY_VERIFY(p.store->wsConnected());
        settle();

        const auto deploys = [&] {
            QList<NotificationRequest> out;
            for (const auto &n : notifier->posted)
                if (n.identifier.startsWith(QLatin1String("deploy-")))
                    out << n;
            return out;
        };
        // The bot posts; arrived() once the message has reached the loaded history.
        qint64 last = 0;
        // Sets last before the caller waits, so arrived() refers to the newest post.
        const auto post = [&](const QString &text) {
            last = p.server->postMessage(p.A, p.bot, text).value("id").toInteger();
            return last;
        };
        const auto arrived = [&] {
            const QList<Message> list = p.store->messages().value(p.A);
            return std::any_of(list.begin(), list.end(), [&](const Message &m) { return m.id == last; });
        };
        // The first line says that the agent is still working; the [DEPLOY] mark and one line of
        // JSON follow. As long as the newest message begins like this, the deploy is known to the
        // store but not announced.
        const QString working = QStringLiteral("💭 Claude is working…\n[DEPLOY]\n");
        post(working + QStringLiteral("{\"kind\":\"web\",\"url\":\"https://h.example/app\"}"));
        QTRY_VERIFY(arrived());
        QVERIFY(deploys().isEmpty());
        QVERIFY(p.store->activeDeploy(p.A));
        // The same address again, now with a label and a newer message id. The notification has to
        // name this deploy and not the first.
        const qint64 labelled = post(working + QStringLiteral("{\"kind\":\"web\",\"url\":\"https://h.example/app\",\"label\":\"Staging\"}"));
        QTRY_VERIFY(arrived());
        QVERIFY(deploys().isEmpty());
        post(QStringLiteral("All done"));
        QTRY_VERIFY(arrived());
        // Counted without settling first: the notification is out by the time the message is in
        // the history.
        QCOMPARE(deploys().size(), 1);
        const auto n = deploys().first();
        const QString title = decode<ChatSummary>(p.server->chat(p.A, p.ann)).displayTitle(p.ann);
        QVERIFY(!title.isEmpty());
        // The identifier is made of the conversation and the message that announced the deploy,
        // for example deploy-10001-1000002, so it differs from one deploy to the next.
        QCOMPARE(n.identifier, QStringLiteral("deploy-%1-%2").arg(p.A).arg(labelled));
        QCOMPARE(n.title, title);
        QCOMPARE(n.body, QStringLiteral("✅ Done — ready to preview · Staging"));
        QCOMPARE(n.chatId, std::nullopt);
        QVERIFY(p.store->inAppBanner());
        QCOMPARE(p.store->inAppBanner()->text, n.body);
        QCOMPARE(p.store->inAppBanner()->avatarUserId, p.bot);
        // The store remembers which deploy it has announced. The further message below ends a turn
        // as well, but finds this id and posts nothing new.
        QCOMPARE(p.store->notifiedDeploy().value(p.A), labelled);
        post(QStringLiteral("anything else?"));
        QTRY_VERIFY(arrived());
        settle();
        QCOMPARE(deploys().size(), 1);
    }
};

// Runs the tests under a QCoreApplication, which needs no display but supplies the event loop for
// sockets, timers and the QTRY checks.
QTEST_GUILESS_MAIN(TstAgentControl)
#include "tst_agent_control.moc"
