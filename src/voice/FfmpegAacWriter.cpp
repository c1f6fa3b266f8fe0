/*
 * Forwards each call to one encoder, which the codec module makes at the first successful `create`
 * and later takes reuse; before that, `write` returns false and `finish` does nothing.
 */
#include "FfmpegAacWriter.h"

#include "VoiceFolder.h"
#include "util/CodecModule.h"

FfmpegAacWriter::~FfmpegAacWriter() = default;

std::optional<QString> FfmpegAacWriter::create(const QString &path, AudioFormat format)
{
    // Stored before the module lookup, so `format()` gives the requested format even when this
    // fails.
    m_format = format;
    if (!m_encoder) {
        const CodecModuleApi *codecs = CodecModule::api();
        if (!codecs)
            return QStringLiteral("no AAC encoder");
        m_encoder.reset(codecs->newAacWriter(&VoiceFolder::createPrivateFile));
    }
    return m_encoder->create(path, format);
}

bool FfmpegAacWriter::write(const AudioBuffer &buffer)
{
    return m_encoder && m_encoder->write(buffer);
}

void FfmpegAacWriter::finish()
{
    if (m_encoder)
        m_encoder->finish();
}
