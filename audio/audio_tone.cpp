/*
 * Turns equaliser, bass and treble levels into filter coefficients, moves the audio block's
 * registers to them, and sets up neighbouring hardware blocks and RPC effects. A level is placed
 * between two steps of a stored table row, the coefficients are interpolated into g_tone, and
 * ramp() walks the registers there in small moves. Tables have to be loaded before settings mean
 * anything, and loading one writes its flat coefficients at once, without a ramp. Both equaliser
 * models have their own tables but share the band targets and registers, so the last one set wins.
 * No lock is taken here; callers sharing this state must take turns.
 */
#include "audio/audio_tone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "audio/audio_aio.h"
#include "audio/audio_regs.h"
#include "rpc/agents/audio_agent.h"
#include "rpc/rpc_client.h"

namespace {

// ---- coefficient registers -------------------------------------------------------------------

struct CoefHalf {
    uint32_t reg;
    bool upper;  // bits 31:16, else 15:0
};
constexpr uint32_t kEq(uint32_t offset) { return AUDIO_REG_EQ_C0_01 + offset; }

// c0, c1, c2 of each band; band 0's c1 shares c0's half.
const CoefHalf kBandRegs[AUDIO_EQ_BANDS][3] = {
    {{kEq(0x00), true}, {kEq(0x00), true}, {kEq(0x20), true}},
    {{kEq(0x00), false}, {kEq(0x10), true}, {kEq(0x20), false}},
    {{kEq(0x04), true}, {kEq(0x10), false}, {kEq(0x24), true}},
    {{kEq(0x04), false}, {kEq(0x14), true}, {kEq(0x24), false}},
    {{kEq(0x08), true}, {kEq(0x14), false}, {kEq(0x28), true}},
    {{kEq(0x08), false}, {kEq(0x18), false}, {kEq(0x28), false}},
};
// Bass (0) and treble (1); the bass's c1 shares c0's half.
const CoefHalf kToneRegs[2][3] = {
    {{AUDIO_REG_TONE_C0, true}, {AUDIO_REG_TONE_C0, true}, {AUDIO_REG_TONE_C2, true}},
    {{AUDIO_REG_TONE_C0, false}, {AUDIO_REG_TONE_C1, true}, {AUDIO_REG_TONE_C2, false}},
};

constexpr uint32_t kEqEnables = 0x7e00;      // AUDIO_REG_EQ_ENABLE bits 14:9
constexpr uint32_t kBassEnable = 1u << 7;    // AUDIO_REG_TONE_ENABLE
constexpr uint32_t kTrebleEnable = 1u << 8;
constexpr uint32_t kReadBackFault = 0xdeaddead;
constexpr int kReadBacks = 1000;
// Largest change of a coefficient in one write of a ramp: going from 0 to 25 writes 10, 20 and 25.
constexpr int32_t kRampMove = 10;

// ---- tables --------------------------------------------------------------------------------

// Offsets in 16-bit values: a step is 3 values, a row 13 steps.
constexpr int kStepValues = 3;
constexpr int kRowValues = AUDIO_TONE_STEPS * kStepValues;   // 39
constexpr int kEq6RowValues = AUDIO_EQ_BANDS * kRowValues;    // 234: a row of the six bands
constexpr int kEq9BlockValues = 13 * kRowValues;              // 507: a block of 13 rows
constexpr int kSettingRow = 8;  // the row the bass, treble and six-band settings use
constexpr int kEq9FixedRow = 6;
constexpr int kTopStep = AUDIO_TONE_STEPS - 1;
constexpr int kMinMax = 6;  // a maximum below this gives a step of 0

// Driver state.
struct ToneState {
    // Targets of the next band ramp, filled by both equaliser models. Band 0 must hold c1 equal to
    // c0, because both go to the same register half.
    int16_t band[AUDIO_EQ_BANDS][3];
    int16_t tone[2][3];  // bass, treble
    int16_t bassTable[AUDIO_TONE_TABLE_VALUES];
    int16_t trebleTable[AUDIO_TONE_TABLE_VALUES];
    int16_t eq6Table[AUDIO_EQ6_TABLE_VALUES];
    AudioEq6Param eq6;
    AudioToneParam bass;
    AudioToneParam treble;
};
// Audio_ToneResetState clears this whole structure, tables included; the three globals after it
// keep their contents.
ToneState g_tone;
int16_t g_eq9Table[AUDIO_EQ9_TABLE_VALUES];
AudioEq9Param g_eq9;
AudioBlock672CParam g_block672C;

// Register halves are signed: 0xfff6 has to read as -10. Taken as 65526 it would make a ramp start
// far from the real value.
int16_t sign_extend(uint32_t half) { return int16_t(uint16_t(half)); }

int16_t read_half(const CoefHalf& h)
{
    uint32_t v = IoReg_Read32(h.reg);
    return sign_extend(h.upper ? v >> 16 : v);
}

// Moves each coefficient at most kRampMove per pass until all three meet.
int32_t ramp(const CoefHalf (&regs)[3], const int16_t (&target)[3])
{
    // The registers are read once, at the start. From then on the loop counts in these variables,
    // so it ends even if a register does not read back what was written.
    int32_t current[3];
    for (int c = 0; c < 3; ++c)
        current[c] = read_half(regs[c]);
    for (;;) {
        bool moved = false;
        // One move per coefficient and pass keeps the three close together on the way, instead of
        // finishing c0 before c1 starts. Where c0 and c1 share a half, both start from the same
        // value and have the same target, so the second write repeats the first.
        for (int c = 0; c < 3; ++c) {
            if (current[c] == target[c])
                continue;
            int32_t gap = target[c] - current[c];
            current[c] += std::clamp(gap, -kRampMove, kRampMove);
            moved = true;
            // A failure leaves the coefficients where the ramp had got to. The next ramp reads the
            // registers again and carries on from there.
            if (Audio_HwWriteHalfVerified(regs[c].reg, uint16_t(current[c]), regs[c].upper ? 1 : 0) != 0)
                return AUDIO_ERR_FAIL;
        }
        if (!moved)
            return 0;
    }
}

// Where a level falls in a row: step k and the remainder x towards step k + 1,
// with `step` level units between steps.
struct Position {
    int32_t k;
    // Runs from 0 to `step` inclusive. A level that falls exactly on a step gives x == step with k
    // one lower, which puts the whole weight on step k + 1.
    int64_t x;
    int64_t step;
};

Position position(int32_t level, int32_t max)
{
    // Half the range covers six steps, so a maximum of 12 has 2 level units per step. The maximum
    // must have passed max_ok(): a step of 0 would keep the loop below from ending.
    int64_t step = max / 6;
    int32_t p = std::clamp(level, -max, max);
    // Level 0 goes to the centre step directly, so it is flat even when the maximum is not a
    // multiple of 6 and the division above rounds down.
    if (p == 0)
        return {AUDIO_TONE_CENTRE_STEP, 0, step};
    // Shifts the level to 0..2 * max, in 64 bits because twice a large maximum does not fit 32.
    // With max 12 and level 3, x starts at 15 and seven steps of 2 come off, leaving k = 7 and x =
    // 1, halfway between steps 7 and 8.
    int64_t x = int64_t(max) + p;
    int32_t k = 0;
    while (x > step) {
        x -= step;
        ++k;
    }
    // A maximum that is not a multiple of 6 can run past the row: max 11 has a step of 1, and
    // level 11 would reach k = 21. Holding it at the top step with x = 0 keeps interpolate()
    // inside the row.
    if (k >= kTopStep)
        return {kTopStep, 0, step};
    return {k, x, step};
}

// Coefficient c interpolated between steps k and k + 1 of the row at `row`.
int16_t interpolate(const int16_t* row, const Position& pos, int c)
{
    // Weighted mean of the two steps, in 64 bits since a coefficient times a large step overflows
    // 32. For values 100 and 201 with x = 1 and step = 2 it is (100 + 201) / 2 = 150, the fraction
    // dropped towards zero. The result lies between two 16-bit values, so the cast loses nothing.
    int64_t v = int64_t(row[pos.k * kStepValues + c]) * (pos.step - pos.x);
    if (pos.x != 0)  // at the top step the next one has no weight and is not read
        v += int64_t(row[(pos.k + 1) * kStepValues + c]) * pos.x;
    return int16_t(v / pos.step);
}

// The three coefficients of a band or tone; `sharedC1` keeps c1 = c0.
void interpolate_all(const int16_t* row, const Position& pos, bool sharedC1, int16_t (&out)[3])
{
    out[0] = interpolate(row, pos, 0);
    // Copied rather than interpolated, because a different c1 target would make ramp() write two
    // values in turn to one register half.
    out[1] = sharedC1 ? out[0] : interpolate(row, pos, 1);
    out[2] = interpolate(row, pos, 2);
}

// A maximum of at least kMinMax; prints the line of the refusal.
bool max_ok(int32_t max, const char* what)
{
    if (max <= 0) {
        printf("[AUDIO][DRV] %s max_val can't be less than ZERO\n", what);
        return false;
    }
    // With a step of 0, position() would loop without end for most levels and interpolate() would
    // divide by zero.
    if (max < kMinMax) {
        printf("[AUDIO][DRV] %s max_val %d is below %d\n", what, max, kMinMax);
        return false;
    }
    return true;
}

int32_t ramp_bands()
{
    // The bands ramp one after another. A failure stops here, leaving earlier bands at their new
    // values and later ones at their old.
    for (uint32_t b = 0; b < AUDIO_EQ_BANDS; ++b) {
        if (Audio_EqRampBand(b) != 0) {
            printf("[AUDIO][DRV] fail to set eq value!!!\n");
            return AUDIO_ERR_FAIL;
        }
    }
    return 0;
}

// Flat coefficients (step 6 of `row(band)`) straight to the band registers.
template <typename RowOf>
void write_flat_bands(RowOf row)
{
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < AUDIO_EQ_BANDS; ++b) {
            // Band 0's c1 is the half that c0 has just filled; writing the table's own c1 would
            // replace it.
            if (b == 0 && c == 1)
                continue;
            const CoefHalf& h = kBandRegs[b][c];
            // The stored targets in g_tone.band stay as they are, so a setting made earlier comes
            // back only when a ramp is asked for again.
            Audio_HwWriteHalfVerified(h.reg, uint16_t(row(b)[AUDIO_TONE_CENTRE_STEP * kStepValues + c]),
                                      h.upper ? 1 : 0);
        }
}

