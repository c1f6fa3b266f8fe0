#include "QtAudioInput.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace {
// A steady clock that reads the same on every thread, in ms.
double steadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char *errorName(QAudio::Error e)
{
    switch (e) {
    case QAudio::OpenError: return "OpenError";
    case QAudio::IOError: return "IOError";
    case QAudio::UnderrunError: return "UnderrunError";
    case QAudio::FatalError: return "FatalError";
    default: return "NoError";
    }
}
} // namespace

QtAudioInput::QtAudioInput(std::function<void()> changed) : m_changed(std::move(changed))
{
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("voice-capture"));
    m_thread.start();
}

void QtAudioInput::watchInputs()
{
    // Made on first use, so a recorder that never records never talks to the sound server.
    if (m_devices)
        return;
    m_devices = new QMediaDevices(this);
    m_defaultId = QMediaDevices::defaultAudioInput().id();
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &QtAudioInput::inputsChanged);
    // Qt 6.4's PulseAudio backend updates its list of inputs and the default
    // without emitting audioInputsChanged, so while capturing the default is
    // also read four times a second.
    m_poll = new QTimer(this);
    m_poll->setInterval(250);
    connect(m_poll, &QTimer::timeout, this, &QtAudioInput::inputsChanged);
}

QtAudioInput::~QtAudioInput()
{
    removeTap();
    reset();
    m_thread.quit();
    m_thread.wait();
}

void QtAudioInput::inputsChanged()
{
    const QByteArray id = QMediaDevices::defaultAudioInput().id();
    if (id == m_defaultId)
        return;
    m_defaultId = id;
    m_changed();
}

AudioFormat QtAudioInput::inputFormat()
{
    watchInputs();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return {};
    const QAudioFormat preferred = device.preferredFormat();
    return {double(preferred.sampleRate()), preferred.channelCount()};
}

void QtAudioInput::installTap(int frames, AudioFormat format, AudioCapture::Tap tap)
{
    std::lock_guard lock(m_tapMutex);
    m_tap = std::move(tap);
    m_tapFormat = format;
    m_tapFrames = frames > 0 ? frames : 2048;
    m_pending.clear();
}

void QtAudioInput::removeTap()
{
    // The tap is called under this mutex, so none runs once this returns.
    std::lock_guard lock(m_tapMutex);
    m_tap = nullptr;
    m_pending.clear();
}

std::optional<QString> QtAudioInput::start()
{
    std::optional<QString> result;
    QMetaObject::invokeMethod(m_worker, [&] { result = startOnWorker(); }, Qt::BlockingQueuedConnection);
    if (m_poll && m_running)
        m_poll->start();
    return result;
}

bool QtAudioInput::isRunning() const
{
    return m_running.load();
}

void QtAudioInput::stop()
{
    if (m_poll)
        m_poll->stop();
    QMetaObject::invokeMethod(m_worker, [this] { stopOnWorker(); }, Qt::BlockingQueuedConnection);
}

void QtAudioInput::drainAndStop()
{
    // The moment of the stop is taken here: the worker may get to it a little later.
    const double stopAt = steadyMs();
    if (m_poll)
        m_poll->stop();
    QMetaObject::invokeMethod(m_worker, [this, stopAt] {
        drainOnWorker(stopAt);
        stopOnWorker();
    }, Qt::BlockingQueuedConnection);
}

void QtAudioInput::reset()
{
    if (m_poll)
        m_poll->stop();
    QMetaObject::invokeMethod(m_worker, [this] { resetOnWorker(); }, Qt::BlockingQueuedConnection);
}

std::optional<QString> QtAudioInput::startOnWorker()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        m_running = false;
        return QStringLiteral("no input device");
    }
    AudioFormat wanted;
    int tapFrames = 2048;
    {
        std::lock_guard lock(m_tapMutex);
        wanted = m_tapFormat;
        tapFrames = m_tapFrames;
    }
    // A source made for another device or format (before an input change) is replaced.
    const bool otherFormat = wanted.isValid() && m_source
                             && (m_source->format().sampleRate() != int(wanted.sampleRate)
                                 || m_source->format().channelCount() != wanted.channels);
    if (m_source && (otherFormat || m_sourceDevice != device.id())) {
        m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }
    if (!m_source) {
        m_sourceDevice = device.id();
        QAudioFormat fmt;
        fmt.setSampleRate(wanted.isValid() ? int(wanted.sampleRate) : device.preferredFormat().sampleRate());
        fmt.setChannelCount(wanted.isValid() ? wanted.channels : device.preferredFormat().channelCount());
        fmt.setSampleFormat(QAudioFormat::Float);
        m_sampleKind = 0;
        if (!device.isFormatSupported(fmt)) {
            fmt.setSampleFormat(QAudioFormat::Int16);
            m_sampleKind = 1;
            if (!device.isFormatSupported(fmt)) {
                fmt.setSampleFormat(QAudioFormat::Int32);
                m_sampleKind = 2;
            }
        }
        m_sampleBytes = fmt.bytesPerSample();
        m_sourceFormat = {double(fmt.sampleRate()), fmt.channelCount()};
        m_source = new QAudioSource(device, fmt);
        // A buffer of about one tap's frames: with the backend's default the sound
        // server hands audio over in blocks of a second or more, so the start of a
        // take and the level bars lag behind the voice.
        m_source->setBufferSize(qsizetype(tapFrames) * fmt.channelCount() * m_sampleBytes);
        connect(m_source, &QAudioSource::stateChanged, m_worker, [this](QAudio::State state) {
            const bool running = (state == QAudio::ActiveState || state == QAudio::IdleState)
                                 && m_source->error() == QAudio::NoError;
            const bool was = m_running.exchange(running);
            if (was && !running && m_source->error() != QAudio::NoError)
                QMetaObject::invokeMethod(this, [this] { m_changed(); }, Qt::QueuedConnection);
        });
    }
    m_io = m_source->start();
    m_framesRead = 0;
    m_origins.clear();
    m_frameLimit = -1;
    if (m_io)
        connect(m_io, &QIODevice::readyRead, m_worker, [this] { readAvailable(); });
    const bool running = m_io && (m_source->state() == QAudio::ActiveState || m_source->state() == QAudio::IdleState)
                         && m_source->error() == QAudio::NoError;
    m_running = running;
    if (m_source->error() != QAudio::NoError)
        return QString::fromLatin1(errorName(m_source->error()));
    return std::nullopt;
}

