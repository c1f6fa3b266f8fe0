// The folder browser's and the group panel's work against the local chat server
// and its simulated host: levels, requests only where needed, new folders,
// session starts (also one that outlives its model) and group creation.
#include "HostTestKit.h"

#include "FolderBrowserModel.h"
#include "GroupCreateModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace HostTest;

namespace {

const QString kHomeReply = QStringLiteral(
    R"({"id":"$ID","kind":"r","path":"/home/t","parent":"/home","dirs":[{"n":"a","p":"/home/t/a","d":[]},{"n":"b","p":"/home/t/b"}]})");

QStringList folderNames(FolderBrowserModel &vm)
{
    QStringList out;
    for (const auto &f : vm.folders()->dirs())
        out << f.name;
    return out;
}

QList<QJsonObject> requestsOf(const LocalServer &s, const QString &op)
{
    QList<QJsonObject> out;
    for (const auto &p : controlRequests(s))
        if (p.request.value("op").toString() == op)
            out << p.request;
    return out;
}

} // namespace

class TstNewChatFlows : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        TestSupport::failOnAnyWarning();
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    void cleanup()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // Home first; a folder with known children opens without a request, going
    // back through visited levels costs nothing, an unknown folder is listed, and
    // going up from the first level asks for the parent and replaces the stack.
    void walksLevels()
    {
        Primary p;
        host(*p.server).makeFolder(QStringLiteral("/home/t/b/deep"));
        p.server->setRunnerSwitch({.op = "ls", .mode = "raw", .raw = kHomeReply, .path = "~"});
        FolderBrowserModel vm;
        QAbstractItemModelTester tester(vm.folders(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.setStore(p.store.get());
        QVERIFY(vm.loading());  // the first frame reads "Reading folders…"
        QVERIFY(!vm.hasCurrent());
        vm.appear();
        QTRY_VERIFY(vm.hasCurrent());
        QVERIFY(!vm.loading());
        vm.appear();  // showing the screen again asks nothing
        QCOMPARE(requestsOf(*p.server, "ls").size(), 1);
        QCOMPARE(requestsOf(*p.server, "ls")[0].value("path").toString(), QStringLiteral("~"));
        QCOMPARE(vm.currentPath(), QStringLiteral("/home/t"));
        QCOMPARE(folderNames(vm), (QStringList{"a", "b"}));
        QVERIFY(vm.canGoUp());

        vm.open(0);  // "a": children known (none)
        QCOMPARE(vm.currentPath(), QStringLiteral("/home/t/a"));
        QCOMPARE(vm.current()->parent, std::optional<QString>(QStringLiteral("/home/t")));
        QCOMPARE(vm.folders()->count(), 0);
        QVERIFY(!vm.loading());
        vm.goUp();
        QCOMPARE(vm.currentPath(), QStringLiteral("/home/t"));
        QCOMPARE(requestsOf(*p.server, "ls").size(), 1);

        vm.open(1);  // "b": children unknown
        QVERIFY(vm.loading());
        QTRY_COMPARE(vm.depth(), 2);
        QCOMPARE(requestsOf(*p.server, "ls").size(), 2);
        QCOMPARE(requestsOf(*p.server, "ls")[1].value("path").toString(), QStringLiteral("/home/t/b"));
        QCOMPARE(folderNames(vm), (QStringList{"deep"}));
        QVERIFY(!vm.loading());
        vm.goUp();
        vm.goUp();  // the first level has a parent: its listing replaces the stack
        QTRY_COMPARE(vm.currentPath(), QStringLiteral("/home"));
        QCOMPARE(vm.depth(), 1);
        QCOMPARE(requestsOf(*p.server, "ls").last().value("path").toString(), QStringLiteral("/home"));
        // Three requests in all: the home folder, "b" and the parent.
        QCOMPARE(requestsOf(*p.server, "ls").size(), 3);
    }

    // A silent host: the unreachable state; "Retry" asks again. A failed open
    // keeps the level. Replies without "path" or "dirs" are still levels.
    void failuresAndOddReplies()
    {
        Primary p;
        Timing::instance().ccReplyPolls = 3;
        p.server->setRunnerSwitch({.op = "ls", .mode = "never"});
        FolderBrowserModel vm;
        vm.setStore(p.store.get());
        vm.appear();
        QTRY_VERIFY(!vm.loading());
        QVERIFY(!vm.hasCurrent());
        p.server->clearRunnerSwitches();
        p.server->setRunnerSwitch({.op = "ls", .mode = "raw", .raw = R"({"id":"$ID","kind":"r"})", .path = "~"});
        vm.retry();
        QVERIFY(vm.loading());
        QTRY_VERIFY(vm.hasCurrent());
        QCOMPARE(vm.currentPath(), QStringLiteral("~"));  // no "path": the requested one
        QCOMPARE(vm.folders()->count(), 0);
        QVERIFY(!vm.canGoUp());
        QCOMPARE(requestsOf(*p.server, "ls").size(), 2);

        // A level whose listing fails to come stays where it was.
        p.server->clearRunnerSwitches();
        p.server->setRunnerSwitch({.op = "ls", .mode = "raw", .raw = kHomeReply, .path = "/x"});
        vm.fetch(QStringLiteral("/x"), true);
        QTRY_COMPARE(vm.currentPath(), QStringLiteral("/home/t"));
        p.server->setRunnerSwitch({.op = "ls", .mode = "never", .path = "/home/t/b"});
        vm.open(1);
        QVERIFY(vm.loading());
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.currentPath(), QStringLiteral("/home/t"));
        QCOMPARE(vm.depth(), 1);
    }

    // The extra instance with no conversation: no carrier, no request, unreachable.
    void noCarrier()
    {
        Primary p;
        auto x = p.addExtra(2);
        FolderBrowserModel vm;
        vm.setStore(p.store.get());
        vm.setServer(2);
        vm.appear();
        QTRY_VERIFY(!vm.loading());
        QVERIFY(!vm.hasCurrent());
        QVERIFY(controlRequests(*x.server).isEmpty());
    }

    // "mkdir" with the trimmed name, then the folder listed again in place; a
    // blank name sends nothing; a failed mkdir still refreshes.
    void createsFolder()
    {
        Primary p;
        host(*p.server).makeFolder(QStringLiteral("/work/b"));
        FolderBrowserModel vm;
        vm.setStore(p.store.get());
        vm.beginNewFolder();
        QVERIFY(vm.showNewFolder());
        vm.setNewFolderName(QStringLiteral("x"));
        vm.createFolder();  // no level yet: nothing
        QVERIFY(vm.loading());  // (still the initial state)
        vm.fetch(QStringLiteral("/work/b"), true);
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.folders()->count(), 0);
        p.server->clearLogs();

        vm.setNewFolderName(QStringLiteral("   "));
        vm.createFolder();
        QVERIFY(!vm.loading());
        vm.setNewFolderName(QStringLiteral("  x \n"));
        vm.createFolder();
        QVERIFY(vm.loading());
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(ops(*p.server), (QStringList{"mkdir", "ls"}));
        const auto mkdir = requestsOf(*p.server, "mkdir")[0];
        QCOMPARE(mkdir.value("path").toString(), QStringLiteral("/work/b"));
        QCOMPARE(mkdir.value("name").toString(), QStringLiteral("x"));
        QCOMPARE(requestsOf(*p.server, "ls")[0].value("path").toString(), QStringLiteral("/work/b"));
        QCOMPARE(vm.depth(), 1);
        QCOMPARE(folderNames(vm), (QStringList{"x"}));
        // The name stays typed until the alert opens again.
        QCOMPARE(vm.newFolderName(), QStringLiteral("  x \n"));
        vm.beginNewFolder();
        QCOMPARE(vm.newFolderName(), QString());

        // "already exists" has no path: the level is listed again all the same.
        p.server->clearLogs();
        vm.setNewFolderName(QStringLiteral("x"));
        vm.createFolder();
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(ops(*p.server), (QStringList{"mkdir", "ls"}));
        QCOMPARE(folderNames(vm), (QStringList{"x"}));
    }

    // "Start here" on an extra server: "new" with the path and permission, the
    // conversation known and selected when `finished` comes, exactly once.
    void startsSession()
    {
        Primary p;
        auto x = p.addExtra(2);
        const qint64 carrier = x.server->createDirect(x.ann, x.bot);
        p.addExtraChat(x, carrier);
        host(*x.server).makeFolder(QStringLiteral("/home/t/b"));
        FolderBrowserModel vm;
        vm.setStore(p.store.get());
        vm.setServer(2);
        QSignalSpy finished(&vm, &FolderBrowserModel::finished);
        vm.startHere();  // nothing on screen: nothing
        QVERIFY(!vm.creating());
        vm.fetch(QStringLiteral("/home/t/b"), true);
        QTRY_VERIFY(vm.hasCurrent());
        vm.setPermissionIndex(1);
        QCOMPARE(vm.permission(), Config::CCPermission(Config::CCPermission::dangerous));
        QCOMPARE(vm.permissionDetail(), QStringLiteral("Claude does anything — runs shell, edits files — without asking. ⚠️"));
        QCOMPARE(vm.permissionIcon(), QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(vm.permissionLabels(), (QStringList{"Ask permission", "Dangerous"}));
        vm.startHere();
        QVERIFY(vm.creating());
        vm.startHere();  // one start at a time
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!vm.creating());
        const qint64 id = finished[0][0].toLongLong();
        QCOMPARE(IDCodec::serverId(id), qint64(2));
        QCOMPARE(p.store->selectedChatId(), std::optional<qint64>(id));
        QVERIFY(std::any_of(p.store->chats().cbegin(), p.store->chats().cend(),
                            [id](const ChatSummary &c) { return c.id == id; }));
        const auto news = requestsOf(*x.server, "new");
        QCOMPARE(news.size(), 1);
        QCOMPARE(news[0].value("path").toString(), QStringLiteral("/home/t/b"));
        QCOMPARE(news[0].value("perm").toString(), QStringLiteral("dangerous"));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);

        // A host that never answers "new": finished once, without an id.
        Timing::instance().ccReplyPolls = 3;
        x.server->setRunnerSwitch({.op = "new", .mode = "never"});
        p.store->setSelectedChatId(std::nullopt);
        vm.startHere();
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(!finished[1][0].isValid());
        QCOMPARE(p.store->selectedChatId(), std::nullopt);
    }

    // The model is gone before the host answers: the new conversation is still
    // selected, and nothing else happens.
    void startOutlivesModel()
    {
        Primary p;
        host(*p.server).makeFolder(QStringLiteral("/Users/ann/w"));
        auto vm = std::make_unique<FolderBrowserModel>();
        vm->setStore(p.store.get());
        vm->fetch(QStringLiteral("/Users/ann/w"), true);
        QTRY_VERIFY(vm->hasCurrent());
        vm->startHere();
        vm.reset();
        QTRY_VERIFY(p.store->selectedChatId().has_value());
        const qint64 id = *p.store->selectedChatId();
        QVERIFY(std::any_of(p.store->chats().cbegin(), p.store->chats().cend(),
                            [id](const ChatSummary &c) { return c.id == id; }));
    }

    // "Create" sends the trimmed name and the picked raw ids, selects the group and
    // asks to close; a refused create asks to close too and selects nothing.
    void createsGroup()
    {
        Primary p;
        const qint64 bob = p.server->addUser(QStringLiteral("bob"));
        const qint64 cleo = p.server->addUser(QStringLiteral("cleo"));
        QCoro::waitFor(p.store->resync());
        p.server->clearLogs();
        GroupCreateModel vm;
        vm.setStore(p.store.get());
        QSignalSpy close(&vm, &GroupCreateModel::closeRequested);
        vm.setTitle(QStringLiteral(" Team "));
        vm.toggle(bob);
        vm.toggle(p.bot);
        vm.toggle(cleo);
        vm.toggle(cleo);
        QVERIFY(vm.canCreate());
        vm.create();
        QVERIFY(vm.busy());
        QVERIFY(!vm.canCreate());
        QTRY_COMPARE(close.size(), 1);
        QVERIFY(!vm.busy());
        QJsonObject body;
        for (const auto &e : p.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats"))
                body = QJsonDocument::fromJson(e.body).object();
        QCOMPARE(body.value("kind").toString(), QStringLiteral("group"));
        QCOMPARE(body.value("title").toString(), QStringLiteral("Team"));
        QCOMPARE(body.value("memberIds").toArray(), (QJsonArray{bob, p.bot}));
        QVERIFY(p.store->selectedChatId());
        const qint64 group = *p.store->selectedChatId();
        QVERIFY(std::any_of(p.store->chats().cbegin(), p.store->chats().cend(),
                            [group](const ChatSummary &c) { return c.id == group; }));

        p.store->setSelectedChatId(std::nullopt);
        p.server->addFault({.method = "POST", .path = "api/chats", .status = 500});
        vm.create();
        QTRY_COMPARE(close.size(), 2);
        QCOMPARE(p.store->selectedChatId(), std::nullopt);
        QVERIFY(p.store->lastError());
    }
};

QTEST_MAIN(TstNewChatFlows)
#include "tst_newchat_flows.moc"