void write_flat_tone(int which, const int16_t* table)
{
    // The offset is 8 * 39 + 6 * 3 = 330 values: row 8, centre step.
    const int16_t* centre = table + kSettingRow * kRowValues + AUDIO_TONE_CENTRE_STEP * kStepValues;
    for (int c = 0; c < 3; ++c) {
        if (which == 0 && c == 1)
            continue;
        const CoefHalf& h = kToneRegs[which][c];
        Audio_HwWriteHalfVerified(h.reg, uint16_t(centre[c]), h.upper ? 1 : 0);
    }
}

// Level 0 selects the centre step, and 6 is the smallest maximum that max_ok() accepts.
const AudioEq6Param kFlatEq6 = {{0, 0, 0, 0, 0, 0}, 6, -6};
const AudioEq9Param kFlatEq9 = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 6, -6};
const AudioToneParam kFlatTone = {0, 6, -6};

// Nine-parameter model: which parameters place each band.
struct Eq9Band {
    // This parameter picks the table row and posParam the place within it. Only the place is
    // interpolated; the row is a whole number.
    int rowParam;  // -1: the fixed row
    int posParam;
    int block;
    const char* trace;  // null: none
};
const Eq9Band kEq9Bands[AUDIO_EQ_BANDS] = {
    {0, 1, 1, "LPF_0: base=%d,offset=%d,gain_idx=%d\n"},
    {3, 2, 2, "BPF_1: base=%d,offset=%d,gain_idx=%d\n"},
    {5, 4, 4, "BPF_2: base=%d,offset=%d,gain_idx=%d\n"},
    {-1, 6, 6, "BPF_3: base=%d,offset=%d\n"},
    {-1, 7, 7, "BPF_4: base=%d,offset=%d\n"},
    {-1, 8, 8, nullptr},
};
// Blocks that supply the flat coefficients when a table is loaded. For the first three bands the
// number is that of the row parameter (0, 3, 5), while kEq9Bands uses that of the position
// parameter (1, 2, 4).
const int kEq9FlatBlocks[AUDIO_EQ_BANDS] = {0, 3, 5, 6, 7, 8};

