// The per-display information record and the small module records kept
// beside it (measured mode, multi-picture state, sub-window parameters, 3D
// display record), read and written by field number.
#pragma once

#include <cstdint>

#include "scaler/display/scaler_source_table.h"

// The number doubles as an array index: the display code looks up registers with it in two-entry
// tables, so a further display would need further rows there.
enum SLR_DISPLAY { SLR_MAIN_DISPLAY = 0, SLR_SUB_DISPLAY = 1 };
enum SLR_CHANNEL { SLR_CH1 = 0, SLR_CH2 = 1 };
// The numbers have gaps (5 to 7 and 9 name nothing), so compare a type with these names and do not
// use it as a dense array index.
enum SLR_SRC_TYPE {
    _SRC_TV = 1, _SRC_VO = 2, _SRC_AV = 3, _SRC_SV = 4, _SRC_HDMI = 8, _SRC_VGA = 10, _SRC_YPBPR = 11,
};

// Field numbers run from 0 to 49, and the count stands one past the last. They follow an order of
// their own, not that of the members in ScalerDispInfo: number 0 is the H frequency, while the
// record begins with the channel.
enum SLR_INPUT_INFO {
    SLR_INPUT_H_FREQ = 0, SLR_INPUT_V_FREQ = 1, SLR_INPUT_H_LEN = 2, SLR_INPUT_V_LEN = 3,
    SLR_INPUT_H_COUNT = 4, SLR_INPUT_V_COUNT = 5, SLR_INPUT_IPH_ACT_STA = 6, SLR_INPUT_IPV_ACT_STA = 7,
    SLR_INPUT_IPH_ACT_WID = 8, SLR_INPUT_IPV_ACT_LEN = 9, SLR_INPUT_ADC_CLOCK = 10,
    SLR_INPUT_CHANNEL = 11, SLR_INPUT_UI_SOURCE = 12, SLR_INPUT_MODE_CURR = 13,
    SLR_INPUT_MODE_TABLE_INDEX = 14, SLR_INPUT_VO_I_RATIO = 15, SLR_INPUT_VO_AFD = 16,
    SLR_INPUT_MEM_ACT_HSTA = 17, SLR_INPUT_MEM_ACT_VSTA = 18, SLR_INPUT_MEM_ACT_LEN = 19,
    SLR_INPUT_MEM_ACT_WID = 20, SLR_INPUT_DISPLAY = 21, SLR_INPUT_FAIL_COUNT = 22,
    SLR_INPUT_MSG_COUNT = 23, SLR_INPUT_FRAMESYNC = 24, SLR_INPUT_CAP_LEN = 25, SLR_INPUT_CAP_WID = 26,
    SLR_INPUT_DISP_LEN = 27, SLR_INPUT_DISP_WID = 28, SLR_INPUT_FIELD29 = 29, SLR_INPUT_FIELD30 = 30,
    SLR_INPUT_POLARITY = 31, SLR_INPUT_AUTOFIT_IVSTA = 32, SLR_INPUT_AUTOFIT_IHSTA = 33,
    SLR_INPUT_ORG_IPV_ACT_LEN = 34, SLR_INPUT_ORG_IPV_ACT_STA = 35, SLR_INPUT_ORG_IPH_ACT_WID = 36,
    SLR_INPUT_ORG_IPH_ACT_STA = 37, SLR_INPUT_HSYNC_PULSE_COUNT = 38, SLR_INPUT_DETECT_H_COUNT = 39,
    SLR_INPUT_DETECT_V_COUNT = 40, SLR_INPUT_STATE = 41, SLR_INPUT_PIP_MODE = 42, SLR_INPUT_SOURCE = 43,
    SLR_INPUT_INIT_SOURCE = 44, SLR_INPUT_IVS_DELAY_SAVE = 45, SLR_INPUT_BG_COLOR_R = 46,
    SLR_INPUT_BG_COLOR_G = 47, SLR_INPUT_BG_COLOR_B = 48, SLR_INPUT_STATUS = 49,
    SLR_INPUT_INFO_COUNT = 50,
};

