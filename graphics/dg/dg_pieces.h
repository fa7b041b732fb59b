// Display graphics: engine operations cut to the 2D engine's fields. A
// command keeps 12 bits (0..4095) of every rectangle value (13 bits of the
// stretch source's width) and a slot register 16 bits of the pitch; a value
// past its field would be masked into another rectangle. An operation whose
// values fit goes out as one piece on the surfaces' own slot bases. A wider
// one goes out in pieces of at most 4094 x 4094 (even, so that even
// positions and sizes stay even), and a position past the fields moves the
// slot base to a multiple of 2048 rows and columns before it, so that every
// value the command carries fits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/dg/dg_types.h"
#include "graphics/se_lib.h"

constexpr int32_t DG_ENGINE_FIELD_MAX = 4095;          // rectangle values
constexpr int32_t DG_ENGINE_STRETCH_WIDTH_MAX = 8191;  // the stretch source's width
constexpr int32_t DG_ENGINE_PITCH_MAX = 0xFFFF;        // slot pitch
constexpr int32_t DG_ENGINE_PIECE = 4094;              // the side of a piece

// An operand of an engine operation: its surface (null for a position that
// names no memory, such as the source record of a constant-colour blit) and
// the operation's first pixel in it.
struct dg_operand {
    const surface_info_t* surface;
    int32_t x, y;
};

// Where one operand of a piece lies: the slot base address and the piece's
// first pixel counted from it.
struct dg_place {
    uint32_t base;
    int32_t x, y;
};

// True when the engine can address the surface: its pitch fits the slot
// register. Checked before anything of an operation is queued.
bool DG_EngineTakes(const surface_info_t* s);

// The engine's record of a rectangle operand (values of one piece, which
// fit their fields).
SE_RECT DG_EngineRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t slot);

// The slot base and position of the pixel (x, y) of an operand; false when
// the surface's pitch does not fit the slot register.
bool DG_EnginePlace(const surface_info_t* s, int32_t x, int32_t y, dg_place* out);

// Pieces of a width x height operation on `count` operands (at most 2), in
// rows of pieces from the top and pieces from the left, or in reverse along
// an axis (for a surface copied onto itself, so that a piece never reads
// what an earlier one wrote). fn(place of each operand, piece width, piece
// height) queues one piece. False, with nothing queued, when an operand's
// pitch does not fit the slot register.
template <typename F>
bool DG_ForEachPiece(const dg_operand* ops, int count, int32_t width, int32_t height, bool rowsUp, bool colsLeft,
                     F&& fn)
{
    dg_place places[2] = {};
    for (int i = 0; i < count; ++i)
        if (!DG_EnginePlace(ops[i].surface, ops[i].x, ops[i].y, &places[i]))
            return false;
    // Along an axis whose size fits, one piece (a position past the field
    // moves the base); along a longer one, pieces of even size.
    const int32_t sideX = width <= DG_ENGINE_FIELD_MAX ? DG_ENGINE_FIELD_MAX : DG_ENGINE_PIECE;
    const int32_t sideY = height <= DG_ENGINE_FIELD_MAX ? DG_ENGINE_FIELD_MAX : DG_ENGINE_PIECE;
    const int32_t across = (width + sideX - 1) / sideX;
    const int32_t down = (height + sideY - 1) / sideY;
    for (int32_t r = 0; r < down; ++r) {
        const int32_t b = (rowsUp ? down - 1 - r : r) * sideY;
        for (int32_t c = 0; c < across; ++c) {
            const int32_t a = (colsLeft ? across - 1 - c : c) * sideX;
            for (int i = 0; i < count; ++i)
                DG_EnginePlace(ops[i].surface, ops[i].x + a, ops[i].y + b, &places[i]);
            fn(places, std::min(width - a, sideX), std::min(height - b, sideY));
        }
    }
    return true;
}

// The order of a surface copied onto itself by (dx, dy) from (sx, sy):
// pieces against the direction of the move.
inline bool DG_PiecesRowsUp(const surface_info_t* dst, const surface_info_t* src, int32_t dy, int32_t sy)
{
    return dst == src && dy > sy;
}
inline bool DG_PiecesColsLeft(const surface_info_t* dst, const surface_info_t* src, int32_t dx, int32_t sx)
{
    return dst == src && dx > sx;
}
