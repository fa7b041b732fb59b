// Layout arithmetic of the NAND install: remapping reserve, expected table
// entries, yaffs2 data-only sizes and the minimum partition rule.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "installer/nand_images.h"
#include "installer/nand_install.h"
#include "installer/nand_partitions.h"

#include "tests/common/console_capture.h"

namespace nand_install_layout_test {

TEST(NandLayout, ReserveIsFivePercentInWholeBlocksPlusTwo)
{
    struct Case {
        uint64_t flash;
        uint32_t erase;
        uint64_t reserve;
    } cases[] = {
        {256ull << 20, 0x20000, 0xd00000},  // 104 blocks
        {64ull << 20, 0x20000, 0x360000},
        {128ull << 20, 0x40000, 0x6c0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nand_reserve_size(c.flash, c.erase), c.reserve) << c.flash;
        EXPECT_EQ(c.flash - nand_reserve_size(c.flash, c.erase) == 0xf300000, c.flash == 256ull << 20);
    }
}

TEST(NandLayout, ExpectedEntriesFollowPartitionsAndPresentFiles)
{
    EXPECT_EQ(nand_expected_entries(6, 0), 14);
    EXPECT_EQ(nand_expected_entries(4, 0), 12);
    EXPECT_EQ(nand_expected_entries(6, 1), 11);
    EXPECT_EQ(nand_expected_entries(5, 2), 7);
}

TEST(NandLayout, Yaffs2DataOnlySize)
{
    EXPECT_EQ(yaffs2_data_size(2112u * 1000), 2048u * 1000);
    EXPECT_EQ(yaffs2_data_size(2111), 0u);
    EXPECT_EQ(yaffs2_data_size(2112u * 3 + 100), 2048u * 3);
}

TEST(NandLayout, MinimumRegionIsTwelveBlocks)
{
    struct Case {
        const char* xml;
        bool present;
        uint64_t size;
        uint64_t value;
    } cases[] = {
        {"<image type='yaffs2'/>", false, 12 * 0x20000, 0},
        {"<image><sizeBytesMin>0x10000</sizeBytesMin></image>", true, 12 * 0x20000, 0x10000},
        {"<image><sizeBytesMin>0x200000</sizeBytesMin></image>", true, 0x200000, 0x200000},
        {"<image><sizeBytesMin>0</sizeBytesMin></image>", true, 12 * 0x20000, 0},
        {"<image><sizeBytesMin>010000000</sizeBytesMin></image>", true, 0x200000, 0x200000},  // octal
        // Past 32 bits the request stays what it is: not 0, which takes the
        // rest of the flash.
        {"<image><sizeBytesMin>0x100000000</sizeBytesMin></image>", true, 0x100000000, 0x100000000},
        {"<image><sizeBytesMin>-1</sizeBytesMin></image>", true, UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.xml);
        bool present = !c.present;
        uint64_t value = 1;
        EXPECT_EQ(nand_min_region(doc.RootElement(), 0x20000, &present, &value), c.size) << c.xml;
        EXPECT_EQ(present, c.present) << c.xml;
        EXPECT_EQ(value, c.value) << c.xml;
    }
}

// Whole erase blocks in 64 bits: a request within one block of 2^64 (a
// sizeBytesMin of -1 reads as UINT64_MAX) is one no flash holds, never a
// wrap to 0.
TEST(NandLayout, RoundingUpNeverWraps)
{
    struct Case {
        uint64_t value;
        uint64_t rounded;
    } cases[] = {
        {0, 0},
        {1, 0x20000},
        {0x20000, 0x20000},
        {0xfffffffffffe0000ull, 0xfffffffffffe0000ull},
        {0xfffffffffffe0001ull, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nand_round_up(c.value, 0x20000), c.rounded) << std::hex << c.value;
}

// A region its 32-bit entry cannot record leaves no room, even below a limit
// past 4 GiB that would hold it: the entry's offset would be cut.
TEST(NandLayout, DownwardRegionTheEntryCannotRecordLeavesNoRoom)
{
    NandInstall st;
    st.next_free = 0x1020000;
    st.limit = 0x200000000ull;
    fw_desc_entry entry = {};
    nand_place_downward(&st, &entry, 0x100020000ull);
    EXPECT_EQ(st.limit, 0u);
    std::string out = Printed([&] { EXPECT_FALSE(nand_cursor_fits(&st, "exceeds\n", "No space!")); });
    EXPECT_NE(out.find("exceeds\n"), std::string::npos) << out;
}

}  // namespace nand_install_layout_test
