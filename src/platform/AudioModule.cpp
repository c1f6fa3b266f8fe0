/*
 * Loads the audio module on the first call and keeps the result, null included, for later calls.
 */
#include "platform/AudioModule.h"

#include "util/LazyModule.h"

namespace AudioModule {

const AudioModuleApi *api()
{
    static const auto *const table = static_cast<const AudioModuleApi *>(LazyModule::load(
        QStringLiteral("libvelloran_audio.so"), VELLORAN_AUDIO_MODULE_ENTRY, kAudioModuleAbi, "audio"));
    return table;
}

} // namespace AudioModule
