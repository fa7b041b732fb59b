// The picture API on the application's records: which source's record an
// item goes to and which byte it takes, the dispatchers of the numbered
// items, the S-gamma setters, the 2D-to-3D source; then the DNR levels, the
// display-on picture items and the main memory stop.
#include <gtest/gtest.h>

#include "scaler/control/scaler_noise_reduction.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/vip_handler.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace scaler_picture_api_test {

namespace {

// Bit 6 of the gamma control tells the two displays apart: the S-gamma test expects it set in the
// first write for display 1 and clear for display 0.
constexpr uint32_t kGammaControl = 0xb802c104, kGammaSub = 1u << 6;
constexpr uint32_t kLineEnd = 0xb802801c;  // read once by every display-line wait
constexpr uint32_t kSubCoring = 0xb8023038, kMainCoring = 0xb8023030;
constexpr uint32_t kCaptureControl = 0xb8027220, kCaptureFreeze = 1u << 1;
constexpr uint32_t kDiFreeze = 0xb8024010;
// Bits 24 and 25 together, so clearing them in an all-ones register leaves 0xfcffffff.
constexpr uint32_t kVgipMain = 0xb8022210, kCaptureEnables = 3u << 24;
constexpr uint32_t kDmaControl = 0xb802c710, kDmaStatus = 0xb802c734;
constexpr uint32_t kColorControl = 0xb802a000;

// Runs the picture API against three sources, so a lookup for the wrong source shows up as a
// different format number (100, 101 or 102). The 2D-to-3D state is a global that some tests
// change, so the fixture keeps a copy and puts it back.
class PictureApiTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        use_sources(3);
        // Copied by value before a test can alter the global; TearDown writes the copy back.
        conversion_ = g_2dcvt3d;
        // The items set ICM table 2.
        ASSERT_EQ(Scaler_RegTable(5, icm_), 1);
    }
    // Undoes this fixture's own changes before the base class tears down. The picture mode
    // callback is registered again in every case, because modes_by_source() may have replaced it
    // and the base fixture's rec.modes would otherwise no longer be reached.
    void TearDown() override
    {
        g_2dcvt3d = conversion_;
        fwif_color_reg_callback2(COLOR_CALLBACK_PIC_MODE, &record_cb<COLOR_CALLBACK_PIC_MODE>);
        use_sources(0);
        ColourTest::TearDown();
    }
    // The picture mode records by source (format 100 + index), and the
    // formats looked up in order.
    static void* mode_of_source(unsigned format, unsigned, unsigned)
    {
        // Logged before the range check, so a lookup that gets no record is listed as well.
        formats_.push_back(format);
        // Formats 100 to 102 map to records 0 to 2, and others get a null record. The lower bound
        // matters because the format is unsigned: 99 - 100 would wrap to a huge index.
        return format >= 100 && format < 103 ? &modes_[format - 100] : nullptr;
    }
    // Gives each source its own picture mode record instead of the shared fixture record, so a
    // test can see which source a value went to. TearDown switches the callback back.
    static void modes_by_source()
    {
        // The records are static and outlive a single test, so they are cleared before use.
        for (PicModeData& m : modes_)
            m = PicModeData{};
        formats_.clear();
        fwif_color_reg_callback2(COLOR_CALLBACK_PIC_MODE, &mode_of_source);
    }

    // Static because mode_of_source() is registered as a plain function pointer and has no object
    // to read members from.
    static inline PicModeData modes_[3] = {};
    // Room for three tables, so index 2, the value the item test passes to the ICM setter, is
    // inside the array.
    static inline uint16_t icm_[3 * ICM_TABLE_WORDS] = {};
    static inline std::vector<unsigned> formats_;
    Scaler2Dcvt3DState conversion_ = {};
};

