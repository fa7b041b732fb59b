// IF demodulator channel set-up and scan.
#pragma once

#include <cstdint>

// The 20-bit NCO word of an IF in 100 Hz units, against the 54 MHz sampling
// clock; an IF above 27 MHz is folded to 54 MHz - IF.
uint32_t drvif_ifd_if_to_nco(uint32_t ifFreq);
