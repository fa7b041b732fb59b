// Package access.
#include "installer/package.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "installer/flash_target.h"
#include "installer/installer_globals.h"
#include "platform/osal.h"
#include "platform/shell_quote.h"

// Builds the shell commands that read a package and runs the small file steps around them. The
// builders choose a source from the installer globals and the `url` argument, join it to a tar
// option or decompression pipe, and leave the text in the caller's buffer for the caller to run.
// The compression flag g_use_lzma and the NAND globals are read at build time, so they must be set
// before a builder is called. Removal, work-folder cleanup and single-member extraction run their
// commands themselves through osal_System.
const char* tar_extract_option(int use_lzma)
{
    switch (use_lzma) {
    case 0: return "-xf";
    case 1: return "-axf";
    default: return nullptr;
    }
}

const char* tar_decompress_pipe(int use_lzma)
{
    switch (use_lzma) {
    case 0: return "";
    case 1: return "| unlzma";
    default: return nullptr;
    }
}

// A null member makes `ok` false first, so the ".." loop never hands null to strstr.
bool valid_member_name(const char* member)
{
    bool ok = member != nullptr && member[0] != '\0' && member[0] != '/' && member[0] != '-' &&
              strchr(member, '\n') == nullptr;
    // ".." as a whole path component.
    for (const char* p = member; ok && (p = strstr(p, "..")) != nullptr; p += 2) {
        // Both sides must be a slash or an end of the string: "a/../b" is refused, while "v1..2"
        // passes because its dots are part of a longer name.
        bool starts = p == member || p[-1] == '/';
        bool ends = p[2] == '\0' || p[2] == '/';
        if (starts && ends)
            ok = false;
    }
    if (!ok)
        printf("ERROR: refused member name, %s!\n", member != nullptr ? member : "(null)");
    return ok;
}

// The braces make wget and its fallback printf one command, so a following pipe takes the output
// of the whole group. The message goes to the error output because standard output carries package
// bytes. The URL is an argument of the shell's printf, not part of its format, so a '%' in it
// prints as it stands.
std::string download_command(const char* url)
{
    const std::string q = shell_quote(url);
    char limits[64];
    snprintf(limits, sizeof limits, "-T %u -t %u", g_download_timeout_s, g_download_tries);
    return std::string("{ wget ") + limits + " -O - " + q + " || printf 'ERROR: fail to download %s!\\n' " + q +
           " >&2; }";
}

int run_install_command(const char* command)
{
    printf("command: %s\n", command);
    // Flushed so that the buffered line appears ahead of whatever the command itself prints.
    fflush(stdout);
    int status = osal_System(command);
    if (status != 0)
        printf("ERROR: fail to execute command, %s!\n", command);
    return status;
}

int report_command_too_long(const char* what)
{
    printf("ERROR: command too long, %s!\n", what);
    return -1;
}

