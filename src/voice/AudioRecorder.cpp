/*
 * Runs a voice take from start to file: start() sets the recording state and clock at once, then
 * armEngine() tries to bring up the input, the tap and the writer, with a few retries. Once armed,
 * the tap writes buffers on the capture's thread and posts levels to the main thread, where tick()
 * shifts them into the bars. The writer slot is the state both threads share, guarded by its
 * mutex. stop() turns the file into a take or a reason for dropping it, and cancel() discards it.
 * Session and timer numbers make callbacks left from an earlier recording do nothing.
 */
#include "AudioRecorder.h"

#include "FfmpegAacWriter.h"
#include "QtAudioCapture.h"
#include "VoiceFolder.h"
#include "VoiceText.h"
#include "util/CrashReporter.h"
#include "util/Timing.h"

#include <QDir>
#include <QFile>
#include <QUuid>

using namespace std::chrono_literals;

namespace {
const QString kActivity = QStringLiteral("enregistrement vocal");

QString formatText(const AudioFormat &f)
{
    return QStringLiteral("sr=%1 ch=%2").arg(VoiceText::sampleRateText(f.sampleRate)).arg(f.channels);
}
} // namespace

// The writer and the folder come as functions because each arm attempt makes a new writer and asks
// for the folder again.
AudioRecorder::AudioRecorder(std::unique_ptr<AudioCapture> capture, AacWriterFactory writers,
                             std::function<QString()> folder, QObject *parent)
    : QObject(parent), m_capture(std::move(capture)), m_writers(std::move(writers)), m_folder(std::move(folder))
{
}

AudioRecorder::AudioRecorder(QObject *parent)
    : AudioRecorder(std::make_unique<QtAudioCapture>(), [] { return std::make_unique<FfmpegAacWriter>(); },
                    [] { return VoiceFolder::path(); }, parent)
{
}

AudioRecorder::~AudioRecorder()
{
    // No tap call may run once the recorder is gone.
    removeAudioObservers();
    if (m_capture) {
        m_capture->removeTap();
        m_capture->stop();
    }
    // Comes after the tap is removed and the capture stopped, so the file is finished with no more
    // input on its way.
    releaseWriter();
}

void AudioRecorder::setRecording(bool on)
{
    if (m_isRecording == on)
        return;
    m_isRecording = on;
    emit isRecordingChanged();
}

void AudioRecorder::start(const QStringList &contextualStrings, bool liveTranscribe)
{
    Q_UNUSED(contextualStrings);
    if (m_isRecording)
        return;
    CrashLog::setActivity(kActivity, true);
    CrashLog::breadcrumb(QStringLiteral("recorder.start liveTranscribe=") + QString::fromLatin1(liveTranscribe ? "true" : "false"));
    setRecording(true);
    m_startedAt = Timing::instance().elapsedMs();
    if (m_elapsed != 0) {
        m_elapsed = 0;
        emit elapsedChanged();
    }
    // A new number ends any tick chain still pending from an earlier recording, which would
    // otherwise run beside this one.
    ++m_timerGen;
    m_timerRunning = true;
    scheduleTick(m_timerGen);
    const quint64 session = ++m_session;
    // Arming waits for a later turn, so the caller sees isRecording before any audio work begins.
    // The session travels with the call: after a quick stop and start, the first recording's
    // arming finds a newer number and returns.
    Timing::instance().singleShot(0ms, this, [this, session] { armEngine(1, session); });
}

// Each shot schedules the next one only after its tick, and the chain ends by itself when the
// clock stops or its number is outdated.
void AudioRecorder::scheduleTick(quint64 timerGen)
{
    Timing::instance().singleShot(100ms, this, [this, timerGen] {
        if (timerGen != m_timerGen || !m_timerRunning)
            return;
        tick();
        scheduleTick(timerGen);
    });
}

void AudioRecorder::tick()
{
    if (!m_startedAt)
        return;
    // Taken from the start time instead of counting ticks, so late timer shots add no drift.
    m_elapsed = double(Timing::instance().elapsedMs() - *m_startedAt) / 1000.0;
    emit elapsedChanged();
    // One out and one in keeps the list at kLevelCount: 40 levels at 100 ms each show about the
    // last four seconds.
    m_levels.removeFirst();
    m_levels.append(m_level);
    emit levelsChanged();
}