// Each setter stores its own byte of the main source's quality record, and
// its getter reads it back.
TEST_F(PictureApiTest, ItemsKeepTheirBytes)
{
    // One row per setter and getter pair, with the byte of the quality record they share. The
    // members are plain function pointers, so a setter with a second argument is wrapped in a
    // lambda without captures that fixes that argument. Two rows may name the same byte: BTR and
    // DIBTR both use 48, BTRMode and DIBTRMode both use 49.
    struct Item {
        const char* name;
        void (*set)(uint8_t);
        uint8_t (*get)();
        int byte;
    } items[] = {
        {"InputPeaking", Scaler_SetInputPeaking, Scaler_GetInputPeaking, 0},
        {"SGammaMode", Scaler_SetSGammaMode, Scaler_GetSGammaMode, 2},
        {"VipByte03", Scaler_SetVipByte03, Scaler_GetVipByte03, 3},
        {"VipByte04", Scaler_SetVipByte04, Scaler_GetVipByte04, 4},
        {"DNR_spatial_y", Scaler_SetDNR_spatial_y, Scaler_GetDNR_spatial_y, 6},
        {"DNR_spatial_c", Scaler_SetDNR_spatial_c, Scaler_GetDNR_spatial_c, 7},
        {"DNR_temporal", Scaler_SetDNR_temporal, Scaler_GetDNR_temporal, 8},
        {"VipByte09", Scaler_SetVipByte09, Scaler_GetVipByte09, 9},
        {"VipByte11", Scaler_SetVipByte11, Scaler_GetVipByte11, 11},
        {"VipByte12", Scaler_SetVipByte12, Scaler_GetVipByte12, 12},
        {"VipByte13", Scaler_SetVipByte13, Scaler_GetVipByte13, 13},
        {"UzuHCoef", Scaler_SetUzuHCoef, Scaler_GetUzuHCoef, 14},
        {"UzuVCoef", Scaler_SetUzuVCoef, Scaler_GetUzuVCoef, 15},
        {"VipByte16", Scaler_SetVipByte16, Scaler_GetVipByte16, 16},
        {"DccLevel", [](uint8_t v) { Scaler_SetDccLevel(v, 0); }, Scaler_GetDccLevel, 17},
        {"VipByte18", Scaler_SetVipByte18, Scaler_GetVipByte18, 18},
        {"PictureItem0", Scaler_SetPictureItem0, Scaler_GetPictureItem0, 21},
        {"I_DCTI", Scaler_SetI_DCTI, Scaler_GetI_DCTI, 22},
        {"PictureItem4", Scaler_SetPictureItem4, Scaler_GetPictureItem4, 25},
        {"UzuSharp", Scaler_SetUzuSharp, Scaler_GetUzuSharp, 27},
        {"PictureItem7", Scaler_SetPictureItem7, Scaler_GetPictureItem7, 28},
        {"PictureItem8", Scaler_SetPictureItem8, Scaler_GetPictureItem8, 29},
        {"PictureItem9", Scaler_SetPictureItem9, Scaler_GetPictureItem9, 30},
        {"PictureItem10", Scaler_SetPictureItem10, Scaler_GetPictureItem10, 31},
        {"PictureItem11", Scaler_SetPictureItem11, Scaler_GetPictureItem11, 32},
        {"PictureItem12", Scaler_SetPictureItem12, Scaler_GetPictureItem12, 33},
        {"PictureItem13", Scaler_SetPictureItem13, Scaler_GetPictureItem13, 34},
        {"RTNR_Y", Scaler_SetRTNR_Y, Scaler_GetRTNR_Y, 35},
        {"RTNR_C", Scaler_SetRTNR_C, Scaler_GetRTNR_C, 36},
        {"SGammaIndex", Scaler_SetSGammaIndex, Scaler_GetSGammaIndex, 38},
        {"SGammaHigh", Scaler_SetSGammaHigh, Scaler_GetSGammaHigh, 39},
        {"SGammaLow", Scaler_SetSGammaLow, Scaler_GetSGammaLow, 40},
        {"EGSM", Scaler_SetSharpness1D2D_EGSM, Scaler_GetSharpness1D2D_EGSM, 43},
        {"VipByte44", Scaler_SetVipByte44, Scaler_GetVipByte44, 44},
        {"VipByte45", Scaler_SetVipByte45, Scaler_GetVipByte45, 45},
        {"VipByte47", Scaler_SetVipByte47, Scaler_GetVipByte47, 47},
        {"BTR", Scaler_SetBTR, Scaler_GetBTR, 48},
        {"DIBTR", [](uint8_t v) { Scaler_SetDIBTR(v, 0); }, Scaler_GetDIBTR, 48},
        {"BTRMode", Scaler_SetBTRMode, Scaler_GetBTRMode, 49},
        {"DIBTRMode", [](uint8_t v) { Scaler_SetDIBTRMode(v, 1); }, Scaler_GetDIBTRMode, 49},
        {"PelorinNewIntra", Scaler_SetPelorinNewIntra, Scaler_GetPelorinNewIntra, 50},
        {"VipByte51", Scaler_SetVipByte51, Scaler_GetVipByte51, 51},
        {"PeakingTable", Scaler_SetPeakingTable, Scaler_GetPeakingTable, 52},
        {"VipByte53", Scaler_SetVipByte53, Scaler_GetVipByte53, 53},
        {"VipByte54", Scaler_SetVipByte54, Scaler_GetVipByte54, 54},
        {"VipByte55", Scaler_SetVipByte55, Scaler_GetVipByte55, 55},
        {"VipByte56", Scaler_SetVipByte56, Scaler_GetVipByte56, 56},
        {"VipByte57", Scaler_SetVipByte57, Scaler_GetVipByte57, 57},
        {"VipByte58", Scaler_SetVipByte58, Scaler_GetVipByte58, 58},
        {"SourceAutoMA", Scaler_SetSourceAutoMA, Scaler_GetSourceAutoMA, 59},
        {"VipByte60", Scaler_SetVipByte60, Scaler_GetVipByte60, 60},
        {"ICMTable", Scaler_SetICMTable, Scaler_GetICMTable, 61},
        {"VipByte62", Scaler_SetVipByte62, Scaler_GetVipByte62, 62},
        {"UnsharpMask", Scaler_SetUnsharpMask, Scaler_GetUnsharpMask, 63},
        {"MpegNR_H", Scaler_SetMpegNR_H, Scaler_GetMpegNR_H, 64},
        {"MpegNR_V", Scaler_SetMpegNR_V, Scaler_GetMpegNR_V, 65},
        {"DNRTable", Scaler_SetDNRTable, Scaler_GetDNRTable, 66},
        {"VipByte67", Scaler_SetVipByte67, Scaler_GetVipByte67, 67},
        {"VipByte68", Scaler_SetVipByte68, Scaler_GetVipByte68, 68},
        {"NewRTNR_mixWeight", Scaler_SetNewRTNR_mixWeight, Scaler_GetNewRTNR_mixWeight, 69},
        {"New_RTNR_style", Scaler_SetNew_RTNR_style, Scaler_GetNew_RTNR_style, 70},
    };
    // Main source 1 (format 101); display 0 shows it too.
    Scaler_SetDispSourceIndex(0, 1);
    // With the main source and display 0's source both 1, an item ends at format 101 whichever of
    // the two it is looked up by, so one expectation fits the whole table.
    info(0, SLR_INPUT_UI_SOURCE, 1);
    for (const Item& item : items) {
        // Cleared for each item, so the value of the previous one cannot pass for a store of this
        // one.
        rec.vip = VipQualityData{};
        quiet([&] { item.set(2); });
        EXPECT_EQ(lastFormat, 101u) << item.name;
        // The whole record is compared, not just the named byte: a setter that also touches a
        // neighbour fails here with that byte's number.
        for (int b = 0; b < int(sizeof rec.vip.item); ++b)
            EXPECT_EQ(rec.vip.item[b], b == item.byte ? 2 : 0) << item.name << " byte " << b;
        uint8_t got = 0;
        quiet([&] { got = item.get(); });
        EXPECT_EQ(got, 2) << item.name;
    }
    // The two DI modes share byte 5; the spatial pair sets bytes 6 and 7.
    rec.vip = VipQualityData{};
    quiet([] {
        Scaler_SetDI_mode_a(3);
        Scaler_SetDI_mode_b(9);
        Scaler_SetDNR_spatial(4);
    });
    // Mode a is the low nibble and mode b the high one: 9 << 4 | 3 = 0x93. Setting b after a must
    // keep a's nibble, which the getters below confirm.
    EXPECT_EQ(rec.vip.item[5], 0x93);
    EXPECT_EQ(Scaler_GetDI_mode_a(), 3);
    EXPECT_EQ(Scaler_GetDI_mode_b(), 9);
    EXPECT_EQ(rec.vip.item[6], 4);
    EXPECT_EQ(rec.vip.item[7], 4);
    Scaler_SetDispSourceIndex(0, 0);
}