namespace {

const char* current_tar_option()
{
    const char* opt = tar_extract_option(g_use_lzma);
    if (opt == nullptr)
        printf("ERROR: unknown compression %d!\n", g_use_lzma);
    return opt;
}

// Where the package bytes come from, as a command prefix that writes them to
// standard output ("" for a local file, which tar reads itself).
int source_prefix(std::string* prefix, const char* url)
{
    // The NAND source wins over a URL when both are present.
    if (g_package_in_nand == 1) {
        char dd[256];
        if (build_nand_dd_command(dd, sizeof dd) != 0)
            return INSTALL_FAIL;
        *prefix = std::string(dd) + " | ";
    } else if (url != nullptr) {
        *prefix = download_command(url) + " | ";
    } else {
        // An empty prefix is the signal for a local file; archive_argument and extract_command
        // both test for it.
        prefix->clear();
    }
    return INSTALL_OK;
}

// tar's archive argument: the package path, or "-" after a source prefix.
std::string archive_argument(const std::string& prefix, const char* package)
{
    return prefix.empty() ? shell_quote(package) : std::string("-");
}

// The finished text goes through "%s", so a '%' inside a path or URL is not taken for a
// conversion.
int finish(char* out, size_t out_size, const std::string& command)
{
    if (format_command(out, out_size, "%s", command.c_str()) != 0) {
        report_command_too_long(command.c_str());
        return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

}  // namespace

int build_nand_dd_command(char* out, size_t out_size)
{
    uint32_t block = 0;
    int r = GetNandInfo(&block, nullptr, nullptr);
    if (r != 0)
        return r;
    // The block size is the divisor for skip and count below, so zero has to stop here.
    if (block == 0) {
        printf("ERROR: NAND erase size reads 0!\n");
        return INSTALL_FAIL;
    }
    // dd counts in erase blocks, and the added 1 covers the partial last block. With a block of
    // 131072, an offset of 262144 and a size of 300000, skip is 2 and count is 2 + 1 = 3, which
    // reads 393216 bytes.
    if (format_command(out, out_size, "dd if=%s bs=%u skip=%u count=%u", shell_quote(g_mtd_block_path).c_str(),
                       block, g_package_nand_offset / block, g_package_size / block + 1) != 0) {
        report_command_too_long("dd");
        return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

namespace {

// Shared body of the two extract builders. With a `member_count` of 0 the command names no
// members, and tar then extracts the whole archive. `out` is written only at the end, after every
// member name has passed.
int extract_command(char* out, size_t out_size, const char* package, const char* url, const char* const* members,
                    size_t member_count, bool local_through_dd)
{
    const char* opt = current_tar_option();
    std::string prefix;
    if (opt == nullptr || source_prefix(&prefix, url) != 0)
        return INSTALL_FAIL;
    // Filling the prefix also turns the archive argument into "-", so tar reads the local package
    // from the pipe. NAND and URL sources already have a prefix and are left alone.
    if (prefix.empty() && local_through_dd)
        prefix = "dd if=" + shell_quote(package) + " | ";
    std::string command = prefix + "tar " + opt + " " + archive_argument(prefix, package);
    for (size_t i = 0; i < member_count; ++i) {
        if (!valid_member_name(members[i]))
            return INSTALL_FAIL;
        command += " " + shell_quote(members[i]);
    }
    return finish(out, out_size, command);
}

}  // namespace

int build_extract_command(char* out, size_t out_size, const char* package, const char* url,
                          const char* const* members, size_t member_count)
{
    return extract_command(out, out_size, package, url, members, member_count, false);
}

int build_stream_extract_command(char* out, size_t out_size, const char* package, const char* url,
                                 const char* const* members, size_t member_count)
{
    return extract_command(out, out_size, package, url, members, member_count, true);
}

int build_member_output_command(char* out, size_t out_size, const char* package, const char* url,
                                const char* member)
{
    const char* opt = current_tar_option();
    std::string prefix;
    if (opt == nullptr || !valid_member_name(member) || source_prefix(&prefix, url) != 0)
        return INSTALL_FAIL;
    // "-O" stands before the option because that option ends in 'f', which takes the next word as
    // the archive.
    std::string command =
        prefix + "tar -O " + opt + " " + archive_argument(prefix, package) + " " + shell_quote(member);
    return finish(out, out_size, command);
}

namespace {

// Unlike the tar builders, a local file also needs a command here, since no tar follows to open
// it. With flag 0 the pipe is empty and the source's bytes pass through unchanged.
int stream_command(char* out, size_t out_size, const char* package, const char* url, bool nand_source)
{
    const char* pipe = tar_decompress_pipe(g_use_lzma);
    if (pipe == nullptr) {
        printf("ERROR: unknown compression %d!\n", g_use_lzma);
        return INSTALL_FAIL;
    }
    std::string source;
    if (nand_source && g_package_in_nand == 1) {
        char dd[256];
        if (build_nand_dd_command(dd, sizeof dd) != 0)
            return INSTALL_FAIL;
        source = dd;
    } else if (url != nullptr) {
        source = download_command(url);
    } else {
        source = "dd if=" + shell_quote(package);
    }
    return finish(out, out_size, source + " " + pipe);
}

}  // namespace

int build_stream_command(char* out, size_t out_size, const char* package, const char* url)
{
    return stream_command(out, out_size, package, url, true);
}

int build_file_stream_command(char* out, size_t out_size, const char* package, const char* url)
{
    return stream_command(out, out_size, package, url, false);
}

int remove_file(const char* path)
{
    printf("Removing %s...\n", path);
    // The limit of 128 applies to the whole command with the path already quoted. A missing file
    // is no failure, because of "-f".
    char command[128];
    if (format_command(command, sizeof command, "rm -f %s", shell_quote(path).c_str()) != 0)
        return report_command_too_long("rm -f");
    return run_install_command(command);
}

int make_work_folder(const char* prefix, std::string* dir)
{
    std::string name = std::string(prefix) + ".XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
    // `name` holds the real path afterwards. `*dir` is set only on success.
    if (mkdtemp(&name[0]) == nullptr)
        return install_error("ERROR: fail to create %s! (%s)\n", name.c_str(), strerror(errno))
            .text("mkdir -p %s error!", prefix);
    printf("work folder: %s\n", name.c_str());
    *dir = name;
    return INSTALL_OK;
}

int remove_work_folder(const std::string& dir, int result)
{
    const std::string command = "rm -rf " + shell_quote(dir.c_str());
    // The removal runs whatever `result` is; only the choice of the returned value depends on it.
    if (run_install_command(command.c_str()) != 0 && result == INSTALL_OK)
        return install_error().text("%s error!", command.c_str());
    return result;
}

// Handles a local package path only and ignores the NAND and compression globals. `out_path` is
// filled before tar runs, so it can hold a path even when null is returned; callers must go by the
// return value.
char* untar_member(const char* directory, const char* package, const char* member, char* out_path,
                   size_t out_size, struct stat* st)
{
    const char* dir = directory != nullptr ? directory : "/";
    if (!valid_member_name(member))
        return nullptr;
    // With the default directory "/", member "a.img" gives "//a.img", which Linux resolves to the
    // same file as "/a.img".
    if (format_command(out_path, out_size, "%s/%s", dir, member) != 0) {
        report_command_too_long(member);
        return nullptr;
    }
    char command[128];
    if (format_command(command, sizeof command, "tar xvf %s -C %s %s", shell_quote(package).c_str(),
                       shell_quote(dir).c_str(), shell_quote(member).c_str()) != 0) {
        report_command_too_long("tar xvf");
        return nullptr;
    }
    printf("command: %s\n", command);
    fflush(stdout);
    if (osal_System(command) != 0) {
        printf("Can not execute command, %s!\n", command);
        return nullptr;
    }
    // The file was written by the shell in this process's own file system.
    if (stat(out_path, st) != 0) {
        printf("Can not stat %s!\n", out_path);
        return nullptr;
    }
    return out_path;
}