int32_t tone_setting(int which, const AudioToneParam* param)
{
    if (param == nullptr)
        return AUDIO_ERR_FAIL;
    (which == 0 ? g_tone.bass : g_tone.treble) = *param;
    // The record is stored before this check, so a refused one still replaces the last one, while
    // the coefficients stay unchanged.
    if (!max_ok(param->max_val, which == 0 ? "Bass" : "Treble"))
        return AUDIO_ERR_FAIL;
    const int16_t* table = which == 0 ? g_tone.bassTable : g_tone.trebleTable;
    interpolate_all(table + kSettingRow * kRowValues, position(param->level, param->max_val), which == 0,
                    g_tone.tone[which]);
    if (Audio_ToneRamp(uint32_t(which)) != 0) {
        printf(which == 0 ? "[AUDIO][DRV] fail to set bass value!!!\n" : "[AUDIO][DRV] fail to set treble value!!!\n");
        return AUDIO_ERR_FAIL;
    }
    return 0;
}

int32_t tone_enable(int which, uint32_t on, const AudioToneParam* param)
{
    uint32_t bit = which == 0 ? kBassEnable : kTrebleEnable;
    if (on == 1) {
        // Enabled first, so the ramp from the present register values runs with the filter in the
        // path.
        IoReg_SetBits(AUDIO_REG_TONE_ENABLE, bit);
        tone_setting(which, param);
    } else {
        // Ramps to flat while the filter is still on, so that it has its flat coefficients when
        // the bit is cleared. The record passed in is not used, and the flat one becomes the
        // stored setting.
        tone_setting(which, &kFlatTone);
        IoReg_ClearBits(AUDIO_REG_TONE_ENABLE, bit);
    }
    return 0;
}

