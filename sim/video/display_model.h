// The panel as the viewer sees it: composes the windows that "/dev/gdma0"
// keeps, plane 0 first and each plane's windows in creation order, from the
// surface memory they name, over an opaque black background, and writes the
// result as a PNG file on request.
//
// The OSD fetches a pixel of 2 or 4 bytes as one word in the CPU's order,
// least significant byte first: what the CPU stores as a word shows as that
// colour, and so does what the (big-endian) 2D engine drew with a
// byte-reversed colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Board;

class DisplayModel {
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    void attach(Board& board);
    void set_panel(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // The panel as opaque 0xFFRRGGBB pixels, row by row.
    std::vector<uint32_t> compose() const;
    // One composed pixel.
    uint32_t pixel(int x, int y) const;
    // Writes the composed panel as an 8-bit RGB PNG file; false on failure.
    bool write_png(const std::string& host_path) const;

private:
    Board* board_ = nullptr;
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
};

DisplayModel& display_model();

}  // namespace sim
