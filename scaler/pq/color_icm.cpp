// ICM driver and table load.
#include "scaler/pq/color_icm.h"

#include <algorithm>
#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/pq/color_conv.h"

namespace {

// Shared by both displays, so each one changes only its own bits here with read-modify-write.
constexpr UINT32 kVipControl = 0xb802a000;

// One display's ICM register block.
struct IcmRegs {
    UINT32 control, item0, lowBytes, hue, saturation, level, clampControl, clamp1, clamp0, curveFlags;
    uint8_t icmBit, pathBit;  // its bits of the VIP master control

    // Main gives bits 3 and 30 (0x40000008), sub gives bits 11 and 31 (0x80000800). The shifts are
    // unsigned because bit 31 is used.
    uint32_t master_bits() const { return 1u << icmBit | 1u << pathBit; }

    // Items are 16 bytes apart and their registers 4 bytes apart. Main item 6, R3 is 0xb802a104 +
    // 96 + 12 = 0xb802a170, the last word before lowBytes.
    UINT32 item(int k, int r) const { return item0 + 16u * UINT32(k) + 4u * UINT32(r); }
};
constexpr IcmRegs kIcm[2] = {
    {0xb802a100, 0xb802a104, 0xb802a174, 0xb802a178, 0xb802a17c, 0xb802a180, 0xb802a184, 0xb802a188,
     0xb802a18c, 0xb802a360, 3, 30},
    {0xb802a2a0, 0xb802a2a4, 0xb802a314, 0xb802a318, 0xb802a31c, 0xb802a320, 0xb802a324, 0xb802a328,
     0xb802a32c, 0xb802a340, 11, 31},
};
// Any display number other than 0 selects the sub block.
const IcmRegs& regs_of(uint8_t display) { return kIcm[display == 0 ? 0 : 1]; }

// ICM control.
constexpr BitField<> kItemEnables = field_bits(6, 0);
// The enables run backwards: item 0 is bit 6 and item 6 is bit 0, which together fill
// kItemEnables. Item 5 is therefore bit 1.
constexpr BitField<> item_enable(int k) { return field_bit(uint8_t(6 - k)); }
constexpr BitField<> kItem5Enable = item_enable(5);
constexpr BitField<> kTableMode = field_bit(31), kControl30 = field_bit(30), kControl29 = field_bit(29),
                     kControl24 = field_bit(24), kControl18to16 = field_bits(18, 16);

// Item registers R0-R3.
constexpr BitField<> kPosition = field_bits(10, 0);
constexpr BitField<> kParamA = field_bits(30, 28), kParamB = field_bits(26, 24), kParamC = field_bits(22, 20),
                     kParamD = field_bits(18, 16);
constexpr BitField<> kR2High = field_bits(21, 11), kR2Low = field_bits(10, 0);
constexpr BitField<> kR3High = field_bits(23, 12), kR3Low = field_bits(11, 0);

// Global fields.
constexpr BitField<> kHue = field_bits(10, 0), kSaturation = field_bits(11, 0), kLevel = field_bits(11, 0);
constexpr BitField<> kLowByteHigh = field_bits(15, 8), kLowByteLow = field_bits(7, 0), kLowBytes = field_bits(15, 0);

// Soft clamp.
constexpr BitField<> kClamp1Enable = field_bit(1), kClamp0Enable = field_bit(0);
constexpr BitField<> kClampLevel = field_bits(31, 28), kClampSlopeHigh = field_bits(27, 16),
                     kClampSlopeLow = field_bits(12, 0);
// A table load writes these two slopes to both clamps; only the levels and the enables come from
// the record.
constexpr uint32_t kClampSlopeHighValue = 1365, kClampSlopeLowValue = 4095;
constexpr uint8_t kClampLevelMax = 15;

// VIP registers of the colour set-up start.
constexpr UINT32 kVipMisc = 0xb802a1c8;
constexpr UINT32 kVipMiscLevels = 0xb802a1cc;

// Curve RAM.
constexpr UINT32 kCurveStatus = 0xb802a364;
constexpr uint32_t kCurveReady = 1u << 1;
constexpr int kReadyPolls = 100;
constexpr UINT32 kCurveControl = 0xb802a348;
constexpr UINT32 kCurvePort = 0xb802a344;
constexpr BitField<> kCurveLoad = field_bits(13, 12), kCurveTable = field_bits(9, 8), kCurveItem = field_bits(6, 4);
constexpr BitField<> kCurveFlag104 = field_bit(1), kCurveFlag117 = field_bit(0);
constexpr int kCurveTables = 3, kCurveEntries = 8;
// Tables 0 and 1 use bits 31:12 of the port word and table 2 uses bits 11:0, so an update over the
// word read back leaves the other half as it was.
constexpr BitField<> kEntryValue12 = field_bits(31, 20), kEntrySlope = field_bits(19, 12);
constexpr BitField<> kEntryValue8 = field_bits(11, 4), kEntryDifference = field_bits(3, 0);

// Second item group of the main display.
constexpr UINT32 kGroupEnables = 0xb802a248;
constexpr UINT32 kGroupLanes[2] = {0xb802a24c, 0xb802a250};
constexpr UINT32 kGroupModes = 0xb802a254;
constexpr UINT32 kGroupLevels = 0xb802a258;  // + 4 j
// One enable word, two lane words, one mode word and seven level words, in address order;
// load_main indexes its copy by that order.
constexpr int kGroupRegs = 11;                // 0xb802a248-0xb802a270
constexpr BitField<> kGroupLevelLow = field_bits(11, 0), kGroupLevelHigh = field_bits(22, 12);

// Record words.
enum Word : size_t {
    // The item words start at 13 and take 7 x 13 = 91 words, ending at 103, just before the first
    // curve word. The second group starts at 286 and takes another 91, which ends the record at
    // word 376.
    kWordHue = 0, kWordSaturation = 1, kWordLevel = 2, kWordLowHigh = 3, kWordLowLow = 4, kWordMode = 5,
    kWordClamp1On = 6, kWordClamp0On = 7, kWordClamp1Level = 8, kWordClamp0Level = 9, kWordItems = 13,
    kWordCurveFlag1 = 104, kWordCurveFlag0 = 117, kWordGroup = 286,
};
constexpr size_t kItemWords = 13;
constexpr size_t kItem0R3High = kWordItems + 11;  // word 24

constexpr int kCmdIcmGlobalSat = SCALERIOC_SET_TABLE_ICM_GLOBAL_SAT;

// The caller keeps ownership of the array. Loads and the item 0 adjustment read it in place, so it
// must stay valid for as long as they can run.
const uint16_t* g_table;
// One value for both displays: a load of either replaces it, and the next hue adjustment of either
// one uses it.
int16_t g_hue_base;

// The hue base as an 11-bit two's-complement value from now on.
int16_t widened_hue_base()
{
    // Bit 10 is the sign: 0x7F0 becomes 0xFFF0, which is -16. Repeating the step is harmless,
    // because a widened value still has bit 10 set and the OR changes nothing more.
    if ((uint16_t(g_hue_base) & 0x400) != 0)
        g_hue_base = int16_t(uint16_t(g_hue_base) | 0xF800);
    return g_hue_base;
}

// A 12-bit two's-complement curve point.
int point12(uint16_t word)
{
    // Bits above 11 are dropped before the sign is applied: 0x800 gives -2048 and 0xFFF gives -1.
    const int v = word & 0xFFF;
    return (v & 0x800) != 0 ? v - 4096 : v;
}

// Register images of one display's load, written at the end.
struct Shadow {
    // Starts out uninitialised. read_items fills the item words, the loader sets control, and
    // fill_from_record sets the remaining globals; write_block may run only after all three.
    uint32_t control, hue, saturation, level, lowBytes, clampControl, clamp1, clamp0;
    uint32_t item[ICM_ITEMS][4];
};

void read_items(const IcmRegs& r, Shadow& s)
{
    for (int k = 0; k < ICM_ITEMS; ++k)
        for (int n = 0; n < 4; ++n)
            s.item[k][n] = IoReg_Read32(r.item(k, n));
}

// Global fields, soft clamp and item fields from the record. The saturation
// goes to the firmware as soon as it is set when `tell` says so.
void fill_from_record(const IcmRegs& r, const uint16_t* w, Shadow& s, bool tell)
{
    // Works on register images, so bits outside the named fields survive the load. s.control and
    // s.item must already hold values, because the item loop merges into them.
    s.hue = kHue.put(IoReg_Read32(r.hue), w[kWordHue]);
    g_hue_base = int16_t(w[kWordHue]);
    s.saturation = kSaturation.put(IoReg_Read32(r.saturation), w[kWordSaturation]);
    if (tell) {
        // The firmware gets the 12-bit saturation before the register itself is written. A failed
        // call is only printed, and the load carries on.
        const int ret = SendScalerCmdByRPC(kCmdIcmGlobalSat, w[kWordSaturation] & 0xFFFu, 1);
        if (ret < 0)
            printf("ret = %d, update TABLE_ICM_Global_Sat to driver fail !!!\n", ret);
    }
    s.level = kLevel.put(IoReg_Read32(r.level), w[kWordLevel]);
    s.lowBytes =
        field_put(IoReg_Read32(r.lowBytes), {kLowByteHigh.low(w[kWordLowHigh]), kLowByteLow.low(w[kWordLowLow])});

    s.clampControl = field_put(IoReg_Read32(r.clampControl),
                               {{kClamp1Enable, w[kWordClamp1On] & 1u}, {kClamp0Enable, w[kWordClamp0On] & 1u}});
    s.clamp1 = field_put(IoReg_Read32(r.clamp1), {{kClampLevel, w[kWordClamp1Level] & 0xFu},
                                                  {kClampSlopeHigh, kClampSlopeHighValue},
                                                  {kClampSlopeLow, kClampSlopeLowValue}});
    s.clamp0 = field_put(IoReg_Read32(r.clamp0), {{kClampLevel, w[kWordClamp0Level] & 0xFu},
                                                  {kClampSlopeHigh, kClampSlopeHighValue},
                                                  {kClampSlopeLow, kClampSlopeLowValue}});

    for (int k = 0; k < ICM_ITEMS; ++k) {
        // Item k starts at word 13 + 13k, so item 1 starts at word 26. Words 6 and 7 of an item
        // are not read.
        const uint16_t* iw = w + kWordItems + kItemWords * size_t(k);
        s.control = item_enable(k).put(s.control, iw[0] & 1u);
        s.item[k][0] = field_put(s.item[k][0], {kPosition.low(iw[1]),
                                                {kParamA, iw[2] & 7u},
                                                {kParamB, iw[3] & 7u},
                                                {kParamC, iw[4] & 7u},
                                                {kParamD, iw[5] & 7u}});
        // R1 has its own position word here, unlike drvif_color_set_ICM_item, which puts one
        // position into both R0 and R1.
        s.item[k][1] = kPosition.put(s.item[k][1], iw[8]);
        s.item[k][2] = field_put(s.item[k][2], {kR2High.low(iw[9]), kR2Low.low(iw[10])});
        s.item[k][3] = field_put(s.item[k][3], {kR3High.low(iw[11]), kR3Low.low(iw[12])});
    }
}

void write_block(const IcmRegs& r, const Shadow& s)
{
    IoReg_Write32(r.control, s.control);
    IoReg_Write32(r.hue, s.hue);
    IoReg_Write32(r.saturation, s.saturation);
    IoReg_Write32(r.level, s.level);
    IoReg_Write32(r.clampControl, s.clampControl);
    IoReg_Write32(r.clamp1, s.clamp1);
    IoReg_Write32(r.clamp0, s.clamp0);
    IoReg_Write32(r.lowBytes, s.lowBytes);
    for (int k = 0; k < ICM_ITEMS; ++k)
        for (int n = 0; n < 4; ++n)
            IoReg_Write32(r.item(k, n), s.item[k][n]);
}

uint32_t curve_flags(uint32_t word, const uint16_t* w)
{
    return field_put(word, {{kCurveFlag104, w[kWordCurveFlag1] & 1u}, {kCurveFlag117, w[kWordCurveFlag0] & 1u}});
}

// The entry k (1-8) of item j in curve table i, over the word read back.
// Item j's points: table 0 at words 104 + 26 j + k, table 1 at 117 + 26 j + k,
// table 2 at 130 + 26 j + k; values at 117 + 39 j + k (table 0),
// 104 + 39 j + k (table 1) and 130 + 26 j + k (table 2).
uint32_t curve_entry(int i, int j, int k, const uint16_t* w, uint32_t word)
{
    // Stores a value and the step to the next point, so entry k also reads word k + 1. For table 0
    // with j = 1 and k = 1 the points are words 131 and 132, and the value is word 157.
    const size_t jj = size_t(j), kk = size_t(k);
    switch (i) {
    case 0: {
        // The step is held to -64..63 although its field has eight bits: points 240 and 336 differ
        // by 96 and are stored as 63. Table 1 uses the full signed range of the field.
        const int slope = std::clamp(point12(w[105 + 26 * jj + kk]) - point12(w[104 + 26 * jj + kk]), -64, 63);
        return field_put(word, {kEntryValue12.low(w[117 + 39 * jj + kk]), kEntrySlope.low(uint32_t(slope))});
    }
    case 1: {
        const int slope = std::clamp(point12(w[118 + 26 * jj + kk]) - point12(w[117 + 26 * jj + kk]), -128, 127);
        return field_put(word, {kEntryValue12.low(w[104 + 39 * jj + kk]), kEntrySlope.low(uint32_t(slope))});
    }
    default: {
        const uint32_t here = w[130 + 26 * jj + kk] & 0xFFu, next = w[131 + 26 * jj + kk] & 0xFFu;
        // The difference is kept modulo 16: going from 20 to 18 stores 14, the four-bit form of
        // -2.
        return field_put(word, {{kEntryValue8, here}, {kEntryDifference, (next - here) & 0xFu}});
    }
    }
}

// The sub display's curve RAM: every entry of the three tables.
void load_curves_sub(const uint16_t* w)
{
    for (int i = 0; i < kCurveTables; ++i) {
        // The load bit is raised together with the table number and stays set while the seven
        // items are written; it is dropped once the table is done.
        uint32_t control = field_put(IoReg_Read32(kCurveControl), {{kCurveLoad, 1}, {kCurveTable, uint32_t(i)}});
        for (int j = 0; j < ICM_ITEMS; ++j) {
            control = kCurveItem.put(control, uint32_t(j));
            IoReg_Write32(kCurveControl, control);
            for (int k = 1; k <= kCurveEntries; ++k) {
                // The wait comes before each entry and reports nothing, so the write still goes
                // ahead when the ready bit has not appeared after its last poll.
                drvif_color_icm_wait_ready();
                // The eight entries of an item go through this one port address. Only the table
                // and the item are selected by register, so the entries must be written in rising
                // order of k.
                IoReg_Write32(kCurvePort, curve_entry(i, j, k, w, IoReg_Read32(kCurvePort)));
            }
        }
        IoReg_Write32(kCurveControl, kCurveLoad.put(IoReg_Read32(kCurveControl), 0));
    }
}

// The main display's pass: the status register re-written where the sub
// display selects, and the ready waits, without entries.
void load_curves_main()
{
    for (int i = 0; i < kCurveTables; ++i) {
        const uint32_t status = IoReg_Read32(kCurveStatus);
        for (int j = 0; j < ICM_ITEMS; ++j) {
            IoReg_Write32(kCurveStatus, status);
            // The waits add up to 2 x 7 x 8 + 7 = 119 per load, each with its own limit on polls.
            const int waits = i < 2 ? kCurveEntries : 1;
            for (int k = 0; k < waits; ++k)
                drvif_color_icm_wait_ready();
        }
        IoReg_Write32(kCurveStatus, IoReg_Read32(kCurveStatus));
    }
}

void switch_off(uint8_t display)
{
    // Clears the enables, the global fields and the soft clamp, slopes included. The master bits,
    // the item registers and the curve RAM are left alone, so a return to table mode needs a fresh
    // load, not just the enables.
    const IcmRegs& r = regs_of(display);
    if (display == 0)
        reg_update(r.control, {{kTableMode, 0}, {kControl18to16, 0}, {kItemEnables, 0}});
    else
        reg_update(r.control, {{kTableMode, 0}, {kItemEnables, 0}});
    reg_update(r.hue, {{kHue, 0}});
    reg_update(r.saturation, {{kSaturation, 0}});
    reg_update(r.level, {{kLevel, 0}});
    reg_update(r.clampControl, {{kClamp1Enable, 0}, {kClamp0Enable, 0}});
    reg_update(r.clamp1, {{kClampLevel, 0}, {kClampSlopeHigh, 0}, {kClampSlopeLow, 0}});
    reg_update(r.clamp0, {{kClampLevel, 0}, {kClampSlopeHigh, 0}, {kClampSlopeLow, 0}});
    reg_update(r.lowBytes, {{kLowBytes, 0}});
}

void load_main(const uint16_t* w)
{
    // Sets the master bits, reads the registers into memory, merges the record there, and writes
    // the block after the curve pass. The saturation message to the firmware is sent along the
    // way, before the block is written.
    const IcmRegs& r = kIcm[0];
    IoReg_SetBits(kVipControl, r.master_bits());

    Shadow s;
    read_items(r, s);
    uint32_t group[kGroupRegs];
    for (int g = 0; g < kGroupRegs; ++g)
        group[g] = IoReg_Read32(kGroupEnables + 4u * UINT32(g));
    const uint16_t mode = w[kWordMode];
    // Mode 0 gives bit 31 = 0 and bit 29 = 1, mode 1 sets both, and modes 2 and 3 set bit 31 and
    // clear bit 29. This must come before fill_from_record, which adds the item enables to the
    // same word.
    s.control = field_put(IoReg_Read32(r.control), {{kControl30, 0},
                                                    {kControl24, 1},
                                                    {kTableMode, mode != 0 ? 1u : 0u},
                                                    {kControl29, (mode & 2u) == 0 ? 1u : 0u},
                                                    {kControl18to16, 0}});
    fill_from_record(r, w, s, true);
    load_curves_main();
    const uint32_t flags = curve_flags(IoReg_Read32(r.curveFlags), w);

    for (int j = 0; j < ICM_ITEMS; ++j) {
        const uint16_t* e = w + kWordGroup + kItemWords * size_t(j);
        // Each item has two enables in the first word: item 0 uses bits 6 and 14, item 6 uses bits
        // 0 and 8.
        group[0] =
            field_put(group[0], {{field_bit(uint8_t(6 - j)), e[0] & 1u}, {field_bit(uint8_t(14 - j)), e[1] & 1u}});
        // Four items share a lane word, one byte each: item 5 lands in group[2], bits 15:8.
        uint32_t& lane = group[1 + j / 4];
        lane = field_bits(uint8_t(8 * (j % 4) + 7), uint8_t(8 * (j % 4))).put(lane, e[2] & 0xFFu);
        // Three-bit modes sit in four-bit slots, so item 6 uses bits 26:24 and the spare bit of
        // each slot is kept.
        group[3] = field_bits(uint8_t(4 * j + 2), uint8_t(4 * j)).put(group[3], e[3] & 7u);
        group[4 + j] = field_put(group[4 + j], {kGroupLevelLow.low(e[4]), kGroupLevelHigh.low(e[5])});
    }

    IoReg_Write32(r.curveFlags, flags);
    write_block(r, s);
    for (int g = 0; g < kGroupRegs; ++g)
        IoReg_Write32(kGroupEnables + 4u * UINT32(g), group[g]);
}

void load_sub(const uint16_t* w)
{
    // Follows the same read, merge and write path as load_main, but also fills the curve RAM,
    // sends no firmware message and has no second item group.
    const IcmRegs& r = kIcm[1];
    IoReg_SetBits(kVipControl, r.master_bits());

    Shadow s;
    read_items(r, s);
    // Only bit 0 of the mode word counts here: mode 2 leaves table mode off on the sub display,
    // while the main display turns it on for any non-zero mode.
    s.control = kTableMode.put(IoReg_Read32(r.control), w[kWordMode] & 1u);
    fill_from_record(r, w, s, false);
    load_curves_sub(w);
    reg_update(r.curveFlags, {{kCurveFlag104, w[kWordCurveFlag1] & 1u}, {kCurveFlag117, w[kWordCurveFlag0] & 1u}});
    // This changes the main display's control register, so a sub load is not confined to the sub
    // block.
    reg_update(kIcm[0].control, {{kControl24, 1}});
    write_block(r, s);
}

static_assert(kGroupLevels == kGroupEnables + 16, "levels after the enables, lanes and modes");
static_assert(kGroupLanes[0] == kGroupEnables + 4 && kGroupModes == kGroupEnables + 12, "group layout");
// The highest second-group word read is 286 + 78 + 5 = 369, inside the 377 words of a record.
static_assert(kWordGroup + kItemWords * 6 + 5 < ICM_TABLE_WORDS, "second group inside the record");
// The largest curve indexes, for item 6 and entry 8, are 295 and 359. Both checks must follow any
// change to the offsets in curve_entry.
static_assert(131 + 26 * 6 + 8 < ICM_TABLE_WORDS && 117 + 39 * 6 + 8 < ICM_TABLE_WORDS, "curve words inside");

}  // namespace

