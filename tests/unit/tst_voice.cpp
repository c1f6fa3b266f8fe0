// Voice messages without a sound server: the clock texts and level scale, the
// recorder's arm attempts, retries, give-up, recovery and stop rules over a
// scriptable capture, the take files, the AAC writer, the transcript wait and
// the permission model.
#include "FakeAacWriter.h"
#include "FakeAudioCapture.h"
#include "FakePermissions.h"
#include "StoreTestKit.h"
#include "TestSupport.h"

#include "AudioRecorder.h"
#include "FfmpegAacWriter.h"
#include "TranscriptWait.h"
#include "VoiceFolder.h"
#include "VoiceRecording.h"
#include "VoiceText.h"
#include "LinuxPermissionBackend.h"
#include "ScopedEnv.h"
#include "platform/MacPermissions.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <sys/stat.h>
#include <limits>

using namespace std::chrono_literals;

namespace {
// Runs the voice code against a scripted capture and a virtual clock, so retry delays and take
// lengths pass at once and land on exact milliseconds. Rig ties these together: a test sets how
// the fake capture behaves, starts the recorder, moves the time forward and then reads the crash
// trail, the files and the recorder's state. Starting only schedules the arming, so tests advance
// by 0 ms before they look at a take. The AAC writer is tested apart from this with real files
// read back through libavformat, and the permission tests use a fake backend or plain lookup
// functions.
int unixMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// The trail's texts without their time stamps.
QStringList trailTexts()
{
    // The stamp takes the first nine characters of each line. Cutting it off lets whole trails be
    // compared, as their times differ from run to run.
    QStringList out;
    for (const QString &line : CrashLog::trail())
        out << line.mid(9);
    return out;
}

// What probe read from a file. The defaults, no codec and zeros, remain when the file cannot be
// opened or does not hold exactly one stream.
struct FileInfo {
    QString codec;
    int rate = 0;
    int channels = 0;
    double seconds = 0;
};

FileInfo probe(const QString &path)
{
    FileInfo info;
    // Must start as null so that avformat_open_input allocates the context. When opening fails
    // there is nothing to close, hence the early return.
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return info;
    avformat_find_stream_info(fmt, nullptr);
    if (fmt->nb_streams == 1) {
        const AVCodecParameters *par = fmt->streams[0]->codecpar;
        info.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        info.rate = par->sample_rate;
        info.channels = par->ch_layout.nb_channels;
        // The container's duration counts in units of 1 / AV_TIME_BASE second, so the division
        // gives seconds.
        info.seconds = double(fmt->duration) / AV_TIME_BASE;
    }
    avformat_close_input(&fmt);
    return info;
}

// A sine at half of full scale, with samples interleaved by frame and the same value in each
// channel. For 44100 Hz, 2 channels and 2 s this gives 88200 frames in 176400 floats.
std::vector<float> tone(double rate, int channels, double seconds, double hz = 440)
{
    const int frames = int(rate * seconds);
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] = float(0.5 * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

// A recorder over the fakes in a private folder, in virtual time.
struct Rig {
    // Members are built in this order and destroyed in reverse. The folder and the clock therefore
    // exist before the recorder that uses them and outlast it.
    TestSupport::TempSettings settings;
    QTemporaryDir folder;
    Timing timing;
    std::shared_ptr<FakeWriterLog> log = std::make_shared<FakeWriterLog>();
    // The constructor wraps this pointer in a unique_ptr for the recorder, which owns it from then
    // on. Tests may use it only while that recorder lives.
    FakeAudioCapture *capture = new FakeAudioCapture;
    std::unique_ptr<AudioRecorder> recorder;

    Rig()
    {
        // The clock is made virtual and installed before the recorder is created, so no timer of
        // the recorder can start on real time.
        timing.setVirtual(true);
        Timing::install(&timing);
        const QString dir = folder.path();
        recorder = std::make_unique<AudioRecorder>(std::unique_ptr<AudioCapture>(capture),
                                                   FakeAacWriter::factory(log), [dir] { return dir; });
    }
    ~Rig()
    {
        // The recorder goes first, while the clock it may still have timers on is installed. The
        // clock is then taken out before the member itself is destroyed.
        recorder.reset();
        Timing::install(nullptr);
    }
    // Looks at the disk and not at the recorder's own state, so a take file left behind by a
    // failed attempt is noticed.
    QStringList takes() const { return QDir(folder.path()).entryList({QStringLiteral("vm-*.m4a")}, QDir::Files); }
    // Timers that fall due run during the advance. Calls posted to the event loop need
    // processEvents afterwards, or their effect would be missing when the test checks.
    void advance(std::chrono::milliseconds by)
    {
        timing.advance(by);
        QCoreApplication::processEvents();
    }
};
} // namespace

class TstVoice : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and data row and makes an unexpected warning a failure.
    void init() { TestSupport::failOnAnyWarning(); }

    void durationTexts_data();
    void durationTexts();
    void sampleRateText();
    void levelScale();

    void armAttempts_data();
    void armAttempts();
    void retriesAndGiveUp();
    void softRetriesOnInvalidFormat();
    void stopRules_data();
    void stopRules();
    void tickAndTapLevels();
    void recoveryKeepsRecording();
    void cancelDuringRetryWaitDoesNothingMore();
    void recordingStateBeginSendCancel();

    void aacWriterWritesM4a();
    void aacWriterConvertsOtherFormats();
    void aacWriterRefusesBadRate();

    void transcriptWait();

    void permissionMappings();
    void firstRunRequest();
    void settingsPanes_data();
    void settingsPanes();
    void microphoneFromSoundServer_data();
    void microphoneFromSoundServer();
    void openSettingsRunsTheDesktopsPage();
};

