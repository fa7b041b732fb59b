// The IF demodulator model's RF scene and the tuner chip that tunes into it.
#include "sim/audio_tuners/ifd_model.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/board.h"
#include "sim/audio_tuners/pll_tuner_chip.h"
#include "tests/common/board_fixture.h"

namespace ifd_model_test {

namespace {

// Tunes the simulated tuner chip over the I2C bus and checks which carrier the demodulator model
// then finds. program() writes a divider, the chip's frequency reaches the model, and
// tuned_carrier() searches the added carriers within a given distance of it. status() reads the
// chip's one status byte, where 0x40 means locked. Every transfer opens and closes the bus device
// itself, which the last test relies on when it counts closes.
class IfdModelTest : public BoardTest {
protected:
    int transfer(i2c_msg* msgs, uint32_t n)
    {
        int fd = board_open("/dev/i2c-0", O_RDWR);
        i2c_rdwr_ioctl_data d{msgs, n};
        int r = board_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&d));
        board_close(fd);
        return r;
    }
    uint8_t status()
    {
        uint8_t s = 0xff;
        i2c_msg m = {sim::PllTunerChip::kAddress, I2C_M_RD, 1, &s};
        EXPECT_EQ(transfer(&m, 1), 1);
        return s;
    }
    void program(uint16_t divider)
    {
        // The divider goes out high byte first: 1492 is 0x05D4, sent as 0x05, 0xD4.
        uint8_t msg[] = {uint8_t(divider >> 8), uint8_t(divider), 0x8E, 0x01};
        i2c_msg m = {sim::PllTunerChip::kAddress, 0, sizeof msg, msg};
        ASSERT_EQ(transfer(&m, 1), 1);
    }
};

TEST_F(IfdModelTest, TunerReportsItsFrequencyAndFindsTheCarrier)
{
    sim::IfdModel& ifd = sim::ifd_model();
    ifd.add_carrier({55250000, 16, 80, false});
    ifd.add_carrier({62250000, 39, 60, true});
    sim::Carrier c{};
    EXPECT_FALSE(ifd.tuned_carrier(1000000, &c));  // nothing tuned yet

    program(1492);  // 1492 x 62.5 kHz - 38 MHz = 55.25 MHz
    EXPECT_EQ(ifd.tuned_hz(), 55250000u);
    EXPECT_EQ(sim::pll_tuner()->tuned_hz(), 55250000u);
    ASSERT_TRUE(ifd.tuned_carrier(100000, &c));
    EXPECT_EQ(c.standard, 16);

    program(1605);  // 62.3125 MHz: within 100 kHz of the second carrier
    ASSERT_TRUE(ifd.tuned_carrier(100000, &c));
    EXPECT_TRUE(c.positive_modulation);
    // The tuner is 62.5 kHz away from the carrier at 62.25 MHz, so a reach of 50 kHz misses what
    // 100 kHz found.
    EXPECT_FALSE(ifd.tuned_carrier(50000, &c));

    board().reset();
    EXPECT_TRUE(sim::ifd_model().carriers().empty());
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 0u);
}

TEST_F(IfdModelTest, LockBitAlwaysAfterReadsOrNever)
{
    auto chip = sim::pll_tuner();
    EXPECT_EQ(status(), 0x40);  // locked by default
    chip->set_lock_after(2);
    program(1492);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(status(), 0x40);
    program(1500);  // a new tune starts the count again
    EXPECT_EQ(status(), 0x00);
    chip->set_lock_after(-1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(status(), 0x00);
    // One read at the default, three up to the lock, one after the new tune and twenty without
    // lock make 25. The two messages are the two program() calls.
    EXPECT_EQ(chip->status_reads(), 25u);
    EXPECT_EQ(chip->messages().size(), 2u);
}

TEST_F(IfdModelTest, TheNthTransferFailsOnRequest)
{
    board().i2c().fail_transfer(0, 2);
    EXPECT_EQ(status(), 0x40);
    uint8_t s = 0;
    i2c_msg m = {sim::PllTunerChip::kAddress, I2C_M_RD, 1, &s};
    EXPECT_EQ(transfer(&m, 1), -1);
    // transfer() has closed the descriptor by now, so errno must outlast the close.
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(status(), 0x40);
    // The failed transfer counts like the others.
    EXPECT_EQ(board().i2c().transfer_count(0), 3u);
    EXPECT_EQ(board().i2c().closes(0), 3u);
}

}  // namespace

}  // namespace ifd_model_test
