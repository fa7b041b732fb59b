// The IF demodulator's debug output: console text by category, gated by the
// debug mask of the driver state (ifd_globals.h). A message of a category
// follows a tag line: a newline and "[IFD_DEBUG][<tag>]", without a line end,
// so the message continues it. The tuner layer shares the mask.
#pragma once

#include <cstdint>

enum IfdDebugCategory : uint32_t {
    IFD_DEBUG_TUNER = 0x1,
    IFD_DEBUG_SCAN_CH = 0x2,
    IFD_DEBUG_SET_CH = 0x4,
    IFD_DEBUG_AUTO_MODE = 0x8,
    IFD_DEBUG_AFC = 0x10,
    IFD_DEBUG_ADAPTIVE_TARGET = 0x20,
    IFD_DEBUG_CR_STATE = 0x40,
    IFD_DEBUG_STRONG_SIGNAL = 0x80,
    IFD_DEBUG_DUMP_REG = 0x100,
    IFD_DEBUG_AGC_VAR = 0x200,
    IFD_DEBUG_INIT = 0x400,
    IFD_DEBUG_OTHERS = 0x8000,
};

// True when the category's bit is set in the debug mask.
bool ifd_debug_on(uint32_t category);
// With the category on: its tag line, then the formatted message.
void ifd_debug(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
