// DNR levels to noise-reduction strengths, the display-on picture items and
// the main memory stop.
#include "scaler/control/scaler_noise_reduction.h"

#include <algorithm>
#include <cstdio>

#include "platform/io_reg.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/scaler_pq.h"
#include "scaler/pq/vip_handler.h"

namespace {

// Strength limits after the offsets are added.
constexpr int kSpatialMax = 16, kTemporalMax = 16, kRtnrMax = 10;
constexpr uint8_t kNoiseRefresh = 255;
// The application's 3D modes: 1-4 take no noise reduction at all, and 1-10
// run the spatial NR off unless the VO input is frame packed.
constexpr int k3DNoNr = 4, k3DSpatialOff = 10;

// 3D DMA: a pending status (bit 2) is cleared by writing the status back,
// after a restart of the DMA (bit 24 low then high).
constexpr uint32_t kDmaControl = 0xb802c710;
constexpr uint32_t kDmaRestart = 1u << 24;
constexpr uint32_t kDmaStatus = 0xb802c734;
constexpr uint32_t kDmaPending = 1u << 2;
// Main capture: the capture and memory write enables.
constexpr uint32_t kVgipMainControl = 0xb8022210;
constexpr uint32_t kVgipCaptureEnables = 3u << 24;
constexpr int kResumeLineWaits = 10;

uint8_t display_source(uint8_t display)
{
    return uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_UI_SOURCE));
}

// Both pickers below ask this, so the source index and the source type switch to the saved values
// together.
bool cvt_path_in_use() { return scaler_2Dcvt3D_get_vgip2EnableStatus() != 0; }

// The source the 2D-to-3D path saved while its second capture path is in
// use, else the display's own.
uint8_t picture_source(uint8_t display)
{
    return cvt_path_in_use() ? scaler_2Dcvt3D_get_vgip1SrcIdx() : display_source(display);
}

// Gives the type that goes with picture_source's index, so Scaler_SetDNR decides between TV and
// other sources for the same picture whose level it stores.
uint8_t picture_source_type(uint8_t display)
{
    return cvt_path_in_use() ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_DispGetInputSrcType(display);
}

// A strength plus its offset without the 8-bit wrap, then limited.
uint8_t strength(uint8_t value, uint8_t offset, int limit) { return uint8_t(std::min(int(value) + offset, limit)); }

void auto_ma_off()
{
    Scaler_SetAutoMAFlag4(0);
    Scaler_SetAutoMAFlag2(0);
}

}  // namespace

void Scaler_SetDNR(uint8_t display, uint8_t level)
{
    const uint8_t* bytes = Scaler_GetDnrLevelTable();
    // Leaves before the level is stored, so without a table neither the records nor the drivers
    // change.
    if (bytes == nullptr)
        return;
    const DnrLevelRow* table = reinterpret_cast<const DnrLevelRow*>(bytes);
    // The display's own source, which keys the strengths and the MPEG NR level below. The DNR
    // level goes under picture_source instead, and the two can differ while the second capture
    // path is in use.
    const uint8_t s = display_source(display);
    // Stored before the 3D and automatic cases change level, so the record keeps what was asked
    // for: a request of 4 is stored as 4 although row 1 is used.
    fwif_color_set_DNR(picture_source(display), level);

    const int mode3D = Scaler_Get3DMode();
    // An automatic request is handled here as the fixed level 0: it clears the auto-MA flags and
    // uses row 0.
    if (mode3D >= 1 && mode3D <= k3DNoNr)
        level = 0;
    printf("o2--Scaler_SetDNR = value = %d------o\n", level);
    // This test also bounds the table index, since whatever fails it is replaced by 1 before the
    // row is read.
    if (level < DNR_LEVELS) {
        auto_ma_off();
    } else {
        level = 1;
        printf("o2---value = %d------o\n", level);
        if (picture_source_type(display) == _SRC_TV) {
            auto_ma_off();
            tv_noise_cache = kNoiseRefresh;
        } else {
            // Flag 4 keeps its former value here, unlike in the other branches, which clear both.
            Scaler_SetAutoMAFlag2(1);
        }
    }

    const DnrLevelRow& row = table[level];
    // The sum is taken as an int: 12 plus an offset of 6 gives 18, limited to 16, and 250 plus 10
    // gives 16 as well instead of wrapping to 4.
    const uint8_t spatialY = strength(row.spatialY, nr_spatial_base, kSpatialMax);
    const uint8_t spatialC = strength(row.spatialC, nr_spatial_base, kSpatialMax);
    const uint8_t temporal = strength(row.temporal, nr_temporal_base, kTemporalMax);
    const uint8_t rtnrY = strength(row.rtnrY, rtnr_y_base, kRtnrMax);
    const uint8_t rtnrC = strength(row.rtnrC, rtnr_c_base, kRtnrMax);

    fwif_color_set_DNR_spatial_y(s, spatialY);
    fwif_color_set_DNR_spatial_c(s, spatialC);
    fwif_color_set_DNR_temporal(s, temporal);
    fwif_color_set_RTNR_Y(s, rtnrY);
    fwif_color_set_RTNR_C(s, rtnrC);
    fwif_color_set_temporal_nr(display, temporal);

    // Mode 11 passes, while mode 6 passes only with a frame-packed VO input. The vertical scale
    // mode comes from the current display, not from the display argument.
    if (mode3D == 0 || mode3D > k3DSpatialOff || drvif_scaler3d_isVoFramePacking() != 0) {
        const uint8_t cur = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
        const uint8_t vscale = uint8_t(Scaler_DispGetStatus(cur, SLR_DISP_VSCALE_MODE));
        drvif_color_noisereduction_spatialc(display, spatialC, vscale);
        drvif_color_noisereduction_spatialy(display, spatialY, vscale);
    } else {
        // Clears the flags again because the automatic case above may have just set flag 2.
        auto_ma_off();
        drv_scaler_wait_dline();
        drvif_color_noisereduction_spatialy(display, 0, 1);
        drvif_color_noisereduction_spatialc(display, 0, 1);
        // Only the MPEG NR call still reads level, so it gets 0; the spatial strengths stored
        // above stay in the records.
        level = 0;
    }
    fwif_color_rtnr_y_adjust(display, rtnrY);
    fwif_color_rtnr_c_adjust(display, rtnrC);
    // An automatic request arrives here as 1, the row that replaced it, or as 0 when the spatial
    // NR was run off.
    fwif_color_set_MpegNR(s, level);
}

