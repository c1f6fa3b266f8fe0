// The compose area offscreen over a real Store and the local chat server:
// priority send with stop, a failed send giving its text back, editing a
// queued prompt, staging and re-encoding images, reading picked files, the
// file sheet, sending when the server is unreachable, reset and health, with
// screenshots in light and dark.
#include "UiTestKit.h"

#include "FakeAudioCapture.h"
#include "ImageFixtures.h"
#include "QmlPlugins.h"

#include "AudioRecorder.h"
#include "FfmpegAacWriter.h"
#include "chat/ChatViewModel.h"
#include "chat/compose/ComposeController.h"
#include "chat/compose/HealthPrompts.h"
#include "models/IDCodec.h"
#include "util/Timing.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QJsonDocument>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Request targets are compared further down as whole strings such as /api/chats/10/media?…, so the
// first conversation's id has to be fixed. Setup creates the session conversation before any
// other, which is what gives it 10.
LocalServer::Options options()
{
    LocalServer::Options o = UiTest::Shell::virtualOptions();
    o.firstChatId = 10;
    return o;
}

// Shows ChatView.qml in a real window for one conversation. The view owns the QML root, and vm
// belongs to that root, so vm is valid only as long as the view. Tests declare their Setup before
// the Screen, so the window is destroyed while the store and server it uses still exist.
struct Screen {
    std::unique_ptr<QQuickView> view;
    ChatViewModel *vm = nullptr;

    // The import path, the icon provider and the initial properties have to be in place before
    // setSource(), because the QML is loaded and created there and reads them at that moment. The
    // engine takes ownership of the provider.
    explicit Screen(qint64 chatId, QSize size = QSize(900, 640))
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties({{QStringLiteral("chatId"), chatId}, {QStringLiteral("title"), QString()}});
        view->setSource(QUrl(QStringLiteral("qrc:/Velloran/Chat/ChatView.qml")));
        for (const QQmlError &e : view->errors())
            qInfo("%s", qPrintable(e.toString()));
        // Calls the function behind QVERIFY directly: a failure is recorded but the constructor
        // runs on. When the QML does not load there is no root object, vm stays null, and the loop
        // below stops at once for that reason.
        QTest::qVerify(view->status() == QQuickView::Ready, "ready", "", __FILE__, __LINE__);
        vm = view->rootObject() ? view->rootObject()->property("vm").value<ChatViewModel *>() : nullptr;
        view->show();
        QTest::qVerify(QTest::qWaitForWindowExposed(view.get()), "exposed", "", __FILE__, __LINE__);
        // Two clocks are driven here: qWait() gives the event loop 20 ms of real time for frames,
        // while advance() moves the virtual time that the app's timers follow. It ends as soon as
        // the view model has appeared, or after 12 rounds, which is 240 ms real and 480 ms
        // virtual.
        for (int i = 0; i < 12 && vm && !vm->appeared(); ++i) {
            QTest::qWait(20);
            Timing::instance().advance(40ms);
        }
        // Moves the virtual clock a further 640 ms in steps of 80 ms, so that timers started by
        // the opening run out here and not in the middle of a test.
        for (int i = 0; i < 8; ++i)
            Timing::instance().advance(80ms);
    }
    ComposeController *compose() const { return vm->compose(); }
    // Searches below the root object and returns null both when the name is missing and when the
    // object found is not an item. Popups and dialogs need findAnywhere().
    QQuickItem *find(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(UiTest::findObject(view->rootObject(), name));
    }
    // Popups live in the window's overlay, outside the root object.
    QObject *findAnywhere(const QString &name) const
    {
        if (QObject *o = UiTest::findObject(view->rootObject(), name))
            return o;
        return UiTest::findObject(view->contentItem(), name);
    }
    // Saves the same state twice, in the light and the dark design, with a real 60 ms before each
    // so the window can redraw. The design is set to a fixed value at the end, not to what the
    // caller had, so a test that chose its own design sets it again afterwards.
    void shots(const QString &name)
    {
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_light")));
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTest::qWait(60);
        QVERIFY(UiTest::saveShot(*view, name + QStringLiteral("_dark")));
        Theme::instance()->setDesign(QString());
    }
};

// A click far enough in (event) time from the last one not to make a double click.
void clickOnce(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, UiTest::centre(item), 600);
}

QString textOf(QObject *item) { return item ? item->property("text").toString() : QStringLiteral("<none>"); }

// me, the agent and the session bot; conversation 10 is me with the bot, on a Mac host
// whose input helper is online.
struct Setup {
    UiTest::Shell shell{options()};
    qint64 me = 0, agent = 0, bot = 0, session = 0;

    // The order matters: the users and the conversation exist on the server before signing in, the
    // host status is set before it is fetched, and the logs are cleared last, so that a test's
    // request counts start from zero and leave out the sign-in traffic.
    explicit Setup(std::unique_ptr<VoiceRecording> voice = nullptr)
    {
        // A test that records hands in its own VoiceRecording. It has to reach startStore() before
        // signIn() and before the store is first used below.
        if (voice)
            shell.startStore(std::move(voice));
        auto &s = *shell.server;
        me = s.addUser(QStringLiteral("me"));
        agent = s.addUser(QStringLiteral("agent"));
        s.setAgentUser(agent);
        bot = s.addUser(QStringLiteral("sess-bot"), true);
        session = s.createDirect(me, bot);
        s.setHostStatus({{"online", true}, {"platform", "macos"}, {"inputHelperOnline", true}});
        shell.signIn(QStringLiteral("me"));
        // Waits until the store has fetched the host status set above. The screenshot button and
        // the chips depend on it, so a Screen built after this shows them in their settled state.
        QCoro::waitFor(shell.store->refreshClaudeUsage());
        shell.server->clearLogs();
    }
    Store &store() { return *shell.store; }
    // Returns copies of the matching log entries in the order they were logged since the last
    // clearLogs(). The path is matched as a prefix and is written without the leading slash that
    // an entry's target has, as in "api/chats/10/messages" against "/api/chats/10/media?…".
    QList<LocalServer::LogEntry> requests(const QByteArray &method, const QString &pathPrefix) const
    {
        QList<LocalServer::LogEntry> out;
        for (const auto &e : shell.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == method && e.path.startsWith(pathPrefix))
                out << e;
        return out;
    }
    // Requests other than the timeline's own picture loads (GET media/…).
    int allRequests() const
    {
        // The condition counts as 1 or 0. Picture loads are left out because the timeline fetches
        // the images it shows whenever it needs them, which would upset the tests that expect no
        // request at all.
        int n = 0;
        for (const auto &e : shell.server->requestLog())
            n += e.event == QLatin1String("request") && !(e.method == "GET" && e.path.startsWith(QLatin1String("media/")));
        return n;
    }
    // No error gives an empty string, so a test can compare with QString() to say that nothing was
    // reported.
    QString lastError() { return store().lastError().value_or(QString()); }
};

