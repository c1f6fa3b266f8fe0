/*
 * Encodes interleaved float audio to AAC in an M4A file through FFmpeg. create() opens the codec
 * and file, write() takes buffers of any size, and finish() flushes and completes the file.
 * Samples pass from the optional resampler through per-channel planes into a FIFO, which cuts them
 * into encoder-sized frames, and drainPackets() moves the resulting packets to the muxer. Closing
 * without finish() releases everything but writes no trailer.
 */
#include "AacEncoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
QString avError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}
} // namespace

AacEncoder::~AacEncoder()
{
    close();
}

// Works on a half-built encoder too, which is why create() can call it from its error paths. The
// file handle is closed before the context that holds it is freed, and every pointer ends up null,
// so a second call does nothing.
void AacEncoder::close()
{
    if (m_fmt) {
        if (m_fmt->pb)
            avio_closep(&m_fmt->pb);
        avformat_free_context(m_fmt);
        m_fmt = nullptr;
    }
    avcodec_free_context(&m_codec);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_swr);
    m_open = false;
}

std::optional<QString> AacEncoder::create(const QString &path, AudioFormat format)
{
    // The encoder's statistics lines are not for the app's output.
    static const bool quiet = [] {
        // The level is global to the process. It is only ever lowered, so a quieter setting is
        // kept.
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(quiet);
    // Drops a take still open on this object, without writing its trailer.
    close();
    m_format = format;
    m_pts = 0;
    // FFmpeg stores the sample rate in an int, so a larger one is refused before the cast below.
    if (!format.isValid() || format.sampleRate > INT_MAX)
        return QStringLiteral("invalid format");
    const QByteArray file = QFile::encodeName(path);
    // "ipod" is FFmpeg's name for its M4A muxer; naming it makes the container independent of the
    // path's extension.
    int rc = avformat_alloc_output_context2(&m_fmt, nullptr, "ipod", file.constData());
    if (rc < 0 || !m_fmt)
        return avError(rc);
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        close();
        return QStringLiteral("no AAC encoder");
    }
    AVStream *stream = avformat_new_stream(m_fmt, nullptr);
    m_codec = avcodec_alloc_context3(codec);
    if (!stream || !m_codec) {
        close();
        return QStringLiteral("out of memory");
    }
    // FFmpeg's own AAC encoder takes planar float, one array per channel, which is why
    // writeInterleaved() splits the samples.
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = int(format.sampleRate);
    av_channel_layout_default(&m_codec->ch_layout, format.channels);
    m_codec->time_base = AVRational{1, m_codec->sample_rate};
    // Such a container keeps the codec's setup data in its header, not in the packets. The flag
    // must be set before the codec is opened.
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(m_codec, codec, nullptr)) < 0) {
        close();
        return avError(rc);
    }
    // Must follow avcodec_open2, which fills in the setup data copied here.
    avcodec_parameters_from_context(stream->codecpar, m_codec);
    stream->time_base = m_codec->time_base;

    // The file is made private before FFmpeg writes into it.
    if (!m_createPrivateFile(path)) {
        close();
        return QStringLiteral("cannot create %1").arg(path);
    }
    // Failures from here on also remove the file, since it now exists; the earlier ones leave the
    // path alone.
    if ((rc = avio_open(&m_fmt->pb, file.constData(), AVIO_FLAG_WRITE)) < 0
        || (rc = avformat_write_header(m_fmt, nullptr)) < 0) {
        close();
        QFile::remove(path);
        return avError(rc);
    }
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    // Four frames is only the starting capacity, as av_audio_fifo_write enlarges the FIFO when
    // needed.
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format.channels, frameSize * 4);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_fifo || !m_frame || !m_packet) {
        close();
        QFile::remove(path);
        return QStringLiteral("out of memory");
    }
    // av_frame_get_buffer sizes its allocation from these fields, so they must be set first.
    m_frame->nb_samples = frameSize;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_codec->sample_rate;
    av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        close();
        QFile::remove(path);
        return QStringLiteral("out of memory");
    }
    m_planes.assign(size_t(format.channels), {});
    m_open = true;
    return std::nullopt;
}

