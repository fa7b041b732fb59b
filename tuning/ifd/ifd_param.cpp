// The IF demodulator parameter interface.
#include "tuning/ifd/ifd_param.h"

#include <array>

#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/ifd/ifd_tasks.h"
#include "tuning/upper_ops.h"

namespace {

// Translates between the plain values of the parameter interface and the demodulator's register
// fields. Setters write the register and, for many parameters, a copy in g_ifd_user_data; the
// copy's slot may depend on the tuned band, on ifd_drv_state.cur_standard or on the sound
// standard. The gain functions follow one of two paths by agc_type: above 3 the PGA registers,
// otherwise the IF AGC registers. Nothing here takes IfdLock itself, so a setter's register write
// and its copy are separate steps.
IFD_USER_DATA& block() { return g_ifd_user_data; }

// Packs a gain into stage fields: every 12 steps make one coarse unit, and the remainder goes into
// the low four bits. The units fill the first stage up to 2, the second up to 4, and the third
// takes the rest. Gain 131 is 10 units and 11 over, so the stages are 2, 4 and 4: 0x800 | 0x200 |
// 0x40 | 0xb = 0xa4b.
constexpr uint16_t pga_code(unsigned g)
{
    unsigned k = g / 12, f = g % 12;
    unsigned s1 = k < 2 ? k : 2;
    unsigned s2 = k - s1 < 4 ? k - s1 : 4;
    // Not capped: it fits its three bits up to gain 167, where it is 7. A higher maximum gain
    // would run into the second stage's bits.
    unsigned s3 = k - s1 - s2;
    return uint16_t(s1 << 10 | s2 << 7 | s3 << 4 | f);
}

constexpr std::array<uint16_t, IFD_PGA_GAIN_MAX + 1> make_pga_codes()
{
    std::array<uint16_t, IFD_PGA_GAIN_MAX + 1> t{};
    for (unsigned g = 0; g < t.size(); ++g)
        t[g] = pga_code(g);
    return t;
}
constexpr auto kPgaCodes = make_pga_codes();
// Checks the points where a stage begins or fills: 12 is one unit in the first stage, 36 the first
// unit in the second, 84 the first in the third.
static_assert(kPgaCodes[12] == 0x400 && kPgaCodes[36] == 0x880 && kPgaCodes[84] == 0xa10 && kPgaCodes[131] == 0xa4b,
              "PGA code rule");

// Gains above the maximum use the last entry, so any value can be passed without leaving the
// table.
uint16_t clamped_pga_code(unsigned gain) { return ifd_pga_code_table[gain > IFD_PGA_GAIN_MAX ? IFD_PGA_GAIN_MAX : gain]; }

// The band of the frequency the active tuner is tuned to; 0 without a module
// or before a tune, at most the last band.
uint8_t tuned_band()
{
    if (!drvif_ifd_tuner_ready())
        return 0;
    TUNER_MODULE* m = ifd_active_tuner();
    // Both results start at 0, so a module call that fills in nothing leads to band 0.
    uint32_t freq = 0;
    uint8_t band = 0;
    m->GetRfFreqHz(m, &freq);
    m->GetBandIndex(m, freq, &band);
    // The result indexes the per-band arrays of the parameter block, hence the cap at the last
    // band.
    return band < IFD_BANDS ? band : uint8_t(IFD_BANDS - 1);
}

// The stored per-band copy: 32 above the register value, 0 for 0.
uint16_t band_copy(uint16_t v) { return v != 0 ? uint16_t((v + 1u) * 32u) : 0; }

// Groups of cur_standard for the per-standard copies.
enum class StdGroup { G16, G20, G39, G55, Other };

// Sorts the current standard into the groups that share a slot. Anything else, including
// IFD_STANDARD_NONE, is Other, for which some setters write the register and keep no copy.
StdGroup standard_group()
{
    const uint8_t s = ifd_drv_state.cur_standard;
    if (s >= 16 && s <= 19)
        return StdGroup::G16;
    if (s >= 20 && s <= 23)
        return StdGroup::G20;
    if (s == 39)
        return StdGroup::G39;
    if (s == 55)
        return StdGroup::G55;
    return StdGroup::Other;
}

// The group-delay slot of the analogue-TV sound standard.
uint8_t group_delay_slot()
{
    // Slots by sound standard: 0-3 give slot 0, or slot 1 while the video standard is 19; 4-6 give
    // slot 2; negative and higher values give slot 3.
    AtvSoundInfo info = {};
    g_tuningAudioOps->atvGetSoundInfo(&info);
    if (info.standard < 0)
        return 3;
    if (info.standard <= 3)
        return ifd_drv_state.cur_standard == 19 ? 1 : 0;
    if (info.standard <= 6)
        return 2;
    return 3;
}

constexpr uint32_t kClampLimitOpen = 0x1fff;
// Must differ from kClampLimitOpen: equal limit and preset are how ifd_param_get_clamp_freeze
// recognises a frozen clamp.
constexpr uint32_t kClampPresetOpen = 0x3500;
// One level step is 128 units of the clamp offset.
constexpr uint32_t kClampLevelShift = 7;
// A register value of 65536 would correspond to 54000 kHz.
constexpr uint32_t kCrRangeKhzScale = 54000;

}  // namespace

