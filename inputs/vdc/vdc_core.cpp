// Decoder core: status questions, colour standard and the voted video mode,
// field rate, sync loops, interrupts, ADC power, DCTIeh presets and the three
// reset sequences.
#include <cstdio>
#include <cstring>

#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"
#include "platform/dtg_regs.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"

using namespace vdc;

namespace {

// For this source drvif_vdc_detect_mode votes on the other standard field of the mode register
// unless the scan flag is 1.
constexpr uint8_t kSrcTv = 1;

// Module state.
uint8_t g_detected_mode = 0;
// Result of the previous detection, which drvif_vdc_check_mode_change compares with the next one
// to require two equal answers in a row.
uint8_t g_pre_mode = 17;
// Written with each mode decision; non-zero selects the 858-by-240 timing row, zero the 864-by-288
// one. If a vote is undecided it keeps its last value.
uint32_t g_family525 = 0;
uint8_t g_scan_flag = 0;
uint8_t g_vloop = 7;
// Field length that goes with the standard, 263 or 313, as chosen by drvif_vdc_set_mode;
// drvif_vdc_set_field_lines stores any value without a check.
uint16_t g_field_lines = 263;
uint8_t g_dctieh_type = 0;
// The clamp delay asked of the decoder: 0 while it is off.
uint8_t g_clamp_delay = 0;

// Nominal capture timing per line family: H total, H start, H width, V start,
// V height.
constexpr uint16_t kTiming[2][5] = {{864, 0, 720, 0, 288}, {858, 0, 720, 0, 240}};

// How a status type reads its register.
enum class Read : uint8_t { Field, Any, All, Match, Whole, Last3 };
// Describes how to sample one status: which bits, how many reads, the pause between them and how
// the reads combine. Field and Whole take a single read; Match rows always compare twice, whatever
// their read count.
struct StatusRow {
    uint32_t reg;
    uint8_t hi, lo;
    uint8_t reads;
    uint8_t gap_ms;
    Read kind;
    uint8_t match;  // Match: the value of bits hi:lo
};
// Indexed directly by the status type, so the row order has to follow the VDC_STATUS_ constants.
constexpr StatusRow kStatus[28] = {
    {VDC_VIDEO_STATUS_REG1_VADDR, 7, 5, 1, 0, Read::Field, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 4, 4, 2, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 3, 3, 4, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 2, 2, 4, 10, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 1, 1, 4, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 0, 0, 4, 10, Read::All, 0},
    {VDC_VIDEO_STATUS_REG1_VADDR, 2, 0, 2, 10, Read::Match, 6},
    {VDC_VIDEO_STATUS_REG1_VADDR, 3, 0, 2, 10, Read::Match, 0xe},
    {VDC_VIDEO_STATUS_REG1_VADDR, 31, 0, 1, 0, Read::Whole, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 8, 8, 1, 0, Read::Field, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 7, 7, 3, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 6, 6, 3, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 5, 5, 2, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 4, 4, 3, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 3, 3, 3, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 2, 2, 2, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 1, 1, 2, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 0, 0, 3, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG2_VADDR, 31, 0, 1, 0, Read::Whole, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 7, 7, 2, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 6, 6, 2, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 5, 5, 2, 0, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 4, 4, 5, 0, Read::Last3, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 3, 3, 1, 0, Read::Field, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 2, 2, 1, 0, Read::Field, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 1, 1, 2, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 0, 0, 2, 5, Read::Any, 0},
    {VDC_VIDEO_STATUS_REG3_VADDR, 31, 0, 1, 0, Read::Whole, 0},
};

// The colour-transient presets: ten one-byte records for 0xb8019624-0xb8019648.
constexpr uint8_t kDctiehValues[8][10] = {
    {0x01, 0x6a, 0x0e, 0x95, 0x00, 0x00, 0x0f, 0xca, 0x00, 0x00},
    {0x00, 0xde, 0x0e, 0x44, 0x00, 0xdc, 0x0f, 0x67, 0x00, 0x5f},
    {0x01, 0x88, 0x0e, 0x76, 0x00, 0x00, 0x00, 0xd9, 0x00, 0x00},
    {0x00, 0xd1, 0x0e, 0x5e, 0x00, 0xd1, 0x00, 0x83, 0x00, 0x5d},
    {0x01, 0x74, 0x0e, 0x8a, 0x00, 0x00, 0x0f, 0x80, 0x00, 0x00},
    {0x00, 0xd3, 0x0e, 0x5a, 0x00, 0xd3, 0x00, 0x00, 0x00, 0x59},
    {0x01, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0xa0, 0x03, 0x7d},
    {0x00, 0xec, 0x0e, 0x27, 0x00, 0xec, 0x01, 0x01, 0x00, 0x6e},
};
constexpr uint8_t kDctiehFirstLow = 0x24;  // 0xb8019624

// The presets in byte-coded form, built once from the value table.
struct DctiehTables {
    // Ten records of four bytes plus the terminator, 41 bytes per preset.
    uint8_t bytes[8][10 * 4 + 1];
    DctiehTables() : bytes{}
    {
        for (int t = 0; t < 8; ++t) {
            for (int r = 0; r < 10; ++r) {
                uint8_t* rec = &bytes[t][r * 4];
                rec[0] = 4;
                rec[1] = 0x96;
                // Registers are four bytes apart: record 0 goes to low byte 0x24 and record 9 to
                // 0x24 + 36 = 0x48. The sum stays within one byte, so the high byte is the same
                // throughout.
                rec[2] = uint8_t(kDctiehFirstLow + r * 4);
                rec[3] = kDctiehValues[t][r];
            }
            bytes[t][40] = 0;
        }
    }
};
const DctiehTables kDctieh;

// One row of the mode decision's programming.
struct Decision {
    uint8_t mode;
    uint8_t r91d4_op;
    uint8_t r9140, r9144;
    uint8_t family525;
};
// Row n belongs to voted standard n and reports mode 16 + n; detection indexes it with the winning
// vote. Rows 0, 1, 4 and 5 form the 525-line family.
constexpr Decision kDecisions[8] = {
    {16, 4, 34, 97, 1}, {17, 4, 34, 97, 1}, {18, 4, 42, 193, 0}, {19, 3, 39, 193, 0},
    {20, 4, 34, 97, 1}, {21, 4, 34, 97, 1}, {22, 3, 39, 193, 0}, {23, 4, 42, 193, 0},
};
// Used when there is no signal. It clears the 525-line family, so timing queries then answer with
// the 864 row.
constexpr Decision kNone = {VDC_MODE_NONE, 3, 39, 193, 0};
// Majority order of the vote.
constexpr uint8_t kVoteOrder[8] = {0, 1, 4, 5, 6, 3, 7, 2};

// Keeps the scaler's mode info and its current display mode in step; both are updated for every
// outcome of the mode check.
void publish(uint8_t mode)
{
    Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, mode);
    Scaler_SetCurDispModeCurr(mode);
}

}  // namespace