TEST_F(PictureApiTest, NumberedItemsByDisplay)
{
    // Channel 2 is past the sub display (1). The call must stop at the message and leave the
    // record alone.
    std::string out = captured([] { Scaler_SetPictureInfo(2, 5, 3); });
    EXPECT_EQ(out, "[Scaler_SetPictureInfo] Invalid channel\n");
    EXPECT_EQ(rec.vip.item[35], 0);
    // The channel is valid here but the item number is not. The "Set" trace comes before the item
    // is chosen, so both lines are printed.
    out = captured([] { Scaler_SetPictureInfo(0, 15, 3); });
    EXPECT_EQ(out, "[Scaler_SetPictureInfo] >>> Set\n[Scaler_SetPictureInfo] Don't know how to set picture_info!!!\n");
    // No byte of the record may hold the 3 that was passed, wherever an unknown item might have
    // put it.
    EXPECT_EQ(std::count(std::begin(rec.vip.item), std::end(rec.vip.item), 3), 0);

    // Item 7 of the sub display's source (2) and the sub display's first
    // filter; its own setter only stores, into the main source (1).
    Scaler_SetDispSourceIndex(0, 1);
    // The sub display's source differs from the main source, so the last format looked up tells
    // which one a call used: 102 for the sub display, 101 for the main source.
    info(1, SLR_INPUT_UI_SOURCE, 2);
    regs().clear_log();
    // The numbered call does two things that the plain setter further down does not: it picks the
    // source from the display it is given, and it programs that display's coring register.
    quiet([] { Scaler_SetPictureInfo(1, 7, 4); });
    EXPECT_EQ(lastFormat, 102u);
    EXPECT_EQ(rec.vip.item[28], 4);
    EXPECT_FALSE(writes(kSubCoring).empty());
    EXPECT_TRUE(writes(kMainCoring).empty());
    regs().clear_log();
    // Cleared because the next call stores the same 4; without this the old value would satisfy
    // the check.
    rec.vip.item[28] = 0;
    quiet([] { Scaler_SetPictureItem7(4); });
    EXPECT_EQ(lastFormat, 101u);
    EXPECT_EQ(rec.vip.item[28], 4);
    EXPECT_TRUE(written_registers().empty());

    // Item 14 reads byte 36, the byte that Scaler_GetRTNR_C returns in the table above.
    rec.vip.item[36] = 6;
    EXPECT_EQ(Scaler_GetVipInfo(1, 14), 6);
    EXPECT_EQ(lastFormat, 102u);
    // Starts at 1 so that the 0 returned for a refused channel can be told from an untouched
    // variable.
    uint8_t got = 1;
    out = captured([&] { got = Scaler_GetVipInfo(-1, 14); });
    EXPECT_EQ(out, "[Scaler_GetVipInfo] Invalid channel\n");
    EXPECT_EQ(got, 0);
    out = captured([&] { got = Scaler_GetVipInfo(0, 15); });
    EXPECT_EQ(out, "[Scaler_GetVipInfo] Don't know how to get picture_info!!!\n");
    EXPECT_EQ(got, 0);
    Scaler_SetDispSourceIndex(0, 0);
}

