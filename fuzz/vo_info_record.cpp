// The video firmware's VO information record as the VO source handler meets
// it: the input is the 84-byte slot of command 18 (21 big-endian words,
// shorter inputs padded with zeros), turned into host order and decoded into
// the current display, then printed.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/display/scaler_disp_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    uint8_t bytes[sizeof(ScalerVoInfo)] = {};
    if (size > 0)
        memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    ScalerVoInfo info;
    Scaler_VoInfoFromBytes(bytes, &info);
    Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, 0);
    const int good = Scaler_DecodeVoInfo(info);
    Scaler_PrintVoInfo(info);
    const bool known = info.mode <= 10 && info.chroma_fmt <= 1;
    if ((good == 1) != known)
        abort();  // a record accepted with an unknown mode or chroma format, or refused without
    const uint32_t id = Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR);
    if (info.mode <= 10 && (id < 88 || id > 97))
        abort();  // a VO mode outside the VO mode ids
    return 0;
}
