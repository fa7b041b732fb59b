// The composed panel as a picture file while the board runs. Two
// environment variables, read at start and at every board reset:
//   BOARD_PANEL_PNG=<board path>   the PNG file (resolved under the board
//                                  root) written when the process ends: at
//                                  exit and at the watchdog's board reset;
//   BOARD_PANEL_PNG_EVERY=1        also once a second of board time while
//                                  the run goes on, to the same file;
//   BOARD_PANEL_PNG_DOT=<N>...     also when the Nth '.' of the progress
//                                  reaches the UART, for each N of the list
//                                  (blanks or commas between), to the same
//                                  path with "-dot<N>" before its ".png".
// Nothing is written while no OSD window has been shown. Each write
// replaces the file whole: the picture is written beside it, then renamed,
// so that a viewer never reads half a picture.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace sim {

class Board;

constexpr const char* kPanelPngVariable = "BOARD_PANEL_PNG";
constexpr const char* kPanelPngEveryVariable = "BOARD_PANEL_PNG_EVERY";
constexpr const char* kPanelPngDotVariable = "BOARD_PANEL_PNG_DOT";

class PanelPicture {
public:
    void attach(Board& board);

    // The host path the picture goes to; empty when none is asked for.
    std::string host_path() const;
    bool every_second() const;
    // The looks the ticker has taken at the board clock, each one done.
    uint64_t looks() const;

    // Writes the picture now. false when none is asked for, no window has
    // been shown yet, or the file cannot be written (said once on stderr).
    bool write();
    // The last picture of the run: written once, then no more.
    void end_run();

private:
    bool write_locked();
    bool write_to(const std::string& path);
    void start_ticker();
    void tick();
    void uart_byte(char c);

    Board* board_ = nullptr;
    mutable std::mutex lock_;
    std::string host_path_;
    bool every_ = false;
    bool ticker_ = false;
    bool ended_ = false;
    bool warned_ = false;
    uint64_t last_second_ = 0;
    uint64_t looks_ = 0;
    std::set<unsigned> dots_wanted_;  // the progress dots that get a picture
    unsigned dots_ = 0;
};

PanelPicture& panel_picture();

}  // namespace sim
