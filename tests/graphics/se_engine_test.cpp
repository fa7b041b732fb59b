// The engine model's fills and blits against pixman drawing the same
// operation on the same surfaces. The engine keeps its pixels big-endian in
// memory; pixman works on host-order pixels.
#include "tests/graphics/se_fixture.h"

#include <pixman.h>

#include <algorithm>
#include <random>

namespace se_engine_test {

namespace {

// Pairs an engine colour format with the pixman format of the same channel layout. The engine's
// code alone is not enough: both 32-bit layouts use 7 and differ only in alpha_last.
struct Format {
    uint32_t code;
    uint32_t alpha_last;
    pixman_format_code_t pixman;
    uint32_t bytes;
};

// Other tests pick entries by index, 0 for ARGB8888 and 2 to 4 for the 16-bit formats, so the
// order matters.
const Format kFormats[] = {
    {7, 0, PIXMAN_a8r8g8b8, 4}, {7, 1, PIXMAN_r8g8b8a8, 4}, {4, 0, PIXMAN_r5g6b5, 2},
    {5, 0, PIXMAN_a1r5g5b5, 2}, {6, 0, PIXMAN_a4r4g4b4, 2},
};

// The odd width makes 16-bit rows end off a 4-byte boundary, so pitch padding gets exercised as
// well.
constexpr int W = 37, H = 23;
constexpr uint32_t kDst = 0x05000000, kSrc = 0x05100000;

// Turns every pixel of a buffer between memory order and host order.
void reverse_pixels(void* data, size_t size, uint32_t bytes)
{
    uint8_t* p = static_cast<uint8_t*>(data);
    // Row padding is swapped as if it were a pixel. That does no harm, because the reference and
    // the drawn copy get the same treatment.
    for (size_t i = 0; i + bytes <= size; i += bytes)
        std::reverse(p + i, p + i + bytes);
}

// A 32-bit pixel in the engine's memory order.
void put32(uint8_t* p, uint32_t v)
{
    // Stores the lowest byte last: 0x11223344 becomes 11 22 33 44 in memory on any host.
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = uint8_t(v);
}
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Holds the steps the comparisons share: randomise the surfaces, copy them with image(), let
// pixman draw on the copy, then setup(), the engine call, run() and expect_same(). image() has to
// come before the engine draws, since it takes the destination as it is at that moment.
class SeDraw : public SeTest {
protected:
    // Rounds the row up to 4 bytes: 37 x 2 = 74 becomes 76, while 37 x 4 = 148 stays.
    uint32_t pitch(const Format& f) const { return (W * f.bytes + 3) & ~3u; }
    uint8_t* mem(uint32_t phys, const Format& f) { return board().mem().at(phys, pitch(f) * H); }

    void randomise(uint32_t phys, const Format& f, uint32_t seed, bool opaque = false)
    {
        // A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
        std::mt19937 rng(seed);
        uint8_t* p = mem(phys, f);
        for (uint32_t i = 0; i < pitch(f) * H; ++i)
            p[i] = uint8_t(rng());
        // Only format 7 has its alpha byte forced, at byte 3 or 0 depending on alpha_last; for
        // other formats the flag changes nothing.
        if (opaque && f.code == 7)
            for (int i = 0; i < W * H; ++i)
                p[i * 4 + (f.alpha_last ? 3 : 0)] = 0xFF;
    }

    // A copy of the surface as pixman sees it.
    pixman_image_t* image(std::vector<uint32_t>& store, uint32_t phys, const Format& f)
    {
        // pixman draws straight into this storage, so the vector must outlive the image and holds
        // the result after the image is released. The pitch is a multiple of 4, so the division is
        // exact.
        store.assign(pitch(f) * H / 4, 0);
        memcpy(store.data(), mem(phys, f), pitch(f) * H);
        reverse_pixels(store.data(), pitch(f) * H, f.bytes);
        return pixman_image_create_bits(f.pixman, W, H, store.data(), int(pitch(f)));
    }

    void setup(const Format& f)
    {
        SE_SetColorFormat(0, f.code, f.alpha_last, f.alpha_last, 1, 1, nullptr);
        // Slot 0 is the destination and slot 1 the source, matching the slot numbers in kD and kS.
        SE_SetSurfaceSlot(0, 0, kDst, uint16_t(pitch(f)), false);
        SE_SetSurfaceSlot(0, 1, kSrc, uint16_t(pitch(f)), false);
    }

    void run()
    {
        SE_Flush(0);
        // A failed ASSERT here returns from run() only; the calling test goes on to its
        // comparison.
        ASSERT_EQ(SE_WaitCmdDone(0), S_OK);
    }

