// Coded streams made by ffmpeg for the recording tests: MPEG-2 pictures
// cut out of an elementary stream, audio frames cut out of AC-3, MP2 and
// 16-bit big-endian PCM, and the output of a command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/command_output.h"

namespace recording_test {

struct CodedPicture {
    std::vector<uint8_t> bytes;  // with the headers before it
    uint8_t type = 0;            // 1 I, 2 P, 3 B
    uint32_t temporalReference = 0;
    bool opensGop = false;
};

// Splits an elementary stream into pictures, each carrying the sequence
// and GOP headers before it, so that the pieces concatenate to the file.
inline std::vector<CodedPicture> SplitPictures(const std::vector<uint8_t>& es)
{
    std::vector<CodedPicture> out;
    size_t start = 0;
    int previous = -1;
    bool gop = false;
    CodedPicture current;
    bool havePicture = false;
    for (size_t i = 0; i + 5 < es.size(); ++i) {
        // A start code's third byte is 1: a byte above 1 there rules out
        // this position and the next two.
        if (es[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
            continue;
        int code = es[i + 3];
        bool header = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (header && previous >= 0x01 && previous <= 0xAF && havePicture) {
            current.bytes.assign(es.begin() + long(start), es.begin() + long(i));
            out.push_back(std::move(current));
            current = CodedPicture{};
            havePicture = false;
            start = i;
        }
        if (code == 0xB8)
            gop = true;
        if (code == 0x00) {
            current.temporalReference = uint32_t(es[i + 4]) << 2 | es[i + 5] >> 6;
            current.type = uint8_t((es[i + 5] >> 3) & 7);
            current.opensGop = gop;
            gop = false;
            havePicture = true;
        }
        previous = code;
        i += 3;
    }
    if (havePicture) {
        current.bytes.assign(es.begin() + long(start), es.end());
        out.push_back(std::move(current));
    }
    return out;
}

using test_command::Probe;

// Splits an AC-3 (type 21) or MPEG audio layer II (type 17) stream into its
// frames, or 16-bit stereo PCM (type 19) into frames of 320 bytes (1/600 s).
inline std::vector<std::vector<uint8_t>> SplitAudioFrames(const std::vector<uint8_t>& es, uint32_t type)
{
    static const uint32_t kAc3Rates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640};
    static const uint32_t kMp2Rates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const uint32_t kMpegRates[3] = {44100, 48000, 32000};
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    while (at + 5 < es.size()) {
        size_t size = 0;
        if (type == 19) {
            size = 320;
        } else if (type == 21) {
            if (es[at] != 0x0B || es[at + 1] != 0x77 || (es[at + 4] & 0x3F) / 2 >= 19)
                break;
            size = kAc3Rates[(es[at + 4] & 0x3F) / 2] * 4;  // 48 kHz
        } else {
            if (es[at] != 0xFF || (es[at + 1] & 0xE0) != 0xE0 || (es[at + 2] >> 4) == 0 || (es[at + 2] >> 4) == 15 ||
                ((es[at + 2] >> 2) & 3) == 3)
                break;
            uint32_t rate = kMp2Rates[es[at + 2] >> 4] * 1000;
            size = 144 * rate / kMpegRates[(es[at + 2] >> 2) & 3] + ((es[at + 2] >> 1) & 1);
        }
        if (size == 0 || at + size > es.size())
            break;
        out.emplace_back(es.begin() + long(at), es.begin() + long(at + size));
        at += size;
    }
    return out;
}

}  // namespace recording_test
