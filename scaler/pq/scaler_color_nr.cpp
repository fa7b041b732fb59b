// Noise-reduction and contrast firmware layer.
#include "scaler/pq/scaler_color_nr.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/reg_field.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/vip_source.h"

// Carries noise-reduction and contrast settings to three places: the application's VIP quality
// record, the firmware and the hardware drivers. Per-source setters ask for the record, change one
// byte in place and then send a command, either with the value in the call or with bytes copied
// into a shared-memory slot. Table senders read the levels back through the getters, one per
// source row. Display-level adjusters go to the drivers and use the coefficient table if it was
// registered beforehand. The histogram window code programs registers directly and sends the
// firmware a reciprocal of the pixel count.
uint8_t mpegnr_h_base, mpegnr_v_base;
// Last reciprocal sent by fwif_color_set_hist_window for the main display; the sub display leaves
// it alone.
uint32_t total_pixel_inv;
// The main count is width times height plus one, the sub count is the plain product.
uint32_t hist_pixels_main, hist_pixels_sub;

namespace {

// Numbers shared with the firmware side. MpegNr, DclW, DclB, TotalPixelInv, DccShigh, DccSlow and
// DccSindex travel with their value in the call; the others read their data from the shared-memory
// slot.
enum Command : int {
    kCmdRtnrYTable = 27, kCmdRtnrCTable = 28, kCmdRtnrY = 29, kCmdRtnrC = 30, kCmdMpegNr = 40,
    kCmdDnrTable = 45, kCmdDnr = 46, kCmdDccLevelTable = 47, kCmdDccLevel = 48, kCmdDclW = 57, kCmdDclB = 58,
    kCmdTotalPixelInv = 72, kCmdTvAutoNr = 88, kCmdRtnrCoeff = 89, kCmdDccShigh = 135, kCmdDccSlow = 136,
    kCmdDccSindex = 137,
};

// VIP record bytes written here.
enum VipByte : size_t {
    // These must equal the item indices of the getters in scaler_color.h, or a getter would read a
    // different byte from the one written here.
    kVipDccLevel = 17, kVipRtnrY = 35, kVipRtnrC = 36, kVipDclB = 41, kVipDclW = 42, kVipMpegNrH = 64,
    kVipMpegNrV = 65, kVipDccSlow = 71, kVipDccShigh = 72, kVipDccSindex = 73,
};

// Points at the application's own table, which is not copied and so must stay valid after
// registration. Null until then.
const RtnrYcCoeffTable* g_rtnr_yc_table;
const TvAutoNrTable* g_tv_autonr_table;

// The item of the source's VIP record, or null without one.
uint8_t* vip_byte(uint8_t source, size_t byte)
{
    // Selector 0 is used throughout. The pointer leads into the application's live record, so it
    // is fetched again for each write and not kept.
    VipQualityData* r = fwif_color_get_vip_quality_data(source, 0);
    return r != nullptr ? &r->item[byte] : nullptr;
}

// A VIP byte stored, then sent to the firmware as an immediate value.
void store_and_send(uint8_t source, size_t byte, uint8_t value, int command, const char* name, int line)
{
    // Without a record nothing is stored and nothing is sent, so the firmware does not get a value
    // that the getter could not return.
    uint8_t* p = vip_byte(source, byte);
    if (p == nullptr)
        return;
    *p = value;
    // The value goes in the call with a 1 behind it, unlike the slot commands, which pass 0, 0 and
    // leave the data in shared memory.
    const int ret = SendScalerCmdByRPC(command, value, 1);
    if (ret < 0)
        printf("%s:%d,ret=%d,fail \n", name, line, ret);
}

// RTNR thresholds of a level 0-10.
void rtnr_thresholds(uint8_t level, bool chroma, uint8_t t[RTNR_THRESHOLDS])
{
    uint8_t head0, head1, rest;
    // The default formula gives 6, 8, 10 for level 3 and 20, 22, 24 for level 10. Level 8 matches
    // it for chroma (16, 18, 20), but luma takes the lower heads 10 and 12. Both callers cap the
    // level at 10 first.
    switch (level) {
    case 0: head0 = head1 = rest = 0; break;
    case 1: head0 = 3, head1 = 4, rest = 6; break;
    case 2: head0 = 4, head1 = 6, rest = 8; break;
    case 8:
        head0 = chroma ? 16 : 10;
        head1 = chroma ? 18 : 12;
        rest = 20;
        break;
    default: head0 = uint8_t(2 * level), head1 = uint8_t(2 * level + 2), rest = uint8_t(2 * level + 4); break;
    }
    // The first two thresholds have their own values; the remaining ones share one.
    t[0] = head0;
    t[1] = head1;
    for (int i = 2; i < RTNR_THRESHOLDS; ++i)
        t[i] = rest;
}

// The count byte and one level per source-table row, to a table command.
void send_source_table(int command, uint8_t (*level)(uint8_t), const char* missing, const char* failure)
{
    // The row count fits a byte because it is also the first byte of the message.
    const uint8_t count = Scaler_GetInputSrcCount();
    if (count == 0) {
        printf("%s", missing);
        return;
    }
    // With 3 sources the message is 4 bytes: 3, level(0), level(1), level(2). The size is computed
    // as size_t so that 255 rows still give 256 bytes.
    std::vector<uint8_t> buffer(size_t(count) + 1);
    buffer[0] = count;
    for (uint8_t i = 0; i < count; ++i)
        buffer[size_t(i) + 1] = level(i);
    // The failure text is used as a printf format, so it must hold exactly one %d for the return
    // code.
    const int ret = fwif_color_send_slot(command, buffer.data(), buffer.size());
    if (ret < 0)
        printf(failure, ret);
}

void send_pair(int command, uint8_t source, uint8_t value, const char* failure)
{
    // The firmware is told the source index along with the value, as the level belongs to a source
    // row and not to a display.
    const uint8_t pair[2] = {source, value};
    const int ret = fwif_color_send_slot(command, pair, sizeof pair);
    if (ret < 0)
        printf(failure, ret);
}

// Histogram block.
constexpr UINT32 kHistMain = 0xb8023200;
constexpr UINT32 kHistMainH = 0xb8023204;
constexpr UINT32 kHistMainV = 0xb8023208;
// The sub block repeats the main block's three registers 0x60 higher, so the helpers below serve
// both.
constexpr UINT32 kHistSub = 0xb8023260;
constexpr UINT32 kHistSubH = 0xb8023264;
constexpr UINT32 kHistSubV = 0xb8023268;
constexpr uint32_t kHistEnable = 1u << 22;
constexpr uint32_t kHist3dMedia = 1u << 25;
constexpr uint32_t kHistBit6 = 1u << 6;

// Picks the right shift, 0 to 5, that brings a pixel count down to at most 0x10000. 0x10000 pixels
// need no shift, 0x10001 need 1, and 1920x1080 needs 5. The shift stops at 5, so the bound holds
// up to 0x200000 pixels.
uint32_t hist_shift(uint32_t pixels)
{
    static const uint32_t kLimits[5] = {0x10001, 0x20001, 0x40001, 0x80001, 0x100001};
    uint32_t shift = 0;
    while (shift < 5 && pixels >= kLimits[shift])
        ++shift;
    return shift;
}

// Sets a window from 0 to size minus one, the last position in bits 23-12 and the start in bits
// 11-0. A width of 1920 stores 1919; a width of 0 wraps to 0xFFF.
void hist_window(UINT32 h, UINT32 v, uint16_t width, uint16_t height)
{
    reg_update(h, {{field_bits(23, 12), uint32_t(width - 1) & 0xFFF}, {field_bits(11, 0), 0}});
    reg_update(v, {{field_bits(23, 12), uint32_t(height - 1) & 0xFFF}, {field_bits(11, 0), 0}});
}

// Sets the shift and turns the block on through bit 22. It comes after hist_window because the
// caller clears that bit before changing the window.
void hist_control(UINT32 reg, uint32_t shift)
{
    reg_update(reg, {{field_bit(4), 0},
                     {field_bits(14, 12), shift},
                     {field_bit(6), 1},
                     {field_bits(18, 15), 0},
                     {field_bit(22), 1}});
}

}  // namespace

