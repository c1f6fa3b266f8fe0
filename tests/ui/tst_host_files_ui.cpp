// The host file browser on screen over a real Store and the local chat server's
// simulated Mac: browsing levels, the viewer, saving files with the panels
// answered by a recorder, and the keyboard.
#include "ChatViewKit.h"
#include "RecordingFilePanels.h"

#include "../integration/HostTestKit.h"

#include "FileLevelModel.h"
#include "FileSaver.h"
#include "FileViewerModel.h"
#include "QuickFilePanels.h"

#include <QAbstractItemModelTester>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

// The conversation's working folder. The fixture's file names are relative to it, and the
// explorer's root level is expected to show this path.
const QString kFolder = QStringLiteral("/Users/ann/projects/webshop");

// ann signed in with a direct conversation W with the bot "webshop", working in
// ~/projects/webshop on the simulated Mac.
struct Fixture {
    // Declared first and so destroyed last: the server and the store outlive the panels and the
    // view that use them.
    UiTest::Shell shell;
    qint64 ann = 0, webshop = 0, W = 0;
    // Shared with FilePanels while the fixture lives, and kept here so that a test can set the
    // answers and read the recorded calls.
    std::shared_ptr<RecordingFilePanels> panels = std::make_shared<RecordingFilePanels>();
    std::unique_ptr<QQuickView> view;

    // The users, the conversation and the simulated files are all in place before the sign-in, so
    // the first listing a test asks for is already complete.
    Fixture()
    {
        auto &s = *shell.server;
        ann = s.addUser(QStringLiteral("ann"));
        webshop = s.addUser(QStringLiteral("webshop"), true);
        const qint64 agent = s.addUser(QStringLiteral("claude"));
        s.setAgentUser(agent);
        W = s.createDirect(ann, webshop);
        // This ties the conversation to the folder. The explorer is given only the chat's id and
        // takes its starting folder from here.
        HostTest::runner(s).prefs(W).workdir = kFolder;
        HostTest::host(s).makeFolder(kFolder + QStringLiteral("/src"));
        put(QStringLiteral("src/main.rs"), "fn main() {}\n");
        // 12 bytes long, which the tests expect to see as "12 B" and as the size of the saved
        // copy.
        put(QStringLiteral(".env"), "API_KEY=demo");
        // 25 bytes: 9 for the heading, 2 line breaks, 13 for the sentence and a last line break.
        // The save tests compare this number, so a change to the text must be carried over to
        // them.
        put(QStringLiteral("README.md"), "# Webshop\n\nA small shop.\n");
        // The length is given because the bytes end in two zeros: read as a C string, the array
        // would stop after 8 of its 10 bytes.
        put(QStringLiteral("logo.png"), QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10));
        // Entered into the tree directly, since this is a folder that exists but may not be read.
        HostTest::host(s).tree[kFolder + QStringLiteral("/private")] =
            localserver::HostCommands::Node{.dir = true, .blocked = true};
        shell.signIn(QStringLiteral("ann"));
        // From here on, save and folder choices are answered by the recorder, so no dialog opens.
        FilePanels::setShared(panels);
    }
    // The window goes first, while the store its items use is still alive. Then the recorder is
    // withdrawn, so it does not answer for the next test.
    ~Fixture()
    {
        view.reset();
        FilePanels::setShared(nullptr);
    }
    // The name may contain subfolders, as "src/main.rs" does.
    void put(const QString &name, const QByteArray &bytes) { shell.server->putHostFile(kFolder + QLatin1Char('/') + name, bytes); }

    // Loads one QML file into a new window, replacing an earlier one. Returns the root item, or
    // null if the file did not load or the window was not exposed, so callers have to check the
    // result before they look anything up.
    QQuickItem *open(const QString &source, const QVariantMap &initial, QSize size)
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        // Must come before setSource(), which creates the root item: initial properties set later
        // would not reach it.
        view->setInitialProperties(initial);
        view->setSource(QUrl(source));
        // Printed here because the null returned below tells the caller nothing about the reason.
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        if (view->status() != QQuickView::Ready)
            return nullptr;
        view->show();
        return QTest::qWaitForWindowExposed(view.get()) ? view->rootObject() : nullptr;
    }
    QQuickItem *explorer() { return open(QStringLiteral("qrc:/Velloran/NewChat/FileExplorerView.qml"), {{"chatId", W}}, {520, 520}); }

    // The page now on top of the stack, or null while there is no stack. It changes as soon as a
    // page is pushed or popped, so results of inTop() and level() must be fetched again after
    // moving to another page.
    QQuickItem *stackTop() const
    {
        auto *stack = find("explorerStack");
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    // Items of the view and of its popups (which live on the window's overlay).
    QQuickItem *find(const QString &name) const
    {
        // The page is searched first, so its items win over items of the same name elsewhere in
        // the window.
        if (auto *item = qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name)))
            return item;
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->contentItem(), name));
    }
    // Pages below the top one stay alive and use the same object names, so a search from the root
    // could find the item of a covered level. This one looks only at the current page.
    QQuickItem *inTop(const QString &name) const { return qobject_cast<QQuickItem *>(UiTest::findObject(stackTop(), name)); }
    // Null when there is no page, or when the page's model is not a FileLevelModel.
    FileLevelModel *level() const { return stackTop() ? stackTop()->property("model").value<FileLevelModel *>() : nullptr; }
    FileSaver *saver() const { return qobject_cast<FileSaver *>(UiTest::findObject(view->rootObject(), QStringLiteral("fileSaver"))); }

    // The visible row of the top level named `name`.
    QQuickItem *row(const QString &name) const
    {
        // Goes by the label's text and returns the label's parent, which is the row that is
        // clicked and carries the icon, size and mark. A list builds its rows some time after its
        // model is filled, so tests wait until this is no longer null.
        auto *list = inTop(QStringLiteral("entryList"));
        if (!list)
            return nullptr;
        for (QQuickItem *label : UiTest::itemsNamed(list, QStringLiteral("entryName")))
            if (label->property("text").toString() == name && label->isVisible())
                return label->parentItem();
        return nullptr;
    }
    // Read from the model, not from the items on screen, so entries whose row has not been built
    // are included.
    QStringList rowNames() const
    {
        QStringList out;
        if (auto *m = level())
            for (int i = 0; i < m->rowCount(); ++i)
                out << m->index(i).data(FileLevelModel::NameRole).toString();
        return out;
    }
    // The number of folder listings the server was asked for so far, which shows whether a level
    // was loaded again.
    int lsdirs() const { return int(HostTest::ops(*shell.server).count(QStringLiteral("lsdir"))); }
};

