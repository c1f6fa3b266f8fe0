// Voice messages with real sound: the recorder on the PulseAudio test
// microphone (a null sink whose monitor is the default input), the send
// through the overlay in the real window, the message appearing in the
// conversation and playing back to the sink, playback over pinned TLS, and the
// Linux permission backend.
#include "DBusTestKit.h"
#include "QmlPlugins.h"
#include "TestAudio.h"
#include "UiTestKit.h"

#include "AudioPlayer.h"
#include "AudioRecorder.h"
#include "LinuxPermissionBackend.h"
#include "VoiceFolder.h"
#include "platform/MacPermissions.h"
#include "api/NetSession.h"
#include "api/Pins.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"
#include "util/Localization.h"
#include "util/Timing.h"

#include <QDir>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

int unixMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

QStringList trailTexts()
{
    QStringList out;
    for (const QString &line : CrashLog::trail())
        out << line.mid(9);
    return out;
}

QStringList takesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("vm-*.m4a")}, QDir::Files);
}

// Waits until the recorder hears the test signal (paplay takes a moment to start).
bool hearsSignal(AudioRecorder &recorder)
{
    return QTest::qWaitFor([&] {
        const QList<qreal> levels = recorder.levels();
        return !levels.isEmpty() && *std::max_element(levels.begin(), levels.end()) > 0.1;
    }, 10000);
}

// Waits `ms` of real time while sound plays, keeping the largest level seen.
void recordFor(AudioRecorder &recorder, int ms, double *maxLevel = nullptr, bool *wentFalse = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(10);
        if (maxLevel)
            for (qreal l : recorder.levels())
                *maxLevel = std::max(*maxLevel, double(l));
        if (wentFalse && !recorder.isRecording())
            *wentFalse = true;
    }
}

// The module index of the first loaded `module` whose arguments contain `arg`.
QString moduleIndex(const QString &module, const QString &arg)
{
    const QString list = TestAudio::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                             .value_or(QString());
    for (const QString &line : list.split(QLatin1Char('\n'))) {
        const QStringList cols = line.split(QLatin1Char('\t'));
        if (cols.size() >= 3 && cols[1] == module && cols[2].contains(arg))
            return cols[0];
    }
    return {};
}

