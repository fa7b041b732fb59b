// Library start-up (fw_firmware_createTask) and the table registry that
// routes each application table by index to the module that uses it.
#include <atomic>
#include <cstdio>

#include "platform/addr32.h"
#include "platform/vl_system.h"

#include "platform/panel/panel_parameter.h"
#include "platform/panel/panel_power.h"
#include "platform/pcb_mgr.h"
#include "inputs/adc.h"
#include "inputs/hdmi.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_avsv.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_task.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/scaler_pq.h"
#include "scaler/timing/adc_color.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/ypbpr_color.h"

namespace {

// ORed into Scaler3DMode at start-up on 3D panels. Scaler_BuildDisp3DInfo reads the low two bits
// of that byte as a separate number, so this bit must stay clear of them.
constexpr uint8_t k3DPanelBit = 1u << 6;

constexpr uint32_t kExtraZoomRatioType = 14;
constexpr uint32_t kFrameSyncSettleMs = 100;
constexpr uint8_t kNoZoomPercent = 100;
constexpr float kZoomBase = 200.0f;

// Tables the library keeps itself.
struct KeptTables {
    // Atomic because a registration and the code that reads the pointer may run on different
    // threads. Null means that nothing has been registered yet, and users of the pointer must
    // expect that.
    std::atomic<SCALER_ZOOM_SIZE_CALLBACK> zoomSize{nullptr};  // 59
    std::atomic<ModeCurrInfo*> userModePosition{nullptr};       // 0
    std::atomic<ModeCurrInfo*> sourcePosition{nullptr};         // 3
};
KeptTables g_kept;

// A buffer's 32-bit address in a mapped view of the region.
uint32_t view_address(const void* base, uint32_t slot)
{
    // Moves the slot's offset within the region onto the view's base. With a region start of
    // 0x1000, a slot at 0x1800 and a view at 0x5000, the result is 0x5800. An unmapped view gives
    // 0, not a bare offset.
    const uint32_t view = ptr_to_addr32(base);
    return view == 0 ? 0 : view + slot - drvif_memory_get_region_start();
}

void first_word_line(const void* record)
{
    printf("========================boot=======>%d\n", *static_cast<const int32_t*>(record));
}

}  // namespace

// Returns 0 when Scaler_InitDispInfo refuses the source table; by then only the forced background
// has been set up, and no queue, ring or task exists. The order below matters: whatever the task
// uses must be ready before Scaler_CreateTask.
int fw_firmware_createTask(const InputSrcTableRow* table, uint8_t count, uint8_t mainIndex, uint8_t subIndex)
{
    printf("scaler library init ...\n");
    Scaler_InitForceBg();
    if (Scaler_InitDispInfo(table, count, mainIndex, subIndex) == 0)
        return 0;
    // The UI queues and the command ring come before the task, which takes from the ring on its
    // turns and posts to the queues while it handles commands.
    Scaler_InitUIQueues();
    Scaler_InitCommandRing();
    // The scaler mutex is static: it exists before the first lock.
    Scaler_TimerInit();
    Scaler_SetPanelFlip(Panel_GetConfigByte51());
    drvif_memory_init();
    printf("\nSystem setup environment is completed!\n");
    drvif_power_on();
    Scaler_InitMagnifierSizes();
    fwif_color_set_RTNR_table();
    fwif_color_set_DNR_table();
    fwif_color_set_DCC_level_table();
    printf(" End of sync rtnr, dnr, dcc level\n");
    printf("fw_firmware_createTask()\n");
    // From here the task thread runs beside this function. It starts with Scaler_ActivateTask and
    // then takes posted commands, so nothing it depends on may be moved below this call.
    Scaler_CreateTask();
    const bool panel3D = Panel_Get3DSupport() != 0;
    if (panel3D)
        Scaler3DMode = uint8_t(Scaler3DMode | k3DPanelBit);
    if (Panel_Get120HzSupport() != 0)
        scaler_2Dcvt3D_init();
    Scaler_SetActiveModeFRCOption(1);
    Scaler_SetFixDclkMode(1);
    Scaler_SetFRCFixDclkOption(1);
    Scaler_SetActiveModeFRCTuneEnable(0);
    Scaler_SetPositionRestoreEnable(1);
    // The frame-sequential query is made for 3D panels alone, since the test stops at panel3D when
    // that is false.
    if (panel3D && drvif_scaler3d_isFrameSeqPanel() == 1)
        Scaler_SetDclkFineTuneEnable(1);
    if (panel3D)
        Scaler_Set3DResetOnSrcChange(1);
    drvif_scaler_voFrameRateControl_init();
    // The pin is driven to 0 only if the 3D output pin is enabled; the bandwidth and frame rate
    // settings that follow apply with or without it.
    if (panel3D && Panel_Get3DSGOutput120Hz() != 0) {
        if (Scaler_Get3DOutputPinEnable() != 0)
            pcbMgr_SetPin(SCALER_3D_OUTPUT_PIN, 0);
        drvif_scaler_voFrameRateControl_set_bwSavingMode(1, 1);
        drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(1, 1);
        drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(0, 1);
        Scaler_SetDDomainDBufEnable(1);
    }
    drvif_scaler3d_set_panel_info();
    drv_scaler_set_vgip_capture_enable(1, SLR_MAIN_DISPLAY);
    // The same configuration byte was given to Scaler_SetPanelFlip above. Both places must go on
    // reading one source, or the stored flip and the mode state would disagree.
    if (Panel_GetConfigByte51() != 0)
        modestate_set_hflip();
    return 1;
}

