#include "QtFilePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

QtFilePlayer::QtFilePlayer(std::function<void()> ended) : m_ended(std::move(ended)) {}

QtFilePlayer::~QtFilePlayer()
{
    stop();
}

void QtFilePlayer::play(const QString &localFile)
{
    // A player of its own for each message: Qt 6.4's GStreamer player, given a
    // second source after the end of the first, may fail to pause its pipeline
    // and then never report an end.
    stop();
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(new QAudioOutput(m_player));
    QMediaPlayer *player = m_player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (player == m_player && (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia))
            m_ended();
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] {
        if (player == m_player)
            m_ended();
    });
    m_player->setSource(QUrl::fromLocalFile(localFile));
    m_player->play();
}

void QtFilePlayer::stop()
{
    if (!m_player)
        return;
    QMediaPlayer *player = m_player;
    m_player = nullptr;
    player->stop();
    player->deleteLater();
}