// A body that is not a JSON object, such as the raw bytes of an upload, becomes an empty object.
// Looking up a key in it then gives an empty string, so callers need no check of their own.
QJsonObject json(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// Control requests posted as text into any conversation: their JSON bodies.
// The control requests the compose area sent (the preference sync that opens a
// session, "getprefs" and "models", left out).
QList<QJsonObject> controlRequests(const Setup &s)
{
    QList<QJsonObject> out;
    // The prefix matches media, blob and album posts as well as messages. Their bodies have no
    // matching "text" value, so the marker test below drops them.
    for (const auto &e : s.requests("POST", QStringLiteral("api/chats/"))) {
        const QString text = json(e.body).value("text").toString();
        // The marker is split into two literals because a hex escape takes every hex digit that
        // follows: "\x02CC…" would be read as one long escape. After joining, it is one control
        // character and five letters, 6 characters in all, which is what mid(6) removes to leave
        // the JSON.
        if (!text.startsWith(QStringLiteral("\x02" "CCCTL")))
            continue;
        const QJsonObject request = QJsonDocument::fromJson(text.mid(6).toUtf8()).object();
        const QString op = request.value("op").toString();
        if (op != QLatin1String("getprefs") && op != QLatin1String("models"))
            out << request;
    }
    return out;
}

// The file is flushed and closed when f goes out of scope, so it is complete by the time the
// caller picks it. A failed open is recorded and leaves only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The pickers are Qt's own in-window file dialog here (no platform dialog offscreen):
// Ctrl+L opens its location field, and a file's path typed there with Return picks it.
void pickInDialog(QQuickWindow *window, const QString &path)
{
    // The keys go to the window and reach whatever has focus there, so the dialog must be open
    // already. Callers wait for isOpen() first; otherwise the path would be typed into the screen
    // behind.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    UiTest::typeText(window, path);
    QTest::keyClick(window, Qt::Key_Return);
}

// A null dialog counts as closed, so waiting for !isOpen() would also pass for a picker that does
// not exist. That is why the picker test checks its pointers before it uses them.
bool isOpen(QObject *dialog) { return dialog && dialog->property("visible").toBool(); }

// The lightness of the top corner of the file dialog Qt draws inside the window.
qreal dialogLightness(QQuickWindow *window)
{
    // The dialog's class is private to Qt, so it is recognised by its class name at run time. With
    // no visible dialog, or one without a background, the result is -1. That is also below 0.5, so
    // callers wait for the dialog to be open before they test for a dark one.
    for (QObject *o : window->findChildren<QObject *>()) {
        if (!o->inherits("QQuickFileDialogImpl") || !o->property("visible").toBool())
            continue;
        auto *background = o->property("background").value<QQuickItem *>();
        if (!background)
            return -1;
        // mapToScene() gives logical coordinates while the grabbed image is in device pixels,
        // hence the factor. At a ratio of 2, a point at (8, 8) of the scene is read at pixel (16,
        // 16). The 8 points inwards keep the sample off the dialog's edge.
        const QPointF at = background->mapToScene(QPointF(8, 8));
        const QImage image = window->grabWindow();
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor((at * dpr).toPoint()).lightnessF();
    }
    return -1;
}

// Clicks a picker's button once the bar has settled: the attach buttons are back in
// their row and the last dialog has finished closing.
void clickWhenSettled(QQuickWindow *window, QQuickItem *button)
{
    // The caller looks the button up before the wait, so it has to be an item that exists even
    // while hidden. A null pointer fails here when the retry time is over and does not reach the
    // click.
    QTRY_VERIFY(button && button->isVisible());
    QTest::qWait(300);
    clickOnce(window, button);
}

QQuickItem *enclosing(QQuickItem *item, const QString &name)
{
    // The walk starts with the item itself, so an item that already has the name is returned
    // unchanged. It ends in null when no ancestor carries the name.
    while (item && item->objectName() != name)
        item = item->parentItem();
    return item;
}

}  // namespace