void drvif_color_reg_icm_table(const uint16_t* table)
{
    // Null is ignored, so once an array is registered it can be replaced but not removed.
    if (table != nullptr)
        g_table = table;
}

const uint16_t* drvif_color_get_icm_table() { return g_table; }
int16_t drvif_color_get_icm_hue_base() { return g_hue_base; }

void drvif_color_set_ICM_enable(uint8_t display, uint8_t on)
{
    const IcmRegs& r = regs_of(display);
    // Switches only the ICM bit; the path bit that the loaders set beside it keeps its state.
    reg_update(kVipControl, {{field_bit(r.icmBit), on & 1u}});
}

void drvif_color_set_ICM_item(uint8_t display, uint8_t item, const IcmItemRecord* record)
{
    if (item >= ICM_ITEMS || record == nullptr)
        return;
    const IcmRegs& r = regs_of(display);
    IoReg_SetBits(kVipControl, r.master_bits());
    // Leaves table mode before the item is changed, and the mode stays off afterwards; a new table
    // load decides it again.
    reg_update(r.control, {{kTableMode, 0}});
    IoReg_SetBits(r.control, item_enable(item).mask());

    uint32_t v[4];
    for (int n = 0; n < 4; ++n)
        v[n] = IoReg_Read32(r.item(item, n));
    v[0] = field_put(v[0], {{kPosition, record->position},
                            {kParamA, record->a},
                            {kParamB, record->b},
                            {kParamC, record->c},
                            {kParamD, record->d}});
    v[1] = kPosition.put(v[1], record->position);
    v[2] = field_put(v[2], {{kR2High, record->r2High}, {kR2Low, record->r2Low}});
    v[3] = field_put(v[3], {{kR3High, record->r3High}, {kR3Low, record->r3Low}});
    for (int n = 0; n < 4; ++n)
        IoReg_Write32(r.item(item, n), v[n]);
}

