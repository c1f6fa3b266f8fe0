// Claude sign-in and account commands, and the move of a conversation to another
// account, against three local server instances with their simulated hosts.
#include "HostTestKit.h"

#include "util/Localization.h"

#include <QFile>
#include <QTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace HostTest;

namespace {

// Collects the messages logged while capture is installed, for the search for credentials at the
// end of moveDecisions.
QStringList g_log;
QtMessageHandler g_previous = nullptr;
// Passes each message on to the handler it replaced, so test output is printed as before.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

// The tests drive the store and then compare three things: its return value, the control requests
// each server received, and what the store or the simulated host holds afterwards. A request's
// carrier is the conversation it was sent in, while the chatId inside names the one it is about.
class TstHostAccounts : public QObject {
    Q_OBJECT
private slots:
    // 75 polls at 3 ms come to 225 ms, against 30 s at the 400 ms that cleanup puts back, so a
    // host that stays silent costs little time.
    void init()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    // Timing::instance() is shared by the whole process. Both values are put back, since
    // replyShapes also lowers the number of polls.
    void cleanup()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // The move's decision tree, case by case, with the requests each sends.
    void moveDecisions()
    {
        g_log.clear();
        // Installed before the Fleet is built, so messages logged during its set-up are searched
        // too.
        g_previous = qInstallMessageHandler(capture);
        Fleet f;
        const QString notOnMac = L("This account isn't available on the Mac yet — add it first");

        // Back to the Mac's default: one "setaccount" with an empty e-mail.
        QCOMPARE(f.move(f.C, QStringLiteral("  BOB@x.com\t")), std::nullopt);
        auto mac = controlRequests(*f.p.server);
        QCOMPARE(f.requestCount(), 1);
        QCOMPARE(mac[0].request.value("op").toString(), QStringLiteral("setaccount"));
        QCOMPARE(mac[0].request.value("chatId").toInteger(), f.C);
        QCOMPARE(mac[0].request.value("email").toString(), QString());

        // Unicode space separators are blanks too.
        f.clearLogs();
        QCOMPARE(f.move(f.C, QStringLiteral("\u00a0bob@X.com\u2003")), std::nullopt);
        QCOMPARE(ops(*f.p.server), QStringList{"setaccount"});
        QCOMPARE(controlRequests(*f.p.server)[0].request.value("email").toString(), QString());

        // Carol runs by default on server 2: exported through D, imported on the Mac, set.
        f.clearLogs();
        QCOMPARE(f.move(f.C, QStringLiteral("carol@x.com")), std::nullopt);
        mac = controlRequests(*f.p.server);
        // The Mac's list comes first and lacks carol. The export on server 2 falls between that
        // list and the import, which needs its credentials; the logs are kept per server, so they
        // can't show this order by themselves.
        QCOMPARE(ops(*f.p.server), (QStringList{"acctlist", "acctimport", "setaccount"}));
        QCOMPARE(ops(*f.two.server), QStringList{"acctexport"});
        // Server 1 doesn't run carol and must not be bothered with the search.
        QVERIFY(controlRequests(*f.one.server).isEmpty());
        const auto exported = controlRequests(*f.two.server)[0];
        // The request travels in the conversation on server 2 and names it by the id that server
        // uses. The e-mail is empty because carol is the default there.
        QCOMPARE(exported.carrier, f.rawD);
        QCOMPARE(exported.request.value("chatId").toInteger(), f.rawD);
        QCOMPARE(exported.request.value("email").toString(), QString());
        // Reads the credentials from the reply stored in the conversation, to compare them with
        // what the Mac was given. A control message is kPrefix followed by JSON; any other text
        // parses to an empty object and is passed over.
        QString credentials;
        for (const QJsonValue &m : f.two.server->messages(f.rawD)) {
            const auto o = QJsonDocument::fromJson(m.toObject().value("text").toString().mid(kPrefix.size()).toUtf8()).object();
            if (o.value("kind") == QJsonValue("r") && o.contains("credentials"))
                credentials = o.value("credentials").toString();
        }
        QVERIFY(!credentials.isEmpty());
        QCOMPARE(mac[1].request.value("credentials").toString(), credentials);
        QCOMPARE(mac[1].request.value("email").toString(), QStringLiteral("carol@x.com"));
        // An import on the Mac is for the host as a whole, so it names no conversation. Only the
        // setaccount after it does.
        QVERIFY(!mac[1].request.contains("chatId"));
        QCOMPARE(mac[2].request.value("chatId").toInteger(), f.C);
        QCOMPARE(mac[2].request.value("email").toString(), QStringLiteral("carol@x.com"));
        // Looks into the simulated host itself: the request was not just sent but applied.
        QCOMPARE(host(*f.p.server).chatAccounts.value(f.C), QStringLiteral("carol@x.com"));

        // No host runs zed; a trailing line break is kept, so carol is not found either.
        for (const QString &to : {QStringLiteral("zed@x.com"), QStringLiteral("carol@x.com\n")}) {
            // Emptied on each pass, so the counts below cover this one move.
            f.clearLogs();
            // The Mac holds carol now: the list says so, so take her out again for the line-break case.
            host(*f.p.server).accounts.clear();
            QCOMPARE(f.move(f.C, to), std::optional<QString>(notOnMac));
            QCOMPARE(ops(*f.p.server), QStringList{"acctlist"});
            QCOMPARE(f.requestCount(), 1);
        }
        f.clearLogs();
        QCOMPARE(f.move(f.C, QStringLiteral("carol@x.com\n")), std::optional<QString>(notOnMac));
        QCOMPARE(controlRequests(*f.p.server)[0].request.value("op").toString(), QStringLiteral("acctlist"));

        // Extra server: an empty target or the current account send nothing.
        f.clearLogs();
        QCOMPARE(f.move(f.E, QString()), std::optional<QString>(L("Pick a specific account for this conversation")));
        QCOMPARE(f.move(f.E, QStringLiteral("EVE@x.com")), std::nullopt);
        // The logs were emptied once before both moves, so zero covers the two of them.
        QCOMPARE(f.requestCount(), 0);

        // A named account of server 1 refused by its host: the fixed text, nothing stored.
        f.one.server->setRunnerSwitch({.op = "setaccount", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":false,"err":"boom"})"});
        // The host's own "boom" is not passed on by a move, unlike in ccSetAccount, which returns
        // "err" as written.
        QCOMPARE(f.move(f.E, QStringLiteral("dave@x.com")), std::optional<QString>(L("Could not switch the account")));
        // The store may record the new account only after the host has accepted it; here eve has
        // to remain.
        QCOMPARE(f.p.store->serverChatAccounts().value(1).value(f.E), QStringLiteral("eve@x.com"));
        // Without this the canned refusal would meet the next move as well.
        f.one.server->clearRunnerSwitches();
        QCOMPARE(f.move(f.E, QStringLiteral("dave@x.com")), std::nullopt);
        QCOMPARE(f.p.store->serverChatAccounts().value(1).value(f.E), QStringLiteral("dave@x.com"));

        // The Mac's default to server 1: exported from the Mac, imported into E.
        f.clearLogs();
        QCOMPARE(f.move(f.E, QStringLiteral("bob@x.com")), std::nullopt);
        QCOMPARE(ops(*f.p.server), QStringList{"acctexport"});
        const auto macExport = controlRequests(*f.p.server)[0].request;
        QCOMPARE(macExport.value("email").toString(), QString());
        QVERIFY(!macExport.contains("chatId"));
        // No setaccount follows on server 1: the import alone makes bob its sign-in, as the last
        // check of this part shows.
        QCOMPARE(ops(*f.one.server), QStringList{"acctimport"});
        const auto imported = controlRequests(*f.one.server)[0];
        QCOMPARE(imported.carrier, f.rawE);
        // Unlike the import on the Mac, this one names a conversation, by the id server 1 uses for
        // it.
        QCOMPARE(imported.request.value("chatId").toInteger(), f.rawE);
        QCOMPARE(imported.request.value("email").toString(), QStringLiteral("bob@x.com"));
        // The simulated hosts' credentials start with "cred-"; the search through log and settings
        // below relies on that prefix.
        QVERIFY(imported.request.value("credentials").toString().startsWith(QLatin1String("cred-")));
        // One import changes two records in the store: the account of the server and that of the
        // conversation.
        QCOMPARE(f.p.store->serverClaudeEmail().value(1), QStringLiteral("bob@x.com"));
        QCOMPARE(f.p.store->serverChatAccounts().value(1).value(f.E), QStringLiteral("bob@x.com"));
        QCOMPARE(host(*f.one.server).signIn.email, QStringLiteral("bob@x.com"));

        // No credentials text in the log or the settings.
        f.p.inst.defaults().flush();
        // The settings were flushed just before, so values still held in memory are in the file
        // when it is read.
        QFile settings(f.p.inst.settings.settingsFile());
        const QByteArray saved = settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        // Put back before the search: a message logged inside the loop would otherwise append to
        // g_log while it is being iterated.
        qInstallMessageHandler(g_previous);
        // An empty log would let the loop pass without having checked a single line.
        QVERIFY(!g_log.isEmpty());
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains(QLatin1String("cred-")), qPrintable(line));
        QVERIFY(!saved.contains("cred-"));
    }

