/*
 * Checks the scaler's memory manager, which takes one region from the board and hands out a fixed
 * table of buffers inside it. Placement depends on what the table already holds: main buffers grow
 * down from the region end, sub buffers grow up from its start, and the decoder, DI and extra
 * slots go to either side by input channel. Tests place and free slots in chosen and random
 * orders, then compare addresses, sizes, limit registers and reports. A region must be held before
 * anything is placed, and table entries outlive it until they are freed. Line, burst and bank
 * arithmetic comes last.
 */
#include "scaler/display/scaler_memory.h"

#include <algorithm>
#include <random>

#include "tests/scaler_display/scaler_app_fixture.h"
#include "tests/common/console_capture.h"

namespace scaler_memory_test {

namespace {

constexpr uint32_t kMB = 0x100000;
// Two pairs of start and end limits; start-up programs both pairs with the same region.
constexpr uint32_t kLimits[4] = {0xb8027258, 0xb802725c, 0xb8027264, 0xb8027268};
constexpr uint32_t kLimitControl = 0xb8027250;
constexpr uint32_t kNone = SLR_MEM_NO_ADDR;

class MemoryTest : public ScalerAppTest {
protected:
    static std::string init()
    {
        return captured([] { drvif_memory_init(); });
    }
    static uint32_t start() { return drvif_memory_get_region_start(); }
    static uint32_t end() { return drvif_memory_get_region_end(); }
    // Places one slot and returns its address, or SLR_MEM_NO_ADDR on refusal. The driver's report
    // goes to out when given and is dropped otherwise.
    static uint32_t place(uint32_t index, uint32_t size, std::string* out = nullptr)
    {
        uint32_t at = 0;
        const std::string text = captured([&] { at = drvif_memory_alloc_slot(index, size, 4); });
        if (out != nullptr)
            *out = text;
        return at;
    }
    // The input channel decides whether the decoder, extra and DI slots are placed from the region
    // end or from its start.
    static void use_channel(uint8_t channel) { info(0, SLR_INPUT_CHANNEL, channel); }

