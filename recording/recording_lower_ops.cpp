// What the recording and decoding filters fill in for the layers below them
// at start-up: the audio codec numbers of the platform services' audio
// utility.
#include "platform/upper_ops.h"
#include "recording/audio_codec.h"

LAYER_OPS_FILLER(recording_fillLowerOps)
{
    g_platformRecordingOps.fill({
        .mediaSubtypeToAudioCodec = MediaSubtypeToAudioCodec,
    });
}