// ---- status and measurement ----

uint32_t drvif_vdc_get_status(uint32_t type)
{
    // An unknown type gives 255, which a caller testing for non-zero takes as true.
    if (type >= 28)
        return 255;
    const StatusRow& row = kStatus[type];
    if (row.kind == Read::Whole)
        return IoReg_Read32(row.reg);
    // Needs the pattern twice with a pause between. The result is 0 if the first read fails, 1 if
    // both match and 255 if only the first did, so a non-zero test also accepts an unstable match.
    if (row.kind == Read::Match) {
        if (reg_get(reg_field(row.reg, row.hi, row.lo)) != row.match)
            return 0;
        Vl_Sleep(row.gap_ms);
        return reg_get(reg_field(row.reg, row.hi, row.lo)) == row.match ? 1 : 255;
    }
    uint32_t any = 0, all = 1;
    // All reads are taken even when the answer is already known, so the call sleeps (reads - 1)
    // times the gap: four reads 10 ms apart block for 30 ms.
    for (unsigned i = 0; i < row.reads; ++i) {
        if (i != 0 && row.gap_ms != 0)
            Vl_Sleep(row.gap_ms);
        const uint32_t v = reg_get(reg_field(row.reg, row.hi, row.lo));
        if (row.kind == Read::Field)
            return v;
        // The first two of the five reads are thrown away; only the later three can raise the
        // result.
        if (row.kind == Read::Last3 && i < 2)
            continue;
        any |= v != 0 ? 1u : 0u;
        all &= v != 0 ? 1u : 0u;
    }
    return row.kind == Read::All ? all : any;
}

uint8_t drvif_vdc_is_locked()
{
    return drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) == 0 && drvif_vdc_get_status(VDC_STATUS_HV_LOCK) != 0 ? 1 : 0;
}

// Both fields are three bits wide, so the result is always 0-7. Zero reads bits 6:4 and any other
// argument bits 2:0.
uint8_t drvif_vdc_get_mode(uint32_t which)
{
    return uint8_t(which != 0 ? reg_get(reg_field(kModeStatus, 2, 0)) : reg_get(reg_field(kModeStatus, 6, 4)));
}

