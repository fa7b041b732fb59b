// Install dispatch by flash type, the routes to the three installs, and the
// remount of a package folder on a USB disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "installer/flash_target.h"
#include "installer/install_dispatch.h"
#include "sim/storage/mtd_flash.h"
#include "tests/installer/nor_fixture.h"

namespace dispatch_test {

class DispatchTest : public InstallerTest {};

TEST_F(DispatchTest, UnsupportedFlashTypeNamesIt)
{
    sim::BoardProfile p = sim::BoardProfile::nand();
    p.mtd[0].type = 1;
    ASSERT_EQ(sim::MtdFlash::get().install(p), 0);
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), -22);
    EXPECT_STREQ(g_error_text, "Err: flash type(1) not supported!");
}

TEST_F(DispatchTest, NoTargetGivesOne)
{
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), 1);
    EXPECT_STREQ(g_error_text, "Target device not found!");
}

TEST_F(DispatchTest, MeminfoFailureIsReported)
{
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand()), 0);
    sim::MtdFlash::get().fail_request(MEMGETINFO_REQUEST, EIO);
    EXPECT_EQ(update_xml("pkg.img", nullptr, nullptr, 0), -22);
    sim::MtdFlash::get().clear_faults();
    EXPECT_STREQ(g_error_text, "Get meminfo from /dev/mtddisc error!");
}

// A NAND board that boots from SPI flash gets the boot-code-only install;
// its success leaves no error text behind.
TEST_F(DispatchTest, NandBoardBootingFromSpiFlashGetsTheBootCodeOnlyInstall)
{
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand()), 0);
    write_file(host("/sys/velmora_boards/system_parameters"), "boot_flash=spi_nor\n");
    write_file("config.xml", "<packageFile><info><version>0.0.1</version></info><package><nand/></package>"
                             "</packageFile>");
    make_package("pkg.tar", false, "config.xml", "");
    set_error_text("stale");
    int r = 0;
    std::string out = capture_stdout([&] { r = update_xml("pkg.tar", nullptr, nullptr, 0); });
    EXPECT_EQ(r, 0) << out;
    EXPECT_NE(out.find(">>>>>> Got NAND Flash device! Start installation...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("update_nand_xml_boot_only (Done.)\n"), std::string::npos) << out;
    EXPECT_STREQ(g_error_text, "");
}

class DispatchNorTest : public NorTest {};

// NOR and data flash, and a board without the character device, get the
// NOR install. The boot-code part that finds no configuration_b.xml does
// not stop it, and its text does not outlive the install's success.
TEST_F(DispatchNorTest, NorTypesAndAMissingCharacterDeviceGetTheNorInstall)
{
    struct Case {
        uint8_t type;
        bool char_device;
        const char* route;
    } cases[] = {
        {3, true, ">>>>>> Got NOR Flash device! Start installation...\n"},
        {6, true, ">>>>>> Got NOR Flash device! Start installation...\n"},
        {4, false, "WARNING: /dev/mtddisc not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        nor_.type = c.type;
        install_board();
        if (!c.char_device)
            std::filesystem::remove(host("/dev/mtddisc"));
        make_nor_package("", "", {});
        ASSERT_EQ(system(("tar --delete -f '" + work_ + "/pkg.tar' configuration_b.xml").c_str()), 0);
        int r = 0;
        std::string out = capture_stdout([&] { r = update_xml("pkg.tar", nullptr, nullptr, 0); });
        EXPECT_EQ(r, 0) << out;
        EXPECT_NE(out.find(c.route), std::string::npos) << out;
        EXPECT_NE(out.find("Can not extract configuration file!"), std::string::npos) << out;
        EXPECT_EQ(slot_signature(), "SCIT____");
        EXPECT_STREQ(g_error_text, "");
    }
}

// A target on a USB disk with a local package: the package's folder is
// remounted read-write there, the install goes on when that fails, and the
// working folder is given back. A stored or downloaded package is left alone.
TEST_F(DispatchTest, PackageFolderOnAUsbDiskIsRemountedReadWrite)
{
    // The board's mount, as this host must not run it: it notes where it
    // ran and with what.
    const std::string log = work_ + "/mount.log";
    write_file(work_ + "/bin/mount", "#!/bin/sh\necho \"$PWD $*\" >> '" + log + "'\nexit ${MOUNT_STATUS:-0}\n");
    std::filesystem::permissions(work_ + "/bin/mount", std::filesystem::perms::owner_all);
    setenv("PATH", (work_ + "/bin:" + getenv("PATH")).c_str(), 1);
    std::filesystem::create_directories(work_ + "/usb");
    const std::string package = work_ + "/usb/pkg.img";
    struct Case {
        const char* name;
        const char* status;
        int in_nand;
        const char* url;
        std::string mounted;  // the mount log, "" when mount does not run
        const char* message;
    } cases[] = {
        {"local package", "0", 0, nullptr, work_ + "/usb -oremount,rw .\n", "command: mount -oremount,rw .\n"},
        {"failing remount", "32", 0, nullptr, work_ + "/usb -oremount,rw .\n",
         "ERROR: fail to execute command, mount -oremount,rw .!\n"},
        {"stored package", "0", 1, nullptr, "", nullptr},
        {"downloaded package", "0", 0, "http://127.0.0.1:9/pkg.img", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        setenv("MOUNT_STATUS", c.status, 1);
        g_package_in_nand = c.in_nand;
        std::string out = capture_stdout([&] { update_xml(package.c_str(), c.url, "/dev/scsi/sda1", 0); });
        EXPECT_NE(out.find("Target device: /dev/scsi/sda1!\n"), std::string::npos) << out;
        EXPECT_EQ(read_file(log), c.mounted);
        if (c.message != nullptr) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        // The install went on to the flash (here: no character device).
        EXPECT_NE(out.find("WARNING:  not found."), std::string::npos) << out;
        EXPECT_EQ(std::filesystem::current_path(), work_);
    }
    unsetenv("MOUNT_STATUS");

    // A package path without a folder has no mount point.
    g_package_in_nand = 0;
    std::string out = capture_stdout([&] { EXPECT_EQ(update_xml("pkg.img", nullptr, "/dev/scsi/sda1", 0), -22); });
    EXPECT_STREQ(g_error_text, "mount point not found!");
    EXPECT_EQ(out.find("WARNING:"), std::string::npos) << out;
}

}  // namespace dispatch_test
