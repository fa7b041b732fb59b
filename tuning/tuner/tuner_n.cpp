// Module 'N': shadow, chip protocol, register sets, filters, PLL and tunes.
#include "tuning/tuner/tuner_n.h"

#include <cstdio>

#include "tuning/ifd/ifd_startup.h"

// Tunes the chip through a register shadow and other state held in globals, which all modules
// built here share. The frequency slots record the request and call one of three tunes. Each tune
// adds the current IF to get the LO, refuses an LO the PLL can't reach, fills the shadow with
// filter values and lets tunerN_SetPll add the divider, write registers and wait for lock. Only
// the viewing tune calibrates first. tunerN_SetMode picks the register set and IF, and after
// tunerN_Initialize it also runs a start tune.
uint8_t g_tn_regs[TN_REG_COUNT] = {0xD6, 0x93, 0xA3, 0x1C, 0x50, 0x20, 0x20, 0x6F, 0x02, 0x80, 0x62, 0x53, 0x98,
                                   0x60, 0x50, 0x70, 0x00, 0xD2, 0xF5, 0x08, 0x83, 0x01, 0x00, 0x00, 0x00};
uint32_t g_tn_freq;
uint32_t g_tn_search_freq;
uint32_t g_tn_standard, g_tn_kind;
// Added to the RF frequency to get the LO, so a change takes effect at the next tune. 78200 is
// 7.82 MHz.
uint32_t g_tn_if = TN_IF_OTHER;
// Two-bit value for bits 4:3 of register 0x0B: 3 for group 1, otherwise 0.
uint8_t g_tn_reg11_field;
uint8_t g_tn_started;
// 255 matches no group in use, so the first tunerN_SetMode after a reset loads a register set.
uint8_t g_tn_group = TN_GROUP_NONE;
// 1 selects 0xF9 for register 0x03, any other value 0xD9; picked up by the next tunerN_SetFilters.
uint8_t g_tn_reg3_option;