    // What is wrong with the table after a placement of index that gave at;
    // empty when every slot in use lies inside the region, on 512 bytes and
    // on no other.
    static std::string check_slots(uint32_t at, uint32_t index)
    {
        // A refused placement skips this comparison, but the table is still checked below, since a
        // refusal must not damage the other slots.
        if (at != kNone && at != drvif_memory_get_slot_addr(index))
            return "slot " + std::to_string(index) + " not recorded where it was placed";
        std::vector<std::pair<uint32_t, ScalerMemSlot>> used;
        for (uint32_t i = 0; i < SLR_MEM_SLOT_COUNT; ++i)
            if (drvif_memory_get_slot_addr(i) != kNone)
                used.emplace_back(i, drvif_memory_get_slot(i));
        for (size_t a = 0; a < used.size(); ++a) {
            const ScalerMemSlot& x = used[a].second;
            const std::string name = "slot " + std::to_string(used[a].first);
            if (x.start % 512 != 0)
                return name + " not aligned";
            // The sum is taken in 64 bits, as a block near the top of the address range could wrap
            // and seem to end inside the region.
            if (x.start < start() || uint64_t(x.start) + x.size > end())
                return name + " outside the region";
            // Each pair is compared once. Blocks are half open, so one that starts exactly where
            // the other ends does not overlap it.
            for (size_t b = a + 1; b < used.size(); ++b) {
                const ScalerMemSlot& y = used[b].second;
                if (x.start < y.start + y.size && y.start < x.start + x.size)
                    return name + " overlaps slot " + std::to_string(used[b].first);
            }
        }
        return "";
    }
};

TEST_F(MemoryTest, StartUpTakesA25MBRegionAndProgramsTheLimits)
{
    // The switches start set, so the bits found cleared below are the work of start-up: 0xff loses
    // bit 7 and gives 0x7f, 3 loses bit 0 and gives 2, and the other bits stay.
    regs().poke(0xb8027220, 0xff);
    regs().poke(0xb8027328, 0x3);
    regs().poke(0xb8027428, 0x3);
    const std::string out = init();
    ASSERT_NE(start(), 0u);
    EXPECT_EQ(end() - start(), 25 * kMB);
    EXPECT_EQ(regs().peek(kLimits[0]), start());
    // The end limit names the last 512-byte unit inside the region, not the first address past it.
    EXPECT_EQ(regs().peek(kLimits[1]), end() - 512);
    EXPECT_EQ(regs().peek(kLimits[2]), start());
    EXPECT_EQ(regs().peek(kLimits[3]), end() - 512);
    // The shift binds tighter than the mask, so this tests bit 12.
    EXPECT_NE(regs().peek(kLimitControl) & 1u << 12, 0u);
    EXPECT_EQ(regs().peek(0xb8027220), 0x7fu) << "capture off";
    EXPECT_EQ(regs().peek(0xb8027328), 0x2u);
    EXPECT_EQ(regs().peek(0xb8027428), 0x2u);
    EXPECT_NE(out.find("[SLR] mMallocSize=25600 KB@Addr phy/vir"), std::string::npos) << out;
    char line[96];
    snprintf(line, sizeof line, "\n $$$$$$$$$$$$ drvif_memory_init AllocStartAddr = %x ", start());
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The size is printed in hex: 25 x 0x100000 is 0x1900000.
    EXPECT_NE(out.find("\n $$$$$$$$$$$$ drvif_memory_init size = 1900000\n"), std::string::npos) << out;

    // The 3D head sees the region's two views.
    ASSERT_NE(drvif_scaler3d_get_table3(), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(drvif_scaler3d_get_table2()) - static_cast<uint8_t*>(drvif_scaler3d_get_table3()),
              0x20000000);
    for (uint32_t i = 0; i < SLR_MEM_SLOT_COUNT; ++i)
        EXPECT_EQ(drvif_memory_get_slot_addr(i), kNone);
}

TEST_F(MemoryTest, RegionSizeFollowsThePanel)
{
    struct Case {
        bool flip, sg120;
        uint32_t size;
    };
    // The base is 25 MB; a flipped panel adds 2 and the sg panel adds 1, which together make 28.
    const Case cases[] = {{false, false, 25 * kMB}, {true, false, 27 * kMB}, {false, true, 26 * kMB}, {true, true, 28 * kMB}};
    for (const Case& c : cases) {
        Scaler_SetPanelFlip(c.flip ? 1 : 0);
        use_panel(c.sg120 ? panel_sg() : default_panel());
        uint32_t physical = 0, size = 0;
        // ASSERT is allowed here because the lambda returns void; a failure leaves the lambda, not
        // the test.
        quiet([&] { ASSERT_TRUE(drvif_memory_alloc_region(&physical, &size)); });
        EXPECT_EQ(size, c.size) << c.flip << c.sg120;
        // Freed in every row, so the next row asks for a new region under its own panel.
        EXPECT_TRUE(drvif_memory_free_region());
    }
    EXPECT_FALSE(drvif_memory_free_region()) << "nothing held";
    uint32_t physical = 0;
    // A null size pointer is refused instead of written through.
    EXPECT_FALSE(drvif_memory_alloc_region(&physical, nullptr));
}

TEST_F(MemoryTest, MainBuffersStackDownAndSubBuffersUp)
{
    init();
    // 1000 bytes round up to 1024, and the first main buffer gets a 512-byte guard, so slot 6
    // takes 1536. Slot 5 then ends exactly where slot 6 starts, without a guard of its own.
    EXPECT_EQ(place(SLR_MEM_MAIN3, 1000), end() - 1024 - 512) << "below the end with the guard";
    EXPECT_EQ(place(SLR_MEM_MAIN2, 2048), end() - 1536 - 2048) << "directly below slot 6";
    EXPECT_EQ(place(SLR_MEM_MAIN1, 1), end() - 3584 - 512) << "1 byte takes 512";
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN3).size, 1536u);
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN1).placement, uint32_t(SLR_MEM_DESCENDING));

    EXPECT_EQ(place(SLR_MEM_SUB1, 1), start());
    // 700 rounds up to 1024, so the third sub buffer begins 512 + 1024 = 1536 bytes above the
    // region start.
    EXPECT_EQ(place(SLR_MEM_SUB2, 700), start() + 512);
    EXPECT_EQ(place(SLR_MEM_SUB3, 512), start() + 512 + 1024);
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_SUB3).placement, uint32_t(SLR_MEM_ASCENDING));

    // A reused slot answers its block while it is large enough.
    EXPECT_EQ(place(SLR_MEM_MAIN2, 2000), end() - 1536 - 2048);
    // 2049 rounds up to 2560, more than the 2048 held. The slot is freed and the request still
    // fails, so a caller has to ask once more to get a larger block.
    EXPECT_EQ(place(SLR_MEM_MAIN2, 2049), kNone) << "too small: freed";
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_MAIN2), kNone);
}

