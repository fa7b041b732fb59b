// NOR install on a simulated NOR board: layout of the regions, the table
// and signatures, upgrade, and failing steps.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "installer/nor_install.h"
#include "installer/support.h"
#include "sim/board/device.h"
#include "tests/installer/nor_fixture.h"

namespace nor_install_test {

namespace {

// The flash file behind a device node that can cut or corrupt reads.
class FaultyFlash : public sim::Device {
public:
    struct Faults {
        uint64_t short_read_at = UINT64_MAX;  // a read starting here returns half
        uint64_t corrupt_at = UINT64_MAX;     // first read covering this byte flips it
        std::string corrupt_if;               // ... only when the byte starts this text
    };
    FaultyFlash(int fd, Faults* f) : fd_(fd), f_(f) {}
    ~FaultyFlash() override { ::close(fd_); }
    ssize_t read(void* buf, size_t n) override
    {
        off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (uint64_t(at) == f_->short_read_at)
            n /= 2;
        ssize_t r = ::read(fd_, buf, n);
        uint64_t c = f_->corrupt_at;
        if (r > 0 && c >= uint64_t(at) && c < uint64_t(at) + uint64_t(r)) {
            char* p = static_cast<char*>(buf) + (c - at);
            bool match = f_->corrupt_if.empty() || (size_t(r) - (c - at) >= f_->corrupt_if.size() &&
                                                    memcmp(p, f_->corrupt_if.data(), f_->corrupt_if.size()) == 0);
            if (match) {
                *p ^= 0x01;
                f_->corrupt_at = UINT64_MAX;
            }
        }
        return r;
    }
    ssize_t write(const void* buf, size_t n) override { return ::write(fd_, buf, n); }
    off_t lseek(off_t off, int whence) override { return ::lseek(fd_, off, whence); }

private:
    int fd_;
    Faults* f_;
};

class NorInstallTest : public NorTest {
protected:
    int install(uint32_t options = 0) { return update_flash_xml(nullptr, "pkg.tar", nullptr, options); }

    sim::NorFlashReport check(const std::map<int, std::string>& expected = {})
    {
        return sim::check_nor_flash(flash(), expected);
    }

    void use_faulty_flash()
    {
        std::string host = nor_.flash_path();
        board().devices().add_node("/dev/faultyflash", [this, host](const sim::OpenRequest&) {
            return std::make_shared<FaultyFlash>(::open(host.c_str(), O_RDWR), &faults_);
        });
        snprintf(g_mtd_block_path, sizeof g_mtd_block_path, "/dev/faultyflash");
    }

    std::string make_squashfs()
    {
        write_file(work_ + "/sq/etc/hostname", "board\n");
        write_file(work_ + "/sq/bin/app", image_bytes(5000, 9));
        EXPECT_EQ(system(("mksquashfs '" + work_ + "/sq' '" + work_ + "/root.sqfs' -noappend -quiet >/dev/null")
                             .c_str()),
                  0);
        return read_file(work_ + "/root.sqfs");
    }

    FaultyFlash::Faults faults_;
};

struct FreshCase {
    uint32_t erase;
    uint32_t region;
};

TEST_F(NorInstallTest, FreshInstallWithOnlyTheBootRegion)
{
    const FreshCase cases[] = {{0x10000, 0x110000}, {0x40000, 0x140000}};
    for (const FreshCase& c : cases) {
        SCOPED_TRACE(c.erase);
        nor_.erase_size = c.erase;
        install_board();
        make_nor_package("", "", {});
        ASSERT_EQ(install(), 0) << g_error_text;
        sim::NorFlashReport r = check();
        EXPECT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(r.entries[5].length, c.region);
        EXPECT_EQ(r.entries[5].paddings, c.region);
        if (c.region == 0x110000) {
            EXPECT_EQ(r.stored_checksum, 0x24u);
        }
        for (int slot : {0, 1, 2, 3, 4, 6, 7})
            EXPECT_EQ(r.entries[slot].length, 0u) << slot;
    }
}

// The install-state signatures reach storage through the board: each write
// of "INST____" and "SCIT____" and each read-back asks the board for a sync
// of its file systems (the simulated board syncs only its own; the host's
// sync would wait for every other program's writes).
TEST_F(NorInstallTest, SignaturesAreSyncedThroughTheBoard)
{
    install_board();
    make_nor_package("", "", {});
    const unsigned before = board().storage_syncs();
    ASSERT_EQ(install(), 0) << g_error_text;
    EXPECT_GE(board().storage_syncs() - before, 4u);
}

TEST_F(NorInstallTest, ImagesLandWhereTheLayoutPlacesThem)
{
    std::string kernel = image_bytes(0x300000, 1);
    std::string audio_file = image_bytes(0x1000, 2);
    std::string video_file = image_bytes(0x2000, 3);
    std::string video_kernel = image_bytes(0x5000, 4);
    std::string squash = make_squashfs();
    make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>"
                                                             "<version>0x203</version>") +
                         image_xml("audioFile", "audio.bin", "<targetAddress>0x81000000</targetAddress>") +
                         image_xml("videoFile", "video.bin", "<targetAddress>0x82000000</targetAddress>") +
                         image_xml("videoKernel", "vkernel.bin", "<targetAddress>0x83000000</targetAddress>") +
                         image_xml("squash", "root.sqfs"),
                     "",
                     {{"vmlinux.bin", kernel},
                      {"audio.bin", audio_file},
                      {"video.bin", video_file},
                      {"vkernel.bin", video_kernel},
                      {"root.sqfs", squash}});
    ASSERT_EQ(install(), 0) << g_error_text;

