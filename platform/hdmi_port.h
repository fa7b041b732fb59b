// HDMI receiver channels of the board: each channel's wiring comes from keys
// of the board pin table (HDMIn_PHY_PORT, HDMIn_DDC, PIN_HDMIn_HOTPLUG, ...).
#pragma once

#include <cstddef>
#include <cstdint>

// Configuration of one receiver channel. Reserved words are not written.
struct HDMI_RX_PORT_CONFIG {
    uint32_t reserved0;
    uint32_t phy_port;   // 3 when the channel is not configured
    uint32_t mux_ic;     // external multiplexer chip
    uint32_t mux_port;   // port of the multiplexer
    uint32_t reserved4;
    uint32_t ddc;        // DDC bus
    uint32_t edid_type;
    uint32_t reserved7;
    uint32_t hpd_type;   // hot-plug detection kind
    uint32_t word9;      // set to 0
    uint8_t flag10;      // set to 1
};
static_assert(offsetof(HDMI_RX_PORT_CONFIG, phy_port) == 4 && offsetof(HDMI_RX_PORT_CONFIG, ddc) == 20 &&
                  offsetof(HDMI_RX_PORT_CONFIG, hpd_type) == 32 && offsetof(HDMI_RX_PORT_CONFIG, flag10) == 40,
              "the receiver code reads the record by these offsets");
static_assert(sizeof(HDMI_RX_PORT_CONFIG) == 44, "ten words and a flag");

// Fills the record for a channel (0..2 use keys 1..3, any other value keys
// 4) and remembers its hot-plug pin. Always 1.
int getHDMIRxPortConfig(signed char channel, HDMI_RX_PORT_CONFIG* config);
// Drives the remembered hot-plug pin of channel 0..3 to level.
void setHDMIRx_HotPlug(signed char channel, signed char level);
