// Nested archives are judged by what the board's tar made of them: the
// extraction folder is walked with lstat and anything but regular files and
// folders is refused; the reader opens files without following links and
// without blocking on a FIFO. The hostile archives hide a FIFO from a
// reader that skips data differently from tar, or reach the flash device
// through links.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "installer/extracted_tree.h"
#include "tests/installer/installer_fixture.h"

namespace nand_install_archive_test {

// A pax header's records ("LEN key=value\n" with LEN counting the whole
// record).
std::string pax(const std::string& key_value)
{
    std::string body = " " + key_value + "\n";
    size_t len = body.size() + 1;
    while (std::to_string(len).size() + body.size() != len)
        ++len;
    return std::to_string(len) + body;
}

class NestedArchiveTest : public InstallerTest {
protected:
    // Extracts `archive` (bytes) into a fresh folder as the installer does;
    // the verdict, with the refusal line in `said` (when given).
    int judge(const std::string& name, const std::string& archive, bool* said = nullptr)
    {
        std::string dir = work_ + "/x/" + name;
        std::filesystem::create_directories(dir + "/out");
        write_file(dir + "/a.tar", archive);
        int r = 0;
        std::string out = capture_stdout(
            [&] { r = extract_nested_archive((dir + "/a.tar").c_str(), (dir + "/out").c_str(), false); });
        bool refused = out.find("ERROR: refused archive member, ") != std::string::npos;
        if (said != nullptr)
            *said = refused;
        return r;
    }

    // Runs `script` in a fresh folder holding f and sub/g; the archive it
    // leaves in ../a.tar.
    std::string made_by(const std::string& name, const std::string& script)
    {
        std::string dir = work_ + "/src/" + name;
        std::string cmd = "mkdir -p '" + dir + "/in/sub' && cd '" + dir + "/in' && echo x > f && echo y > sub/g && " +
                          script;
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return read_file(dir + "/a.tar");
    }
};

TEST_F(NestedArchiveTest, FilesAndFoldersAreAccepted)
{
    EXPECT_EQ(judge("plain", made_by("plain", "tar -cf ../a.tar f sub")), 0);
    EXPECT_EQ(judge("dot", made_by("dot", "tar -cf ../a.tar .")), 0);
    EXPECT_EQ(judge("hard", made_by("hard", "ln f h && tar -cf ../a.tar f h")), 0);
}

// What tar makes is what counts, whatever another reader would skip: a
// folder header declaring data, a pax size of 0 under a header that
// declares data, each followed by FIFO headers; links, a link through a
// link to the flash device, devices.
TEST_F(NestedArchiveTest, AnythingButFilesAndFoldersIsRefused)
{
    const TarEntry fifo = {"hwsetting.bin", '6', ""};
    const TarEntry fifo2 = {"logo.bin", '6', ""};
    const TarEntry file = {"rescue.bin", '0', "r"};
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
    } cases[] = {
        {"fifo", {file, fifo}},
        {"character device", {file, {"hwsetting.bin", '3', ""}}},
        {"folder declaring data", {{"d", '5', "", 1024}, fifo, fifo2, file}},
        {"folder with file mode bits declaring data", {{"d", '5', "", 1024, 0100755}, fifo, fifo2, file}},
        {"pax size 0", {{"PaxHeaders/f", 'x', pax("size=0")}, {"f", '0', "", 1024}, fifo, fifo2, file}},
        {"link inside", {file, {"l", '2', "rescue.bin"}}},
        {"link through a link",
         {{"a", '2', "."}, {"hwsetting.bin", '2', "a/a/a/a/../../../../dev/mtdblockdisc"}, file}},
        {"absolute link", {{"hwsetting.bin", '2', "/dev/mtdblockdisc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool said = false;
        EXPECT_EQ(judge(c.name, tar_of(c.entries), &said), -1);
        EXPECT_TRUE(said);
    }
}

// Names that climb or start at the root are refused from tar's listing
// before anything is extracted; links tar made are not gone through.
TEST_F(NestedArchiveTest, NothingLandsOutsideTheFolder)
{
    write_file(work_ + "/victim", "keep");
    struct Case {
        const char* name;
        std::string archive;
        bool listed_out;  // refused from the listing: nothing extracted
    } cases[] = {
        {"absolute", made_by("absolute", "tar -cPf ../a.tar \"$PWD/f\""), true},
        {"dotdot", made_by("dotdot", "cd sub && tar -cPf ../../a.tar ../f"), true},
        {"up link then through it", tar_of({{"l", '2', "../../.."}, {"l/victim", '0', "x"}}), false},
        {"hard link out", tar_of({{"h", '1', work_ + "/victim"}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool said = false;
        EXPECT_EQ(judge(c.name, c.archive, &said), -1);
        EXPECT_EQ(said, c.listed_out);
        if (c.listed_out) {
            EXPECT_TRUE(std::filesystem::is_empty(work_ + "/x/" + c.name + "/out"));
        }
        EXPECT_EQ(read_file(work_ + "/victim"), "keep");
        EXPECT_FALSE(exists(work_ + "/x/f"));
    }
}

TEST_F(NestedArchiveTest, NoFolderIsRefused)
{
    capture_stdout([&] {
        EXPECT_EQ(check_extracted_tree((work_ + "/none").c_str()), -1);
        write_file(work_ + "/plain", "x");
        EXPECT_EQ(check_extracted_tree((work_ + "/plain").c_str()), -1);
    });
}

// The reader's open: a regular file opens, a link or a FIFO does not (and
// the FIFO does not block the open).
TEST_F(NestedArchiveTest, OnlyRegularFilesOpen)
{
    write_file(work_ + "/f", "data");
    std::filesystem::create_symlink(work_ + "/f", work_ + "/l");
    ASSERT_EQ(mkfifo((work_ + "/p").c_str(), 0600), 0);
    BoardFile f = open_regular_file((work_ + "/f").c_str(), "rb");
    ASSERT_TRUE(f.is_open());
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f.get()), 4u);
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(open_regular_file((work_ + "/l").c_str(), "rb").is_open());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(open_regular_file((work_ + "/p").c_str(), "rb").is_open());
    EXPECT_EQ(errno, EINVAL);
    capture_stdout([&] {
        EXPECT_EQ(check_extracted_file((work_ + "/f").c_str()), 0);
        EXPECT_EQ(check_extracted_file((work_ + "/l").c_str()), -1);
        EXPECT_EQ(check_extracted_file((work_ + "/p").c_str()), -1);
    });
}

}  // namespace nand_install_archive_test
