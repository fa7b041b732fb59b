// What the TV handler row of the mode state machine shares with the video
// decoder driver.
#pragma once

#include <cstdint>

// 88 (the 525-line mode-table entry) or 89 (the 625-line one) for the TV
// video mode in use.
uint8_t CTVGetModeIndex();
// 1 while the TV handler is initialised: channel changes reach the hardware
// only then.
uint8_t CTVGetInitFlag();
// Counts a colour-standard change for the TV row's next detection.
void CTVIncChangeColorStdCount();
// Fits the TV capture to the decoder's field lines: 1 nothing changed, 0 the
// capture was adjusted and a redo posted.
uint8_t modestate_tv_fit_capture_lines();
// Start state only: the initialised flag, and the changes counted.
void CTV_startstate_set_init(uint8_t on);
uint32_t CTV_startstate_color_std_changes();
// Good-signal counter of the TV row's and the AV signal check's H state
// steering; the decoder's full reset clears it.
extern uint8_t tv_goodsignal_count;
// The noise status the TV row last applied its noise settings for; 255 makes
// the next check apply them again.
extern uint8_t tv_noise_cache;
