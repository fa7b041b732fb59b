// A small program stream of this recorder's hard-disk form, made byte by
// byte: each VOBU is a navigation pack and one video pack holding a
// sequence header with its extension, a GOP header with a running time
// code, an I and a P picture (625/50, 720x576, 16:9 unless asked otherwise,
// PTS from 90000). The last VOBU's packet ends with a sequence end code
// unless asked otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vr_synth {

constexpr int kPack = 2048;
constexpr int kFramesPerVobu = 2;
constexpr uint32_t kFirstPts = 90000;
constexpr uint32_t kFrameTicks = 3600;

inline void pack_header(uint8_t* p)
{
    const uint8_t h[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    memcpy(p, h, sizeof h);
}

// The navigation pack of the hard disk (PCI length 980, first byte 0x00) or
// of other discs (2004, 0x50).
inline void nav_pack(uint8_t* p, bool hdd = true)
{
    memset(p, 0xFF, kPack);
    pack_header(p);
    const uint8_t sys[24] = {0, 0, 1, 0xBB, 0, 18, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                             0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    memcpy(p + 14, sys, sizeof sys);
    const uint8_t pci[7] = {0, 0, 1, 0xBF, uint8_t(hdd ? 0x03 : 0x07), 0xD4, uint8_t(hdd ? 0x00 : 0x50)};
    memcpy(p + 38, pci, sizeof pci);
}

inline void put_pts(uint8_t* p, uint32_t pts)
{
    p[0] = uint8_t(0x21 | ((pts >> 29) & 0x0E));
    p[1] = uint8_t(pts >> 22);
    p[2] = uint8_t(((pts >> 14) & 0xFE) | 1);
    p[3] = uint8_t(pts >> 7);
    p[4] = uint8_t(((pts << 1) & 0xFE) | 1);
}

// GOP time code of `frames` frames at 25 per second.
inline void put_time_code(uint8_t* p, uint32_t frames)
{
    const uint32_t h = frames / (25 * 3600) % 24, m = frames / (25 * 60) % 60, s = frames / 25 % 60, f = frames % 25;
    p[0] = uint8_t(h << 2 | m >> 4);
    p[1] = uint8_t((m & 0xF) << 4 | 1 << 3 | s >> 3);
    p[2] = uint8_t((s & 7) << 5 | f >> 1);
    p[3] = uint8_t((f & 1) << 7 | 1 << 6);
}

// Sequence header aspect codes: 4:3 and 16:9.
constexpr uint8_t kAspect4x3 = 2;
constexpr uint8_t kAspect16x9 = 3;

inline void video_pack(uint8_t* p, int vobu, bool sequence_end, uint8_t aspect = kAspect16x9)
{
    memset(p, 0xFF, kPack);
    pack_header(p);
    uint8_t* pes = p + 14;
    const int length = kPack - 14 - 6;
    const uint8_t head[9] = {0, 0, 1, 0xE0, uint8_t(length >> 8), uint8_t(length), 0x81, 0x80, 5};
    memcpy(pes, head, sizeof head);
    put_pts(pes + 9, kFirstPts + uint32_t(vobu * kFramesPerVobu) * kFrameTicks);
    uint8_t* es = pes + 14;
    const uint8_t seq[22] = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x00,
                             0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
    memcpy(es, seq, sizeof seq);
    es[7] = uint8_t(aspect << 4 | (seq[7] & 0x0F));
    es += sizeof seq;
    const uint8_t gop[4] = {0, 0, 1, 0xB8};
    memcpy(es, gop, 4);
    put_time_code(es + 4, uint32_t(vobu * kFramesPerVobu));
    es += 8;
    const uint8_t pic_i[8] = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};   // temporal ref 0, I
    const uint8_t pic_p[8] = {0, 0, 1, 0x00, 0x00, 0x57, 0xFF, 0xF8};   // temporal ref 1, P
    memcpy(es, pic_i, 8);
    memcpy(es + 8, pic_p, 8);
    es += 16;
    if (sequence_end) {
        const uint8_t end[4] = {0, 0, 1, 0xB7};
        memcpy(p + kPack - 4, end, 4);
    }
}

// `vobus` VOBUs of two sectors each; VOBU v's aspect code is aspects[v]
// (the last one given for the rest, 16:9 when none is).
inline std::string stream(int vobus, bool complete = true, bool hdd = true, const std::vector<uint8_t>& aspects = {})
{
    std::string out(size_t(vobus) * 2 * kPack, '\0');
    for (int v = 0; v < vobus; ++v) {
        auto* at = reinterpret_cast<uint8_t*>(&out[size_t(v) * 2 * kPack]);
        nav_pack(at, hdd);
        const uint8_t aspect = aspects.empty() ? kAspect16x9 : aspects[std::min(size_t(v), aspects.size() - 1)];
        video_pack(at + kPack, v, complete && v == vobus - 1, aspect);
    }
    return out;
}

}  // namespace vr_synth
