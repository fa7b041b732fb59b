// The scaler task and what it drives: the command ring, the display-ready
// handshake, the scaler timers, the UI message queues and the pushes of the
// display and 3D information to the video firmware.
#include "scaler/control/scaler_task.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/panel/panel_parameter.h"
#include "platform/pli.h"
#include "platform/vl_msgqueue.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

constexpr int kDefaultPeriodMs = 10;
constexpr uint32_t kUiWaitMs = 50;
// Bounds the timer loops and sizes g_armed, so a timer added after this one needs the constant
// moved as well.
constexpr int kLastTimer = SCALER_TIMER_13;

// A default mutex, which is not recursive. The task holds it for the whole of Scaler_TaskStep, so
// code run by a command on the task thread must not lock it again.
pthread_mutex_t g_scaler_mutex = PTHREAD_MUTEX_INITIALIZER;

// ---------------------------------------------------------------------------
// Task control. Pause, period and the handshake flags are read by the task
// and written by other threads.

struct TaskControl {
    std::atomic<bool> started{false};
    pthread_t thread{};
    std::atomic<int> pause{0};
    std::atomic<bool> inPause{false};  // the task waits in its pause
    std::atomic<int> period{kDefaultPeriodMs};
    // Held while pause changes and while the task tests it, so that a wake-up cannot fall between
    // the task's test and its wait.
    std::mutex pauseLock;
    std::condition_variable unpaused;
};
// Never destroyed: the task outlives every static destructor, and a
// condition variable must not be destroyed while the paused task waits on it.
TaskControl& g_task = *new TaskControl;

// Shared state of Scaler_Check3DWaitCommand and the display-ready setters. held3D is a 3D wait
// command taken off the ring because the display was not ready, with 0 for none; heldFlag is what
// Scaler_Get3DCommandDeferred reports.
struct Handshake {
    std::atomic<int> displayReady{0};
    std::atomic<int> gate{0};
    std::atomic<int> modeReady3D{0};
    std::atomic<int> held3D{0};
    std::atomic<int> heldFlag{0};
};
Handshake g_ready;

// ---------------------------------------------------------------------------
// Command ring: read = write means empty, so it holds at most 19 commands.

struct CommandRing {
    // A value of 0 marks a free place and is also what Scaler_RingGet returns for an empty ring,
    // so 0 cannot serve as a command.
    int32_t entry[SCALER_RING_ENTRIES];
    uint8_t read;
    uint8_t write;
};
CommandRing g_ring;
// Guards g_ring and g_ring_kept. The ring helpers, Scaler_RingPut and Scaler_RingGet do not lock
// it themselves: their callers must hold it, and must not take it twice.
std::mutex g_ring_mutex;
// Places kept by ScalerCommandSlot holders (under the ring mutex); a clear
// of the ring keeps them, since their holders post or give them back.
int g_ring_kept = 0;
// Once set by Scaler_IsAutoColorPending it stays set, even after the command has left the ring,
// until Scaler_SetAutoColorPending clears it.
std::atomic<int> g_autocolor_pending{0};

uint8_t next(uint8_t index) { return uint8_t((index + 1) % SCALER_RING_ENTRIES); }
bool ring_empty() { return g_ring.read == g_ring.write; }
// Adding the ring size before subtracting keeps the result from going negative after a wrap. With
// 20 places, read 18 and write 2, it gives (2 + 20 - 18) % 20 = 4: places 18, 19, 0 and 1.
int ring_pending() { return (g_ring.write + SCALER_RING_ENTRIES - g_ring.read) % SCALER_RING_ENTRIES; }
// Places a post may fill: the ring holds SCALER_RING_ENTRIES - 1.
int ring_free() { return SCALER_RING_ENTRIES - 1 - ring_pending() - g_ring_kept; }
int ring_peek() { return ring_empty() ? 0 : g_ring.entry[g_ring.read]; }

void dump_unlocked()
{
    if (ring_empty())
        return;
    printf("Message Queue=");
    for (uint8_t i = g_ring.read; i != g_ring.write; i = next(i))
        printf("%x, ", unsigned(g_ring.entry[i]));
    printf("\n");
}

