// The analogue video decoder front end as the scaler asks about it.
#pragma once

#include <cstdint>

// Stores the decoder front end's ATV-scan flag.
void VDC_SetTvScanActive(uint8_t flag);