TEST_F(MemoryTest, DecoderAndDiMemoryTakeTheTopOfTheMainChannel)
{
    init();
    const uint32_t comb = place(SLR_MEM_VDC, SLR_MEM_VDC_SIZE);
    // The size is subtracted first and the address then rounded down to 512, which keeps the end
    // of the block inside the region.
    EXPECT_EQ(comb, (end() - SLR_MEM_VDC_SIZE) & ~511u);
    EXPECT_EQ(place(SLR_MEM_VDC, SLR_MEM_VDC_SIZE), comb) << "placed again at the same address";
    EXPECT_EQ(place(SLR_MEM_MAIN3, 4096), comb - 4096 - 512) << "main buffers go under the comb memory";

    // The DI memory stacks under an extra slot below the region end, and
    // programs its bounds.
    drvif_memory_free_slot(SLR_MEM_ALL);
    const uint32_t extra = place(SLR_MEM_EXTRA1, 8192);
    EXPECT_EQ(extra, end() - 8192);
    const uint32_t di = place(SLR_MEM_DI, 10000);
    // 10000 rounds up to 10240. On this channel the block sits right against the extra slot, with
    // no guard between them.
    EXPECT_EQ(di, extra - 10240);
    EXPECT_EQ(regs().peek(0xb8027024), di);
    // As with the capture limits, the end register takes the last 512-byte unit of the block.
    EXPECT_EQ(regs().peek(0xb8027028), di + 10240 - 512);

    // The sub channel places them from the region start up, with guards.
    drvif_memory_free_slot(SLR_MEM_ALL);
    use_channel(SLR_CH2);
    // The comb memory takes 1000 rounded up to 1024 with no guard. The extra and DI slots after it
    // carry one, 1024 + 512 = 1536 each, so the first sub buffer starts at 1024 + 1536 + 1536 =
    // 4096.
    EXPECT_EQ(place(SLR_MEM_VDC, 1000), start());
    EXPECT_EQ(place(SLR_MEM_EXTRA1, 1000), start() + 1024);
    EXPECT_EQ(place(SLR_MEM_DI, 1000), start() + 1024 + 1536);
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_DI).size, 1536u);
    EXPECT_EQ(place(SLR_MEM_SUB1, 512), start() + 1024 + 1536 + 1536) << "sub buffers above the DI memory";
}

TEST_F(MemoryTest, StackedSubBuffersNeedTheirPredecessor)
{
    init();
    // The address of a later sub buffer comes from the block below it, so with slot 7 empty
    // neither slot 8 nor slot 9 has a base. Index 10 lies past the end of the table.
    EXPECT_EQ(place(SLR_MEM_SUB2, 512), kNone);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_SUB2), kNone);
    EXPECT_EQ(place(SLR_MEM_SUB3, 512), kNone);
    EXPECT_EQ(place(10, 512), kNone);
}