// Takes the peak of ten back-to-back reads, so one high reading is enough to raise the level.
uint8_t drvif_vdc_get_noise_level()
{
    uint8_t level = 0;
    for (int i = 0; i < 10; ++i) {
        const uint8_t v = uint8_t(reg_get(reg_field(kNoiseStatus, 7, 0)));
        if (v > level)
            level = v;
    }
    return level;
}

// The comparison is strict: with a threshold of 255, the value drvif_vdc_reset asks for, an
// eight-bit level can never count as noisy.
uint8_t drvif_vdc_is_noisy() { return reg_get(reg_field(kR9014, 7, 0)) < drvif_vdc_get_noise_level() ? 1 : 0; }

uint32_t drvif_vdc_get_burst_flag(uint32_t type)
{
    // Types 0 to 2 return a single bit, 3 the whole byte and anything higher 0.
    if (type <= 2)
        return reg_get(reg_field(kBurstFlags, type, type));
    return type == 3 ? reg_get(reg_field(kBurstFlags, 7, 0)) : 0;
}

uint32_t drvif_vdc_get_flag(uint32_t type)
{
    struct FlagRow {
        uint32_t reg;
        uint8_t hi, lo;
    };
    static constexpr FlagRow kFlags[10] = {
        {kR9000, 7, 7}, {kR9000, 6, 5}, {kR9000, 4, 4}, {kR9000, 3, 1}, {kR9000, 7, 0},
        {kR9004, 7, 7}, {kR9004, 6, 6}, {kR9004, 5, 5}, {kR9004, 0, 0}, {kR9004, 7, 0},
    };
    if (type >= 10)
        return 255;
    return reg_get(reg_field(kFlags[type].reg, kFlags[type].hi, kFlags[type].lo));
}

// Accepts two line counters only if they agree to within one line and their sum is plausible, then
// compares the larger with the window of the detected standard. Readings of 262 and 263 give a sum
// of 525 and a count of 263, inside 247-281.
uint8_t drvif_vdc_check_vlines(uint16_t* count)
{
    const uint16_t a = drvif_vdc_get_vline1();
    const uint16_t b = drvif_vdc_get_vline2();
    const int diff = a > b ? a - b : b - a;
    const int sum = a + b;
    // On rejection neither the caller's count nor the flag register is touched.
    if (diff >= 2 || sum < 425 || sum > 725)
        return 0;
    const uint8_t detected = drvif_vdc_get_mode(1);
    const bool ntsc = detected == VDC_NTSC || detected == VDC_PAL_M;
    const uint16_t low = ntsc ? 247 : 298, high = ntsc ? 281 : 332;
    const uint16_t lines = a > b ? a : b;
    if (count != nullptr)
        *count = lines;
    const bool flagged = reg_get(reg_field(kVlineFlag, 7, 7)) != 0;
    // A count outside the window sets bit 7 of the flag register but the function still returns 1.
    // The register is written only when the bit has to change.
    if (lines < low || lines > high) {
        if (!flagged)
            update(kVlineFlag, 0, 0x80);
    } else if (flagged) {
        update(kVlineFlag, 0x80, 0);
    }
    return 1;
}

uint16_t drvif_vdc_get_timing_param(int32_t index)
{
    // The index runs from 0 to 4 in the column order of kTiming; anything else yields 0, as do the
    // H start and V start columns themselves.
    if (index < 0 || index > 4)
        return 0;
    return kTiming[g_family525 != 0 ? 1 : 0][index];
}

uint8_t drvif_vdc_get_detected_mode() { return g_detected_mode; }
uint8_t drvif_vdc_set_detected_mode(uint8_t mode) { return g_detected_mode = mode; }
uint8_t drvif_vdc_get_pre_mode() { return g_pre_mode; }
uint32_t drvif_vdc_is_525_family() { return g_family525; }
uint8_t drvif_vdc_set_field_lines(uint16_t lines)
{
    g_field_lines = lines;
    return 1;
}
uint16_t drvif_vdc_get_field_lines() { return g_field_lines; }
void drvif_vdc_set_scan_flag(uint8_t flag) { g_scan_flag = flag; }
uint8_t drvif_vdc_get_scan_flag() { return g_scan_flag; }
uint8_t drvif_vdc_get_vloop() { return g_vloop; }
uint8_t drvif_vdc_is_auto_mode() { return uint8_t(reg_get(reg_field(kSetMode, 7, 7))); }