    sim::NorFlashReport r = check({{0, kernel}, {6, audio_file}, {7, video_file}, {2, video_kernel}, {3, squash}});
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(r.entries[0].offset, 0xCFFEE0u);
    EXPECT_EQ(r.entries[0].paddings, 0x300000u);
    EXPECT_EQ(r.entries[0].target, 0x80100000u);
    EXPECT_EQ(r.entries[0].version, 0x203u);
    EXPECT_EQ(r.entries[6].offset, 0xCFEEE0u);
    EXPECT_EQ(r.entries[7].offset, 0xCFCEE0u);
    // Without an audio kernel the video kernel stacks under the last file.
    EXPECT_EQ(r.entries[2].offset, 0xCFCEE0u - 0x5000);
    EXPECT_EQ(r.entries[2].paddings, 0x10000u);
    // Without a jffs2 image the squash image starts the free area.
    EXPECT_EQ(r.entries[3].offset, 0x110000u);
    EXPECT_EQ(r.entries[3].paddings, (squash.size() + 0xffff) & ~0xffffu);

    write_file(work_ + "/region.sqfs", flash().substr(r.entries[3].offset, r.entries[3].length));
    std::string listing = work_ + "/listing.txt";
    ASSERT_EQ(system(("unsquashfs -l '" + work_ + "/region.sqfs' > '" + listing + "'").c_str()), 0);
    EXPECT_NE(read_file(listing).find("etc/hostname"), std::string::npos);
}

TEST_F(NorInstallTest, UpgradeKeepsTheStoredJffs2Region)
{
    // A flash left by an earlier install, asking for an upgrade: a jffs2
    // region after the boot region and its table entry.
    std::string jffs2 = image_bytes(0x18000, 7);
    write_flash(0x110000, jffs2);
    std::string entries(256, '\0');
    put_entry(&entries, 4, 5, 0x110000, uint32_t(jffs2.size()), 0x20000, byte_sum(jffs2.data(), jffs2.size()), 0x7);
    store_nor_table(entries);
    write_flash(0x10FF00, "UPGR____");
    std::string before = flash().substr(0x110000, 0x20000);

    std::string kernel = image_bytes(0x20000, 1);
    std::string squash = make_squashfs();
    make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>") +
                         image_xml("jffs2", "etc.tar.bz2") + image_xml("squash", "root.sqfs"),
                     "", {{"vmlinux.bin", kernel}, {"root.sqfs", squash}});
    ASSERT_EQ(install(), 0) << g_error_text;

    sim::NorFlashReport r = check({{0, kernel}, {3, squash}, {4, jffs2}});
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(flash().substr(0x110000, 0x20000), before);
    EXPECT_EQ(r.entries[4].version, 0x7u);
    EXPECT_EQ(r.entries[4].paddings, 0x20000u);
    EXPECT_EQ(r.entries[3].offset, 0x130000u) << "squash follows the stored jffs2 region";
}

// An upgrade rebuilds the boot-region entry from the fields the install
// sets: its flags byte and bytes 26 to 31 stay as the flash had them.
TEST_F(NorInstallTest, UpgradeKeepsTheBootRegionEntryBytesItDoesNotSet)
{
    std::string entries(256, '\0');
    const size_t e5 = 5 * 32;
    entries[e5] = 1;
    entries[e5 + 1] = '\x45';
    entries.replace(e5 + 26, 6, 6, '\xA5');
    put_entry(&entries, 4, 5, 0x110000, 0x1000, 0x10000);  // a jffs2 region to keep
    store_nor_table(entries);
    write_flash(0x10FF00, "UPGR____");
    make_nor_package("", "", {});
    ASSERT_EQ(install(), 0) << g_error_text;

    std::string slot = flash().substr(nor_.size - 288 + e5, 32);
    EXPECT_EQ(slot[1], '\x45');
    EXPECT_EQ(slot.substr(26), std::string(6, '\xA5'));
    sim::NorFlashReport r = check();
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(r.entries[5].length, 0x110000u);
}

struct FailCase {
    const char* name;
    std::string images;
    std::string boot_images;
    bool with_member;
    bool with_config;
    const char* error;
    bool faulty;  // run on the faulty flash with `fault` applied
    void (*fault)(FaultyFlash::Faults*, uint64_t device_size);
    bool slot_is_install;  // the slot still says "INST____" (the last case only misreads it)
};