// Of each run of 3D wait commands pending one after the other, only the
// newest stays (keep 0): the repeats go, every other command stays in order.
void reorganize_unlocked(int keep)
{
    if (ring_empty())
        return;
    printf("Org Queue info Out=%d, In=%d\n", g_ring.read, g_ring.write);
    // The survivors are copied out first because their new places overlap the old ones.
    int kept[SCALER_RING_ENTRIES];
    int count = 0;
    for (uint8_t i = g_ring.read; i != g_ring.write; i = next(i)) {
        printf("%x, ", unsigned(g_ring.entry[i]));
        const uint8_t after = next(i);
        // A wait command goes when the next pending one is also a wait command, whichever of the
        // two kinds each is. A, W1, W2, B becomes A, W2, B. The test against write keeps the last
        // pending command from being compared with a stale place.
        const bool repeated = keep == 0 && Scaler_Is3DWaitCommand(g_ring.entry[i]) && after != g_ring.write &&
                              Scaler_Is3DWaitCommand(g_ring.entry[after]);
        if (!repeated)
            kept[count++] = g_ring.entry[i];
    }
    // The kept commands end where the pending ones did; the places of the
    // dropped ones come free at the read side.
    const uint8_t read = uint8_t((g_ring.write + SCALER_RING_ENTRIES - count) % SCALER_RING_ENTRIES);
    // Example: read 2, write 6 and three survivors give a new read of 3, and place 2 is zeroed.
    // The zeroing matters because Scaler_IsAutoColorPending scans the whole array, not just the
    // pending part.
    for (uint8_t i = g_ring.read; i != read; i = next(i))
        g_ring.entry[i] = 0;
    g_ring.read = read;
    for (int k = 0; k < count; ++k)
        g_ring.entry[(read + k) % SCALER_RING_ENTRIES] = kept[k];
    printf("\n");
    printf("Reorganize Queue info Out=%d, In=%d\n", g_ring.read, g_ring.write);
}

// ---------------------------------------------------------------------------
// Timers and UI queues.

std::atomic<int> g_timer_group{SCALER_TIMER_NO_GROUP};

// Each timer's period and routine as last armed, from its Start or Restart
// (also without a group, so that an arming can be read back before the group
// exists) until it fires, is cancelled, its add fails or the group is
// released. The group calls fire_timer, which forgets the timer before
// calling its routine, so that a routine may re-arm it.
struct ArmedTimer {
    uint32_t ms;
    VL_TIMER_CALLBACK routine;  // null: not armed
};
std::mutex g_armed_lock;  // also taken on the timer group's thread
ArmedTimer g_armed[kLastTimer + 1];

bool valid_timer(int id) { return id >= SCALER_TIMER_SUB_WINDOW && id <= kLastTimer; }

// Stores a timer's record; the one it replaces.
ArmedTimer keep_armed(int id, ArmedTimer record)
{
    // An id out of range stores nothing and yields an empty record, so callers may pass ids
    // unchecked.
    if (!valid_timer(id))
        return {};
    std::lock_guard<std::mutex> hold(g_armed_lock);
    const ArmedTimer before = g_armed[id];
    g_armed[id] = record;
    return before;
}

void forget_armed(int id) { keep_armed(id, {}); }

// The lock is released before the routine runs, because a routine that re-arms its timer comes
// back through keep_armed, which takes the same lock. A timer whose record was cleared just before
// it fired finds no routine and returns 0.
int fire_timer(int key, UINT32 value)
{
    VL_TIMER_CALLBACK routine = nullptr;
    if (valid_timer(key)) {
        std::lock_guard<std::mutex> hold(g_armed_lock);
        routine = g_armed[key].routine;
        g_armed[key] = {};
    }
    return routine != nullptr ? routine(key, value) : 0;
}

// What the group is given for a routine: none for none, so that the group
// refuses a timer without a routine as before.
VL_TIMER_CALLBACK group_callback(VL_TIMER_CALLBACK routine) { return routine != nullptr ? fire_timer : nullptr; }
VL_MSGQUEUE_HANDLE g_ui_queue[2];

bool valid_queue(int queue) { return queue == SCALER_UI_QUEUE_MAIN || queue == SCALER_UI_QUEUE_SUB; }

// The firmware's copy of the display information: what the last successful
// push of command 10 carried.
SCALER_DISP_INFO_RECORD g_disp_info_sent;

