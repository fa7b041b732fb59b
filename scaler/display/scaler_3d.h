// 3D output decisions of the scaler display pipeline: the predicates the
// scaler asks to decide how a picture is shown on the panel at hand (3D or
// not, 120 Hz, frame sync or free run, which 2D-to-3D mode), the commands
// that tell the video firmware's output stage about 3D and frame rate, and
// the 3D head (references handed over by the start-up and the table
// registry, and the build-option queries with their fixed answers).
#pragma once

#include <cstdint>

#include "inputs/hdmi/hdmi_3d_structure.h"
#include "rpc/agents/video_agent.h"

struct ModeCurrInfo;

// Fields of the scaler control's 3D mode byte: the 3D input kind (bits 1:0)
// and the 3D structure (bits 5:2, codes of the HDMI 3D_Structure field).
#define GET_IS3DFMT(mode) (uint8_t((mode) & 0x3))
#define GET_HDMI_3DTYPE(mode) (uint8_t(((mode) >> 2) & 0xf))

// ---------------------------------------------------------------------------
// 3D head.

// The capture-width callback of the input-window decision: takes the width
// it would capture and answers the width to use.
typedef uint16_t (*SCALER3D_WIDTH_CALLBACK)(uint16_t width);

// Keep the screen-mode table (one ModeCurrInfo row per UI source) or the
// capture-width callback: 1, or 0 for null (the old reference stays).
int drvif_scaler3d_RegTable(const ModeCurrInfo* table);
int drvif_scaler3d_RegWidthCallback(SCALER3D_WIDTH_CALLBACK callback);
// The registered references (null while none is registered).
const ModeCurrInfo* drvif_scaler3d_GetTable();
SCALER3D_WIDTH_CALLBACK drvif_scaler3d_GetWidthCallback();
// Empties the 3D head: no table, callback, region or byte (library start).
void drvif_scaler3d_InitHead();

// The scaler memory region as its allocator holds it: the cached virtual
// address (also the allocation handle) and the uncached one; null when the
// region is not allocated.
void drvif_scaler3d_SetRegion(void* cached, void* uncached);
void* drvif_scaler3d_get_table2();  // uncached address
void* drvif_scaler3d_get_table3();  // cached address

void drvif_scaler3d_SetByte(uint8_t value);
uint8_t drvif_scaler3d_GetByte();
int32_t drvif_scaler3d_min(int32_t a, int32_t b);
// The capture shift of a display in free run: nothing to adjust.
void drvif_scaler3d_capture_shift_hook(uint8_t display, int8_t shiftx, int8_t shifty);

// Build-option queries, each with its fixed answer in this system.
int drvif_scaler3d_get_optionA();        // 0
int drvif_scaler3d_is2Dcvt3DKeep2D();    // 0
// The keep-2D option of a board build that has it on (0 in this build).
void drvif_scaler3d_set_2Dcvt3DKeep2D(int on);
int drvif_scaler3d_get_optionSG();       // 1
int drvif_scaler3d_get_optionC();        // 0
int drvif_scaler3d_get_optionB();        // 0
int drvif_scaler3d_get_doubleDvsEnable();  // 0
int drvif_scaler3d_get_optionD();        // 0
int drvif_scaler3d_is60HzFSPanel();      // 0
int drvif_scaler3d_isVoFramePacking();   // 0

// ---------------------------------------------------------------------------
// Decisions (0 or 1 unless stated). They read the panel, the 3D mode byte,
// the application's 3D mode, the 2D-to-3D state and the current display.

// Bit 0 always; bit 1 on a 3D panel narrower than 1600 display pixels.
int drvif_scaler3d_get_caps();
// 60 or 120 (Hz).
int drvif_scaler3d_get_outputFrameRate();
int drvif_scaler3d_is2Dcvt3DOn();
// 0 none, 1 frame sequential, 2 pattern retarder.
int drvif_scaler3d_get_2Dcvt3DMode();
int drvif_scaler3d_isPROutput();
int drvif_scaler3d_isFrameSeqPanel();
int drvif_scaler3d_isVo3DEnabled();
// Non-zero when the current 3D input and output mode call for a 3D output
// timing.
int drvif_scaler3d_is3DOutput();
int drvif_scaler3d_isPRType2Panel();
int drvif_scaler3d_isFR120Panel();
int drvif_scaler3d_isFR120();
int drvif_scaler3d_isType1HighRate();
int drvif_scaler3d_isHdmiInterlacedMode11();
int drvif_scaler3d_isHdmiInterlaced2D();
int drvif_scaler3d_isVo2D120Hz();
int drvif_scaler3d_need2Dcvt3DFS();
// 1 frame sync, 0 free run, for the display timing mode of a 3D picture.
int drvif_scaler3d_get_frameSyncFlag();

// ---------------------------------------------------------------------------
// Commands to the video firmware.

// The frame-rate control record of the video output, kept for the program
// and sent whole (video procedure 3128) after every change. Arrays of two are
// indexed by the output path; rates in millihertz. It is the wire record of
// the video agent: setCurMode is the request flag (1: the record carries a
// current-mode change, 0: rates and flags), forceMaxFrameRate and
// maxFrameRate the forced maximum rate, noBwSaving and noBwSaving2 the two
// enables (A and C) that bandwidth saving clears.
typedef VIDEO_RPC_VO_FRAME_RATE_CONTROL VoFrameRateCtrl;

// VO 3D modes of procedure 3340.
enum VO_3D_MODE_CODE {
    VO_3D_2D = 0,
    VO_3D_SIDE_BY_SIDE = 1,
    VO_3D_TOP_AND_BOTTOM = 2,
    VO_3D_FRAME_PACKING = 3,
    VO_3D_STRUCTURE9 = 4,
};

// Puts the record into its start values; sends nothing.
void drvif_scaler_voFrameRateControl_init();
// The module's record (for inspection).
const VoFrameRateCtrl& drvif_scaler_voFrameRateControl_get();
// Each changes the record and sends it: the firmware's result, 0 when none
// came back, -1 when the call failed ("Send RPC fail@" and the name).
int drvif_scaler_voFrameRateControl_set_curMode(uint32_t curMode);
int drvif_scaler_voFrameRateControl_set_bwSavingMode(uint32_t path, uint8_t saving);
int drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(uint32_t path, uint8_t force);
// The VO 3D mode for a 3D structure, after the zoom ratio for the structures
// that need one; nothing unless the VO 3D mode may be set.
void drvif_scaler3d_init_vo_3d_mode(uint8_t structure);
// Panel V total, V active start and end and 3D panel type to the firmware's
// scaler driver (command 126): its reply, 0 on success.
int drvif_scaler3d_set_panel_info();
