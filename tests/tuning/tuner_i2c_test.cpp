// Tuner I2C transfers on the simulated bus, with injected bus errors, and the
// register-bus I2C master.
#include "tuning/tuner/tuner_i2c.h"

#include <atomic>
#include <thread>

#include "sim/board/regbus_i2c.h"
#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"

namespace tuner_i2c_test {

namespace {

using Msg = sim::I2cBuses::Message;

// The 7-bit form of the address 0xC0 that the bindings use.
constexpr uint16_t kChip = 0x60;

// A chip of 64 K byte registers behind a one- or two-byte sub-address:
// register r holds r's low byte XOR its high byte.
class WideRegisterChip : public sim::I2cChip {
public:
    explicit WideRegisterChip(unsigned width) : width_(width) {}
    bool write(const uint8_t* data, size_t len) override
    {
        // Each write starts a new sub-address, high byte first: 0x01, 0x08 gives 0x0108. Bytes
        // after the first width_ ones are ignored, as the register contents are computed and never
        // stored.
        sub_ = 0;
        for (size_t i = 0; i < len && i < width_; ++i)
            sub_ = uint16_t((sub_ << 8) | data[i]);
        return true;
    }
    bool read(uint8_t* data, size_t len) override
    {
        // sub_ moves on with each byte, so one read covers successive registers. Register 0x0108
        // gives 0x08 ^ 0x01 = 0x09, which makes a wrong high byte visible.
        for (size_t i = 0; i < len; ++i, ++sub_)
            data[i] = uint8_t(sub_ ^ (sub_ >> 8));
        return true;
    }

private:
    unsigned width_;
    uint16_t sub_ = 0;
};

// Works on a binding of its own instead of a module's, so that each test can choose sub-address
// width, start and length freely. The payload is 0xA0 to 0xA9, which lets a byte in the log be
// traced to its place in the source.
class TunerI2cTest : public TuningTest {
protected:
    void SetUp() override
    {
        TuningTest::SetUp();
        i2c_ = {};
        i2c_.bus = 0;
        i2c_.addr = 0xC0;
        i2c_.write = tuner_i2c_write;
        i2c_.read = tuner_i2c_read;
        for (int i = 0; i < 10; ++i)
            data_[i] = uint8_t(0xA0 + i);
    }

    static sim::I2cBuses& bus() { return board().i2c(); }

    // Reduces the bus log to the bytes of each message, for comparing a whole transfer in one
    // step.
    std::vector<Bytes> written() const
    {
        std::vector<Bytes> out;
        for (const Msg& m : bus().messages())
            out.push_back(m.data);
        return out;
    }

