/*
 * Exercises the shared-memory block through which scaler commands reach a simulated firmware
 * driver, plus a small boot flag. The fixture drops the block around each of its tests, so a test
 * that needs slots first calls init(), which allocates the block and announces it over RPC. Later
 * checks compare the host's slot table, the announced addresses and the sent commands with what
 * the driver recorded. The block outlives a single call, so the order of freeing, initialising and
 * sending matters.
 */
#include "scaler/control/scaler_rpc.h"

#include <cstring>

#include "scaler/control/scaler_registry.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/scaler_control/first_state.h"
#include "tests/common/console_capture.h"

namespace scaler_rpc_test {

namespace {

constexpr uint32_t kFirmwareBase = 0xA0000000u;

class ScalerRpcTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        // Start without a block even if earlier code in the process left one; the test of sending
        // before init() depends on it.
        FreeRPCShareMem();
    }
    void TearDown() override
    {
        FreeRPCShareMem();
        RpcTest::TearDown();
    }
    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }
    static int init()
    {
        // Console output is kept in out_ so that a failed init() can show what was printed, and so
        // that the first test can check the messages.
        ConsoleCapture console;
        int r = InitRPCShareMem();
        out_ = console.End();
        return r;
    }
    // The firmware sees the block at its physical address plus a fixed base: a block at physical
    // 0x1000 would be announced as 0xA0001000.
    static uint32_t block_firmware_address()
    {
        return driver().block_physical() + kFirmwareBase;
    }
    static std::string out_;
};
std::string ScalerRpcTest::out_;

TEST_F(ScalerRpcTest, LayoutWithoutSourcesMatchesTheFirmware)
{
    ASSERT_EQ(init(), 0) << out_;
    EXPECT_NE(out_.find("pli alloc memory success\nSystem SendShareMemAddrByRPC\n"), std::string::npos) << out_;
    // The total is not rounded up: 3193 is 4 * 798 + 1, although each slot offset must be a
    // multiple of 4.
    EXPECT_EQ(GetRPCShareMemSize(), 3193u);
    struct Case {
        int command;
        uint32_t offset;
    } firsts[] = {{49, 0}, {50, 4}, {36, 8}, {114, 12}, {81, 16}, {85, 20}, {90, 28},
                  {109, 36}, {10, 40}, {97, 152}, {11, 268}, {6, 292}};
    for (const Case& c : firsts)
        EXPECT_EQ(GetRPCShareMemSlot(c.command).offset, c.offset) << c.command;
    // Command 49 has offset 0, so its address doubles as the start of the block for the pointer
    // checks below.
    uint8_t* start = static_cast<uint8_t*>(GetRPCShareMemAddr(49));
    for (int command = 0; command < SCALERDRV_CMD_COUNT; ++command) {
        // The driver's own slot table is the reference, so a size or order changed on the host
        // side alone fails here.
        sim::ScalerDrvSlot want = driver().slot(uint32_t(command));
        RPC_SHAREMEM_SLOT got = GetRPCShareMemSlot(command);
        EXPECT_EQ(got.offset, want.offset) << command;
        EXPECT_EQ(got.size, want.size) << command;
        EXPECT_EQ(got.offset % 4, 0u) << command;
        EXPECT_EQ(static_cast<uint8_t*>(GetRPCShareMemAddr(command)), start + got.offset) << command;
    }
    // Shared slots: the same entry as their source.
    const int shared[][2] = {{25, 26}, {34, 35}, {8, 7}, {122, 121}, {33, 32}, {53, 52}, {61, 65},
                             {62, 66}, {63, 67}, {64, 68}, {71, 70}, {131, 132}, {133, 134}};
    for (const auto& s : shared) {
        EXPECT_EQ(GetRPCShareMemSlot(s[0]).offset, GetRPCShareMemSlot(s[1]).offset) << s[0];
        EXPECT_EQ(GetRPCShareMemSlot(s[0]).size, GetRPCShareMemSlot(s[1]).size) << s[0];
    }
    for (int none : {19, 20, 37, 60, 69})
        EXPECT_EQ(GetRPCShareMemSlot(none).size, 0u) << none;
}

TEST_F(ScalerRpcTest, AnnouncementCarriesTheReservedSlots)
{
    ASSERT_EQ(init(), 0) << out_;
    EXPECT_TRUE(driver().announcement_ok());
    std::vector<uint32_t> words = driver().announcement();
    ASSERT_EQ(words.size(), 50u);
    // The index is the word's position in the message and the value is the command whose slot
    // address goes there. Word 0 carries the slot of command 4; the -1 at word 9 and words 11 to
    // 49 must stay zero.
    const int announced[11] = {4, 5, 16, 51, 103, 94, 18, 23, 22, -1, 96};
    for (int word = 0; word < 50; ++word) {
        uint32_t want = 0;
        if (word < 11 && announced[word] >= 0)
            want = block_firmware_address() + GetRPCShareMemSlot(announced[word]).offset;
        EXPECT_EQ(words[size_t(word)], want) << word;
    }
    EXPECT_EQ(video().calls_of(100, 510).size(), 1u);
}