// Copies the bytes into the command's shared-memory slot, then issues the command. Returns -1,
// sending nothing, when there is no slot or the data is larger than it; otherwise the result of
// the call. Multi-byte values must already be in the firmware's byte order.
int fwif_color_send_slot(int command, const void* bytes, size_t size)
{
    void* slot = GetRPCShareMemAddr(command);
    if (slot == nullptr || size > GetRPCShareMemSlot(command).size)
        return -1;
    // The copy has to come before the command, since the command itself carries no data.
    memcpy(slot, bytes, size);
    return SendScalerCmdByRPC(command, 0, 0);
}

// ---------------------------------------------------------------------------
// RTNR.

void fwif_color_set_RTNR_style_adjust(uint8_t source, uint8_t style)
{
    printf("src_idx=%x,fwif_color_set_RTNR_style_adjust=%x\n", source, style);
    printf("fwif_color_set_RTNR_style_adjust=%x\n", style);
    // Style 0 switches the function off and any other style switches it on. Styles 2, 3 and 4 then
    // choose the flag pairs 0/1, 1/0 and 1/1; style 1 and unlisted ones run with both flags clear.
    drvif_color_newrtnr(style != 0 ? 1 : 0);
    switch (style) {
    case 2: drvif_color_newrtnr_set_style_flags(0, 1); break;
    case 3: drvif_color_newrtnr_set_style_flags(1, 0); break;
    case 4: drvif_color_newrtnr_set_style_flags(1, 1); break;
    default: drvif_color_newrtnr_set_style_flags(0, 0); break;
    }
}

