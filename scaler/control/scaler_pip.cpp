// Multi-picture information as the application and the installer set it.
#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_disp_info.h"

// The type is kept twice, its low 8 bits in the PIP information and its low 16 bits in the sub
// display's input information; the getters narrow what they read back to a byte.
int Scaler_SetPipInfo(uint32_t type, uint32_t value, uint8_t extra)
{
    Scaler_PipSetInfo(SLR_PIP_TYPE, type & 0xff);
    Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_PIP_MODE, uint16_t(type));
    Scaler_PipSetInfo(SLR_PIP_VALUE, value & 0xff);
    Scaler_PipSetInfo(SLR_PIP_FIELD3, extra);
    return 1;
}

uint8_t Scaler_GetPipValue() { return uint8_t(Scaler_PipGetInfo(SLR_PIP_VALUE)); }
uint8_t Scaler_GetPipType() { return uint8_t(Scaler_PipGetInfo(SLR_PIP_TYPE)); }