// ---- standard, mode and field rate ----

void drvif_vdc_set_clamp_delay(uint8_t on, uint8_t delay) { g_clamp_delay = on != 0 ? delay : 0; }
uint8_t drvif_vdc_get_clamp_delay() { return g_clamp_delay; }

// Programs the standard, then the matching setup bits, field length and levels. Only the low
// nibble of the argument counts. A fixed standard also clears bit 7, which drvif_vdc_is_auto_mode
// reads.
void drvif_vdc_set_mode(uint8_t standard)
{
    const uint8_t m = standard & 0xf;
    if (m == VDC_AUTO)
        update(kSetMode, 0, 0x80);
    else
        update(kSetMode, 0x87, m & 7u);
    update(kSetMode2, 0xff, 0);

    switch (m) {
    case 0:
    case 1:
        drvif_vdc_set_standard_setup(0);
        g_field_lines = 263;
        puts("[VDC] set NTSC / PALM");
        break;
    case 2:
    case 3:
    case 6:
    case 7:
        drvif_vdc_set_standard_setup(6);
        g_field_lines = 313;
        puts("[VDC] set PALI / PALN / SECAM / NTSC50");
        break;
    case 4:
        drvif_vdc_set_standard_setup(4);
        g_field_lines = 263;
        puts("[VDC] set NTSC443");
        break;
    case 5:
        drvif_vdc_set_standard_setup(5);
        g_field_lines = 263;
        puts("[VDC] set PAL60");
        break;
    default: {
        // Starts with neutral setup bits, gives the decoder 100 ms and then reads which standard
        // it found. Only NTSC443 and PAL60 need setup bits of their own, so the others keep the
        // neutral ones.
        drvif_vdc_set_standard_setup(8);
        Vl_Sleep(100);
        const uint8_t e = drvif_vdc_get_mode(1);
        if (e == VDC_NTSC443 || e == VDC_PAL60)
            drvif_vdc_set_standard_setup(e);
        g_field_lines = e == 0 || e == 1 || e == 4 || e == 5 ? 263 : 313;
        puts("[VDC] set AUTO");
        break;
    }
    }
    drvif_vdc_set_std_levels(m);
}

// Decides the mode by a vote over three samples, repeated once if they are not unanimous, and
// programs the registers that depend on it. The call blocks for at least 30 ms a pass.
uint8_t drvif_vdc_detect_mode(uint8_t source)
{
    uint8_t other = 0;
    uint8_t counts[8] = {};
    // Declared outside the loops: a sample taken without a signal repeats the previous one, or 0
    // at the start. The signal check after the vote overrides such a result.
    uint8_t sample = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass votes on its own three samples; those of the first are dropped.
        memset(counts, 0, sizeof counts);
        for (int k = 0; k < 3; ++k) {
            Vl_Sleep(10);
            if (drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) == 0) {
                if (source == kSrcTv && g_scan_flag != 1) {
                    sample = drvif_vdc_get_mode(0);
                } else {
                    sample = drvif_vdc_get_mode(1);
                    // When both status bits agree on SECAM with 625 lines, they overrule the
                    // standard field.
                    if (drvif_vdc_get_status(VDC_STATUS_SECAM) != 0 && drvif_vdc_get_status(VDC_STATUS_625) != 0)
                        sample = VDC_SECAM;
                }
            }
            if (sample <= 7)
                ++counts[sample];
            else
                ++other;
        }
        bool full = false;
        for (uint8_t c : counts)
            full = full || c == 3;
        if (full)
            break;
        puts("[VDC mode] =================================================");
    }

    int decision = -1;
    if (other >= 2) {
        decision = VDC_MODE_NONE;
    } else {
        // Two of three votes suffice: samples 0, 0 and 6 elect 0, which reports mode 16.
        for (uint8_t s : kVoteOrder)
            if (counts[s] >= 2) {
                decision = s;
                break;
            }
    }
    // Three different samples give no majority; the previous mode, its registers and the line
    // family all stay as they were.
    if (decision < 0)
        return g_detected_mode;
    if (drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) != 0)
        decision = VDC_MODE_NONE;

    const Decision& d = decision == VDC_MODE_NONE ? kNone : kDecisions[decision];
    g_detected_mode = d.mode;
    // Either flag turns the reported mode into 16, while the registers below are still programmed
    // from the row that was voted.
    if (decision == VDC_NTSC443 &&
        (drvif_vdc_get_status(VDC_STATUS_FLAG358) != 0 || drvif_vdc_get_status(VDC_STATUS_FLAG358B) != 0))
        g_detected_mode = 16;
    drvif_vdc_set_r91d4_bit(d.r91d4_op);
    drvif_vdc_set_r9140_9144(d.r9140, d.r9144);
    g_family525 = d.family525;
    return g_detected_mode;
}

