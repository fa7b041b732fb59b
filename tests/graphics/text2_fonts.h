// Fonts of the text drawing tests beyond text_fonts.h: Thai (fonts-thai-tlwg-ttf),
// Devanagari (fonts-lohit-deva), a monospaced Latin face, and ".mbf" files
// made with the build's mkmbf.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tests/graphics/text_fonts.h"

namespace textfonts {

inline const char* const kThai = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
inline const char* const kDevanagari = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
inline const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Builds `out` from `font` with mkmbf; true on success.
inline bool MakeMbf(const char* font, const std::string& out)
{
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string dir(exe, n > 0 ? static_cast<size_t>(n) : 0);
    dir = dir.substr(0, dir.rfind('/'));   // <build>/tests
    const std::string cmd = "'" + dir + "/../sim/tools/mkmbf/mkmbf' '" + font + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace textfonts
