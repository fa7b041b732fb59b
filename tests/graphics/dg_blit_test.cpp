/*
 * Drives the DG_ drawing calls on small surfaces and judges them in two ways: by the command words
 * and register values the simulated engines record, and by the pixels that result. For several
 * stretches and copies pixman draws the same operation into a Picture, and the two results are
 * compared pixel by pixel. The recorded commands pile up within a test, so a test clears them
 * before a step whose count or emptiness it checks. Where pixels drawn by the graphics engine are
 * read back, DG_WaitComplete comes first. Memory-move copies have an engine and a record of their
 * own, reached through board().memmove().
 */
#include <pixman.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/eventually.h"
#include "tests/graphics/dg_fixture.h"

namespace dg_blit_test {

// Adds test patterns and a reference renderer to DgTest. A reference is built from the destination
// before the tested call, so it also holds the pixels that the call must leave alone.
class DgBlitTest : public DgTest {
protected:
    // The pixels of an ARGB8888 surface as a pixman image over a copy.
    struct Picture {
        // Rows are packed here without padding, so the stride is width * 4, whatever the pitch of
        // the surface was.
        std::vector<uint32_t> pixels;
        int width, height;
        pixman_image_t* image;
        explicit Picture(surface_info_t* s)
            : pixels(size_t(s->desc.width) * size_t(s->desc.height)), width(s->desc.width), height(s->desc.height)
        {
            // Copied row by row because the surface's pitch may be larger than width * 4; one
            // memcpy of the whole block would then shift the later rows.
            for (int y = 0; y < height; ++y)
                memcpy(&pixels[size_t(y) * size_t(width)],
                       static_cast<uint8_t*>(s->desc.virtAddr) + size_t(y) * size_t(s->desc.pitch), size_t(width) * 4);
            // pixman works directly on this buffer and takes no copy, so what is composited into
            // image shows up in at(). The vector must not be resized while the image exists.
            image = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4);
        }
        // This drops pixman's reference only; the pixel buffer belongs to the vector, which is
        // destroyed after this body has run.
        ~Picture() { pixman_image_unref(image); }
        uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };

    static void noise(surface_info_t* s, uint32_t seed)
    {
        // The product wraps at 32 bits on purpose, and the shift by 8 keeps the result out of the
        // top byte, so alpha stays 0xFF. Different seeds give different pictures, which makes a
        // copied pixel distinguishable from one left in place.
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                px<uint32_t>(s, x, y) = 0xFF000000u | ((uint32_t(x) * 7 + uint32_t(y) * 131 + seed) * 2654435761u >> 8);
    }
    // Blocks of `size` pixels, one colour each.
    static void blocks(surface_info_t* s, int size)
    {
        // The column index goes into red and the row index into the low bits. With 25 blocks a
        // side the last column gives 24 * 0x0B0000 = 0x1080000: the carry falls on an alpha bit
        // that is already set and red becomes 8, still unlike the other columns.
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                px<uint32_t>(s, x, y) = 0xFF000000u | uint32_t(x / size) * 0x0B0000u | uint32_t(y / size) * 0x0D;
    }
    // Mismatching pixels of a surface against pixman's picture.
    static int mismatches(surface_info_t* s, const Picture& ref)
    {
        // The size comes from the reference, so the surface must be at least that large. Each
        // comparison adds 0 or 1.
        int n = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                n += px<uint32_t>(s, x, y) != ref.at(x, y);
        return n;
    }
    // pixman's nearest scaling of a source rectangle onto a destination one.
    static void scale_reference(const Picture& src, Picture& dst, int sx, int sy, int sw, int sh, int dx, int dy,
                                int dw, int dh)
    {
        // A pixman transform maps destination coordinates to source coordinates, so the factor is
        // source over destination: shrinking 100 to 50 takes 2.0, not 0.5.
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh));
        pixman_image_set_transform(src.image, &t);
        pixman_image_set_filter(src.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        // The source origin is given in the scaled space, before the transform applies, hence sx *
        // dw / sw. The division is an integer one, so an origin that does not scale to a whole
        // pixel is rounded towards zero.
        pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, sx * dw / sw, sy * dh / sh, 0, 0, dx,
                                 dy, dw, dh);
        // Takes the scaling off again, so that a later composite from the same picture is not
        // scaled by accident.
        pixman_image_set_transform(src.image, nullptr);
    }
};

