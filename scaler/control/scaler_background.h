// The forced background of the scaler control: several requesters may each
// ask for a display's background; it shows while any of them holds it.
#pragma once

#include <cstddef>
#include <cstdint>

// Requesters 0..6 of a display. 0 is the mode handling's own, 6 the freeze
// control of the video-output set-up; 1..5 belong to the application.
constexpr int SCALER_FORCE_BG_REQUESTERS = 7;
constexpr int SCALER_FORCE_BG_FREEZE = 6;

// One display's entry: a request byte per requester, then a colour word
// 0x00RRGGBB per requester.
struct ScalerForceBgEntry {
    uint8_t request[SCALER_FORCE_BG_REQUESTERS];
    uint8_t reserved;
    uint32_t color[SCALER_FORCE_BG_REQUESTERS];
};
static_assert(sizeof(ScalerForceBgEntry) == 36, "force-background entry is 36 bytes");
static_assert(offsetof(ScalerForceBgEntry, color) == 8, "colours follow the request bytes");

// Clears both displays' entries (library start).
void Scaler_InitForceBg();
// The entry of display 0 or 1, null for any other.
const ScalerForceBgEntry* Scaler_GetForceBgEntry(int display);

// Records the request of a requester for display 0 or 1 and shows or
// releases the background. (6, 0) freezes the hardware state: later
// requests are recorded only, until (6, 1) ends the freeze. x has no effect.
void Scaler_ForceBg(int display, int requester, int on, int x = 0);
// The colour a requester 0..4 wants for the forced background: 1 when
// stored, 0 for another display or requester.
int Scaler_SetForceBgColor(int display, int requester, uint32_t color);
// Uses the colour of the first set requester in the order 2, 4, 3, 1, 0.
void Scaler_ApplyForceBgColor(int display);
// Stores the colour in the display's record and programs it.
void Scaler_SetBgColor(int display, uint8_t r, uint8_t g, uint8_t b);
// The panel background (0xb802d04c bit 31), changed in the vertical blanking.
void Scaler_SetPanelBg(uint8_t on);
