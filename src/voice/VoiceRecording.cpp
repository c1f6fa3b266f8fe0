#include "VoiceRecording.h"

#include "util/CrashReporter.h"
#include "util/Localization.h"
#include "util/Timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QUrl>

using namespace std::chrono_literals;

namespace {
QPointer<VoiceRecording> &current()
{
    static QPointer<VoiceRecording> voice;
    return voice;
}
} // namespace

VoiceRecording::VoiceRecording(QObject *parent) : VoiceRecording(new AudioRecorder, parent) {}

VoiceRecording::VoiceRecording(AudioRecorder *recorder, QObject *parent) : QObject(parent), m_recorder(recorder)
{
    m_recorder->setParent(this);
    QPointer<VoiceRecording> self(this);
    m_recorder->onArmGaveUp = [self] {
        if (!self)
            return;
        self->setActiveChatId(std::nullopt);
        self->showMicrophoneError();
    };
    // An ordinary quit ends a recording as a cancel: no take left, no crash mark.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (m_activeChatId || m_recorder->isRecording())
                cancel();
        });
}

VoiceRecording::~VoiceRecording() = default;

void VoiceRecording::setInstance(VoiceRecording *voice)
{
    current() = voice;
    if (voice)
        QJSEngine::setObjectOwnership(voice, QJSEngine::CppOwnership);
}

VoiceRecording *VoiceRecording::instance()
{
    return current();
}

VoiceRecording *VoiceRecordingForeign::create(QQmlEngine *, QJSEngine *)
{
    VoiceRecording *voice = current();
    if (voice)
        QJSEngine::setObjectOwnership(voice, QJSEngine::CppOwnership);
    return voice;
}

void VoiceRecording::setStore(Store *store)
{
    // Set again after every rebuild of the window content; notifies only on change.
    if (m_store == store)
        return;
    m_store = store;
    emit storeChanged();
}

void VoiceRecording::begin(qint64 chatId, const QString &title)
{
    if (m_activeChatId || m_recorder->isRecording())
        return;
    CrashLog::breadcrumb(QStringLiteral("voice.begin chat=%1").arg(chatId));
    setTitle(title);
    m_recorder->start({}, false);
    setActiveChatId(chatId);
    clearIfNotRecording();
}

void VoiceRecording::clearIfNotRecording()
{
    Timing::instance().singleShot(2800ms, this, [this] {
        if (!m_recorder->isRecording())
            setActiveChatId(std::nullopt);
    });
}

void VoiceRecording::finishAndSend(bool priority)
{
    if (!m_activeChatId)
        return;
    const qint64 chatId = *m_activeChatId;
    setActiveChatId(std::nullopt);
    std::optional<AudioRecorder::Take> take = m_recorder->stop();
    if (!take) {
        // A quick tap on Send is no message. A take long enough to be one that
        // holds no sound (the input was not armed yet, or delivered nothing in
        // time) is not sent, and the user is told rather than left to think it went out.
        const AudioRecorder::Dropped why = m_recorder->lastDropped();
        if (why == AudioRecorder::Dropped::noAudio || why == AudioRecorder::Dropped::unarmed)
            showMicrophoneError();
        return;
    }
    QPointer<Store> store = m_store;
    if (!store) {
        // Nobody to send it: drop the take rather than leave it on disk.
        QFile::remove(take->path);
        return;
    }
    // The store removes the file on every path; the task outlives the recording.
    store->sendVoiceMessage(chatId, take->data, QUrl::fromLocalFile(take->path), take->transcript,
                            TranscriptionEngine::whisper, priority);
}

void VoiceRecording::showMicrophoneError()
{
    if (m_store)
        m_store->showToast(L(QStringLiteral("Microphone unavailable — try again")));
}

void VoiceRecording::cancel()
{
    setActiveChatId(std::nullopt);
    m_recorder->cancel();
}

void VoiceRecording::setActiveChatId(std::optional<qint64> chatId)
{
    if (m_activeChatId == chatId)
        return;
    m_activeChatId = chatId;
    emit activeChatIdChanged();
}

void VoiceRecording::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}
