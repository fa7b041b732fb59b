// Every path the DVD reader and writer, the IFO opens, the recorders, the
// hard-disk check and the UDF change bracket build in or copy into a buffer
// of their own, at that buffer's boundary: the longest path that fits is
// used whole, one a character longer is refused, and no path is ever cut to
// fit (no storage call lands on a cut of it, no cut comes back).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/udf_recovery.h"
#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/authoring/CFileAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "tests/dvdvr/vmgi_area_fixture.h"

namespace path_length_test {

namespace {

// The file authoring filter with the target it keeps.
class TargetAuthoring : public CFileAuthoring {
public:
    std::string Target() const { return m_szTarget; }
};

// What an operation did with a path: used it whole, or refused it saying so.
struct Use {
    std::string path;   // the path the operation was given or built
    bool whole = false; // it was used whole
    bool refused = false;
};

// The bytes a buffer given to a copy starts with: a copy that stops at its
// size leaves the rest as it was.
constexpr char kUntouched = '#';

class PathLengthTest : public VmgiAreaTest {
protected:
    void SetUp() override
    {
        VmgiAreaTest::SetUp();
        storage().set_observer([this](sim::StoreCall, const std::string& path) { seen_.push_back(path); });
    }

    void TearDown() override
    {
        storage().set_observer(nullptr);
        VmgiAreaTest::TearDown();
    }

    // A board folder `length` characters long: `base` and names of at most
    // 200 characters.
    static std::string FolderOfLength(const std::string& base, size_t length)
    {
        std::string path = base;
        while (path.size() < length) {
            const size_t left = length - path.size() - 1;
            const size_t name = left <= 200 ? left : left - 200 >= 2 ? 200 : 150;
            path += "/" + std::string(name, 'p');
        }
        return path;
    }

    // Whether a storage call used `path` or a path under it.
    bool Used(const std::string& path) const
    {
        return std::any_of(seen_.begin(), seen_.end(), [&](const std::string& p) {
            return p.compare(0, path.size(), path) == 0 && (p.size() == path.size() || p[path.size()] == '/');
        });
    }

    // Whether a storage call landed on a cut of `path`: a shorter path that
    // begins it and ends inside one of its names.
    bool CutUsed(const std::string& path) const
    {
        return std::any_of(seen_.begin(), seen_.end(), [&](const std::string& p) {
            return !p.empty() && p.size() < path.size() && path.compare(0, p.size(), p) == 0 && p.back() != '/' &&
                   path[p.size()] != '/';
        });
    }

    // A text of `length` characters that begins with `head`.
    static std::string TextOfLength(const std::string& head, size_t length)
    {
        return head + std::string(length - head.size(), 'q');
    }

    struct Check {
        const char* what;
        size_t buffer;  // bytes of the buffer the path goes into, its end included
        bool limited;   // false: the path goes into no fixed buffer, any length is used whole
        std::function<Use(size_t length)> run;  // the operation on a path `length` characters long
    };

    // The device of the mount table's recovery entry into a `size`-byte buffer.
    Check MountTableCheck(const char* what, size_t size)
    {
        return {what, size, true, [this, size](size_t length) {
                    Use use{TextOfLength("/dev/", length)};
                    put_file("/usb/long/mtab", use.path + " /mnt udf rw,recovery 0 0\n");
                    std::string device(2 * size, kUntouched);
                    const int found = udf_find_recovery_device("/usb/long/mtab", &device[0], size);
                    use.whole = found == 0 && use.path == device.c_str();
                    use.refused = found == -2 && device == std::string(2 * size, kUntouched);
                    return use;
                }};
    }