// The table that is read at run time; kPgaCodes holds the same contents for the compile-time
// check.
const std::array<uint16_t, IFD_PGA_GAIN_MAX + 1> ifd_pga_code_table = make_pga_codes();

// ---- plain parameters ------------------------------------------------------------------

#define IFD_PARAM_CONV_GET(v) (v)
// The right shifts undo the left shifts of the matching setters, so a value that fits the field
// reads back as it was set.
#define IFD_PARAM_CONV_SHR3(v) ((v) >> 3)
#define IFD_PARAM_CONV_SHR4(v) ((v) >> 4)
#define IFD_PARAM_CONV_SHR5(v) ((v) >> 5)
#define IFD_PARAM_CONV_LOW8(v) ((v)&0xffu)
#define IFD_PARAM_CONV_NZ(v) ((v) != 0 ? 1u : 0u)
#define IFD_PARAM_DEF_GET(name, w, conv) \
    ifd_param_t<w> ifd_param_get_##name() { return ifd_param_t<w>(IFD_PARAM_CONV_##conv(uint32_t(ifd_get_##name()))); }
#define IFD_PARAM_DEF_GET_GET(name, w) IFD_PARAM_DEF_GET(name, w, GET)
#define IFD_PARAM_DEF_GET_SHR3(name, w) IFD_PARAM_DEF_GET(name, w, SHR3)
#define IFD_PARAM_DEF_GET_SHR4(name, w) IFD_PARAM_DEF_GET(name, w, SHR4)
#define IFD_PARAM_DEF_GET_SHR5(name, w) IFD_PARAM_DEF_GET(name, w, SHR5)
#define IFD_PARAM_DEF_GET_LOW8(name, w) IFD_PARAM_DEF_GET(name, w, LOW8)
#define IFD_PARAM_DEF_GET_NZ(name, w) IFD_PARAM_DEF_GET(name, w, NZ)
// Expands to nothing: a parameter with this entry gets no generated getter. NOSET below does the
// same for setters.
#define IFD_PARAM_DEF_GET_NOGET(name, w)

// Stores the shifted register value, not the caller's argument, cast to the type of the block's
// field.
#define IFD_PARAM_COPY_COPY(name, v) block().name = decltype(block().name)(v);
#define IFD_PARAM_COPY_NOCOPY(name, v)
// Register first, then the extra write if there is one, then the copy. With a shift of 3 the
// argument 5 puts 40 into both the register and the copy.
#define IFD_PARAM_DEF_SET(name, w, shift, copy, extra)   \
    void ifd_param_set_##name(ifd_param_t<w> value)      \
    {                                                    \
        const uint32_t v = uint32_t(value) << (shift);   \
        ifd_set_##name(v);                               \
        extra;                                           \
        IFD_PARAM_COPY_##copy(name, v)                   \
    }
