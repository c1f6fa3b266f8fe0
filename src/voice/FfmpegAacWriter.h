// The take's file written with FFmpeg's AAC encoder in the codec module, which is
// loaded with the first take. Without the module (or FFmpeg) `create` fails with
// "no AAC encoder", as a build of FFmpeg without the encoder does.
#pragma once

#include "platform/AacFileWriter.h"

#include <memory>

class FfmpegAacWriter : public AacFileWriter {
public:
    FfmpegAacWriter() = default;
    ~FfmpegAacWriter() override;
    FfmpegAacWriter(const FfmpegAacWriter &) = delete;
    FfmpegAacWriter &operator=(const FfmpegAacWriter &) = delete;

    std::optional<QString> create(const QString &path, AudioFormat format) override;
    AudioFormat format() const override { return m_format; }
    bool write(const AudioBuffer &buffer) override;
    void finish() override;

private:
    AudioFormat m_format;
    std::unique_ptr<AacFileWriter> m_encoder;
};
