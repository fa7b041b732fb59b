// What an HDMI source sends (any bytes): clock count, timing, polarity,
// interlace, HDMI or DVI, deep colour, AV mute, the AVI indirect registers,
// the vendor-specific infoframe's 3D structure and its audio (N, CTS,
// channel status, errors), with the receiver's 3D settings. The receiver
// detects it, derives its 3D timing, dumps its status, checks it as shown
// and runs the audio state machine.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "sim/video/hdmi_rx.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word()
    {
        const uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    sim::Board::get().reset();
    Input in{data, size};
    sim::HdmiSource s;
    s.clock = uint16_t(in.word() & 0xfff);
    s.h_total = in.word();
    s.v_total = in.word();
    s.h_active = in.word();
    s.v_active = in.word();
    s.h_start = in.word();
    s.v_start = in.word();
    const uint8_t flags = in.byte();
    s.interlaced = (flags & 1) != 0;
    s.hdmi = (flags & 2) != 0;
    s.av_mute = (flags & 4) != 0;
    s.vsif = (flags & 8) != 0;
    s.h_positive = (flags & 16) != 0;
    s.v_positive = (flags & 32) != 0;
    s.depth_code = in.byte();
    s.colour_space = in.byte();
    s.video_format = in.byte();
    s.structure = in.byte();
    s.pixel_clock_hz = uint32_t(uint64_t(s.clock) * 27000000 / 256);

    HdmiRxState& rx = hdmi_rx();
    rx.state.store(0);
    rx.b = 0;
    rx.tx = HDMI_TIMING_INFO{};
    rx.tx.fmt3d = HDMI3D_NONE;
    rx.gen = HDMI_TIMING_INFO{};
    rx.policy_3d = in.byte() % 3;
    const uint8_t settings = in.byte();
    rx.off_3d = settings & 1;
    rx.force_3d = (settings >> 1) & 1;
    rx.to_2d = (settings >> 2) & 1;
    rx.left_eye = (settings >> 3) & 1;
    rx.ptg_on = (settings >> 4) & 1;
    rx.buffers_3d = (settings >> 5) & 1;
    rx.force_fmt = in.byte();
    rx.ptg_pattern = in.byte();
    rx.il_started = false;
    HDMI_STATUS.store(0);
    for (uint8_t& b : s.avi)
        b = in.byte();
    const uint8_t audio = in.byte();
    s.audio = (audio & 1) != 0;
    s.lpcm = (audio & 2) == 0;
    s.audio_errors = uint8_t(audio & 0xe);
    s.cs_code = uint8_t(audio >> 4);
    s.audio_n = uint32_t(in.word()) | uint32_t(in.byte() & 0xf) << 16;
    s.audio_cts = uint32_t(in.word()) | uint32_t(in.byte() & 0xf) << 16;
    sim::hdmi_rx_model().set_source(s);

    Hdmi_PhyControl(0, nullptr);
    Hdmi_PhyHoldIdlePatch(1);
    for (int i = 0; i < 6; ++i)
        Hdmi_PhyTick();
    if (drvif_Hdmi_DetectMode() == 252) {
        drvif_Hdmi_OnlineCheck();
        drvif_Hdmi_DetectMode();
    }
    Hdmi_Get3DFormat(4);
    Hdmi_ReadAFD();
    HDMI_TIMING_INFO gen = {};
    Hdmi_Set3DTiming(&rx.tx, &gen);
    Hdmi_DumpStatus();
    Hdmi_SetAudioState(0);
    for (int i = 0; i < 5; ++i)
        Hdmi_AudioFsm();
    return 0;
}