#define IFD_PARAM_DEF_SET_SET(name, w, copy) IFD_PARAM_DEF_SET(name, w, 0, copy, )
#define IFD_PARAM_DEF_SET_SHL3(name, w, copy) IFD_PARAM_DEF_SET(name, w, 3, copy, )
#define IFD_PARAM_DEF_SET_SHL4(name, w, copy) IFD_PARAM_DEF_SET(name, w, 4, copy, )
#define IFD_PARAM_DEF_SET_SHL5(name, w, copy) IFD_PARAM_DEF_SET(name, w, 5, copy, )
// Writes the same value to a second field as well, so the two stay equal as long as they are set
// through here.
#define IFD_PARAM_DEF_SET_SET150(name, w, copy) IFD_PARAM_DEF_SET(name, w, 0, copy, ifd_set_r1c0_b12(v))
#define IFD_PARAM_DEF_SET_NOSET(name, w, copy)
#define IFD_PARAM_DEF(name, w, get, set, copy) \
    IFD_PARAM_DEF_GET_##get(name, w) IFD_PARAM_DEF_SET_##set(name, w, copy)
// Builds the plain getters and setters from the header's list; each entry picks its conversion,
// its shift and whether a copy is kept.
IFD_PARAM_FIELDS(IFD_PARAM_DEF)
#undef IFD_PARAM_DEF

// ---- manual gain -----------------------------------------------------------------------

uint8_t ifd_param_get_pga_gain()
{
    if (block().agc_type > 3)
        return ifd_get_pga_fix_gain();
    // The IF AGC level has 32 units per gain step; the setter multiplies by the same 32.
    return uint8_t(ifd_get_if_agc_manual() >> 5);
}

void ifd_param_set_pga_gain(uint8_t gain)
{
    // Here the gain is capped and the fixed gain is switched on by the same call. The other path
    // only stores gain * 32, so 100 becomes 3200, and leaves the manual enable as it is.
    if (block().agc_type > 3)
        ifd_set_pga_fix(1, clamped_pga_code(gain));
    else
        ifd_set_if_agc_manual(uint32_t(gain) << 5);
}

uint8_t ifd_param_get_pga_manual()
{
    if (block().agc_type > 3)
        return ifd_get_pga_fix_en();
    return ifd_get_if_agc_manual_en() != 0 ? 1 : 0;
}

void ifd_param_set_pga_manual(uint8_t on)
{
    if (block().agc_type > 3) {
        if (on != 0)
            ifd_set_pga_fix(1, clamped_pga_code(ifd_get_pga_gain()));
        else
            ifd_set_pga_fix(0, 0);
        return;
    }
    if (on != 0) {
        // The current level is loaded before manual mode is enabled, so the first manual value
        // equals the last automatic one.
        ifd_set_if_agc_manual(ifd_get_if_agc_level());
        ifd_set_if_agc_manual_en(on);
    } else {
        // Manual mode ends before its value is zeroed; the other way round the gain would briefly
        // be forced to 0.
        ifd_set_if_agc_manual_en(0);
        ifd_set_if_agc_manual(0);
    }
}

void ifd_param_set_rf_manual_en(uint8_t on)
{
    if (on != 0) {
        // Same order as for the IF gain: take over the current gain, then enable; on the way back
        // disable, then zero.
        ifd_set_rf_manual_gain(ifd_get_rf_gain());
        ifd_set_rf_manual_en(on);
    } else {
        ifd_set_rf_manual_en(0);
        ifd_set_rf_manual_gain(0);
    }
}

// ---- per-band values -------------------------------------------------------------------

