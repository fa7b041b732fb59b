// Firmware description table: entry sizes, byte order of the fields and the
// extension words, the checksum, and a NOR table read back by the
// independent checker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/fw_table.h"
#include "sim/storage/fw_checker.h"

namespace fw_table_test {

namespace {

TEST(FwTableTest, EntrySizeByVersion)
{
    const struct {
        uint8_t version;
        uint32_t size;
    } cases[] = {{0x01, 32}, {0x11, 96}, {0x21, 320}, {0xff, 32}, {0x00, 0}, {0x02, 0}, {0x31, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(fw_entry_size(c.version), c.size) << std::hex << unsigned(c.version);
}

TEST(FwTableTest, BaseFieldsAreBigEndianExtensionLengthsLittleEndian)
{
    fw_desc_entry_sig sig = {};
    sig.base.length = 0x11223344;
    sig.base.offset = 0x00A0B0C0;
    fw_entries_swap(&sig.base, 1);
    sig.signed_length = 0x11223344;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&sig);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 14), 4), "\x11\x22\x33\x44");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 10), 4), std::string("\x00\xA0\xB0\xC0", 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 32), 4), "\x44\x33\x22\x11");

    fw_desc_entry_hash hash = {};
    hash.hashed_length = 0x01020304;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(&hash);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 32), 4), "\x04\x03\x02\x01");
}

TEST(FwTableTest, Signatures)
{
    uint8_t sig[8];
    fw_signature_set_img(sig, 0x1a00000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sig), 8), std::string("IMG_\x00\x00\xa0\x01", 8));
    fw_signature_set(sig, FW_SIGNATURE_INSTALL);
    EXPECT_TRUE(fw_signature_is(sig, "INST____"));
    EXPECT_FALSE(fw_signature_is(sig, "INST___X"));
}

// A NOR table built with the installer's records, placed on a flash image
// and read back by the checker, which knows only the on-flash layout.
TEST(FwTableTest, NorTableRoundTripsThroughTheChecker)
{
    const uint64_t size = 0x400000;
    std::string flash(size, '\0');
    fw_desc_table header = {};
    fw_desc_entry entries[NOR_FW_ENTRY_COUNT] = {};
    fw_signature_set(header.signature, FW_SIGNATURE_VALID);
    header.length = fw_to_be32(NOR_FW_ENTRIES_SIZE);

    entries[5].type = FW_TYPE_BOOTCODE;
    entries[5].length = entries[5].paddings = 0x110000;
    std::string kernel(0x1234, 'k');
    entries[0].type = FW_TYPE_KERNEL;
    entries[0].version = 0x102;
    entries[0].target_addr = 0x80100000;
    entries[0].offset = static_cast<uint32_t>(size - NOR_FW_TABLE_SIZE - kernel.size());
    entries[0].length = entries[0].paddings = static_cast<uint32_t>(kernel.size());
    entries[0].checksum = 0x1234 * 'k';
    flash.replace(entries[0].offset, kernel.size(), kernel);

    fw_entries_swap(entries, NOR_FW_ENTRY_COUNT);
    header.checksum = fw_to_be32(fw_nor_checksum(&header, entries));
    memcpy(&flash[size - 32], &header, sizeof header);
    memcpy(&flash[size - 288], entries, sizeof entries);
    memcpy(&flash[NOR_SIGNATURE_OFFSET], FW_SIGNATURE_COMPLETE, 8);

    sim::NorFlashReport r = sim::check_nor_flash(flash, {{0, kernel}});
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(r.entries[0].type, 2);
    EXPECT_EQ(r.entries[0].version, 0x102u);
    EXPECT_EQ(r.entries[0].target, 0x80100000u);
    EXPECT_EQ(r.entries[0].offset, size - 288 - 0x1234);
    EXPECT_EQ(r.entries[0].length, 0x1234u);
    EXPECT_EQ(r.entries[5].length, 0x110000u);
    EXPECT_EQ(r.stored_checksum, r.computed_checksum);

    // Swapping back restores the host values.
    fw_entries_swap(entries, NOR_FW_ENTRY_COUNT);
    EXPECT_EQ(uint32_t(entries[0].target_addr), 0x80100000u);  // a copy: the entry is packed

    // A changed byte of the entry area is caught by the checksum.
    flash[size - 288 + 30] = 1;
    EXPECT_FALSE(sim::check_nor_flash(flash).ok());
}

TEST(FwTableTest, FreshNorTableWithTheBootSlotOnly)
{
    fw_desc_table header = {};
    fw_desc_entry entries[NOR_FW_ENTRY_COUNT] = {};
    header.length = fw_to_be32(NOR_FW_ENTRIES_SIZE);
    entries[5].type = FW_TYPE_BOOTCODE;
    entries[5].length = entries[5].paddings = 0x110000;
    fw_entries_swap(entries, NOR_FW_ENTRY_COUNT);
    EXPECT_EQ(fw_nor_checksum(&header, entries), 0x24u);
}

}  // namespace

}  // namespace fw_table_test