TEST_F(ScalerRpcTest, RefusedOrFailedAnnouncementGivesOne)
{
    // The driver's answer of 5 must come back from init() as 1, not as 5.
    video().set_answer(510, [](const sim::RpcBytes&) { return word(5); });
    EXPECT_EQ(init(), 1);
}

TEST_F(ScalerRpcTest, CommandsCarryValueOrSlot)
{
    ASSERT_EQ(init(), 0) << out_;
    struct Case {
        int command;
        uint32_t value;
        int immediate;
        uint32_t argument;  // 0: the block's start plus the slot's offset
        uint32_t length;
    } cases[] = {
        {98, 77, 1, 77, 0},  {102, 5, 1, 5, 0},   {40, 3, 1, 3, 0},   // slots never used by values
        {103, 0, 0, 0, 50},  {8, 0, 0, 0, 1},     {131, 0, 0, 0, 1},  // own and shared slots
        {60, 0, 0, 0, 0},    {19, 0, 0, 0, 0},                        // no slot: the block's start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendScalerCmdByRPC(c.command, c.value, c.immediate), 0) << c.command;
        sim::ScalerDrvCommand got = driver().commands().back();
        // An immediate command passes its value with length 0; otherwise the argument is a
        // firmware address and the length is the slot's size, as with 50 for command 103.
        uint32_t argument = c.immediate ? c.argument : block_firmware_address() + GetRPCShareMemSlot(c.command).offset;
        EXPECT_EQ(got.command, uint32_t(c.command));
        EXPECT_EQ(got.argument, argument) << c.command;
        EXPECT_EQ(got.length, c.length) << c.command;
        EXPECT_TRUE(got.ok) << c.command;
    }
    // A set command's slot as the firmware reads it, big-endian.
    pli_IPCWriteULONG(GetRPCShareMemAddr(81), 0x01020304);
    EXPECT_EQ(SendScalerCmdByRPC(81, 0, 0), 0);
    EXPECT_EQ(driver().commands().back().slot, (std::vector<uint8_t>{1, 2, 3, 4}));
    // The firmware's own result goes up unchanged.
    driver().set_result(54, -3);
    EXPECT_EQ(SendScalerCmdByRPC(54, 0, 0), -3);
}

TEST_F(ScalerRpcTest, CommandOutsideTheTableOrWithoutBlockIsRefused)
{
    // Baseline for the last check: of the sends below, only command 40 may reach the driver, so
    // the count grows by exactly one.
    const size_t before = video().calls_of(100, 500).size();
    EXPECT_EQ(GetRPCShareMemAddr(54), nullptr);
    EXPECT_EQ(SendScalerCmdByRPC(54, 0, 0), -1);   // no block yet
    EXPECT_EQ(SendScalerCmdByRPC(40, 1, 1), 0);    // a value needs none
    ASSERT_EQ(init(), 0) << out_;
    // 138 is refused even as an immediate value, so the range check does not depend on whether a
    // slot is used.
    EXPECT_EQ(SendScalerCmdByRPC(138, 1, 1), -1);
    EXPECT_EQ(SendScalerCmdByRPC(-1, 0, 0), -1);
    EXPECT_EQ(GetRPCShareMemAddr(138), nullptr);
    EXPECT_EQ(video().calls_of(100, 500).size(), before + 1);
}

TEST(ScalerRpcLayout, SharingAnEmptySlotKeepsTheEntry)
{
    RUN_ALONE_ONCE_MARKED(first_state::kSlotLayout);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(SetRPCTheSameShareMem(3, 1), 1); }), "SetRPCTheSameShareMem\n");
    EXPECT_EQ(GetRPCShareMemSlot(3).size, 0u);
}

TEST(ScalerRpcLayout, SwapsAndAlignment)
{
    EXPECT_EQ(SwapEndian32(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapEndian16(0x1122), 0x2211);
}

TEST_F(ScalerRpcTest, VbiRingBlock)
{
    // Runs without init(), so the ring must be obtainable while the command block is absent.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Scaler_AllocVBIRing(), 0); }), "pli alloc VBI memory success\n");
    EXPECT_NE(Scaler_GetVbiRingAddr(0), Scaler_GetVbiRingAddr(1));
    EXPECT_NE(Scaler_GetVbiRingPhysAddr(), 0u);
}

}  // namespace

namespace {

TEST(ScalerRegistry, BootupFlagKeepsTheLowByte)
{
    // Reading gives 0 or 1: 2 has a nonzero low byte and reads as 1, while 0x100 loses its only
    // set bit and reads as 0.
    struct Case {
        int set;
        int get;
    } cases[] = {{1, 1}, {0, 0}, {2, 1}, {0x100, 0}};
    for (const Case& c : cases) {
        Scaler_SetBootupFlag(c.set);
        EXPECT_EQ(Scaler_GetBootupFlag(), c.get) << c.set;
    }
}

}  // namespace

}  // namespace scaler_rpc_test