// Placing slot 4 before slot 5 puts both under the same base; the second
// block would lie on the first and is refused, with the table report.
TEST_F(MemoryTest, OverlappingAndOversizedPlacementsAreRefused)
{
    init();
    // Slot 6 is not in use, so slot 4 goes directly under the region end and gets the guard: 4096
    // + 512 = 4608, the size in the report row below.
    const uint32_t main1 = place(SLR_MEM_MAIN1, 4096);
    std::string out;
    EXPECT_EQ(place(SLR_MEM_MAIN2, 4096, &out), kNone);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_MAIN2), kNone) << "nothing recorded";
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_MAIN1), main1);
    char head[128];
    snprintf(head, sizeof head, "\n Scaler Memory Allocate ERROR!!(Overflow Memory Size),Start =%x,End=%x\n", start(),
             end());
    // rfind with position 0 can match only at the very start, so this checks that the report
    // begins with the header.
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    char row[96];
    snprintf(row, sizeof row, "Allocate Index 4, StartAddress = %x, Size=4608\n", main1);
    EXPECT_NE(out.find(row), std::string::npos) << out;
    EXPECT_NE(out.find("Allocate Index 9, StartAddress = ffffffff, Size=0\n"), std::string::npos) << out;

    // Larger than the region, descending and ascending: neither wraps.
    EXPECT_EQ(place(SLR_MEM_MAIN3, 26 * kMB), kNone);
    EXPECT_EQ(place(SLR_MEM_SUB1, 26 * kMB), kNone);
    // Rounding 0xfffffff0 up to 512 in 32 bits would wrap to 0 and make the request look tiny, so
    // it has to be refused before that.
    EXPECT_EQ(place(SLR_MEM_SUB1, 0xfffffff0), kNone);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_SUB1), kNone);
    // What is left still fits.
    EXPECT_NE(place(SLR_MEM_SUB1, 20 * kMB), kNone);
}

TEST_F(MemoryTest, ReleaseReportsTheSlotsStillHeld)
{
    init();
    const uint32_t main1 = place(SLR_MEM_MAIN1, 4096);
    place(SLR_MEM_SUB1, 4096);
    // Kept for the comparison below, as the bounds are gone after the release.
    const uint32_t size = end() - start();
    uint32_t result = 0;
    const std::string out = captured([&] { result = drvif_memory_release(); });
    // Release does not need an empty table: it names the slots still in use, 4 and 7, and gives up
    // the region all the same.
    EXPECT_EQ(out, "[ERROR]Idx:4,Memory Not be release\n[ERROR]Idx:7,Memory Not be release\n");
    EXPECT_EQ(result, SLR_MEM_NO_REGION_END);
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(end(), SLR_MEM_NO_REGION_END);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_MAIN1), main1) << "the table is kept";
    EXPECT_EQ(drvif_scaler3d_get_table3(), nullptr);
    // Slot 7 is still recorded, so slot 8 has its predecessor; the refusal comes from the lack of
    // a region alone.
    EXPECT_EQ(place(SLR_MEM_SUB2, 512), kNone) << "no region";
    quiet([&] { result = Scaler_ReportMemoryLeaks(); });
    EXPECT_EQ(result, SLR_MEM_NO_REGION_END) << "the scaler control's wrapper";

    // A new region of the same size; the limit control is left alone.
    drvif_memory_free_slot(SLR_MEM_ALL);
    // The slots were freed first because their addresses belong to the old region. With the
    // control set to 0, a write to it by the second start-up would show.
    regs().poke(kLimitControl, 0);
    quiet([] { drvif_memory_reinit(); });
    EXPECT_EQ(end() - start(), size);
    EXPECT_EQ(regs().peek(kLimits[3]), end() - 512);
    EXPECT_EQ(regs().peek(kLimitControl), 0u);
}

TEST_F(MemoryTest, RefusedRegionLeavesEveryPlacementRefused)
{
    board().auth().refuse_allocation(true);
    const std::string out = init();
    EXPECT_NE(out.find("fail to get memory information\n"), std::string::npos) << out;
    EXPECT_EQ(start(), 0u);
    // Without a region, its start of 0 must not pass for a usable base, whichever placement rule
    // the slot follows.
    for (uint32_t i = 0; i < SLR_MEM_SLOT_COUNT; ++i)
        EXPECT_EQ(place(i, 512), kNone) << i;
    // Emptied so that a limit programmed without a region would appear in the log.
    regs().clear_log();
    EXPECT_EQ(captured([] { Scaler_ApplyCaptureMemBounds(); }), "fail to get memory information\n");
    EXPECT_TRUE(regs().writes_of(kLimits[0]).empty());
    EXPECT_NE(captured([] { drvif_memory_reinit(); }).find("fail to get memory information\n"), std::string::npos);
    board().auth().refuse_allocation(false);
}

