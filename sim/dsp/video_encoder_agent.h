// The video DSP's encoder agent (type 22) as the recording tests need it.
// It finds the rings the system handed to its instance with procedure 30 in
// the peer's message log, each ring's role in word 3 of its header (0
// stream, 2 message, 3 VBI); writes coded pictures into the stream ring and
// 128-byte big-endian messages into the message ring through the DSP side
// of each ring (a message never straddles the ring's end); and rings the
// doorbell of program 300 the system expects for each message.
//
// `pump` plays the recording calls the system made since the last pump:
// STARTRECORD (2140) starts a recording (type-0 message, procedure 3; PTS
// and DTS count from the 90 kHz counter, in 33 bits as MPEG stamps wrap),
// or resumes a held one at the next picture that opens a VOBU (type-5
// message and procedure 7 ahead of that picture); PAUSERECORD (2150) holds
// at once, or with 1 at the next picture that opens a VOBU; STOPRECORD
// (2160) ends the stream (type-3 message, procedure 1). A held encoder
// drops the pictures it is handed, and its stamps run on with the frames.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/dsp/rpc_dsp.h"

namespace sim {

class VideoEncoderAgent {
public:
    static constexpr size_t kMessageBytes = 128;

    struct Picture {
        std::vector<uint8_t> data;
        uint8_t type = 1;        // 1 I, 2 P, 3 B
        bool opensVobu = false;  // an I picture at a VOBU start: byte 37 = 1
        uint32_t display = 0;    // display index (the coding index is counted)
        uint8_t fields = 2;
    };

    explicit VideoEncoderAgent(DspPeer& peer) : peer_(peer) {}

    // Takes the last rings handed to `instance`; false without a stream or
    // a message ring.
    bool bind(int32_t instance);
    uint32_t stream_header() const { return stream_; }
    uint32_t message_header() const { return message_; }
    uint32_t vbi_header() const { return vbi_; }

    // General information of the type-0 message.
    struct GeneralInfo {
        uint8_t source = 1;
        uint8_t encoderType = 0;
        uint8_t tvSystem = 0;
        uint8_t rcMode = 1;
        uint32_t hRes = 0;
        uint32_t stdSize = 0;
        uint32_t stdFullness = 0;
        uint32_t bitRate = 6000000;
        uint8_t M = 3;
        uint8_t N = 15;
        uint8_t gopsPerVobu = 1;
    };
    void set_general_info(const GeneralInfo& info) { general_ = info; }
    // Ticks between pictures (3003 at 29.97 fps, 3600 at 25 fps).
    void set_picture_duration(uint32_t ticks) { step_ = ticks; }

    // Plays the recording calls; the doorbells' answers, in order.
    std::vector<uint32_t> pump();

    // The picture, its type-1 message and procedure 4 (the picture that
    // resumes a held recording: the type-5 message and procedure 7 first);
    // nothing while held (the picture is dropped, its frame passes) or when
    // the picture or its messages do not fit.
    std::optional<uint32_t> picture(const Picture& p);
    bool held() const { return held_; }
    // The 90 kHz count the recording started at: the first picture's DTS.
    uint64_t start_time() const { return base_; }
    uint32_t next_picture_number() const { return pictureNumber_; }
    // Frames since the start: the pictures coded and those dropped.
    uint32_t frames() const { return frames_; }
    void set_picture_number(uint32_t next) { pictureNumber_ = next; }

    // Scripted messages: input status (type 2, procedure 6), transcoding
    // finished (type 4, procedure 4), the auto pause (procedure 10).
    std::optional<uint32_t> input_status(uint32_t format, uint32_t noSignal, uint32_t wss);
    std::optional<uint32_t> transcode_stop();
    std::optional<uint32_t> auto_pause(bool isFinish);

    // Writes one message; false when the ring has no room.
    bool write_message(const uint8_t (&slot)[kMessageBytes]);
    // Procedure `procedure` {instance}; the system's status, if it replied.
    std::optional<uint32_t> call(uint32_t procedure);

private:
    std::optional<uint32_t> send(uint32_t procedure, const RpcBytes& payload);
    std::optional<uint32_t> start();
    void resume();
    bool write_pause(uint64_t resumedPts, uint64_t resumedDts);
    std::optional<uint32_t> stop();

    DspPeer& peer_;
    int32_t instance_ = -1;
    uint32_t stream_ = 0;
    uint32_t message_ = 0;
    uint32_t vbi_ = 0;
    size_t seen_ = 0;  // recording calls already played
    GeneralInfo general_;
    uint32_t step_ = 3003;
    uint64_t base_ = 0;
    uint32_t frames_ = 0;  // frames since the start: pictures coded or dropped
    uint32_t pictureNumber_ = 0;
    bool recording_ = false;
    bool pauseAtVobu_ = false;
    bool held_ = false;
    bool resuming_ = false;  // held until the next picture that opens a VOBU
    uint64_t lastPts_ = 0;
    uint64_t lastDts_ = 0;
};

}  // namespace sim
