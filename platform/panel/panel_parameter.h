// The panel parameter block: the board's 96-byte description of its flat
// panel ("/sys/velmora_boards/panel_parameter"), and the panel layer's held
// copy with one getter per field, each answering a fixed default while no
// block is held.
#pragma once

#include <cstddef>
#include <cstdint>

struct PANEL_PARAMETER {
    // word 0, bits 15..0
    uint16_t iCONFIG_DISPLAY_PORT : 2;  // 0 no LVDS, 2 four-port LVDS, 1 and 3 others
    uint16_t iCONFIG_DISPLAY_MODE : 2;
    uint16_t iCONFIG_BIT4 : 1;
    uint16_t iCONFIG_BIT5 : 1;
    uint16_t iCONFIG_BIT6 : 1;
    uint16_t iCONFIG_BIT7 : 1;
    uint16_t iCONFIG_BIT8 : 1;
    uint16_t iCONFIG_BIT9 : 1;
    uint16_t iCONFIG_BIT10 : 1;
    uint16_t iCONFIG_BIT11 : 1;
    uint16_t iCONFIG_BIT12 : 1;
    uint16_t iCONFIG_BIT13 : 1;
    uint16_t iCONFIG_BITS_15_14 : 2;
    uint8_t iDCLK_MAX_MHZ;  // 2
    uint8_t iDCLK_MIN_MHZ;  // 3
    uint8_t iCONFIG_BYTE4;  // 4
    uint8_t reserved5[3];
    uint32_t iDCLK_HZ;            // 8
    uint16_t iH_TOTAL;            // 12
    uint16_t iV_TOTAL;            // 14
    uint8_t iH_SYNC_WIDTH;        // 16
    uint8_t iV_SYNC_WIDTH;        // 17
    uint8_t iH_ACTIVE_START;      // 18
    uint8_t reserved19;
    uint16_t iH_ACTIVE_END;       // 20
    uint16_t iV_ACTIVE_START;     // 22
    // word 24
    uint32_t iV_ACTIVE_END : 16;
    uint32_t iH_START_OFFSET : 4;
    uint32_t iWIDTH : 12;
    // word 28
    uint32_t iV_START_OFFSET : 4;
    uint32_t iHEIGHT : 12;
    uint32_t iH_TOTAL_LAST_LINE : 16;
    uint8_t iCONFIG_BYTE32;  // 32
    uint8_t iCONFIG_BYTE33;
    uint8_t iCONFIG_BYTE34;
    uint8_t iCONFIG_BYTE35;
    uint16_t iPOWER_DELAY1;  // 36: ms from panel power on to the panel signals
    uint16_t iPOWER_DELAY2;  // 38: ms from the panel signals to backlight on
    uint16_t iPOWER_DELAY3;  // 40: ms after backlight off
    uint16_t iPOWER_DELAY4;  // 42: ms before panel power off
    uint16_t iPOWER_DELAY5;  // 44
    uint8_t reserved46[3];
    uint8_t iCONFIG_BYTE49;  // 49
    uint8_t iCONFIG_BYTE50;
    uint8_t iCONFIG_BYTE51;  // horizontal flip
    uint8_t iCONFIG_BYTE52;
    uint8_t i3D_SUPPORT;     // 53
    uint8_t i3D_PR_PANEL;    // 54
    uint8_t iCONFIG_BYTE55;
    uint8_t i3D_SG_OUTPUT_120HZ_ON;  // 56
    uint8_t iCONFIG_BYTE57;
    uint8_t i120HZ_SUPPORT;  // 58
    uint8_t reserved59;
    uint16_t iVTOTAL_MIN_50HZ;  // 60
    uint16_t iVTOTAL_MAX_50HZ;
    uint16_t iVTOTAL_MIN_60HZ;
    uint16_t iVTOTAL_MAX_60HZ;
    uint8_t LVDS_4_PORTS_INDEX;  // 68
    uint8_t iCONFIG_BYTE69;
    uint8_t iLVDS_MIRROR;        // 70
    uint8_t reserved71[25];
};
static_assert(sizeof(PANEL_PARAMETER) == 96, "the board publishes 96 bytes");
static_assert(offsetof(PANEL_PARAMETER, iDCLK_MAX_MHZ) == 2, "layout");
static_assert(offsetof(PANEL_PARAMETER, iDCLK_HZ) == 8, "layout");
static_assert(offsetof(PANEL_PARAMETER, iH_SYNC_WIDTH) == 16, "layout");
static_assert(offsetof(PANEL_PARAMETER, iH_ACTIVE_END) == 20, "layout");
static_assert(offsetof(PANEL_PARAMETER, iV_ACTIVE_START) == 22, "layout");
static_assert(offsetof(PANEL_PARAMETER, iCONFIG_BYTE32) == 32, "layout");
static_assert(offsetof(PANEL_PARAMETER, iPOWER_DELAY1) == 36, "layout");
static_assert(offsetof(PANEL_PARAMETER, iPOWER_DELAY5) == 44, "layout");
static_assert(offsetof(PANEL_PARAMETER, iCONFIG_BYTE49) == 49, "layout");
static_assert(offsetof(PANEL_PARAMETER, i3D_SUPPORT) == 53, "layout");
static_assert(offsetof(PANEL_PARAMETER, i120HZ_SUPPORT) == 58, "layout");
static_assert(offsetof(PANEL_PARAMETER, iVTOTAL_MIN_50HZ) == 60, "layout");
static_assert(offsetof(PANEL_PARAMETER, LVDS_4_PORTS_INDEX) == 68, "layout");
static_assert(offsetof(PANEL_PARAMETER, iLVDS_MIRROR) == 70, "layout");