TEST_F(MemoryTest, FreeAndDumpAddress)
{
    init();
    uint32_t physical = 0;
    // Starts as a non-null pointer, to show that the call stores null while the comb memory is not
    // placed.
    void* virt = &physical;
    EXPECT_EQ(captured([&] { drvif_memory_get_dump_addr(&physical, &virt); }), "dump addr = ffffffff 0\n");
    EXPECT_EQ(virt, nullptr) << "no comb memory";

    const uint32_t comb = place(SLR_MEM_VDC, SLR_MEM_VDC_SIZE);
    quiet([&] { drvif_memory_get_dump_addr(&physical, &virt); });
    EXPECT_EQ(physical, comb);
    // The virtual address lies as far into the region's mapped view as the physical one lies past
    // its start.
    EXPECT_EQ(static_cast<uint8_t*>(virt) - static_cast<uint8_t*>(drvif_scaler3d_get_table3()), comb - start());

    place(SLR_MEM_SUB1, 512);
    // 11 is no slot, so freeing it must leave the one placed just before alone.
    drvif_memory_free_slot(11);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_SUB1), start());
    drvif_memory_free_sub1_slot();
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_SUB1), kNone);
    drvif_memory_free_slot(SLR_MEM_ALL);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_VDC), kNone);
}

// Random request sequences in the order the capture set-up uses (main
// buffers 6, 5, 4, sub buffers 7, 8, 9, the top slots in any order on either
// channel, frees in between): whatever is handed out lies inside the region,
// on 512 bytes, and on no other block.
TEST_F(MemoryTest, RandomPlacementsStayInsideAlignedAndDisjoint)
{
    init();
    // The fixed seed repeats the same requests from run to run; std::shuffle may order them
    // differently under another standard library.
    std::mt19937 rng(28);
    // The small sizes sit around the 512-byte step. Large ones can add up to more than the region,
    // three of 9 MB already making 27, so refusals can occur in the mix too.
    const uint32_t sizes[] = {1, 511, 512, 513, 3548000, 1 * kMB, 3 * kMB, 6 * kMB, 9 * kMB};
    std::string fault;
    ConsoleCapture console;  // the refusals' reports
    for (int round = 0; round < 300 && fault.empty(); ++round) {
        drvif_memory_free_slot(SLR_MEM_ALL);
        std::vector<uint32_t> mainOrder = {6, 5, 4}, subOrder = {7, 8, 9}, top = {0, 1, 2, 3};
        std::shuffle(top.begin(), top.end(), rng);
        std::vector<uint32_t> sequence;
        size_t m = 0, s = 0, t = 0;
        // Merges the lists at random but keeps the order inside main and sub, whose placement
        // depends on their neighbours. A pick from a used-up list adds nothing and is drawn again,
        // so the loop ends with ten indices, each present once.
        while (m < 3 || s < 3 || t < 4) {
            const int pick = int(rng() % 3);
            if (pick == 0 && m < 3)
                sequence.push_back(mainOrder[m++]);
            else if (pick == 1 && s < 3)
                sequence.push_back(subOrder[s++]);
            else if (pick == 2 && t < 4)
                sequence.push_back(top[t++]);
        }
        for (uint32_t index : sequence) {
            // About one placement in six follows the freeing of a random slot, which may be an
            // empty one, so gaps appear in the stacks.
            if (rng() % 6 == 0)
                drvif_memory_free_slot(rng() % SLR_MEM_SLOT_COUNT);
            use_channel(rng() % 2 == 0 ? SLR_CH1 : SLR_CH2);
            const uint32_t at = drvif_memory_alloc_slot(index, sizes[rng() % (sizeof sizes / sizeof sizes[0])], 4);
            // Checked after every request and not once a round, so a fault is tied to the request
            // that caused it. The first fault ends both loops and keeps its message.
            fault = check_slots(at, index);
            if (!fault.empty()) {
                fault += " in round " + std::to_string(round);
                break;
            }
        }
    }
    // Capture ends before the comparison, so a failure is printed to the real console.
    console.End();
    EXPECT_EQ(fault, "");
}

