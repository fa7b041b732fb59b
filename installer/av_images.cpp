/*
 * Takes the video firmware and font out of the install package and restarts the video CPU for that
 * firmware. extract_av_images builds one tar command for the package's source (NAND, download or
 * file), runs it in the working folder, checks that both members arrived and passes the firmware
 * to load_av_image. That function turns the panel off, cycles the video CPU's control registers,
 * copies the image into platform memory and fills the mailbox. Image and mailbox must be in place
 * before the panel is brought up.
 */
#include "installer/av_images.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/flash_target.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/io_reg.h"
#include "platform/osal.h"
#include "platform/panel/panel_driver.h"
#include "platform/pcb_mgr.h"
#include "platform/pli.h"
#include "platform/shell_quote.h"

namespace {

// These names must match VIDEO_FIRMWARE_MEMBER and FONT_MEMBER, which are looked for after tar has
// run.
constexpr const char* AV_MEMBERS = "video_firmware.install.bin uEGBK.mbf";
// The firmware is in platform memory once loaded; its file would only hold
// RAM of the working folder through the install.
constexpr const char* REMOVE_FIRMWARE = "rm -f video_firmware.install.bin";

// The user-space view of a CPU address in the platform window.
void* window_view(uint32_t cpu_address)
{
    // The offset counts from 0x80000000: VIDEO_FIRMWARE_ADDRESS 0x81d80000 lies 0x01d80000 into
    // the window, the uncached mailbox address 0xa00000d0 lies 0x200000d0 into it.
    return addr32_to_ptr(pli_getStartAddress() + (cpu_address - 0x80000000u));
}

void set_pin_if_present(const char* name, int value)
{
    PCB_PIN_DESC pin;
    if (pcbMgr(name, &pin) == 0)
        pcbMgr_SetPin(pin, value);
}

// Each step of the video CPU restart: the write, a sync and 2 ms.
void restart_write(uint32_t reg, uint32_t value)
{
    IoReg_Write32(reg, value);
    board_sync_storage();
    board_usleep(2000);
}

uint32_t byte_swap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// The NAND flag wins over a url, and a url wins over the package path. A command that does not fit
// the buffer is reported and refused, not run cut short.
int build_av_command(char* command, size_t size, const char* package, const char* url)
{
    const char* opt = tar_extract_option(g_use_lzma);
    if (opt == nullptr)
        return INSTALL_FAIL;
    int r;
    if (g_package_in_nand == 1) {
        uint32_t page = 0;
        int info = GetNandInfo(nullptr, &page, nullptr);
        if (info != 0)
            return info;
        if (page == 0)
            return INSTALL_FAIL;
        // dd counts in pages: the offset is rounded down to a whole page, and the extra block
        // covers a partial last page. With 2048-byte pages, a package of 5000 bytes gives 5000 /
        // 2048 + 1 = 3 blocks, or 6144 bytes.
        r = format_command(command, size, "dd if=%s bs=%lu skip=%lu count=%lu | tar %s - %s",
                           shell_quote(g_mtd_block_path).c_str(), static_cast<unsigned long>(page),
                           static_cast<unsigned long>(g_package_nand_offset / page),
                           static_cast<unsigned long>(g_package_size / page + 1), opt, AV_MEMBERS);
    } else if (url != nullptr) {
        r = format_command(command, size, "%s | tar %s - %s", download_command(url).c_str(), opt, AV_MEMBERS);
    } else {
        r = format_command(command, size, "tar %s %s %s", opt, shell_quote(package).c_str(), AV_MEMBERS);
    }
    if (r != 0) {
        report_command_too_long("tar");
        return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

bool exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

int run_av_command(const char* command)
{
    printf("command: %s\n", command);
    if (osal_System(command) != 0) {
        printf("Fail to execute command, %s!\n", command);
        return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

}  // namespace

int extract_av_images(char* dir, size_t dir_size, const char* package, const char* url)
{
    char command[512];
    int r = build_av_command(command, sizeof command, package, url);
    if (r != 0)
        return r;
    uint64_t t0 = pli_getMilliseconds();
    if (run_av_command(command) != 0)
        return INSTALL_FAIL;
    uint64_t spent = pli_getMilliseconds() - t0;
    printf("[time] t=%03llu.%03llu\n", static_cast<unsigned long long>((spent / 1000) % 1000),
           static_cast<unsigned long long>(spent % 1000));
    // A pipe reports only the status of its last command, here tar, so the files themselves are
    // checked too.
    if (!exists(VIDEO_FIRMWARE_MEMBER) || !exists(FONT_MEMBER)) {
        printf("Can not find video_firmware.install.bin or uEGBK.mbf from %s!\n", url != nullptr ? url : package);
        return INSTALL_FAIL;
    }
    if (dir != nullptr && dir_size > 0)
        snprintf(dir, dir_size, "%s", "./");
    if (load_av_image("./", VIDEO_FIRMWARE_MEMBER) != 0) {
        printf("Load A/V images failed!\n");
        return INSTALL_FAIL;
    }
    // The status of rm becomes the result; the font file stays for the caller.
    return run_av_command(REMOVE_FIRMWARE);
}

int load_av_image(const char* dir, const char* file)
{
    if (dir == nullptr) {
        fprintf(stderr, "NULL dir argument!\n");
        return INSTALL_FAIL;
    }
    if (file == nullptr)
        file = VIDEO_FIRMWARE_DEFAULT;
    pcbMgr_Init();

    // Panel off. The block is loaded only by panel_init_1st, so in the
    // installer's flow these delays are still 0.
    set_pin_if_present("PIN_BL_ON_OFF", 0);
    board_usleep(default_panel_parameter.iPOWER_DELAY3 * 1000u);
    board_usleep(default_panel_parameter.iPOWER_DELAY4 * 1000u);
    set_pin_if_present("PIN_LVDS_ON_OFF", 0);

    uint32_t chip = IoReg_Read32(CHIP_ID_REGISTER) & 0xffffu;
    printf("**chip_id = %x\n", chip);
    printf("chip_id&0xF =0x%x \n", chip & 0xfu);
    printf("Halden...\n");

    // Video CPU restart: hold it, release, then hold and release again
    // around the platform driver's command.
    uint32_t a = IoReg_Read32(VIDEO_SYS_CTRL_110);
    restart_write(VIDEO_SYS_CTRL_110, a & ~VIDEO_MASK_110);
    uint32_t b = IoReg_Read32(VIDEO_SYS_CTRL_114);
    restart_write(VIDEO_SYS_CTRL_114, b & ~VIDEO_MASK_104_114);
    uint32_t c = IoReg_Read32(VIDEO_SYS_CTRL_100);
    restart_write(VIDEO_SYS_CTRL_100, c & ~VIDEO_MASK_100);
    uint32_t d = IoReg_Read32(VIDEO_SYS_CTRL_104);
    restart_write(VIDEO_SYS_CTRL_104, d & ~VIDEO_MASK_104_114);
    restart_write(VIDEO_SYS_CTRL_110, a);
    restart_write(VIDEO_SYS_CTRL_114, b);
    pli_command19();
    // Read again, so that the writes after the command build on the values it left, not on a and
    // b.
    uint32_t a2 = IoReg_Read32(VIDEO_SYS_CTRL_110);
    restart_write(VIDEO_SYS_CTRL_110, a2 & ~VIDEO_MASK_110);
    uint32_t b2 = IoReg_Read32(VIDEO_SYS_CTRL_114);
    restart_write(VIDEO_SYS_CTRL_114, b2 & ~VIDEO_MASK_104_114);
    restart_write(VIDEO_SYS_CTRL_100, c);
    restart_write(VIDEO_SYS_CTRL_104, d);
    // The last two writes clear fewer bits than the hold did: if a2 has all of 0x3a set, the hold
    // clears them and this write gives 0x38 back, with bit 1 still clear.
    restart_write(VIDEO_SYS_CTRL_110, a2 & ~VIDEO_RELEASE_110);
    restart_write(VIDEO_SYS_CTRL_114, b2 & ~VIDEO_RELEASE_114);

    char path[128];
    // A path cut off at the buffer's 128 bytes could name another file, so it counts as not found.
    if (snprintf(path, sizeof path, "%s/%s", dir, file) >= int(sizeof path) || !exists(path)) {
        printf("\nCannot find %s/%s!\n", dir, file);
        return INSTALL_FAIL;
    }
    BoardFile f(fopen(path, "rb"));
    if (!f.is_open()) {
        printf("\nCannot open %s/%s!\n", dir, file);
        return INSTALL_FAIL;
    }
    printf("\n got %s/%s\n", dir, file);

    // The image must end inside the platform memory.
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || uint64_t(st.st_size) > VIDEO_FIRMWARE_MAX_SIZE) {
        printf("\nvideo image %s/%s is larger than %u bytes!\n", dir, file, VIDEO_FIRMWARE_MAX_SIZE);
        return INSTALL_FAIL;
    }
    uint8_t* dst = static_cast<uint8_t*>(window_view(VIDEO_FIRMWARE_ADDRESS));
    printf("video start addr, ptr=%p\n", static_cast<void*>(dst));
    uint32_t count = 0;
    int ch;
    while ((ch = fgetc(f.get())) != EOF) {
        // Repeats the limit of 0x0e280000 bytes during the copy, as the file could have grown
        // since fstat.
        if (count >= VIDEO_FIRMWARE_MAX_SIZE) {
            printf("\nvideo image %s/%s is larger than %u bytes!\n", dir, file, VIDEO_FIRMWARE_MAX_SIZE);
            return INSTALL_FAIL;
        }
        dst[count++] = uint8_t(ch);
    }
    f.close();
    pli_flushMemory(dst, count);
    printf("video image size, cnt=%d\n", int(count));

    uint32_t* mailbox = static_cast<uint32_t*>(window_view(VIDEO_MAILBOX_UNCACHED));
    mailbox[0] = 0;
    mailbox[1] = 0;
    mailbox[2] = 0;
    // The address goes into the mailbox in the opposite byte order: 0x81d80000 becomes 0x0000d881.
    uint32_t entry = byte_swap(VIDEO_FIRMWARE_ADDRESS);
    mailbox[3] = entry;
    printf("\nvideo_addr = 0x%x\n", entry);

    printf("panel_init_1st()\n");
    // Loads default_panel_parameter, so a second load_av_image in the same process would use the
    // loaded delays in its panel-off step.
    panel_init_1st();
    printf("\n sleep for 3 seconds...");
    board_usleep(3000000);
    printf("\nCalling pli_resetRPC()...");
    pli_resetRPC();
    IoReg_Write32(VIDEO_RPC_INT_524, 0);
    IoReg_Write32(VIDEO_RPC_INT_528, 0);
    pli_command20();
    printf("panel_init_2nd()\n");
    panel_init_2nd();
    return INSTALL_OK;
}