TEST_F(NorInstallTest, FailingStepsLeaveTheInstallUnfinished)
{
    const std::string kernel_ok =
        image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>");
    const FailCase cases[] = {
        {"missing member", kernel_ok, "", false, true, "Get kernel image size failed!", false, nullptr, true},
        {"no target address", image_xml("linuxKernel", "vmlinux.bin"), "", true, true,
         "kernel targetAddress not found!", false, nullptr, true},
        {"no configuration", kernel_ok, "", true, false, "Extract config file failed!", false, nullptr, true},
        {"short read of the table", kernel_ok, "", true, true, "fw desc table read error!", true,
         [](FaultyFlash::Faults* f, uint64_t size) { f->short_read_at = size - 32; }, true},
        {"read-back differs", kernel_ok, "", true, true, "update vmlinux.bin failed!", true,
         [](FaultyFlash::Faults* f, uint64_t size) { f->corrupt_at = size - 288 - 0x4000 + 3; }, true},
        {"install mark read-back differs", kernel_ok, "", true, true, "Write signature error!", true,
         [](FaultyFlash::Faults* f, uint64_t) {
             f->corrupt_at = 0x10FF00;
             f->corrupt_if = "INST____";
         },
         true},
        {"completion read-back differs", kernel_ok, "", true, true, "Write signature error!", true,
         [](FaultyFlash::Faults* f, uint64_t) {
             f->corrupt_at = 0x10FF00;
             f->corrupt_if = "SCIT____";
         },
         false},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        install_board();
        faults_ = FaultyFlash::Faults{};
        std::map<std::string, std::string> members;
        if (c.with_member)
            members["vmlinux.bin"] = image_bytes(0x4000, 1);
        make_nor_package(c.images, c.boot_images, members, c.with_config);
        if (c.faulty) {
            use_faulty_flash();
            c.fault(&faults_, nor_.size);
        }
        set_error_text("stale");  // every failure gives its own reason
        EXPECT_EQ(install(), INSTALL_FAIL);
        EXPECT_STREQ(g_error_text, c.error);
        if (c.slot_is_install) {
            EXPECT_EQ(slot_signature(), "INST____");
            EXPECT_FALSE(check().ok());
        }
    }
}

// The boot-code part is optional: a failure before it writes anything (no
// configuration_b.xml, an image without its target address) does not stop
// the install.
TEST_F(NorInstallTest, BootCodePartThatWroteNothingDoesNotStopTheInstall)
{
    const std::string kernel = image_bytes(0x4000, 1);
    const std::string kernel_xml = image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>");
    for (bool with_config_b : {false, true}) {
        SCOPED_TRACE(with_config_b ? "resetrom without targetAddress" : "no configuration_b.xml");
        install_board();
        make_nor_package(kernel_xml, image_xml("resetrom", "vmlinux.bin"), {{"vmlinux.bin", kernel}});
        if (!with_config_b) {
            ASSERT_EQ(system(("tar --delete -f '" + work_ + "/pkg.tar' configuration_b.xml").c_str()), 0);
        }
        EXPECT_EQ(install(), INSTALL_OK);
        EXPECT_EQ(slot_signature(), "SCIT____");
        EXPECT_TRUE(check({{0, kernel}}).ok());
    }
}

// A boot-code part that fails after it began writing leaves the boot code
// half new: the install is not reported complete.
TEST_F(NorInstallTest, BootCodePartFailingAfterItsFirstWriteFailsTheInstall)
{
    // Inside the boot-code region: flash start 0xBED00000 for the boot-code
    // part of this 16 MiB board.
    const std::string boot = image_xml("resetrom", "reset.bin", "<targetAddress>0xBED00000</targetAddress>") +
                             image_xml("hwsetting", "hw.bin", "<targetAddress>0xBED10000</targetAddress>");
    make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>"), boot,
                     {{"vmlinux.bin", image_bytes(0x4000, 1)}, {"reset.bin", image_bytes(0x1000, 2)}});
    EXPECT_EQ(install(), INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "Get hwsetting image size failed!");
    EXPECT_EQ(slot_signature(), "INST____");
}

// The audio kernel's space check comes before its build test: an audio
// kernel that cannot fit fails for space without being extracted.
TEST_F(NorInstallTest, AudioKernelSpaceCheckComesBeforeItsBuildTest)
{
    nor_.size = 0x200000;  // 0xEFEE0 bytes between the boot region and the table
    install_board();
    const std::string images =
        image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>") +
        image_xml("audioKernel", "akernel.bin", "<targetAddress>0x81800000</targetAddress>");
    make_nor_package(images, "", {{"vmlinux.bin", image_bytes(0xE0000, 1)}, {"akernel.bin", image_bytes(0x20000, 2)}});
    std::string out = capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
    EXPECT_STREQ(g_error_text, "No space for audio image!");
    EXPECT_NE(out.find("audio image length exceeds available size!"), std::string::npos);
    EXPECT_EQ(out.find("/test_file"), std::string::npos) << "the build test ran";
}

