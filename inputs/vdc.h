// The analogue video decoder (VDC) driver: status, colour standard and the
// voted video mode, sync loops, resets, the comb filter, the input routing
// and comb memory, field accessors, raw capture and the register log.
#pragma once

#include <cstdint>

// Colour standard codes of the decoder (bits 2:0 of its mode registers);
// TV_VIDEO_MODE = code + 16.
enum VdcStandard : uint8_t {
    // These eight codes fit a three-bit field. Adding 16 gives the television codes, so VDC_NTSC
    // becomes 16 and VDC_SECAM, code 7, becomes 23.
    VDC_NTSC = 0, VDC_PAL_M = 1, VDC_NTSC50 = 2, VDC_PAL_N = 3,
    VDC_NTSC443 = 4, VDC_PAL60 = 5, VDC_PAL = 6, VDC_SECAM = 7,
    // Eight needs a fourth bit, so it cannot come out of a three-bit mode field. Adding 16 gives
    // 24, the automatic value of fw_tv_getvideomode.
    VDC_AUTO = 8,
};
// Lies outside the codes 0 to 8 above, so it can share a byte with them without being mistaken for
// a standard.
constexpr uint8_t VDC_MODE_NONE = 255;

// Status types of drvif_vdc_get_status.
enum VdcStatusType : uint32_t {
    // The numbers are selectors handed to drvif_vdc_get_status, not bit positions. They are
    // sparse, and callers also pass plain numbers such as 3 and 4 that have no name here.
    VDC_STATUS_REG1_FIELD = 0, VDC_STATUS_COLOR_LOCK = 2, VDC_STATUS_NO_SIGNAL = 5,
    VDC_STATUS_HV_LOCK = 6, VDC_STATUS_ALL_LOCK = 7, VDC_STATUS_REG1 = 8,
    VDC_STATUS_FLAG358 = 10, VDC_STATUS_NEW_VLOCK = 11, VDC_STATUS_PROGRESSIVE = 17,
    VDC_STATUS_REG2 = 18, VDC_STATUS_DETECT_FAST = 22, VDC_STATUS_FLAG358B = 23,
    VDC_STATUS_625 = 24, VDC_STATUS_SECAM = 25, VDC_STATUS_PAL = 26, VDC_STATUS_REG3 = 27,
};

// Input path record of the board data, one per decoder input.
struct VdcPathRecord {
    // A single field carries both kinds of source, so compare it with VDC_PIN_IFD before using it
    // as an ADC pin number.
    uint32_t luma_pin;  // 0-14 an ADC input pin; 15 the IF demodulator (TV)
    uint32_t luma_gnd;
    uint32_t chroma_pin;
    uint32_t chroma_gnd;
    uint32_t sv_swap;  // 1: swapped S-Video wiring
};
// The board data supplies these records as raw words, so a field added, removed or narrowed here
// would shift what is read from them. The check stops the build when the size changes, but it does
// not notice two fields changing places.
static_assert(sizeof(VdcPathRecord) == 20, "five 32-bit words");
constexpr uint32_t VDC_PIN_IFD = 15;

// ---- status and measurement ----
uint32_t drvif_vdc_get_status(uint32_t type);
// Also installed in g_tuningInputsOps by inputs_fillLowerOps, so the tuning layer calls it through
// a pointer and a change of signature has to be made there too.
uint8_t drvif_vdc_is_locked();
uint8_t drvif_vdc_get_mode(uint32_t which);  // non-zero: detected, 0: in use
uint8_t drvif_vdc_get_noise_level();
uint8_t drvif_vdc_is_noisy();
uint32_t drvif_vdc_get_burst_flag(uint32_t type);
uint32_t drvif_vdc_get_flag(uint32_t type);
uint8_t drvif_vdc_check_vlines(uint16_t* count);
uint16_t drvif_vdc_get_timing_param(int32_t index);
uint8_t drvif_vdc_get_detected_mode();
uint8_t drvif_vdc_set_detected_mode(uint8_t mode);
uint8_t drvif_vdc_get_pre_mode();
uint32_t drvif_vdc_is_525_family();
uint8_t drvif_vdc_set_field_lines(uint16_t lines);
uint16_t drvif_vdc_get_field_lines();
void drvif_vdc_set_scan_flag(uint8_t flag);
uint8_t drvif_vdc_get_scan_flag();
uint8_t drvif_vdc_get_vloop();
uint8_t drvif_vdc_is_auto_mode();

