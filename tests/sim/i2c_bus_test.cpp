// The simulated I2C buses as the kernel's I2C_RDWR presents them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/board.h"
#include "tests/common/board_fixture.h"

namespace i2c_bus_test {

// Sends I2C_RDWR requests through the board's ioctl call to a register chip at address 0x50 on bus
// 0. SetUp attaches the chip and opens the bus device, and rdwr() wraps the messages in the
// kernel's request structure. The tests check the return value and errno on one side and the
// chip's registers, through chip_, on the other.
class I2cBusTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        chip_ = board().i2c().attach(0, 0x50, std::make_shared<sim::I2cRegisterChip>());
        fd_ = board_open("/dev/i2c-0", O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        board_close(fd_);
        BoardTest::TearDown();
    }

    int rdwr(i2c_msg* msgs, uint32_t n)
    {
        i2c_rdwr_ioctl_data d{msgs, n};
        return board_ioctl(fd_, I2C_RDWR, reinterpret_cast<unsigned long>(&d));
    }

    std::shared_ptr<sim::I2cRegisterChip> chip_;
    int fd_ = -1;
};

TEST_F(I2cBusTest, RegisterChipWrapsItsSubAddress)
{
    // The first byte sets the sub-address and the rest are data: 1, 2 and 3 go to 0xFE, 0xFF and
    // 0x00, which leaves the sub-address at 1.
    uint8_t w[] = {0xFE, 1, 2, 3};
    i2c_msg msg = {0x50, 0, 4, w};
    EXPECT_EQ(rdwr(&msg, 1), 1);
    EXPECT_EQ(chip_->reg(0xFE), 1);
    EXPECT_EQ(chip_->reg(0xFF), 2);
    EXPECT_EQ(chip_->reg(0x00), 3);
    EXPECT_EQ(chip_->sub_address(), 1);
    uint8_t sub = 0xFF, r[2] = {};
    i2c_msg both[2] = {{0x50, 0, 1, &sub}, {0x50, I2C_M_RD, 2, r}};
    EXPECT_EQ(rdwr(both, 2), 2);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 3);
}

TEST_F(I2cBusTest, RequestsTheKernelRefuses)
{
    uint8_t b = 0;
    i2c_msg wide = {0x80, 0, 1, &b};  // not a 7-bit address
    i2c_msg no_buffer = {0x50, 0, 1, nullptr};
    struct Case {
        i2c_msg* msgs;
        uint32_t n;
        // 43 is one message more than the kernel takes in a single request.
        int err;
    } cases[] = {{&wide, 1, EINVAL}, {&wide, 0, EINVAL}, {&no_buffer, 1, EFAULT}, {&wide, 43, EINVAL}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(rdwr(c.msgs, c.n), -1);
        EXPECT_EQ(errno, c.err);
    }
    // A refused request must not appear among the transfers.
    EXPECT_TRUE(board().i2c().transfers().empty());
    EXPECT_EQ(board_ioctl(fd_, 0x0703, 0x50), -1);  // other requests are not served
    EXPECT_EQ(errno, ENOTTY);
}

}  // namespace i2c_bus_test