// A jffs2 sizeBytesMin is taken in 64 bits: a request the 16 MiB flash
// cannot hold fails for space before anything is extracted, never wraps to
// the six-sector minimum. (The package lacks the archive: only a wrapped
// request would go on to extract it.)
TEST_F(NorInstallTest, Jffs2RequestPastTheFlashFailsForSpace)
{
    for (const char* size_min : {"0xFFFFFFFF", "-1", "0xFFFF0001", "0x100000000", "0xFF0000"}) {
        SCOPED_TRACE(size_min);
        install_board();
        make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>") +
                             image_xml("jffs2", "etc.tar.bz2",
                                       std::string("<sizeBytesMin>") + size_min + "</sizeBytesMin>"),
                         "", {{"vmlinux.bin", image_bytes(0x4000, 1)}});
        set_error_text("stale");
        std::string out = capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, "No space for jffs2 image!");
        EXPECT_NE(out.find("jffs2 image length exceeds available size!"), std::string::npos) << out;
        EXPECT_EQ(out.find("etc.tar.bz2 -C"), std::string::npos) << "the archive was extracted";
        EXPECT_EQ(slot_signature(), "INST____");
    }
}

// A member an image is taken from must be a regular file of at most 32 bits:
// a kernel that is a link, or whose header claims 4 GiB and 4 KiB (read
// in 32 bits, 4 KiB), fails its step with the size error before anything
// of it is written, and the flash stays "INST____".
TEST_F(NorInstallTest, MembersThatAreNoImageFailTheirStep)
{
    const std::string kernel_xml = image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>");
    const TarEntry other = {"other.bin", '0', image_bytes(0x1000, 2)};
    struct Case {
        const char* what;
        std::string images;
        TarEntry member;
        const char* error;
    } cases[] = {
        {"kernel past 32 bits", kernel_xml, {"vmlinux.bin", '0', image_bytes(0x1000, 1), 0x100001000},
         "Get kernel image size failed!"},
        {"kernel larger than the flash", kernel_xml, {"vmlinux.bin", '0', image_bytes(0x1000, 1), 0x1000001},
         "Get kernel image size failed!"},
        {"kernel as a symbolic link", kernel_xml, {"vmlinux.bin", '2', "other.bin"}, "Get kernel image size failed!"},
        {"kernel as a hard link", kernel_xml, {"vmlinux.bin", '1', "other.bin"}, "Get kernel image size failed!"},
        {"squash as a folder", image_xml("squash", "root.sqfs"), {"root.sqfs", '5', ""},
         "Get squash image size failed!"},
        // Extracted by tar, judged by what it made: a link is not read through.
        {"jffs2 archive as a symbolic link", image_xml("jffs2", "etc.tar.bz2"), {"etc.tar.bz2", '2', "other.bin"},
         "Extract JFFS2 package error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_board();
        make_raw_nor_package(c.images, "", {other, c.member});
        set_error_text("stale");
        std::string out = capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, c.error);
        EXPECT_EQ(out.find("dev_fd ="), std::string::npos) << "an image was written: " << out;
        EXPECT_EQ(slot_signature(), "INST____");
        EXPECT_FALSE(check().ok());
    }
}

// An audio kernel named like an option of the board's tar (and a member of
// that name in the package) is refused before its build test runs: no
// command sees the name, and the install stays unfinished.
TEST_F(NorInstallTest, AudioKernelNamedLikeAnOptionIsRefused)
{
    const std::string name = "--checkpoint-action=exec=touch INJECTED";
    make_raw_nor_package(image_xml("audioKernel", name, "<targetAddress>0x81800000</targetAddress>"), "",
                         {{name, '0', image_bytes(0x30000, 1)}});
    std::string out = capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
    EXPECT_NE(out.find("ERROR: refused member name, " + name + "!"), std::string::npos) << out;
    EXPECT_EQ(out.find("| tar -O -xvf -"), std::string::npos) << out;
    EXPECT_FALSE(exists(work_ + "/INJECTED"));
    EXPECT_EQ(slot_signature(), "INST____");
}

TEST_F(NorInstallTest, PackagePathNeverChangesACommand)
{
    std::string kernel = image_bytes(0x1000, 1);
    make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>"), "",
                     {{"vmlinux.bin", kernel}});
    const std::string odd = "p k;touch pwned;'$(touch pwned2)'.tar";
    std::filesystem::rename(work_ + "/pkg.tar", work_ + "/" + odd);
    ASSERT_EQ(update_flash_xml(nullptr, odd.c_str(), nullptr, 0), 0) << g_error_text;
    EXPECT_FALSE(exists(work_ + "/pwned"));
    EXPECT_FALSE(exists(work_ + "/pwned2"));
    EXPECT_TRUE(check({{0, kernel}}).ok());
}