TEST_F(MemoryTest, LineArithmetic)
{
    struct RoundCase {
        uint32_t x, n, rounded;
    };
    // Exact multiples, 0 included, stay as they are.
    for (const RoundCase& c : {RoundCase{0, 512, 0}, {1, 512, 512}, {512, 512, 512}, {513, 512, 1024}, {30, 16, 32}})
        EXPECT_EQ(drvif_memory_round_up(c.x, c.n), c.rounded) << c.x << "/" << c.n;

    struct BurstCase {
        uint32_t words;
        uint8_t multiple;
        uint32_t count;
        uint8_t remain;
    };
    // The count leaves out the last burst, whose length is rounded up to the given multiple: 133
    // is 2 x 64 + 5, and 5 becomes 8. An exact 128 is 1 plus a full last burst, not 2 plus
    // nothing. 63 rounds up to 64 and is the last burst alone, while 0 words need no burst at all.
    const BurstCase bursts[] = {{130, 1, 2, 2}, {131, 2, 2, 4}, {133, 4, 2, 8}, {128, 1, 1, 64},
                                {63, 4, 0, 64}, {480, 2, 7, 32}, {0, 2, 0, 0}};
    for (const BurstCase& c : bursts) {
        const ScalerMemBursts b = drvif_memory_burst_split(c.words, c.multiple);
        EXPECT_EQ(b.count, c.count) << c.words;
        EXPECT_EQ(b.remain, c.remain) << c.words;
    }

    EXPECT_EQ(drvif_memory_last_line_addr(0x1000, 1, 480), 0x1000u);
    // Words are 8 bytes, and the last of 1080 lines starts 1079 lines past the base.
    EXPECT_EQ(drvif_memory_last_line_addr(0x1000, 1080, 480), 0x1000u + 1079u * 480 * 8);

    struct LineCase {
        uint32_t width;
        uint8_t is444, is10bit;
        uint32_t words;
    };
    // A pixel takes 2 samples, or 3 in 4:4:4, of 8 or 10 bits, and the line is rounded up to
    // 64-bit words. 1920 x 20 bits is 38400, or 600 words; 3 x 30 bits is 90 and needs 2.
    const LineCase lines[] = {{1920, 0, 0, 480}, {1920, 0, 1, 600}, {1920, 1, 1, 900}, {1, 0, 0, 1}, {3, 1, 1, 2}};
    for (const LineCase& c : lines)
        EXPECT_EQ(memory_get_line_size(c.width, c.is444, c.is10bit), c.words) << c.width;
    // 1366 x 24 bits is 32784, rounded up to 32832, and that over 64 gives 513. The first printed
    // line is in bits, the second in words.
    EXPECT_EQ(captured([] { EXPECT_EQ(memory_get_line_size(1366, 1, 0), 513u); }),
              "memory_get_line_size LineSize=32832\nmemory_get_line_size LineSize=513\n");

    struct BankCase {
        uint32_t address, bank, direction, result;
    };
    // The results fit banks of 1024 bytes, four to a 4096-byte block. In these rows direction 1
    // goes to the bank in the next block, so address 0 with bank 2 gives 0x1000 + 0x800 = 0x1800.
    // Direction 2 goes to the nearest such bank below, so 0x1400 with bank 3 gives 0x0c00. Bank 4
    // and direction 3 leave the address alone.
    const BankCase banks[] = {
        {0x0000, 2, 1, 0x1800}, {0x0c00, 0, 1, 0x0c00 + 1024}, {0x0400, 1, 1, 0x1400},
        {0x1c00, 1, 2, 0x1400}, {0x1400, 3, 2, 0x0c00}, {0x0400, 4, 1, 0x0400}, {0x0400, 2, 3, 0x0400},
    };
    for (const BankCase& c : banks)
        EXPECT_EQ(drvif_memory_align_bank(c.address, c.bank, c.direction), c.result)
            << std::hex << c.address << " " << c.bank << " " << c.direction;
}

}  // namespace

}  // namespace scaler_memory_test
