// The frame buffers of both displays in the scaler memory region: the
// capture (write) side that fills them after the scale-down, and the display
// (read) side that feeds the display pipeline from them at the panel's
// timing. Sizes are in 64-bit words unless named bytes. Each routine acts on
// the current display unless a display is passed; the display's channel
// picks the register set, its display number the memory slots.
//
// A display whose buffer could not be placed keeps its capture and its
// reading off (control bits 7 and 0 clear) until a later set-up places it.
#pragma once

#include <cstdint>

struct jpeg_info;

// ---------------------------------------------------------------------------
// Capture side.

// Line words of the captured picture (raised to a multiple of 4), or line
// words x capture length when frameBlock is 1.
uint32_t drvif_memory_get_capture_size(uint8_t display, uint8_t frameBlock);
// The same for the unscaled picture, limited to the panel size.
uint32_t drvif_memory_get_full_capture_size(uint8_t display, uint8_t frameBlock);
// Capture and display set-up of the current display for free-run display.
void drvif_memory_set_frame_buffers();
// The common capture set-up: one or two buffers, line or frame-block mode.
void drvif_memory_set_capture_buffers(uint8_t twoBuffers, uint8_t frameBlock);
// The third buffer of the current display (placed when allocate is 1).
void drvif_memory_set_third_buffer(uint8_t allocate, uint8_t frameBlock);
// Sizes and places one main capture buffer in the slot for the still-picture
// paths; its address, or 0 (nothing placed) for the sub display.
uint32_t drvif_memory_alloc_capture_buffer(uint8_t frameBlock, uint32_t slot, uint32_t a = 0, uint32_t b = 0);
// Single-buffer capture of the zoom steps.
void drvif_memory_set_capture(uint8_t secondAddress, uint8_t frameBlock, uint8_t useSlot5);
// Capture of raw samples into memory at address.
void drvif_memory_set_raw_capture(uint32_t address, uint32_t lines, uint32_t pixels);
// Sub-path capture of the 2D-to-3D conversion.
void drvif_memory_set_2d3d_sub_capture();
// Sub-path capture of the multi-picture windows, and the move of the capture
// to the lowest window of a mask.
void drvif_memory_set_mp_capture();
void drvif_memory_set_mp_window(uint32_t windowMask);
// Clears the sticky capture status of a channel.
void drvif_memory_clear_capture_status(uint8_t channel);
// Burst registers (q full bursts and a last burst of r words, of the burst
// length) and buffer addresses 1 and 2 of a channel.
void drvif_memory_set_capture_burst(uint8_t channel, uint32_t q, uint32_t r, uint32_t burst);
void drvif_memory_set_capture_addr(uint8_t channel, uint32_t address1, uint32_t address2);
// Dump support: pause and resume the capture, and where the buffer lies.
void drvif_memory_freeze_capture();
void drvif_memory_unfreeze_capture();
void drvif_memory_get_input_dump_info(uint32_t* physical, void** virt, uint32_t* size, uint32_t* hTotal,
                                      uint32_t* vTotal3);
void drvif_memory_get_capture_dump_info(uint32_t* physical, void** virt, uint32_t* size, uint32_t* lineWidth,
                                        uint32_t* length);
// 1 while the display's last capture set-up failed to place a buffer.
int drvif_memory_capture_failed(uint8_t display);

// ---------------------------------------------------------------------------
// Display (read) side.

// Read line sizes: of the memory window, of a width, and raised to 4.
uint32_t drvif_memory_get_display_line_size(uint8_t display);
uint32_t drvif_memory_get_line_words(uint8_t display, uint32_t width);
uint32_t drvif_memory_get_line_words4(uint8_t display, uint32_t width);
// 0 when the apply bit cleared within 31 polls, 1 when it never did.
// (drvif_memory_apply_display_dbuffer is declared in scaler_memory.h.)
// Control and format words, then apply; control word only, then apply; and
// the control and format words with the apply bit, without waiting.
void drvif_memory_set_display_mode(uint8_t display, uint8_t flag);
void drvif_memory_set_display_ctrl(uint8_t display, uint8_t flag);
void drvif_memory_set_display_mode_nowait(uint8_t display, uint8_t flag);
// Main read set-up for free-run display, and its bottom-up twin.
void drvif_memory_set_main_display(uint8_t secondOffset);
void vFlip(uint8_t secondOffset);
// Reading of the zoom steps: one picture (of buffer swap ? 2 : 1) or two.
void drvif_memory_set_fs_display(uint8_t twoPictures, uint8_t swap);
void drvif_memory_set_fs_display_flip(uint8_t twoPictures, uint8_t swap);
// The main read window while frame sync is on.
void drvif_memory_set_main_display_size();
// Sub display for multi-picture types up to 10, and its bottom-up twin.
void drvif_memory_set_sub_display();
void drvif_memory_set_sub_display_flip();
// Sub display for the multi-window types 11-20, and its fetch registers.
void drvif_memory_set_mp_display();
void drvif_memory_set_mp_fetch();
// A memory window start split into a byte address shift and pixels dropped.
void drvif_memory_get_start_shift(uint8_t display, uint16_t hStart, uint16_t vStart, uint32_t* shift,
                                  uint16_t* drop);
// Read addresses of the main (sub 0) or sub set; the three-address writer
// takes the set of the current display.
void drvif_memory_set_disp_addr(uint8_t sub, uint32_t address1, uint32_t address2);
void drvif_memory_set_disp_addr3(uint8_t unused, uint32_t address1, uint32_t address2, uint32_t address3);
// Still pictures.
void drvif_memory_set_jpeg_disp_mem(const jpeg_info* info);
void drvif_memory_set_jpeg_disp_mem_sub(const jpeg_info* info);
uint32_t memory_get_jpeg_display_size(const jpeg_info* info);
uint32_t memory_get_jpeg_capture_size(const jpeg_info* info, uint8_t frame);
uint32_t memory_get_jpeg_display_size_argb(const jpeg_info* info);
