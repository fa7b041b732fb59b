// What analogue TV tuning calls in the layers above it, as tables of
// operations (platform/layer_ops.h) those layers fill at start-up: the IF
// demodulator's sound status, its AGC timer and the video decoder's lock.
#pragma once

#include <cstdint>

#include "audio/atv/audio_atv.h"
#include "platform/layer_ops.h"
#include "platform/vl_timer.h"

// The analogue TV sound of the audio output (audio/audio_lower_ops.cpp).
struct TUNING_AUDIO_OPS {
    int32_t (*atvGetSoundInfo)(AtvSoundInfo* info);
    int32_t (*atvGetSoundGroup)();
};
extern LayerOps<TUNING_AUDIO_OPS> g_tuningAudioOps;

// The scaler task's timers (scaler/control/scaler_control_lower_ops.cpp).
struct TUNING_SCALER_CONTROL_OPS {
    int (*timerRestart)(int id, uint32_t ms, VL_TIMER_CALLBACK callback);
    void (*timerCancel)(int id);
};
extern LayerOps<TUNING_SCALER_CONTROL_OPS> g_tuningScalerControlOps;

// The video decoder of the input front ends (inputs/inputs_lower_ops.cpp).
struct TUNING_INPUTS_OPS {
    uint8_t (*vdcIsLocked)();
    void (*vdcSetAgcMode)(uint8_t mode);
};
extern LayerOps<TUNING_INPUTS_OPS> g_tuningInputsOps;
