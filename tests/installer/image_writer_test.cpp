// Image writers: copies to a device at an offset with read-back, member
// matching and sizes of a package stream, and the board queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/nand_images.h"
#include "installer/nand_install.h"
#include "installer/nor_install.h"
#include "platform/board.h"
#include "sim/board/device.h"
#include "tests/installer/installer_fixture.h"
#include "tests/common/console_capture.h"

namespace image_writer_test {

namespace {

// The bytes depend on position and seed alone, so a test can rebuild any member's content. Since
// 131 is odd, the low byte of i * 131 repeats every 256 bytes, and i >> 9 adds one per 512-byte
// block so that neighbouring tar blocks differ: with seed 1, byte 0 is 17 and byte 512 is 18.
// Every full block still holds each value twice, so swapped blocks keep the same sum and only a
// comparison of contents sees them.
std::string pattern_bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xff);
    return s;
}

// Expected checksums come from byte_sum over the expected bytes, so the tests check which bytes
// were summed rather than the summing itself.
uint32_t sum_of(const std::string& s) { return byte_sum(s.data(), s.size()); }

// A flash file whose reads can be corrupted, to see a failed read-back.
class CorruptingFlash : public sim::Device {
public:
    // Takes over the descriptor, which the destructor closes. The flag stays the test's: it must
    // outlive the reads, and the test sets it again for every flip it wants.
    CorruptingFlash(int fd, bool* corrupt) : fd_(fd), corrupt_(corrupt) {}
    ~CorruptingFlash() override { ::close(fd_); }
    ssize_t read(void* buf, size_t n) override
    {
        ssize_t r = ::read(fd_, buf, n);
        // A read that fails or meets the end has no byte to change, and leaves the flag set for
        // the next one.
        if (r > 0 && *corrupt_) {
            // Flipping the lowest bit moves the byte sum by exactly one, the smallest difference a
            // read-back has to notice.
            static_cast<unsigned char*>(buf)[0] ^= 0x01;
            *corrupt_ = false;  // once, so that two flips cannot cancel in the sum
        }
        return r;
    }
    ssize_t write(const void* buf, size_t n) override { return ::write(fd_, buf, n); }
    off_t lseek(off_t off, int whence) override { return ::lseek(fd_, off, whence); }

private:
    int fd_;
    bool* corrupt_;
};

class ImageWriterTest : public InstallerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it creates work_ and makes it the current directory, which
        // the relative names below (dev.bin, pkg.tar, src) depend on.
        InstallerTest::SetUp();
        // The device starts as all 0xAA, so a byte beyond a copy that no longer reads 0xAA shows a
        // write past the end.
        write_file(work_ + "/dev.bin", std::string(kDeviceSize, '\xAA'));
        dev_ = board_open("dev.bin", O_RDWR);
        ASSERT_GE(dev_, 0);
        // Member order matters: the star pattern must pass over the first two.
        members_ = {{"dir/a.bin", pattern_bytes(700, 1)},
                    {".hidden.bin", pattern_bytes(100, 2)},
                    {"a.bin", pattern_bytes(513, 3)},
                    {"words.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
                    {"long.bin", pattern_bytes(1700, 4)}};
        std::string list;
        // The list keeps the order of members_, and tar stores the members in the order of its
        // arguments. The single quotes are for the shell that system() starts.
        for (const auto& [name, bytes] : members_) {
            write_file(work_ + "/src/" + name, bytes);
            list += " '" + name + "'";
        }
        ASSERT_EQ(system(("tar -cf pkg.tar -C src --no-recursion" + list).c_str()), 0);
    }
    void TearDown() override
    {
        // The device is closed before the base class deletes the working folder that holds its
        // file.
        board_close(dev_);
        InstallerTest::TearDown();
    }

    // The package as a stream that arrives in small pieces, as through a pipe.
    FILE* stream()
    {
        // Pieces of 100 bytes split even a 512-byte tar header, so the readers must gather short
        // reads, and a pipe cannot seek, so data has to be passed over by reading. Tests hand over
        // fileno() and never read through the FILE itself, whose buffer would swallow part of the
        // stream. The caller closes it with pclose().
        FILE* f = popen("dd if=pkg.tar bs=100 2>/dev/null", "r");
        EXPECT_NE(f, nullptr);
        return f;
    }
    // Reads the backing file by its host path rather than through dev_, so the check neither
    // depends on nor moves the descriptor's position. The result is shorter than n where the file
    // ends first.
    std::string device(size_t off, size_t n) { return read_file(work_ + "/dev.bin").substr(off, n); }
    const std::string& member(const std::string& name)
    {
        // A name missing from members_ throws, so a typing error in a case fails the test instead
        // of comparing with an empty string. The reference stays good for the whole test, as
        // members_ is not changed after SetUp.
        for (const auto& m : members_)
            if (m.first == name)
                return m.second;
        throw std::runtime_error(name);
    }

    static constexpr size_t kDeviceSize = 0x4000;
    int dev_ = -1;
    std::vector<std::pair<std::string, std::string>> members_;
};

