// The host file browser's models over a real Store and the local chat server's
// simulated host: folder levels, the chunked viewer, saving files to this
// computer, routing for an extra server, and the add-members and new agent
// conversation models.
#include "HostTestKit.h"
#include "RecordingFilePanels.h"

#include "AddMembersModel.h"
#include "FileLevelModel.h"
#include "FileSaver.h"
#include "FileViewerModel.h"
#include "NewAIChatModel.h"
#include "platform/HostFileFolder.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace HostTest;

namespace {

// Webshop gives this path to the runner as W's working directory and also creates it on the
// simulated host. The two must agree: levels that are never given a path are expected to list
// exactly this folder.
const QString kFolder = QStringLiteral("/Users/ann/projects/webshop");

// Worked out at each call, not kept in a constant, because on Linux the cache location follows
// XDG_CACHE_HOME, which initTestCase() sets after static initialisation. A stored value would
// point at the real user cache.
QString privateRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ccfiles");
}

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits: a regular file's 0100600 comes back as 0600. The -1 for a path that can't be examined
// equals no real mode, so a comparison with an expected mode fails.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// A file that can't be opened gives a marker instead of an empty array, so a missing file is not
// taken for an empty one. That also lets QTRY_COMPARE poll this until the file appears.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `dir`, relative.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // Hidden is needed for names such as ".env", which would otherwise be left out of the listing
    // without any sign.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so the paths are sorted to compare with literal lists. The
    // order is by character code: "a 2.txt" comes before "a.txt", as a space (0x20) is below a dot
    // (0x2E).
    out.sort();
    return out;
}

// Gives the offsets of the logged "readfile" requests in log order, as strings so a test row can
// spell them out. The log covers every viewer since the last clearLogs(), so a test that runs
// several has to clear it first.
QStringList readOffsets(const LocalServer &s)
{
    QStringList out;
    for (const auto &p : controlRequests(s))
        if (p.request.value("op").toString() == QLatin1String("readfile"))
            out << QString::number(p.request.value("offset").toInteger());
    return out;
}

// The name may hold a folder part, as in "src/a.txt"; it then stands in both the name and the
// path. The size is 0 whatever the host's file holds, so tests using this also show that a save
// doesn't depend on the listed size.
CCEntry fileEntry(const QString &name)
{
    return CCEntry{name, kFolder + QLatin1Char('/') + name, false, 0};
}

// The conversation W of Primary working in ~/projects/webshop.
struct Webshop : Primary {
    // The Primary base is complete before this body runs, so the server and W can be used here.
    // Both lines are needed: the first tells the runner where W works, the second makes that
    // folder exist on the host.
    Webshop()
    {
        runner(*server).prefs(W).workdir = kFolder;
        host(*server).makeFolder(kFolder);
    }
    void put(const QString &name, const QByteArray &bytes) { server->putHostFile(kFolder + QLatin1Char('/') + name, bytes); }
};

// Runs a viewer to its end.
void readToEnd(FileViewerModel &vm)
{
    // A failed wait returns from this helper alone, not from the calling test, which goes on to
    // its own checks. The wait would also end at once if load() came back with loading() still
    // false, so callers check the content or the error afterwards.
    vm.load();
    QTRY_VERIFY_WITH_TIMEOUT(!vm.loading(), 20000);
}

} // namespace

// The cache directory lives for the whole run, while init() renews the panels and the recorded
// lists for each test. Because the private root is shared, some tests compare it with a snapshot
// taken beforehand instead of expecting it to be empty.
class TstFileSaving : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;
    // Held here and by FilePanels at once: the test sets the answers and reads the calls, while
    // the code being tested reaches the same object through the shared instance.
    std::shared_ptr<RecordingFilePanels> m_panels;
    // The private copies, their modes and their folders' modes, as a panel opened.
    QStringList m_copiesSeen;
    // Filled in step with m_copiesSeen, so one index means the same file in all three lists.
    QList<int> m_copyModes, m_folderModes;

