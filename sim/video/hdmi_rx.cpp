/*
 * Hooks register reads and writes so that a driver sees the HDMI input described by one source
 * record. Read values are computed at the moment of the read from that record and the present
 * flag, and events that recur with the video are timed by comparing the current frame number with
 * the frame of the last clear. Setting or removing the source also updates the analogue front end
 * and the capture status. Attaching has to come first, because it wipes the model's state before
 * it installs the hooks.
 */
#include "sim/video/hdmi_rx.h"

#include "sim/video/analog_frontend.h"
#include "sim/board/board.h"
#include "sim/video/frame_ticker.h"
#include "sim/board/gpio_model.h"
#include "sim/board/i2c_bus.h"
#include "sim/video/scaler_model.h"

namespace sim {

namespace {

constexpr uint32_t kClockCounter = 0xb800da0c, kDetectEnable = 0xb8061f00, kDetectValid = 0xb8061f04;
constexpr uint32_t kZ0 = 0xb800da40;
constexpr uint32_t kLaneStatus[3] = {0xb800da1c, 0xb800da2c, 0xb800da3c};
constexpr uint32_t kTmdsStatus = 0xb800d014, kDepth = 0xb800d040, kMacStatus = 0xb800d080;
constexpr uint32_t kPacketStatus = 0xb800d084, kMacIndex = 0xb800d088, kMacData = 0xb800d08c;
constexpr uint32_t kPacketSelect = 0xb800d0b0, kMacVideo = 0xb800d0bc;
constexpr uint32_t kPacketFormat = 0xb800d0ec, kPacketWord = 0xb800d0f0;
constexpr uint32_t kOnms = 0xb8005900, kOnmsStatus = 0xb800595c;
constexpr uint32_t kOnmsV = 0xb8005930, kOnmsH = 0xb8005938, kOnmsVStart = 0xb800593c;
constexpr uint32_t kAcrStart = 0xb800d0c0, kAcrCts = 0xb800d0c4, kAcrN = 0xb800d0c8;
constexpr uint32_t kCsDone = 0xb800d0e4, kCsCode = 0xb800d0e8;
constexpr uint32_t kAudioPacket = 1u << 6;
constexpr uint32_t kEdidBlock = 0xb8061a00, kEdidStride = 0x100;
constexpr uint32_t kEdidControl = 0x0c, kEdidAddr = 0x20, kEdidData = 0x24;
constexpr uint32_t kSyncEvents = 0xf8;  // bits 7:3
constexpr uint32_t kProbe = 1u << 6;
constexpr uint32_t kPacketReceived = 1u << 7;

// Masked bits survive unless a 1 is written to them, and the other bits take the written value.
// With mask 0xf8, old 0xf8 and value 0x08 the result is 0xf0.
uint32_t w1c(uint32_t old, uint32_t value, uint32_t bits) { return (old & bits & ~value) | (value & ~bits); }

// The clock count is in units of 27 MHz / 256, so 148.5 MHz gives 5.5 * 256 = 1408.
HdmiSource cea(uint16_t clock, uint16_t ht, uint16_t vt, uint16_t ha, uint16_t va, uint16_t hs, uint16_t vs,
               uint32_t pclk, bool interlaced = false)
{
    HdmiSource s;
    s.clock = clock;
    s.h_total = ht;
    s.v_total = vt;
    s.h_active = ha;
    s.v_active = va;
    s.h_start = hs;
    s.v_start = vs;
    s.pixel_clock_hz = pclk;
    s.interlaced = interlaced;
    return s;
}

}  // namespace

// Interlaced timings give one field's lines.
HdmiSource hdmi_1080p60() { return cea(1408, 2200, 1125, 1920, 1080, 192, 41, 148500000); }
HdmiSource hdmi_720p60() { return cea(704, 1650, 750, 1280, 720, 260, 25, 74250000); }
HdmiSource hdmi_480p() { return cea(256, 858, 525, 720, 480, 122, 36, 27000000); }
HdmiSource hdmi_576p() { return cea(256, 864, 625, 720, 576, 132, 44, 27000000); }
HdmiSource hdmi_1080i() { return cea(704, 2200, 562, 1920, 540, 192, 20, 74250000, true); }
HdmiSource hdmi_1080p_frame_packed()
{
    // Both eyes' pictures share one tall frame: 1080 + 45 + 1080 = 2205 active lines, in twice the
    // 1125-line total.
    HdmiSource s = cea(1408, 2750, 2250, 1920, 2205, 192, 41, 148500000);
    s.vsif = true;
    s.video_format = 2;
    s.structure = 0;
    return s;
}
HdmiSource hdmi_1080i_frame_packed()
{
    // Four 540-line fields and the gaps between them make 2228 lines. The interlaced flag stays
    // false, so the total of 2250 reaches the front end undoubled.
    HdmiSource s = cea(1408, 2200, 2250, 1920, 2228, 192, 20, 148500000);
    s.vsif = true;
    s.video_format = 2;
    s.structure = 0;
    return s;
}

uint64_t HdmiRx::frame() const { return frame_ticker().poll(); }

void HdmiRx::set_source(const HdmiSource& s)
{
    src_ = s;
    present_ = true;
    InputTiming t;
    t.h_total = s.h_total;
    // The front end gets the lines of a whole frame, while the source holds those of one field:
    // 562 * 2 + 1 = 1125. The active height is still passed per field.
    t.v_total = uint16_t(s.interlaced ? s.v_total * 2 + 1 : s.v_total);
    t.pixel_clock_hz = s.pixel_clock_hz;
    t.h_positive = s.h_positive;
    t.v_positive = s.v_positive;
    t.h_active = s.h_active;
    t.v_active = s.v_active;
    t.h_start = s.h_start;
    t.v_start = s.v_start;
    t.interlaced = s.interlaced;
    analog_frontend().set_input(t);
    // Before attach() there are no registers to update.
    if (regs_ != nullptr)
        show_capture_status(*regs_);
}

void HdmiRx::remove_source()
{
    present_ = false;
    src_ = HdmiSource{};
    analog_frontend().remove_input();
    if (regs_ != nullptr)
        show_capture_status(*regs_);
}

// The channel must be 0 to 2. Replay restarts at the first sample of the new list.
void HdmiRx::set_eq_samples(int channel, std::vector<uint8_t> samples)
{
    eq_[channel] = std::move(samples);
    eq_next_[channel] = 0;
}

void HdmiRx::set_bounce(uint8_t bits)
{
    bounce_ = bits & 7;
    if (regs_ != nullptr)
        show_capture_status(*regs_);
}

void HdmiRx::show_capture_status(RegisterFile& regs)
{
    for (uint32_t addr : {kVgipStatusMain, kVgipStatusSub}) {
        // Clears the ready bits 9:8 and the bounce bits 2:0 first, so that removing the source or
        // lowering the bounce leaves no stale bits. With a source and bounce 5 the low bits become
        // 0x305.
        uint32_t v = regs.peek(addr) & ~0x307u;
        if (present_)
            v |= 0x300u | bounce_;
        regs.poke(addr, v);
    }
}

// Without a source only the status bit 13 is raised and the earlier results stay. With 1080p60 the
// vertical word becomes 1124 | 1080 << 16 = 0x04380464 and the horizontal word 0x3c0044c0. A later
// latch with a source doesn't lower bit 13; that takes a write of 1 to it.
void HdmiRx::latch_measure(RegisterFile& regs)
{
    if (!present_) {
        regs.poke(kOnmsStatus, regs.peek(kOnmsStatus) | (1u << 13));
        return;
    }
    regs.poke(kOnmsV, (uint32_t(src_.v_total - 1) & 0xfff) | (uint32_t(src_.v_active) & 0xfff) << 16);
    regs.poke(kOnmsH, (uint32_t(src_.h_total) & 0x1fff) << 3 | (uint32_t(src_.h_active) & 0x1fff) << 19);
    regs.poke(kOnmsVStart, src_.v_start & 0xfffu);
    const uint32_t pol = (src_.v_positive ? 2u : 0u) | (src_.h_positive ? 1u : 0u);
    regs.poke(kOnmsStatus, (regs.peek(kOnmsStatus) & ~0x300u) | pol << 8);
}

void HdmiRx::attach(RegisterFile& regs)
{
    *this = HdmiRx{};
    // The hooks below capture this reference and the model's address, so both objects must outlive
    // them.
    regs_ = &regs;

    regs.on_read(kClockCounter, [this](uint32_t, uint32_t stored) {
        // Keeps stored bits 19:1 and rebuilds the rest. With 0 stored, a count of 1408 (0x580)
        // reads as 0x58010001; a zero count leaves the done bit clear.
        uint32_t v = (stored & 0xffffe) | (1u << 16);
        if (present_ && src_.clock != 0)
            v |= uint32_t(src_.clock & 0xfff) << 20 | 1u;
        return v;
    });
    regs.on_read(kDetectValid, [this, &regs](uint32_t, uint32_t stored) {
        const bool on = (regs.peek(kDetectEnable) & 1u) != 0 && present_ && src_.clock != 0;
        return (stored & ~1u) | (on ? 1u : 0u);
    });
    regs.on_read(kZ0, [](uint32_t, uint32_t stored) { return stored | 2u; });
    for (int ch = 0; ch < 3; ++ch)
        regs.on_read(kLaneStatus[ch], [this, ch](uint32_t, uint32_t stored) {
            uint32_t level = 0;
            if (!eq_[ch].empty()) {
                // Each read moves on one sample until the last one, so {3, 5} reads 3, 5, 5. An
                // empty list reads level 0.
                level = eq_[ch][eq_next_[ch]];
                if (eq_next_[ch] + 1 < eq_[ch].size())
                    ++eq_next_[ch];
            }
            return (stored & ~0xfu) | (1u << 28) | (level & 0xf);
        });

    regs.on_read(kTmdsStatus, [this](uint32_t, uint32_t stored) {
        // Strictly later than the clear: within the same frame the events stay away, so a driver
        // that clears and polls waits for the next frame.
        if (present_ && frame() > sync_cleared_)
            stored |= kSyncEvents;
        return stored;
    });
    regs.on_write(kTmdsStatus, [this](uint32_t, uint32_t old, uint32_t value) {
        // One timestamp serves all five event bits, so clearing one restarts the frame wait for
        // the others too.
        if ((value & kSyncEvents) != 0)
            sync_cleared_ = frame();
        return w1c(old, value, kSyncEvents);
    });
    regs.on_read(kMacVideo, [this, &regs](uint32_t, uint32_t stored) {
        // The probe is settled lazily, on the first read in a later frame than the one it was set
        // in. An interlaced source leaves it set, which is how the driver tells the two apart.
        if (probe_ && present_ && !src_.interlaced && frame() > probe_set_) {
            probe_ = false;
            stored &= ~kProbe;
            // The cleared bit has to reach the register as well, because the write hook looks for
            // a 0 to 1 change to start the next probe.
            regs.poke(kMacVideo, stored);
        }
        return (stored & ~(3u << 18)) | uint32_t(present_ ? src_.colour_space & 3 : 0) << 18;
    });
    regs.on_write(kMacVideo, [this](uint32_t, uint32_t old, uint32_t value) {
        // Writing the bit again while it is still set doesn't restart the wait.
        if ((value & kProbe) != 0 && (old & kProbe) == 0) {
            probe_ = true;
            probe_set_ = frame();
        }
        if ((value & kProbe) == 0)
            probe_ = false;
        return value;
    });
    regs.on_read(kDepth, [this](uint32_t, uint32_t stored) {
        return (stored & ~0xfu) | (present_ ? src_.depth_code & 0xfu : 0u);
    });
    regs.on_read(kMacStatus, [this](uint32_t, uint32_t stored) {
        stored &= ~0x51u;
        if (present_)
            stored |= (src_.hdmi ? 1u : 0u) | (src_.av_mute ? 0x40u : 0u) | (src_.audio && !src_.lpcm ? 0x10u : 0u) |
                      (src_.audio_errors & 0xeu);
        return stored;
    });
    // Bits 6, 4 and 0 are kept out of storage because the read hook derives them from the source.
    // The remaining bits are write-1-to-clear, but error bits 3:1 return on the next read while
    // the source still has them.
    regs.on_write(kMacStatus, [](uint32_t, uint32_t old, uint32_t value) { return w1c(old, value, ~0x51u) & ~0x51u; });
    regs.on_read(kMacData, [this, &regs](uint32_t, uint32_t) {
        return uint32_t(present_ ? src_.avi[regs.peek(kMacIndex) & 0xff] : 0);
    });
    auto vsif_selected = [&regs] { return ((regs.peek(kPacketSelect) >> 16) & 0xff) == 0x81; };
    auto audio_selected = [&regs] {
        const uint32_t select = regs.peek(kPacketSelect);
        return ((select >> 8) & 0xff) == 2 || ((select >> 16) & 0xff) == 1;
    };
    // The two packet bits differ in timing: the infoframe bit waits for a frame after its clear,
    // while the audio bit is set again on the very next read. Both need the matching packet type
    // selected at the time of the read.
    regs.on_read(kPacketStatus, [this, vsif_selected, audio_selected](uint32_t, uint32_t stored) {
        if (present_ && src_.vsif && vsif_selected() && frame() > packet_cleared_)
            stored |= kPacketReceived;
        if (present_ && src_.audio && audio_selected())
            stored |= kAudioPacket;
        return stored;
    });
    regs.on_write(kPacketStatus, [this](uint32_t, uint32_t old, uint32_t value) {
        if ((value & kPacketReceived) != 0)
            packet_cleared_ = frame();
        return w1c(old, value, kPacketReceived | kAudioPacket | 0x20u);
    });
    auto audio_on = [this] { return present_ && src_.audio; };
    // The two capture handshakes have opposite sense: this one is finished when its bits read 0,
    // the channel-status one when its bits read 1. Without audio the start bits stay as stored, so
    // a started capture doesn't complete.
    regs.on_read(kAcrStart, [audio_on](uint32_t, uint32_t stored) { return audio_on() ? stored & ~3u : stored; });
    regs.on_read(kCsDone, [audio_on](uint32_t, uint32_t stored) { return audio_on() ? stored | 3u : stored & ~3u; });
    regs.on_read(kAcrCts, [this, audio_on](uint32_t, uint32_t) { return audio_on() ? src_.audio_cts : 0u; });
    regs.on_read(kAcrN, [this, audio_on](uint32_t, uint32_t) { return audio_on() ? src_.audio_n : 0u; });
    regs.on_read(kCsCode, [this, audio_on](uint32_t, uint32_t) { return audio_on() ? src_.cs_code & 0xfu : 0u; });
    regs.on_read(kPacketFormat, [this, vsif_selected](uint32_t, uint32_t stored) {
        if (!present_ || !src_.vsif || !vsif_selected())
            return stored;
        return (stored & ~0x700u) | uint32_t(src_.video_format & 7) << 8;
    });
    regs.on_read(kPacketWord, [this, vsif_selected](uint32_t, uint32_t stored) {
        if (!present_ || !src_.vsif || !vsif_selected())
            return stored;
        return (stored & ~0xf0u) | uint32_t(src_.structure & 0xf) << 4;
    });

    regs.on_write(kOnms, [this, &regs](uint32_t, uint32_t old, uint32_t value) {
        const uint32_t mode = value & 3, before = old & 3;
        // Only entering one-shot mode loads the poll count; rewriting mode 1 during a measurement
        // doesn't extend it.
        if (mode == 1 && before != 1)
            measure_left_ = measure_polls_;
        if (mode == 3)
            latch_measure(regs);
        return value;
    });
    regs.on_read(kOnms, [this, &regs](uint32_t, uint32_t stored) {
        const uint32_t mode = stored & 3;
        if (mode == 3) {
            latch_measure(regs);
            // Results are refreshed on every read in continuous mode. Without a source bit 0 drops
            // in the returned value only, so the stored mode stays 3 and measuring resumes when a
            // source appears.
            return present_ ? stored : stored & ~1u;
        }
        if (mode == 1) {
            // With a poll count of 2, two reads return busy and the third latches the results and
            // returns mode 0. A count of 0 finishes on the first read.
            if (measure_left_ > 0) {
                --measure_left_;
                return stored;
            }
            latch_measure(regs);
            stored &= ~3u;
            // Storing mode 0 makes the next write of mode 1 count as a new start.
            regs.poke(kOnms, stored);
        }
        return stored;
    });
    regs.on_write(kOnmsStatus, [](uint32_t, uint32_t old, uint32_t value) { return old & ~value; });
    for (int n = 0; n < 4; ++n) {
        const uint32_t block = kEdidBlock + kEdidStride * uint32_t(n);
        regs.on_write(block + kEdidData, [this, &regs, n, block](uint32_t, uint32_t, uint32_t value) {
            // The index is taken from the address register at the moment of the data write and
            // isn't advanced here.
            edid_[n][regs.peek(block + kEdidAddr) & 0xff] = uint8_t(value);
            return value;
        });
    }
}

// Needs attach() first, as it uses the stored register file. Pin 37, for example, is bit 5 of the
// second output word.
void HdmiRx::watch_hotplug(int pin, int n)
{
    RegisterFile& regs = *regs_;
    const uint32_t addr = kGpioOut + 4 * uint32_t(pin / 32), bit = 1u << (pin % 32);
    const uint32_t control = kEdidBlock + kEdidStride * uint32_t(n & 3) + kEdidControl;
    regs.on_write(addr, [this, &regs, bit, control, n](uint32_t, uint32_t old, uint32_t value) {
        // Only a rising edge with the memory enabled takes a copy. Later EDID writes don't change
        // that copy, and a rise with the memory disabled keeps the previous one.
        if ((value & bit) != 0 && (old & bit) == 0 && (regs.peek(control) & 1u) != 0)
            source_edid_.assign(edid_[n & 3].begin(), edid_[n & 3].end());
        return value;
    });
}

HdmiRx::Switch HdmiRx::attach_switch()
{
    I2cBuses& i2c = Board::get().i2c();
    return Switch{i2c.attach(0, kSwitchRegs, std::make_shared<I2cRegisterChip>()),
                  i2c.attach(0, kSwitchEdid, std::make_shared<I2cRegisterChip>())};
}

HdmiRx& hdmi_rx_model()
{
    // Never deleted, so the address held by the register hooks stays valid until the process ends.
    static HdmiRx* model = new HdmiRx();
    return *model;
}

static ModelRegistration reg([](Board& b) { hdmi_rx_model().attach(b.regs()); });

}  // namespace sim
