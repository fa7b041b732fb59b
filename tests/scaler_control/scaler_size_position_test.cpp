// Picture size and position presets of the main source: levels to sizes
// through the size tables and the damped zoom, the presets the zoom
// processing asks for, the HDMI full scan and the position levels.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/panel/panel_parameter.h"
#include "platform/setup_class.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_size_position.h"
#include "scaler/display/scaler_ratio.h"
#include "sim/storage/settings_store.h"
#include "tests/scaler_timing/timing_fixture.h"

namespace scaler_size_position_test {

namespace {

constexpr uint32_t kMainActiveH = 0xb8028120;  // start 27:16, end 11:0

class SizePositionTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_tables({mode_row(0, 315, 600)});
        for (int k = 0; k < SR_MEDIA_KIND_COUNT; ++k) {
            hStep_[k] = uint8_t(SrMediaTable_GetHSizeStep(k));
            vStep_[k] = uint8_t(SrMediaTable_GetVSizeStep(k));
        }
        hDefault_ = SrMediaTable_GetHDefaultLevel();
        vDefault_ = SrMediaTable_GetVDefaultLevel();
        SetupClass::SetInstance(&store_);
    }
    void TearDown() override
    {
        SetupClass::SetInstance(nullptr);
        SrMediaTable_SetHSizeStep(hStep_);
        SrMediaTable_SetVSizeStep(vStep_);
        SrMediaTable_SetHDefaultLevel(hDefault_, 0);
        SrMediaTable_SetVDefaultLevel(vDefault_, 0);
        Scaler_SetSizeRatioChangeFlag(0);
        Scaler_SetMemExtraBufferOption(0);
        Scaler_Set3DModeRecord(0);
        TimingTest::TearDown();
    }

    // The main source (index 0) of this type with its record at (h, v) size.
    void show(uint8_t type, uint8_t hSize = 100, uint8_t vSize = 100)
    {
        use_source(type);
        screenModes_[0] = centred();
        screenModes_[0].hSizePercent = hSize;
        screenModes_[0].vSizePercent = vSize;
        vgaModes_[0] = centred();
    }
    // The zooms a call ran, with their ratios: each shows in the zoom's
    // capture window line "[1]hs hw vs vl H V", the ratios mirrored at 200.
    struct Zoom {
        float h, v;
    };
    static std::vector<Zoom> zooms_of(const std::function<void()>& f)
    {
        const std::string out = captured(f);
        static const std::regex line(R"(\[1\]-?\d+ -?\d+ -?\d+ -?\d+ ([0-9.]+) ([0-9.]+)\n)");
        std::vector<Zoom> zooms;
        for (auto m = std::sregex_iterator(out.begin(), out.end(), line); m != std::sregex_iterator(); ++m)
            zooms.push_back({200.0f - std::stof((*m)[1]), 200.0f - std::stof((*m)[2])});
        return zooms;
    }

    sim::SettingsStore store_;
    uint8_t hStep_[SR_MEDIA_KIND_COUNT] = {}, vStep_[SR_MEDIA_KIND_COUNT] = {};
    int hDefault_ = 5, vDefault_ = 5;
};

