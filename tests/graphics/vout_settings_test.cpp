// The video-output utilities' settings calls: the TV system from slot 36,
// the ratio windows by the video output format index of slot 32; the
// process-wide settings object they keep.
#include <gtest/gtest.h>

#include "graphics/video_output/vout_util.h"
#include "platform/board_ops.h"
#include "platform/setup_class.h"
#include "sim/storage/settings_store.h"
#include "tests/platform/pcb_board_root.h"

namespace vout_settings_test {

namespace {

// Puts a settings store behind SetupClass on an initialised board. TearDown undoes this in
// reverse, and clears the instance first because store_ dies with the fixture and SetupClass would
// otherwise keep a dangling pointer.
class VoutSettingsTest : public BoardRootTest {
protected:
    void SetUp() override
    {
        BoardRootTest::SetUp();
        make_pin_dir();
        stdout_of(board_init);
        SetupClass::SetInstance(&store_);
    }
    void TearDown() override
    {
        SetupClass::SetInstance(nullptr);
        board_clear();
        BoardRootTest::TearDown();
    }
    sim::SettingsStore store_;
};

TEST_F(VoutSettingsTest, StandardFromTheTvSystemSetting)
{
    VoutUtil vout;
    // Each TV system selects a standard number; 9, beyond the listed 1 to 5, ends up at 1.
    const struct {
        int32_t tvSystem;
        int32_t standard;
    } cases[] = {{1, 7}, {2, 14}, {3, 28}, {4, 19}, {5, 27}, {9, 1}};
    for (const auto& c : cases) {
        store_.set_tv_system(c.tvSystem, 1);
        EXPECT_EQ(vout.SetVideoStandardFromSettings(), S_OK);
        EXPECT_EQ(vout.GetVideoStandard(), c.standard) << c.tvSystem;
    }
    // One read per call: the setting is fetched afresh each time, so a change takes effect at the
    // next call.
    EXPECT_EQ(store_.calls(SetupSlot::GetTvSystemSetting), 6);
}

TEST_F(VoutSettingsTest, RatioWindowsByTheOutputIndex)
{
    VoutUtil vout;
    store_.set(SetupSlot::GetVideoOutputIndex, 7);
    EXPECT_EQ(vout.ApplyRatioWindow(), S_OK);
    store_.set(SetupSlot::GetVideoOutputIndex, 11);  // outside the table: nothing
    EXPECT_EQ(vout.ApplyRatioWindow(), S_OK);
    // The index is read even when it then selects no window.
    EXPECT_EQ(store_.calls(SetupSlot::GetVideoOutputIndex), 2);
}

TEST(SettingsStore, InstalledAsTheProcessWideObject)
{
    sim::SettingsStore store;
    // Holds only if earlier tests in the process took their store out again, as this one does at
    // its end.
    ASSERT_EQ(SetupClass::GetInstance(), nullptr);
    SetupClass::SetInstance(&store);
    EXPECT_EQ(SetupClass::GetInstance(), &store);
    SetupClass::SetInstance(nullptr);
}

}  // namespace

}  // namespace vout_settings_test
