/*
 * Checks the I2C functions and the adapter class beneath them against simulated buses, each with a
 * register chip attached. The functions share adapters that open their device node at the first
 * transfer and keep it open until I2C_DeInit. The tests compare the simulator's log of opens,
 * closes, transfers and speed requests with what each call should cause. Two tests run I2C_DeInit
 * during or alongside transfers, where the device must stay open until its last user is done.
 */
#include "platform/i2c_adapter.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace i2c_adapter_test {

namespace {

using Buses = sim::I2cBuses;
using Msg = Buses::Message;
using Open = Buses::Open;

// The fixture's chips answer at this address; tests that need a special chip or none use 0x50 and
// 0x61.
constexpr uint16_t kChip = 0x60;
const char kNoDriver[] = ": Error, linux no support i2c driver\033[m\n";

class I2cTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        for (int bus = 0; bus < sim::kI2cBuses; ++bus) {
            chips_[bus] = i2c().attach(bus, kChip, std::make_shared<sim::I2cRegisterChip>());
            // Register r holds r ^ (0x10 * bus), so data from the wrong bus shows: register 0x20
            // reads 0x20 on bus 0, 0x30 on bus 1 and 0x00 on bus 2.
            for (int r = 0; r < 256; ++r)
                chips_[bus]->set_reg(uint8_t(r), uint8_t(r ^ (0x10 * bus)));
        }
    }
    void TearDown() override
    {
        // The shared adapters outlive a test. Without this the next test could find its bus
        // already open, and its expected list of opens would not match.
        I2C_DeInit();
        BoardTest::TearDown();
    }

    static Buses& i2c() { return board().i2c(); }

    std::shared_ptr<sim::I2cRegisterChip> chips_[sim::kI2cBuses];
};

TEST_F(I2cTest, OpensTheFirstDeviceNameThatExists)
{
    // The slash name is tried first and the dash name only after it fails; the last member of each
    // entry tells whether that open worked.
    struct Case {
        unsigned names;
        std::vector<Open> opens;
    } cases[] = {
        {Buses::kDashName, {{1, "/dev/i2c/1", false}, {1, "/dev/i2c-1", true}}},
        {Buses::kSlashName, {{1, "/dev/i2c/1", true}}},
        {Buses::kBothNames, {{1, "/dev/i2c/1", true}}},
    };
    for (const Case& c : cases) {
        // The node from the previous case must be closed, or the read would reuse it and log no
        // open at all.
        I2C_DeInit();
        i2c().clear_log();
        i2c().set_names(1, c.names);
        uint8_t sub = 0x20, buf[2] = {};
        EXPECT_EQ(I2C_Read_EX(1, kChip, 1, &sub, 2, buf, 0), S_OK) << c.names;
        EXPECT_EQ(buf[0], 0x30);
        EXPECT_EQ(buf[1], 0x31);
        EXPECT_EQ(I2C_Read_EX(1, kChip, 1, &sub, 2, buf, 0), S_OK);  // stays open
        EXPECT_EQ(i2c().opens(), c.opens) << c.names;
    }
}

TEST_F(I2cTest, ReadSendsTheSubAddressAndTheReadInOneTransfer)
{
    uint8_t sub = 0x40, buf[3] = {};
    ASSERT_EQ(I2C_Read_EX(0, kChip, 1, &sub, 3, buf, 0x0C01), S_OK);  // read and 0x0400 flags cleared
    ASSERT_EQ(i2c().transfers().size(), 1u);
    // 0x0C01 without 0x0400 and the read bit leaves 0x0800 for the sub-address message, and the
    // read message gets bit 0x0001 back. Both travel in one transfer, so no other transfer can
    // come between them and move the chip's register pointer.
    EXPECT_EQ(i2c().transfers()[0].messages,
              (std::vector<Msg>{{kChip, 0x0800, {0x40}}, {kChip, 0x0801, {0x40, 0x41, 0x42}}}));
    EXPECT_EQ(buf[2], 0x42);

    i2c().clear_log();
    // Without a sub-address no write message is sent, and the chip goes on from its current
    // register.
    ASSERT_EQ(I2C_Read_EX(0, kChip, 0, nullptr, 2, buf, 0), S_OK);  // continues after 0x42
    ASSERT_EQ(i2c().transfers().size(), 1u);
    EXPECT_EQ(i2c().transfers()[0].messages, (std::vector<Msg>{{kChip, 0x0001, {0x43, 0x44}}}));

    // A zero length is refused before the bus is reached, so the count of transfers stays at 1.
    EXPECT_EQ(I2C_Read_EX(0, kChip, 1, &sub, 0, buf, 0), S_FALSE);  // nothing to read
    EXPECT_EQ(i2c().transfers().size(), 1u);
}