TEST_F(SizePositionTest, SizeLevelIsDampedAgainstTheSourceDefaultAndStoredWhenZoomed)
{
    struct Case {
        const char* what;
        uint8_t type, hdmiStatus, level;
        uint8_t size;  // the stored H size
        float zoom;    // the H ratio handed to the zoom
    } cases[] = {
        // (7 - 5) x 1 + 95 = 97, damped by 3 against 95.
        {"TV", _SRC_TV, 0, 7, 97, 200.0f - (95.0f + 2.0f / 3.0f)},
        {"AV below the centre", _SRC_AV, 0, 2, 92, 200.0f - (95.0f - 1.0f)},
        {"HDMI in HDMI mode", _SRC_HDMI, HDMI_STATUS_HDMI, 9, 100, 200.0f - (96.0f + 2.0f)},
        // DVI mode takes the undamped-base row 100 but the HDMI divisor.
        {"HDMI in DVI mode", _SRC_HDMI, 0, 9, 104, 200.0f - (100.0f + 2.0f)},
        {"VGA undamped", _SRC_VGA, 0, 3, 98, 200.0f - 98.0f},
    };
    for (const Case& c : cases) {
        show(c.type, 100, 95);
        HDMI_STATUS = c.hdmiStatus;
        const std::vector<Zoom> z = zooms_of([&] { Scaler_SetHSize(c.level); });
        ASSERT_EQ(z.size(), 1u) << c.what;
        if (c.zoom >= 100.0f) {
            EXPECT_NEAR(z[0].h, c.zoom, 1e-4) << c.what;
        } else {
            // Zoomed out: the whole capture on a narrower display window.
            const uint32_t full = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
            const uint32_t active = regs().peek(kMainActiveH);
            EXPECT_EQ((active & 0xfff) - (active >> 16 & 0xfff), uint32_t(float(full) * c.zoom / 100.0f)) << c.what;
        }
        EXPECT_EQ(screenModes_[0].hSizePercent, c.size) << c.what;
        EXPECT_EQ(vgaModes_[0].hSizePercent, c.size) << c.what << ": the mode record too";
        EXPECT_EQ(screenModes_[0].vSizePercent, 95) << c.what << ": the other size is kept";
        EXPECT_EQ(Scaler_GetHSizeLevel(), c.level) << c.what;
    }
    HDMI_STATUS = 0;

    // The V size the same way from the V table.
    show(_SRC_TV, 97, 100);
    const std::vector<Zoom> z = zooms_of([] { Scaler_SetVSize(4); });
    EXPECT_EQ(screenModes_[0].vSizePercent, 94);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_NEAR(z[0].v, 200.0f - (95.0f - 1.0f / 3.0f), 1e-4);
    EXPECT_NEAR(z[0].h, 200.0f - (95.0f + 2.0f / 3.0f), 1e-4);
    EXPECT_EQ(Scaler_GetVSizeLevel(), 4);
}

TEST_F(SizePositionTest, RefusedZoomStoresNothing)
{
    show(_SRC_TV, 100, 100);
    Scaler_Set3DModeRecord(1);  // the zoom refuses any 3D mode
    const std::string out = captured([] { Scaler_SetHSize(7); });
    EXPECT_NE(out.find("zoom exit for 3D Mode!"), std::string::npos) << out;
    EXPECT_EQ(screenModes_[0].hSizePercent, 100);
    EXPECT_EQ(vgaModes_[0].hSizePercent, centred().hSizePercent);
}

// A zero step would divide by zero: the level reads as the centre, and a
// level sets the base size.
TEST_F(SizePositionTest, ZeroStepReadsAsTheCentreLevel)
{
    uint8_t steps[SR_MEDIA_KIND_COUNT];
    for (int k = 0; k < SR_MEDIA_KIND_COUNT; ++k)
        steps[k] = hStep_[k];
    steps[SR_MEDIA_TV] = 0;
    SrMediaTable_SetHSizeStep(steps);
    show(_SRC_TV, 97, 94);
    EXPECT_EQ(Scaler_GetHSizeLevel(), SrMediaTable_GetHSizeCentre());
    quiet([] { Scaler_SetHSize(9); });
    EXPECT_EQ(screenModes_[0].hSizePercent, 95) << "no step applied";
    EXPECT_EQ(Scaler_GetVSizeLevel(), 4) << "the V table keeps its step";
}

TEST_F(SizePositionTest, DefaultSizesByTheSourceIndexType)
{
    struct Case {
        uint8_t type, hdmiStatus;
        int h;
    } cases[] = {{_SRC_TV, 0, 95}, {_SRC_SV, 0, 95}, {_SRC_HDMI, HDMI_STATUS_HDMI, 96}, {_SRC_HDMI, 0, 100},
                 {9, 0, 100},      {_SRC_VGA, 0, 100}, {_SRC_YPBPR, 0, 96}, {_SRC_VO, 0, 95}};
    for (const Case& c : cases) {
        use_source(c.type);
        HDMI_STATUS = c.hdmiStatus;
        int h = 0, v = 0;
        EXPECT_EQ(Scaler_GetDefaultSize(0, &h, &v), 0);
        EXPECT_EQ(h, c.h) << int(c.type);
        EXPECT_EQ(v, c.h) << int(c.type);
    }
    HDMI_STATUS = 0;
}

