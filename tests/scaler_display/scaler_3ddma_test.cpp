/*
 * Checks how the memory path for 3D pictures is set up: the size of a line and a picture in
 * memory, the V total, the registers that hold addresses and windows, the left/right swap and the
 * switch-off. Tests hand over a memory block at kBase, call the function and then peek at the
 * registers or make sure that none was written. Block, swap flag, busy state and registers are
 * shared with the code under test, so the fixture puts the first three back after each test.
 */
#include "scaler/display/scaler_3ddma.h"

#include "scaler/display/scaler_memory.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_3ddma_test {

namespace {

// Bit 24 of this register marks the path as on: the OSD test expects it set, and the disable test
// sets it by hand.
constexpr uint32_t kControl = 0xb802c710;
constexpr uint32_t kBursts = 0xb802c714;
// Start addresses of the two pictures; the pair below holds the same addresses one line further
// on.
constexpr uint32_t kFirst = 0xb802c720, kSecond = 0xb802c724;
constexpr uint32_t kFirstLine = 0xb802c728, kSecondLine = 0xb802c72c;
constexpr uint32_t kVWindowFirst = 0xb80282a4, kVWindowSecond = 0xb80282ac;
constexpr uint32_t kBase = 0x01000000;

// Adds the memory block and register helpers to the application fixture.
class Dma3DTest : public ScalerAppTest {
protected:
    // The registered block is the address of a member of this object, so it has to be withdrawn
    // before the object goes away. The base class cleans up last.
    void TearDown() override
    {
        drvif_memory_set_3ddma_block(nullptr, 0);
        sim::scaler().set_3ddma_busy_reads(0);
        Scaler_Set3DInfo(SLR_3D_LR_SWAP, 0);
        ScalerAppTest::TearDown();
    }
    // A block as the memory start-up would hand it over.
    void with_block() { drvif_memory_set_3ddma_block(&block_, kBase); }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    // Looks at the register log since it was last cleared, so a test clears the log right before
    // the call it wants to judge.
    static bool wrote_anything()
    {
        for (const sim::RegAccess& a : regs().log())
            if (a.kind == sim::RegAccess::Write)
                return true;
        return false;
    }
    int block_ = 0;
};

TEST_F(Dma3DTest, ControlStopsAtTheBuildGate)
{
    // The block is handed over so that its absence cannot be the reason for the early stop.
    with_block();
    regs().clear_log();
    EXPECT_EQ(captured([] { memory_3ddma_control(); }), "[1xDDR] cannot use 3ddma");
    EXPECT_FALSE(wrote_anything());
}

TEST_F(Dma3DTest, WriteGeometryOfAPanelLine)
{
    // A line is width x 24 bits, rounded up to units of 16 bytes, and k units make a burst; q
    // counts the bursts before the last and r is the size of the last. 1920 gives 360 units or
    // 5760 bytes: with k = 32 that is 11 x 32 + 8, with k = 24 it is 15 x 24, kept as 14 bursts
    // and a last one of 24. 1366 gives 257 = 10 x 24 + 17.
    struct Case {
        uint32_t width, lines, k;
        uint32_t q, r, lineBytes, pictureBytes;
    };
    const Case cases[] = {
        {1920, 1080, 24, 14, 24, 5760, 6220800},  // 360 units: an empty last burst becomes a full one
        {1920, 1080, 32, 11, 8, 5760, 6220800},
        {1366, 768, 24, 10, 17, 4112, 3158016},   // 32784 bits raised to 257 units
    };
    for (const Case& c : cases) {
        const Scaler3DDmaGeometry g = memory_3ddma_geometry(c.width, c.lines, c.k);
        EXPECT_EQ(g.q, c.q) << c.width << "/" << c.k;
        EXPECT_EQ(g.r, c.r) << c.width << "/" << c.k;
        EXPECT_EQ(g.lineBytes, c.lineBytes) << c.width;
        EXPECT_EQ(g.pictureBytes, c.pictureBytes) << c.width << "/" << c.k;
    }
}

TEST_F(Dma3DTest, VTotalByFrameSyncAndFrameRate)
{
    use_panel(default_panel());  // V total 1125; 50 Hz 1308-1380, 60 Hz 1100-1149
    // Frame sync gives 1141 even at 500. Without it 500, 529 and 1000 give 1360, inside the 50 Hz
    // range, and 600 and 1171 give 1140. 530 and 0 fit neither rate and get 1141, so 529 to 530 is
    // the edge.
    struct Case {
        uint8_t framesync;
        uint32_t vFreq;
        uint32_t vTotal;
    };
    const Case cases[] = {
        {1, 500, 1141}, {0, 500, 1360}, {0, 1000, 1360}, {0, 529, 1360}, {0, 530, 1141},
        {0, 600, 1140}, {0, 1171, 1140}, {0, 0, 1141},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory_3ddma_vtotal(c.framesync, c.vFreq), c.vTotal) << int(c.framesync) << " " << c.vFreq;
}

TEST_F(Dma3DTest, OsdVariantProgramsTheWholePath)
{
    use_panel(default_panel());
    with_block();
    quiet([] { memory_3ddma_control_OSD(); });
    // The low bits 8 and the 0x20000b below are the geometry of a 1920 line with bursts of 32: a
    // last burst of 8, and 11 bursts with 32 in the upper half.
    EXPECT_EQ(peek(kControl), 0x01090000u | 0x2000 | 8);
    EXPECT_EQ(peek(kBursts), 0x20000bu);
    // Two pictures of 6220800 bytes lie back to back, so this is the address just past the second;
    // 0xb802c7bc below holds the start of the second.
    EXPECT_EQ(peek(0xb802c718), kBase + 2 * 6220800);
    EXPECT_EQ(peek(0xb802c730), 5760u);
    EXPECT_EQ(peek(0xb802829c), 1125u);
    EXPECT_EQ(peek(0xb8028014), 562u);
    EXPECT_EQ(peek(0xb8028298) & 0xff, 0x61u);
    EXPECT_EQ(peek(0xb802c780), 0x303u);
    EXPECT_EQ(peek(0xb802c7bc), kBase + 6220800);
    // A panel without byte 55 reads the first picture's lines first.
    EXPECT_EQ(peek(kFirst), kBase);
    EXPECT_EQ(peek(kFirstLine), kBase + 5760);
}

TEST_F(Dma3DTest, SwapFollowsTheLeftRightFlag)
{
    use_panel(default_panel());
    with_block();
    // The registers are filled with the unswapped order by hand, so the swap can be tested without
    // programming the whole path.
    regs().poke(kFirst, kBase);
    regs().poke(kFirstLine, kBase + 5760);
    regs().poke(kSecond, kBase + 6220800);
    regs().poke(kSecondLine, kBase + 6220800 + 5760);
    const uint32_t normal = 16u << 16 | 1096, shifted = 17u << 16 | 1097;

    quiet([] { memory_3ddma_swap_buffer(); });
    EXPECT_EQ(peek(kFirst), kBase);
    EXPECT_EQ(peek(kVWindowFirst), normal);
    EXPECT_EQ(peek(kVWindowSecond), shifted);

    Scaler_Set3DInfo(SLR_3D_LR_SWAP, 1);
    // The safe moment does not come here. The error is printed, but the addresses and windows are
    // exchanged all the same.
    sim::scaler().set_3ddma_busy_reads(-1);
    const std::string out = captured([] { memory_3ddma_swap_buffer(); });
    EXPECT_NE(out.find("[ERROR] modify 3DDMA buffer doesn't at the safe region"), std::string::npos);
    EXPECT_EQ(peek(kFirst), kBase + 5760);
    EXPECT_EQ(peek(kFirstLine), kBase);
    EXPECT_EQ(peek(kSecond), kBase + 6220800 + 5760);
    EXPECT_EQ(peek(kSecondLine), kBase + 6220800);
    EXPECT_EQ(peek(kVWindowFirst), shifted);
    EXPECT_EQ(peek(kVWindowSecond), normal);

    sim::scaler().set_3ddma_busy_reads(0);
    // With the flag back at 0 the first order returns. The first call above, also with 0, changed
    // nothing, so the flag sets the order and a call does not simply toggle it.
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, 0);
    quiet([] { memory_3ddma_swap_buffer(); });
    EXPECT_EQ(peek(kFirst), kBase);
    EXPECT_EQ(peek(kVWindowFirst), normal);
}