// One turn is: wait out a pause, sleep one period, then run at most one command under the scaler
// mutex. The loop has no exit. A pause set during the sleep or a command takes effect at the next
// turn, so a caller that needs the task at rest has to check Scaler_TaskWaitsInPause.
void* scaler_task(void*)
{
    pli_setThreadName("scaler_task");
    Scaler_ActivateTask();
    for (;;) {
        // This unlocked read is a cheap first test; the one that counts is the wait's predicate,
        // made under pauseLock. The scaler mutex is not held here, so a paused task does not block
        // others.
        if (g_task.pause.load() != 0) {
            std::unique_lock<std::mutex> hold(g_task.pauseLock);
            g_task.inPause = true;
            g_task.unpaused.wait(hold, [] { return g_task.pause.load() == 0; });
            g_task.inPause = false;
        }
        // The sleep comes before the mutex is taken, which leaves other threads a chance to lock
        // it between turns. At the default 10 ms the task handles no more than about 100 commands
        // a second.
        Vl_Sleep(UINT32(g_task.period.load()));
        // A stopped task keeps turning without taking commands, so those already posted wait in
        // the ring.
        if (Scaler_IsTaskStopped() != 0)
            continue;
        Scaler_LockMutex();
        Scaler_TaskStep();
        Scaler_UnlockMutex();
    }
    return nullptr;
}

// Both pushes to the firmware pass their words through this swap before copying them to the shared
// memory.
uint32_t be(uint32_t value) { return SwapEndian32(value); }

// VO display ready: the value carried by code 307, or false when the VO
// information is refused as old.
bool vo_display_ready(uint32_t* value, const char* ignoreFormat)
{
    *value = Scaler_GetVoInfoVersion();
    // VO information with a source other than 0 is accepted at once, with the version as the
    // value; the checks below are for source 0.
    if (Scaler_GetVoInfo().source != 0)
        return true;
    // A null format marks the call for the main display. Only that call may take the 2D-to-3D
    // shortcut; the sub display passes its own text and goes straight to the version check.
    if (ignoreFormat == nullptr) {
        Scaler_SetDisplayReadyIRC();
        // Here a state above 2 is enough: the state moves to 4 and the signal is accepted without
        // Scaler_VoCheckAll. For a TV source the value becomes the display count in place of the
        // VO version.
        if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip2CurState() > 2) {
            printf("[2D3D] Display Ready!!\n");
            if (scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_TV)
                *value = uint32_t(modestate_get_send_disp_count());
            scaler_2Dcvt3D_set_vgip2CurState(4);
            return true;
        }
        ignoreFormat = "Ignore old info vo/mv/idx[%d/%d/%d]\n";
    }
    if (Scaler_VoCheckAll() == 0) {
        printf(ignoreFormat, int(Scaler_GetVoInfoVersion()), int(Scaler_GetMvVersion()), Scaler_VoCheckIndex());
        return false;
    }
    return true;
}

void main_display_ready()
{
    // Set before the VO check, so a signal refused as old still leaves these flags updated
    // although no message is posted.
    Scaler_SetUiSignalState(1);
    Scaler_SetUiNoSupportFlag(0);
    printf("Send display ready to UI thread\n");
    uint32_t value = 0;
    switch (Scaler_GetInputSrcType()) {
    case _SRC_VO:
        if (!vo_display_ready(&value, nullptr))
            return;
        // The background is released when 2D-to-3D conversion is off, or when it is on but its
        // state is still 0. Whichever branch runs, the ready message is posted afterwards.
        if (drvif_scaler3d_is2Dcvt3DOn() == 0 ||
            (Scaler_GetInputSrcType() == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0)) {
            if (Scaler_GetVoDisp() != 0)
                Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 0);
            else
                printf("IGNORE VO_RDY 2!!\n");
        }
        break;
    case _SRC_TV: value = uint32_t(modestate_get_send_disp_count()); break;
    default: Scaler_ForceBg(SLR_SUB_DISPLAY, 0, 0); break;
    }
    Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_DISPLAY_READY, value);
}

// The counterpart for the sub queue. Unlike main_display_ready it touches neither the UI flags nor
// the background.
void sub_display_ready()
{
    uint32_t value = 0;
    switch (Scaler_GetInputSrcType()) {
    case _SRC_VO:
        if (!vo_display_ready(&value, "Ignore old sub info vo/mv/idx[%d/%d/%d]\n"))
            return;
        break;
    case _SRC_TV: value = uint32_t(modestate_get_send_disp_count()); break;
    default: break;
    }
    Scaler_PostUIMessage(SCALER_UI_QUEUE_SUB, SCALER_UI_DISPLAY_READY, value);
}