// ---- standard, mode and field rate ----
void drvif_vdc_set_mode(uint8_t standard);
// The decoder's clamp delay: on 0 switches it off; the getter answers the
// delay in effect, 0 while it is off.
void drvif_vdc_set_clamp_delay(uint8_t on, uint8_t delay);
uint8_t drvif_vdc_get_clamp_delay();
uint8_t drvif_vdc_detect_mode(uint8_t source);
uint8_t drvif_vdc_check_mode_change(uint8_t source);
void drvif_vdc_set_field_mode(uint32_t mode);
void drvif_vdc_set_standard_setup(uint8_t standard);
void drvif_vdc_set_std_levels(uint8_t standard);
void drvif_vdc_secam_adjust();
void drvif_vdc_prefer_secam(uint32_t secam);
void drvif_vdc_force_secam();

// ---- sync loops, interrupts and controls ----
void drvif_vdc_set_hstate(uint8_t state);
// The low four bits carry the state number and higher bits may be set as well.
// drvif_vdc_read_hstate reduces the answer to the plain number.
uint8_t drvif_vdc_get_hstate();
// Takes the raw state byte. drvif_vdc_select_cstate is the variant for a plain number from 0 to 5
// and adds 16 before it calls this.
void drvif_vdc_set_cstate(uint8_t state);
uint8_t drvif_vdc_get_cstate();
void drvif_vdc_set_vsync_cntl_mode(uint8_t mode);
uint8_t drvif_vdc_get_vsync_cntl_mode();
void drvif_vdc_set_vloop(uint8_t type);
void drvif_vdc_set_interrupt(uint32_t op);
void drvif_vdc_set_adc_power(uint8_t on);
// The tuning layer reaches this through g_tuningInputsOps as well, so calls do not come from the
// video input code alone.
void drvif_vdc_set_agc_mode(uint8_t mode);
void drvif_vdc_set_dcti(uint8_t on);
void drvif_vdc_set_tv_dctieh(uint8_t on);
void drvif_vdc_load_dctieh_table(uint8_t type);
// Byte-coded table: [length][address high][address low][length - 3 bytes]
// records written from 0xb8010000 + address on; length 0 ends it.
void drvif_vdc_load_reg_table(const uint8_t* table);
void drvif_vdc_set_ctrl_op(uint32_t op);
void drvif_vdc_pulse_r94d4_b7();
void drvif_vdc_pulse_mode_b3();
uint8_t drvif_vdc_placeholder_echo(uint8_t value);
uint8_t drvif_vdc_placeholder_zero(uint8_t a, uint8_t b);

// ---- resets ----
void drvif_vdc_reset();
void drvif_vdc_reset_reg();
void drvif_vdc_tv_reset_reg();

