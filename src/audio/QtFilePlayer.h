// Plays a local file through Qt Multimedia, a player of its own for each file.
#pragma once

#include "platform/AudioModule.h"

#include <QObject>

#include <functional>

class QMediaPlayer;

class QtFilePlayer : public QObject, public AudioFilePlayer {
public:
    // `ended` runs at the end of the media or on an error.
    explicit QtFilePlayer(std::function<void()> ended);
    ~QtFilePlayer() override;
    void play(const QString &localFile) override;
    void stop() override;

private:
    std::function<void()> m_ended;
    QMediaPlayer *m_player = nullptr;
};
