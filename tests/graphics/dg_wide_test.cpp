// Surfaces past the engines' fields: the 2D engine keeps 12 bits of every
// rectangle value and 16 of a pitch, the memory-move engine 13 bits of a
// pitch or a width in bytes and 11 of a height. Operations on wider or
// taller surfaces land where they are asked to, in pieces, and what no
// piece can hold is refused before anything is queued. Pictures are
// compared whole with one computed by the test, or with the same operation
// on a surface narrow enough for one command.
#include <algorithm>
#include <functional>

#include "tests/graphics/dg_fixture.h"

namespace dg_wide_test {

namespace {

uint32_t pattern(int x, int y) { return 0xFF000000u | (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 8; }

using Picture = std::function<uint32_t(int x, int y)>;

}  // namespace

class DgWideTest : public DgTest {
protected:
    // A surface of `format` holding the picture.
    surface_info_t* painted(int32_t w, int32_t h, DG_PIXEL_FORMAT format, const Picture& p)
    {
        surface_info_t* s = make(w, h, format);
        if (s != nullptr)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    put(s, x, y, p(x, y));
        return s;
    }
    static uint32_t get(surface_info_t* s, int x, int y)
    {
        return DG_BytesPerPixel(s->desc.pixelFormat) == 2 ? px<uint16_t>(s, x, y) : px<uint32_t>(s, x, y);
    }
    static void put(surface_info_t* s, int x, int y, uint32_t v)
    {
        if (DG_BytesPerPixel(s->desc.pixelFormat) == 2)
            px<uint16_t>(s, x, y) = uint16_t(v);
        else
            px<uint32_t>(s, x, y) = v;
    }
    // The pixels of the surface that differ from the picture.
    static int differ(surface_info_t* s, const Picture& want)
    {
        DG_WaitComplete(s);
        int n = 0;
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                n += get(s, x, y) != want(x, y);
        return n;
    }
    static std::vector<uint32_t> copy_of(surface_info_t* s)
    {
        DG_WaitComplete(s);
        std::vector<uint32_t> out;
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                out.push_back(get(s, x, y));
        return out;
    }
    static Picture picture_of(const std::vector<uint32_t>& pixels, int width)
    {
        return [&pixels, width](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    }
};

struct Fill {
    int32_t x, y, w, h;
    uint32_t color;
};

TEST_F(DgWideTest, FillsCoverWideAndTallSurfacesWhereverTheyStart)
{
    const struct {
        const char* what;
        int32_t width, height;
        DG_PIXEL_FORMAT format;
        std::vector<Fill> fills;
    } cases[] = {
        {"5000 columns", 5000, 6, ARGB8888,
         {{0, 0, 5000, 6, 0xFF102030}, {4500, 2, 300, 3, 0xFF405060}, {4090, 1, 20, 1, 0xFF708090},
          {0, 5, 4096, 1, 0xFFA0B0C0}}},
        {"5000 rows", 4, 5000, ARGB8888, {{0, 0, 4, 5000, 0xFF102030}, {1, 4500, 2, 300, 0xFF405060}}},
        {"RGB565", 9000, 2, RGB565, {{0, 0, 9000, 2, 0x1234}, {8500, 1, 300, 1, 0xABCD}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface_info_t* s = make(c.width, c.height, c.format);
        ASSERT_NE(s, nullptr);
        std::vector<uint32_t> want(size_t(c.width) * size_t(c.height), 0);
        for (const Fill& f : c.fills) {
            ASSERT_EQ(DG_DrawRectangle(s, f.x, f.y, f.w, f.h, f.color, 0), S_OK);
            // The pixel the colour gives, as one small fill makes it.
            surface_info_t* dot = make(1, 1, c.format);
            ASSERT_EQ(DG_DrawRectangle(dot, 0, 0, 1, 1, f.color, 0), S_OK);
            DG_WaitComplete(dot);
            for (int y = f.y; y < f.y + f.h; ++y)
                for (int x = f.x; x < f.x + f.w; ++x)
                    want[size_t(y) * size_t(c.width) + size_t(x)] = get(dot, 0, 0);
        }
        EXPECT_EQ(differ(s, picture_of(want, c.width)), 0);
    }
}

TEST_F(DgWideTest, CopiesBlendsAndConversionsOfWideRectangles)
{
    constexpr int W = 5000, H = 4, N = 100;
    // Columns repeat every N: a narrow surface shows what every column gets.
    const Picture source = [](int x, int y) { return pattern(x % N, y); };
    surface_info_t* src = painted(W, H, ARGB8888, source);
    surface_info_t* dst = painted(W, H, ARGB8888, [](int x, int y) { return pattern(y, x); });

    // Copies: the whole width, and a part past column 4095 from column 100.
    ASSERT_EQ(DG_BitBlt(dst, 0, 0, W, H, src, 0, 0, 0, 11, 0, 0), S_OK);
    EXPECT_EQ(differ(dst, source), 0);
    ASSERT_EQ(DG_DrawRectangle(dst, 0, 0, W, H, 0, 0), S_OK);
    ASSERT_EQ(DG_BitBlt(dst, 4200, 1, 700, 2, src, 0, 150, 0, 11, 0, 0), S_OK);
    EXPECT_EQ(differ(dst, [&](int x, int y) {
                  return x >= 4200 && x < 4900 && y >= 1 && y < 3 ? source(x - 4050, y - 1) : 0u;
              }),
              0);
    // The plain engine blit copies the source into the destination.
    surface_info_t* one = painted(W, H, ARGB8888, source);
    surface_info_t* other = make(W, H);
    ASSERT_EQ(DG_SimpleBlt(other, 0, 0, W, H, one, 0, 0, 0, 0), S_OK);
    DG_WaitComplete(other);
    EXPECT_EQ(differ(other, source), 0);
    EXPECT_EQ(differ(one, source), 0);

    // Blends and conversions: each column as the narrow surface gets it.
    surface_info_t* narrowSrc = painted(N, H, ARGB8888, source);
    struct Op {
        const char* what;
        DG_PIXEL_FORMAT format;
        std::function<HRESULT(surface_info_t* to, surface_info_t* from, int32_t width)> run;
    };
    const Op ops[] = {
        {"blend", ARGB8888,
         [](surface_info_t* to, surface_info_t* from, int32_t w) {
             return DG_AlphaBlt(to, 0, 0, w, H, from, 0, 0, 0, 1, 100, 155, 0, 0, 0, 0xFF00FF, 0, 0);
         }},
        {"constant colour", ARGB8888,
         [](surface_info_t* to, surface_info_t*, int32_t w) {
             return DG_AlphaBlt(to, 0, 0, w, H, nullptr, 0x80406080, 0, 0, 1, 100, 155, 0, 0, 0, 0xFF00FF, 0, 0);
         }},
        {"conversion to RGB565", RGB565,
         [](surface_info_t* to, surface_info_t* from, int32_t w) {
             return DG_FormatConv(to, 0, 0, w, H, from, 0, 0, 0, 0, 255, 0, 0);
         }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        const Picture base = [](int x, int y) { return pattern(y + 7, x % N) | 0xFF000000u; };
        surface_info_t* wide = painted(W, H, op.format, base);
        surface_info_t* narrow = painted(N, H, op.format, base);
        ASSERT_EQ(op.run(narrow, narrowSrc, N), S_OK);
        ASSERT_EQ(op.run(wide, src, W), S_OK);
        const std::vector<uint32_t> ref = copy_of(narrow);
        EXPECT_EQ(differ(wide, [&](int x, int y) { return ref[size_t(y) * N + size_t(x % N)]; }), 0);
        int changed = 0;
        for (int x = 0; x < N; ++x)
            changed += ref[size_t(x)] != (op.format == RGB565 ? uint16_t(base(x, 0)) : base(x, 0));
        EXPECT_GT(changed, N / 2) << "the operation changes the picture";
    }
}

TEST_F(DgWideTest, SurfaceMovedOntoItselfReadsBeforeItWrites)
{
    const struct {
        const char* what;
        int32_t width, height;
        int32_t x, y, w, h, sx, sy;
    } cases[] = {
        {"right and down", 5000, 3, 10, 1, 4990, 2, 0, 0},
        {"left and up", 5000, 3, 0, 0, 4990, 2, 10, 1},
        {"down a tall surface", 3, 5000, 0, 5, 3, 4995, 0, 0},
        {"up a tall surface", 3, 5000, 0, 0, 3, 4995, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface_info_t* s = painted(c.width, c.height, ARGB8888, pattern);
        ASSERT_EQ(DG_BitBlt(s, c.x, c.y, c.w, c.h, s, 0, c.sx, c.sy, 11, 0, 0), S_OK);
        EXPECT_EQ(differ(s, [&](int x, int y) {
                      const bool moved = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                      return moved ? pattern(x - c.x + c.sx, y - c.y + c.sy) : pattern(x, y);
                  }),
                  0);
    }
}

TEST_F(DgWideTest, StretchesPastTheFieldsAreRefusedAndLandWhereAsked)
{
    surface_info_t* wide = painted(5000, 8, ARGB8888, pattern);
    surface_info_t* small = painted(10, 4, ARGB8888, [](int x, int y) { return 0xFF000000u | uint32_t(x << 8 | y); });
    surface_info_t* huge = make(9000, 2);
    engine().clear_executed();
    // A stretch is one command: a destination past 4095 columns, or a source
    // past 8191, cannot be one.
    EXPECT_EQ(DG_StretchBlt(wide, 0, 0, 5000, 8, small, 0, 0, 10, 4, 2, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_StretchBlt(small, 0, 0, 10, 2, huge, 0, 0, 9000, 2, 2, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_TRUE(commands(SECMD_STRETCH).empty());
    // An animation step stretched through a surface: a refused stretch is not
    // followed by a blend of what the stretch surface held before.
    surface_info_t* through = painted(5000, 8, ARGB8888, [](int, int) { return 0xFFFF0000u; });
    surface_info_t* onto = painted(5000, 8, ARGB8888, pattern);
    EXPECT_EQ(DG_MovingStretchBlt(onto, 0, 0, 4500, 8, small, 0, 0, 10, 4, through, 0, 0, 5000, 8, 1, 255, 0, 0),
              E_FAIL);
    EXPECT_EQ(differ(onto, pattern), 0);
    // 10 x 4 doubled into (4500, 0) of the wide surface: there, not at 404.
    ASSERT_EQ(DG_StretchBlt(wide, 4500, 0, 20, 8, small, 0, 0, 10, 4, 2, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(differ(wide, [&](int x, int y) {
                  if (x >= 4500 && x < 4520)
                      return 0xFF000000u | uint32_t((x - 4500) / 2 << 8 | y / 2);
                  return pattern(x, y);
              }),
              0);
}

TEST_F(DgWideTest, PitchesPastTheSlotRegisterAreRefusedBeforeAnythingIsQueued)
{
    // 16400 pixels of 4 bytes: a pitch of 65600, past the slot's 16 bits.
    surface_info_t* s = painted(16400, 2, ARGB8888, pattern);
    surface_info_t* t = make(16, 2);
    ASSERT_NE(s, nullptr);
    engine().clear_executed();
    EXPECT_EQ(DG_DrawRectangle(s, 0, 0, 16, 2, 0xFF000000, 0), E_FAIL);
    EXPECT_EQ(DG_BitBlt(t, 0, 0, 16, 2, s, 0, 0, 0, 11, 0, 0), E_FAIL);
    EXPECT_EQ(DG_BitBlt(s, 0, 0, 16, 2, t, 0, 0, 0, 11, 0, 0), E_FAIL);
    EXPECT_EQ(DG_AlphaBlt(s, 0, 0, 16, 2, nullptr, 0, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_SimpleBlt(t, 0, 0, 16, 2, s, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_FormatConv(make(16, 2, RGB565), 0, 0, 16, 2, s, 0, 0, 0, 0, 255, 0, 0), E_FAIL);
    EXPECT_EQ(DG_StretchBlt(t, 0, 0, 8, 2, s, 0, 0, 16, 2, 2, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_TRUE(engine().executed().empty());
    EXPECT_EQ(differ(s, pattern), 0);
}

uint32_t swapped(uint32_t v, uint32_t bytes)
{
    return bytes == 4 ? __builtin_bswap32(v) : uint32_t(__builtin_bswap16(uint16_t(v)));
}

// Swap copies between two surfaces, and of a surface onto itself, which
// read no pixel they have written: the pieces run against the move (rows
// over 8191 bytes are cut in pieces, and the engine copies a piece's rows
// top down).
TEST_F(DgWideTest, SwapCopiesOfWideAndTallSurfacesCopyEveryPixel)
{
    const struct {
        const char* what;
        bool self;
        int32_t width, height;
        DG_PIXEL_FORMAT format;
        int32_t x, y, w, h, sx, sy;
    } cases[] = {
        {"2048 columns of 4 bytes: a pitch of 8192", false, 2048, 4, ARGB8888, 0, 0, 2048, 4, 0, 0},
        {"2100 columns: rows of 8400 bytes", false, 2100, 3, ARGB8888, 0, 0, 2100, 3, 0, 0},
        {"a part of them", false, 2100, 6, ARGB8888, 1000, 2, 1100, 3, 3, 1},
        {"2100 rows", false, 16, 2100, ARGB8888, 0, 0, 16, 2100, 0, 0},
        {"4200 columns of 2 bytes", false, 4200, 2, RGB565, 0, 0, 4200, 2, 0, 0},
        {"onto itself: rows of 8400 bytes moved right", true, 2100, 3, ARGB8888, 2, 0, 2098, 3, 0, 0},
        {"onto itself: the same moved left", true, 2100, 3, ARGB8888, 0, 0, 2098, 3, 2, 0},
        {"onto itself: rows of 8400 bytes of 2-byte pixels moved right", true, 4200, 2, RGB565, 5, 0, 4190, 2, 0, 0},
        {"onto itself: moved down one row", true, 16, 10, ARGB8888, 0, 1, 16, 9, 0, 0},
        {"onto itself: moved down and right, rows of 8400 bytes", true, 2100, 8, ARGB8888, 3, 3, 2097, 5, 0, 0},
        {"onto itself: moved up", true, 16, 10, ARGB8888, 0, 0, 16, 7, 0, 3},
        {"onto itself: 2100 rows moved down", true, 16, 2100, ARGB8888, 0, 5, 16, 2095, 0, 0},
        {"onto itself: in place", true, 2100, 3, ARGB8888, 0, 0, 2100, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t bytes = DG_BytesPerPixel(c.format);
        const Picture old = c.self ? Picture(pattern) : Picture([](int x, int y) { return pattern(y, x); });
        surface_info_t* src = painted(c.width, c.height, c.format, pattern);
        surface_info_t* dst = c.self ? src : painted(c.width, c.height, c.format, old);
        ASSERT_EQ(DG_SwapCopyBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy), S_OK);
        const uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        EXPECT_EQ(differ(dst, [&](int x, int y) {
                      const bool copied = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                      return copied ? swapped(pattern(x - c.x + c.sx, y - c.y + c.sy) & mask, bytes) : old(x, y) & mask;
                  }),
                  0);
    }
    // An engine that takes nothing: the copy is not done, and says so.
    surface_info_t* a = painted(8, 2, ARGB8888, pattern);
    surface_info_t* b = make(8, 2);
    surface_info_t* tiled = make_tiled(64, 16);
    md_close();
    EXPECT_EQ(DG_SwapCopyBlt(b, 0, 0, 8, 2, a, 0, 0), E_FAIL);
    EXPECT_EQ(DG_CopyBlt(tiled, 0, 0, 8, 2, a, 0, 0), E_FAIL);
    md_open();
    EXPECT_EQ(differ(b, [](int, int) { return 0u; }), 0);
}

// A block move as the engine takes it, in block-surface coordinates.
struct BlockMove {
    uint32_t op, x, y, width, height, linear, pitch;
};

std::vector<BlockMove> block_moves(const std::vector<sim::MemMoveEngine::Command>& run)
{
    std::vector<BlockMove> out;
    for (const auto& c : run) {
        const uint32_t* w = c.w;
        out.push_back({w[0] & 0xFF, (w[1] >> 6) & 0x1FFF, w[1] >> 21, (w[0] >> 6) & 0x1FFF, w[0] >> 21, w[2],
                       (w[3] >> 31) != 0 ? w[3] & 0x1FFF : 0});
    }
    return out;
}

TEST_F(DgWideTest, BlockCopiesGoOutInCommandsTheEngineTakes)
{
    // Linear rows of 16384 bytes (a pitch past 13 bits) into a block surface
    // 8192 bytes wide (a width past 13 bits): one row a command, two parts a row.
    surface_info_t* linear = make(4096, 2);
    surface_info_t* wide = make_tiled(2048, 16);
    ASSERT_GT(linear->lineBytes, MD_BYTES_MAX);
    board().memmove().clear_executed();
    ASSERT_EQ(DG_CopyBlt(wide, 0, 0, 2048, 2, linear, 100, 0), S_OK);
    std::vector<BlockMove> moves = block_moves(board().memmove().executed());
    std::vector<int> covered(2 * 8192, 0);
    for (const BlockMove& m : moves) {
        EXPECT_EQ(m.op, 0x15u);
        ASSERT_EQ(m.height, 1u);
        EXPECT_EQ(m.pitch, m.width);
        EXPECT_EQ(m.linear, (linear->desc.physAddr + 400 + m.y * linear->lineBytes + m.x) & 0x0FFFFFFF);
        for (uint32_t b = 0; b < m.width; ++b)
            covered[m.y * 8192 + m.x + b] += 1;
    }
    EXPECT_EQ(moves.size(), 4u);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), long(covered.size())) << "every byte once";

    // 2048 rows out of a block surface: 2047, then 1.
    surface_info_t* tall = make_tiled(16, 2100);
    surface_info_t* column = make(16, 2048);
    board().memmove().clear_executed();
    ASSERT_EQ(DG_CopyBlt(column, 0, 0, 16, 2048, tall, 0, 0), S_OK);
    moves = block_moves(board().memmove().executed());
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].op, 0x25u);
    EXPECT_EQ(moves[0].height, 2047u);
    EXPECT_EQ(moves[1].y, 2047u);
    EXPECT_EQ(moves[1].height, 1u);
    EXPECT_EQ(moves[1].linear, (column->desc.physAddr + 2047 * column->lineBytes) & 0x0FFFFFFF);
    EXPECT_EQ(moves[1].pitch, column->lineBytes);

    // Rows and columns past the block surface's fields have no command.
    surface_info_t* wider = make_tiled(4096, 8);
    board().memmove().clear_executed();
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_CopyBlt(column, 0, 0, 16, 10, tall, 0, 2040), E_FAIL); }),
              "DG_CopyBlt: rectangle past the block surface's fields !\n");
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_CopyBlt(wider, 2048, 0, 16, 1, linear, 0, 0), E_FAIL); }),
              "DG_CopyBlt: rectangle past the block surface's fields !\n");
    EXPECT_TRUE(board().memmove().executed().empty());
}

}  // namespace dg_wide_test
