// Installer support routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "installer/support.h"
#include "tests/installer/installer_fixture.h"

namespace support_test {

namespace {

TEST(Support, ByteSumAndSwap)
{
    // The sum is of plain byte values: 97 + 98 + 99 = 294.
    EXPECT_EQ(byte_sum("abc", 3), 294u);
    // 255 + 255 + 128 = 638, which is 0x27e. Read as signed chars the same bytes would add up to
    // -130, so this input tells the two readings apart.
    const unsigned char high[] = {0xff, 0xff, 0x80};
    EXPECT_EQ(byte_sum(high, sizeof high), 0x27eu);  // bytes count unsigned
    // A null pointer is accepted as long as the length is zero.
    EXPECT_EQ(byte_sum(nullptr, 0), 0u);
    // The zero low bytes move to the top, so 81 d8 00 00 becomes 00 00 d8 81. The next value has
    // four different bytes and so shows where each one goes.
    EXPECT_EQ(swap32(0x81d80000u), 0x0000d881u);
    EXPECT_EQ(swap32(0x12345678u), 0x78563412u);
}

// The word-wise sum against the byte loop: unaligned starts and tails, and
// runs of 0xff long enough to fill the 16-bit lanes many times over.
TEST(Support, ByteSumWordWiseAgreesWithTheByteLoop)
{
    // A 16-bit lane that gains 255 at a time is full after 257 additions (257 * 255 = 65535), so a
    // sum held in such lanes has to be emptied into a wider total along the way. A run of 1 MiB
    // needs that again and again.
    std::vector<unsigned char> ones(1u << 20, 0xff);
    std::vector<unsigned char> mixed(70000);
    // As 131 is odd, i * 131 takes all 256 byte values before it repeats. The i >> 9 term moves
    // the pattern on by one every 512 bytes, so distant blocks are not identical.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    struct Case {
        const std::vector<unsigned char>* data;
        size_t offset, length;
    };
    // Offset plus length must stay inside the vector, hence ones.size() - 7 in the last row.
    // Lengths just off a multiple of eight or 1024 leave a tail for the end of the sum.
    const Case cases[] = {
        {&mixed, 0, 7}, {&mixed, 1, 8}, {&mixed, 3, 1023}, {&mixed, 5, 1025}, {&mixed, 0, mixed.size()},
        {&ones, 0, 1024}, {&ones, 1, 1031}, {&ones, 0, 17 * 1024 + 3},
        {&ones, 0, ones.size()}, {&ones, 7, ones.size() - 7},
    };
    for (const Case& c : cases) {
        // The reference adds in 64 bits and is cut to 32 for the comparison. The largest case,
        // 1048576 * 255 = 267386880, still fits, so no row here wraps.
        uint64_t want = 0;
        for (size_t i = 0; i < c.length; ++i)
            want += (*c.data)[c.offset + i];
        EXPECT_EQ(byte_sum(c.data->data() + c.offset, c.length), static_cast<uint32_t>(want))
            << "offset " << c.offset << " length " << c.length;
    }
}

// The searched text has to lie inside the record's text, not the other way round. Order decides
// between several hits: "vmlinux" equals record 2 exactly, but record 1 contains it and comes
// first, so the value is 2.
TEST(Support, LookupTakesTheFirstRecordThatContainsTheText)
{
    NamedValue records[3] = {};
    snprintf(records[0].text, sizeof records[0].text, "package/rootfs.img");
    records[0].value = 1;
    snprintf(records[1].text, sizeof records[1].text, "package/vmlinux.bin");
    records[1].value = 2;
    snprintf(records[2].text, sizeof records[2].text, "vmlinux");
    records[2].value = 3;
    uint32_t value = 0;
    EXPECT_EQ(lookup_by_substring(3, records, "vmlinux", &value), 0);
    EXPECT_EQ(value, 2u);
    // The 9 is a marker: a search that fails returns -1 and must leave the caller's value as it
    // was.
    value = 9;
    EXPECT_EQ(lookup_by_substring(3, records, "audio", &value), -1);
    EXPECT_EQ(value, 9u);
    // With a count of zero no record is looked at, although record 1 would match.
    EXPECT_EQ(lookup_by_substring(0, records, "vmlinux", &value), -1);

    // A text that fills all 128 bytes is read no further than its record.
    NamedValue full[2] = {};
    // No terminator is left in this text, and 'b' bytes follow it directly. "ab" could then match
    // only across the end of the field, so a hit would mean that the search ran on into the value.
    memset(full[0].text, 'a', sizeof full[0].text);
    full[0].value = 0x62626262;  // "bbbb" right after the text
    EXPECT_EQ(lookup_by_substring(1, full, "ab", &value), -1);
}

TEST(Support, FirmwareRecordAddressesByTableVersion)
{
    // The highest record asked for is 5 at a stride of 320, which starts at byte 1600 and ends at
    // 1920, inside the 2560 bytes.
    alignas(8) static unsigned char table[320 * 8];
    struct Case {
        uint32_t version;
        long stride;
    };
    // A stride of 0 marks a version without a known layout. Both functions must then answer null
    // instead of the table's start.
    const Case cases[] = {{0x01, 96}, {0x11, 96}, {0x21, 320}, {0x00, 0}, {0x02, 0}, {0x31, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        void* r = fw_record_at(c.version, table, 3);
        // The two indexes add up: 2 and 3 give record 5, at byte 480 for a stride of 96 and at
        // byte 1600 for 320.
        void* o = fw_record_at_offset(c.version, table, 2, 3);
        if (c.stride == 0) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(o, nullptr);
        } else {
            EXPECT_EQ(static_cast<unsigned char*>(r) - table, 3 * c.stride);
            EXPECT_EQ(static_cast<unsigned char*>(o) - table, 5 * c.stride);
        }
    }
}

TEST(Support, BuildHooks)
{
    EXPECT_EQ(table_version_1_allowed(), 1);
    EXPECT_EQ(kernel_image_hook("/dev/mtd0", "vmlinux.bin", 0x80100000u, 100, 0), 0);
}

class SupportCommandTest : public InstallerTest {};

TEST_F(SupportCommandTest, RunCommandLogged)
{
    std::string out = capture_stdout([] { EXPECT_EQ(run_command_logged("true", 12, "here.cpp"), 0); });
    EXPECT_NE(out.find("command:true, (12) [here.cpp]\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Can't exec"), std::string::npos);
    // The exit status is not passed on: a command that ends with 3 gives -1, the same as other
    // failures would have to be read by the caller. The number and file name in the message are
    // the caller's arguments, printed as given.
    out = capture_stdout([] { EXPECT_EQ(run_command_logged("exit 3", 7, "x.cpp"), -1); });
    EXPECT_NE(out.find("Can't exec command:exit 3, (7) [x.cpp]\r\n"), std::string::npos);
}

TEST_F(SupportCommandTest, InstallFactoryWritesTheMemberAtItsOffset)
{
    write_file("config.xml", "<packageFile/>");
    write_file("factory.src", std::string(1024, 'F'));
    make_package("pkg.tar", false, "config.xml", "factory.tar=factory.src");
    // The flash starts as 0xff bytes, so a write that landed too early would show in the first
    // 2048.
    write_file("flash.bin", std::string(4096, '\xff'));

    std::string out = capture_stdout(
        [] { EXPECT_EQ(install_factory(2048, "pkg.tar", "factory.tar", "flash.bin", 512), 0); });
    EXPECT_NE(out.find("factory_offset:2048, path:pkg.tar, dev_node=flash.bin\r\n"), std::string::npos);
    EXPECT_NE(out.find("command:tar xvf pkg.tar factory.tar"), std::string::npos);
    // The byte offset is turned into blocks for dd: 2048 / 512 = 4.
    EXPECT_NE(out.find("command:dd if=factory.tar of=flash.bin bs=512 seek=4"), std::string::npos);
    std::string flash = read_file("flash.bin");
    EXPECT_EQ(flash.substr(0, 2048), std::string(2048, '\xff'));
    EXPECT_EQ(flash.substr(2048, 1024), std::string(1024, 'F'));
}

// The steps depend on each other: when tar cannot unpack the member, dd must not run, or the flash
// would be written from a file that is absent or stale.
TEST_F(SupportCommandTest, InstallFactoryStopsAtTheFirstFailure)
{
    write_file("flash.bin", "keep");
    std::string out = capture_stdout(
        [] { EXPECT_EQ(install_factory(0, "missing.tar", "factory.tar", "flash.bin", 512), -1); });
    EXPECT_EQ(out.find("dd if="), std::string::npos);
    EXPECT_EQ(read_file("flash.bin"), "keep");
    // No block size: refused instead of dividing by zero.
    EXPECT_EQ(install_factory(0, "pkg.tar", "factory.tar", "flash.bin", 0), -1);
}

TEST_F(SupportCommandTest, BackupImageFileRetriesAFailingWriteFiveTimes)
{
    std::string out = capture_stdout(
        [] { EXPECT_NE(BackupImageFile("/dev/mtd0", 0, "rescue.bin", 0x100000, 0x20000), 0); });
    // The sizes are passed in hex but appear in the command in decimal: 0x100000 is 1048576 and
    // 0x20000 is 131072.
    const std::string cmd = "/nandwrite -c -x -s 1048576 -l 131072 /dev/mtd0 rescue.bin";
    size_t runs = 0;
    // Counts the attempts by their "command: " lines. The closing error line has "command, "
    // before the same text and so is not counted.
    for (size_t at = out.find("command: " + cmd); at != std::string::npos; at = out.find("command: " + cmd, at + 1))
        ++runs;
    EXPECT_EQ(runs, 5u);
    EXPECT_NE(out.find("ERROR: fail to execute command, " + cmd + "!\n"), std::string::npos);
    EXPECT_STREQ(g_error_text, "Backup Image File fail, rescue.bin, error!");
}

}  // namespace

}  // namespace support_test