void TstVoice::durationTexts_data()
{
    // One input and two texts: duration rounds to the nearest second, while the running clock
    // counts completed seconds. At 59.5 they read 1:00 and 0:59.
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("clock");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("0") << 0.0 << "0:00" << "0:00";
    QTest::newRow("0.49") << 0.49 << "0:00" << "0:00";
    QTest::newRow("0.5") << 0.5 << "0:01" << "0:00";
    QTest::newRow("9.4") << 9.4 << "0:09" << "0:09";
    QTest::newRow("59.5") << 59.5 << "1:00" << "0:59";
    QTest::newRow("59.9") << 59.9 << "1:00" << "0:59";
    QTest::newRow("60") << 60.0 << "1:00" << "1:00";
    QTest::newRow("61.5") << 61.5 << "1:02" << "1:01";
    // Rounding comes before the split into minutes: 599.6 becomes 600 and then 10:00, never 9:60.
    QTest::newRow("599.6") << 599.6 << "10:00" << "9:59";
    QTest::newRow("3600") << 3600.0 << "60:00" << "60:00";
    // Minutes are not folded into hours: 3725 s is 62 * 60 + 5, so 62:05.
    QTest::newRow("3725") << 3725.0 << "62:05" << "62:05";
    QTest::newRow("negative") << -3.0 << "0:00" << "0:00";
    // Infinity and NaN have no integer value, and converting them to one is undefined in C++. They
    // must be caught before the conversion, and like negative lengths they read 0:00.
    QTest::newRow("infinite") << inf << "0:00" << "0:00";
    QTest::newRow("nan") << std::nan("") << "0:00" << "0:00";
}

void TstVoice::durationTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, duration);
    QFETCH(QString, clock);
    QCOMPARE(VoiceText::formatDuration(seconds), duration);
    QCOMPARE(VoiceText::overlayClock(seconds), clock);
}

void TstVoice::sampleRateText()
{
    // A whole rate keeps its ".0". The crash trail lines compared further down contain this form,
    // for example sr=48000.0.
    QCOMPARE(VoiceText::sampleRateText(48000), QStringLiteral("48000.0"));
    QCOMPARE(VoiceText::sampleRateText(0), QStringLiteral("0.0"));
    QCOMPARE(VoiceText::sampleRateText(44100.5), QStringLiteral("44100.5"));
    // Very large values switch to exponent form, so the text stays short.
    QCOMPARE(VoiceText::sampleRateText(1e300), QStringLiteral("1e+300"));
}

void TstVoice::levelScale()
{
    // Alternating +1 and -1 makes the plain average of the full buffer 0. The level must still be
    // 1, so it has to be taken from the size of the samples and not from their mean.
    std::vector<float> silence(2048, 0.f), full(2048, 1.f), tenth(2048, 0.1f);
    for (size_t i = 0; i < full.size(); i += 2)
        full[i] = -1.f;
    QCOMPARE(VoiceText::bufferLevel(silence.data(), 2048, 1), 0.f);
    QCOMPARE(VoiceText::bufferLevel(full.data(), 2048, 1), 1.f);
    // An amplitude of 0.1 is -20 dB. On a scale that starts at -55 dB this is (55 - 20) / 55 =
    // 35/55, about 0.636.
    QVERIFY(std::abs(VoiceText::bufferLevel(tenth.data(), 2048, 1) - 35.f / 55.f) < 1e-4);
    // Only the first channel counts: stereo of (0.1, 1.0) reads as 0.1.
    std::vector<float> stereo(4096);
    // Odd positions are the second channel in interleaved stereo. If it were counted, the level
    // would come out higher than 35/55.
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = i % 2 ? 1.f : 0.1f;
    QVERIFY(std::abs(VoiceText::bufferLevel(stereo.data(), 2048, 2) - 35.f / 55.f) < 1e-4);
    // No frames gives level 0; an average over zero samples would otherwise divide by zero.
    QCOMPARE(VoiceText::bufferLevel(silence.data(), 0, 1), 0.f);

    // A rise is taken over at once, a fall is damped: 0.8 * 0.5 + 0.2 * 0.2 = 0.44.
    QCOMPARE(VoiceText::smoothLevel(0.5f, 0.7f), 0.7f);
    QVERIFY(std::abs(VoiceText::smoothLevel(0.5f, 0.2f) - 0.44f) < 1e-6);
    float s = 1.f;
    // With silence as input the level shrinks to 0.8 of itself at each step, so the meter fades
    // out instead of dropping.
    for (float expected : {0.8f, 0.64f, 0.512f}) {
        s = VoiceText::smoothLevel(s, 0.f);
        QVERIFY(std::abs(s - expected) < 1e-6);
    }
}

void TstVoice::armAttempts_data()
{
    QTest::addColumn<int>("installThrows");
    QTest::addColumn<bool>("retryFormatInvalid");
    QTest::addColumn<bool>("createFails");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("startThrows");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("crumbs");
    QTest::addColumn<int>("takesLeft");

    // One failed install is repaired within the same attempt by a reset and a second try with the
    // format read again, so the attempt still ends in a recording.
    QTest::newRow("install throws once") << 1 << false << false << true << false << true
        << QStringList{"armEngine installTap threw (busy) — reset+retry", "armEngine retry format sr=48000.0 ch=1",
                       "armEngine OK — recording"} << 1;
    // The second failure ends the attempt, and no take file may stay behind from it.
    QTest::newRow("install throws twice") << 2 << false << false << true << false << false
        << QStringList{"armEngine BAIL installTap retry failed: busy"} << 0;
    // The format is read again before the second install. Here it has become 0 Hz with 0 channels,
    // which counts as "not ready" and leads to the soft kind of retry.
    QTest::newRow("install throws, format gone") << 1 << true << false << true << false << false
        << QStringList{"armEngine retry format sr=0.0 ch=0"} << 0;
    // A writer that cannot create its file fails the attempt although the capture itself works.
    QTest::newRow("create fails") << 0 << false << true << true << false << false
        << QStringList{"armEngine BAIL AVAudioFile error: disk full"} << 0;
    // Start reports no error here but the capture is not running, and that is a failure. The next
    // row is the reverse: start throws, yet the capture runs and the take goes on. The running
    // state decides, not the exception.
    QTest::newRow("not running") << 0 << false << false << false << false << false
        << QStringList{"armEngine BAIL engine.start failed: not running"} << 0;
    QTest::newRow("start throws, runs") << 0 << false << false << true << true << true
        << QStringList{"armEngine OK — recording"} << 1;
}