    // Credentials never go where another person reads them.
    void carriersStayPrivate()
    {
        Fleet f;
        // Server 2 holds only a group with another person.
        const qint64 hal = f.two.server->addUser(QStringLiteral("hal"));
        // A reply sent into this group could be read by hal.
        const qint64 rawG = f.two.server->createGroup(QStringLiteral("G"), f.two.ann, {f.two.ann, hal, f.two.bot});
        // Takes the private conversation on server 2 out of the store, so the group added next is
        // all that is left there to carry a request.
        f.p.store->mutateChats([&](auto &list) { list.removeIf([&](const ChatSummary &c) { return c.id == f.D; }); });
        f.p.addExtraChat(f.two, rawG);
        // Server 2 still runs carol, yet the move ends as if no host did: without a private
        // conversation there is no way to fetch her credentials.
        QCOMPARE(f.move(f.C, QStringLiteral("carol@x.com")),
                 std::optional<QString>(L("This account isn't available on the Mac yet — add it first")));
        QCOMPARE(ops(*f.p.server), QStringList{"acctlist"});
        // Not even the request may go out, because the host would answer it in the same group,
        // credentials included.
        QVERIFY(controlRequests(*f.two.server).isEmpty());

        // A conversation of server 1 shared with another person: no import into it.
        const qint64 ian = f.one.server->addUser(QStringLiteral("ian"));
        const qint64 rawS = f.one.server->createGroup(QStringLiteral("S"), f.one.ann, {f.one.ann, ian, f.one.bot});
        // The store gives the conversation an id of its own, which move takes; rawS is the one the
        // server knows.
        const qint64 S = f.p.addExtraChat(f.one, rawS);
        f.clearLogs();
        // The result is the same text as for an import the host turned down, although no import
        // was sent.
        QCOMPARE(f.move(S, QStringLiteral("bob@x.com")), std::optional<QString>(L("The server's runner did not accept the account")));
        QVERIFY(!ops(*f.one.server).contains(QStringLiteral("acctimport")));
        // A move that stops here leaves no trace: neither the conversation nor the server gets an
        // account in the store.
        QVERIFY(!f.p.store->serverChatAccounts().value(1).contains(S));
        QVERIFY(!f.p.store->serverClaudeEmail().contains(1));

        // No source at all, or the source refuses: the export text; nothing stored.
        f.clearLogs();
        QCOMPARE(f.move(f.E, QStringLiteral("zed@x.com")), std::optional<QString>(L("Could not export this account's credentials")));
        // With no host known to run zed the move gives up before sending anything. A move on the
        // Mac would have asked for its account list first.
        QCOMPARE(f.requestCount(), 0);
        // "ok":true is not enough: empty credentials count as a failed export, and nothing is
        // imported.
        f.p.server->setRunnerSwitch({.op = "acctexport", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":true,"credentials":""})"});
        QCOMPARE(f.move(f.E, QStringLiteral("bob@x.com")), std::optional<QString>(L("Could not export this account's credentials")));
        QCOMPARE(f.p.store->serverChatAccounts().value(1).value(f.E), QStringLiteral("eve@x.com"));
    }