TEST_F(PictureApiTest, DccLevelReadsAtMostFour)
{
    // Pairs of stored byte and value read: 9 and 5 come back as 4, while 3 and 0 are below the
    // limit and come back unchanged.
    for (const auto& c : {std::pair<uint8_t, uint8_t>{9, 4}, {5, 4}, {3, 3}, {0, 0}}) {
        rec.vip.item[17] = c.first;
        EXPECT_EQ(Scaler_GetDccLevelMax4(), c.second) << int(c.first);
    }
}

TEST_F(PictureApiTest, SGammaHighProgramsTheCurrentChannelWithoutTheLineWait)
{
    // The high point is programmed for the display whose channel is current, here 1.
    info(0, SLR_INPUT_CHANNEL, 1);
    regs().clear_log();
    const std::string out = captured([] { Scaler_SetSGammaHigh(7); });
    // The last figure of the trace is the value just passed.
    EXPECT_NE(out.find("1.SetShigh==0==0==0==7================="), std::string::npos) << out;
    ASSERT_FALSE(writes(kGammaControl).empty());
    EXPECT_NE(writes(kGammaControl).front() & kGammaSub, 0u) << "display 1";
    // A display-line wait would have read this register, so no read means the gamma was written at
    // once.
    EXPECT_EQ(reads_of(kLineEnd), 0u);

    // The low point waits for the line and programs display 0.
    regs().clear_log();
    // The current channel is still 1, yet display 0 is programmed: unlike the high point, the low
    // point does not follow the channel.
    quiet([] { Scaler_SetSGammaLow(3); });
    ASSERT_FALSE(writes(kGammaControl).empty());
    EXPECT_EQ(writes(kGammaControl).front() & kGammaSub, 0u);
    EXPECT_GT(reads_of(kLineEnd), 0u);

    // Another channel: stored, not programmed.
    info(0, SLR_INPUT_CHANNEL, 2);
    regs().clear_log();
    quiet([] { Scaler_SetSGammaHigh(9); });
    EXPECT_EQ(rec.vip.item[39], 9);
    EXPECT_TRUE(writes(kGammaControl).empty());
}