void ifd_param_set_rf_agc_min(uint16_t value)
{
    // For the value 5 the register gets 160 and the band's copy 192; for 0 both are 0. Only the
    // slot of the band tuned now changes, so the limit has to be set again after a tune to another
    // band.
    block().rf_agc_min_band[tuned_band()] = band_copy(value);
    ifd_set_rf_agc_min(uint32_t(value) * 32u);
}

void ifd_param_set_rf_agc_max(uint16_t value)
{
    block().rf_agc_max_band[tuned_band()] = band_copy(value);
    ifd_set_rf_agc_max(uint32_t(value) * 32u);
}

uint16_t ifd_param_get_if_agc()
{
    if (block().agc_type > 3)
        return ifd_get_pga_min();
    return uint16_t(ifd_get_r180_b0() >> 5);
}

void ifd_param_set_if_agc(uint16_t value)
{
    // Comes before both branches, so the switch is already set when the new limit is written.
    drvif_ifd_set_strong_signal_off(1);
    const uint8_t band = tuned_band();
    // The PGA path keeps the value unscaled. The other path stores value * 32 in both places,
    // without the additional 32 of band_copy: 100 gives 3200 in the register and in the copy.
    if (block().agc_type > 3) {
        block().pga_min_band[band] = value;
        ifd_set_pga_min(value);
    } else {
        block().if_agc_band[band] = uint16_t(uint32_t(value) * 32u);
        ifd_set_r180_b0(uint32_t(value) * 32u);
    }
}

uint8_t ifd_param_get_r1dc_b0() { return ifd_test_r1dc_b0(); }

uint8_t ifd_param_get_r150_r1c0_b16()
{
    // Either bit is enough; the second register is read only when the first gives 0.
    if (ifd_get_r150_b16() != 0)
        return 1;
    return ifd_get_r1c0_b16() != 0 ? 1 : 0;
}

// ---- per-standard copies ---------------------------------------------------------------

void ifd_param_set_r5c0_b4(uint8_t value)
{
    ifd_set_r5c0_b4(value);
    // The register is written for every standard, the copy only for known groups. Groups 20-23, 39
    // and 55 share slot 1, so a value set under one replaces that of the others.
    switch (standard_group()) {
    case StdGroup::G16: block().audio_bp_sel[0] = value; break;
    case StdGroup::G20:
    case StdGroup::G39:
    case StdGroup::G55: block().audio_bp_sel[1] = value; break;
    case StdGroup::Other: break;
    }
}

void ifd_param_set_r118_b0(uint16_t value)
{
    // Shifted and cut to 16 bits, so arguments up to 8191 survive whole. The copy holds the
    // shifted value.
    const uint16_t v = uint16_t(uint32_t(value) << 3);
    ifd_set_r118_b0(v);
    switch (standard_group()) {
    case StdGroup::G16: block().r118_sel[0] = v; break;
    case StdGroup::G20: block().r118_sel[1] = v; break;
    case StdGroup::G39:
    case StdGroup::G55: block().r118_sel[2] = v; break;
    case StdGroup::Other: break;
    }
}

// Standards 39 and 55 keep their value in the slot their set-up reads.
void ifd_param_set_cr_loop_gain(uint8_t value)
{
    ifd_set_cr_loop_gain(value);
    // Unlike the two setters above, Other also keeps a copy, in slot 2 together with 20-23 and 39.
    // Slot 1 is not written here.
    switch (standard_group()) {
    case StdGroup::G16: block().cr_loop_gain_sel[0] = value; break;
    case StdGroup::G20:
    case StdGroup::G39:
    case StdGroup::Other: block().cr_loop_gain_sel[2] = value; break;
    case StdGroup::G55: block().cr_loop_gain_sel[3] = value; break;
    }
}

// ---- field groups ----------------------------------------------------------------------

uint8_t ifd_param_get_r480_group() { return ifd_get_r114_b0() == 0 ? 1 : 0; }

