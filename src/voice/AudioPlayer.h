// The one player of voice messages: at most one plays at a time. The audio is
// fetched through the pinned session into a private file and played from
// there; any failure or the end of the media returns to idle.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

class AudioFilePlayer;
class QQmlEngine;
class QJSEngine;

// What plays a local file; ends with `ended` (the end or an error).
class VoicePlayerBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play(const QString &localFile) = 0;
    virtual void stop() = 0;
signals:
    void ended();
};

// Plays through the audio module, loaded with the first play; without the
// module every play ends at once.
class QtVoicePlayerBackend : public VoicePlayerBackend {
    Q_OBJECT
public:
    explicit QtVoicePlayerBackend(QObject *parent = nullptr);
    ~QtVoicePlayerBackend() override;
    void play(const QString &localFile) override;
    void stop() override;

private:
    std::unique_ptr<AudioFilePlayer> m_player;
};

class AudioPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The message playing, or an empty URL.
    Q_PROPERTY(QUrl playingURL READ playingURL NOTIFY playingURLChanged)

public:
    static constexpr qint64 kMaxBytes = 50LL * 1024 * 1024;

    static AudioPlayer &shared();
    static AudioPlayer *create(QQmlEngine *, QJSEngine *);
    // Tests: another backend (the player keeps it).
    void setBackend(std::unique_ptr<VoicePlayerBackend> backend);

    QUrl playingURL() const { return m_playingURL; }
    // Plays `url`, or stops it when it is the one playing.
    Q_INVOKABLE void toggle(const QUrl &url);
    Q_INVOKABLE void stop();
    // The absolute address of an attachment ({kind, url, …}), or an empty URL.
    Q_INVOKABLE QUrl mediaURL(const QVariantMap &media) const;

signals:
    void playingURLChanged();

private:
    AudioPlayer();
    VoicePlayerBackend &backend();
    QCoro::Task<> fetchAndPlay(QUrl url, quint64 generation);
    void removeFile();

    std::unique_ptr<VoicePlayerBackend> m_backend;
    QUrl m_playingURL;
    QString m_file;
    quint64 m_generation = 0;
};
