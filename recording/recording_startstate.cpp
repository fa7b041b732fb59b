// Start state of the recording filters: the media subtypes map to the audio
// DSP's codec numbers.
#include <cstdio>
#include <cstdlib>

#include "recording/CAudioEncoderFilter.h"
#include "recording/audio_codec.h"

namespace {

struct CodecRow {
    int subtype;
    int codec;
};

const CodecRow kAudioCodecs[] = {
    {14, 3},  {15, 3},  {163, 3}, {18, 1},  {23, 1},  {136, 1}, {137, 1}, {20, 9},   {164, 9},
    {21, 2},  {165, 2}, {24, 4},  {167, 4}, {25, 11}, {168, 11}, {28, 10}, {166, 10}, {30, 8},
    {31, 6},  {38, 6},  {32, 16}, {33, 7},  {34, 5},  {35, 12}, {37, 13}, {145, 20}, {149, 21},
    {150, 22}, {151, 23}, {152, 24}, {153, 25}, {201, 42},
};

}  // namespace

int MediaSubtypeToAudioCodecId(int subtype)
{
    for (const CodecRow& row : kAudioCodecs)
        if (row.subtype == subtype)
            return row.codec;
    return 0;
}