// Each test builds its own Setup and Screen and shares nothing with the others except process-wide
// state: Timing, Theme and the clipboard. Timing is handled by init() and cleanup(); a test that
// changes the clipboard or the design puts it right itself. QTRY_ macros and qWait() let real time
// pass for network, threads and frames, whereas app timers on the virtual clock move through
// advance().
class TstComposeUi : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. The virtual clock starts from the present time, and the short reply
    // interval keeps the tests from waiting on the normal 400 ms.
    void init()
    {
        Timing::instance().setVirtual(true, QDateTime::currentDateTimeUtc());
        Timing::instance().ccReplyInterval = 3ms;
    }
    // Qt Test calls this after a failed test too, so a test that stops half-way does not leave the
    // virtual clock or the short interval to the next one.
    void cleanup()
    {
        Timing::instance().setVirtual(false);
        Timing::instance().ccReplyInterval = 400ms;
    }

    // A draft restored on reopening the conversation: the cursor stands after it, so
    // what the user types next follows it.
    void restoredDraftTypesAfterIt()
    {
        Setup s;
        {
            // The block destroys the first screen before the second is opened, so the text can
            // only come back through what Setup keeps alive. The cursor is expected at 13, the
            // length of "x pasted text" (1 + 1 + 6 + 1 + 4).
            Screen first(s.session);
            first.vm->composeState()->setDraft(QStringLiteral("x pasted text"));
        }
        Screen screen(s.session);
        auto *input = screen.find(QStringLiteral("composeInput"));
        QCOMPARE(textOf(input), QStringLiteral("x pasted text"));
        QCOMPARE(input->property("cursorPosition").toInt(), 13);
        input->forceActiveFocus();
        UiTest::typeText(screen.view.get(), QStringLiteral(" former draft"));
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("x pasted text former draft"));
    }

    // One continuous story in four parts: a priority send by holding the icon, the same send
    // refused by the server, two prompts of which the second is queued, and an edit of the queued
    // one. Logs are cleared between the parts because the counts are absolute.
    void prioritySendFailureAndEdit()
    {
        Setup s;
        Screen screen(s.session);
        auto *input = screen.find(QStringLiteral("composeInput"));
        input->forceActiveFocus();
        UiTest::typeText(screen.view.get(), QStringLiteral("  fix the build "));
        // Shift+Return adds a line and sends nothing. The draft keeps the spaces typed around the
        // text; the request checked further down shows that they are trimmed at the moment of
        // sending.
        QTest::keyClick(screen.view.get(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("  fix the build \n"));
        QVERIFY(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).isEmpty());

        // Hold the send icon 0.5 s without moving: a priority send.
        auto *send = screen.find(QStringLiteral("sendIcon"));
        QVERIFY(send && send->isVisible());
        const QPoint at = UiTest::centre(send);
        // The press starts the hold and advancing the virtual clock by 500 ms completes it, with
        // no real waiting. The draft is checked before the release, which shows that the send
        // happens when the time is up and not when the button is let go.
        QTest::mousePress(screen.view.get(), Qt::LeftButton, {}, at);
        Timing::instance().advance(500ms);
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        QVERIFY(screen.find(QStringLiteral("micButton"))->isVisible());
        QTest::mouseRelease(screen.view.get(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size(), 1);
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).first().body,
                 QByteArray("{\"text\":\"\\u0002CCNOWfix the build\"}"));
        // A priority send also posts a stop request for the running turn. It names the
        // conversation and carries an id of its own in the form of an upper-case UUID, 8-4-4-4-12
        // hex digits.
        QTRY_COMPARE(controlRequests(s).size(), 1);
        const QJsonObject stop = controlRequests(s).first();
        QCOMPARE(stop.value("op").toString(), QStringLiteral("stop"));
        QCOMPARE(stop.value("kind").toString(), QStringLiteral("q"));
        QCOMPARE(stop.value("chatId").toInteger(), s.session);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(stop.value("id").toString()).hasMatch());

        // A refused priority send: no stop, the text comes back without its marker, no typing frame.
        for (int i = 0; i < 6; ++i)
            Timing::instance().advance(400ms);
        s.shell.server->clearLogs();
        // The next post to this conversation is answered with status 500, and the error text in
        // its body is what the store then reports. The sends later in this test go through again.
        s.shell.server->addFault({"POST", QStringLiteral("api/chats/%1/messages").arg(s.session), 1, 500, {}, "{\"error\":\"boom\"}"});
        Timing::instance().advance(2s);  // past the typing report's pause
        screen.vm->composeState()->setDraft(QStringLiteral("fix the build"));
        // The lambda is called inside the macro's expression, so the frame log is searched anew on
        // each try. The typing frame for this draft has to be seen, and its pause has to pass,
        // before the logs are cleared; after that, a typing frame could only come from the text
        // being put back.
        QTRY_VERIFY([&] {
            for (const auto &f : s.shell.server->frameLog())
                if (f.payload.contains("typing"))
                    return true;
            return false;
        }());
        Timing::instance().advance(2s);
        s.shell.server->clearLogs();
        screen.compose()->send(true);
        // The field is emptied at once, before the server has answered. The text comes back only
        // after the error arrives, hence the plain comparison here and the retried ones below.
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        QTRY_COMPARE(s.lastError(), QStringLiteral("boom"));
        QTRY_COMPARE(screen.vm->composeState()->draft(), QStringLiteral("fix the build"));
        QVERIFY(controlRequests(s).isEmpty());
        for (const auto &f : s.shell.server->frameLog())
            QVERIFY2(!f.payload.contains("typing"), f.payload.constData());

        // A queued prompt edited under the banner; a long press saves it without priority.
        screen.vm->composeState()->setDraft(QString());
        // With turns held, the first prompt keeps the session busy, so the second one stays queued
        // and can be edited.
        s.shell.server->holdTurns(s.session, true);
        screen.vm->composeState()->setDraft(QStringLiteral("first"));
        screen.compose()->send(false);
        screen.vm->composeState()->setDraft(QStringLiteral("queued one"));
        screen.compose()->send(false);
        // Counted since the last clearing of the logs: the refused post, "first" and "queued one"
        // make three.
        QTRY_VERIFY(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size() >= 3);
        // Waits for a shown message with this text and a positive id. editBacklog() gets that id,
        // and the path of the PATCH checked below is derived from it.
        qint64 queued = 0;
        QTRY_VERIFY([&] {
            for (const Message &m : screen.vm->timeline()->shownMessages())
                if (m.text == QLatin1String("queued one") && m.id > 0)
                    queued = m.id;
            return queued > 0;
        }());
        s.shell.server->clearLogs();
        screen.vm->editBacklog(queued);
        QCOMPARE(textOf(screen.find(QStringLiteral("bannerTitle"))), QStringLiteral("Edit message"));
        QCOMPARE(textOf(screen.find(QStringLiteral("bannerSubtitle"))), QStringLiteral("queued one"));
        QVERIFY(screen.find(QStringLiteral("editBanner"))->isVisible());
        screen.vm->composeState()->setDraft(QStringLiteral("new text"));
        screen.shots(QStringLiteral("compose_edit"));
        // The press lands on the send icon, but by the time of the release the edit has been saved
        // and the empty field shows the mic in its place. The release therefore aims at the mic
        // button.
        QTest::mousePress(screen.view.get(), Qt::LeftButton, {}, UiTest::centre(screen.find(QStringLiteral("sendIcon"))));
        Timing::instance().advance(500ms);
        QTest::mouseRelease(screen.view.get(), Qt::LeftButton, {}, UiTest::centre(screen.find(QStringLiteral("micButton"))));
        QTRY_COMPARE(s.requests("PATCH", QStringLiteral("api/messages/")).size(), 1);
        const auto patch = s.requests("PATCH", QStringLiteral("api/messages/")).first();
        // The app's ids are encoded, while the server's paths use its own plain ids, so the queued
        // id is decoded before it is compared. The body holds the bare text without the priority
        // marker, although the icon was held.
        QCOMPARE(patch.path, QStringLiteral("api/messages/%1").arg(IDCodec::decode(queued).real));
        QCOMPARE(patch.body, QByteArray("{\"text\":\"new text\"}"));
        QVERIFY(!screen.find(QStringLiteral("editBanner"))->isVisible());
        QVERIFY(controlRequests(s).isEmpty());
        s.shell.server->holdTurns(s.session, false);
    }

    void blankDraftsSendNothing()
    {
        Setup s;
        Screen screen(s.session);
        // The second sample has characters beyond ASCII: U+0085 is the next-line control and
        // U+3000 the ideographic space. Both count as blank. The send leaves the field as it was
        // and does not clear it.
        for (const QString &blank : {QStringLiteral("   \n"), QStringLiteral("\t\u0085\u3000 ")}) {
            screen.vm->composeState()->setDraft(blank);
            QVERIFY(screen.compose()->draftBlank());
            QVERIFY(screen.find(QStringLiteral("micButton"))->isVisible());
            screen.compose()->send(false);
            QCOMPARE(screen.vm->composeState()->draft(), blank);
        }
        // Nothing signals that a request was not made, so the test allows 50 ms for a stray one to
        // reach the log before it looks.
        QTest::qWait(50);
        QVERIFY(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).isEmpty());
    }

    void stagingAndReencodingImages()
    {
        Setup s;
        QTemporaryDir dir;
        // Ten digits under a .png name cannot be decoded as an image. The JPEG is stored as 4000 ×
        // 3000 with EXIF orientation 6, a quarter turn, so it is seen as 3000 × 4000.
        writeFile(dir.filePath("broken.png"), "0123456789");
        writeFile(dir.filePath("a.jpg"), ImageFixtures::jpegWithOrientation(4000, 3000, 6));
        writeFile(dir.filePath("c.png"), ImageFixtures::encoded(ImageFixtures::marked(800, 600), "PNG"));
        Screen screen(s.session);
        screen.vm->composeState()->setDraft(QStringLiteral("look at this"));
        // waitFor() runs the event loop until the picking task has finished. The unreadable file
        // is staged like the other, giving two; it is left out and reported only when the images
        // are sent.
        QCoro::waitFor(screen.compose()->pickedMediaTask(
            {QUrl::fromLocalFile(dir.filePath("broken.png")), QUrl::fromLocalFile(dir.filePath("a.jpg"))}));
        QCOMPARE(screen.vm->composeState()->pendingImageCount(), 2);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QStringLiteral("look at this"));
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        QObject *sheet = screen.findAnywhere(QStringLiteral("imageSheet"));
        QTRY_VERIFY(sheet && sheet->property("opened").toBool());
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("imageSheetTitle"))), QStringLiteral("Send 2 Images"));
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("imageCaption"))), QStringLiteral("look at this"));
        QCOMPARE(screen.findAnywhere(QStringLiteral("imageCaption"))->property("cursorPosition").toInt(), 12);
        // The broken tile cannot be selected; the readable one can and shows large.
        screen.compose()->images()->select(0);
        QCOMPARE(screen.compose()->images()->selected(), 0);  // the first is selected from the start
        screen.compose()->images()->select(1);
        QCOMPARE(screen.compose()->images()->selected(), 1);
        // The staged previews decode on worker threads.
        QTRY_COMPARE(screen.findAnywhere(QStringLiteral("imagePreview"))->property("status").toInt(), 1);
        screen.shots(QStringLiteral("compose_image_sheet"));

        // The sheet's state is cleared inside this call, before encoding and upload begin. From
        // then on uploadingMedia() is what tells that work is still going on.
        screen.compose()->sendPendingImages(false);
        QCOMPARE(screen.vm->composeState()->pendingImageCount(), 0);  // the sheet closes before any request
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(screen.vm->composeState()->uploadingMedia());
        QTRY_VERIFY(!screen.vm->composeState()->uploadingMedia());
        // The calling thread here is the GUI thread. Decoding and scaling a picture of 12 million
        // pixels on it would freeze the window, so it must not be among the threads that encoded.
        QVERIFY(!ComposeController::lastEncodeThreads().contains(QThread::currentThreadId()));
        // One readable picture remains, so it goes out as a single media post with its caption in
        // the query. Its size follows from the turn and the scaling: 3000 × 4000 with the longer
        // side brought to 1280 is a factor of 0.32, giving 960 × 1280.
        const auto media = s.requests("POST", QStringLiteral("api/chats/%1/media").arg(s.session));
        QCOMPARE(media.size(), 1);
        QCOMPARE(media.first().target,
                 QByteArray("/api/chats/10/media?kind=image&ext=jpg&caption=look%20at%20this&w=960&h=1280"));
        // The re-encoded file has no EXIF block, so a viewer gets no hint to turn it. The pixels
        // themselves have to be upright, which is why the decoded size is checked as 960 × 1280.
        QVERIFY(!media.first().body.contains("Exif"));
        QCOMPARE(QImage::fromData(media.first().body).size(), QSize(960, 1280));
        QCOMPARE(s.lastError(), QStringLiteral("1 image(s) could not be read and were not sent"));

        // Original quality: two blobs, then one album without caption or name keys.
        s.shell.server->clearLogs();
        QCoro::waitFor(screen.compose()->pickedMediaTask(
            {QUrl::fromLocalFile(dir.filePath("a.jpg")), QUrl::fromLocalFile(dir.filePath("c.png"))}));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The quality menu is made on its first click.
        QVERIFY(!screen.findAnywhere(QStringLiteral("qualityMenu")));
        UiTest::click(screen.view.get(), qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("qualityMenuButton"))));
        QObject *quality = screen.findAnywhere(QStringLiteral("qualityMenu"));
        QTRY_VERIFY(quality && quality->property("opened").toBool());
        screen.shots(QStringLiteral("compose_quality_menu"));
        UiTest::click(screen.view.get(), qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("qualityOriginal"))));
        QVERIFY(screen.compose()->images()->original());
        QTRY_VERIFY(screen.findAnywhere(QStringLiteral("originalNotice"))->property("visible").toBool());
        screen.compose()->sendPendingImages(true);
        // The album refers to blobs uploaded before it, so once its request is in the log both
        // blob requests must be there, and the next line needs no retry.
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/album").arg(s.session)).size(), 1);
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/blob").arg(s.session)).size(), 2);
        const QJsonObject album = json(s.requests("POST", QStringLiteral("api/chats/%1/album").arg(s.session)).first().body);
        QVERIFY(!album.contains("caption"));
        const QJsonArray items = album.value("items").toArray();
        QCOMPARE(items.size(), 2);
        // At original quality nothing is scaled, but the sizes are still given as seen: the JPEG
        // stored as 4000 × 3000 is announced as 3000 × 4000.
        QCOMPARE(items[0].toObject().value("w").toInt(), 3000);
        QCOMPARE(items[0].toObject().value("h").toInt(), 4000);
        QCOMPARE(items[1].toObject().value("w").toInt(), 800);
        QVERIFY(!items[0].toObject().contains("name"));

        // Escape discards staged images and caption; the field stays empty.
        s.shell.server->clearLogs();
        QCoro::waitFor(screen.compose()->pickedMediaTask({QUrl::fromLocalFile(dir.filePath("c.png"))}));
        QTRY_VERIFY(sheet->property("opened").toBool());
        screen.vm->composeState()->setImageCaption(QStringLiteral("never"));
        QTest::keyClick(screen.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(screen.vm->composeState()->pendingImageCount(), 0);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QString());
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        // Leaves time for a late request before the count. allRequests() ignores the timeline's
        // loading of the pictures sent earlier in this test, which may still be going on.
        QTest::qWait(50);
        QCOMPARE(s.allRequests(), 0);
    }

    void readingPickedFilesAndTheFileSheet()
    {
        Setup s;
        QTemporaryDir dir;
        writeFile(dir.filePath("notes.txt"), "0123456789");
        {
            // resize() sets the length without writing any data, so a file above the limit is made
            // quickly. Its 1,200,000,000 bytes exceed 1 GB in either reading, 1,000,000,000 or
            // 1,073,741,824.
            QFile huge(dir.filePath("huge.bin"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(1'200'000'000)));
        }
        writeFile(dir.filePath("gone.txt"), "x");
        QFile::remove(dir.filePath("gone.txt"));
        Screen screen(s.session);
        screen.vm->composeState()->setDraft(QStringLiteral("fyi"));
        QSignalSpy reading(screen.vm->composeState(), &ComposeState::readingFilesChanged);
        bool spinnerShown = false;
        // Reading may be over before a retry loop looks for the first time, so the spinner is
        // sampled inside the signal itself, at the moment readingFiles() turns true. The view
        // model is the context object, which ends the connection with it.
        QObject::connect(screen.vm->composeState(), &ComposeState::readingFilesChanged, screen.vm, [&] {
            if (screen.vm->composeState()->readingFiles())
                spinnerShown = screen.find(QStringLiteral("uploadSpinner"))->isVisible();
        });
        // Unlike the tasks waited for elsewhere, this call returns at once and the result is
        // awaited by the retry below. Of the three files one is staged; the other two are reported
        // together, one line each, in the order they were picked.
        screen.compose()->pickedFiles({QUrl::fromLocalFile(dir.filePath("notes.txt")),
                                       QUrl::fromLocalFile(dir.filePath("huge.bin")),
                                       QUrl::fromLocalFile(dir.filePath("gone.txt"))});
        QTRY_COMPARE(screen.vm->composeState()->pendingFileCount(), 1);
        // The spinner showed while the files were read (on a worker thread).
        QCOMPARE(reading.size(), 2);
        QCOMPARE(spinnerShown, true);
        QVERIFY(!screen.vm->composeState()->readingFiles());
        QCOMPARE(screen.vm->composeState()->fileCaption(), QStringLiteral("fyi"));
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        QCOMPARE(s.lastError(),
                 QStringLiteral("huge.bin is too large to attach (over 1 GB)\ngone.txt could not be read"));
        QObject *sheet = screen.findAnywhere(QStringLiteral("fileSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("fileSheetTitle"))), QStringLiteral("Send File"));
        // The message taken from the draft: typing goes after it.
        QCOMPARE(screen.findAnywhere(QStringLiteral("fileCaption"))->property("cursorPosition").toInt(), 3);
        QCOMPARE(screen.compose()->files()->data(screen.compose()->files()->index(0), FileReviewModel::SizeRole).toString(),
                 QStringLiteral("10 bytes"));
        screen.compose()->sendPendingFiles();
        // A single file goes up as a media post whose caption is the file's name, and the typed
        // text follows as a message of its own. Waiting for the later request makes the plain
        // comparison of the media post enough.
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size(), 1);
        const auto media = s.requests("POST", QStringLiteral("api/chats/%1/media").arg(s.session));
        QCOMPARE(media.size(), 1);
        QCOMPARE(media.first().target, QByteArray("/api/chats/10/media?kind=file&ext=txt&caption=notes.txt"));
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).first().body,
                 QByteArray("{\"text\":\"fyi\"}"));

        // Two files, one removed; Ctrl+Return sends from the sheet.
        s.shell.server->clearLogs();
        writeFile(dir.filePath("design.svg"), QByteArray(2000, 'a'));
        writeFile(dir.filePath("clip.mov"), QByteArray(1'200'000, 'b'));
        QCoro::waitFor(screen.compose()->pickedFilesTask(
            {QUrl::fromLocalFile(dir.filePath("design.svg")), QUrl::fromLocalFile(dir.filePath("clip.mov"))}));
        screen.vm->composeState()->setFileCaption(QStringLiteral("two files"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("fileSheetTitle"))), QStringLiteral("Send 2 Files"));
        screen.shots(QStringLiteral("compose_file_sheet"));
        // Removal goes by the item's id, not its row, so the id is read from row 0 first. That row
        // is design.svg, which leaves clip.mov as the one file that is sent.
        screen.compose()->files()->remove(
            screen.compose()->files()->data(screen.compose()->files()->index(0), FileReviewModel::IdRole).toString());
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("fileSheetTitle"))), QStringLiteral("Send File"));
        QTest::keyClick(screen.view.get(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size(), 1);
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/media").arg(s.session)).first().target,
                 QByteArray("/api/chats/10/media?kind=file&ext=mov&caption=clip.mov"));
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).first().body,
                 QByteArray("{\"text\":\"two files\"}"));
    }

    // Single files sent from the sheet come back from the server with their names
    // as the message text: each bubble shows the file's own name on its chip (never
    // the server's stored name), the caption follows as a message of its own, and
    // the chip sits whole inside its bubble, a long name in two elided lines. In a
    // window too narrow for the 256-point bubble the chip shrinks with it.
    void sentFileBubbles_data()
    {
        // 640 leaves room for the full bubble of 256 points; 250 is narrower than the bubble
        // itself and forces it and the chip to shrink. The test tells the two cases apart at 400.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("shot");
        QTest::newRow("wide") << 640 << QStringLiteral("compose_sent_files");
        QTest::newRow("narrow") << 250 << QStringLiteral("compose_sent_files_narrow");
    }
    void sentFileBubbles()
    {
        QFETCH(int, windowWidth);
        QFETCH(QString, shot);
        Setup s;
        const qint64 bob = s.shell.server->addUser(QStringLiteral("bob"));
        const qint64 chat = s.shell.server->createDirect(s.me, bob);
        // The conversation with bob is created on the server after Setup has signed in. The store
        // has to fetch it before a screen can be opened on it.
        QCoro::waitFor(s.store().resync());
        Screen screen(chat, QSize(windowWidth, 900));
        QTemporaryDir dir;
        const QString longName = QStringLiteral(
            "quarterly-infrastructure-review-and-capacity-planning-for-the-next-fiscal-year-final-v12.pdf");
        struct Sent {
            QString name, caption;
        };
        // The four cases combine a short or a long name with or without a caption. The long names
        // have 92 and 74 characters, both above the 40 from which the test expects the name to be
        // cut.
        const QList<Sent> sent{{QStringLiteral("notes.txt"), QString()},
                               {QStringLiteral("plan.pdf"), QStringLiteral("see page 2")},
                               {longName, QString()},
                               {QStringLiteral("Backup %1.tar.gz").arg(QString(60, QLatin1Char('x'))),
                                QStringLiteral("the whole folder")}};
        // The files are sent one at a time, each after the upload before it has ended, because two
        // files staged together would go out as an album. This gives four media posts and, for the
        // two non-empty captions, two messages.
        for (const Sent &f : sent) {
            writeFile(dir.filePath(f.name), "0123456789");
            QCoro::waitFor(screen.compose()->pickedFilesTask({QUrl::fromLocalFile(dir.filePath(f.name))}));
            QTRY_COMPARE(screen.vm->composeState()->pendingFileCount(), 1);
            screen.vm->composeState()->setFileCaption(f.caption);
            screen.compose()->sendPendingFiles();
            QTRY_VERIFY(!screen.vm->composeState()->uploadingMedia());
        }
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/media").arg(chat)).size(), 4);
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(chat)).size(), 2);
        for (int i = 0; i < 8; ++i)
            Timing::instance().advance(80ms);

        QList<QQuickItem *> chips;
        // The list is assigned inside the compared expression, so it is collected again on each
        // try and chips ends up with the four items of the try that passed.
        QTRY_COMPARE((chips = UiTest::itemsNamed(screen.view->rootObject(), QStringLiteral("mediaFileChip"))).size(), 4);
        QStringList names;
        const bool narrow = windowWidth < 400;
        for (QQuickItem *chip : chips) {
            names << chip->property("name").toString();
            // Whole inside its bubble, 3 points from either side: 250 wide in a 256 bubble
            // where there is room, narrower with a narrower bubble.
            QQuickItem *bubble = enclosing(chip, QStringLiteral("bubble"));
            QVERIFY(bubble);
            if (narrow) {
                QVERIFY2(bubble->width() < 256 && chip->width() < 250,
                         qPrintable(QStringLiteral("bubble %1, chip %2").arg(bubble->width()).arg(chip->width())));
            } else {
                QCOMPARE(bubble->width(), 256.0);
                QCOMPARE(chip->width(), 250.0);
            }
            // The chip's rectangle is compared in the bubble's coordinates. In the wide case 3 +
            // 250 + 3 fills the 256 points exactly; in the narrow case the margins stay and the
            // chip gives way.
            const QRectF inBubble = chip->mapRectToItem(bubble, QRectF(0, 0, chip->width(), chip->height()));
            QCOMPARE(inBubble.left(), 3.0);
            QCOMPARE(bubble->width() - inBubble.right(), 3.0);
            QVERIFY(inBubble.bottom() <= bubble->height());
            const QRectF inWindow = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
            QVERIFY(inWindow.left() >= 0 && inWindow.right() <= windowWidth);
            // The name and the download symbol stay inside the chip; a long name takes at
            // most two lines, elided.
            auto *text = qobject_cast<QQuickItem *>(UiTest::findObject(chip, QStringLiteral("fileName")));
            QVERIFY(text->property("lineCount").toInt() <= 2);
            // The name has to leave more than 62 points of the chip's width to what stands beside
            // it, so in a chip 250 wide it must be under 188. It must also have some width, since
            // a text squeezed to nothing would pass the upper bound.
            QVERIFY(text->width() > 0 && text->width() < chip->width() - 42 - 20);
            QVERIFY(text->mapRectToItem(chip, QRectF(0, 0, text->width(), text->height())).right() < chip->width());
            if (chip->property("name").toString().size() > 40)
                QVERIFY(text->property("truncated").toBool());
        }
        QStringList expected;
        for (const Sent &f : sent)
            expected << f.name;
        // Both lists are sorted because the order in which the items are found on screen is not
        // what is tested here, only that each file shows its own name.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(names, expected);
        // The captions are ordinary messages after their files.
        QStringList texts;
        // Hidden text items are skipped, so a caption counts only when it can be seen. On failure
        // the texts that were found are printed.
        for (QQuickItem *t : UiTest::itemsNamed(screen.view->rootObject(), QStringLiteral("messageText")))
            if (t->isVisible())
                texts << t->property("plainText").toString();
        QVERIFY2(texts.contains(QStringLiteral("see page 2")) && texts.contains(QStringLiteral("the whole folder")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        screen.shots(shot);
    }

    // The three pickers opened by their buttons: a cancel keeps the draft (and an open
    // sheet), something that is no file is reported by name, and picked files and
    // images are sent with the draft as their message or caption.
    void pickingThroughTheFileDialogs()
    {
        Setup s;
        QTemporaryDir dir;
        writeFile(dir.filePath("notes.txt"), "0123456789");
        writeFile(dir.filePath("c.png"), ImageFixtures::encoded(ImageFixtures::marked(800, 600), "PNG"));
        // Opening a named pipe for reading normally blocks until something opens it for writing.
        // Nothing does here, so a reader that simply opened it would hang, and the error expected
        // below would not arrive in time.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        Screen screen(s.session);
        QQuickWindow *window = screen.view.get();
        QObject *filePicker = screen.findAnywhere(QStringLiteral("filePicker"));
        QObject *mediaPicker = screen.findAnywhere(QStringLiteral("mediaPicker"));
        // isOpen() reports a missing dialog as closed, so the later waits for a picker to close
        // mean something only once both are known to exist.
        QVERIFY(filePicker && mediaPicker);
        QCOMPARE(filePicker->property("nameFilters").toStringList(), QStringList{"All files (*)"});
        QVERIFY(mediaPicker->property("nameFilters").toStringList().contains(QStringLiteral("All files (*)")));
        screen.find(QStringLiteral("composeInput"))->forceActiveFocus();
        UiTest::typeText(window, QStringLiteral("fyi"));

        // The paperclip opens the file picker; Escape cancels it and the draft stays.
        clickWhenSettled(window, screen.find(QStringLiteral("attachFileButton")));
        QTRY_VERIFY(isOpen(filePicker));
        screen.shots(QStringLiteral("compose_file_dialog"));
        // Qt's own dialog, drawn in the window, follows the design: switched while it is open.
        QCOMPARE(dialogLightness(window) > 0.5, true);
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        QTRY_COMPARE(dialogLightness(window) < 0.5, true);
        Theme::instance()->setDesign(QStringLiteral("Light"));
        QTRY_COMPARE(dialogLightness(window) > 0.5, true);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!isOpen(filePicker));
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("fyi"));
        QCOMPARE(screen.vm->composeState()->pendingFileCount(), 0);
        QVERIFY(!screen.vm->composeState()->readingFiles());
        QCOMPARE(s.lastError(), QString());

        // A named pipe picked: reported at once by name; nothing staged, the draft stays.
        clickWhenSettled(window, screen.find(QStringLiteral("attachFileButton")));
        QTRY_VERIFY(isOpen(filePicker));
        pickInDialog(window, dir.filePath("pipe"));
        QTRY_COMPARE(s.lastError(), QStringLiteral("pipe could not be read"));
        QTRY_VERIFY(!screen.vm->composeState()->readingFiles());
        QVERIFY(screen.find(QStringLiteral("attachFileButton"))->isVisible());
        QCOMPARE(screen.vm->composeState()->pendingFileCount(), 0);
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("fyi"));
        // Clears the reported error so that it does not stay on for the steps that follow.
        s.store().setLastError(std::nullopt);

        // A file picked: its sheet opens with the draft as the message to follow it.
        clickWhenSettled(window, screen.find(QStringLiteral("attachFileButton")));
        QTRY_VERIFY(isOpen(filePicker));
        pickInDialog(window, dir.filePath("notes.txt"));
        QTRY_COMPARE(screen.vm->composeState()->pendingFileCount(), 1);
        QCOMPARE(screen.vm->composeState()->fileCaption(), QStringLiteral("fyi"));
        QCOMPARE(screen.vm->composeState()->draft(), QString());
        QObject *sheet = screen.findAnywhere(QStringLiteral("fileSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());

        // The sheet's "+" opens its own picker; cancelling it leaves the sheet as it was.
        QObject *addPicker = screen.findAnywhere(QStringLiteral("addFilesPicker"));
        QCOMPARE(addPicker->property("nameFilters").toStringList(), QStringList{"All files (*)"});
        clickWhenSettled(window, qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("addFilesButton"))));
        QTRY_VERIFY(isOpen(addPicker));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!isOpen(addPicker));
        // The Escape meant for the picker must not also close the sheet behind it. The short wait
        // gives such a late close time to show before the sheet is checked.
        QTest::qWait(50);
        QVERIFY(sheet->property("opened").toBool());
        QCOMPARE(screen.vm->composeState()->pendingFileCount(), 1);
        QCOMPARE(screen.vm->composeState()->fileCaption(), QStringLiteral("fyi"));

        // Added through it, then Ctrl+Return: both files, then the message.
        clickWhenSettled(window, qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("addFilesButton"))));
        QTRY_VERIFY(isOpen(addPicker));
        pickInDialog(window, dir.filePath("c.png"));
        QTRY_COMPARE(screen.vm->composeState()->pendingFileCount(), 2);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // Two files go up as blobs first and then as one album, in the order they were staged.
        // Here the caption and the file names travel in the album's body. The picture added
        // through the file sheet stays a file: kind=file and ext=png, without re-encoding.
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/album").arg(s.session)).size(), 1);
        const auto blobs = s.requests("POST", QStringLiteral("api/chats/%1/blob").arg(s.session));
        QCOMPARE(blobs.size(), 2);
        QCOMPARE(blobs[0].target, QByteArray("/api/chats/10/blob?kind=file&ext=txt"));
        QCOMPARE(blobs[1].target, QByteArray("/api/chats/10/blob?kind=file&ext=png"));
        const QJsonObject album = json(s.requests("POST", QStringLiteral("api/chats/%1/album").arg(s.session)).first().body);
        QCOMPARE(album.value("caption").toString(), QStringLiteral("fyi"));
        QCOMPARE(album.value("items").toArray().at(0).toObject().value("name").toString(), QStringLiteral("notes.txt"));
        QCOMPARE(album.value("items").toArray().at(1).toObject().value("name").toString(), QStringLiteral("c.png"));

        // The image button's picker: the picture's sheet takes the draft as its caption.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_VERIFY(!screen.vm->composeState()->uploadingMedia());
        s.shell.server->clearLogs();
        screen.find(QStringLiteral("composeInput"))->forceActiveFocus();
        UiTest::typeText(window, QStringLiteral("look"));
        // (Opened for the first time in the dark design, its dialog is dark from the start.)
        Theme::instance()->setDesign(QStringLiteral("Grey"));
        clickWhenSettled(window, screen.find(QStringLiteral("attachImageButton")));
        QTRY_VERIFY(isOpen(mediaPicker));
        QTRY_COMPARE(dialogLightness(window) < 0.5, true);
        QTest::qWait(100);
        // The window is saved directly because shots() begins with the current design as the light
        // one and switches designs itself, whereas here the dialog is wanted in the dark alone.
        QVERIFY(UiTest::saveShot(*window, QStringLiteral("compose_media_dialog_dark")));
        Theme::instance()->setDesign(QStringLiteral("Light"));
        pickInDialog(window, dir.filePath("c.png"));
        QTRY_COMPARE(screen.vm->composeState()->pendingImageCount(), 1);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QStringLiteral("look"));
        QTRY_VERIFY(screen.findAnywhere(QStringLiteral("imageSheet"))->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        // The same c.png picked as an image is re-encoded, so it goes out as ext=jpg. At 800 × 600
        // it keeps its size, unlike the larger photo in the staging test.
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/media").arg(s.session)).size(), 1);
        QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/media").arg(s.session)).first().target,
                 QByteArray("/api/chats/10/media?kind=image&ext=jpg&caption=look&w=800&h=600"));
    }

    // The image sheet's "+" offers the clipboard's image through a menu made on its first click.
    void pasteTileAddsTheClipboardImage()
    {
        Setup s;
        // The clipboard takes ownership of the QMimeData, so it is not deleted here. The clipboard
        // belongs to the whole process and is cleared at the end, so that later tests do not find
        // an image to paste.
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), ImageFixtures::encoded(ImageFixtures::marked(60, 40), "PNG"));
        QGuiApplication::clipboard()->setMimeData(mime);
        Screen screen(s.session);
        screen.vm->stageImages({PendingImage::make(ImageFixtures::encoded(ImageFixtures::marked(80, 60), "PNG"))});
        QObject *sheet = screen.findAnywhere(QStringLiteral("imageSheet"));
        QTRY_VERIFY(sheet && sheet->property("opened").toBool());
        // The clipboard has to be recognised as holding an image before the menu is opened,
        // because the paste item is offered on that condition.
        QTRY_VERIFY(screen.compose()->images()->canPaste());
        QVERIFY(!screen.findAnywhere(QStringLiteral("pasteItem")));
        UiTest::click(screen.view.get(), qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("addTile"))));
        auto *paste = qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("pasteItem")));
        QVERIFY(paste);
        // A freshly made menu item may exist before it has been laid out. With no height its
        // centre would not be a useful place to click, so both visibility and height are awaited.
        QTRY_VERIFY(paste->isVisible() && paste->height() > 0);
        screen.shots(QStringLiteral("compose_paste_menu"));
        QTest::qWait(30);
        UiTest::click(screen.view.get(), paste);
        QTRY_COMPARE(screen.vm->composeState()->pendingImageCount(), 2);
        // The staged image has index 0 and the pasted one index 1: the new image becomes the
        // selected one.
        QCOMPARE(screen.compose()->images()->selected(), 1);
        QGuiApplication::clipboard()->clear();
    }

    void nothingIsLostWhenTheServerCannotBeReached()
    {
        Setup s;
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), ImageFixtures::encoded(ImageFixtures::marked(60, 40), "PNG"));
        QGuiApplication::clipboard()->setMimeData(mime);
        ChatSummary away;
        // The id is encoded for a server that this Setup has no connection to. The conversation is
        // put straight into the store, which is enough to open a screen on it while sending is
        // refused.
        away.id = IDCodec::encode(5, 7);
        away.kind = QStringLiteral("direct");
        away.title = QStringLiteral("Far away");
        s.store().upsertChat(away);
        Screen screen(away.id);
        // The clipboard is asked right after the screen's first frame.
        QTRY_VERIFY(screen.vm->composeState()->canPasteImage());
        QTest::qWait(50);
        // Cleared after the screen has opened, so the count of zero at the end covers just the
        // attempts to send.
        s.shell.server->clearLogs();
        auto *input = screen.find(QStringLiteral("composeInput"));
        input->forceActiveFocus();
        UiTest::typeText(screen.view.get(), QStringLiteral("keep me"));
        QTest::keyClick(screen.view.get(), Qt::Key_Return);
        // Checked without a retry: the refusal comes before any request is made, so the text is
        // never taken out of the field and the error is there as soon as the key has been handled.
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("keep me"));
        const QString refused = QStringLiteral("Not connected to this conversation's server — nothing was sent");
        QCOMPARE(s.lastError(), refused);
        // The same message is expected again below. Without clearing it, the second check would
        // pass on the error left by the first attempt.
        s.store().setLastError(std::nullopt);
        // Ctrl+V stages the clipboard's image; the sheet's send keeps it and its caption.
        QTest::keyClick(screen.view.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(screen.vm->composeState()->pendingImageCount(), 1);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QStringLiteral("keep me"));
        // The paste has moved the draft into the image's caption. A refused send has to leave both
        // the image and the caption staged, since the field no longer holds the text.
        screen.compose()->sendPendingImages(false);
        QCOMPARE(screen.vm->composeState()->pendingImageCount(), 1);
        QCOMPARE(screen.vm->composeState()->imageCaption(), QStringLiteral("keep me"));
        QCOMPARE(s.lastError(), refused);
        screen.compose()->requestScreenshot();
        screen.compose()->sendHealthPrompt(1);
        QTest::qWait(50);
        // Prints any request that did go out before the count is checked, so a failure shows which
        // one it was.
        for (const auto &e : s.shell.server->requestLog())
            if (e.event == QLatin1String("request"))
                qInfo("unexpected request %s %s", e.method.constData(), e.target.constData());
        QCOMPARE(s.allRequests(), 0);
        QGuiApplication::clipboard()->clear();
    }

    void resetAndHealth()
    {
        Setup s;
        Screen screen(s.session);
        // The reset button depends on a known context size. None has been reported for the fresh
        // session yet, and the token line in the agent's post below makes the button appear.
        QVERIFY(!screen.find(QStringLiteral("resetContextButton"))->isVisible());
        QVERIFY(screen.find(QStringLiteral("healthButton"))->isVisible());
        QVERIFY(screen.find(QStringLiteral("screenshotButton"))->isVisible());
        s.shell.server->agentPost(s.session, QStringLiteral("done\n\x02" "CCTOK=50000,1000,2000,3000"));
        QTRY_VERIFY(screen.find(QStringLiteral("resetContextButton"))->isVisible());
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("resetContextButton")));
        QObject *dialog = screen.findAnywhere(QStringLiteral("resetDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(textOf(screen.findAnywhere(QStringLiteral("resetTitle"))), QStringLiteral("Reset the context?"));
        screen.shots(QStringLiteral("compose_reset_dialog"));
        s.shell.server->clearLogs();
        // Cancelling has to reset showClearConfirm() as well as hide the dialog, because the
        // dialog is opened through that flag: setting it again a few lines down must open it a
        // second time.
        QTest::keyClick(screen.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!screen.vm->composeState()->showClearConfirm());
        QTest::qWait(50);
        QVERIFY(controlRequests(s).isEmpty());

        screen.vm->composeState()->setShowClearConfirm(true);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *reset = qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("resetContextChoice")));
        UiTest::click(screen.view.get(), reset);
        // The stored context drops to 0 at once, before the control request has reached the
        // server, so these two checks are made without a retry.
        QVERIFY(s.store().ccContext(s.session).has_value());
        QCOMPARE(s.store().ccContext(s.session)->ctx, 0);
        QTRY_COMPARE(controlRequests(s).size(), 1);
        const QJsonObject clear = controlRequests(s).first();
        QCOMPARE(clear.value("op").toString(), QStringLiteral("clear"));
        QCOMPARE(clear.value("chatId").toInteger(), s.session);
        QCOMPARE(clear.value("name").toString(), QStringLiteral("me"));
        QVERIFY(!clear.contains("seed"));

        // The server prompt goes out byte for byte; the field is untouched.
        s.shell.server->clearLogs();
        screen.vm->composeState()->setDraft(QStringLiteral("half typed"));
        // The stethoscope's menu is made on its first click.
        QVERIFY(!screen.findAnywhere(QStringLiteral("healthMenu")));
        UiTest::click(screen.view.get(), screen.find(QStringLiteral("healthButton")));
        QObject *health = screen.findAnywhere(QStringLiteral("healthMenu"));
        QTRY_VERIFY(health && health->property("opened").toBool());
        screen.shots(QStringLiteral("compose_health_menu"));
        UiTest::click(screen.view.get(), qobject_cast<QQuickItem *>(screen.findAnywhere(QStringLiteral("healthServer"))));
        QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size(), 1);
        // The whole text is compared with the prompt the app builds in, so a change on the way,
        // such as trimming, would fail here. The half-typed draft stays because the prompt does
        // not pass through the field.
        const QString sent =
            json(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).first().body).value("text").toString();
        QCOMPARE(sent, HealthPrompts::serverHealth());
        QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("half typed"));
    }

    void chipsScreenshotAndRecording();
    void mentionsInAGroupWithTheAgent();
};