TEST_F(NorInstallTest, MissingBootloaderVersionFailsAtOnce)
{
    std::filesystem::remove(host(BOOTLOADER_VERSION_PATH));
    make_nor_package("", "", {});
    set_error_text("stale");
    EXPECT_EQ(install(), INSTALL_FAIL);
    EXPECT_STREQ(g_error_text, "Open /sys/velmora_boards/bootloader_version error!");
    EXPECT_EQ(slot_signature(), std::string(8, '\0'));
}

// A boot-code region that does not hold the parameter block and the
// signature slot, or lies past the flash (rescue words whose end wraps in
// 32 bits, a split layout's base outside the flash), fails before anything
// is written: jffs2 would land over the boot code.
TEST_F(NorInstallTest, BootRegionThatDoesNotHoldItsPlacesFailsBeforeAnyWrite)
{
    struct Case {
        const char* what;
        const char* version;
        uint32_t saddr, len, base;
        const char* error;
    } cases[] = {
        {"rescue end wraps to the flash start", "velmora-boot-1n", 0xBDD00000, 0xFFF00000, 0,
         "Invalid rescue start address!"},
        {"rescue end wraps below the signature slot", "velmora-boot-1n", 0xBDD00001, 0xFFFFFFFF, 0,
         "Invalid rescue start address!"},
        {"split base at the end address", "velmora-boot-1s", 0, 0, 0xBFD00000, "Invalid boot code base address!"},
        {"split base zero", "velmora-boot-1s", 0, 0, 0, "Invalid boot code base address!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nor_.bootloader_version = c.version;
        install_board();
        BootcodeExternParam p = {};
        p.rescue_img_part1_saddr = c.saddr;
        p.rescue_img_part1_len = c.len;
        p.bootcode_base = c.base;
        write_flash(NOR_PARAM_OFFSET, std::string(reinterpret_cast<const char*>(&p), sizeof p));
        make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>"), "",
                         {{"vmlinux.bin", image_bytes(0x4000, 1)}});
        const std::string before = flash();
        set_error_text("stale");
        capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, c.error);
        EXPECT_TRUE(flash() == before) << "the flash was written";
    }
}

// An upgrade takes old entries only from a table whose signature and
// checksum hold, each only inside the flash: a kernel entry past the flash
// or over the table is dropped (the audio file then stacks under the
// table), a jffs2 entry whose paddings wrap is no region to keep, and a
// damaged table is no table: the install goes on as over an empty one.
TEST_F(NorInstallTest, UpgradeTakesOldEntriesOnlyFromATableThatHolds)
{
    const std::string audio = image_bytes(0x1000, 2);
    const std::string squash_xml = image_xml("squash", "root.sqfs");
    const std::string audio_xml = image_xml("audioFile", "audio.bin", "<targetAddress>0x81000000</targetAddress>");
    struct Case {
        const char* what;
        uint32_t kernel_offset;     // a stored kernel entry (0: none)
        uint32_t jffs2_paddings;    // of the stored jffs2 entry at 0x120000
        bool valid;                 // the header's checksum holds
        bool jffs2_kept;
    } cases[] = {
        {"kernel entry past the flash", 0x2000000, 0x10000, true, true},
        {"kernel entry over the table", 0x1000000, 0x10000, true, true},
        {"jffs2 paddings that wrap", 0, 0xFFFF0000, true, false},
        {"checksum that does not hold", 0, 0x10000, false, false},
    };
    const std::string squash = make_squashfs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_board();
        std::string entries(256, '\0');
        if (c.kernel_offset != 0)
            put_entry(&entries, 0, 2, c.kernel_offset, 0x4000, 0x4000);
        put_entry(&entries, 4, 5, 0x120000, 0x1000, c.jffs2_paddings);
        store_nor_table(entries, c.valid);
        write_flash(0x10FF00, "UPGR____");
        make_nor_package(audio_xml + squash_xml, "", {{"audio.bin", audio}, {"root.sqfs", squash}});
        std::string out = capture_stdout([&] { EXPECT_EQ(install(), 0) << g_error_text; });
        EXPECT_EQ(std::filesystem::file_size(nor_.flash_path()), nor_.size) << "written past the flash";
        sim::NorFlashReport r = check({{6, audio}, {3, squash}});
        EXPECT_TRUE(r.ok()) << r.text();
        EXPECT_EQ(r.entries[0].length, 0u) << "an old kernel entry that does not fit stays";
        EXPECT_EQ(r.entries[6].offset, nor_.size - 288 - audio.size());
        if (c.jffs2_kept) {
            EXPECT_EQ(r.entries[4].offset, 0x120000u);
            EXPECT_EQ(r.entries[3].offset, 0x130000u) << "squash follows the kept jffs2 region";
        } else {
            EXPECT_EQ(r.entries[4].length, 0u);
            EXPECT_EQ(r.entries[3].offset, 0x110000u);
            EXPECT_NE(out.find("no stored jffs2 region to keep"), std::string::npos) << out;
        }
    }
}

