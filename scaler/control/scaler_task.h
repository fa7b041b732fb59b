// The scaler task: the worker thread that takes one posted command per turn
// and hands it to the mode state machine, its 20-entry command ring, the
// display-ready handshake, the scaler timers, the UI message queues and the
// pushes of the display and 3D information to the video firmware.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "platform/vl_timer.h"

// Commands posted into the ring (0 = none); handled by the mode state machine.
enum UI2FL_MSG : int {
    _UI2FL_NONE = 0,
    _UI2FL_MAIN_SRC_CHANGE = 1, _UI2FL_MAIN_TICK = 2, _UI2FL_MAIN_RESETUP = 3, _UI2FL_ZOOM_DISPLAY_ON = 4,
    _UI2FL_MAIN_DISPLAY_ON = 5, _UI2FL_SUB_SRC_CHANGE = 7, _UI2FL_SUB_TICK = 8, _UI2FL_SUB_RESETUP = 9,
    _UI2FL_SUB_SETUP = 10, _UI2FL_DISPLAY_ON_AGAIN = 11, _UI2FL_SUB_DISPLAY_ON = 12,
    _UI2FL_ASPECT_RATIO = 14, _UI2FL_PIP_TYPE_CHANGE = 15, _UI2FL_SWAP = 16, _UI2FL_MAIN_ATV_SCAN = 17,
    _UI2FL_MAIN_LEAVE_HOLD = 18, _UI2FL_SUB_ATV_SCAN = 19, _UI2FL_SUB_LEAVE_HOLD = 20,
    _UI2FL_DISPLAY_GATE = 21, _UI2FL_VGA_AUTO_ADJUST = 22, _UI2FL_ADC_AUTOCOLOR_START = 23,
    _UI2FL_RELEASE_SOURCES = 24, _UI2FL_3D_MODE_FIRST = 28, _UI2FL_3D_WAIT_B = 33, _UI2FL_3D_MODE_LAST = 42,
    _UI2FL_LR_INVERSE = 48, _UI2FL_3D_AS_2D = 49,
};

// Internal scaler events; Scaler_SendMessageToUI turns them into UI codes.
enum FL2UI_MSG : int {
    _FL2UI_EVENT_0 = 0, _FL2UI_AUTO_ADJUST_BEGIN = 2, _FL2UI_AUTO_ADJUST_END = 3, _FL2UI_MAIN_NO_SIGNAL = 5,
    _FL2UI_MAIN_NO_CABLE = 6, _FL2UI_MAIN_NOT_SUPPORT = 7, _FL2UI_MAIN_MODE_FOUND = 13,
    _FL2UI_SUB_MODE_FOUND = 14, _FL2UI_MAIN_DISPLAY_READY = 15, _FL2UI_SUB_DISPLAY_READY = 16,
    _MAIN_DISPLAY_NOSIGNAL_MESSAGE = 17, _FL2UI_AUTOCOLOR_DONE = 20, _FL2UI_MODE_UNSTABLE = 21,
    _FL2UI_MAGIC_PICTURE_OFF = 22, _FL2UI_3D_MODE_RESET = 23, _FL2UI_HDMI_DVI_3D = 24, _FL2UI_EVENT_25 = 25,
};

// UI codes the application reads.
enum SCALER_UI_CODE : uint32_t {
    SCALER_UI_EVENT_0 = 300, SCALER_UI_AUTO_ADJUST_BEGIN = 301, SCALER_UI_AUTO_ADJUST_END = 302,
    SCALER_UI_NO_SIGNAL = 303, SCALER_UI_NO_CABLE = 304, SCALER_UI_NOT_SUPPORT = 305,
    SCALER_UI_MODE_FOUND = 306, SCALER_UI_DISPLAY_READY = 307, SCALER_UI_MODE_UNSTABLE = 308,
    SCALER_UI_MAGIC_PICTURE_OFF = 309, SCALER_UI_3D_MODE_RESET = 310, SCALER_UI_HDMI_DVI_3D = 311,
    SCALER_UI_AUTOCOLOR_DONE = 319, SCALER_UI_EVENT_25 = 320,
};

// The scaler timers.
enum SCALER_TIMER_ID : int {
    SCALER_TIMER_SUB_WINDOW = 1, SCALER_TIMER_TV = 2, SCALER_TIMER_MODESTATE_3 = 3, SCALER_TIMER_MODESTATE_4 = 4,
    SCALER_TIMER_MODESTATE_5 = 5, SCALER_TIMER_MAGIC_PICTURE = 6, SCALER_TIMER_IFD_AGC = 7, SCALER_TIMER_8 = 8,
    SCALER_TIMER_DCR = 9, SCALER_TIMER_10 = 10, SCALER_TIMER_11 = 11, SCALER_TIMER_12 = 12, SCALER_TIMER_13 = 13,
};
constexpr int SCALER_TIMER_NO_GROUP = 5;

constexpr int SCALER_RING_ENTRIES = 20;
constexpr int SCALER_UI_QUEUE_MAIN = 0;
constexpr int SCALER_UI_QUEUE_SUB = 1;
constexpr int SCALER_UI_QUEUE_MAX = 50;

