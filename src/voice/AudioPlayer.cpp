#include "AudioPlayer.h"

#include "StoreForeign.h"
#include "VoiceFolder.h"
#include "api/NetSession.h"
#include "platform/AudioModule.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QUuid>

using namespace std::chrono_literals;

QtVoicePlayerBackend::QtVoicePlayerBackend(QObject *parent) : VoicePlayerBackend(parent) {}

QtVoicePlayerBackend::~QtVoicePlayerBackend() = default;

void QtVoicePlayerBackend::play(const QString &localFile)
{
    if (!m_player) {
        const AudioModuleApi *audio = AudioModule::api();
        if (!audio) {
            // Nothing can play: the message returns to idle, as after a failed play.
            QMetaObject::invokeMethod(this, &VoicePlayerBackend::ended, Qt::QueuedConnection);
            return;
        }
        QPointer<QtVoicePlayerBackend> self = this;
        m_player.reset(audio->newPlayer([self] {
            if (self)
                emit self->ended();
        }));
    }
    m_player->play(localFile);
}

void QtVoicePlayerBackend::stop()
{
    if (m_player)
        m_player->stop();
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
    // Made on the first play. Not through setBackend(), whose stop() would end
    // the play that asks for it and delete its file.
    if (!m_backend) {
        m_backend = std::make_unique<QtVoicePlayerBackend>();
        connect(m_backend.get(), &VoicePlayerBackend::ended, this, &AudioPlayer::stop);
    }
    return *m_backend;
}

QUrl AudioPlayer::mediaURL(const QVariantMap &media) const
{
    Store *store = StoreForeign::instance();
    if (!store)
        return {};
    MediaInfo info;
    info.kind = media.value(QStringLiteral("kind")).toString();
    // No path is no URL (an empty one would resolve to the server's own address).
    const QString path = media.value(QStringLiteral("url")).toString();
    if (path.isEmpty())
        return {};
    info.url = path;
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

namespace {
// Whether the bytes start like an audio file the player reads (MP4/M4A, MP3,
// Ogg, WAV, FLAC, AAC ADTS), so a page or an error text is never handed to it.
bool looksLikeAudio(const QByteArray &b)
{
    if (b.size() < 12)
        return false;
    if (b.mid(4, 4) == "ftyp" || b.startsWith("ID3") || b.startsWith("OggS") || b.startsWith("fLaC"))
        return true;
    if (b.startsWith("RIFF") && b.mid(8, 4) == "WAVE")
        return true;
    // An MPEG audio frame or an ADTS header: eleven or twelve sync bits.
    return quint8(b[0]) == 0xFF && (quint8(b[1]) & 0xE0) == 0xE0;
}
} // namespace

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
    if (!reply.hasStatus || reply.status < 200 || reply.status > 299 || !looksLikeAudio(reply.body)) {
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
