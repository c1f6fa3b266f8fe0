#include "VoiceRecording.h"

#include <QDebug>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVoice, "velloran.voice")

namespace {
QPointer<VoiceRecording> &current()
{
    static QPointer<VoiceRecording> voice;
    return voice;
}
} // namespace

VoiceRecording::VoiceRecording(QObject *parent) : QObject(parent) {}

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
    qCDebug(lcVoice) << "voice recording is not available yet; begin" << chatId << title;
}

void VoiceRecording::finishAndSend(bool priority)
{
    qCDebug(lcVoice) << "voice recording is not available yet; send" << priority;
}

void VoiceRecording::cancel()
{
    qCDebug(lcVoice) << "voice recording is not available yet; cancel";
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
