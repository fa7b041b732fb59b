// The HDMI receiver of the simulated board, with a source that tests set:
// TMDS clock count, timing, polarity, interlace, HDMI or DVI, deep colour,
// AV mute, the AVI indirect registers and the vendor-specific infoframe's
// 3D structure.
//
// - PHY clock counter 0xb800da0c: bits 31:20 the source's clock count and
//   bit 0 (done) with a source; bit 16 the CK calibration done. The clock
//   detector 0xb8061f04 bit 0 reads valid with a source while 0xb8061f00
//   bit 0 enables it. Z0 (0xb800da40 bit 1) and lane (0xb800da1c/2c/3c bit
//   28) calibration read done; the lanes' bits 3:0 give the equaliser
//   samples set for them in turn, the last one sticking.
// - MAC: 0xb800d014 bits 7:3 are write-1-to-clear and come back once per
//   frame of board time with a source (bit 3 the V sync). The interlace
//   probe 0xb800d0bc bit 6, once set, is cleared by a progressive source's
//   next V sync; bits 19:18 read the AVI colour space. 0xb800d040 bits 3:0
//   read the deep-colour code, 0xb800d080 bit 0 HDMI and bit 6 AV mute.
//   0xb800d08c reads the indirect register that 0xb800d088 selects. With
//   the vendor-specific type 0x81 in 0xb800d0b0 bits 23:16, 0xb800d084 bit 7
//   (write 1 to clear) rises one frame after a clear when the source sends
//   the infoframe, 0xb800d0ec bits 10:8 read 2 for a 3D source and
//   0xb800d0f0 bits 7:4 the 3D structure. With audio, 0xb800d084 bit 6
//   (write 1 to clear) reads set again at once (packets come many times a
//   line) while 0xb800d0b0 selects
//   the audio sample (bits 15:8 = 2) or clock regeneration (bits 23:16 = 1)
//   packet; the N/CTS capture (0xb800d0c0 bits 1:0, 0xb800d0e4 bits 1:0)
//   reads done, 0xb800d0c4 / 0xb800d0c8 CTS and N, 0xb800d0e8 the
//   channel-status code; 0xb800d080 bit 4 reads non-linear PCM.
// - On-line measure 0xb8005900 (bits 1:0 run mode, bit 0 busy): a one-shot
//   start reads busy for the set number of polls, then latches the source's
//   timing into 0xb8005930 (11:0 V total - 1, 27:16 V active), 0xb8005938
//   (15:3 H total, 31:19 H active), 0xb800593c (V start) and its polarity
//   into 0xb800595c bits 9:8 (bit 13 without a source; write 1s to clear);
//   continuous mode keeps busy set and the results current.
// - EDID memories n = 0..3 (block 0xb8061a00 + 0x100 n): a write of
//   block + 0x24 stores the byte at the index in block + 0x20. A watched
//   hot-plug pin (GPIO output) that rises makes the source read the EDID
//   that memory serves (control block + 0x0c bit 0 set) and keep the copy.
// - The external switch chip on I2C bus 0: registers at 0x4A, a 256-byte
//   EDID at 0x4B, each written as {address, byte}; NACKs through the bus
//   model's transfer failures.
// - The analogue front end follows the source (measure block 3, auto-fit),
//   and the capture channels' status 0xb8022214 / 0xb8022248 read ready
//   (bits 9:8) with the set bounce bits (2:0).
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class RegisterFile;
class I2cRegisterChip;

struct HdmiSource {
    uint16_t clock = 0;  // TMDS clock count (27 MHz / 256 units)
    uint16_t h_total = 0, v_total = 0, h_active = 0, v_active = 0, h_start = 0, v_start = 0;
    uint32_t pixel_clock_hz = 0;
    bool h_positive = true, v_positive = true;
    bool interlaced = false;
    bool hdmi = true;
    uint8_t depth_code = 4;   // MAC deep-colour code (4 8 bit .. 7 16 bit)
    bool av_mute = false;
    uint8_t colour_space = 0;  // AVI bits 19:18 of 0xb800d0bc
    uint8_t avi[256] = {};     // indirect registers
    bool vsif = false;         // sends the vendor-specific infoframe
    uint8_t video_format = 0;  // its HDMI video format (2 = 3D)
    uint8_t structure = 0;     // its 3D structure
    // Audio: sample and clock regeneration packets, N and CTS, the
    // channel-status sampling-frequency code, linear PCM or not, and the
    // PLL-unlock / FIFO error bits (MAC status bits 3:1) that keep coming
    // back while set.
    bool audio = false;
    uint32_t audio_n = 0, audio_cts = 0;
    uint8_t cs_code = 0;
    bool lpcm = true;
    uint8_t audio_errors = 0;
};

// CEA-861 timings.
HdmiSource hdmi_1080p60();
HdmiSource hdmi_720p60();
HdmiSource hdmi_480p();
HdmiSource hdmi_576p();
HdmiSource hdmi_1080i();
HdmiSource hdmi_1080p_frame_packed();
HdmiSource hdmi_1080i_frame_packed();

class HdmiRx {
public:
    void attach(RegisterFile& regs);

    void set_source(const HdmiSource& s);
    void remove_source();
    const HdmiSource& source() const { return src_; }
    bool has_source() const { return present_; }
    // Changes of a running source.
    void set_clock(uint16_t clock) { src_.clock = clock; }
    void set_av_mute(bool on) { src_.av_mute = on; }

    // Reads of the one-shot busy bit before it clears.
    void set_measure_polls(int reads) { measure_polls_ = reads; }
    // Equaliser samples of channel 0 R, 1 G, 2 B.
    void set_eq_samples(int channel, std::vector<uint8_t> samples);
    void set_bounce(uint8_t bits);

    // EDID memory n as loaded.
    const std::array<uint8_t, 256>& edid_memory(int n) const { return edid_[n & 3]; }
    // The source watches GPIO pin `pin`: when it rises, it reads memory n.
    void watch_hotplug(int pin, int n);
    // What the source read at its last hot plug; empty before any.
    const std::vector<uint8_t>& source_edid() const { return source_edid_; }
    // The switch chip: its register file (0x4A) and EDID (0x4B), attached to
    // I2C bus 0 of the board.
    struct Switch {
        std::shared_ptr<I2cRegisterChip> regs, edid;
    };
    static constexpr uint16_t kSwitchRegs = 0x4A, kSwitchEdid = 0x4B;
    Switch attach_switch();

private:
    uint64_t frame() const;
    void latch_measure(RegisterFile& regs);
    void show_capture_status(RegisterFile& regs);

    HdmiSource src_;
    bool present_ = false;
    uint64_t sync_cleared_ = 0;   // frame of the last clear of 0xb800d014
    uint64_t probe_set_ = 0;      // frame the interlace probe was set
    bool probe_ = false;
    uint64_t packet_cleared_ = 0;
    int measure_polls_ = 0;
    int measure_left_ = 0;
    std::vector<uint8_t> eq_[3];
    size_t eq_next_[3] = {};
    uint8_t bounce_ = 0;
    std::array<uint8_t, 256> edid_[4] = {};
    std::vector<uint8_t> source_edid_;
    RegisterFile* regs_ = nullptr;
};

HdmiRx& hdmi_rx_model();

}  // namespace sim
