// Analogue-TV sound standards: the standard table, the register operations of
// the demodulator, the read of the standard the hardware detection reports,
// and the set-up when the standard or the played sound mode changes.
#include <cstdio>

#include "audio/atv/atv_state.h"
#include "recording/audio_input_filter.h"

// Owns the state shared by the analogue-TV sound code and turns standards and sound modes into
// demodulator register writes. Audio_AtvChangeStandard sets up the demodulator, the deviation, the
// select field, the rate and the clock, and hands the code to the hardware last.
// Audio_AtvReadHwStandard goes the other way: it snapshots the detection registers and corrects
// the reported code. Once a mode is known, the NICAM path switches and the BTSC and A2 apply
// methods route the sound by the stored selection. The deviation kind in g_atv links these steps,
// so Audio_AtvSetDeviation must run before the methods that read it.
AtvState g_atv;
AtvConfig g_atvConfig = kAtvConfigDefault;
AtvGlobalConstants g_atvConstants = kAtvConstantsDefault;
AtvTvState g_atvTv;
AudioSemaphore g_atvSem;

namespace {

// One row per standard code; the code is the index and is not stored in the row.
struct StandardRow {
    int32_t group;
    uint32_t main;    // kHz
    uint32_t second;  // kHz, 0: none
    // Code of the standard to use when only mono is wanted; mono rows and BTSC name themselves.
    int32_t monoOf;
};

// The order is fixed by the codes 0 to 15. The bit masks of the standard tests and the ranges in
// Audio_AtvGetSoundGroup rely on it as well, so a moved or added row means changing those too.
constexpr StandardRow kStandards[16] = {
    {ATV_GROUP_MN, 4500, 0, 0},     {ATV_GROUP_MN, 4500, 0, 1},     {ATV_GROUP_MN, 4500, 4720, 0},
    {ATV_GROUP_MN, 4500, 0, 0},     {ATV_GROUP_BG, 5500, 0, 4},     {ATV_GROUP_BG, 5500, 5740, 4},
    {ATV_GROUP_BG, 5500, 5850, 4},  {ATV_GROUP_DK, 6500, 0, 7},     {ATV_GROUP_DK, 6500, 6250, 7},
    {ATV_GROUP_DK, 6500, 6740, 7},  {ATV_GROUP_DK, 6500, 5740, 7},  {ATV_GROUP_DK, 6500, 5850, 7},
    {ATV_GROUP_L, 6500, 0, 12},     {ATV_GROUP_L, 6500, 5850, 12},  {ATV_GROUP_I, 6000, 0, 14},
    {ATV_GROUP_I, 6000, 6552, 14},
};

const StandardRow* row_of(int32_t code)
{
    // Negative codes and codes above 15 have no row; the callers then answer with the group OTHER,
    // the standard NONE or carriers of 0.
    return code >= 0 && code < 16 ? &kStandards[code] : nullptr;
}

// Bit n of the set stands for code n. The limit is tested first, which keeps the shift below 32
// and also turns away negative codes, as they become large when unsigned. Code 6 in 0xa840:
// shifted right by 6 this is 0x2a1, whose lowest bit is 1.
bool bit_of(uint32_t code, uint32_t limit, uint32_t set) { return code < limit && ((set >> code) & 1) != 0; }

// ATV_REG_CTRL fields.
constexpr BitField<> kPathHigh{9, 2};
// Spans bit 8 and the two bits of kPathHigh, so writing it replaces both parts of the path.
constexpr BitField<> kPathAll{8, 3};
constexpr uint32_t kPathBit8 = 1u << 8;
constexpr uint32_t kCtrlBit27 = 1u << 27;
constexpr uint32_t kCtrlBit29 = 1u << 29;
constexpr uint32_t kCtrlBit30 = 1u << 30;
// Overlaps kCtrlBit29 and kCtrlBit30: Audio_AtvSetDetectMode and Audio_AtvSetDetectorMode write
// the same two bits, and the later call wins.
constexpr BitField<> kDetectorMode{29, 2};
constexpr BitField<> kDetectModeSel{8, 3};  // ATV_REG_DETECT_MODE

constexpr BitField<> kRateField{16, 4};
// Shares a register with the measured level in the low half, so the frequency is written through
// the field.
constexpr BitField<> kToneFreq{16, 14};
constexpr BitField<> kToneLevel{0, 16};
constexpr BitField<> kWindowA{16, 14};
constexpr BitField<> kWindowB{0, 14};

// ATV_REG_DEMOD.
constexpr BitField<> kDemodHigh{30, 2};
constexpr BitField<> kDemod29{28, 2};
constexpr BitField<> kDemod10{8, 3};
constexpr BitField<> kDemod6{4, 3};
constexpr uint32_t kDemodBit26 = 1u << 26;
constexpr uint32_t kDemodBit0 = 1u;
constexpr uint32_t kDemod500Bit31 = 1u << 31;
constexpr BitField<> kDemod360{0, 2};
constexpr uint32_t kGlobalBit23 = 1u << 23;

constexpr BitField<> kNicamRun{20, 4};  // ATV_REG_NICAM_CTRL
constexpr uint32_t kNicamBit17 = 1u << 17;
constexpr uint32_t kNicamBit18 = 1u << 18;
constexpr uint32_t kNicamBit25 = 1u << 25;
constexpr uint32_t kNicamPresent = 1u << 12;  // ATV_REG_NICAM_STATUS
constexpr BitField<> kNicamModeField{28, 3};

// ATV_REG_A2_CFG.
constexpr uint32_t kA2Bit31 = 1u << 31;
constexpr BitField<> kA2Interval{28, 3};
constexpr BitField<> kA2F27{26, 2};
constexpr BitField<> kA2F25{24, 2};
constexpr BitField<> kA2F22{20, 3};

uint32_t a2_config(uint32_t word, uint32_t f22, uint32_t f27)
{
    // Bits outside the named fields pass through unchanged. The detection and run phases differ
    // just in the two arguments: 0 and 2 for detection, 4 and 1 for running.
    word |= kA2Bit31;
    word = kA2F22.put(word, f22);
    word = kA2F27.put(word, f27);
    word = kA2F25.put(word, 1);
    return kA2Interval.put(word, 1);
}

// The rate code of the mono standards 4, 7 and 14 for the deviation in force,
// with its clock.
void mono_rate_and_clock(int32_t kind)
{
    // Kinds 1 and 2 index entries 0 and 1 and need clock 10; kind 4 uses entry 2 with clock 0.
    // There is no kind 3, so it would fall to the normal rate.
    if (kind == 1 || kind == 2) {
        atv_set_clock(10);
        Audio_AtvSetRateCode(g_atvConfig.rateMonoDev[kind - 1]);
    } else if (kind == 4) {
        atv_set_clock(0);
        Audio_AtvSetRateCode(g_atvConfig.rateMonoDev[2]);
    } else {
        atv_set_clock(0);
        Audio_AtvSetRateCode(g_atvConfig.rateMonoNormal);
    }
}

// The M/N FM mono set-up with the deviation kind of the capabilities.
void mn_mono_setup()
{
    // One kind feeds both the deviation and the rate so that they match. The clock is left to the
    // callers, which both set it to 0 afterwards.
    int32_t kind = atv_mn_mono_deviation();
    Audio_AtvSetDeviation(ATV_STD_MN_MONO, kind);
    Audio_AtvSetRateCode(atv_mn_mono_rate(kind));
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

void atv_set_clock(int32_t clock)
{
    // Without a filter the request is dropped and not remembered; a filter set later gets its
    // clock at the next call.
    if (CAudioInputFilter* filter = g_atv.filter)
        filter->SetATVClock(clock);
}

void atv_set_stage(uint32_t stage) { reg_set(ATV_REG_CTRL, kAtvStage, stage); }

int32_t atv_mn_mono_deviation()
{
    // Bits 7 and 8 of the capabilities: one alone gives kind 1 or 2, neither or both give the
    // normal deviation 0.
    switch (g_atv.caps & 0x180) {
    case 0x80:
        return 1;
    case 0x100:
        return 2;
    default:
        return 0;
    }
}

int32_t atv_mono_deviation()
{
    // Here both bits together are a choice of their own, kind 4, which Audio_AtvSetDeviation
    // handles separately.
    switch (g_atv.caps & 0x600) {
    case 0x200:
        return 1;
    case 0x400:
        return 2;
    case 0x600:
        return 4;
    default:
        return 0;
    }
}

int32_t atv_nicam_fm_deviation()
{
    // Both bits together count as normal, as in the M/N case and unlike the mono one.
    switch (g_atv.caps & 0x3000000) {
    case 0x1000000:
        return 1;
    case 0x2000000:
        return 2;
    default:
        return 0;
    }
}

uint32_t atv_mn_mono_rate(int32_t kind)
{
    return kind == 1 ? g_atvConfig.rateMnMono[0] : kind == 2 ? g_atvConfig.rateMnMono[1] : g_atvConfig.rateMnMono[2];
}

// ---- tables and tests -------------------------------------------------------------------------

int32_t Audio_AtvIsMonoStandard(uint32_t code) { return bit_of(code, 15, 0x5091) ? 1 : 0; }
// Codes 6, 11, 13 and 15. The mono mask holds 0, 4, 7, 12 and 14, and the A2 mask 2, 5, 8, 9 and
// 10, so no code is in two of them.
int32_t Audio_AtvIsNicamStandard(uint32_t code) { return bit_of(code, 16, 0xa840) ? 1 : 0; }
int32_t Audio_AtvIsA2Standard(uint32_t code) { return bit_of(code, 11, 0x724) ? 1 : 0; }
int32_t Audio_AtvIsBtscStandard(uint32_t code) { return code == 1 ? 1 : 0; }

int32_t Audio_AtvGetSoundGroupOf(int32_t code)
{
    const StandardRow* row = row_of(code);
    return row != nullptr ? row->group : ATV_GROUP_OTHER;
}

int32_t Audio_AtvMonoStandardOf(int32_t code)
{
    const StandardRow* row = row_of(code);
    return row != nullptr ? row->monoOf : ATV_STD_NONE;
}

// Either pointer may be null. Code 10 gives 6500 and 5740 kHz; a second carrier of 0 means there
// is none, and an unknown code gives 0 for both.
void Audio_AtvGetCarriers(int32_t code, uint32_t* main, uint32_t* second)
{
    const StandardRow* row = row_of(code);
    if (main != nullptr)
        *main = row != nullptr ? row->main : 0;
    if (second != nullptr)
        *second = row != nullptr ? row->second : 0;
}

int32_t Audio_AtvIsStandardAllowed(int32_t code)
{
    // NONE has its own switch and is judged before the region. For the rest, region OTHER accepts
    // any code, while region BG accepts 5 and refuses 8.
    if (code == ATV_STD_NONE)
        return (g_atvConfig.flags & ATV_CFG_NONE_REFUSED) == 0 ? 1 : 0;
    if (g_atv.regionGroup == ATV_GROUP_OTHER)
        return 1;
    return Audio_AtvGetSoundGroupOf(code) == g_atv.regionGroup ? 1 : 0;
}

int32_t Audio_AtvIsOverDeviation(uint32_t status) { return (status & 0xf) > 3 ? 1 : 0; }

int32_t Audio_AtvOverDeviationLevel(uint32_t status)
{
    // A value of 0x11 in either five-bit field overrides the low four bits. Status 0x11000002
    // gives level 6 here, although Audio_AtvIsOverDeviation, which looks at the low bits alone,
    // gives 0 for it.
    if (((status >> 24) & 0x1f) == 0x11 || ((status >> 16) & 0x1f) == 0x11)
        return 6;
    return int32_t(status & 0xf);
}

// ---- register operations ----------------------------------------------------------------------

int32_t Audio_AtvSetSoundSelect(uint32_t value)
{
    printf("[AUDIO][ATV] change SoundSelect to %d\n", int(value));
    // Just the low two bits reach the register, and the status getters later read this field back
    // to tell what plays.
    reg_set(ATV_REG_CTRL, kAtvSelect, value & 3);
    return 0;
}

int32_t Audio_AtvSelectPath(uint32_t path)
{
    // Paths 0 to 2 set bits 9 and 10, paths 3 and 4 clear or set bit 8, so a full choice takes one
    // call of each kind. Any other value writes the three bits at once, with bit 8 clear.
    uint32_t v = IoReg_Read32(ATV_REG_CTRL);
    switch (path) {
    case 0:
    case 1:
    case 2:
        v = kPathHigh.put(v, path);
        break;
    case 3:
        v &= ~kPathBit8;
        break;
    case 4:
        v |= kPathBit8;
        break;
    default:
        v = kPathAll.put(v, 6);
        break;
    }
    IoReg_Write32(ATV_REG_CTRL, v);
    return 0;
}

void Audio_AtvSetDetectMode(uint32_t mode)
{
    // Indexed by mode. Mode 4 has its own case and does not read its entry, which keeps 5 and 6 in
    // place.
    static constexpr uint32_t kSelect[7] = {6, 2, 0, 1, 0, 0, 4};
    switch (mode) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 6:
    case 2: {
        reg_set(ATV_REG_DETECT_MODE, kDetectModeSel, kSelect[mode]);
        uint32_t v = (IoReg_Read32(ATV_REG_CTRL) | kCtrlBit29) & ~kCtrlBit30;
        // Mode 2 alone sets bit 27; the other modes handled here clear it, so it does not survive
        // a change of mode.
        v = mode == 2 ? v | kCtrlBit27 : v & ~kCtrlBit27;
        IoReg_Write32(ATV_REG_CTRL, v);
        break;
    }
    case 4: IoReg_ClearBits(ATV_REG_CTRL, kCtrlBit29); break;
    default:
        break;
    }
}

void Audio_AtvSetDetectorMode(uint32_t normal)
{
    if (normal != 0) {
        reg_set(ATV_REG_CTRL, kDetectorMode, 1);
        return;
    }
    // The field passes through 0 before it gets 3. These are two separate register writes, and
    // merging them would lose the step through 0.
    reg_set(ATV_REG_CTRL, kDetectorMode, 0);
    reg_set(ATV_REG_CTRL, kDetectorMode, 3);
    IoReg_Write32(ATV_REG_CTRL, IoReg_Read32(ATV_REG_CTRL));
}

void Audio_AtvSetRateCode(uint32_t code)
{
    uint32_t value;
    // Codes 0 to 5 map to twice the code plus one, so 4 gives 9. Code 2 and anything above 5 share
    // the default of 5.
    switch (code) {
    case 0:
        value = 1;
        break;
    case 1:
        value = 3;
        break;
    case 3:
        value = 7;
        break;
    case 4:
        value = 9;
        break;
    case 5:
        value = 11;
        break;
    default:
        value = 5;
        break;
    }
    reg_set(ATV_REG_RATE, kRateField, value);
}

// The first threshold goes into the high half and the second into the low half: 0x1234 and 0x56
// give 0x12340056.
void Audio_AtvSetDetectThresholds(uint32_t a, uint32_t b) { IoReg_Write32(ATV_REG_THRESHOLDS, a << 16 | (b & 0xffff)); }

void Audio_AtvSetChannelLevels()
{
    uint32_t c = g_atvConfig.channelLevel & 0xffff;
    IoReg_Write32(ATV_REG_LEVELS, c << 16 | c);
}

// Detectors 0 to 4 have registers 8 bytes apart; a number above 4 falls back to detector 0 instead
// of reaching past them.
static uint32_t tone_reg(uint32_t detector) { return ATV_REG_TONE0 + 8 * (detector <= 4 ? detector : 0); }

void Audio_AtvSetToneFrequency(uint32_t khz, uint32_t detector)
{
    // The register counts in steps of 1.5 kHz, rounded down: 4500 kHz gives 3000 and 5740 kHz
    // gives 3826.
    reg_set(tone_reg(detector), kToneFreq, (2 * khz / 3) & 0x3fff);
}

uint32_t Audio_AtvGetToneLevel(uint32_t detector) { return kToneLevel.get(IoReg_Read32(tone_reg(detector))); }

void Audio_AtvSetToneWindow(uint32_t on, uint32_t a, uint32_t b)
{
    // Switching off clears the enable bit alone; both bounds are ignored and the old window stays
    // in its register.
    if (on == 0) {
        IoReg_ClearBits(ATV_REG_TONE_WIN_CTRL, 1);
        return;
    }
    uint32_t v = IoReg_Read32(ATV_REG_TONE_WIN);
    v = kWindowA.put(v, 2 * a / 3);
    v = kWindowB.put(v, 2 * b / 3);
    // The bounds are written before the enable bit, so the window does not start with old values.
    IoReg_Write32(ATV_REG_TONE_WIN, v);
    IoReg_SetBits(ATV_REG_TONE_WIN_CTRL, 1);
}

void Audio_AtvSetToneWindowBit31(uint32_t v) { reg_set(ATV_REG_TONE_WIN_CTRL, field_bit(31), v); }

void Audio_AtvClearStatus()
{
    // The first status word is read and masked, while the second is written as a constant without
    // being read.
    IoReg_Write32(ATV_REG_STATUS0, IoReg_Read32(ATV_REG_STATUS0) & 0xf2ff7be0);
    IoReg_Write32(ATV_REG_STATUS1, 0x0d00841f);
}

void Audio_AtvClearIfdFlag() { IoReg_Write32(ATV_REG_IFD_FLAG, 0x100); }

void Audio_AtvResetOutputSelect() { reg_set(ATV_REG_OUTPUT, kAtvOutBoth, 0x1); }

void Audio_AtvSetInputEnable(uint32_t v) { reg_set(ATV_REG_INPUT, field_bit(16), v & 1); }
void Audio_AtvSetAnalogBit12(uint32_t v) { reg_set(ATV_REG_ANALOG, field_bit(12), v & 1); }
void Audio_AtvSetNicamBit25(uint32_t on) { IoReg_Mask32(ATV_REG_NICAM_CTRL, ~kNicamBit25, on != 0 ? kNicamBit25 : 0); }
void Audio_AtvSetNicamBit18(uint32_t on) { IoReg_Mask32(ATV_REG_NICAM_CTRL, ~kNicamBit18, on != 0 ? kNicamBit18 : 0); }
void Audio_AtvSetNicamBit17(uint32_t on) { IoReg_Mask32(ATV_REG_NICAM_CTRL, ~kNicamBit17, on != 0 ? kNicamBit17 : 0); }

void Audio_AtvClearNicamOverflow() { IoReg_Write32(ATV_REG_STATUS1, ATV_NICAM_OVERFLOW); }

// The overflow flag, bit 17 and the overflow count start afresh together. Bit 18 ends up set
// unless the configuration has ATV_CFG_NICAM_OVERFLOW.
void Audio_AtvNicamReset()
{
    Audio_AtvClearNicamOverflow();
    Audio_AtvSetNicamBit17(0);
    g_atv.nicamOverflowCount = 0;
    Audio_AtvSetNicamBit18((g_atvConfig.flags & ATV_CFG_NICAM_OVERFLOW) == 0 ? 1 : 0);
}

int32_t Audio_AtvIsNicamOverflow() { return (IoReg_Read32(ATV_REG_STATUS1) & ATV_NICAM_OVERFLOW) != 0 ? 1 : 0; }

int32_t Audio_AtvIsLevelBelowMax() { return kAtvLevel.get(IoReg_Read32(ATV_REG_ANALOG)) != 0x3f ? 1 : 0; }

void Audio_AtvReadNicamMode(int32_t* out)
{
    uint32_t v = IoReg_Read32(ATV_REG_NICAM_STATUS);
    int32_t mode = 0;
    // The mode field counts only while the present bit is set: 0x20001000 has it and field value
    // 2, which gives mode 2. Field value 0 means mode 1, and the rest read as unknown, 0.
    if ((v & kNicamPresent) != 0) {
        uint32_t m = kNicamModeField.get(v);
        mode = m == 0 ? 1 : m == 2 ? 2 : 0;
    }
    if (out != nullptr)
        *out = mode;
}

void Audio_AtvReadA2Mode(int32_t* out)
{
    uint32_t m = IoReg_Read32(ATV_REG_A2_MODE) & 3;
    // The register value 3 is reported as 0, so callers see just 0, 1 or 2.
    if (out != nullptr)
        *out = m == 3 ? 0 : int32_t(m);
}

// Tests the select field alone, so it also gives 1 under BTSC, where the set-up writes select 2.
int32_t Audio_AtvIsDigitalSelected() { return kAtvSelect.get(IoReg_Read32(ATV_REG_CTRL)) != 0 ? 1 : 0; }

int32_t Audio_AtvIsNicamSelectApplied(int32_t choice, int32_t mode)
{
    uint32_t s = kAtvSelect.get(IoReg_Read32(ATV_REG_CTRL));
    // The choice matters just for a dual programme, mode 2; other modes count as applied. The
    // values compared below mirror dual_select and must change with it.
    if (mode != 2)
        return 1;
    if (choice == 1)
        return s == 3 ? 1 : 0;
    if (choice == 2)
        return s == 1 ? 1 : 0;
    return s == 2 ? 1 : 0;
}

// ---- set-up -------------------------------------------------------------------------------------

void Audio_AtvSetupDemodulator(int32_t code)
{
    uint32_t demod = IoReg_Read32(ATV_REG_DEMOD);
    uint32_t r360 = IoReg_Read32(ATV_REG_DEMOD360);
    // Bit 31 is cleared up front and set again for code 15 alone, so it goes away when that
    // standard is left.
    uint32_t r500 = IoReg_Read32(ATV_REG_DEMOD500) & ~kDemod500Bit31;
    auto fm = [&](uint32_t high, uint32_t f29, uint32_t f10, uint32_t f6) {
        // Audio_AtvSetDeviation writes this field again, so it must run after this method or its
        // value would be overwritten.
        demod = kDemodHigh.put(demod, high);
        demod = kDemod29.put(demod, f29);
        demod = kDemod10.put(demod, f10);
        demod = kDemod6.put(demod, f6);
    };
    switch (code) {
    case 0:
    case 1:
    case 2:
        fm(1, 1, 3, 3);
        break;
    case 3:
        fm(1, 1, 3, 3);
        demod |= kDemodBit0;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
        fm(2, 0, 4, 4);
        break;
    case 15:
        fm(2, 0, 4, 4);
        r500 |= kDemod500Bit31;
        break;
    case 12:
    case 13:
        r360 = kDemod360.put(r360, 1);
        break;
    default:
        break;
    }
    IoReg_Write32(ATV_REG_DEMOD, demod);
    IoReg_Write32(ATV_REG_DEMOD360, r360);
    IoReg_Write32(ATV_REG_DEMOD500, r500);
}

void Audio_AtvSetupDetectPhase(int32_t code)
{
    // Rejecting negative codes here keeps the unsigned casts below within the table. Mono
    // standards and BTSC need nothing in this phase.
    if (code < 0 || code > 15)
        return;
    if (Audio_AtvIsNicamStandard(uint32_t(code)))
        reg_set(ATV_REG_NICAM_CTRL, kNicamRun, 4);
    else if (Audio_AtvIsA2Standard(uint32_t(code)) || code == ATV_STD_MN_FM2)
        IoReg_Write32(ATV_REG_A2_CFG, a2_config(IoReg_Read32(ATV_REG_A2_CFG), 0, 2));
}

void Audio_AtvSetupRunPhase(int32_t code)
{
    if (code < 0 || code > 15)
        return;
    // NICAM gets the same value as in detection; A2 and code 3 switch to their running
    // configuration, and BTSC has its four low run bits set.
    if (Audio_AtvIsNicamStandard(uint32_t(code)))
        reg_set(ATV_REG_NICAM_CTRL, kNicamRun, 4);
    else if (Audio_AtvIsA2Standard(uint32_t(code)) || code == ATV_STD_MN_FM2)
        IoReg_Write32(ATV_REG_A2_CFG, a2_config(IoReg_Read32(ATV_REG_A2_CFG), 4, 1));
    else if (code == ATV_STD_MN_BTSC)
        IoReg_Write32(ATV_REG_BTSC_RUN, IoReg_Read32(ATV_REG_BTSC_RUN) | 0xf);
}

void Audio_AtvSetDeviation(int32_t code, int32_t kind)
{
    // Kept for Audio_AtvUseAnalogPath and the mono rate, which pick rate and clock from it
    // afterwards.
    g_atv.deviation = kind;
    printf("dev %x  \n", uint32_t(kind));
    uint32_t high = 2;
    bool bit26 = false;
    bool bit23 = false;
    switch (code) {
    case 0:
        // M/N mono is the one standard whose normal deviation uses 0; the other listed standards
        // stay at 2 or 1 for kind 0.
        high = kind == 1 ? 2 : kind == 2 ? 3 : 0;
        break;
    case 1:
        high = 2;
        break;
    case 2:
        high = 1;
        break;
    case 4:
    case 6:
    case 7:
    case 11:
    case 13:
    case 14:
    case 15:
        // Kinds 1 and 2 set the global bit 23, kind 4 sets bit 26 of the demodulator instead.
        if (kind == 2) {
            high = 3;
            bit23 = true;
        } else if (kind == 1) {
            high = 2;
            bit23 = true;
        } else if (kind == 4) {
            high = 3;
            bit26 = true;
        }
        break;
    default:
        break;
    }
    // Both extra bits are written on each call, set or cleared, so nothing of an earlier deviation
    // stays behind.
    uint32_t demod = kDemodHigh.put(IoReg_Read32(ATV_REG_DEMOD), high);
    IoReg_Write32(ATV_REG_DEMOD, bit26 ? demod | kDemodBit26 : demod & ~kDemodBit26);
    IoReg_Mask32(ATV_REG_GLOBAL1, ~kGlobalBit23, bit23 ? kGlobalBit23 : 0);
}

int32_t Audio_AtvReadHwStandard()
{
    AtvState& s = g_atv;
    // The registers are copied in one run and the checks below use the copies, so the values stay
    // put while they are compared.
    s.snap204 = IoReg_Read32(ATV_REG_STANDARD);
    s.snap240 = IoReg_Read32(ATV_REG_DET240);
    s.snap24c = IoReg_Read32(ATV_REG_DET24C);
    s.snap208 = IoReg_Read32(ATV_REG_DEVIATION);
    s.snap230 = IoReg_Read32(ATV_REG_DET230);
    s.snap23c = IoReg_Read32(ATV_REG_DET23C);
    s.snap234 = IoReg_Read32(ATV_REG_DET234);
    s.snap238 = IoReg_Read32(ATV_REG_DET238);
    s.snap244 = IoReg_Read32(ATV_REG_DET244);
    s.snap21c = IoReg_Read32(ATV_REG_CARRIER_LEVEL);
    s.snap228 = IoReg_Read32(ATV_REG_DET228);
    int32_t code = int32_t(kAtvStdDetected.get(s.snap204));

    // Runs when the level field is at its maximum, 0x3f. A reported standard is then kept only if
    // bits 8 to 11 of the deviation word are 0.
    if (!Audio_AtvIsLevelBelowMax() && code != ATV_STD_NONE) {
        printf(" afc normal  %x \n", uint32_t(code));
        if ((s.snap208 & 0xf00) != 0) {
            printf("no keep normal %x \n", s.snap208);
            code = ATV_STD_NONE;
        } else {
            printf("keep normal ");
        }
    }
    if (Audio_AtvIsA2Standard(uint32_t(code)) && kAtvCfgA2Checks.get(g_atvConfig.flags) == 2) {
        // The first carrier must be at least about twice as strong: 1000 against 600 fails, as 500
        // is below 600, and the code falls back to D/K mono. The DK2 test is the same with the two
        // readings swapped.
        if (code == ATV_STD_DK_A2_DK1 && (s.snap240 >> 1) < s.snap24c) {
            printf("Error A2DK1 %x %x \n", s.snap240, s.snap24c);
            code = ATV_STD_DK_MONO;
        } else if (code == ATV_STD_DK_A2_DK2 && (s.snap24c >> 1) < s.snap240) {
            printf("Error A2DK2 %x %x \n", s.snap240, s.snap24c);
            code = ATV_STD_DK_MONO;
        } else if (code == ATV_STD_DK_A2_DK3 && s.snap244 > 0x3fff && s.snap230 < 3200) {
            printf("Error A2DK3 %x %x \n", s.snap244, s.snap230);
            code = ATV_STD_DK_MONO;
        }
    }
    // The corrected code goes into the snapshot, so it agrees with the return value; the hardware
    // register is not written.
    s.snap204 = kAtvStdDetected.put(s.snap204, uint32_t(code));
    s.snapValid = 1;
    return code;
}

void Audio_AtvResetDetection()
{
    IoReg_Write32(ATV_REG_STANDARD, IoReg_Read32(ATV_REG_STANDARD) | 0x1f);
    // Same as kWatchMax in the interface, so both signal watches must count down from the top
    // again after a reset.
    g_atv.goodCounter = 300;
    g_atv.strongCounter = 300;
    g_atv.goodFlag = 0;
    g_atv.strongFlag = 0;
    g_atv.deviation = 0;
    g_atv.detectionDone = 0;
    Audio_AtvClearIfdFlag();
    Audio_AtvNicamReset();
    Audio_AtvSetRateCode(g_atvConfig.rateNone);
    g_atv.sapActive = 0;
}

// Resets the software's view, requested and current both NONE with phase 1, along with levels and
// rate. Unlike Audio_AtvResetDetection it does not write the standard register.
void Audio_AtvResetStandard()
{
    Audio_AtvClearStatus();
    g_atv.phase = 1;
    g_atv.requested = ATV_STD_NONE;
    g_atv.scanRestart = 0;
    g_atv.current = ATV_STD_NONE;
    Audio_AtvSetChannelLevels();
    Audio_AtvSetRateCode(g_atvConfig.rateNone);
    Audio_AtvClearIfdFlag();
}

void Audio_AtvChangeStandard(int32_t code)
{
    printf("[AUDIO][ATV] change sound std(%x)\n", uint32_t(code));
    // The flag and the output select are reset even for NONE, which then returns with the phase
    // and the standard register untouched.
    Audio_AtvClearIfdFlag();
    Audio_AtvResetOutputSelect();
    if (code == ATV_STD_NONE)
        return;
    Audio_AtvSetupDemodulator(code);
    Audio_AtvSetupDetectPhase(code);
    // Starts A2 on select 2 or 0; the choice within a dual programme is left to Audio_AtvApplyA2.
    uint32_t a2Select = g_atv.a2On != 0 ? 2 : 0;
    switch (code) {
    case ATV_STD_MN_MONO:
        mn_mono_setup();
        Audio_AtvSetSoundSelect(0);
        atv_set_clock(0);
        break;
    case ATV_STD_MN_BTSC:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(2);
        Audio_AtvSetRateCode(g_atvConfig.rateBtsc);
        atv_set_clock(0);
        break;
    case ATV_STD_MN_A2:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(a2Select);
        Audio_AtvSetRateCode(g_atvConfig.rateMnA2);
        atv_set_clock(0);
        break;
    case ATV_STD_MN_FM2:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(0);
        Audio_AtvSetRateCode(g_atvConfig.rateMnFm2);
        atv_set_clock(0);
        break;
    case ATV_STD_BG_MONO:
    case ATV_STD_DK_MONO:
    case ATV_STD_I_MONO:
        Audio_AtvSetDeviation(code, atv_mono_deviation());
        Audio_AtvSetSoundSelect(0);
        // Reads the kind that the deviation call two lines up has just stored.
        mono_rate_and_clock(g_atv.deviation);
        break;
    case ATV_STD_BG_A2:
    case ATV_STD_DK_A2_DK1:
    case ATV_STD_DK_A2_DK2:
    case ATV_STD_DK_A2_DK3:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(a2Select);
        atv_set_clock(0);
        Audio_AtvSetRateCode(g_atvConfig.rateA2);
        break;
    case ATV_STD_BG_NICAM:
    case ATV_STD_DK_NICAM:
    case ATV_STD_L_NICAM:
    case ATV_STD_I_NICAM:
        Audio_AtvSetDeviation(code, atv_nicam_fm_deviation());
        // NICAM starts on its analogue FM carrier, at select 0, until Audio_AtvUseDigitalPath is
        // called.
        Audio_AtvUseAnalogPath();
        break;
    case ATV_STD_L_MONO:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(0);
        Audio_AtvSetRateCode(g_atvConfig.rateLMono);
        atv_set_clock(0);
        break;
    default:
        Audio_AtvSetDeviation(code, 0);
        Audio_AtvSetSoundSelect(0);
        Audio_AtvSetRateCode(g_atvConfig.rateNone);
        atv_set_clock(0);
        break;
    }
    g_atv.phase = 0;
    // Written last, when the set-up for the code is in place. g_atv.current is not changed here.
    reg_set(ATV_REG_STANDARD, kAtvStdSet, uint32_t(code));
}

void Audio_AtvUseAnalogPath()
{
    // The rate table runs the other way round from the mono one: kind 2 takes entry 0 and kind 1
    // takes entry 1.
    if (g_atv.deviation == 2) {
        atv_set_clock(10);
        Audio_AtvSetRateCode(g_atvConfig.rateNicamFm[0]);
    } else if (g_atv.deviation == 1) {
        atv_set_clock(10);
        Audio_AtvSetRateCode(g_atvConfig.rateNicamFm[1]);
    } else {
        atv_set_clock(0);
        Audio_AtvSetRateCode(g_atvConfig.rateNicamFm[2]);
    }
    Audio_AtvSetSoundSelect(0);
}

// The select field that plays the choice of a dual programme: A, B or both.
static uint32_t dual_select(int32_t choice) { return choice == 1 ? 3 : choice == 2 ? 1 : 2; }

void Audio_AtvUseDigitalPath()
{
    // Reads the stored NICAM choice, so calling this again after a new selection applies it. Rate
    // code 0 and clock 9 belong to this path; Audio_AtvUseAnalogPath undoes both.
    Audio_AtvSetSoundSelect(dual_select(g_atv.nicamChoice));
    Audio_AtvSetRateCode(0);
    atv_set_clock(9);
}

void Audio_AtvResetMonoDeviation(int32_t code, int32_t level)
{
    // Acts just for codes 4, 7 and 14 at level 0, and leaves them as a set-up with deviation kind
    // 0 would.
    if ((code != ATV_STD_BG_MONO && code != ATV_STD_DK_MONO && code != ATV_STD_I_MONO) || level != 0)
        return;
    Audio_AtvSetDeviation(code, 0);
    Audio_AtvSetRateCode(g_atvConfig.rateMonoNormal);
    atv_set_clock(0);
}

void Audio_AtvApplyBtsc(int32_t state)
{
    // Output, select and standard are prepared in local copies and written at the end. The helpers
    // below write the select register themselves, but the final write replaces it, so a case that
    // wants a given select must also put it into ctrl.
    uint32_t out = kAtvOutBoth.put(IoReg_Read32(ATV_REG_OUTPUT), 0x1);
    uint32_t ctrl = IoReg_Read32(ATV_REG_CTRL);
    uint32_t std = kAtvStdSet.put(IoReg_Read32(ATV_REG_STANDARD), 1);
    g_atv.sapActive = 0;
    // The drop to FM mono needs both the configuration flag and an explicit request for BTSC.
    const bool fallback = (g_atvConfig.flags & ATV_CFG_BTSC_FM_FALLBACK) != 0 && g_atv.requested == ATV_STD_MN_BTSC;

    auto btsc_path = [] {
        Audio_AtvSetDeviation(ATV_STD_MN_BTSC, 0);
        Audio_AtvSetSoundSelect(2);
        Audio_AtvSetRateCode(g_atvConfig.rateBtsc);
    };
    // Without the stereo selection the main programme plays on both channels.
    auto stereo_output = [&] {
        ctrl = kAtvSelect.put(ctrl, 2);
        if (g_atv.btscStereo == 0) {
            // Replaces the prepared value 0x1 by 2 in both fields, the pattern
            // Audio_AtvGetSoundInfo reports as output 0.
            out = IoReg_Read32(ATV_REG_OUTPUT);
            if (kAtvOutA.get(out) != 2 || kAtvOutB.get(out) != 2)
                out = kAtvOutB.put(kAtvOutA.put(out, 2), 2);
        }
    };
    auto fm_fallback = [&] {
        mn_mono_setup();
        atv_set_clock(0);
        // The hardware is told standard 0 instead of the 1 prepared above, matching the mono
        // set-up.
        std = kAtvStdSet.put(std, 0);
    };

    switch (state) {
    case 1:
        btsc_path();
        atv_set_clock(0);
        stereo_output();
        break;
    case 3:
        // State 3 offers SAP but no stereo. Without the SAP selection the main programme plays at
        // select 2, after the FM fallback if that applies.
        if (g_atv.btscSap == 0) {
            if (fallback)
                fm_fallback();
            ctrl = kAtvSelect.put(ctrl, 2);
        } else {
            ctrl = kAtvSelect.put(ctrl, 3);
            btsc_path();
            atv_set_clock(0);
            g_atv.sapActive = 1;
        }
        break;
    case 4:
        btsc_path();
        // With stereo and SAP both on air, SAP wins if selected: selection 2 leads to select 3 and
        // sapActive 1, which the status reports as output 5.
        if (g_atv.btscSap == 0) {
            stereo_output();
        } else {
            ctrl = kAtvSelect.put(ctrl, 3);
            g_atv.sapActive = 1;
        }
        atv_set_clock(0);
        break;
    case 2:
        break;
    default:
        if (fallback)
            fm_fallback();
        break;
    }
    // Detected states 1, 3 and 4 become output modes 1, 2 and 3; any other state gives 0.
    uint32_t mode = state == 1 ? 1 : state == 3 ? 2 : state == 4 ? 3 : 0;
    IoReg_Write32(ATV_REG_A2_OUT, kAtvOutMode.put(IoReg_Read32(ATV_REG_A2_OUT), mode));
    IoReg_Write32(ATV_REG_STANDARD, std);
    IoReg_Write32(ATV_REG_OUTPUT, out);
    IoReg_Write32(ATV_REG_CTRL, ctrl);
}

void Audio_AtvApplyA2(int32_t mode)
{
    uint32_t ctrl = IoReg_Read32(ATV_REG_CTRL);
    if (mode == 1) {
        // In stereo a non-zero select is kept, so an A2 sound that is already routed is not
        // switched again; just select 0 is raised to 2.
        if (g_atv.a2On == 0)
            ctrl = kAtvSelect.put(ctrl, 0);
        else if (kAtvSelect.get(ctrl) == 0)
            ctrl = kAtvSelect.put(ctrl, 2);
    } else if (mode == 2) {
        ctrl = kAtvSelect.put(ctrl, dual_select(g_atv.a2Choice));
    }
    // Modes other than 1 and 2 get output mode 0 and keep their select field.
    uint32_t out = mode == 1 ? 1 : mode == 2 ? 2 : 0;
    IoReg_Write32(ATV_REG_A2_OUT, kAtvOutMode.put(IoReg_Read32(ATV_REG_A2_OUT), out));
    IoReg_Write32(ATV_REG_CTRL, ctrl);
}
