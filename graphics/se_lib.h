// 2D engine command library: packs register writes and drawing operations
// into 8-word engine command blocks for se_write. Register setters go on the
// same queue before the drawing command that uses them; the caller flushes.
//
// A bad parameter is a programming error of the caller: the checks print
// their message and stop the program through a failed assertion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/board_assert.h"
#include "platform/hresult.h"

typedef uint32_t SEINFO_CMDQUEUE;
typedef uint32_t SEINFO_COLOR_FORMAT;
typedef uint32_t SEINFO_ALPHAMODE;
typedef uint32_t SEINFO_COLORKEY;
typedef uint32_t SEINFO_OUTPUT_ALPHAMODE;
typedef uint32_t SEINFO_ROTATE;
// Types of the entry points this engine does not provide.
typedef uint32_t SEINFO_DMAINFO;
typedef uint32_t SEINFO_NO_COLORMODIFY_EN;
typedef uint32_t SEINFO_BITMAP_SRC;
typedef uint32_t SEINFO_BITMAP_DIR;
typedef uint32_t SEINFO_BITMAP_ENDIAN;
typedef uint32_t SEINFO_BGCOLOR_EN;
typedef uint32_t SEINFO_FGCOLOR_EN;
typedef uint32_t SEINFO_BITMAP_32BIT_EN;
typedef uint32_t SEINFO_COMPRESSMODE;
typedef uint32_t SEINFO_CONVERT_YUV_EN;
typedef uint32_t SEINFO_FELICS_ALPHA_EN;
struct SE_PROCINFO;

constexpr uint32_t SE_BLOCK_WORDS = 8;
constexpr uint32_t SE_NOP = 0x0000000F;
constexpr uint32_t SE_ALPHA_CONSTANT_SOURCE = 8;  // alpha mode: draw the constant colour
constexpr uint32_t SE_OPERATION_KEEP = 4;         // operation select: leave the field

enum : uint32_t {
    SECMD_WRITE_REGISTER = 0x1,
    SECMD_PALETTE_FETCH = 0x2,
    SECMD_FORMAT_CONVERSION = 0x3,
    SECMD_COMMAND4 = 0x4,
    SECMD_BITBLT = 0x5,
    SECMD_STRETCH = 0x6,
    SECMD_SIMPLE_BLIT = 0x7,
    SECMD_ROTATE = 0xA,
    SECMD_BITBLT_BLEND = 0xD,
    SECMD_BLEND = 0xE,
    SECMD_NOP = 0xF,
};

// Register offsets in the engine's block.
enum : uint32_t {
    SEREG_COLOR_FORMAT = 0x040,  // read back per queue at 0x40 + 4q
    SEREG_COLOR_KEY = 0x04C,
    SEREG_CONST_COLOR = 0x058,
    SEREG_SRC_ALPHA = 0x070,
    SEREG_DST_ALPHA = 0x07C,
    SEREG_OUTPUT_ALPHA = 0x088,
    SEREG_SLOT_ADDRESS = 0x094,  // + 4n
    SEREG_SLOT_PITCH = 0x0A4,    // + 4n
    SEREG_RECT_A = 0x128,        // + 4n
    SEREG_RECT_B = 0x138,        // + 4n
    SEREG_STRETCH_TAPS = 0x1DC,
    SEREG_STRETCH_HSCALE = 0x1E8,
    SEREG_STRETCH_VSCALE = 0x1F4,
    SEREG_HCOEFF_A = 0x200,  // 32 registers
    SEREG_VCOEFF_A = 0x280,  // 16 registers
    SEREG_4BC = 0x4BC,
    SEREG_ENGINE_STATUS = 0x4C8,
    SEREG_VO_SYNC = 0x4E0,  // queue 1: 0x4E4
    SEREG_4EC = 0x4EC,
    SEREG_VO_LOCATION = 0x4F8,  // three registers
    SEREG_SRC_CLR_RED = 0x51C,  // + 4q, also below
    SEREG_SRC_CLR_GREEN = 0x528,
    SEREG_SRC_CLR_BLUE = 0x534,
    SEREG_SRC_CLR_ALPHA = 0x540,
    SEREG_54C = 0x54C,
    SEREG_HCOEFF_B = 0x558,  // 32 registers
    SEREG_VCOEFF_B = 0x5D8,  // 16 registers
};

// One operand of a drawing command.
struct SE_RECT {
    uint16_t x;
    uint16_t y;
    uint16_t height;
    uint16_t width;
    uint8_t reserved[2];
    uint8_t slot;         // surface slot register pair
    uint8_t second_slot;  // carried by the format conversion
    uint8_t flag;         // stretch option
};
static_assert(sizeof(SE_RECT) == 14, "rectangle record");

struct SE_BLIT_BLEND {
    uint8_t word1_option;
    uint32_t modulation_mode;
    uint8_t modulation_option;
    uint8_t bDfbEnable;
    uint8_t dfb_flags[8];
    uint32_t factor1;
    uint32_t factor2;
    uint32_t operation;
    uint8_t dfb_alpha;
    uint32_t dfb_color;
    uint32_t coeff[4];  // red, green, blue, alpha
};

