// Board system parameters published by the kernel in
// "/sys/velmora_boards/system_parameters": key=value tokens separated by
// blanks, tabs, newlines or colons.
#pragma once

constexpr const char* SYSTEM_PARAMETERS_FILE = "/sys/velmora_boards/system_parameters";

constexpr int TV_SYSTEM_PAL = 0;
constexpr int TV_SYSTEM_NTSC = 1;

// The board's TV system from the key tv_system: 1 (NTSC, also when the file,
// the key or a known value is missing) or 0 (PAL).
int get_tv_system();