// The harness's microphone modules out and back in.
void unloadMicrophone()
{
    TestAudio::pactl({QStringLiteral("unload-module"),
                      moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=velloran_mic "))});
    TestAudio::pactl({QStringLiteral("unload-module"),
                      moduleIndex(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=velloran_mic_sink "))});
}

bool restoreMicrophone()
{
    if (moduleIndex(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=velloran_mic_sink ")).isEmpty())
        TestAudio::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=velloran_mic_sink"), QStringLiteral("rate=48000"),
                          QStringLiteral("channels=1")});
    if (moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=velloran_mic ")).isEmpty())
        TestAudio::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                          QStringLiteral("master=velloran_mic_sink.monitor"), QStringLiteral("source_name=velloran_mic"),
                          QStringLiteral("source_properties=device.description=velloran_mic")});
    return TestAudio::pactl({QStringLiteral("set-default-sink"), TestAudio::kSink}).has_value()
           && TestAudio::pactl({QStringLiteral("set-default-source"), TestAudio::kMic}).has_value();
}

// Ends each play at once, keeping the files it was given.
class EndingBackend : public VoicePlayerBackend {
public:
    QStringList played;
    void play(const QString &file) override
    {
        played << file;
        QMetaObject::invokeMethod(this, [this] { emit ended(); }, Qt::QueuedConnection);
    }
    void stop() override {}
};

} // namespace

class TstVoiceAudioUi : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;
    QString m_signal;
    std::unique_ptr<DBusTestKit::PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        // A private runtime folder, so the takes seen here are this test's own.
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // A session bus of this test's own, before anything connects to one, so the
        // permission check sees exactly the notification service registered here.
        m_bus = std::make_unique<DBusTestKit::PrivateBus>();
        QVERIFY2(m_bus->error().isEmpty(), qPrintable(m_bus->error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        const QString problem = TestAudio::microphoneProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        m_signal = m_runtime.filePath(QStringLiteral("signal.wav"));
        QFile f(m_signal);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestAudio::signalWav(12));
    }
    void init()
    {
        // Qt's PulseAudio backend warns ("Stream error: Entity killed", "pa_stream_peek()
        // failed") when the input disappears under a running stream, as one test makes it.
        if (qstrcmp(QTest::currentTestFunction(), "inputGoneKeepsWhatWasRecorded") != 0)
            TestSupport::failOnAnyWarning();
    }
    void cleanup() { QVERIFY(restoreMicrophone()); }

    void realTake();
    void soundJustBeforeStopIsKept();
    void inputChangeKeepsRecording();
    void inputGoneKeepsWhatWasRecorded();
    void sendThroughOverlayAndPlay();
    void playbackOverPinnedTls();
    void linuxPermissions();
    void takesInARowAllUpload();
};

void TstVoiceAudioUi::realTake()
{
    TestSupport::TempSettings settings;
    AudioRecorder recorder;
    TestAudio::Playback signal;
    QVERIFY(signal.start(m_signal));
    QElapsedTimer clock;
    clock.start();
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.takePath().isEmpty() && recorder.capture()->isRunning(), 3000);
    QCOMPARE(Defaults::standard().string(QStringLiteral("crashActivity")), QStringLiteral("enregistrement vocal"));
    const QString path = recorder.takePath();
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(QRegularExpression(QStringLiteral("^vm-[0-9A-F-]{36}\\.m4a$")).match(name).hasMatch(), qPrintable(name));
    QCOMPARE(QFileInfo(path).absolutePath(), VoiceFolder::path());
    QCOMPARE(unixMode(VoiceFolder::path()), 0700);
    QCOMPARE(unixMode(path), 0600);

    double maxLevel = 0;
    recordFor(recorder, int(3000 - clock.elapsed()), &maxLevel);
    const auto take = recorder.stop();
    QVERIFY(take);
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    QVERIFY2(maxLevel > 0.4, qPrintable(QString::number(maxLevel)));
    const TestAudio::Probe p = TestAudio::probe(take->path);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.audioStreams, 1);
    QCOMPARE(p.codec, QStringLiteral("aac"));
    QCOMPARE(p.sampleRate, 48000);
    QCOMPARE(p.channels, 1);
    // The sound server starts delivering a moment after the start; on a loaded
    // machine that moment can reach a second or two.
    QVERIFY2(p.seconds >= 0.5 && p.seconds <= 3.1, qPrintable(QString::number(p.seconds)));
    QVERIFY2(p.rms() > 0.02, qPrintable(QString::number(p.rms())));
    QCOMPARE(take->data.size(), QFileInfo(take->path).size());
    const QStringList trail = trailTexts();
    QVERIFY(trail.contains(QStringLiteral("armEngine format sr=48000.0 ch=1")));
    QVERIFY(trail.contains(QStringLiteral("armEngine OK — recording")));
    QFile::remove(take->path);
}