void ifd_param_set_r480_group(uint8_t on)
{
    // Only exactly 1 switches the group on; 2 or more counts as off. The last two fields take the
    // opposite of the first.
    const uint32_t group = on == 1 ? 1 : 0;
    ifd_set_r480_b16(group);
    ifd_set_r114_b0(group ^ 1);
    ifd_set_r100_b0(group ^ 1);
}

// ---- equaliser tables ------------------------------------------------------------------

void ifd_param_set_eq_a_table(uint8_t type)
{
    // Types 2 and 3 take entries 3 and 2.
    static const uint8_t kEntry[] = {0, 1, 3, 2, 4};
    // Other types, 0 included, load entry 0 with a first argument of 0 instead of 1. The range
    // check also keeps the index inside kEntry.
    if (type >= 1 && type <= 4)
        ifd_load_eq_a_ref(1, block().eq_a_table[kEntry[type]]);
    else
        ifd_load_eq_a_ref(0, block().eq_a_table[0]);
}

void ifd_param_set_eq_b_table(uint8_t type)
{
    // No reordering here: types 1-3 take the entry of the same number, anything else entry 0.
    ifd_load_eq_b_ref(block().eq_b_table[type >= 1 && type <= 3 ? type : 0]);
}

// ---- group delay -----------------------------------------------------------------------

uint8_t ifd_param_get_group_delay_index() { return block().group_delay_sel[group_delay_slot()]; }

void ifd_param_set_group_delay_index(uint8_t index)
{
    // The slot is looked up at each call, so after a change of sound standard the getter may
    // return another slot's index than the one set here.
    block().group_delay_sel[group_delay_slot()] = index;
    drvif_ifd_load_group_delay_sel(index);
}

// ---- clamp -----------------------------------------------------------------------------

uint8_t ifd_param_get_clamp_level() { return uint8_t(ifd_get_clamp_offset() >> kClampLevelShift); }

void ifd_param_set_clamp_freeze(uint8_t on)
{
    if (on != 0) {
        // Read once and written to both fields: they must be equal to count as frozen, and a
        // second read could already differ.
        const uint32_t offset = ifd_get_clamp_offset();
        ifd_set_clamp_offset_limit(offset);
        ifd_set_clamp_offset_preset(offset);
    } else {
        ifd_set_clamp_offset_limit(kClampLimitOpen);
        ifd_set_clamp_offset_preset(kClampPresetOpen);
    }
}

uint8_t ifd_param_get_clamp_freeze()
{
    return ifd_get_clamp_offset_limit() == ifd_get_clamp_offset_preset() ? 1 : 0;
}

void ifd_param_set_clamp_level(uint8_t level)
{
    // Writing equal limit and preset would itself freeze the clamp, so a level is ignored unless
    // it is frozen already.
    if (ifd_param_get_clamp_freeze() != 1)
        return;
    ifd_set_clamp_offset_limit(uint32_t(level) << kClampLevelShift);
    ifd_set_clamp_offset_preset(uint32_t(level) << kClampLevelShift);
}

// ---- units -----------------------------------------------------------------------------

uint16_t ifd_param_get_cr_freq_range() { return uint16_t(uint32_t(ifd_get_cr_freq_range()) * kCrRangeKhzScale >> 16); }

void ifd_param_set_cr_freq_range(uint16_t khz)
{
    // The added 1 makes up for rounding down here and in the getter: 500 kHz gives 606 + 1 = 607,
    // which reads back as 500, while 606 would read as 499. The product fits 32 bits for every
    // 16-bit argument.
    ifd_set_cr_freq_range(uint32_t(khz) * 65536u / kCrRangeKhzScale + 1u);
}

// The division drops the remainder, so an offset smaller than 10 units reads as 0.
int32_t ifd_param_get_freq_offset() { return drvif_ifd_get_divider_offset() / 10; }
