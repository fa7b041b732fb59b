// Nested archives of a package are checked member by member before they
// are extracted: nothing may land outside the extraction folder.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "installer/nand_images.h"
#include "tests/installer/installer_fixture.h"

namespace nand_install_archive_test {

class NandArchiveTest : public InstallerTest {
protected:
    // Runs `script` in a fresh folder of the board root; it leaves the
    // archive a.tar there. The board path of the archive.
    std::string archive(const std::string& name, const std::string& script)
    {
        std::string dir = host("/arc/" + name);
        std::string cmd = "mkdir -p '" + dir + "/in/sub' && cd '" + dir + "/in' && echo x > f && echo y > sub/g && " +
                          script;
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return "/arc/" + name + "/a.tar";
    }
};

TEST_F(NandArchiveTest, MembersThatStayInsideAreAccepted)
{
    EXPECT_TRUE(nand_archive_is_safe(archive("plain", "tar -cf ../a.tar f sub").c_str()));
    EXPECT_TRUE(nand_archive_is_safe(archive("dot", "tar -cf ../a.tar .").c_str()));
    EXPECT_TRUE(nand_archive_is_safe(archive("inlink", "ln -s ../f sub/l && tar -cf ../a.tar f sub").c_str()));
    EXPECT_TRUE(nand_archive_is_safe(archive("hard", "ln f h && tar -cf ../a.tar f h").c_str()));
}

TEST_F(NandArchiveTest, MembersThatLeaveAreRefused)
{
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"absolute", "tar -cPf ../a.tar \"$PWD/f\""},
        {"dotdot", "cd sub && tar -cPf ../../a.tar ../f"},
        {"abslink", "ln -s /etc l && tar -cf ../a.tar l"},
        {"uplink", "ln -s ../../etc sub/l && tar -cf ../a.tar sub"},
        {"longname", "d=$(printf 'x%.0s' $(seq 120)) && mkdir \"$d\" && ln -s ../../.. \"$d/l\" && tar -cf ../a.tar \"$d\""},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(nand_archive_is_safe(archive(c.name, c.script).c_str())) << c.name;
}

// A FIFO or device where an image file belongs: reading it would block, or
// read a device of the board.
TEST_F(NandArchiveTest, FifosAndDevicesAreRefused)
{
    write_file(host("/arc/fifo.tar"), tar_of({{"f", '0', "x"}, {"logo2.bin", '6', ""}}));
    write_file(host("/arc/char.tar"), tar_of({{"hwsetting.bin", '3', ""}}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(nand_archive_is_safe("/arc/fifo.tar"));
    EXPECT_FALSE(nand_archive_is_safe("/arc/char.tar"));
    testing::internal::GetCapturedStdout();
}

TEST_F(NandArchiveTest, DamagedArchiveIsRefused)
{
    write_file(host("/arc/bad.tar"), std::string(700, 'z'));
    EXPECT_FALSE(nand_archive_is_safe("/arc/bad.tar"));
    EXPECT_FALSE(nand_archive_is_safe("/arc/none.tar"));
}

}  // namespace nand_install_archive_test