void no_signal()
{
    Scaler_SetUiSignalState(2);
    Scaler_SetUiNoSupportFlag(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Scaler mutex. A static mutex: it exists before the library start-up.

void Scaler_LockMutex() { pthread_mutex_lock(&g_scaler_mutex); }
void Scaler_UnlockMutex() { pthread_mutex_unlock(&g_scaler_mutex); }
pthread_mutex_t* Scaler_GetMutex() { return &g_scaler_mutex; }
// On true the caller owns the mutex and must release it with Scaler_UnlockMutex; on false nothing
// is held.
bool Scaler_TryLockMutex() { return pthread_mutex_trylock(&g_scaler_mutex) == 0; }

// ---------------------------------------------------------------------------
// Task.

int Scaler_CreateTask()
{
    bool expected = false;
    // The exchange lets one caller through, so the thread is created once even if several threads
    // call together. The others get 1 without waiting for the creation to finish.
    if (!g_task.started.compare_exchange_strong(expected, true))
        return 1;
    pthread_attr_t attr;
    // A failure here is not fatal: the thread is then created with a null attribute, which means
    // the defaults.
    const int err = pthread_attr_init(&attr);
    if (err != 0)
        printf("pthread_attr_init Error, err code is[%d]\n", err);
    const int created = pthread_create(&g_task.thread, err == 0 ? &attr : nullptr, scaler_task, nullptr);
    if (err == 0)
        pthread_attr_destroy(&attr);
    if (created != 0) {
        // Cleared so that a later call can try again.
        g_task.started = false;
        return 0;
    }
    return 1;
}

int Scaler_ReleaseTask()
{
    // Clears the stored handle alone. The loop goes on, and started stays set, so a later
    // Scaler_CreateTask returns 1 without creating a second thread.
    g_task.thread = pthread_t{};
    return 1;
}

// The task calls this as it starts, so a period set before the thread runs is replaced by the
// default.
void Scaler_ActivateTask()
{
    printf("Scaler_ActivateTask\n");
    drv_scaler_set_vgip_capture_enable(1, SLR_MAIN_DISPLAY);
    g_task.period = kDefaultPeriodMs;
}

int Scaler_TaskWaitsInPause() { return g_task.inPause.load() ? 1 : 0; }

void Scaler_SetTaskPause(int flag)
{
    {
        // Without this lock the task could see the pause still on, miss the notification sent just
        // then, and wait on after the pause was lifted.
        std::lock_guard<std::mutex> hold(g_task.pauseLock);
        g_task.pause = flag;
    }
    g_task.unpaused.notify_all();
}

void Scaler_SetTaskPeriod(int ms) { g_task.period = ms; }
int Scaler_GetTaskPeriod() { return g_task.period; }

void Scaler_TaskStep()
{
    const int command = Scaler_TakeCommand();
    if (command == 0)
        return;
    modestate_process_msg(command);
    // Sent after the command has been processed, so that the push carries the state the command
    // left behind. A turn without a command sends nothing.
    Scaler_SendDispInfo();
}

// ---------------------------------------------------------------------------
// Ring.

void Scaler_InitCommandRing()
{
    {
        std::lock_guard<std::mutex> hold(g_ring_mutex);
        g_ring = CommandRing{};
    }
    printf("\nIt had created  message queues for state!***** ");
}

bool Scaler_RingPut(int command)
{
    // Reserved places count as used: with 15 commands pending and 4 places kept, 19 - 15 - 4 = 0
    // and the command is refused.
    if (ring_free() <= 0) {
        printf("Scaler command ring full: command %d dropped\n", command);
        return false;
    }
    g_ring.entry[g_ring.write] = command;
    g_ring.write = next(g_ring.write);
    return true;
}

int Scaler_RingGet()
{
    if (ring_empty())
        return 0;
    const int value = g_ring.entry[g_ring.read];
    g_ring.entry[g_ring.read] = 0;
    g_ring.read = next(g_ring.read);
    return value;
}

bool Scaler_PostCommand(int command)
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    return Scaler_RingPut(command);
}

// Reserves a place now so that a later post cannot be crowded out by other threads. If the ring is
// full held_ stays false, and post then competes for a place like any other caller.
ScalerCommandSlot::ScalerCommandSlot()
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    if (ring_free() > 0) {
        ++g_ring_kept;
        held_ = true;
    }
}

ScalerCommandSlot::~ScalerCommandSlot()
{
    if (!held_)
        return;
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    --g_ring_kept;
}

bool ScalerCommandSlot::post(int command)
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    // The reservation is given back and used under one lock, so no other thread can take the place
    // in between. Clearing held_ keeps the destructor from giving it back a second time.
    if (held_) {
        --g_ring_kept;
        held_ = false;
    }
    return Scaler_RingPut(command);
}