// Runs up to three detections and returns 1 as soon as two in a row agree. The latest mode is
// published either way, so a return of 0 means it is unconfirmed, or that lock was lost and
// VDC_MODE_NONE was published.
uint8_t drvif_vdc_check_mode_change(uint8_t source)
{
    bool first = true;
    while (drvif_vdc_get_status(VDC_STATUS_HV_LOCK) != 0) {
        if (CTVGetModeIndex() == 89)
            drvif_vdc_set_field_mode(0);
        uint8_t mode = drvif_vdc_detect_mode(source);
        printf("[VDC] VDC exist, mode : %x\n", g_detected_mode);
        if (first) {
            g_pre_mode = mode;
            first = false;
            // Going back to the loop head tests the lock again before the second detection.
            continue;
        }
        if (g_pre_mode == mode) {
            publish(mode);
            return 1;
        }
        g_pre_mode = mode;
        mode = drvif_vdc_detect_mode(source);
        if (g_pre_mode == mode) {
            publish(mode);
            return 1;
        }
        publish(mode);
        printf("[VDC] --False 1 -- pre_mode=%x, cur_mode=%x\n", g_pre_mode, g_detected_mode);
        return 0;
    }
    publish(VDC_MODE_NONE);
    return 0;
}

// Mode 0 undoes everything, 1 sets bit 3 of kR91d4 with the 9094 mode at 1, and 2 adds bit 4 of
// kR9000. Other non-zero values behave like 1.
void drvif_vdc_set_field_mode(uint32_t mode)
{
    if (mode == 0) {
        drvif_vdc_set_9094_mode(0);
        update(kR91d4, 1u << 3, 0);
        update(kR9000, 1u << 4, 0);
        return;
    }
    update(kR91d4, 0, 1u << 3);
    drvif_vdc_set_9094_mode(1);
    if (mode == 2)
        update(kR9000, 0, 1u << 4);
    else
        update(kR9000, 1u << 4, 0);
}

void drvif_vdc_set_standard_setup(uint8_t standard)
{
    // Shifted into bits 3:1, 5 becomes 0x0A and 7 becomes 0x0E. Bit 5 of kR91d4 follows: set for
    // these two standards, cleared for the rest.
    const uint32_t setup = standard == VDC_NTSC443 ? 5 : standard == VDC_PAL60 ? 7 : 0;
    write(reg_field(kR9000, 3, 1), setup);
    if (setup != 0)
        update(kR91d4, 0, 1u << 5);
    else
        update(kR91d4, 1u << 5, 0);
}

// Only SECAM gets the higher pair, 80 and 100; every other argument gives 50 and 70.
void drvif_vdc_set_std_levels(uint8_t standard)
{
    const bool secam = standard == VDC_SECAM;
    write(reg_field(kR9130, 7, 0), secam ? 80 : 50);
    write(reg_field(kR9134, 7, 0), secam ? 100 : 70);
}

void drvif_vdc_secam_adjust()
{
    if (drvif_vdc_get_mode(0) == VDC_SECAM) {
        drvif_vdc_set_std_levels(VDC_SECAM);
        // SECAM with a burst magnitude of 5 or less falls through to the end and gets 9094 mode 0,
        // like the other standards. The mode is written only if it differs from the present one.
        if (drvif_vdc_get_burst_mag() > 5) {
            if (drvif_vdc_get_9094_mode() != 2)
                drvif_vdc_set_9094_mode(2);
            return;
        }
    } else {
        drvif_vdc_set_std_levels(VDC_AUTO);
    }
    if (drvif_vdc_get_9094_mode() != 0)
        drvif_vdc_set_9094_mode(0);
}

void drvif_vdc_prefer_secam(uint32_t secam)
{
    if (secam == 1) {
        drvif_vdc_set_r9188(0);
        puts("[VDC] Prefer SECAM ");
        IoReg_Write32(kPreference, 4);
    } else {
        drvif_vdc_set_r9188(18);
        puts("[VDC] Prefer default ");
        IoReg_Write32(kPreference, 11);
    }
}

