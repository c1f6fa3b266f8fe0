// Records one voice message at a time from the default input into an AAC
// take and measures its level for the level bars. Main thread, except the
// input tap, which runs on the capture's thread and only writes the take and
// posts its level back.
#pragma once

#include "platform/AacFileWriter.h"
#include "platform/AudioCapture.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by VoiceRecording")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString liveTranscript READ liveTranscript NOTIFY liveTranscriptChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QList<qreal> levels READ levels NOTIFY levelsChanged)

public:
    static constexpr int kLevelCount = 40;
    static constexpr int kTapFrames = 2048;
    static constexpr qint64 kMinTakeMs = 500;
    static constexpr qint64 kMinTakeBytes = 1500;

    struct Take {
        QByteArray data;
        QString path;
        std::optional<QString> transcript;
    };

    // `folder` gives the private folder where takes are written.
    AudioRecorder(std::unique_ptr<AudioCapture> capture, AacWriterFactory writers,
                  std::function<QString()> folder, QObject *parent = nullptr);
    // The platform's capture, the FFmpeg writer and the private voice folder.
    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    bool isRecording() const { return m_isRecording; }
    double elapsed() const { return m_elapsed; }
    QString liveTranscript() const { return m_liveTranscript; }
    float level() const { return m_level; }
    QList<qreal> levels() const { return m_levels; }

    // Starts a recording unless one runs; arming follows after this returns.
    void start(const QStringList &contextualStrings = {}, bool liveTranscribe = false);
    // Why the last stop() gave no take.
    enum class Dropped {
        none,       // a take was returned
        unarmed,    // long enough, but nothing was armed yet: no file
        tooShort,   // under the minimum length
        noAudio,    // long enough, but the file is unreadable or too small to hold any sound
    };

    // Ends the recording; the take when it is long and large enough, else none
    // (its file deleted).
    std::optional<Take> stop();
    Dropped lastDropped() const { return m_lastDropped; }
    // Ends the recording and deletes the take.
    void cancel();

    // Called after the last arm attempt failed and the recorder reset itself.
    std::function<void()> onArmGaveUp;

    // The current take's file, or empty.
    QString takePath() const { return m_url; }
    AudioCapture *capture() const { return m_capture.get(); }
    // Installs the input-change observer unless one is installed.
    void registerAudioObservers();
    int observerCount() const { return m_observer ? 1 : 0; }

signals:
    void isRecordingChanged();
    void elapsedChanged();
    void liveTranscriptChanged();
    void levelChanged();
    void levelsChanged();

private:
    enum class ArmResult { ok, invalidFormat, failed };

    struct TapState {
        std::mutex mutex;
        std::unique_ptr<AacFileWriter> writer;
    };

    void tick();
    void scheduleTick(quint64 timerGen);
    void armEngine(int attempt, quint64 session);
    ArmResult attemptArm();
    void armGaveUp();
    void hardResetAudio();
    void removeAudioObservers();
    void recoverIfRecording(const QString &reason);
    void releaseWriter();
    void deleteTakeFile();
    void handOverLevel(float value, quint64 session);
    void resetLevels();
    void setRecording(bool on);
    AudioCapture::Tap makeTap();

    std::unique_ptr<AudioCapture> m_capture;
    AacWriterFactory m_writers;
    std::function<QString()> m_folder;
    std::shared_ptr<TapState> m_tap = std::make_shared<TapState>();

    bool m_isRecording = false;
    double m_elapsed = 0;
    QString m_liveTranscript;
    float m_level = 0;
    QList<qreal> m_levels = QList<qreal>(kLevelCount, 0.0);
    float m_smoothedLevel = 0;
    QString m_url;
    std::optional<qint64> m_startedAt;
    quint64 m_timerGen = 0;   // a tick of an older clock does nothing
    quint64 m_session = 0;    // a retry of an older recording does nothing
    bool m_timerRunning = false;
    AudioCapture::Tap m_tapBlock;
    Dropped m_lastDropped = Dropped::none;
    QMetaObject::Connection m_observer;
};
