/*
 * Picks the install routine by the type of flash on the board and passes that routine's result
 * back. Control runs in one line: update_xml calls install, which settles a device name, remounts
 * the package's folder if needed, asks the character device for its type and then branches. The
 * device name serves the console line and the USB prefix test alone; the branch goes by
 * g_mtd_char_path, which has to be filled in before.
 */
#include "installer/install_dispatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/nand_boot_only.h"
#include "installer/flash_target.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/nand_install.h"
#include "installer/nor_install.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

// Remounts the folder of a package on a USB disk read-write. A failed
// remount is reported and the install goes on.
int remount_package_dir(const char* package)
{
    char cwd[128];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return install_error("ERROR: fail to get cwd!\n").text("Get cwd failed!");
    char dir[128];
    snprintf(dir, sizeof dir, "%s", package);
    char* slash = strrchr(dir, '/');
    if (slash == nullptr)
        return install_error("ERROR: mount point of %s not found.(%s)\n", package, strerror(errno))
            .text("mount point not found!");
    // Cuts the file name off but keeps a lone root slash: "/mnt/a.img" becomes "/mnt", while
    // "/a.img" becomes "/".
    slash[slash == dir ? 1 : 0] = '\0';
    if (chdir(dir) != 0)
        return install_error("ERROR: mount point of %s not found.(%s)\n", package, strerror(errno))
            .text("mount point not found!");
    // The command remounts ".", so the change of folder above has to come first.
    if (run_install_command(REMOUNT_RW_COMMAND) != 0)
        set_error_text("Remount USB to R/W failed!");
    // Going back lets a relative path mean the same file for the later steps as before.
    if (chdir(cwd) != 0)
        printf("ERROR: fail to get cwd!\n");
    return INSTALL_OK;
}

int read_flash_type(uint8_t* type)
{
    BoardFd fd;
    MtdInfo info;
    if (open_mtd_info(&fd, &info) != INSTALL_OK)
        return INSTALL_FAIL;
    fd.close();
    *type = info.type;
    return INSTALL_OK;
}

int install(const char* package, const char* url, const char* target, uint32_t options)
{
    char device[64];
    if (target == nullptr) {
        if (check_mtd_block_device() < 0)
            return 1;
        snprintf(device, sizeof device, "%s", g_mtd_block_path);
    } else {
        snprintf(device, sizeof device, "%s", target);
    }
    printf("Target device: %s!\n", device);
    // The tests run left to right and guard the call, so a download or a package stored in NAND
    // skips the remount.
    if (strncmp(device, USB_DISK_PREFIX, strlen(USB_DISK_PREFIX)) == 0 && !g_package_in_nand && url == nullptr &&
        remount_package_dir(package) != 0)
        return INSTALL_FAIL;

    char work[128] = {};
    printf("mtd char device: %s\n", g_mtd_char_path);
    struct stat st;
    // A missing character device does not end the install: it takes the same routine as NOR flash,
    // without a type check.
    if (board_stat(g_mtd_char_path, &st) != 0) {
        printf("WARNING: %s not found.(%s)\n", g_mtd_char_path, strerror(errno));
        return update_flash_xml(work, package, url, options);
    }
    uint8_t type = 0;
    if (read_flash_type(&type) != 0)
        return INSTALL_FAIL;
    switch (type) {
    case MTD_TYPE_NAND:
        printf("\n\n>>>>>> Got NAND Flash device! Start installation...\n");
        // On a NAND board that boots from SPI flash, writing the boot code alone replaces the full
        // NAND install.
        if (check_boot_flash_spi())
            return update_nand_xml_boot_only(work, package, url, options);
        return update_nand_xml(work, package, url, options);
    case MTD_TYPE_NOR:
    case MTD_TYPE_DATAFLASH:
        printf("\n\n>>>>>> Got NOR Flash device! Start installation...\n");
        return update_flash_xml(work, package, url, options);
    default:
        return install_error("ERROR: Flash type(%u) from %s is not supported! (%s)\n", type, g_mtd_char_path,
                             strerror(errno))
            .text("Err: flash type(%u) not supported!", type);
    }
}

}  // namespace

int update_xml(const char* package, const char* url, const char* target, uint32_t options)
{
    int r = install(package, url, target, options);
    // The error text names the reason of a failure; after a success a text
    // a step that did not stop the install left behind is no reason.
    if (r == 0)
        clear_error_text();
    return r;
}
