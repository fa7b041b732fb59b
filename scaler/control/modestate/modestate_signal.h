// Signal checks of the mode state machine: the active state's check of a
// running picture and the no-signal notification after failed detections.
#pragma once

#include <cstdint>

struct ScalerDispInfo;

// TV play index at the last completed TV display-on, and the count of TV
// display-on notifications; shared with the display-on sequence.
extern uint32_t g_ulPlayIndex;
extern uint32_t g_ulSendDispCount;
// TV video mode at this and at the previous check.
extern uint8_t g_ucVideoMode;
extern uint8_t g_ucPreVideoMode;
// The last detection result the notification has seen; the search state
// clears it when a timing is found.
extern uint8_t ucNotifyTempMsg;
// Counter 0xb801b6a8 at the last counted failure while 2D-to-3D is on.
extern uint32_t ulNoSignalTick;

// Counts a failed detection of the current display and tells the
// application when the source's rule says so.
void modestate_notify_ap_msg(uint8_t result, ScalerDispInfo* record);
// 1 when the channel changed since the last TV display-on while the video
// mode stayed the same.
int DoesChanChangeWithSameColorStd();
// 1 when the channel changed since the last TV display-on.
int modestate_is_play_index_changed();
// 1 when count is the current display-on count and no channel change
// followed it.
int modestate_is_same_display_on(uint32_t count);
