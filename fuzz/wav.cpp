// WAV clips of the audio utility: the RIFF reader (chunks, sizes, the
// format and data chunks) and, for a clip it accepts, the clip's hand-over
// to the simulated audio DSP with the remote calls running.
#include "fuzz/fuzz_support.h"
#include "platform/audio_util.h"
#include "sim/dsp/rpc_dsp.h"
#include "sim/dsp/rpc_rings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    fuzz::rpc_proxy_once();
    static const std::string path = fuzz::scratch() + "/clip.wav";
    if (!fuzz::write_file(path, data, size))
        return 0;
    AudioUtil_PlayWavClip(path.c_str());
    // The peers' and rings' logs would grow with every clip.
    sim::audio_dsp().reset();
    sim::RpcRings::get().reset_all();
    return 0;
}