struct MatchCase {
    const char* pattern;
    const char* member;  // null: no member matches
};

// Each case needs a fresh stream because a pipe cannot be rewound, and a refilled device because
// all cases write at 0x1000. Clearing g_error_text keeps one case's message from satisfying
// another.
TEST_F(ImageWriterTest, MemberCopyMatchesByPatternAndVerifies)
{
    const MatchCase cases[] = {
        {"*.bin", "a.bin"},  // neither the member in dir/ nor the dot file
        {"dir/*.bin", "dir/a.bin"},
        {".h*", ".hidden.bin"},
        {"nothing*", nullptr},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        g_error_text[0] = '\0';
        write_file(work_ + "/dev.bin", std::string(kDeviceSize, '\xAA'));
        FILE* s = stream();
        // Without a matching member the length has no size to follow; 16 is just a nonzero request
        // that must fail on the name.
        uint32_t length = c.member != nullptr ? static_cast<uint32_t>(member(c.member).size()) : 16;
        uint32_t checksum = 0;
        int r = update_image_from_tarfd(dev_, fileno(s), 0x1000, length, c.pattern, &checksum);
        pclose(s);
        if (c.member == nullptr) {
            EXPECT_EQ(r, INSTALL_FAIL);
            // The message quotes the pattern as it was given, since there is no member name to
            // report.
            EXPECT_STREQ(g_error_text, "nothing* not found!");
            continue;
        }
        ASSERT_EQ(r, INSTALL_OK);
        EXPECT_EQ(device(0x1000, length), member(c.member));
        EXPECT_EQ(checksum, sum_of(member(c.member)));
        // For a.bin, 513 bytes are one full tar block and one byte of the next. The device byte at
        // 0x1000 + 513 must keep its fill, so the copy may not round up to whole blocks.
        EXPECT_EQ(device(0x1000 + length, 1), "\xAA") << "wrote past the image";
    }
}

struct SkipCase {
    const char* name;
    // Bytes of the member's data to pass over before the first one that is written.
    uint64_t skip;
    uint32_t length;
    // Nonzero reverses the bytes within each 4-byte word: 01 02 03 04 reaches the device as 04 03
    // 02 01.
    int swap;
    std::string expected;  // bytes the device must hold at the offset
};

TEST_F(ImageWriterTest, UnverifiedCopySkipsAndSwapsWords)
{
    const std::string& lng = member("long.bin");
    // The long.bin case skips 1024 bytes, exactly two tar blocks, then takes 600, which ends
    // inside a block and before the member's 1700 bytes are used up.
    const SkipCase cases[] = {
        {"words.bin", 0, 8, 1, std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8)},
        {"words.bin", 0, 8, 0, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"long.bin", 1024, 600, 0, lng.substr(1024, 600)},
        {"a.bin", 0, 513, 0, member("a.bin")},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " skip " + std::to_string(c.skip));
        write_file(work_ + "/dev.bin", std::string(kDeviceSize, '\xAA'));
        FILE* s = stream();
        uint32_t checksum = 0;
        ASSERT_EQ(update_image_from_tarfd_c(dev_, fileno(s), c.skip, 0x200, c.length, c.name, &checksum, c.swap),
                  INSTALL_OK);
        pclose(s);
        EXPECT_EQ(device(0x200, c.expected.size()), c.expected);
        EXPECT_EQ(device(0x200 + c.expected.size(), 1), "\xAA");
        // The sum covers the bytes written and not those skipped. It cannot show the swap, as
        // words.bin adds up to 36 in either order, so the device comparison above has to prove
        // that part.
        EXPECT_EQ(checksum, sum_of(c.expected));
    }
}

TEST_F(ImageWriterTest, MemberCopyFailsWhenTheStreamEnds)
{
    // long.bin is the last member: reading 4 KiB of it runs off the archive.
    FILE* s = stream();
    uint32_t checksum = 0;
    // 0x3000 is 12288 bytes, more than is left behind long.bin's header even when tar pads the
    // archive with zeros to 10240. It still fits the 0x4000-byte device, so the failure can come
    // only from the stream.
    EXPECT_EQ(update_image_from_tarfd(dev_, fileno(s), 0, 0x1000 + 0x2000, "long.bin", &checksum), INSTALL_FAIL);
    pclose(s);
    EXPECT_STREQ(g_error_text, "TAR block read long.bin error!");
}

