/*
 * Reads the wiring of a receiver channel from the board pin table into the caller's record and
 * remembers the hot-plug pin for later. A channel must be configured before setHDMIRx_HotPlug can
 * act on it, because a stored 0 means no pin.
 */
#include "platform/hdmi_port.h"

#include <cstdio>
#include <string>

#include "platform/pcb_mgr.h"

namespace {

constexpr int kChannels = 4;

// Hot-plug pin of each channel; 0: none.
PCB_PIN_DESC g_hotplug[kChannels] = {};

// The optional keys, with their accepted maximum and default.
struct OptionalKey {
    const char* suffix;
    uint32_t max;
    uint32_t fallback;
    uint32_t HDMI_RX_PORT_CONFIG::*field;
};

constexpr OptionalKey kOptionalKeys[] = {
    {"EDID_TYPE", 3, 0, &HDMI_RX_PORT_CONFIG::edid_type},
    {"HPD_TYPE", 2, 0, &HDMI_RX_PORT_CONFIG::hpd_type},
    {"MUX_IC", 1, 1, &HDMI_RX_PORT_CONFIG::mux_ic},
    {"MUX_PORT", 7, 7, &HDMI_RX_PORT_CONFIG::mux_port},
};

std::string key(int n, const char* suffix) { return "HDMI" + std::to_string(n) + "_" + suffix; }

uint32_t low_word(PCB_PIN_DESC d) { return uint32_t(d); }

uint32_t accepted_or(const std::string& name, uint32_t max, uint32_t fallback)
{
    PCB_PIN_DESC d;
    // The upper half must be zero, or a larger value could pass by its low word alone. A MUX_PORT
    // of 8 exceeds 7 and gives the default 7; an EDID_TYPE of 4 gives 0.
    if (pcbMgr(name.c_str(), &d) != 0 || (d >> 32) != 0 || low_word(d) > max)
        return fallback;
    return low_word(d);
}

}  // namespace

int getHDMIRxPortConfig(signed char channel, HDMI_RX_PORT_CONFIG* config)
{
    int slot = (channel >= 0 && channel <= 2) ? channel : 3;
    int n = slot + 1;
    PCB_PIN_DESC d;

    if (pcbMgr(key(n, "PHY_PORT").c_str(), &d) != 0) {
        if (n == 1)
            printf("miss HDMI1_PHY_PORT\n");
        // The result is 1 here too, so callers must look at phy_port. The other fields and the
        // remembered hot-plug pin keep their previous contents.
        config->phy_port = 3;
        return 1;
    }
    config->phy_port = low_word(d);

    if (pcbMgr(key(n, "DDC").c_str(), &d) != 0) {
        if (n == 1)
            printf("miss HDMI1_DDC\n");
        // Replaces the port stored above, since a channel without DDC counts as not configured.
        config->phy_port = 3;
        return 1;
    }
    config->ddc = low_word(d);

    std::string hotplug = "PIN_HDMI" + std::to_string(n) + "_HOTPLUG";
    if (pcbMgr(hotplug.c_str(), &d) == 0 && d != 0) {
        g_hotplug[slot] = d;
    } else {
        g_hotplug[slot] = 0;
        if (n == 1)
            printf("miss PIN_HDMI1_HOTPLUG\n");
    }

    for (const OptionalKey& k : kOptionalKeys)
        config->*k.field = accepted_or(key(n, k.suffix), k.max, k.fallback);

    config->word9 = 0;
    config->flag10 = 1;
    return 1;
}

void setHDMIRx_HotPlug(signed char channel, signed char level)
{
    // Unlike the configuration call, an out-of-range channel is refused here and not mapped to the
    // fourth one.
    if (channel < 0 || channel >= kChannels) {
        printf("%s: unknow channel\n", "setHDMIRx_HotPlug");
        return;
    }
    if (g_hotplug[channel] != 0)
        pcbMgr_SetPin(g_hotplug[channel], level);
}