void fwif_color_rtnr_y_adjust(uint8_t display, uint8_t level)
{
    // The level indexes the coefficient table, so it is capped before use. Displays other than 0
    // are ignored.
    if (level > 10)
        level = 10;
    if (display != 0)
        return;
    // Without the application's coefficient table only the thresholds go.
    if (g_rtnr_yc_table != nullptr) {
        printf("::::fwif_color_rtnr_y_adjust::::RTNR_Y_C_Coeff=%x  ::::\n", g_rtnr_yc_table->word[0]);
        drvif_color_rtnr_set_y_coef(display, g_rtnr_yc_table->word[level]);
    }
    uint8_t t[RTNR_THRESHOLDS];
    rtnr_thresholds(level, false, t);
    drvif_color_rtnr_set_y_thresholds(display, t);
}

void fwif_color_rtnr_c_adjust(uint8_t display, uint8_t level)
{
    // Picture-quality classes 21 to 27 keep their present chroma settings: neither coefficients
    // nor thresholds are written for them.
    const VIP_SOURCE_TIMING src = fwif_vip_source_check(3, 0);
    if (src >= 21 && src <= 27)
        return;
    if (level > 10)
        level = 10;
    if (display != 0)
        return;
    // Chroma words follow the luma words in the same table, so the index starts at RTNR_LEVELS.
    if (g_rtnr_yc_table != nullptr)
        drvif_color_rtnr_set_c_coef(display, g_rtnr_yc_table->word[RTNR_LEVELS + level]);
    uint8_t t[RTNR_THRESHOLDS];
    rtnr_thresholds(level, true, t);
    drvif_color_rtnr_set_c_thresholds(display, t);
}

