// The recording overlay in the real window over a real Store and the local
// chat server (the microphone is the scriptable capture, the take a real AAC
// file), and the voice content of a bubble on its own.
#include "FakeAudioCapture.h"
#include "QmlPlugins.h"
#include "UiTestKit.h"

#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "FfmpegAacWriter.h"
#include "util/Localization.h"

#include <QQmlComponent>
#include <QQuickView>
#include <QTemporaryDir>

#include <cmath>

using namespace std::chrono_literals;

namespace {
// Plays nothing: the bubble's symbols follow the shared player's URL alone.
class SilentBackend : public VoicePlayerBackend {
public:
    // Files handed to play(), in order and kept across designs, so its size counts the plays and
    // last() is the most recent file.
    QStringList played;
    // Only records the file; playback never ends by itself, so a test emits ended() when it wants
    // the end reached.
    void play(const QString &file) override { played << file; }
    void stop() override {}
};

// Fixture for the recording tests: a signed-in shell with one direct chat, a recorder writing into
// a temporary folder, and a virtual clock. Tests script the microphone through `capture`, move
// time with advance() or speak(), and read the results from takes() and mediaPosts().
struct VoiceShell {
    UiTest::Shell shell;
    QTemporaryDir folder;
    Timing timing;
    // Ownership passes to the recorder in the constructor; this pointer stays behind so that tests
    // can script the capture and read its state.
    FakeAudioCapture *capture = new FakeAudioCapture;
    VoiceRecording *voice = nullptr;
    qint64 chatId = 0;

    VoiceShell()
    {
        // Copied into the lambda by value, since the recorder asks for the folder later, when this
        // local is gone.
        const QString dir = folder.path();
        auto *recorder = new AudioRecorder(std::unique_ptr<AudioCapture>(capture),
                                           [] { return std::make_unique<FfmpegAacWriter>(); }, [dir] { return dir; });
        shell.startStore(std::make_unique<VoiceRecording>(recorder));
        // A borrowed pointer: the unique_ptr has been moved into the shell, which owns the
        // recording from here on.
        voice = shell.voice.get();
        // The conversation exists before the sign-in, so no join-code prompt covers the window.
        const qint64 ann = shell.server->addUser(QStringLiteral("ann"));
        const qint64 bob = shell.server->addUser(QStringLiteral("bob"));
        chatId = shell.server->createDirect(ann, bob);
        shell.signIn(QStringLiteral("ann"));
        shell.load();
        // Sign-in and loading have run before the virtual clock is installed. From here recording
        // time moves only through advance(), while QTest::qWait and the QTRY macros still wait in
        // real time.
        timing.setVirtual(true, QDateTime::currentDateTimeUtc());
        Timing::install(&timing);
    }
    // The installed pointer refers to a member, so it is cleared here, before the members are
    // destroyed, and cannot dangle.
    ~VoiceShell() { Timing::install(nullptr); }

    // Recordings still on disk. An empty list is how the tests prove that a sent, cancelled or
    // rejected take left no file.
    QStringList takes() const { return QDir(folder.path()).entryList({QStringLiteral("vm-*.m4a")}, QDir::Files); }
    // Moves the virtual clock, then runs the event loop once so that queued work and the QML see
    // the new time. With 0 ms it still lets work run that is due at once, which is how the tests
    // arm the microphone after begin().
    void advance(std::chrono::milliseconds by)
    {
        timing.advance(by);
        QCoreApplication::processEvents();
    }
    // Feeds `seconds` of a 440 Hz tone at 0.5 in 2048-frame buffers, advancing time alongside.
    void speak(double seconds)
    {
        // Rounds down to whole buffers: 3.0 s gives 144000 / 2048 = 70 buffers, 0.3 s gives 7.
        const int buffers = int(seconds * 48000 / 2048);
        std::vector<float> samples(2048);
        // Counts samples over the whole call, not per buffer, so the sine runs on without a jump
        // at buffer borders.
        qint64 n = 0;
        for (int b = 0; b < buffers; ++b) {
            for (float &s : samples)
                s = float(0.5 * std::sin(2 * M_PI * 440 * double(n++) / 48000));
            // With no tap set the buffer is dropped, but time advances all the same.
            if (capture->tap)
                capture->tap(AudioBuffer{samples.data(), 2048, 48000, 1});
            // Integer division makes each step 42 ms, not 42.67, so the virtual clock runs
            // slightly behind the audio: 70 buffers advance it by 2940 ms.
            advance(std::chrono::milliseconds(2048 * 1000 / 48000));
        }
    }
    // Uploads logged by the server for this chat only, matched on event, method and exact path.
    // The log is never cleared here, so counts add up within a test, and an unchanged count means
    // nothing new was sent.
    QList<LocalServer::LogEntry> mediaPosts() const
    {
        QList<LocalServer::LogEntry> out;
        for (const auto &e : shell.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST"
                && e.path == QStringLiteral("api/chats/%1/media").arg(chatId))
                out << e;
        return out;
    }
};
} // namespace

