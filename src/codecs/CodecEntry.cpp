// The codec module's one export: the table of its functions.
#include "AacEncoder.h"
#include "HeifDecoder.h"
#include "util/CodecModule.h"

namespace {

AacFileWriter *newAacWriter(bool (*createPrivateFile)(const QString &))
{
    return new AacEncoder(createPrivateFile);
}

const CodecModuleApi table{
    .abi = kCodecModuleAbi,
    .newAacWriter = newAacWriter,
    .heifSize = HeifDecoder::size,
    .heifDecode = HeifDecoder::decode,
};

} // namespace

extern "C" Q_DECL_EXPORT const CodecModuleApi *velloran_codec_module()
{
    return &table;
}