void Scaler_ApplyPictureItems(uint8_t display)
{
    // These getters take no display: they read the effective source of the main display even when
    // the items are applied to another one.
    const uint8_t contrast = Scaler_GetContrast();
    const uint8_t brightness = Scaler_GetBrightness();
    fwif_color_update_brightness_contrast(display);
    fwif_color_update_saturation_hue(display);
    Scaler_SetSlotByte(SCALERIOC_SET_BRIGHTNESS, brightness, "ret=%d, ioctl Scaler_SetBrightness failed!!!\n");
    Scaler_SetSlotByte(SCALERIOC_SET_CONTRAST, contrast, "ret=%d, ioctl Scaler_SetContrast failed!!!\n");

    const uint8_t source = picture_source(display);
    drvif_color_sharpness_reapply(display, fwif_color_get_sharpness(source));
    Scaler_SetColorTemp(fwif_color_get_color_temp_mode(source));
    // The default level is looked up under the same source choice that Scaler_SetDNR stores to, so
    // the level is written back to where it came from.
    Scaler_SetDNR(display, Scaler_GetDefaultDNRLevel(display));
    Scaler_SetColorBlockB(1);
}

void Scaler_MainMemoryCtrl(uint8_t stop)
{
    const uint8_t type = Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY);
    // Done for a stop and a resume alike, before the path to stop is chosen.
    if (drvif_scaler3d_is3DOutput() != 0 && type == _SRC_TV && scaler_2Dcvt3D_get_userEnableStatus() == 0 &&
        (IoReg_Read32(kDmaStatus) & kDmaPending) != 0) {
        IoReg_ClearBits(kDmaControl, kDmaRestart);
        IoReg_SetBits(kDmaControl, kDmaRestart);
        IoReg_Write32(kDmaStatus, IoReg_Read32(kDmaStatus));
    }

    if (drvif_scaler3d_get_2Dcvt3DMode() != 0 && (type == _SRC_TV || scaler_2Dcvt3D_isTvVgip2Active() != 0)) {
        if (stop != 0) {
            drv_scaler_wait_dline();
            IoReg_ClearBits(kVgipMainControl, kVgipCaptureEnables);
        } else {
            // A resume waits ten times before both enables are set, where a stop waits once before
            // clearing them.
            for (int i = 0; i < kResumeLineWaits; ++i)
                drv_scaler_wait_dline();
            IoReg_SetBits(kVgipMainControl, kVgipCaptureEnables);
        }
        // The capture enables alone do the job in this case; the DI suspend and the freeze below
        // are left as they were.
        return;
    }

    const uint8_t channel = uint8_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CHANNEL));
    if (Scaler_DispGetInputInfoByDisp(channel, SLR_INPUT_FRAMESYNC) != 0)
        drvif_color_di_rtnr_suspend(stop);
    else
        drvif_scalerdisplay_set_freeze(channel, stop);
}