TEST_F(Dma3DTest, DisableByBlockPathAndBootUp)
{
    // No block: only the open-cell recovery of a shutter-glass panel.
    use_panel(panel_sg());
    set_source(0, _SRC_VO);
    set_3d(0, HDMI3D_RSV0, 1);
    std::string out = captured([] { memory_3ddma_disable(); });
    EXPECT_NE(out.find("[OPCELL] 3dclk Reset"), std::string::npos) << out;
    // Without a block the function ends after the panel recovery, so its own name is not printed.
    EXPECT_EQ(out.find("memory_3ddma_disable"), std::string::npos);

    with_block();
    struct Case {
        bool pathOn, bootup;
        const char* out;
    };
    // The checks come in this order: a path that is off ends silently, then the boot-up flag stops
    // the call with its message, and last the build gate does. The final row also leaves the
    // boot-up flag cleared.
    const Case cases[] = {
        {false, false, ""},
        {true, true, "\n Bootup not to do memory_3ddma_disable "},
        {true, false, "[1xDDR] cannot use 3ddma"},
    };
    for (const Case& c : cases) {
        regs().poke(kControl, c.pathOn ? 1u << 24 : 0);
        Scaler_SetBootupFlag(c.bootup ? 1 : 0);
        regs().clear_log();
        EXPECT_EQ(captured([] { memory_3ddma_disable(); }), c.out);
        EXPECT_FALSE(wrote_anything()) << c.out;
    }
}

}  // namespace

}  // namespace scaler_3ddma_test