TEST_F(SizePositionTest, ExtraBufferZoomAndTheRatioChangeFlag)
{
    show(_SRC_YPBPR);
    SrMediaTable_SetHDefaultLevel(7, 0);
    SrMediaTable_SetVDefaultLevel(4, 0);
    float h = 0, v = 0;
    EXPECT_EQ(Scaler_GetExtraBufferZoom(&h, &v), 0) << "no extra buffer";
    EXPECT_EQ(h, 0.0f);

    Scaler_SetMemExtraBufferOption(1);
    // Sizes 98 and 95 at the default levels, damped by 2 against 96.
    ASSERT_EQ(Scaler_GetExtraBufferZoom(&h, &v), 1);
    EXPECT_FLOAT_EQ(h, 97.0f);
    EXPECT_FLOAT_EQ(v, 95.5f);
    // With the flag: the same sizes undamped, and the flag is cleared.
    Scaler_SetSizeRatioChangeFlag(1);
    ASSERT_EQ(Scaler_GetExtraBufferZoom(&h, &v), 1);
    EXPECT_FLOAT_EQ(h, 98.0f);
    EXPECT_FLOAT_EQ(v, 95.0f);
    EXPECT_EQ(Scaler_GetSizeRatioChangeFlag(), 0);

    // Other sources clear the flag and answer nothing from it.
    show(_SRC_VGA);
    Scaler_SetSizeRatioChangeFlag(1);
    EXPECT_EQ(Scaler_CheckSizeRatioChange(&h, &v), 0);
    EXPECT_EQ(Scaler_GetSizeRatioChangeFlag(), 0);
}

TEST_F(SizePositionTest, HdmiFullScanSavesAndRestores)
{
    show(_SRC_HDMI, 98, 94);
    screenModes_[0].hPosition = 120;
    screenModes_[0].vPosition = 131;
    store_.set(SetupSlot::GetHdmiOption, 0);
    EXPECT_TRUE(zooms_of([] { EXPECT_EQ(Scaler_CheckHdmiZoomPosition(), 1) << "not set to full scan"; }).empty())
        << "nothing changes";
    EXPECT_EQ(screenModes_[0].hPosition, 120);

    store_.set(SetupSlot::GetHdmiOption, 1);
    std::vector<Zoom> z = zooms_of([] { EXPECT_EQ(Scaler_CheckHdmiZoomPosition(), 0); });
    EXPECT_EQ(screenModes_[0].hPosition, 128);
    EXPECT_EQ(screenModes_[0].vPosition, 128);
    ASSERT_FALSE(z.empty());
    EXPECT_FLOAT_EQ(z.back().h, 100.0f);
    EXPECT_FLOAT_EQ(z.back().v, 100.0f);

    // Back: the saved positions, the saved sizes damped by 2 against 100
    // (DVI mode).
    z = zooms_of([] { Scaler_SetHdmiFullScan(0); });
    EXPECT_EQ(screenModes_[0].hPosition, 120);
    EXPECT_EQ(screenModes_[0].vPosition, 131);
    ASSERT_FALSE(z.empty());
    EXPECT_FLOAT_EQ(z.back().h, 200.0f - 99.0f);
    EXPECT_FLOAT_EQ(z.back().v, 200.0f - 97.0f);

    // In frame sync nothing happens; other sources are not HDMI.
    info(0, SLR_INPUT_FRAMESYNC, 1);
    EXPECT_TRUE(zooms_of([] { Scaler_SetHdmiFullScan(1); }).empty());
    info(0, SLR_INPUT_FRAMESYNC, 0);
    show(_SRC_TV);
    EXPECT_EQ(Scaler_CheckHdmiZoomPosition(), 0);
}

TEST_F(SizePositionTest, SavedAndResetSizes)
{
    show(_SRC_TV, 100, 100);
    store_.set(SetupSlot::GetPictureHSize, 3);
    store_.set(SetupSlot::GetPictureVSize, 8);
    Scaler_SaveZoomPosition();
    EXPECT_EQ(screenModes_[0].hSizePercent, 95 - 3 + 5);
    EXPECT_EQ(screenModes_[0].vSizePercent, 95 - 8 + 5);

    const std::vector<Zoom> z = zooms_of([] { Scaler_ResetMediaSize(); });
    EXPECT_EQ(store_.calls(SetupSlot::SetPictureHSize), 1);
    EXPECT_EQ(store_.calls(SetupSlot::SetPictureVSize), 1);
    ASSERT_FALSE(z.empty());
    EXPECT_FLOAT_EQ(z.back().h, 100.0f);

    Scaler_SetRatioType(14);
    EXPECT_TRUE(zooms_of([] { Scaler_ResetMediaSize(); }).empty()) << "ratio type 14 keeps its sizes";
    EXPECT_EQ(store_.calls(SetupSlot::SetPictureHSize), 1);
}