// Makes up to four attempts per recording. An input without a usable format only gets 250 ms to
// become ready; any other failure resets the audio first and waits 300 ms. Four format failures
// therefore spend 3 * 250 = 750 ms waiting before armGaveUp().
void AudioRecorder::armEngine(int attempt, quint64 session)
{
    if (!m_isRecording || session != m_session)
        return;
    const ArmResult result = attemptArm();
    if (result == ArmResult::ok)
        return;
    if (attempt >= 4 || !m_isRecording) {
        armGaveUp();
        return;
    }
    if (result == ArmResult::invalidFormat) {
        CrashLog::breadcrumb(QStringLiteral("armEngine attempt %1: format not ready — soft retry").arg(attempt));
        Timing::instance().singleShot(250ms, this, [this, attempt, session] { armEngine(attempt + 1, session); });
    } else {
        CrashLog::breadcrumb(QStringLiteral("armEngine attempt %1 failed — hard-reset audio + retry").arg(attempt));
        hardResetAudio();
        Timing::instance().singleShot(300ms, this, [this, attempt, session] { armEngine(attempt + 1, session); });
    }
}

// Returns the recorder to idle and calls the callback last, so that a handler sees isRecording
// false and can call start() again.
void AudioRecorder::armGaveUp()
{
    CrashLog::breadcrumb(QStringLiteral("armEngine gave up"));
    CrashLog::setActivity(kActivity, false);
    hardResetAudio();
    m_timerRunning = false;
    ++m_timerGen;
    m_startedAt.reset();
    setRecording(false);
    if (onArmGaveUp)
        onArmGaveUp();
}

AudioCapture::Tap AudioRecorder::makeTap()
{
    // The tap holds only the shared writer slot; the recorder removes the tap
    // before it goes, so `this` is never used after that.
    std::shared_ptr<TapState> state = m_tap;
    const quint64 session = m_session;
    return [this, state, session](const AudioBuffer &buffer) {
        {
            // The lock is held for the whole write, so releaseWriter() cannot take the writer away
            // in the middle of a buffer. Once the slot is empty, later buffers are no longer
            // written.
            std::lock_guard lock(state->mutex);
            if (state->writer) {
                AacFileWriter *writer = state->writer.get();
                ExceptionCatcher::tryBlock([&] { writer->write(buffer); });  // a lost buffer is ignored
            }
        }
        if (!buffer.samples || buffer.frames <= 0)
            return;
        const float value = VoiceText::bufferLevel(buffer.samples, buffer.frames, buffer.channels);
        // Level members belong to the main thread, so the value is posted there, tagged with the
        // session in which this tap was made.
        QMetaObject::invokeMethod(this, [this, value, session] { handOverLevel(value, session); }, Qt::QueuedConnection);
    };
}

