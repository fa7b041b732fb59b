#include "sim/video/panel_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "sim/board/board.h"
#include "sim/video/display_model.h"
#include "sim/video/gdma_device.h"

namespace sim {

namespace {

constexpr useconds_t kTickUs = 20000;  // host time between looks at the board clock
constexpr uint64_t kSecondNs = 1000000000;

void write_at_exit() { panel_picture().end_run(); }

// "x.png" and 5 give "x-dot5.png"; a path without ".png" gets the tail.
std::string dot_path(const std::string& path, unsigned n)
{
    const std::string tail = "-dot" + std::to_string(n) + ".png";
    const size_t ext = path.size() >= 4 ? path.size() - 4 : std::string::npos;
    if (ext != std::string::npos && path.compare(ext, 4, ".png") == 0)
        return path.substr(0, ext) + tail;
    return path + tail;
}

// "1 2,6" gives {1, 2, 6}; anything but digits separates.
std::set<unsigned> dot_list(const char* text)
{
    std::set<unsigned> dots;
    for (const char* p = text; p != nullptr && *p != '\0';) {
        char* end = nullptr;
        unsigned long n = strtoul(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        if (n != 0)
            dots.insert(unsigned(n));
        p = end;
    }
    return dots;
}

}  // namespace

PanelPicture& panel_picture()
{
    static PanelPicture* picture = new PanelPicture();  // the ticker may outlive static destruction
    return *picture;
}

void PanelPicture::attach(Board& board)
{
    const char* path = getenv(kPanelPngVariable);
    const char* every = getenv(kPanelPngEveryVariable);
    const char* dot = getenv(kPanelPngDotVariable);
    {
        std::lock_guard<std::mutex> g(lock_);
        board_ = &board;
        host_path_ = path != nullptr && path[0] != '\0' ? board.host_path(path) : std::string();
        every_ = !host_path_.empty() && every != nullptr && strcmp(every, "1") == 0;
        ended_ = false;
        warned_ = false;
        last_second_ = board.clock().uptime_ns() / kSecondNs;
        dots_ = 0;
        dots_wanted_ = !host_path_.empty() ? dot_list(dot) : std::set<unsigned>();
    }
    board.uart().on_byte(!dots_wanted_.empty() ? std::function<void(char)>([this](char c) { uart_byte(c); })
                                               : nullptr);
    if (host_path().empty())
        return;
    // The models the picture is made from live until after the exit handler.
    gdma();
    display_model();
    static bool exit_handler = atexit(write_at_exit) == 0;
    (void)exit_handler;
    // The watchdog's board reset ends the process without exit handlers.
    board.watchdog().before_reset([this] { end_run(); });
    if (every_second())
        start_ticker();
}

std::string PanelPicture::host_path() const
{
    std::lock_guard<std::mutex> g(lock_);
    return host_path_;
}

bool PanelPicture::every_second() const
{
    std::lock_guard<std::mutex> g(lock_);
    return every_;
}

bool PanelPicture::write()
{
    std::lock_guard<std::mutex> g(lock_);
    return write_locked();
}

void PanelPicture::end_run()
{
    std::lock_guard<std::mutex> g(lock_);
    if (ended_)
        return;
    ended_ = true;
    write_locked();
}

bool PanelPicture::write_locked() { return write_to(host_path_); }

bool PanelPicture::write_to(const std::string& path)
{
    if (path.empty() || board_ == nullptr || !gdma().shown())
        return false;
    const std::string part = path + ".part";
    if (display_model().write_png(part) && rename(part.c_str(), path.c_str()) == 0)
        return true;
    const int error = errno;
    unlink(part.c_str());
    if (!warned_)
        fprintf(stderr, "[board] panel picture: can not write %s: %s\n", path.c_str(), strerror(error));
    warned_ = true;
    return false;
}

// Runs on the thread that writes the UART, so the picture is the panel as
// that thread left it.
void PanelPicture::uart_byte(char c)
{
    if (c != '.')
        return;
    std::lock_guard<std::mutex> g(lock_);
    if (dots_wanted_.count(++dots_) != 0)
        write_to(sim::dot_path(host_path_, dots_));
}

void PanelPicture::start_ticker()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ticker_)
            return;
        ticker_ = true;
    }
    std::thread([this] {
        for (;;) {
            usleep(kTickUs);
            tick();
        }
    }).detach();
}

uint64_t PanelPicture::looks() const
{
    std::lock_guard<std::mutex> g(lock_);
    return looks_;
}

// One look at the board clock: a picture when a new second has begun.
void PanelPicture::tick()
{
    std::lock_guard<std::mutex> g(lock_);
    ++looks_;
    if (ended_ || !every_ || board_ == nullptr)
        return;
    const uint64_t second = board_->clock().uptime_ns() / kSecondNs;
    if (second == last_second_)
        return;
    last_second_ = second;
    write_locked();
}

static ModelRegistration reg([](Board& b) { panel_picture().attach(b); });

}  // namespace sim
