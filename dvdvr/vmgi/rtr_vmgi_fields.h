// Bit fields of the packed management records as the model reads them.
#pragma once

#include <cstdint>
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"

namespace vmgi {

// The model's VRO file types (TruncateVroFile, WriteVroFile...).
constexpr uint8_t kVroMovie = 0;
constexpr uint8_t kVroStill = 1;

// Cell entries: the cell type in the top three bits of the second byte.
constexpr uint8_t kCellTypeMask = 0xE0;
constexpr uint8_t kCellTypeMovie = 0x00;
constexpr uint8_t kCellTypeStill = 0x20;

// VOBU_ENT's 16-bit word (bytes 1 and 2): bits 0-9 the size in sectors,
// bits 10-15 the playback time in fields.
constexpr uint16_t kVobuSizeMask = 0x03FF;
constexpr int kVobuFieldsShift = 10;

inline int VobuSectors(const VOBU_ENT& e)
{
    return e.i16VOBU_INF & kVobuSizeMask;
}

// Playback time in fields.
inline int VobuFields(const VOBU_ENT& e)
{
    return e.i16VOBU_INF >> kVobuFieldsShift;
}

// Playback time in frames: two fields a frame.
inline int VobuFrames(const VOBU_ENT& e)
{
    return (e.i16VOBU_INF >> kVobuFieldsShift) / 2;
}

// Stream information: the TV system in bits 12-13 of the video attributes.
constexpr int kTvSystemShift = 12;
constexpr uint16_t kTvSystemMask = 0x3;
constexpr uint8_t kTv625 = 1;
// Frame durations in 90 kHz ticks.
constexpr int kTicks625 = 3600;
constexpr int kTicks525 = 3003;

inline uint8_t TvSystem(uint16_t videoAttributes)
{
    return static_cast<uint8_t>(videoAttributes >> kTvSystemShift & kTvSystemMask);
}

// The aspect ratio in bits 10-11 of the video attributes: 0 4:3, 1 16:9.
constexpr int kAspectAttrShift = 10;
constexpr uint16_t kAspectAttrMask = 0x3;
constexpr uint8_t kAspect4x3 = 0;
constexpr uint8_t kAspect16x9 = 1;

inline uint16_t WithAspect(uint16_t videoAttributes, uint8_t aspect)
{
    return static_cast<uint16_t>((videoAttributes & ~(kAspectAttrMask << kAspectAttrShift)) |
                                 (aspect & kAspectAttrMask) << kAspectAttrShift);
}

// A sequence header's aspect code: the high nibble of its byte 7 (counted
// from its start code).
constexpr int kSeqAspectAt = 7;
constexpr int kSeqAspectShift = 4;

// Candidate marks of the stream-information clean-up: a record whose mark
// stays unused goes.
constexpr uint8_t kUnused = 1;
constexpr uint8_t kUsed = 0;

// Still entries: the type of S_VOB_ENT, and the body: byte 0 bit 0
// sub-picture, byte 1 the picture size, a 16-bit audio part size (types 1
// and 3) or additional-audio group (type 2) at byte 2, the entry of that
// group at byte 4 (type 2) or the duration in fields there (types 1 and 3).
enum StillType : uint8_t { kStillVideo = 0, kStillAudio = 1, kStillAudioRef = 2, kStillAudioBoth = 3 };
constexpr uint8_t kBodySubpicture = 0x01;
constexpr int kBodyPicture = 1;
constexpr int kBodyAudio = 2;
constexpr int kBodyAudioEntry = 4;
constexpr int kBodyFields = 4;

// 16- and 32-bit fields of a packed record, read and written in place.
inline uint16_t Get16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline void Put16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, sizeof v);
}

inline uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

inline const uint8_t* Body(const S_VOB_ENT& e)
{
    return dvrIfoPtr<uint8_t>(e.pS_VOB_ENT_DATA);
}

inline bool HasAudioPart(uint8_t type)
{
    return type == kStillAudio || type == kStillAudioBoth;
}

// The sectors an entry's stored sizes give: its picture byte, plus its audio
// part where it has one.
inline int StoredSectors(const S_VOB_ENT& e)
{
    const uint8_t* body = Body(e);
    return body[kBodyPicture] + (HasAudioPart(e.byS_VOB_ENT_TY) ? Get16(body + kBodyAudio) : 0);
}

// The PTM a representative picture's 6-byte position holds.
inline uint32_t PtmOf(const uint8_t position[6])
{
    uint32_t ptm;
    memcpy(&ptm, position, sizeof ptm);
    return ptm;
}

// A representative picture's cell number that names no picture.
constexpr uint16_t kNoRepPicture = 0xFFFF;

}  // namespace vmgi

// Failure line of the model: "[rtr_vmgi:line]name() failed ...".
void VmgiReportFailure(int line, const char* name);
#define VMGI_FAILED() VmgiReportFailure(__LINE__, __func__)