// ---- AVC and the further blocks ----------------------------------------------------------------

constexpr uint32_t kAvcEnable = 1u << 10;      // AUDIO_REG_PP_ENABLE
constexpr uint32_t kBlock6730Enable = 1u << 11;
constexpr uint32_t kBlock672COff = 1u << 15;   // AUDIO_REG_BLOCK672C
constexpr uint32_t kEnableBit15 = 1u << 15;    // AUDIO_REG_PP_ENABLE
constexpr uint32_t kBlocksEnables = 0x3c00;    // AUDIO_REG_PP_ENABLE bits 13:10

// Packed by kAvcFields, this puts 0x1000203a into bits 29:0 of AUDIO_REG_AVC0 and 0xc8200800 into
// AUDIO_REG_AVC1.
const AudioAvcParam kAvcBuiltIn = {{4, 2, 3, 0x00200c8a, 0x800}};
const AudioBlock6730Param kBlock6730BuiltIn = {0xb0220000, 0x1f801f80};

// A field of a record (word, bits) and the register field it goes to.
struct RecordField {
    int word;
    BitField<> from;
    uint32_t reg;
    BitField<> to;
};
const RecordField kAvcFields[] = {
    {0, BitField<>(2, 2), AUDIO_REG_AVC0, BitField<>(28, 2)},
    {0, BitField<>(4, 8), AUDIO_REG_AVC0, BitField<>(20, 8)},
    {1, BitField<>(0, 8), AUDIO_REG_AVC0, BitField<>(12, 8)},
    {2, BitField<>(0, 8), AUDIO_REG_AVC0, BitField<>(4, 8)},
    {3, BitField<>(2, 2), AUDIO_REG_AVC0, BitField<>(2, 2)},
    {3, BitField<>(0, 2), AUDIO_REG_AVC0, BitField<>(0, 2)},
    {3, BitField<>(4, 8), AUDIO_REG_AVC1, BitField<>(24, 8)},
    {3, BitField<>(12, 12), AUDIO_REG_AVC1, BitField<>(12, 12)},
    {4, BitField<>(0, 12), AUDIO_REG_AVC1, BitField<>(0, 12)},
};
// The five single bits change order on the way: bit 17 goes to bit 14 and bit 21 to bit 10. The
// built-in first word 0xb0220000 has both set and 0x160 in bits 31:23, which gives 0x4560 in bits
// 14:0.
const RecordField kBlock6730Fields[] = {
    {0, field_bit(17), AUDIO_REG_BLOCK6730, field_bit(14)},
    {0, field_bit(18), AUDIO_REG_BLOCK6730, field_bit(13)},
    {0, field_bit(19), AUDIO_REG_BLOCK6730, field_bit(12)},
    {0, field_bit(20), AUDIO_REG_BLOCK6730, field_bit(11)},
    {0, field_bit(21), AUDIO_REG_BLOCK6730, field_bit(10)},
    {0, BitField<>(23, 9), AUDIO_REG_BLOCK6730, BitField<>(0, 9)},
    {1, BitField<>(7, 9), AUDIO_REG_BLOCK6734, BitField<>(16, 9)},
    {1, BitField<>(23, 9), AUDIO_REG_BLOCK6734, BitField<>(0, 9)},
};

// One write of `reg` with the record's fields for it; `whole` writes the
// other bits as 0, else keeps them.
template <size_t N>
void write_record_fields(uint32_t reg, bool whole, const RecordField (&fields)[N], const uint32_t* words)
{
    // All fields are gathered in v first, so the register changes in a single write and does not
    // pass through a mix of old and new fields.
    uint32_t v = whole ? 0 : IoReg_Read32(reg);
    for (const RecordField& f : fields)
        if (f.reg == reg)
            v = f.to.put(v, f.from.get(words[f.word]));
    IoReg_Write32(reg, v);
}

constexpr BitField<> kBlockCount1{24, 8};
constexpr BitField<> kBlockMode = field_bit(14);
constexpr BitField<> kBlockSelector{16, 4};
constexpr BitField<> kBlockCount2{0, 8};
constexpr uint32_t kSampleRateKHz = 48;

