// The audio input the voice recorder captures from: the default input device,
// one tap that receives its buffers, and start/stop. A call may throw a
// std::exception, which stands for the platform raising; the recorder traps it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    // No usable input: no rate or no channel.
    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat &) const = default;
};

// One buffer of interleaved float samples.
struct AudioBuffer {
    const float *samples = nullptr;
    int frames = 0;
    double sampleRate = 0;
    int channels = 0;
    AudioFormat format() const { return {sampleRate, channels}; }
};

class AudioCapture : public QObject {
    Q_OBJECT
public:
    using Tap = std::function<void(const AudioBuffer &)>;

    using QObject::QObject;
    ~AudioCapture() override = default;

    // The default input's format; invalid when there is no input.
    virtual AudioFormat inputFormat() = 0;
    // Delivers buffers of about `frames` frames in `format` to `tap`, on the
    // capture's own thread, while running. May throw.
    virtual void installTap(int frames, AudioFormat format, Tap tap) = 0;
    // After this returns no tap call runs or starts.
    virtual void removeTap() = 0;
    virtual void prepare() = 0;
    // An error text when the start failed; may throw.
    virtual std::optional<QString> start() = 0;
    virtual bool isRunning() const = 0;
    virtual void stop() = 0;
    // Stops after handing the tap the sound the input had already heard but not
    // yet delivered (a capture that holds none simply stops). Waits briefly.
    virtual void drainAndStop() { stop(); }
    virtual void reset() = 0;

signals:
    // The default input changed, went away or failed.
    void configurationChanged();
};