    // The device line of a saved block list into a `size`-byte buffer, the
    // line itself at most `buffer` - 1 characters.
    static Check BlockListCheck(const char* what, size_t buffer, size_t size)
    {
        return {what, buffer, true, [size](size_t length) {
                    Use use{TextOfLength("/dev/", length)};
                    const std::string list = "UDF RECOVERY\n" + use.path + "\n16 1\n";
                    std::string device(2 * size, kUntouched);
                    std::vector<UdfRange> ranges;
                    const int parsed = udf_parse_block_list(list.data(), list.size(), &device[0], size, &ranges);
                    use.whole = parsed == 0 && use.path == device.c_str();
                    use.refused = parsed == -2 && device == std::string(2 * size, kUntouched);
                    return use;
                }};
    }

    std::vector<std::string> seen_;
};

TEST_F(PathLengthTest, APathLongerThanItsBufferIsRefusedAndNeverCut)
{
    make_dir("/usb/long");
    const Check checks[] = {
        {"the IFO open of a folder's management file", DVR_IFO_PATH_SIZE, true,
         [&](size_t length) {
             const std::string root = FolderOfLength("/usb/long", length - strlen("//VR_MANGR.IFO"));
             make_dir(root);
             Use use{root + "//VR_MANGR.IFO"};
             VLDVD_READER* reader = VLDVDOpen(root.c_str());
             DVR_IFO_HANDLE* h = nullptr;
             const std::string out = console([&] { h = dvrIfoOpen(reader, DVR_DISC_OTHER_TREE, 0, 0); });
             use.whole = Used(use.path);
             use.refused = h == nullptr && out.find("dvrIfoOpen() failed") != std::string::npos && !use.whole;
             dvrIfoClose(h);
             VLDVDClose(reader);
             return use;
         }},
        {"the working file made in a folder", DVR_IFO_PATH_SIZE, true,
         [&](size_t length) {
             const std::string name = std::string("//") + DVR_MMAP_FILE_NAME;
             const std::string dir = FolderOfLength("/usb/long", length - name.size());
             make_dir(dir);
             Use use{dir + name};
             int made = -1;
             const std::string out = console([&] { made = dvrMmapCreate(dir.c_str(), 0, DVR_DISC_HDD); });
             use.whole = made == 1 && Used(use.path);
             use.refused = made == 0 && out.find("dvrMmapCreate() failed") != std::string::npos && !Used(use.path);
             return use;
         }},
        {"the file authoring filter's target", FILE_AUTHORING_PATH_SIZE, true,
         [&](size_t length) {
             const std::string path = FolderOfLength("/usb/long", length - strlen("/rec.mpg")) + "/rec.mpg";
             make_dir(path.substr(0, path.rfind('/')));
             Use use{path};
             TargetAuthoring filter;
             HRESULT hr = E_FAIL;
             const std::string out = console([&] { hr = filter.Open(path.c_str(), false, false, 0); });
             use.whole = hr == S_OK && filter.Target() == path;
             use.refused = hr == E_FAIL && out.find("target path too long") != std::string::npos && !Used(path);
             console([&] { filter.Close(); });
             return use;
         }},
        {"the VR authoring filter's area folder", VR_PATH_SIZE, true,
         [&](size_t length) {
             // The set-up of a folder's area looks for the folder first. A
             // path relative to the board root's folder reaches the host
             // unlengthened, so that the host looks for the path built.
             const std::string path = FolderOfLength("usb/long", length - strlen("/DVD_RTAV"));
             Use use{path + "/DVD_RTAV"};
             char cwd[4096];
             EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
             EXPECT_EQ(chdir(root_.c_str()), 0);
             CVRAuthoring filter;
             int result = -1;
             HRESULT hr = S_OK;
             console([&] { hr = filter.Initialize(path.c_str(), &result); });
             use.whole = Used(use.path);
             use.refused = hr == E_FAIL && !Used(path);
             console([&] { filter.Close(); });
             EXPECT_EQ(chdir(cwd), 0);
             return use;
         }},
        {"a file found in a folder", 64, true,
         [&](size_t length) {
             const std::string dir = FolderOfLength("/usb/long", length - strlen("/VR_MOVIE.VRO"));
             put_file(dir + "/VR_MOVIE.VRO", "");
             Use use{dir + "/VR_MOVIE.VRO"};
             char out[128];
             std::fill(std::begin(out), std::end(out), kUntouched);
             const int found = VLDVDFindDirFile(dir.c_str(), "vr_movie.vro", out, 64);
             use.whole = found == 0 && use.path == out;
             use.refused = found == -2;
             return use;
         }},
        {"a folder made in a tree", 2048, true,
         [&](size_t length) {
             VLDVD_READER* reader = VLDVDCreate("/usb/long");
             const std::string name = FolderOfLength("", length - strlen("/usb/long"));
             make_dir("/usb/long" + name.substr(0, name.rfind('/')));
             Use use{"/usb/long" + name};
             const int made = VLDVDMakeDir(reader, name.c_str());
             use.whole = made == 1 && exists(use.path);
             use.refused = made == 0 && !Used(use.path);
             VLDVDClose(reader);
             return use;
         }},
        {"a live-pause path", 256, true,
         [&](size_t length) {
             Use use{FolderOfLength("/hdd/livepause", length)};
             int live = -1;
             console([&] { live = CheckIsLivePausePath(use.path.c_str()); });
             use.whole = live == 1;
             use.refused = live == 0;
             return use;
         }},
        MountTableCheck("the recovery partition in the mount table", UDF_DEVICE_MAX + 1),
        MountTableCheck("the recovery partition in a caller's smaller buffer", 32),
        BlockListCheck("the partition of a saved block list", UDF_LIST_LINE_MAX + 1, UDF_DEVICE_MAX + 1),
        BlockListCheck("the partition of a saved block list in a caller's smaller buffer", 32, 32),
        {"the file a change lock names", UDF_LOCK_MAX + 1, true,
         [&](size_t length) {
             Use use{TextOfLength(UDF_WORKING_FILE, length)};
             put_file("/usb/long/lock", use.path);
             char lock[UDF_LOCK_MAX + 1];
             const int n = udf_read_lock("/usb/long/lock", lock);
             use.whole = n == int(length) && use.path == lock;
             use.refused = n == -1 && lock[0] == '\0';
             return use;
         }},
        {"the movie file the hard-disk check looks for", 1024, false,
         [&](size_t length) {
             dvr_area::Area empty;
             empty.movie_streams.clear();
             empty.still_streams.clear();
             put_hdd(empty, {});
             CRTR_VMGI m;
             int opened = 0;
             console([&] { opened = m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
             EXPECT_EQ(opened, 1);
             const std::string dir = FolderOfLength("/usb/long", length - strlen("/VR_MOVIE.VRO"));
             Use use{dir + "/VR_MOVIE.VRO"};
             put_file(use.path, std::string(3 * VLDVD_BLOCK_SIZE, 'm'));
             int truncate_to = -1, sectors = -1;
             uint16_t cell = 0;
             int verdict = -1;
             seen_.clear();
             console([&] { verdict = m.xLoadingCheck(&truncate_to, dir.c_str(), &sectors, &cell); });
             use.whole = verdict == 2 && sectors == 3 && Used(use.path);
             console([&] { m.Close(); });
             return use;
         }},
    };
    for (const Check& c : checks) {
        for (const size_t length : {c.buffer - 1, c.buffer, c.buffer + 1}) {
            seen_.clear();
            const Use use = c.run(length);
            const std::string row = std::string(c.what) + ", " + std::to_string(length) + " characters";
            ASSERT_EQ(use.path.size(), length) << row;
            const bool fits = !c.limited || length < c.buffer;
            EXPECT_EQ(use.whole, fits) << row;
            EXPECT_EQ(use.refused, !fits) << row;
            EXPECT_FALSE(CutUsed(use.path)) << row << ": a storage call used a cut of the path";
        }
    }
}

}  // namespace

}  // namespace path_length_test