// ---- one-field accessors ----
void drvif_vdc_set_r9014(uint8_t v);
void drvif_vdc_set_r9018_b57(uint8_t v);
uint8_t drvif_vdc_get_r9018_b57();
void drvif_vdc_set_r901c_b57(uint8_t v);
void drvif_vdc_set_r9020(uint8_t v);
void drvif_vdc_set_r9024(uint8_t v);
void drvif_vdc_set_r9028(uint8_t v);
void drvif_vdc_set_r902c(uint8_t v);
void drvif_vdc_set_r9030_9038(uint8_t a, uint8_t b, uint8_t c);
void drvif_vdc_set_r903c_lo(uint8_t v);
uint8_t drvif_vdc_get_r903c_lo();
void drvif_vdc_set_r903c_b45(uint8_t v);
void drvif_vdc_set_r9044_b3(uint8_t v);
// The argument is an operation number, not a register value. The switches in vdc_access.cpp use 1
// and 2 as one off and on pair and 3 and 4 as the other.
void drvif_vdc_set_r904c_op(uint32_t op);
void drvif_vdc_set_r906c_b1(uint8_t v);
void drvif_vdc_set_r9074_b67(uint8_t v);
void drvif_vdc_set_r9080_b0(uint8_t v);
void drvif_vdc_set_r9080_9088(uint8_t bit, uint8_t byte);
void drvif_vdc_set_9094_low(uint8_t v);
uint8_t drvif_vdc_get_9094_low();
void drvif_vdc_set_9094_mode(uint8_t v);
uint8_t drvif_vdc_get_9094_mode();
void drvif_vdc_set_r90a4();
void drvif_vdc_set_r9128(uint8_t v);
void drvif_vdc_set_r9140_9144(uint8_t a, uint8_t b);
void drvif_vdc_set_r9158_lo(uint8_t v);
void drvif_vdc_set_r916c_lo(uint8_t v);
void drvif_vdc_set_r9188(uint8_t v);
// Takes an operation number too. The r904c switches always call it together with
// drvif_vdc_set_r904c_op, using 1 and 2 for one switch and 9 and 10 for the other.
void drvif_vdc_set_r91d4_bit(uint32_t op);
void drvif_vdc_set_r9220_group(uint32_t v);
void drvif_vdc_set_r9230(uint8_t v);
void drvif_vdc_set_r92a8_b3(uint8_t v);
void drvif_vdc_set_r92f0_b7(uint8_t v);
void drvif_vdc_set_xcc_threshold(uint8_t v);
uint8_t drvif_vdc_get_xcc_threshold();
void drvif_vdc_set_xcc_enable(uint8_t v);
void drvif_vdc_set_r931c_b3(uint8_t v);
uint8_t drvif_vdc_get_r933c_lo();
void drvif_vdc_clear_fifo_status();
void drvif_vdc_set_r939c_b7(uint8_t v);
void drvif_vdc_set_r9470(uint8_t v);
void drvif_vdc_set_r94c4_b13(uint8_t v);
uint8_t drvif_vdc_get_r94c4_b13();
void drvif_vdc_set_r94cc_b7(uint8_t v);
uint8_t drvif_vdc_get_r94cc_b7();
void drvif_vdc_set_r94d4_b7(uint8_t v);
// Modes run from 0 to 4. drvif_vdc_select_r9510 turns larger numbers into 4 before it calls this.
void drvif_vdc_set_r9510_b13(uint8_t mode);
uint8_t drvif_vdc_get_r9510_b45();
void drvif_vdc_set_r9654_b6(uint8_t v);
void drvif_vdc_set_r9670_b57(uint32_t op);
void drvif_vdc_set_r9684_lo(uint8_t v);
void drvif_vdc_set_r9688_lo(uint8_t v);
uint8_t drvif_vdc_get_r9890_b5();
void drvif_vdc_set_r99cc_b7(uint8_t v);
void drvif_vdc_set_r9a2c_b01(uint8_t v);
void drvif_vdc_set_r9a2c_b45(uint8_t v);
void drvif_vdc_set_r9a2c_b6(uint8_t v);
uint16_t drvif_vdc_get_sync_level();
uint16_t drvif_vdc_get_blank_level();
uint16_t drvif_vdc_get_vline1();
uint16_t drvif_vdc_get_vline2();
uint32_t drvif_vdc_get_hdto();
uint32_t drvif_vdc_get_cdto();
// The gain comes back in 32 bits here. drvif_vdc_read_dgain hands out the low 16 of them.
uint32_t drvif_vdc_get_dgain();
uint32_t drvif_vdc_get_cgain();
uint8_t drvif_vdc_get_burst_mag();

// ---- input path and comb memory ----
void drvif_vdc_set_memory(uint32_t phys);
// `handle` points to the word that holds the path record's address.
void drvif_vdc_set_input_path(uint8_t source, const VdcPathRecord* const* handle);
// Takes the record itself, one level of indirection less than drvif_vdc_set_input_path.
void drvif_vdc_select_path(uint8_t source, const VdcPathRecord* record);
void drvif_vdc_set_y_path(uint8_t pin, uint8_t gnd);
void drvif_vdc_set_yc_path(uint8_t ypin, uint8_t ygnd, uint8_t cpin, uint8_t cgnd, uint8_t swap);
uint8_t drvif_vdc_select_adc_channel(uint8_t pin, uint8_t gnd);
void drvif_vdc_set_input_field(uint32_t value, uint8_t channel);
void drvif_vdc_set_dc_restore(uint8_t on);
void drvif_vdc_set_afe_path(uint32_t on);
void drvif_vdc_soft_reset();