TEST_F(I2cTest, WriteSendsOneMessage)
{
    const uint8_t data[] = {0x10, 0xAA, 0xBB};
    ASSERT_EQ(I2C_Write_EX(2, kChip, 3, data, 0x0401), S_OK);
    // Both bits of 0x0401 are cleared, so a caller cannot turn the write into a read by its flags.
    // The first byte selects register 0x10, and the other two go to 0x10 and 0x11.
    EXPECT_EQ(i2c().messages(), (std::vector<Msg>{{kChip, 0x0000, {0x10, 0xAA, 0xBB}}}));
    EXPECT_EQ(chips_[2]->reg(0x10), 0xAA);
    EXPECT_EQ(chips_[2]->reg(0x11), 0xBB);
    EXPECT_EQ(I2C_Write_EX(2, kChip, 0, data, 0), S_FALSE);
    EXPECT_EQ(i2c().messages().size(), 1u);
}

TEST_F(I2cTest, TransferClearsTheReceiveLengthFlagInEveryMessage)
{
    uint8_t sub = 0x05, buf[1] = {};
    // The flags are changed in the caller's own array. The read bit survives here, unlike in the
    // flags given to I2C_Read_EX and I2C_Write_EX.
    i2c_msg msgs[2] = {{kChip, 0x0400, 1, &sub}, {kChip, 0x0401, 1, buf}};
    ASSERT_EQ(I2C_Transfer(1, msgs, 2), S_OK);
    EXPECT_EQ(msgs[0].flags, 0x0000);
    EXPECT_EQ(msgs[1].flags, 0x0001);
    EXPECT_EQ(i2c().messages(), (std::vector<Msg>{{kChip, 0x0000, {0x05}}, {kChip, 0x0001, {0x15}}}));
}

TEST_F(I2cTest, BusNumbersOutsideEachFunctionsSetTouchNoDevice)
{
    uint8_t sub = 0, buf[1] = {};
    i2c_msg msg = {kChip, 0x0001, 1, buf};
    ConsoleCapture console;
    // Transfers and speed requests accept buses 0 and 1, while the read and write functions accept
    // bus 2 as well.
    EXPECT_EQ(I2C_Transfer(2, &msg, 1), S_FALSE);
    EXPECT_EQ(I2C_SetSpeed(2, 50), S_FALSE);
    EXPECT_EQ(I2C_Read_EX(3, kChip, 1, &sub, 1, buf, 0), S_FALSE);
    EXPECT_EQ(I2C_Write_EX(3, kChip, 1, &sub, 0), S_FALSE);
    std::string out = console.End();
    EXPECT_TRUE(i2c().opens().empty());
    EXPECT_TRUE(i2c().speeds().empty());
    EXPECT_EQ(out.rfind("\033[1;31m I2CUtil I2C_Write_EX ", 0), 0u) << out;
    // The only newline is the last character, so the write function printed one line and the other
    // three refusals were silent.
    EXPECT_EQ(out.find('\n'), out.size() - 1);

    EXPECT_EQ(I2C_Read_EX(2, kChip, 1, &sub, 1, buf, 0), S_OK);  // bus 2 reads and writes
    EXPECT_EQ(buf[0], 0x20);
    EXPECT_EQ(I2C_Write_EX(2, kChip, 1, &sub, 0), S_OK);
}

