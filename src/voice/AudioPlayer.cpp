#include "AudioPlayer.h"

#include "StoreForeign.h"
#include "VoiceFolder.h"
#include "api/NetSession.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QMediaPlayer>
#include <QUuid>

using namespace std::chrono_literals;

QtVoicePlayerBackend::QtVoicePlayerBackend(QObject *parent) : VoicePlayerBackend(parent) {}

void QtVoicePlayerBackend::play(const QString &localFile)
{
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_output = new QAudioOutput(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                emit ended();
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { emit ended(); });
    }
    m_player->setSource(QUrl::fromLocalFile(localFile));
    m_player->play();
}

void QtVoicePlayerBackend::stop()
{
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
}

AudioPlayer::AudioPlayer() = default;

AudioPlayer &AudioPlayer::shared()
{
    static AudioPlayer *instance = new AudioPlayer;  // lives for the process
    return *instance;
}

AudioPlayer *AudioPlayer::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void AudioPlayer::setBackend(std::unique_ptr<VoicePlayerBackend> backend)
{
    stop();
    m_backend = std::move(backend);
    if (m_backend)
        connect(m_backend.get(), &VoicePlayerBackend::ended, this, &AudioPlayer::stop);
}

VoicePlayerBackend &AudioPlayer::backend()
{
    if (!m_backend)
        setBackend(std::make_unique<QtVoicePlayerBackend>());
    return *m_backend;
}

QUrl AudioPlayer::mediaURL(const QVariantMap &media) const
{
    Store *store = StoreForeign::instance();
    if (!store)
        return {};
    MediaInfo info;
    info.kind = media.value(QStringLiteral("kind")).toString();
    info.url = media.value(QStringLiteral("url")).toString();
    return store->mediaURL(info).value_or(QUrl());
}

void AudioPlayer::toggle(const QUrl &url)
{
    if (url.isEmpty())
        return;
    if (m_playingURL == url) {
        stop();
        return;
    }
    stop();
    m_playingURL = url;  // the pause symbol shows while the audio loads
    emit playingURLChanged();
    fetchAndPlay(url, m_generation);
}

void AudioPlayer::stop()
{
    ++m_generation;
    if (m_backend)
        m_backend->stop();
    removeFile();
    if (m_playingURL.isEmpty())
        return;
    m_playingURL = QUrl();
    emit playingURLChanged();
}

void AudioPlayer::removeFile()
{
    if (!m_file.isEmpty())
        QFile::remove(m_file);
    m_file.clear();
}

QCoro::Task<> AudioPlayer::fetchAndPlay(QUrl url, quint64 generation)
{
    QPointer<AudioPlayer> self = this;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        stop();
        co_return;
    }
    const NetReply reply = co_await NetSession::instance().get(url, std::nullopt, 20s, kMaxBytes);
    if (!self || generation != m_generation)
        co_return;
    if (!reply.hasStatus || reply.status < 200 || reply.status > 299 || reply.body.isEmpty()) {
        stop();
        co_return;
    }
    const QString folder = VoiceFolder::path();
    const QString path = QDir(folder).filePath(QStringLiteral("play-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
    QFile file(path);
    if (folder.isEmpty() || !VoiceFolder::createPrivateFile(path) || !file.open(QIODevice::WriteOnly)
        || file.write(reply.body) != reply.body.size()) {
        QFile::remove(path);
        stop();
        co_return;
    }
    file.close();
    m_file = path;
    backend().play(path);
}