// Sets up one attempt in the order tap, writer, engine, and undoes its own steps when one fails.
// ok means the engine runs and the input observer is in place.
AudioRecorder::ArmResult AudioRecorder::attemptArm()
{
    AudioCapture &cap = *m_capture;
    CrashLog::breadcrumb(QStringLiteral("armEngine reset engine/tap (running=%1)")
                             .arg(QString::fromLatin1(cap.isRunning() ? "true" : "false")));
    if (cap.isRunning())
        cap.stop();
    cap.removeTap();
    // A fresh UUID for each attempt keeps a retry from writing to the file of an earlier one.
    const QString path = QDir(m_folder()).filePath(
        QStringLiteral("vm-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a"));
    if (!m_liveTranscript.isEmpty()) {
        m_liveTranscript.clear();
        emit liveTranscriptChanged();
    }
    // Not const: a reset below can change the input's format, and both the tap and the writer must
    // get the one read last.
    AudioFormat format = cap.inputFormat();
    CrashLog::breadcrumb(QStringLiteral("armEngine format ") + formatText(format));
    if (!format.isValid()) {
        CrashLog::breadcrumb(QStringLiteral("armEngine BAIL invalid format"));
        return ArmResult::invalidFormat;
    }
    m_tapBlock = makeTap();
    CrashLog::breadcrumb(QStringLiteral("armEngine installTap…"));
    ExceptionCatcher::Error error;
    bool installed = ExceptionCatcher::tryBlock([&] { cap.installTap(kTapFrames, format, m_tapBlock); }, &error);
    if (!installed) {
        CrashLog::breadcrumb(QStringLiteral("armEngine installTap threw (%1) — reset+retry").arg(error.description));
        // One retry within the same attempt: the reset drops the engine's old state, and the
        // format is read anew before the tap is installed again.
        cap.removeTap();
        cap.reset();
        format = cap.inputFormat();
        CrashLog::breadcrumb(QStringLiteral("armEngine retry format ") + formatText(format));
        if (format.isValid()) {
            installed = ExceptionCatcher::tryBlock([&] { cap.installTap(kTapFrames, format, m_tapBlock); }, &error);
            if (!installed)
                CrashLog::breadcrumb(QStringLiteral("armEngine BAIL installTap retry failed: ") + error.description);
        }
    }
    if (!installed) {
        cap.removeTap();
        // The format is asked once more to choose the retry: still valid means the hard reset,
        // invalid means only waiting for the input.
        return cap.inputFormat().isValid() ? ArmResult::failed : ArmResult::invalidFormat;
    }

    std::unique_ptr<AacFileWriter> writer = m_writers();
    if (const auto err = writer->create(path, format)) {
        CrashLog::breadcrumb(QStringLiteral("armEngine BAIL AVAudioFile error: ") + *err);
        // m_url is not set yet, so deleteTakeFile() would not find this file.
        QFile::remove(path);  // a half-made file of ours
        releaseWriter();
        cap.removeTap();
        return ArmResult::failed;
    }
    {
        // The slot is filled under the lock because the tap reads it on the capture's thread.
        std::lock_guard lock(m_tap->mutex);
        m_tap->writer = std::move(writer);
    }
    m_url = path;

    CrashLog::breadcrumb(QStringLiteral("armEngine engine.start…"));
    cap.prepare();
    std::optional<QString> startError;
    if (!ExceptionCatcher::tryBlock([&] { startError = cap.start(); }, &error))
        startError = error.description;
    // Whether the engine runs decides success; the error from start() or the exception only feeds
    // the log.
    if (!cap.isRunning()) {
        CrashLog::breadcrumb(QStringLiteral("armEngine BAIL engine.start failed: ")
                             + startError.value_or(QStringLiteral("not running")));
        cap.removeTap();
        releaseWriter();
        deleteTakeFile();
        return ArmResult::failed;
    }
    CrashLog::breadcrumb(QStringLiteral("armEngine OK — recording"));
    registerAudioObservers();
    return ArmResult::ok;
}

void AudioRecorder::handOverLevel(float value, quint64 session)
{
    // A level posted just before a stop or cancel arrives after the meters were
    // zeroed: it belongs to a take that is over and must not show in the next one.
    if (!m_isRecording || session != m_session)
        return;
    // Smoothing continues from the previous smoothed value, and an unchanged result sends no
    // signal.
    m_smoothedLevel = VoiceText::smoothLevel(m_smoothedLevel, value);
    if (m_level == m_smoothedLevel)
        return;
    m_level = m_smoothedLevel;
    emit levelChanged();
}

// Takes the writer out under the lock but finishes it outside, so the capture's thread never waits
// while the file is completed. A second call finds the slot empty and does nothing, which lets the
// cleanup paths call it freely.
void AudioRecorder::releaseWriter()
{
    std::unique_ptr<AacFileWriter> writer;
    {
        std::lock_guard lock(m_tap->mutex);
        writer = std::move(m_tap->writer);
    }
    if (writer)
        writer->finish();
}

// Callers release the writer first, so the file is no longer being written when it is removed.
// Without a take it does nothing.
void AudioRecorder::deleteTakeFile()
{
    if (!m_url.isEmpty())
        QFile::remove(m_url);
    m_url.clear();
}

void AudioRecorder::hardResetAudio()
{
    // Goes first, so that changes caused by the stop and reset below do not call for a recovery.
    removeAudioObservers();
    m_capture->removeTap();
    if (m_capture->isRunning())
        m_capture->stop();
    m_capture->reset();
    releaseWriter();
    deleteTakeFile();
}

void AudioRecorder::registerAudioObservers()
{
    // A second connection would run the recovery twice for one change.
    if (m_observer)
        return;
    m_observer = connect(m_capture.get(), &AudioCapture::configurationChanged, this, [this] {
        // The recovery runs after the notification has been handled.
        QMetaObject::invokeMethod(this, [this] { recoverIfRecording(QStringLiteral("configChange")); },
                                  Qt::QueuedConnection);
    });
}

void AudioRecorder::removeAudioObservers()
{
    if (m_observer)
        disconnect(m_observer);
    m_observer = {};
}

