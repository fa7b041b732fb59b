/*
 * Checks the pin functions by peeking at simulated registers, and the interrupt set-up by the
 * requests the GPIO model recorded. Direction, output and input each have their own run of 32-bit
 * registers, so pin n is bit n % 32 of word n / 32. The ISO functions follow the same scheme at
 * other addresses. Writing a pin also makes it an output, and reading it makes it an input.
 */
#include "platform/gpio.h"

#include <fcntl.h>

#include "platform/board.h"
#include "sim/board/gpio_model.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace gpio_test {

namespace {

class GpioTest : public BoardTest {};

TEST_F(GpioTest, SetDrivesThePinAsOutput)
{
    // 106 = 3 * 32 + 10, so the pin is bit 10 of the fourth word: 0xb801bc00 + 3 * 4 for the
    // direction, 0xb801bc20 for the level.
    EXPECT_EQ(setGPIO(106, 1), 0);
    EXPECT_EQ(regs().peek(0xb801bc0c), 1u << 10);
    EXPECT_EQ(regs().peek(0xb801bc20), 1u << 10);
    EXPECT_EQ(setGPIO(106, 0), 0);
    EXPECT_EQ(regs().peek(0xb801bc0c), 1u << 10);
    EXPECT_EQ(regs().peek(0xb801bc20), 0u);
    setGPIO(106, 2);  // any non-zero value drives high
    EXPECT_EQ(sim::gpio().output(106), 1);
}

TEST_F(GpioTest, SetKeepsTheOtherPinsOfTheBank)
{
    // Starting from all ones shows a write that replaces the whole word instead of clearing bit 10
    // alone.
    regs().poke(0xb801bc20, 0xFFFFFFFF);
    setGPIO(106, 0);
    EXPECT_EQ(regs().peek(0xb801bc20), ~(1u << 10));
}

TEST_F(GpioTest, GetMakesThePinAnInputAndReadsIt)
{
    // The pins sit at word edges: 31 ends the first word, 32 starts the second and 159 is the last
    // bit of the fifth.
    struct Case {
        int pin;
        uint32_t dir, in;
        unsigned bit;
    } cases[] = {{31, 0xb801bc00, 0xb801bc28, 31}, {32, 0xb801bc04, 0xb801bc2c, 0}, {159, 0xb801bc10, 0xb801bc38, 31}};
    for (const Case& c : cases) {
        regs().poke(c.dir, 0xFFFFFFFF);
        sim::gpio().set_input(c.pin, 1);
        EXPECT_EQ(getGPIO(c.pin), 1) << c.pin;
        EXPECT_EQ(regs().peek(c.dir), ~(1u << c.bit)) << c.pin;
        sim::gpio().set_input(c.pin, 0);
        EXPECT_EQ(getGPIO(c.pin), 0) << c.pin;
    }
}

TEST_F(GpioTest, IsoBlockUsesItsOwnBanks)
{
    // 48 = 32 + 16, so the pin is bit 16 of the second ISO word.
    setISOGPIO(48, 1);
    EXPECT_EQ(regs().peek(0xb8061104), 1u << 16);
    EXPECT_EQ(regs().peek(0xb806110c), 1u << 16);
    regs().poke(0xb8061100, 0xFFFFFFFF);
    sim::gpio().set_iso_input(2, 1);
    EXPECT_EQ(getISOGPIO(2), 1);
    EXPECT_EQ(regs().peek(0xb8061100), ~(1u << 2));
    EXPECT_EQ(regs().log_of(0xb8061110).size(), 1u);
}

TEST_F(GpioTest, PinOutOfRangeIsAnAssertionAndTouchesNothing)
{
    // 160 and 49 are one past the highest pins the tests above use, 159 and 48.
    EXPECT_DEATH(setGPIO(160, 1), "int setGPIO\\(int, int\\)");
    EXPECT_DEATH(getGPIO(-1), "int getGPIO\\(int\\)");
    EXPECT_DEATH(setISOGPIO(49, 1), "int setISOGPIO\\(int, int\\)");
    EXPECT_DEATH(getISOGPIO(49), "GPIO.*int getISOGPIO\\(int\\)");
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(GpioTest, InterruptSetUpMakesItsThreeRequests)
{
    int fd = board_open(sim::kGpioIrqDevice, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(setupGpioInterrupt(fd), 1);
    using R = sim::GpioModel::IrqRequest;
    // Comparing whole vectors fixes the order of the requests as well as their arguments.
    std::vector<R> want = {{0x2000720a, 0}, {0x80047205, 300}, {0x80047201, 78}};
    EXPECT_EQ(sim::gpio().irq_requests(), want);
    board_close(fd);
}

TEST_F(GpioTest, InterruptSetUpReportsEachFailureAndCarriesOn)
{
    int fd = board_open(sim::kGpioIrqDevice, O_RDWR);
    ASSERT_GE(fd, 0);
    sim::gpio().refuse_irq_request(0x2000720a);
    sim::gpio().refuse_irq_request(0x80047205);
    sim::gpio().refuse_irq_request(0x80047201);
    ConsoleCapture console;
    // The result is 1 even with all three requests refused, so the printed lines are the only sign
    // of failure.
    EXPECT_EQ(setupGpioInterrupt(fd), 1);
    fflush(stdout);
    EXPECT_EQ(console.End(),
              "Reset GPIO interrupt failed\nReset GPIO Debounce failed\nEnabling GPIO interrupt (78) failed\n");
    EXPECT_EQ(sim::gpio().irq_requests().size(), 3u);
    board_close(fd);
}

}  // namespace

}  // namespace gpio_test