int Scaler_TakeCommand()
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    return Scaler_RingGet();
}

void Scaler_RemoveCommand(int command)
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    int kept[SCALER_RING_ENTRIES];
    int count = 0;
    // Drains the ring and refills it under one lock, so other threads do not see it half empty.
    // All copies of the command go and the rest keep their order; the refill fits because it puts
    // back no more than was taken out.
    for (int c = Scaler_RingGet(); c != 0; c = Scaler_RingGet())
        if (c != command && count < SCALER_RING_ENTRIES)
            kept[count++] = c;
    for (int i = 0; i < count; ++i)
        Scaler_RingPut(kept[i]);
}

void Scaler_ClearCommands()
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    g_ring = CommandRing{};
}

// Returns the number pending, which may exceed max, while out receives the oldest max of them.
// With 5 pending and max 3 it writes 3 entries and returns 5. Nothing leaves the ring.
int Scaler_GetPendingCommands(int* out, int max)
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    int count = 0;
    for (uint8_t i = g_ring.read; i != g_ring.write; i = next(i)) {
        if (count < max)
            out[count] = g_ring.entry[i];
        ++count;
    }
    return count;
}

int Scaler_IsAutoColorPending()
{
    if (g_autocolor_pending.load() != 0)
        return 1;
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    // Looks at every place, including those outside the pending range. This works because
    // Scaler_RingGet and the reorganizing zero the places they free.
    for (int32_t entry : g_ring.entry)
        if (entry == _UI2FL_ADC_AUTOCOLOR_START)
            g_autocolor_pending = 1;
    return g_autocolor_pending.load();
}

void Scaler_SetAutoColorPending(int flag) { g_autocolor_pending = flag; }

void Scaler_DumpCommands()
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    dump_unlocked();
}

// With a keep other than 0 no command is dropped; the ring is printed and its contents stay the
// same.
void Scaler_ReorganizeCommands(int keep)
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    reorganize_unlocked(keep);
}

bool Scaler_Is3DWaitCommand(int command) { return command == _UI2FL_3D_MODE_FIRST || command == _UI2FL_3D_WAIT_B; }