    // The server removed while its import is awaited: nothing is written and the
    // move reports the step it stopped at.
    void moveCutShort()
    {
        Fleet f;
        // The import gets no reply, so the move is still waiting when the server goes away.
        f.one.server->setRunnerSwitch({.op = "acctimport", .mode = "never"});
        // Fires while move is waiting. The import is recognised by its operation name in the
        // stored text, and the zero timer puts the removal off to the event loop, so the server
        // isn't removed from inside its own signal.
        connect(f.one.server.get(), &LocalServer::messageStored, this, [&](qint64, qint64 id) {
            if (f.one.server->message(id).value("text").toString().contains(QLatin1String("acctimport")))
                QTimer::singleShot(0, this, [&] { f.p.store->removeServer(f.one.profile); });
        });
        QCOMPARE(f.move(f.E, QStringLiteral("bob@x.com")),
                 std::optional<QString>(L("The server's runner did not accept the account")));
        // The handler refers to the local Fleet, so it is dropped as soon as the move has
        // returned.
        disconnect(f.one.server.get(), nullptr, this, nullptr);
        QVERIFY(f.p.store->extraServers().size() == 1);
        QVERIFY(!f.p.store->serverClaudeEmail().contains(1));
        // Compared with bob rather than with eve: the entry may be gone together with its server,
        // and a missing one reads as an empty string.
        QVERIFY(f.p.store->serverChatAccounts().value(1).value(f.E) != QLatin1String("bob@x.com"));
    }

