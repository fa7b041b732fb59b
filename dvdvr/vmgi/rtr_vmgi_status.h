// Stream attribute status of the cell being played, as the playback
// application reads it: the video format, the audio streams and whether
// sub-pictures exist, translated from the cell's stream information into
// plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// Coding types of the status records.
constexpr int32_t VR_VIDEO_CODING_MPEG1 = 0x73;
constexpr int32_t VR_VIDEO_CODING_MPEG2 = 0x55;
constexpr int32_t VR_SPIC_CODING = 0x7a;
constexpr int32_t VR_AUDIO_SAMPLE_RATE = 48000;
constexpr int VR_AUDIO_STREAM_RECORDS = 16;
constexpr int VR_SPIC_AREA_BYTES = 768;

struct VR_VIDEO_STATUS {
    int32_t nStreamNs;
    int32_t nCurStream;
    int32_t nCodingType;
    int32_t nTvSystem;       // 0 525/60, 1 625/50
    int32_t nAspectX;
    int32_t nAspectY;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nUnset_32;
    int32_t nZero_36;
    uint8_t byLine21Field1;
    uint8_t byLine21Field2;
    uint8_t abOne[2];
    int32_t nUnset_44[4];
    int32_t nZero_60;
};
static_assert(sizeof(VR_VIDEO_STATUS) == 64);
static_assert(offsetof(VR_VIDEO_STATUS, byLine21Field1) == 40);
static_assert(offsetof(VR_VIDEO_STATUS, nZero_60) == 60);

struct VR_AUDIO_STREAM {
    int32_t nCodingType;
    int32_t nZero[2];
    int32_t nBitRate;        // bits per second
    int32_t nSampleRate;
    int32_t nChannels;
    int32_t nUnset[4];
};
static_assert(sizeof(VR_AUDIO_STREAM) == 40);

struct VR_AUDIO_STATUS {
    int32_t nStreamNs;
    int32_t nCurStream;
    VR_AUDIO_STREAM aStream[VR_AUDIO_STREAM_RECORDS];
};
static_assert(sizeof(VR_AUDIO_STATUS) == 8 + 640);

struct VR_SPIC_STATUS {
    int32_t nStreamNs;
    int32_t nCurStream;
    uint8_t abStream[VR_SPIC_AREA_BYTES];   // first stream: coding type, two words 0
    uint8_t abTrail[2];                     // 0, 1
};
static_assert(offsetof(VR_SPIC_STATUS, abTrail) == 776);