    void expect_same(const std::vector<uint32_t>& ref, const Format& f)
    {
        // Works on a copy, so the surface keeps the engine's byte order. The whole surface is
        // compared, which also catches writes outside the rectangle or into the padding.
        std::vector<uint8_t> drawn(mem(kDst, f), mem(kDst, f) + pitch(f) * H);
        reverse_pixels(drawn.data(), drawn.size(), f.bytes);
        EXPECT_EQ(memcmp(ref.data(), drawn.data(), drawn.size()), 0) << "format " << f.code << "/" << f.alpha_last;
    }
};

// Height comes before width in SE_RECT. Both rectangles stay inside the 37 by 23 surface: this one
// ends at column 23 and row 16, the source at column 29 and row 13.
const SE_RECT kD = {3, 5, 11, 20, {0, 0}, 0, 0, 0};   // x 3, y 5, height 11, width 20, slot 0
const SE_RECT kS = {9, 2, 11, 20, {0, 0}, 1, 0, 0};   // slot 1

}  // namespace

TEST_F(SeDraw, FillEqualsPixman)
{
    for (const auto& f : kFormats) {
        randomise(kDst, f, 1);
        std::vector<uint32_t> ref;
        pixman_image_t* dst = image(ref, kDst, f);
        // pixman takes 16 bits a channel in the order red, green, blue, alpha, so each 8-bit value
        // is doubled: 0x40 becomes 0x4040. The engine gets the same colour as 0x00402010, with the
        // alpha 0x80 set separately.
        pixman_color_t c = {0x4040, 0x2020, 0x1010, 0x8080};
        pixman_rectangle16_t r = {int16_t(kD.x), int16_t(kD.y), kD.width, kD.height};
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &r);
        pixman_image_unref(dst);

        setup(f);
        SE_SetConstColor(0, 0x00402010);
        SE_SetSrcAlphaValue(0, 0x80);
        SE_BitBltEx(0, nullptr, kD, nullptr, kD, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 3, nullptr, 0);
        run();
        expect_same(ref, f);
    }
}

TEST_F(SeDraw, BlitsEqualPixman)
{
    const struct {
        const char* name;
        uint32_t src_mode, dst_mode;
        pixman_op_t op;
    } cases[] = {
        {"copy", 1, 0, PIXMAN_OP_SRC},
        {"over", 1, 3, PIXMAN_OP_OVER},  // premultiplied source over
        {"add", 1, 1, PIXMAN_OP_ADD},
    };
    for (const auto& c : cases) {
        for (const auto& f : kFormats) {
            // The pixels are random, so a colour may exceed its alpha and the over and add sums
            // can pass the channel maximum. Both sides must then saturate alike.
            randomise(kDst, f, 2);
            randomise(kSrc, f, 3);
            std::vector<uint32_t> ref, sref;
            pixman_image_t* dst = image(ref, kDst, f);
            pixman_image_t* src = image(sref, kSrc, f);
            pixman_image_composite(c.op, src, nullptr, dst, kS.x, kS.y, 0, 0, kD.x, kD.y, kD.width, kD.height);
            pixman_image_unref(src);
            pixman_image_unref(dst);

            setup(f);
            SE_BitBltEx(0, nullptr, kD, nullptr, kS, c.src_mode, 0, c.dst_mode, 0, 0, 0, 1, 0, 0, 0, 3, nullptr, 0);
            run();
            SCOPED_TRACE(c.name);
            expect_same(ref, f);
        }
    }
}

TEST_F(SeDraw, ConstantAlphaBlitEqualsPixmanWithAMask)
{
    // Formats whose source pixels can be made fully opaque or have no alpha, so that the constant
    // alone decides the blend.
    const Format opaque[] = {kFormats[0], kFormats[1], kFormats[2]};
    for (const auto& f : opaque) {
        randomise(kDst, f, 4);
        randomise(kSrc, f, 5, true);
        std::vector<uint32_t> ref, sref;
        pixman_image_t* dst = image(ref, kDst, f);
        pixman_image_t* src = image(sref, kSrc, f);
        pixman_color_t a = {0, 0, 0, 0x5A5A};
        pixman_image_t* mask = pixman_image_create_solid_fill(&a);
        // The mask scales the opaque source to 0x5A / 0xFF, or 90 / 255, and the destination keeps
        // the other 165 / 255. The engine gets 0x5A for both its source and destination modes.
        pixman_image_composite(PIXMAN_OP_OVER, src, mask, dst, kS.x, kS.y, 0, 0, kD.x, kD.y, kD.width, kD.height);
        pixman_image_unref(mask);
        pixman_image_unref(src);
        pixman_image_unref(dst);

        setup(f);
        SE_BitBltEx(0, nullptr, kD, nullptr, kS, 4, 0x5A, 5, 0x5A, 0, 0, 1, 0, 0, 0, 3, nullptr, 0);
        run();
        expect_same(ref, f);
    }
}

