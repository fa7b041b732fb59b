// The analogue channel scan on the simulated band: the steps' carrier and
// lock tests, the V-lock run, the +375 kHz test, the region decisions and a
// sweep over a small channel plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scaler/display/scaler_drv_state.h"
#include "sim/board/reg_file.h"
#include "tests/inputs/atv_fixture.h"
#include "tuning/ifd/ifd_startup.h"

namespace atv_scan_test {

namespace {

constexpr uint32_t kReg2 = 0xb801900c;
constexpr uint32_t kModeStatus = 0xb80191c4;
constexpr uint32_t kNewVLock = 0x40;  // REG2 bit 6

class ScanTest : public AtvTest {
protected:
    void SetUp() override
    {
        AtvTest::SetUp();
        g_ifd_user_data.scan_ntsc_option = 0;
        // As fwif_tv_autoscan leaves it, for the tests that call a step.
        drvif_vdc_set_scan_flag(1);
    }
    static void region(uint8_t r) { fw_tv_SetRegion(r, 1); }
    static void carrier(uint32_t hz, uint8_t mode, uint8_t noise = 10)
    {
        sim::Carrier c = sim::Carrier::of(hz, mode);
        c.noise = noise;
        scene().add_carrier(c);
    }
    static size_t reads_of(uint32_t addr)
    {
        size_t n = 0;
        for (const auto& a : regs().log_of(addr))
            n += a.kind == sim::RegAccess::Read ? 1 : 0;
        return n;
    }
};

TEST_F(ScanTest, NoCarrierEndsAfterOneTuning)
{
    region(TV_REGION_EUROPE);
    carrier(175250000, ZPAL_I);
    const unsigned before = tunings();
    EXPECT_EQ(fwif_tv_autoscan(177250000), 0);
    EXPECT_EQ(tunings(), before + 1);
}

// A carrier 2 kHz below the frequency, on a tuner of 2 kHz steps: the PAL
// step tunes again there, the NTSC step only records it. (The demodulator
// measures the offset against the tuner's channel frequency, so the channel
// is set there first.)
TEST_F(ScanTest, CoarseOffsetRetunesInThePalStepOnly)
{
    g_ifd_user_data.tuner.freqStep = 20;
    chip_->set_step(20);
    constexpr uint32_t f = 60000000;
    carrier(f - 2000, ZPAL_I);
    IFD_CHANNEL_PARAM p{ZPAL_I, 5, f, 0};
    drvif_ifd_set_setchannel(&p);
    fw_tv_SetRegion(TV_REGION_EUROPE, 1);
    fwif_tv_autoscan_PAL_funtion_EUROPE(f);
    EXPECT_EQ(fw_tv_GetScanFreq(), f - 2000);
    EXPECT_EQ(scene().tuned_hz(), f - 2000) << "tuned again at the offset";

    fwif_tv_autoscan_NTSC(f);
    EXPECT_EQ(fw_tv_GetScanFreq(), f - 2000);
    EXPECT_EQ(scene().tuned_hz(), f) << "only an offset above +1500 tunes again";
}

// Each poll reads REG2 three times.
std::vector<uint32_t> polls(const std::vector<bool>& set)
{
    std::vector<uint32_t> reads;
    for (bool s : set)
        reads.insert(reads.end(), 3, s ? kNewVLock : 0);
    return reads;
}

TEST_F(ScanTest, NewVLockNeedsTenPollsInARow)
{
    std::vector<bool> set(20, true);
    set[9] = false;  // poll 10
    regs().script_reads(kReg2, polls(set));
    EXPECT_EQ(fwif_tv_autoscan_check_new_vlock(2), 1);
    EXPECT_EQ(reads_of(kReg2), 60u) << "decided at poll 20";

    regs().clear_log();
    regs().script_reads(kReg2, polls(std::vector<bool>(60, false)));
    EXPECT_EQ(fwif_tv_autoscan_check_new_vlock(2), 0);
    EXPECT_EQ(reads_of(kReg2), 180u);
    EXPECT_EQ(fwif_tv_autoscan_check_new_vlock(0), 0);
}

TEST_F(ScanTest, NewVLockPollsPastEightBits)
{
    // 270 polls for times 9: the lock comes at poll 15, which a count kept in
    // eight bits (270 & 255 = 14 polls) never reaches.
    std::vector<bool> set(14, false);
    set.resize(30, true);
    regs().script_reads(kReg2, polls(set));
    EXPECT_EQ(fwif_tv_autoscan_check_new_vlock(9), 1);
}

// A PAL-N vote on a clean, V-locked signal with new358: the step looks
// 375 kHz higher and takes PAL only on a second vote of PAL.
TEST_F(ScanTest, PalNVoteTriesThePalCarrierAbove)
{
    constexpr uint32_t f = 175250000;
    struct Case {
        uint8_t secondStandard, result;
    } cases[] = {{VDC_PAL, ZPAL_I}, {VDC_PAL_N, ZMODE_525_STD}};
    for (const Case& c : cases) {
        scene().clear_carriers();
        carrier(f, ZPAL_I);
        regs().poke(kIfdPath, 0);  // the decoder's picture is set here
        sim::VdcSignal s = sim::VdcSignal::locked(VDC_PAL_N);
        s.noise = 10;
        s.new358 = s.new_vlock = true;
        sim::vdc_model().set_signal(s);
        const uint8_t second = c.secondStandard;
        regs().on_read(kModeStatus, [second](uint32_t, uint32_t stored) {
            const uint8_t d = scene().tuned_hz() == f ? uint8_t(VDC_PAL_N) : second;
            const uint32_t set = regs().peek(0xb80191c0);
            const uint32_t inUse = (set & 0x80) != 0 ? d : set & 7;
            return (stored & ~0x77u) | d | (inUse << 4);
        });
        fw_tv_SetRegion(TV_REGION_EUROPE, 1);
        EXPECT_EQ(fwif_tv_autoscan_PAL_funtion_EUROPE(f), c.result) << int(second);
        EXPECT_EQ(scene().tuned_hz(), f + 375000);
        EXPECT_EQ(fw_tv_GetScanFreq(), f);
    }
}

// A positive (SECAM L) carrier under the PAL set-up: the regions that poll
// the modulation type give up at once; the others find no decoder lock.
TEST_F(ScanTest, PositiveCarrierInThePalStep)
{
    carrier(503250000, ZSECAM_L);
    struct Case {
        uint8_t region, result;
    } cases[] = {{TV_REGION_EUROPE, ZMODE_STD_ERROR}, {TV_REGION_ALL, ZMODE_STD_ERROR},
                 {TV_REGION_USA, ZMODE_NO_HV_LOCK}, {TV_REGION_CHINA, ZMODE_NO_HV_LOCK}};
    for (const Case& c : cases) {
        region(c.region);
        regs().poke(0xb80191c0, 0);
        EXPECT_EQ(fwif_tv_autoscan_PAL(503250000), c.result) << int(c.region);
        if (c.result == ZMODE_STD_ERROR) {
            EXPECT_EQ(regs().peek(0xb80191c0) & 0x87, 0u) << "no decoder set-up, region " << int(c.region);
        }
    }
}

// The PAL step leaves a locked 525-line carrier undecided: PAL-M votes give
// 29, an NTSC 4.43 vote with a noise of 7 or more and a PAL-60 vote give 25.
// Neither SECAM trial finds it, and without the 625-line flag it is NTSC.
TEST_F(ScanTest, EuropeTakesALockedUndecided525LineSignalAsNtsc)
{
    struct Case {
        uint8_t mode, noise, palStep;
    } cases[] = {{ZPAL_M, 10, ZMODE_525_STD},
                 {ZPAL_M, 250, ZMODE_525_STD},
                 {ZNTSC_443, 7, ZMODE_STD_ERROR},
                 {ZPAL_60, 10, ZMODE_STD_ERROR}};
    constexpr uint32_t f = 175250000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " noise " << int(c.noise));
        scene().clear_carriers();
        carrier(f, c.mode, c.noise);
        region(TV_REGION_EUROPE);
        EXPECT_EQ(fwif_tv_autoscan_PAL(f), c.palStep);
        EXPECT_EQ(fwif_tv_autoscan(f), ZNTSC);
    }
}