struct SE_STRETCH_BLEND {
    uint32_t dst_alpha_mode;
    uint8_t unused0;
    uint8_t option;
    uint32_t output_alpha_mode;
    uint32_t const_operation;
    uint32_t src_alpha_mode;
    uint32_t unused1;
    uint32_t color_key_mode;
    uint32_t modulation_mode;
    uint8_t option2;
    uint8_t bDfbEnable;
    uint8_t dfb_flags[8];
    uint32_t factor1;
    uint32_t factor2;
    uint32_t operation;
    uint8_t blend_enable;
    uint8_t dfb_alpha;
    uint32_t dfb_color;
    uint32_t coeff[4];
};

struct SE_CONV_BLEND {
    uint32_t const_source;
    uint32_t dst_alpha_mode;
    uint8_t dst_alpha;
    uint8_t option;
    uint32_t output_alpha_mode;
    uint32_t const_operation;
    uint32_t src_alpha_mode;
    uint8_t src_alpha;
    uint32_t color_key_mode;
    uint32_t modulation_mode;
    uint8_t option2;
    uint8_t bDfbEnable;
    uint8_t dfb_flags[8];
    uint32_t factor1;
    uint32_t factor2;
    uint32_t operation;
    uint8_t blend_enable;
    uint8_t dfb_alpha;
    uint32_t dfb_color;
    uint32_t coeff[4];
};

// Record of the three-operand blend.
struct SE_BLEND_INFO {
    uint8_t b1;
    uint32_t word;
    uint8_t b2;
    uint8_t b3;
    uint8_t b4;
    uint8_t b5;
    uint8_t b6;
    uint16_t v1;
    uint16_t v2;
};

// ---- register commands ----------------------------------------------------------

HRESULT SE_WriteRegister(SEINFO_CMDQUEUE q, bool bank, uint32_t offset, uint32_t value);
// Order flags 0 or 1, or 2 to leave them; `opts` is 4 bytes or null.
HRESULT SE_SetColorFormat(SEINFO_CMDQUEUE q, SEINFO_COLOR_FORMAT format, uint32_t order_a, uint32_t order_b,
                          uint32_t ignored1, uint32_t ignored2, const uint8_t* opts);
