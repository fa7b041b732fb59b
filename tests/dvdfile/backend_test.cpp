// The file backend and the HDD path tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvd_fixture.h"
#include "platform/board.h"

namespace backend_test {

namespace {

using sim::StoreCall;

class BackendTest : public DvdTest {
protected:
    // A handle opened through the backend (null when refused).
    VLDVD_HANDLE* open(const std::string& path)
    {
        VLDVD_HANDLE* h = VLDVDNewHandle(path.c_str());
        int ok = 0;
        console([&] { ok = dvdinfo_open(h); });
        return ok ? h : nullptr;
    }
};

TEST_F(BackendTest, PathTests)
{
    const std::string long_hdd = "/usr/local/etc/hdd/dvdvr/" + std::string(240, 'x');
    struct Case {
        std::string path;
        int live_pause, normal, hdd;
    } cases[] = {
        {"/usr/local/etc/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO", 0, 1, 1},
        {"/livepause/DVD_RTAV/VR_MOVIE.VRO", 0, 0, 0},  // the first component is not examined
        {"livepause/x", 0, 0, 0},
        {"/tmp/ramfs/livepause2/DVD_RTAV", 1, 0, 1},
        {"/mnt/dvdvrx/DVD_RTAV", 0, 1, 1},
        {"//usr//dvdvr", 0, 1, 1},                      // empty components are skipped
        {"/mnt/usb/DVD_RTAV", 0, 0, 0},
        {"/mnt/LivePause/DVDVR", 0, 0, 0},              // case-sensitive
        {long_hdd, 0, 0, 0},                            // longer than the copy: refused
    };
    for (const Case& c : cases) {
        int lp = -1, nr = -1, hdd = -1;
        const std::string out = console([&] {
            lp = CheckIsLivePausePath(c.path.c_str());
            nr = CheckIsNormalRecPath(c.path.c_str());
            hdd = CheckIsHddPath(c.path.c_str());
        });
        EXPECT_EQ(lp, c.live_pause) << c.path;
        EXPECT_EQ(nr, c.normal) << c.path;
        EXPECT_EQ(hdd, c.hdd) << c.path;
        EXPECT_NE(out.find(c.hdd ? "]: HDD - " + c.path : "]: NOT HDD - " + c.path), std::string::npos) << out;
        if (c.live_pause) {
            EXPECT_NE(out.find("lpctstrPath:" + c.path + " is LivePause path\n"), std::string::npos) << out;
        }
    }
}

TEST_F(BackendTest, HddFilesOpenWithDirectIoAndFallBackToReadOnly)
{
    const std::string hdd = "/usr/local/etc/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO";
    const std::string usb = "/mnt/usb/DVD_RTAV/VR_MOVIE.VRO";
    put_file(hdd, pattern(4096, 1));
    put_file(usb, pattern(4096, 2));

    int before = storage().direct_opens();
    VLDVD_HANDLE* h = open(hdd);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(storage().direct_opens(), before + 1);
    EXPECT_EQ(h->cached_block, -1);
    EXPECT_EQ(fcntl(h->fd, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(dvdinfo_close(h), 0);

    before = storage().direct_opens();
    h = open(usb);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(storage().direct_opens(), before);
    EXPECT_EQ(dvdinfo_close(h), 0);

    // The read-write open with O_DIRECT refused (as for a read-only file):
    // straight to a read-only open without O_DIRECT.
    storage().set_refuse_direct(true);
    h = VLDVDNewHandle(hdd.c_str());
    int ok = 0;
    const std::string out = console([&] { ok = dvdinfo_open(h); });
    storage().set_refuse_direct(false);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(fcntl(h->fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_NE(out.find("open " + hdd + " =====> O_DIRECT\n"), std::string::npos) << out;
    EXPECT_NE(out.find("read only " + hdd + "!!!"), std::string::npos) << out;
    EXPECT_EQ(dvdinfo_close(h), 0);

    // "/tmp/disk" paths: read-write, else read-only, both with O_DIRECT.
    const std::string disk = "/tmp/disk1/DVD_RTAV/VR_MOVIE.VRO";
    put_file(disk, pattern(2048, 3));
    before = storage().direct_opens();
    h = open(disk);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(storage().direct_opens(), before + 1);
    EXPECT_EQ(dvdinfo_close(h), 0);

    // Nothing to open: the handle is released (no leak under ASan).
    EXPECT_EQ(open("/mnt/usb/missing"), nullptr);
}

TEST_F(BackendTest, SeeksAreSparedWhereTheDescriptorStands)
{
    const std::string path = "/mnt/usb/f.vro";
    put_file(path, pattern(20 * 2048, 3));
    VLDVD_HANDLE* h = open(path);
    ASSERT_NE(h, nullptr);
    uint8_t* buf = blocks_buffer(4);

    const int seeks = storage().calls(StoreCall::Lseek, path);
    EXPECT_EQ(dvdinfo_seek(h, 10), 10);
    EXPECT_EQ(dvdinfo_seek(h, 10), 10);
    EXPECT_EQ(storage().calls(StoreCall::Lseek, path), seeks + 1);
    EXPECT_EQ(dvdinfo_write(h, buf, 4), 4);
    EXPECT_EQ(dvdinfo_seek(h, 14), 14);
    EXPECT_EQ(storage().calls(StoreCall::Lseek, path), seeks + 1);
    EXPECT_EQ(dvdinfo_read(h, buf, 2), 2);
    EXPECT_EQ(h->cached_block, 16);

    // A failed block write moves nothing.
    storage().add_fault({StoreCall::Write, path, EIO});
    EXPECT_EQ(dvdinfo_write(h, buf, 1), 0);
    EXPECT_EQ(h->cached_block, 16);
    EXPECT_EQ(dvdinfo_error(h), std::string("unknown error"));
    EXPECT_EQ(dvdinfo_spare(h), 1);
    EXPECT_EQ(dvdinfo_close(h), 0);
    pli_freeContinuousMemory("", buf);
}

TEST_F(BackendTest, PartialTransfersLeaveTheBlockPositionUnknown)
{
    // 3000 bytes: two blocks read (the second partly), then the end.
    const std::string path = "/mnt/usb/small.ifo";
    const std::string data = pattern(3000, 4);
    put_file(path, data);
    VLDVD_HANDLE* h = open(path);
    ASSERT_NE(h, nullptr);
    uint8_t* buf = blocks_buffer(2);
    ASSERT_EQ(dvdinfo_seek(h, 0), 0);
    EXPECT_EQ(dvdinfo_read(h, buf, 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3000), data);
    EXPECT_EQ(dvdinfo_seek(h, 2), 2);
    EXPECT_EQ(dvdinfo_read(h, buf, 1), 0);

    // A write at block 2 after the short read lands at block 2, not at the
    // byte where the read stopped.
    ASSERT_EQ(dvdinfo_seek(h, 0), 0);
    EXPECT_EQ(dvdinfo_read(h, buf, 2), 2);
    EXPECT_EQ(dvdinfo_seek(h, 2), 2);
    memset(buf, 0xAB, 2048);
    EXPECT_EQ(dvdinfo_write(h, buf, 1), 1);
    const std::string after = get_file(path);
    ASSERT_EQ(after.size(), 3u * 2048);
    EXPECT_EQ(after.substr(0, 3000), data);
    EXPECT_EQ(after.substr(4096), std::string(2048, char(0xAB)));

    // The same after a byte write of a part of a block.
    ASSERT_EQ(dvdinfo_seek(h, 0), 0);
    EXPECT_EQ(dvdinfo_write_bytes(h, "abc", 3), 3);
    EXPECT_EQ(dvdinfo_seek(h, 0), 0);
    EXPECT_EQ(dvdinfo_read(h, buf, 1), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
    EXPECT_EQ(dvdinfo_close(h), 0);
    pli_freeContinuousMemory("", buf);
}

// A read that the disk answers short is read again to its end, on a plain
// and on a direct (hard-disk) descriptor; a file that ended before the
// request (it shrank after it was opened) gives the blocks it has, the part
// past its end as zeros, not as what the buffer held; a failure after a
// short transfer fails the read.
TEST_F(BackendTest, ShortReadsAreReadToTheirEnd)
{
    const std::string data = pattern(4 * 2048, 6);
    const struct {
        const char* what;
        const char* path;
        std::vector<sim::IoFault> faults;
        size_t shrink_to;  // 0: the file stays
        int blocks;        // -1: the read fails
    } cases[] = {
        {"one short transfer", "/mnt/usb/a.vro", {{StoreCall::Read, "/mnt/usb/", 0, 1000, 1, 1}}, 0, 4},
        {"one short transfer, direct", "/hdd/dvdvr/a.vro", {{StoreCall::Read, "/hdd/", 0, 1000, 1, 1}}, 0, 4},
        {"every transfer short", "/mnt/usb/a.vro", {{StoreCall::Read, "/mnt/usb/", 0, 700, 1, -1}}, 0, 4},
        {"every transfer short, direct", "/hdd/dvdvr/a.vro", {{StoreCall::Read, "/hdd/", 0, 700, 1, -1}}, 0, 4},
        {"the file shrank", "/mnt/usb/a.vro", {}, 5000, 3},
        {"the file shrank, direct", "/hdd/dvdvr/a.vro", {}, 5000, 3},
        {"a failure after a short transfer", "/mnt/usb/a.vro",
         {{StoreCall::Read, "/mnt/usb/", 0, 1000, 1, 1}, {StoreCall::Read, "/mnt/usb/", EIO, 0, 2, 1}}, 0, -1},
    };
    make_dir("/hdd/dvdvr");
    uint8_t* buf = blocks_buffer(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_file(c.path, data);
        VLDVD_HANDLE* h = open(c.path);
        ASSERT_NE(h, nullptr);
        if (c.shrink_to > 0) {
            ASSERT_EQ(truncate(host(c.path).c_str(), off_t(c.shrink_to)), 0);
        }
        for (const sim::IoFault& f : c.faults)
            storage().add_fault(f);
        memset(buf, 0xEE, 4 * 2048);
        ASSERT_EQ(dvdinfo_seek(h, 0), 0);
        EXPECT_EQ(dvdinfo_read(h, buf, 4), c.blocks);
        storage().reset();
        const std::string got(reinterpret_cast<char*>(buf), 4 * 2048);
        if (c.blocks == 4) {
            EXPECT_TRUE(got == data);
        }
        if (c.shrink_to > 0) {
            EXPECT_TRUE(got.substr(0, c.shrink_to) == data.substr(0, c.shrink_to));
            EXPECT_EQ(got.substr(c.shrink_to, 3 * 2048 - c.shrink_to), std::string(3 * 2048 - c.shrink_to, '\0'));
            // The next block read starts where the seek says.
            EXPECT_EQ(dvdinfo_seek(h, 1), 1);
            EXPECT_EQ(dvdinfo_read(h, buf, 1), 1);
            EXPECT_TRUE(std::string(reinterpret_cast<char*>(buf), 2048) == data.substr(2048, 2048));
        }
        EXPECT_EQ(dvdinfo_close(h), 0);
    }
    pli_freeContinuousMemory("", buf);
}

TEST_F(BackendTest, SlowByteWritesAreLogged)
{
    const std::string path = "/mnt/usb/slow.vro";
    put_file(path, "");
    VLDVD_HANDLE* h = open(path);
    ASSERT_NE(h, nullptr);
    // The disk takes 30000 ticks of the 90 kHz counter for the write.
    storage().set_observer([](StoreCall call, const std::string&) {
        if (call == StoreCall::Write)
            board_usleep(333334);  // 30000 ticks
    });
    const std::string out = console([&] { EXPECT_EQ(dvdinfo_write_bytes(h, "xyz", 3), 3); });
    storage().set_observer(nullptr);
    // 30000 ticks, give or take the one the sleep's rounding adds.
    EXPECT_TRUE(out.find("write file too long!! pts: 30000\n") != std::string::npos ||
                out.find("write file too long!! pts: 30001\n") != std::string::npos)
        << out;
    EXPECT_EQ(console([&] { dvdinfo_write_bytes(h, "xyz", 3); }), "");
    EXPECT_EQ(dvdinfo_close(h), 0);
}

TEST_F(BackendTest, CreateReopenAndMakeDirectory)
{
    const std::string dir = "/usr/local/etc/hdd/dvdvr/DVD_RTAV";
    make_dir("/usr/local/etc/hdd/dvdvr");
    EXPECT_EQ(dvdinfo_mkdir(dir.c_str()), 1);
    EXPECT_EQ(dvdinfo_mkdir(dir.c_str()), 1);  // already there: still 1
    struct stat st;
    ASSERT_EQ(stat(host(dir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    VLDVD_HANDLE* h = VLDVDNewHandle((dir + "/VR_MOVIE.VRO").c_str());
    const int before = storage().direct_opens();
    int ok = 0;
    console([&] { ok = dvdinfo_create(h); });
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(storage().direct_opens(), before + 1);
    EXPECT_EQ(h->cached_block, 0);
    EXPECT_EQ(mode_t(stat(host(dir + "/VR_MOVIE.VRO").c_str(), &st) == 0 ? st.st_mode & 0777 : 0), mode_t(0600));
    EXPECT_EQ(dvdinfo_write_bytes(h, "data", 4), 4);
    EXPECT_EQ(size_of(dir + "/VR_MOVIE.VRO"), 4);
    EXPECT_EQ(dvdinfo_reopen(h, (dir + "/VR_MOVIE.VRO").c_str(), 0x4000), 1);
    EXPECT_EQ(h->cached_block, -1);
    EXPECT_EQ(size_of(dir + "/VR_MOVIE.VRO"), 0);
    EXPECT_EQ(dvdinfo_close(h), 0);

    // A create that cannot be made releases the handle.
    h = VLDVDNewHandle("/no/such/dir/x");
    console([&] { ok = dvdinfo_create(h); });
    EXPECT_EQ(ok, 0);
}

}  // namespace

}  // namespace backend_test
