// Board-side handlers of the firmware's calls.
#include "platform/board_rpc_handlers.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/board_ops.h"
#include "platform/upper_ops.h"

namespace {

// Mute channels 0 and 1, as requester 5 (the audio firmware).
constexpr uint32_t kMuteChannels = 3;
constexpr int kMuteRequester = 5;

// Calls a board entry one nice step above the thread's priority, then
// restores it; S_OK when the board has no entry in the slot.
void call_raised(int slot, const char* name, int line, void* argp, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    BOARD_RPC_ENTRY entry = board_getRpcEntry(slot);
    if (entry == nullptr) {
        *result = S_OK;
        return;
    }
    // Linux applies PRIO_PROCESS with a thread id to that one thread, so the process's other
    // threads keep their nice value.
    id_t tid = id_t(syscall(SYS_gettid));
    int nice = getpriority(PRIO_PROCESS, tid);
    printf("%s(%d) prio_process = %d\n", name, line, nice);
    // A lower nice value is a higher priority: a thread at 0 runs the entry at -1.
    setpriority(PRIO_PROCESS, tid, nice - 1);  // a refusal changes nothing
    // On this path the status is left to the entry: nothing here writes *result before or after
    // it.
    entry(argp, const_cast<XDR_RPC_STRUCT*>(header), result);
    setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace

// Acknowledges the call without reading its argument or touching the board.
void* AUDIO_RPC_ToSystem_Proc26_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}

void* AUDIO_RPC_ToSystem_Mute_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // The value goes through as received, while Proc41 and Proc9 reduce theirs to 0 or 1 first.
    g_platformAudioOps->setMute(argp->value, kMuteChannels, kMuteRequester);
    *result = S_OK;
    return result;
}

void* AUDIO_RPC_ToSystem_Proc41_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // Every non-zero value counts as on: 2 gives 1 here, but 0 in VIDEO_RPC_ToSystem_Proc9_0_svc.
    board_slot2(argp->value != 0 ? 1 : 0);
    *result = S_OK;
    return result;
}

void* AUDIO_RPC_ToSystem_HDMI_Mute_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    // 370 is only the number call_raised prints beside the name; it selects nothing. The slot
    // alone decides which entry runs.
    call_raised(BOARD_SLOT_HDMI_MUTE, "AUDIO_RPC_ToSystem_HDMI_Mute_0_svc", 370, argp, header, result);
    return result;
}

void* AUDIO_RPC_ToSystem_HDMI_Setting_0_svc(AUDIO_RPC_HDMI_SETTING* argp, const XDR_RPC_STRUCT* header,
                                            HRESULT* result)
{
    call_raised(BOARD_SLOT_HDMI_SETTING, "AUDIO_RPC_ToSystem_HDMI_Setting_0_svc", 387, argp, header, result);
    return result;
}

void* AUDIO_RPC_ToSystem_USB_AudioIn_Command_0_svc(void* argp, const XDR_RPC_STRUCT* header, HRESULT* result)
{
    call_raised(BOARD_SLOT_USB_AUDIO_IN, "AUDIO_RPC_ToSystem_USB_AudioIn_Command_0_svc", 404, argp, header, result);
    return result;
}

void* VIDEO_RPC_ToSystem_Proc9_0_svc(RPC_TOSYSTEM_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // Only exactly 1 turns it on; 2 or -1 is passed on as 0.
    board_slot14(argp->value == 1 ? 1 : 0);
    *result = S_OK;
    return result;
}
