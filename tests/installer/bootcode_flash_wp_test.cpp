/*
 * Checks the boot-code checksum against zlib, and the control of the flash write-protect pin
 * against simulated registers. The pin tests put a descriptor file below a temporary BOARD_ROOT,
 * or leave it out, and read it back as two 32-bit words. The low word then selects the direction
 * and output registers, the bit within them and the level to drive. Releasing the protection saves
 * both registers and restoring writes them back, so the two calls belong together in that order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/bootcode/bootcode_crc.h"
#include "installer/bootcode/flash_wp.h"
#include "sim/board/board.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace bootcode_flash_wp_test {

namespace {

uint32_t zlib_crc(const std::vector<uint8_t>& v) { return uint32_t(crc32(0L, v.data(), uInt(v.size()))); }

TEST(BootcodeCrc, EqualsZlibCrc32)
{
    std::vector<std::vector<uint8_t>> inputs = {
        {0x00}, {0xFF}, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, std::vector<uint8_t>(4096, 0xFF)};
    // Longer than 64 KiB and of odd length. The term i >> 7 keeps the bytes from repeating every
    // 256, as i * 131 alone would.
    std::vector<uint8_t> pattern(70001);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 131 + (i >> 7));
    inputs.push_back(pattern);
    for (const auto& in : inputs) {
        // Starts at 1, so a routine that went on from the caller's value instead of beginning
        // afresh would give another sum.
        uint32_t crc = 1;
        EXPECT_EQ(calc_checksum(in.data(), int64_t(in.size()), &crc), 0);
        EXPECT_EQ(crc, zlib_crc(in)) << in.size() << " bytes";
    }
    // The well-known check value of CRC-32 for these nine digits, which does not rest on the zlib
    // call above.
    uint32_t crc = 1;
    calc_checksum("123456789", 9, &crc);
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(BootcodeCrc, EmptyOrNullDataIsRefused)
{
    uint8_t b = 0;
    // A length of zero, a negative length, and a null pointer with a valid length.
    for (auto c : {std::make_pair<const void*, int64_t>(&b, 0), std::make_pair<const void*, int64_t>(&b, -5),
                   std::make_pair<const void*, int64_t>(nullptr, 4)}) {
        // A refusal also clears the output, which the non-zero start value shows. The caller has
        // to go by the result -1, not by the sum.
        uint32_t crc = 0x1234;
        EXPECT_EQ(Printed([&] { EXPECT_EQ(calc_checksum(c.first, c.second, &crc), -1); }),
                  "invalid data for checksum\n");
        EXPECT_EQ(crc, 0u);
    }
}

TEST(BootcodeCrc, ReflectBits)
{
    EXPECT_EQ(reflect_bits(0x01, 8), 0x80u);
    // The CRC-32 polynomial and its bit-reversed form, as used by implementations that shift
    // right.
    EXPECT_EQ(reflect_bits(0x04C11DB7, 32), 0xEDB88320u);
    // The low four bits of 0xF0F3 are 0011, which reversed are 1100, or 0xC.
    EXPECT_EQ(reflect_bits(0xF0F3, 4), 0xCu);  // only the low bits count
}

// Gives each test an empty board root of its own, so the pin file exists only when a test writes
// it.
class FlashWpTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be an array that can be
        // changed.
        char tmpl[] = "/tmp/flash_wp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("BOARD_ROOT", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(dir_);
        BoardTest::TearDown();
    }
    // Replaces any earlier text. The temporary stream closes at the end of its statement, so the
    // file is complete before it is read.
    void write_pin(const std::string& text)
    {
        std::string path = dir_ + FLASH_WP_PIN_PATH;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // Expects 0 in every case: a missing or empty pin file is no error, as the built-in descriptor
    // takes its place.
    flash_wp_desc read_pin(std::string* out)
    {
        flash_wp_desc d{};
        *out = Printed([&] { EXPECT_EQ(get_flash_wp(FLASH_WP_PIN_PATH, &d), 0); });
        return d;
    }
    std::string dir_;
};

TEST_F(FlashWpTest, DescriptorFromTheBoardOrBuiltIn)
{
    std::string out;
    flash_wp_desc d = read_pin(&out);
    EXPECT_EQ(d.low, 0x01018303u);
    EXPECT_EQ(d.high, 1u);
    EXPECT_EQ(out, std::string("[Warn] open ") + FLASH_WP_PIN_PATH + " failed\n");

    write_pin("0x1018303\n");
    d = read_pin(&out);
    EXPECT_EQ(d.low, 0x01018303u);
    // The low word equals the built-in one, so the high word, 0 here and 1 there, shows that the
    // file was used.
    EXPECT_EQ(d.high, 0u);
    EXPECT_EQ(out, std::string("get_flash_wp(") + FLASH_WP_PIN_PATH + "): [0x1018303] -> 1018303\n");

    // Hex without a prefix and wider than 32 bits: 0x2000104a04 splits into high 0x20 and low
    // 0x00104a04. Leading blanks and the text behind the number are ignored.
    write_pin("  2000104a04 trailing");
    d = read_pin(&out);
    EXPECT_EQ(d.low, 0x00104a04u);
    EXPECT_EQ(d.high, 0x20u);

    write_pin("");
    d = read_pin(&out);
    EXPECT_EQ(d.low, FLASH_WP_DEFAULT.low);
    EXPECT_EQ(d.high, FLASH_WP_DEFAULT.high);
    EXPECT_EQ(out, std::string("[Error] read ") + FLASH_WP_PIN_PATH + " failed\n");
}

TEST_F(FlashWpTest, RegisterAddressesByPinType)
{
    // The lowest digit is the pin type and bits 8 to 15 are the pin number. In 0x01018303 the
    // number is 0x83 = 131, so the bank is 131 / 32 = 4 and the registers lie 4 * 4 = 0x10 above
    // those of GPIO 0. Address 0 means that the pin has no register.
    struct Case {
        uint32_t low;
        uint32_t gpdir, gpo;
    } cases[] = {
        {0x01018303, 0xB801BC10, 0xB801BC24},  // GPIO 131, bank 4
        {0x00010003, 0xB801BC00, 0xB801BC14},  // GPIO 0
        {0x00018603, 0xB801BC10, 0xB801BC24},  // GPIO 134 is the last
        {0x00018703, 0, 0},
        {0x00012004, 0xB8061104, 0xB806110C},  // ISO GPIO 32
        {0x00012804, 0, 0},                    // ISO GPIO 40
        {0x00010001, 0, 0},                    // low-speed ADC
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_gpdir_addr(c.low, 0), c.gpdir) << std::hex << c.low;
        EXPECT_EQ(get_gpo_addr(c.low, 0), c.gpo) << std::hex << c.low;
    }
}

TEST_F(FlashWpTest, ReleaseDrivesTheInactiveLevelAndRestorePutsTheBankBack)
{
    // The top byte sets the level: 0x01 drives the pin high, 0x00 and 0x02 drive it low. Pin 131
    // is bit 131 % 32 = 3, hence the mask 8.
    struct Case {
        uint32_t low;
        bool high_level;
    } cases[] = {{0x01018303, true}, {0x00018303, false}, {0x02018303, false}, {0x01028303, true}};
    for (const Case& c : cases) {
        // Other bits of both registers are set beforehand, to show that the release changes the
        // pin's own bit and no other.
        regs().poke(0xB801BC24, 0xA5A50000);
        regs().poke(0xB801BC10, 0x00F00000);
        ASSERT_EQ(disable_flash_wp(c.low, 0), 0) << std::hex << c.low;
        EXPECT_EQ(regs().peek(0xB801BC24), 0xA5A50000 | (c.high_level ? 8u : 0u)) << std::hex << c.low;
        EXPECT_EQ(regs().peek(0xB801BC10), 0x00F00008u);
        regs().poke(0xB801BC24, 0);  // the bank changes meanwhile
        restore_flash_wp(c.low, 0);
        // The whole saved word comes back, not just the pin's bit, so changes made to the bank in
        // between are lost.
        EXPECT_EQ(regs().peek(0xB801BC24), 0xA5A50000u);
        EXPECT_EQ(regs().peek(0xB801BC10), 0x00F00000u);
    }
}

TEST_F(FlashWpTest, UnusableDescriptorsChangeNothing)
{
    // A pin type without GPIO registers, a GPIO type of 0, and a pin number past the last bank.
    // Each is refused before a register is written.
    struct Case {
        uint32_t low;
        const char* message;
    } cases[] = {
        {0x01010001, "[Error] invalid PCB_PIN_TYPE: 1\n"},
        {0x01010007, "[Error] invalid PCB_PIN_TYPE: 7\n"},
        {0x01008303, "[Error] invalid PCB_GPIO_TYPE: 0\n"},
        {0x01012804, "[Error] invalid GPO address in disable_flash_wp\n"},
    };
    for (const Case& c : cases) {
        regs().clear_log();
        EXPECT_EQ(Printed([&] { EXPECT_EQ(disable_flash_wp(c.low, 0), -1); }), c.message);
        EXPECT_TRUE(regs().writes_of(0xB801BC24).empty());
        EXPECT_TRUE(regs().writes_of(0xB8061108).empty());
    }
    EXPECT_EQ(Printed([&] { restore_flash_wp(0x01012804, 0); }), "[Error] GPIO address invalid in restore_flash_wp\n");
}

}  // namespace

}  // namespace bootcode_flash_wp_test