TEST_F(DgBlitTest, RasterBlitQueuesOneCommandOverBothSlots)
{
    surface_info_t* src = make(64, 48);
    surface_info_t* dst = make(64, 48);
    // The 0 after src is the colour argument, unused as a source is given; then come the source
    // origin 3, 4 and the raster operation 9.
    ASSERT_EQ(DG_BitBlt(dst, 5, 7, 30, 20, src, 0, 3, 4, 9, 0, 0), S_OK);
    const auto blits = commands(SECMD_BITBLT);
    ASSERT_EQ(blits.size(), 1u);
    // Word 0 carries the size, word 1 the destination and word 2 the source. Positions take 12
    // bits each, x lowest and y above it, and the top two bits name the surface slot.
    const auto& w = blits[0].words;
    EXPECT_EQ((w[0] >> 28) & 1, 1u);           // source present
    EXPECT_EQ((w[0] >> 4) & 0xFFF, 30u);       // width
    EXPECT_EQ((w[0] >> 16) & 0xFFF, 20u);      // height
    EXPECT_EQ(w[1] & 0xFFF, 5u);
    EXPECT_EQ((w[1] >> 12) & 0xFFF, 7u);
    EXPECT_EQ(w[1] >> 30, 1u);                 // destination in slot 1
    EXPECT_EQ((w[1] >> 26) & 3, 1u);           // rop 9 -> 1
    EXPECT_EQ(w[2] & 0xFFF, 3u);
    EXPECT_EQ((w[2] >> 12) & 0xFFF, 4u);
    EXPECT_EQ(w[2] >> 30, 0u);                 // source in slot 0
    // Comparing with a one-element vector checks the number of writes as well as the value: each
    // slot address is loaded once. The address registers of the two slots lie 4 bytes apart.
    EXPECT_EQ(reg_values(SEREG_SLOT_ADDRESS), std::vector<uint32_t>{src->desc.physAddr});
    EXPECT_EQ(reg_values(SEREG_SLOT_ADDRESS + 4), std::vector<uint32_t>{dst->desc.physAddr});
    // One command uses both surfaces, so both must remember the same command as their last one; a
    // wait on either then covers it.
    EXPECT_EQ(src->lastCmd[0], dst->lastCmd[0]);

    // Onto itself, overlapping: one command, the surface taken once.
    engine().clear_executed();
    ASSERT_EQ(DG_BitBlt(dst, 4, 4, 40, 30, dst, 0, 0, 0, 11, 0, 0), S_OK);
    EXPECT_EQ(commands(SECMD_BITBLT).size(), 1u);
    // Source and destination are the same surface here, so a lock taken twice and released once
    // would leave a count behind.
    EXPECT_EQ(dst->mutex.lockCount, 0);
}

TEST_F(DgBlitTest, OneToOneStretchCopiesLikePixman)
{
    surface_info_t* src = make(64, 48);
    surface_info_t* dst = make(64, 48);
    noise(src, 1);
    noise(dst, 2);
    // Taken after dst is filled and before the stretch, so the noise around the 30x20 rectangle is
    // part of what must match.
    Picture ref(dst);
    {
        Picture s(src);
        pixman_image_composite32(PIXMAN_OP_SRC, s.image, nullptr, ref.image, 3, 4, 0, 0, 5, 7, 30, 20);
    }
    // Equal source and destination sizes still go out as a stretch command, not as a raster blit.
    ASSERT_EQ(DG_StretchBlt(dst, 5, 7, 30, 20, src, 3, 4, 30, 20, 2, 0, 0, 0, 0, 0), S_OK);
    DG_WaitComplete(dst);
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 1u);
    EXPECT_EQ(mismatches(dst, ref), 0);
}