void Color_ICM_Initial(uint8_t display, uint8_t item, uint16_t a, uint16_t b)
{
    if (display != 0) {
        printf("return of Sub channel call Color_ICM_Initial\n");
        return;
    }
    if (item >= ICM_ITEMS)
        return;
    // Touches only the R1 position and the R3 high field of one main item; its enable and other
    // fields stay as they are.
    reg_update(kIcm[0].item(item, 1), {kPosition.low(a)});
    reg_update(kIcm[0].item(item, 3), {kR3High.low(b)});
}

void drvif_color_set_ICM_global_adjust(uint8_t display, uint16_t hue, int16_t saturation, uint16_t level)
{
    const IcmRegs& r = regs_of(display);
    const uint32_t master = IoReg_Read32(kVipControl) | r.master_bits();
    const uint32_t control = IoReg_Read32(r.control);
    // The argument is an offset from the loaded record: a base word of 0x7F0 counts as -16, so hue
    // 20 writes 4. Without the widening the base would count as +2032.
    const uint32_t hueWord = kHue.put(IoReg_Read32(r.hue), uint32_t(hue + widened_hue_base()));
    const uint32_t levelWord = kLevel.put(IoReg_Read32(r.level), level);
    IoReg_Write32(kVipControl, master);
    IoReg_Write32(r.control, control);
    IoReg_Write32(r.hue, hueWord);
    IoReg_Write32(r.level, levelWord);
    // Maps the signed range onto one byte: -2048 gives 0, 0 gives 128 and 2047 gives 255. The main
    // display does not use the saturation argument.
    if (display != 0)
        Color_SetUV_Sat(display, uint8_t((int(saturation) + 2048) / 16));
}