void QtAudioInput::noteRead(qint64 frames)
{
    const double rate = m_sourceFormat.sampleRate;
    if (frames <= 0 || rate <= 0)
        return;
    m_framesRead += frames;
    const double now = steadyMs();
    m_origins.emplace_back(now, now - double(m_framesRead) * 1000.0 / rate);
    // Only the last second (and at least the last few reads) counts: after a
    // stall or an overrun of the input the older reads reach back to a start
    // that no longer holds.
    while (m_origins.size() > 4 && now - m_origins.front().first > 1000)
        m_origins.pop_front();
}

void QtAudioInput::drainOnWorker(double stopAt)
{
    // The sound server hands sound over some time after the input heard it (a
    // fragment, the device's latency). The freshest read of the last second
    // tells when the stream began; what was heard from then until the stop
    // belongs to the take, so it is read as it arrives, for a short while at
    // most, and nothing heard after the stop is delivered.
    const double rate = m_sourceFormat.sampleRate;
    if (!m_io || !m_running || m_origins.empty() || rate <= 0)
        return;
    double origin = m_origins.front().second;
    for (const auto &o : m_origins)
        origin = std::min(origin, o.second);
    m_frameLimit = std::max(qint64(0), qint64((stopAt - origin) * rate / 1000.0));
    QDeadlineTimer deadline(kDrainLimitMs);
    readAvailable();
    while (m_framesRead < m_frameLimit && m_running && !deadline.hasExpired()) {
        QThread::msleep(3);
        readAvailable();
    }
}

void QtAudioInput::stopOnWorker()
{
    // What the sound server has already handed over, and the part of a buffer
    // gathered so far, still belong to the take: they go to the tap first.
    if (m_io && m_running)
        readAvailable();
    {
        std::lock_guard lock(m_tapMutex);
        const int channels = m_sourceFormat.channels;
        if (m_tap && channels > 0 && m_pending.size() >= size_t(channels))
            deliver(m_pending.data(), int(m_pending.size() / size_t(channels)));
        m_pending.clear();
    }
    if (m_source)
        m_source->stop();
    m_io = nullptr;
    m_running = false;
    m_frameLimit = -1;
}

void QtAudioInput::resetOnWorker()
{
    stopOnWorker();
    delete m_source;
    m_source = nullptr;
}

void QtAudioInput::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray bytes = m_io->readAll();
    const int channels = m_sourceFormat.channels;
    if (channels <= 0 || bytes.isEmpty())
        return;
    qint64 frames = bytes.size() / m_sampleBytes / channels;
    if (m_frameLimit >= 0)
        frames = std::clamp(m_frameLimit - m_framesRead, qint64(0), frames);
    noteRead(frames);
    const int samples = int(frames * channels);
    if (samples == 0)
        return;
    std::lock_guard lock(m_tapMutex);
    if (!m_tap)
        return;
    const size_t old = m_pending.size();
    m_pending.resize(old + size_t(samples));
    float *out = m_pending.data() + old;
    if (m_sampleKind == 0) {
        memcpy(out, bytes.constData(), size_t(samples) * sizeof(float));
    } else if (m_sampleKind == 1) {
        const auto *in = reinterpret_cast<const qint16 *>(bytes.constData());
        for (int i = 0; i < samples; ++i)
            out[i] = float(in[i]) / 32768.f;
    } else {
        const auto *in = reinterpret_cast<const qint32 *>(bytes.constData());
        for (int i = 0; i < samples; ++i)
            out[i] = float(double(in[i]) / 2147483648.0);
    }
    const size_t chunk = size_t(m_tapFrames) * size_t(channels);
    size_t offset = 0;
    while (m_pending.size() - offset >= chunk) {
        deliver(m_pending.data() + offset, m_tapFrames);
        offset += chunk;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(offset));
}

void QtAudioInput::deliver(const float *samples, int frames)
{
    AudioBuffer buffer{samples, frames, m_sourceFormat.sampleRate, m_sourceFormat.channels};
    m_tap(buffer);
}