TEST_F(DgBlitTest, BlitArgumentsAndRasterOperations)
{
    surface_info_t* a = make(16, 16);
    surface_info_t* b = make(16, 16, RGB565);
    // The inner check judges the result and the outer one the exact text printed; the other
    // refusals below follow the same pattern.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_BitBlt(a, 0, 0, 4, 4, nullptr, 0, 0, 0, 0, 0, 0), E_FAIL); }),
              "DG_BitBlt: Invalid handleSrc!\n");
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_BitBlt(nullptr, 0, 0, 4, 4, a, 0, 0, 0, 0, 0, 0), E_FAIL); }),
              "DG_BitBlt: Invalid handleDes!\n");
    EXPECT_EQ(DG_BitBlt(a, 0, 0, 0, 4, a, 0, 0, 0, 0, 0, 0), E_FAIL);
    // The surfaces differ in pixel format: the call is refused, and without a message.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_AlphaBlt(a, 0, 0, 4, 4, b, 0, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0), E_FAIL); }),
              "");
    engine().clear_executed();
    // A rectangle wholly outside the 16x16 surface counts as success with nothing to draw, unlike
    // the zero width above, which is an error.
    EXPECT_EQ(DG_BitBlt(a, 20, 20, 4, 4, a, 0, 0, 0, 0, 0, 0), S_OK);
    EXPECT_TRUE(engine().executed().empty());
    const struct {
        int32_t rop;
        uint32_t engine;
    } rops[] = {{5, 4}, {8, 2}, {13, 2}, {9, 1}, {14, 1}, {10, 0}, {11, 3}, {0, 3}, {3, 3}};
    // Several operations share an engine code: 8 and 13 give 2, 9 and 14 give 1, while 0, 3 and 11
    // all end up at 3.
    for (const auto& r : rops)
        EXPECT_EQ(DG_EngineRop(r.rop), r.engine) << r.rop;
}

TEST_F(DgBlitTest, AlphaModesWithoutDestinationAlphaBecomeModeOne)
{
    surface_info_t* dst = make(16, 16, RGB565);
    surface_info_t* src = make(16, 16, RGB565);
    // Mode 2 is asked for with alphas 10 and 20, but neither reaches the registers: the source
    // loads as 255 and the destination as 0, so the source replaces what was there.
    ASSERT_EQ(DG_AlphaBlt(dst, 0, 0, 8, 8, src, 0, 0, 0, 2, 10, 20, 0, 0, 0, 0xFF00FF, 0, 0), S_OK);
    for (uint32_t v : reg_values(SEREG_SRC_ALPHA))
        EXPECT_EQ(v, 255u);
    for (uint32_t v : reg_values(SEREG_DST_ALPHA))
        EXPECT_EQ(v, 0u);
    // The loop over the destination alphas would pass on an empty list, so at least one write has
    // to be shown. The colour key must survive the change of mode.
    EXPECT_FALSE(reg_values(SEREG_DST_ALPHA).empty());
    EXPECT_EQ(reg_values(SEREG_COLOR_KEY), std::vector<uint32_t>{0xFF00FF});
    // No alpha channel to write an output alpha into: refused, not stopped on.
    engine().clear_executed();
    EXPECT_EQ(DG_AlphaBlt(dst, 0, 0, 8, 8, src, 0, 0, 0, 1, 255, 0, 1, 0x80, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_StretchAlphaBlt(dst, 0, 0, 8, 8, src, 0, 0, 8, 8, 0, 0, 1, 255, 0, 1, 0x80, 0, 0, 0), E_FAIL);
    // The source has an alpha channel this time and the destination has none, which shows that it
    // is the destination's format that decides.
    EXPECT_EQ(DG_FormatConv(dst, 0, 0, 8, 8, make(16, 16, ARGB8888), 0, 0, 0, 1, 0x80, 0, 0), E_FAIL);
    EXPECT_TRUE(engine().executed().empty());
}

TEST_F(DgBlitTest, HalvingStretchRunsInOnePassLikePixman)
{
    surface_info_t* src = make(100, 100);
    surface_info_t* dst = make(50, 50);
    // Halving draws each pixel from a pair of source pixels. Blocks of 4 keep both pixels of a
    // pair in one colour, so the result does not depend on which of the two is sampled.
    blocks(src, 4);
    Picture ref(dst);
    {
        Picture s(src);
        scale_reference(s, ref, 0, 0, 100, 100, 0, 0, 50, 50);
    }
    const size_t surfaces = surfaces_.size();
    ASSERT_EQ(DG_StretchBlt(dst, 0, 0, 50, 50, src, 0, 0, 100, 100, 2, 0, 0, 0, 0, 0), S_OK);
    DG_WaitComplete(dst);
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 1u);
    // The horizontal scale is looked up by the low 12 bits of its address. A single write means a
    // single pass.
    EXPECT_EQ(reg_values(SEREG_STRETCH_HSCALE & 0xFFF).size(), 1u);
    EXPECT_EQ(surfaces_.size(), surfaces);
    EXPECT_EQ(mismatches(dst, ref), 0);
}

