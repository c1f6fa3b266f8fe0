// The take's file written with FFmpeg: libavcodec's native AAC encoder at its
// defaults, float planar input fed in the encoder's frame size, the "ipod"
// muxer for .m4a. Buffers of another format are converted with libswresample.
// Lives in the codec module; the app reaches it through AacEncoder.
#pragma once

#include "platform/AacFileWriter.h"

#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class AacEncoder : public AacFileWriter {
public:
    // `createPrivateFile` makes the empty file private before FFmpeg writes into it.
    explicit AacEncoder(bool (*createPrivateFile)(const QString &)) : m_createPrivateFile(createPrivateFile) {}
    ~AacEncoder() override;
    AacEncoder(const AacEncoder &) = delete;
    AacEncoder &operator=(const AacEncoder &) = delete;

    std::optional<QString> create(const QString &path, AudioFormat format) override;
    AudioFormat format() const override { return m_format; }
    bool write(const AudioBuffer &buffer) override;
    void finish() override;

private:
    bool writeInterleaved(const float *samples, int frames);
    bool encodeFrames(bool flush);
    bool drainPackets();
    void close();

    bool (*m_createPrivateFile)(const QString &);
    AudioFormat m_format;
    AVFormatContext *m_fmt = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwrContext *m_swr = nullptr;
    AudioFormat m_swrFrom;
    std::vector<float> m_converted;
    std::vector<std::vector<float>> m_planes;
    qint64 m_pts = 0;
    bool m_open = false;
};