private slots:
    // Has to come before anything asks for the cache location. The directory is checked first,
    // since an invalid one would leave the variable without a usable path.
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }
    void init()
    {
        // Short polling lets a host that never answers be given up on quickly: 5 polls of 10 ms
        // are about 50 ms. The values cleanup() puts back, 75 of 400 ms, make 30 s, far beyond the
        // 5 s a QTRY macro waits by default.
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(10);
        Timing::instance().ccReplyPolls = 5;
        m_panels = std::make_shared<RecordingFilePanels>();
        m_copiesSeen.clear();
        m_copyModes.clear();
        m_folderModes.clear();
        // The private copies are gone soon after a save ends, so their paths and modes must be
        // recorded at the moment the panel is asked. Checking after the save would find nothing to
        // look at.
        m_panels->onAsk = [this] {
            for (const QString &relative : filesBelow(privateRoot())) {
                const QString path = privateRoot() + QLatin1Char('/') + relative;
                m_copiesSeen << path;
                m_copyModes << modeOf(path);
                m_folderModes << modeOf(QFileInfo(path).absolutePath());
            }
        };
        FilePanels::setShared(m_panels);
    }
    void cleanup()
    {
        // Runs after a failed test too, so neither the recording panels nor the short timings
        // carry over. Setting null drops the shared reference; m_panels keeps its own until the
        // next init() replaces it.
        FilePanels::setShared(nullptr);
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // A level lists the host's entries in its order with their symbols and sizes,
    // asks once, and keeps its listing.
    void levelListing()
    {
        Webshop p;
        // The files are put in a different order from the one expected below, so the test can tell
        // a listing that follows the host from one that follows insertion.
        host(*p.server).makeFolder(kFolder + QStringLiteral("/src"));
        p.put(QStringLiteral("src/main.rs"), "fn main() {}\n");
        p.put(QStringLiteral(".env"), "API_KEY=demo");
        p.put(QStringLiteral("README.md"), "# Webshop\n");
        p.put(QStringLiteral("logo.png"), QByteArray(2048, '\x89'));

        FileLevelModel level;
        // Checks the model's signals and indexes at every change and reports a breach as a test
        // failure, so the tests needn't check row bookkeeping themselves.
        QAbstractItemModelTester tester(&level, QAbstractItemModelTester::FailureReportingMode::QtTest);
        level.setStore(p.store.get());
        level.setChatId(p.W);
        // The state is "loading" even before load() is called, so a view bound to a fresh level
        // doesn't first show an empty folder.
        QCOMPARE(level.state(), QStringLiteral("loading"));
        QVERIFY(!level.hasFiles());
        level.load();
        QTRY_COMPARE(level.state(), QStringLiteral("listing"));
        QCOMPARE(level.listingPath(), kFolder);
        QStringList rows;
        for (int i = 0; i < level.rowCount(); ++i) {
            const QModelIndex ix = level.index(i);
            rows << QStringList{ix.data(FileLevelModel::NameRole).toString(), ix.data(FileLevelModel::IconRole).toString(),
                                ix.data(FileLevelModel::SizeTextRole).toString()}
                        .join(QLatin1Char('|'));
        }
        // The sizes follow from the bytes put above: "API_KEY=demo" is 12 bytes, "# Webshop\n" is
        // 10, and 2048 / 1024 gives "2.0 KB". A folder has an empty size text, hence the trailing
        // bar.
        QCOMPARE(rows, (QStringList{".env|gearshape|12 B", "README.md|doc.plaintext|10 B", "logo.png|photo|2.0 KB",
                                    "src|folder.fill|"}));
        QVERIFY(level.hasFiles());
        QVERIFY(!level.empty() && !level.blocked() && !level.truncated());
        // Loading again (coming back to the level) asks nothing.
        level.load();
        // A request that should not be sent can't be waited for, so the test leaves time for a
        // wrong one to reach the log and then counts.
        QTest::qWait(50);
        QCOMPARE(ops(*p.server), QStringList{QStringLiteral("lsdir")});

        // Selecting: only files are marked, in listing order; flipping drops the marks.
        level.toggle(0);
        QCOMPARE(level.markedCount(), 0);
        level.setSelecting(true);
        // Row 3 is the folder "src" and is ignored. Rows 1 and 0 are marked in that order, yet
        // markedEntries() gives ".env" (row 0) first, so the order is the listing's and not that
        // of the clicks.
        level.toggle(3);
        level.toggle(1);
        level.toggle(0);
        QCOMPARE(level.markedCount(), 2);
        QCOMPARE(level.markedEntries().at(0).toMap().value("name").toString(), QStringLiteral(".env"));
        QCOMPARE(level.markedEntries().at(1).toMap().value("name").toString(), QStringLiteral("README.md"));
        QSignalSpy opened(&level, &FileLevelModel::openRequested);
        level.activate(3);   // a folder still opens
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toMap().value("path").toString(), kFolder + QStringLiteral("/src"));
        level.setSelecting(false);
        QCOMPARE(level.markedCount(), 0);
        // Selection is turned on again to show that the marks were really dropped and not just
        // hidden while it was off.
        level.setSelecting(true);
        QVERIFY(level.markedEntries().isEmpty());
        level.toggle(2);
        // takeMarked() hands over the marked entries and also leaves selection mode. The next
        // activate() on a file therefore opens it.
        QCOMPARE(level.takeMarked().size(), 1);
        QVERIFY(!level.selecting());
        level.activate(2);   // a file opens the viewer
        QCOMPARE(opened.size(), 2);
    }

    // A blocked folder, a silent host with Retry, an empty folder, hostile entries.
    void levelStates()
    {
        Webshop p;
        auto &h = host(*p.server);
        // Written straight into the host's tree because the node needs the blocked flag as well as
        // being a folder.
        h.tree[kFolder + QStringLiteral("/private")] = localserver::HostCommands::Node{.dir = true, .blocked = true};
        h.makeFolder(kFolder + QStringLiteral("/empty"));

        FileLevelModel blocked;
        blocked.setStore(p.store.get());
        blocked.setChatId(p.W);
        blocked.setPath(kFolder + QStringLiteral("/private"));
        blocked.load();
        // A blocked folder still ends in "listing"; the separate flag carries the reason. empty()
        // must stay false here, or a folder the host may not read would look like one with nothing
        // in it.
        QTRY_COMPARE(blocked.state(), QStringLiteral("listing"));
        QVERIFY(blocked.blocked());
        QVERIFY(!blocked.empty());
        QVERIFY(!blocked.hasFiles());
        // Drops the "lsdir" logged by the load above, so that the one request counted below is the
        // one from openPrivacySettings().
        p.server->clearLogs();
        blocked.openPrivacySettings();
        QTRY_COMPARE(h.openSettingsCount, 1);
        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].request.value("op").toString(), QStringLiteral("opensettings"));
        // The request travels in the store's control conversation and not in W, although the level
        // belongs to W.
        QCOMPARE(sent[0].carrier, *p.store->claudeControlChatId());

        FileLevelModel empty;
        empty.setStore(p.store.get());
        empty.setChatId(p.W);
        empty.setPath(kFolder + QStringLiteral("/empty"));
        empty.load();
        QTRY_COMPARE(empty.state(), QStringLiteral("listing"));
        QVERIFY(empty.empty());

        // The switch stays in force until it is cleared, so the load runs through the shortened
        // polling and ends as "unreachable".
        p.server->setRunnerSwitch({.op = "lsdir", .mode = "never"});
        FileLevelModel silent;
        QAbstractItemModelTester tester(&silent, QAbstractItemModelTester::FailureReportingMode::QtTest);
        silent.setStore(p.store.get());
        silent.setChatId(p.W);
        silent.load();
        QTRY_COMPARE(silent.state(), QStringLiteral("unreachable"));
        p.server->clearRunnerSwitches();
        p.put(QStringLiteral("a.txt"), "a");
        QSignalSpy states(&silent, &FileLevelModel::stateChanged);
        silent.load();   // "Retry"
        // The state goes back to "loading" before load() returns. Unlike a finished listing, which
        // a second load() leaves alone, an unreachable level asks again.
        QCOMPARE(silent.state(), QStringLiteral("loading"));
        QTRY_COMPARE(silent.state(), QStringLiteral("listing"));
        QCOMPARE(silent.rowCount(), 3);   // "a.txt", "empty", "private"

        // Entries without a text name are dropped; odd names show as given.
        p.server->setRunnerSwitch({.op = "lsdir", .mode = "raw",
                                   .raw = R"({"id":"$ID","kind":"r","path":"/p","entries":[{"n":"a/b","s":"x"},{"s":3},{"n":".."},{"n":""}]})"});
        FileLevelModel odd;
        odd.setStore(p.store.get());
        odd.setChatId(p.W);
        odd.load();
        QTRY_COMPARE(odd.state(), QStringLiteral("listing"));
        QCOMPARE(odd.rowCount(), 3);
        QCOMPARE(odd.index(0).data(FileLevelModel::NameRole).toString(), QStringLiteral("a/b"));
        QCOMPARE(odd.index(0).data(FileLevelModel::SizeTextRole).toString(), QStringLiteral("0 B"));
        QCOMPARE(odd.index(1).data(FileLevelModel::NameRole).toString(), QStringLiteral(".."));
        QCOMPARE(odd.index(2).data(FileLevelModel::NameRole).toString(), QString());
    }

    // The chunk loop: the requests it sends and where it stops.
    void viewerChunks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<int>("contentSize");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("error");
        // The offsets for 64 KiB chunks: 0, 65536 and so on up to 458752. Eight chunks make 8 ×
        // 65536 = 524288, the cap at which the viewer stops.
        QStringList eight;
        for (int i = 0; i < 8; ++i)
            eight << QString::number(i * 65536);
        // The file is 1048576 bytes, twice the cap. After the eighth chunk the end has not been
        // reached, so the text is marked truncated and no ninth request is sent.
        QTest::newRow("1 MiB: stops at the cap") << QByteArray(1 << 20, 'a') << eight << 524288 << true << QString();
        // The last read starts at 458752 and ends at 458752 + 65536 = 524288, which is also the
        // end of the file. The same eight requests are sent, but nothing is missing, so truncated
        // stays false.
        QTest::newRow("exactly the cap: end of file") << QByteArray(524288, 'b') << eight << 524288 << false << QString();
        // The end of an empty file is learned only by asking, so one read at offset 0 is still
        // expected, with no error.
        QTest::newRow("empty file") << QByteArray() << QStringList{"0"} << 0 << false << QString();
        // The length is given because the bytes contain a zero; without it the array would stop
        // there and hold a single byte. Binary data is reported as an error and leaves no content.
        QTest::newRow("binary") << QByteArray("\x01\x00\x02", 3) << QStringList{"0"} << 0 << false << QStringLiteral("binary");
    }
    void viewerChunks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, offsets);
        QFETCH(int, contentSize);
        QFETCH(bool, truncated);
        QFETCH(QString, error);
        Webshop p;
        // Must match the step used for the expected offsets in the data rows.
        host(*p.server).chunkSize = 65536;
        p.put(QStringLiteral("f"), bytes);
        FileViewerModel vm;
        vm.setStore(p.store.get());
        vm.setChatId(p.W);
        vm.setPath(kFolder + QStringLiteral("/f"));
        readToEnd(vm);
        QCOMPARE(readOffsets(*p.server), offsets);
        // content() counts characters, not bytes. The two agree here because the rows with text
        // hold plain ASCII.
        QCOMPARE(vm.content().size(), contentSize);
        QCOMPARE(vm.truncated(), truncated);
        QCOMPARE(vm.error(), error);
        // A second load on the same viewer sends nothing.
        vm.load();
        QTest::qWait(30);
        QCOMPARE(readOffsets(*p.server).size(), offsets.size());
    }

    // Failures: after some text the text stays; before any, the error is kept; a
    // host that does not move forward ends the loop.
    void viewerFailures()
    {
        Webshop p;
        host(*p.server).chunkSize = 65536;
        p.put(QStringLiteral("big.txt"), QByteArray(1 << 20, 'a'));
        const QString big = kFolder + QStringLiteral("/big.txt");
        // Makes a new viewer for each case, since one that has finished doesn't read again. It
        // comes back after its loop has ended, so the checks that follow need no waiting.
        auto viewer = [&](const QString &path) {
            auto vm = std::make_unique<FileViewerModel>();
            vm->setStore(p.store.get());
            vm->setChatId(p.W);
            vm->setPath(path);
            readToEnd(*vm);
            return vm;
        };

        // The first two reads are answered normally and the third gets the error, so 2 × 65536 =
        // 131072 characters remain. A failure after some text is shown neither as an error nor as
        // truncation.
        p.server->setRunnerSwitch({.op = "readfile", .mode = "raw", .raw = R"({"id":"$ID","kind":"r","err":"EIO"})",
                                   .path = big, .after = 2});
        auto vm = viewer(big);
        QCOMPARE(vm->content().size(), 131072);
        QVERIFY(vm->error().isEmpty());
        QVERIFY(!vm->truncated());
        p.server->clearRunnerSwitches();

        // Here the failure comes before any text, so it has to surface as the error.
        p.server->setRunnerSwitch({.op = "readfile", .mode = "never"});
        vm = viewer(big);
        QCOMPARE(vm->error(), QStringLiteral("unreachable"));
        p.server->clearRunnerSwitches();

        vm = viewer(kFolder + QStringLiteral("/missing.txt"));
        // The host's wording isn't pinned down. What matters is that there is an error and that it
        // isn't "binary", which stands for a file that was read but can't be shown.
        QVERIFY(!vm->error().isEmpty());
        QVERIFY(vm->error() != QLatin1String("binary"));

        // The earlier viewers also read from this server, and readOffsets() would count their
        // requests too.
        p.server->clearLogs();
        // The reply to offset 0 says the next offset is 0 and that the end is not reached. A loop
        // that trusted this would ask for the same chunk for ever, so it must stop after one
        // request and keep the text it got.
        p.server->setRunnerSwitch({.op = "readfile", .mode = "raw",
                                   .raw = R"({"id":"$ID","kind":"r","text":"stuck","next":0,"eof":false})"});
        vm = viewer(big);
        QCOMPARE(vm->content(), QStringLiteral("stuck"));
        QCOMPARE(readOffsets(*p.server), QStringList{"0"});
        QVERIFY(!vm->truncated());
        QVERIFY(vm->error().isEmpty());
    }

    // One file: "Saving…", then the save panel with the name; the copy is private.
    void saveOne()
    {
        Webshop p;
        p.put(QStringLiteral("README.md"), "# Webshop\n");
        QTemporaryDir out;
        m_panels->saveAnswer = out.filePath(QStringLiteral("chosen.md"));
        FileSaver saver;
        saver.setStore(p.store.get());
        // Records the text when saving starts and "-" when it ends, so both the order and the
        // number of changes can be compared.
        QStringList progress;
        connect(&saver, &FileSaver::savingChanged, this,
                [&] { progress << (saver.saving() ? saver.progressText() : QStringLiteral("-")); });
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("README.md"))});
        // saving() is true as soon as save() returns, before any reply can have been handled, so
        // the progress shows from the first moment.
        QVERIFY(saver.saving());
        QTRY_COMPARE(m_panels->calls, QStringList{"proposeSaveFile(README.md)"});
        // The "-" is already there once the panel call has been seen: progress covers the
        // download, not the time the user spends choosing a place.
        QCOMPARE(progress, (QStringList{"Saving…", "-"}));
        QTRY_COMPARE(readAll(out.filePath(QStringLiteral("chosen.md"))), QByteArray("# Webshop\n"));
        // The save says where it landed.
        QTRY_COMPARE(saver.savedText(),
                     QStringLiteral("Saved \u201Cchosen.md\u201D to %1").arg(QDir::toNativeSeparators(out.path())));
        // The private copy was there, owner-only, while the panel was open; once saved it is gone.
        QCOMPARE(m_copiesSeen.size(), 1);
        QVERIFY(m_copiesSeen[0].endsWith(QLatin1String("/README.md")));
        // 0600 for the copy and 0700 for its folder: no other account can read the file or list
        // the folder while the panel waits for an answer.
        QCOMPARE(m_copyModes, (QList<int>{0600}));
        QCOMPARE(m_folderModes, (QList<int>{0700}));
        // Waits because the clean-up may come after the confirmation. The folder made for the save
        // has to go too, not just the file in it, as directories are counted here as well.
        QTRY_VERIFY(QDir(privateRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!saver.failed());
        // Downloads are plain GETs under "dl/", and the account's credentials must not be sent
        // along with them.
        for (const auto &get : gets(*p.server, QStringLiteral("dl/")))
            QVERIFY(get.header("Authorization").isEmpty());

        // A cancelled panel writes nothing and shows nothing.
        m_panels->saveAnswer.reset();
        QFile::remove(out.filePath(QStringLiteral("chosen.md")));
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("README.md"))});
        // Checked directly after save(): starting a new save clears the last confirmation at once,
        // so "Saved" text from an earlier file can't be taken for this one.
        QVERIFY(saver.savedText().isEmpty());
        QTRY_COMPARE(m_panels->calls.size(), 2);
        QTest::qWait(50);
        QVERIFY(saver.savedText().isEmpty());
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("chosen.md"))));
        QVERIFY(!saver.failed());
        // The copy of a cancelled save goes as well.
        QTRY_VERIFY(QDir(privateRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // Several files: "Saving n of m…", the folder panel, an existing file replaced,
    // a directory of the same name left alone; a failed download is skipped.
    void saveMany()
    {
        Webshop p;
        p.put(QStringLiteral(".env"), "API_KEY=demo");
        p.put(QStringLiteral("README.md"), "# Webshop\n");
        p.put(QStringLiteral("a.txt"), "a");
        QTemporaryDir out;
        {
            // The inner block closes the file before the save starts, so "OLD" is really on disk
            // and the replacement is a true one.
            QFile old(out.filePath(QStringLiteral(".env")));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD");
        }
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("README.md")));
        m_panels->folderAnswer = out.path();
        FileSaver saver;
        saver.setStore(p.store.get());
        QStringList progress;
        connect(&saver, &FileSaver::progressTextChanged, this, [&] { progress << saver.progressText(); });
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral(".env")), fileEntry(QStringLiteral("README.md"))});
        QTRY_COMPARE(m_panels->calls, QStringList{"chooseFolder(Save Here)"});
        // The count moves on with each file. After the second the text falls back to the plain
        // "Saving…", so a numbered text isn't left over for the next save.
        QCOMPARE(progress, (QStringList{"Saving 1 of 2…", "Saving 2 of 2…", "Saving…"}));
        // These checks don't wait: the files must already be written when the event loop returns
        // after the panel call. A change that writes later would need QTRY versions here.
        QCOMPARE(readAll(out.filePath(QStringLiteral(".env"))), QByteArray("API_KEY=demo"));
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("README.md"))).isDir());
        QVERIFY(QDir(out.filePath(QStringLiteral("README.md"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // Nothing else in the folder (no temporary file left behind).
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{".env", "README.md"}));
        // README.md met a folder of its name: the alert says so, and what was saved.
        QTRY_VERIFY(saver.failed());
        // A single arg() fills both %1 markers with the folder. Failures come first and what was
        // saved follows, so a save that half worked isn't taken for a total loss.
        QCOMPARE(saver.failureText(), QStringLiteral("\u201CREADME.md\u201D couldn't be written to %1: a folder of that name is there\n"
                                                     "\u201C.env\u201D was saved to %1.")
                                          .arg(QDir::toNativeSeparators(out.path())));
        saver.dismissFailure();
        QVERIFY(saver.failureText().isEmpty());

        // Two asked, one missing: the save panel for the one that arrived.
        m_panels->calls.clear();
        // The panel depends on how many files arrive, not on how many were asked for: two are
        // requested, one is missing, so the single-file save panel opens instead of the folder
        // chooser.
        m_panels->saveAnswer = out.filePath(QStringLiteral("one.txt"));
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("gone.txt")), fileEntry(QStringLiteral("a.txt"))});
        QTRY_COMPARE(m_panels->calls, QStringList{"proposeSaveFile(a.txt)"});
        QTRY_COMPARE(readAll(out.filePath(QStringLiteral("one.txt"))), QByteArray("a"));
        // The one that did not arrive is named in the alert, with what was saved.
        QTRY_VERIFY(saver.failed());
        // The file appears under the name chosen in the panel, "one.txt", and not under its name
        // on the host, "a.txt". The missing one is given as a count, without its name.
        QCOMPARE(saver.failureText(), QStringLiteral("1 file couldn't be fetched from your Mac.\n"
                                                     "\u201Cone.txt\u201D was saved to %1.")
                                          .arg(QDir::toNativeSeparators(out.path())));
    }

    // A save that did not happen never looks like one: a folder that is gone, or one
    // that cannot be written, shows the alert with the reason, and no confirmation.
    void writeFailuresShowTheirReason()
    {
        Webshop p;
        p.put(QStringLiteral("a.txt"), "a");
        p.put(QStringLiteral("b.txt"), "b");
        QTemporaryDir out;
        FileSaver saver;
        saver.setStore(p.store.get());

        // The folder "gone" is never created, so the download succeeds and just the final write
        // fails.
        m_panels->saveAnswer = out.filePath(QStringLiteral("gone/a.txt"));
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("a.txt"))});
        QTRY_VERIFY(saver.failed());
        // Only the start of the message is compared, because the reason after the colon may differ
        // between systems. The folder named is the chosen one, not the private copy's.
        QVERIFY2(saver.failureText().startsWith(QStringLiteral("\u201Ca.txt\u201D couldn't be written to %1: ")
                                                     .arg(QDir::toNativeSeparators(out.filePath(QStringLiteral("gone"))))),
                 qPrintable(saver.failureText()));
        QVERIFY(saver.failureText().length() > 40);
        QVERIFY(saver.savedText().isEmpty());
        saver.dismissFailure();

        // Several into a folder that is gone: each named once.
        m_panels->folderAnswer = out.filePath(QStringLiteral("gone"));
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("a.txt")), fileEntry(QStringLiteral("b.txt"))});
        QTRY_VERIFY(saver.failed());
        const QStringList lines = saver.failureText().split(QLatin1Char('\n'));
        // One line for each file and no line about saved files, since none was. lines[0] and
        // lines[1] follow the order in which the files were asked for.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("\u201Ca.txt\u201D couldn't be written")));
        QVERIFY(lines[1].startsWith(QStringLiteral("\u201Cb.txt\u201D couldn't be written")));
        QVERIFY(saver.savedText().isEmpty());
        // A missing destination must not be created on the user's behalf, as that would turn the
        // failure into a save in an unexpected place.
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("gone"))));

        // Then a good one: saved, confirmed, and the alert is not shown again.
        saver.dismissFailure();
        m_panels->folderAnswer = out.path();
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("a.txt")), fileEntry(QStringLiteral("b.txt"))});
        // With several files the confirmation gives their number and the folder; with one, as in
        // saveOne(), it gives the name.
        QTRY_COMPARE(saver.savedText(), QStringLiteral("Saved 2 files to %1").arg(QDir::toNativeSeparators(out.path())));
        QVERIFY(!saver.failed());
    }

    // Nothing downloaded: the alert, no panel; download faults and foreign urls.
    void saveFailures_data()
    {
        // Each row uses one of the two columns. A status other than 0 makes the download itself
        // fail; otherwise raw is the reply to "getfile", with "never" meaning that none comes.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("status");
        QTest::newRow("404") << QString() << 404;
        // 204 is a success code without a body. It must count as a failure all the same, or an
        // empty file would be offered for saving.
        QTest::newRow("204") << QString() << 204;
        QTest::newRow("no reply") << QStringLiteral("never") << 0;
        QTest::newRow("host error") << QStringLiteral(R"({"id":"$ID","kind":"r","err":"ENOENT"})") << 0;
        QTest::newRow("empty url") << QStringLiteral(R"({"id":"$ID","kind":"r","url":""})") << 0;
        // If this were simply appended to the server's base url, the "@" would turn the real host
        // and port into user info and the text after it into the host to contact.
        QTest::newRow("userinfo url") << QStringLiteral(R"({"id":"$ID","kind":"r","url":"@127.0.0.2:9/x"})") << 0;
        // Resolved as a url, a complete one would replace the server's base, so the download would
        // go to whatever machine the reply names.
        QTest::newRow("absolute url") << QStringLiteral("{\"id\":\"$ID\",\"kind\":\"r\",\"url\":\"http://127.0.0.2:9/x\"}") << 0;
    }
    void saveFailures()
    {
        QFETCH(QString, raw);
        QFETCH(int, status);
        Webshop p;
        p.put(QStringLiteral("a.txt"), "a");
        if (status)
            p.server->addFault({.method = "GET", .path = "dl/**", .times = 0, .status = status});
        else if (raw == QLatin1String("never"))
            p.server->setRunnerSwitch({.op = "getfile", .mode = "never"});
        else
            p.server->setRunnerSwitch({.op = "getfile", .mode = "raw", .raw = raw});
        const QStringList before = filesBelow(privateRoot());
        FileSaver saver;
        saver.setStore(p.store.get());
        // Both entries have to fail: if one arrived, the save panel would open for it, as
        // saveMany() shows, and the check for no panel calls would not hold.
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("a.txt")), fileEntry(QStringLiteral("a.txt"))});
        QTRY_VERIFY(saver.failed());
        QVERIFY(!saver.saving());
        QVERIFY(m_panels->calls.isEmpty());
        // Failed downloads must leave no partial copy behind. Comparing with the snapshot keeps
        // this independent of what other tests left in the shared root.
        QCOMPARE(filesBelow(privateRoot()), before);
        saver.dismissFailure();
        QVERIFY(!saver.failed());
    }

    // Host names that climb or are empty land inside the private folder.
    void hostileNames()
    {
        Webshop p;
        p.put(QStringLiteral("evil"), "e");
        // The listing claims two names that can't be used as they are: one climbs two folders up,
        // the other is empty. The path is filled in, so the reply still describes W's folder.
        p.server->setRunnerSwitch({.op = "lsdir", .mode = "raw",
                                   .raw = QStringLiteral(R"({"id":"$ID","kind":"r","path":"%1","entries":[{"n":"../../evil","s":1},{"n":"","s":1}]})")
                                              .arg(kFolder)});
        FileLevelModel level;
        level.setStore(p.store.get());
        level.setChatId(p.W);
        level.load();
        QTRY_COMPARE(level.rowCount(), 2);
        p.server->clearRunnerSwitches();
        // Both entries fetch one real file: the getfile reply names the host's file.
        p.server->setRunnerSwitch({.op = "getfile", .mode = "reply"});
        QTemporaryDir out;
        m_panels->folderAnswer = out.path();
        const QStringList before = filesBelow(privateRoot());
        FileSaver saver;
        saver.setStore(p.store.get());
        level.setSelecting(true);
        level.toggle(0);
        level.toggle(1);
        QList<CCEntry> entries;
        // Takes the names from the listing as the host gave them, but points both entries at the
        // one file that exists. That way the downloads succeed and the test is about the names
        // alone.
        for (const QVariant &v : level.takeMarked()) {
            const auto m = v.toMap();
            entries << CCEntry{m.value("name").toString(), kFolder + QStringLiteral("/evil"), false, 1};
        }
        saver.save(p.W, entries);
        QTRY_COMPARE(m_panels->calls.size(), 1);
        QStringList names;
        for (const QString &a : std::as_const(m_copiesSeen)) {
            QVERIFY(a.startsWith(privateRoot() + QLatin1Char('/')));
            // Exactly one slash below the private root means folder/file: the name neither climbed
            // out of its folder nor made further ones inside it.
            QCOMPARE(QDir(privateRoot()).relativeFilePath(a).count(QLatin1Char('/')), 1);
            names << QFileInfo(a).fileName();
        }
        names.sort();
        // "../../evil" keeps just its last part, "evil", and the empty name becomes "file".
        QCOMPARE(names, (QStringList{"evil", "file"}));
        QTRY_COMPARE(filesBelow(out.path()), (QStringList{"evil", "file"}));
        QTRY_COMPARE(filesBelow(privateRoot()), before);
        QVERIFY(!QFileInfo::exists(m_cache.path() + QStringLiteral("/evil")));

        // One file alone: the save panel proposes the sanitised name.
        m_panels->calls.clear();
        m_panels->saveAnswer.reset();
        // The same name goes through the single-file path, which uses a different panel. The
        // proposal must be cleaned there as well, since it is what the user sees as the file's
        // name.
        saver.save(p.W, QList<CCEntry>{CCEntry{QStringLiteral("../../evil"), kFolder + QStringLiteral("/evil"), false, 1}});
        QTRY_COMPARE(m_panels->calls, QStringList{"proposeSaveFile(evil)"});
    }

    // Same names in one save keep both (" 2" before the extension); a link at the
    // destination is replaced, never written through, even when it leads nowhere.
    void namesAndLinksAtTheDestination()
    {
        Webshop p;
        p.put(QStringLiteral("a.txt"), "one");
        p.put(QStringLiteral("src/a.txt"), "two");
        p.put(QStringLiteral("lib/a.txt"), "three");
        p.put(QStringLiteral(".env"), "ROOT=1");
        p.put(QStringLiteral("src/.env"), "SRC=1");
        QTemporaryDir out, elsewhere;
        // a.txt: a link to a file outside; ".env 2": a dangling link outside.
        const QString outside = elsewhere.filePath(QStringLiteral("victim.txt"));
        {
            QFile victim(outside);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("untouched");
        }
        // QFile::link() takes the target first and the link's own path second. A write that
        // followed this link would change victim.txt.
        QVERIFY(QFile::link(outside, out.filePath(QStringLiteral("a.txt"))));
        const QString nowhere = elsewhere.filePath(QStringLiteral("created-through-link"));
        // The target doesn't exist, so QFileInfo::exists() is false for this link, as it looks at
        // the target. A check based on that alone would take the name as free, and an ordinary
        // write would then create the file elsewhere.
        QVERIFY(QFile::link(nowhere, out.filePath(QStringLiteral(".env 2"))));
        m_panels->folderAnswer = out.path();
        FileSaver saver;
        saver.setStore(p.store.get());
        // The first file of a name keeps it and later ones are numbered in request order, even
        // with another name in between: "a.txt", then "a 2.txt" for src and "a 3.txt" for lib.
        // ".env" has no part before its dot, so its number goes at the end: ".env 2".
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("a.txt")), fileEntry(QStringLiteral("src/a.txt")),
                                       fileEntry(QStringLiteral(".env")), fileEntry(QStringLiteral("lib/a.txt")),
                                       fileEntry(QStringLiteral("src/.env"))});
        QTRY_COMPARE(m_panels->calls.size(), 1);
        QTRY_COMPARE(filesBelow(out.path()), (QStringList{".env", ".env 2", "a 2.txt", "a 3.txt", "a.txt"}));
        QCOMPARE(readAll(out.filePath(QStringLiteral("a.txt"))), QByteArray("one"));
        QCOMPARE(readAll(out.filePath(QStringLiteral("a 2.txt"))), QByteArray("two"));
        QCOMPARE(readAll(out.filePath(QStringLiteral("a 3.txt"))), QByteArray("three"));
        QCOMPARE(readAll(out.filePath(QStringLiteral(".env"))), QByteArray("ROOT=1"));
        QCOMPARE(readAll(out.filePath(QStringLiteral(".env 2"))), QByteArray("SRC=1"));
        QVERIFY(!QFileInfo(out.filePath(QStringLiteral("a.txt"))).isSymLink());
        QVERIFY(!QFileInfo(out.filePath(QStringLiteral(".env 2"))).isSymLink());
        // The content has to be intact and not just the file present: writing through the link
        // would have left "one" here.
        QCOMPARE(readAll(outside), QByteArray("untouched"));
        QVERIFY(!QFileInfo::exists(nowhere));

        // One file saved onto a link chosen in the save panel: the same.
        m_panels->calls.clear();
        const QString chosen = out.filePath(QStringLiteral("chosen"));
        QVERIFY(QFile::link(outside, chosen));
        m_panels->saveAnswer = chosen;
        // The single-file path writes to a place chosen in the save panel, where the user may pick
        // an existing link. It must also replace the link itself.
        saver.save(p.W, QList<CCEntry>{fileEntry(QStringLiteral("src/a.txt"))});
        QTRY_COMPARE(readAll(chosen), QByteArray("two"));
        QVERIFY(!QFileInfo(chosen).isSymLink());
        QCOMPARE(readAll(outside), QByteArray("untouched"));
    }

    // Copies an earlier run left behind go at the next start; a link among them is
    // removed, not followed.
    void leftoversSwept()
    {
        QVERIFY(QDir().mkpath(privateRoot()));
        QFile::setPermissions(privateRoot(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Imitates what a save leaves when the program ends too early: a folder of its own below
        // the private root, with the copy inside.
        const QString folder = privateRoot() + QStringLiteral("/0C5E1F9A-0000-4000-8000-000000000001");
        QVERIFY(QDir().mkpath(folder));
        QFile left(folder + QStringLiteral("/.env"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("SECRET=1");
        left.close();
        QTemporaryDir keep;
        QFile kept(keep.filePath(QStringLiteral("kept.txt")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        // Points at a whole directory. A recursive removal that went into it would delete
        // kept.txt, which is why that file is checked afterwards.
        QVERIFY(QFile::link(keep.path(), privateRoot() + QStringLiteral("/link")));
        HostFileFolder::sweep();
        // System is included so that links leading nowhere would be listed as well and couldn't
        // remain unnoticed.
        QVERIFY(QDir(privateRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QVERIFY(QFileInfo::exists(keep.filePath(QStringLiteral("kept.txt"))));
        // The sweep empties the root but keeps the folder itself.
        QVERIFY(QFileInfo(privateRoot()).isDir());
    }

    // An extra server's conversation: listing, reads (with its raw id) and the
    // download all reach that server; a primary read names no conversation.
    void extraServerRouting()
    {
        Webshop p;
        auto x = p.addExtra(1);
        // The same conversation has two ids: rawX on its own server and X in the store, where it
        // stands beside the primary server's conversations. Models are given X, while requests to
        // the server must carry rawX.
        const qint64 rawX = x.server->createDirect(x.ann, x.bot);
        const qint64 X = p.addExtraChat(x, rawX);
        x.server->putHostFile(QStringLiteral("~/w/notes.txt"), "linux notes");
        runner(*x.server).prefs(rawX).workdir = QStringLiteral("/home/dev/w");
        // Both logs are cleared after the set-up, so the lists below hold nothing but the traffic
        // of the level, the viewer and the saver.
        p.server->clearLogs();
        x.server->clearLogs();

        FileLevelModel level;
        level.setStore(p.store.get());
        level.setChatId(X);
        level.load();
        QTRY_COMPARE(level.state(), QStringLiteral("listing"));
        QCOMPARE(level.listingPath(), QStringLiteral("/home/dev/w"));
        QCOMPARE(level.rowCount(), 1);

        FileViewerModel vm;
        vm.setStore(p.store.get());
        vm.setChatId(X);
        vm.setPath(QStringLiteral("/home/dev/w/notes.txt"));
        readToEnd(vm);
        QCOMPARE(vm.content(), QStringLiteral("linux notes"));

        QTemporaryDir out;
        m_panels->saveAnswer = out.filePath(QStringLiteral("n.txt"));
        FileSaver saver;
        saver.setStore(p.store.get());
        saver.save(X, QList<CCEntry>{CCEntry{QStringLiteral("notes.txt"), QStringLiteral("/home/dev/w/notes.txt"), false, 11}});
        QTRY_COMPARE(readAll(out.filePath(QStringLiteral("n.txt"))), QByteArray("linux notes"));

        // One request of each kind in the order of the steps above. With the empty primary logs
        // below, this shows that nothing was sent to both servers or to the wrong one.
        QCOMPARE(ops(*x.server), (QStringList{"lsdir", "readfile", "getfile"}));
        for (const auto &sent : controlRequests(*x.server)) {
            QCOMPARE(sent.carrier, rawX);
            QCOMPARE(sent.request.value("chatId").toInteger(), rawX);
        }
        QCOMPARE(gets(*x.server, QStringLiteral("dl/")).size(), 1);
        QVERIFY(ops(*p.server).isEmpty());
        QVERIFY(gets(*p.server, QStringLiteral("dl/")).isEmpty());

        // A primary conversation's read carries no "chatId".
        p.put(QStringLiteral("p.txt"), "p");
        FileViewerModel primary;
        primary.setStore(p.store.get());
        primary.setChatId(p.W);
        primary.setPath(kFolder + QStringLiteral("/p.txt"));
        readToEnd(primary);
        // The primary log was still empty just before this read, so the single entry can only come
        // from it.
        const auto sent = controlRequests(*p.server);
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent[0].request.contains("chatId"));
    }

    // Add members: the candidates, the request, and a refusal reaching lastError.
    void addMembers()
    {
        Primary p;
        const qint64 bob = p.server->addUser(QStringLiteral("bob"));
        const qint64 cleo = p.server->addUser(QStringLiteral("cleo"));
        const qint64 zoe = p.server->addUser(QStringLiteral("zoe"));
        const qint64 dan = p.server->addUser(QStringLiteral("Dan"));
        const qint64 team = p.server->createGroup(QStringLiteral("Team"), p.ann, {p.ann, bob, cleo});
        // The others become known users of the store.
        for (const qint64 u : {bob, cleo, zoe, dan})
            p.server->createDirect(p.ann, u);
        // This server has a user of its own, "alf", who must not turn up among the candidates for
        // a group on the primary server.
        auto x = p.addExtra(1);
        x.server->addUser(QStringLiteral("alf"));
        // The users and the group were made directly on the server, so the store has to fetch them
        // before the model can use them. waitFor() runs the event loop until that is done.
        QCoro::waitFor(p.store->resync());
        QVERIFY(p.store->agentId());

        AddMembersModel vm;
        QAbstractItemModelTester tester(&vm, QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.setStore(p.store.get());
        vm.setChatId(team);
        vm.setExistingMemberIds({p.ann, bob, cleo});
        QStringList names;
        for (int i = 0; i < vm.rowCount(); ++i)
            names << vm.index(i).data(AddMembersModel::NameRole).toString();
        // The existing members ann, bob and cleo are left out, and so is alf. The order ignores
        // case: by character code "Dan" would come before "bot".
        QCOMPARE(names, (QStringList{"bot", "Dan", "zoe"}));
        QVERIFY(!vm.canAdd());
        // Row 2 is zoe. Row 1, Dan, is toggled twice and so ends up unmarked, which is why the
        // request below may name zoe alone.
        vm.toggle(2);
        vm.toggle(1);
        vm.toggle(1);
        QVERIFY(vm.canAdd());
        QSignalSpy finished(&vm, &AddMembersModel::finished);
        p.server->clearLogs();
        vm.add();
        QTRY_COMPARE(finished.size(), 1);
        QByteArray body;
        for (const auto &e : p.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST"
                && e.path == QStringLiteral("api/chats/%1/members").arg(team))
                body = e.body;
        QCOMPARE(QJsonDocument::fromJson(body).object().value("user_ids").toArray(), QJsonArray{zoe});
        // Looks at the store's own data, not the server's: adding has to reach the local member
        // list as well.
        bool member = false;
        for (const ChatSummary &c : p.store->chats())
            if (c.id == team)
                for (const User &u : c.members)
                    member = member || u.id == zoe;
        QVERIFY(member);

        // Refused: lastError holds the server's text, the sheet still finishes.
        p.server->addFault({.method = "POST", .path = QStringLiteral("api/chats/%1/members").arg(team), .status = 403,
                            .body = R"({"error":"Only admins can add members"})"});
        // With zoe now among the members the list is shorter, and row 0 is still the agent, "bot".
        vm.setExistingMemberIds({p.ann, bob, cleo, zoe});
        vm.toggle(0);
        vm.add();
        // finished also fires after a refusal, so it means that the attempt is over and not that
        // it worked. The outcome has to be read from lastError.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(p.store->lastError(), std::optional<QString>(QStringLiteral("Only admins can add members")));
    }

    // The new agent conversation: trimmed name, the agent alone, selection and
    // section on success; nothing changes on failure.
    void newAIChat()
    {
        Primary p;
        NewAIChatModel vm;
        vm.setStore(p.store.get());
        QSignalSpy finished(&vm, &NewAIChatModel::finished);
        // A title of nothing but spaces counts as empty. create() checks this for itself and
        // doesn't rely on the button being disabled, so no finished signal may follow.
        vm.setTitle(QStringLiteral("   "));
        QVERIFY(!vm.canCreate());
        vm.create();
        QTest::qWait(30);
        QCOMPARE(finished.size(), 0);
        // Starts in another section, so that the move to people after a success can be seen.
        p.store->setSection(AppSection::usage);
        // Has a tab in front and a space with a no-break space behind; all of them must be gone in
        // the title that is sent.
        vm.setTitle(QStringLiteral("\tTrip plans \u00A0"));
        QVERIFY(vm.canCreate());
        vm.create();
        // busy() must be true before create() returns, as it is what stops the second call from
        // sending another request. The count of posts below confirms this.
        QVERIFY(vm.busy());
        vm.create();   // a second press while busy does nothing
        QTRY_COMPARE(finished.size(), 1);
        QJsonObject body;
        int posts = 0;
        for (const auto &e : p.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats")) {
                body = QJsonDocument::fromJson(e.body).object();
                ++posts;
            }
        QCOMPARE(posts, 1);
        QCOMPARE(body.value("kind").toString(), QStringLiteral("group"));
        QCOMPARE(body.value("title").toString(), QStringLiteral("Trip plans"));
        // The list holds just the agent. The user who creates the conversation is not named in it.
        QCOMPARE(body.value("memberIds").toArray(), QJsonArray{p.agent});
        QVERIFY(p.store->selectedChatId());
        QCOMPARE(p.store->section(), AppSection(AppSection::people));

        const auto selected = p.store->selectedChatId();
        // Moves away from people again, so that a failed attempt which still switched the section
        // would be noticed.
        p.store->setSection(AppSection::usage);
        p.server->addFault({.method = "POST", .path = "api/chats", .status = 500, .body = R"({"error":"boom"})"});
        // The title from the first attempt is still set, so this call does send a request, which
        // the server refuses.
        vm.create();
        QTRY_COMPARE(finished.size(), 2);
        // The selection from the first conversation and the section chosen above both stay: a
        // failure must not take the user anywhere.
        QCOMPARE(p.store->selectedChatId(), selected);
        QCOMPARE(p.store->section(), AppSection(AppSection::usage));
        QCOMPARE(p.store->lastError(), std::optional<QString>(QStringLiteral("boom")));
    }
};

// Runs with an event loop but without a display, which is enough since RecordingFilePanels answers
// in place of real dialogs. The moc file is included after it because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstFileSaving)
#include "tst_file_saving.moc"
