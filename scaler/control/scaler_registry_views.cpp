// Views of the scaler library onto tables the application registered and
// data other modules fill, the auto-colour result, and thin wrappers over
// other modules.
#include <atomic>
#include <cstdio>

#include "platform/gdma_util.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate_global.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_icm.h"

namespace {

constexpr int kWaitReadySteps = 31;
constexpr uint32_t kWaitReadyStepMs = 100;
constexpr int kAutoColorSpins = 4095;

// Only the pointers are held here, and they are null until the application registers its tables.
// The records stay the application's and must outlive their use; the atomics cover swapping a
// pointer, not access to the data behind it.
struct RegisteredViews {
    std::atomic<AdcColorData*> vga{nullptr};         // table 1
    std::atomic<AdcColorData*> ypbpr{nullptr};       // table 2, SCALER_YPBPR_COLOR_ROWS rows
    std::atomic<ScalerMagnifierRecord*> magnifier{nullptr};  // table 54
};
RegisteredViews g_views;

// Handed out for sources without a registered record; cleared on each call.
AdcColorData g_scratch;

std::atomic<uint16_t> g_histogram[SCALER_HISTOGRAM_BINS];

bool valid_bin(int bin) { return bin >= 0 && bin < SCALER_HISTOGRAM_BINS; }

// The YPbPr row of the main display's mode: its mode table index for modes
// 88 to 97, else row 0; null when that row is not in the table.
AdcColorData* ypbpr_row()
{
    // Loaded once into a local, so the null test and the indexing below use the same table even if
    // another one is registered meanwhile.
    AdcColorData* rows = g_views.ypbpr;
    if (rows == nullptr)
        return nullptr;
    const uint32_t mode = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR);
    uint32_t row = 0;
    if (mode >= 88 && mode <= 97)
        row = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX);
    // The row is unsigned, so this one comparison covers the whole range. Mode 90 with table index
    // 2 gives row 2, while mode 87 gives row 0.
    return row < uint32_t(SCALER_YPBPR_COLOR_ROWS) ? &rows[row] : nullptr;
}

// Null covers three cases alike: another source type, no table registered, or a YPbPr row beyond
// the table. Scaler_GetADCColorData answers all of them with the scratch record.
AdcColorData* registered_color(uint8_t type)
{
    if (type == _SRC_VGA)
        return g_views.vga;
    if (type == _SRC_YPBPR)
        return ypbpr_row();
    return nullptr;
}

}  // namespace

void Scaler_StoreADCColorTable1(AdcColorData* record) { g_views.vga = record; }
void Scaler_StoreADCColorTable2(AdcColorData* rows) { g_views.ypbpr = rows; }
// The cast checks nothing, so the caller must pass a pointer to a ScalerMagnifierRecord, or null.
void Scaler_StoreMagnifierTable(void* record) { g_views.magnifier = static_cast<ScalerMagnifierRecord*>(record); }

// The result is never null. For a registered source it points into the application's own record,
// so a write through it changes that table; otherwise it is the shared scratch record, whose
// contents last only until the next call that falls back to it.
AdcColorData* Scaler_GetADCColorData()
{
    const uint8_t type = Scaler_GetInputSrcType();
    printf("nSrcType = 0x%x\n", unsigned(type));
    if (AdcColorData* record = registered_color(type))
        return record;
    g_scratch = {};
    return &g_scratch;
}

// Each of these six getters repeats the whole lookup, with its log line, so a source change
// between two calls can yield values from different records.
int Scaler_GetADCGain0() { return Scaler_GetADCColorData()->gain[0]; }
int Scaler_GetADCGain1() { return Scaler_GetADCColorData()->gain[1]; }
int Scaler_GetADCGain2() { return Scaler_GetADCColorData()->gain[2]; }
int Scaler_GetADCOffset0() { return Scaler_GetADCColorData()->offset[0]; }
int Scaler_GetADCOffset1() { return Scaler_GetADCColorData()->offset[1]; }
int Scaler_GetADCOffset2() { return Scaler_GetADCColorData()->offset[2]; }

int Scaler_GetMagnifierMode()
{
    const ScalerMagnifierRecord* record = g_views.magnifier;
    return record != nullptr ? record->mode : 0;
}

// Unlike Scaler_GetMagnifierMode, which turns a missing record into 0, this passes the null on for
// the caller to check.
ScalerMagnifierRecord* Scaler_GetMagnifierRecord() { return g_views.magnifier; }

int Scaler_GetHistogramBin(int bin) { return valid_bin(bin) ? g_histogram[bin].load() : 0; }

void Scaler_StoreHistogramBin(int bin, uint16_t value)
{
    if (valid_bin(bin))
        g_histogram[bin] = value;
}

int Scaler_GetAutoColorResult()
{
    const uint8_t type = Scaler_GetInputSrcType();
    if ((type != _SRC_VGA && type != _SRC_YPBPR) || Scaler_GetUiSignalState() == 2)
        return 0;
    // Polls without sleeping, at most 4095 times, so the call cannot hang on a busy flag that
    // stays set. The result is read below in either case.
    for (int spin = 0; spin < kAutoColorSpins && modestate_get_autocolor_busy() != 0; ++spin) {
    }
    // The two results have opposite senses: VGA reports success as 0, YPbPr as 1. Both come out of
    // this function as 1.
    if (type == _SRC_VGA)
        return modestate_get_autocolor_result_vga() == 0 ? 1 : 0;
    return modestate_get_autocolor_result_ypbpr() == 1 ? 1 : 0;
}

void Scaler_SetOsd2Enable(int on)
{
    // OSD 2 is switched off whenever the panel's 120 Hz 3D output is reported, whatever the caller
    // asks for.
    const bool enable = Panel_Get3DSGOutput120Hz() == 0 && uint8_t(on) != 0;
    CGdmaUtil::GetInstance()->ConfigOSDMode(2, enable);
}

void Scaler_SetColorBlockA(int on) { drvif_color_set_ICM_item5_bypass(uint8_t(on)); }
void Scaler_SetColorBlockB(int on) { drvif_color_set_DCC_enable(uint8_t(on)); }

void Scaler_ApplyCaptureMemBounds() { drvif_memory_set_capture_bounds(); }

uint32_t Scaler_ReportMemoryLeaks() { return drvif_memory_release(); }

void WaitDisplayReady()
{
    if (Scaler_Get2DCvt3DSavedSrcType() != _SRC_TV)
        return;
    int count = 0;
    // Readiness is tested before each sleep, so a display that is already ready costs no delay.
    // The limit is 31 steps of 100 ms, about 3.1 seconds, during which the calling thread is
    // blocked. A final count of 31 does not tell whether the display became ready in the last
    // step.
    while (Scaler_GetDisplayReady() == 0 && count < kWaitReadySteps) {
        ++count;
        Vl_Sleep(kWaitReadyStepMs);
    }
    printf("WaitDisplayReady() wait count=%d\n", count);
}