TEST_F(I2cTest, AtMostFiveMessagesInOneTransfer)
{
    uint8_t bytes[6] = {};
    i2c_msg msgs[6];
    for (int i = 0; i < 6; ++i)
        msgs[i] = {kChip, 0x0001, 1, &bytes[i]};
    // Six messages are refused before the device is opened; five are the most that go through.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(I2C_Transfer(0, msgs, 6), S_FALSE); }),
              "[XferMsg], WARNING, too much messages in one transfer, n_msg should less than 5\n");
    EXPECT_TRUE(i2c().opens().empty());
    EXPECT_EQ(I2C_Transfer(0, msgs, 5), S_OK);
    ASSERT_EQ(i2c().transfers().size(), 1u);
    EXPECT_EQ(i2c().transfers()[0].messages.size(), 5u);
}

TEST_F(I2cTest, MissingDeviceNodesAreRetriedOnEveryTransfer)
{
    i2c().set_names(0, Buses::kNoName);
    uint8_t buf[1];
    // A failed open is not remembered: both passes try both names, which makes four entries in the
    // log. That is why a node that appears later works without a restart.
    for (int i = 0; i < 2; ++i) {
        std::string out = Printed([&] { EXPECT_EQ(I2C_Read_EX(0, kChip, 0, nullptr, 1, buf, 0), S_FALSE); });
        EXPECT_EQ(out.rfind("\033[1;31m I2CAdapter XferMsg ", 0), 0u) << out;
        // Only the start and the end of the line are compared; the text between them is left open.
        EXPECT_EQ(out.substr(out.size() - strlen(kNoDriver)), kNoDriver);
    }
    EXPECT_EQ(i2c().opens(), (std::vector<Open>{{0, "/dev/i2c/0", false},
                                                {0, "/dev/i2c-0", false},
                                                {0, "/dev/i2c/0", false},
                                                {0, "/dev/i2c-0", false}}));
    i2c().set_names(0, Buses::kDashName);
    EXPECT_EQ(I2C_Read_EX(0, kChip, 0, nullptr, 1, buf, 0), S_OK);

    i2c().clear_log();
    i2c().fail_opens(1, true);  // a node that refuses to open counts as missing
    EXPECT_NE(Printed([&] { EXPECT_EQ(I2C_Read_EX(1, kChip, 0, nullptr, 1, buf, 0), S_FALSE); }).find(kNoDriver),
              std::string::npos);
    EXPECT_EQ(i2c().opens(), (std::vector<Open>{{1, "/dev/i2c/1", false}, {1, "/dev/i2c-1", false}}));
}

TEST_F(I2cTest, DeInitClosesAndTheNextReadOpensAgain)
{
    uint8_t buf[1];
    ASSERT_EQ(I2C_Read_EX(1, kChip, 0, nullptr, 1, buf, 0), S_OK);
    EXPECT_EQ(i2c().open_instances(1), 1u);
    I2C_DeInit();
    EXPECT_EQ(i2c().open_instances(1), 0u);
    EXPECT_EQ(i2c().closes(1), 1u);
    i2c().clear_log();
    ASSERT_EQ(I2C_Read_EX(1, kChip, 0, nullptr, 1, buf, 0), S_OK);
    EXPECT_EQ(i2c().opens(), (std::vector<Open>{{1, "/dev/i2c/1", false}, {1, "/dev/i2c-1", true}}));
}

// A chip whose read runs I2C_DeInit in the middle of the transfer, as the
// tuner's recovery on another thread can, and sees whether the device the
// transfer runs on is still open.
class DeInitDuringRead : public sim::I2cChip {
public:
    explicit DeInitDuringRead(sim::I2cBuses& buses) : buses_(buses) {}
    bool write(const uint8_t*, size_t) override { return true; }
    bool read(uint8_t* data, size_t len) override
    {
        // This runs on the thread that is doing the transfer. I2C_DeInit therefore has to return
        // without waiting for that transfer, or the test would hang here.
        I2C_DeInit();
        open_during = buses_.open_instances(1);
        memset(data, 0x5A, len);
        return true;
    }
    // The start value cannot be a real count, so it shows if the read never ran.
    unsigned open_during = ~0u;

private:
    sim::I2cBuses& buses_;
};