// ---- effects ----------------------------------------------------------------------------------

template <typename Arg>
int32_t call_effect(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument)
{
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
    // The reply belongs to this function, which copies the result out and then frees it.
    // RPC_CALL_FAILED is a marker and not an allocation, so it must leave before the free.
    HRESULT* reply = stub(&argument, &clnt);
    if (static_cast<void*>(reply) == RPC_CALL_FAILED || reply == nullptr)
        return AUDIO_ERR_FAIL;
    int32_t result = int32_t(*reply);
    free(reply);
    return result;
}

constexpr int32_t kAnyInstance = -1;

}  // namespace

// ---- tables --------------------------------------------------------------------------------

int32_t Audio_LoadEqTable6(const int16_t* table)
{
    // Null keeps the stored table and just writes its flat coefficients again.
    if (table != nullptr)
        memcpy(g_tone.eq6Table, table, sizeof g_tone.eq6Table);
    // Row 8 starts at 8 * 234 = 1872 and each band adds 39, so band 2 begins at value 1950.
    write_flat_bands([](int b) { return g_tone.eq6Table + kSettingRow * kEq6RowValues + b * kRowValues; });
    return 0;
}

int32_t Audio_LoadEqTable9(const int16_t* table)
{
    if (table != nullptr)
        memcpy(g_eq9Table, table, sizeof g_eq9Table);
    // For band 1 the row begins at 3 * 507 + 6 * 39 = 1755.
    write_flat_bands(
        [](int b) { return g_eq9Table + kEq9FlatBlocks[b] * kEq9BlockValues + kEq9FixedRow * kRowValues; });
    return 0;
}

int32_t Audio_LoadBassTable(const int16_t* table)
{
    if (table != nullptr)
        memcpy(g_tone.bassTable, table, sizeof g_tone.bassTable);
    write_flat_tone(0, g_tone.bassTable);
    return 0;
}

int32_t Audio_LoadTrebleTable(const int16_t* table)
{
    if (table != nullptr)
        memcpy(g_tone.trebleTable, table, sizeof g_tone.trebleTable);
    write_flat_tone(1, g_tone.trebleTable);
    return 0;
}

int32_t Audio_SetEqTable6(const int16_t* table)
{
    // Here null is an error, unlike in the Load call, where it means the table already stored.
    return table == nullptr ? AUDIO_ERR_EQ_TABLE : Audio_LoadEqTable6(table);
}
int32_t Audio_SetEqTable9(const int16_t* table)
{
    return table == nullptr ? AUDIO_ERR_EQ_TABLE : Audio_LoadEqTable9(table);
}
int32_t Audio_SetBassTable(const int16_t* table)
{
    return table == nullptr ? AUDIO_ERR_BASS_TABLE : Audio_LoadBassTable(table);
}
int32_t Audio_SetTrebleTable(const int16_t* table)
{
    return table == nullptr ? AUDIO_ERR_TREBLE_TABLE : Audio_LoadTrebleTable(table);
}

// ---- settings --------------------------------------------------------------------------------

int32_t Audio_HwWriteHalfVerified(uint32_t reg, uint32_t value, uint32_t upper)
{
    // Two coefficients share a register, so the other half is read and written back unchanged.
    uint32_t old = IoReg_Read32(reg);
    uint32_t word = upper == 1 ? value << 16 | (old & 0xffff) : (old & 0xffff0000) | (value & 0xffff);
    IoReg_Write32(reg, word);
    uint32_t seen = 0;
    for (int i = 0; i < kReadBacks; ++i) {
        seen = IoReg_Read32(reg);
        // Tested before the match, so reading this value counts as a failed write whatever was
        // written.
        if (seen == kReadBackFault)
            return AUDIO_ERR_FAIL;
        if (seen == word)
            return 0;
    }
    // A register that settles on another value is reported but counts as done, so ramps continue;
    // only the fault value above stops them.
    printf("[AUDIO][DRV] 0x%08x reads 0x%08x, not the 0x%08x written\n", reg, seen, word);
    return 0;
}

int32_t Audio_EqRampBand(uint32_t band)
{
    if (band >= AUDIO_EQ_BANDS)
        return AUDIO_ERR_FAIL;
    // Works from the targets last stored by Audio_SetEq6 or Audio_SetEq9; it computes nothing
    // itself.
    return ramp(kBandRegs[band], g_tone.band[band]);
}

int32_t Audio_ToneRamp(uint32_t which)
{
    if (which > 1)
        return AUDIO_ERR_FAIL;
    return ramp(kToneRegs[which], g_tone.tone[which]);
}

