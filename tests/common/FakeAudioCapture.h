// A scriptable audio input for tests of what a real sound server cannot
// cause: installs that throw, refused starts, an engine that does not run.
// Buffers are fed by the test on its own thread.
#pragma once

#include "platform/AudioCapture.h"
#include "util/Timing.h"

#include <QList>

#include <stdexcept>
#include <vector>

class FakeAudioCapture : public AudioCapture {
    Q_OBJECT
public:
    // What inputFormat() reads; `formatQueue` is read first, one entry a call.
    AudioFormat format{48000, 1};
    QList<AudioFormat> formatQueue;
    // How many installs throw `installError` before one succeeds (-1: all).
    int installThrows = 0;
    QString installError = QStringLiteral("busy");
    // The start's result: an error text, a throw, and whether it runs after.
    std::optional<QString> startError;
    bool startThrows = false;
    QString startThrowText = QStringLiteral("boom");
    bool runsAfterStart = true;

    int installs = 0;
    int starts = 0;
    QList<qint64> startTimes;  // Timing::elapsedMs() of each start
    int resets = 0;
    bool running = false;
    Tap tap;
    AudioFormat tapFormat;

    AudioFormat inputFormat() override
    {
        if (!formatQueue.isEmpty())
            return formatQueue.takeFirst();
        return format;
    }
    void installTap(int, AudioFormat f, Tap t) override
    {
        ++installs;
        if (installThrows != 0) {
            if (installThrows > 0)
                --installThrows;
            throw std::runtime_error(installError.toStdString());
        }
        tap = std::move(t);
        tapFormat = f;
    }
    void removeTap() override { tap = nullptr; }
    void prepare() override {}
    std::optional<QString> start() override
    {
        ++starts;
        startTimes << Timing::instance().elapsedMs();
        running = runsAfterStart;
        if (startThrows)
            throw std::runtime_error(startThrowText.toStdString());
        return startError;
    }
    bool isRunning() const override { return running; }
    void stop() override { running = false; }
    void reset() override { ++resets; }

    // Feeds `frames` frames of a constant `value` in `f` (the tap's format by default).
    void feed(int frames, float value, AudioFormat f = {})
    {
        if (!f.isValid())
            f = tapFormat;
        std::vector<float> samples(size_t(frames) * size_t(f.channels), value);
        if (tap)
            tap(AudioBuffer{samples.data(), frames, f.sampleRate, f.channels});
    }
    // The input changed: from now on it reads `f`.
    void changeTo(AudioFormat f)
    {
        format = f;
        emit configurationChanged();
    }
};
