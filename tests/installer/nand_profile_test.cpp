/*
 * Checks the profile record that describes the NAND chip: how it is built from a chip descriptor,
 * written to page 0 and verified on a later start. Most field tests build into memory, while the
 * others lay out a simulated flash and let do_exit_n decide whether the profile must be written. A
 * second look at the same flash needs restart_board and a new identification first, because
 * do_exit_n releases the driver's buffers. Failures are told apart by result: -1 for bad
 * arguments, -2 for a page too small, -3 for a failed erase and -4 for a failed write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/bootcode/nand_profile.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

namespace nand_profile_test {

namespace {

uint32_t le32(const uint8_t* p)
{
    uint32_t v;
    // Copied rather than cast because some profile words are unaligned, such as the one at offset
    // 110.
    memcpy(&v, p, 4);
    return v;
}

class NandProfileTest : public NandTest {
protected:
    std::vector<uint8_t> build(const nand_chip_desc* desc)
    {
        // Starting from zeros lets the tests check that the gaps between fields hold 0.
        std::vector<uint8_t> p(NAND_PROFILE_SIZE, 0);
        out_ = Printed([&] { EXPECT_EQ(build_profile_n(desc, p.data()), 0); });
        return p;
    }

    // Identification and layout of a flash with a complete boot area.
    void identify_with_layout(size_t row = kRow)
    {
        // Identification comes first because it sets the desc_ that do_init_n works on. Block 0
        // gets no tag here, so the layout starts without a profile.
        identify(row);
        seed_block(10, NF_BLK_HWSETTING);
        seed_block(20, NF_BLK_BOOTCODE);
        seed_block(30, NF_BLK_DATA);
        ConsoleCapture console;
        ASSERT_EQ(do_init_n(desc_), 0);
        console.End();
    }

    int exit_n(std::string* out)
    {
        ConsoleCapture console;
        int r = do_exit_n(desc_);
        *out = console.End();
        return r;
    }

    std::string out_;
};

TEST_F(NandProfileTest, FieldsOfAOneChipPart)
{
    identify(kRow);
    std::vector<uint8_t> p = build(desc_);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 8), "VELMORA.");
    EXPECT_EQ(le32(&p[8]), 2u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 32, p.begin() + 38),
              (std::vector<uint8_t>{0xEC, 0xDA, 0x10, 0x95, 0x44, 0x00}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), "K9F2G08U0B");
    // The words at 76 and 80 add up to the block count at 100 (102 + 1946 = 2048), and the word at
    // 84 is one less than that count.
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {{64, 2},    {68, 1},  {72, 2},  {76, 102},  {80, 1946}, {84, 2047},
                 {88, 2048}, {92, 64}, {96, 64}, {100, 2048}};
    for (const auto& w : words)
        EXPECT_EQ(le32(&p[w.offset]), w.value) << w.offset;
    // The ECC type takes two bytes, which puts the words after it at 110, 114 and 118.
    EXPECT_EQ(p[108] | (p[109] << 8), 0);
    EXPECT_EQ(le32(&p[110]), 1u);
    EXPECT_EQ(le32(&p[114]), 1u);
    EXPECT_EQ(le32(&p[118]), 1u);
    EXPECT_EQ(p[126], 1);

    // The checksum is the plain byte sum of offsets 0 to 127 and is stored right behind them, so
    // it does not count itself. The sum is at most 128 * 255 = 32640.
    uint32_t sum = 0;
    for (int i = 0; i < 128; ++i)
        sum += p[i];
    EXPECT_EQ(le32(&p[128]), sum);
    char line[64];
    snprintf(line, sizeof line, "checksum =0x%x \n", sum);
    EXPECT_EQ(out_, line);
    for (size_t i : {12u, 31u, 38u, 43u, 59u, 63u, 104u, 122u, 127u, 132u, 255u})
        EXPECT_EQ(p[i], 0) << i;
}

TEST_F(NandProfileTest, SpareBytesIdBytesAndEccByRow)
{
    const struct {
        size_t row;
        uint32_t spare;
        uint8_t id5, id6;
    } cases[] = {{3, 64, 0x44, 0}, {22, 208, 0x44, 0x41}, {23, 368, 0x74, 0x42}, {10, 64, 0, 0}};
    for (const auto& c : cases) {
        const nand_chip_desc* d = &nand_chip_table[c.row];
        // These rows are not identified, so the driver geometry that the builder reads is set by
        // hand.
        nand_drv.total_blocks = d->block_count;
        nand_drv.pages_per_block = d->block_size / d->page_size;
        std::vector<uint8_t> p = build(d);
        EXPECT_EQ(le32(&p[92]), c.spare) << c.row;
        EXPECT_EQ(p[36], c.id5) << c.row;
        EXPECT_EQ(p[37], c.id6) << c.row;
        EXPECT_EQ(p[108], d->ecc_type) << c.row;
        EXPECT_EQ(le32(&p[96]), nand_drv.pages_per_block) << c.row;
    }
}

TEST_F(NandProfileTest, NamesAreCutToFifteenCharacters)
{
    nand_chip_desc d = nand_chip_table[25];  // a 14-character name
    nand_drv.total_blocks = d.block_count;
    std::vector<uint8_t> p = build(&d);
    // The length of 15 takes in the NUL after the 14 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44]), 15), std::string("NAND01GW3B2BN6\0", 15));
    d.name = "ABCDEFGHIJKLMNOPQRS";
    p = build(&d);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44]), 15), "ABCDEFGHIJKLMNO");
    // The name starts at 44, so 15 characters end at 58 and byte 59 terminates it.
    EXPECT_EQ(p[59], 0);
}

TEST_F(NandProfileTest, RefusesNullAndUnknownEcc)
{
    std::vector<uint8_t> p(NAND_PROFILE_SIZE, 0);
    nand_chip_desc d = nand_chip_table[3];
    EXPECT_EQ(build_profile_n(nullptr, p.data()), -1);
    EXPECT_EQ(build_profile_n(&d, nullptr), -1);
    // Changed only after the null checks, so that those calls carry the row's own ECC type.
    d.ecc_type = 3;
    EXPECT_EQ(build_profile_n(&d, p.data()), -1);
    EXPECT_EQ(write_profile_n(nullptr, p.data()), -1);
    EXPECT_EQ(write_profile_n(&d, nullptr), -1);
}

TEST_F(NandProfileTest, ExitWritesAMissingProfileAndReleasesTheDriver)
{
    identify_with_layout(37);  // 4096-byte pages
    std::string out;
    EXPECT_EQ(exit_n(&out), 0);
    EXPECT_EQ(out.rfind("do_exit_n [ff] profile not exist\nbuild profile...\nchecksum =0x", 0), 0u) << out;
    EXPECT_NE(out.find("done\nblk_state:\nd0 "), std::string::npos) << out;
    EXPECT_EQ(nand_drv.ptr_temp_page, nullptr);

    std::vector<uint8_t> page = flash_data(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), 8), "VELMORA.");
    // The 256-byte profile leaves 4096 - 256 = 3840 bytes of the page, which must read as erased.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 256, page.end()), std::vector<uint8_t>(3840, 0xFF));
    // The spare word tags the block, and the same value shows as "d0" for block 0 in the state
    // dump above.
    EXPECT_EQ(flash_spare_word(0), 0xD0u);
    EXPECT_EQ(le32(&page[88]), 4096u);
}

TEST_F(NandProfileTest, ValidProfileIsLeftAlone)
{
    identify_with_layout();
    std::string out;
    ASSERT_EQ(exit_n(&out), 0);
    restart_board();
    identify_with_layout();
    Printed([&] { EXPECT_EQ(check_profile_n(desc_), 1); });
    // Counted after the restart, so any program or erase made by the second exit shows as a
    // difference.
    unsigned programs = nand().programs(), erases = nand().erases();
    EXPECT_EQ(exit_n(&out), 0);
    EXPECT_EQ(out.rfind("do_exit_n blk_state:\n", 0), 0u) << out;
    EXPECT_EQ(nand().programs(), programs);
    EXPECT_EQ(nand().erases(), erases);
}

TEST_F(NandProfileTest, DamagedProfileIsReportedAndRewritten)
{
    identify_with_layout();
    std::vector<uint8_t> p = build(desc_);
    // The flipped bit lies outside the summed bytes, so the computed sum stays right and only the
    // stored one is off by that bit.
    p[128] ^= 0x01;  // checksum
    seed_page(0, NF_BLK_PROFILE);
    std::vector<uint8_t> data(2048, 0xFF), spare(64, 0xFF);
    memcpy(data.data(), p.data(), p.size());
    uint32_t w = NF_BLK_PROFILE;
    memcpy(spare.data(), &w, 4);
    ASSERT_TRUE(nand().store().write_raw(0, data.data(), spare.data()));
    // The layout scan ran before this page was written, so the block state is set by hand; a block
    // in state ff is reported as having no profile.
    ASSERT_EQ(blk_state_set(0, NF_BLK_PROFILE), 0);

    uint32_t stored = le32(&p[128]);
    char expect[80];
    // The computed sum is printed first, then the stored one; undoing the flip gives the computed
    // value.
    snprintf(expect, sizeof expect, "profile checksum not match (%x <> %x)\n", stored ^ 0x01, stored);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(check_profile_n(desc_), 0); }), expect);

    // The checksum is still wrong, yet only the identifier is reported: it is compared first and a
    // mismatch ends the check. The dump shows the bytes found, then those expected (58 against
    // 4d).
    data[3] = 'X';  // identifier
    ASSERT_TRUE(nand().store().write_raw(0, data.data(), spare.data()));
    EXPECT_EQ(Printed([&] { EXPECT_EQ(check_profile_n(desc_), 0); }),
              "wrong profile identifier:\n\t56 45 4c 58 4f 52 41 2e \n\t56 45 4c 4d 4f 52 41 2e \n");

    std::string out;
    EXPECT_EQ(exit_n(&out), 0);
    EXPECT_NE(out.find("erase block 0 "), std::string::npos);
    restart_board();
    identify_with_layout();
    Printed([&] { EXPECT_EQ(check_profile_n(desc_), 1); });
}

// The failed write is said and ends with "done", as every write result but
// -1 does; the failure is passed on to the boot-code writer.
TEST_F(NandProfileTest, FailedProfileWriteIsAnError)
{
    identify_with_layout();
    nand().fail_program(0);
    std::string out;
    EXPECT_EQ(exit_n(&out), -4);
    EXPECT_NE(out.find("write NAND profile failed\ndone\n"), std::string::npos);
    EXPECT_NE(out.find("blk_state:\n 0 "), std::string::npos);  // block 0 now bad
    // The driver is released even when the write fails.
    EXPECT_EQ(nand_drv.blk_state, nullptr);
}

TEST_F(NandProfileTest, BlockZeroThatWillNotEraseIsAnError)
{
    identify_with_layout();
    // With block 0 marked as data, write_profile_n has to erase it first; the failed erase ends
    // the write before any page is programmed.
    ASSERT_EQ(blk_state_set(0, NF_BLK_DATA), 0);
    nand().fail_erase(0);
    std::vector<uint8_t> p = build(desc_);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(write_profile_n(desc_, p.data()), -3); }),
              "erase block 0 X(0) erase block 0 error\n");
    EXPECT_EQ(nand().programs(), 0u);
}

TEST_F(NandProfileTest, PageSmallerThanTheProfile)
{
    nand_chip_desc d = nand_chip_table[3];
    // A profile is never split over pages, so 128 bytes cannot take its 256.
    d.page_size = 128;
    std::vector<uint8_t> p(NAND_PROFILE_SIZE, 0);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(write_profile_n(&d, p.data()), -2); }), "NAND profile exceed one page\n");
}

}  // namespace

}  // namespace nand_profile_test
