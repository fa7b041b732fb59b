// Target flash discovery.
#include "installer/flash_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "installer/installer_globals.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

// The block devices tried, in order, and the character device that goes
// with each.
struct TargetLayout {
    // Both formats take `partition` for their %s: the third row gives "/dev/mtdblock0" and
    // "/dev/mtd0".
    const char* block_format;
    const char* char_format;
    const char* partition;
};

// The first row whose block device exists wins, so the "disc" names take precedence over partition
// 0.
const TargetLayout kTargetLayouts[] = {
    {"/dev/mtdblock%s", "/dev/mtd%s", "disc"},
    {"/dev/block/mtdblock%s", "/dev/mtd/mtd%s", "disc"},
    {"/dev/mtdblock%s", "/dev/mtd%s", "0"},
    {"/dev/block/mtdblock%s", "/dev/mtd/mtd%s", "0"},
};

// Reads errno, so it must be called straight after the failed request.
int report_ioctl_failure()
{
    return install_error("ERROR: get meminfo from %s error.(%s)\n", g_mtd_char_path, strerror(errno))
        .text("Get meminfo from %s error!", g_mtd_char_path);
}

}  // namespace

int check_mtd_block_device()
{
    char path[sizeof g_mtd_block_path] = "";
    for (const TargetLayout& layout : kTargetLayouts) {
        snprintf(path, sizeof path, layout.block_format, layout.partition);
        struct stat st;
        // Only the block device is probed; the character path is derived from the same row without
        // a check.
        if (board_stat(path, &st) != 0)
            continue;
        // The globals change only on a match. `path` has the size of g_mtd_block_path, so this
        // copy cannot cut it.
        snprintf(g_mtd_block_path, sizeof g_mtd_block_path, "%s", path);
        snprintf(g_mtd_char_path, sizeof g_mtd_char_path, layout.char_format, layout.partition);
        printf("mtd block device: %s\n", g_mtd_block_path);
        printf("mtd char device: %s\n", g_mtd_char_path);
        return INSTALL_OK;
    }
    // `path` still holds the last name tried, "/dev/block/mtdblock0", and that is the one
    // reported.
    return install_error("ERROR: Can not find target device, %s!\n", path).text("Target device not found!");
}

int open_mtd_info(BoardFd* fd, MtdInfo* info)
{
    fd->reset(board_open(g_mtd_char_path, O_RDWR | O_SYNC));
    if (!fd->is_open())
        return install_error("ERROR: open %s error.(%s)\n", g_mtd_char_path, strerror(errno))
            .text("Open %s error!", g_mtd_char_path);
    *info = {};
    // If this request fails, the device stays open in *fd and is left to the caller's handle.
    if (board_ioctl(fd->get(), MEMGETINFO_REQUEST, reinterpret_cast<unsigned long>(info)) != 0)
        return report_ioctl_failure();
    return INSTALL_OK;
}

int GetNandInfo(uint32_t* erase_size, uint32_t* page_size, uint64_t* flash_size)
{
    BoardFd fd;
    MtdInfo info;
    if (open_mtd_info(&fd, &info) != INSTALL_OK)
        return INSTALL_FAIL;

    uint32_t erase = info.erasesize;
    uint32_t page = info.writesize;
    uint64_t size = info.size;
    // The 32-bit field cannot hold 4 GiB or more and reads 0 then. All three geometry values are
    // then taken from the 64-bit record, while the type still comes from the first one.
    if (info.size == 0) {
        printf("mtd size reads 0, asking for the 64-bit information\n");
        MtdInfo64 info64 = {};
        if (board_ioctl(fd.get(), MEMGETINFO64_REQUEST, reinterpret_cast<unsigned long>(&info64)) != 0)
            return report_ioctl_failure();
        erase = info64.erasesize;
        page = info64.writesize;
        size = info64.size;
    }
    fd.close();

    // Another flash type fails without any message, unlike the errors above. The outputs are
    // written only after this test, so they keep their old values on every failure.
    if (info.type != MTD_TYPE_NAND)
        return INSTALL_FAIL;
    if (erase_size != nullptr)
        *erase_size = erase;
    if (page_size != nullptr)
        *page_size = page;
    if (flash_size != nullptr)
        *flash_size = size;
    return INSTALL_OK;
}
