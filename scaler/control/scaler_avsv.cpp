// Analogue video capture windows and the scaler power-on and power-off.
#include "scaler/control/scaler_avsv.h"

#include <atomic>
#include <cstdio>

#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "platform/io_reg.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_highlight.h"
#include "scaler/timing/mode_measure.h"

namespace {

constexpr uint32_t kVdc916c = 0xb801916c;
constexpr uint32_t kPowerCtrl = 0xb8022290;
constexpr uint32_t kPowerCtrlBits = 0x202;
constexpr uint32_t kDisplayCtrl = 0xb8027248;
constexpr uint32_t kAdcPower = 0xb8020000;
// TV mode value meaning that the decoder detects the standard by itself; decoder_mode then asks
// for the detected mode instead.
constexpr uint8_t kTvAutoMode = 24;
constexpr uint8_t kOfflineSourceAvsv = 9;
constexpr uint32_t kAllMemorySlots = 10;

enum AvsvTableType { WINDOW_A = 0, WINDOW_B = 1, OFFSET_A = 2, OFFSET_B = 3 };
// Indexed by AvsvTableType. Only the pointer is kept, so a registered table must stay valid for as
// long as windows are set from it.
std::atomic<const void*> g_tables[4];

uint8_t decoder_mode()
{
    if (Scaler_GetInputSrcType() != _SRC_TV)
        return uint8_t(drvif_vdc_get_mode(1) & 0x7u);
    const uint8_t mode = fw_tv_getvideomode();
    return mode == kTvAutoMode ? fw_tv_get_auto_vd_mode() : mode;
}

// Folds the decoder mode into an index of the offset table. Id 88 keeps 0, 1, 4 and 5 and turns
// the rest into 0; the other ids keep 2, 3, 6 and 7 and turn the rest into 6. Mode 5 thus stays 5
// under id 88 but becomes 6 under id 89. This also bounds the unmasked TV value to the table's
// 0-7.
uint8_t normalise(uint8_t modeId, uint8_t m)
{
    if (modeId == AVSV_FIRST_MODE_ID)
        return m == 2 || m == 3 || m >= 6 ? 0 : m;
    return m == 2 || m == 3 || m == 6 || m == 7 ? m : 6;
}

void power_off_path(uint8_t display)
{
    // The background is requested before the path stops, so the display is already covered when
    // its picture goes away.
    Scaler_ForceBg(display, 0, 1);
    drvif_mode_disable_path(display);
    drvif_mode_disable_vgip(display);
}

}  // namespace

int avsv_regTable(int type, const void* table)
{
    if (table == nullptr)
        return 0;
    if (type >= 0 && type < 4)
        g_tables[type] = table;
    return 1;
}

void avsv_set_mode_window(uint8_t display, uint8_t modeId)
{
    const uint8_t src = Scaler_GetInputSrcType();
    const bool tablesA = src == _SRC_TV || src == _SRC_AV;
    // Each pointer is loaded once into a local, so the null test below and the later reads use the
    // same table even if another is registered meanwhile.
    const auto* rows = static_cast<const AvsvModeWindowRow*>(g_tables[tablesA ? WINDOW_A : WINDOW_B].load());
    const auto* offsets = static_cast<const AvsvModeOffset*>(g_tables[tablesA ? OFFSET_A : OFFSET_B].load());
    if (modeId < AVSV_FIRST_MODE_ID || modeId >= AVSV_FIRST_MODE_ID + AVSV_MODE_ROWS || rows == nullptr ||
        offsets == nullptr) {
        printf("avsv_set_mode_window: no window for mode %d (source %d)\n", modeId, src);
        return;
    }
    const int row = modeId - AVSV_FIRST_MODE_ID;
    const uint8_t m = normalise(modeId, decoder_mode());
    const AvsvModeWindowRow& r = rows[row];
    const AvsvModeOffset& o = offsets[m];
    printf("DEBUG: modecnt %d, vd_mode %d, offset_h %d, offset_v %d\n", row, m, o.offset_h, o.offset_v);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_H_LEN, r.value[0]);
    // The table's start is made even before the signed offset is added: a start of 121 with offset
    // -4 gives 120 - 4 = 116.
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_ORG_IPH_ACT_STA, uint16_t(o.offset_h + (r.value[1] & ~1u)));
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_ORG_IPH_ACT_WID, r.value[2]);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_ORG_IPV_ACT_STA, uint16_t(r.value[3] + o.offset_v));
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_ORG_IPV_ACT_LEN, r.value[4]);
}

int CAVSVMeasureSetup()
{
    const int display = Scaler_GetCurDisplay();
    // The offline measurement comes first because the V total and both frequencies stored next are
    // read from the mode information. The current mode id must already be in the input record,
    // since it picks the window row.
    drvif_mode_offlinemeasure(kOfflineSourceAvsv, 0);
    Scaler_DispSetInputInfo(SLR_INPUT_V_LEN, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IVTOTAL)));
    Scaler_DispSetInputInfo(SLR_INPUT_H_FREQ, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IHFREQ)));
    Scaler_DispSetInputInfo(SLR_INPUT_V_FREQ, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ)));
    avsv_set_mode_window(uint8_t(display), uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR)));
    Scaler_DispSetStatus(display, SLR_DISP_INTERLACE, 1);
    Scaler_DispSetStatus(display, SLR_DISP_422, 0);
    // The flip status is only set here, not cleared for an unflipped panel.
    if (Scaler_GetPanelFlip() != 0)
        Scaler_DispSetStatus(display, SLR_DISP_VFLIP, 1);
    return 1;
}

void drvif_vdc_reg916c_init() { IoReg_Write32(kVdc916c, 3); }

void drvif_power_on_hook() {}

void drvif_power_on()
{
    IoReg_SetBits(kPowerCtrl, kPowerCtrlBits);
    drv_scaler_power_on_bits();
    drvif_scalerdisplay_init();
    drvif_power_on_hook();
    drvif_Hdmi_Init();
    printf("drvif_power_on end. ");
}

void drvif_power_off()
{
    // Timers go first, so that no periodic work is started on blocks that are being shut down.
    Scaler_TimerCancelAll();
    power_off_path(SLR_MAIN_DISPLAY);
    IoReg_Mask32(kDisplayCtrl, ~(1u << 6), 1u << 1);
    power_off_path(SLR_SUB_DISPLAY);
    drvif_color_set_highlight_window(0, 0, 0, 0, 0, 0);
    drvif_vdc_3d_disable();
    // The memory slots are given back after both display paths are disabled, so neither path is
    // still using them.
    drvif_memory_free_slot(kAllMemorySlots);
    IoReg_Mask32(kAdcPower, ~0xffu, 8);
}