// Qt Test calls each private slot as a test of its own, apart from init(). The four recording
// tests build a fresh VoiceShell each; the last two load QML into a bare QQuickView.
class TstVoiceUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function, so a warning, such as one from a QML binding,
    // fails the test it appears in.
    void init() { TestSupport::failOnAnyWarning(); }
    void overlayShowsAndSends();
    void overlayCancelBackdropAndTitles();
    void giveUpShowsToast();
    void takeWithoutSoundIsReported();
    void voiceMessageView();
    void failedNoticeStandsClearOfTheTime();
};

// Follows one recording from begin() through the overlay to the upload, then repeats it with a
// take that is too short and with an upload the server refuses.
void TstVoiceUi::overlayShowsAndSends()
{
    VoiceShell v;
    QQuickItem *layer = v.shell.find(QStringLiteral("recordingLayer"));
    QVERIFY(layer);
    QVERIFY(!layer->isVisible());

    v.voice->begin(v.chatId, QStringLiteral("bob"));
    QCoreApplication::processEvents();
    QVERIFY(layer->isVisible());
    QCOMPARE(layer->opacity(), 1.0);  // at once, no fade-in
    QQuickItem *clock = v.shell.find(QStringLiteral("recordingClock"));
    QVERIFY(clock);
    QCOMPARE(clock->property("text").toString(), QStringLiteral("0:00"));
    QQuickItem *bars = v.shell.find(QStringLiteral("recordingBars"));
    QCOMPARE(bars->width(), 316.0);
    QCOMPARE(v.shell.find(QStringLiteral("recordingHeading"))->property("text").toString(),
             QStringLiteral("Recording to bob"));

    // A second begin changes nothing.
    v.voice->begin(v.chatId + 1, QStringLiteral("Team"));
    QCOMPARE(v.voice->title(), QStringLiteral("bob"));
    QCOMPARE(v.voice->activeChatId(), std::optional<qint64>(v.chatId));

    // begin() has already shown the overlay; the microphone starts only once the work due at 0 ms
    // has run.
    v.advance(0ms);  // armed
    QVERIFY(v.capture->running);
    v.speak(3.0);
    // 70 buffers of 42 ms make 2940 ms, and the clock drops the fraction, hence 0:02 after three
    // seconds of tone.
    QCOMPARE(clock->property("text").toString(), QStringLiteral("0:02"));
    const QList<qreal> levels = v.voice->recorder()->levels();
    // The tone peaks at 0.5, so a level above 0.4 shows that the samples reached the meter nearly
    // unscaled.
    QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.4);
    // Real time for the window to paint before the shot; the virtual clock, and with it the
    // recording, stands still.
    QTest::qWait(50);
    QVERIFY(UiTest::saveShot(*v.shell.window, QStringLiteral("voice-overlay-light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(50);
    QVERIFY(UiTest::saveShot(*v.shell.window, QStringLiteral("voice-overlay-dark")));
    Theme::instance()->setDesign(QStringLiteral("Classic"));

    UiTest::click(v.shell.window, v.shell.find(QStringLiteral("recordingSend")));
    // The recording ends with the click itself, while the layer may still be on screen fading out.
    QVERIFY(!v.voice->activeChatId());
    QCOMPARE(layer->opacity() < 1.0 || layer->isVisible(), true);
    QTRY_COMPARE_WITH_TIMEOUT(v.mediaPosts().size(), 1, 10000);
    const LocalServer::LogEntry post = v.mediaPosts().first();
    // Without a '?' indexOf gives -1 and mid(0) returns the whole target, which then fails the
    // prefix check below.
    const QByteArray query = post.target.mid(post.target.indexOf('?') + 1);
    QVERIFY2(query.startsWith("kind=audio&ext=m4a&engine=whisper&lang="), query.constData());
    QCOMPARE(post.header("Content-Type"), QByteArray("application/octet-stream"));
    // An MP4 box starts with a four-byte size followed by its type, so a real M4A file has "ftyp"
    // at offset 4.
    QCOMPARE(post.body.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(post.bodyLength >= 1500);
    // The upload needs the file, so its removal is awaited, not expected at once.
    QTRY_VERIFY_WITH_TIMEOUT(v.takes().isEmpty(), 5000);
    // The overlay fades out over 0.2 s and goes.
    QTRY_VERIFY_WITH_TIMEOUT(!layer->isVisible(), 2000);

    // A 0.3 s take: nothing is sent, no file left.
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    // Seven buffers, or 294 ms on the virtual clock.
    v.speak(0.3);
    UiTest::click(v.shell.window, v.shell.find(QStringLiteral("recordingSend")));
    QVERIFY(v.takes().isEmpty());
    // Leaves real time for a wrong upload to reach the server; the count of 1 below is still the
    // first take.
    QTest::qWait(100);
    QCOMPARE(v.mediaPosts().size(), 1);

    // An upload answered 500: the store's error, the file gone anyway.
    v.shell.server->addFault({.method = "POST", .path = QStringLiteral("api/chats/*/media"), .status = 500,
                              .body = R"({"error":"boom"})"});
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    v.speak(1.5);
    v.voice->finishAndSend();
    // The text comes from the "error" field of the faulted reply, so the server's own message must
    // reach the store.
    QTRY_COMPARE_WITH_TIMEOUT(v.shell.store->lastError().value_or(QString()), QStringLiteral("boom"), 10000);
    QVERIFY(v.takes().isEmpty());
}

// Checks the overlay's edges: a title far too wide, the clock at the minute, a click on the
// backdrop, Cancel, and an empty title.
void TstVoiceUi::overlayCancelBackdropAndTitles()
{
    VoiceShell v;
    // 200 wide letters cannot fit in the window, which forces the heading to elide on a single
    // line.
    v.voice->begin(v.chatId, QString(200, QLatin1Char('W')));
    v.advance(0ms);
    QQuickItem *heading = v.shell.find(QStringLiteral("recordingHeading"));
    QVERIFY(heading->isVisible());
    QVERIFY(heading->width() <= v.shell.window->width() - 48);
    QCOMPARE(heading->property("lineCount").toInt(), 1);
    QVERIFY(heading->property("truncated").toBool());

    // The clock truncates.
    v.advance(59'900ms);
    QCOMPARE(v.shell.find(QStringLiteral("recordingClock"))->property("text").toString(), QStringLiteral("0:59"));
    v.advance(100ms);
    QCOMPARE(v.shell.find(QStringLiteral("recordingClock"))->property("text").toString(), QStringLiteral("1:00"));
    // The steps add up: 59.9 s, then 60.0 s, now 61.5 s, which must read 1:01 and not round up to
    // 1:02.
    v.advance(1500ms);
    QCOMPARE(v.shell.find(QStringLiteral("recordingClock"))->property("text").toString(), QStringLiteral("1:01"));

    // The backdrop swallows clicks.
    QTest::mouseClick(v.shell.window, Qt::LeftButton, {}, QPoint(20, 20));
    // The click near the corner must neither end the recording nor pass through to the window
    // below.
    QVERIFY(v.voice->activeChatId());

    UiTest::click(v.shell.window, v.shell.find(QStringLiteral("recordingCancel")));
    QVERIFY(!v.voice->activeChatId());
    QVERIFY(v.takes().isEmpty());
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    QTRY_VERIFY_WITH_TIMEOUT(!v.shell.find(QStringLiteral("recordingLayer"))->isVisible(), 2000);

    // An empty title shows no heading.
    v.voice->begin(v.chatId, QString());
    QCoreApplication::processEvents();
    QVERIFY(!v.shell.find(QStringLiteral("recordingHeading"))->isVisible());
    v.voice->cancel();
}

// The microphone never starts: the recorder retries every 300 ms, gives up at the fourth attempt
// and says so in a toast in the user's language.
void TstVoiceUi::giveUpShowsToast()
{
    VoiceShell v;
    v.shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
    v.capture->startError = QStringLiteral("device busy");
    // With this off, a start does not leave the capture running, so every attempt counts as
    // failed.
    v.capture->runsAfterStart = false;
    // Start times are compared relative to this, as the clock does not begin at zero for the
    // recording.
    const qint64 t0 = v.timing.elapsedMs();
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    // Crosses the retries at 300 and 600 ms and stops 1 ms before the last one, so the recording
    // must still be active.
    v.advance(899ms);
    QVERIFY(v.voice->activeChatId());
    v.advance(1ms);
    QVERIFY(!v.voice->activeChatId());
    QList<qint64> at;
    for (qint64 t : v.capture->startTimes)
        at << t - t0;
    QCOMPARE(at, (QList<qint64>{0, 300, 600, 900}));
    QCOMPARE(v.shell.store->toast().value_or(QString()), QStringLiteral("Mikrofon nicht verfügbar – erneut versuchen"));
    QTRY_VERIFY(v.shell.find(QStringLiteral("toastText")));
    // 80 above the bottom of the window.
    QQuickItem *pill = v.shell.find(QStringLiteral("toastText"))->parentItem();
    // Measured from the bottom edge of the pill around the text, mapped to the scene, not from the
    // text itself.
    QCOMPARE(v.shell.window->height() - pill->mapToScene(QPointF(0, pill->height())).y(), 80.0);
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    QVERIFY(v.takes().isEmpty());
    // Gone 1.5 s later; the 2.8 s check brings no second one.
    v.advance(1499ms);
    QVERIFY(v.shell.store->toast());
    v.advance(1ms);
    QVERIFY(!v.shell.store->toast());
    // 900 + 1499 + 1 + 500 puts the clock at 2900 ms after begin(), just beyond the 2.8 s check.
    v.advance(500ms);
    QVERIFY(!v.shell.store->toast());
    QVERIFY(!v.voice->activeChatId());
}

// Separates four outcomes of Send: armed but silent, never armed, properly recorded, and tapped
// too soon. Only the first two show the error.
void TstVoiceUi::takeWithoutSoundIsReported()
{
    VoiceShell v;
    // Looked up through L() like the toast, so the comparison does not depend on the language in
    // use.
    const QString error = L(QStringLiteral("Microphone unavailable — try again"));
    // Armed, but the input hands over nothing for 2 s: the file holds no sound.
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    QVERIFY(v.capture->running);
    // No speak() here: time passes, but the tap receives no buffer.
    v.advance(2000ms);
    v.voice->finishAndSend();
    QVERIFY(!v.voice->activeChatId());
    QCOMPARE(v.shell.store->toast().value_or(QString()), error);
    QVERIFY(v.takes().isEmpty());
    // Lets the 1.5 s toast run out, so the next case cannot pass on the old one.
    v.advance(1500ms);

    // Send while the arm waits to retry, past the shortest take: nothing was
    // recorded, and the user is told likewise.
    v.capture->runsAfterStart = false;
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    v.advance(550ms);  // attempts at 0 and 0.3 s failed; the next comes at 0.6 s
    QVERIFY(v.voice->activeChatId());
    // No attempt has succeeded, so there is no file; the report must not depend on one.
    QVERIFY(v.voice->recorder()->takePath().isEmpty());
    v.voice->finishAndSend();
    QCOMPARE(v.shell.store->toast().value_or(QString()), error);
    // The microphone would work from now on, so a retry that survived the Send would start it at
    // 0.6 s and fail the check on `running`.
    v.capture->runsAfterStart = true;
    v.advance(1500ms);  // the pending retry does nothing
    QVERIFY(!v.capture->running);
    QVERIFY(v.takes().isEmpty());
    QVERIFY(!v.shell.store->toast());

    // The same for a take that did record: it is sent, and nothing is shown.
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    // 23 buffers, 966 ms: long enough to be sent.
    v.speak(1.0);
    v.voice->finishAndSend();
    QVERIFY(!v.shell.store->toast());
    QTRY_COMPARE_WITH_TIMEOUT(v.mediaPosts().size(), 1, 10000);

    // A quick tap on Send stays silent, as before.
    v.voice->begin(v.chatId, QStringLiteral("bob"));
    v.advance(0ms);
    // As silent as the first case, but only 300 ms long: below the shortest take the length
    // decides, and no error is shown.
    v.advance(300ms);
    v.voice->finishAndSend();
    QVERIFY(!v.shell.store->toast());
    QVERIFY(v.takes().isEmpty());
    QTest::qWait(100);
    QCOMPARE(v.mediaPosts().size(), 1);
}

// Checks the text, colours and play buttons of voice bubbles in a light and a dark design, with
// three views driven by the one shared player.
void TstVoiceUi::voiceMessageView()
{
    UiTest::Shell shell;
    shell.startStore();
    shell.signIn(QStringLiteral("ann"));
    auto silent = std::make_unique<SilentBackend>();
    // The player takes the backend over; this pointer serves to read `played` and emit ended(),
    // and must not be used after setBackend(nullptr) at the end.
    SilentBackend *backend = silent.get();
    AudioPlayer::shared().setBackend(std::move(silent));
    // An M4A's first box, then filler: the silent backend never decodes it.
    const QString media = shell.server->addMedia(QByteArray("\0\0\0\x18" "ftypM4A ", 12) + QByteArray(2000, 'a'),
                                                 QStringLiteral("m4a"));
    for (const QString &design : {QStringLiteral("Light"), QStringLiteral("Grey")}) {
        Theme::instance()->setDesign(design);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Must come before setSource(), as initial properties are applied when the root object is
        // created.
        view.setInitialProperties({{QStringLiteral("mediaUrl"), media}});
        QByteArray qml = R"(
import QtQuick
import Velloran.Components
import Velloran.Voice
Rectangle {
    property string mediaUrl
    width: 360; height: 320
    color: Theme.chatBackground
    Column {
        x: 12; y: 12; spacing: 12
        Rectangle {
            color: Theme.accentColor; radius: 16
            width: mine.width + 24; height: mine.height + 20
            VoiceMessageView {
                id: mine; objectName: "mine"; x: 12; y: 10
                media: ({kind: "audio", url: mediaUrl}); transcript: "<b>hi</b> & more, a longer transcript that has to wrap onto a second line"
                isMine: true; createdAt: new Date()
            }
        }
        Rectangle {
            color: Theme.bubbleIn; radius: 16
            width: theirs.width + 24; height: theirs.height + 20
            VoiceMessageView {
                id: theirs; objectName: "theirs"; x: 12; y: 10
                media: ({kind: "audio", url: mediaUrl}); transcript: undefined
                isMine: false; createdAt: new Date()
            }
        }
        VoiceMessageView {
            objectName: "nourl"
            media: ({kind: "audio"}); transcript: "x"
            isMine: false; createdAt: new Date()
        }
    }
})";
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Bubbles.qml"));
        {
            // The scope closes the file, which flushes it to disk before the view loads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(qml);
        }
        view.setSource(QUrl::fromLocalFile(file));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QObject *mine = view.rootObject()->findChild<QObject *>(QStringLiteral("mine"));
        QObject *theirs = view.rootObject()->findChild<QObject *>(QStringLiteral("theirs"));
        QVERIFY(mine && theirs);
        auto *transcript = mine->findChild<QQuickItem *>(QStringLiteral("voiceTranscript"));
        // The markup must come through unchanged in the text property, neither stripped nor
        // escaped.
        QCOMPARE(transcript->property("text").toString(),
                 QStringLiteral("<b>hi</b> & more, a longer transcript that has to wrap onto a second line"));
        QVERIFY(transcript->width() <= 260);
        QVERIFY(transcript->property("lineCount").toInt() >= 2);
        // An undefined transcript on a message created just now shows the waiting dots.
        QVERIFY(theirs->findChild<QQuickItem *>(QStringLiteral("voiceDots"))->isVisible());
        QCOMPARE(mine->property("fg").value<QColor>(), QColor(Qt::white));
        QCOMPARE(theirs->property("fg").value<QColor>(), Theme::instance()->text());
        QCOMPARE(theirs->findChild<QQuickItem *>(QStringLiteral("voicePlayButton"))->property("color").value<QColor>(),
                 Theme::instance()->accentColor());
        QCOMPARE(mine->findChild<QQuickItem *>(QStringLiteral("voicePlayButton"))->property("color").value<QColor>(),
                 QColor(Qt::white));
        auto *label = mine->findChild<QQuickItem *>(QStringLiteral("voiceLabel"));
        QCOMPARE(label->property("text").toString(), QStringLiteral("Voice message"));
        QCOMPARE(label->property("color").value<QColor>(), QColor(Qt::white));
        // Compared as 8-bit rgba() values, since QColor's own equality also looks at the colour
        // spec and the finer components.
        QCOMPARE(theirs->findChild<QQuickItem *>(QStringLiteral("voiceLabel"))->property("color").value<QColor>().rgba(),
                 Theme::instance()->text().rgba());

        // With no media URL a press does nothing.
        auto *noUrlPlay = view.rootObject()->findChild<QObject *>(QStringLiteral("nourl"))
                              ->findChild<QQuickItem *>(QStringLiteral("voicePlayButton"));
        QTest::mouseClick(&view, Qt::LeftButton, {}, UiTest::centre(noUrlPlay));
        QVERIFY(AudioPlayer::shared().playingURL().isEmpty());
        QCOMPARE(noUrlPlay->property("name").toString(), QStringLiteral("play.circle.fill"));

        // Both show pause while the shared URL plays; none after stop.
        auto *play = mine->findChild<QQuickItem *>(QStringLiteral("voicePlayButton"));
        auto *otherPlay = theirs->findChild<QQuickItem *>(QStringLiteral("voicePlayButton"));
        QVERIFY(!mine->property("url").toUrl().isEmpty());
        QTest::mouseClick(&view, Qt::LeftButton, {}, UiTest::centre(play));
        // The symbol changes with the press itself, before the backend has been given a file; that
        // is awaited further down.
        QCOMPARE(play->property("name").toString(), QStringLiteral("pause.circle.fill"));
        QCOMPARE(otherPlay->property("name").toString(), QStringLiteral("pause.circle.fill"));
        QTest::qWait(50);
        QVERIFY(UiTest::saveShot(view, design == QLatin1String("Light") ? QStringLiteral("voice-bubbles-light")
                                                        : QStringLiteral("voice-bubbles-dark")));
        // Each design plays twice, once from each bubble, and the list is never cleared: the first
        // press is number 1 in Light and number 3 in Grey.
        QTRY_COMPARE(backend->played.size(), design == QLatin1String("Light") ? 1 : 3);
        QVERIFY(QFile::exists(backend->played.last()));
        // Pressing it again stops it; its file goes.
        QTest::mouseClick(&view, Qt::LeftButton, {}, UiTest::centre(play));
        QVERIFY(!QFile::exists(backend->played.last()));
        QCOMPARE(otherPlay->property("name").toString(), QStringLiteral("play.circle.fill"));

        // Played again from the other view, to its end: no URL plays and both show play.
        const qsizetype before = backend->played.size();
        QTest::mouseClick(&view, Qt::LeftButton, {}, UiTest::centre(otherPlay));
        QCOMPARE(play->property("name").toString(), QStringLiteral("pause.circle.fill"));
        QTRY_COMPARE(backend->played.size(), before + 1);
        // Stands in for the end of the file, which the silent backend would never report.
        emit backend->ended();
        QTRY_VERIFY(AudioPlayer::shared().playingURL().isEmpty());
        QCOMPARE(play->property("name").toString(), QStringLiteral("play.circle.fill"));
        QCOMPARE(otherPlay->property("name").toString(), QStringLiteral("play.circle.fill"));
        QVERIFY(!QFile::exists(backend->played.last()));
    }
    // The theme and the player are shared by the whole process, so both are put back for the tests
    // that follow.
    Theme::instance()->setDesign(QStringLiteral("Classic"));
    AudioPlayer::shared().setBackend(nullptr);
}

// An own voice message whose transcription failed: the notice "This message couldn't be
// transcribed" and, under it, the time, as in a text bubble; the same with a transcript.
void TstVoiceUi::failedNoticeStandsClearOfTheTime()
{
    // Needs no server or store: the bubbles get all their data from the QML below.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.engine()->addImageProvider(QStringLiteral("icon"), new IconProvider);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The first message is a minute old and has no transcript, which brings up the failure notice;
    // a fresh one, as in voiceMessageView, shows the dots instead.
    const QByteArray qml = R"(
import QtQuick
import Velloran.Components
import Velloran.Chat
Rectangle {
    width: 360; height: 240
    color: Theme.chatBackground
    Column {
        x: 24; y: 12; spacing: 12
        BubbleBody {
            objectName: "failed"
            isMine: true; mediaOnly: true; inlineTime: false; readByOthers: true
            media: ({kind: "audio", url: ""}); transcript: undefined
            createdAt: Date.now() - 60000; timeText: "22:31:51"
        }
        BubbleBody {
            objectName: "transcribed"
            isMine: false; mediaOnly: true; inlineTime: false
            media: ({kind: "audio", url: ""}); transcript: "Meet at the station at noon"
            createdAt: Date.now() - 60000; timeText: "22:32:10"
        }
    }
})";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VoiceBubbles.qml"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(qml);
    }
    view.setSource(QUrl::fromLocalFile(file));
    // Prints why the QML did not load before the status check ends the test. qInfo is used because
    // a warning would itself fail the test.
    for (const QQmlError &e : view.errors())
        qInfo("%s", qPrintable(e.toString()));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The notice and the time have different parents, so their rectangles can be compared only in
    // scene coordinates.
    const auto rectOf = [&](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const QString &name : {QStringLiteral("failed"), QStringLiteral("transcribed")}) {
        auto *bubble = view.rootObject()->findChild<QQuickItem *>(name);
        QVERIFY(bubble);
        QQuickItem *last = nullptr;
        // The lookup is repeated on each try, as the item may be created or shown only after the
        // bubble is; `last` keeps the one found.
        QTRY_VERIFY((last = bubble->findChild<QQuickItem *>(
                         name == QLatin1String("failed") ? QStringLiteral("voiceFailed") : QStringLiteral("voiceTranscript")))
                    && last->isVisible());
        auto *time = bubble->findChild<QQuickItem *>(QStringLiteral("cornerTimeMarks"));
        QVERIFY(time && time->isVisible());
        const QRectF content = rectOf(last), stamp = rectOf(time);
        QVERIFY2(!content.intersects(stamp), qPrintable(QStringLiteral("%1: content %2,%3 %4x%5 under the time at %6,%7")
                                                              .arg(name).arg(content.x()).arg(content.y())
                                                              .arg(content.width()).arg(content.height())
                                                              .arg(stamp.x()).arg(stamp.y())));
        // Stricter than not overlapping: a time placed beside the content would pass the check
        // above but fail here.
        QVERIFY(stamp.top() >= content.bottom());
        // The bubble must have grown to hold the extra row, not let the time hang out below it.
        QVERIFY(stamp.bottom() <= rectOf(bubble).bottom());
        // The time as in a text bubble: no dark capsule behind it.
        QCOMPARE(time->property("color").value<QColor>().alpha(), 0);
    }
    QTest::qWait(50);
    QVERIFY(UiTest::saveShot(view, QStringLiteral("voice-failed-notice-light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    // Real time for the bubbles to repaint in the new design before the second shot.
    QTest::qWait(30);
    QVERIFY(UiTest::saveShot(view, QStringLiteral("voice-failed-notice-dark")));
    Theme::instance()->setDesign(QString());
}

QTEST_MAIN(TstVoiceUi)
#include "tst_voice_ui.moc"