TEST_F(I2cTest, DeInitDuringATransferClosesTheAdapterWhenTheTransferEnds)
{
    auto chip = std::make_shared<DeInitDuringRead>(i2c());
    i2c().attach(1, 0x50, chip);
    uint8_t sub = 0, buf[2] = {};
    ASSERT_EQ(I2C_Read_EX(1, 0x50, 1, &sub, 2, buf, 0), S_OK);
    EXPECT_EQ(chip->open_during, 1u);  // the transfer's device stays open
    EXPECT_EQ(buf[1], 0x5A);
    EXPECT_EQ(i2c().open_instances(1), 0u);  // closed with its last user
    // Exactly one close: the release at the end of the transfer must not repeat one made by
    // I2C_DeInit.
    EXPECT_EQ(i2c().closes(1), 1u);
    ASSERT_EQ(I2C_Read_EX(1, kChip, 1, &sub, 1, buf, 0), S_OK);  // opens again
    EXPECT_EQ(i2c().open_instances(1), 1u);
}

TEST_F(I2cTest, ConcurrentDeInitAndReadsOnTheSameBus)
{
    std::atomic<bool> done{false};
    std::thread recovery([&] {
        // Calling without a pause lets the close fall at many different points of the reads. Each
        // read must then either keep the device it has or open a new one, and still return 0x20 ^
        // 0x10 = 0x30.
        while (!done)
            I2C_DeInit();
    });
    for (int i = 0; i < 200; ++i) {
        uint8_t sub = 0x20, buf[1] = {};
        ASSERT_EQ(I2C_Read_EX(1, kChip, 1, &sub, 1, buf, 0), S_OK);
        ASSERT_EQ(buf[0], 0x30);
    }
    done = true;
    recovery.join();
}

TEST_F(I2cTest, SpeedRequestCarriesTheValue)
{
    EXPECT_EQ(I2C_SetSpeed(0, 50), S_OK);
    EXPECT_EQ(I2C_SetSpeed(1, 100), S_OK);
    EXPECT_EQ(i2c().speeds(), (std::vector<Buses::Speed>{{0, 50}, {1, 100}}));
    i2c().fail_requests(0, true);
    EXPECT_EQ(I2C_SetSpeed(0, 50), S_FALSE);
    // Names matter only when a device is opened, so the open one has to be closed before taking
    // its name away has an effect.
    I2C_DeInit();
    i2c().set_names(0, Buses::kNoName);
    EXPECT_EQ(I2C_SetSpeed(0, 50), S_FALSE);  // not open
    // The refused request was logged as the third; the last call found no device and sent none.
    EXPECT_EQ(i2c().speeds().size(), 3u);
}

TEST_F(I2cTest, AnAddressWithoutAChipIsANak)
{
    uint8_t sub = 0, buf[1];
    std::string out = Printed([&] { EXPECT_EQ(I2C_Read_EX(0, 0x61, 1, &sub, 1, buf, 0), S_FALSE); });
    EXPECT_EQ(out.rfind("\033[1;31m I2CAdapter XferMsg ", 0), 0u) << out;
    // A missing answer prints the adapter's line without the "Error" text that marks a missing
    // driver.
    EXPECT_EQ(out.find("Error"), std::string::npos);
    ASSERT_EQ(i2c().transfers().size(), 1u);
    EXPECT_EQ(i2c().transfers()[0].result, -1);
    EXPECT_EQ(i2c().transfers()[0].messages.size(), 1u);  // the write went unanswered, no read

    i2c().fail_requests(0, true);  // a bus that fails every transfer
    Printed([&] { EXPECT_EQ(I2C_Read_EX(0, kChip, 1, &sub, 1, buf, 0), S_FALSE); });
}

TEST_F(I2cTest, AdapterOpensLazilyAndClosesWithItsDestructor)
{
    {
        I2CAdapter a(1);
        EXPECT_FALSE(a.isOpen());
        a.Open();
        EXPECT_TRUE(a.isOpen());
        // A second Open must keep the first descriptor; replacing it would leave two instances
        // open and only one to close.
        a.Open();  // already open
        EXPECT_EQ(i2c().open_instances(1), 1u);
    }
    EXPECT_EQ(i2c().open_instances(1), 0u);
    I2CAdapter b(0);
    // A null message list is refused before the device is opened, as the next check shows.
    EXPECT_EQ(b.XferMsg(nullptr, 1), S_FALSE);
    EXPECT_FALSE(b.isOpen());
    b.Close();  // closed: nothing
    EXPECT_EQ(i2c().closes(0), 0u);
}

}  // namespace

}  // namespace i2c_adapter_test
