/*
 * Carries an install from the command line to the reset of the board. run_installer parses the
 * options, finds the flash, checks the package's source, brings up the platform library and the
 * graphics, and then runs update_xml on the main thread while the progress thread draws. The two
 * threads meet in g_install_state, which is stored after the error text is final. Success ends in
 * reboot_board and does not come back; failure shows its final screen, releases the display and
 * returns the code. Failures before pli_init return at once, since neither screen nor UART is in
 * use yet.
 */
#include "installer/installer_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/dg/dg.h"
#include "graphics/se_driver.h"
#include "installer/av_images.h"
#include "installer/flash_target.h"
#include "installer/image_writer.h"
#include "installer/install_dispatch.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "installer/progress_screen.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/io_reg.h"
#include "platform/osal.h"
#include "platform/pli.h"
#include "platform/shell_quote.h"

namespace {

// The strings own copies of the option texts, but package and url point into argv, which therefore
// has to outlive this. For a download both point to the same word.
struct Options {
    uint32_t word = 0;
    std::string opt_text;  // copies of the -o, -t and -z texts
    std::string target;
    std::string compress;
    bool has_opt = false, has_target = false, has_compress = false;
    const char* package = nullptr;
    const char* url = nullptr;
};

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Compares the leading letters alone, in lower case; the "http" test already covers "https".
bool is_url(const char* arg)
{
    return strncmp(arg, "http", 4) == 0 || strncmp(arg, "https", 5) == 0 || strncmp(arg, "ftp", 3) == 0;
}

// Fills Options and, for -z and -n, the globals directly. Bad input ends the process in
// print_usage, so on return o->package is set.
void parse_options(int argc, char** argv, Options* o)
{
    const char* program = base_name(argv[0]);
    // 0, not 1: the scanner starts over whole, forgetting where an earlier
    // run of the flow stopped inside its words.
    optind = 0;
    int c;
    while ((c = getopt(argc, argv, INSTALLER_OPTIONS)) != -1) {
        switch (c) {
        case 'o':
            o->opt_text = optarg;
            o->has_opt = true;
            // The upgrade word has to open the text, while the lzma word below may stand anywhere
            // in its own.
            if (strncmp(optarg, UPGRADE_OPTION, strlen(UPGRADE_OPTION)) == 0)
                o->word |= INSTALL_OPT_UPGRADE;
            break;
        case 't':
            o->target = optarg;
            o->has_target = true;
            break;
        case 'z':
            o->compress = optarg;
            o->has_compress = true;
            if (strstr(optarg, LZMA_OPTION) != nullptr)
                g_use_lzma = 1;
            break;
        case 'n':
            g_package_in_nand = 1;
            break;
        default:
            print_usage(program);
        }
    }
    printf("opt_str=%s , tgt_dev=%s, compress_srting=%s \n", o->has_opt ? o->opt_text.c_str() : "(null)",
           o->has_target ? o->target.c_str() : "(null)", o->has_compress ? o->compress.c_str() : "(null)");
    if (optind >= argc) {
        fprintf(stderr, "Can not find package file!\n");
        print_usage(program);
    }
    // With -n this word is no path but the hexadecimal flash offset that check_stored_package
    // parses.
    o->package = argv[optind];
    if (is_url(o->package))
        o->url = o->package;
    printf("package_file_path=%s \n", o->package);
    printf("******************************************\n");
}

// The NAND-resident package: its size word, and a test extraction that
// tells a plain tar from an lzma one.
int check_stored_package(const Options& o, const char* block_path)
{
    char* end = nullptr;
    // Base 16 takes the number with or without a prefix: "a00000" and "0xa00000" both give
    // 10485760.
    g_package_nand_offset = uint32_t(strtoul(o.package, &end, 16));
    printf("ImageFileInNandOffset : 0x%x\n", g_package_nand_offset);
    BoardFd fd(board_open(block_path, O_RDWR | O_SYNC, 0644));
    if (!fd.is_open())
        return install_error("ERROR: open %s error.(%s)\n", block_path, strerror(errno))
            .text("Open %s error!", block_path);
    uint32_t size = 0;
    // The range test comes first because the subtraction is unsigned and would wrap for an offset
    // below 4096. An offset of exactly 4096 reads the size word at 0.
    bool ok = g_package_nand_offset >= PACKAGE_SIZE_WORD_DISTANCE &&
              read_at_offset(fd.get(), g_package_nand_offset - PACKAGE_SIZE_WORD_DISTANCE, &size, sizeof size) ==
                  ssize_t(sizeof size);
    if (!ok)
        return install_error("ERROR: can not read file size to %s.(%s)\n", "mtd block", strerror(errno))
            .text("write error!");
    fd.close();
    g_package_size = size;
    uint32_t erase = 0;
    int r = GetNandInfo(&erase, nullptr, nullptr);
    if (r != 0)
        return r;
    char command[512];
    // The zero test has to stay in front of the divisions. dd counts in erase blocks: with blocks
    // of 131072, offset 0xa00000 gives skip=80, and a size of 300000 gives count=3, the added
    // block covering the partial last one.
    if (erase == 0 ||
        format_command(command, sizeof command, "dd if=%s bs=%lu skip=%lu count=%lu| tar -O %s - ombrelt > /dev/null",
                       shell_quote(block_path).c_str(), static_cast<unsigned long>(erase),
                       static_cast<unsigned long>(g_package_nand_offset / erase),
                       static_cast<unsigned long>(g_package_size / erase + 1), tar_extract_option(g_use_lzma)) != 0) {
        return install_error().text("Open %s error!", block_path);
    }
    // A failed test extraction is no error here; it is the sign that later commands have to use
    // the lzma option.
    if (run_install_command(command) != 0)
        g_use_lzma = 1;
    return INSTALL_OK;
}

// How long the main thread waits for the progress thread's final screen
// before it closes the graphics.
constexpr unsigned PROGRESS_JOIN_MS = 3000;

void release_display()
{
    // A thread still drawing keeps the graphics it draws with.
    if (join_progress_thread(PROGRESS_JOIN_MS)) {
        se_close();
        DG_Exit();
    }
    pli_freeAllContinuousMemory();
}

}  // namespace