// Covers what depends on the host and on a running turn, then the recording row. The recorder is
// real but fed by a fake capture. It writes into folder, which is declared before Setup so that
// the directory outlives the recorder.
void TstComposeUi::chipsScreenshotAndRecording()
{
    QTemporaryDir folder;
    auto *capture = new FakeAudioCapture;
    const QString dir = folder.path();
    // The recorder takes over the capture through the unique_ptr. The raw recorder pointer is kept
    // so that the test can ask it directly whether it is recording, independent of what the screen
    // shows.
    auto *recorder = new AudioRecorder(std::unique_ptr<AudioCapture>(capture),
                                       [] { return std::make_unique<FfmpegAacWriter>(); }, [dir] { return dir; });
    Setup s(std::make_unique<VoiceRecording>(recorder));
    Screen screen(s.session);
    // A held turn whose working bubble says the agent drives the browser and takes screenshots.
    s.shell.server->holdTurns(s.session, true);
    s.shell.server->agentPost(s.session, QStringLiteral("💭 Claude is working…\n\x02" "CCCHROME=1\n\x02" "CCSHOT=1"));
    QTRY_VERIFY(screen.compose()->chromeChip());
    QTRY_VERIFY(screen.compose()->screenshotChip());
    QTRY_VERIFY(screen.find(QStringLiteral("chromeChip"))->isVisible());
    QVERIFY(screen.find(QStringLiteral("screenshotChip"))->isVisible());
    screen.shots(QStringLiteral("compose_chips"));
    // A Linux host: no chips, no camera; a Mac with the helper offline: chips, no camera.
    s.shell.server->setHostStatus({{"online", true}, {"platform", "linux"}, {"inputHelperOnline", true}});
    // Changing the status on the test server does not by itself inform the test, so each change is
    // followed by a refresh that is waited for. The bindings then get their time through the retry
    // that follows.
    QCoro::waitFor(s.store().refreshClaudeUsage());
    QTRY_VERIFY(!screen.compose()->chromeChip());
    QVERIFY(!screen.find(QStringLiteral("screenshotButton"))->isVisible());
    s.shell.server->setHostStatus({{"online", true}, {"platform", "macos"}, {"inputHelperOnline", false}});
    QCoro::waitFor(s.store().refreshClaudeUsage());
    QTRY_VERIFY(screen.compose()->chromeChip());
    QVERIFY(!screen.find(QStringLiteral("screenshotButton"))->isVisible());
    s.shell.server->setHostStatus({{"online", true}, {"platform", "macos"}, {"inputHelperOnline", true}});
    QCoro::waitFor(s.store().refreshClaudeUsage());
    // With the turn released the chips go away, and the Mac status with its helper online brings
    // the camera button back.
    s.shell.server->holdTurns(s.session, false);
    QTRY_VERIFY(screen.find(QStringLiteral("screenshotButton"))->isVisible());
    s.shell.server->clearLogs();
    QTest::qWait(50);  // the bar's rows settle after the chips leave
    clickOnce(screen.view.get(), screen.find(QStringLiteral("screenshotButton")));
    // The request is an ordinary message with a fixed text. The expected string is converted to
    // UTF-8 because the emoji and the accented letter are sent as they are, not as JSON escapes.
    QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).size(), 1);
    QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(s.session)).first().body,
             QStringLiteral("{\"text\":\"📸 Capture écran\"}").toUtf8());
    // The answer comes back as an image message in the timeline. The test looks for the width of
    // 1600 so that no other picture can be taken for it.
    QTRY_VERIFY([&] {
        for (const Message &m : screen.vm->timeline()->shownMessages())
            if (m.media && m.media->kind == QLatin1String("image") && m.media->width == 1600)
                return true;
        return false;
    }());

    // The mic: focus leaves the field, the recording row replaces it, the red mic ignores clicks.
    auto *input = screen.find(QStringLiteral("composeInput"));
    input->forceActiveFocus();
    QVERIFY(screen.find(QStringLiteral("micButton"))->isVisible());
    // With text in the draft the send icon stands in place of the mic, so there is no mic to
    // click, and recording is started through the controller.
    screen.vm->composeState()->setDraft(QStringLiteral("draft kept"));
    QVERIFY(screen.find(QStringLiteral("sendIcon"))->isVisible());
    // The mic's action with text in the draft.
    screen.compose()->startRecording();
    QVERIFY(!screen.vm->composeState()->inputFocused());
    QVERIFY(!input->hasActiveFocus());
    QCOMPARE(s.shell.voice->activeChatId(), std::optional<qint64>(s.session));
    QCOMPARE(s.shell.voice->title(), QStringLiteral("sess-bot"));
    QTRY_VERIFY(recorder->isRecording());
    // 34 steps of 100 ms make 3.4 s of virtual time, which the clock shows as 0:03. The small
    // steps let repeating timers fire along the way.
    for (int i = 0; i < 34; ++i)
        Timing::instance().advance(100ms);
    QTRY_VERIFY(screen.find(QStringLiteral("recordingRow"))->isVisible());
    QVERIFY(!screen.find(QStringLiteral("composeInput"))->isVisible());
    QCOMPARE(textOf(screen.find(QStringLiteral("recordingClock"))), QStringLiteral("0:03"));
    QCOMPARE(screen.find(QStringLiteral("recordingLevels"))->property("levels").toList().size(), 18);
    QCOMPARE(textOf(screen.find(QStringLiteral("recordingHint"))), QStringLiteral("Release or tap to send"));
    // The mic grows through an animation, so its final scale is awaited and not expected at once.
    QTRY_COMPARE(screen.find(QStringLiteral("micButton"))->scale(), 1.15);
    screen.shots(QStringLiteral("compose_recording"));
    clickOnce(screen.view.get(), screen.find(QStringLiteral("micButton")));
    QVERIFY(recorder->isRecording());
    auto *cancel = screen.find(QStringLiteral("recordingCancel"));
    clickOnce(screen.view.get(), cancel);
    QCOMPARE(s.shell.voice->activeChatId(), std::nullopt);
    // The recording is detached from the conversation immediately, but the recorder stops a little
    // later on the virtual clock. Each try therefore moves that clock by 100 ms; plain waiting
    // would not get there.
    QTRY_VERIFY([&] {
        Timing::instance().advance(100ms);
        return !recorder->isRecording();
    }());
    QTRY_VERIFY(screen.find(QStringLiteral("composeInput"))->isVisible());
    QCOMPARE(textOf(screen.find(QStringLiteral("composeInput"))), QStringLiteral("draft kept"));
}