TEST_F(ScanTest, ScanOptionTwoTunesTheNtscFamilyAgainAsNtsc)
{
    struct Case {
        uint8_t region, option, subMode;
    } cases[] = {{TV_REGION_ALL, 2, 0}, {TV_REGION_CHINA, 2, 0}, {TV_REGION_ALL, 0, 5}, {TV_REGION_CHINA, 1, 5}};
    carrier(187250000, ZNTSC);
    for (const Case& c : cases) {
        region(c.region);
        g_ifd_user_data.scan_ntsc_option = c.option;
        EXPECT_EQ(fwif_tv_autoscan(187250000), ZNTSC);
        EXPECT_EQ(atv::tv.channel.standard, ZNTSC);
        EXPECT_EQ(atv::tv.channel.sub_mode, c.subMode) << int(c.region) << " " << int(c.option);
    }
}

// ---- the band sweep ----

struct PlanCarrier {
    uint32_t hz;
    uint8_t mode;
    uint8_t noise;
};
// Band I (SECAM L'), band III and UHF.
const PlanCarrier kPlan[] = {
    {55750000, ZSECAM_LA, 10}, {175250000, ZPAL_I, 10},  {187250000, ZNTSC, 10},
    {471250000, ZPAL_I, 20},   {479250000, ZPAL_I, 245}, {503250000, ZSECAM_L, 10},
};