// Keeps the pointer for the adjusters and sends the firmware a byte-swapped copy. A null table
// returns 0 and leaves the earlier one in place. A failed send also returns 0, but the new table
// is already in use locally.
int drvif_color_regRtnrycTable(const RtnrYcCoeffTable* table)
{
    if (table == nullptr)
        return 0;
    g_rtnr_yc_table = table;
    RtnrYcCoeffTable big;
    // The swap is done in a local copy because the adjusters read the application's table in
    // native order.
    for (int i = 0; i < 2 * RTNR_LEVELS; ++i)
        big.word[i] = SwapEndian32(table->word[i]);
    const int ret = fwif_color_send_slot(kCmdRtnrCoeff, &big, sizeof big);
    if (ret < 0) {
        printf("%s:%d,ret=%d,fail \n", "drvif_color_regRtnrycTable", __LINE__, ret);
        return 0;
    }
    return 1;
}

const RtnrYcCoeffTable* drvif_color_get_rtnr_yc_table() { return g_rtnr_yc_table; }

// Returns 0 only for a null table; a failed send is printed and still returns 1.
int drvif_color_regTV_AutoNR_Signal_Status_table(const TvAutoNrTable* table)
{
    if (table == nullptr)
        return 0;
    g_tv_autonr_table = table;
    printf("TV_AutoNR_Signal_Status_table = %u, %u, %u\n", table->value[0], table->value[1], table->value[2]);
    TvAutoNrTable big;
    for (int i = 0; i < 3; ++i)
        big.value[i] = SwapEndian32(table->value[i]);
    const int ret = fwif_color_send_slot(kCmdTvAutoNr, &big, sizeof big);
    if (ret < 0)
        printf("ret = %d, update drvif_color_regTV_AutoNR_Signal_Status_table fail !!!\n", ret);
    return 1;
}

void fwif_color_set_RTNR_Y(uint8_t source, uint8_t value)
{
    // The record is checked first, so a source without one causes no firmware command. The chroma
    // setter works the same way.
    uint8_t* p = vip_byte(source, kVipRtnrY);
    if (p == nullptr)
        return;
    *p = value;
    send_pair(kCmdRtnrY, source, value, "ret = %d, update RTNR to driver fail !!!\n");
}

void fwif_color_set_RTNR_C(uint8_t source, uint8_t value)
{
    uint8_t* p = vip_byte(source, kVipRtnrC);
    if (p == nullptr)
        return;
    *p = value;
    send_pair(kCmdRtnrC, source, value, "ret = %d, update RTNR to driver fail !!!\n");
}

// ---------------------------------------------------------------------------
// Per-source tables and levels.

void fwif_color_set_DNR_table()
{
    send_source_table(kCmdDnrTable, fwif_color_get_DNR_level,
                      "src_info is not registered, so DNR table cannot be set into driver.",
                      "ret = %d, set DNR table to driver fail !!!\n");
}

void fwif_color_set_DCC_level_table()
{
    send_source_table(kCmdDccLevelTable, fwif_color_get_dcc_level,
                      "src_info is not registered, so DCC Level table cannot be set into driver.",
                      "ret = %d, set DCC Level table to driver fail !!!\n");
}

void fwif_color_set_RTNR_table()
{
    // Tested here so that missing source information is reported once for both tables.
    if (Scaler_GetInputSrcCount() == 0) {
        printf("src_info is not registered, so RTNR table cannot be set into driver.");
        return;
    }
    send_source_table(kCmdRtnrYTable, fwif_color_get_RTNR_Y, "", "ret = %d, set RTNR Y table to driver fail !!!\n");
    send_source_table(kCmdRtnrCTable, fwif_color_get_RTNR_C, "", "ret = %d, set RTNR C table to driver fail !!!\n");
}

// Sends the level without storing it. A later fwif_color_set_DNR_table sends what the
// application's level record holds.
void fwif_color_set_DNR(uint8_t source, uint8_t value)
{
    send_pair(kCmdDnr, source, value, "ret = %d, update DNR to driver fail !!!\n");
}