// drvif_vdc_set_mode finishes by writing the SECAM levels 80 and 100. The levels call after it
// puts 50 and 70 back, so the order matters.
void drvif_vdc_force_secam()
{
    drvif_vdc_prefer_secam(1);
    drvif_vdc_set_mode(VDC_SECAM);
    drvif_vdc_set_std_levels(VDC_PAL);
    drvif_vdc_set_r90a4();
}

// ---- sync loops, interrupts and controls ----

void drvif_vdc_set_hstate(uint8_t state)
{
    if (factory_lock == 1)
        return;
    // Bit 4 of the state moves to bit 5 of the register: state 0x15 is stored as 0x25. The getter
    // reverses this, and the other register bits are kept.
    update(kR90b0, 0x27, (state & 7u) | ((state & 0x10) != 0 ? 0x20u : 0));
    printf("[VDC] Set_Hstate : %x\n", state);
}

uint8_t drvif_vdc_get_hstate()
{
    const uint32_t v = IoReg_Read32(kR90b0);
    return uint8_t(((v & 0x20) != 0 ? 0x10 : 0) | (v & 7));
}

void drvif_vdc_set_cstate(uint8_t state)
{
    if (factory_lock == 1)
        return;
    // The low three bits move up one place and bit 4 lands in bit 0: state 0x13 is stored as 7,
    // state 3 as 6.
    update(kR90a0, 0xf, ((state & 7u) << 1) | ((state >> 4) & 1u));
}

uint8_t drvif_vdc_get_cstate()
{
    const uint32_t v = IoReg_Read32(kR90a0);
    return uint8_t(((v & 1) != 0 ? 0x10 : 0) | ((v >> 1) & 7));
}

void drvif_vdc_set_vsync_cntl_mode(uint8_t mode)
{
    write(reg_field(kR9158, 7, 6), mode & 3u);
    printf("[VDC] Vsync_Cntl_Mode : %x\n", mode);
}

uint8_t drvif_vdc_get_vsync_cntl_mode() { return uint8_t(reg_get(reg_field(kR9158, 7, 6))); }

void drvif_vdc_set_vloop(uint8_t type)
{
    struct VloopRow {
        uint8_t r915c, r9160, r9164, r9510_b3;
    };
    static constexpr VloopRow kRows[9] = {
        {2, 4, 0x20, 0},    {1, 4, 0x20, 1},    {0, 4, 0x20, 1},    {2, 0x10, 0x40, 1}, {1, 0x10, 0x40, 1},
        {0, 0x10, 0x40, 1}, {0, 1, 0x02, 0},    {2, 4, 0x20, 0},    {0, 0x10, 0x40, 1},
    };
    // Recorded before the range check, so the getter can return a type of 9 or more for which no
    // register was written.
    g_vloop = type;
    if (type >= 9)
        return;
    const VloopRow& r = kRows[type];
    write(reg_field(kR915c, 1, 0), r.r915c);
    write(reg_field(kR9160, 6, 0), r.r9160);
    write(reg_field(kR9164, 7, 0), r.r9164);
    write(reg_field(kR9510, 3, 3), r.r9510_b3);
}

// Operations come in pairs, even to set a bit and odd to clear it, counting down from the top bit.
// Operation 5 clears bit 7 - 2 = 5 of kR975c; operation 18 sets bit 5 - 1 = 4 of kR9760. From 28
// on nothing happens.
void drvif_vdc_set_interrupt(uint32_t op)
{
    uint32_t reg, bit;
    if (op < 16) {
        reg = kR975c;
        bit = 7 - op / 2;
    } else if (op < 28) {
        reg = kR9760;
        bit = 5 - (op - 16) / 2;
    } else {
        return;
    }
    if (op % 2 == 0)
        update(reg, 0, 1u << bit);
    else
        update(reg, 1u << bit, 0);
}

void drvif_vdc_set_adc_power(uint8_t on)
{
    constexpr uint32_t kPowerBits = 0x14e;
    // Switching off leaves the bits alone while the sub display still uses
    // the ADC.
    if (on == 1)
        update(kAdcPower, 0, kPowerBits);
    else if ((IoReg_Read32(dtg_reg::kSubEnable) & dtg_reg::kSubDisplayEnable) == 0)
        update(kAdcPower, kPowerBits, 0);
    else
        rewrite(kAdcPower);
}

void drvif_vdc_set_agc_mode(uint8_t mode) { write(reg_field(kR9044, 5, 4), mode & 3u); }

void drvif_vdc_set_dcti(uint8_t on)
{
    write(reg_field(kR9600, 0, 0), on & 1u);
    printf("[VDC] DCTI : %x\n", on);
}

