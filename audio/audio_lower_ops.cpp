// What the audio output fills in for the layers below it at start-up: the
// platform services' requested mutes and TS volumes.
#include "audio/audio_out.h"
#include "platform/upper_ops.h"

LAYER_OPS_FILLER(audio_fillLowerOps)
{
    g_platformAudioOps.fill({
        .setMute = Audio_SetMute,
        .setMuteTS = Audio_SetMuteTS,
        .setVolumeTS = Audio_SetVolumeTS,
        .setVolumeCompensation = Audio_SetVolumeCompensation,
    });
}