// Bits of SLR_INPUT_STATUS; 0x0040 is a query only (interlaced without DI).
enum SLR_DISP_STATUS : uint32_t {
    // Masks that can be joined with OR: de-interlacing plus 4:2:2 is 0x0003. SLR_DISP_VSCALE_MODE
    // covers two bits, 5:4, so it has room for 0 to 3. A new bit must stay below 0x10000 to fit
    // the 16-bit status member.
    SLR_DISP_DI = 0x0001, SLR_DISP_422 = 0x0002, SLR_DISP_10BIT = 0x0004, SLR_DISP_422CAP = 0x0008,
    SLR_DISP_VSCALE_MODE = 0x0030, SLR_DISP_INTERLACE_NO_DI = 0x0040, SLR_DISP_FREEZE = 0x0080,
    SLR_DISP_INTERLACE = 0x0100, SLR_DISP_ENABLE = 0x0200, SLR_DISP_RTNR = 0x0400,
    SLR_DISP_DI_3A = 0x0800, SLR_DISP_VFLIP = 0x2000,
};

struct ScalerDispInfo {
    uint8_t channel, source, initSource, pipMode;
    uint16_t state, status;
    uint8_t uiSource, display, ivsDelaySave;
    uint16_t adcClock, autofitIHSta, autofitIVSta;
    uint16_t orgIPHActSta, orgIPVActSta, orgIPHActWid, orgIPVActLen;
    uint16_t iphActSta, ipvActSta, iphActWid, ipvActLen;
    uint8_t scaleFlags;
    uint16_t detectHCount, detectVCount, capWid, capLen;
    uint16_t memActHSta, memActVSta, memActWid, memActLen, dispWid, dispLen, field30, field29;
    uint8_t modeCurr, modeTableIndex, voIRatio, failCount, msgCount, frameSync;
    uint32_t voAfd;
    uint8_t polarity;
    uint16_t hFreq, vFreq, hLen, vLen, hCount, vCount, hsyncPulseCount;
    uint8_t bgColorR, bgColorG, bgColorB, clockAdjust;
};

// Per-display record: display 0 or 1 (the getter alone checks the display).
uint32_t Scaler_DispGetInputInfoByDisp(uint8_t display, uint32_t field);
// The value passes through 16 bits whatever the width of the member: an argument of 0x12345
// arrives as 0x2345.
void Scaler_DispSetInputInfoByDisp(uint32_t display, uint32_t field, uint16_t value);
uint32_t Scaler_DispGetInputInfo(uint32_t field);
void Scaler_DispSetInputInfo(uint32_t field, uint16_t value);
// Selects the record for the calls that take no display number, so it has to come before them.
void Scaler_SetCurDisplay(int display);
ScalerDispInfo* Scaler_GetCurDispInfo();
int Scaler_GetCurDisplay();  // 0 or 1
int Scaler_SetCurDispModeCurr(uint8_t mode);
uint32_t Scaler_DispGetStatus(int display, uint32_t mask);
// The display code passes 1 to set and 0 to clear, next to the mask, and not a shifted bit
// pattern: freezing is (display, SLR_DISP_FREEZE, 1).
void Scaler_DispSetStatus(int display, uint32_t mask, uint16_t value);
int Scaler_DispGetScaleFlag(int display, uint32_t bit);
void Scaler_DispSetScaleFlag(int display, uint8_t bit, uint8_t on);
uint8_t Scaler_DispSetClockAdjust(int display, uint8_t value);
uint8_t Scaler_DispGetClockAdjust(int display);