    // The sign-in commands of one host: status, sign-in with a code, sign-out, and
    // the Mac's named accounts.
    void signIn()
    {
        Fleet f;
        auto status = QCoro::waitFor(f.p.store->ccAuthStatus());
        QCOMPARE(status, (std::optional<Store::HostAuthStatus>({true, "bob@x.com", "max", "Acme"})));
        // Without an argument the question is about the Mac's host itself, so the request names no
        // conversation.
        QVERIFY(!controlRequests(*f.p.server)[0].request.contains("chatId"));

        // Through an extra server's conversation: its host, its raw id.
        status = QCoro::waitFor(f.p.store->ccAuthStatus(f.E));
        QCOMPARE(status, (std::optional<Store::HostAuthStatus>({true, "eve@x.com", "pro", ""})));
        QCOMPARE(controlRequests(*f.one.server)[0].request.value("chatId").toInteger(), f.rawE);

        QVERIFY(QCoro::waitFor(f.p.store->ccAuthLogout()));
        status = QCoro::waitFor(f.p.store->ccAuthStatus());
        // Signed out is an answer like any other and comes back as a value. An empty optional is
        // kept for a host that doesn't reply, as in replyShapes.
        QCOMPARE(status, (std::optional<Store::HostAuthStatus>({false, "", "", ""})));

        // Tells the simulated host whom the next sign-in will produce, so it has to be set before
        // the login starts.
        host(*f.p.server).nextEmail = QStringLiteral("bob@x.com");
        const auto start = QCoro::waitFor(f.p.store->ccAuthLoginStart());
        QVERIFY(start);
        // The sign-in page is on the local server, so fetching it below never leaves the machine.
        QVERIFY(start->url.startsWith(baseText(*f.p.server)));
        QVERIFY(!start->loginId.isEmpty());
        // The page behind the url shows the code, without any sign-in.
        {
            QNetworkAccessManager nam;
            QNetworkReply *page = nam.get(QNetworkRequest(QUrl(start->url)));
            QVERIFY(QTest::qWaitFor([page] { return page->isFinished(); }, 10000));
            QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QVERIFY(page->readAll().contains("123456"));
            delete page;
        }
        // A wrong code doesn't use up the login: the same loginId is accepted with the right code
        // right after.
        auto result = QCoro::waitFor(f.p.store->ccAuthLoginSubmit(start->loginId, QStringLiteral("000000")));
        QCOMPARE(result, (Store::HostLoginResult{false, "", "", QStringLiteral("Invalid code")}));
        result = QCoro::waitFor(f.p.store->ccAuthLoginSubmit(start->loginId, QStringLiteral("123456")));
        QCOMPARE(result, (Store::HostLoginResult{true, "bob@x.com", "max", std::nullopt}));
        // Read after both attempts, so the last request is the accepted one; it has to carry the
        // loginId from the start along with the code.
        const auto sent = controlRequests(*f.p.server);
        QCOMPARE(sent.last().request.value("loginId").toString(), start->loginId);
        QCOMPARE(sent.last().request.value("code").toString(), QStringLiteral("123456"));

        // Named accounts of the Mac: added by a code, listed after the default.
        host(*f.p.server).nextEmail = QStringLiteral("dana@x.com");
        // Adding a named account is a sign-in apart from the default one: bob stays the default in
        // the list below, and dana comes after him.
        const auto add = QCoro::waitFor(f.p.store->ccAccountLoginStart());
        QVERIFY(add);
        const auto added = QCoro::waitFor(f.p.store->ccAccountLoginSubmit(add->loginId, QStringLiteral("123456")));
        QCOMPARE(added, (Store::HostLoginResult{true, "dana@x.com", "", std::nullopt}));
        QCOMPARE(QCoro::waitFor(f.p.store->ccAccountList()),
                 (QList<Store::HostAccountEntry>{{"bob@x.com", true}, {"dana@x.com", false}}));

        // Setting the account: the host's "err" as written, else the fixed text.
        QCOMPARE(QCoro::waitFor(f.p.store->ccSetAccount(f.C, QStringLiteral("dana@x.com"))), std::nullopt);
        // A refusal without "err" gives the fixed text; the next one, with an empty "err", gives
        // that empty string.
        f.p.server->setRunnerSwitch({.op = "setaccount", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":false})"});
        QCOMPARE(QCoro::waitFor(f.p.store->ccSetAccount(f.C, QString())),
                 std::optional<QString>(L("Could not switch the account")));
        f.p.server->setRunnerSwitch({.op = "setaccount", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","ok":false,"err":""})"});
        // The optional holds an empty string, which still means failure: success is the empty
        // optional.
        QCOMPARE(QCoro::waitFor(f.p.store->ccSetAccount(f.C, QString())), std::optional<QString>(QString()));
        // The status question above already reached this server, so its log is emptied to make
        // entry 0 the setaccount request.
        f.one.server->clearLogs();
        QCOMPARE(QCoro::waitFor(f.p.store->ccSetAccount(f.E, QStringLiteral("dave@x.com"))), std::nullopt);
        QCOMPARE(controlRequests(*f.one.server)[0].carrier, f.rawE);
        QCOMPARE(controlRequests(*f.one.server)[0].request.value("chatId").toInteger(), f.rawE);
        // The host reports the conversation's account in its status.
        QNetworkAccessManager nam;
        // Asks the server over HTTP as ann instead of looking into the simulated host. JSON object
        // keys are strings, hence the conversation's id is turned into text for the lookup.
        QNetworkRequest req(f.one.server->baseUrl().resolved(QUrl(QStringLiteral("api/claude/host"))));
        req.setRawHeader("Authorization", "Bearer " + f.one.server->tokenFor(f.one.ann).toLatin1());
        QNetworkReply *status1 = nam.get(req);
        QVERIFY(QTest::qWaitFor([status1] { return status1->isFinished(); }, 10000));
        const auto hostJson = QJsonDocument::fromJson(status1->readAll()).object();
        delete status1;
        QCOMPARE(hostJson.value("chatAccounts").toObject().value(QString::number(f.rawE)).toString(),
                 QStringLiteral("dave@x.com"));
    }