TEST_F(ImageWriterTest, ReadBackThatDiffersFailsTheCopy)
{
    // Left false while the device is opened, so that no read made during opening can use up the
    // single flip.
    bool corrupt = false;
    std::string host = work_ + "/dev.bin";
    // Opening the node creates a device on the same dev.bin that dev_ uses. The lambda holds
    // references to host and corrupt, so it may run only while this test's locals exist.
    board().devices().add_node("/dev/flaky", [&](const sim::OpenRequest&) {
        return std::make_shared<CorruptingFlash>(::open(host.c_str(), O_RDWR), &corrupt);
    });
    int fd = board_open("/dev/flaky", O_RDWR);
    ASSERT_GE(fd, 0);
    // The image itself is read from another file, so the next read of this device is the
    // read-back, and the flip lands there.
    corrupt = true;
    write_file(work_ + "/image.bin", member("a.bin"));
    uint32_t checksum = 0;
    uint32_t written = 0;
    EXPECT_EQ(update_image_from_file(fd, 0, "image.bin", &checksum, &written), INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "Checksum image.bin error!");
    // The first flip cleared the flag. Without setting it again the stream copy would verify and
    // succeed.
    corrupt = true;
    FILE* s = stream();
    EXPECT_EQ(update_image_from_tarfd(fd, fileno(s), 0, 513, "a.bin", &checksum), INSTALL_FAIL);
    pclose(s);
    EXPECT_STREQ(g_error_text, "Checksum a.bin error!");
    board_close(fd);
}

TEST_F(ImageWriterTest, FileCopies)
{
    write_file(work_ + "/empty.bin", "");
    write_file(work_ + "/image.bin", member("long.bin"));
    // Both results start at 1, so the zeros expected below must have been stored by the call and
    // not merely left in place.
    uint32_t checksum = 1;
    uint32_t written = 1;
    EXPECT_EQ(update_image_from_file(dev_, 0x100, "empty.bin", &checksum, &written), INSTALL_OK);
    EXPECT_EQ(checksum, 0u);
    EXPECT_EQ(written, 0u);

    checksum = written = 1;
    EXPECT_EQ(update_image_from_file_offset(dev_, 0, "missing.bin", 0, 0, &checksum, &written), INSTALL_OK)
        << "a length of 0 opens nothing";
    EXPECT_EQ(checksum, 0u);
    EXPECT_EQ(written, 0u);

    // The read-back inside the copy is not taken on trust: the contents are compared through the
    // host file, and get_checksum_from_fd sums the same 1700 bytes again from the device.
    ASSERT_EQ(update_image_from_file(dev_, 0x100, "image.bin", &checksum, &written), INSTALL_OK);
    EXPECT_EQ(written, 1700u);
    EXPECT_EQ(device(0x100, 1700), member("long.bin"));
    EXPECT_EQ(get_checksum_from_fd(dev_, 0x100, 1700), sum_of(member("long.bin")));

    // The two offsets are separate: 0x2000 is the place on the device and 1000 the place in the
    // file. The range ends at 1513, inside the 1700 bytes.
    ASSERT_EQ(update_image_from_file_offset(dev_, 0x2000, "image.bin", 1000, 513, &checksum, &written), INSTALL_OK);
    EXPECT_EQ(device(0x2000, 513), member("long.bin").substr(1000, 513));
    EXPECT_EQ(checksum, sum_of(member("long.bin").substr(1000, 513)));

    // A file that ends inside the range fails instead of looping.
    EXPECT_EQ(update_image_from_file_offset(dev_, 0x2000, "image.bin", 1500, 513, &checksum, &written), INSTALL_FAIL);
    // From 1500 only 200 of the 513 bytes asked for exist, so the next read returns nothing and
    // has to count as an error.
    EXPECT_STREQ(g_error_text, "Read image.bin error!");
    EXPECT_EQ(update_image_from_file(dev_, 0, "missing.bin", &checksum, &written), INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "Open missing.bin error!");
}

