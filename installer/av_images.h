// Video firmware and package font: taken out of the package and the video
// firmware loaded, so that the progress screen can run.
#pragma once

#include <cstddef>

// Extracts "video_firmware.install.bin" and "uEGBK.mbf" from the package
// and loads the video firmware; `dir` receives the folder holding the font.
// 0, or -22 when a file is missing or the load fails.
int extract_av_images(char* dir, size_t dir_size, const char* package, const char* url);