void TstVoice::armAttempts()
{
    QFETCH(int, installThrows);
    QFETCH(bool, retryFormatInvalid);
    QFETCH(bool, createFails);
    QFETCH(bool, runs);
    QFETCH(bool, startThrows);
    QFETCH(bool, ok);
    QFETCH(QStringList, crumbs);
    QFETCH(int, takesLeft);

    Rig rig;
    rig.capture->installThrows = installThrows;
    // The first reading of the format is good and the following two are not, so the input
    // disappears between the failed install and its repetition.
    if (retryFormatInvalid)
        rig.capture->formatQueue = {{48000, 1}, {0, 0}, {0, 0}};
    if (createFails)
        rig.log->createError = QStringLiteral("disk full");
    rig.capture->runsAfterStart = runs;
    rig.capture->startThrows = startThrows;

    rig.recorder->start();
    // The recorder counts as recording from the call to start, before a take exists, so the state
    // alone does not prove that sound is being captured.
    QVERIFY(rig.recorder->isRecording());
    QCOMPARE(rig.capture->installs, 0);  // arming comes after start returns
    rig.advance(0ms);
    const QStringList trail = trailTexts();
    // Looks for each line somewhere in the trail, not for the whole trail; on failure the message
    // shows what was written instead.
    for (const QString &crumb : crumbs)
        QVERIFY2(trail.contains(crumb), qPrintable(crumb + QStringLiteral("\n") + trail.join(u'\n')));
    QCOMPARE(rig.capture->running, ok);
    QCOMPARE(rig.takes().size(), takesLeft);
    if (ok) {
        QVERIFY(rig.recorder->takePath().startsWith(rig.folder.path()));
        QCOMPARE(rig.recorder->observerCount(), 1);
    } else {
        QVERIFY(rig.recorder->takePath().isEmpty());
        // A tap left in place after a failed attempt could still deliver buffers, or make the next
        // install fail.
        QVERIFY(!rig.capture->tap);
        if (retryFormatInvalid)  // invalidFormat: a soft retry, no hard reset
            QVERIFY(trail.last().endsWith(QStringLiteral(": format not ready — soft retry")));
        else
            QVERIFY(trail.last().endsWith(QStringLiteral(" failed — hard-reset audio + retry")));
    }
    // Cancelling has to delete the take of a successful row and stop the pending retry of a failed
    // one.
    rig.recorder->cancel();
    QVERIFY(rig.takes().isEmpty());
}

void TstVoice::retriesAndGiveUp()
{
    Rig rig;
    rig.capture->startError = QStringLiteral("device busy");
    rig.capture->runsAfterStart = false;
    // release passes the recorder on without deleting it, so ~Rig finds an empty pointer. voice is
    // declared after rig and is destroyed first, while the virtual clock is still installed.
    VoiceRecording voice(rig.recorder.release());
    AudioRecorder *recorder = voice.recorder();
    int gaveUp = 0;
    // VoiceRecording has already set its own handler. It is kept and called from the counting one,
    // because replacing it would leave the chat marked as active after the give-up.
    auto inner = recorder->onArmGaveUp;
    recorder->onArmGaveUp = [&] {
        ++gaveUp;
        inner();
    };
    const qint64 t0 = rig.timing.elapsedMs();

    voice.begin(10002, QStringLiteral("bob"));
    QCOMPARE(voice.activeChatId(), std::optional<qint64>(10002));
    QCOMPARE(Defaults::standard().string(QStringLiteral("crashActivity")), QStringLiteral("enregistrement vocal"));
    // A second begin changes nothing and writes nothing.
    const int trailBefore = CrashLog::trail().size();
    // While a recording is active another begin is ignored: the title stays that of the first chat
    // and the trail does not grow.
    voice.begin(10003, QStringLiteral("Team"));
    QCOMPARE(voice.title(), QStringLiteral("bob"));
    QCOMPARE(CrashLog::trail().size(), trailBefore);

    // One millisecond before the last attempt the recording still counts as active; the next
    // millisecond completes it at 900 ms.
    rig.advance(899ms);
    QCOMPARE(gaveUp, 0);
    QVERIFY(voice.activeChatId());
    rig.advance(1ms);
    QCOMPARE(gaveUp, 1);
    QVERIFY(!voice.activeChatId());
    QVERIFY(!recorder->isRecording());
    QList<qint64> at;
    for (qint64 t : rig.capture->startTimes)
        at << t - t0;
    // Four attempts, 300 ms apart. The fourth failure gives up at once and does not wait for
    // another interval.
    QCOMPARE(at, (QList<qint64>{0, 300, 600, 900}));
    // The activity mark set by begin must go with the recording, or a later crash would be put
    // down to a recording that had ended.
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    QVERIFY(rig.takes().isEmpty());

    QStringList expected;
    // The whole trail in order: five lines for each attempt, a retry line after the first three,
    // and "gave up" in place of the fourth, 4 * 5 + 3 + 1 = 24 lines.
    for (int n = 1; n <= 4; ++n) {
        expected << "armEngine reset engine/tap (running=false)" << "armEngine format sr=48000.0 ch=1"
                 << "armEngine installTap…" << "armEngine engine.start…"
                 << "armEngine BAIL engine.start failed: device busy";
        if (n < 4)
            expected << QStringLiteral("armEngine attempt %1 failed — hard-reset audio + retry").arg(n);
    }
    expected << "armEngine gave up";
    QCOMPARE(trailTexts(), expected);

    // The 2.8 s check finds nothing to do: no second give-up.
    rig.advance(2000ms);
    QCOMPARE(gaveUp, 1);
    QVERIFY(!voice.activeChatId());
    // The title survives the end of the recording, while the active chat does not.
    QCOMPARE(voice.title(), QStringLiteral("bob"));
}