TEST_F(PictureApiTest, TwoDToThreeDPathUsesTheSavedSource)
{
    modes_by_source();
    Scaler_SetDispSourceIndex(0, 1);
    // With this flag set the picture items go to the source saved in vgip1SrcIdx (2) and not to
    // the current main source (1).
    g_2dcvt3d.vgip2Enable = 1;
    g_2dcvt3d.vgip1SrcIdx = 2;
    // The driver's log may already hold contrast commands, so the test compares with the count
    // before the call and expects exactly one more.
    const size_t sent = command_slots(SCALERIOC_SET_CONTRAST).size();
    quiet([] { Scaler_SetContrast(70); });
    EXPECT_EQ(modes_[2].contrast, 70);
    EXPECT_EQ(modes_[1].contrast, 0) << "not the current source";
    const auto slots = command_slots(SCALERIOC_SET_CONTRAST);
    ASSERT_EQ(slots.size(), sent + 1);
    EXPECT_EQ(slots.back()[0], 70);
    // The getter has to choose the source the same way: source 1's record still holds 0, so 70 can
    // only come from source 2.
    EXPECT_EQ(Scaler_GetContrast(), 70);

    // The saved index is still 2, but with the flag clear it is ignored and the value goes to
    // source 1.
    g_2dcvt3d.vgip2Enable = 0;
    quiet([] { Scaler_SetBrightness(33); });
    EXPECT_EQ(modes_[1].brightness, 33);
    EXPECT_EQ(command_slots(SCALERIOC_SET_BRIGHTNESS).back()[0], 33);
    Scaler_SetDispSourceIndex(0, 0);
}

TEST_F(PictureApiTest, HueWithoutARecordIsTheMiddle)
{
    rec.modes[rec.currentMode].hue = 30;
    EXPECT_EQ(Scaler_GetHue(), 30);
    // From here the lookup finds no picture mode record. Hue then falls back to 50, its neutral
    // value, while contrast falls back to 0.
    rec.has[COLOR_CALLBACK_PIC_MODE] = false;
    EXPECT_EQ(Scaler_GetHue(), 50);
    EXPECT_EQ(Scaler_GetContrast(), 0);
}