// A tone that starts a moment before stop() ends the take: the sound server
// hands sound over some time after the input heard it, and what it still held
// at the stop is in the file, whose last moments are the tone.
void TstVoiceAudioUi::soundJustBeforeStopIsKept()
{
    TestSupport::TempSettings settings;
    AudioRecorder recorder;
    // A faint low hum plays throughout, so the sink runs as it does with a voice
    // on it and the take holds sound before the tone.
    const QString hum = m_runtime.filePath(QStringLiteral("hum.wav"));
    {
        QByteArray wav = TestAudio::signalWav(12);
        auto *samples = reinterpret_cast<qint16 *>(wav.data() + 44);
        for (qsizetype i = 0; i < (wav.size() - 44) / 2; ++i)
            samples[i] = qint16(std::lround(0.03 * 32767 * std::sin(2 * M_PI * 200 * double(i) / 48000)));
        QFile f(hum);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wav);
    }
    TestAudio::Playback quiet;
    QVERIFY(quiet.start(hum));
    // Asks the sound server for 200 ms fragments, as a busy or power-saving one
    // uses. Qt's PulseAudio input sets its own buffer, so here the sound still
    // arrives within a few milliseconds, and this check passes even without the
    // stop's drain; a server that holds sound back longer loses the tone's end
    // without it.
    qputenv("PULSE_LATENCY_MSEC", "200");
    auto unset = qScopeGuard([] { qunsetenv("PULSE_LATENCY_MSEC"); });
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.takePath().isEmpty() && recorder.capture()->isRunning(), 3000);
    recordFor(recorder, 2000);

    // The sound server's own tone generator starts playing into the microphone's
    // sink as its module loads; the take stops 150 ms after that.
    QElapsedTimer clock;
    clock.start();
    const auto sine = TestAudio::pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                                        QStringLiteral("sink=") + TestAudio::kSink, QStringLiteral("frequency=1000")});
    QVERIFY(sine);
    auto unload = qScopeGuard([&] { TestAudio::pactl({QStringLiteral("unload-module"), *sine}); });
    const qint64 loaded = clock.elapsed();
    while (clock.elapsed() < loaded + 150)
        QThread::msleep(2);
    const qint64 stopAt = clock.elapsed();
    const auto take = recorder.stop();
    const qint64 stopped = clock.elapsed();
    QVERIFY2(take, qPrintable(QString::number(int(recorder.lastDropped()))));
    auto removeTake = qScopeGuard([&] { QFile::remove(take->path); });

    const TestAudio::Probe p = TestAudio::probe(take->path);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    // Where the tone begins and ends in the take's last two seconds, by 5 ms windows.
    const double window = 0.005;
    double onset = -1, end = -1;
    for (double t = std::max(0.0, p.seconds - 2); t + window <= p.seconds; t += window)
        if (p.rms(t, t + window) > 0.1) {
            if (onset < 0)
                onset = t;
            end = t + window;
        }
    const double toneMs = onset < 0 ? 0 : (end - onset) * 1000;
    qInfo("tone %.0f ms in the take (stop %lld ms after the tone's module loaded, in %lld ms; take %.3f s, ends %.0f ms after the tone)",
          toneMs, stopAt - loaded, stopped - stopAt, p.seconds, (p.seconds - end) * 1000);
    // The tone was on the sink from at the latest one sink block (a few tens of ms)
    // after its module loaded: all of it up to the stop is in the take, which
    // ends with it.
    QVERIFY2(toneMs >= double(stopAt - loaded) - 60, qPrintable(QString::number(toneMs)));
    QVERIFY2(p.seconds - end < 0.05, qPrintable(QString::number(p.seconds - end)));
    // The stop waits briefly at most.
    QVERIFY2(stopped - stopAt < 600, qPrintable(QString::number(stopped - stopAt)));
}

void TstVoiceAudioUi::inputChangeKeepsRecording()
{
    TestSupport::TempSettings settings;
    AudioRecorder recorder;
    TestAudio::Playback signal;
    QVERIFY(signal.start(m_signal));
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.takePath().isEmpty() && recorder.capture()->isRunning(), 3000);
    QVERIFY(hearsSignal(recorder));
    bool wentFalse = false;
    recordFor(recorder, 1500, nullptr, &wentFalse);

    // A 44.1 kHz stereo microphone replaces the first, the signal playing into it.
    const auto sink = TestAudio::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                        QStringLiteral("sink_name=velloran_mic2_sink"), QStringLiteral("rate=44100"),
                                        QStringLiteral("channels=2")});
    const auto source = TestAudio::pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                          QStringLiteral("master=velloran_mic2_sink.monitor"),
                                          QStringLiteral("source_name=velloran_mic2"),
                                          QStringLiteral("source_properties=device.description=velloran_mic2")});
    QVERIFY(sink && source);
    const QString wav44 = m_runtime.filePath(QStringLiteral("signal44.wav"));
    {
        QFile f(wav44);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestAudio::signalWav(6, 44100, 2));
    }
    TestAudio::Playback second;
    QVERIFY(second.start(wav44, QStringLiteral("velloran_mic2_sink")));
    QVERIFY(TestAudio::pactl({QStringLiteral("set-default-source"), QStringLiteral("velloran_mic2")}));
    TestAudio::pactl({QStringLiteral("unload-module"),
                      moduleIndex(QStringLiteral("module-remap-source"), QStringLiteral("source_name=velloran_mic "))});
    recordFor(recorder, 2500, nullptr, &wentFalse);
    const auto take = recorder.stop();
    TestAudio::pactl({QStringLiteral("unload-module"), *source});
    TestAudio::pactl({QStringLiteral("unload-module"), *sink});

    QVERIFY(!wentFalse);
    QVERIFY(take);
    const QStringList trail = trailTexts();
    QStringList recoveries;
    for (const QString &line : trail)
        if (line.startsWith(QLatin1String("recorder recover")))
            recoveries << line;
    QVERIFY2(!recoveries.isEmpty() && recoveries.first().startsWith(QLatin1String("recorder recover (configChange) running=")),
             qPrintable(trail.join(QLatin1Char('\n'))));
    QCOMPARE(recoveries.last(), QStringLiteral("recorder recover OK — recording"));
    const TestAudio::Probe p = TestAudio::probe(take->path);
    QCOMPARE(p.codec, QStringLiteral("aac"));
    QCOMPARE(p.sampleRate, 48000);
    QCOMPARE(p.channels, 1);
    // The switch itself costs a moment of sound (more on a loaded machine); what
    // matters is that the take goes on, with sound from the new input at its end.
    QVERIFY2(p.seconds >= 2.0, qPrintable(QString::number(p.seconds)));
    QVERIFY2(p.rms(p.seconds - 1, p.seconds) > 0.02, qPrintable(QString::number(p.rms(p.seconds - 1, p.seconds))));
    QFile::remove(take->path);
}