// Returns 0 in one case: the oldest command is a 3D wait and the display is not ready. That
// command is then moved from the ring to held3D. In the other cases it returns 1, and a held
// command goes back into the ring once the display is ready.
int Scaler_Check3DWaitCommand()
{
    std::lock_guard<std::mutex> hold(g_ring_mutex);
    const int oldest = ring_peek();
    dump_unlocked();
    const bool ready = g_ready.displayReady.load() != 0;
    if (Scaler_Is3DWaitCommand(oldest)) {
        if (!ready) {
            // There is room for one held command, so a newer one replaces the one held before.
            g_ready.held3D = Scaler_RingGet();
            g_ready.heldFlag = 1;
            return 0;
        }
        reorganize_unlocked(0);
        // A wait command is already at the head of the ring, so the held one is dropped rather
        // than queued again behind it.
        g_ready.held3D = 0;
        g_ready.heldFlag = 1;
        return 1;
    }
    if (!ready)
        return 1;
    if (g_ready.held3D.load() == 0) {
        g_ready.heldFlag = 0;
        return 1;
    }
    // A full ring keeps the command held for a later turn.
    if (!Scaler_RingPut(g_ready.held3D.load()))
        return 1;
    g_ready.held3D = 0;
    g_ready.heldFlag = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Display-ready handshake.

void Scaler_SetDisplayReady(int flag) { g_ready.displayReady = uint8_t(flag); }
int Scaler_GetDisplayReady() { return g_ready.displayReady; }

void Scaler_SetDisplayReadyGate(int flag)
{
    // The flag is cut to its low eight bits, so 256 counts as 0. Closing the gate also withdraws
    // display ready; opening it does not set it.
    g_ready.gate = uint8_t(flag);
    if (uint8_t(flag) == 0)
        g_ready.displayReady = 0;
}

int Scaler_GetDisplayReadyGate() { return g_ready.gate; }
void Scaler_Set3DModeReady(int flag) { g_ready.modeReady3D = uint8_t(flag); }
int Scaler_Get3DModeReady() { return g_ready.modeReady3D; }
int Scaler_Get3DCommandDeferred() { return g_ready.heldFlag; }

// ---------------------------------------------------------------------------
// Timers.

void Scaler_TimerInit()
{
    // A second call keeps the existing group, so timers already running are not lost.
    if (g_timer_group.load() != SCALER_TIMER_NO_GROUP)
        return;
    int group = -1;
    // SCALER_TIMER_NO_GROUP doubles as the mark for no group, so only ids from 0 up to just below
    // it are accepted.
    if (Vl_TimerGroupStart(&group) && group >= 0 && group < SCALER_TIMER_NO_GROUP)
        g_timer_group = group;
}

void Scaler_TimerStart(int id, uint32_t ms, VL_TIMER_CALLBACK callback)
{
    // Kept before the add: the timer may fire as soon as it is in the group.
    // A refused add (the id already armed, say) puts the old record back.
    const ArmedTimer before = keep_armed(id, {ms, callback});
    const int group = g_timer_group;
    if (group != SCALER_TIMER_NO_GROUP && !Vl_TimerAdd(group, id, group_callback(callback), UINT32(id), ms, 0))
        keep_armed(id, before);
}

// Returns 1 when the timer is running, 0 when the add was refused, and SCALER_TIMER_NO_GROUP when
// there is no group and only the record was kept.
int Scaler_TimerRestart(int id, uint32_t ms, VL_TIMER_CALLBACK callback)
{
    const int group = g_timer_group;
    if (group != SCALER_TIMER_NO_GROUP)
        Vl_TimerRemove(group, id);
    // Stored after the removal and before the add, since the new timer may fire at once and
    // fire_timer needs its record by then.
    keep_armed(id, {ms, callback});
    if (group == SCALER_TIMER_NO_GROUP)
        return SCALER_TIMER_NO_GROUP;
    if (Vl_TimerAdd(group, id, group_callback(callback), UINT32(id), ms, 0))
        return 1;
    // The old timer has already been removed, so there is no earlier record to put back, unlike in
    // Scaler_TimerStart.
    forget_armed(id);
    return 0;
}

void Scaler_TimerCancel(int id)
{
    const int group = g_timer_group;
    if (group != SCALER_TIMER_NO_GROUP)
        Vl_TimerRemove(group, id);
    forget_armed(id);
}

void Scaler_TimerCancelAll()
{
    for (int id = SCALER_TIMER_SUB_WINDOW; id <= kLastTimer; ++id)
        Scaler_TimerCancel(id);
}

int Scaler_TimerRelease()
{
    // The exchange takes the group away before stopping it: other callers see no group from then
    // on, and two releases at once cannot both stop it. Without a group the release still returns
    // 1.
    const int group = g_timer_group.exchange(SCALER_TIMER_NO_GROUP);
    const bool stopped = group == SCALER_TIMER_NO_GROUP || Vl_TimerGroupStop(group);
    for (int id = SCALER_TIMER_SUB_WINDOW; id <= kLastTimer; ++id)
        forget_armed(id);
    return stopped ? 1 : 0;
}

// Returns false for an unknown id or a timer without a routine and then leaves the outputs
// untouched. Either output pointer may be null.
bool Scaler_TimerGetArmed(int id, uint32_t* ms, VL_TIMER_CALLBACK* routine)
{
    if (!valid_timer(id))
        return false;
    std::lock_guard<std::mutex> hold(g_armed_lock);
    const ArmedTimer& t = g_armed[id];
    if (t.routine == nullptr)
        return false;
    if (ms != nullptr)
        *ms = t.ms;
    if (routine != nullptr)
        *routine = t.routine;
    return true;
}

int Scaler_TimerGroup() { return g_timer_group; }

// ---------------------------------------------------------------------------
// UI messages.

void Scaler_InitUIQueues()
{
    VlMsgQueue_Init(&g_ui_queue[SCALER_UI_QUEUE_MAIN], SCALER_UI_QUEUE_MAX);
    VlMsgQueue_Init(&g_ui_queue[SCALER_UI_QUEUE_SUB], SCALER_UI_QUEUE_MAX);
}

bool Scaler_PostUIMessage(int queue, uint32_t code, uint32_t value)
{
    if (!valid_queue(queue))
        return false;
    // The value travels with the code and the two remaining words are zero. A reader's buffer in
    // Scaler_GetUIMessage must have room for this whole record.
    SCALER_UI_MSG msg = {code, value, {0, 0}};
    return VlMsgQueue_AddMsg(&g_ui_queue[queue], &msg, VL_MSGQUEUE_NO_LIMIT);
}

bool Scaler_GetUIMessage(int queue, void* message)
{
    return valid_queue(queue) && VlMsgQueue_GetMsg(&g_ui_queue[queue], message, kUiWaitMs);
}

void Scaler_ResetUIQueue(int queue)
{
    if (valid_queue(queue))
        VlMsgQueue_Reset(&g_ui_queue[queue]);
}

void Scaler_FlushUIMessages(int) { Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN); }

