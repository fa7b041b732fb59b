// Process-wide values of the installer: where the package comes from, which
// flash device is written, and the state and reason the progress screen shows.
#pragma once

#include <atomic>
#include <cstdint>

// 0 running, 1 success, -1 failure. Set once by the main thread with release
// (after g_error_text), read by the progress thread with acquire.
extern std::atomic<int32_t> g_install_state;
extern char g_error_text[128];         // reason of the last failure
extern char g_mtd_block_path[64];      // target MTD block device
extern char g_mtd_char_path[64];       // matching MTD character device
extern int32_t g_use_lzma;             // 1: the package is an lzma-compressed tar
extern int32_t g_package_in_nand;      // 1: the package lies raw in NAND (-n)
extern uint32_t g_package_nand_offset; // byte offset of that package
extern uint32_t g_package_size;        // its size, read from the flash
// Bounds of a download (wget): seconds without a connection or data before
// a try is given up, and tries in all. A download that fails says so.
extern uint32_t g_download_timeout_s;
extern uint32_t g_download_tries;
constexpr uint32_t DOWNLOAD_TIMEOUT_S = 30;
constexpr uint32_t DOWNLOAD_TRIES = 2;

// Bit 0 of the install option word: upgrade, keep the user's settings.
constexpr uint32_t INSTALL_OPT_UPGRADE = 1u << 0;

// Result of an installer step.
constexpr int INSTALL_OK = 0;
constexpr int INSTALL_FAIL = -22;

// Error text rule: a step that fails writes its own reason into
// g_error_text; an install that succeeds leaves it empty.
// Writes the reason of a failure into g_error_text (cut to 127 characters).
void set_error_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_error_text();

// A failing step says its failure in one statement, with one exit:
//   return install_error("ERROR: open %s error.(%s)\n", path, strerror(errno)).text("Open %s error!", path);
// install_error prints the console line (a printf format, written as it
// stands); text() sets the error text and gives INSTALL_FAIL. A failure
// without a console line starts from install_error().
class [[nodiscard]] InstallError {
public:
    int text(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};
InstallError install_error();
InstallError install_error(const char* console_fmt, ...) __attribute__((format(printf, 1, 2)));