// Checks the mention list in a group: matching, order, choosing an entry, and the agent. The group
// has three names beginning with C in mixed case, and dan as one that must not match.
void TstComposeUi::mentionsInAGroupWithTheAgent()
{
    Setup s;
    auto &server = *s.shell.server;
    const qint64 carla = server.addUser(QStringLiteral("Carla"));
    const qint64 cody = server.addUser(QStringLiteral("cody"));
    const qint64 chris = server.addUser(QStringLiteral("Chris"));
    const qint64 dan = server.addUser(QStringLiteral("dan"));
    const qint64 group = server.createGroup(QStringLiteral("Team"), s.me, {s.me, carla, cody, chris, dan});
    // The agent is not among the members passed to createGroup(); it is switched on for the group
    // here. The store then has to resync before the screen opens, since both steps happened on the
    // server after signing in.
    server.setTovakAgent(group, true);
    QCoro::waitFor(s.store().resync());
    Screen screen(group);
    auto *input = screen.find(QStringLiteral("composeInput"));
    input->forceActiveFocus();
    UiTest::typeText(screen.view.get(), QStringLiteral("hi @c"));
    QStringList names;
    for (const QVariant &v : screen.compose()->mentions())
        names << v.toMap().value("username").toString();
    // "@c" finds Carla and Chris as well as cody, so letter case is ignored. They were added as
    // Carla, cody, Chris, so the list is ordered by name and not by joining.
    QCOMPARE(names, (QStringList{"Carla", "Chris", "cody"}));
    // The row does not exist until the list is shown, so it is tested for null on each try before
    // its visibility is asked.
    QTRY_VERIFY(screen.find(QStringLiteral("mentionRow_Chris")) && screen.find(QStringLiteral("mentionRow_Chris"))->isVisible());
    QTest::qWait(50);  // the list's rows are laid out
    clickOnce(screen.view.get(), screen.find(QStringLiteral("mentionRow_Chris")));
    // Choosing an entry replaces the typed "@c" and adds a space, so the next word can follow
    // directly. The list closes and the field keeps the focus.
    QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("hi @Chris "));
    QVERIFY(input->hasActiveFocus());
    QVERIFY(screen.compose()->mentions().isEmpty());
    UiTest::typeText(screen.view.get(), QStringLiteral("@a"));
    QTRY_COMPARE(screen.compose()->mentions().size(), 1);
    QCOMPARE(screen.compose()->mentions().first().toMap().value("username").toString(), QStringLiteral("agent"));
    QVERIFY(screen.compose()->mentions().first().toMap().value("isAgent").toBool());
    QTRY_VERIFY(screen.find(QStringLiteral("agentSparkles")) && screen.find(QStringLiteral("agentSparkles"))->isVisible());
    screen.shots(QStringLiteral("compose_mentions"));
    // Shift+Return adds the line at the end whatever the caret; Return sends.
    screen.vm->composeState()->setDraft(QStringLiteral("ok"));
    input->setProperty("cursorPosition", 0);
    s.shell.server->clearLogs();
    QTest::keyClick(screen.view.get(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(screen.vm->composeState()->draft(), QStringLiteral("ok\n"));
    QTest::keyClick(screen.view.get(), Qt::Key_Return);
    QTRY_COMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(group)).size(), 1);
    // The line added by Shift+Return is in the draft, yet the request carries "ok" alone: white
    // space at the ends is trimmed on sending.
    QCOMPARE(s.requests("POST", QStringLiteral("api/chats/%1/messages").arg(group)).first().body, QByteArray("{\"text\":\"ok\"}"));
    QCOMPARE(screen.vm->composeState()->draft(), QString());
    QVERIFY(screen.find(QStringLiteral("micButton"))->isVisible());
}

QTEST_MAIN(TstComposeUi)
#include "tst_compose_ui.moc"
