// IF demodulator driver state, debug facilities and the tuner's raw
// programming message.
#pragma once

#include <cstdint>

// The driver's state record.
struct IFD_DRV_STATE {
    uint32_t debug_mask;        // IfdDebugCategory bits; 2 at start
    uint8_t agc_task_enable;    // 1 at start
    uint8_t scan_positive_mod;  // 2 at start
    uint8_t cur_standard;       // video standard of the last set-up, 0xff none
    uint8_t group_delay_mode;   // 0xff none
};
extern IFD_DRV_STATE ifd_drv_state;

constexpr uint8_t IFD_STANDARD_NONE = 0xff;
constexpr uint8_t IFD_GROUP_DELAY_NONE = 0xff;
constexpr uint32_t IFD_DEBUG_MASK_DEFAULT = 0x2;

// The tuner's last programming message: raw_len bytes counting the address
// byte, then the address and up to 8 data bytes.
constexpr uint8_t IFD_RAW_WRITE_MAX = 9;
struct IFD_TUNER_RAW_WRITE {
    uint8_t raw_len;
    uint8_t raw_addr;
    uint8_t raw_data[IFD_RAW_WRITE_MAX - 1];
};
extern IFD_TUNER_RAW_WRITE tuner_raw_write;

uint32_t drvif_ifd_get_debug_mask();
// Routes debug node 0-25 to the demodulator's debug output.
void drvif_ifd_route_debug_node(uint8_t node);
