// Registers of the display timing generator and the main and sub displays
// (the D domain, 0xb8028000-0xb80282ff), each named once with its fields:
// the timing generator with its totals, active windows and double buffers,
// the frame-sync and IVS-to-DVS measures and delays, the main display with
// its windows and highlight window, the sub display with its windows, the
// line compare and display line, the display-clock select and the 3D
// timing. The panel start-up, the scaler, frame sync and the installer's
// progress screen all program the block through these names.
#pragma once

#include <cstdint>

#include "platform/reg_field.h"

namespace dtg_reg {

constexpr uint32_t kDtgBlock = 0xb8028000;

// ---- timing generator control -----------------------------------------------------------------

constexpr uint32_t kDtgControl = kDtgBlock + 0x000;  // display timing control
constexpr RegField<> kDtgTimingStatus = reg_bit(kDtgControl, 31);  // polled after the frame-sync switch
constexpr RegField<> kDtgFreeRunOption = reg_bit(kDtgControl, 29);  // the free-run timing option
constexpr RegField<> kDtgBit28 = reg_bit(kDtgControl, 28);
constexpr RegField<> kDtgLastLineLock = reg_bit(kDtgControl, 27);  // last-line lock mode
constexpr RegField<> kDtgFrameSync = reg_bit(kDtgControl, 26);  // set: frame sync; clear: free run
constexpr RegField<> kDtgBits25_24 = reg_field(kDtgControl, 25, 24);
constexpr RegField<> kDtgBit24 = reg_bit(kDtgControl, 24);
constexpr RegField<> kDtgDisplayMode = reg_field(kDtgControl, 23, 22);
constexpr RegField<> kDtgDoubleDvs = reg_bit(kDtgControl, 21);  // double DVS enable
constexpr RegField<> kDtgBits20_19 = reg_field(kDtgControl, 20, 19);
constexpr RegField<> kDtgTimingGuard = reg_bit(kDtgControl, 20);
constexpr RegField<> kDtgForceBg = reg_bit(kDtgControl, 18);  // the main forced background
constexpr RegField<> kDtgPortBit0 = reg_bit(kDtgControl, 17);
constexpr RegField<> kDtgBit16 = reg_bit(kDtgControl, 16);
constexpr RegField<> kDtgBits15_11 = reg_field(kDtgControl, 15, 11);
constexpr RegField<> kDtgBit10 = reg_bit(kDtgControl, 10);
constexpr RegField<> kDtgBit9 = reg_bit(kDtgControl, 9);  // cleared by the frame-sync reset
constexpr RegField<> kDtgOptionBit7 = reg_bit(kDtgControl, 7);  // iCONFIG_BIT8
constexpr RegField<> kDtgOptionBit6 = reg_bit(kDtgControl, 6);  // iCONFIG_BIT9
constexpr RegField<> kDtgOptionBit4 = reg_bit(kDtgControl, 4);  // iCONFIG_BIT11
constexpr RegField<> kDtgBit3 = reg_bit(kDtgControl, 3);
constexpr RegField<> kDtgOptionBits2_0 = reg_field(kDtgControl, 2, 0);  // iCONFIG_BYTE32
// The timing-mode bits, cleared together for free run.
constexpr uint32_t kDtgTimingModeBits = kDtgFreeRunOption.mask() | kDtgLastLineLock.mask() | kDtgFrameSync.mask();

constexpr uint32_t kDtgPortMap = kDtgBlock + 0x004;  // output port mapping
constexpr RegField<> kDtgDisplayPort = reg_field(kDtgPortMap, 10, 9);
// The four LVDS port selects of display port 2, 2 bits each from bit 1 up.
constexpr RegField<> kDtgLvdsSelect0 = reg_field(kDtgPortMap, 2, 1);
constexpr RegField<> kDtgPortFields = reg_field(kDtgPortMap, 10, 1);  // the port and its selects
constexpr RegField<> kDtgDdomainDbuf = reg_bit(kDtgPortMap, 0);  // D-domain double-buffer enable

// ---- totals and active windows ----------------------------------------------------------------

constexpr uint32_t kDtgHSync = kDtgBlock + 0x008;  // bits 7:0 H sync width
constexpr uint32_t kDtgHTotals = kDtgBlock + 0x00c;
constexpr BitField<> kDtgHTotal = field_bits(27, 16);  // H total - 1
constexpr BitField<> kDtgHTotalLastLine = field_bits(11, 0);
constexpr uint32_t kDtgVSync = kDtgBlock + 0x010;  // bits 7:0 V sync width
constexpr BitField<> kDtgSyncWidth = field_bits(7, 0);
constexpr uint32_t kDtgVTotal = kDtgBlock + 0x014;
constexpr BitField<> kDtgVTotalField = field_bits(11, 0);  // V total - 1
constexpr uint32_t kDtgHActive = kDtgBlock + 0x018;
constexpr uint32_t kDtgVActive = kDtgBlock + 0x01c;
constexpr BitField<> kDtgActiveStart = field_bits(27, 16), kDtgActiveEnd = field_bits(11, 0);
constexpr uint32_t kDtg020 = kDtgBlock + 0x020, kDtg024 = kDtgBlock + 0x024;  // cleared at start-up
constexpr RegField<> kDtg024Bits23_16 = reg_field(kDtg024, 23, 16);  // cleared when the main background is forced
constexpr uint32_t kDtgDoubleBuffer = kDtgBlock + 0x028;  // display double buffer
constexpr RegField<> kDtgDoubleBufferOn = reg_bit(kDtgDoubleBuffer, 0);
constexpr RegField<> kDtgDoubleBufferApply = reg_bit(kDtgDoubleBuffer, 2);  // apply request
constexpr uint32_t kDtgDoubleBufferOnApply = kDtgDoubleBufferOn.mask() | kDtgDoubleBufferApply.mask();

// ---- frame-sync measures and the IVS-to-DVS delay ---------------------------------------------

// FRC frame measure and its second result: bit 31 start (reads 1 while
// busy), bits 30:29 mode, bits 21:0 the result.
constexpr uint32_t kDtgFrcMeasure = kDtgBlock + 0x034, kDtgFrcMeasure2 = kDtgBlock + 0x038;
// Frame-sync measure and its second result: bits 27:16 DV total, 11:0 last line.
constexpr uint32_t kDtgDvMeasure = kDtgBlock + 0x03c, kDtgDvMeasure2 = kDtgBlock + 0x040;
constexpr BitField<> kDtgMeasureStart = field_bit(31), kDtgMeasureMode = field_bits(30, 29);
constexpr BitField<> kDtgFrcResult = field_bits(21, 0);
constexpr BitField<> kDtgDvMeasureTotal = field_bits(27, 16), kDtgDvMeasureLastLine = field_bits(11, 0);
constexpr uint32_t kDtgIv2DvLineDi = kDtgBlock + 0x044;
constexpr RegField<> kDtgIv2DvLineDiDelay = reg_field(kDtgIv2DvLineDi, 9, 0);  // line delay (DI road)
constexpr uint32_t kDtgIv2Dv = kDtgBlock + 0x04c;  // IVS-to-DVS delay
constexpr RegField<> kDtgIv2DvLines = reg_field(kDtgIv2Dv, 25, 16);  // line delay
constexpr RegField<> kDtgIv2DvDi = reg_bit(kDtgIv2Dv, 3);  // set on the DI road
constexpr RegField<> kDtgIv2DvVoCount = reg_field(kDtgIv2Dv, 27, 0);  // 10000 behind the video output
constexpr uint32_t kDtgIv2DvPixels = kDtgBlock + 0x050;  // pixel delays, bits 27:16 and 11:0
constexpr BitField<> kDtgIv2DvPixelsHi = field_bits(27, 16), kDtgIv2DvPixelsLo = field_bits(11, 0);

// ---- main display -----------------------------------------------------------------------------

constexpr uint32_t kMainControl = kDtgBlock + 0x100;  // main display control
constexpr uint32_t kMainDisplayEnable = bit_mask(0);
constexpr uint32_t kMainForceBg = bit_mask(1);
constexpr uint32_t kMainRunning = field_mask(9, 8);  // non-zero: the main display runs
constexpr uint32_t kMainDisplayEvent = bit_mask(10);  // the event waited for
constexpr uint32_t kMainFrameEndEvent = bit_mask(11);
// Bits 11:10, the event bits: writes carry 0 there so that no event is
// acknowledged by accident.
constexpr uint32_t kMainEvents = field_mask(11, 10);
constexpr BitField<> kMainDisplayValid = field_bits(11, 9);  // 001 valid
constexpr uint32_t kMainGuard15 = bit_mask(15);  // cleared on freeze
constexpr uint32_t kMainGuard14 = bit_mask(14);
constexpr uint32_t kMain104 = kDtgBlock + 0x104;
constexpr uint32_t kMainBorderColours = kDtgBlock + 0x108;
constexpr uint32_t kMainBackgroundColour = kDtgBlock + 0x10c;
// Background, border and picture windows, H and V in turn. The start-up
// writes every V window with the background window's 11-bit layout.
constexpr uint32_t kMainBgWindowH = kDtgBlock + 0x110, kMainBgWindowV = kDtgBlock + 0x114;
constexpr uint32_t kMainBorderWindowH = kDtgBlock + 0x118, kMainBorderWindowV = kDtgBlock + 0x11c;
constexpr uint32_t kMainPictureWindowH = kDtgBlock + 0x120, kMainPictureWindowV = kDtgBlock + 0x124;
constexpr BitField<> kWindowHStart = field_bits(27, 16), kWindowHEnd = field_bits(11, 0);
constexpr BitField<> kWindowVStart = field_bits(26, 16), kWindowVEnd = field_bits(10, 0);

// The highlight window over the main display.
constexpr uint32_t kHighlightControl = kDtgBlock + 0x128;
constexpr RegField<> kHighlightMode = reg_field(kHighlightControl, 2, 0);
constexpr uint32_t kHighlightEnable = bit_mask(0);  // window enable
// Start and width (bits 27 and 11 written 0), start and height.
constexpr uint32_t kHighlightHorizontal = kDtgBlock + 0x12c, kHighlightVertical = kDtgBlock + 0x130;
constexpr BitField<> kHighlightHStart = field_bits(27, 16), kHighlightHWidth = field_bits(11, 0);
constexpr BitField<> kHighlightVStart = field_bits(26, 16), kHighlightVHeight = field_bits(10, 0);
// Four signed 8-bit offsets a, b, c, d from the top byte down.
constexpr uint32_t kHighlightOffsets = kDtgBlock + 0x134;
constexpr BitField<> kHighlightOffsetA = field_bits(31, 24), kHighlightOffsetB = field_bits(23, 16),
                     kHighlightOffsetC = field_bits(15, 8), kHighlightOffsetD = field_bits(7, 0);
// The reference area: start and end.
constexpr uint32_t kHighlightRefHorizontal = kDtgBlock + 0x138, kHighlightRefVertical = kDtgBlock + 0x13c;
constexpr BitField<> kHighlightRefHStart = field_bits(27, 16), kHighlightRefHEnd = field_bits(11, 0);
constexpr BitField<> kHighlightRefVStart = field_bits(26, 16), kHighlightRefVEnd = field_bits(10, 0);
// The second control word: bits 9:4 written when the window is switched
// off; the curtain sequences set them too and poll bit 4.
constexpr uint32_t kHighlightControl2 = kDtgBlock + 0x148;
constexpr uint32_t kHighlightControl2Off = field_mask(9, 4);
// Border widths: sides 0 to 3, 6 bits each.
constexpr uint32_t kHighlightBorder = kDtgBlock + 0x14c;
constexpr BitField<> kHighlightBorderSide[4] = {field_bits(29, 24), field_bits(21, 16), field_bits(13, 8),
                                                field_bits(5, 0)};
constexpr uint32_t kHighlightSize = kDtgBlock + 0x150;  // size pair
constexpr BitField<> kHighlightSizeFirst = field_bits(27, 16), kHighlightSizeSecond = field_bits(10, 0);
constexpr uint32_t kHighlightApply = kDtgBlock + 0x154;  // writing 1 latches the window

// ---- sub display ------------------------------------------------------------------------------

// Sub display control: bits 15:0 the current window mask, bits 31:16 the
// filled-window mask.
constexpr uint32_t kSubControl = kDtgBlock + 0x200;
constexpr RegField<> kSubCurrentWindows = reg_field(kSubControl, 15, 0);
constexpr RegField<> kSubFilledWindows = reg_field(kSubControl, 31, 16);
// Sub display enable: bit 0 display enable, bit 1 background, bits 7:4 the
// last window index, bits 15 and 14 guards, bits 31:16 the per-window
// background mask.
constexpr uint32_t kSubEnable = kDtgBlock + 0x204;
constexpr uint32_t kSubDisplayEnable = bit_mask(0);
constexpr uint32_t kSubForceBg = bit_mask(1);
constexpr RegField<> kSubLastWindow = reg_field(kSubEnable, 7, 4);
constexpr RegField<> kSubWindowBgMask = reg_field(kSubEnable, 31, 16);
constexpr uint32_t kSubGuard15 = bit_mask(15);  // also the magnifier bit
constexpr uint32_t kSubGuard14 = bit_mask(14);
constexpr uint32_t kSubBorderColours = kDtgBlock + 0x208, kSubBackgroundColour = kDtgBlock + 0x20c;
constexpr uint32_t kSubBgWindowH = kDtgBlock + 0x210, kSubBgWindowV = kDtgBlock + 0x214;
constexpr uint32_t kSubBorderWindowH = kDtgBlock + 0x218, kSubBorderWindowV = kDtgBlock + 0x21c;
constexpr uint32_t kSubPictureWindowH = kDtgBlock + 0x220, kSubPictureWindowV = kDtgBlock + 0x224;

// ---- line compare, IVS-to-DVS measure and display line ----------------------------------------

constexpr uint32_t kLineCompare = kDtgBlock + 0x228;  // line-compare interrupt
constexpr BitField<> kLineCompareEnable31 = field_bit(31), kLineCompareEnable29 = field_bit(29);
constexpr BitField<> kLineCompareFlag = field_bit(30), kLineCompareLine = field_bits(11, 0);
constexpr uint32_t kMeasureStart = kDtgBlock + 0x22c;  // IVS-to-DVS position measure start
constexpr uint32_t kMeasureBusy = field_mask(23, 16);
constexpr uint32_t kMeasure1 = kDtgBlock + 0x230, kMeasure2 = kDtgBlock + 0x234;  // lines 27:16, pixels 11:0
constexpr uint32_t kDisplayLine = kDtgBlock + 0x248;  // the current display line, bits 11:0

// ---- display clock and 3D timing --------------------------------------------------------------

constexpr uint32_t kDclkSelect = kDtgBlock + 0x294;  // display-clock select
constexpr RegField<> kDclkSelectA = reg_bit(kDclkSelect, 3);
constexpr RegField<> kDclkSelectB = reg_field(kDclkSelect, 1, 0);

constexpr uint32_t kTiming3D = kDtgBlock + 0x298;  // 3D timing
constexpr uint32_t kTiming3DOn = 0x61;  // the word that turns 3D timing on
constexpr uint32_t kTiming3DDmaOn = bit_mask(6);  // 3D DMA mode on
constexpr uint32_t kTiming3DBusy = bit_mask(4);  // buffer swap unsafe
constexpr uint32_t kVTotal3D = kDtgBlock + 0x29c;
constexpr uint32_t kHTotal3D = kDtgBlock + 0x2a0;
constexpr uint32_t kVWindowFirst3D = kDtgBlock + 0x2a4, kHWindowFirst3D = kDtgBlock + 0x2a8;
constexpr uint32_t kVWindowSecond3D = kDtgBlock + 0x2ac, kHWindowSecond3D = kDtgBlock + 0x2b0;
// The 3D OSD shift: 11-bit two's-complement shifts and their direction bits.
constexpr uint32_t kOsdShift3D = kDtgBlock + 0x2b4;
constexpr RegField<> kOsdShiftL = reg_field(kOsdShift3D, 10, 0), kOsdShiftR = reg_field(kOsdShift3D, 22, 12);
constexpr uint32_t kOsdDirL = bit_mask(11), kOsdDirR = bit_mask(23);

}  // namespace dtg_reg
