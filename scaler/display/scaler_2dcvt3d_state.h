// The 2D-to-3D conversion's state record, shared by the files of the module
// (state and VGIP2 road, depth and shift, adjustments) and read by its tests.
#pragma once

#include <cstdint>

struct Scaler2Dcvt3DState {
    uint8_t userEnable;          // the user's switch
    uint8_t srcEnable;           // the current source permits the conversion
    uint8_t vgip2Enable;         // the VGIP2 road is in use
    int32_t vgip2CurState;       // 0-4
    int32_t vgip1SrcType;        // saved main source type (18: replaced)
    uint8_t vgip1SrcFrom;
    uint8_t vgip1SrcIdx;
    int32_t vgip1ModeCurr;
    int32_t vgip1Is422;          // status mask 0x0008 of display 0
    uint32_t vgip1Width;         // capture width without the 64-pixel extra
    uint32_t vgip1Length;        // capture length with |vLenAdj|
    uint32_t vgip1FrameRate;     // 0.1 Hz
    int32_t vgip1Interlace;      // status mask 0x0100 of display 0
    int32_t vgip1IHTotal;
    int32_t vgip1IHCount;
    int32_t vgip1IVTotal;
    uint8_t srcChangeFlag;       // the user changed the main source meanwhile
    uint8_t vgip2SrcOpen;        // the main path shows the VO row
    uint32_t vdcFreeRunFrameRate;
    uint8_t lineRepeat;
    uint8_t forceHoriDecim;
    uint8_t shiftStepEnable;
    int32_t hTotalAdj;
    int32_t hBlankMax;
    int16_t capWidthExtra;
    int32_t vLenAdj;
    int32_t vStaAdj;
    uint8_t osdShiftEnable;
    uint8_t osdShiftWay;
    uint8_t zoomMode;
    uint8_t ddEnable;
    uint32_t picDeciMode;        // bit 0 horizontal, bit 1 vertical
    uint8_t keep2DCfg;

    static Scaler2Dcvt3DState start()
    {
        Scaler2Dcvt3DState s = {};
        s.osdShiftEnable = 1;
        s.osdShiftWay = 1;
        s.zoomMode = 1;
        s.ddEnable = 1;
        s.picDeciMode = 2;
        s.keep2DCfg = 1;
        return s;
    }
};

extern Scaler2Dcvt3DState g_2dcvt3d;
