// USB card-reader auto-delink against the simulated card-reader chip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "installer/card_reader.h"
#include "platform/board.h"
#include "sim/storage/card_reader.h"
#include "tests/installer/installer_fixture.h"

namespace card_reader_test {

namespace {

using Access = sim::CardReaderChip::Access;

// Puts a simulated disk, sda, on port 1-1.3 before each test; the tests set the chip's registers
// and compare the accesses it logs.
class CardReaderTest : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        ASSERT_EQ(chip().install("sda", "1-1.3"), 0);
    }

    static sim::CardReaderChip& chip() { return sim::CardReaderChip::get(); }

    // Runs `fn` with the disk open, as check_card_reader_autodelink does.
    template <class Fn>
    void with_disk(Fn fn)
    {
        // The register functions take no descriptor and work on this global, so it has to be open
        // before fn runs. With -1 put back afterwards, a later stray call fails with EBADF.
        g_card_reader_fd = board_open("/dev/sda", O_RDWR | O_NONBLOCK | O_EXCL);
        ASSERT_GE(g_card_reader_fd, 0);
        fn();
        board_close(g_card_reader_fd);
        g_card_reader_fd = -1;
    }

    static std::vector<std::pair<uint16_t, uint8_t>> writes()
    {
        // Reads are left out, so the expected sequences do not depend on how often the busy bit is
        // polled.
        std::vector<std::pair<uint16_t, uint8_t>> w;
        for (const Access& a : chip().log())
            if (a.write)
                w.push_back({a.address, a.value});
        return w;
    }
};

// The second access port sequence for (a, b, c).
std::vector<std::pair<uint16_t, uint8_t>> port(uint8_t a, uint8_t b, uint8_t c)
{
    // The value a goes to 0xfe41; b and c then go to 0xfe40 in turn, each followed by 0, 0, 1 to
    // 0xfe42.
    return {{0xfe41, a}, {0xfe40, b}, {0xfe42, 0}, {0xfe42, 0}, {0xfe42, 1},
            {0xfe40, c}, {0xfe42, 0}, {0xfe42, 0}, {0xfe42, 1}};
}

// Bit 0x10 of register 6 means auto-delink is off. The scan clears it, 0x17 to 0x07, and once that
// reads back correctly sets bit 0 of 0xfe70, 0x40 to 0x41.
TEST_F(CardReaderTest, DelinkSequence)
{
    chip().set_config(6, 0x17);
    chip().poke(0xfe70, 0x40);
    std::string out = capture_stdout([] { scan_card_readers("1-1.3"); });
    EXPECT_EQ(out, "Auto-delink disabled\nset_autodelink_usb7710 returns 0\n");
    EXPECT_EQ(chip().config(6), 0x07);
    EXPECT_EQ(chip().peek(0xfe70), 0x41);

    // The byte sent to 0xfe7d carries the register number: 0x80 | 6 starts a read, 0xa0 | 6 a
    // write. The first read is the enabled check, the second fetches the value to change.
    std::vector<std::pair<uint16_t, uint8_t>> want = {{0xfe7d, 0x86}, {0xfe7d, 0x86}};  // two reads of register 6
    // Unlock and lock differ only in bit 0x80 of the first argument, 0xb8 against 0x38; the
    // configuration write and its read-back have to fall between them.
    auto unlock = port(0xb8, 2, 0x0c);
    want.insert(want.end(), unlock.begin(), unlock.end());
    want.push_back({0xfd7a, 0xfc});
    want.push_back({0xfe7e, 0x07});
    want.push_back({0xfe7d, 0xa6});
    want.push_back({0xfe7d, 0x86});  // read back
    want.push_back({0xfd7a, 0xff});
    auto lock = port(0x38, 2, 0x0c);
    want.insert(want.end(), lock.begin(), lock.end());
    want.push_back({0xfe70, 0x41});
    EXPECT_EQ(writes(), want);
    EXPECT_EQ(chip().last_open_flags(), O_RDWR | O_NONBLOCK | O_EXCL);
    EXPECT_EQ(g_card_reader_fd, -1);
}

TEST_F(CardReaderTest, AlreadyEnabledWritesNothing)
{
    chip().set_config(6, 0x07);
    std::string out = capture_stdout([] { scan_card_readers("1-1.3"); });
    EXPECT_EQ(out, "Auto-delink enabled\n");
    std::vector<std::pair<uint16_t, uint8_t>> want = {{0xfe7d, 0x86}};
    EXPECT_EQ(writes(), want);
}

