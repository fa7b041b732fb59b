// An EDID as the application hands it to a port (any bytes, any length):
// loaded into an internal EDID memory and into the external switch.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "sim/video/hdmi_rx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    sim::Board::get().reset();
    sim::hdmi_rx_model().attach_switch();
    // The reader is given the bytes alone: no slack after them.
    const std::vector<uint8_t> edid(data, data + size);
    const uint8_t* bytes = edid.empty() ? nullptr : edid.data();
    const uint32_t length = uint32_t(size);
    Hdmi_EdidWrite(1, bytes, length);
    Hdmi_ExtMuxInit(0);
    Hdmi_ExtMuxEdidLoad(0, bytes, length);
    return 0;
}