TEST_F(ImageWriterTest, PositionedReadAndWrite)
{
    char buf[8] = {};
    EXPECT_EQ(write_at_offset(dev_, 0x10, "abcdefgh", 8), 8);
    EXPECT_EQ(read_at_offset(dev_, 0x10, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    // Only four bytes remain before the end of the device. Callers that need the full count must
    // compare it themselves, since a short read is not turned into INSTALL_FAIL.
    EXPECT_EQ(read_at_offset(dev_, kDeviceSize - 4, buf, 8), 4) << "a short count is returned as it is";
    EXPECT_EQ(read_at_offset(-1, 0, buf, 8), INSTALL_FAIL);
}

// long.bin is last, so finding it means passing over the data and padding of every other member on
// a stream that cannot seek. The absent name takes the walk to the end of the archive.
TEST_F(ImageWriterTest, MemberSizes)
{
    FILE* s = stream();
    uint64_t size = 0;
    EXPECT_EQ(tar_get_filesize(fileno(s), "long.bin", &size), INSTALL_OK);
    pclose(s);
    EXPECT_EQ(size, 1700u);
    s = stream();
    EXPECT_EQ(tar_get_filesize(fileno(s), "absent.bin", &size), INSTALL_FAIL);
    pclose(s);
}

TEST(TarSizeField, OctalAndBaseTwoFiftySixInSixtyFourBits)
{
    struct Case {
        // Built with an explicit length of 12, because the field holds NUL bytes and need not end
        // in one.
        std::string field;
        uint64_t size;
    } cases[] = {
        {std::string("00000003244\0", 12), 1700},
        {std::string("  3244 \0\0\0\0\0", 12), 1700},
        {std::string("40000010000\0", 12), 0x100001000},  // past 32 bits
        {std::string("\x80\0\0\0\0\0\0\x02\0\0\x10\0", 12), 0x200001000},
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), UINT64_MAX},  // negative
    };
    for (const Case& c : cases)
        EXPECT_EQ(tar_size_field(c.field.data()), c.size) << c.size;
}