// ---- comb filter and progressive detection ----
void drvif_vdc_select_comb(uint8_t source, uint8_t enable3d);
uint8_t drvif_vdc_fh_check();
void drvif_vdc_select_comb_2d3d(uint8_t enable3d, uint8_t source);
void Cennum_Counter(uint8_t code);
void drvif_vdc_comb_set_3d(uint8_t source);
void drvif_vdc_comb_set_2d(uint8_t source);
void drvif_vdc_comb_set_1d(uint8_t source);
void drvif_vdc_3d_disable();
void drvif_vdc_comb_force(uint8_t type);
int scaler_3d_talbe_Factory_Mode(uint32_t value);
int drvif_vdc_3d_table_factory_mode(uint32_t value);
uint8_t drvif_vdc_get_comb_mode();
void drvif_vdc_load_1d_table(uint8_t index);
void drvif_vdc_load_comb_table(uint8_t index);
void drvif_vdc_set_comb_table(uint8_t index);
void drvif_vdc_load_3d_table(uint8_t index);
void drvif_vdc_load_dcti_table(uint8_t index);
void drvif_vdc_select_dcti_table(uint8_t index);
uint8_t drvif_vdc_get_comb_table();
uint8_t drvif_vdc_get_dcti_table();
void drvif_vdc_comb_prepare();
void drvif_vdc_3d_memory_off();
void drvif_vdc_set_r9340_b01(uint8_t v);
void drvif_vdc_set_r9280_b3(uint8_t v);
void drvif_vdc_clear_r9280_b02();
void drvif_vdc_clear_r935c();
void drvif_vdc_set_r92a8_b02(uint8_t v);
void drvif_vdc_set_r90a0_b45(uint8_t v);
void drvif_vdc_set_r9684_b6();
uint8_t drvif_vdc_get_r9684_b6();
uint8_t drvif_vdc_read_r9684_b6();
void drvif_vdc_set_block9c38(uint8_t on);
void drvif_vdc_set_block9c4c(int32_t level);

// ---- capture, TDMA mode and register log ----
void drvif_vdc_set_tdma_mode();
// Blocks the caller for about three seconds and leaves the decoder in TDMA mode. The length counts
// bits, eight to a byte, and the answer is the address at which the samples start.
uint32_t drvif_vdc_capture_raw(uint32_t length);
// Takes no argument because the source is module state. drvif_vdc_capture_raw calls it first, so a
// raw capture applies that state by itself.
void drvif_vdc_set_dump_source();
uint8_t drvif_vdc_get_dump_source();
void drvif_vdc_get_dump_name(char* buffer);  // at most 6 bytes with the NUL
// Only the low byte of the flag is kept, so 256 switches the log off just as 0 does. The stored
// byte is returned.
uint8_t drvif_vdc_set_print(uint32_t flag);
uint8_t drvif_vdc_get_print();
// Meant to be called over and over. It counts its calls and prints on one out of several, so a
// single call normally shows nothing even with printing on.
void drvif_vdc_log(uint8_t kind);