namespace {

const uint8_t kRegsStd0[TN_REG_COUNT] = {0xD6, 0x93, 0xBF, 0x1C, 0x70, 0x20, 0x60, 0x60, 0x00, 0x38, 0x62, 0x53, 0x88,
                                         0x80, 0x50, 0x70, 0x00, 0x4D, 0x00, 0x00, 0x83, 0x01, 0x00, 0x00, 0x00};
// Differs from kRegsStd0 in a single byte, index 17, which is register 0x14.
const uint8_t kRegsOther[TN_REG_COUNT] = {0xD6, 0x93, 0xBF, 0x1C, 0x70, 0x20, 0x60, 0x60, 0x00, 0x38, 0x62, 0x53, 0x88,
                                          0x80, 0x50, 0x70, 0x00, 0x4E, 0x00, 0x00, 0x83, 0x01, 0x00, 0x00, 0x00};
// Register 0x0B and 0x0F values.
struct Pair {
    uint8_t r0b, r0f;
};
constexpr Pair kPair1 = {0x00, 0x8C}, kPair2 = {0x04, 0x8C}, kPairStd0 = {0x18, 0x88}, kPairOther = {0x00, 0x88};

constexpr uint32_t kFirstStartFreq = 3910000;  // 391 MHz
constexpr uint32_t kPairGapMs = 10;
constexpr uint32_t kStep = 625;
// The range spans exactly one octave and the dividers 2, 4, 8, 16 and 32 double each time, so
// every LO from 44250 to 1416000 kHz has a divider.
constexpr uint32_t kVcoMin = 1416000, kVcoMax = 2832000;  // kHz
constexpr uint32_t kPllStep = 32000;                      // kHz
constexpr int kDividerCodes = 5;
constexpr uint32_t kLockWaitMs = 7, kPulseHighMs = 10, kPulseLowMs = 50;
constexpr int kLockPulsesMax = 10;
constexpr uint8_t kUnlocked1 = 0x2F, kUnlocked2 = 0x00;
// Also the write order: fraction high and low byte, integer part, flags, then the divider code.
constexpr uint8_t kPllRegs[] = {0x16, 0x15, 0x14, 0x12, 0x10};

// An LO-dependent value: the first row whose upper bound (kHz, inclusive)
// the LO does not exceed.
struct Step {
    uint32_t upTo;
    uint8_t value;
};
// by_lo has no end check, so the last row of each table must carry this bound.
constexpr uint32_t kAbove = 0xffffffffu;

uint8_t by_lo(const Step* rows, uint32_t lo)
{
    // Bounds are inclusive: in kFilter05 an LO of 80000 kHz gives 28 and 80001 gives 19.
    for (;; ++rows)
        if (lo <= rows->upTo)
            return rows->value;
}

const Step kFilter05[] = {{70000, 31},  {80000, 28},  {90000, 19},  {100000, 16}, {120000, 10},
                          {140000, 7},  {170000, 3},  {200000, 2},  {kAbove, 0}};
const Step kFilter17[] = {{340000, 3}, {440000, 7}, {520000, 12}, {700000, 13}, {900000, 14}, {kAbove, 15}};
const Step kFilter18[] = {{140000, 3}, {300000, 2}, {588000, 1}, {kAbove, 0}};

void write_pair(TUNER_MODULE* m, const Pair& p)
{
    tunerN_WriteReg(m, 0x0B, p.r0b);
    tunerN_WriteReg(m, 0x0F, p.r0f);
}

void load_group(TUNER_MODULE* m, uint8_t group)
{
    const bool std0 = group == 1;
    g_tn_if = std0 ? TN_IF_STD0 : TN_IF_OTHER;
    g_tn_reg11_field = std0 ? 3 : 0;
    // Goes from the table straight to the chip and leaves g_tn_regs as it was; the next full write
    // from the shadow replaces these values.
    tunerN_WriteAll(m, std0 ? kRegsStd0 : kRegsOther);
    write_pair(m, kPair1);
    (*m->delay)(kPairGapMs);
    write_pair(m, kPair2);
    (*m->delay)(kPairGapMs);
    write_pair(m, std0 ? kPairStd0 : kPairOther);
}

// The keep mask 0xE7 clears bits 4:3, and a field of 3 puts 0x18 there. This changes the shadow
// alone.
void set_reg11_field() { tunerN_SetRegField(0x0B, 0xE7, uint8_t(g_tn_reg11_field << 3)); }

// A tune whose LO no divider can reach is refused before the chip is touched.
bool reachable(uint32_t lo)
{
    uint8_t code = 0;
    if (tunerN_PllDivider(lo / 10, &code))
        return true;
    printf("[TUNER N] LO %u kHz out of the PLL range: tune refused\n", unsigned(lo / 10));
    return false;
}

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = tunerN_GetTunerType;
    m->GetDeviceAddr = tunerN_GetDeviceAddr;
    m->Initialize = tunerN_Initialize;
    m->SetRfFreqHz = tunerN_SetRfFreqHz;
    m->GetRfFreqHz = tunerN_GetRfFreqHz;
    m->SetRfFreqSearchHz = tunerN_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = tunerN_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = tunerN_SetRfFreqHzAfc;
    m->SetStandardMode = tunerN_SetStandardMode;
    m->GetStandardMode = tunerN_GetStandardMode;
    m->GetIfFreqHz = tunerN_GetIfFreqHz;
    m->GetDivider = tunerN_GetDivider;
    m->GetFreqStep = tunerN_GetFreqStep;
    m->GetBandIndex = tunerN_GetBandIndex;
}

}  // namespace

void tunerN_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t)
{
    tuner_module_init(storage, g_ifd_user_data.tuner.tunerType, addr, delay, i2c, maxFreq, minFreq);
    // Must follow tuner_module_init, which clears the storage object and would wipe the slots.
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

// ---- slots ----

int tunerN_GetTunerType(TUNER_MODULE* m, uint8_t* kind)
{
    *kind = m->kind;
    return 1;
}

int tunerN_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr)
{
    *addr = m->deviceAddr;
    return 1;
}

int tunerN_Initialize(TUNER_MODULE* m)
{
    g_tn_freq = 0;
    g_tn_if = TN_IF_OTHER;
    g_tn_reg11_field = 0;
    g_tn_started = 0;
    g_tn_group = TN_GROUP_NONE;
    // The stored calibration is emptied before tunerN_SetMode, because the start tune in there
    // calibrates again.
    tunerN_CalReset();
    tunerN_SetMode(m, 1);
    return 1;
}

int tunerN_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq)
{
    g_tn_freq = freq;
    m->curFreq = freq;
    // A refused tune leaves the chip alone, yet the frequency stays recorded and the slot still
    // returns 1.
    tunerN_Tune(m, freq);
    m->freqSet = 1;
    return 1;
}

