// The scaler task: its display-ready handshake, the scaler mutex and the
// scaler timers as other modules use them.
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

// Scaler timers by id (1 sub-window rotation, 6 magic picture, 7 IFD AGC,
// 9 dynamic backlight): one-shot, the routine called with (id, id).
void Scaler_TimerStart(int id, UINT32 ms, VL_TIMER_CALLBACK routine);
// Cancels and starts the timer again: 1 when armed.
int Scaler_TimerRestart(int id, UINT32 ms, VL_TIMER_CALLBACK routine);
void Scaler_TimerCancel(int id);
// The period and routine of an armed timer: true while it is armed.
bool Scaler_TimerGetArmed(int id, UINT32* ms, VL_TIMER_CALLBACK* routine);