// Returns 1 once the table has been handed on and 0 for a null pointer or an index with no user.
// The two index ranges are tested first, the single indexes go through the switch. Tables kept in
// g_kept are held by pointer, not copied, so the application must keep them alive.
int Scaler_RegTable(int index, void* pointer, uint32_t a, uint32_t)
{
    if (pointer == nullptr)
        return 0;
    // Indexes 10 to 33 become gamma tables 0 to 23; index 12, for instance, registers gamma table
    // 2.
    if (index >= 10 && index <= 33) {
        drvif_color_regGammaTable(uint32_t(index - 10), static_cast<const uint32_t*>(pointer));
        return 1;
    }
    // Indexes 61 to 68 carry a function, not data, and become mode callbacks 0 to 7; index 64 sets
    // callback 3.
    if (index >= 61 && index <= 68) {
        drvif_mode_regcallback(uint8_t(index - 61), reinterpret_cast<MODE_CALLBACK>(pointer));
        return 1;
    }
    // The numbering has gaps: 35, 40 and 44, like negative indexes and those above 71, end in the
    // default branch and return 0.
    switch (index) {
    case 0:
        g_kept.userModePosition = static_cast<ModeCurrInfo*>(pointer);
        SyncProc_RegTable(SYNCPROC_VGA_CURR_INFO, pointer);
        modestate_register_table(0, pointer);
        drvif_mode_regtable(MODE_TABLE_VGA_CURR_INFO, pointer);
        break;
    case 1:
        Scaler_StoreADCColorTable1(static_cast<AdcColorData*>(pointer));
        // Reads the first four bytes of the table, so the pointer must already refer to filled,
        // readable data when it is registered.
        first_word_line(pointer);
        drvif_auto_regTable(1, pointer);
        drvif_autocolor_regTable(1, pointer);
        modestate_register_table(1, pointer);
        break;
    case 2:
        Scaler_StoreADCColorTable2(static_cast<AdcColorData*>(pointer));
        drvif_auto_regTable(2, pointer);
        drvif_autocolor_regTable(2, pointer);
        // This table has a second use: the ADC module also takes it as its YPbPr colour table 0.
        drvif_adc_regYPbPrColorTable(0, static_cast<AdcColorData*>(pointer));
        modestate_register_table(2, pointer);
        break;
    case 3:
        // Kept here for Scaler_GetSourcePositionTable and also passed to five modules, which
        // number it in their own ways. A new user of the table has to be added to this list.
        g_kept.sourcePosition = static_cast<ModeCurrInfo*>(pointer);
        SyncProc_RegTable(SYNCPROC_SCREEN_CURR_INFO, pointer);
        modestate_register_table(3, pointer);
        drvif_mode_regtable(MODE_TABLE_SCREEN_CURR_INFO, pointer);
        ADC_RegPhaseTable(0, static_cast<const ModeCurrInfo*>(pointer));
        drvif_scaler3d_RegTable(static_cast<const ModeCurrInfo*>(pointer));
        break;
    case 4: drvif_color_regTable4(pointer); break;
    case 5: drvif_color_reg_icm_table(static_cast<const uint16_t*>(pointer)); break;
    case 6:
        // The cast to unsigned keeps the low 32 bits, so with 64-bit pointers the line shows just
        // the lower half of the address.
        printf("CDS addr = %x\n", unsigned(reinterpret_cast<uintptr_t>(pointer)));
        drvif_color_regCdsTable(static_cast<const CdsRow*>(pointer));
        break;
    case 7: drvif_color_regTable7(pointer); break;
    case 8: drvif_color_regTV_AutoNR_Signal_Status_table(static_cast<const TvAutoNrTable*>(pointer)); break;
    case 9: drvif_color_regEgsmTable(static_cast<const EgsmRow*>(pointer)); break;
    case 34: drvif_mode_regtable(MODE_TABLE_HDMI, pointer); break;
    case 36:
        // One table, three users, each with its own slot number. The slot numbers belong to the
        // receiving module and do not follow the index.
        drvif_mode_regtable(MODE_TABLE_VGA, pointer);
        drvif_auto_regModeTable(1, pointer);
        tv_regTable(1, pointer);
        break;
    case 37: drvif_mode_regtable(MODE_TABLE_YPBPR, pointer); break;
    case 38:
        avsv_regTable(0, pointer);
        tv_regTable(0, pointer);
        break;
    case 39: avsv_regTable(1, pointer); break;
    case 41: drvif_Hdmi_regTable(0, pointer); break;
    case 42: drvif_Hdmi_regTable(1, pointer); break;
    case 43: drvif_Hdmi_regTable(2, pointer); break;
    case 45: drvif_color_reg_scan_mode_table(static_cast<const int16_t*>(pointer)); break;
    case 46: drvif_color_regPeakingTable(static_cast<const PeakingRow*>(pointer)); break;
    case 47: drvif_color_regSharpness2Table(static_cast<const PeakingRow*>(pointer)); break;
    case 48: drvif_color_regSharpness3Table(static_cast<const Sharpness3Row*>(pointer)); break;
    case 49: drvif_color_regCh2PeakingTable(static_cast<const Ch2PeakingRow*>(pointer)); break;
    case 50: drvif_color_regUzuPeakingTable(static_cast<const UzuPeakingRow*>(pointer)); break;
    case 51: drvif_color_regRtnrycTable(static_cast<const RtnrYcCoeffTable*>(pointer)); break;
    case 52: Scaler_RegDnrLevelTable(static_cast<const uint8_t*>(pointer)); break;
    case 53: Panel_SetDcrTable(static_cast<const uint8_t*>(pointer)); break;
    case 54: Scaler_StoreMagnifierTable(pointer); break;
    case 55: avsv_regTable(2, pointer); break;
    case 56: avsv_regTable(3, pointer); break;
    case 57: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_WINDOW, pointer); break;
    case 58: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_RATIO, pointer); break;
    // A function passed as a data pointer. As null is refused at the top, a later registration can
    // replace the callback but cannot remove it.
    case 59: g_kept.zoomSize = reinterpret_cast<SCALER_ZOOM_SIZE_CALLBACK>(pointer); break;
    case 60: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_ADJUST, pointer); break;
    case 69: modestate_register_table(6, pointer); break;
    case 70: Scaler_RegNtsc3DTable(static_cast<const uint8_t*>(pointer)); break;
    case 71: Scaler_RegPal3DTable(static_cast<const uint8_t*>(pointer)); break;
    default:
        printf("Error: Scaler_RegTable() failed!!\n");
        return 0;
    }
    (void)a;
    return 1;
}