// A member an image could be taken from is a regular file of at most 32
// bits: the size queries read the header's size in 64 bits, refuse links,
// folders and FIFOs, and the listing marks what it cannot give.
TEST_F(ImageWriterTest, MembersThatAreNoImageAreRefused)
{
    struct Case {
        const char* what;
        TarEntry member;
        // Whether the member is a regular file. That alone decides the 64-bit size lookup and the
        // copy, while use as an image also needs a size that fits 32 bits.
        bool file;
        uint64_t size;
    } cases[] = {
        {"4 GiB and 4 KiB, cut", {"package/k.bin", '0', std::string(0x1000, 'k'), 0x100001000}, true, 0x100001000},
        {"8 GiB and 4 KiB, cut", {"package/k.bin", '0', std::string(0x1000, 'k'), 0x200001000}, true, 0x200001000},
        {"symbolic link", {"package/k.bin", '2', "other.bin"}, false, 0},
        {"hard link", {"package/k.bin", '1', "other.bin"}, false, 0},
        {"folder", {"package/k.bin", '5', ""}, false, 0},
        {"FIFO", {"package/k.bin", '6', ""}, false, 0},
        {"regular", {"package/k.bin", '0', std::string(0x1000, 'k')}, true, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // other.bin is a real member placed before the links, so a lookup that followed a link
        // would find a file. The end blocks are left out where the header declares more data than
        // is written, as the archive is cut inside that member.
        write_file(work_ + "/odd.tar", tar_of({{"other.bin", '0', "x"}, c.member}, c.member.declared == 0));
        const bool image = c.file && c.size <= UINT32_MAX;
        int fd = open("odd.tar", O_RDONLY);
        uint64_t size = 0;
        std::string out = capture_stdout([&] { EXPECT_EQ(tar_get_filesize(fd, "package/k.bin", &size) == 0, c.file); });
        // For a member that is refused the size must be 0, the value it had before the call.
        EXPECT_EQ(size, c.size);
        if (!c.file) {
            EXPECT_NE(out.find("ERROR: member package/k.bin is not a regular file!"), std::string::npos) << out;
        }
        // Each query reads on from the descriptor's position, so the file is rewound before the
        // next one.
        lseek(fd, 0, SEEK_SET);
        uint32_t image_size = 0;
        capture_stdout([&] { EXPECT_EQ(tar_get_image_size(fd, "package/k.bin", 0x1000000, &image_size) == 0, image); });
        lseek(fd, 0, SEEK_SET);
        NamedValue records[2] = {};
        MemberFacts facts[2];
        ConsoleCapture errors(STDERR_FILENO);
        // The listing returns 1 for every case: a member that cannot be an image is still listed,
        // with image false, and other.bin is left out.
        capture_stdout([&] { EXPECT_EQ(tar_get_all_filesize(fd, records, 2, facts), 1); });
        errors.End();
        EXPECT_EQ(facts[0].image, image);
        // The record has only 32 bits, so larger sizes are held at UINT32_MAX. Plain truncation
        // would turn 0x100001000 into 0x1000, which looks like an ordinary small image.
        EXPECT_EQ(records[0].value, uint32_t(std::min<uint64_t>(c.size, UINT32_MAX)));
        lseek(fd, 0, SEEK_SET);
        uint32_t checksum = 0;
        capture_stdout([&] {
            // This copy needs just 0x800 bytes, and 0x1000 are present even in the cut members, so
            // it succeeds for any regular file whatever size is declared. Links, folders and FIFOs
            // still fail.
            EXPECT_EQ(update_image_from_tarfd_c(dev_, fd, 0, 0, 0x800, "package/k.bin", &checksum, 0) == 0, c.file);
        });
        close(fd);
    }
}

// A member's data is passed over by its 64-bit size: a header forged inside
// a large member's data is data, not a member of the package.
TEST_F(ImageWriterTest, LargeMemberDataIsNeverTakenForHeaders)
{
    // The forged header starts 0x1000 bytes into big.bin's data, on a block boundary. The declared
    // 0x100001000 cut to 32 bits is also 0x1000, so a skip with a narrow size would land exactly
    // on it and report package/fake.bin.
    std::string forged = tar_of({{"package/fake.bin", '0', "fake"}}, false);
    write_file(work_ + "/forged.tar",
               tar_of({{"package/big.bin", '0', std::string(0x1000, 'b') + forged, 0x100001000}}, false));
    int fd = open("forged.tar", O_RDONLY);
    uint64_t size = 0;
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(tar_get_filesize(fd, "package/fake.bin", &size), INSTALL_FAIL);
    lseek(fd, 0, SEEK_SET);
    NamedValue records[2] = {};
    capture_stdout([&] { EXPECT_EQ(tar_get_all_filesize(fd, records, 2), 1); });
    errors.End();
    close(fd);
    EXPECT_STREQ(records[0].text, "package/big.bin");
}

TEST_F(ImageWriterTest, MemberListingKeepsWithinItsCapacity)
{
    const char* names[] = {"package", "package.x", "package.img", "a/package1.bin", "zz_package_3.bin", "other"};
    std::string list;
    for (const char* n : names) {
        // Each file is ten times as long as its name, so a size identifies its member: package.img
        // has 11 characters and therefore 110 bytes.
        write_file(work_ + "/src2/" + n, std::string(strlen(n) * 10, 'x'));
        list += std::string(" '") + n + "'";
    }
    ASSERT_EQ(system(("tar -cf list.tar -C src2 --no-recursion" + list).c_str()), 0);
    NamedValue records[3];
    // A record the listing does not touch keeps 0x5a5a5a5a as its value, which the capacity check
    // below looks for.
    memset(records, 0x5a, sizeof records);
    int fd = open("list.tar", O_RDONLY);
    // Three members qualify but only two fit, so the listing stops at the capacity and returns the
    // number stored, not the number found. "package" and "package.x" come first in the archive and
    // take no slot.
    EXPECT_EQ(tar_get_all_filesize(fd, records, 2), 2);
    close(fd);
    EXPECT_STREQ(records[0].text, "package.img");
    EXPECT_EQ(records[0].value, 110u);
    EXPECT_STREQ(records[1].text, "a/package1.bin");
    EXPECT_EQ(records[2].value, 0x5a5a5a5au) << "wrote past the capacity";

    fd = open("list.tar", O_RDONLY);
    EXPECT_EQ(tar_get_all_filesize(fd, records, 3), 3);
    close(fd);
    EXPECT_STREQ(records[2].text, "zz_package_3.bin");
}

// The listing sums every listed member's data as it reads past it, through
// a stream that arrives in small pieces and members larger than the
// listing's read-ahead; the NAND read-back check compares the flash with
// those sums.
class MemberSumTest : public ImageWriterTest {
protected:
    void SetUp() override
    {
        ImageWriterTest::SetUp();
        big_ = pattern_bytes(150000, 5);
        write_file(work_ + "/src4/package/big.bin", big_);
        write_file(work_ + "/src4/package/odd.bin", pattern_bytes(513, 6));
        write_file(work_ + "/src4/package/empty.bin", "");
        write_file(work_ + "/src4/other.bin", pattern_bytes(3000, 7));
        // The order matters for the sums: other.bin is passed over unlisted before the first sum
        // begins, and the empty member sits between two with data, so a sum carried over from
        // big.bin would show there.
        ASSERT_EQ(system("tar -cf sums.tar -C src4 other.bin package/big.bin package/empty.bin package/odd.bin"), 0);
        FILE* s = popen("dd if=sums.tar bs=100 2>/dev/null", "r");
        ASSERT_NE(s, nullptr);
        // Preset to a marker sum and image false, so a listed member passes only if the listing
        // set both fields, and slots beyond the last member can be seen to be untouched.
        for (MemberFacts& f : st_.member_facts)
            f = MemberFacts{0x5a5a5a5a, false};
        st_.member_count = tar_get_all_filesize(fileno(s), st_.members, NAND_MEMBER_CAPACITY, st_.member_facts);
        pclose(s);
    }

    NandInstall st_;
    std::string big_;
};

TEST_F(MemberSumTest, ListingSumsTheListedMembers)
{
    ASSERT_EQ(st_.member_count, 3);
    const std::pair<const char*, uint32_t> want[] = {
        {"package/big.bin", sum_of(big_)}, {"package/empty.bin", 0}, {"package/odd.bin", sum_of(pattern_bytes(513, 6))}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(st_.members[i].text, want[i].first);
        EXPECT_EQ(st_.member_facts[i].sum, want[i].second) << want[i].first;
        EXPECT_TRUE(st_.member_facts[i].image) << want[i].first;
    }
    EXPECT_EQ(st_.member_facts[3].sum, 0x5a5a5a5au) << "wrote past the listed members";
}

TEST_F(MemberSumTest, ReadBackCheckComparesTheFlashWithTheListedSum)
{
    strcpy(g_mtd_block_path, "/dev/mtdblock0");
    const uint32_t at = 0x800;
    // The image is surrounded by 0xff, so a check that starts at the wrong offset or runs past the
    // length gets a different sum.
    std::string good = std::string(at, '\xff') + big_ + std::string(0x1000, '\xff');
    std::string flipped = good;
    // Changes one byte well inside the image by 16, which moves the sum by 16 while the length
    // stays the same.
    flipped[at + 70000] ^= 0x10;
    struct Case {
        const char* what;
        const std::string* flash;
        // The name is given without its folder, and "big.bin" has to be found as the listed
        // package/big.bin. other.bin exists in the archive but was never listed, so there is no
        // sum to compare with.
        const char* file;
        uint32_t length;
        int result;
    } cases[] = {
        {"as written", &good, "big.bin", uint32_t(big_.size()), 0},
        {"one bit differs", &flipped, "big.bin", uint32_t(big_.size()), -1},
        {"not a listed member", &good, "other.bin", 3000, -1},
        {"length not the member's", &good, "big.bin", uint32_t(big_.size()) - 1, -1},
    };
    for (const Case& c : cases) {
        write_file(host(g_mtd_block_path), *c.flash);
        Printed([&] { EXPECT_EQ(nand_read_back_check(&st_, c.file, at, c.length), c.result) << c.what; });
    }
    strcpy(g_mtd_block_path, "/dev/none");
    ConsoleCapture console;
    EXPECT_EQ(nand_read_back_check(&st_, "big.bin", at, uint32_t(big_.size())), -1) << "no flash device";
    console.End();
}

// A stream that ends inside a member's data: the skip fails, the walk reads
// on and ends at the stream's end with what it found.
TEST_F(ImageWriterTest, SizeQueriesReadOnAfterAFailedSkip)
{
    write_file(work_ + "/src3/package/a.bin", std::string(600, 'a'));
    write_file(work_ + "/src3/package/b.bin", std::string(5000, 'b'));
    write_file(work_ + "/src3/package/c.bin", std::string(100, 'c'));
    // a.bin takes 512 + 1024 bytes and b.bin's header ends at 2048, so cutting at 3072 leaves 1024
    // of b.bin's 5000 bytes and nothing of c.bin.
    ASSERT_EQ(system("tar -cf cut.tar -C src3 package/a.bin package/b.bin package/c.bin && truncate -s 3072 cut.tar"),
              0);
    NamedValue records[4] = {};
    int fd = open("cut.tar", O_RDONLY);
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(tar_get_all_filesize(fd, records, 4), 2);
    std::string err = errors.End();
    close(fd);
    EXPECT_STREQ(records[0].text, "package/a.bin");
    EXPECT_STREQ(records[1].text, "package/b.bin");
    // The size comes from the header, so b.bin is listed with all 5000 bytes although its data is
    // cut.
    EXPECT_EQ(records[1].value, 5000u);
    // rfind with position 0 tests for a prefix: the error line must begin with the name of the
    // query that failed.
    EXPECT_EQ(err.rfind("tar_get_all_filesize(): ", 0), 0u) << err;

    uint64_t size = 0;
    fd = open("cut.tar", O_RDONLY);
    ConsoleCapture lookup_errors(STDERR_FILENO);
    EXPECT_EQ(tar_get_filesize(fd, "package/c.bin", &size), INSTALL_FAIL);
    err = lookup_errors.End();
    close(fd);
    EXPECT_EQ(err.rfind("tar_get_filesize(): ", 0), 0u) << err;
}

struct MtdCase {
    const char* text;  // null: no /proc/mtd
    uint32_t erase;
};

TEST_F(ImageWriterTest, EraseSizeFromTheMtdList)
{
    // The erase size is the third column, in hexadecimal. The name must match whole, so neither
    // mtd1: nor mtd00: answers for mtd0:, and a blank line does not end the search. With no
    // matching line or no file the result is 0x20000.
    const MtdCase cases[] = {
        {"dev:    size   erasesize  name\nmtd0: 01000000 00010000 \"disc\"\n", 0x10000},
        {"dev:    size   erasesize  name\n\nmtd1: 01000000 00040000 \"x\"\n", 0x20000},
        {"mtd00: 01000000 00040000 \"x\"\nmtd0: 02000000 00008000 \"y\"\n", 0x8000},
        {nullptr, 0x20000},
    };
    for (const MtdCase& c : cases) {
        // Removed first so that the case without a file does not read the previous case's list.
        std::filesystem::remove(host("/proc/mtd"));
        if (c.text != nullptr)
            write_file(host("/proc/mtd"), c.text);
        EXPECT_EQ(get_mtd_erase_size("/proc/mtd", "mtd0:"), c.erase) << (c.text ? c.text : "(none)");
    }
}

struct MtabCase {
    const char* mounted;  // mount directory in /etc/mtab, null: no mtab
    int result;
};

TEST_F(ImageWriterTest, MountTestComparesTheFirstEightCharacters)
{
    // "/usr/loc" is exactly eight characters and counts as a match, as do the parent folder and
    // etc2, while "/usr/lo" is one short. A caller must therefore not read 1 as proof that this
    // very directory is mounted. Without an mtab the answer is -1, distinct from not mounted.
    const MtabCase cases[] = {
        {"/usr/local/etc", 1},
        {"/usr/local", 1},
        {"/usr/local/etc2", 1},
        {"/usr/loc", 1},
        {"/usr/lo", 0},
        {"/mnt/usb", 0},
        {nullptr, -1},
    };
    for (const MtabCase& c : cases) {
        std::filesystem::remove(host("/etc/mtab"));
        if (c.mounted != nullptr)
            write_file(host("/etc/mtab"), std::string("rootfs / rootfs rw 0 0\n/dev/mtdblock3 ") + c.mounted +
                                              " yaffs2 rw 0 0\n");
        EXPECT_EQ(check_mtab_mount("/usr/local/etc"), c.result) << (c.mounted ? c.mounted : "(none)");
    }
}

struct ParamCase {
    const char* text;  // null: no file
    int spi;
    int has_size;
    uint32_t boot_size;
    uint32_t factory_size;
};

TEST_F(ImageWriterTest, SystemParameterQueries)
{
    // Sizes are hexadecimal with or without 0x, so c00000 is 0xc00000, and a space, tab, colon,
    // comma or newline may end a value. A stray spi=1 does not count as SPI boot; only the
    // boot_flash entry does.
    const ParamCase cases[] = {
        {"boot_flash=spi_nor nand_boot_size=c00000 factory_size=400000\n", 1, 1, 0xc00000, 0x400000},
        {"boot_flash=nand\tnand_boot_size=0x800000:factory_size=0x200000", 0, 1, 0x800000, 0x200000},
        {"nand_boot_size=0x800000,factory_size=0x200000 spi=1", 0, 1, 0x800000, 0x200000},
        {"ram=256 boot_flash=nand", 0, 0, 0, 0},
        {nullptr, 0, 0, 0, 0},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        std::filesystem::remove(host(SYSTEM_PARAMETERS_PATH));
        if (c.text != nullptr)
            write_file(host(SYSTEM_PARAMETERS_PATH), c.text);
        EXPECT_EQ(check_boot_flash_spi(), c.spi);
        // Started at 1 to prove that both sizes are set to 0 when the parameters or the file are
        // absent.
        uint32_t boot = 1, factory = 1;
        EXPECT_EQ(check_boot_code_size(&boot, &factory), c.has_size);
        EXPECT_EQ(boot, c.boot_size);
        EXPECT_EQ(factory, c.factory_size);
    }
}

struct SizeCase {
    const char* size_min;  // null: no sizeBytesMin
    size_t member;
    uint32_t expected;
};

TEST_F(ImageWriterTest, ImageSizeByMountPoint)
{
    // Sizes round up to units of 0x20000, with a floor of 12 units, 0x180000. A member of 0x250001
    // bytes exceeds its 0x200000 minimum and rounds to 19 units, 0x260000. Rounding 0xFFFFFFFF up
    // gives 2^32, which would wrap to 0 in 32 bits, so the result is held at 0xFFFFFFFF.
    const SizeCase cases[] = {
        {nullptr, 0x50000, 0x180000},
        {"0x200000", 0x250001, 0x260000},
        {"0x100000", 0x10, 0x180000},  // below 12 units: the minimum stays
        // Requests that round past 32 bits stay past any flash, never 0.
        {"0xFFFFFFFF", 0x10, 0xFFFFFFFF},
        {"0x100000000", 0x10, 0xFFFFFFFF},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string xml = "<flash><image type=\"yaffs2\"><fileName>etc.img</fileName><mountPoint>/usr/local/etc"
                          "</mountPoint>" +
                          std::string(c.size_min ? std::string("<sizeBytesMin>") + c.size_min + "</sizeBytesMin>" : "") +
                          "</image></flash>";
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        write_file(work_ + "/etc.img", std::string(c.member, 'e'));
        write_file(work_ + "/cfg.xml", "<packageFile/>");
        make_package(work_ + "/sized.tar", false, work_ + "/cfg.xml", "etc.img=" + work_ + "/etc.img");
        EXPECT_EQ(get_image_size_by_mount_point(doc.RootElement(), "yaffs2", "/usr/local/etc", nullptr, nullptr,
                                                "sized.tar", 0x20000),
                  c.expected);
    }
    TiXmlDocument doc;
    doc.Parse("<flash/>");
    std::string out = capture_stdout([&] {
        EXPECT_EQ(
            get_image_size_by_mount_point(doc.RootElement(), "yaffs2", "/", nullptr, nullptr, "sized.tar", 0x20000),
            0u);
    });
    const std::string line = "Can not find image description, yaffs2, and mount point, /, from flash target!\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The first and last places found are the same only if the line was printed once.
    EXPECT_EQ(out.find(line), out.rfind(line)) << "said once: " << out;
}

// Package text that would be an option or a path to the board's tar never
// reaches a command: the audio kernel's build test and the jffs2 archive
// refuse the name before anything runs, with the line every member path
// gives.
TEST_F(ImageWriterTest, HostileMemberNamesNeverReachACommand)
{
    const char* const names[] = {"--checkpoint-action=exec=touch INJECTED", "-P", "../akernel.bin",
                                 "/tmp/akernel.bin"};
    // A member of each name, so that a tar that took the name would act.
    std::string list;
    for (const char* n : names) {
        if (n[0] == '-') {
            write_file(work_ + "/hostile/" + n, std::string(40000, 'k'));
            list += std::string(" '") + n + "'";
        }
    }
    // The lone -- ends tar's options, so this set-up command stores the names with leading dashes
    // as files instead of obeying them. The two path names are only passed to the calls below and
    // have no member here.
    ASSERT_EQ(system(("tar -cf hostile.tar -C hostile --no-recursion --" + list).c_str()), 0);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string out = capture_stdout([&] {
            EXPECT_EQ(check_audio_image_build("cat hostile.tar", name, 1), INSTALL_FAIL);
            char path[128];
            struct stat st;
            EXPECT_EQ(make_jffs2_image(name, "mkfs.jffs2", path, 0x10000, 6, &st), nullptr);
        });
        const std::string refused = std::string("ERROR: refused member name, ") + name + "!\n";
        EXPECT_NE(out.find(refused), std::string::npos) << out;
        // Different first and last positions mean the line appears at least twice, as each of the
        // two calls has to print its own refusal.
        EXPECT_NE(out.find(refused), out.rfind(refused)) << "both refuse it: " << out;
        // The refusal must come before a command is announced, and the INJECTED file, which the
        // first name would create in the current directory if tar obeyed it, must not exist.
        EXPECT_EQ(out.find("command:"), std::string::npos) << out;
        EXPECT_FALSE(exists(work_ + "/INJECTED"));
    }
}

}  // namespace

}  // namespace image_writer_test
