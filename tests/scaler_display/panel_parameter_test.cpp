/*
 * Checks the getters that serve panel settings from a held parameter block, or from built-in 1080p
 * defaults while none is held. Panel_SetParameter installs a block and, given null data, drops it
 * again. Between the raw bytes and the answers lie some adjustments: horizontal totals are made
 * even, active start and end depend on the port, and short blocks get fixed limits. The horizontal
 * total also depends on the global drvif_clock_dclk_underflow, so a test has to control both
 * pieces of state.
 */
#include "platform/panel/panel_parameter.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "scaler/display/scaler_clock.h"

namespace panel_parameter_test {

namespace {

class PanelParameterTest : public ::testing::Test {
protected:
    // The held block and the underflow flag outlive a test. Both are reset here, because the
    // defaults test passes only with no block held and the flag at 0.
    void TearDown() override
    {
        Panel_SetParameter(nullptr, 0);
        drvif_clock_dclk_underflow = 0;
    }

    // Zeroing the struct first means that members the callback leaves alone read as 0, not as the
    // built-in defaults.
    static std::vector<uint8_t> block_with(void (*fill)(PANEL_PARAMETER&))
    {
        PANEL_PARAMETER p;
        memset(&p, 0, sizeof p);
        fill(p);
        std::vector<uint8_t> bytes(sizeof p);
        memcpy(bytes.data(), &p, sizeof p);
        return bytes;
    }
};

TEST_F(PanelParameterTest, DefaultsWhileNoBlockIsHeld)
{
    EXPECT_EQ(Panel_GetDisplayPort(), 1);
    EXPECT_EQ(Panel_GetDisplayMode(), 1);
    EXPECT_EQ(Panel_GetConfigBit6(), 1);
    EXPECT_EQ(Panel_GetConfigBit7(), 0);
    EXPECT_EQ(Panel_GetConfigBit12(), 1);
    EXPECT_EQ(Panel_GetConfigBit13(), 1);
    EXPECT_EQ(Panel_GetMaxDclkMHz(), 154);
    EXPECT_EQ(Panel_GetMinDclkMHz(), 126);
    EXPECT_EQ(Panel_GetConfigByte4(), 75);
    EXPECT_EQ(Panel_GetPixelClock(), 149000000u);
    EXPECT_EQ(Panel_GetHTotal(), 2200);
    EXPECT_EQ(Panel_GetVTotal(), 1125);
    EXPECT_EQ(Panel_GetHSyncWidth(), 31);
    EXPECT_EQ(Panel_GetVSyncWidth(), 5);
    // The default start stays 140 although a held block may get bit 0 set in this value.
    EXPECT_EQ(Panel_GetHActiveStart(), 140);
    EXPECT_EQ(Panel_GetHActiveEnd(), 2060);
    EXPECT_EQ(Panel_GetVActiveStart(), 16);
    EXPECT_EQ(Panel_GetVActiveEnd(), 1096);
    EXPECT_EQ(Panel_GetWidth(), 1920);
    EXPECT_EQ(Panel_GetDispWidth(), 1920);
    EXPECT_EQ(Panel_GetHeight(), 1080);
    EXPECT_EQ(Panel_GetHTotalLastLine(), 2198);
    EXPECT_EQ(Panel_GetConfigByte34(), 178);
    EXPECT_EQ(Panel_GetConfigByte35(), 24);
    EXPECT_EQ(Panel_GetPowerDelay1(), 50);
    EXPECT_EQ(Panel_GetPowerDelay2(), 200);
    EXPECT_EQ(Panel_GetPowerDelay3(), 200);
    EXPECT_EQ(Panel_GetPowerDelay4(), 40);
    EXPECT_EQ(Panel_GetPowerDelay5(), 1000);
    EXPECT_EQ(Panel_Get3DSupport(), 1);
    EXPECT_EQ(Panel_Get3DPRPanel(), 1);
    EXPECT_EQ(Panel_Get3DPanelType(), 2);
    EXPECT_EQ(Panel_Get120HzSupport(), 1);
    EXPECT_EQ(Panel_GetVTotalMin50Hz(), 1308);
    EXPECT_EQ(Panel_GetVTotalMax50Hz(), 1380);
    EXPECT_EQ(Panel_GetVTotalMin60Hz(), 1100);
    EXPECT_EQ(Panel_GetVTotalMax60Hz(), 1149);
}

TEST_F(PanelParameterTest, HorizontalTotalWidensIn3DWhileTheClockIsUnderFlow)
{
    // No block is held yet, and the defaults report 3D support, so the flag alone is enough to
    // turn 2200 into 2340.
    drvif_clock_dclk_underflow = 1;
    EXPECT_EQ(Panel_GetHTotal(), 2340);
    // The temporary vector is destroyed at the end of this statement, so the getters that follow
    // cannot rely on its storage. The odd total 2201 also shows the rounding down to 2200.
    Panel_SetParameter(block_with([](PANEL_PARAMETER& p) { p.iH_TOTAL = 2201; }).data(), 96);
    EXPECT_EQ(Panel_GetHTotal(), 2200);  // no 3D support in this block
    Panel_SetParameter(block_with([](PANEL_PARAMETER& p) {
                           p.iH_TOTAL = 2201;
                           p.i3D_SUPPORT = 1;
                       }).data(), 96);
    EXPECT_EQ(Panel_GetHTotal(), 2340);
    drvif_clock_dclk_underflow = 0;
    EXPECT_EQ(Panel_GetHTotal(), 2200);
}

TEST_F(PanelParameterTest, FieldsReadFromTheirOffsets)
{
    uint8_t raw[96] = {};
    // The port sits in the lowest bits and the mode starts at bit 2, so 0x08 reads as mode 2. Bits
    // of the next byte count on from 8, which makes its 0x08 bit 11.
    raw[0] = 0x03 | 0x08 | 0x80;  // port 3, mode 2, bit 7
    raw[1] = 0xC0 | 0x08;         // high bits 3, bit 11
    raw[2] = 160;
    raw[8] = 0x40;                // pixel clock 0x40
    raw[18] = 100;
    // Packed from the low end: active end in the lower 16 bits, a four-bit start offset, then the
    // width in the top 12 bits. The next word has a four-bit offset, a 12-bit height and the
    // last-line total, where 2199 reads back as 2198. Copying the words with memcpy assumes a
    // little-endian host.
    uint32_t w24 = 1000u | 5u << 16 | 1366u << 20;
    memcpy(raw + 24, &w24, 4);
    uint32_t w28 = 3u | 768u << 4 | 2199u << 16;
    memcpy(raw + 28, &w28, 4);
    raw[53] = 1;
    raw[54] = 0;
    raw[60] = 0x34;
    raw[61] = 0x12;
    raw[69] = 9;
    Panel_SetParameter(raw, sizeof raw);
    EXPECT_EQ(Panel_GetDisplayPort(), 3);
    EXPECT_EQ(Panel_GetDisplayMode(), 2);
    EXPECT_EQ(Panel_GetConfigBit7(), 1);
    EXPECT_EQ(Panel_GetConfigBit11(), 1);
    EXPECT_EQ(Panel_GetConfigBit6(), 0);
    EXPECT_EQ(Panel_GetConfigHighBits(), 3);
    EXPECT_EQ(Panel_GetMaxDclkMHz(), 160);
    EXPECT_EQ(Panel_GetPixelClock(), 0x40u);
    EXPECT_EQ(Panel_GetVActiveEnd(), 1000);
    EXPECT_EQ(Panel_GetHStartOffset(), 5);
    EXPECT_EQ(Panel_GetWidth(), 1366);
    EXPECT_EQ(Panel_GetVStartOffset(), 3);
    EXPECT_EQ(Panel_GetHeight(), 768);
    EXPECT_EQ(Panel_GetHTotalLastLine(), 2198);
    EXPECT_EQ(Panel_Get3DPanelType(), 1);
    EXPECT_EQ(Panel_GetVTotalMin50Hz(), 0x1234);
    // Port 3: active start with bit 0 set, end (1366 + 101) even plus 1.
    EXPECT_EQ(Panel_GetHActiveStart(), 101);
    // The stored start 100 becomes 101. The end is 1366 + 101 = 1467, made even as 1466, plus 1,
    // giving 1467.
    EXPECT_EQ(Panel_GetHActiveEnd(), ((1366 + 101) & ~1) + 1);
}

TEST_F(PanelParameterTest, ShortBlockGetsTheFixedLimits)
{
    // The first limit is at offset 60, inside the 64 bytes passed, and is still replaced. A short
    // length therefore overrides the limits whether or not their bytes arrived. The horizontal
    // total comes from the block as usual.
    std::vector<uint8_t> raw = block_with([](PANEL_PARAMETER& p) {
        p.iVTOTAL_MIN_50HZ = 1;
        p.iVTOTAL_MAX_50HZ = 2;
        p.iVTOTAL_MIN_60HZ = 3;
        p.iVTOTAL_MAX_60HZ = 4;
        p.iCONFIG_BYTE69 = 5;
        p.iLVDS_MIRROR = 6;
        p.iH_TOTAL = 2000;
    });
    Panel_SetParameter(raw.data(), 64);
    EXPECT_EQ(Panel_GetVTotalMin50Hz(), 1308);
    EXPECT_EQ(Panel_GetVTotalMax50Hz(), 1380);
    EXPECT_EQ(Panel_GetVTotalMin60Hz(), 1100);
    EXPECT_EQ(Panel_GetVTotalMax60Hz(), 1149);
    EXPECT_EQ(Panel_GetHTotal(), 2000);

    PANEL_PARAMETER p;
    memcpy(&p, raw.data(), sizeof p);
    // Called directly on a complete record, since the two cleared members are checked here in the
    // struct itself and not through getters.
    Panel_ApplyShortBlock(&p);
    EXPECT_EQ(p.iCONFIG_BYTE69, 0);
    EXPECT_EQ(p.iLVDS_MIRROR, 0);
    EXPECT_EQ(p.iVTOTAL_MAX_60HZ, 1149);

    // A long block is cut to 96 bytes and keeps its own limits.
    std::vector<uint8_t> longer = block_with([](PANEL_PARAMETER& q) { q.iVTOTAL_MIN_50HZ = 7; });
    // The 0xFF tail makes bytes beyond the block easy to notice if they were ever used.
    longer.resize(200, 0xFF);
    Panel_SetParameter(longer.data(), longer.size());
    EXPECT_EQ(Panel_GetVTotalMin50Hz(), 7);
}

TEST_F(PanelParameterTest, NullDataReturnsToTheDefaults)
{
    Panel_SetParameter(block_with([](PANEL_PARAMETER& p) { p.iWIDTH = 1024; }).data(), 96);
    EXPECT_EQ(Panel_GetWidth(), 1024);
    EXPECT_EQ(Panel_GetHActiveStart(), 1);  // port 0: bit 0 set
    // The null pointer decides, not the length: 96 is passed and the block is dropped all the
    // same.
    Panel_SetParameter(nullptr, 96);
    EXPECT_EQ(Panel_GetWidth(), 1920);
    EXPECT_EQ(Panel_GetHActiveStart(), 140);
}

}  // namespace

}  // namespace panel_parameter_test