TEST_F(DgBlitTest, LargeRatiosGoThroughAWorkSurface)
{
    surface_info_t* src = make(10, 10);
    surface_info_t* dst = make(640, 10);
    blocks(src, 1);
    DG_InitGraphicMemory();
    // Measured once both surfaces exist, so a difference after the stretch could come only from
    // memory the stretch took and kept.
    const uint32_t freeBefore = DG_GetLargestFreeBlock();
    ASSERT_EQ(DG_StretchBlt(dst, 0, 0, 640, 10, src, 0, 0, 10, 10, 2, 0, 0, 0, 0, 0), S_OK);
    DG_WaitComplete(dst);
    // Enlarging 64 times takes several passes, each changing the size by less than 8 times: 10 to
    // 79 is 7.9, and so is 81 to 640.
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 3u);  // 10 -> 79 -> 81 -> 640
    EXPECT_EQ(DG_GetLargestFreeBlock(), freeBefore);  // the work surface is gone
    // Each source column, in order, covers about a 64th of the row.
    int column = 0, run = 0;
    // Walks row 5 and measures each run of equal colour. When the colour changes it must be that
    // of the next source column, so a column skipped, repeated later or out of order fails. The
    // passes round their edges separately, hence runs of 52 to 76 are accepted instead of exactly
    // 64.
    for (int x = 0; x < 640; ++x) {
        const uint32_t want = px<uint32_t>(src, column, 5);
        if (px<uint32_t>(dst, x, 5) == want) {
            ++run;
            continue;
        }
        EXPECT_NEAR(run, 64, 12) << "column " << column;
        ++column;
        // Ends the test before the source is read beyond its ten columns.
        ASSERT_LT(column, 10);
        ASSERT_EQ(px<uint32_t>(dst, x, 5), px<uint32_t>(src, column, 5)) << x;
        // The pixel that ended the old run is the first of the new one, so counting restarts at 1.
        run = 1;
    }
    // No colour change follows the last column, so its run is checked here and not in the loop.
    EXPECT_EQ(column, 9);
    EXPECT_NEAR(run, 64, 12);

    surface_info_t* big = make(1000, 1000);
    surface_info_t* dot = make(1, 1);
    engine().clear_executed();
    ASSERT_EQ(DG_StretchBlt(dot, 0, 0, 1, 1, big, 0, 0, 1000, 1000, 2, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 4u);  // 1000 -> 126 -> 16 -> 3 -> 1
    // A stretch to a position outside the destination is an error, whereas DG_BitBlt reports
    // success for a rectangle outside its surface.
    EXPECT_EQ(DG_StretchBlt(dot, 5, 5, 1, 1, big, 0, 0, 10, 10, 2, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_StretchBlt(dot, 0, 0, 1, 1, make(8, 8, RGB565), 0, 0, 8, 8, 2, 0, 0, 0, 0, 0), E_FAIL);
}

TEST_F(DgBlitTest, OnePixelWideStretchMakesIdenticalColumns)
{
    surface_info_t* src = make(1, 8);
    surface_info_t* dst = make(8, 16);
    blocks(src, 1);
    // Gives each row a grey of its own, from 0x111111 to 0x888888, so the result shows which
    // source row a destination row came from.
    for (int y = 0; y < 8; ++y)
        px<uint32_t>(src, 0, y) = 0xFF000000u | uint32_t(y + 1) * 0x111111u;
    // Widening one column to two is done as a one-pixel-wide stretch into x = 2, followed by a
    // copy of that column to x = 3.
    ASSERT_EQ(DG_StretchBltEx(dst, 2, 0, 2, 16, src, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0), S_OK);
    DG_WaitComplete(dst);
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 1u);
    EXPECT_EQ(commands(SECMD_BITBLT).size(), 1u);
    // The copy of the column is a raster blit of dst onto itself, one to the right.
    const auto blits = commands(SECMD_BITBLT);
    const auto& w = blits[0].words;
    EXPECT_EQ(w[1] & 0xFFF, 3u);
    EXPECT_EQ(w[2] & 0xFFF, 2u);
    EXPECT_EQ((w[0] >> 4) & 0xFFF, 1u);
    EXPECT_EQ((w[0] >> 16) & 0xFFF, 16u);
    // Height doubles from 8 to 16, so each source row appears twice: rows 6 and 7 both show source
    // row 3.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(px<uint32_t>(dst, 2, y), px<uint32_t>(src, 0, y / 2)) << y;
}