TEST_F(CardReaderTest, ReadOnlyDiskIsReopenedAndStillConfigured)
{
    chip().set_read_only(true);
    chip().set_config(6, 0x10);
    std::string out = capture_stdout([] { check_card_reader_autodelink("/dev/sda"); });
    // Only the start of the output is compared: rfind with position 0 can match nowhere else.
    EXPECT_EQ(out.rfind("ROFS, reopen /dev/sda\nAuto-delink disabled\n", 0), 0u);
    EXPECT_EQ(chip().last_open_flags(), O_RDONLY | O_NONBLOCK | O_EXCL);
    EXPECT_EQ(chip().config(6), 0x00);
}

TEST_F(CardReaderTest, OpenFailureIsPrinted)
{
    std::string out = capture_stdout([] { check_card_reader_autodelink("/dev/sdz"); });
    EXPECT_EQ(out, "open returns -1, No such file or directory\n");
}

TEST_F(CardReaderTest, MismatchFailsWithoutTouchingTheConfigurationControl)
{
    chip().set_config(6, 0x10);
    // The chip drops the write, so the read-back gives 0x10 instead of 0x00. The function then has
    // to stop before 0xfe70 but still lock the configuration.
    chip().set_ignore_config_writes(true);
    with_disk([] { EXPECT_EQ(set_autodelink_usb7710(), -1); });
    EXPECT_TRUE(chip().writes_to(0xfe70).empty());
    EXPECT_EQ(chip().config(6), 0x10);
    // The configuration is locked again.
    ASSERT_FALSE(chip().writes_to(0xfd7a).empty());
    EXPECT_EQ(chip().writes_to(0xfd7a).back().value, 0xff);
}

TEST_F(CardReaderTest, BusyBitPolling)
{
    chip().set_config(3, 0x5a);
    with_disk([] {
        uint8_t v = 0;
        chip().set_busy_polls(63);  // clears on the 64th read
        EXPECT_EQ(card_reader_read_register(3, &v), 0);
        EXPECT_EQ(v, 0x5a);

        // With -1 the busy bit stays set, so the read gives up after 64 polls of 16 ms, 1024 ms on
        // the board's clock.
        chip().set_busy_polls(-1);
        uint64_t start = board().clock().uptime_ns();
        EXPECT_EQ(card_reader_read_register(3, &v), -1);
        uint64_t waited_ms = (board().clock().uptime_ns() - start) / 1000000;
        EXPECT_EQ(waited_ms, 64u * 16u);
        EXPECT_EQ(card_reader_write_register(3, 1), -1);
        // A time-out reads as "enabled" to the caller.
        EXPECT_EQ(is_autodelink_enabled(), -1);
    });
}

TEST_F(CardReaderTest, CommandErrors)
{
    with_disk([] {
        uint8_t v = 0;
        sim::CardReaderChip::get().set_fail_status(true);
        // A failed command status comes back as -5, whereas a failing ioctl, at the end of this
        // test, gives the positive errno value.
        EXPECT_EQ(card_reader_read(0xfe70, 1, &v, 1), -5);
        EXPECT_EQ(card_reader_write(0xfe70, 1, &v, 1), -5);
        EXPECT_EQ(card_reader_read_register(6, &v), -5);
        EXPECT_EQ(card_reader_write_port(1, 2, 3), -5);
        sim::CardReaderChip::get().set_fail_status(false);
        // A count larger than the buffer is refused before the request.
        EXPECT_NE(card_reader_read(0xfe70, 2, &v, 1), 0);
    });
    // The ioctl itself failing gives the system error number.
    g_card_reader_fd = -1;
    uint8_t v = 0;
    EXPECT_EQ(card_reader_read(0xfe70, 1, &v, 1), EBADF);
}

TEST_F(CardReaderTest, OnlyDisksOnThePortAreTouched)
{
    ASSERT_EQ(chip().install("sdb", "2-1"), 0);
    write_file(host("/dev/tty0"), "");
    write_file(host("/dev/.sdc"), "");
    // Register 6 says disabled, so a disk wrongly taken as a match would print and be written to.
    // Neither sda on 1-1.3 nor sdb on 2-1 is on port 3-9.
    chip().set_config(6, 0x10);
    std::string out = capture_stdout([] { scan_card_readers("3-9"); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(chip().log().empty());
    EXPECT_EQ(chip().last_open_flags(), -1);
}

}  // namespace

}  // namespace card_reader_test
