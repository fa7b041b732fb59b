// IF demodulator driver state, debug facilities, the tuner's raw programming
// message, the getters of the active parameter block and the clock, power and
// reset operations on system registers.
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
static_assert(sizeof(IFD_TUNER_RAW_WRITE) == 10, "length, address, 8 data bytes");
extern IFD_TUNER_RAW_WRITE tuner_raw_write;

// Tuner module names by tuner ID (1-81), then the debug node names.
constexpr int IFD_NAME_TABLE_SIZE = 108;
constexpr int IFD_NAME_DEBUG_NODE_BASE = 82;
constexpr uint8_t IFD_DEBUG_NODE_MAX = 25;
constexpr int IFD_TUNER_NAME_SIZE = 64;
extern const char* const ifd_name_table[IFD_NAME_TABLE_SIZE];

extern uint8_t g_ifd_debug_node;

// ---- debug facilities ----
uint32_t drvif_ifd_set_debug_mask(uint32_t mask);
uint32_t drvif_ifd_get_debug_mask();
// Nodes above 25 are refused (nothing changes).
void drvif_ifd_set_debug_node(uint8_t node);
uint8_t drvif_ifd_get_debug_node();
// The name of the current node, at most `size` bytes with its terminator.
void drvif_ifd_get_debug_node_name(char* out, int size = IFD_TUNER_NAME_SIZE);
// Output enable on for every node but 0; nodes 0-22 select their port and code.
void drvif_ifd_route_debug_node(uint8_t node);

// ---- AGC task and video level switches ----
// 1: one run of the AGC task (which re-arms its timer); 0: the task stops.
uint8_t drvif_ifd_set_agc_task_enable(uint8_t on);
uint8_t drvif_ifd_get_agc_task_enable();
uint8_t drvif_ifd_set_video_level_control(uint8_t on);
uint8_t drvif_ifd_get_video_level_control();

// ---- the raw tuner message ----
uint8_t drvif_ifd_raw_set_len(uint8_t v);
uint8_t drvif_ifd_raw_set_addr(uint8_t v);
uint8_t drvif_ifd_raw_set_data0(uint8_t v);
uint8_t drvif_ifd_raw_set_data1(uint8_t v);
uint8_t drvif_ifd_raw_set_data2(uint8_t v);
uint8_t drvif_ifd_raw_set_data3(uint8_t v);
uint8_t drvif_ifd_raw_set_data4(uint8_t v);
uint8_t drvif_ifd_raw_set_data5(uint8_t v);
uint8_t drvif_ifd_raw_set_data6(uint8_t v);
uint8_t drvif_ifd_raw_set_data7(uint8_t v);
uint8_t drvif_ifd_raw_get_len();
uint8_t drvif_ifd_raw_get_addr();
uint8_t drvif_ifd_raw_get_data0();
uint8_t drvif_ifd_raw_get_data1();
uint8_t drvif_ifd_raw_get_data2();
uint8_t drvif_ifd_raw_get_data3();
uint8_t drvif_ifd_raw_get_data4();
uint8_t drvif_ifd_raw_get_data5();
uint8_t drvif_ifd_raw_get_data6();
uint8_t drvif_ifd_raw_get_data7();
// Sends the stored message through the active module's binding: the write
// function's result; 0 without a module or with raw_len outside 1-9.
int drvif_ifd_raw_tuner_write();

// ---- tuner selection ----
// The selected tuner's name ("NULL" for an ID without a module name) into
// out (64 bytes); the index of its board record.
uint8_t drvif_ifd_get_tuner_name(char* out);
void drvif_ifd_select_first_tuner();
void drvif_ifd_tuner_set_freq_khz(uint32_t khz);

// ---- fields of 0xb80321d4 and 0xb80321f0 ----
uint8_t drvif_ifd_get_r1d4_b0();
uint8_t drvif_ifd_set_r1d4_b0(uint8_t v);
uint8_t drvif_ifd_get_r1d4_b4();
void drvif_ifd_set_r1d4_b4(uint8_t v);
uint8_t drvif_ifd_get_r1d4_b8();
void drvif_ifd_set_r1d4_b8(uint8_t v);
uint32_t drvif_ifd_get_r1f0();

// ---- getters of the active parameter block ----
#define IFD_USER_GETTERS(X)                                                                                        \
    X(r008_b28) X(r008_b24) X(r008_b20) X(r008_b16) X(r008_b12) X(r008_b8) X(r008_b4) X(r008_b0) X(r174_b28)       \
    X(r174_b24) X(r174_b12) X(r174_b0) X(r178_b12) X(r178_b4) X(r178_b0) X(r208_b16) X(r208_b4) X(r20c_b0)         \
    X(r210_b12) X(r210_b0) X(r214_b12) X(r214_b0) X(r220_b20) X(r220_b8) X(r220_b4) X(r220_b1) X(r220_b0)          \
    X(r224_b12) X(r224_b0) X(r238_b8) X(r238_b4) X(r238_b0) X(r23c_b12) X(r23c_b0) X(r240_b12) X(r240_b0)
#define IFD_DECLARE_USER_GETTER(field) int drvif_ifd_user_get_##field();
IFD_USER_GETTERS(IFD_DECLARE_USER_GETTER)
#undef IFD_DECLARE_USER_GETTER
// 0 or 1.
int drvif_ifd_user_get_r208_b0();

// ---- clock, power and reset of the demodulator's system registers ----
// Each is a fixed sequence of read-modify-writes (named by the first
// register and bits it changes), writes and sleeps.
void drvif_ifd_sys_clear_2a000_b30();
void drvif_ifd_sys_clear_118_b18();
void drvif_ifd_sys_set_20104_b0();
void drvif_ifd_sys_clear_964_b4();
void drvif_ifd_sys_clear_508_b0();
void drvif_ifd_sys_set_534_b0();
void drvif_ifd_sys_clear_4f8_b0();
void drvif_ifd_sys_clear_114_b16();
void drvif_ifd_sys_clear_4b8_b1();
void drvif_ifd_sys_clear_118_b16();
void drvif_ifd_sys_clear_450();
void drvif_ifd_sys_clear_424();
void drvif_ifd_sys_clear_110_b3();
void drvif_ifd_sys_clear_110_b1();
void drvif_ifd_sys_clear_404();
// on: bits 23:20 (31:28) of 0xb8000800 = 6; off: the port's bit of
// 0xb8061100 cleared, then 0xf.
void drvif_ifd_sys_set_800_b20(uint8_t on);
void drvif_ifd_sys_set_800_b28(uint8_t on);
// A 10-bit value: bits 9:8 into 0xb801973c bits 5:4, bits 7:0 into 0xb8019738.
void drvif_ifd_sys_set_19738(uint32_t v);
void drvif_ifd_sys_set_1973c_b7(uint8_t on);
void drvif_ifd_sys_wait_10ms();
void drvif_ifd_sys_release_498();
void drvif_ifd_sys_release_488();
void drvif_ifd_sys_release_470();
void drvif_ifd_sys_write_20000();
void drvif_ifd_sys_write_110_118();
uint8_t drvif_ifd_sys_test_800_b20();
uint8_t drvif_ifd_sys_test_800_b28();
uint32_t drvif_ifd_sys_get_19738();
uint8_t drvif_ifd_sys_test_1973c_b7();