// An upgrade writes nothing over what it keeps, and keeps nothing its new
// images cover: an image stacked under the table stops at a kept jffs2
// region's end (the upgrade fails for room, the region's bytes stay), and
// an old entry the new kernel lands on leaves the table with the bytes it
// described.
TEST_F(NorInstallTest, UpgradeWritesNothingOverWhatItKeepsAndKeepsNothingItCovers)
{
    const std::string audio = image_bytes(0x1000, 2);
    const std::string audio_xml = image_xml("audioFile", "audio.bin", "<targetAddress>0x81000000</targetAddress>");
    const uint32_t table = nor_.size - 288;

    install_board();
    std::string entries(256, '\0');
    put_entry(&entries, 4, FW_TYPE_JFFS2, 0x120000, 0x1000, table - 0x120000);  // up to the table
    store_nor_table(entries);
    write_flash(0x10FF00, "UPGR____");
    write_flash(table - 0x20, "kept jffs2");
    make_nor_package(audio_xml, "", {{"audio.bin", audio}});
    capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
    EXPECT_STREQ(g_error_text, "No space for av file!");
    EXPECT_EQ(flash().substr(table - 0x20, 10), "kept jffs2");

    install_board();
    entries.assign(256, '\0');
    put_entry(&entries, 4, FW_TYPE_JFFS2, 0x120000, 0x1000, 0x10000);
    put_entry(&entries, 7, FW_TYPE_VIDEO_FILE, table - 0x1000, 0x1000, 0x1000);  // where the new kernel goes
    store_nor_table(entries);
    write_flash(0x10FF00, "UPGR____");
    const std::string kernel = image_bytes(0x4000, 1);
    make_nor_package(image_xml("linuxKernel", "vmlinux.bin", "<targetAddress>0x80100000</targetAddress>"), "",
                     {{"vmlinux.bin", kernel}});
    std::string out = capture_stdout([&] { EXPECT_EQ(install(), 0) << g_error_text; });
    EXPECT_NE(out.find("ERROR: stored entry 7 lies under the new image of slot 0, dropped!"), std::string::npos)
        << out;
    sim::NorFlashReport r = check({{0, kernel}});
    EXPECT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(r.entries[0].offset, table - 0x4000);
    EXPECT_EQ(r.entries[7].length, 0u) << "the old video file's entry under the new kernel stays";
    EXPECT_EQ(r.entries[4].offset, 0x120000u);
}

// Each boot image lies inside the boot-code region the install reserves,
// clear of its parameter block and signature slot and of the other boot
// images; one that would not is refused before its own write.
TEST_F(NorInstallTest, BootImagesStayInTheirPartOfTheBootRegion)
{
    // Flash start 0xBED00000 for the boot-code part of this 16 MiB board.
    auto targeted = [](const char* type, const char* file, uint32_t offset) {
        char target[64];
        snprintf(target, sizeof target, "<targetAddress>0x%x</targetAddress>", 0xBED00000u + offset);
        return image_xml(type, file, target);
    };
    struct Case {
        const char* what;
        std::string boot;
        uint32_t bootrom_size;
        int result;
        const char* line;   // the boot-code part's refusal
        uint64_t untouched; // offset of 0x100 bytes that stay zero
    } cases[] = {
        {"reset ROM inside jffs2", targeted("resetrom", "reset.bin", 0x120000), 0, INSTALL_OK,
         "ERROR: resetrom image (offset ", 0x120000},
        {"reset ROM over the parameter block", targeted("resetrom", "reset.bin", 0xFF000), 0, INSTALL_OK,
         "ERROR: resetrom image (offset ", 0xFF800},
        {"hardware settings into the reset ROM",
         targeted("resetrom", "reset.bin", 0) + targeted("hwsetting", "hw.bin", 0x800), 0, INSTALL_FAIL,
         "ERROR: hwsetting image (offset ", 0x1000},
        {"boot ROM over the parameter block",
         targeted("resetrom", "reset.bin", 0) + targeted("hwsetting", "hw.bin", 0x10000) +
             image_xml("bootrom", "bootrom.bin"),
         0x120000, INSTALL_FAIL, "ERROR: bootrom image (offset ", 0x20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_board();
        std::map<std::string, std::string> members = {{"reset.bin", image_bytes(0x1000, 1)},
                                                      {"hw.bin", image_bytes(0x800, 2)}};
        if (c.bootrom_size != 0)
            members["bootrom.bin"] = image_bytes(c.bootrom_size, 3);
        make_nor_package("", c.boot, members);
        std::string out = capture_stdout([&] { EXPECT_EQ(install(), c.result) << g_error_text; });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(flash().substr(c.untouched, 0x100), std::string(0x100, '\0'));
        EXPECT_EQ(slot_signature(), c.result == INSTALL_OK ? "SCIT____" : "INST____");
    }
}

// A jffs2 archive name the validator refuses is said once, as refused.
TEST_F(NorInstallTest, RefusedJffs2NameIsOneLine)
{
    make_nor_package(image_xml("jffs2", "-etc.tar.bz2"), "", {});
    std::string out = capture_stdout([&] { EXPECT_EQ(install(), INSTALL_FAIL); });
    EXPECT_STREQ(g_error_text, "Extract JFFS2 package error!");
    EXPECT_NE(out.find("ERROR: refused member name, -etc.tar.bz2!"), std::string::npos) << out;
    EXPECT_EQ(out.find("command too long"), std::string::npos) << out;
}

// A package server on loopback that sends the start of an answer, then
// stalls (holds the connection) or closes it; it counts the requests.
class StallingServer {
public:
    explicit StallingServer(bool close_early) : close_early_(close_early)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int c : held_)
            ::close(c);
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg.tar"; }
    int requests() const { return requests_; }

private:
    void serve()
    {
        // Bounded: it ends with the test, and answers at most 50 requests.
        while (!stop_ && requests_ < 50) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[2048];
            (void)!::read(c, buf, sizeof buf);
            ++requests_;
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(5000, 'x');
            (void)!::write(c, head.data(), head.size());
            if (close_early_)
                ::close(c);
            else
                held_.push_back(c);
        }
    }

    bool close_early_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
    std::thread thread_;
};