void TstVoice::softRetriesOnInvalidFormat()
{
    Rig rig;
    // A format of 0 Hz and 0 channels stands for an input that is not ready yet. It stays that way
    // for the whole test.
    rig.capture->format = {0, 0};
    int gaveUp = 0;
    rig.recorder->onArmGaveUp = [&] { ++gaveUp; };
    rig.recorder->start();
    rig.advance(0ms);
    // The soft retries come sooner than the hard ones: four attempts fit into 750 ms here, against
    // 900 ms when the start fails.
    rig.advance(749ms);
    QCOMPARE(gaveUp, 0);
    rig.advance(1ms);
    QCOMPARE(gaveUp, 1);
    const QStringList trail = trailTexts();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(trail.contains(QStringLiteral("armEngine attempt %1: format not ready — soft retry").arg(n)));
    QCOMPARE(trail.count(QStringLiteral("armEngine BAIL invalid format")), 4);
    // The format is checked before there are other steps, so no tap was installed and no file
    // created in any of the four attempts.
    QCOMPARE(rig.capture->installs, 0);
    QVERIFY(rig.log->created.isEmpty());
}

void TstVoice::stopRules_data()
{
    QTest::addColumn<int>("lengthMs");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("kept");
    // Both limits include their own value: 500 ms and 1500 bytes are kept, 400 ms and 1499 bytes
    // are dropped. Each row breaks one limit at most, so it shows which one applied.
    QTest::newRow("0.4 s") << 400 << 10000 << false;
    QTest::newRow("0.5 s") << 500 << 10000 << true;
    QTest::newRow("1499 bytes") << 2000 << 1499 << false;
    QTest::newRow("1500 bytes") << 2000 << 1500 << true;
}