void Scaler_SendMessageToUI(int event)
{
    // Events that only post a code, with the queue they go to.
    struct Plain {
        int event;
        uint32_t code;
        int queue;
    };
    // Main and sub mode-found share one code and are told apart by their queue alone. Events that
    // also change UI flags or need a value belong in the switch below, not here.
    static const Plain kPlain[] = {
        {_FL2UI_EVENT_0, SCALER_UI_EVENT_0, 0}, {_FL2UI_AUTO_ADJUST_BEGIN, SCALER_UI_AUTO_ADJUST_BEGIN, 0},
        {_FL2UI_AUTO_ADJUST_END, SCALER_UI_AUTO_ADJUST_END, 0}, {_FL2UI_MAIN_NO_CABLE, SCALER_UI_NO_CABLE, 0},
        {_FL2UI_MAIN_MODE_FOUND, SCALER_UI_MODE_FOUND, 0}, {_FL2UI_SUB_MODE_FOUND, SCALER_UI_MODE_FOUND, 1},
        {_FL2UI_AUTOCOLOR_DONE, SCALER_UI_AUTOCOLOR_DONE, 0}, {_FL2UI_MODE_UNSTABLE, SCALER_UI_MODE_UNSTABLE, 0},
        {_FL2UI_MAGIC_PICTURE_OFF, SCALER_UI_MAGIC_PICTURE_OFF, 0},
        {_FL2UI_3D_MODE_RESET, SCALER_UI_3D_MODE_RESET, 0}, {_FL2UI_HDMI_DVI_3D, SCALER_UI_HDMI_DVI_3D, 0},
        {_FL2UI_EVENT_25, SCALER_UI_EVENT_25, 0},
    };
    for (const Plain& p : kPlain) {
        if (p.event == event) {
            Scaler_PostUIMessage(p.queue, p.code, 0);
            return;
        }
    }
    switch (event) {
    case _FL2UI_MAIN_NO_SIGNAL:
        no_signal();
        Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_NO_SIGNAL, 0);
        break;
    case _MAIN_DISPLAY_NOSIGNAL_MESSAGE:
        printf("_MAIN_DISPLAY_NOSIGNAL_MESSAGE  Scaler_SetNoSignalFlag(TRUE)\n");
        no_signal();
        Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_NO_SIGNAL, 0);
        break;
    case _FL2UI_MAIN_NOT_SUPPORT:
        // Raises the no-support flag but leaves the signal state alone; the no-signal and main
        // display-ready paths clear the flag again.
        Scaler_SetUiNoSupportFlag(1);
        Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_NOT_SUPPORT, 0);
        break;
    case _FL2UI_MAIN_DISPLAY_READY: main_display_ready(); break;
    case _FL2UI_SUB_DISPLAY_READY: sub_display_ready(); break;
    default: printf("unkonw event (%d) to UI thread\n", event); break;
    }
}

// ---------------------------------------------------------------------------
// Pushes to the firmware.

void Scaler_BuildDispInfo(SCALER_DISP_INFO_RECORD* record)
{
    // The position in this list is the word's position in the record for each display, so
    // reordering it changes what the firmware receives. Values are cut to 16 bits as they are
    // stored.
    static const uint32_t kFields[SCALER_DISP_INFO_WORDS] = {
        SLR_INPUT_SOURCE,       SLR_INPUT_STATE,        SLR_INPUT_STATUS,   SLR_INPUT_DISPLAY,
        SLR_INPUT_MEM_ACT_WID,  SLR_INPUT_MEM_ACT_LEN,  SLR_INPUT_MEM_ACT_HSTA, SLR_INPUT_MEM_ACT_VSTA,
        SLR_INPUT_MODE_CURR,    SLR_INPUT_DISP_WID,     SLR_INPUT_DISP_LEN, SLR_INPUT_V_FREQ,
        SLR_INPUT_CAP_WID,      SLR_INPUT_CAP_LEN,
    };
    for (uint8_t display = 0; display < 2; ++display)
        for (size_t w = 0; w < SCALER_DISP_INFO_WORDS; ++w)
            record->word[display][w] = Scaler_DispGetInputInfoByDisp(display, kFields[w]) & 0xffffu;
}