void drvif_color_set_ICM_item0_adjust(uint8_t table, uint8_t mode)
{
    if (g_table == nullptr)
        return;
    const IcmRegs& r = kIcm[0];
    uint32_t control = IoReg_Read32(r.control);
    uint32_t r3 = IoReg_Read32(r.item(0, 3));
    // Starts from the record and not from the register, so repeated calls do not add up: a record
    // value of 1000 with mode 1 gives 800 every time. The table argument must name an existing
    // record, as ICM_TABLE_OFF has no special meaning here.
    uint16_t x = g_table[ICM_TABLE_WORDS * table + kItem0R3High];
    switch (mode) {
    case 0: control = item_enable(0).put(control, 0); break;
    case 1: x = uint16_t(x - 200), control = item_enable(0).put(control, 1); break;
    case 3: x = uint16_t(x + 200), control = item_enable(0).put(control, 1); break;
    default: control = item_enable(0).put(control, 1); break;
    }
    IoReg_Write32(r.item(0, 3), kR3High.put(r3, x));
    IoReg_Write32(r.control, control);
}

void drvif_color_set_ICM_item5_bypass(uint8_t on)
{
    if (on != 0)
        IoReg_ClearBits(kIcm[0].control, kItem5Enable.mask());
    else
        IoReg_SetBits(kIcm[0].control, kItem5Enable.mask());
}