// A message of a UI queue.
struct SCALER_UI_MSG {
    uint32_t code;
    uint32_t value;
    uint32_t reserved[2];
};
static_assert(sizeof(SCALER_UI_MSG) == 16, "a UI message is 16 bytes");

// The display-information record of command 10: 14 big-endian words per
// display, display 0 first.
constexpr size_t SCALER_DISP_INFO_WORDS = 14;
struct SCALER_DISP_INFO_RECORD {
    uint32_t word[2][SCALER_DISP_INFO_WORDS];
};
static_assert(sizeof(SCALER_DISP_INFO_RECORD) == 112, "display information is 112 bytes");

// The 3D information record of command 97: 29 big-endian words.
struct SCALER_DISP3D_INFO_RECORD {
    uint32_t word[29];
};
static_assert(sizeof(SCALER_DISP3D_INFO_RECORD) == 116, "3D information is 116 bytes");

// The scaler mutex (normal, not recursive, static so it exists before the
// library start-up): held by the task for a whole turn, by the calls that
// change the scaler's state and by the timer routines that enter it.
void Scaler_LockMutex();
void Scaler_UnlockMutex();
pthread_mutex_t* Scaler_GetMutex();
// Takes the mutex only when it is free; true when taken. A timer routine
// runs on the timer thread, which holds the timer group's lock that the
// holders of the scaler mutex take to arm and cancel timers: it only tries,
// and comes back later when the mutex is busy.
bool Scaler_TryLockMutex();

// Task.
int Scaler_CreateTask();
int Scaler_ReleaseTask();
void Scaler_ActivateTask();
void Scaler_SetTaskPause(int flag);
// 1 while the task waits in its pause, its turn in flight done.
int Scaler_TaskWaitsInPause();
void Scaler_SetTaskPeriod(int ms);
int Scaler_GetTaskPeriod();
// One turn's work (the caller holds the scaler mutex): takes one command and,
// when there was one, dispatches it and pushes the display information.
void Scaler_TaskStep();

// Command ring. A post into a full ring drops the command ("Scaler command
// ring full: command N dropped") and answers false.
void Scaler_InitCommandRing();
bool Scaler_PostCommand(int command);
int Scaler_TakeCommand();
void Scaler_RemoveCommand(int command);
void Scaler_ClearCommands();
bool Scaler_RingPut(int command);  // caller holds the ring mutex
int Scaler_RingGet();              // caller holds the ring mutex
int Scaler_IsAutoColorPending();
void Scaler_SetAutoColorPending(int flag);
void Scaler_DumpCommands();
void Scaler_ReorganizeCommands(int keep);
int Scaler_Check3DWaitCommand();
bool Scaler_Is3DWaitCommand(int command);
// The pending commands, oldest first (for inspection).
int Scaler_GetPendingCommands(int* out, int max);

// A place in the command ring kept for one command. A call that changes the
// scaler's state and then posts its command takes the place first: with the
// ring full it is refused before it changes anything, and the command it
// posts is never dropped. A place not posted into is given back when its
// holder ends. Other posts never take a kept place.
class ScalerCommandSlot {
public:
    ScalerCommandSlot();
    ~ScalerCommandSlot();
    ScalerCommandSlot(const ScalerCommandSlot&) = delete;
    ScalerCommandSlot& operator=(const ScalerCommandSlot&) = delete;

    // True when a place is kept.
    bool held() const { return held_; }
    // Posts into the kept place (true), or as Scaler_PostCommand without one.
    bool post(int command);

private:
    bool held_ = false;
};

// Display-ready handshake.
void Scaler_SetDisplayReady(int flag);
// Set by the task once the display it brought up is ready; 0 otherwise.
int Scaler_GetDisplayReady();
void Scaler_SetDisplayReadyGate(int flag);
int Scaler_GetDisplayReadyGate();
void Scaler_Set3DModeReady(int flag);
int Scaler_Get3DModeReady();
int Scaler_Get3DCommandDeferred();

// Timers.
void Scaler_TimerInit();
void Scaler_TimerStart(int id, uint32_t ms, VL_TIMER_CALLBACK callback);
int Scaler_TimerRestart(int id, uint32_t ms, VL_TIMER_CALLBACK callback);
void Scaler_TimerCancel(int id);
void Scaler_TimerCancelAll();
int Scaler_TimerRelease();
int Scaler_TimerGroup();  // 5 when none is held
// The period and routine timer `id` was last armed with: true from its
// Start or Restart (with or without a group) until it has fired, is
// cancelled, could not be added or its group is released.
bool Scaler_TimerGetArmed(int id, uint32_t* ms, VL_TIMER_CALLBACK* routine);

// UI messages.
void Scaler_InitUIQueues();
bool Scaler_PostUIMessage(int queue, uint32_t code, uint32_t value);
bool Scaler_GetUIMessage(int queue, void* message);
void Scaler_ResetUIQueue(int queue);
void Scaler_FlushUIMessages(int code);
void Scaler_SendMessageToUI(int event);

// Pushes to the firmware.
void Scaler_BuildDispInfo(SCALER_DISP_INFO_RECORD* record);  // host order
void Scaler_SendDispInfo();
void Scaler_BuildDisp3DInfo(SCALER_DISP3D_INFO_RECORD* record);  // host order