void Scaler_SendDispInfo()
{
    SCALER_DISP_INFO_RECORD record;
    Scaler_BuildDispInfo(&record);
    // Swapped before the comparison, because g_disp_info_sent holds the words in their swapped
    // form.
    for (auto& block : record.word)
        for (uint32_t& w : block)
            w = be(w);
    // Held to the end of the function, so that the comparison, the copy into the shared slot, the
    // command and the update of g_disp_info_sent form one step for other senders.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    void* slot = GetRPCShareMemAddr(SCALERIOC_SET_DISP_INFO);
    // This runs after every command, so an unchanged record is not sent again.
    if (slot == nullptr || memcmp(&record, &g_disp_info_sent, sizeof record) == 0)
        return;
    memcpy(slot, &record, sizeof record);
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_DISP_INFO, 0, 0);
    if (ret < 0) {
        printf("ret = %d, set disp_info to driver fail !!!\n", ret);
        // g_disp_info_sent keeps its old contents here, so the next call still sees a difference
        // and tries again.
        return;
    }
    g_disp_info_sent = record;
}

void Scaler_BuildDisp3DInfo(SCALER_DISP3D_INFO_RECORD* record)
{
    uint32_t* w = record->word;
    // Words 4 and 5 are not assigned below, and words 23 and 24 only in one case; the clearing
    // makes them go out as 0.
    memset(record, 0, sizeof *record);
    for (uint32_t i = 0; i < 4; ++i)
        w[i] = Scaler_Get3DInfo(i);
    w[6] = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_WID);
    w[7] = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_LEN);
    w[8] = Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE);
    // Shifts the index by 5: information 4 lands in word 9 and information 12 in word 17. The
    // later loop does the same with a shift of 7, from 13 in word 20 to 15 in word 22.
    for (uint32_t i = 4; i <= 12; ++i)
        w[9 + i - 4] = Scaler_Get3DInfo(i);
    const int cvtMode = drvif_scaler3d_get_2Dcvt3DMode();
    w[18] = uint32_t(cvtMode);
    w[19] = uint32_t(drvif_scaler3d_is2Dcvt3DOn());
    for (uint32_t i = 13; i <= 15; ++i)
        w[20 + i - 13] = Scaler_Get3DInfo(i);
    const uint8_t kind = Scaler3DMode & 0x3u;
    const uint32_t frameRate = scaler_2Dcvt3D_get_vgip1FrameRate();
    // Both words are for converted 2D pictures: the low bits of Scaler3DMode must be 0 and a
    // conversion mode set. Word 24 also needs the user's enable, a state above 0, and either
    // source type 1 or a rate of at least 606, so 605 fails.
    if (kind == 0 && cvtMode != 0) {
        w[23] = scaler_2Dcvt3D_get_vgip1SrcType();
        w[24] = scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_get_vgip2CurState() > 0 &&
                        (scaler_2Dcvt3D_get_vgip1SrcType() == 1 || frameRate >= 606)
                    ? 1
                    : 0;
    }
    w[25] = frameRate;
    // A flipped panel is required in every case; after that, one of the three conditions in the
    // brackets is enough.
    w[26] = Scaler_GetPanelFlip() != 0 &&
                    (scaler_2Dcvt3D_get_vgip2CurState() >= 2 || (Scaler_GetInputSrcType() != _SRC_VO && kind == 2) ||
                     drvif_scaler3d_is2Dcvt3DOn() != 0)
                ? 1
                : 0;
    // A 3D panel 1366 wide gives 3, one 1920 wide gives 1, and a panel without 3D support gives 1
    // at any width.
    w[27] = Panel_Get3DSupport() != 0 && Panel_GetDispWidth() < 1600 ? 3 : 1;
    w[28] = uint32_t(drvif_scaler3d_isHdmiInterlaced2D());
}

void Scaler_SendDisp3DInfo()
{
    SCALER_DISP3D_INFO_RECORD record;
    Scaler_BuildDisp3DInfo(&record);
    for (uint32_t& w : record.word)
        w = be(w);
    // Taken once the record is complete, which keeps the lock short, and held through the command
    // so that another sender using this lock cannot change the slot first. Unlike
    // Scaler_SendDispInfo there is no comparison with the last record, so each call sends.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    if (void* slot = GetRPCShareMemAddr(SCALERIOC_SET_DISP3D_INFO))
        memcpy(slot, &record, sizeof record);
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_DISP3D_INFO, 0, 0);
    if (ret < 0)
        printf("ret = %d, set disp3d_info to driver fail !!!\n", ret);
}