TEST_F(SizePositionTest, InitialPositionBytesByTheSourceType)
{
    use_source(_SRC_VGA);
    screenModes_[0] = centred();
    screenModes_[1] = centred();
    std::string out = captured([] { SrMediaTable_SetPositionInitialValue(0, 50, 50, 0); });
    EXPECT_EQ(out, "SrMediaTable_SetPositionInitialValue H:32, V:32\n");
    EXPECT_EQ(screenModes_[0].hPosition, 128);
    EXPECT_EQ(screenModes_[0].vPosition, 128);
    EXPECT_EQ(Scaler_GetHPositionLevel(), 50);
    EXPECT_EQ(Scaler_GetVPositionLevel(), 50);

    // Row 1 is HDMI: level + 123.
    quiet([] { SrMediaTable_SetPositionInitialValue(0, 5, 6, 1); });
    EXPECT_EQ(screenModes_[1].hPosition, 128);
    EXPECT_EQ(screenModes_[1].vPosition, 129);
    // Keep: only the line.
    quiet([] { SrMediaTable_SetPositionInitialValue(1, 9, 9, 1); });
    EXPECT_EQ(screenModes_[1].hPosition, 128);
    EXPECT_EQ(Scaler_GetHPositionLevel(), 5);
    Scaler_SetHPositionLevel(5, 0);
    Scaler_StoreVPositionLevel(5);
}

TEST_F(SizePositionTest, HPositionFromALevel)
{
    struct Case {
        uint8_t type, level, maxMargin;
        uint8_t position;
    } cases[] = {
        {_SRC_VGA, 50, 255, 128},
        {_SRC_VGA, 0, 170, 170},  // 178 clamped to the capture maximum
        {_SRC_VGA, 100, 255, 100}, // 78 raised to the capture minimum
    };
    for (const Case& c : cases) {
        show(c.type);
        Scaler_SetCaptureMargin(0, c.maxMargin);
        Scaler_SetCaptureMargin(1, 100);
        quiet([&] { Scaler_SetHPosition(c.level); });
        EXPECT_EQ(screenModes_[0].hPosition, c.position) << int(c.level);
        EXPECT_EQ(vgaModes_[0].hPosition, c.position) << int(c.level);
    }
    // A position-adjustable source: range / 2 - level + 128.
    show(_SRC_AV);
    Scaler_SetCaptureMargin(0, 255);
    Scaler_SetCaptureMargin(1, 0);
    const int range = Scaler_GetHPositionRange();
    quiet([] { Scaler_SetHPosition(3); });
    EXPECT_EQ(screenModes_[0].hPosition, uint8_t(range / 2 - 3 + 128));
    EXPECT_EQ(vgaModes_[0].hPosition, 128) << "no mode record for other sources";
}

// VGA: only a move away from the pivot is applied to the record; the mode
// record always takes level + 78.
TEST_F(SizePositionTest, VgaVPositionMovesAwayFromThePivot)
{
    struct Case {
        int pivotFromPrevious, levelFromPrevious;
        bool applied;
    } cases[] = {{0, 2, true}, {5, -2, true}, {5, 2, false}, {-5, -2, false}, {-5, 1, true}};
    for (const Case& c : cases) {
        show(_SRC_VGA);
        screenModes_[0].vPosition = 140;
        const int previous = Scaler_GetVPosition();
        store_.set(SetupSlot::GetPictureVPosition, previous + c.pivotFromPrevious);
        const uint8_t level = uint8_t(previous + c.levelFromPrevious);
        quiet([&] { Scaler_SetVPosition(level); });
        EXPECT_EQ(screenModes_[0].vPosition, c.applied ? 140 + c.levelFromPrevious : 140)
            << c.pivotFromPrevious << "," << c.levelFromPrevious;
        EXPECT_EQ(vgaModes_[0].vPosition, uint8_t(level + 78));
    }
    // Any other adjustable source moves by the difference.
    show(_SRC_AV);
    screenModes_[0].vPosition = 140;
    const int previous = Scaler_GetVPosition();
    quiet([&] { Scaler_SetVPosition(uint8_t(previous - 3)); });
    EXPECT_EQ(screenModes_[0].vPosition, 137);
}

}  // namespace

}  // namespace scaler_size_position_test
