// The installer program: command line, bring-up of platform, package and
// display, the install, the final console message and the reboot.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* INSTALLER_REVISION = "449882";
constexpr const char* INSTALLER_OPTIONS = "o:t:z:n";
constexpr size_t CONSOLE_MESSAGE_SIZE = 20;
constexpr const char* CONSOLE_SUCCESS = "Install completed !";
constexpr const char* CONSOLE_FAILURE = "Install fail !";
constexpr const char* UPGRADE_OPTION = "UPGR____";
constexpr const char* LZMA_OPTION = "tarlzma";

constexpr uint32_t UART_TX_REGISTER = 0xb801b100;
constexpr uint32_t WATCHDOG_CONTROL = 0xb801bb00;
constexpr uint32_t WATCHDOG_CLEAR = 0xb801bb04;
constexpr uint32_t WATCHDOG_OVERFLOW = 0xb801bb0c;
constexpr uint32_t WATCHDOG_OVERFLOW_VALUE = 0x800000;
constexpr uint32_t PACKAGE_SIZE_WORD_DISTANCE = 4096;  // size word lies this far before a stored package
constexpr unsigned FINAL_SCREEN_SECONDS = 5;

// The installer body. Returns only on failure; on success the watchdog
// resets the board.
int run_installer(int argc, char** argv);

// Prints the two usage lines and ends the process with status 1.
[[noreturn]] void print_usage(const char* program);

// Prints the total time since `t0` and "rebooting...", then starts the
// watchdog, which resets the board.
[[noreturn]] void reboot_board(uint64_t t0);

// Sends a 20-byte console message and CR LF to the UART.
void uart_send_message(const char* message);
