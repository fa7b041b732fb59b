// What the audio output fills in for the layers below it at start-up: the
// platform services' requested mutes and TS volumes, and the analogue TV
// sound status of the tuning's IF demodulator.
#include "audio/atv/audio_atv.h"
#include "audio/audio_out.h"
#include "platform/upper_ops.h"
#include "tuning/upper_ops.h"

LAYER_OPS_FILLER(audio_fillLowerOps)
{
    g_platformAudioOps.fill({
        .setMute = Audio_SetMute,
        .setMuteTS = Audio_SetMuteTS,
        .setVolumeTS = Audio_SetVolumeTS,
        .setVolumeCompensation = Audio_SetVolumeCompensation,
    });
    g_tuningAudioOps.fill({
        .atvGetSoundInfo = Audio_AtvGetSoundInfo,
        .atvGetSoundGroup = Audio_AtvGetSoundGroup,
    });
}