int32_t Audio_SetEq6(const AudioEq6Param* param)
{
    if (param == nullptr)
        return AUDIO_ERR_FAIL;
    g_tone.eq6 = *param;
    printf("LPF_0 = %d\n", param->level[0]);
    for (int b = 1; b < AUDIO_EQ_BANDS; ++b)
        printf("BPF_%d = %d\n", b, param->level[b]);
    printf("MAX_V = %d\n", param->max_v);
    if (!max_ok(param->max_v, "EQ"))
        return AUDIO_ERR_FAIL;
    for (int b = 0; b < AUDIO_EQ_BANDS; ++b) {
        Position pos = position(param->level[b], param->max_v);
        // The table is laid out row by row with the six bands side by side, so the band offset
        // comes after the row offset.
        interpolate_all(g_tone.eq6Table + kSettingRow * kEq6RowValues + b * kRowValues, pos, b == 0, g_tone.band[b]);
        if (b == 5)
            printf("BPF_5: base=%d,offset=%d\n", pos.k, int(pos.x));
    }
    return ramp_bands();
}

int32_t Audio_SetEq9(const AudioEq9Param* param)
{
    if (param == nullptr)
        return AUDIO_ERR_FAIL;
    g_eq9 = *param;
    printf("LPF_0 = %d\n", param->level[0]);
    for (int i = 1; i < 9; ++i)
        printf("BPF_%d = %d\n", i, param->level[i]);
    printf("MAX_V = %d\n", param->max_v);
    if (!max_ok(param->max_v, "EQ"))
        return AUDIO_ERR_FAIL;
    const int32_t max = param->max_v;
    const int64_t step = max / 6;
    for (int b = 0; b < AUDIO_EQ_BANDS; ++b) {
        const Eq9Band& band = kEq9Bands[b];
        int64_t row = kEq9FixedRow;
        if (band.rowParam >= 0) {
            int32_t p = std::clamp(param->level[band.rowParam], -max, max);
            // Whole steps only: with max 12 a level of 3 gives 15 / 2 = 7, and level 0 gives row
            // 6, the same as the fixed row. The clamp keeps a maximum that is not a multiple of 6
            // inside the 13 rows.
            row = std::clamp<int64_t>((int64_t(max) + p) / step, 0, AUDIO_TONE_STEPS - 1);
        }
        Position pos = position(param->level[band.posParam], max);
        const int16_t* r = g_eq9Table + band.block * kEq9BlockValues + row * kRowValues;
        interpolate_all(r, pos, b == 0, g_tone.band[b]);
        // The row and remainder are 64-bit and need the casts for %d. Formats without a gain_idx
        // leave the last argument unused, which printf permits.
        if (band.trace != nullptr)
            printf(band.trace, pos.k, int(pos.x), int(row));
    }
    return ramp_bands();
}

int32_t Audio_SetBass(const AudioToneParam* param) { return tone_setting(0, param); }
int32_t Audio_SetTreble(const AudioToneParam* param) { return tone_setting(1, param); }

int32_t Audio_EnableEq6(uint32_t on, const AudioEq6Param* param)
{
    // The record is required for switching off too, although the flat one is used then.
    if (param == nullptr)
        return AUDIO_ERR_EQ_PARAM;
    if (on == 1) {
        // The enables come before the ramp here and after it in the other branch, so the
        // coefficients move while the equaliser is on. The return value covers the null check and
        // not the outcome of the ramp.
        IoReg_SetBits(AUDIO_REG_EQ_ENABLE, kEqEnables);
        Audio_SetEq6(param);
    } else {
        Audio_SetEq6(&kFlatEq6);
        IoReg_ClearBits(AUDIO_REG_EQ_ENABLE, kEqEnables);
    }
    return 0;
}

int32_t Audio_EnableEq9(uint32_t on, const AudioEq9Param* param)
{
    if (param == nullptr)
        return AUDIO_ERR_EQ_PARAM;
    if (on == 1) {
        IoReg_SetBits(AUDIO_REG_EQ_ENABLE, kEqEnables);
        Audio_SetEq9(param);
    } else {
        Audio_SetEq9(&kFlatEq9);
        IoReg_ClearBits(AUDIO_REG_EQ_ENABLE, kEqEnables);
    }
    return 0;
}

int32_t Audio_EnableBass(uint32_t on, const AudioToneParam* param)
{
    return param == nullptr ? AUDIO_ERR_BASS_PARAM : tone_enable(0, on, param);
}

int32_t Audio_EnableTreble(uint32_t on, const AudioToneParam* param)
{
    return param == nullptr ? AUDIO_ERR_TREBLE_PARAM : tone_enable(1, on, param);
}

