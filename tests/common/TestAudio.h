// The test microphone and what tests do with audio: the test signal (tone
// bursts with pauses), playing it into the PulseAudio null sink whose monitor
// is the default input "velloran_mic", the sound server's modules through
// pactl, recording what was played from the sink's monitor with parec, and
// reading a take back with libavformat/libavcodec.
// Tests that include this link PkgConfig::LIBAV and Qt6::Multimedia.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cmath>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace TestAudio {

inline const QString kSink = QStringLiteral("velloran_mic_sink");
inline const QString kMic = QStringLiteral("velloran_mic");

// The test signal: 0.4 s tone bursts stepping from 300 Hz to 3 kHz, each
// followed by 0.1 s of silence, amplitude 0.5, as 16-bit WAV.
inline QByteArray signalWav(double seconds, int rate = 48000, int channels = 1)
{
    const qint64 frames = qint64(seconds * rate);
    QByteArray pcm;
    pcm.reserve(int(frames * channels * 2));
    static const double tones[] = {300, 700, 1200, 2000, 3000, 500, 1600};
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const int burst = int(t / 0.5);
        const bool on = std::fmod(t, 0.5) < 0.4;
        const double f = tones[burst % 7];
        const double v = on ? 0.5 * std::sin(2 * M_PI * f * t) : 0.0;
        const qint16 s = qint16(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c) {
            pcm.append(char(s & 0xff));
            pcm.append(char((s >> 8) & 0xff));
        }
    }
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
        << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), int(pcm.size()));
    return wav;
}

// Runs pactl; its standard output, or nullopt when it failed.
inline std::optional<QString> pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Empty when the harness's test microphone is the default input, else why not.
inline QString microphoneProblem()
{
    if (qEnvironmentVariable("VELLORAN_TEST_PULSE") != QLatin1String("1"))
        return QStringLiteral("the PulseAudio test microphone is not running (run the tests through scripts/test)");
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.id() != kMic.toUtf8() && input.description() != kMic)
        return QStringLiteral("the default audio input is \"%1\", not the test microphone \"%2\"")
            .arg(input.description(), kMic);
    return {};
}

// Plays a WAV file into a sink while it lives (or until stop()).
class Playback {
public:
    Playback() = default;
    Playback(const Playback &) = delete;
    ~Playback() { stop(); }
    bool start(const QString &wavFile, const QString &sink = kSink)
    {
        // A short latency, so the null sink passes the signal on at once rather than in
        // blocks of seconds (its monitor is the microphone).
        m_proc.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), sink, wavFile});
        return m_proc.waitForStarted(5000);
    }
    bool isRunning() const { return m_proc.state() != QProcess::NotRunning; }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

private:
    QProcess m_proc;
};

// Records 48 kHz mono 16-bit from a source (a sink's monitor by default).
class Capture {
public:
    Capture(const Capture &) = delete;
    explicit Capture(const QString &source = kSink + QStringLiteral(".monitor"))
    {
        m_proc.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--raw"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=1")});
        m_proc.waitForStarted(5000);
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, &m_proc,
                         [this] { m_pcm += m_proc.readAllStandardOutput(); });
    }
    ~Capture() { finish(); }
    // Stops recording; the RMS of everything recorded (0..1).
    double finish()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            m_proc.waitForFinished(3000);
            m_pcm += m_proc.readAllStandardOutput();
        }
        double sum = 0;
        const qint64 n = m_pcm.size() / 2;
        const auto *s = reinterpret_cast<const qint16 *>(m_pcm.constData());
        for (qint64 i = 0; i < n; ++i)
            sum += double(s[i]) * s[i];
        return n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
    }

private:
    QProcess m_proc;
    QByteArray m_pcm;
};

// What libavformat and libavcodec read from a take.
struct Probe {
    QString error;
    QString format;      // the demuxer's names, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    QString codec;
    int audioStreams = 0;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;  // the decoded length
    std::vector<float> samples;  // first channel, decoded

    double rms(double from = 0, double to = 1e9) const
    {
        const qint64 a = std::max<qint64>(0, qint64(from * sampleRate));
        const qint64 b = std::min<qint64>(qint64(samples.size()), qint64(to * sampleRate));
        double sum = 0;
        for (qint64 i = a; i < b; ++i)
            sum += double(samples[size_t(i)]) * samples[size_t(i)];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }
};

inline Probe probe(const QString &path)
{
    Probe out;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        out.error = QStringLiteral("cannot open");
        return out;
    }
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int stream = -1;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                float v = 0;
                switch (frame->format) {
                case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float *>(frame->data[0])[i]; break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(frame->data[0])[i * frame->ch_layout.nb_channels]; break;
                case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const qint16 *>(frame->data[0])[i] / 32768.f; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const qint16 *>(frame->data[0])[i * frame->ch_layout.nb_channels] / 32768.f; break;
                default: break;
                }
                out.samples.push_back(v);
            }
        }
    };
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        out.error = QStringLiteral("no stream info");
        goto done;
    }
    out.format = QString::fromLatin1(fmt->iformat->name);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++out.audioStreams;
            if (stream < 0)
                stream = int(i);
        }
    if (stream < 0) {
        out.error = QStringLiteral("no audio stream");
        goto done;
    }
    {
        const AVCodecParameters *par = fmt->streams[stream]->codecpar;
        out.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        out.sampleRate = par->sample_rate;
        out.channels = par->ch_layout.nb_channels;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        ctx = avcodec_alloc_context3(codec);
        if (!codec || avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            out.error = QStringLiteral("cannot decode");
            goto done;
        }
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) == 0)
                drain();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        out.seconds = out.sampleRate ? double(out.samples.size()) / out.sampleRate : 0;
    }
done:
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

} // namespace TestAudio
