/*
 * Replaces the boot code of a board from the package and touches no other image.
 * update_nand_xml_boot_only extracts and parses the configuration, looks up the bootloader entry
 * and gives its file name to install_bootcode. That unpacks the member in two stages inside a work
 * folder, first the archive and then its files, and hands the folder of files to boot_main. The
 * commands are built by member_command, which reads g_use_lzma, so the compression has to be
 * settled before. A configuration that names no bootloader file ends in success with nothing
 * written.
 */
#include "installer/nand_boot_only.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/bootcode/bootcode_images.h"
#include "installer/config_xml.h"
#include "installer/extracted_tree.h"
#include "installer/flash_target.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/pli.h"
#include "platform/shell_quote.h"

namespace {

constexpr const char* kBootloaderType = "bootloader";
constexpr const char* kArchiveName = "bootloader.tar";
constexpr const char* kFilesName = "files";

// Set once on entry to update_nand_xml_boot_only; print_elapsed counts from it.
uint64_t g_start_ms;

void print_elapsed()
{
    // The time is the total since the start, not since the last print: 12345 ms shows as 012.345.
    uint64_t ms = pli_getMilliseconds() - g_start_ms;
    printf("[time] t=%03llu.%03llu\n", static_cast<unsigned long long>(ms / 1000),
           static_cast<unsigned long long>(ms % 1000));
}

// "wget -O - URL | tar OPT - MEMBER" or "tar OPT PACKAGE MEMBER", with
// `output_flag` ("" or "-O ") in front of the tar option.
int member_command(std::string* out, const char* package, const char* url, const char* output_flag,
                   const char* member)
{
    const char* opt = tar_extract_option(g_use_lzma);
    // The member name is checked before it gets into a command, and *out stays as it was on
    // failure.
    if (opt == nullptr || !valid_member_name(member) || (url == nullptr && package == nullptr))
        return INSTALL_FAIL;
    std::string tar = std::string("tar ") + output_flag + opt + " ";
    // A URL wins when both sources are given, as they are for a download. tar then reads the
    // archive from standard input, through "-".
    if (url != nullptr)
        *out = download_command(url) + " | " + tar + "- " + shell_quote(member);
    else
        *out = tar + shell_quote(package) + " " + shell_quote(member);
    return INSTALL_OK;
}

// Folds every nonzero result of the command into -1.
int run(const std::string& command) { return run_install_command(command.c_str()) == 0 ? 0 : -1; }

int extract_configuration(const char* package, const char* url)
{
    printf("Extract XML configuration file, %s, from %s...\n", CONFIG_FILE, package != nullptr ? package : url);
    std::string command;
    // The empty output flag lets tar create the file itself, which the caller then parses as
    // CONFIG_FILE.
    if (member_command(&command, package, url, "", CONFIG_FILE) != 0 || run(command) != 0)
        return install_error("Can not extract configuration file, nandwrite and flasherase!\n")
            .text("Extract config file failed!");
    print_elapsed();
    return INSTALL_OK;
}

// Creates `path` exclusively, empty, for the shell to fill.
int create_exclusive(const std::string& path)
{
    // O_EXCL and O_NOFOLLOW refuse a name that already exists, a link included, so the redirection
    // in extract_bootcode fills a file made here.
    BoardFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!fd.is_open() || fd.close() != 0) {
        printf("ERROR: can not create %s! (%s)\n", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// The bootloader member (itself a tar archive) unpacked into dir/files.
int extract_bootcode(const std::string& dir, const char* package, const char* url, const char* member)
{
    std::string archive = dir + "/" + kArchiveName;
    std::string files = dir + "/" + kFilesName;
    std::string command;
    // A link or folder extracts as nothing: the member must be a file.
    char source[512];
    // The order matters: the command is built and the member judged before the archive file is
    // made, and the file has to exist before the redirection below writes to it.
    if (member_command(&command, package, url, "-O ", member) != 0 ||
        build_file_stream_command(source, sizeof source, package, url) != 0 || check_member_image(source, member) != 0 ||
        create_exclusive(archive) != 0)
        return -1;
    command += " > " + shell_quote(archive.c_str());
    if (run(command) != 0)
        return -1;
    // mkdir fails if the folder exists, so the unpacking starts from an empty one.
    if (mkdir(files.c_str(), 0700) != 0) {
        printf("ERROR: can not create %s! (%s)\n", files.c_str(), strerror(errno));
        return -1;
    }
    // What tar made is judged before the writer reads any of it.
    return extract_nested_archive(archive.c_str(), files.c_str(), false);
}

int install_bootcode(const char* package, const char* url, const char* member)
{
    std::string dir;
    // On failure here no cleanup is tried. From here on every path leaves through
    // remove_work_folder, which gets the outcome so far and returns the final one.
    if (make_work_folder(BOOTCODE_WORK_DIR, &dir) != 0)
        return INSTALL_FAIL;
    int r = INSTALL_OK;
    if (extract_bootcode(dir, package, url, member) != 0) {
        set_error_text("Untar %s image error!", kBootloaderType);
        r = INSTALL_FAIL;
    } else {
        print_elapsed();
        std::string files = dir + "/" + kFilesName;
        // boot_main gets the folder, not the archive; the storage is synced after a successful
        // write alone.
        if (boot_main(files.c_str()) != 0) {
            set_error_text("write %s failed!", kBootloaderType);
            r = INSTALL_FAIL;
        } else {
            board_sync_storage();
        }
    }
    return remove_work_folder(dir, r);
}

}  // namespace

// Takes the same arguments as the other routines install can choose, but ignores the work text and
// the option word, so an upgrade and a fresh install do the same here.
int update_nand_xml_boot_only(char*, const char* package, const char* url, uint32_t)
{
    g_start_ms = pli_getMilliseconds();
    uint32_t erase_size = 0, page_size = 0;
    uint64_t flash_size = 0;
    int r = GetNandInfo(&erase_size, &page_size, &flash_size);
    if (r != 0)
        return r;
    // Hexadecimal without a prefix: an erase size of 131072 shows as 20000.
    printf("mtd_erasesize=%lx\n", static_cast<unsigned long>(erase_size));
    printf("page_size=%lx\n", static_cast<unsigned long>(page_size));
    printf("flash size: 0x%llx\n", static_cast<unsigned long long>(flash_size));

    if (extract_configuration(package, url) != 0)
        return INSTALL_FAIL;
    ConfigDocument cfg;
    if (parse_configuration(&cfg, CONFIG_FILE, "nand") != 0)
        return INSTALL_FAIL;

    TiXmlElement* image = find_image_by_type(cfg.target, kBootloaderType);
    const char* file = image != nullptr ? image_text(image, "fileName") : nullptr;
    if (image != nullptr && file == nullptr)
        printf("Can not find file name for bootcode image type! Skip!\n");
    // file is null both when the configuration has no bootloader entry and when the entry lacks a
    // name; either way the routine goes on to report success.
    if (file != nullptr) {
        printf("Image type: %s\n", kBootloaderType);
        printf("Image name: %s\n", file);
        if (install_bootcode(package, url, file) != 0)
            return INSTALL_FAIL;
    }
    printf("%s (Done.)\n", "update_nand_xml_boot_only");
    return INSTALL_OK;
}
