// Picture size and position of the main source in user levels: the sizes in
// percent and the position bytes of its screen-mode record, the size presets
// the zoom processing applies after a set-up, the HDMI full-scan switch and
// the restore of the initial position.
#pragma once

#include <cstdint>

// Size of the main source from a level: zoomed to (200 - H, 200 - V) after
// damping; the size is stored only when the zoom is applied.
void Scaler_SetHSize(uint8_t level);
void Scaler_SetVSize(uint8_t level);
// The level of the stored H / V size (the centre level for a zero step or
// without a record).
uint8_t Scaler_GetHSizeLevel();
uint8_t Scaler_GetVSizeLevel();
// The preset base sizes of a source index's type: 0.
int Scaler_GetDefaultSize(uint8_t index, int* h, int* v);
// With the ratio-change flag set, clears it and gives an HDMI or YPbPr
// source's sizes at the default levels, undamped: 1; otherwise 0.
int Scaler_CheckSizeRatioChange(float* h, float* v);
// The sizes the zoom applies after a set-up: 1, or 0 (nothing written)
// while the extra buffer is not usable.
int Scaler_GetExtraBufferZoom(float* h, float* v);
// Full scan of an HDMI source on (1) or back to the saved sizes and
// positions; nothing in frame sync.
void Scaler_SetHdmiFullScan(uint8_t on);
// After a set-up: full scan for an HDMI source set to it (0), 1 for an
// HDMI source that is not; 0 for other sources.
int Scaler_CheckHdmiZoomPosition();
// Keeps the settings' size levels as the record's sizes.
void Scaler_SaveZoomPosition();
// Size levels back to 5 and no zoom (not for ratio type 14).
void Scaler_ResetMediaSize();
// The initial position levels of a source, and its record's position bytes
// (nothing but the line when keep is non-zero).
void SrMediaTable_SetPositionInitialValue(uint8_t keep, uint8_t hLevel, uint8_t vLevel, uint8_t index);
// Position of the main source from a level.
void Scaler_SetVPosition(uint8_t level);
void Scaler_SetHPosition(uint8_t level);
// Restores the initial position after a set-up.
void Scaler_ApplyPositionOnZoom();
