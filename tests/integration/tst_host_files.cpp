// Host folder listings, chunk reads and downloads against the local chat server's
// simulated host: the requests each sends, the replies each reads, and where a
// downloaded copy lands.
#include "HostTestKit.h"

#include "platform/HostFileFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace HostTest;

// Lets a fault be stored in a QVariant, which the "fault" column of copiesStopAtTheirSize needs
// for both addColumn and QFETCH. The macro has to stand outside any namespace and before the first
// use of the type there.
Q_DECLARE_METATYPE(LocalServer::Fault)

namespace {

// Worked out anew at each call, because initTestCase moves the cache folder through the
// environment; a value kept from before that would point into the user's real cache.
QString privateRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ccfiles");
}

// lstat looks at the path itself, so a link reports its own mode and not its target's. A path that
// cannot be read gives -1, which equals none of the modes the tests expect.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Cuts off the file type and the setuid, setgid and sticky bits: 0100600 for a plain file
    // becomes 0600.
    return int(st.st_mode & 0777);
}

// A missing root gives an empty list, the same as an empty one. Names come sorted, so two lists
// taken at different times can be compared directly to see whether a folder was left behind.
QStringList downloadFolders()
{
    return QDir(privateRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs the slots in the order they are declared, with init and cleanup around each test.
// The servers are made per test, but the cache folder is shared by all of them, so copies from one
// test are still there in the next. That is why failures are checked by comparing the folders
// before and after, not by expecting an empty root.
class TstHostFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;

private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        // Has to happen before the first download: QStandardPaths reads this variable whenever it
        // is asked, so from here on the store and privateRoot both land in the temporary folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }
    void init()
    {
        // 75 polls 3 ms apart give up on a silent host after roughly a quarter of a second; at the
        // 400 ms that cleanup puts back, the same count would take 30 seconds.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(3);
        Timing::instance().ccReplyPolls = 75;
    }
    void cleanup()
    {
        // Runs after a failed test too, so a test may lower the poll count, as chunks does,
        // without putting it back itself.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // The folder tree of the Mac, one project directory, a blocked one, a long one,
    // and the count of polls when the host stays silent.
    void listings()
    {
        Primary p;
        auto &h = host(*p.server);
        p.server->putHostFile(QStringLiteral("~/projects/webshop/CLAUDE.md"), "# Shop\n");
        h.makeFolder(QStringLiteral("~/projects/webshop/src"));
        h.makeFolder(QStringLiteral("~/notes"));
        // The folder that a listing with an empty path falls back to; the ccListDir call with
        // QString() below depends on it.
        runner(*p.server).prefs(p.W).workdir = QStringLiteral("/Users/ann/projects/webshop");

        // waitFor spins an event loop until the coroutine ends, so timers and sockets keep working
        // while the test waits.
        const auto tree = QCoro::waitFor(p.store->ccListDirs(QStringLiteral("~")));
        QVERIFY(tree);
        QCOMPARE(tree->path, QStringLiteral("/Users/ann"));
        QCOMPARE(tree->parent, std::optional<QString>(QStringLiteral("/Users")));
        QCOMPARE(tree->dirs.size(), 2);
        // Goes by name and not by position, so the order of the folders is left open. A folder
        // without subfolders has no children value at all, which differs from an empty list.
        for (const CCFolder &f : tree->dirs) {
            if (f.name == QLatin1String("projects")) {
                QVERIFY(f.children);
                QCOMPARE(f.children->size(), 1);
                QCOMPARE(f.children->at(0).name, QStringLiteral("webshop"));
                QCOMPARE(f.children->at(0).path, QStringLiteral("/Users/ann/projects/webshop"));
            } else {
                QCOMPARE(f.name, QStringLiteral("notes"));
                QVERIFY(!f.children);
            }
        }
        // The path travels as "~", just as it was given; the full path checked above came from the
        // host's reply. The folder tree belongs to no conversation, hence no "chatId", while the
        // directory listing further down must carry one.
        auto sent = controlRequests(*p.server);
        QCOMPARE(sent.last().request.value("op").toString(), QStringLiteral("ls"));
        QCOMPARE(sent.last().request.value("path").toString(), QStringLiteral("~"));
        QVERIFY(!sent.last().request.contains("chatId"));
        // The top has no parent.
        const auto top = QCoro::waitFor(p.store->ccListDirs(QStringLiteral("/")));
        QVERIFY(top && !top->parent);

        const auto dir = QCoro::waitFor(p.store->ccListDir(p.W, QString()));
        QVERIFY(dir);
        QCOMPARE(dir->path, QStringLiteral("/Users/ann/projects/webshop"));
        QCOMPARE(dir->entries.size(), 2);
        // The fields are name, path, whether it is a folder, and size. "# Shop\n" is 7 bytes; a
        // folder is given size 0.
        QCOMPARE(dir->entries[0], (CCEntry{"CLAUDE.md", "/Users/ann/projects/webshop/CLAUDE.md", false, 7}));
        QCOMPARE(dir->entries[1], (CCEntry{"src", "/Users/ann/projects/webshop/src", true, 0}));
        QVERIFY(!dir->blocked && !dir->truncated);
        sent = controlRequests(*p.server);
        QCOMPARE(sent.last().request.value("chatId").toInteger(), p.W);

        // Set directly in the tree, whose keys are full paths without "~". A blocked folder is
        // still an answer: the listing has a value, with its flag set and no entries, unlike the
        // empty optional of a silent host.
        h.tree[QStringLiteral("/Users/ann/Library")] = localserver::HostCommands::Node{.dir = true, .blocked = true};
        const auto blocked = QCoro::waitFor(p.store->ccListDir(p.W, QStringLiteral("/Users/ann/Library")));
        QVERIFY(blocked);
        QVERIFY(blocked->blocked);
        QVERIFY(blocked->entries.isEmpty());
        QCOMPARE(blocked->path, QStringLiteral("/Users/ann/Library"));

        // One file more than the 500 entries a listing holds, so the last is dropped and the flag
        // is set. The number is padded to three digits: f000 to f500.
        for (int i = 0; i < 501; ++i)
            p.server->putHostFile(QStringLiteral("~/many/f%1").arg(i, 3, 10, QLatin1Char('0')), "x");
        const auto many = QCoro::waitFor(p.store->ccListDir(p.W, QStringLiteral("~/many")));
        QVERIFY(many && many->truncated);
        QCOMPARE(many->entries.size(), 500);

        // Silent host: none after exactly the poll count, on the carrier.
        const qint64 carrier = *p.store->claudeControlChatId();
        p.server->setRunnerSwitch({.op = "lsdir", .mode = "never"});
        // Without this, polls made for the earlier listings would be counted as well, and the
        // exact comparison with 75 would fail.
        p.server->clearLogs();
        QCOMPARE(QCoro::waitFor(p.store->ccListDir(p.W, QString())), std::nullopt);
        QCOMPARE(polls(*p.server, carrier), 75);

        // Privacy settings: sent to the Mac, answered and recorded.
        QCoro::waitFor(p.store->ccOpenPrivacySettings());
        QCOMPARE(h.openSettingsCount, 1);
    }

    // Replies of the wrong shape: the requested path stays, a text "truncated" is
    // false, another "err" than "blocked" is no block.
    void listingReplies()
    {
        Primary p;
        // The raw text replaces the host's own answer. It has no path and no parent, so the store
        // keeps the "~" it asked for, unexpanded, and leaves the parent unset.
        p.server->setRunnerSwitch({.op = "ls", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","dirs":[{"n":"a","p":"/a"}]})"});
        const auto tree = QCoro::waitFor(p.store->ccListDirs(QStringLiteral("~")));
        QVERIFY(tree);
        QCOMPARE(tree->path, QStringLiteral("~"));
        QVERIFY(!tree->parent);
        QCOMPARE(tree->dirs.size(), 1);
        p.server->setRunnerSwitch({.op = "lsdir", .mode = "raw",
                                   .raw = R"({"id":"$ID","kind":"r","err":"Blocked","truncated":"yes","entries":[{"n":"x","s":12.9}]})"});
        const auto dir = QCoro::waitFor(p.store->ccListDir(p.W, QStringLiteral("/srv")));
        QVERIFY(dir);
        QVERIFY(!dir->blocked);
        QVERIFY(!dir->truncated);
        // The entry came without a path, so one is built from the requested folder and the name:
        // "/srv" and "x" give "/srv/x". The size 12.9 is cut to 12, not rounded to 13, and a
        // missing folder flag counts as a file.
        QCOMPARE(dir->entries, (QList<CCEntry>{{"x", "/srv/x", false, 12}}));
    }

    // Chunks: the primary conversation's request carries no "chatId"; an extra
    // server's conversation reads from its own host.
    void chunks()
    {
        Primary p;
        auto &h = host(*p.server);
        // Small enough to split the 11 bytes of "hello world": offset 0 gives "hell" with the next
        // offset 4, and offset 8 gives the last three, "rld", with 11 and the end reached.
        h.chunkSize = 4;
        p.server->putHostFile(QStringLiteral("~/a.txt"), "hello world");
        // The length is given because the bytes contain a zero; without it QByteArray would stop
        // there and keep only the first byte.
        p.server->putHostFile(QStringLiteral("~/b.bin"), QByteArray("\x01\x00\x02", 3));

        auto c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/Users/ann/a.txt"), 0, p.W));
        QCOMPARE(c, (std::optional<Store::FileChunk>(Store::FileChunk{"hell", 4, false, 11, std::nullopt})));
        c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/Users/ann/a.txt"), 8));
        QCOMPARE(c, (std::optional<Store::FileChunk>(Store::FileChunk{"rld", 11, true, 11, std::nullopt})));
        for (const auto &sent : controlRequests(*p.server)) {
            if (sent.request.value("op") != QJsonValue("readfile"))
                continue;
            // keys() returns the names sorted, so the expected list must be alphabetical. It is an
            // exact match: the read that named p.W and the one that named no conversation send the
            // same fields.
            QCOMPARE(QStringList(sent.request.keys()), (QStringList{"id", "kind", "offset", "op", "path"}));
        }
        c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/Users/ann/b.bin"), 5));
        // For a binary file the next offset stays at the requested 5 and the end is set, so a
        // reader that loops until the end stops instead of asking again.
        QCOMPARE(c, (std::optional<Store::FileChunk>(Store::FileChunk{"", 5, true, 0, QStringLiteral("binary")})));
        c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/Users/ann"), 0));
        // A refusal by the host arrives as a chunk with its reason in err; an empty optional means
        // that no answer came.
        QCOMPARE(c->err, std::optional<QString>(QStringLiteral("not a file")));
        // A reply without "eof" ends the file.
        p.server->setRunnerSwitch({.op = "readfile", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","text":"t","next":3})"});
        c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/x"), 2));
        // The fields left out of the reply take defaults: the end counts as reached and the size
        // as 0, so an incomplete reply cannot keep a reader looping.
        QCOMPARE(c, (std::optional<Store::FileChunk>(Store::FileChunk{"t", 3, true, 0, std::nullopt})));
        p.server->clearRunnerSwitches();

        auto x = p.addExtra(2);
        const qint64 rawX = x.server->createDirect(x.ann, x.bot);
        // Two ids for one conversation: rawX is the one the extra server knows, X the one the
        // store is called with. The store has to translate X back, which is why the request below
        // is checked against rawX.
        const qint64 X = p.addExtraChat(x, rawX);
        x.server->putHostFile(QStringLiteral("~/w/notes.txt"), "linux");
        c = QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/home/dev/w/notes.txt"), 0, X));
        QCOMPARE(c, (std::optional<Store::FileChunk>(Store::FileChunk{"linux", 5, true, 5, std::nullopt})));
        const auto sent = controlRequests(*x.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].carrier, rawX);
        QCOMPARE(sent[0].request.value("chatId").toInteger(), rawX);

        // Silent: none.
        Timing::instance().ccReplyPolls = 3;
        p.server->setRunnerSwitch({.op = "readfile", .mode = "never"});
        QCOMPARE(QCoro::waitFor(p.store->ccReadFileChunk(QStringLiteral("/Users/ann/a.txt"), 0)), std::nullopt);
    }

    // Downloads from an extra server: routed there, fetched once without the token,
    // placed owner-only in its own folder; every failure leaves nothing behind.
    void downloads()
    {
        Primary p;
        auto x = p.addExtra(2);
        const qint64 rawX = x.server->createDirect(x.ann, x.bot);
        const qint64 X = p.addExtraChat(x, rawX);
        x.server->putHostFile(QStringLiteral("/home/dev/w/report.txt"), "the report\n");
        // Starts the log afresh, so the counts of one control request and one fetch below belong
        // to this download alone.
        x.server->clearLogs();

        const auto url = QCoro::waitFor(p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"),
                                                                QStringLiteral("report.txt")));
        QVERIFY(url);
        const QString local = url->toLocalFile();
        // The copy's folder is named by a UUID in capitals without braces. The first group catches
        // what lies before "/ccfiles", so the next check ties the copy to the private root and not
        // to some other folder of that name.
        static const QRegularExpression shape(QStringLiteral("^(.*)/ccfiles/([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                             "[0-9A-F]{4}-[0-9A-F]{12})/report\\.txt$"));
        const auto m = shape.match(local);
        QVERIFY2(m.hasMatch(), qPrintable(local));
        QCOMPARE(m.captured(1) + QStringLiteral("/ccfiles"), privateRoot());
        QFile f(local);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the report\n"));
        QCOMPARE(modeOf(QFileInfo(local).absolutePath()), 0700);
        QCOMPARE(modeOf(local), 0600);
        QCOMPARE(modeOf(privateRoot()), 0700);
        const auto sent = controlRequests(*x.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].carrier, rawX);
        QCOMPARE(sent[0].request.value("op").toString(), QStringLiteral("getfile"));
        const auto fetched = gets(*x.server, QStringLiteral("dl/"));
        QCOMPARE(fetched.size(), 1);
        QVERIFY(fetched[0].path.endsWith(QLatin1String("/report.txt")));
        // The link alone is enough to fetch the file, so the account's token must not go along
        // with it.
        QVERIFY(fetched[0].header("Authorization").isEmpty());
        QVERIFY(gets(*p.server, QStringLiteral("dl/")).isEmpty());

        // Another download of the same file, an empty name, a name that climbs.
        const auto again = QCoro::waitFor(p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"), QString()));
        QVERIFY(again);
        // An empty name becomes "file". The second copy gets a folder of its own, so it can never
        // overwrite the first, even under the same name.
        QCOMPARE(QFileInfo(again->toLocalFile()).fileName(), QStringLiteral("file"));
        QVERIFY(QFileInfo(again->toLocalFile()).absolutePath() != QFileInfo(local).absolutePath());
        const auto climb = QCoro::waitFor(
            p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"), QStringLiteral("../../evil")));
        QVERIFY(climb);
        // Only the last part of "../../evil" is used. Two steps up from the copy must be the
        // private root, which shows that it still lies in its own folder there.
        QCOMPARE(QFileInfo(climb->toLocalFile()).fileName(), QStringLiteral("evil"));
        QCOMPARE(QFileInfo(QFileInfo(climb->toLocalFile()).absolutePath()).absolutePath(), privateRoot());
        QVERIFY(!QFileInfo::exists(m_cache.path() + QStringLiteral("/evil")));
        QVERIFY(!QFileInfo::exists(privateRoot() + QStringLiteral("/evil")));

        // A host name too long for a file name with its temporary twin: shortened, the
        // extension kept, in a folder of its own; the name's line break dropped.
        const QString longName = QString(300, u'r') + QStringLiteral("\n.txt");
        const auto shortened = QCoro::waitFor(p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"), longName));
        QVERIFY(shortened);
        // 200 characters in all: the 300 letters are cut to 196 and the four of ".txt" are kept.
        QCOMPARE(QFileInfo(shortened->toLocalFile()).fileName(), QString(196, u'r') + QStringLiteral(".txt"));
        QFile longCopy(shortened->toLocalFile());
        QVERIFY(longCopy.open(QIODevice::ReadOnly));
        QCOMPARE(longCopy.readAll(), QByteArray("the report\n"));

        // Status other than 200, a cut body, a redirect elsewhere: none, no folder left.
        const QStringList before = downloadFolders();
        // Old faults are cleared first, so each call meets only the one it was given. The faults
        // match the GET of the file, so the getfile request before it is still answered and the
        // failure falls in the fetch.
        auto failing = [&](const LocalServer::Fault &fault) {
            x.server->clearFaults();
            x.server->addFault(fault);
            return QCoro::waitFor(p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"),
                                                          QStringLiteral("report.txt")));
        };
        // 204 and 206 are success codes too, so testing for the 2xx range would let an empty or
        // partial body pass as the whole file.
        QCOMPARE(failing({.method = "GET", .path = "dl/*/*", .status = 204}), std::nullopt);
        QCOMPARE(failing({.method = "GET", .path = "dl/*/*", .status = 206, .body = "the"}), std::nullopt);
        QCOMPARE(failing({.method = "GET", .path = "dl/*/*", .truncate = true}), std::nullopt);
        const LocalServer::RefusedPort refused;
        const QByteArray elsewhere = QStringLiteral("http://localhost:%1/x").arg(refused.port()).toUtf8();
        QCOMPARE(failing({.method = "GET", .path = "dl/*/*", .status = 302, .headers = {{"Location", elsewhere}}}),
                 std::nullopt);
        x.server->clearFaults();
        // The successful copies from above remain in both lists; an extra name would be a folder
        // that a failed download left behind.
        QCOMPARE(downloadFolders(), before);

        // Unusable urls: none and no GET.
        x.server->clearLogs();
        for (const char *raw : {R"({"id":"$ID","kind":"r","url":""})", R"({"id":"$ID","kind":"r","url":"@127.0.0.2/x"})",
                                R"({"id":"$ID","kind":"r","err":null,"url":"/dl/a/b"})", R"({"id":"$ID","kind":"r"})"}) {
            x.server->clearRunnerSwitches();
            x.server->setRunnerSwitch({.op = "getfile", .mode = "raw", .raw = QString::fromUtf8(raw)});
            QCOMPARE(QCoro::waitFor(p.store->ccDownloadFile(X, QStringLiteral("/home/dev/w/report.txt"),
                                                            QStringLiteral("r"))),
                     std::nullopt);
        }
        // Polls for the reply are GETs as well, so the log is not empty. Equal counts mean that
        // none is left over for a file.
        QVERIFY(gets(*x.server, QString()).size() == polls(*x.server, rawX));
        QCOMPARE(downloadFolders(), before);
    }

    // A copy stops at the size the listing gave (or the limit for a file listed
    // without one) and before the disk's reserve: a host that sends without end
    // gets a refusal with its reason, and nothing stays behind.
    void copiesStopAtTheirSize_data()
    {
        QTest::addColumn<qint64>("listed");
        QTest::addColumn<LocalServer::Fault>("fault");
        QTest::addColumn<qint64>("keepFree");  // -1: the default; -2: all but 200 kB of what is free now
        // Held as an int so that the enum needs no metatype of its own; the test casts the result
        // in the same way before comparing.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<qint64>("limit");
        // 64 << 20 is 67,108,864, far beyond the 1000 and 300000 at which these rows expect the
        // copy to stop.
        const LocalServer::Fault endless{.method = "GET", .path = "dl/*/*", .endless = qint64(64) << 20};
        const LocalServer::Fault announced{.method = "GET", .path = "dl/*/*", .status = 200,
                                           .headers = {{"Content-Type", "text/plain"}}, .body = QByteArray(5000, 'a')};
        using R = Store::HostFileCopy::Refusal;
        QTest::newRow("endless, listed size") << qint64(1000) << endless << qint64(-1) << int(R::TooLarge) << qint64(1000);
        // The 300000 is the unlisted limit that the test function sets, so the two numbers have to
        // change together.
        QTest::newRow("endless, no size listed") << qint64(0) << endless << qint64(-1) << int(R::TooLarge)
                                                 << qint64(300000);
        QTest::newRow("announced past its size") << qint64(1000) << announced << qint64(-1) << int(R::TooLarge)
                                                 << qint64(1000);
        // The limit is inclusive: 5000 bytes listed and 5000 sent is accepted. Without a refusal
        // for size, the reported limit is 0.
        QTest::newRow("its exact size") << qint64(5000) << announced << qint64(-1) << int(R::None) << qint64(0);
        // 1 << 62 bytes is more than four million terabytes, so no disk has that much to keep free
        // and the refusal is certain on any machine.
        QTest::newRow("no room for its size") << qint64(1000) << announced << (qint64(1) << 62) << int(R::NoSpace)
                                              << qint64(0);
        // The 200000 bytes left are fewer than the 300000 allowed for an unlisted file, so room
        // runs out first and the reason is NoSpace, not TooLarge.
        QTest::newRow("endless, room runs out") << qint64(0) << endless << qint64(-2) << int(R::NoSpace) << qint64(0);
    }
    void copiesStopAtTheirSize()
    {
        QFETCH(qint64, listed);
        QFETCH(LocalServer::Fault, fault);
        QFETCH(qint64, keepFree);
        QFETCH(int, refusal);
        QFETCH(qint64, limit);
        Primary p;
        // The file exists only so that the host gives out a link; the bytes that arrive come from
        // the fault and not from "small".
        p.server->putHostFile(QStringLiteral("~/big.log"), "small");
        // The root must exist before its disk is asked for free space below: for a missing path
        // QStorageInfo is not valid and bytesAvailable gives -1.
        QVERIFY(HostFileFolder::root());
        const Store::HostFileLimits defaults = Store::hostFileLimits();
        // The limits are shared by the whole process. A failing QVERIFY returns from the function
        // at once, so only a guard puts them back on every way out.
        auto restore = qScopeGuard([defaults] { Store::hostFileLimits() = defaults; });
        Store::hostFileLimits().unlisted = 300000;
        if (keepFree == -2)
            Store::hostFileLimits().keepFree = QStorageInfo(privateRoot()).bytesAvailable() - 200000;
        else if (keepFree >= 0)
            Store::hostFileLimits().keepFree = keepFree;
        p.server->addFault(fault);
        const QStringList before = downloadFolders();
        QElapsedTimer took;
        took.start();
        const auto copy = QCoro::waitFor(
            p.store->ccCopyHostFile(p.W, QStringLiteral("/Users/ann/big.log"), QStringLiteral("big.log"), listed));
        // The refusal and its limit are compared before the branch below, so they hold for the
        // accepted row as well.
        QCOMPARE(int(copy.refusal), refusal);
        QCOMPARE(copy.limit, limit);
        // Refused as the bytes came, not when the host stopped sending or went quiet.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        if (refusal != int(Store::HostFileCopy::Refusal::None)) {
            QCOMPARE(copy.file, std::nullopt);
            QCOMPARE(downloadFolders(), before);
            // Refused for room before a byte was fetched, when the size was known.
            if (refusal == int(Store::HostFileCopy::Refusal::NoSpace) && listed > 0)
                QVERIFY(gets(*p.server, QStringLiteral("dl/")).isEmpty());
            return;
        }
        QVERIFY(copy.file);
        QCOMPARE(QFileInfo(copy.file->toLocalFile()).size(), 5000);
        // An accepted copy belongs to the caller, who has to get rid of it once done.
        HostFileFolder::discard(copy.file->toLocalFile());
    }

    // A private root that is a link to a shared folder is refused; nothing goes through it.
    void unusableRoot()
    {
        Primary p;
        p.server->putHostFile(QStringLiteral("~/r.txt"), "r");
        // Clears what earlier tests left, since a link cannot be made where something already
        // exists.
        QDir(privateRoot()).removeRecursively();
        QTemporaryDir shared;
        // Mode 0707: the owner can write there too, so writing through the link would succeed. The
        // folder staying empty therefore shows that the store refused, not that the system stopped
        // it.
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        QVERIFY(QFile::link(shared.path(), privateRoot()));
        QCOMPARE(QCoro::waitFor(p.store->ccDownloadFile(p.W, QStringLiteral("/Users/ann/r.txt"), QStringLiteral("r.txt"))),
                 std::nullopt);
        QVERIFY(QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // Removes the link alone and leaves its target, which the QTemporaryDir still owns.
        QFile::remove(privateRoot());
        // A root with group or other bits is refused too.
        QVERIFY(QDir().mkpath(privateRoot()));
        // Mode 0750: the group may read and enter but not write, and that is already enough for a
        // refusal.
        QFile::setPermissions(privateRoot(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QCOMPARE(QCoro::waitFor(p.store->ccDownloadFile(p.W, QStringLiteral("/Users/ann/r.txt"), QStringLiteral("r.txt"))),
                 std::nullopt);
        QVERIFY(downloadFolders().isEmpty());
        QDir(privateRoot()).removeRecursively();
        // Made afresh when missing.
        QVERIFY(QCoro::waitFor(p.store->ccDownloadFile(p.W, QStringLiteral("/Users/ann/r.txt"), QStringLiteral("r.txt"))));
        QCOMPARE(modeOf(privateRoot()), 0700);
    }

    // Runner switches narrowed to one path, and letting the first requests through.
    void switchesByPathAndCount()
    {
        Primary p;
        p.server->putHostFile(QStringLiteral("~/a.txt"), "aaaa");
        p.server->putHostFile(QStringLiteral("~/b.txt"), "bbbb");
        // A read without an answer is part of this test, so it gives up after three polls instead
        // of 75.
        Timing::instance().ccReplyPolls = 3;
        p.server->setRunnerSwitch({.op = "readfile", .mode = "never", .path = "/Users/ann/b.txt", .after = 1});
        auto read = [&](const char *path) {
            return QCoro::waitFor(p.store->ccReadFileChunk(QString::fromLatin1(path), 0));
        };
        QVERIFY(read("/Users/ann/a.txt"));
        QVERIFY(read("/Users/ann/b.txt"));   // the first match is answered
        QVERIFY(!read("/Users/ann/b.txt"));  // later ones are not
        QVERIFY(read("/Users/ann/a.txt"));
        // The unanswered read is counted too: "never" holds back the reply, but the request still
        // reached the runner.
        QCOMPARE(runner(*p.server).requests.size(), 4);
        QCOMPARE(runner(*p.server).requests.last().value("path").toString(), QStringLiteral("/Users/ann/a.txt"));
    }

    // The host's tree, sign-in and accounts survive a restart from the data file.
    void hostStateSaved()
    {
        QTemporaryDir dir;
        LocalServer::Options o;
        o.timeScale = 0;
        o.dataFile = dir.filePath(QStringLiteral("state.json"));
        {
            // This server lives in a block of its own, so it is gone before the second one opens
            // the same data file. Port 0 lets the system pick a free port, and start returns an
            // empty text on success.
            LocalServer s(o);
            QVERIFY(s.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
            s.putHostFile(QStringLiteral("~/p/x.txt"), "x");
            host(s).putGeneratedFile(QStringLiteral("~/p/big.log"), 1000);
            host(s).signIn = {true, QStringLiteral("bob@x.com"), QStringLiteral("max"), QStringLiteral("Acme")};
            host(s).accounts = {QStringLiteral("dana@x.com")};
            host(s).chatAccounts.insert(7, QStringLiteral("dana@x.com"));
            QVERIFY(s.save());
        }
        LocalServer s(o);
        QVERIFY(s.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
        QCOMPARE(host(s).tree.value(QStringLiteral("/Users/ann/p/x.txt")).data, QByteArray("x"));
        QCOMPARE(host(s).tree.value(QStringLiteral("/Users/ann/p/big.log")).size(), qint64(1000));
        // This folder was not made by name; it came into being with the files put below it, and it
        // must return as a folder.
        QVERIFY(host(s).tree.value(QStringLiteral("/Users/ann/p")).dir);
        QCOMPARE(host(s).signIn.email, QStringLiteral("bob@x.com"));
        QCOMPARE(host(s).accounts, QStringList{QStringLiteral("dana@x.com")});
        QCOMPARE(host(s).chatAccounts.value(7), QStringLiteral("dana@x.com"));
    }
};

// Runs with a QCoreApplication, so there is an event loop but no display is needed. The moc file
// has to be included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TstHostFiles)
#include "tst_host_files.moc"