void drvif_vdc_set_tv_dctieh(uint8_t on)
{
    write(reg_field(kTvDctieh, 0, 0), on & 1u);
    printf("[VDC] TV DCTIeh : %x\n", on);
}

void drvif_vdc_load_dctieh_table(uint8_t type)
{
    g_dctieh_type = type;
    // Types 1 to 8 load a preset but leave the switch alone, so a caller that wants it active
    // enables it afterwards. Any other type switches it off.
    if (type >= 1 && type <= 8)
        drvif_vdc_load_reg_table(kDctieh.bytes[type - 1]);
    else
        drvif_vdc_set_tv_dctieh(0);
}

uint8_t drvif_vdc_get_dctieh_table() { return g_dctieh_type; }

// Walks records made of a total length, a two-byte offset and data bytes, until a length of zero.
// Each data byte goes out as a full 32-bit write, so the upper bits of the register become 0.
void drvif_vdc_load_reg_table(const uint8_t* table)
{
    while (table[0] != 0) {
        const uint8_t length = table[0];
        const uint32_t addr = kTableBase + (uint32_t(table[1]) << 8 | table[2]);
        // The length counts its three header bytes: 4 means one register, 6 would fill three
        // consecutive ones.
        for (unsigned i = 3; i < length; ++i)
            IoReg_Write32(addr + 4 * (i - 3), table[i]);
        table += length;
    }
}

// Operations 4 to 6 write the same values as drvif_vdc_set_standard_setup but leave bit 5 of
// kR91d4 alone. Numbers outside 2 to 11 are ignored.
void drvif_vdc_set_ctrl_op(uint32_t op)
{
    switch (op) {
    case 2:
        if (reg_get(reg_field(kR9000, 4, 4)) == 0)
            update(kR9000, 0, 1u << 4);
        break;
    case 3:
        if (reg_get(reg_field(kR9000, 4, 4)) != 0)
            update(kR9000, 1u << 4, 0);
        break;
    case 4: write(reg_field(kR9000, 3, 1), 0); break;
    case 5: write(reg_field(kR9000, 3, 1), 5); break;
    case 6: write(reg_field(kR9000, 3, 1), 7); break;
    case 7: write(reg_field(kR9004, 6, 5), 0); break;
    case 8: write(reg_field(kR9004, 6, 5), 2); break;
    case 9: write(reg_field(kR9004, 6, 5), 1); break;
    case 10: write(reg_field(kR9004, 0, 0), 1); break;
    case 11: write(reg_field(kR9004, 0, 0), 0); break;
    default: break;
    }
}

void drvif_vdc_pulse_r94d4_b7()
{
    // Both writes come from this single read, so a change made to the register during the 300 ms
    // wait is overwritten. The bit ends up set whatever it was before.
    const uint32_t v = IoReg_Read32(kR94d4);
    IoReg_Write32(kR94d4, v & ~0x80u);
    Vl_Sleep(300);
    IoReg_Write32(kR94d4, v | 0x80u);
}

void drvif_vdc_pulse_mode_b3()
{
    const uint32_t v = IoReg_Read32(kSetMode);
    IoReg_Write32(kSetMode, v | 0x8u);
    Vl_Sleep(50);
    IoReg_Write32(kSetMode, v & ~0x8u);
}

uint8_t drvif_vdc_placeholder_echo(uint8_t value) { return value; }
uint8_t drvif_vdc_placeholder_zero(uint8_t, uint8_t) { return 0; }

// ---- resets ----

void drvif_vdc_tv_reset_reg()
{
    puts("[VDC] TV Reset reg.");
    tv_noise_cache = 255;
    // This call and the next have no effect while the factory lock is on.
    drvif_vdc_set_hstate(5);
    drvif_vdc_set_cstate(3);
    drvif_vdc_set_vloop(7);
    drvif_vdc_set_vsync_cntl_mode(0);
    drvif_vdc_set_r9220_group(1);
    update(kR9340, 1u << 4, 0);
    drvif_vdc_prefer_secam(0);
    write(reg_field(kR9658, 7, 0), 0x25);
    drvif_vdc_set_r99cc_b7(0);
    drvif_vdc_set_r9230(128);
    drvif_vdc_set_r9684_lo(2);
    drvif_vdc_set_r9688_lo(4);
}

