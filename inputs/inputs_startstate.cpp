// The ADC front end: powering an input sets the ADC's enable bits for it;
// switching it off is left to the front end.
#include "inputs/adc.h"
#include "platform/io_reg.h"

namespace {

constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kAdcPowerBits = 0xff;  // bits 7:0
constexpr uint32_t kAdcPowerVga = 0x6f;
constexpr uint32_t kAdcPowerYPbPr = 0xef;

void power(uint8_t on, uint32_t bits)
{
    if (on == 1)
        IoReg_Mask32(kAdcPower, ~kAdcPowerBits, bits);
}

}  // namespace

void ADC_SetPowerVGA(uint8_t on) { power(on, kAdcPowerVga); }
void ADC_SetPowerYPbPr(uint8_t on) { power(on, kAdcPowerYPbPr); }

// The VGA/YPbPr front end's handlers are not built yet: the sync type is
// separate until the handler rotates it, the ADC set-up steps leave the ADC
// as it is, no YPbPr timing has a black-level window, and the steps whose
// register writes are fixed make them.
#include <cstdio>

#include "scaler/timing/syncproc.h"

namespace {

uint8_t g_vga_sync_type = VGA_SYNC_SEPARATE;
constexpr uint32_t kAdcMeasureCtrl = 0xb8020200;
constexpr uint32_t kAdcMeasureCtrlBits = 0xf0000000;  // bits 31:28

}  // namespace

uint8_t VGA_GetSyncType() { return g_vga_sync_type; }
void VGA_SetSyncType(uint8_t type) { g_vga_sync_type = type; }
void SyncProc_InitVGA() {}
void SyncProc_InitYPbPr() {}

void YPbPr_Initial()
{
    SyncProc_SelectSyncInput(0, 0);
    printf("\nYPbPr Initial...");
}

void VGA_ADC_ModeInit() {}
void YPbPr_ADC_ModeInit() {}
void VGA_ModeSetting(uint8_t, const SourceHandler*) {}
void YPbPr_ModeSetting(uint8_t, const SourceHandler*) {}
uint16_t YPbPr_GetABLHStart() { return 0; }
void YPbPr_SetSOYClamp(uint8_t, uint8_t) {}
void ADC_ClearMeasureCtrl() { IoReg_ClearBits(kAdcMeasureCtrl, kAdcMeasureCtrlBits); }
void ADC_SetClampCtrl(uint8_t, uint8_t, uint8_t, uint8_t) {}
void ADC_SetClampEnable(uint8_t, uint8_t) {}
namespace {

int g_adc_phase = -1;

}  // namespace

void ADC_SetPhase(uint8_t, uint8_t phase, uint8_t) { g_adc_phase = phase; }
int ADC_startstate_last_phase() { return g_adc_phase; }
// No calibration value has been read: no trim.
int ADC_GetOffsetTrim() { return 0; }

void ADC_SetSOGCompareLevel(uint8_t second, uint8_t level)
{
    if (second == 0)
        IoReg_Mask32(ADC_SOG_LEVEL, ~(0x3fu << ADC_SOG_LEVEL_SHIFT), uint32_t(level & 0x3f) << ADC_SOG_LEVEL_SHIFT);
    else
        IoReg_Mask32(ADC_SOG_LEVEL2, ~0x3fu, level & 0x3fu);
}

// The front ends' handler rows of the mode state machine are not built: no
// timing is ever found (no signal), a check finds the signal lost, and the
// other operations do nothing.
#include "inputs/input_handlers.h"

#define INPUT_HANDLER_START_STATE(P)                                   \
    void P##Initial(const InputSrcTableRow*) {}                        \
    uint8_t P##DetectMode(const InputSrcTableRow*) { return 255; }     \
    uint8_t P##CheckMode(const InputSrcTableRow*) { return 0; }        \
    void P##InProcSetup() {}                                           \
    void P##Release(const InputSrcTableRow*) {}

INPUT_HANDLER_START_STATE(CAVSV)
INPUT_HANDLER_START_STATE(CHDMI)
INPUT_HANDLER_START_STATE(CVGA)
INPUT_HANDLER_START_STATE(CYPbPr)
#undef INPUT_HANDLER_START_STATE

// No auto black level runs yet.
void drvif_abl_setup(uint8_t) {}

// The HDMI receiver's real 3D structure is the input's signalled one; the
// decoder's clamp delay is not programmed yet.
#include "inputs/hdmi.h"
#include "inputs/vdc.h"

uint32_t drvif_Hdmi_GetReal3DFormat() { return drvif_Hdmi_GetInput3DFormat(); }
void drvif_vdc_set_clamp_delay(uint8_t, uint8_t) {}
