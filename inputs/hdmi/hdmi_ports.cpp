// The channels' port configurations and the port operations built on them
// (EDID load and enable, PHY port, hot plug), and the receiver's settings
// calls.
#include <cstdio>

#include "inputs/hdmi/hdmi_rx.h"
#include "inputs/hdmi/hdmi_vodma.h"
#include "platform/board_ops.h"

namespace {

constexpr uint32_t kNoSwitchPort = 7;
constexpr uint32_t kNoSwitch = 1;
constexpr uint32_t kMaxStructure = 15;

enum EdidType : uint32_t {
    kEdidInternal = 0,
    kEdidSwitchHotPlug = 1,
    kEdidInSwitch = 2,
};

// The configuration of a channel, or null; a channel outside 0..3 is
// reported when `report`.
HDMI_PORT_CONFIG* port_of(int8_t channel, bool report)
{
    if (channel < 0 || channel >= 4) {
        if (report)
            printf("Wrong Channel Number: %d\n", channel);
        return nullptr;
    }
    return hdmi_rx().ports[channel];
}

// The internal EDID memory of a port: its DDC channel, or -1 outside 0..3.
int ddc_of(const HDMI_PORT_CONFIG& p) { return p.ddc >= 0 && p.ddc <= 3 ? p.ddc : -1; }

// A refused or failed EDID load: the port's EDID memory is left disabled
// or as it was, never enabled over what the load left.
void not_loaded(int8_t channel) { printf("%s : EDID of channel %d not loaded\n", "drvif_Hdmi_LoadEDID", channel); }

}  // namespace

int drvif_Hdmi_regTable(uint32_t type, void* table)
{
    if (table == nullptr)
        return 0;
    printf("drvif_Hdmi_regTable %d %x\n", int(type), unsigned(reinterpret_cast<uintptr_t>(table)));
    if (type > 3)
        return 0;
    auto* config = static_cast<HDMI_PORT_CONFIG*>(table);
    hdmi_rx().ports[type] = config;
    if (config->switch_port == kNoSwitchPort)
        config->switch_ic = kNoSwitch;
    return 1;
}

void drvif_Hdmi_LoadEDID(int8_t channel, const uint8_t* edid, uint32_t length)
{
    const HDMI_PORT_CONFIG* p = port_of(channel, true);
    if (p == nullptr)
        return;
    if (p->edid_type == kEdidInternal) {
        const int n = ddc_of(*p);
        if (n < 0)
            return;
        if (Hdmi_EdidWrite(uint32_t(n), edid, length) == 0) {
            not_loaded(channel);
            return;
        }
        Hdmi_EdidEnable(uint32_t(n), 1);
        Hdmi_EdidSetDdc(uint32_t(n), 0);
    } else if (p->edid_type == kEdidInSwitch) {
        // A load that failed part way leaves a damaged EDID in the switch:
        // it is not handed to the source.
        if (Hdmi_ExtMuxEdidLoad(uint32_t(p->ddc), edid, length) == 0) {
            not_loaded(channel);
            return;
        }
        if (Hdmi_ExtMuxEdidEnable(p->switch_edid_port, 1) == 0)
            printf("%s : EDID of channel %d not enabled\n", "drvif_Hdmi_LoadEDID", channel);
    }
}

void drvif_Hdmi_EnableEDID(int8_t channel, int on)
{
    const HDMI_PORT_CONFIG* p = port_of(channel, true);
    if (p == nullptr)
        return;
    printf("%s : %d %d\n", "drvif_Hdmi_EnableEDID", channel, p->ddc);
    if (p->edid_type == kEdidInternal) {
        const int n = ddc_of(*p);
        if (n < 0)
            return;
        Hdmi_EdidEnable(uint32_t(n), on);
        Hdmi_EdidSetDdc(uint32_t(n), 0);
    } else if (p->edid_type == kEdidInSwitch) {
        Hdmi_ExtMuxEdidEnable(p->switch_edid_port, uint32_t(on));
    }
}

void drvif_Hdmi_PhyPortEnable(int8_t channel, int on, int)
{
    const HDMI_PORT_CONFIG* p = port_of(channel, true);
    if (p == nullptr)
        return;
    Hdmi_PhySetPort(p->phy_port, on);
    printf("%s : %d %d\n", "drvif_Hdmi_PhyPortEnable", channel, p->ddc);
    if (p->switch_port != kNoSwitchPort)
        Hdmi_ExtMuxSelectPort(p->switch_port, uint32_t(on));
}

