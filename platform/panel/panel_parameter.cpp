/*
 * Keeps one heap copy of the board's panel description and turns its raw fields into the numbers
 * the display set-up uses. Panel_SetParameter replaces that copy and the getters read it on each
 * call, so a new block changes their answers at once; with no block they answer defaults for a
 * 1920x1080 panel. Horizontal totals and active edges are also forced even or odd, and some depend
 * on the scaler's live 3D state. Replacing the copy frees the old one, so it must not overlap a
 * getter call.
 */
#include "platform/panel/panel_parameter.h"

#include <cstdlib>
#include <cstring>

#include "platform/io_reg.h"
#include "platform/upper_ops.h"

namespace {

// The panel layer's copy; null while no block is held.
PANEL_PARAMETER* g_panel = nullptr;

constexpr uint16_t kHTotal3DExtra = 140;

bool port_is_1_or_2(int port) { return port == 1 || port == 2; }

// Read through the pointer on each call, so two calls may give different answers.
bool dclk_underflow() { return *g_platformScalerDisplayOps->dclkUnderflow != 0; }

// 3D support is tested first, so a panel without it never reaches the scaler operations here.
bool aligned_3d_output()
{
    return Panel_Get3DSupport() != 0 && g_platformScalerDisplayOps->isVoFramePacking() != 0 &&
           g_platformScalerDisplayOps->is3DOutput() != 0;
}

}  // namespace

// Overwrites these fields even if the short block carried them: a 64-byte block loses its own 50
// Hz limits to 1308 and 1380.
void Panel_ApplyShortBlock(PANEL_PARAMETER* p)
{
    p->iVTOTAL_MIN_50HZ = 1308;
    p->iVTOTAL_MAX_50HZ = 1380;
    p->iVTOTAL_MIN_60HZ = 1100;
    p->iVTOTAL_MAX_60HZ = 1149;
    p->iCONFIG_BYTE69 = 0;
    p->iLVDS_MIRROR = 0;
}

void Panel_SetParameter(const void* data, size_t length)
{
    // The old block goes first, so null data and a failed allocation both end with the getters on
    // their defaults.
    free(g_panel);
    g_panel = nullptr;
    if (data == nullptr)
        return;
    // Zero fill matters for short blocks: a field past the copied length reads 0, not the getter's
    // default. A 58-byte block, for example, reports no 120 Hz support although the default is 1.
    auto* p = static_cast<PANEL_PARAMETER*>(calloc(1, sizeof(PANEL_PARAMETER)));
    if (p == nullptr)
        return;
    if (length > sizeof(PANEL_PARAMETER))
        length = sizeof(PANEL_PARAMETER);
    memcpy(p, data, length);
    if (length != sizeof(PANEL_PARAMETER))
        Panel_ApplyShortBlock(p);
    g_panel = p;
}

// The fallback answers only when no block is held; a zero in a held block is returned as zero.
#define PANEL_GETTER(name, type, field, fallback) \
    type name() { return g_panel != nullptr ? type(g_panel->field) : type(fallback); }