void Color_Soft_Clamp_Adjust(uint8_t display, uint8_t enable1, uint8_t level1, uint8_t enable0, uint8_t level0)
{
    printf("Color_Soft_Clamp_Adjust!\n");
    // Limits the level instead of cutting its bits: 20 becomes 15, where a four-bit mask would
    // give 4. The slopes are not written here and stay as the last load or switch-off left them.
    level1 = std::min(level1, kClampLevelMax);
    level0 = std::min(level0, kClampLevelMax);
    const IcmRegs& r = regs_of(display);
    reg_update(r.clampControl, {{kClamp1Enable, enable1 & 1u}, {kClamp0Enable, enable0 & 1u}});
    reg_update(r.clamp1, {{kClampLevel, level1}});
    reg_update(r.clamp0, {{kClampLevel, level0}});
}

void drvif_color_vip_misc_init()
{
    reg_update(kVipMisc, {{field_bit(3), 0}, {field_bit(0), 0}, {field_bit(1), 1}, {field_bit(4), 1}});
    reg_update(kVipMiscLevels, {{field_bits(23, 16), 32}, {field_bits(15, 8), 0xFF}, {field_bits(7, 0), 0}});
}

void drvif_color_icm_wait_ready()
{
    // The poll count bounds the wait, so a load cannot hang on the status bit. Running out of
    // polls looks the same to the caller as being ready.
    for (int i = 0; i < kReadyPolls; ++i)
        if ((IoReg_Read32(kCurveStatus) & kCurveReady) != 0)
            return;
}

void drvif_color_load_ICM_table(uint8_t display, uint8_t table)
{
    // Tested before the table pointer, so the ICM can be switched off even when no table was ever
    // registered.
    if (table == ICM_TABLE_OFF) {
        switch_off(display);
        return;
    }
    if (g_table == nullptr)
        return;
    const uint16_t* w = g_table + ICM_TABLE_WORDS * table;
    if (display == 0)
        load_main(w);
    else
        load_sub(w);
}
