// The video CPU of the simulated board: its system control registers, the
// boot code that waits on the mailbox at physical 0xdc, and the check the
// simulated firmware makes on its image before it runs.
//
// The CPU runs while 0xb8000100 holds bits 0x7e and 0xb8000104 bits
// 0x7fe807. Released after a hold, its boot code takes the entry address
// from the mailbox (stored big-endian) and starts the firmware found there
// when the image begins with the package builder's header:
//   "OMBVFW01", big-endian u32 payload size, big-endian u32 byte sum of the
//   payload, then the payload.
// The mailbox is looked at on the release and when the system sets up the
// RPC interrupt registers (0xb801b524, 0xb801b528) afterwards.
//
// With require_boot on, the video DSP stays silent on its rings until the
// firmware has started, as a board with a bad image would. It is off by
// default (other tests talk to the DSP at once); the environment variable
// OMBRELT_VIDEO_BOOT=1 turns it on at every board reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr char kVideoFwMagic[9] = "OMBVFW01";
constexpr uint32_t kVideoFwHeaderSize = 16;

// One write of the system to a video system control register, with the
// number of platform-driver command-19 requests seen before it.
struct VideoCtrlWrite {
    uint32_t addr;
    uint32_t value;
    size_t command19_before;
};

class VideoCpu {
public:
    enum class State { Running, Held, Waiting, Started, BadImage };

    void attach();  // run-state register values, hooks
    void require_boot(bool on);
    bool boot_required() const;

    State state() const;
    uint32_t entry() const;     // entry address taken from the mailbox
    std::string error() const;  // why the firmware did not start
    std::vector<VideoCtrlWrite> writes() const;

private:
    void on_control_write(uint32_t addr, uint32_t value);
    void look_at_mailbox();
    void silence_dsp();

    mutable std::mutex lock_;
    State state_ = State::Running;
    uint32_t entry_ = 0;
    std::string error_;
    std::vector<VideoCtrlWrite> writes_;
    bool require_boot_ = false;
};

VideoCpu& video_cpu();

// The firmware image the package builder makes around `payload`.
std::vector<uint8_t> make_video_firmware(const std::vector<uint8_t>& payload);

}  // namespace sim