TEST_F(DgBlitTest, MemoryMoveCopiesCheckTheirSurfacesAndRectangles)
{
    surface_info_t* a = make(32, 32);
    surface_info_t* b = make(32, 32);
    surface_info_t* t1 = make_tiled(64, 16);
    surface_info_t* t2 = make_tiled(64, 16);
    // Starts from an empty record, so the check after the loop speaks for the refused copies
    // alone.
    board().memmove().clear_executed();
    // A copy needs exactly one tiled surface: with none no index can be allocated, and with two
    // the mode is not supported. The rectangle is held against both surfaces: 60 + 8 passes the
    // tiled width of 64, and 30 + 8 passes the source width of 32.
    const struct {
        surface_info_t *dst, *src;
        int32_t x, y, w, h, sx, sy;
        const char* message;
    } refused[] = {
        {a, b, 0, 0, 8, 8, 0, 0, "DG_CopyBlt: DcuIdxAlloc fail !\n"},
        {t1, t2, 0, 0, 8, 8, 0, 0, "DG_CopyBlt: not support block to block mode copy !\n"},
        {t1, a, 60, 0, 8, 8, 0, 0, "DG_CopyBlt: rectangle out of the surface !\n"},
        {t1, a, 0, 0, 8, 8, 30, 0, "DG_CopyBlt: rectangle out of the surface !\n"},
        {a, t1, 0, 0, 8, 40, 0, 0, "DG_CopyBlt: rectangle out of the surface !\n"},
        {a, t1, -1, 0, 8, 8, 0, 0, "DG_CopyBlt: rectangle out of the surface !\n"},
        {nullptr, a, 0, 0, 8, 8, 0, 0, "DG_CopyBlt:5747 Invalid handleDes!\n"},
        {a, nullptr, 0, 0, 8, 8, 0, 0, "DG_CopyBlt:5751 Invalid handleDes!\n"},
        {a, make(32, 32, RGB565), 0, 0, 8, 8, 0, 0, "DG_CopyBlt: source has different pixel format than destination !\n"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(console([&] { EXPECT_EQ(DG_CopyBlt(c.dst, c.x, c.y, c.w, c.h, c.src, c.sx, c.sy), E_FAIL); }),
                  c.message);
    EXPECT_TRUE(board().memmove().executed().empty());
    EXPECT_EQ(DG_CopyBlt(a, 0, 0, 8, 8, t1, 4, 4), S_OK);
    EXPECT_EQ(board().memmove().executed().size(), 1u);
    // The tiled surface has an index other than -1 once a copy has used it.
    EXPECT_NE(t1->dcuIndex, -1);

    const struct {
        surface_info_t *dst, *src;
        int32_t x, y, w, h, sx, sy;
    } swapRefused[] = {{a, b, 30, 0, 8, 8, 0, 0}, {a, b, 0, 0, 8, 8, 0, 25}, {a, b, 0, 0, 0, 8, 0, 0}};
    // The second case is over by a single row, 25 + 8 = 33 against 32, and a width of zero is
    // reported as out of the surface too.
    for (const auto& c : swapRefused)
        EXPECT_EQ(console([&] { EXPECT_EQ(DG_SwapCopyBlt(c.dst, c.x, c.y, c.w, c.h, c.src, c.sx, c.sy), E_FAIL); }),
                  "DG_SwapCopyBlt: rectangle out of the surface !\n");
    // The swap copy compares bytes per pixel, where DG_CopyBlt compares the pixel formats.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_SwapCopyBlt(a, 0, 0, 8, 8, make(8, 8, RGB565), 0, 0), E_FAIL); }),
              "DG_SwapCopyBlt: source has different bytes per pixel than destination !\n");
}

// The memory-move engine stops taking commands, with its ring at the last
// slot (the copy's first piece is refused) or with room for the copy (its
// pieces are queued and the engine never turns idle): each copy fails, the
// reason printed, rather than wait for ever for room or for an idle engine;
// once the engine runs again it copies. The copy runs on a thread of its
// own, so that the test ends also when it does not.
using DgBlitStallTest = DgBlitTest;

TEST_F(DgBlitStallTest, CopiesOnAStalledMemoryMoveEngineFail)
{
    surface_info_t* a = make(16, 16);
    surface_info_t* b = make(16, 16);
    surface_info_t* t = make_tiled(64, 16);
    const struct {
        const char* name;
        std::function<HRESULT()> copy;
    } copies[] = {
        {"DG_CopyBlt", [&] { return DG_CopyBlt(a, 0, 0, 8, 8, t, 4, 4); }},
        {"DG_SwapCopyBlt", [&] { return DG_SwapCopyBlt(a, 5, 6, 4, 4, b, 2, 1); }},
    };
    const struct {
        const char* name;
        bool lastSlot;  // else room for the copy
        // The %s stands for the name of the copy and is filled in for each run below.
        std::string printed;
    } stalls[] = {
        {"at the ring's last slot", true,
         "md_write_cmd: the memory-move engine has taken no command for 100 ms: command refused\n"
         "%s: the memory-move engine refused the copy !\n"},
        {"with room in the ring", false,
         "md_waitidle: the memory-move engine has taken no command for 100 ms\n"
         "%s: the memory-move engine did not finish the copy !\n"},
    };
    sim::MemMoveEngine& mm = board().memmove();
    for (const auto& s : stalls)
        for (const auto& c : copies) {
            SCOPED_TRACE(std::string(c.name) + ", " + s.name);
            if (s.lastSlot) {
                // The ring filled up to its last slot; the engine holds the
                // command before it.
                while (mm.write_offset() != 16384 - 32)
                    md_memset(0x05030000, 0, 1);
                // The ring is filled while the engine still runs. The stall has to precede the
                // last command, so that this one stays pending and the copy finds no room.
                mm.stall(true);
                md_memset(0x05030000, 0, 1);
            } else {
                mm.stall(true);
            }
            // Set by the copier after hr and printed are written. The test reads those two only
            // after the join, which makes the writes visible to it.
            std::atomic<bool> done{false};
            HRESULT hr = S_OK;
            std::string printed;
            std::thread copier([&] {
                printed = console([&] { hr = c.copy(); });
                done = true;
            });
            const bool ended = Eventually([&] { return done.load(); });
            // If the copy has not ended within the polling time, the engine is let go first;
            // otherwise the join could block for ever and the failure would never be reported.
            if (!ended)
                mm.stall(false);
            copier.join();
            EXPECT_TRUE(ended) << "the copy waits for ever";
            EXPECT_EQ(hr, E_FAIL);
            std::string want = s.printed;
            want.replace(want.find("%s"), 2, c.name);
            EXPECT_EQ(printed, want);
            // Each round must start with a running engine, since filling the ring depends on it.
            // The same copy then has to succeed, which shows that a refused copy leaves no lasting
            // damage.
            mm.stall(false);
            EXPECT_EQ(c.copy(), S_OK);
        }
    // A successful return alone does not prove that data moved, so after all the stalls one pixel
    // is followed through a copy.
    px<uint32_t>(b, 3, 2) = 0x11223344;
    ASSERT_EQ(DG_SwapCopyBlt(a, 5, 6, 4, 4, b, 2, 1), S_OK);
    EXPECT_EQ(px<uint32_t>(a, 6, 7), 0x44332211u);
}

TEST_F(DgBlitTest, SwapCopySwapsFourOrTwoByteUnits)
{
    surface_info_t* a = make(16, 16);
    surface_info_t* b = make(16, 16);
    // The pixel lies at (1, 1) within the source rectangle that starts at (2, 1), so it must
    // arrive at (5, 6) + (1, 1) = (6, 7), with its bytes reversed.
    px<uint32_t>(b, 3, 2) = 0x11223344;
    ASSERT_EQ(DG_SwapCopyBlt(a, 5, 6, 4, 4, b, 2, 1), S_OK);
    EXPECT_EQ(px<uint32_t>(a, 6, 7), 0x44332211u);
    surface_info_t* c = make(16, 16, RGB565);
    surface_info_t* d = make(16, 16, RGB565);
    // With two-byte pixels the swap stays inside each pixel. A swap over four bytes would put
    // 0x3412 into pixel 1 instead of pixel 0.
    px<uint16_t>(d, 0, 0) = 0x1234;
    ASSERT_EQ(DG_SwapCopyBlt(c, 0, 0, 2, 2, d, 0, 0), S_OK);
    EXPECT_EQ(px<uint16_t>(c, 0, 0), 0x3412);
}

TEST_F(DgBlitTest, SimpleBlitChecksHandlesAndBounds)
{
    surface_info_t* a = make(16, 16);
    surface_info_t* b = make(16, 16);
    EXPECT_EQ(DG_SimpleBlt(a, 0, 0, 8, 8, nullptr, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_SimpleBlt(nullptr, 0, 0, 8, 8, b, 0, 0, 0, 0), E_FAIL);
    // Both rectangles are checked: 10 + 8 = 18 leaves the destination, and in the next call 9 + 8
    // = 17 leaves the source, each being 16 wide and high.
    EXPECT_EQ(DG_SimpleBlt(a, 10, 0, 8, 8, b, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(DG_SimpleBlt(a, 0, 0, 8, 8, b, 0, 9, 0, 0), E_FAIL);
    EXPECT_TRUE(engine().executed().empty());
    // Offset (1, 2) from the source origin (8, 8), so it is expected at (1, 2) in the destination.
    px<uint32_t>(b, 9, 10) = 0x11223344;
    EXPECT_EQ(DG_SimpleBlt(a, 0, 0, 8, 8, b, 8, 8, 0, 0), S_OK);
    EXPECT_EQ(commands(SECMD_SIMPLE_BLIT).size(), 1u);
    EXPECT_EQ(a->lastCmd[0], b->lastCmd[0]);
    DG_WaitComplete(a);
    EXPECT_EQ(px<uint32_t>(a, 1, 2), 0x11223344u);  // the source lands in the destination
    EXPECT_EQ(px<uint32_t>(b, 9, 10), 0x11223344u);
    EXPECT_EQ(px<uint32_t>(b, 8, 8), 0u);
}

TEST(DgAnimation, PathsInterpolateFromTheFirstToTheLastState)
{
    ui_animation_path path[5] = {};
    ASSERT_EQ(DG_BuildAnimationPath(0, 0, 10, 10, 0, 100, 50, 20, 20, 255, 0, 5, path, 3), S_OK);
    const int32_t xs[] = {0, 25, 50, 75, 100};
    // Step i of 5 lies i / 4 of the way along and fractions are dropped: 255 / 4 = 63.75 gives 63,
    // and three quarters, 191.25, give 191.
    const uint8_t up[] = {0, 63, 127, 191, 255};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(path[i].x, xs[i]);
        EXPECT_EQ(path[i].alpha, up[i]);
        EXPECT_EQ(path[i].delay, 3);
    }
    EXPECT_EQ(path[4].width, 20);
    ASSERT_EQ(DG_BuildAnimationPath(0, 0, 10, 10, 255, 100, 50, 20, 20, 0, 0, 5, path, 0), S_OK);
    // Going down, it is the resulting value that is cut off, not the distance covered: 255 - 63.75
    // = 191.25 gives 191, where 255 - 63 would give 192.
    const uint8_t down[] = {255, 191, 127, 63, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(path[i].alpha, down[i]);
    // A path of one step holds the last state, not the first. The argument before the step count
    // is 1 here, which is accepted with one step but refused with two; no steps at all are refused
    // as well.
    EXPECT_EQ(DG_BuildAnimationPath(0, 0, 1, 1, 0, 7, 8, 9, 10, 11, 1, 1, path, 2), S_OK);
    EXPECT_EQ(path[0].x, 7);
    EXPECT_EQ(path[0].alpha, 11);
    EXPECT_EQ(DG_BuildAnimationPath(0, 0, 1, 1, 0, 7, 8, 9, 10, 11, 1, 2, path, 2), E_FAIL);
    EXPECT_EQ(DG_BuildAnimationPath(0, 0, 1, 1, 0, 7, 8, 9, 10, 11, 0, 0, path, 2), E_FAIL);
}

TEST_F(DgBlitTest, MovingBlendDrawsFromTheSecondStepWithDelaysOnTheQueue)
{
    surface_info_t* dst = make(64, 64);
    surface_info_t* obj = make(16, 16);
    ui_animation_path path[3] = {};
    ASSERT_EQ(DG_BuildAnimationPath(0, 0, 16, 16, 0, 40, 40, 16, 16, 255, 0, 3, path, 2), S_OK);
    const int32_t queue = DG_RequestQueue();
    ASSERT_NE(queue, -1);
    EXPECT_EQ(DG_MovingBlt(DG_MOVING_ALPHA, dst, nullptr, 0, 0, obj, 0, 0, 16, 16, nullptr, 0, 0, 0, 0, 0, 0, 64, 64,
                           3, path, uint32_t(queue)),
              S_OK);
    // On a queue of its own the animation is only recorded; nothing reaches the engine until the
    // queue is executed.
    EXPECT_TRUE(commands(SECMD_BITBLT).empty());
    DG_ExecuteQueue(uint32_t(queue));
    DG_WaitQueueIdle(uint32_t(queue));
    // Three states make two blits, because the first state is not drawn.
    EXPECT_EQ(commands(SECMD_BITBLT).size(), 2u);
    // Restoring the background needs a background surface, and none is passed.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_MovingBlt(DG_MOVING_RESTORE_BG, dst, nullptr, 0, 0, obj, 0, 0, 16, 16, nullptr, 0, 0, 0,
                                         0, 0, 0, 64, 64, 3, path, 0),
                            E_FAIL);
              }),
              "[DirectGraphicsOnBoard2:4509]:DG_MovingBlt()- BG surface has something wrong!!!\n");
    // With no mode bit set, a missing object and an empty rectangle are accepted.
    EXPECT_EQ(DG_MovingBlt(0, dst, nullptr, 0, 0, nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 3, path, 0),
              S_OK);
    // An invalid destination or a missing path is refused; no steps, nothing to refuse.
    const size_t blits = commands(SECMD_BITBLT).size();
    // An all-zero record that was never created as a surface, so it does not pass as a valid
    // destination.
    surface_info_t bogus{};
    EXPECT_EQ(DG_MovingBlt(DG_MOVING_ALPHA, &bogus, nullptr, 0, 0, obj, 0, 0, 16, 16, nullptr, 0, 0, 0, 0, 0, 0, 64, 64,
                           3, path, 0),
              E_FAIL);
    EXPECT_EQ(DG_MovingBlt(DG_MOVING_ALPHA, dst, nullptr, 0, 0, obj, 0, 0, 16, 16, nullptr, 0, 0, 0, 0, 0, 0, 64, 64,
                           3, nullptr, 0),
              E_FAIL);
    // The same bogus destination succeeds with a step count of 0, so the count must be looked at
    // before the destination is.
    EXPECT_EQ(DG_MovingBlt(DG_MOVING_ALPHA, &bogus, nullptr, 0, 0, obj, 0, 0, 16, 16, nullptr, 0, 0, 0, 0, 0, 0, 64, 64,
                           0, path, 0),
              S_OK);
    EXPECT_EQ(commands(SECMD_BITBLT).size(), blits);
}