// A download is bounded in time and tries and says when it fails: a server
// that stalls in mid-answer, or closes it, fails the install's first
// download after at most the tries the limits allow (the test's limits: one
// second without data, two tries), with the download's failure line.
TEST_F(NorInstallTest, DownloadThatStallsOrBreaksFailsWithinItsBounds)
{
    g_download_timeout_s = 1;
    g_download_tries = 2;
    for (bool close_early : {false, true}) {
        SCOPED_TRACE(close_early ? "closes mid-transfer" : "stalls mid-transfer");
        install_board();
        StallingServer server(close_early);
        const std::string url = server.url();
        ConsoleCapture err(STDERR_FILENO);
        std::string out = capture_stdout([&] { EXPECT_EQ(update_flash_xml(nullptr, url.c_str(), url.c_str(), 0), INSTALL_FAIL); });
        EXPECT_STREQ(g_error_text, "Extract config file failed!");
        EXPECT_NE(err.Text().find("ERROR: fail to download " + url + "!"), std::string::npos) << err.Text();
        EXPECT_GE(server.requests(), 1);
        EXPECT_LE(server.requests(), 2);
        EXPECT_EQ(slot_signature(), "INST____");
    }
}

// The flash's devices end where the flash ends, as MTD devices do: a write
// across the end lands up to it, one at the end fails with ENOSPC, and the
// flash never grows.
TEST_F(NorInstallTest, FlashDevicesEndWhereTheFlashEnds)
{
    for (const std::string& path : {std::string(g_mtd_block_path), std::string(g_mtd_char_path)}) {
        SCOPED_TRACE(path);
        int fd = board_open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(board_lseek(fd, off_t(nor_.size - 2), SEEK_SET), off_t(nor_.size - 2));
        EXPECT_EQ(board_write(fd, "abcd", 4), 2);
        errno = 0;
        EXPECT_EQ(board_write(fd, "abcd", 4), -1);
        EXPECT_EQ(errno, ENOSPC);
        board_close(fd);
        EXPECT_EQ(std::filesystem::file_size(nor_.flash_path()), nor_.size);
        EXPECT_EQ(flash().substr(nor_.size - 2), "ab");
    }
}

struct RegionCase {
    uint32_t part1_saddr;
    uint32_t part1_len;
    bool split;
    uint32_t base;
    int result;
    uint32_t size;
};

