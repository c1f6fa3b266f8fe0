// The default audio input through the audio module, loaded on first use: a
// recorder that never records never loads Qt Multimedia. Without the module
// there is no input: the format reads invalid and a start fails.
#pragma once

#include "platform/AudioCapture.h"

#include <memory>

class AudioInput;

class QtAudioCapture : public AudioCapture {
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;

    AudioFormat inputFormat() override;
    void installTap(int frames, AudioFormat format, Tap tap) override;
    void removeTap() override;
    void prepare() override {}
    std::optional<QString> start() override;
    bool isRunning() const override;
    void stop() override;
    void drainAndStop() override;
    void reset() override;

private:
    // The module's input, made on first use; null without the module.
    AudioInput *input();

    std::unique_ptr<AudioInput> m_input;
    bool m_tried = false;
};
