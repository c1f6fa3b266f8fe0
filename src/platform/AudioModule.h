// The audio module: Qt Multimedia (the microphone, the voice player) lives in a
// shared module of its own (libvelloran_audio.so), loaded on first use, so a
// start that never records, plays or asks for the microphone maps neither Qt
// Multimedia nor the sound server's client libraries. The module exports one C
// function returning the table below. Its objects are plain interfaces (no Qt
// meta-objects cross the boundary); the app wraps them.
#pragma once

#include "platform/AudioCapture.h"

#include <QString>

#include <functional>
#include <optional>

// Raised whenever the table's or an interface's layout changes; a module of another version is refused.
constexpr int kAudioModuleAbi = 1;

// The default audio input; the calls of AudioCapture, same contract.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual AudioFormat inputFormat() = 0;
    virtual void installTap(int frames, AudioFormat format, AudioCapture::Tap tap) = 0;
    virtual void removeTap() = 0;
    virtual std::optional<QString> start() = 0;
    virtual bool isRunning() const = 0;
    virtual void stop() = 0;
    virtual void drainAndStop() = 0;
    virtual void reset() = 0;
};

// Plays one local file at a time.
class AudioFilePlayer {
public:
    virtual ~AudioFilePlayer() = default;
    virtual void play(const QString &localFile) = 0;
    virtual void stop() = 0;
};

struct AudioModuleApi {
    int abi;
    // A new input (owned by the caller); `changed` runs on the main thread when
    // the default input changed, went away or failed.
    AudioInput *(*newInput)(std::function<void()> changed);
    // A new player (owned by the caller); `ended` runs on the main thread at the
    // end of the media or on an error.
    AudioFilePlayer *(*newPlayer)(std::function<void()> ended);
    // Whether a default audio input exists.
    bool (*hasDefaultInput)();
};

#define VELLORAN_AUDIO_MODULE_ENTRY "velloran_audio_module"

namespace AudioModule {
// The loaded module's table; null when the module or one of its libraries is
// missing (said once in the log). Loads on the first call; main thread.
const AudioModuleApi *api();
} // namespace AudioModule