TEST_F(PictureApiTest, FailedCommandsAreReported)
{
    // The failure is reported in the log but does not undo the store: the record holds 40 although
    // the driver returned -2.
    driver().set_result(SCALERIOC_SET_CONTRAST, -2);
    std::string out = captured([] { Scaler_SetContrast(40); });
    EXPECT_NE(out.find("ret=-2, ioctl Scaler_SetContrast failed!!!\n"), std::string::npos) << out;
    EXPECT_EQ(rec.modes[rec.currentMode].contrast, 40) << "the value stays stored";

    // The record's own byte says on, so the 0 returned below comes from the failed driver query.
    // The 9 in the variable shows that the getter really supplied it.
    rec.vip.item[59] = 1;
    driver().set_result(SCALERIOC_GET_SRC_AUTOMA_FLAG, -1);
    uint8_t flag = 9;
    out = captured([&] { flag = Scaler_GetSourceAutoMA(); });
    EXPECT_NE(out.find("ret=-1, get Enter_AutoMA flag from driver fail !!!\n"), std::string::npos) << out;
    EXPECT_EQ(flag, 0);

    driver().set_result(SCALERIOC_SET_AUTOMA_FLAG, -1);
    out = captured([] { Scaler_SetEnterAutoMA(0); });
    EXPECT_NE(out.find("ret=-1, set Enter_AutoMA flag to driver fail !!!\n"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Noise reduction

class NoiseReductionTest : public ColourTest {
protected:
    // Registers the test's level rows and sets the four strength offsets to 0, so a stored
    // strength equals the row's value unless a test sets offsets itself. The offsets and the
    // 2D-to-3D state are globals and are saved first.
    void SetUp() override
    {
        ColourTest::SetUp();
        quiet([] { EXPECT_EQ(Scaler_RegTable(52, rows_), 1); });
        // Saved in the argument order of set_bases(), because TearDown passes them back by
        // position.
        bases_[0] = nr_spatial_base, bases_[1] = nr_temporal_base;
        bases_[2] = rtnr_y_base, bases_[3] = rtnr_c_base;
        set_bases(0, 0, 0, 0);
        main_source(_SRC_AV);
        conversion_ = g_2dcvt3d;
    }
    void TearDown() override
    {
        set_bases(bases_[0], bases_[1], bases_[2], bases_[3]);
        // The level test leaves its last 3D mode set, and that mode affects which strengths are
        // applied, so it goes back to 0 here.
        Scaler_Set3DModeRecord(0);
        g_2dcvt3d = conversion_;
        ColourTest::TearDown();
    }
    static void set_bases(uint8_t spatial, uint8_t temporal, uint8_t y, uint8_t c)
    {
        nr_spatial_base = spatial, nr_temporal_base = temporal, rtnr_y_base = y, rtnr_c_base = c;
    }
    // The commands of the last dnr() call.
    static std::vector<sim::ScalerDrvCommand> sent_by_dnr()
    {
        // The driver's log grows over the whole test. Only the part from first_ on belongs to the
        // latest dnr() call, so the helpers built on this are meaningful only after dnr() has run.
        const std::vector<sim::ScalerDrvCommand> all = driver().commands();
        return std::vector<sim::ScalerDrvCommand>(all.begin() + long(first_), all.end());
    }
    // The last byte a set command carried, -1 when none was sent.
    static int last_byte(uint32_t command)
    {
        // A carried byte is 0 to 255, so -1 cannot be mistaken for a flag that was sent as 0. If
        // the command was sent more than once, the last one counts.
        int last = -1;
        for (const sim::ScalerDrvCommand& c : sent_by_dnr())
            if (c.command == command && !c.slot.empty())
                last = c.slot[0];
        return last;
    }
    static int mpeg_level()
    {
        int level = -1;
        // This command carries its value in the argument itself and not in a shared slot, so
        // last_byte() could not read it.
        for (const sim::ScalerDrvCommand& c : sent_by_dnr())
            if (c.command == 40 && c.immediate)
                level = int(c.argument);
        return level;
    }
    static std::string dnr(uint8_t level)
    {
        // Taken before the call, so that sent_by_dnr() starts at the first command the call sends.
        first_ = driver().commands().size();
        return captured([level] { Scaler_SetDNR(0, level); });
    }

    static inline size_t first_ = 0;
    // Columns are spatial Y, spatial C, temporal, RTNR Y and RTNR C. The rows start with different
    // values (1, 6, 11, 2), so the stored bytes show which row was picked. The values stay within
    // the limits of 16 and 10, so with zero offsets they are stored as they stand.
    static inline DnrLevelRow rows_[DNR_LEVELS] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 2}, {11, 12, 13, 3, 4}, {2, 2, 2, 2, 2}};
    uint8_t bases_[4] = {};
    Scaler2Dcvt3DState conversion_ = {};
};

TEST_F(NoiseReductionTest, LevelPicksItsRowAndTheAutoMotionFlags)
{
    // The level asked for and the row used can differ. Automatic uses row 1; only the AV source
    // then sends flag 2 as 1 and leaves flag 4 unsent, while TV sends both as 0. 3D mode 3 forces
    // row 0 even for level 2. Mode 6 keeps row 2 but still turns the spatial and MPEG reduction
    // off, and mode 12 acts like plain 2D.
    struct Case {
        const char* what;
        uint8_t type;
        int mode3D;
        uint8_t level;
        int row;
        int flag2, flag4;  // last byte of commands 62 and 64 (-1: not sent)
        bool spatialOn;    // the spatial NR gets the row's strengths
        int mpeg;
    } cases[] = {
        {"AV automatic", _SRC_AV, 0, 7, 1, 1, -1, true, 1},
        {"TV automatic", _SRC_TV, 0, SCALER_DNR_AUTO, 1, 0, 0, true, 1},
        {"AV level 2", _SRC_AV, 0, 2, 2, 0, 0, true, 2},
        {"3D mode 3", _SRC_AV, 3, 2, 0, 0, 0, false, 0},
        {"3D mode 6", _SRC_AV, 6, 2, 2, 0, 0, false, 0},
        {"3D mode 12", _SRC_AV, 12, 2, 2, 0, 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main_source(c.type);
        Scaler_Set3DModeRecord(c.mode3D);
        // A marker that is neither 0 nor 255, so both a reset of the cache and an untouched cache
        // can be recognised.
        tv_noise_cache = 7;
        rec.vip = VipQualityData{};
        const std::string out = dnr(c.level);
        const DnrLevelRow& r = rows_[c.row];
        EXPECT_EQ(rec.vip.item[6], r.spatialY);
        EXPECT_EQ(rec.vip.item[7], r.spatialC);
        EXPECT_EQ(rec.vip.item[8], r.temporal);
        EXPECT_EQ(rec.vip.item[35], r.rtnrY);
        EXPECT_EQ(rec.vip.item[36], r.rtnrC);
        EXPECT_EQ(last_byte(SCALERIOC_SET_AUTOMA_FLAG2), c.flag2);
        EXPECT_EQ(last_byte(SCALERIOC_SET_AUTOMA_FLAG4), c.flag4);
        // The trace shows the strength handed to the hardware, which may differ from the stored
        // one. In 3D mode 6 the record keeps row 2's 11 in byte 6 while the level traced here is
        // 0.
        const std::string spatial =
            "drvif_color_noisereduction_spatialy #### level=" + std::to_string(c.spatialOn ? r.spatialY : 0);
        EXPECT_NE(out.find(spatial), std::string::npos) << out;
        EXPECT_EQ(mpeg_level(), c.mpeg);
        // The level as asked is what the firmware hears first.
        ASSERT_FALSE(command_slots(SCALERIOC_SET_DNR).empty());
        // For automatic the slot carries the level as passed, such as 7, and not the row number 1
        // it leads to.
        EXPECT_EQ(command_slots(SCALERIOC_SET_DNR).back()[1], c.level);
        EXPECT_EQ(command_slots(SCALERIOC_SET_DNR).back()[0], 0) << "for the display's source";
        // Of these cases only the TV source on automatic sets the cache to 255; the others leave
        // the marker alone.
        EXPECT_EQ(tv_noise_cache, c.type == _SRC_TV && c.level >= SCALER_DNR_AUTO ? 255 : 7);
    }
}

// Strength plus offset is added without the 8-bit wrap, then limited.
TEST_F(NoiseReductionTest, OffsetsAreAddedAndLimited)
{
    // The one spatial offset applies to both Y and C. First case: 14 + 5 = 19 is cut to 16, 14 + 2
    // = 16 just fits, 9 + 3 = 12 is cut to 10, and 9 + 1 = 10 fits. Second case: 250 + 10 = 260
    // would be 4 in eight bits, but must end as 16, while 3 + 10 = 13 passes. The third has no
    // offsets and changes nothing.
    struct Case {
        DnrLevelRow row;
        uint8_t spatial, temporal, y, c;
        DnrLevelRow stored;
    } cases[] = {
        {{14, 14, 14, 9, 9}, 5, 2, 3, 1, {16, 16, 16, 10, 10}},
        {{250, 3, 255, 255, 1}, 10, 0, 0, 0, {16, 13, 16, 10, 1}},
        {{1, 2, 3, 4, 5}, 0, 0, 0, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // The table was registered once in SetUp, so the row is replaced in place and level 2
        // picks it up on the next call.
        rows_[2] = c.row;
        set_bases(c.spatial, c.temporal, c.y, c.c);
        rec.vip = VipQualityData{};
        dnr(2);
        // Gathers the five bytes in the member order of the row: 6, 7 and 8 for the spatial pair
        // and temporal, 35 and 36 for RTNR.
        const DnrLevelRow stored = {rec.vip.item[6], rec.vip.item[7], rec.vip.item[8], rec.vip.item[35],
                                    rec.vip.item[36]};
        EXPECT_EQ(stored.spatialY, c.stored.spatialY) << int(c.row.spatialY);
        EXPECT_EQ(stored.spatialC, c.stored.spatialC);
        EXPECT_EQ(stored.temporal, c.stored.temporal);
        EXPECT_EQ(stored.rtnrY, c.stored.rtnrY);
        EXPECT_EQ(stored.rtnrC, c.stored.rtnrC);
    }
    // The rows are static and shared with the other tests, so row 2 gets its initial values back.
    rows_[2] = DnrLevelRow{11, 12, 13, 3, 4};
}

TEST_F(NoiseReductionTest, DisplayOnPictureItems)
{
    PicModeData& m = rec.modes[rec.currentMode];
    // Brightness and contrast differ, so a value sent with the other's command would be noticed.
    m.brightness = 44;
    m.contrast = 55;
    // Level 3 selects the last row, whose strengths are 2, so byte 6 must become 2.
    rec.dnrLevel = 3;
    // Cleared first, so bit 0 can only be set by the call.
    regs().poke(kColorControl, 0);
    quiet([] { Scaler_ApplyPictureItems(0); });
    EXPECT_EQ(command_slots(SCALERIOC_SET_BRIGHTNESS).back()[0], 44);
    EXPECT_EQ(command_slots(SCALERIOC_SET_CONTRAST).back()[0], 55);
    EXPECT_EQ(command_slots(SCALERIOC_SET_DNR).back()[1], 3) << "the source's default DNR level";
    EXPECT_EQ(rec.vip.item[6], rows_[3].spatialY);
    EXPECT_NE(reg(kColorControl) & 1u, 0u) << "colour block B on";

    // A positive result counts as a failure too, not just a negative one.
    driver().set_result(SCALERIOC_SET_BRIGHTNESS, 5);
    // Counted before the second run: one more contrast command proves that the brightness failure
    // did not end the sequence.
    const size_t contrast = command_slots(SCALERIOC_SET_CONTRAST).size();
    const std::string out = captured([] { Scaler_ApplyPictureItems(0); });
    EXPECT_NE(out.find("ret=5, ioctl Scaler_SetBrightness failed!!!\n"), std::string::npos) << out;
    EXPECT_EQ(command_slots(SCALERIOC_SET_CONTRAST).size(), contrast + 1) << "the other steps still run";
}

TEST_F(NoiseReductionTest, MainMemoryStopByThePath)
{
    // Frame sync: DI and RTNR are suspended, the capture keeps running.
    main_source(_SRC_HDMI);
    // The frame sync flag decides how the stop is made, so the same call is tried with it set and
    // then clear.
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().poke(kCaptureControl, 0);
    regs().clear_log();
    quiet([] { Scaler_MainMemoryCtrl(1); });
    EXPECT_FALSE(writes(kDiFreeze).empty());
    EXPECT_EQ(reg(kCaptureControl) & kCaptureFreeze, 0u);
    // Resumed while the settings of the stop are still in place, before the next part changes
    // them.
    quiet([] { Scaler_MainMemoryCtrl(0); });

    // Free run: the capture is frozen.
    info(0, SLR_INPUT_FRAMESYNC, 0);
    // Drops the DI freeze writes of the frame sync part, which would break the check that free run
    // makes none.
    regs().clear_log();
    quiet([] { Scaler_MainMemoryCtrl(1); });
    EXPECT_NE(reg(kCaptureControl) & kCaptureFreeze, 0u);
    EXPECT_TRUE(writes(kDiFreeze).empty());
    quiet([] { Scaler_MainMemoryCtrl(0); });
    EXPECT_EQ(reg(kCaptureControl) & kCaptureFreeze, 0u);

    // 2D-to-3D conversion of a TV source: only the capture enables, the
    // resume after ten line waits.
    main_source(_SRC_TV);
    g_2dcvt3d.userEnable = 1;
    // Starting from all ones shows that exactly the two capture enables are cleared and that the
    // other bits survive.
    regs().poke(kVgipMain, 0xffffffff);
    regs().clear_log();
    quiet([] { Scaler_MainMemoryCtrl(1); });
    EXPECT_EQ(reg(kVgipMain), ~kCaptureEnables);
    EXPECT_EQ(reg(kCaptureControl) & kCaptureFreeze, 0u);
    // Cleared so that the line reads counted below come from the resume alone. Each wait reads the
    // line register once, so ten waits give at least ten reads.
    regs().clear_log();
    quiet([] { Scaler_MainMemoryCtrl(0); });
    EXPECT_EQ(reg(kVgipMain), 0xffffffffu);
    EXPECT_GE(reads_of(kLineEnd), 10u);

    // A 3D output of a TV source with a pending 3D DMA status: the DMA is
    // restarted and the status written back first.
    g_2dcvt3d.userEnable = 0;
    set_3d(0, 7, 1);
    // The restart depends on this pending bit; the DMA enable, bit 24 below, starts set so that
    // switching it off can be seen.
    regs().poke(kDmaStatus, 1u << 2);
    regs().poke(kDmaControl, 1u << 24);
    regs().clear_log();
    quiet([] { Scaler_MainMemoryCtrl(1); });
    const std::vector<uint32_t> dma = writes(kDmaControl);
    // The exact count is asserted before the writes are indexed: the first switches the DMA off
    // and the second switches it on again.
    ASSERT_EQ(dma.size(), 2u);
    EXPECT_EQ(dma[0] & (1u << 24), 0u);
    EXPECT_NE(dma[1] & (1u << 24), 0u);
    // The status register gets a single write, holding just the pending bit.
    EXPECT_EQ(writes(kDmaStatus), std::vector<uint32_t>{1u << 2});
    quiet([] { Scaler_MainMemoryCtrl(0); });
}

}  // namespace

}  // namespace scaler_picture_api_test