void drvif_Hdmi_SetHotPlug(int8_t channel, int on)
{
    const HDMI_PORT_CONFIG* p = port_of(channel, false);
    if (p == nullptr || p->hotplug_index < 0)
        return;
    const int level = on != 0 ? (p->hotplug_level != 0) : (p->hotplug_level == 0);
    if (p->edid_type == kEdidInternal)
        board_setHDMIRx_HotPlug(channel, level);
    else if (p->edid_type == kEdidSwitchHotPlug)
        Hdmi_ExtMuxHotPlug(uint32_t(p->hotplug_index), uint32_t(level));
}

int drvif_Hdmi_Set3DEnable(uint32_t value, uint32_t)
{
    HdmiRxState& rx = hdmi_rx();
    const uint8_t raw = uint8_t(value);
    rx.off_3d = raw == 0 ? 1 : 0;
    // The buffers are read by the DMA and the firmware: the worker stops
    // the DMA before it frees or allocates them, so only a new value, or
    // 3D allowed while the buffers are gone, gives it that to do.
    const bool changed = raw != rx.raw_3d;
    if (changed || (rx.off_3d == 0 && rx.buffers_3d.load() == 0))
        rx.buffers_3d_pending.store(1);
    if (changed)
        rx.settings_changed.store(1);
    rx.raw_3d = raw;
    printf("hdmi.force = %d %d\n", int(rx.off_3d), int(int8_t(raw)));
    return 1;
}

void Hdmi_Apply3DBufferSetting()
{
    HdmiRxState& rx = hdmi_rx();
    if (rx.buffers_3d_pending.exchange(0) == 0)
        return;
    Hdmi_Setup3DDMA(nullptr, HDMI_3D_OPMODE_DISABLE);
    if (rx.off_3d != 0)
        Hdmi_3DBufferFree();
    else
        Hdmi_3DBufferAlloc();
}

int drvif_Hdmi_SetForce2Dto3D(uint32_t enable, uint32_t structure)
{
    HdmiRxState& rx = hdmi_rx();
    if (structure > kMaxStructure) {
        printf("Illegal Force HDMI 3D mode ");
        return 0;
    }
    if ((HDMI_3D_SUPPORT_MASK >> structure & 1u) == 0) {
        printf("3D mode not allow\n");
        return 0;
    }
    const bool on = uint8_t(enable) != 0;
    rx.force_3d = on ? 1 : 0;
    rx.force_fmt = structure;
    printf("FORCE 2D to 3D %s %d\n", on ? "Enable" : "Disable", int(structure));
    rx.settings_changed.store(1);
    return 1;
}

int drvif_Hdmi_Set3Dto2D(uint32_t enable, uint32_t left)
{
    HdmiRxState& rx = hdmi_rx();
    rx.to_2d = uint8_t(enable) != 0 ? 1 : 0;
    rx.left_eye = uint8_t(left) != 0 ? 1 : 0;
    rx.settings_changed.store(1);
    return 1;
}

int drvif_Hdmi_Set3DOutput(uint32_t flag)
{
    hdmi_rx().output_3d = uint8_t(flag);
    hdmi_rx().settings_changed.store(1);
    return 1;
}

int drvif_Hdmi_SetPatternGen(uint32_t on)
{
    hdmi_rx().ptg_on = uint8_t(on);
    hdmi_rx().settings_changed.store(1);
    return 1;
}

void drvif_Hdmi_SetPatternType(uint32_t pattern) { hdmi_rx().ptg_pattern = pattern; }

void drvif_HDMI_SetScreenMode(uint32_t mode)
{
    printf("drvif_HDMI_SetScreenMode=%d\n", int(mode));
    Hdmi_SetStatusBits(HDMI_STATUS_SCREEN_MODE, (mode & 3u) << HDMI_STATUS_SCREEN_MODE_SHIFT);
}

void drvif_Hdmi_HdmiMuxFunc(uint32_t word) { printf("drvif_Hdmi_HdmiMuxFunc : %x\n", unsigned(word)); }

int drvif_Hdmi_Set3DDmaHw()
{
    Hdmi_Setup3DDMA(nullptr, HDMI_3D_OPMODE_HW);
    Hdmi_ForceVODMA2D(0, 0);
    return 1;
}