TEST_F(DgBlitTest, AlphaStretchReportsItsWorkSurface)
{
    surface_info_t* src = make(10, 10);
    surface_info_t* dst = make(640, 10);
    // The reported width of 81 is the start of the last pass in the chain 10, 79, 81, 640; the
    // height needs no scaling and stays 10.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_StretchAlphaBlt(dst, 0, 0, 640, 10, src, 0, 0, 10, 10, 0, 0xFF00FF, 2, 0, 0, 0, 0, 0, 0, 0),
                            S_OK);
              }),
              "[4185]: tmp surface (81x10), format: 2, Cnt: 2,0\n");
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 3u);
    // Three stretch commands go out, yet the colour key is loaded only once.
    EXPECT_EQ(reg_values(SEREG_COLOR_KEY), std::vector<uint32_t>{0xFF00FF});
    // Key selector 3 would put key mode 3 into the blending record, which the
    // engine library stops on: refused, nothing queued.
    engine().clear_executed();
    EXPECT_EQ(DG_StretchAlphaBlt(dst, 0, 0, 640, 10, src, 0, 0, 10, 10, 3, 0xFF00FF, 2, 0, 0, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_TRUE(engine().executed().empty());
}

TEST_F(DgBlitTest, ConstantAlphaBlitReversesAnRgbaColour)
{
    // Reversing 0x11223344 gives 0x44332211. In engine order a shift right by 8 leaves 0x00443322,
    // and the byte that drops out, 0x11, becomes the alpha.
    const struct {
        uint8_t uncached;
        uint32_t loaded, alpha;
    } cases[] = {
        {1, 0x44332211, 0x44},  // CPU order: the reversed colour, alpha its top byte
        {0, 0x00443322, 0x11},  // engine order: shifted right by 8, alpha the low byte
    };
    for (const auto& c : cases) {
        SURFACEDESC d{};
        d.width = 16;
        d.height = 16;
        d.pixelFormat = RGBA8888;
        d.memoryType = DG_MEMORY_LINEAR;
        surface_info_t* s = DG_CreateSurfaceEx(&d, c.uncached);
        ASSERT_NE(s, nullptr);
        surfaces_.push_back(s);
        // Without this the second round would also see the registers loaded by the first, and the
        // one-element comparison would fail.
        engine().clear_executed();
        // No source surface is given, so the colour 0x11223344 is blended in its place.
        ASSERT_EQ(DG_AlphaBlt(s, 0, 0, 4, 4, nullptr, 0x11223344, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0), S_OK);
        EXPECT_EQ(reg_values(SEREG_CONST_COLOR), std::vector<uint32_t>{c.loaded});
        ASSERT_FALSE(reg_values(SEREG_SRC_ALPHA).empty());
        EXPECT_EQ(reg_values(SEREG_SRC_ALPHA)[0], c.alpha);
    }
}

}  // namespace dg_blit_test