// ---- hardware blocks -----------------------------------------------------------------------------

int32_t Audio_HwSetAvc(uint32_t enable, const AudioAvcParam* param)
{
    // The block is off while its two registers change and comes back on at the end. Any enable
    // value other than 1 leaves it off.
    IoReg_ClearBits(AUDIO_REG_PP_ENABLE, kAvcEnable);
    if (enable != 1)
        return 0;
    const AudioAvcParam& p = param != nullptr ? *param : kAvcBuiltIn;
    write_record_fields(AUDIO_REG_AVC0, false, kAvcFields, p.w);
    // The three fields for this register fill all 32 bits, so starting from 0 loses nothing.
    // AUDIO_REG_AVC0 has two bits outside the fields, which are kept.
    write_record_fields(AUDIO_REG_AVC1, true, kAvcFields, p.w);
    IoReg_SetBits(AUDIO_REG_PP_ENABLE, kAvcEnable);
    return 0;
}

int32_t Audio_SetAvc(uint32_t on, uint32_t level)
{
    if (on == 0) {
        Audio_HwSetAvc(0, nullptr);
        printf("*** set avc off \n");
        return 0;
    }
    AudioAvcParam p = kAvcBuiltIn;
    // Only bits 7:0 of these two words reach the register, so a level of 300 acts as 44.
    p.w[1] = level;
    p.w[2] = level;
    Audio_HwSetAvc(1, &p);
    printf("*** set avc  %d \n", int(level));
    return 0;
}

int32_t Audio_SetBlock6730(uint32_t enable, const AudioBlock6730Param* param)
{
    // As with the AVC, the block stays off until both registers hold the new fields.
    IoReg_ClearBits(AUDIO_REG_PP_ENABLE, kBlock6730Enable);
    if (enable != 1)
        return 0;
    const AudioBlock6730Param& p = param != nullptr ? *param : kBlock6730BuiltIn;
    const uint32_t words[2] = {p.w0, p.w1};
    write_record_fields(AUDIO_REG_BLOCK6730, false, kBlock6730Fields, words);
    write_record_fields(AUDIO_REG_BLOCK6734, false, kBlock6730Fields, words);
    IoReg_SetBits(AUDIO_REG_PP_ENABLE, kBlock6730Enable);
    return 0;
}

int32_t Audio_HwSetBlock672C(const AudioBlock672CParam* param)
{
    if (param == nullptr)
        return AUDIO_ERR_FAIL;
    g_block672C = *param;
    // The off bit is written on its own first, so the block is stopped before any other field
    // changes.
    uint32_t v = IoReg_Read32(AUDIO_REG_BLOCK672C) | kBlock672COff;
    IoReg_Write32(AUDIO_REG_BLOCK672C, v);
    if (param->off != 0)
        return 0;
    // A time of 1000 gives a count of 48. From 5334 on the quotient passes 255, the most the 8-bit
    // field holds, and is capped.
    v = kBlockCount1.put(v, std::min<uint32_t>(uint32_t(param->time1) * kSampleRateKHz / 1000, 255));
    v = kBlockMode.put(v, param->mode & 1);
    // Cleared in v, so the block starts with the same write that brings the new fields.
    v &= ~kBlock672COff;
    v = kBlockSelector.put(v, param->selector & 0xf);
    // With mode bit 0 set the second count keeps its register value. Otherwise 1024 gives 48, and
    // the cap applies from 5462 on.
    if ((param->mode & 1) == 0)
        v = kBlockCount2.put(v, std::min<uint32_t>(uint32_t(param->time2) * kSampleRateKHz / 1024, 255));
    IoReg_Write32(AUDIO_REG_BLOCK672C, v);
    return 0;
}

int32_t Audio_SetBlock672C(uint32_t on, const AudioBlock672CParam* param)
{
    if (param == nullptr)
        return AUDIO_ERR_BLOCK672C_PARAM;
    // Works on a copy so that forcing `off` does not alter the caller's record. With `on` at 1 the
    // record's own `off` still decides.
    AudioBlock672CParam p = *param;
    if (on != 1)
        p.off = 1;
    Audio_HwSetBlock672C(&p);
    return 0;
}

void Audio_HwClearEnableBit15() { IoReg_ClearBits(AUDIO_REG_PP_ENABLE, kEnableBit15); }

void Audio_HwSetBlock67B8(uint32_t on, uint32_t value)
{
    uint32_t v = IoReg_Read32(AUDIO_REG_BLOCK67B8);
    v = BitField<>{11, 1}.put(v, on & 1);
    v = BitField<>{4, 7}.put(v, value & 0x7f);
    IoReg_Write32(AUDIO_REG_BLOCK67B8, v);
}