bool AacEncoder::write(const AudioBuffer &buffer)
{
    if (!m_open || !buffer.samples || buffer.frames <= 0 || buffer.channels <= 0 || buffer.sampleRate <= 0)
        return false;
    if (buffer.format() == m_format)
        return writeInterleaved(buffer.samples, buffer.frames);

    // Another input format (the input changed mid-take): convert to the file's.
    if (!m_swr || !(m_swrFrom == buffer.format())) {
        swr_free(&m_swr);
        AVChannelLayout in{};
        av_channel_layout_default(&in, buffer.channels);
        const int rc = swr_alloc_set_opts2(&m_swr, &m_codec->ch_layout, AV_SAMPLE_FMT_FLT, m_codec->sample_rate, &in,
                                           AV_SAMPLE_FMT_FLT, int(buffer.sampleRate), 0, nullptr);
        av_channel_layout_uninit(&in);
        if (rc < 0 || swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            return false;
        }
        m_swrFrom = buffer.format();
    }
    // An upper bound that includes samples the resampler still holds; swr_convert reports the true
    // number.
    const int outMax = swr_get_out_samples(m_swr, buffer.frames);
    if (outMax <= 0)
        return true;
    m_converted.resize(size_t(outMax) * size_t(m_format.channels));
    uint8_t *out[1] = {reinterpret_cast<uint8_t *>(m_converted.data())};
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(buffer.samples)};
    const int got = swr_convert(m_swr, out, outMax, in, buffer.frames);
    if (got < 0)
        return false;
    // Zero output is no failure: the resampler may hold a short input until more arrives.
    return got == 0 || writeInterleaved(m_converted.data(), got);
}

bool AacEncoder::writeInterleaved(const float *samples, int frames)
{
    const int channels = m_format.channels;
    std::vector<void *> planes(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        auto &plane = m_planes[size_t(c)];
        plane.resize(size_t(frames));
        // Interleaved stereo runs L0 R0 L1 R1, so channel 1 of frame 1 is at 1 * 2 + 1 = 3.
        for (int i = 0; i < frames; ++i)
            plane[size_t(i)] = samples[size_t(i) * size_t(channels) + size_t(c)];
        planes[size_t(c)] = plane.data();
    }
    if (av_audio_fifo_write(m_fifo, planes.data(), frames) < frames)
        return false;
    return encodeFrames(false);
}

// Encodes whole frames and leaves the remainder for the next write. With a frame size of 1024,
// 2500 waiting samples make two frames and leave 452, which go out as a short last frame only when
// flush is set.
bool AacEncoder::encodeFrames(bool flush)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        // The encoder may still hold a reference to the previous frame's data; this gives the
        // frame its own buffer before it is overwritten.
        if (av_frame_make_writable(m_frame) < 0)
            return false;
        const int n = std::min(av_audio_fifo_size(m_fifo), frameSize);
        m_frame->nb_samples = n;
        if (av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), n) < n)
            return false;
        // Time is counted in samples, matching the codec time base of 1 / sample rate: frames of
        // 1024 start at 0, 1024, 2048.
        m_frame->pts = m_pts;
        m_pts += n;
        if (avcodec_send_frame(m_codec, m_frame) < 0)
            return false;
        // Packets are taken after every frame, so the encoder's output does not fill up and make
        // it refuse the next one.
        if (!drainPackets())
            return false;
    }
    return true;
}

bool AacEncoder::drainPackets()
{
    AVStream *stream = m_fmt->streams[0];
    for (;;) {
        const int rc = avcodec_receive_packet(m_codec, m_packet);
        // EAGAIN means the encoder wants more input, EOF that it has been flushed; both end the
        // drain normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        // avformat_write_header may replace the stream's time base, so the codec's times are
        // converted to whatever it chose.
        av_packet_rescale_ts(m_packet, m_codec->time_base, stream->time_base);
        m_packet->stream_index = 0;
        // The muxer takes over the packet's data and leaves m_packet blank, ready for the next
        // receive.
        if (av_interleaved_write_frame(m_fmt, m_packet) < 0)
            return false;
    }
}

void AacEncoder::finish()
{
    if (!m_open)
        return;
    // The order matters: the FIFO's remainder first, then the null frame that makes the encoder
    // release its delayed packets, then the trailer. The trailer holds the index players need, so
    // it has to come after the last packet.
    encodeFrames(true);
    avcodec_send_frame(m_codec, nullptr);
    drainPackets();
    av_write_trailer(m_fmt);
    close();
}
