// The scaler memory manager: the scaler's memory region and its slots.
#pragma once

#include <cstdint>

// Writes the scaler memory block's start to 0xb8027258 and 0xb8027264 and
// its end minus 512 to 0xb802725c and 0xb8027268; prints "fail to get
// memory information" while the block is unknown.
void drvif_memory_set_capture_bounds();
// Reports the slots that still hold a block, frees the scaler memory region
// when one is held and resets the memory bounds; returns the bounds' end.
uint32_t drvif_memory_report_leaks();
// The display frame-buffer read settings take effect at the next frame
// (the memory double-buffer apply).
void drvif_memory_apply_display_dbuffer();