PANEL_GETTER(Panel_GetDisplayPort, int, iCONFIG_DISPLAY_PORT, 1)
PANEL_GETTER(Panel_GetDisplayMode, int, iCONFIG_DISPLAY_MODE, 1)
PANEL_GETTER(Panel_GetConfigBit4, int, iCONFIG_BIT4, 0)
PANEL_GETTER(Panel_GetConfigBit5, int, iCONFIG_BIT5, 0)
PANEL_GETTER(Panel_GetConfigBit6, int, iCONFIG_BIT6, 1)
PANEL_GETTER(Panel_GetConfigBit7, int, iCONFIG_BIT7, 0)
PANEL_GETTER(Panel_GetConfigBit8, int, iCONFIG_BIT8, 0)
PANEL_GETTER(Panel_GetConfigBit9, int, iCONFIG_BIT9, 0)
PANEL_GETTER(Panel_GetConfigBit10, int, iCONFIG_BIT10, 0)
PANEL_GETTER(Panel_GetConfigBit11, int, iCONFIG_BIT11, 0)
PANEL_GETTER(Panel_GetConfigBit12, int, iCONFIG_BIT12, 1)
PANEL_GETTER(Panel_GetConfigBit13, int, iCONFIG_BIT13, 1)
PANEL_GETTER(Panel_GetConfigHighBits, int, iCONFIG_BITS_15_14, 0)
PANEL_GETTER(Panel_GetMaxDclkMHz, uint8_t, iDCLK_MAX_MHZ, 154)
PANEL_GETTER(Panel_GetMinDclkMHz, uint8_t, iDCLK_MIN_MHZ, 126)
PANEL_GETTER(Panel_GetConfigByte4, uint8_t, iCONFIG_BYTE4, 75)
PANEL_GETTER(Panel_GetPixelClock, uint32_t, iDCLK_HZ, 149000000)
PANEL_GETTER(Panel_GetVTotal, uint16_t, iV_TOTAL, 1125)
PANEL_GETTER(Panel_GetHSyncWidth, uint8_t, iH_SYNC_WIDTH, 31)
PANEL_GETTER(Panel_GetVSyncWidth, uint8_t, iV_SYNC_WIDTH, 5)
PANEL_GETTER(Panel_GetVActiveStart, uint16_t, iV_ACTIVE_START, 16)
PANEL_GETTER(Panel_GetVActiveEnd, uint16_t, iV_ACTIVE_END, 1096)
PANEL_GETTER(Panel_GetHStartOffset, uint8_t, iH_START_OFFSET, 0)
PANEL_GETTER(Panel_GetWidth, uint16_t, iWIDTH, 1920)
PANEL_GETTER(Panel_GetVStartOffset, uint8_t, iV_START_OFFSET, 0)
PANEL_GETTER(Panel_GetHeight, uint16_t, iHEIGHT, 1080)
PANEL_GETTER(Panel_GetConfigByte32, uint8_t, iCONFIG_BYTE32, 0)
PANEL_GETTER(Panel_GetConfigByte33, uint8_t, iCONFIG_BYTE33, 0)
PANEL_GETTER(Panel_GetConfigByte34, uint8_t, iCONFIG_BYTE34, 178)
PANEL_GETTER(Panel_GetConfigByte35, uint8_t, iCONFIG_BYTE35, 24)
PANEL_GETTER(Panel_GetPowerDelay1, uint16_t, iPOWER_DELAY1, 50)
PANEL_GETTER(Panel_GetPowerDelay2, uint16_t, iPOWER_DELAY2, 200)
PANEL_GETTER(Panel_GetPowerDelay3, uint16_t, iPOWER_DELAY3, 200)
PANEL_GETTER(Panel_GetPowerDelay4, uint16_t, iPOWER_DELAY4, 40)
PANEL_GETTER(Panel_GetPowerDelay5, uint16_t, iPOWER_DELAY5, 1000)
PANEL_GETTER(Panel_GetConfigByte49, uint8_t, iCONFIG_BYTE49, 0)
PANEL_GETTER(Panel_GetConfigByte50, uint8_t, iCONFIG_BYTE50, 0)
PANEL_GETTER(Panel_GetConfigByte51, uint8_t, iCONFIG_BYTE51, 0)
PANEL_GETTER(Panel_GetConfigByte52, uint8_t, iCONFIG_BYTE52, 0)
PANEL_GETTER(Panel_Get3DSupport, uint8_t, i3D_SUPPORT, 1)
PANEL_GETTER(Panel_Get3DPRPanel, uint8_t, i3D_PR_PANEL, 1)
PANEL_GETTER(Panel_GetConfigByte55, uint8_t, iCONFIG_BYTE55, 0)
PANEL_GETTER(Panel_Get3DSGOutput120Hz, uint8_t, i3D_SG_OUTPUT_120HZ_ON, 0)
PANEL_GETTER(Panel_GetConfigByte57, uint8_t, iCONFIG_BYTE57, 0)
PANEL_GETTER(Panel_Get120HzSupport, uint8_t, i120HZ_SUPPORT, 1)
PANEL_GETTER(Panel_GetVTotalMin50Hz, uint16_t, iVTOTAL_MIN_50HZ, 1308)
PANEL_GETTER(Panel_GetVTotalMax50Hz, uint16_t, iVTOTAL_MAX_50HZ, 1380)
PANEL_GETTER(Panel_GetVTotalMin60Hz, uint16_t, iVTOTAL_MIN_60HZ, 1100)
PANEL_GETTER(Panel_GetVTotalMax60Hz, uint16_t, iVTOTAL_MAX_60HZ, 1149)

#undef PANEL_GETTER

uint16_t Panel_GetHTotalLastLine()
{
    uint16_t v = g_panel != nullptr ? uint16_t(g_panel->iH_TOTAL_LAST_LINE) : uint16_t(2198);
    return uint16_t(v & ~1u);
}

uint8_t Panel_GetHActiveStart()
{
    uint8_t start = g_panel != nullptr ? g_panel->iH_ACTIVE_START : uint8_t(140);
    // Ports 1 and 2 need an even start and the others an odd one: 140 stays 140 on port 1 and
    // becomes 141 on port 3.
    return port_is_1_or_2(Panel_GetDisplayPort()) ? uint8_t(start & ~1u) : uint8_t(start | 1u);
}

uint16_t Panel_GetHTotal()
{
    uint32_t total = g_panel != nullptr ? g_panel->iH_TOTAL : 2200u;
    // The default 2200 becomes 2340 here. The sum is made in 32 bits, and the result is then cut
    // to an even 16-bit value.
    if (Panel_Get3DSupport() != 0 && dclk_underflow())
        total += kHTotal3DExtra;
    return uint16_t(total & ~1u);
}

int Panel_Get3DPanelType()
{
    if (Panel_Get3DSupport() == 0)
        return 0;
    return Panel_Get3DPRPanel() != 0 ? 2 : 1;
}

uint16_t Panel_GetDispWidth()
{
    uint32_t width = Panel_GetWidth();
    // Aligned only under build option 1, while Panel_GetHActiveEnd aligns under any option.
    if (Panel_GetBuildOption() == 1 && aligned_3d_output())
        width = AlignUp(width, 16);
    return uint16_t(width);
}

uint16_t Panel_GetHActiveEnd()
{
    uint32_t width = Panel_GetWidth();
    if (aligned_3d_output())
        width = AlignUp(width, 16);
    // Computed from width and start, not from the stored iH_ACTIVE_END. With the defaults, port 1
    // gives 1920 + 140 = 2060; port 3 starts at 141, so 2061 is made even and then raised back to
    // 2061, which keeps the span at 1920.
    uint32_t end = ((width + Panel_GetHActiveStart()) % 65536) & ~1u;
    if (!port_is_1_or_2(Panel_GetDisplayPort()))
        end += 1;
    return uint16_t(end);
}