int tunerN_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = g_tn_freq;
    return 1;
}

int tunerN_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq)
{
    g_tn_search_freq = freq;
    m->curFreq = freq;
    tunerN_TuneSearch(m, freq);
    m->freqSet = 1;
    return 1;
}

int tunerN_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = g_tn_search_freq;
    return 1;
}

int tunerN_SetRfFreqHzAfc(TUNER_MODULE* m, uint32_t freq)
{
    g_tn_freq = freq;
    m->curFreq = freq;
    tunerN_TuneAfc(m, freq);
    m->freqSet = 1;
    return 1;
}

int tunerN_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    // Standard 0 selects group 1 and all others group 0, so switching between two nonzero
    // standards doesn't reload the registers.
    tunerN_SetMode(m, standard == 0 ? 1 : 0);
    g_tn_standard = standard;
    g_tn_kind = kind;
    return 1;
}

int tunerN_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_tn_standard;
    *kind = g_tn_kind;
    return 1;
}

int tunerN_GetIfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_tn_if;
    return 1;
}

int tunerN_GetDivider(TUNER_MODULE*, uint32_t freq, uint16_t* divider)
{
    *divider = uint16_t((freq + g_tn_if) / kStep);
    return 1;
}

int tunerN_GetFreqStep(TUNER_MODULE*, uint16_t* step)
{
    *step = uint16_t(kStep);
    return 1;
}

int tunerN_GetBandIndex(TUNER_MODULE*, uint32_t freq, uint8_t* band)
{
    // A frequency equal to a limit belongs to the next band.
    const TUNER_DATA& t = g_ifd_user_data.tuner;
    *band = freq < t.bandLimit[0] ? 1 : freq < t.bandLimit[1] ? 2 : 8;
    return 1;
}

// ---- functions no slot points to ----

uint32_t tunerN_GetLastFreq() { return g_tn_freq; }

void tunerN_SetReg3Option(uint8_t value) { g_tn_reg3_option = value; }

// Skips the group check of tunerN_SetMode, so the set is written even when group 1 is already
// loaded; g_tn_group doesn't change.
void tunerN_LoadStd0Set(TUNER_MODULE* m) { load_group(m, 1); }

void tunerN_ForceBits(TUNER_MODULE* m)
{
    tunerN_Reg(0x04) = 0xFF;
    // A keep mask of 0xFF only adds bits. All the registers forced here are set again by
    // tunerN_SetFilters, so the next accepted tune undoes them.
    tunerN_SetRegField(0x07, 0xFF, 0x80);
    tunerN_SetRegField(0x0A, 0xFF, 0x80);
    tunerN_SetRegField(0x0B, 0xFF, 0x02);
    tunerN_SetRegField(0x11, 0xFF, 0x04);
    tunerN_SetRegField(0x1A, 0xFF, 0x04);
    tunerN_SetRegField(0x12, 0x1D, 0xE2);
    tunerN_WriteAll(m, g_tn_regs);
}

// ---- shadow and chip protocol ----

uint8_t& tunerN_Reg(uint8_t reg) { return g_tn_regs[uint8_t(reg - TN_REG_FIRST) % TN_REG_COUNT]; }

void tunerN_SetRegField(uint8_t reg, uint8_t keep, uint8_t value)
{
    // The shadow index is reg - 3, so 0x03 is entry 0 and 0x1B entry 24. Other numbers wrap round
    // inside the array.
    uint8_t& r = tunerN_Reg(reg);
    r = uint8_t((r & keep) | value);
}

void tunerN_WriteReg(TUNER_MODULE* m, uint8_t reg, uint8_t value)
{
    // The register number travels as the first data byte, not through the binding's subAddr. The
    // shadow isn't updated here.
    const uint8_t msg[2] = {reg, value};
    // Set before each write because tunerN_Read leaves 3 in the shared binding.
    m->i2c->length = sizeof msg;
    m->i2c->write(m->i2c, msg);
}

void tunerN_WriteAll(TUNER_MODULE* m, const uint8_t regs[TN_REG_COUNT])
{
    for (int i = 0; i < TN_REG_COUNT; ++i)
        tunerN_WriteReg(m, uint8_t(TN_REG_FIRST + i), regs[i]);
}