// The cut tests' judgement of the boot images: all old, all new, whole but
// of both sets, one written in part as a cut of its writes leaves it (new
// bytes, then old or erased ones; or over its first form), or anything
// else: garbage, the new image shifted, two images in part.
TEST(NorBootStateTest, ImagesAgainstTheOldAndTheNewSet)
{
    const std::vector<sim::NorBootImage> old_set = {{0, "AAAA"}, {8, "BBBB"}};
    const std::vector<sim::NorBootImage> new_set = {{0, "aaaa"}, {8, "BBBB", "BBbB"}};
    struct Case {
        const char* flash;
        char state;
        size_t torn;
    } cases[] = {
        {"AAAA....BBBB", 'o', 9}, {"aaaa....BBBB", 'n', 9}, {"aaAA....BBBB", 't', 0},
        {"a\xFF\xFF\xFF....BBBB", 't', 0}, {"aaaa....BBbB", 't', 1}, {"aaaa....BBbb", 'x', 1},
        {"zzzz....BBBB", 'x', 0}, {"aaa\0....BBBB", 'x', 0}, {"Aaaa....BBBB", 'x', 0},
        {"aaAA....BBbb", 'x', 0}, {"aaAA....BB\xFF\xFF", 'x', 0},  // two images in part, each a cut
    };
    const std::vector<sim::NorBootImage> other_new = {{0, "aaaa"}, {8, "bbbb"}};
    for (const Case& c : cases) {
        size_t torn = 9;
        EXPECT_EQ(sim::nor_boot_state(std::string(c.flash, 12), old_set, new_set, &torn), c.state) << c.flash;
        EXPECT_EQ(torn, c.torn) << c.flash;
    }
    EXPECT_EQ(sim::nor_boot_state("aaaa....BBBB", old_set, other_new), 'm');
    sim::NorFlashReport r = sim::check_nor_flash(std::string(0x1000000, '\0'), {}, old_set);
    EXPECT_NE(r.text().find("boot image at 0x0 passes the boot-code region"), std::string::npos) << r.text();
}

// The checker refuses a table without a jffs2 entry where one is due, and a
// boot image under the parameter block or the signature slot.
TEST_F(NorInstallTest, CheckerRefusesNoJffs2AndBootImagesOverTheFixedPlaces)
{
    make_nor_package("", "", {});
    ASSERT_EQ(install(), 0) << g_error_text;
    std::string f = flash();
    EXPECT_TRUE(sim::check_nor_flash(f).ok());
    sim::NorFlashReport r = sim::check_nor_flash(f, {}, {}, true);
    EXPECT_NE(r.text().find("no jffs2 entry"), std::string::npos) << r.text();
    for (uint64_t at : {uint64_t(0x10FE00), uint64_t(0xFF700)}) {
        SCOPED_TRACE(at);
        std::string image = f.substr(at, 0x200);
        r = sim::check_nor_flash(f, {}, {{at, image}});
        EXPECT_NE(r.text().find("covers the parameter block or the signature slot"), std::string::npos) << r.text();
    }
}

TEST(NorLayoutTest, BootRegionSize)
{
    const RegionCase cases[] = {
        {0, 0, false, 0, 0, 0x110000},
        {0xBDD00000, 0, false, 0, 0, 0x110000},
        {0xBDD00000, 0x80000, false, 0, 0, 0x180000},
        {0xBDCF0000, 0x80000, false, 0, INSTALL_FAIL, 0},
        {0xBEB00000, 0x200000, false, 0, INSTALL_FAIL, 0},  // ends past the 16 MiB flash
        {0xFFFFFFFF, 0xFFFFFFFF, false, 0, INSTALL_FAIL, 0},  // erased block: wraps
        // Ends that wrap in 32 bits to the flash start or below the
        // signature slot lie past the flash.
        {0xBDD00000, 0xFFF00000, false, 0, INSTALL_FAIL, 0},
        {0xBDD00001, 0xFFFFFFFF, false, 0, INSTALL_FAIL, 0},
        {0xBDD00000, 0x80000, true, 0xBFBF0000, 0, 0x110000},
        // The split layout's base lies in the flash, below its end address.
        {0, 0, true, 0xBFD00000, INSTALL_FAIL, 0},
        {0, 0, true, 0xFFFFFFFF, INSTALL_FAIL, 0},
        {0, 0, true, 0, INSTALL_FAIL, 0},
    };
    for (const RegionCase& c : cases) {
        BootcodeExternParam p = {};
        p.rescue_img_part1_saddr = c.part1_saddr;
        p.rescue_img_part1_len = c.part1_len;
        p.bootcode_base = c.base;
        uint64_t size = 0;
        EXPECT_EQ(nor_boot_region_size(&p, 16u << 20, c.split, &size), c.result) << std::hex << c.part1_saddr;
        if (c.result == 0) {
            EXPECT_EQ(size, c.size) << std::hex << c.part1_saddr;
        }
    }
}

TEST(NorLayoutTest, BootImagesEnd)
{
    BootcodeExternParam p = {};
    p.bootrom_addr = 0xBFC10000;
    p.bootrom_size = 0x1001;
    p.logo3.address = 0xBFC20000;
    p.logo3.length = 0x2002;
    p.logo1.address = 0xBFC18000;
    p.logo1.length = 0x100;
    uint32_t end = 0, room = 0;
    get_bootcode_images_end(&p, &end, &room);
    EXPECT_EQ(end, 0xBFC22004u);
    EXPECT_EQ(room, 0xBFCFF000u - 0xBFC22004u);

    p.logo8.address = 0xBFCFF000;
    p.logo8.length = 0x10;
    get_bootcode_images_end(&p, &end, &room);
    EXPECT_EQ(end, 0xBFCFF010u);
    EXPECT_EQ(room, 0u) << "images past the limit leave no room";
}

}  // namespace

}  // namespace nor_install_test