void TstVoiceAudioUi::inputGoneKeepsWhatWasRecorded()
{
    TestSupport::TempSettings settings;
    AudioRecorder recorder;
    TestAudio::Playback signal;
    QVERIFY(signal.start(m_signal));
    recorder.start();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.takePath().isEmpty() && recorder.capture()->isRunning(), 3000);
    QVERIFY(hearsSignal(recorder));
    bool wentFalse = false;
    recordFor(recorder, 1500, nullptr, &wentFalse);
    signal.stop();
    unloadMicrophone();  // the monitor is a source too: no input is left
    QTRY_VERIFY_WITH_TIMEOUT(trailTexts().contains(QStringLiteral("recorder recover BAIL invalid format")), 5000);
    recordFor(recorder, 500, nullptr, &wentFalse);
    QVERIFY(!wentFalse);
    const auto take = recorder.stop();
    QVERIFY(take);
    const TestAudio::Probe p = TestAudio::probe(take->path);
    // What was buffered when the source went is lost with it.
    QVERIFY2(p.seconds >= 0.5, qPrintable(QString::number(p.seconds)));
    QVERIFY(p.rms(0, 0.5) > 0.02);
    QFile::remove(take->path);
}

void TstVoiceAudioUi::sendThroughOverlayAndPlay()
{
    LocalServer::Options options = UiTest::Shell::virtualOptions();
    options.demo = true;
    UiTest::Shell shell(options);
    shell.startStore();
    shell.store->setLanguage(AppLanguage::fromRawValue(QStringLiteral("de")).value());
    shell.signIn(QStringLiteral("ann"));
    QVERIFY(shell.load());
    VoiceRecording *voice = shell.voice.get();
    AudioRecorder *recorder = voice->recorder();
    const QString folder = VoiceFolder::path();
    auto mediaPosts = [&] {
        QList<LocalServer::LogEntry> out;
        for (const auto &e : shell.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats/10002/media"))
                out << e;
        return out;
    };
    TestAudio::Playback signal;
    QVERIFY(signal.start(m_signal));

    // The list's long press starts it: the overlay at once, no fade-in.
    voice->begin(10002, QStringLiteral("bob"));
    QQuickItem *layer = shell.find(QStringLiteral("recordingLayer"));
    QVERIFY(layer && layer->isVisible());
    QCOMPARE(layer->opacity(), 1.0);
    QCOMPARE(shell.find(QStringLiteral("recordingHeading"))->property("text").toString(), QStringLiteral("Recording to bob"));
    QCOMPARE(shell.find(QStringLiteral("recordingClock"))->property("text").toString(), QStringLiteral("0:00"));
    QCOMPARE(recorder->levels().size(), 40);
    QCOMPARE(shell.find(QStringLiteral("recordingBars"))->width(), 316.0);
    QCOMPARE(shell.find(QStringLiteral("recordingCancelText"))->property("text").toString(), QStringLiteral("Abbrechen"));
    QCOMPARE(shell.find(QStringLiteral("recordingSendText"))->property("text").toString(), QStringLiteral("Send"));
    const QStringList trailBefore = CrashLog::trail();
    voice->begin(10003, QStringLiteral("Team"));
    QCOMPARE(CrashLog::trail(), trailBefore);
    QCOMPARE(voice->title(), QStringLiteral("bob"));

    // 0.3 s: dropped, nothing sent, no file left. The recorder's clock is made
    // virtual for this, so the take is 0.3 s long however slowly the machine arms.
    {
        Timing virtualTime;
        virtualTime.setVirtual(true);
        Timing::install(&virtualTime);
        auto restore = qScopeGuard([] { Timing::install(nullptr); });
        voice->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isVisible(), 2000);
        voice->begin(10002, QStringLiteral("bob"));
        virtualTime.advance(0ms);
        QVERIFY(!recorder->takePath().isEmpty());
        virtualTime.advance(300ms);
        UiTest::click(shell.window, shell.find(QStringLiteral("recordingSend")));
    }
    QVERIFY(!voice->activeChatId());
    QTRY_VERIFY_WITH_TIMEOUT(layer->opacity() < 1.0 || !layer->isVisible(), 1000);
    // The dropped take's file goes once its writer has closed it.
    QTRY_VERIFY_WITH_TIMEOUT(takesIn(folder).isEmpty(), 5000);
    QTest::qWait(200);
    QCOMPARE(mediaPosts().size(), 0);

    // About 3 s: one upload of the real take.
    QTRY_VERIFY_WITH_TIMEOUT(!layer->isVisible(), 2000);
    voice->begin(10002, QStringLiteral("bob"));
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->takePath().isEmpty() && recorder->capture()->isRunning(), 3000);
    QVERIFY(hearsSignal(*recorder));
    double maxLevel = 0;
    recordFor(*recorder, 2000, &maxLevel);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("voice-audio-overlay-light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(100);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("voice-audio-overlay-dark")));
    Theme::instance()->setDesign(QStringLiteral("Classic"));
    recordFor(*recorder, 1000, &maxLevel);
    QVERIFY(maxLevel > 0.4);
    const QString take = recorder->takePath();
    UiTest::click(shell.window, shell.find(QStringLiteral("recordingSend")));
    QTRY_COMPARE_WITH_TIMEOUT(mediaPosts().size(), 1, 10000);
    const LocalServer::LogEntry post = mediaPosts().first();
    QCOMPARE(post.target.mid(post.target.indexOf('?') + 1), QByteArray("kind=audio&ext=m4a&engine=whisper&lang=de"));
    QCOMPARE(post.header("Content-Type"), QByteArray("application/octet-stream"));
    QCOMPARE(post.body.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(post.body.size() >= 1500);
    const QString copy = m_runtime.filePath(QStringLiteral("posted.m4a"));
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(post.body);
    }
    const TestAudio::Probe p = TestAudio::probe(copy);
    QCOMPARE(p.codec, QStringLiteral("aac"));
    QCOMPARE(p.sampleRate, 48000);
    QCOMPARE(p.channels, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(take), 5000);
    auto hasVoiceMessage = [&] {
        for (const Message &m : shell.store->messages().value(10002))
            if (m.media && m.media->kind == QLatin1String("audio"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hasVoiceMessage(), 10000);
    signal.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!layer->isVisible(), 2000);

    // It shows as a voice message in the open conversation, and plays to the sound server.
    shell.store->setSelectedChatId(10002);
    QQuickItem *play = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((play = shell.find(QStringLiteral("voicePlayButton"))) && play->isVisible(), 10000);
    // The server's later transcript replaces the dots in the bubble already shown.
    QTRY_VERIFY_WITH_TIMEOUT(shell.find(QStringLiteral("voiceTranscript"))
                                 && shell.find(QStringLiteral("voiceTranscript"))->isVisible(),
                             10000);
    QVERIFY(shell.find(QStringLiteral("voiceTranscript"))->property("text").toString()
                .startsWith(QLatin1String("Transcript of a ")));
    QVERIFY(!shell.find(QStringLiteral("voiceDots"))->isVisible());
    // It wraps within the voice bubble's room (226 less the padding), not past its edge.
    QVERIFY(shell.find(QStringLiteral("voiceTranscript"))->width() <= 202);
    QVERIFY(shell.find(QStringLiteral("voiceTranscript"))->property("lineCount").toInt() >= 2);
    QTest::qWait(500);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("voice-audio-bubble-light")));
    Theme::instance()->setDesign(QStringLiteral("Grey"));
    QTest::qWait(100);
    QVERIFY(UiTest::saveShot(*shell.window, QStringLiteral("voice-audio-bubble-dark")));
    Theme::instance()->setDesign(QStringLiteral("Classic"));
    {
        TestAudio::Capture monitor;
        UiTest::click(shell.window, play);
        QCOMPARE(play->property("name").toString(), QStringLiteral("pause.circle.fill"));
        QTRY_VERIFY_WITH_TIMEOUT(!AudioPlayer::shared().playingURL().isEmpty(), 1000);
        // Plays to its end, then shows play again.
        QTRY_VERIFY_WITH_TIMEOUT(AudioPlayer::shared().playingURL().isEmpty(), 20000);
        const double rms = monitor.finish();
        QVERIFY2(rms > 0.01, qPrintable(QString::number(rms)));
        QCOMPARE(play->property("name").toString(), QStringLiteral("play.circle.fill"));
    }
    QVERIFY(QDir(folder).entryList({QStringLiteral("play-*")}, QDir::Files).isEmpty());

}