void fwif_color_set_temporal_nr(uint8_t display, uint8_t level)
{
    if (display == 0)
        drvif_color_noisereduction_temporal(display, level);
}

void fwif_color_set_spatialy(uint8_t display, uint8_t level, uint8_t mode)
{
    if (display == 0)
        drvif_color_noisereduction_spatialy2(display, level, mode);
}

// Levels 1 to 3 add 2, 4 or 6 to the horizontal and vertical bases; any other level gives 0 for
// both, whatever the bases are.
void fwif_color_set_MpegNR(uint8_t source, uint8_t level)
{
    uint8_t h = 0, v = 0;
    if (level >= 1 && level <= 3) {
        const uint8_t step = uint8_t(2 * level);
        h = uint8_t(mpegnr_h_base + step);
        v = uint8_t(mpegnr_v_base + step);
    }
    // The record gets the uncapped sums, while the drivers get at most 15 and 6. With bases 12 and
    // 3, level 2 stores 16 and 7 but drives 15 and 6.
    fwif_color_set_MpegNR_H(source, h);
    fwif_color_set_MpegNR_V(source, v);
    drvif_color_mpegnr_set_h(source, h < 15 ? h : 15);
    drvif_color_mpegnr_set_v(source, v < 6 ? v : 6);
    // The firmware gets the plain level, not the two derived strengths.
    const int ret = SendScalerCmdByRPC(kCmdMpegNr, level, 1);
    if (ret != 0)
        printf("%s:%d,ret=%d,fail \n", "fwif_color_set_MpegNR", __LINE__, ret);
}

// ---------------------------------------------------------------------------
// Dynamic contrast.

void fwif_color_set_dcc_level(uint8_t source, uint8_t level, uint8_t scene_change)
{
    uint8_t* p = vip_byte(source, kVipDccLevel);
    if (p == nullptr)
        return;
    *p = level;
    printf("SceneChange=%d \n", scene_change);
    printf("fwif_color_set_dcc_level %d %d %d %d \n", source, level, scene_change, 0);
    // The message has four bytes, the last one fixed at 0. Scene change is passed on but not
    // stored in the record.
    const uint8_t slot[4] = {source, level, scene_change, 0};
    const int ret = fwif_color_send_slot(kCmdDccLevel, slot, sizeof slot);
    if (ret < 0)
        printf("ret = %d, update DCC Level to driver fail !!!\n", ret);
}

// Mode 1 uses the DCC level and both DCL values, mode 2 only the DCC level, and mode 3 only the
// DCL values. Any other mode just disables the function and leaves the stored levels as they are.
void fwif_color_set_DCC_mode(uint8_t source, uint8_t mode)
{
    switch (mode) {
    case 1:
        fwif_color_set_dcc_level(source, dcc_level_main, 1);
        fwif_color_set_DCL_W(source, dcl_w_main);
        fwif_color_set_DCL_B(source, dcl_b_main);
        break;
    case 2:
        fwif_color_set_dcc_level(source, dcc_level_main, 1);
        fwif_color_set_DCL_W(source, 0);
        fwif_color_set_DCL_B(source, 0);
        break;
    case 3:
        fwif_color_set_dcc_level(source, 0, 1);
        fwif_color_set_DCL_W(source, dcl_w_main);
        fwif_color_set_DCL_B(source, dcl_b_main);
        break;
    default:
        drvif_color_set_DCC_enable(0);
        return;
    }
    // Enabled only after the levels have been sent. This happens even if the source has no record
    // and the setters did nothing.
    drvif_color_set_DCC_enable(1);
}

void fwif_color_set_DCL_W(uint8_t source, uint8_t value)
{
    store_and_send(source, kVipDclW, value, kCmdDclW, "fwif_color_set_DCL_W", __LINE__);
}

void fwif_color_set_DCL_B(uint8_t source, uint8_t value)
{
    store_and_send(source, kVipDclB, value, kCmdDclB, "fwif_color_set_DCL_B", __LINE__);
}

