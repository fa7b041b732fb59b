// Start state of the video input front ends: the HDMI receiver has seen no
// signal, so its status word is clear (a DVI signal, video format 0, screen
// mode 0).
#include "inputs/hdmi.h"

uint32_t HDMI_STATUS;

int drvif_IsHDMI() { return (HDMI_STATUS & HDMI_STATUS_HDMI) != 0 ? 1 : 0; }
uint32_t drvif_Hdmi_GetVideoFormat() { return 0; }
uint32_t drvif_Hdmi_GetScreenMode() { return (HDMI_STATUS & HDMI_STATUS_SCREEN_MODE) >> HDMI_STATUS_SCREEN_MODE_SHIFT; }
uint32_t drvif_Hdmi_GetScreenModeDefault() { return 1; }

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

// The video decoder front end keeps its ATV-scan flag for its own checks,
// which are not built yet.
#include "inputs/vdc.h"

namespace {

uint8_t g_vdc_tv_scan_active;

}  // namespace

void VDC_SetTvScanActive(uint8_t flag) { g_vdc_tv_scan_active = flag; }