void TstVoiceAudioUi::playbackOverPinnedTls()
{
    LocalServer::Options o;
    o.tls = true;
    LocalServer server(o);
    QVERIFY(server.start(QStringLiteral("127.0.0.1"), 0).isEmpty());
    PinRegistry::shared().setPin(server.fingerprint(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    auto owned = std::make_unique<EndingBackend>();
    EndingBackend *backend = owned.get();
    AudioPlayer::shared().setBackend(std::move(owned));
    auto restore = qScopeGuard([] { AudioPlayer::shared().setBackend(nullptr); });

    // A real take, fetched through the pinned session with no credentials.
    TestSupport::TempSettings settings;
    QByteArray bytes;
    {
        AudioRecorder recorder;
        TestAudio::Playback signal;
        QVERIFY(signal.start(m_signal));
        recorder.start();
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.takePath().isEmpty() && recorder.capture()->isRunning(), 3000);
        QVERIFY(hearsSignal(recorder));
        recordFor(recorder, 1500);
        const auto take = recorder.stop();
        QVERIFY(take);
        bytes = take->data;
        QFile::remove(take->path);
    }
    const QString path = server.addMedia(bytes, QStringLiteral("m4a"));
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/%2").arg(server.port()).arg(path));
    AudioPlayer::shared().toggle(url);
    QCOMPARE(AudioPlayer::shared().playingURL(), url);
    QTRY_COMPARE_WITH_TIMEOUT(backend->played.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(AudioPlayer::shared().playingURL().isEmpty(), 5000);
    int gets = 0;
    for (const auto &e : server.requestLog())
        if (e.event == QLatin1String("request") && e.method == "GET") {
            ++gets;
            QVERIFY(e.tls);
            QVERIFY(e.header("Authorization").isEmpty());
        }
    QCOMPARE(gets, 1);
    // The played file was the body, and it is gone after the end.
    QVERIFY(!QFile::exists(backend->played.first()));

    // The server's key changes: no request arrives, and play shows again.
    QVERIFY(server.setTlsKey(QStringLiteral("p256-b")).isEmpty());
    NetSession::dropCachedConnections();
    server.clearLogs();
    Pins::setMismatchHook([](const QString &) {});
    AudioPlayer::shared().toggle(url);
    QTRY_VERIFY_WITH_TIMEOUT(AudioPlayer::shared().playingURL().isEmpty(), 10000);
    Pins::setMismatchHook({});
    for (const auto &e : server.requestLog())
        QVERIFY(e.event != QLatin1String("request"));
    QVERIFY(server.setTlsKey(QStringLiteral("p256-a")).isEmpty());
    NetSession::dropCachedConnections();

    // A 404, a body that is no audio, and a URL that is not http(s): back to idle, nothing played.
    for (const QString &p : {QStringLiteral("media/none.m4a"), server.addMedia("not audio at all", QStringLiteral("m4a"))}) {
        const QUrl bad(QStringLiteral("https://127.0.0.1:%1/%2").arg(server.port()).arg(p));
        AudioPlayer::shared().toggle(bad);
        QTRY_VERIFY_WITH_TIMEOUT(AudioPlayer::shared().playingURL().isEmpty(), 10000);
    }
    AudioPlayer::shared().toggle(QUrl(QStringLiteral("file:///etc/passwd")));
    QVERIFY(AudioPlayer::shared().playingURL().isEmpty());
    QCOMPARE(backend->played.size(), 1);
    QVERIFY(QDir(VoiceFolder::path()).entryList({QStringLiteral("play-*")}, QDir::Files).isEmpty());
}

void TstVoiceAudioUi::linuxPermissions()
{
    // The sound server's answers come a moment after each read; each new status is announced.
    int announced = 0;
    LinuxPermissionBackend backend([&announced] { ++announced; });
    const auto mic = [&backend] { return MacPermissions::map(backend.microphoneStatus()); };
    {
        QDBusConnection service = m_bus->connect(QStringLiteral("notifications"));
        DBusTestKit::NotificationService notifications(service, false);
        QVERIFY2(notifications.registered(), qPrintable(notifications.error()));
        QTRY_COMPARE_WITH_TIMEOUT(mic(), MacPermissions::Status::granted, 5000);
        QCOMPARE(announced, 1);
        QCOMPARE(MacPermissions::mapNotif(QCoro::waitFor(backend.notificationStatus())), MacPermissions::Status::granted);
    }
    // A muted input cannot record: the row offers the settings until it is unmuted.
    QVERIFY(TestAudio::pactl({QStringLiteral("set-source-mute"), TestAudio::kMic, QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(mic(), MacPermissions::Status::denied, 5000);
    QVERIFY(TestAudio::pactl({QStringLiteral("set-source-mute"), TestAudio::kMic, QStringLiteral("0")}));
    QTRY_COMPARE_WITH_TIMEOUT(mic(), MacPermissions::Status::granted, 5000);
    QCOMPARE(announced, 3);
    // No input left (only the output's monitor): denied.
    unloadMicrophone();
    QTRY_COMPARE_WITH_TIMEOUT(mic(), MacPermissions::Status::denied, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(MacPermissions::mapNotif(QCoro::waitFor(backend.notificationStatus())),
                              MacPermissions::Status::unknown, 5000);
}

void TstVoiceAudioUi::takesInARowAllUpload()
{
    LocalServer::Options options = UiTest::Shell::virtualOptions();
    options.demo = true;
    UiTest::Shell shell(options);
    shell.startStore();
    shell.signIn(QStringLiteral("ann"));
    VoiceRecording *voice = shell.voice.get();
    voice->setStore(shell.store.get());
    AudioRecorder *recorder = voice->recorder();
    auto mediaPosts = [&] {
        QList<LocalServer::LogEntry> out;
        for (const auto &e : shell.server->requestLog())
            if (e.event == QLatin1String("request") && e.method == "POST" && e.path == QLatin1String("api/chats/10002/media"))
                out << e;
        return out;
    };
    // The signal plays throughout: an idle null sink hands its monitor's sound
    // over in blocks of seconds, which is the input's business, not the recorder's.
    TestAudio::Playback signal;
    QVERIFY(signal.start(m_signal));
    for (int i = 0; i < 3; ++i) {
        voice->begin(10002, QStringLiteral("bob"));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->takePath().isEmpty() && recorder->capture()->isRunning(), 5000);
        QVERIFY(hearsSignal(*recorder));
        recordFor(*recorder, 1000);
        voice->finishAndSend();
        QTRY_COMPARE_WITH_TIMEOUT(mediaPosts().size(), i + 1, 10000);
        QVERIFY(!shell.store->toast());
        const QString copy = m_runtime.filePath(QStringLiteral("posted%1.m4a").arg(i));
        {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(mediaPosts().last().body);
        }
        const TestAudio::Probe p = TestAudio::probe(copy);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QVERIFY2(p.seconds >= 0.5, qPrintable(QString::number(p.seconds)));
        QVERIFY2(p.rms() > 0.02, qPrintable(QString::number(p.rms())));
    }
}

QTEST_MAIN(TstVoiceAudioUi)
#include "tst_voice_audio_ui.moc"
