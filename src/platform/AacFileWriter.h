// The take's file: an AAC .m4a written from float buffers.
#pragma once

#include "AudioCapture.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AacFileWriter {
public:
    virtual ~AacFileWriter() = default;
    // Creates the file at `path` for `format` and writes its header; an error
    // text when it cannot.
    virtual std::optional<QString> create(const QString &path, AudioFormat format) = 0;
    // The format the file was created with.
    virtual AudioFormat format() const = 0;
    // Appends a buffer, converting it when its format differs from the file's.
    // False on a write error (the buffer is lost).
    virtual bool write(const AudioBuffer &buffer) = 0;
    // Flushes the encoder and writes the trailer; the file is complete after it.
    virtual void finish() = 0;
};

using AacWriterFactory = std::function<std::unique_ptr<AacFileWriter>()>;
