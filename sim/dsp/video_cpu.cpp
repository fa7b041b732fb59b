/*
 * Follows the video CPU from hold to firmware start, driven by hooks on register writes. Clearing
 * a run bit in either main control register leads to Held from any other state, setting them all
 * again leads to Waiting, and a non-zero mailbox then ends in Started or BadImage. attach() comes
 * first, since it resets the state and installs the hooks. The state is guarded by lock_, which is
 * released before the DSP is silenced or attached.
 */
#include "sim/dsp/video_cpu.h"

#include <cstdlib>
#include <cstring>

#include "sim/board/board.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"

namespace sim {

namespace {

constexpr uint32_t kCtrl100 = 0xb8000100, kCtrl104 = 0xb8000104, kCtrl110 = 0xb8000110, kCtrl114 = 0xb8000114;
constexpr uint32_t kRun100 = 0x7e, kRun104 = 0x7fe807;
constexpr uint32_t kRpcInt524 = 0xb801b524, kRpcInt528 = 0xb801b528;
constexpr uint32_t kMailbox = 0xdc;
constexpr unsigned long kCommand19 = 0x20006b13;

uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // a signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

ModelRegistration g_video_cpu_model([](Board&) { video_cpu().attach(); });

}  // namespace

VideoCpu& video_cpu()
{
    static VideoCpu cpu;
    return cpu;
}

// Payload {1, 2, 3} gives the 8 magic bytes without their terminating zero, then 00 00 00 03, 00
// 00 00 06 and the payload, 19 bytes in all. The sum wraps at 32 bits, as it does in
// look_at_mailbox().
std::vector<uint8_t> make_video_firmware(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> image(kVideoFwMagic, kVideoFwMagic + 8);
    uint32_t sum = 0;
    for (uint8_t b : payload)
        sum += b;
    for (uint32_t v : {uint32_t(payload.size()), sum})
        for (int shift = 24; shift >= 0; shift -= 8)
            image.push_back(uint8_t(v >> shift));
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

void VideoCpu::attach()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        state_ = State::Running;
        entry_ = 0;
        error_.clear();
        writes_.clear();
        require_boot_ = false;
    }
    RegisterFile& regs = Board::get().regs();
    // The run bits start set to match State::Running. From zeros, the first write to one register
    // would count as a hold because the other still lacks its bits.
    regs.poke(kCtrl100, kRun100);
    regs.poke(kCtrl104, kRun104);
    regs.poke(kCtrl110, 0x3a);
    regs.poke(kCtrl114, kRun104 | 0xf0000);
    for (uint32_t addr : {kCtrl100, kCtrl104, kCtrl110, kCtrl114})
        regs.on_write(addr, [this](uint32_t a, uint32_t, uint32_t v) {
            on_control_write(a, v);
            return v;
        });
    for (uint32_t addr : {kRpcInt524, kRpcInt528})
        regs.on_write(addr, [this](uint32_t, uint32_t, uint32_t v) {
            look_at_mailbox();
            return v;
        });
    const char* env = getenv("OMBRELT_VIDEO_BOOT");
    if (env != nullptr && strcmp(env, "1") == 0)
        require_boot(true);
}

void VideoCpu::require_boot(bool on)
{
    bool silence;
    {
        std::lock_guard<std::mutex> g(lock_);
        require_boot_ = on;
        // Running counts as not started, so after a reset the DSP stays silent until a full hold,
        // release and image check.
        silence = on && state_ != State::Started;
    }
    if (silence)
        silence_dsp();
    else
        video_dsp().attach();
}

bool VideoCpu::boot_required() const
{
    std::lock_guard<std::mutex> g(lock_);
    return require_boot_;
}

void VideoCpu::silence_dsp()
{
    for (int ring : {4, 5})
        rpc_ring(ring).set_listener([](const RpcBytes&) {});
}

void VideoCpu::on_control_write(uint32_t addr, uint32_t value)
{
    RegisterFile& regs = Board::get().regs();
    size_t commands = 0;
    for (unsigned long code : Board::get().auth().request_codes())
        commands += code == kCommand19;
    // The register being written is judged by its new value, the other by what it holds. One
    // missing bit is a hold: 0x7c in 0xb8000100 fails the 0x7e test.
    uint32_t r100 = addr == kCtrl100 ? value : regs.peek(kCtrl100);
    uint32_t r104 = addr == kCtrl104 ? value : regs.peek(kCtrl104);
    bool run = (r100 & kRun100) == kRun100 && (r104 & kRun104) == kRun104;
    bool release = false, hold = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        writes_.push_back({addr, value, commands});
        if (!run && state_ != State::Held) {
            state_ = State::Held;
            hold = true;
        } else if (run && state_ == State::Held) {
            state_ = State::Waiting;
            release = true;
        }
    }
    // boot_required() takes lock_ itself and std::mutex is not recursive, so this has to follow
    // the locked block.
    if (hold && boot_required())
        silence_dsp();
    if (release)
        look_at_mailbox();
}

void VideoCpu::look_at_mailbox()
{
    PhysMem& mem = Board::get().mem();
    std::unique_lock<std::mutex> g(lock_);
    if (state_ != State::Waiting)
        return;
    const uint8_t* box = mem.at(kMailbox, 4);
    uint32_t entry = box != nullptr ? be32(box) : 0;
    if (entry == 0)
        return;  // the boot code keeps waiting
    entry_ = entry;
    // Drops the top three address bits, so 0x80100000 and 0xa0100000 both lead to physical
    // 0x00100000.
    uint32_t phys = entry & 0x1fffffffu;
    const uint8_t* head = mem.at(phys, kVideoFwHeaderSize);
    if (head == nullptr || memcmp(head, kVideoFwMagic, 8) != 0) {
        state_ = State::BadImage;
        error_ = "no firmware header at the entry address";
        return;
    }
    uint32_t size = be32(head + 8), sum = be32(head + 12);
    const uint8_t* payload = mem.at(phys + kVideoFwHeaderSize, size);
    uint32_t got = 0;
    for (uint32_t i = 0; payload != nullptr && i < size; ++i)
        got += payload[i];
    if (payload == nullptr || got != sum) {
        state_ = State::BadImage;
        error_ = "firmware payload does not match its header";
        return;
    }
    // Set before the unlock, so a second look at the mailbox returns early instead of starting the
    // firmware twice.
    state_ = State::Started;
    g.unlock();
    video_dsp().attach();
}

VideoCpu::State VideoCpu::state() const
{
    std::lock_guard<std::mutex> g(lock_);
    return state_;
}

uint32_t VideoCpu::entry() const
{
    std::lock_guard<std::mutex> g(lock_);
    return entry_;
}

std::string VideoCpu::error() const
{
    std::lock_guard<std::mutex> g(lock_);
    return error_;
}

std::vector<VideoCtrlWrite> VideoCpu::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

}  // namespace sim
