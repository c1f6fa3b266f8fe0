// The CLAUDE.md and .env editors and the sheet's .env list over a real Store and
// the local chat server's simulated host: what each shows while it reads, after
// a failure and while editing, what a save sends, and the "New env file" name
// rule; with screenshots of each state.
#include "SettingsKit.h"

#include "HostTestKit.h"
#include "KeyboardKit.h"

#include "EnvFilesModel.h"
#include "chat/EffortKeyFilter.h"
#include "ProjectFileEditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

using namespace SettingsKit;

namespace {

// Follows a project file from the simulated host into an editor and back, then compares the
// requests the server saw, the controller's state and the bytes on the host. Fixture signs in and
// reaches the host's folder; EditorWindow shows one editor popup in a window of its own, while
// later tests open the whole settings sheet or the app's window. Failures of the host are scripted
// with setRunnerSwitch, which must be set before the request it is meant for. Fixture is built
// before any window, so it is destroyed after it. How long the app waits for the host depends on a
// poll count shared through Timing.
QList<QJsonObject> requestsOf(const LocalServer &s, const QString &op)
{
    // Requests come in the order of the log, so sent[0] is the first piece of a save. After
    // clearLogs() the result covers what was sent since then.
    QList<QJsonObject> out;
    for (const auto &p : HostTest::controlRequests(s))
        if (p.request.value("op").toString() == op)
            out << p.request;
    return out;
}

// Builds the text of a scripted reply: raw("\"ok\":false") gives
// {"id":"$ID","kind":"r","ok":false}. $ID passes through unchanged, because arg() fills %1 alone.
QString raw(const char *body)
{
    return QStringLiteral(R"({"id":"$ID","kind":"r",%1})").arg(QLatin1String(body));
}

// One editor popup over an empty window, as the sheet presents it.
struct EditorWindow {
    // Holds Host.qml. Members are destroyed in reverse order, so the view goes before the folder
    // its source lies in.
    QTemporaryDir dir;
    std::unique_ptr<QQuickView> view;
    // This pointer and ctl are borrowed from the QML tree and are valid as long as the view lives.
    QObject *popup = nullptr;
    ProjectFileEditor *ctl = nullptr;

