// Fonts of the text tests, at the paths their Debian packages install them:
// fonts-dejavu-core, fonts-wqy-microhei, fonts-terminus-otb.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace textfonts {

inline const char* const kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline const char* const kBitmap = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

inline bool Present(const char* path) { return access(path, R_OK) == 0; }

}  // namespace textfonts

#define REQUIRE_FONT(path) ASSERT_TRUE(textfonts::Present(path)) << "font package missing: " << (path)