// ---- accessors for applications and factory tools ----
uint8_t drvif_vdc_get_r94d4_b7();
uint8_t drvif_vdc_get_r92d8_b02();
uint8_t drvif_vdc_get_r92d4();
uint8_t drvif_vdc_get_r92d0();
uint8_t drvif_vdc_get_r92c8();
uint8_t drvif_vdc_get_r9290_lo();
uint8_t drvif_vdc_get_r9290_hi();
uint8_t drvif_vdc_get_r9288_lo();
uint8_t drvif_vdc_get_r9288_hi();
uint8_t drvif_vdc_get_r9284_lo();
uint8_t drvif_vdc_get_r9284_hi();
uint8_t drvif_vdc_get_r9074_b67();
uint8_t drvif_vdc_get_r92a8_b3();
uint8_t drvif_vdc_get_r92a8_b02();
uint8_t drvif_vdc_get_r9094_lo();
uint8_t drvif_vdc_get_r9028();
uint8_t drvif_vdc_get_r9024();
uint8_t drvif_vdc_get_r9020();
// Reads a different register from the one the log labels as the H state set, so the two values may
// differ.
uint8_t drvif_vdc_get_hstate_read();
uint8_t drvif_vdc_get_cstate_read();
uint8_t drvif_vdc_get_r9090();
uint8_t drvif_vdc_get_r9050();
uint8_t drvif_vdc_get_r904c_b1();
uint8_t drvif_vdc_get_r904c_b0();
uint8_t drvif_vdc_get_r92f8_b4();
uint8_t drvif_vdc_get_r9158_b0();
uint8_t drvif_vdc_get_r9510_mode();
uint8_t drvif_vdc_get_tv_dctieh();
uint8_t drvif_vdc_get_yc_separation();
uint8_t drvif_vdc_get_r972c_b8();
// Replaces the whole register, unlike the _lo, _hi and _b02 writers below, which keep the
// neighbouring bits of the low byte.
void drvif_vdc_set_r92d4(uint8_t v);
void drvif_vdc_set_r92d0(uint8_t v);
void drvif_vdc_set_r92c8(uint8_t v);
// Pass 0 to 7. Higher bits are not cut off and would be ORed into bits 7:3.
void drvif_vdc_set_r92d8_b02(uint8_t v);
// Pass 0 to 15. A larger value spills into the upper half of the byte, which
// drvif_vdc_set_r9290_hi owns.
void drvif_vdc_set_r9290_lo(uint8_t v);
void drvif_vdc_set_r9288_lo(uint8_t v);
void drvif_vdc_set_r9284_lo(uint8_t v);
// The value is a plain number from 0 to 15 and is shifted into place here, so do not pass it
// already shifted.
void drvif_vdc_set_r9290_hi(uint8_t v);
void drvif_vdc_set_r9288_hi(uint8_t v);
void drvif_vdc_set_r9284_hi(uint8_t v);
void drvif_vdc_set_r9094_lo(uint8_t v);
void drvif_vdc_set_r9090(uint8_t v);
void drvif_vdc_set_r9050(uint8_t v);
void drvif_vdc_set_r9158_b0(uint8_t v);
void drvif_vdc_set_r912c(uint8_t on);
void drvif_vdc_set_r20008_b12_14(uint8_t on);
// Levels 0 to 9 map onto four steps, and from 10 on the level 0 setting returns.
void drvif_vdc_set_r20018_level(uint8_t level);
void drvif_vdc_set_yc_separation(uint8_t on);
void drvif_vdc_set_r9128_on(uint8_t on);
// The sense is inverted, since on clears bit 0 and off sets it.
void drvif_vdc_set_r9080_on(uint8_t on);
void drvif_vdc_set_r94d4_on(uint8_t on);
void drvif_vdc_select_r9074(uint8_t type);
void drvif_vdc_select_vsync_cntl_mode(uint8_t type);
// Returns the number of characters printf wrote, or its negative error value, and not the
// threshold.
int drvif_vdc_set_xcc_threshold_log(uint8_t value);
void drvif_vdc_select_xcc_enable(uint8_t on);
// Only the value 1 selects the on setting. Others, 2 included, select off.
void drvif_vdc_select_r904c_b1(uint8_t value);
void drvif_vdc_select_r904c_b0(uint8_t value);
void drvif_vdc_select_r9094_b67(uint8_t type);
void drvif_vdc_select_r9510(uint8_t type);
void drvif_vdc_select_cstate(uint8_t type);
void drvif_vdc_select_hstate(uint8_t type);
// Works like drvif_vdc_select_hstate but adds 16 to types 0 to 5. The fallback 5 for larger types
// is sent without it.
void drvif_vdc_select_hstate_hi(uint8_t type);
void drvif_vdc_select_tv_dctieh(uint8_t on);
// These four shortcuts keep the low byte of the 32-bit status, so use drvif_vdc_get_status itself
// where higher bits matter.
uint8_t drvif_vdc_get_status_2();
uint8_t drvif_vdc_get_status_3();
uint8_t drvif_vdc_get_status_4();
uint8_t drvif_vdc_get_status_22();
uint8_t drvif_vdc_read_vsync_cntl_mode();
uint16_t drvif_vdc_read_vline1();
uint16_t drvif_vdc_read_vline2();
uint8_t drvif_vdc_read_r9510_b45();
uint8_t drvif_vdc_read_xcc_threshold();
uint32_t drvif_vdc_read_hdto();
uint32_t drvif_vdc_read_cdto();
uint16_t drvif_vdc_read_dgain();
uint16_t drvif_vdc_read_cgain();
uint8_t drvif_vdc_read_r9094_b67();
// Answers a plain state number, with 6 standing for a raw state byte of 0.
uint8_t drvif_vdc_read_cstate();
uint8_t drvif_vdc_read_hstate();
uint8_t drvif_vdc_get_dctieh_table();
uint8_t drvif_vdc_get_zero();
// Hands the stored byte straight back. No decoder register is touched.
uint8_t drvif_vdc_set_saved_byte(uint8_t value);
uint8_t drvif_vdc_get_saved_byte();
uint8_t drvif_vdc_passthrough(uint8_t a, uint8_t b);

// The analogue TV's video mode (24 automatic) and, in automatic mode, the
// decoder mode derived from the detected standard.
uint8_t fw_tv_getvideomode();
uint8_t fw_tv_get_auto_vd_mode();