void print_usage(const char* program)
{
    printf("Usage: %s [-o INST____|UPGR____] [-t target_device] [-z tarlzma] filename.img\n", program);
    printf("Usage: %s -n Nand_address\n", program);
    fflush(stdout);
    exit(1);
}

void reboot_board(uint64_t t0)
{
    uint64_t spent = pli_getMilliseconds() - t0;
    // Seconds are shown modulo 1000: 65250 ms prints as 065.250.
    printf("[total time] t=%03llu.%03llu\n", static_cast<unsigned long long>((spent / 1000) % 1000),
           static_cast<unsigned long long>(spent % 1000));
    printf("rebooting...\n");
    fflush(stdout);
    // The count is cleared and the overflow value set before the control write starts the
    // watchdog, so it starts with both in place.
    IoReg_Write32(WATCHDOG_CLEAR, 1);
    board_sync();
    IoReg_Write32(WATCHDOG_OVERFLOW, WATCHDOG_OVERFLOW_VALUE);
    board_sync();
    IoReg_Write32(WATCHDOG_CONTROL, 0);
    board_sync();
    // Waits for the reset; the function is declared noreturn and must not fall out of its end.
    for (;;)
        board_usleep(1000000);
}

// Sends exactly CONSOLE_MESSAGE_SIZE bytes, NULs included, so the caller's buffer has to be at
// least that long.
void uart_send_message(const char* message)
{
    for (size_t i = 0; i < CONSOLE_MESSAGE_SIZE; ++i)
        IoReg_Write32(UART_TX_REGISTER, uint8_t(message[i]));
    IoReg_Write32(UART_TX_REGISTER, '\r');
    IoReg_Write32(UART_TX_REGISTER, '\n');
}

int run_installer(int argc, char** argv)
{
    // Zero-filled copies pad both texts to the 20 bytes uart_send_message reads. The success text
    // has 19 characters and the failure text 14, so the literals themselves would not both be long
    // enough.
    char success[CONSOLE_MESSAGE_SIZE] = {};
    char failure[CONSOLE_MESSAGE_SIZE] = {};
    memcpy(success, CONSOLE_SUCCESS, strlen(CONSOLE_SUCCESS));
    memcpy(failure, CONSOLE_FAILURE, strlen(CONSOLE_FAILURE));
    Options o;
    uint64_t t0 = pli_getMilliseconds();
    parse_options(argc, argv, &o);

    if (check_mtd_block_device() < 0)
        return 1;
    char block_path[64];
    snprintf(block_path, sizeof block_path, "%s", g_mtd_block_path);
    if (g_package_in_nand) {
        int r = check_stored_package(o, block_path);
        if (r != 0)
            return r;
    } else if (o.url == nullptr) {
        struct stat st;
        // A missing file is caught here, before the platform and the display are touched. A URL
        // first proves itself when it is downloaded.
        if (stat(o.package, &st) != 0) {
            fprintf(stderr, "Can not find package file, %s!\n", o.package);
            return INSTALL_FAIL;
        }
    }

    int r = pli_init();
    printf("call pli_init, return %d\n", r);
    if (r != 0) {
        // Without the register window nothing of the board can be reached.
        set_error_text("Platform library init failed!");
        g_install_state.store(-1, std::memory_order_release);
        return INSTALL_FAIL;
    }
    printf("pli_getStartAddress() return 0x%x\n", pli_getStartAddress());
    pli_command23();
    se_open();
    DG_Init();

    char dir[128] = {};
    // The screen is optional: without its images, or if the UI or its thread does not start, the
    // install goes on and screen stays false.
    bool screen = extract_av_images(dir, sizeof dir, o.package, o.url) == 0;
    if (screen)
        screen = start_ui(dir) == 0 && start_progress_thread();
    else
        fprintf(stderr, "Can not find AV images!\n");

    r = update_xml(o.package, o.url, o.has_target ? o.target.c_str() : nullptr, o.word);
    if (r == 0) {
        g_install_state.store(1, std::memory_order_release);
        uart_send_message(success);
        board_usleep(FINAL_SCREEN_SECONDS * 1000000u);
        release_display();
        // The watchdog reset does not unmount anything, so storage is synced before it.
        board_sync_storage();
        reboot_board(t0);
    }
    g_install_state.store(-1, std::memory_order_release);
    // Without the screen the console is the only place the reason can show.
    if (!screen)
        printf("Install fail: %s\n", g_error_text);
    uart_send_message(failure);
    board_usleep(FINAL_SCREEN_SECONDS * 1000000u);
    release_display();
    // Closed last, because the UART message and the release of the display still need the platform
    // library.
    pli_close();
    return r;
}
