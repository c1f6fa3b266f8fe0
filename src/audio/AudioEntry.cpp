// The audio module's one export: the table of its functions.
#include "QtAudioInput.h"
#include "QtFilePlayer.h"
#include "platform/AudioModule.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

// Made without a parent, so the caller has to delete it.
AudioInput *newInput(std::function<void()> changed)
{
    return new QtAudioInput(std::move(changed));
}

AudioFilePlayer *newPlayer(std::function<void()> ended)
{
    return new QtFilePlayer(std::move(ended));
}

bool hasDefaultInput()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

// Static storage keeps the pointer handed out below valid for as long as the module stays loaded.
const AudioModuleApi table{
    .abi = kAudioModuleAbi,
    .newInput = newInput,
    .newPlayer = newPlayer,
    .hasDefaultInput = hasDefaultInput,
};

} // namespace

// C linkage keeps the name unmangled, so it can be looked up as written.
extern "C" Q_DECL_EXPORT const AudioModuleApi *velloran_audio_module()
{
    return &table;
}