constexpr size_t PANEL_PARAMETER_SIZE = sizeof(PANEL_PARAMETER);

// A block shorter than 96 bytes (older board drivers) gets the fixed 50/60 Hz
// vertical-total limits and bytes 69 and 70 cleared.
void Panel_ApplyShortBlock(PANEL_PARAMETER* p);

// Replaces the held block with a copy of the first length bytes (at most 96);
// null data leaves no block held.
void Panel_SetParameter(const void* data, size_t length);

int Panel_GetDisplayPort();
int Panel_GetDisplayMode();
int Panel_GetConfigBit4();
int Panel_GetConfigBit5();
int Panel_GetConfigBit6();
int Panel_GetConfigBit7();
int Panel_GetConfigBit8();
int Panel_GetConfigBit9();
int Panel_GetConfigBit10();
int Panel_GetConfigBit11();
int Panel_GetConfigBit12();
int Panel_GetConfigBit13();
int Panel_GetConfigHighBits();
uint8_t Panel_GetMaxDclkMHz();
uint8_t Panel_GetMinDclkMHz();
uint8_t Panel_GetConfigByte4();
uint32_t Panel_GetPixelClock();
uint16_t Panel_GetVTotal();
uint8_t Panel_GetHSyncWidth();
uint8_t Panel_GetVSyncWidth();
uint8_t Panel_GetHActiveStart();
uint16_t Panel_GetVActiveStart();
uint16_t Panel_GetVActiveEnd();
uint8_t Panel_GetHStartOffset();
uint16_t Panel_GetWidth();
uint8_t Panel_GetVStartOffset();
uint16_t Panel_GetHeight();
uint16_t Panel_GetHTotalLastLine();
uint8_t Panel_GetConfigByte32();
uint8_t Panel_GetConfigByte33();
uint8_t Panel_GetConfigByte34();
uint8_t Panel_GetConfigByte35();
uint16_t Panel_GetPowerDelay1();
uint16_t Panel_GetPowerDelay2();
uint16_t Panel_GetPowerDelay3();
uint16_t Panel_GetPowerDelay4();
uint16_t Panel_GetPowerDelay5();
uint8_t Panel_GetConfigByte49();
uint8_t Panel_GetConfigByte50();
uint8_t Panel_GetConfigByte51();
uint8_t Panel_GetConfigByte52();
uint8_t Panel_Get3DSupport();
uint8_t Panel_Get3DPRPanel();
uint8_t Panel_GetConfigByte55();
uint8_t Panel_Get3DSGOutput120Hz();
uint8_t Panel_GetConfigByte57();
uint8_t Panel_Get120HzSupport();
uint16_t Panel_GetVTotalMin50Hz();
uint16_t Panel_GetVTotalMax50Hz();
uint16_t Panel_GetVTotalMin60Hz();
uint16_t Panel_GetVTotalMax60Hz();
// Horizontal total, widened by 140 in 3D while the display clock is under flow.
uint16_t Panel_GetHTotal();
// 0 no 3D, 1 3D, 2 pattern-retarder 3D.
int Panel_Get3DPanelType();
uint16_t Panel_GetDispWidth();
uint16_t Panel_GetHActiveEnd();
