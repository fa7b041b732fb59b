// The memory picture descriptor of the still-picture and OSD display paths.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_info {
    uint16_t vTotal;      // lines per frame of the picture's timing
    uint16_t hFreq;       // line rate in 100 Hz units
    uint32_t address;     // physical start of the picture
    uint16_t srcWidth;
    uint16_t srcHeight;
    uint16_t hPosition;   // top-left corner on the panel
    uint16_t vPosition;
    uint16_t dstWidth;
    uint16_t dstHeight;
};
static_assert(sizeof(jpeg_info) == 20, "jpeg_info is 20 bytes");
static_assert(offsetof(jpeg_info, address) == 4, "address after the timing");
static_assert(offsetof(jpeg_info, srcWidth) == 8, "sizes after the address");

// Source rectangle of the capture routines, destination size, and the
// output of the centring capture (the second field is not written).
struct JpegRect {
    uint16_t x, y, width, height;
};
struct JpegSize {
    uint16_t width, height;
};
struct JpegPoint {
    uint16_t x, y;
};
struct JpegDispRect {
    uint16_t hOffset, unused, width, height;
};
// The capture-buffer size handed to the main capture set-up.
struct JpegCaptureSize {
    uint32_t width, height;
};
static_assert(sizeof(JpegRect) == 8 && sizeof(JpegSize) == 4 && sizeof(JpegDispRect) == 8, "16-bit fields");
static_assert(sizeof(JpegCaptureSize) == 8, "two words");

// I/M-domain capture of a picture in memory: a fixed internal input timing,
// a source window through the VGIP scaled down to the destination and
// written to a capture buffer. The scaler task is stopped from then on.
JpegDispRect* scaler_jpeg_im_domain_setting3(JpegDispRect* out, uint32_t buffer, JpegPoint position, JpegSize src,
                                             JpegSize dst, uint8_t scaleDown, uint32_t lineStep);
void scaler_jpeg_im_domain_setting2(uint32_t buffer, JpegRect* src, const JpegSize* dst, uint8_t scaleDown,
                                    uint32_t lineStep);
// Capture into the two-buffer scheme (slot 7 or 4 by the toggle), main and
// sub channel.
void scaler_jpeg_im_domain_setting1(JpegRect* src, const JpegSize* dst);
void scaler_jpeg_im_domain_setting_sub(JpegRect* src, const JpegSize* dst);
// Main M-domain capture of width x height (flag: 3D), one frame block when
// the line step is 0.
void scaler_jpeg_set_capture_mem(uint32_t buffer, JpegCaptureSize size, uint8_t flag3D, uint32_t lineStep);
// 64-bit words of a line of 32-bit pixels.
uint32_t scaler_jpeg_line_words(uint32_t pixels);

// M/D-domain display of a picture in memory on display 0 or 1, and the
// main-only twin; a null record does nothing.
void scaler_jpeg_md_domain_setting(uint8_t display, const jpeg_info* info);
void scaler_jpeg_md_domain_setting_main(const jpeg_info* info);
// A 1920 x 1080 OSD plane at address on the sub display.
void scaler_OSD_md_domain(uint32_t address);
// Shows the other buffer of the two-buffer scheme.
void drv_scaler_toggle_disp_buffer();
// The picture double buffer's bank: the capture buffer is slot 7 while
// non-zero, else slot 4.
extern uint8_t g_ucDispBufToggle;
// Back to live video, and the live capture limits alone.
void scaler_jpeg_exit();
void scaler_jpeg_restore_capture();