// Application callbacks are kept for the handlers that will call them.
namespace {

SCALER_APP_CALLBACK g_callbacks[4][9];

}  // namespace

// Indexes outside the 4 by 9 table are ignored. The return value is the argument itself, so it
// does not tell whether the callback was stored. A null function clears its place.
SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function)
{
    if (group >= 0 && group < 4 && index >= 0 && index < 9)
        g_callbacks[group][index] = function;
    return function;
}

ModeCurrInfo* Scaler_GetUserModePositionTable() { return g_kept.userModePosition; }
ModeCurrInfo* Scaler_GetSourcePositionTable() { return g_kept.sourcePosition; }

void Scaler_ApplyExtraBufferZoom()
{
    // The zoom needs the extra buffer on, its zoom enabled, a ratio type other than 14 and
    // Scaler_VOFrom at 0. One failed test leaves the picture as it is.
    if (Scaler_IsMemExtraBufferOn() == 0 || Scaler_GetExtraBufferZoomEnable() == 0 ||
        Scaler_GetDispRatioType() == kExtraZoomRatioType || Scaler_VOFrom() != 0)
        return;
    // With frame sync on, the VO information is marked as failed and the calling thread sleeps 100
    // ms before the zoom, so callers must be able to afford that wait.
    if (Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 0) {
        Scaler_SetVoInfoFail();
        Vl_Sleep(kFrameSyncSettleMs);
    }
    Scaler_ZoomToCallbackSize();
}