    // Replies of the wrong shape and silent hosts: the fixed results.
    void replyShapes()
    {
        Fleet f;
        // Replaces the canned reply for one operation. Earlier ones are cleared first, so two
        // replies for the same operation never compete.
        auto raw = [&](const char *op, const char *reply) {
            f.p.server->clearRunnerSwitches();
            f.p.server->setRunnerSwitch({.op = op, .mode = "raw", .raw = QString::fromUtf8(reply)});
        };
        raw("authstatus", R"({"id":"$ID","kind":"r","loggedIn":"true","email":"bob@x.com"})");
        // The string "true" is not the boolean true, so the host counts as signed out, while the
        // valid e-mail is still taken over.
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthStatus()),
                 (std::optional<Store::HostAuthStatus>({false, "bob@x.com", "", ""})));
        raw("authstatus", R"({"id":"$ID","kind":"r"})");
        // Missing fields read as false and empty; a reply with nothing in it is still a reply, not
        // silence.
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthStatus()), (std::optional<Store::HostAuthStatus>({false, "", "", ""})));
        raw("authlogin", R"({"id":"$ID","kind":"r","url":"http:\/\/127.0.0.1\/x"})");
        // The reply has a url but no loginId, without which no code could be submitted, so the
        // start counts as failed.
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthLoginStart()), std::nullopt);
        raw("acctlist", R"({"id":"$ID","kind":"r","accounts":[{"email":"a@x.com"},{"email":""},{"default":true},{"email":"b@x.com","default":true}]})");
        // Of the four entries the two with an empty or missing e-mail are skipped, and a missing
        // "default" reads as false.
        QCOMPARE(QCoro::waitFor(f.p.store->ccAccountList()),
                 (QList<Store::HostAccountEntry>{{"a@x.com", false}, {"b@x.com", true}}));
        raw("acctlist", R"({"id":"$ID","kind":"r","accounts":[{"email":"a@x.com"},"b@x.com"]})");
        // An entry that isn't an object spoils the whole list, whereas an object without an e-mail
        // is merely skipped.
        QVERIFY(QCoro::waitFor(f.p.store->ccAccountList()).isEmpty());

        // Silent: none, false, empty, and the "No response from the Mac" results.
        f.p.server->clearRunnerSwitches();
        // No operation is named, so the silence covers all the calls that follow.
        f.p.server->setRunnerSwitch({.mode = "never"});
        // Each of these calls waits until its polls run out; with two of them the row of silent
        // calls ends quickly.
        Timing::instance().ccReplyPolls = 2;
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthStatus()), std::nullopt);
        QVERIFY(!QCoro::waitFor(f.p.store->ccAuthLogout()));
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthLoginStart()), std::nullopt);
        // The login id is made up: nobody answers, so it is never checked.
        QCOMPARE(QCoro::waitFor(f.p.store->ccAuthLoginSubmit(QStringLiteral("l"), QStringLiteral("123456"))),
                 (Store::HostLoginResult{false, "", "", QStringLiteral("No response from the Mac")}));
        QCOMPARE(QCoro::waitFor(f.p.store->ccAccountLoginSubmit(QStringLiteral("l"), QStringLiteral("123456"))),
                 (Store::HostLoginResult{false, "", "", QStringLiteral("No response from the Mac")}));
        QVERIFY(QCoro::waitFor(f.p.store->ccAccountList()).isEmpty());
        QCOMPARE(QCoro::waitFor(f.p.store->ccSetAccount(f.C, QString())),
                 std::optional<QString>(L("No response from the Mac")));
        // Silence is reported through the return values alone; the store's general error has to
        // stay unset.
        QVERIFY(!f.p.store->lastError());
    }
};

QTEST_GUILESS_MAIN(TstHostAccounts)
#include "tst_host_accounts.moc"