void TstVoice::stopRules()
{
    QFETCH(int, lengthMs);
    QFETCH(int, bytes);
    QFETCH(bool, kept);
    Rig rig;
    rig.recorder->start();
    rig.advance(0ms);
    const QString path = rig.recorder->takePath();
    QVERIFY(!path.isEmpty());
    // "vm-" is 3 characters, a UUID with hyphens 36 and ".m4a" 4. The pattern in the next check
    // also asks for upper-case hex digits.
    QCOMPARE(QFileInfo(path).fileName().size(), 3 + 36 + 4);
    QVERIFY(QRegularExpression(QStringLiteral("^vm-[0-9A-F-]{36}\\.m4a$")).match(QFileInfo(path).fileName()).hasMatch());
    QCOMPARE(unixMode(path), 0600);
    // The real private folder is 0700.
    QCOMPARE(unixMode(VoiceFolder::path()), 0700);
    {
        QFile f(path);
        // The fake writer produces no sound data, so the test writes the wanted number of bytes
        // itself. The inner block closes the file, which puts the bytes on disk before stop
        // measures it.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    rig.advance(std::chrono::milliseconds(lengthMs));
    const auto take = rig.recorder->stop();
    QCOMPARE(bool(take), kept);
    // A take that is not returned must be deleted as well, since nobody else knows its path.
    QCOMPARE(QFile::exists(path), kept);
    QCOMPARE(rig.log->finished, 1);  // the file is complete before it is read
    if (take) {
        QCOMPARE(take->path, path);
        QCOMPARE(take->data.size(), bytes);
        QVERIFY(!take->transcript);
    }
    // After stop the recorder is back at its starting state, without a path or observer, whether
    // the take was kept or not.
    QVERIFY(rig.recorder->takePath().isEmpty());
    QVERIFY(!rig.recorder->isRecording());
    QCOMPARE(rig.recorder->observerCount(), 0);

    // Nothing armed: none, nothing deleted.
    Rig idle;
    QVERIFY(!idle.recorder->stop());
}

void TstVoice::tickAndTapLevels()
{
    Rig rig;
    rig.recorder->start();
    QCOMPARE(rig.recorder->elapsed(), 0.0);
    rig.advance(0ms);
    rig.capture->feed(2048, 0.1f);
    // The tap hands the level over through the event loop, so it is not visible until the posted
    // call has run.
    QCoreApplication::processEvents();
    QVERIFY(std::abs(rig.recorder->level() - 35.f / 55.f) < 1e-4);
    // The bar list is fed by a 100 ms tick and not by the buffers: the list stays at 40 values, a
    // new one enters at the end and the oldest drops out.
    rig.advance(100ms);
    QList<qreal> levels = rig.recorder->levels();
    QCOMPARE(levels.size(), 40);
    QVERIFY(std::abs(levels.last() - 35.0 / 55.0) < 1e-4);
    QCOMPARE(rig.recorder->elapsed(), 0.1);
    rig.capture->feed(2048, 0.f);
    QCoreApplication::processEvents();
    rig.advance(100ms);
    levels = rig.recorder->levels();
    QCOMPARE(levels.size(), 40);
    // Silence after 35/55 is damped to 0.8 of that value by smoothLevel, and the previous bar has
    // moved to position 38.
    QVERIFY(std::abs(levels.last() - 0.8 * 35.0 / 55.0) < 1e-4);
    QVERIFY(std::abs(levels[38] - 35.0 / 55.0) < 1e-4);
    QCOMPARE(rig.log->buffers, 2);

    // Two registrations leave one observer.
    rig.recorder->registerAudioObservers();
    rig.recorder->registerAudioObservers();
    QCOMPARE(rig.recorder->observerCount(), 1);

    rig.recorder->cancel();
    QCOMPARE(rig.recorder->level(), 0.f);
    // The list is reset to 40 zeros, not emptied, so its length stays the same between takes.
    QCOMPARE(rig.recorder->levels(), QList<qreal>(40, 0.0));
    QVERIFY(rig.takes().isEmpty());

    // A level the tap posted just before the end arrives after it: the next take
    // starts from zero, not from the last one's sound.
    rig.recorder->start();
    rig.advance(0ms);
    rig.capture->feed(2048, 0.5f);
    // A copy of the tap taken while it is installed, since cancel removes it from the capture.
    // Calling the copy afterwards imitates a buffer that was already on its way.
    AudioCapture::Tap lateTap = rig.capture->tap;
    rig.recorder->cancel();
    // The temporary vector lives until the end of this statement, so its data pointer is valid
    // during the call. The tap must not keep the pointer.
    lateTap(AudioBuffer{std::vector<float>(2048, 0.5f).data(), 2048, 48000, 1});
    QCoreApplication::processEvents();
    QCOMPARE(rig.recorder->level(), 0.f);
    rig.recorder->start();
    rig.advance(0ms);
    rig.advance(100ms);
    QCOMPARE(rig.recorder->levels(), QList<qreal>(40, 0.0));
    rig.recorder->cancel();
}

void TstVoice::recoveryKeepsRecording()
{
    Rig rig;
    rig.recorder->start();
    rig.advance(0ms);
    rig.capture->feed(2048, 0.2f);

    // Onto another format: the recovery succeeds and buffers are converted into the same file.
    rig.capture->changeTo({44100, 2});
    // The change is reported through the event loop, so the recovery runs here and not inside
    // changeTo.
    QCoreApplication::processEvents();
    QStringList trail = trailTexts();
    QVERIFY(trail.contains(QStringLiteral("recorder recover (configChange) running=true")));
    QCOMPARE(trail.last(), QStringLiteral("recorder recover OK — recording"));
    QVERIFY(rig.recorder->isRecording());
    rig.capture->feed(2048, 0.2f);
    // Both buffers went to the same writer, and just the second needed converting because the file
    // keeps the 48000 Hz mono format it was created with.
    QCOMPARE(rig.log->buffers, 2);
    QCOMPARE(rig.log->convertedBuffers, 1);

    // The input goes away: only the breadcrumb; the recording goes on.
    rig.capture->changeTo({0, 0});
    QCoreApplication::processEvents();
    QCOMPARE(trailTexts().last(), QStringLiteral("recorder recover BAIL invalid format"));
    // A failed recovery does not end the take: what was recorded before the input vanished can
    // still be stopped and kept.
    QVERIFY(rig.recorder->isRecording());
    rig.advance(1000ms);
    const auto take = rig.recorder->stop();
    QVERIFY(!take);  // the fake file is empty: dropped under the size threshold
    QVERIFY(rig.takes().isEmpty());

    // A change after the stop does nothing.
    const int size = CrashLog::trail().size();
    rig.capture->changeTo({48000, 1});
    QCoreApplication::processEvents();
    // An unchanged trail shows that the recorder no longer listens for changes once it has
    // stopped.
    QCOMPARE(CrashLog::trail().size(), size);
}

void TstVoice::cancelDuringRetryWaitDoesNothingMore()
{
    Rig rig;
    rig.capture->runsAfterStart = false;
    int gaveUp = 0;
    rig.recorder->onArmGaveUp = [&] { ++gaveUp; };
    rig.recorder->start();
    rig.advance(0ms);
    // The first attempt has failed and its retry is waiting when cancel is called.
    QCOMPARE(rig.capture->starts, 1);
    rig.recorder->cancel();
    rig.recorder->start();  // a new recording: the old retry must not arm it twice
    rig.advance(0ms);
    rig.advance(300ms);
    // One start before the cancel, one for the new recording and one for its own retry at 300 ms.
    // Had the old retry survived, it would be due at the same moment and make four.
    QCOMPARE(rig.capture->starts, 3);
    rig.recorder->cancel();
    rig.advance(2000ms);
    // After the second cancel two more seconds pass without a start, and without the give-up that
    // the remaining attempts would have led to.
    QCOMPARE(rig.capture->starts, 3);
    QCOMPARE(gaveUp, 0);
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
}

void TstVoice::recordingStateBeginSendCancel()
{
    Rig rig;
    VoiceRecording voice(rig.recorder.release());
    // Send while idle does nothing.
    voice.finishAndSend();
    QVERIFY(!voice.activeChatId());

    // A 0.3 s take: dropped, no file left.
    voice.begin(10002, QStringLiteral("bob"));
    rig.advance(0ms);
    QCOMPARE(rig.takes().size(), 1);
    // 300 ms is below the 500 ms limit, so finishing drops the take, yet it must clear the active
    // chat just as a sent one does.
    rig.advance(300ms);
    voice.finishAndSend();
    QVERIFY(!voice.activeChatId());
    QVERIFY(rig.takes().isEmpty());

    // A kept take with no store: its file is removed rather than left behind.
    voice.begin(10002, QStringLiteral("bob"));
    rig.advance(0ms);
    {
        QFile f(voice.recorder()->takePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4000 bytes and 2 s pass both limits, so stop returns this take. That is the case where
        // the file would remain if nobody removed it after the sending step.
        f.write(QByteArray(4000, 'x'));
    }
    rig.advance(2000ms);
    voice.finishAndSend();
    QVERIFY(rig.takes().isEmpty());

    // Cancel: cleared, file gone, activity mark gone, title kept.
    voice.begin(10004, QStringLiteral("carol"));
    rig.advance(0ms);
    QCOMPARE(rig.takes().size(), 1);
    // Cancelling deletes the file without asking about its length, unlike finishing.
    voice.cancel();
    QVERIFY(!voice.activeChatId());
    QVERIFY(rig.takes().isEmpty());
    QVERIFY(!Defaults::standard().contains(QStringLiteral("crashActivity")));
    QCOMPARE(voice.title(), QStringLiteral("carol"));
}

void TstVoice::aacWriterWritesM4a()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vm-take.m4a"));
    FfmpegAacWriter writer;
    // create returns an error text or nothing, so the negation means success.
    QVERIFY(!writer.create(path, {48000, 1}));
    QCOMPARE(unixMode(path), 0600);
    const std::vector<float> samples = tone(48000, 1, 3.0);
    // Fed in blocks as a capture would deliver them: 144000 samples make 70 blocks of 2048 and a
    // last one of 640, so a short final block must be written too.
    for (size_t off = 0; off < samples.size(); off += 2048) {
        const int frames = int(std::min<size_t>(2048, samples.size() - off));
        QVERIFY(writer.write({samples.data() + off, frames, 48000, 1}));
    }
    // finish completes the MP4 file; the size, header and duration checks below need it to have
    // run.
    writer.finish();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(12);
    // An MP4 file starts with a box whose type stands after its 4-byte length, hence bytes 4 to 7.
    QCOMPARE(head.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(f.size() >= 1500);
    const FileInfo info = probe(path);
    QCOMPARE(info.codec, QStringLiteral("aac"));
    QCOMPARE(info.rate, 48000);
    QCOMPARE(info.channels, 1);
    // The length is given some room because AAC is coded in whole frames of samples and does not
    // end exactly at 3 s.
    QVERIFY2(info.seconds > 2.9 && info.seconds < 3.1, qPrintable(QString::number(info.seconds)));
}

void TstVoice::aacWriterConvertsOtherFormats()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vm-mixed.m4a"));
    FfmpegAacWriter writer;
    QVERIFY(!writer.create(path, {48000, 1}));
    const std::vector<float> first = tone(48000, 1, 1.0);
    // A whole second in one call, far more than an AAC frame holds, so the writer has to split
    // large buffers itself.
    QVERIFY(writer.write({first.data(), 48000, 48000, 1}));
    const std::vector<float> second = tone(44100, 2, 2.0);
    // off counts floats, not frames: 4096 floats are 2048 stereo frames, which is why the length
    // is halved for the frame count.
    for (size_t off = 0; off < second.size(); off += 4096)
        QVERIFY(writer.write({second.data() + off, int(std::min<size_t>(4096, second.size() - off) / 2), 44100, 2}));
    writer.finish();
    const FileInfo info = probe(path);
    QCOMPARE(info.rate, 48000);
    QCOMPARE(info.channels, 1);
    // The lower bound tells resampling from mere copying: 88200 frames played at 48000 Hz last
    // 1.84 s, which with the first second makes 2.84 s and falls short of 2.85.
    QVERIFY2(info.seconds > 2.85 && info.seconds < 3.1, qPrintable(QString::number(info.seconds)));
}

void TstVoice::aacWriterRefusesBadRate()
{
    QTemporaryDir dir;
    FfmpegAacWriter writer;
    // 1234 Hz is not an AAC sample rate. The error must carry some text, because the recorder puts
    // it into the crash trail.
    const auto err = writer.create(dir.filePath(QStringLiteral("a.m4a")), {1234, 1});
    QVERIFY(err && !err->isEmpty());
    // The same writer is used again after a failed create, so the first failure may not leave it
    // in a state that blocks the second call.
    const auto err2 = writer.create(dir.filePath(QStringLiteral("no/such/folder/a.m4a")), {48000, 1});
    QVERIFY(err2);
}

void TstVoice::transcriptWait()
{
    Timing timing;
    timing.setVirtual(true);
    Timing::install(&timing);
    {
        // The inner block destroys the waits before the clock is taken out below, so none of them
        // outlives the clock it runs on.
        TranscriptWait wait;
        wait.setCreatedAt(timing.now().addSecs(-10));
        QVERIFY(!wait.failed());
        // The wait ends 30 s after the message was created, not after the object was set up: 10 s
        // had passed already, so 19.999 s more is still waiting and 20 s is failed.
        timing.advance(19'999ms);
        QVERIFY(!wait.failed());
        timing.advance(1ms);
        QVERIFY(wait.failed());
        // A late transcript replaces the notice; an empty one counts as none.
        wait.setTranscript(QStringLiteral("hello"));
        QVERIFY(!wait.failed());
        wait.setTranscript(QString());
        // The deadline is already past, so taking the transcript away shows the failure at once
        // and does not start a new wait.
        QVERIFY(wait.failed());

        TranscriptWait old;
        // Created 40 s ago, beyond the 30 s limit, so it has failed from the beginning without a
        // timer having to fire.
        old.setCreatedAt(timing.now().addSecs(-40));
        QVERIFY(old.failed());

        TranscriptWait future;
        future.setCreatedAt(timing.now().addSecs(10));
        // A creation time 10 s ahead, as clocks that disagree can give, moves the end to 40 s from
        // now: 39 s is still waiting, 40 s is failed.
        timing.advance(39'000ms);
        QVERIFY(!future.failed());
        timing.advance(1000ms);
        QVERIFY(future.failed());
    }
    Timing::install(nullptr);
}

void TstVoice::permissionMappings()
{
    using R = PermissionBackend::Raw;
    using S = MacPermissions::Status;
    QCOMPARE(MacPermissions::map(R::NotDetermined), S::notDetermined);
    QCOMPARE(MacPermissions::map(R::Restricted), S::denied);
    QCOMPARE(MacPermissions::map(R::Denied), S::denied);
    QCOMPARE(MacPermissions::map(R::Authorized), S::granted);
    // Raw values without a counterpart become unknown and are not guessed to be denied.
    QCOMPARE(MacPermissions::map(R::Unlisted), S::unknown);
    QCOMPARE(MacPermissions::map(R::Provisional), S::unknown);
    // Notifications have a mapping of their own. Provisional is granted here but unknown in map,
    // and Restricted is unknown here but denied there, so the two functions cannot be exchanged.
    QCOMPARE(MacPermissions::mapNotif(R::Provisional), S::granted);
    QCOMPARE(MacPermissions::mapNotif(R::Ephemeral), S::granted);
    QCOMPARE(MacPermissions::mapNotif(R::Restricted), S::unknown);
    QCOMPARE(MacPermissions::mapNotif(R::NotDetermined), S::notDetermined);
    QVERIFY(!MacPermissions::fromId(QStringLiteral("camera")));
    QCOMPARE(MacPermissions::fromId(QStringLiteral("microphone")), MacPermissions::Perm::microphone);
    QCOMPARE(MacPermissions::allCases().first(), MacPermissions::Perm::microphone);
    QCOMPARE(MacPermissions::info(MacPermissions::Perm::notifications).icon, QStringLiteral("bell.fill"));
}

namespace {
// Records when the request has run to its end. A QCoro task starts at once and returns at its
// first real wait, so the caller can look at the state in between; done must stay valid until
// then.
QCoro::Task<> requestAndMark(MacPermissions *perms, bool *done)
{
    co_await perms->requestInitialIfNeeded();
    *done = true;
}
} // namespace

void TstVoice::firstRunRequest()
{
    TestSupport::TempSettings settings;
    Timing timing;
    timing.setVirtual(true);
    Timing::install(&timing);
    MacPermissions &perms = MacPermissions::shared();
    auto owned = std::make_unique<FakePermissions>();
    // The backend moves into perms in the next line, so this plain pointer is what the test uses
    // to read the recorded calls. It is valid until setBackend(nullptr).
    FakePermissions *fake = owned.get();
    perms.setBackend(std::move(owned));

    // Flag already true: nothing read, nothing asked.
    Defaults::standard().setValue(QString::fromLatin1(MacPermissions::kOnboardedKey), true);
    QCoro::waitFor(perms.requestInitialIfNeeded());
    QVERIFY(perms.status().isEmpty());
    QVERIFY(fake->calls.isEmpty());

    // Fresh: the flag is set before the prompt; a second call meanwhile asks nothing.
    Defaults::standard().remove(QString::fromLatin1(MacPermissions::kOnboardedKey));
    bool flagAtPrompt = false;
    // Runs inside the prompt and notes whether the flag was stored by then. If it were set
    // afterwards, a second request during the prompt would ask the user again.
    fake->onNotifPrompt = [&] {
        flagAtPrompt = Defaults::standard().boolean(QString::fromLatin1(MacPermissions::kOnboardedKey));
    };
    bool firstDone = false;
    // Returns with the first request suspended: the notification prompt has been reached but the
    // task is not done. The Task object is kept so that the request can be resumed.
    auto first = requestAndMark(&perms, &firstDone);
    QVERIFY(flagAtPrompt);
    QVERIFY(!firstDone);
    const int callsAtPrompt = fake->calls.size();
    QCoro::waitFor(perms.requestInitialIfNeeded());
    // The second request finishes although the first still waits, and it adds no call to the
    // backend.
    QCOMPARE(fake->calls.size(), callsAtPrompt);
    timing.advance(1000ms);
    QCoreApplication::processEvents();
    QVERIFY(firstDone);
    QVERIFY(fake->calls.contains(QStringLiteral("askNotif")));
    // The notification prompt comes before the microphone prompt, so the two are not put to the
    // user in the other order.
    QVERIFY(fake->calls.indexOf(QStringLiteral("askMic")) > fake->calls.indexOf(QStringLiteral("askNotif")));
    QCOMPARE(perms.status().value(MacPermissions::Perm::microphone), MacPermissions::Status::granted);
    // The refused notification does not stop the sequence: the microphone was still asked for and
    // granted.
    QCOMPARE(perms.status().value(MacPermissions::Perm::notifications), MacPermissions::Status::denied);

    // act on a granted permission opens its pane, then refreshes.
    fake->calls.clear();
    QCoro::waitFor(perms.act(MacPermissions::Perm::microphone));
    QCOMPARE(fake->calls.value(0), QStringLiteral("open ") + MacPermissions::info(MacPermissions::Perm::microphone).settingsURL);
    // After the pane is opened the status is read again, because the user may have changed it
    // there.
    QCOMPARE(fake->calls.value(1), QStringLiteral("micStatus"));

    // shared() outlives this test, so the fake and the clock must both be detached from it before
    // they go away.
    perms.setBackend(nullptr);
    Timing::install(nullptr);
}

// "Open Settings" runs the desktop's own page; where none is installed there is no pane.
void TstVoice::settingsPanes_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("microphone");     // program and arguments, "" none
    QTest::addColumn<QString>("notifications");
    const QStringList all{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"), QStringLiteral("pavucontrol")};
    QTest::newRow("GNOME") << "GNOME" << all << "gnome-control-center sound" << "gnome-control-center notifications";
    // The desktop variable can be a list separated by colons, and one matching part is enough.
    QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << all << "gnome-control-center sound"
                                    << "gnome-control-center notifications";
    QTest::newRow("KDE") << "KDE" << all << "systemsettings kcm_pulseaudio" << "systemsettings kcm_notifications";
    // The microphone falls back to pavucontrol, which handles sound alone, so for notifications
    // there is no substitute and no command.
    QTest::newRow("GNOME without its control centre") << "GNOME" << QStringList{QStringLiteral("pavucontrol")}
                                                      << "pavucontrol --tab=4" << "";
    // The other desktop's settings program is installed but is not used, since it belongs to GNOME
    // and this session is KDE.
    QTest::newRow("KDE without system settings") << "KDE" << QStringList{QStringLiteral("gnome-control-center")} << ""
                                                 << "";
    QTest::newRow("another desktop") << "XFCE" << all << "pavucontrol --tab=4" << "";
    QTest::newRow("no desktop, nothing installed") << "" << QStringList{} << "" << "";
}

void TstVoice::settingsPanes()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, installed);
    QFETCH(QString, microphone);
    QFETCH(QString, notifications);
    // Takes the place of the search on the PATH, so the table decides what is installed and the
    // machine's own programs have no influence.
    const auto has = [&installed](const QString &program) { return installed.contains(program); };
    using Pane = LinuxPermissionBackend::Pane;
    // The command is joined with blanks for the comparison; no command gives an empty text, as in
    // the table.
    QCOMPARE(LinuxPermissionBackend::settingsCommand(Pane::microphone, desktop, has).value_or(QStringList{}).join(' '),
             microphone);
    QCOMPARE(LinuxPermissionBackend::settingsCommand(Pane::notifications, desktop, has).value_or(QStringList{}).join(' '),
             notifications);
}

// The sound server's default source and its mute state: a real, unmuted input is granted.
void TstVoice::microphoneFromSoundServer_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("mute");
    // Stored as int, so the column needs no extra type registration for the enum.
    QTest::addColumn<int>("status");
    using S = MacPermissions::Status;
    QTest::newRow("input, unmuted") << "alsa_input.usb-mic" << "Mute: no" << int(S::granted);
    QTest::newRow("input, muted") << "alsa_input.usb-mic" << "Mute: yes" << int(S::denied);
    // An unknown mute state counts as denied: the microphone is granted when "Mute: no" was really
    // read, not when the reading failed.
    QTest::newRow("input, mute unread") << "alsa_input.usb-mic" << "" << int(S::denied);
    // A monitor source carries what an output plays and no microphone sound, so it is denied
    // although it is not muted.
    QTest::newRow("only an output's monitor") << "alsa_output.hdmi.monitor" << "Mute: no" << int(S::denied);
    QTest::newRow("no source") << "" << "" << int(S::denied);
}