void Audio_HwDisableBlocks()
{
    // Bits 13:10 include the AVC and the second filter block, so both go off here as well.
    IoReg_ClearBits(AUDIO_REG_PP_ENABLE, kBlocksEnables);
    // Only the low seven bits of the value are used, so 0x100 writes 0 to the field.
    Audio_HwSetBlock67B8(0, 0x100);
}

// ---- limiter and noise gate ----------------------------------------------------------------

int32_t Audio_SetLimiter(uint32_t on, uint32_t index)
{
    constexpr uint32_t kAttackMs = 60;
    constexpr uint32_t kReleaseMs = 120;
    // The source is read back from the detector register, so the limiter is set up with the source
    // already selected there.
    AioOptAvcParam p = {reg_get(AUDIO_REG_PEAK_SOURCE, BitField<>(0, 4)), 1, index, kAttackMs, kReleaseMs};
    if (on == 0) {
        int32_t result = Audio_AioSetOptAvc(0, &p);
        printf("*** set Audio limit off \n");
        return result;
    }
    Audio_SetOptAvcTrace(1);
    int32_t result = Audio_AioSetOptAvc(1, &p);
    printf("*** set Audio limit %d \n", int(index));
    return result;
}

int32_t Audio_SetNoiseReduction(uint32_t on, uint32_t index)
{
    AioNrParam p;
    // Starts from the current parameters so that everything but `apply` and `index` stays as it
    // is. If they cannot be read, nothing is changed.
    if (int32_t error = Audio_AioGetNrParam(&p))
        return error;
    p.apply = 1;
    p.index = index;
    if (on == 0) {
        int32_t result = Audio_AioSetNr(0, &p);
        printf("*** set Audio NR off \n");
        return result;
    }
    Audio_SetNrTrace(1);
    int32_t result = Audio_AioSetNr(1, &p);
    printf("*** set NR %d \n", int(index));
    return result;
}

// ---- effects ----------------------------------------------------------------------------------

int32_t Audio_SetBassBoostConfig(uint32_t enable, const AudioBassBoostConfig* config)
{
    if (config == nullptr)
        return AUDIO_ERR_FAIL;
    AUDIO_RPC_BB_CONFIG rec = {};
    rec.instanceID = kAnyInstance;
    rec.enable = uint8_t(enable);
    std::copy(std::begin(config->value), std::end(config->value), rec.settings);
    // Set after the copy, so it is 1 whatever the caller's record holds.
    rec.settings[5] = 1;
    printf("bb  enable == %x \n", enable);
    return call_effect(AUDIO_RPC_TOAGENT_BB_CONFIG, rec);
}

int32_t Audio_SetBassBoostConfig2(uint32_t enable, const AudioBassBoostConfig2* config)
{
    if (config == nullptr)
        return AUDIO_ERR_FAIL;
    AUDIO_RPC_BB_CONFIG2 rec = {};
    rec.instanceID = kAnyInstance;
    rec.enable = uint8_t(enable);
    std::copy(std::begin(config->value), std::end(config->value), rec.settings);
    // Also set after the copy, here in the fourth setting.
    rec.settings[3] = 1;
    printf("bb  enable == %x \n", enable);
    return call_effect(AUDIO_RPC_TOAGENT_BB_CONFIG2, rec);
}

int32_t Audio_SetBassBoostGain(uint32_t gain)
{
    AUDIO_RPC_BB_GAIN rec = {};
    rec.instanceID = kAnyInstance;
    rec.gain = uint8_t(gain);
    printf("bb  gain == %x \n", gain);
    return call_effect(AUDIO_RPC_TOAGENT_BB_GAIN, rec);
}

int32_t Audio_SetTsxtConfig(uint32_t enable, const AudioTsxtConfig* config)
{
    if (config == nullptr)
        return AUDIO_ERR_FAIL;
    AUDIO_RPC_TSXT_CONFIG rec = {};
    rec.instanceID = kAnyInstance;
    rec.enable = uint8_t(enable);
    // Each parameter is cut to one byte, so a value above 255 loses its upper bits.
    for (int i = 0; i < 11; ++i)
        rec.parameters[i] = uint8_t(config->value[i]);
    printf("tsxt enable == %x \n", enable);
    return call_effect(AUDIO_RPC_TOAGENT_TSXT_CONFIG, rec);
}

// Clears the six-band, bass and treble tables along with the settings, and touches no register.
// Until the tables are loaded again, a setting would ramp its coefficients to 0. The
// nine-parameter table is kept.
void Audio_ToneResetState() { g_tone = ToneState{}; }