TEST_F(SeDraw, ColourKeySkipsKeyedSourcePixels)
{
    const Format& f = kFormats[0];
    uint8_t* d = mem(kDst, f);
    uint8_t* s = mem(kSrc, f);
    for (int i = 0; i < W * H; ++i) {
        put32(d + 4 * i, 0x11111111);
        // Because 37 is odd, the two colours alternate down the columns as well as along the rows.
        put32(s + 4 * i, i % 2 ? 0xFFFF00FF : 0xFF00FF00);
    }
    setup(f);
    SE_SetColorKey(0, 0xFFFF00FF);
    SE_BitBltEx(0, nullptr, kD, nullptr, kS, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 3, nullptr, 0);
    run();
    for (int y = 0; y < kD.height; ++y)
        for (int x = 0; x < kD.width; ++x) {
            // These rows have no padding, so pixels index directly. At x 0, y 0 the source index
            // is 2 x 37 + 9 = 83, which is odd and therefore keyed, and destination pixel 188 must
            // keep 0x11111111.
            int si = (kS.y + y) * W + kS.x + x;
            uint32_t want = get32(s + 4 * si) == 0xFFFF00FF ? 0x11111111 : get32(s + 4 * si);
            ASSERT_EQ(get32(d + 4 * ((kD.y + y) * W + kD.x + x)), want) << x << "," << y;
        }
}

TEST_F(SeDraw, RotateAndStretchMovePixels)
{
    const Format& f = kFormats[0];
    uint32_t* s = reinterpret_cast<uint32_t*>(mem(kSrc, f));
    uint32_t* d = reinterpret_cast<uint32_t*>(mem(kDst, f));
    // Each pixel holds its own index, so a misplaced one shows where it came from. Byte order does
    // not matter here, because pixels are only moved whole.
    for (int i = 0; i < W * H; ++i)
        s[i] = 0xFF000000u | uint32_t(i);
    setup(f);
    SE_RECT b = rect(16, 0, 16, 16, 1);
    // The destination gives only a position; the 16 by 16 extent comes from the source rectangle.
    SE_RECT a = rect(0, 0, 0, 0, 0);
    SE_Rotate(0, nullptr, a, nullptr, b, 0);  // 90 degrees clockwise
    run();
    // The top left result pixel comes from the bottom left of the source, column 16 and row 15,
    // index 15 x 37 + 16 = 571.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(d[y * W + x], s[(15 - x) * W + 16 + y]) << x << "," << y;

    // Twice the size, nearest source pixel.
    SE_Stretch(0, nullptr, rect(0, 0, 20, 10, 0), nullptr, rect(1, 1, 10, 5, 1), 0, 0x2000, 1, 0, 0x2000, 1, 1, 0, 1,
               0, nullptr);
    run();
    // Each source pixel covers a 2 by 2 square: destination (5, 3) reads source column 1 + 2 = 3
    // and row 1 + 1 = 2.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(d[y * W + x], s[(1 + y / 2) * W + 1 + x / 2]) << x << "," << y;
}

TEST_F(SeDraw, FormatConversionEqualsPixman)
{
    // Conversion-unit codes: 1 RGB565, 2 ARGB1555, 3 ARGB4444, 4 ARGB8888.
    const struct {
        // Not the same numbering as Format::code: ARGB8888 is 4 here and 7 there, while 4 there
        // means RGB565.
        uint32_t src_code;
        Format src;
        uint32_t dst_code;
        Format dst;
    } cases[] = {
        {4, kFormats[0], 1, kFormats[2]},
        {4, kFormats[0], 3, kFormats[4]},
        {1, kFormats[2], 4, kFormats[0]},
        {2, kFormats[3], 4, kFormats[0]},
    };
    for (const auto& c : cases) {
        randomise(kDst, c.dst, 6);
        randomise(kSrc, c.src, 7);
        std::vector<uint32_t> ref, sref;
        pixman_image_t* dst = image(ref, kDst, c.dst);
        pixman_image_t* src = image(sref, kSrc, c.src);
        pixman_image_composite(PIXMAN_OP_SRC, src, nullptr, dst, kS.x, kS.y, 0, 0, kD.x, kD.y, kD.width, kD.height);
        pixman_image_unref(src);
        pixman_image_unref(dst);

        // setup() gives both slots one pitch, but here the two sides differ, 148 against 76 bytes,
        // so the slots are set by hand.
        SE_SetColorFormat(0, 7, 0, 0, 1, 1, nullptr);
        SE_SetSurfaceSlot(0, 0, kDst, uint16_t(pitch(c.dst)), false);
        SE_SetSurfaceSlot(0, 1, kSrc, uint16_t(pitch(c.src)), false);
        SE_FormatConversion(0, nullptr, kD, nullptr, kS, 0, c.dst_code, c.src_code, 0, 0, 0, nullptr);
        run();
        expect_same(ref, c.dst);
    }
}

}  // namespace se_engine_test