void tunerN_WritePll(TUNER_MODULE* m)
{
    for (uint8_t r : kPllRegs)
        tunerN_WriteReg(m, r, tunerN_Reg(r));
}

uint8_t tunerN_Reverse(uint8_t v)
{
    uint8_t out = 0;
    // Bit i moves to bit 7 - i: 0x01 becomes 0x80 and 0x2F becomes 0xF4. The status values
    // tunerN_SetPll compares with are the reversed ones.
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            out = uint8_t(out | (0x80u >> i));
    return out;
}

void tunerN_Read(TUNER_MODULE* m, uint8_t out[3])
{
    // Starts as zeros, so a read that stores nothing yields 0x00, which tunerN_SetPll takes as not
    // locked.
    uint8_t raw[3] = {};
    m->i2c->length = sizeof raw;
    m->i2c->read(m->i2c, raw);
    for (int i = 0; i < 3; ++i)
        out[i] = tunerN_Reverse(raw[i]);
}

// ---- tuning ----

void tunerN_SetMode(TUNER_MODULE* m, uint8_t group)
{
    // Runs once after a reset, before the group check: 391 MHz with the 5.82 MHz IF gives an LO of
    // 396820 kHz. load_group then sets the IF of the requested group.
    if (g_tn_started == 0) {
        g_tn_if = TN_IF_STD0;
        tunerN_Tune(m, kFirstStartFreq);
        g_tn_started = 1;
    }
    if (group == g_tn_group)
        return;
    g_tn_group = group;
    load_group(m, group);
    // Brings the shadow in line with the pair load_group has just written: for group 1 both hold
    // 0x18 in register 0x0B.
    set_reg11_field();
}

// Changes the shadow only; the caller sends it through tunerN_SetPll. The PLL registers 0x14 to
// 0x16 aren't touched.
void tunerN_SetFilters(uint32_t lo)
{
    tunerN_Reg(0x03) = g_tn_reg3_option == 1 ? 0xF9 : 0xD9;
    tunerN_Reg(0x04) = 0x92;
    // An LO of 75000 kHz gives 0x20 | 28 = 0x3C; 497820 kHz gives 0x20 | 0x40 | 0 = 0x60.
    tunerN_Reg(0x05) = uint8_t(0x20 | (lo > 270000 ? 0x40 : 0) | tunerN_Filter05Bits(lo));
    tunerN_Reg(0x06) = 0x1A;
    tunerN_Reg(0x07) = 0x34;
    // Bits 5:0 of registers 0x08 and 0x09 are kept because they hold the correction pair.
    tunerN_SetRegField(0x08, 0x3F, 0x40);
    tunerN_SetRegField(0x09, 0x3F, 0x40);
    tunerN_Reg(0x0A) = 0x6C;
    tunerN_SetRegField(0x0B, 0x18, 0x02);
    tunerN_Reg(0x0C) = 0x94;
    tunerN_Reg(0x0D) = 0x83;
    tunerN_Reg(0x0E) = 0x63;
    tunerN_Reg(0x0F) = 0x88;
    // Overwrites the divider code in bits 7:5, so tunerN_SetPll has to run after this function.
    tunerN_Reg(0x10) = 0x40;
    tunerN_Reg(0x11) = 0x13;
    tunerN_Reg(0x12) = 0x50;
    tunerN_Reg(0x13) = 0x00;
    tunerN_Reg(0x17) = by_lo(kFilter17, lo);
    // The table value goes to bits 3:2: 200000 kHz gives 2, so the register becomes 0x0B.
    tunerN_Reg(0x18) = uint8_t(0x03 | tunerN_Filter18Bits(lo) << 2);
    tunerN_Reg(0x19) = 0x62;
    tunerN_Reg(0x1A) = 0x4A;
    tunerN_Reg(0x1B) = 0x00;
}

uint8_t tunerN_Filter05Bits(uint32_t lo) { return by_lo(kFilter05, lo); }

uint8_t tunerN_Filter18Bits(uint32_t lo) { return by_lo(kFilter18, lo); }

bool tunerN_PllDivider(uint32_t k, uint8_t* code)
{
    for (int c = 0; c < kDividerCodes; ++c) {
        // Tries 2, 4, 8, 16 and 32 and takes the first that fits: 497820 kHz gives 995640, too
        // low, then 1991280, so code 1. The 64-bit product keeps a very large LO from wrapping
        // into the range.
        const uint64_t vco = uint64_t(k) * (2u << c);
        if (vco >= kVcoMin && vco <= kVcoMax) {
            *code = uint8_t(c);
            return true;
        }
    }
    return false;
}

