// The default audio input through Qt Multimedia. The source lives on a worker
// thread of its own, which the main thread drives with blocking calls; the
// tap receives 2048-frame float buffers on that thread.
#pragma once

#include "platform/AudioModule.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QAudioSource;
class QIODevice;
class QMediaDevices;

class QtAudioInput : public QObject, public AudioInput {
public:
    // `changed` runs on the main thread when the default input changed, went away or failed.
    explicit QtAudioInput(std::function<void()> changed);
    ~QtAudioInput() override;

    AudioFormat inputFormat() override;
    void installTap(int frames, AudioFormat format, AudioCapture::Tap tap) override;
    void removeTap() override;
    std::optional<QString> start() override;
    bool isRunning() const override;
    void stop() override;
    void drainAndStop() override;
    void reset() override;

    // The longest drainAndStop() waits for sound still on its way.
    static constexpr int kDrainLimitMs = 250;

private:
    // Worker-thread side.
    std::optional<QString> startOnWorker();
    void stopOnWorker();
    void drainOnWorker(double stopAt);
    // Notes how far the frames read so far reach back: the moment the source
    // would have started if this read had come without delay.
    void noteRead(qint64 frames);
    void resetOnWorker();
    void readAvailable();
    void deliver(const float *samples, int frames);
    void inputsChanged();
    void watchInputs();

    std::function<void()> m_changed;
    QThread m_thread;
    QObject *m_worker = nullptr;           // lives on m_thread
    QMediaDevices *m_devices = nullptr;    // main thread
    QTimer *m_poll = nullptr;              // main thread
    QByteArray m_defaultId;
    QAudioSource *m_source = nullptr;      // worker thread
    QByteArray m_sourceDevice;             // worker thread: the source's device
    QIODevice *m_io = nullptr;
    std::atomic<bool> m_running{false};

    std::mutex m_tapMutex;                 // guards the tap and its format
    AudioCapture::Tap m_tap;
    AudioFormat m_tapFormat;
    int m_tapFrames = 2048;
    AudioFormat m_sourceFormat;
    int m_sampleBytes = 4;
    int m_sampleKind = 0;                  // 0 float, 1 int16, 2 int32
    std::vector<float> m_pending;

    // Worker thread: what the source delivered since it started, against a
    // steady clock, to tell at a stop how much heard sound is still on its way.
    qint64 m_framesRead = 0;
    std::deque<std::pair<double, double>> m_origins;  // (read at ms, origin ms), the last second
    qint64 m_frameLimit = -1;                         // frames beyond this are not delivered
};
