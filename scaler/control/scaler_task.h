// The scaler task: its display-ready handshake, the scaler mutex and the
// scaler timers (one-shot callbacks on a timer-service group) as other
// modules use them.
#pragma once

#include <pthread.h>

#include "platform/vl_timer.h"

// Set by the task once the display it brought up is ready; 0 otherwise.
int Scaler_GetDisplayReady();

// The scaler mutex (normal, not recursive): held by the scaler task and the
// API callers around every call into the display pipeline, and taken by the
// timer routines that enter it themselves.
void Scaler_LockMutex();
void Scaler_UnlockMutex();
pthread_mutex_t* Scaler_GetMutex();

// Scaler timer ids 1-13.
enum SCALER_TIMER_ID {
    SCALER_TIMER_SUB_WINDOW = 1,
    SCALER_TIMER_MAGIC_PICTURE = 6,
    SCALER_TIMER_IFD_AGC = 7,
    SCALER_TIMER_DYNAMIC_BACKLIGHT = 9,
    SCALER_TIMER_LAST = 13,
};
// Result of Scaler_TimerRestart without a timer group.
constexpr int SCALER_TIMER_NO_GROUP = 5;

// Obtains the timer group when none is held.
void Scaler_TimerInit();
// One-shot timer `id` due in ms, the routine called with (id, id); without a
// group it is only kept as armed.
void Scaler_TimerStart(int id, UINT32 ms, VL_TIMER_CALLBACK routine);
// Removes timer `id`, then arms it as Scaler_TimerStart: 1 when armed, 0
// when refused, SCALER_TIMER_NO_GROUP without a group.
int Scaler_TimerRestart(int id, UINT32 ms, VL_TIMER_CALLBACK routine);
void Scaler_TimerCancel(int id);
void Scaler_TimerCancelAll();
// Stops the group: 1 without one, else the group stop's result.
int Scaler_TimerRelease();
// The period and routine of an armed timer: true while it is armed.
bool Scaler_TimerGetArmed(int id, UINT32* ms, VL_TIMER_CALLBACK* routine);
