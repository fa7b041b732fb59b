/*
 * Holds the installer's shared values with their start values, and formats failure reasons into
 * the one error buffer, where a new reason replaces the last.
 */
#include "installer/installer_globals.h"

#include <cstdarg>
#include <cstdio>

std::atomic<int32_t> g_install_state{0};
char g_error_text[128];
char g_mtd_block_path[64];
char g_mtd_char_path[64];
int32_t g_use_lzma;
int32_t g_package_in_nand;
uint32_t g_package_nand_offset;
uint32_t g_package_size;
uint32_t g_download_timeout_s = DOWNLOAD_TIMEOUT_S;
uint32_t g_download_tries = DOWNLOAD_TRIES;

namespace {

// Both variadic writers come here, since a va_list can be handed on but "..." cannot; vsnprintf
// ends the text with a NUL even when it cuts it.
void write_error_text(const char* fmt, va_list ap) { vsnprintf(g_error_text, sizeof g_error_text, fmt, ap); }

}  // namespace

void set_error_text(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    write_error_text(fmt, ap);
    va_end(ap);
}

void clear_error_text() { g_error_text[0] = '\0'; }

InstallError install_error() { return InstallError(); }

InstallError install_error(const char* console_fmt, ...)
{
    va_list ap;
    va_start(ap, console_fmt);
    vprintf(console_fmt, ap);
    va_end(ap);
    return InstallError();
}

int InstallError::text(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    write_error_text(fmt, ap);
    va_end(ap);
    return INSTALL_FAIL;
}