bool tunerN_SetPll(TUNER_MODULE* m, uint32_t lo, bool pllOnly)
{
    const uint32_t k = lo / 10;
    uint8_t code = 0;
    if (!tunerN_PllDivider(k, &code)) {
        printf("[TUNER N] LO %u kHz out of the PLL range: PLL left as it is\n", unsigned(k));
        return false;
    }
    const uint32_t vco = k * (2u << code);
    // For a VCO of 1991280 kHz, n is 62, r is 7280 and f is 14909 (0x3A3D). r stays below 32000,
    // so r * 65536 fits in 32 bits.
    const uint32_t n = vco / kPllStep;
    const uint32_t r = vco - n * kPllStep;
    const uint32_t f = r * 65536u / kPllStep;
    tunerN_SetRegField(0x10, 0x1F, uint8_t(code << 5));
    // The two low bits of n - 13 go to bits 7:6 and the rest below them: n = 62 gives 49, stored
    // as 0x4C. The VCO range keeps n between 44 and 88, so the subtraction can't go negative.
    tunerN_Reg(0x14) = uint8_t(((n - 13) & 3) << 6 | (n - 13) >> 2);
    tunerN_Reg(0x15) = uint8_t(f);
    tunerN_Reg(0x16) = uint8_t(f >> 8);
    // Bit 3 marks a zero fraction, as with a VCO of 2048000 kHz, which is exactly 64 steps.
    tunerN_SetRegField(0x12, 0xF7, f == 0 ? 0x08 : 0x00);
    // With pllOnly, changes to registers outside kPllRegs stay in the shadow until the next full
    // write.
    if (pllOnly)
        tunerN_WritePll(m);
    else
        tunerN_WriteAll(m, g_tn_regs);
    (*m->delay)(kLockWaitMs);
    uint8_t st[3];
    tunerN_Read(m, st);
    // While the third status byte reads unlocked, bit 1 of register 0x12 is raised and dropped and
    // the status read again. Ten rounds of 60 ms bound the wait to about 600 ms plus transfers.
    for (int i = 0; i < kLockPulsesMax && (st[2] == kUnlocked1 || st[2] == kUnlocked2); ++i) {
        tunerN_SetRegField(0x12, 0xFD, 0x02);
        tunerN_WritePll(m);
        (*m->delay)(kPulseHighMs);
        tunerN_SetRegField(0x12, 0xFD, 0x00);
        tunerN_WritePll(m);
        (*m->delay)(kPulseLowMs);
        tunerN_Read(m, st);
    }
    // True means the PLL was programmed; it doesn't report whether lock was reached.
    return true;
}

void tunerN_Tune(TUNER_MODULE* m, uint32_t freq)
{
    const uint32_t lo = freq + g_tn_if;
    if (!reachable(lo))
        return;
    // Comes before the filters, which reset most registers but keep the correction bits of 0x08
    // and 0x09. The LO is passed in kHz, so 4978200 becomes 497820.
    tunerN_Calibrate(m, lo / 10);
    tunerN_SetFilters(lo / 10);
    set_reg11_field();
    tunerN_SetPll(m, lo, false);
}

void tunerN_TuneSearch(TUNER_MODULE* m, uint32_t freq)
{
    const uint32_t lo = freq + g_tn_if;
    if (!reachable(lo))
        return;
    tunerN_SetFilters(lo / 10);
    // A search doesn't calibrate; it clears the correction bits and keeps bits 7:6. Both lines and
    // the 0x0C value must follow tunerN_SetFilters, which sets the viewing values.
    tunerN_SetRegField(0x08, 0xC0, 0x00);
    tunerN_SetRegField(0x09, 0xC0, 0x00);
    tunerN_Reg(0x0C) = 0xBC;
    tunerN_SetPll(m, lo, false);
}

void tunerN_TuneAfc(TUNER_MODULE* m, uint32_t freq)
{
    const uint32_t lo = freq + g_tn_if;
    if (!reachable(lo))
        return;
    tunerN_SetFilters(lo / 10);
    tunerN_Reg(0x0C) = 0xA8;
    set_reg11_field();
    // Sends only the PLL registers, five messages instead of 25 for each write.
    tunerN_SetPll(m, lo, true);
}
