// Runs the NOR install inside a board root, or lays out the NOR board files
// of such a root.
//
//   nor-install-run board SIZE ERASE_SIZE BOOTLOADER_VERSION   (BOARD_ROOT set)
//   nor-install-run install PACKAGE [OPTIONS_WORD]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "installer/flash_target.h"
#include "installer/installer_globals.h"
#include "installer/nor_install.h"
#include "sim/storage/nor_board.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: nor-install-run board SIZE ERASE_SIZE BOOTLOADER_VERSION\n"
                    "       nor-install-run install PACKAGE [OPTIONS_WORD]\n");
    return 2;
}

int make_board(char** argv)
{
    sim::NorBoard board;
    board.size = strtoull(argv[0], nullptr, 0);
    board.erase_size = static_cast<uint32_t>(strtoul(argv[1], nullptr, 0));
    board.bootloader_version = argv[2];
    return board.install() == 0 ? 0 : 1;
}

int install(const char* package, uint32_t options)
{
    // The install names its work files from the root, as on the board.
    if (chdir("/") != 0 || check_mtd_block_device() != 0)
        return 1;
    int r = update_flash_xml(nullptr, package, nullptr, options);
    printf("install result=%d error=\"%s\"\n", r, g_error_text);
    return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 5 && strcmp(argv[1], "board") == 0)
        return make_board(argv + 2);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "install") == 0)
        return install(argv[2], argc == 4 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)) : 0);
    return usage();
}