HRESULT SE_SetSurfaceSlot(SEINFO_CMDQUEUE q, uint32_t slot, uint32_t address, uint16_t pitch, bool flag);
HRESULT SE_SetRectRegisters(SEINFO_CMDQUEUE q, bool enable, uint32_t n, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
HRESULT SE_SetColorKey(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetConstColor(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetSrcAlphaValue(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetDstAlphaValue(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetOutputAlphaValue(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_WriteReg4EC(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_WriteReg4BC(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_WriteReg54C(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_LoadClut(SEINFO_CMDQUEUE q, uint32_t kind, uint32_t address);
HRESULT SE_Command4(SEINFO_CMDQUEUE q, bool flag);
HRESULT SE_PadQueue(SEINFO_CMDQUEUE q, int n);
HRESULT SE_Flush(SEINFO_CMDQUEUE q);
// Waits until the engine has executed everything issued; E_FAIL when it has
// not within the driver's wait limit.
HRESULT SE_WaitCmdDone(SEINFO_CMDQUEUE q);
bool SE_GetEngineStatus(uint32_t* status);

// The colour format last set on queue q (read back from the engine when this
// process has set none); what the parameter checks test.
SEINFO_COLOR_FORMAT SE_CurrentColorFormat(SEINFO_CMDQUEUE q);

// ---- entry points this engine does not provide ---------------------------------------

HRESULT SE_SetConvCoeff(SEINFO_CMDQUEUE q);
size_t SE_GetBitStreamLength(uint32_t value);
HRESULT SE_SetSourceAlpha2(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetSourceColor2(SEINFO_CMDQUEUE q, uint32_t value);
HRESULT SE_SetFelicsDmaInfo(SEINFO_CMDQUEUE q, SEINFO_DMAINFO info, uint32_t value);
HRESULT SE_DvbSubtitleDecode(SEINFO_CMDQUEUE q, void* data, SE_PROCINFO* info, uint32_t a, uint16_t b,
                             SEINFO_NO_COLORMODIFY_EN c);
HRESULT SE_Bitmap(SEINFO_CMDQUEUE q, void* data, SE_PROCINFO* info, SEINFO_BITMAP_SRC src, SEINFO_BITMAP_DIR dir,
                  SEINFO_BITMAP_ENDIAN endian, uint32_t a, SEINFO_BGCOLOR_EN bg_en, uint32_t bg, SEINFO_FGCOLOR_EN fg_en,
                  uint32_t fg, SEINFO_BITMAP_32BIT_EN wide);
HRESULT SE_Felics(SEINFO_CMDQUEUE q, void* data, SE_PROCINFO* info, SEINFO_COMPRESSMODE mode, SEINFO_CONVERT_YUV_EN yuv,
                  SEINFO_FELICS_ALPHA_EN alpha, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                  uint32_t g, uint32_t h);

// ---- blit, fill and blend settings --------------------------------------------------

// `sync` 0 for none; bits 31..24 choose the variant.
HRESULT SE_BitBltEx(SEINFO_CMDQUEUE q, void* dst_surface, SE_RECT d, void* src_surface, SE_RECT s,
                    SEINFO_ALPHAMODE src_alpha_mode, uint32_t src_alpha, SEINFO_ALPHAMODE dst_alpha_mode,
                    uint32_t dst_alpha, SEINFO_OUTPUT_ALPHAMODE output_alpha_mode, uint32_t output_alpha,
                    uint32_t src_slot_switch, uint32_t direction, uint32_t ignored, SEINFO_COLORKEY color_key,
                    uint32_t operation, const SE_BLIT_BLEND* blend, uint32_t sync);
HRESULT SE_SimpleBlt(SEINFO_CMDQUEUE q, void* ignored1, SE_RECT r, void* ignored2, SE_RECT p, uint32_t mode);

// Fill the blend word; false when the command goes without one.
bool SE_PackBlitBlend(SEINFO_CMDQUEUE q, uint32_t* words, const SE_BLIT_BLEND* blend);
bool SE_PackStretchBlend(SEINFO_CMDQUEUE q, uint32_t* words, const SE_STRETCH_BLEND* blend);
bool SE_PackConvBlend(SEINFO_CMDQUEUE q, uint32_t* words, const SE_CONV_BLEND* blend);

void CheckSupportedColorFormat(SEINFO_COLOR_FORMAT format);
void CheckSelectOutputAlpha(SEINFO_OUTPUT_ALPHAMODE output_alpha, SEINFO_COLOR_FORMAT format);
void CheckSelectAlphaDfbFeature(uint32_t dfb, SEINFO_ALPHAMODE mode);
void CheckDfbColorKey(uint32_t dfb, SEINFO_COLORKEY key);
void CheckSourceColorComponentCoeff(uint32_t coeff);

// ---- stretch, format conversion and rotation --------------------------------------

HRESULT SE_Stretch(SEINFO_CMDQUEUE q, void* dst_surface, SE_RECT a, void* src_surface, SE_RECT b, uint32_t v_mode,
                   uint32_t v_scale, uint32_t v_taps, uint32_t h_mode, uint32_t h_scale, uint32_t h_taps,
                   uint32_t coeff_load, uint32_t color_key, uint32_t reg1dc, uint8_t v_phase,
                   const SE_STRETCH_BLEND* blend);
HRESULT SE_FormatConversion(SEINFO_CMDQUEUE q, void* dst_surface, SE_RECT d, void* src_surface, SE_RECT s,
                            uint32_t mode, uint32_t dst_format, uint32_t src_format, uint32_t option,
                            SEINFO_OUTPUT_ALPHAMODE output_alpha_mode, uint32_t output_alpha,
                            const SE_CONV_BLEND* blend);
HRESULT SE_Rotate(SEINFO_CMDQUEUE q, void* dst_surface, SE_RECT a, void* src_surface, SE_RECT b, SEINFO_ROTATE mode);
HRESULT SE_BlendBlt(SEINFO_CMDQUEUE q, SE_RECT x, SE_RECT y, SE_RECT z, uint32_t mode, uint32_t alpha, uint32_t v1,
                    uint32_t v2, uint32_t v3, const SE_BLEND_INFO* info);

// Filter coefficients (16-bit, 12 fraction bits) for 2 << selector taps:
// 8 * taps values.
void SE_BuildFilterCoeffs(uint16_t* values, uint32_t scale, uint32_t phase, uint32_t taps);
int SE_SelectFilterRow(uint32_t scale);

void CheckStretchWidthAndHeight(SEINFO_COLOR_FORMAT format, const SE_RECT& a, const SE_RECT& b);
void CheckFormatConvertWidthAndHeight(uint32_t mode, uint32_t src_format, uint32_t width, uint32_t height);
void CheckRotateMode(SEINFO_ROTATE mode);
void CheckRotateColorFormat(SEINFO_COLOR_FORMAT format);
void CheckRotateCoordinate(SEINFO_COLOR_FORMAT format, const SE_RECT& a, const SE_RECT& b);

// ---- shared by the library's sources ------------------------------------------------

// Pads the block with no-operation words after `used` words and writes it
// with the instruction count 9 - used.
HRESULT se_issue(SEINFO_CMDQUEUE q, uint32_t* words, uint32_t used);
// Stops the program through a failed assertion naming the function it is in.
#define SE_CHECK_FAILED() BOARD_ASSERT(0, __FILE__)
uint32_t se_rect_field(uint32_t value);  // the 12 bits a command keeps

// Filter tables: rows of 8 phases x taps, each phase summing to 256.
constexpr int SE_FILTER_ROWS = 56;
extern const uint32_t SE_FILTER_THRESHOLDS[32];
extern const int16_t SE_FILTER_2TAP[8];
extern const int16_t SE_FILTER_4TAP[SE_FILTER_ROWS][8 * 4];
extern const int16_t SE_FILTER_8TAP[SE_FILTER_ROWS][8 * 8];