class SweepTest : public ScanTest {
protected:
    // The plan's carriers and the frequencies halfway between them: what
    // each scan call found.
    std::vector<std::pair<uint32_t, uint8_t>> sweep()
    {
        for (const PlanCarrier& p : kPlan)
            carrier(p.hz, p.mode, p.noise);
        std::vector<uint32_t> freqs;
        for (size_t i = 0; i < sizeof kPlan / sizeof kPlan[0]; ++i) {
            freqs.push_back(kPlan[i].hz);
            if (i + 1 < sizeof kPlan / sizeof kPlan[0])
                freqs.push_back((kPlan[i].hz + kPlan[i + 1].hz) / 2 / 62500 * 62500);
        }
        std::vector<std::pair<uint32_t, uint8_t>> found;
        Scaler_SetATVScanFlag(1);
        for (uint32_t f : freqs) {
            const uint8_t m = fwif_tv_autoscan(f);
            if (m != 0)
                found.emplace_back(fw_tv_GetScanFreq(), m);
        }
        Scaler_SetATVScanFlag(0);
        EXPECT_EQ(drvif_vdc_get_scan_flag(), 0);
        return found;
    }
};

TEST_F(SweepTest, EuropeFindsEveryCleanCarrierWithItsMode)
{
    region(TV_REGION_EUROPE);
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {
        {55750000, ZSECAM_LA}, {175250000, ZPAL_I}, {187250000, ZNTSC}, {471250000, ZPAL_I}, {503250000, ZSECAM_L}};
    EXPECT_EQ(sweep(), expected);
}

TEST_F(SweepTest, UsaFindsOnlyTheNtscCarrier)
{
    region(TV_REGION_USA);
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {{187250000, ZNTSC}};
    EXPECT_EQ(sweep(), expected);
}

TEST_F(SweepTest, AllAndChinaLeaveAnNtscChannelAtStandard16)
{
    for (uint8_t r : {TV_REGION_ALL, TV_REGION_CHINA}) {
        scene().clear_carriers();
        region(r);
        g_ifd_user_data.scan_ntsc_option = 2;
        const auto found = sweep();
        const auto ntsc = std::find_if(found.begin(), found.end(), [](const auto& e) { return e.first == 187250000; });
        ASSERT_NE(ntsc, found.end()) << int(r);
        EXPECT_EQ(ntsc->second, ZNTSC);
        for (const auto& e : found)
            EXPECT_TRUE(std::any_of(std::begin(kPlan), std::end(kPlan), [&e](const PlanCarrier& p) {
                return p.hz == e.first;
            })) << "nothing between carriers, region " << int(r);
        // The last call scanned the SECAM L carrier; the NTSC channel again:
        EXPECT_EQ(fwif_tv_autoscan(187250000), ZNTSC);
        EXPECT_EQ(atv::tv.channel.standard, ZNTSC);
        EXPECT_EQ(atv::tv.channel.sub_mode, 0);
    }
}

}  // namespace

}  // namespace atv_scan_test
