// The TV source handler of the mode state machine (the analogue TV row of
// the handler table, whose five operations are declared with the table):
// the operations the video decoder driver and the TV mode control share
// with it, the frame-sync decision, the capture-lines fit, the noise
// adaptation and the application's operations.
#pragma once

#include <cstdint>

// 88 (the 525-line mode-table entry) or 89 (the 625-line one) for the TV
// video mode in use.
uint8_t CTVGetModeIndex();
// 1 while the TV handler is initialised (between its Initial and Release):
// channel changes reach the hardware only then.
uint8_t CTVGetInitFlag();
extern uint8_t bCTVInit;
// Counts a colour-standard change for the TV row's next detection.
void CTVIncChangeColorStdCount();
extern uint32_t g_ulChangeColorStdCount;
// Fits the TV capture to the decoder's measured field lines: 1 nothing
// changed, 0 the capture was adjusted and a re-set-up posted.
uint8_t modestate_tv_fit_capture_lines();
// Frame sync (after 20 stable checks with the decoder locked) or free run of
// a TV picture; fromCheck 1 leaves it alone while the FRC last-line tune or
// a forced free run decides.
void CTVFrameSyncDecide(uint8_t stable, uint8_t fromCheck);
// Noise reduction and peaking set-up by the decoder's noise level.
void CTVNoiseAdapt();

// Called on every TV check (locked or not); null disables it. Returns the
// hook.
typedef void (*CTV_CHECK_MODE_HOOK)();
CTV_CHECK_MODE_HOOK CTVSetCheckModeHook(CTV_CHECK_MODE_HOOK hook);
// Tables of Scaler_RegTable: type 0 the TV timing table (nine 16-bit values
// per mode id, mode id 88 first; value 4 the capture V length), type 1 kept
// only. 0 for a null table, else 1.
int tv_regTable(int type, void* table);
// The type 0 table (null while none is registered).
extern const uint16_t* pTvTimingTable;
// Application operations: the decoder's standard forced to PAL while the
// automatic standard has no colour lock (restore 0) or put back (restore 1);
// 1 when it stays forced. And the display set up again from its capture.
int CTVForceDecoderMode(uint8_t restore);
void CTVRestartDisplay(uint8_t display);

// Good-signal counter of the TV row's and the AV signal check's H state
// steering; the decoder's full reset clears it.
extern uint8_t tv_goodsignal_count;
// The noise level the TV row last applied its noise settings for; 255 makes
// the next check apply them again.
extern uint8_t tv_noise_cache;