void TstVoice::microphoneFromSoundServer()
{
    QFETCH(QString, source);
    QFETCH(QString, mute);
    QFETCH(int, status);
    // Goes through map as well, so the row tests the status the user finally sees and not just the
    // raw value.
    QCOMPARE(int(MacPermissions::map(LinuxPermissionBackend::microphoneFrom(source, mute))), status);
}

// "Open Settings" starts the page found on the PATH; with none there is no pane.
void TstVoice::openSettingsRunsTheDesktopsPage()
{
    QTemporaryDir bin;
    const QString stand = bin.filePath(QStringLiteral("pavucontrol"));
    {
        QFile f(stand);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A small script in place of the real program. It writes its arguments to a file named
        // after itself with ".ran" added, which is how the test learns what was started.
        f.write("#!/bin/sh\necho \"$@\" > \"$0.ran\"\n");
    }
    // The search on the PATH looks for executable files, so without the execute bit the script
    // would not be found.
    QVERIFY(QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString mic = MacPermissions::info(MacPermissions::Perm::microphone).settingsURL;
    const QString notif = MacPermissions::info(MacPermissions::Perm::notifications).settingsURL;
    TestSupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    {
        // The PATH now holds the temporary folder alone, so an installed pavucontrol cannot be
        // started by mistake.
        TestSupport::ScopedEnv path("PATH", bin.path().toUtf8());
        LinuxPermissionBackend backend;
        QVERIFY(backend.hasSettingsPane(mic));
        QVERIFY(!backend.hasSettingsPane(notif));
        backend.openSettings(mic);
        // The program runs as a process of its own, so its file appears some time after
        // openSettings returns; the macro keeps checking until it does.
        QTRY_VERIFY(QFile::exists(stand + QStringLiteral(".ran")));
        QFile ran(stand + QStringLiteral(".ran"));
        QVERIFY(ran.open(QIODevice::ReadOnly));
        QCOMPARE(ran.readAll().trimmed(), QByteArray("--tab=4"));
    }
    QTemporaryDir empty;
    // The same desktop with an empty folder as PATH: with no program to run, the backend must
    // report that there is no pane.
    TestSupport::ScopedEnv path("PATH", empty.path().toUtf8());
    LinuxPermissionBackend backend;
    QVERIFY(!backend.hasSettingsPane(mic));
}

// Timers and posted calls need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TstVoice)
#include "tst_voice.moc"