// Mirrors the callback's percentages around 100: values of 90 and 110 become a zoom of 110 and 90.
// Without a callback both stay at 100, since 200 - 100 = 100.
int Scaler_ZoomToCallbackSize()
{
    uint8_t hv[2] = {kNoZoomPercent, kNoZoomPercent};
    // The atomic is read once into a local, so the pointer tested is the pointer called even if
    // another thread registers a new one in between.
    if (SCALER_ZOOM_SIZE_CALLBACK callback = g_kept.zoomSize)
        callback(hv);
    return modestate_set_zoom(kZoomBase - hv[0], kZoomBase - hv[1]);
}

// Fills the caller's record, which must not be null, and returns the same pointer. When the main
// slot has no address the record comes back all zero, so valid is what callers have to test first.
SCALER_CAPTURE_INFO* Scaler_GetCaptureInfo(SCALER_CAPTURE_INFO* info)
{
    *info = SCALER_CAPTURE_INFO{};
    const uint32_t slot = drvif_memory_get_slot_addr(SLR_MEM_MAIN1);
    if (slot == SLR_MEM_NO_ADDR)
        return info;
    info->valid = 1;
    info->address = slot;
    info->view1 = view_address(drvif_scaler3d_get_table3(), slot);
    info->view2 = view_address(drvif_scaler3d_get_table2(), slot);
    const uint16_t width = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_WID));
    const uint16_t length = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_LEN));
    // Rounds the width up to a multiple of 16: 1366 has a remainder of 6 and becomes 1360 + 16 =
    // 1376, while 1920 stays 1920.
    info->alignedWidth = uint16_t((width & ~0xfu) + ((width & 0xfu) != 0 ? 16 : 0));
    info->length = length;
    info->width = width;
    info->length2 = length;
    info->orgWidth = uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID));
    uint16_t orgLength = uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN));
    // While the current display reports DI, the original length is doubled, for example from 540
    // to 1080.
    if (Scaler_DispGetStatus(Scaler_GetCurDisplay(), SLR_DISP_DI) != 0)
        orgLength = uint16_t(orgLength * 2);
    info->orgLength = orgLength;
    return info;
}