    // A null name leaves the name property out altogether, as for the CLAUDE.md editor. The .env
    // editor is given one.
    EditorWindow(const QString &type, qint64 chatId, const QString &name = {})
    {
        const QString file = dir.filePath(QStringLiteral("Host.qml"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // %1 is the editor's type and %2 the optional name binding, so "EnvFileEditor" with a name
        // ends in "chatId: root.chatId; name: root.name }". The values themselves are passed as
        // properties and not written into the source, so a file name needs no quoting.
        f.write(QStringLiteral("import QtQuick\nimport Velloran.Components\nimport Velloran.Chat\n"
                               "Rectangle {\n id: root\n color: Theme.appBackground\n property var chatId\n"
                               " property string name\n property alias editor: ed\n"
                               " %1 { id: ed; objectName: \"editorPopup\"; chatId: root.chatId%2 }\n}\n")
                    .arg(type, name.isNull() ? QString() : QStringLiteral("; name: root.name"))
                    .toUtf8());
        // Closed before the engine loads it, so that the buffered text is on disk.
        f.close();
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(640, 600);
        QVariantMap initial{{QStringLiteral("chatId"), chatId}};
        if (!name.isNull())
            initial.insert(QStringLiteral("name"), name);
        // Initial properties are in place while the root is being created. Set afterwards, they
        // would come too late for an editor that starts reading as it is made.
        view->setInitialProperties(initial);
        // The popup opens as it is made: the window is there first, as in the sheet.
        view->show();
        // Called directly so that a failure is recorded without leaving the constructor, as the
        // QVERIFY macro would do.
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
        view->setSource(QUrl::fromLocalFile(file));
        // Printed before the status check, so that a failure there comes with its cause.
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        popup = view->rootObject()->property("editor").value<QObject *>();
        // Stays null when the popup has no such property or it holds another type, which is why
        // claudeMdSave checks it first.
        ctl = popup ? popup->property("editor").value<ProjectFileEditor *>() : nullptr;
    }
    QQuickItem *find(const QString &name) const
    {
        // Searches from the window's content item and not from the root object, because an open
        // popup is placed in the window's overlay, outside the root's own tree.
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->contentItem(), name));
    }
    // A name that isn't found counts as not shown, so this is also usable for items that exist in
    // some states and not in others.
    bool shows(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void click(const QString &name) { UiTest::click(view.get(), find(name)); }
    bool saveEnabled() const { return find(QStringLiteral("editorSave"))->isEnabled(); }
    // Asks the popup itself, so it tells an open editor from a closed one even if its items still
    // exist.
    bool open() const { return popup->property("visible").toBool(); }
    // Puts the text into the editor as a paste would.
    void replaceText(const QString &text) { find(QStringLiteral("editorText"))->setProperty("text", text); }
};

struct Fixture {
    World w;
    // put() and hostFile() both build their paths from this, so a test reads back the same file
    // that the app is working on.
    QString folder;
    Fixture()
    {
        w.signIn();
        folder = HostTest::host(w.server()).absolute(HostTest::runner(w.server()).prefs(w.W).workdir);
    }
    // Writes straight to the host without a request. The file has to be there before the editor
    // opens, as the editor reads it at once.
    void put(const QString &name, const QByteArray &bytes) { w.server().putHostFile(folder + '/' + name, bytes); }
    // Reads the host's tree directly, so it shows what really arrived and not what the app
    // believes. An absent file gives "<missing>", which can't be mistaken for an empty one.
    QByteArray hostFile(const QString &name)
    {
        const auto &tree = HostTest::host(w.server()).tree;
        const auto node = tree.constFind(folder + '/' + name);
        return node == tree.constEnd() ? QByteArray("<missing>") : node->bytes(0, node->size());
    }
};

} // namespace

// The tests go from a single editor, through the name rule and the sheet's section, to the docked
// panel in the app's window.
class TstProjectFilesUi : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        TestSupport::failOnAnyWarning();
        // Tests set this to 3 to make a silent host fail quickly, or to 2000 to outlast a slow
        // one. It belongs to the process, so it is set back before each test.
        Timing::instance().ccReplyPolls = 75;
    }
    // Runs after a failed test as well, so a changed limit never outlives the test that needed it.
    void cleanup() { Timing::instance().ccReplyPolls = 75; }

    // Loading, then the file; a two-piece save that never splits the flag; the sheet closes.
    void claudeMdSave()
    {
        Fixture f;
        f.put(QStringLiteral("CLAUDE.md"), "old");
        EditorWindow e(QStringLiteral("ClaudeMdEditor"), f.w.W);
        QVERIFY(e.ctl);
        // Save is off while the file is being read: there is no known content yet that an edit
        // could differ from.
        QVERIFY(!e.saveEnabled());
        QCOMPARE(ChatViewKit::textOf(e.find(QStringLiteral("editorTitle"))), QStringLiteral("CLAUDE.md"));
        QTRY_COMPARE(ChatViewKit::textOf(e.find(QStringLiteral("editorText"))), QStringLiteral("old"));
        QVERIFY(!e.shows(QStringLiteral("editorLoading")));
        // Still off after loading, now because the text equals what was read.
        QVERIFY(!e.saveEnabled());

        // A typed change and its undoing by hand.
        e.find(QStringLiteral("editorText"))->forceActiveFocus();
        // Ctrl+End puts the cursor behind "old". X makes it "oldx" and Backspace brings "old"
        // back, so Save has to depend on the content and not on whether a key was pressed.
        QTest::keyClick(e.view.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(e.view.get(), Qt::Key_X);
        QTRY_VERIFY(e.saveEnabled());
        QTest::keyClick(e.view.get(), Qt::Key_Backspace);
        QTRY_VERIFY(!e.saveEnabled());

        // A piece holds at most 28000 bytes of UTF-8. The letters take 27999 and the flag, two
        // code points of four bytes each, takes 8, so the text has 28007. One byte is left in the
        // first piece; the flag moves to the second as a whole, since a cut between its halves
        // would still be valid UTF-8 but two characters.
        const QString text = QString(27999, u'a') + QStringLiteral("🇫🇷");
        e.replaceText(text);
        QVERIFY(e.saveEnabled());
        // The signal is declared in QML and the popup is known here as a QObject, so the spy has
        // to name it as a string.
        QSignalSpy finished(e.popup, SIGNAL(finished()));
        f.w.server().clearLogs();
        e.click(QStringLiteral("editorSave"));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!e.open());
        const auto sent = requestsOf(f.w.server(), QStringLiteral("writeclaudemd"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].value("content").toString(), QString(27999, u'a'));
        // The first piece replaces what was there and the later one is added to it. With append
        // wrong on either, the host would end with half the text or with the old text in front.
        QCOMPARE(sent[0].value("append").toBool(), false);
        QCOMPARE(sent[1].value("content").toString(), QStringLiteral("🇫🇷"));
        QCOMPARE(sent[1].value("append").toBool(), true);
        for (const auto &r : sent) {
            // The path stays empty; the chat id alone tells the host which project's file is
            // meant.
            QCOMPARE(r.value("path").toString(), QString());
            QCOMPARE(r.value("chatId").toInteger(), f.w.W);
        }
        QCOMPARE(f.hostFile(QStringLiteral("CLAUDE.md")), text.toUtf8());
    }

    // The second piece refused: the text stays with the red notice, and "Save"
    // stays enabled even once the text is back to what was read.
    void claudeMdSaveFails()
    {
        Fixture f;
        f.put(QStringLiteral("CLAUDE.md"), "old");
        // With after = 1 the first write is answered as usual, and the refusal meets the second
        // one.
        f.w.server().setRunnerSwitch({.op = "writeclaudemd", .mode = "raw", .raw = raw(R"("ok":false)"), .after = 1});
        EditorWindow e(QStringLiteral("ClaudeMdEditor"), f.w.W);
        QTRY_VERIFY(!e.ctl->loading());
        // 60000 bytes would make three pieces of 28000, 28000 and 4000. The two requests counted
        // below show that a save stops at the first refusal.
        e.replaceText(QString(60000, u'a'));
        QSignalSpy finished(e.popup, SIGNAL(finished()));
        e.click(QStringLiteral("editorSave"));
        QTRY_VERIFY(e.shows(QStringLiteral("saveFailedNotice")));
        QVERIFY(e.open());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("writeclaudemd")).size(), 2);
        QCOMPARE(e.ctl->text(), QString(60000, u'a'));
        // The pieces were staged: the host's file is still the old one, whole.
        QCOMPARE(f.hostFile(QStringLiteral("CLAUDE.md")), QByteArray("old"));
        e.replaceText(QStringLiteral("old"));
        // After a failed save the content read at the start no longer counts as what the host
        // holds. That keeps Save enabled although the text is "old" again, so the user can still
        // write it.
        QVERIFY(e.ctl->hostUnknown());
        QVERIFY(e.saveEnabled());
        // The notice stays through edits until a save starts.
        QVERIFY(e.shows(QStringLiteral("saveFailedNotice")));
        ChatViewKit::shootBoth(*e.view, QStringLiteral("claudemd_save_failed"));
    }

    // A silent host: the failure view with "Retry"; "Retry" reads again.
    void claudeMdLoadFails()
    {
        Fixture f;
        f.put(QStringLiteral("CLAUDE.md"), "old");
        // The host never answers this request, so the app has to give up by itself.
        f.w.server().setRunnerSwitch({.op = "readclaudemd", .mode = "never"});
        // Three polls instead of 75 make the failure come quickly. Set before the editor is built,
        // since its first read starts at once.
        Timing::instance().ccReplyPolls = 3;
        EditorWindow e(QStringLiteral("ClaudeMdEditor"), f.w.W);
        ChatViewKit::shootBoth(*e.view, QStringLiteral("claudemd_loading"));
        QTRY_VERIFY(e.shows(QStringLiteral("editorFailed")));
        // The title is looked up inside the failure view, so that another empty view with the same
        // item names can't be picked by mistake.
        QCOMPARE(ChatViewKit::textOf(qobject_cast<QQuickItem *>(
                     UiTest::findObject(e.find(QStringLiteral("editorFailed")), QStringLiteral("emptyTitle")))),
                 QStringLiteral("Couldn’t load CLAUDE.md"));
        QVERIFY(!e.saveEnabled());
        ChatViewKit::shootBoth(*e.view, QStringLiteral("claudemd_load_failed"));
        // The host has to answer again before "Retry" is clicked, or the second read would fail
        // like the first.
        f.w.server().clearRunnerSwitches();
        UiTest::click(e.view.get(), qobject_cast<QQuickItem *>(
                                        UiTest::findObject(e.find(QStringLiteral("editorFailed")), QStringLiteral("emptyButton"))));
        // Checked without waiting: the click itself has to change the view to loading, before any
        // answer can have come.
        QVERIFY(e.shows(QStringLiteral("editorLoading")));
        QTRY_COMPARE(e.ctl->text(), QStringLiteral("old"));
        QVERIFY(!e.shows(QStringLiteral("editorFailed")));
    }

    // A missing file opens empty; one typed character enables "Save".
    void claudeMdMissing()
    {
        Fixture f;
        EditorWindow e(QStringLiteral("ClaudeMdEditor"), f.w.W);
        QTRY_VERIFY(!e.ctl->loading());
        // A file that doesn't exist is an ordinary start with empty text and not a failed load, so
        // it can be created from here.
        QVERIFY(!e.ctl->loadFailed());
        QCOMPARE(e.ctl->text(), QString());
        QVERIFY(!e.saveEnabled());
        e.find(QStringLiteral("editorText"))->forceActiveFocus();
        QTest::keyClick(e.view.get(), Qt::Key_A);
        QTRY_VERIFY(e.saveEnabled());
    }

    // A file that never ends: 500 reads, then the text read-only with its notice.
    void claudeMdTooLong()
    {
        Fixture f;
        f.put(QStringLiteral("CLAUDE.md"), "old");
        f.w.server().setRunnerSwitch({.op = "readclaudemd", .mode = "endless"});
        EditorWindow e(QStringLiteral("ClaudeMdEditor"), f.w.W);
        // Five hundred round trips can take longer than the five seconds QTRY_VERIFY waits by
        // default.
        QTRY_VERIFY_WITH_TIMEOUT(!e.ctl->loading(), 60000);
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("readclaudemd")).size(), 500);
        QVERIFY(e.ctl->readOnly());
        // Each read brought one "x", so 500 reads leave 500 characters. What was read stays
        // visible instead of being thrown away.
        QCOMPARE(e.ctl->text(), QString(500, u'x'));
        QVERIFY(e.find(QStringLiteral("editorText"))->property("readOnly").toBool());
        QVERIFY(e.shows(QStringLiteral("readOnlyNotice")));
        QCOMPARE(ChatViewKit::textOf(e.find(QStringLiteral("readOnlyNotice"))),
                 QStringLiteral("This file is too long to edit here."));
        // Saving from this state would replace the host's file with its beginning.
        QVERIFY(!e.saveEnabled());
        ChatViewKit::shootBoth(*e.view, QStringLiteral("claudemd_read_only"));
    }

    // An existing .env file edited into two pieces; `saved` once, after the second reply.
    void envFileSave()
    {
        Fixture f;
        f.put(QStringLiteral(".env.local"), "DB=postgres://u@h/db\nNAME=Zoë");
        EditorWindow e(QStringLiteral("EnvFileEditor"), f.w.W, QStringLiteral(".env.local"));
        // Checked before the content has arrived: the title comes from the name the editor was
        // given, not from the host.
        QCOMPARE(ChatViewKit::textOf(e.find(QStringLiteral("editorTitle"))), QStringLiteral(".env.local"));
        QTRY_COMPARE(ChatViewKit::textOf(e.find(QStringLiteral("editorText"))),
                     QStringLiteral("DB=postgres://u@h/db\nNAME=Zoë"));
        QVERIFY(e.find(QStringLiteral("copyAllButton"))->isEnabled());
        QVERIFY(!e.saveEnabled());
        QVERIFY(!e.shows(QStringLiteral("envPlaceholder")));

        // The text before the k's is 35 bytes long, with é counting as two, so the whole has
        // 28035. The first piece takes 28000 and 35 k's are left for the second. Counted in
        // characters there would be 34 left, so the check below also shows that the limit is in
        // bytes.
        const QString text = QStringLiteral("DB=postgres://u@h/db\nNAME=Zoé\nKEY=") + QString(28000, u'k');
        e.replaceText(text);
        QVERIFY(e.saveEnabled());
        ChatViewKit::shootBoth(*e.view, QStringLiteral("envfile_editing"));
        // saved comes from the controller and finished from the popup. Watching both shows that
        // two pieces still make one save.
        QSignalSpy saved(e.ctl, &ProjectFileEditor::saved);
        QSignalSpy finished(e.popup, SIGNAL(finished()));
        f.w.server().clearLogs();
        e.click(QStringLiteral("editorSave"));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(saved.size(), 1);
        const auto sent = requestsOf(f.w.server(), QStringLiteral("writeenvfile"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].value("content").toString().toUtf8().size(), 28000);
        QCOMPARE(sent[1].value("content").toString(), QString(35, u'k'));
        // Each piece carries the file's name, so the second one does not rely on the host
        // remembering the first.
        for (const auto &r : sent)
            QCOMPARE(r.value("name").toString(), QStringLiteral(".env.local"));
        QCOMPARE(f.hostFile(QStringLiteral(".env.local")), text.toUtf8());
    }

    // Works on the text of envFileSave with its second piece refused. No saved signal may come,
    // since whoever listens would take the file as written, and the popup keeps the edited text
    // for another try.
    void envFileSaveFails()
    {
        Fixture f;
        f.put(QStringLiteral(".env.local"), "DB=postgres://u@h/db\nNAME=Zoë");
        f.w.server().setRunnerSwitch({.op = "writeenvfile", .mode = "raw", .raw = raw(R"("ok":false)"), .after = 1});
        EditorWindow e(QStringLiteral("EnvFileEditor"), f.w.W, QStringLiteral(".env.local"));
        QTRY_VERIFY(!e.ctl->loading());
        const QString text = QStringLiteral("DB=postgres://u@h/db\nNAME=Zoé\nKEY=") + QString(28000, u'k');
        e.replaceText(text);
        QSignalSpy saved(e.ctl, &ProjectFileEditor::saved);
        e.click(QStringLiteral("editorSave"));
        QTRY_VERIFY(e.shows(QStringLiteral("saveFailedNotice")));
        QCOMPARE(saved.size(), 0);
        QVERIFY(e.open());
        QCOMPARE(e.ctl->text(), text);
        QVERIFY(e.saveEnabled());
        ChatViewKit::shootBoth(*e.view, QStringLiteral("envfile_save_failed"));
    }

    // A new file: the placeholder, both buttons off; a typed character turns them
    // on; "Copy all" and back.
    void envFileNewAndCopy()
    {
        Fixture f;
        EditorWindow e(QStringLiteral("EnvFileEditor"), f.w.W, QStringLiteral(".env.ci"));
        QTRY_VERIFY(!e.ctl->loading());
        QVERIFY(e.shows(QStringLiteral("envPlaceholder")));
        QCOMPARE(ChatViewKit::textOf(e.find(QStringLiteral("envPlaceholder"))),
                 QStringLiteral("# One per line, e.g.\n# MODEL_API_KEY=sk-…\n# DATABASE_URL=postgresql://…"));
        // There is nothing to copy and nothing that differs from the empty file, so both buttons
        // are off. One letter is enough to turn both on.
        QVERIFY(!e.find(QStringLiteral("copyAllButton"))->isEnabled());
        QVERIFY(!e.saveEnabled());
        ChatViewKit::shootBoth(*e.view, QStringLiteral("envfile_new"));
        // A click on the placeholder reaches the editor beneath it.
        UiTest::click(e.view.get(), e.find(QStringLiteral("envPlaceholder")));
        QTRY_VERIFY(e.find(QStringLiteral("editorText"))->hasActiveFocus());
        QTest::keyClick(e.view.get(), Qt::Key_A);
        QTRY_VERIFY(!e.shows(QStringLiteral("envPlaceholder")));
        QVERIFY(e.saveEnabled());
        QVERIFY(e.find(QStringLiteral("copyAllButton"))->isEnabled());
        e.click(QStringLiteral("copyAllButton"));
        QTRY_COMPARE(ChatViewKit::textOf(e.find(QStringLiteral("copyAllButton"))), QStringLiteral("Copied"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a"));
        // Secret for clipboard managers: they leave it out of their history.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
                 QByteArray("secret"));
        // The click on the button may have taken the keyboard away, so the editor gets it back
        // before the next letter.
        e.find(QStringLiteral("editorText"))->forceActiveFocus();
        QTest::keyClick(e.view.get(), Qt::Key_B);
        // After another letter the clipboard no longer holds the whole text, so the button offers
        // the copy again.
        QTRY_COMPARE(ChatViewKit::textOf(e.find(QStringLiteral("copyAllButton"))), QStringLiteral("Copy all"));
        QSignalSpy finished(e.popup, SIGNAL(finished()));
        e.click(QStringLiteral("editorSave"));
        QTRY_COMPARE(finished.size(), 1);
        // No test code put this file on the host; the save created it from the letters a and b.
        QCOMPARE(f.hostFile(QStringLiteral(".env.ci")), QByteArray("ab"));
    }

    // Letters typed as an editor or a name field opens over an agent session's
    // settings never change the effort (the keys of the conversation screen stay
    // installed beside the docked sheet): the field takes the keyboard at once,
    // and what is pressed before it could goes nowhere else.
    void typingIntoOpeningEditors_data()
    {
        // opener is the item clicked in the sheet and field is the item that has to receive the
        // keys afterwards.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("field");
        QTest::newRow("CLAUDE.md") << QStringLiteral("claudeMdRow") << QStringLiteral("editorText");
        QTest::newRow(".env") << QStringLiteral("envRow_.env") << QStringLiteral("editorText");
        QTest::newRow("new env file") << QStringLiteral("newEnvButton") << QStringLiteral("newEnvField");
    }
    // Sends letters both before and after the field has the keyboard, with the effort keys
    // installed the whole time. Neither the stored effort nor the requests may show any trace of
    // them.
    void typingIntoOpeningEditors()
    {
        QFETCH(QString, opener);
        QFETCH(QString, field);
        Fixture f;
        f.put(QStringLiteral("CLAUDE.md"), "# shop\n");
        f.put(QStringLiteral(".env"), "PORT=8080\n");
        Sheet sheet(f.w.W, QSize(420, 1100));
        // Takes the place of the conversation screen's key handling. The callback always answers
        // true, so the callback never holds the filter back and a letter that gets past the field
        // could act.
        EffortKeyFilter effortKeys(&f.w.store(), f.w.W, [] { return true; });
        effortKeys.install();
        // Remembered before any key is sent and compared at the end.
        const Config::CCEffort effort = f.w.store().ccEffort(f.w.W);
        // The env list read first: its rows push the sheet's rows below them down.
        QTRY_VERIFY(sheet.find(QStringLiteral("envRow_.env")) && sheet.find(QStringLiteral("envRow_.env"))->isVisible());
        QTRY_VERIFY(sheet.find(opener) && sheet.find(opener)->isVisible());
        QTest::qWait(50);

        sheet.click(opener);
        // Sent right after the click, when the field may not have the keyboard yet. These letters
        // may be lost or land in the field, but they must not reach the effort keys.
        for (const Qt::Key key : {Qt::Key_E, Qt::Key_X, Qt::Key_H})
            QTest::keyClick(sheet.view.get(), key);
        QQuickItem *input = nullptr;
        // The lookup is part of the condition, so it is repeated until the field exists, is
        // visible and has the keyboard.
        QTRY_VERIFY((input = qobject_cast<QQuickItem *>(sheet.findAny(field))) && input->isVisible()
                    && input->hasActiveFocus());
        for (const Qt::Key key : {Qt::Key_M, Qt::Key_L, Qt::Key_E})
            QTest::keyClick(sheet.view.get(), key);
        // Only the letters sent after the focus are sure to arrive, so the text has to contain
        // "mle" in one run. The earlier three or the file's own text may stand around it.
        QVERIFY2(input->property("text").toString().contains(QStringLiteral("mle")),
                 qPrintable(input->property("text").toString()));
        QCOMPARE(f.w.store().ccEffort(f.w.W), effort);
        // A request that should not exist can't be waited for; the pause gives a stray one time to
        // reach the log.
        QTest::qWait(50);
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("seteffort")).size(), 0);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("typing_into_") + opener);
    }

    // "New env file" names: what opens, what is dropped.
    void acceptedNames_data()
    {
        // An empty second column means that the name is dropped. Blanks are trimmed first, so a
        // trailing blank is fine, while a line break inside the name is not.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("blanks trimmed") << QStringLiteral("\t.env.ci ") << QStringLiteral(".env.ci");
        QTest::newRow("prefill") << QStringLiteral(".env.") << QStringLiteral(".env.");
        QTest::newRow("plain") << QStringLiteral(".env") << QStringLiteral(".env");
        QTest::newRow("no leading dot") << QStringLiteral("x.env") << QString();
        QTest::newRow("capitals") << QStringLiteral(".Env") << QString();
        QTest::newRow("slash") << QStringLiteral(".env/../a") << QString();
        QTest::newRow("line break") << QStringLiteral(".env\nB") << QString();
        QTest::newRow("nul") << (QStringLiteral(".env") + QChar(0)) << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    // Calls the rule directly, without a window or a host. envSection covers how the dialog acts
    // on its result.
    void acceptedNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QCOMPARE(EnvFilesModel::acceptedName(typed), opened);
    }

    // The sheet's section: the host's list, a row clicked twice, the dialog, a
    // silent host and "Retry".
    void envSection()
    {
        Fixture f;
        f.put(QStringLiteral(".env"), "PORT=8080");
        f.put(QStringLiteral(".env.local"), "API_KEY=x");
        Sheet sheet(f.w.W, QSize(420, 1100));
        // The controller hands the model out as a general object, so it is cast to reach files()
        // and the load state.
        auto *model = qobject_cast<EnvFilesModel *>(sheet.ctl->envModel());
        QVERIFY(model);
        QTRY_VERIFY(model->loaded());
        QCOMPARE(model->files(), (QStringList{".env", ".env.local"}));
        QTRY_VERIFY(sheet.find(QStringLiteral("envRow_.env.local")));
        QVERIFY(sheet.find(QStringLiteral("newEnvButton"))->isVisible());
        QVERIFY(!sheet.find(QStringLiteral("envEmpty"))->isVisible());
        auto *scroller = sheet.find(QStringLiteral("settingsScroller"));
        // Brings the section to 20 below the top edge, so that it is in the picture.
        scroller->setProperty("contentY", sheet.find(QStringLiteral("envFilesSection"))->y() - 20);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("env_section"));

        // The same row twice: two references with their own ids.
        sheet.click(QStringLiteral("envRow_.env.local"));
        // A reference holds an id besides the name. Without it, opening the same file again would
        // give an equal value and nothing would tell the second opening from the first.
        const QVariant first = sheet.ctl->editingEnvFile();
        QCOMPARE(first.value<EnvFileRef>().name, QStringLiteral(".env.local"));
        QObject *editor = nullptr;
        QTRY_VERIFY((editor = UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorClose"))));
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(editor));
        // "Close" has to clear the reference too. If it stayed set, the sheet would still count
        // the file as being edited.
        QTRY_VERIFY(!sheet.ctl->editingEnvFile().isValid());
        sheet.click(QStringLiteral("envRow_.env.local"));
        const QVariant second = sheet.ctl->editingEnvFile();
        QCOMPARE(second.value<EnvFileRef>().name, QStringLiteral(".env.local"));
        QVERIFY(second.value<EnvFileRef>().id != first.value<EnvFileRef>().id);

        // The reference cleared from outside closes the open editor: nothing modal
        // stays over the sheet, and the next click reaches "New env file".
        QObject *popup = nullptr;
        // Waits for opened and not just visible, so the popup has finished opening before it is
        // taken away.
        QTRY_VERIFY((popup = UiTest::findObject(sheet.view->contentItem(), QStringLiteral("envEditorHost")))
                    && popup->property("opened").toBool());
        // The number of listings so far. The end of the test compares against it to show that
        // opening and closing editors reloads nothing.
        const int lists = int(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size());
        sheet.ctl->setEditingEnvFile(QVariant());
        // Checked without waiting, because a popup that took time to fade out would still lie over
        // the sheet and catch the next click.
        QVERIFY(!popup->property("visible").toBool());
        sheet.click(QStringLiteral("newEnvButton"));
        QVERIFY(sheet.ctl->showAddEnv());

        // "New env file": a dropped name sends nothing and resets the field; an
        // accepted one opens its editor.
        QTRY_VERIFY(sheet.findAny(QStringLiteral("newEnvField")));
        // The same button is used for all three openings of the dialog below, so the dialog must
        // be hidden and shown again, not rebuilt.
        auto *create = qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("newEnvCreate")));
        QTRY_VERIFY(create->isVisible());
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("env_new_dialog"));
        // The name goes in through the controller in place of typing. The capital E makes it one
        // that is dropped.
        sheet.ctl->setNewEnvName(QStringLiteral(".Env"));
        UiTest::click(sheet.view.get(), create);
        QVERIFY(!sheet.ctl->showAddEnv());
        QVERIFY(!sheet.ctl->editingEnvFile().isValid());
        // The field is back at its prefill and doesn't keep the dropped name for the next opening.
        QCOMPARE(sheet.ctl->newEnvName(), QStringLiteral(".env."));
        sheet.click(QStringLiteral("newEnvButton"));
        QVERIFY(sheet.ctl->showAddEnv());
        QTRY_VERIFY(create->isVisible());
        // Blank and tab around the name are removed before the editor opens, so the reference
        // below holds ".env.ci".
        sheet.ctl->setNewEnvName(QStringLiteral(" .env.ci\t"));
        UiTest::click(sheet.view.get(), create);
        QCOMPARE(sheet.ctl->editingEnvFile().value<EnvFileRef>().name, QStringLiteral(".env.ci"));

        // A click right after an editor's "Close" reaches the sheet beneath it.
        QObject *close = nullptr;
        QTRY_VERIFY((close = UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorClose")))
                    && close->property("visible").toBool()
                    && UiTest::findObject(sheet.view->contentItem(), QStringLiteral("envEditorHost"))->property("opened").toBool());
        // The two clicks follow each other without a wait in between. An editor that still covered
        // the sheet after the first would swallow the second.
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(close));
        sheet.click(QStringLiteral("newEnvButton"));
        QVERIFY(!sheet.ctl->editingEnvFile().isValid());
        QVERIFY(sheet.ctl->showAddEnv());
        QTRY_VERIFY(create->isVisible());
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(sheet.findAny(QStringLiteral("newEnvCancel"))));
        QVERIFY(!sheet.ctl->showAddEnv());
        QTest::qWait(50);
        // Nothing was saved, so the list was not read again, and no name, accepted or dropped,
        // wrote a file by itself.
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size(), lists);
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("writeenvfile")).size(), 0);
    }

    // Takes the section through a failed first load, an empty list after "Retry", and a failed
    // reload on top of a good list.
    void envSectionStates()
    {
        Fixture f;
        f.w.server().setRunnerSwitch({.op = "listenvfiles", .mode = "never"});
        // Lets the silent host fail after three polls. It has to be set before the sheet is built,
        // because the sheet asks for the list by itself.
        Timing::instance().ccReplyPolls = 3;
        Sheet sheet(f.w.W, QSize(420, 1100));
        QTRY_VERIFY(sheet.find(QStringLiteral("envFailed"))->isVisible());
        QVERIFY(sheet.find(QStringLiteral("envRetry"))->isVisible());
        // Without a list it isn't known which files exist, so creating a new one is not offered
        // yet.
        QVERIFY(!sheet.find(QStringLiteral("newEnvButton"))->isVisible());
        auto *scroller = sheet.find(QStringLiteral("settingsScroller"));
        scroller->setProperty("contentY", sheet.find(QStringLiteral("envFilesSection"))->y() - 20);
        ChatViewKit::shootBoth(*sheet.view, QStringLiteral("env_section_failed"));
        f.w.server().clearRunnerSwitches();
        // The silent switch is removed first, and this one then answers with an empty list. That
        // is a good answer, so the section leaves the failure view for the empty one.
        f.w.server().setRunnerSwitch({.op = "listenvfiles", .mode = "raw", .raw = raw(R"("files":[])")});
        sheet.click(QStringLiteral("envRetry"));
        // Checked right after the click: "Retry" has to show the loading state before the answer
        // arrives.
        QVERIFY(sheet.find(QStringLiteral("envLoading"))->isVisible());
        QTRY_VERIFY(sheet.find(QStringLiteral("envEmpty"))->isVisible());
        QVERIFY(sheet.find(QStringLiteral("newEnvButton"))->isVisible());

        // A failed reload after a good one keeps the list, with no warning.
        auto *model = qobject_cast<EnvFilesModel *>(sheet.ctl->envModel());
        f.w.server().clearRunnerSwitches();
        f.w.server().setRunnerSwitch({.op = "listenvfiles", .mode = "never"});
        // Called on the model directly, because the "Retry" button is not on view after a good
        // load.
        model->load();
        QTRY_VERIFY(model->loadFailed());
        // Both flags are set now. loaded says that there is a list worth showing and wins over
        // loadFailed, which describes the latest attempt.
        QVERIFY(model->loaded());
        QVERIFY(sheet.find(QStringLiteral("envEmpty"))->isVisible());
        QVERIFY(!sheet.find(QStringLiteral("envFailed"))->isVisible());
    }

    // "Close" while a save runs: the editor goes at once; the write still lands
    // and the list reloads once after it.
    void closeWhileSaving()
    {
        // The host answers each write after 2 s: the app must still be waiting for it then,
        // however fast its 3 ms polls run.
        Timing::instance().ccReplyPolls = 2000;
        // Built after the poll limit has been raised, so the whole test runs with the longer wait.
        Fixture f;
        f.put(QStringLiteral(".env"), "A=1");
        Sheet sheet(f.w.W, QSize(420, 1100));
        auto *model = qobject_cast<EnvFilesModel *>(sheet.ctl->envModel());
        QTRY_VERIFY(model && model->loaded());
        sheet.ctl->openEnvFile(QStringLiteral(".env"));
        QObject *save = nullptr;
        QTRY_VERIFY((save = UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorSave"))));
        auto *text = qobject_cast<QQuickItem *>(UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorText")));
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("A=1"));
        // Set once the file has been read, so the delay meets the write. realTime makes it two
        // real seconds, independent of the app's own fast clock.
        f.w.server().setRunnerSwitch({.op = "writeenvfile", .delayMs = 2000, .realTime = true});
        text->setProperty("text", QStringLiteral("A=2"));
        // Drops the listing made when the sheet opened, so the counts below start from 0.
        f.w.server().clearLogs();
        // The two clicks follow each other directly, so "Close" arrives while the write is still
        // waiting for its answer.
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(save));
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(
                                            UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorClose"))));
        QTRY_VERIFY(!sheet.ctl->editingEnvFile().isValid());
        QTRY_VERIFY(!UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorSave")));
        // The editor is gone but the write is not finished, so the list must not have been read
        // again yet; it would show the state before the save.
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size(), 0);
        // The content arrives although its editor no longer exists, so the running write can't
        // depend on the popup staying alive.
        QTRY_VERIFY_WITH_TIMEOUT(f.hostFile(QStringLiteral(".env")) == "A=2", 10000);
        QTRY_COMPARE(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size(), 1);
        // The first reload has been seen; the pause leaves room for a wrong second one before the
        // count is repeated.
        QTest::qWait(100);
        QCOMPARE(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size(), 1);

        // The CLAUDE.md editor the same way.
        f.w.server().clearRunnerSwitches();
        f.w.server().setRunnerSwitch({.op = "writeclaudemd", .delayMs = 2000, .realTime = true});
        sheet.ctl->setShowClaudeMd(true);
        QTRY_VERIFY(UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorText")));
        // Looked up again because the earlier pointer belonged to the .env editor, which has been
        // destroyed.
        text = qobject_cast<QQuickItem *>(UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorText")));
        // The text may be replaced once the editor accepts changes. Set during the read, "# new"
        // could be overwritten by what arrives from the host.
        QTRY_VERIFY(!text->property("readOnly").toBool()
                    && UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorSave"))->property("visible").toBool());
        QTRY_VERIFY(text->isVisible());
        text->setProperty("text", QStringLiteral("# new"));
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(
                                            UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorSave"))));
        UiTest::click(sheet.view.get(), qobject_cast<QQuickItem *>(
                                            UiTest::findObject(sheet.view->contentItem(), QStringLiteral("editorClose"))));
        QTRY_VERIFY(!sheet.ctl->showClaudeMd());
        QTRY_VERIFY_WITH_TIMEOUT(f.hostFile(QStringLiteral("CLAUDE.md")) == "# new", 10000);
        QTest::qWait(50);
    }

    // Saving a .env file from the docked settings, scrolled down to the files with
    // the wheel after the keyboard was left on a row at the top, leaves the panel
    // where it was: the focus that comes back to that row scrolls nothing, and the
    // rows stay under the pointer.
    void envSaveKeepsThePanelScrolled()
    {
        Fixture f;
        f.put(QStringLiteral(".env"), "PORT=8080");
        f.put(QStringLiteral(".env.local"), "API_KEY=x");
        // Uses the app's real window and not a bare sheet, since the test is about the docked
        // panel and the way the keyboard focus returns to it.
        UiTest::Shell &shell = f.w.c.shell;
        QVERIFY(shell.load());
        // At a height of 600 the settings are taller than the panel, so there is something to
        // scroll.
        shell.window->resize(1100, 600);
        f.w.store().setSelectedChatId(f.w.W);
        QQuickItem *who = nullptr;
        QTRY_VERIFY((who = shell.find(QStringLiteral("chatHeaderWho"))) && who->isVisible());
        UiTest::click(shell.window, who);
        QTRY_VERIFY(shell.find(QStringLiteral("envRow_.env.local")) && shell.find(QStringLiteral("envRow_.env.local"))->isVisible());
        // Starts from a known item and walks on with Tab to the permission row near the top. That
        // is the row the focus has to return to when the editor closes.
        shell.find(QStringLiteral("settingsClose"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(KeyboardKit::tabTo(shell.window, QStringLiteral("permissionPicker")));
        QQuickItem *scroller = shell.find(QStringLiteral("settingsScroller"));
        // The middle of the scroller in window coordinates. It is worked out once, since the
        // content moves under it while the scroller stays in place.
        const QPointF over = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
        // One wheel notch is 120. The limit of 60 notches ends the loop even if the panel never
        // reports its end.
        for (int i = 0; i < 60 && !scroller->property("atYEnd").toBool(); ++i) {
            ChatViewKit::wheel(shell.window, over, -120);
            QTest::qWait(20);
        }
        // The offset is read once the movement has ended; a value taken on the way would differ
        // from the later one without any fault of the save.
        QTRY_VERIFY(!scroller->property("moving").toBool());
        const qreal contentY = scroller->property("contentY").toReal();
        // Makes sure that the panel really moved. Near 0 the focused row would still be in view,
        // and the test would pass without proving anything.
        QVERIFY(contentY > 100);
        const auto rowY = [&] { return shell.find(QStringLiteral("envRow_.env.local"))->mapToScene(QPointF(0, 0)).y(); };
        const qreal y = rowY();

        UiTest::click(shell.window, shell.find(QStringLiteral("envRow_.env.local")));
        QQuickItem *text = nullptr;
        // Waits for the file's text as well as the focus. Keys sent earlier could go to the panel
        // or be lost when the content arrives.
        QTRY_VERIFY((text = qobject_cast<QQuickItem *>(shell.findAny(QStringLiteral("editorText"))))
                    && text->property("text").toString() == QLatin1String("API_KEY=x") && text->hasActiveFocus());
        // End moves behind "API_KEY=x", so the typed part is appended and the host must finally
        // hold "API_KEY=x;DEBUG".
        QTest::keyClick(shell.window, Qt::Key_End);
        UiTest::typeText(shell.window, QStringLiteral(";DEBUG"));
        // Taken just before the save, so the one listing expected afterwards is the reload that
        // the save causes.
        const int lists = int(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size());
        UiTest::click(shell.window, qobject_cast<QQuickItem *>(shell.findAny(QStringLiteral("editorSave"))));
        QTRY_VERIFY(!shell.findAny(QStringLiteral("editorSave")));
        QTRY_COMPARE(requestsOf(f.w.server(), QStringLiteral("listenvfiles")).size(), lists + 1);
        QCOMPARE(f.hostFile(QStringLiteral(".env.local")), QByteArray("API_KEY=x;DEBUG"));
        // The focus is back on a row that lies above the visible part, which is the situation
        // where a panel that follows its focus would jump up.
        QCOMPARE(KeyboardKit::focusedName(shell.window), QStringLiteral("permissionPicker"));
        // Leaves time for a late or animated scroll to happen before the positions are compared.
        QTest::qWait(200);
        QCOMPARE(scroller->property("contentY").toReal(), contentY);
        // Checked beside contentY because the row could move at an unchanged offset, for instance
        // if rows above it grew when the list was reloaded.
        QCOMPARE(rowY(), y);
        ChatViewKit::shootBoth(*shell.window, QStringLiteral("env_saved_panel_kept"));
    }
};

// Provides main() and the application. As the Q_OBJECT class lives in this .cpp, its moc output is
// included right after.
QTEST_MAIN(TstProjectFilesUi)
#include "tst_project_files_ui.moc"