    TUNER_I2C i2c_;
    uint8_t data_[10];
};

TEST_F(TunerI2cTest, WritesGoInChunksWithTheRegisterAddressAdvancing)
{
    // A message holds at most seven bytes, sub-address included, which leaves 6, 7 or 5 data bytes
    // for widths 1, 0 and 2. The next chunk's address moves on by the data sent: 0x20 + 6 = 0x26.
    // In the last case 0x01fe + 5 = 0x0203 carries into the high byte.
    const struct {
        uint8_t width;
        uint16_t subAddr;
        std::vector<Bytes> messages;
    } cases[] = {
        {1, 0x20, {{0x20, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {0x26, 0xA6, 0xA7, 0xA8, 0xA9}}},
        {0, 0x20, {{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, {0xA7, 0xA8, 0xA9}}},
        {2, 0x01fe, {{0x01, 0xfe, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}, {0x02, 0x03, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}}},
    };
    for (const auto& c : cases) {
        bus().clear_log();
        i2c_.subAddrWidth = c.width;
        i2c_.subAddr = c.subAddr;
        i2c_.length = 10;
        EXPECT_EQ(tuner_i2c_write(&i2c_, data_), 1) << int(c.width);
        EXPECT_EQ(written(), c.messages) << int(c.width);
        for (const Msg& m : bus().messages())
            EXPECT_EQ(m.addr, kChip);
        ASSERT_FALSE(bus().speeds().empty());
        EXPECT_EQ(bus().speeds().back().value, 50);
    }

    bus().clear_log();
    // An empty transfer counts as a success and does not touch the bus.
    i2c_.length = 0;
    EXPECT_EQ(tuner_i2c_write(&i2c_, data_), 1);
    EXPECT_TRUE(bus().transfers().empty());
}

TEST_F(TunerI2cTest, WriteErrorsRestartTheWholeTransfer)
{
    i2c_.subAddrWidth = 1;
    i2c_.subAddr = 0x20;
    i2c_.length = 10;
    const Bytes first = {0x20, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const Bytes second = {0x26, 0xA6, 0xA7, 0xA8, 0xA9};

    // The second chunk fails twice, then the third attempt goes through.
    bus().fail_transfer(0, 2);
    // An attempt starts again from the first chunk, so transfers 1 and 2 are the first attempt and
    // 3 and 4 the second. Failing 2 and 4 hits the second chunk both times, and 5 and 6 complete
    // the write.
    bus().fail_transfer(0, 4);
    EXPECT_EQ(tuner_i2c_write(&i2c_, data_), 1);
    EXPECT_EQ(written(), (std::vector<Bytes>{first, first, first, second}));
    EXPECT_EQ(bus().closes(0), 2u);

    // Three failed attempts: 0, the adapters closed after each.
    I2C_DeInit();
    bus().clear_log();
    for (unsigned nth : {1u, 2u, 3u})
        bus().fail_transfer(0, nth);
    ifd_drv_state.debug_mask = 0x1;
    std::string out = Printed([&] { EXPECT_EQ(tuner_i2c_write(&i2c_, data_), 0); });
    EXPECT_EQ(bus().transfer_count(0), 3u);
    EXPECT_EQ(bus().closes(0), 3u);
    size_t opens = 0;
    // The comparison adds 0 or 1; failed opens and other buses do not count.
    for (const auto& o : bus().opens())
        opens += o.ok && o.bus == 0;
    EXPECT_EQ(opens, 3u);  // reopened for each attempt
    EXPECT_NE(out.find("\n[IFD_DEBUG][TUNER]tuner write error : I2C error"), std::string::npos) << out;
}

TEST_F(TunerI2cTest, ReadsGoInChunksOfEightIntoTheirOffsets)
{
    // This chip takes the tuner's place at the address, since the test needs registers whose
    // contents are known.
    bus().attach(0, kChip, std::make_shared<WideRegisterChip>(2));
    i2c_.subAddrWidth = 2;
    i2c_.subAddr = 0x0100;
    i2c_.length = 12;
    uint8_t dst[12] = {};
    EXPECT_EQ(tuner_i2c_read(&i2c_, dst), 1);
    // 12 bytes are read as 8 + 4. Each transfer is a pair of messages, first the sub-address and
    // then the data, and the second pair starts at 0x0100 + 8 = 0x0108.
    auto t = bus().transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].messages[0].data, (Bytes{0x01, 0x00}));
    EXPECT_EQ(t[0].messages[1].data.size(), 8u);
    EXPECT_EQ(t[1].messages[0].data, (Bytes{0x01, 0x08}));
    EXPECT_EQ(t[1].messages[1].data.size(), 4u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dst[i], uint8_t((0x100 + i) ^ 1)) << i;

    bus().clear_log();
    i2c_.length = 0;
    EXPECT_EQ(tuner_i2c_read(&i2c_, dst), 1);
    EXPECT_TRUE(bus().transfers().empty());
}

TEST_F(TunerI2cTest, ReadRetriesTheFailingChunkFourTimes)
{
    bus().attach(0, kChip, std::make_shared<WideRegisterChip>(1));
    i2c_.subAddrWidth = 1;
    i2c_.subAddr = 0x10;
    i2c_.length = 12;

    // The second chunk fails three times, the fourth try reads it.
    for (unsigned nth : {2u, 3u, 4u})
        bus().fail_transfer(0, nth);
    uint8_t dst[12] = {};
    EXPECT_EQ(tuner_i2c_read(&i2c_, dst), 1);
    // Unlike a write, a read repeats just the chunk that failed: one transfer for the first chunk
    // and four for the second make 5. The adapters are closed after each of the three failures.
    EXPECT_EQ(bus().transfer_count(0), 5u);
    EXPECT_EQ(bus().closes(0), 3u);
    // Register 0x10 + 11 = 0x1b, whose high byte is 0, so the value is the register number itself.
    EXPECT_EQ(dst[11], 0x1b);

    // Four failures of the second chunk: 0, the first chunk stays.
    I2C_DeInit();
    bus().clear_log();
    for (unsigned nth : {2u, 3u, 4u, 5u})
        bus().fail_transfer(0, nth);
    uint8_t again[12] = {};
    EXPECT_EQ(tuner_i2c_read(&i2c_, again), 0);
    EXPECT_EQ(bus().transfer_count(0), 5u);
    // Byte 7 is the last of the first chunk, register 0x17. Byte 8 keeps its initial 0, so after a
    // return of 0 the buffer may be partly filled.
    EXPECT_EQ(again[7], 0x17);
    EXPECT_EQ(again[8], 0);
}

TEST_F(TunerI2cTest, SubAddressWidthAboveTwoIsRefused)
{
    // Width 7 is refused before a transfer is started, for writes and reads alike.
    i2c_.subAddrWidth = 7;
    i2c_.length = 4;
    uint8_t dst[4];
    EXPECT_EQ(tuner_i2c_write(&i2c_, data_), 0);
    EXPECT_EQ(tuner_i2c_read(&i2c_, dst), 0);
    EXPECT_TRUE(bus().transfers().empty());
}

TEST_F(TunerI2cTest, ErrorRecoveryNeverCutsAnotherThreadsTransfer)
{
    // One thread writes to an address without a chip, so that every attempt
    // closes the adapters; another reads the tuner's status meanwhile.
    TUNER_I2C absent = i2c_;
    // The writer has its own copy of the binding, so the threads share the bus but not the address
    // or length fields.
    absent.addr = 0xC4;
    absent.length = 2;
    i2c_.length = 1;
    std::atomic<int> failedReads{0};
    // A write makes three attempts and closes the adapters after each, so 60 writes give 180
    // closes while the reads are running.
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(tuner_i2c_write(&absent, data_), 0);
    });
    for (int i = 0; i < 600; ++i) {
        uint8_t status = 0;
        // A single failed read would be retried and hidden, so the status byte is compared as
        // well: it must be exactly the lock bit.
        if (tuner_i2c_read(&i2c_, &status) != 1 || status != sim::PllTunerChip::kLockBit)
            ++failedReads;
    }
    // The thread uses local variables by reference, so it has to end before they go out of scope.
    writer.join();
    EXPECT_EQ(failedReads.load(), 0);
}

// Puts a second chip at 0x61 whose register r holds 0xff - r, so that a byte read through the
// register-bus master tells which register it came from.
class RegbusTest : public TuningTest {
protected:
    void SetUp() override
    {
        TuningTest::SetUp();
        chip_regs_ = board().i2c().attach(0, 0x61, std::make_shared<sim::I2cRegisterChip>());
        for (int r = 0; r < 256; ++r)
            chip_regs_->set_reg(uint8_t(r), uint8_t(0xff - r));
    }
    std::shared_ptr<sim::I2cRegisterChip> chip_regs_;
};

TEST_F(RegbusTest, InitProgramsTheMaster)
{
    // The register starts with bits of its own. The result 0x131 is 0x101 with 0x30 added, so init
    // must keep what was set before.
    regs().poke(0xb80602a0, 0x101);
    tuner_regbus_init();
    EXPECT_EQ(regs().peek(0xb80602a0), 0x131u);
    EXPECT_EQ(regs().peek(0xb8061600), 0xCBu);
    EXPECT_EQ(regs().peek(0xb806161c), 44u);
    EXPECT_EQ(regs().peek(0xb8061620), 44u);
    EXPECT_EQ(regs().peek(0xb8061604), 0x60u);
    // The order counts here: the master is switched off with 0 first and on with 1 afterwards. A
    // look at the final value alone would not show the first write.
    auto enable = regs().writes_of(0xb806166c);
    ASSERT_EQ(enable.size(), 2u);
    EXPECT_EQ(enable[0].value, 0u);
    EXPECT_EQ(enable[1].value, 1u);
}

TEST_F(RegbusTest, WriteAndReadReachTheTarget)
{
    const uint8_t bytes[] = {0x10, 0x55, 0x66};
    EXPECT_EQ(tuner_regbus_write(nullptr, 0x61, 3, bytes), 1);
    // The call returns 1 once the bytes are queued in the master, so success does not mean that
    // the chip has them. They reach it after the init below, with 0x10 as the start register and
    // the two data bytes in 0x10 and 0x11.
    EXPECT_EQ(sim::regbus_i2c().pending(), (Bytes{0x10, 0x55, 0x66}));  // not yet on the bus
    tuner_regbus_init();
    EXPECT_EQ(chip_regs_->reg(0x10), 0x55);
    EXPECT_EQ(chip_regs_->reg(0x11), 0x66);

    uint8_t sub = 0x40, dst[3] = {};
    sim::regbus_i2c().set_ready_after(5);
    uint64_t t0 = board_ms();
    EXPECT_EQ(tuner_regbus_read(nullptr, 0x61, 1, &sub, 3, dst), 1);
    // Register 0x40 holds 0xff - 0x40 = 0xbf, and the third byte comes from 0x42, 0xbd.
    EXPECT_EQ(dst[0], 0xbf);
    EXPECT_EQ(dst[2], 0xbd);
    EXPECT_EQ(board_ms() - t0, 2u + 3u * 5u);  // two settling sleeps, five polls a byte
}

TEST_F(RegbusTest, ReadTimesOutWhenTheByteNeverComes)
{
    // With -1 no byte ever becomes ready, which leaves the poll limit as the only way out of the
    // read.
    sim::regbus_i2c().set_ready_after(-1);
    uint8_t sub = 0x40, dst[2] = {0x11, 0x22};
    uint64_t t0 = board_ms();
    EXPECT_EQ(tuner_regbus_read(nullptr, 0x61, 1, &sub, 2, dst), 0);
    EXPECT_EQ(dst[0], 0x11);
    // Two bytes are asked for, but the read gives up after the first one: 255 polls of 1 ms and
    // not 510. The buffer keeps its old contents.
    EXPECT_EQ(board_ms() - t0, 2u + 255u);
    size_t polls = 0;
    for (const auto& a : regs().log_of(0xb8061670))
        polls += a.kind == sim::RegAccess::Read;
    EXPECT_EQ(polls, 255u);
}

}  // namespace

}  // namespace tuner_i2c_test