// Rows of the registered input-source table.
const InputSrcTableRow* Scaler_SrcTableGetRow(uint8_t index);
const InputSrcTableRow* Scaler_SrcAuxTableGetRow(uint8_t index);
uint32_t Scaler_InputSrcFormat(uint8_t index);
uint16_t Scaler_SrcTableGetSource(uint8_t index);
uint16_t Scaler_SrcTableGetId(uint8_t index);
uint8_t Scaler_SrcTableGetType(uint8_t index);
uint8_t Scaler_SrcTableGetFrom(uint8_t index);
// Takes a display number, whereas Scaler_InputSrcFormat takes a row index. Both are small
// integers, so a mix-up compiles: 1 means the sub display here and the second table row there.
uint32_t Scaler_DispGetInputSrcFormat(int display);
uint8_t Scaler_DispGetInputSrcType(int display);
uint8_t Scaler_DispGetInputSrcFrom(int display);
uint8_t Scaler_GetInputSrcType();
uint8_t Scaler_GetInputSrcFrom();
// Returns 8 bits, while Scaler_DispGetInputSrcFormat returns 32; a format above 255 comes through
// whole only from the wider one.
uint8_t Scaler_GetInputSrcFormat();
uint8_t Scaler_GetInputSrcCount();
void Scaler_SetDispSourceIndex(int display, uint8_t index);
uint8_t Scaler_GetDispSourceIndex(int display);
// Sends the count and each row's source code to the firmware (command 11).
void Scaler_SendSrcTypeList();
uint32_t Scaler_GetSrcTypeListSize();

// A numbering separate from SLR_INPUT_INFO: 2 is the H frequency here but the H length there. The
// accessors take plain integers, so the compiler does not catch a name from the wrong list.
enum SLR_MODE_INFO {
    SLR_MODE_MODECURR = 0, SLR_MODE_FIELD1, SLR_MODE_IHFREQ, SLR_MODE_IVFREQ, SLR_MODE_IHTOTAL,
    SLR_MODE_IVTOTAL, SLR_MODE_IHWIDTH, SLR_MODE_IVHEIGHT, SLR_MODE_IHSTARTPOS, SLR_MODE_IVSTARTPOS,
    SLR_MODE_IHCOUNT, SLR_MODE_IVCOUNT, SLR_MODE_IHSYNCPULSECOUNT,
};
uint32_t Scaler_ModeGetModeInfo(uint32_t field);
void Scaler_ModeSetModeInfo(uint32_t field, uint32_t value);

// The type picks the sub window's size, and type and value together pick its position; the display
// code gives type 16 a case of its own.
enum SLR_PIP_INFO {
    SLR_PIP_ENABLE = 0, SLR_PIP_VALUE, SLR_PIP_TYPE, SLR_PIP_FIELD3, SLR_PIP_FLAG4, SLR_PIP_FLAG5,
};
uint32_t Scaler_PipGetInfo(uint32_t field);
void Scaler_PipSetInfo(uint32_t field, uint32_t value);

// Forcing the sub background uses the low 16 bits of SLR_MP_WINDOW_MASK_LO, one bit for each
// window.
enum SLR_MP_PARAM {
    SLR_MP_ENABLE = 0, SLR_MP_LAST_WINDOW, SLR_MP_WINDOW_MASK_LO, SLR_MP_WINDOW_MASK_HI,
    SLR_MP_WINDOW_COUNT, SLR_MP_LINE_PITCH, SLR_MP_WINDOW_SIZE,
};
uint32_t Scaler_MpGetParam(uint32_t index);
void Scaler_MpSetParam(uint32_t index, uint32_t value);

// Numbers follow from position: the three plain buffers are 5 to 7 and the three VO buffers 8 to
// 10. A name added in the middle would renumber those after it.
enum SLR_3D_INFO {
    SLR_3D_TYPE = 0, SLR_3D_FORMAT, SLR_3D_DISPLAY_ON, SLR_3D_FLOW, SLR_3D_LINE_SIZE, SLR_3D_BUF_MAIN,
    SLR_3D_BUF_SECOND, SLR_3D_BUF_THIRD, SLR_3D_VO_BUF0, SLR_3D_VO_BUF1, SLR_3D_VO_BUF2, SLR_3D_LR_SWAP,
    SLR_3D_DISP3D, SLR_3D_DEPTH, SLR_3D_SHIFT, SLR_3D_FIELD15,
};
uint32_t Scaler_Get3DInfo(uint32_t field);
void Scaler_Set3DInfo(uint32_t field, uint32_t value);

// Registers the source table (at most 108 rows) and puts both records into
// their start state: 1 on success, 0 for a null table or too many rows.
int Scaler_InitDispInfo(const InputSrcTableRow* table, uint8_t count, uint8_t mainIndex, uint8_t subIndex);
