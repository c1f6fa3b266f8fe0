/*
 * Fetches the codec module's function table through LazyModule, under one fixed file name.
 */
#include "util/CodecModule.h"

#include "util/LazyModule.h"

namespace CodecModule {

namespace {
const QString kFileName = QStringLiteral("libvelloran_codecs.so");
} // namespace

QStringList candidates()
{
    return LazyModule::candidates(kFileName);
}

const CodecModuleApi *api()
{
    // A null result is kept too: a failed load is not tried again.
    static const auto *const table = static_cast<const CodecModuleApi *>(
        LazyModule::load(kFileName, VELLORAN_CODEC_MODULE_ENTRY, kCodecModuleAbi, "codec"));
    return table;
}

} // namespace CodecModule
