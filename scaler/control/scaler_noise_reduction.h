// Noise reduction of a display by DNR level, the picture items applied at
// display on, and the main picture's capture or memory stop around a signal
// change.
#pragma once

#include <cstdint>

// The DNR levels of the application: 0-3 pick a row of its DNR level table,
// anything above is automatic (row 1, with the auto-motion-adaptive flags by
// source type).
constexpr uint8_t SCALER_DNR_AUTO = 4;

// Applies a DNR level to the display's source: the five noise-reduction
// strengths (row plus the VIP offsets, limited), the MPEG NR level and the
// auto-MA flags; an automatic level on a TV source makes the TV handler's
// next noise adaptation set up afresh. Nothing without a registered DNR level table.
void Scaler_SetDNR(uint8_t display, uint8_t level);
// The display's picture settings at display on: brightness and contrast,
// saturation and hue, sharpness, colour temperature, DNR, colour block B.
void Scaler_ApplyPictureItems(uint8_t display);
// 1 stops, 0 resumes the main picture's capture or memory path.
void Scaler_MainMemoryCtrl(uint8_t stop);
