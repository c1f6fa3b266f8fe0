// The app-wide recording state: which conversation is being recorded, its
// title, its one recorder, and a weak link to the store. One instance lives for the whole run;
// QML reaches it as the VoiceRecording singleton.
#pragma once

#include "AudioRecorder.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqml.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

class VoiceRecording : public QObject {
    Q_OBJECT
    // The conversation being recorded (undefined: none).
    Q_PROPERTY(QVariant activeChatId READ activeChatIdVariant NOTIFY activeChatIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(Store *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(AudioRecorder *recorder READ recorder CONSTANT)

public:
    // With the platform's recorder. There is no default constructor, so QML
    // takes the instance from create() rather than making one of its own.
    explicit VoiceRecording(QObject *parent);
    // With a recorder of the caller's (tests); the state takes ownership.
    explicit VoiceRecording(AudioRecorder *recorder, QObject *parent = nullptr);
    ~VoiceRecording() override;

    // The instance QML sees; main() and tests set it (the caller keeps ownership).
    static void setInstance(VoiceRecording *voice);
    static VoiceRecording *instance();

    std::optional<qint64> activeChatId() const { return m_activeChatId; }
    QVariant activeChatIdVariant() const { return m_activeChatId ? QVariant(*m_activeChatId) : QVariant(); }
    QString title() const { return m_title; }
    Store *store() const { return m_store; }
    AudioRecorder *recorder() const { return m_recorder; }
    void setStore(Store *store);

    // Starts recording a voice message for `chatId`.
    Q_INVOKABLE virtual void begin(qint64 chatId, const QString &title);
    // Stops and hands the recording to the store.
    Q_INVOKABLE virtual void finishAndSend(bool priority = false);
    // Stops and drops the recording.
    Q_INVOKABLE virtual void cancel();

signals:
    void activeChatIdChanged();
    void titleChanged();
    void storeChanged();

protected:
    void setActiveChatId(std::optional<qint64> chatId);
    void setTitle(const QString &title);

private:
    void clearIfNotRecording();
    void showMicrophoneError();

    AudioRecorder *m_recorder = nullptr;
    std::optional<qint64> m_activeChatId;
    QString m_title;
    QPointer<Store> m_store;
};

// The recording state as the QML singleton VoiceRecording (a foreign type, since
// VoiceRecording has a public constructor, which QML would prefer to create()).
struct VoiceRecordingForeign {
    Q_GADGET
    QML_FOREIGN(VoiceRecording)
    QML_NAMED_ELEMENT(VoiceRecording)
    QML_SINGLETON
public:
    static VoiceRecording *create(QQmlEngine *, QJSEngine *);
};