void fwif_color_set_DCC_Shigh(uint8_t source, uint8_t value)
{
    store_and_send(source, kVipDccShigh, value, kCmdDccShigh, "fwif_color_set_DCC_Shigh", __LINE__);
}

void fwif_color_set_DCC_Slow(uint8_t source, uint8_t value)
{
    store_and_send(source, kVipDccSlow, value, kCmdDccSlow, "fwif_color_set_DCC_Slow", __LINE__);
}

void fwif_color_set_DCC_Sindex(uint8_t source, uint8_t value)
{
    printf("fwif_color_set_DCC_Sindex, value=%d \n", value);
    store_and_send(source, kVipDccSindex, value, kCmdDccSindex, "fwif_color_set_DCC_Sindex", __LINE__);
}

// ---------------------------------------------------------------------------
// Histogram window.

void fwif_color_set_hist_window(uint8_t display, uint16_t width, uint16_t height)
{
    if (display != 0) {
        // The block is turned off while its window changes; hist_control turns it on again. The
        // sub display sends nothing to the firmware.
        IoReg_ClearBits(kHistSub, kHistEnable);
        const uint32_t pixels = uint32_t(width) * height;
        hist_pixels_sub = pixels;
        const uint32_t shift = hist_shift(pixels);
        hist_window(kHistSubH, kHistSubV, width, height);
        hist_control(kHistSub, shift);
        return;
    }
    // The enable bit is dropped from the copy, so either write below stops the main block before
    // its window changes.
    uint32_t copy = IoReg_Read32(kHistMain) & ~kHistEnable;
    // With 3D output of a _SRC_VO input, both blocks are used and the sub block later gets the
    // same window as the main one.
    const bool media3d = drvif_scaler3d_is3DOutput() != 0 && Scaler_DispGetInputSrcType(0) == _SRC_VO;
    if (media3d) {
        IoReg_SetBits(kHistSub, kHistEnable | kHistBit6);
        IoReg_Write32(kHistMain, copy | kHist3dMedia | kHistBit6);
    } else {
        IoReg_Write32(kHistMain, copy & ~kHist3dMedia);
    }
    const uint32_t pixels = uint32_t(width) * height + 1;
    hist_pixels_main = pixels;
    const uint32_t shift = hist_shift(pixels);
    // A 24-bit fixed-point reciprocal of the shifted count; the added 1 rules out division by
    // zero. For 1920x1080 the count is 2073601, the shift 5, the shifted count 64800, and the
    // result 0x1000000 / 64801 = 258.
    total_pixel_inv = 0x1000000u / ((pixels >> shift) + 1);
    const int ret = SendScalerCmdByRPC(kCmdTotalPixelInv, total_pixel_inv, 1);
    if (ret != 0)
        printf("ret=%d, set SCALERIOC_MAIN_TOTAL_PIXEL_INV to driver fail !!!\n", ret);
    hist_window(kHistMainH, kHistMainV, width, height);
    // Must use the same shift as the reciprocal above, since that was computed from the shifted
    // pixel count.
    hist_control(kHistMain, shift);
    if (media3d)
        hist_window(kHistSubH, kHistSubV, width, height);
}

void fwif_color_clear_idomain_nr()
{
    struct Write {
        UINT32 reg;
        uint32_t value;
    };
    // Whole-register values written in this order. Each write replaces all fields of its register,
    // so settings made there earlier are lost and must be programmed again.
    static const Write kWrites[] = {
        {0xb8023028, 0}, {0xb8023500, 0}, {0xb8023504, 0}, {0xb8023000, 0},     {0xb8023128, 0},
        {0xb8025204, 0x300}, {0xb8023600, 0}, {0xb8022284, 0}, {0xb8023170, 0}, {0xb8023118, 0},
        {0xb8022278, 0x2A300},
    };
    for (const Write& w : kWrites)
        IoReg_Write32(w.reg, w.value);
}