// Restarts the input after a configuration change within the same take: the kept tap block still
// points to the same writer slot, so sound goes on into the same file. When a step fails, the
// recording state, clock and writer stay as they are, and stop() can still return what was written
// before.
void AudioRecorder::recoverIfRecording(const QString &reason)
{
    if (!m_isRecording || !m_tapBlock)
        return;
    AudioCapture &cap = *m_capture;
    CrashLog::breadcrumb(QStringLiteral("recorder recover (%1) running=%2").arg(reason, QString::fromLatin1(cap.isRunning() ? "true" : "false")));
    cap.removeTap();
    if (cap.isRunning())
        cap.stop();
    // Read again because the change may have brought another device or sample rate.
    const AudioFormat format = cap.inputFormat();
    if (!format.isValid()) {
        CrashLog::breadcrumb(QStringLiteral("recorder recover BAIL invalid format"));
        return;
    }
    ExceptionCatcher::Error error;
    if (!ExceptionCatcher::tryBlock([&] { cap.installTap(kTapFrames, format, m_tapBlock); }, &error)) {
        CrashLog::breadcrumb(QStringLiteral("recorder recover installTap threw: ") + error.description);
        cap.removeTap();
        return;
    }
    cap.prepare();
    std::optional<QString> startError;
    if (!ExceptionCatcher::tryBlock([&] { startError = cap.start(); }, &error))
        CrashLog::breadcrumb(QStringLiteral("recorder recover engine.start threw: ") + error.description);
    else if (startError)
        CrashLog::breadcrumb(QStringLiteral("recover start err ") + *startError);
    CrashLog::breadcrumb(QStringLiteral("recorder recover ")
                         + (cap.isRunning() ? QStringLiteral("OK — recording") : QStringLiteral("FAILED")));
}

// Ends the take in a fixed order: the input drains while tap and writer are still in place, then
// the tap goes, then the file is finished and read back.
std::optional<AudioRecorder::Take> AudioRecorder::stop()
{
    CrashLog::setActivity(kActivity, false);
    removeAudioObservers();
    m_timerRunning = false;
    ++m_timerGen;
    // Measured before the drain, so the time spent draining does not count towards the minimum
    // length.
    const qint64 lengthMs = m_startedAt ? Timing::instance().elapsedMs() - *m_startedAt : 0;
    m_startedAt.reset();
    // The sound heard up to this moment but still on its way from the input is
    // part of the take: the capture hands it over before it stops.
    if (m_capture->isRunning())
        m_capture->drainAndStop();
    m_capture->removeTap();
    releaseWriter();  // the file is complete from here on
    setRecording(false);
    resetLevels();
    const QString transcript = m_liveTranscript.trimmed();

    if (m_url.isEmpty()) {
        // With no file, the length tells the reason: 300 ms gives tooShort, 800 ms gives unarmed.
        m_lastDropped = lengthMs < kMinTakeMs ? Dropped::tooShort : Dropped::unarmed;
        return std::nullopt;
    }
    const QString path = m_url;
    // From here on the path belongs to this call: a later cancel() or hard reset cannot delete a
    // take that was returned.
    m_url.clear();
    // Exactly 500 ms is long enough.
    if (lengthMs < kMinTakeMs) {
        QFile::remove(path);
        m_lastDropped = Dropped::tooShort;
        return std::nullopt;
    }
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // A file that could not be opened leaves the data empty, so it also ends here as noAudio.
    if (data.size() < kMinTakeBytes) {
        QFile::remove(path);
        m_lastDropped = Dropped::noAudio;
        return std::nullopt;
    }
    m_lastDropped = Dropped::none;
    return Take{data, path, transcript.isEmpty() ? std::nullopt : std::optional<QString>(transcript)};
}

// Stops without draining, since the sound is thrown away. An arm attempt still pending finds
// isRecording false, or a newer session if another recording has begun, and returns.
void AudioRecorder::cancel()
{
    CrashLog::setActivity(kActivity, false);
    removeAudioObservers();
    m_timerRunning = false;
    ++m_timerGen;
    m_startedAt.reset();
    if (m_capture->isRunning())
        m_capture->stop();
    m_capture->removeTap();
    releaseWriter();
    deleteTakeFile();
    if (!m_liveTranscript.isEmpty()) {
        m_liveTranscript.clear();
        emit liveTranscriptChanged();
    }
    setRecording(false);
    resetLevels();
}

void AudioRecorder::resetLevels()
{
    // Cleared together with the shown level; otherwise the next take's smoothing would start from
    // the old loudness.
    m_smoothedLevel = 0;
    if (m_level != 0) {
        m_level = 0;
        emit levelChanged();
    }
    // fill() keeps the length, which tick() relies on when it removes the first entry.
    m_levels.fill(0.0);
    emit levelsChanged();
}