// While a page slides in or out, its items are still moving, so a click aimed at one could miss.
// Call this after the depth has changed and before the next click or picture.
void waitStill(QQuickItem *stack)
{
    QTRY_VERIFY(!stack->property("busy").toBool());
}

} // namespace

// Every test function builds its own Fixture and so starts with a new server, store and window.
// Only the cache folder and the Timing values are shared.
class TstHostFilesUi : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;

private slots:
    void initTestCase()
    {
        // The style has to be chosen before the first file that uses Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_cache.isValid());
        // QStandardPaths takes the cache location from this variable, so the app's private copies
        // land in a temporary folder that goes away with the test object.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }
    // Ten milliseconds times 5 polls is 50 ms, so a test in which the Mac never answers reaches
    // its failure view quickly.
    void init()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(10);
        Timing::instance().ccReplyPolls = 5;
    }
    // Puts back 400 ms times 75, or 30 seconds, after each test, a failed one included. This also
    // undoes the longer polling set in saving().
    void cleanup()
    {
        Timing::instance().ccReplyInterval = std::chrono::milliseconds(400);
        Timing::instance().ccReplyPolls = 75;
    }

    // The root level, a subfolder and back, the blocked folder, the viewer.
    void browsing()
    {
        Fixture f;
        QVERIFY(f.explorer());
        auto *stack = f.find(QStringLiteral("explorerStack"));
        QVERIFY(stack);
        QCOMPARE(f.inTop(QStringLiteral("levelTitle"))->property("text").toString(), QStringLiteral("Files"));
        // The listing arrives after the window is shown, so the rows are looked at only once the
        // level has reached this state.
        QTRY_COMPARE(f.level()->state(), QStringLiteral("listing"));
        // Watches the root level's model to the end of the test; that page stays at the bottom of
        // the stack while others are opened above it.
        QAbstractItemModelTester tester(f.level(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *path = f.inTop(QStringLiteral("listingPath"));
        QTRY_COMPARE(path->property("text").toString(), kFolder);
        QVERIFY(path->property("font").value<QFont>().fixedPitch());
        // Names are in character order with folders among the files: the dot comes before
        // capitals, and capitals before small letters, so "README.md" stands ahead of "logo.png".
        QCOMPARE(f.rowNames(), (QStringList{".env", "README.md", "logo.png", "private", "src"}));
        QTRY_VERIFY(f.row(QStringLiteral("src")));
        auto *env = f.row(QStringLiteral(".env"));
        QCOMPARE(UiTest::findObject(env, QStringLiteral("entrySize"))->property("text").toString(), QStringLiteral("12 B"));
        QCOMPARE(env->property("icon").toString(), QStringLiteral("gearshape"));
        QCOMPARE(f.row(QStringLiteral("README.md"))->property("icon").toString(), QStringLiteral("doc.plaintext"));
        QCOMPARE(f.row(QStringLiteral("logo.png"))->property("icon").toString(), QStringLiteral("photo"));
        auto *src = f.row(QStringLiteral("src"));
        QCOMPARE(src->property("icon").toString(), QStringLiteral("folder.fill"));
        // A folder's row has the size label too, but with no text in it.
        QCOMPARE(UiTest::findObject(src, QStringLiteral("entrySize"))->property("text").toString(), QString());
        QVERIFY(!f.inTop(QStringLiteral("emptyFolder"))->isVisible());
        QVERIFY(f.inTop(QStringLiteral("selectButton"))->isVisible());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_listing"));

        // Into "src" and back: the root is not asked again.
        QCOMPARE(f.lsdirs(), 1);
        UiTest::click(f.view.get(), src);
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        QCOMPARE(f.inTop(QStringLiteral("levelTitle"))->property("text").toString(), QStringLiteral("src"));
        QTRY_COMPARE(f.rowNames(), QStringList{"main.rs"});
        QCOMPARE(f.level()->path(), kFolder + QStringLiteral("/src"));
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("backButton")));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);
        // One for the root and one for "src"; going back added none.
        QCOMPARE(f.lsdirs(), 2);

        // The blocked folder: the notice, no "Empty folder", the settings request.
        UiTest::click(f.view.get(), f.row(QStringLiteral("private")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        // The notice belongs to the new page, so it is looked up at each try, and the first half
        // guards against its not being there yet.
        QTRY_VERIFY(f.inTop(QStringLiteral("blockedNotice")) && f.inTop(QStringLiteral("blockedNotice"))->isVisible());
        QCOMPARE(f.inTop(QStringLiteral("listingPath"))->property("text").toString(), kFolder + QStringLiteral("/private"));
        QVERIFY(!f.inTop(QStringLiteral("emptyFolder"))->isVisible());
        QVERIFY(!f.inTop(QStringLiteral("selectButton"))->isVisible());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_blocked"));
        // Empties the logs so that the settings request is the only control request found below.
        f.shell.server->clearLogs();
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("openSettingsButton")));
        QTRY_COMPARE(HostTest::host(*f.shell.server).openSettingsCount, 1);
        const auto sent = HostTest::controlRequests(*f.shell.server);
        QCOMPARE(sent.size(), 1);
        // The request has to travel in the conversation the store names as its control chat.
        QCOMPARE(sent[0].carrier, *f.shell.store->claudeControlChatId());
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("backButton")));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);

        // The viewer of README.md, then Escape closes it.
        UiTest::click(f.view.get(), f.row(QStringLiteral("README.md")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        auto *text = f.inTop(QStringLiteral("fileText"));
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("# Webshop\n\nA small shop.\n"));
        QCOMPARE(f.inTop(QStringLiteral("viewerTitle"))->property("text").toString(), QStringLiteral("README.md"));
        QVERIFY(text->property("font").value<QFont>().fixedPitch());
        QVERIFY(text->property("readOnly").toBool());
        QVERIFY(!f.inTop(QStringLiteral("truncatedBadge"))->isVisible());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_viewer"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);

        // "Done" closes the explorer.
        QSignalSpy finished(f.view->rootObject(), SIGNAL(finished()));
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("doneButton")));
        QTRY_COMPARE(finished.size(), 1);
    }

    // No answer: "Can't reach your Mac"; Retry brings the listing.
    void unreachableAndRetry()
    {
        Fixture f;
        // Set before the explorer opens, because the first listing is asked for as it loads.
        f.shell.server->setRunnerSwitch({.op = "lsdir", .mode = "never"});
        QVERIFY(f.explorer());
        // Reached once the polls run out, which takes only moments with the values from init().
        QTRY_COMPARE(f.level()->state(), QStringLiteral("unreachable"));
        auto *failed = f.inTop(QStringLiteral("unreachableState"));
        QVERIFY(failed->isVisible());
        QCOMPARE(UiTest::findObject(failed, QStringLiteral("emptyTitle"))->property("text").toString(),
                 QStringLiteral("Can't reach your Mac"));
        QCOMPARE(UiTest::findObject(failed, QStringLiteral("emptyDescription"))->property("text").toString(),
                 QStringLiteral("Make sure the Velloran Mac app is open and signed in."));
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_unreachable"));
        // Has to come before the click on Retry, or the second request would go unanswered as
        // well.
        f.shell.server->clearRunnerSwitches();
        // Looked up inside the failure view, since other empty states use the same object names
        // for their parts.
        UiTest::click(f.view.get(), qobject_cast<QQuickItem *>(UiTest::findObject(failed, QStringLiteral("emptyButton"))));
        QTRY_COMPARE(f.level()->state(), QStringLiteral("listing"));
        QVERIFY(!failed->isVisible());
        QCOMPARE(f.rowNames().size(), 5);
    }

    // The viewer's failure views; the save button still saves.
    void viewerStates()
    {
        Fixture f;
        // Added before the explorer opens, so it is already part of the first listing.
        f.put(QStringLiteral("empty.txt"), QByteArray());
        QVERIFY(f.explorer());
        auto *stack = f.find(QStringLiteral("explorerStack"));
        QTRY_COMPARE(f.level()->state(), QStringLiteral("listing"));
        QTRY_VERIFY(f.row(QStringLiteral("logo.png")));

        UiTest::click(f.view.get(), f.row(QStringLiteral("logo.png")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        auto *binary = f.inTop(QStringLiteral("binaryState"));
        QTRY_VERIFY(binary->isVisible());
        QCOMPARE(UiTest::findObject(binary, QStringLiteral("emptyTitle"))->property("text").toString(),
                 QStringLiteral("Can't preview this file"));
        QCOMPARE(UiTest::findObject(binary, QStringLiteral("emptyDescription"))->property("text").toString(),
                 QStringLiteral("This looks like a binary file (image, archive, …), not text."));
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_binary"));
        QTemporaryDir out;
        // The path the recorder gives back as if the user had chosen it.
        f.panels->saveAnswer = out.filePath(QStringLiteral("logo.png"));
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("viewerSaveButton")));
        QTRY_COMPARE(f.panels->calls, QStringList{"proposeSaveFile(logo.png)"});
        // All 10 bytes arrive, zeros included: a file that can't be previewed is still saved
        // whole.
        QTRY_COMPARE(QFileInfo(out.filePath(QStringLiteral("logo.png"))).size(), qint64(10));
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("backButton")));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);

        // No reply: "Couldn't open file".
        f.shell.server->setRunnerSwitch({.op = "readfile", .mode = "never"});
        UiTest::click(f.view.get(), f.row(QStringLiteral(".env")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        auto *failed = f.inTop(QStringLiteral("failedState"));
        QTRY_VERIFY(failed->isVisible());
        QCOMPARE(UiTest::findObject(failed, QStringLiteral("emptyTitle"))->property("text").toString(),
                 QStringLiteral("Couldn't open file"));
        QCOMPARE(UiTest::findObject(failed, QStringLiteral("emptyDescription"))->property("text").toString(),
                 QStringLiteral("The Mac couldn't read it. Make sure the app is open."));
        f.shell.server->clearRunnerSwitches();
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("backButton")));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);

        // An empty file.
        UiTest::click(f.view.get(), f.row(QStringLiteral("empty.txt")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        auto *emptyText = f.inTop(QStringLiteral("emptyFileText"));
        QTRY_VERIFY(emptyText->isVisible());
        QCOMPARE(emptyText->property("text").toString(), QStringLiteral("(empty file)"));
        QVERIFY(emptyText->property("font").value<QFont>().fixedPitch());
        // The words "(empty file)" are a separate item; the text view itself stays empty, so they
        // can't be taken for the file's content.
        QCOMPARE(f.inTop(QStringLiteral("fileText"))->property("text").toString(), QString());
    }

    // The viewer's save on the path the app takes, through Qt's own save dialog: it
    // opens in a folder that exists (home without a Downloads folder) and lists it,
    // its title sits in its title bar, its button reads "Save", the hover tip of the
    // save button does not float over it, and accepting writes the file and confirms.
    void viewerSavesThroughTheDialog()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        // Makes the temporary folder the home folder, so the dialog lists and writes nothing in
        // the real one.
        qputenv("HOME", QFile::encodeName(home.path()));
        // Runs however the function ends, also when a check returns early. The fixture is created
        // later and so is destroyed while the temporary home is still set.
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        {
            // Gives the home folder exactly one entry, so the count of 1 in the dialog shows that
            // it lists this folder. The block closes the file again.
            QFile marker(home.filePath(QStringLiteral("in-home.txt")));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(QuickFilePanels::startFolder(), home.path());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Downloads")));
        QCOMPARE(QuickFilePanels::startFolder(), home.filePath(QStringLiteral("Downloads")));
        // Downloads is taken away again so that the dialog below opens in the home folder, the
        // less usual of the two cases.
        QVERIFY(QDir(home.filePath(QStringLiteral("Downloads"))).removeRecursively());

        Fixture f;
        // The fixture has just installed its recorder; without it, the save goes through the real
        // dialog.
        FilePanels::setShared(nullptr);
        QVERIFY(f.explorer());
        auto *stack = f.find(QStringLiteral("explorerStack"));
        QTRY_VERIFY(f.row(QStringLiteral("README.md")));
        UiTest::click(f.view.get(), f.row(QStringLiteral("README.md")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        auto *save = f.inTop(QStringLiteral("viewerSaveButton"));
        // Rests the mouse on the button first so that its hover tip is due, which gives the later
        // check for a tip over the dialog something to catch.
        QTest::mouseMove(f.view.get(), UiTest::centre(save));
        QTRY_VERIFY(save->property("hovered").toBool());
        UiTest::click(f.view.get(), save);

        QQuickItem *list = nullptr;
        // The dialog's items are created only when it opens, so the list is looked up again at
        // each try and kept once found.
        QTRY_VERIFY((list = f.find(QStringLiteral("fileDialogListView"))) && list->isVisible());
        QTRY_VERIFY(f.saver()->choosing());
        QQuickItem *title = f.find(QStringLiteral("dialogTitleBarLabel"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->property("text").toString(), QStringLiteral("Save…"));
        // It lists the folder its path bar names.
        QTRY_COMPARE(list->property("count").toInt(), 1);
        // Every drawn item of the window, the overlay's popups included.
        const std::function<QList<QQuickItem *>(QQuickItem *)> drawn = [&](QQuickItem *root) {
            QList<QQuickItem *> out;
            for (QQuickItem *child : root->childItems())
                if (child->isVisible())
                    out << child << drawn(child);
            return out;
        };
        QStringList accept;
        // The buttons are recognised by class name, as the C++ class behind them is not part of
        // Qt's public interface.
        for (QQuickItem *o : drawn(f.view->contentItem()))
            if (o->inherits("QQuickAbstractButton"))
                accept << o->property("text").toString();
        QVERIFY2(accept.contains(QStringLiteral("Save")), qPrintable(accept.join(u'|')));
        QVERIFY2(!accept.contains(QStringLiteral("Open")), qPrintable(accept.join(u'|')));
        // The save button's hover tip is not drawn over the dialog.
        for (QQuickItem *o : drawn(f.view->contentItem()))
            QVERIFY(!(o->inherits("QQuickText") && o->property("text").toString() == QStringLiteral("Save…")
                      && o != title));
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_save_dialog"));

        // Found by its text among the items drawn now, since the dialog's own button has no name
        // of the app's.
        QQuickItem *saveButton = nullptr;
        for (QQuickItem *o : drawn(f.view->contentItem()))
            if (o->inherits("QQuickAbstractButton") && o->property("text").toString() == QStringLiteral("Save"))
                saveButton = o;
        QVERIFY(saveButton);
        UiTest::click(f.view.get(), saveButton);
        const QString saved = home.filePath(QStringLiteral("README.md"));
        QTRY_VERIFY(QFileInfo::exists(saved));
        // The size of README.md as the fixture wrote it, so the whole file was copied.
        QCOMPARE(QFileInfo(saved).size(), qint64(25));
        // The home folder is written as "~" in the notice.
        QTRY_COMPARE(f.saver()->savedText(), QStringLiteral("Saved \u201CREADME.md\u201D to ~"));
        auto *notice = f.find(QStringLiteral("savedNotice"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(f.find(QStringLiteral("savedText"))->property("text").toString(), f.saver()->savedText());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_saved"));
        QTRY_VERIFY(!f.saver()->choosing());
        QVERIFY(!f.saver()->failed());
    }

    // A large file: the truncation badge.
    void truncatedBadge()
    {
        Fixture f;
        HostTest::host(*f.shell.server).chunkSize = 65536;
        QByteArray big;
        // Adds lines until the text has reached 1048576 bytes. It overshoots by less than one
        // line, so the row still says "1.0 MB", and it is about twice the 512 KB the viewer shows.
        for (int i = 0; big.size() < (1 << 20); ++i)
            big += QByteArray("line ") + QByteArray::number(i) + QByteArray("   const total = items.reduce((a, b) => a + b.price, 0);\n");
        f.put(QStringLiteral("big.js"), big);
        QVERIFY(f.explorer());
        auto *stack = f.find(QStringLiteral("explorerStack"));
        QTRY_VERIFY(f.row(QStringLiteral("big.js")));
        QCOMPARE(f.row(QStringLiteral("big.js"))->property("sizeText").toString(), QStringLiteral("1.0 MB"));
        UiTest::click(f.view.get(), f.row(QStringLiteral("big.js")));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        auto *badge = f.inTop(QStringLiteral("truncatedBadge"));
        // Given 20 seconds because half a megabyte has to come over first.
        QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible(), 20000);
        QCOMPARE(f.inTop(QStringLiteral("truncatedText"))->property("text").toString(),
                 QStringLiteral("Showing the first 512 KB — file is larger."));
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_truncated"));
    }

    // Saving from the context menu and from selection mode.
    void saving()
    {
        Fixture f;
        QVERIFY(f.explorer());
        QTRY_VERIFY(f.row(QStringLiteral("README.md")));
        QTemporaryDir out;

        // The context menu's "Save…" on README.md; the card shows while it downloads.
        QStringList shown;
        // Notes the card's text at each change of state, with "-" for the end of a save, so the
        // order and the number of changes can be compared.
        connect(f.saver(), &FileSaver::savingChanged, this,
                [&] { shown << (f.saver()->saving() ? f.saver()->progressText() : QStringLiteral("-")); });
        f.panels->saveAnswer = out.filePath(QStringLiteral("README.md"));
        // With 10 ms between polls this makes 2 seconds, long enough for the card to be still
        // there when both pictures are taken. Set back to 5 once the failure has been seen.
        Timing::instance().ccReplyPolls = 200;
        // The first attempt is never answered, so it shows the card at first and the alert in the
        // end.
        f.shell.server->setRunnerSwitch({.op = "getfile", .mode = "never"});
        QTest::mouseClick(f.view.get(), Qt::RightButton, {}, UiTest::centre(f.row(QStringLiteral("README.md"))));
        auto *item = f.find(QStringLiteral("saveOneItem"));
        QTRY_VERIFY(item && item->isVisible());
        QCOMPARE(item->property("text").toString(), QStringLiteral("Save…"));
        UiTest::click(f.view.get(), item);
        QTRY_VERIFY(f.find(QStringLiteral("saveOverlay"))->isVisible());
        // A single file has no count in its text, unlike the "Saving 1 of 2…" of the selection
        // further down.
        QCOMPARE(f.find(QStringLiteral("saveProgress"))->property("text").toString(), QStringLiteral("Saving…"));
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_saving"));
        QTRY_VERIFY_WITH_TIMEOUT(f.saver()->failed(), 10000);
        auto *alert = UiTest::findObject(f.view->rootObject(), QStringLiteral("saveFailedAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_save_failed"));
        // The alert has the keyboard: Return presses its "OK".
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(!f.saver()->failed());
        f.shell.server->clearRunnerSwitches();
        Timing::instance().ccReplyPolls = 5;
        // Drops what the failed attempt recorded, so the next comparison covers the second save
        // alone.
        shown.clear();

        QTest::mouseClick(f.view.get(), Qt::RightButton, {}, UiTest::centre(f.row(QStringLiteral("README.md"))));
        QTRY_VERIFY(item->isVisible());
        UiTest::click(f.view.get(), item);
        QTRY_COMPARE(f.panels->calls, QStringList{"proposeSaveFile(README.md)"});
        // Needs no waiting: the panel has been asked by now, and the card is already gone when
        // that happens.
        QCOMPARE(shown, (QStringList{"Saving…", "-"}));
        QTRY_COMPARE(QFileInfo(out.filePath(QStringLiteral("README.md"))).size(), qint64(25));
        // A folder has no menu.
        QTest::mouseClick(f.view.get(), Qt::RightButton, {}, UiTest::centre(f.row(QStringLiteral("src"))));
        // There is no event to wait for when nothing should happen, so a wrongly opened menu gets
        // a moment to appear.
        QTest::qWait(50);
        QVERIFY(!item->isVisible());

        // Selection mode: mark .env and README.md, "Save 2".
        f.panels->calls.clear();
        // Two files are saved into a folder, so the panel is asked for a folder and not for a file
        // name.
        f.panels->folderAnswer = out.path();
        QStringList progress;
        connect(f.saver(), &FileSaver::progressTextChanged, this, [&] { progress << f.saver()->progressText(); });
        auto *select = f.inTop(QStringLiteral("selectButton"));
        UiTest::click(f.view.get(), select);
        QCOMPARE(select->property("text").toString(), QStringLiteral("Cancel"));
        auto *save = f.inTop(QStringLiteral("saveMarkedButton"));
        QVERIFY(save->isVisible());
        // With nothing marked the button is shown but can't be pressed, and its text carries no
        // number.
        QVERIFY(!save->isEnabled());
        QCOMPARE(save->property("text").toString(), QStringLiteral("Save"));
        // While selecting, a click marks the row and does not open the file.
        UiTest::click(f.view.get(), f.row(QStringLiteral(".env")));
        UiTest::click(f.view.get(), f.row(QStringLiteral("README.md")));
        QCOMPARE(f.row(QStringLiteral(".env"))->property("marked").toBool(), true);
        QCOMPARE(save->property("text").toString(), QStringLiteral("Save 2"));
        QVERIFY(save->isEnabled());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_selecting"));
        UiTest::click(f.view.get(), save);
        QTRY_COMPARE(f.panels->calls, QStringList{"chooseFolder(Save Here)"});
        // Only the first two texts are compared, so further changes at the end of the save do not
        // matter.
        QCOMPARE(progress.mid(0, 2), (QStringList{"Saving 1 of 2…", "Saving 2 of 2…"}));
        // Saving has also ended selection mode.
        QVERIFY(!f.level()->selecting());
        QTRY_COMPARE(QFileInfo(out.filePath(QStringLiteral(".env"))).size(), qint64(12));
    }

    // A host that sends more than a file's listed size: that copy is refused with
    // its reason, the others are offered, and the alert names the refused one once
    // the panel is done; nothing of it stays in the private folder.
    void savingRefusedFile()
    {
        Fixture f;
        QVERIFY(f.explorer());
        QTRY_VERIFY(f.row(QStringLiteral("README.md")));
        QTemporaryDir out;
        const QString refused = QStringLiteral("\u201CREADME.md\u201D was not saved: the host sent more than its size, 25 B.");

        // Alone: the alert says why, not that the Mac could not be reached.
        f.shell.server->addFault({.method = "GET", .path = "dl/*/README.md", .endless = qint64(64) << 20});
        QTest::mouseClick(f.view.get(), Qt::RightButton, {}, UiTest::centre(f.row(QStringLiteral("README.md"))));
        auto *item = f.find(QStringLiteral("saveOneItem"));
        QTRY_VERIFY(item && item->isVisible());
        UiTest::click(f.view.get(), item);
        QTRY_VERIFY_WITH_TIMEOUT(f.saver()->failed(), 10000);
        QCOMPARE(f.saver()->failureText(), refused);
        auto *alert = UiTest::findObject(f.view->rootObject(), QStringLiteral("saveFailedAlert"));
        QTRY_VERIFY(alert->property("opened").toBool());
        // The only file was refused, so there was nothing to offer and no panel was opened.
        QVERIFY(f.panels->calls.isEmpty());
        ChatViewKit::shootBoth(*f.view, QStringLiteral("hostfiles_save_refused"));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_VERIFY(!f.saver()->failed());
        QCOMPARE(f.saver()->failureText(), QString());
        // Lies inside the temporary cache folder set in initTestCase(), so only this test
        // program's own copies can be there.
        const QString privateRoot =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ccfiles");
        QCOMPARE(QDir(privateRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // With another file: .env is offered in the save panel (the one that arrived),
        // then README.md is named, and where .env went.
        f.panels->saveAnswer = out.filePath(QStringLiteral(".env"));
        // Added once more, so that the second download of README.md meets it too.
        f.shell.server->addFault({.method = "GET", .path = "dl/*/README.md", .endless = qint64(64) << 20});
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("selectButton")));
        UiTest::click(f.view.get(), f.row(QStringLiteral("README.md")));
        UiTest::click(f.view.get(), f.row(QStringLiteral(".env")));
        UiTest::click(f.view.get(), f.inTop(QStringLiteral("saveMarkedButton")));
        QTRY_VERIFY_WITH_TIMEOUT(f.saver()->failed(), 10000);
        // Two files were marked but one arrived, so a file name is asked for, not a folder as in
        // saving().
        QCOMPARE(f.panels->calls, QStringList{"proposeSaveFile(.env)"});
        // The Hidden filter is needed because a name that starts with a dot is left out of the
        // list otherwise.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{".env"});
        // The text has two lines: first the refusal with its reason, then the name and folder of
        // the copy that was saved.
        QCOMPARE(f.saver()->failureText(),
                 refused + QStringLiteral("\n\u201C.env\u201D was saved to %1.").arg(QDir::toNativeSeparators(out.path())));
        // Escape closes the alert as well, as Return did the first time.
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!f.saver()->failed());
    }

    // Keyboard: Return opens the focused row, Escape closes the viewer, Space marks,
    // the Menu key opens a file's menu.
    void keyboard()
    {
        Fixture f;
        QVERIFY(f.explorer());
        auto *stack = f.find(QStringLiteral("explorerStack"));
        QTRY_VERIFY(f.row(QStringLiteral("README.md")));
        auto *list = f.inTop(QStringLiteral("entryList"));
        list->forceActiveFocus();
        QTRY_VERIFY(list->hasActiveFocus());
        // A known starting point: Down then leads from ".env" at index 0 to "README.md" at index
        // 1.
        list->setProperty("currentIndex", 0);
        QTest::keyClick(f.view.get(), Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        waitStill(stack);
        QCOMPARE(f.inTop(QStringLiteral("viewerTitle"))->property("text").toString(), QStringLiteral("README.md"));
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        waitStill(stack);

        // Focus is given back to the list after the viewer has closed, so that the Menu key
        // reaches its current row, which is a file and so has a menu.
        list->forceActiveFocus();
        QTest::keyClick(f.view.get(), Qt::Key_Menu);
        QTRY_VERIFY(f.find(QStringLiteral("saveOneItem"))->isVisible());
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!f.find(QStringLiteral("saveOneItem"))->isVisible());

        // Switched on through the model here; the button that does the same is covered in
        // saving().
        f.level()->setSelecting(true);
        list->forceActiveFocus();
        // Space toggles the mark of the current row: the count goes from 0 to 1, and a second
        // press takes it back to 0.
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QCOMPARE(f.level()->markedCount(), 1);
        QTest::keyClick(f.view.get(), Qt::Key_Space);
        QCOMPARE(f.level()->markedCount(), 0);
    }
};

QTEST_MAIN(TstHostFilesUi)
#include "tst_host_files_ui.moc"