void drvif_vdc_reset_reg()
{
    // A record of 0 matches no comb set-up, so the next decision loads its tables in full.
    Scaler_SetYcSeparationStatus(0);
    Scaler_Set3DEnable(1);
    puts("[VDC] b3DEnablable = _ENABLE.............................................");
    // Clears only the verdict; drvif_vdc_reset puts the registers that go with it back itself.
    fh_1d = 0;
    drvif_vdc_set_r91d4_bit(0);
    drvif_vdc_set_r91d4_bit(1);
    drvif_vdc_set_r99cc_b7(0);
    drvif_vdc_set_r9684_lo(8);
    drvif_vdc_set_r9688_lo(8);
    drvif_vdc_clear_fifo_status();
    drvif_vdc_set_r9230(128);
    puts("[VDC] Reset Reg");
}

void drvif_vdc_reset()
{
    drvif_vdc_set_vloop(7);
    drvif_vdc_set_vsync_cntl_mode(0);
    drvif_vdc_prefer_secam(0);
    drvif_vdc_set_hstate(5);
    drvif_vdc_set_cstate(3);

    drvif_vdc_set_r9044_b3(1);
    drvif_vdc_set_r9654_b6(1);
    // This and the next call restore two of the controls that the line-rate watchdog changes when
    // it forces 1D.
    drvif_vdc_set_r9670_b57(0);
    drvif_vdc_set_r939c_b7(0);
    drvif_vdc_set_r91d4_bit(0);
    drvif_vdc_set_r91d4_bit(1);
    drvif_vdc_set_r9074_b67(0);
    drvif_vdc_set_r99cc_b7(0);
    drvif_vdc_set_r901c_b57(2);

    // May program the 2D comb, which loads tables and records a status. The direct register writes
    // below come after it so that they have the last word.
    drvif_vdc_3d_disable();

    write(reg_field(kR972c, 7, 3), 10);
    write(reg_field(kR9048, 6, 0), 5);
    write(reg_field(kR90c8, 5, 5), 1);
    write(reg_field(kR90cc, 7, 0), 0x10);
    write(reg_field(kR90d0, 7, 0), 0x31);
    write(reg_field(kR90d4, 7, 0), 0x5a);
    write(reg_field(kR90d8, 7, 0), 0x6a);
    write(reg_field(kR918c, 0, 0), 0);
    write(reg_field(kR919c, 7, 0), 0x70);

    drvif_vdc_set_r9230(128);
    write(reg_field(kR939c, 5, 4), 0);
    write(reg_field(kR946c, 7, 7), 1);
    write(reg_field(kR9470, 7, 0), 0xae);
    drvif_vdc_set_r9220_group(0);
    update(kR90fc, 0x77, 0);
    write(reg_field(kR9890, 4, 0), 0x13);
    write(reg_field(kR98a0, 7, 0), 0x10);
    write(reg_field(kR98a8, 7, 0), 0x30);
    write(reg_field(kR9658, 7, 0), 0x25);
    write(reg_field(kR9678, 7, 0), 0x50);

    drvif_vdc_set_r9a2c_b45(1);
    drvif_vdc_set_r9a2c_b01(1);
    drvif_vdc_set_r9128(218);
    drvif_vdc_set_r9014(255);

    write(reg_field(kR90ac, 7, 0), 0xff);
    write(reg_field(kR966c, 5, 0), 0);
    write(reg_field(kR948c, 2, 0), 4);
    update(kR94c4, 0, (1u << 9) | (1u << 10));
    write(reg_field(kR99e8, 7, 0), 0);
    // Replaces bits 24:16 with 0x180 and leaves the burst flags in the low bits as read.
    update(kBurstFlags, field_mask(24, 16), (0x80u << 16) | (1u << 24));
    write(reg_field(kR9508, 3, 0), 0xf);
    write(reg_field(kR950c, 7, 0), 0x10);
    // The full clear mask makes this a plain write of 7 to the whole register.
    update(kR92e0, 0xffffffffu, 7);
    write(reg_field(kR92f0, 1, 0), 0);

    drvif_vdc_set_r92f0_b7(1);
    drvif_vdc_set_9094_mode(0);
    drvif_vdc_set_r903c_lo(0);

    factory_lock = 0;
    tv_goodsignal_count = 0;
    // Drops the status recorded by the 3D shutdown above, so the first decision after the reset
    // does not skip its set-up.
    Scaler_SetYcSeparationStatus(0);

    // The preset is loaded but left switched off; per_standard_3d turns it on for NTSC from a
    // source other than composite.
    drvif_vdc_load_dctieh_table(2);
    drvif_vdc_set_tv_dctieh(0);
    drvif_vdc_reset_reg();
    puts("[VDC] reset done");
}
