// The board's sysfs files as the kernel publishes them: a pin-table entry
// (its text is the pin descriptor) loaded and used by the pin manager, the
// panel parameter block read at panel start-up, and the system parameters'
// key=value text. The first byte picks the file (and an entry's name).
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz/fuzz_support.h"
#include "installer/system_params.h"
#include "platform/panel/panel_driver.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pcb_mgr.h"

namespace {

const std::string& board_root()
{
    static const std::string root = [] {
        const std::string r = fuzz::scratch(true);
        mkdir((r + "/sys").c_str(), 0755);
        mkdir((r + "/sys/velmora_boards").c_str(), 0755);
        mkdir((r + "/sys/velmora_boards/pcb_enum").c_str(), 0755);
        return r;
    }();
    return root;
}

void pin_entry(const fuzz::Input& in)
{
    static const char* const kNames[] = {"PIN_BACKLIGHT", "BREXTON_OPEN_CELL_PANEL", "PIN_KEY_ADC", "PWM_DIMMING"};
    const std::string dir = board_root() + "/sys/velmora_boards/pcb_enum/";
    const std::string name = kNames[(in.select >> 2) & 3];
    if (!fuzz::write_file(dir + name, in.data, in.size))
        return;
    pcbMgr_Init();
    PCB_PIN_DESC desc = 0;
    if (pcbMgr(name.c_str(), &desc) == 0) {
        pcbMgr_DumpPin(desc);
        pcbMgr_InitPin(desc);
        pcbMgr_GetPin(desc);
        pcbMgr_SetPin(desc, 1);
        pcbMgr_SetPwmDuty(desc, 128);
    }
    pcbMgr_GetByIndex(0, &desc);
    pcbMgr_DumpAll();
    unlink((dir + name).c_str());
}

void panel_block(const fuzz::Input& in)
{
    if (!fuzz::write_file(board_root() + "/sys/velmora_boards/panel_parameter", in.data, in.size))
        return;
    memset(&default_panel_parameter, 0, sizeof default_panel_parameter);
    panel_init_1st();
    Panel_SetParameter(in.data, in.size);
    Panel_GetPixelClock();
    Panel_GetVTotal();
    Panel_GetWidth();
    Panel_GetHeight();
    Panel_SetParameter(nullptr, 0);
}

void system_parameters(const fuzz::Input& in)
{
    if (fuzz::write_file(board_root() + "/sys/velmora_boards/system_parameters", in.data, in.size))
        get_tv_system();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    board_root();
    fuzz::Input in = fuzz::split(data, size);
    switch (in.select % 3) {
    case 0: pin_entry(in); break;
    case 1: panel_block(in); break;
    default: system_parameters(in); break;
    }
    return 0;
}
