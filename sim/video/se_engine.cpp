/*
 * Executes 2D drawing instructions in software on surfaces held in the board's physical memory.
 * Words arrive either through the ring, which a register write kicks, or through an ioctl that
 * copies request queues into a batch. Both paths meet in run(), where one thread at a time cuts
 * the words into instructions, executes them and advances the counters. A drawing instruction is
 * decoded into rectangles, surfaces and a Blend, and nearly all of them then go through one pixel
 * loop. Register writes persist in a bank per queue, so later instructions depend on earlier ones
 * and must run in order.
 */
#include "sim/video/se_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "graphics/se_driver.h"
#include "platform/reg_field.h"
#include "sim/board/board.h"

namespace sim {

namespace {

// No-operation word. step() counts it as executed, but exec() leaves it out of the log.
constexpr uint32_t kNop = 0xF;

// ---- pixels --------------------------------------------------------------------

struct PixelFormat {
    int code;
    int bytes;
    int a, r, g, b;  // component widths; a raw format has none
};

// Codes 2, 10 and 11 have no component widths and are handled as raw bytes; code 9 has alpha only.
// A code without a row here makes find_format() return null, and the drawing instructions that use
// the format register then do nothing.
constexpr PixelFormat kFormats[] = {
    {2, 1, 0, 0, 0, 0},  {4, 2, 0, 5, 6, 5},  {5, 2, 1, 5, 5, 5}, {6, 2, 4, 4, 4, 4},
    {7, 4, 8, 8, 8, 8},  {8, 3, 0, 8, 8, 8},  {9, 1, 8, 0, 0, 0}, {10, 1, 0, 0, 0, 0},
    {11, 1, 0, 0, 0, 0}, {15, 4, 8, 8, 8, 8},
};

const PixelFormat* find_format(uint32_t code)
{
    for (const auto& f : kFormats)
        if (uint32_t(f.code) == code)
            return &f;
    return nullptr;
}

// Where each component sits inside a pixel value, counted from the least significant bit after the
// bytes have been assembled by Surface::read().
struct Layout {
    const PixelFormat* f;
    int sa, sr, sg, sb;  // shifts
    bool raw() const { return f->a + f->r + f->g + f->b == 0; }
};

// Stacks the components upwards from bit 0, each shift being the previous shift plus the previous
// width. For ARGB1555, alpha last gives a=0, b=1, g=6, r=11; otherwise b=0, g=5, r=10, a=15. A
// format without alpha gets the same colour shifts either way.
Layout layout(const PixelFormat* f, bool alpha_last)
{
    Layout l{f, 0, 0, 0, 0};
    if (alpha_last) {
        l.sa = 0;
        l.sb = f->a;
        l.sg = l.sb + f->b;
        l.sr = l.sg + f->g;
    } else {
        l.sb = 0;
        l.sg = f->b;
        l.sr = l.sg + f->g;
        l.sa = l.sr + f->r;
    }
    return l;
}

// Widens a component to 8 bits by repeating its top bits below it, so full scale maps to 0xFF.
// With 5 bits, 0x1F gives 0xF8 | 0x07 = 0xFF and 0x10 gives 0x80 | 0x04 = 0x84. A component the
// format lacks yields the value in absent.
uint32_t expand(uint32_t raw, int shift, int bits, uint32_t absent)
{
    if (bits == 0)
        return absent;
    uint32_t v = (raw >> shift) & ((1u << bits) - 1);
    // One repetition cannot fill the byte from a single bit: 0x80 | 0x40 is only 0xC0.
    if (bits == 1)
        return v ? 0xFF : 0;
    uint32_t x = v << (8 - bits);
    return x | (x >> bits);
}

struct Argb {
    uint32_t c[4];  // a, r, g, b
};

// A raw pixel becomes an opaque grey with its value in all three colour channels, so pack() can
// take it back from red. Missing alpha reads as 0xFF and missing colour as 0.
Argb unpack(const Layout& l, uint32_t raw)
{
    if (l.raw())
        return {{0xFF, raw & 0xFF, raw & 0xFF, raw & 0xFF}};
    return {{expand(raw, l.sa, l.f->a, 0xFF), expand(raw, l.sr, l.f->r, 0), expand(raw, l.sg, l.f->g, 0),
             expand(raw, l.sb, l.f->b, 0)}};
}

uint32_t pack(const Layout& l, const Argb& p)
{
    if (l.raw())
        return p.c[1];
    // Narrowing drops the low bits without rounding. That exactly undoes expand(), so a copy
    // between equal formats keeps every component.
    const int bits[4] = {l.f->a, l.f->r, l.f->g, l.f->b};
    const int shifts[4] = {l.sa, l.sr, l.sg, l.sb};
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        if (bits[i] != 0)
            raw |= (p.c[i] >> (8 - bits[i])) << shifts[i];
    return raw;
}

Argb from_argb8888(uint32_t v) { return {{v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF}}; }

// a * b / 255, rounded.
uint32_t mul_un8(uint32_t a, uint32_t b)
{
    // Replaces the division with shifts: 255 * 255 + 0x80 = 65153, then (254 + 65153) >> 8 = 255.
    // Multiplying by 0xFF returns the other operand unchanged, which plain copies rely on.
    uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// ---- surfaces --------------------------------------------------------------------

struct Surface {
    uint8_t* base;  // null when the slot does not name memory
    uint32_t pitch;
    Layout l;
    // Covers the bytes of one pixel; colour keys and raw constants are cut to it.
    uint32_t mask;
    // The engine is a big-endian bus device: a pixel's most significant
    // byte lies at its lowest address.
    uint32_t read(int x, int y) const
    {
        const uint8_t* p = base + size_t(y) * pitch + size_t(x) * l.f->bytes;
        uint32_t v = 0;
        for (int i = 0; i < l.f->bytes; ++i)
            v = v << 8 | p[i];
        return v;
    }
    void write(int x, int y, uint32_t v) const
    {
        uint8_t* p = base + size_t(y) * pitch + size_t(x) * l.f->bytes;
        for (int i = l.f->bytes - 1; i >= 0; --i, v >>= 8)
            p[i] = uint8_t(v);
    }
};

struct Rect {
    int x, y, w, h;
};

// ---- blending --------------------------------------------------------------------

struct Blend {
    bool const_src = false;
    Argb constant{};
    bool const_raw = false;
    uint32_t const_raw_value = 0;
    int op_select = 3;
    int src_mode = 1, dst_mode = 0;
    uint32_t src_const = 0xFF, dst_const = 0xFF;
    int key_mode = 0;
    uint32_t key = 0;
    bool out_alpha = false;
    uint32_t out_alpha_value = 0;
    int modulation = 0;
    uint32_t coeff[4] = {};  // red, green, blue, alpha
};

// Returns a blend weight from 0 to 0xFF; k is the constant alpha belonging to this side. Only
// three bits of the mode count, although the blit blend word supplies four.
uint32_t factor(int mode, uint32_t as, uint32_t ad, uint32_t k)
{
    switch (mode & 7) {
    case 0: return 0;
    case 1: return 0xFF;
    case 2: return as;
    case 3: return 0xFF - as;
    case 4: return k;
    case 5: return 0xFF - k;
    case 6: return ad;
    default: return 0xFF - ad;
    }
}

// Scales a channel and adds an offset. The multiplier has eight fraction bits, so 0x100 means one.
// With c = 0x80 and coeff = 0x00100080 the result is (0x80 * 0x80 >> 8) + 0x10 = 0x50.
uint32_t modulate(uint32_t c, uint32_t coeff)
{
    uint32_t add = (coeff >> 16) & 0x1FF;
    uint32_t mul = coeff & 0x1FF;
    return std::min<uint32_t>(0xFF, ((c * mul) >> 8) + add);
}

// The new raw destination pixel, or false when the pixel is left alone.
bool compose(const Blend& b, const Surface& dst, uint32_t draw, const Surface* src, uint32_t sraw, uint32_t* out)
{
    // Key mode 2 tests the destination, so it comes before any source handling.
    if (b.key_mode == 2 && (draw & dst.mask) != (b.key & dst.mask))
        return false;
    // A raw constant that simply replaces the pixel is stored bit for bit, without passing through
    // 8-bit channels. This path returns before modulation.
    if (b.const_src && b.const_raw && b.op_select == 3 && !b.out_alpha) {
        *out = b.const_raw_value & dst.mask;
        return true;
    }
    Argb s = b.constant;
    if (b.const_src) {
        if (b.const_raw)
            s = unpack(dst.l, b.const_raw_value);
    } else if (src != nullptr) {
        // The key is compared with the raw source pixel, before modulation can change its colour.
        if ((b.key_mode == 1 || b.key_mode == 3) && (sraw & src->mask) == (b.key & src->mask))
            return false;
        s = unpack(src->l, sraw);
    }
    // Modes 1 and 2 modulate the colour channels, and mode 2 also alpha. The indices differ
    // because s.c starts with alpha while coeff ends with it. Modulated alpha feeds the blend
    // factors below, so this step must come first.
    if (b.modulation == 1 || b.modulation == 2) {
        for (int i = 1; i < 4; ++i)
            s.c[i] = modulate(s.c[i], b.coeff[i - 1]);
        if (b.modulation == 2)
            s.c[0] = modulate(s.c[0], b.coeff[3]);
    }
    Argb d = unpack(dst.l, draw);
    Argb r;
    if (b.const_src) {
        if (b.op_select == 3) {
            r = s;
        } else {
            // Ordinary source-over: the constant is weighted by its own alpha and the destination
            // by the remainder.
            for (int i = 0; i < 4; ++i)
                r.c[i] = std::min<uint32_t>(0xFF, mul_un8(s.c[i], s.c[0]) + mul_un8(d.c[i], 0xFF - s.c[0]));
        }
    } else {
        uint32_t fs = factor(b.src_mode, s.c[0], d.c[0], b.src_const);
        uint32_t fd = factor(b.dst_mode, s.c[0], d.c[0], b.dst_const);
        for (int i = 0; i < 4; ++i)
            r.c[i] = std::min<uint32_t>(0xFF, mul_un8(s.c[i], fs) + mul_un8(d.c[i], fd));
    }
    // The forced alpha goes in after blending, so it changes only what is stored and not the
    // weights.
    if (b.out_alpha)
        r.c[0] = b.out_alpha_value;
    *out = pack(dst.l, r);
    return true;
}

}  // namespace

// ---- the engine -------------------------------------------------------------------

namespace {

// A short-lived view that exec() builds for one instruction. bank points into the engine's own
// register bank, so what write_register() stores there stays for later instructions.
struct Engine {
    Board& board;
    uint32_t* bank;
    uint32_t queue_index;

    uint32_t reg(uint32_t off) const { return bank[off / 4]; }

    const PixelFormat* format() const { return find_format(reg(0x40) & 0xF); }

    // Resolves a slot to memory and checks that rectangle r fits in it. When r is empty or reaches
    // past physical memory, base stays null, and draw() and blend3() then skip the whole
    // instruction.
    Surface surface(uint32_t slot, const PixelFormat* f, bool alpha_last, const Rect& r) const
    {
        // Some instructions carry a seven-bit slot field; only its low two bits choose a slot, so
        // 5 means slot 1.
        slot &= 3;
        Surface s{nullptr, reg(0xA4 + 4 * slot) & 0xFFFF, layout(f, alpha_last), 0};
        // Four-byte pixels need their own case because shifting a 32-bit value by 32 is undefined.
        s.mask = f->bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * f->bytes)) - 1;
        uint32_t base = reg(0x94 + 4 * slot);
        if (r.w <= 0 || r.h <= 0)
            return s;
        // first is the address of the rectangle's first byte and span runs to the end of its last
        // row. With base 0x1000, pitch 64, two bytes per pixel and a rectangle at (4, 2) of 8 by
        // 3, first is 0x1088 and span is 2 * 64 + 16 = 144. The sums are 64-bit so that large
        // register values cannot wrap past the check.
        uint64_t first = uint64_t(base) + uint64_t(r.y) * s.pitch + uint64_t(r.x) * f->bytes;
        uint64_t span = uint64_t(r.h - 1) * s.pitch + uint64_t(r.w) * f->bytes;
        if (first + span > kPhysSize) {
            fprintf(stderr, "[sim] se: surface of slot %u outside memory\n", slot);
            return s;
        }
        // The requested length starts at the surface base and not at first, because pixel
        // addresses are computed from the base: 0x88 + 144 = 280 bytes in the example above.
        s.base = board.mem().at(base, uint32_t(first - base + span));
        return s;
    }

    bool dst_alpha_last() const { return (reg(0x40) >> 13) & 1; }
    bool src_alpha_last() const { return (reg(0x40) >> 5) & 1; }

    // Takes the colour from register 0x58 and alpha from the low byte of register 0x70. The raw
    // value is kept beside it, and compose() chooses between them by const_raw.
    void set_constant(Blend& b) const
    {
        b.const_src = true;
        b.const_raw = (reg(0x40) >> 17) & 1;
        b.const_raw_value = reg(0x58);
        b.constant = from_argb8888((reg(0x58) & 0xFFFFFF) | (reg(0x70) & 0xFF) << 24);
    }

    // Draws rect r of dst; src_at maps a destination offset to a source pixel.
    template <typename SrcAt>
    void draw(const Blend& b, const Surface& dst, const Rect& r, const Surface* src, SrcAt src_at) const
    {
        if (dst.base == nullptr || (src != nullptr && src->base == nullptr))
            return;
        // Read the whole source first so overlapping copies act as moves.
        std::vector<uint32_t> s;
        if (src != nullptr) {
            s.resize(size_t(r.w) * r.h);
            for (int y = 0; y < r.h; ++y)
                for (int x = 0; x < r.w; ++x) {
                    int sx = 0, sy = 0;
                    src_at(x, y, &sx, &sy);
                    s[size_t(y) * r.w + x] = src->read(sx, sy);
                }
        }
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                uint32_t out = 0;
                uint32_t sv = src ? s[size_t(y) * r.w + x] : 0;
                // The destination is read for each pixel, since keys and blend factors may need
                // it; a pixel that compose() rejects is not written.
                if (compose(b, dst, dst.read(r.x + x, r.y + y), src, sv, &out))
                    dst.write(r.x + x, r.y + y, out);
            }
    }

    void write_register(const uint32_t* w, int queue)
    {
        bool banked = (w[0] >> 16) & 1;
        // Bit 16 of the first word selects the shorter, 8-bit offset field; without it the offset
        // has 12 bits.
        uint32_t off = banked ? field_bits(11, 4).get(w[0]) : field_bits(15, 4).get(w[0]);
        uint32_t v = w[1];
        if (off == 0x40) {
            // Each field goes in only where its enable bit is set.
            uint32_t cur = bank[0x40 / 4];
            const struct { uint32_t field, enable; } fields[] = {
                {0xF, 1u << 4}, {1u << 5, 1u << 6}, {1u << 13, 1u << 14}, {1u << 15, 1u << 16},
                {1u << 17, 1u << 18}, {1u << 19, 1u << 20}, {1u << 21, 1u << 22},
            };
            // A value of 0x17 has only enable bit 4 set, so the format becomes 7 and the other
            // fields keep their state.
            for (const auto& f : fields)
                if (v & f.enable)
                    cur = (cur & ~f.field) | (v & f.field);
            bank[0x40 / 4] = cur;
            // The register block shows just the format code, in a separate word for each queue.
            board.regs().poke(SE_REG_BASE + 0x40 + 4 * uint32_t(queue), cur & 0xF);
            return;
        }
        // A 12-bit offset can reach beyond the bank, so larger ones are not stored here.
        if (off / 4 < SeEngine::kRegisters)
            bank[off / 4] = v;
        // Pointers, control, status and counters belong to the run loop. An instruction that
        // writes them changes only the bank, not the values that run_locked() and the status hook
        // read.
        switch (off) {
        case SE_REG_CMD_READ:
        case SE_REG_CMD_WRITE:
        case SE_REG_CONTROL:
        case SE_REG_STATUS:
        case SE_REG_EXEC_LOW:
        case SE_REG_EXEC_HIGH: return;  // the engine's own
        default: board.regs().poke(SE_REG_BASE + off, v);
        }
    }

    void blit(const uint32_t* w, bool blend_word)
    {
        const PixelFormat* f = format();
        if (f == nullptr)
            return;
        Rect d{int(field_bits(11, 0).get(w[1])), int(field_bits(23, 12).get(w[1])), int(field_bits(15, 4).get(w[0])),
               int(field_bits(27, 16).get(w[0]))};
        Rect s{int(field_bits(11, 0).get(w[2])), int(field_bits(23, 12).get(w[2])), d.w, d.h};
        uint32_t dslot = field_bits(31, 30).get(w[1]);
        bool own_src_slot = (w[0] >> 28) & 1;
        // Without a source slot of its own, the blit copies within the destination surface.
        uint32_t sslot = own_src_slot ? field_bits(31, 30).get(w[2]) : dslot;
        Blend b;
        b.out_alpha = (w[1] >> 28) & 1;
        b.out_alpha_value = reg(0x88) & 0xFF;
        // With a constant source the key and factor fields are not decoded, so they keep their
        // defaults.
        if ((w[2] >> 24) & 1) {
            set_constant(b);
            b.op_select = int(field_bits(27, 26).get(w[1]));
        } else {
            b.src_mode = int(field_bits(29, 27).get(w[2]));
            b.dst_mode = int(field_bits(31, 29).get(w[0]));
            b.src_const = reg(0x70) & 0xFF;
            b.dst_const = reg(0x7C) & 0xFF;
            b.key_mode = int(field_bits(26, 25).get(w[2]));
            b.key = reg(0x4C);
        }
        if (blend_word) {
            uint32_t bw = w[3];
            // Bit 28 decides how the extra word is read: either it replaces both factor modes, or
            // it selects a modulation mode. The constant alphas taken from the registers stay in
            // force in both cases.
            if ((bw >> 28) & 1) {
                b.src_mode = int(field_bits(19, 16).get(bw));
                b.dst_mode = int(field_bits(15, 12).get(bw));
            } else {
                b.modulation = int(field_bits(31, 30).get(bw));
                load_coefficients(b);
            }
        }
        Surface dst = surface(dslot, f, dst_alpha_last(), d);
        // A raster-operation blit with a source of its own: operation 3
        // copies the source.
        if (b.const_src && own_src_slot && b.op_select == 3 && !blend_word) {
            // A fresh Blend drops the constant colour and leaves a plain copy; only the forced
            // alpha is carried over.
            Blend copy;
            copy.out_alpha = b.out_alpha;
            copy.out_alpha_value = b.out_alpha_value;
            Surface src = surface(sslot, f, src_alpha_last(), s);
            draw(copy, dst, d, &src, [&](int x, int y, int* sx, int* sy) { *sx = s.x + x, *sy = s.y + y; });
            return;
        }
        if (b.const_src) {
            draw(b, dst, d, nullptr, [](int, int, int*, int*) {});
            return;
        }
        Surface src = surface(sslot, f, src_alpha_last(), s);
        draw(b, dst, d, &src, [&](int x, int y, int* sx, int* sy) { *sx = s.x + x, *sy = s.y + y; });
    }

    void load_coefficients(Blend& b) const
    {
        // The coefficients of the two queues are interleaved. Queue 0 reads 0x51C, 0x528, 0x534
        // and 0x540, and queue 1 reads 0x520, 0x52C, 0x538 and 0x544, each from its own bank.
        for (int i = 0; i < 4; ++i)
            b.coeff[i] = reg(0x51C + 0xC * uint32_t(i) + 4 * queue_index);
    }
    void simple_blit(const uint32_t* w)
    {
        const PixelFormat* f = format();
        if (f == nullptr)
            return;
        // Words 0 and 1 hold the destination rectangle, word 2 the source
        // position: the caller passes the destination record first.
        Rect r{int(field_bits(15, 4).get(w[0])), int(field_bits(27, 16).get(w[0])), int(field_bits(11, 0).get(w[1])),
               int(field_bits(23, 12).get(w[1]))};
        Rect p{int(field_bits(15, 4).get(w[2])), int(field_bits(27, 16).get(w[2])), r.w, r.h};
        // The default Blend makes this a copy. Source and destination share the format but may
        // differ in component order, in which case the copy reorders the components.
        Blend b;
        Surface dst = surface(field_bits(31, 30).get(w[0]), f, dst_alpha_last(), r);
        Surface src = surface(field_bits(31, 30).get(w[2]), f, src_alpha_last(), p);
        draw(b, dst, r, &src, [&](int x, int y, int* sx, int* sy) { *sx = p.x + x, *sy = p.y + y; });
    }

    // The stretch and conversion blend word.
    void apply_blend_word(Blend& b, uint32_t bw) const
    {
        // A constant source ends the decoding here: factors, key, modulation and the forced alpha
        // bit of this word are ignored.
        if ((bw >> 19) & 1) {
            set_constant(b);
            b.op_select = int(field_bits(26, 25).get(bw));
            return;
        }
        b.src_mode = int(field_bits(24, 22).get(bw));
        b.dst_mode = int(field_bits(31, 29).get(bw));
        b.src_const = reg(0x70) & 0xFF;
        b.dst_const = reg(0x7C) & 0xFF;
        b.key_mode = int(field_bits(21, 20).get(bw));
        b.key = reg(0x4C);
        b.modulation = int(field_bits(18, 17).get(bw));
        load_coefficients(b);
        if ((bw >> 27) & 1) {
            b.out_alpha = true;
            b.out_alpha_value = reg(0x88) & 0xFF;
        }
    }

    void convert(const uint32_t* w, bool blend_word)
    {
        // Every entry has a row in kFormats and the index is a three-bit field, so sf and df
        // cannot be null. Unlike the other drawing instructions, this one takes no format from
        // register 0x40.
        static const uint32_t unit_codes[8] = {2, 4, 5, 6, 7, 8, 9, 15};
        if (field_bits(31, 30).get(w[0]) > 1) {
            fprintf(stderr, "[sim] se: conversion mode %u not modelled\n", field_bits(31, 30).get(w[0]));
            return;
        }
        const PixelFormat* sf = find_format(unit_codes[field_bits(31, 29).get(w[1])]);
        const PixelFormat* df = find_format(unit_codes[field_bits(31, 29).get(w[2])]);
        Rect d{int(field_bits(16, 5).get(w[2])), int(field_bits(28, 17).get(w[2])), int(field_bits(15, 4).get(w[0])),
               int(field_bits(27, 16).get(w[0]))};
        Rect s{int(field_bits(16, 5).get(w[1])), int(field_bits(28, 17).get(w[1])), d.w, d.h};
        Blend b;
        b.out_alpha = (w[0] >> 28) & 1;
        b.out_alpha_value = reg(0x88) & 0xFF;
        // The fifth word exists only when step() sized the instruction at five words.
        if (blend_word)
            apply_blend_word(b, w[4]);
        Surface dst = surface(field_bits(24, 18).get(w[3]), df, dst_alpha_last(), d);
        if (b.const_src) {
            draw(b, dst, d, nullptr, [](int, int, int*, int*) {});
            return;
        }
        Surface src = surface(field_bits(31, 25).get(w[3]), sf, src_alpha_last(), s);
        draw(b, dst, d, &src, [&](int x, int y, int* sx, int* sy) { *sx = s.x + x, *sy = s.y + y; });
    }

    void stretch(const uint32_t* w, bool blend_word)
    {
        const PixelFormat* f = format();
        if (f == nullptr)
            return;
        Rect a{int(field_bits(15, 4).get(w[0])), int(field_bits(27, 16).get(w[0])), int(field_bits(11, 0).get(w[1])),
               int(field_bits(23, 12).get(w[1]))};
        Rect s{int(field_bits(11, 0).get(w[2])), int(field_bits(23, 12).get(w[2])), int(field_bits(12, 0).get(w[3])),
               int(field_bits(24, 13).get(w[3]))};
        // This also stops constant fills with an empty source rectangle, although they never read
        // the source.
        if (a.w == 0 || a.h == 0 || s.w == 0 || s.h == 0)
            return;
        bool v_on = (w[0] >> 30) & 1;
        bool h_on = (w[0] >> 29) & 1;
        // Source pixels per destination pixel with 14 fraction bits, so 0x4000 is one to one. A
        // direction that is switched off ignores its scale register.
        uint64_t vscale = v_on ? (reg(0x1F4) & 0x3FFFF) : 0x4000;
        uint64_t hscale = h_on ? (reg(0x1E8) & 0x3FFFF) : 0x4000;
        Blend b;
        if (blend_word)
            apply_blend_word(b, w[4]);
        Surface dst = surface(field_bits(31, 25).get(w[3]), f, dst_alpha_last(), a);
        if (b.const_src) {
            draw(b, dst, a, nullptr, [](int, int, int*, int*) {});
            return;
        }
        Surface src = surface(field_bits(31, 25).get(w[2]), f, src_alpha_last(), s);
        // With hscale 0x2000, destination column 5 samples source column 5 * 0x2000 >> 14 = 2,
        // which doubles the width. The limit repeats the last column or row when the scale would
        // step outside the source rectangle, the only area surface() checked.
        draw(b, dst, a, &src, [&](int x, int y, int* sx, int* sy) {
            *sx = s.x + int(std::min<uint64_t>((uint64_t(x) * hscale) >> 14, uint64_t(s.w - 1)));
            *sy = s.y + int(std::min<uint64_t>((uint64_t(y) * vscale) >> 14, uint64_t(s.h - 1)));
        });
    }

    void rotate(const uint32_t* w)
    {
        const PixelFormat* f = format();
        if (f == nullptr)
            return;
        uint32_t mode = field_bits(31, 30).get(w[0]);
        Rect s{int(field_bits(11, 0).get(w[1])), int(field_bits(23, 12).get(w[1])), int(field_bits(11, 0).get(w[3])),
               int(field_bits(27, 16).get(w[3]))};
        // Quarter turns swap width and height. Mode 3 is handled like mode 2, here and in the
        // switch below.
        bool quarter = mode != 1;
        Rect a{int(field_bits(11, 0).get(w[2])), int(field_bits(23, 12).get(w[2])), quarter ? s.h : s.w,
               quarter ? s.w : s.h};
        Blend b;
        Surface src = surface(field_bits(31, 25).get(w[1]), f, src_alpha_last(), s);
        Surface dst = surface(field_bits(31, 25).get(w[2]), f, dst_alpha_last(), a);
        // Works backwards, from a destination offset to its source pixel. For a source 4 wide and
        // 2 high in mode 0, destination (0, 0) takes source offset (0, 1): the bottom left corner
        // moves to the top left.
        draw(b, dst, a, &src, [&](int x, int y, int* sx, int* sy) {
            switch (mode) {
            case 0: *sx = s.x + y, *sy = s.y + (s.h - 1 - x); break;      // 90 clockwise
            case 1: *sx = s.x + (s.w - 1 - x), *sy = s.y + (s.h - 1 - y); break;
            default: *sx = s.x + (s.w - 1 - y), *sy = s.y + x; break;    // 270 clockwise
            }
        });
    }

    void blend3(const uint32_t* w)
    {
        const PixelFormat* f = format();
        if (f == nullptr)
            return;
        Rect x{int(field_bits(11, 0).get(w[1])), int(field_bits(23, 12).get(w[1])), int(field_bits(15, 4).get(w[0])),
               int(field_bits(27, 16).get(w[0]))};
        Rect y{int(field_bits(11, 0).get(w[2])), int(field_bits(23, 12).get(w[2])), x.w, x.h};
        Rect z{int(field_bits(11, 0).get(w[3])), int(field_bits(23, 12).get(w[3])), x.w, x.h};
        bool per_pixel = (w[0] >> 28) & 1;
        Surface dst = surface(field_bits(31, 25).get(w[1]), f, dst_alpha_last(), x);
        Surface sy = surface(field_bits(31, 25).get(w[2]), f, src_alpha_last(), y);
        Surface sz = surface(field_bits(31, 25).get(w[3]), f, src_alpha_last(), z);
        // Needed because this instruction has two sources and its own loop, so the check in draw()
        // does not cover it.
        if (dst.base == nullptr || sy.base == nullptr || sz.base == nullptr)
            return;
        uint32_t k = reg(0x70) & 0xFF;
        for (int j = 0; j < x.h; ++j)
            for (int i = 0; i < x.w; ++i) {
                // Both sources are read before the destination is written, so X may coincide with
                // Y or Z. Alpha is blended with the same weights as the colours.
                Argb p = unpack(sy.l, sy.read(y.x + i, y.y + j));
                Argb q = unpack(sz.l, sz.read(z.x + i, z.y + j));
                uint32_t a = per_pixel ? p.c[0] : k;
                Argb r;
                for (int c = 0; c < 4; ++c)
                    r.c[c] = std::min<uint32_t>(0xFF, mul_un8(p.c[c], a) + mul_un8(q.c[c], 0xFF - a));
                dst.write(x.x + i, x.y + j, pack(dst.l, r));
            }
    }
};

}  // namespace

// Words of the instruction at w, 0 when it is not complete yet.
size_t SeEngine::step(int queue, const uint32_t* w, size_t avail)
{
    if (avail == 0)
        return 0;
    uint32_t op = w[0] & 0xF;
    size_t n = 1;
    switch (op) {
    // Empty words are consumed without being counted or logged.
    case 0x0:
        return 1;  // empty word: no instruction
    case 0x1:
    case 0x2: n = 2; break;
    case 0x5:
    case 0x7: n = 3; break;
    case 0x3:
        if (avail < 2)
            return 0;
        n = (w[1] >> 4) & 1 ? 5 : 4;
        break;
    case 0x6:
        // The length depends on the fifth word, so even a four-word stretch waits until one more
        // word follows it, for example a no-operation.
        if (avail < 5)
            return 0;
        n = ((w[1] & 0x03000000) != 0 || (w[4] != kNop && (w[4] & 0x60000) != 0)) ? 5 : 4;
        break;
    case 0xA:
    case 0xD: n = 4; break;
    case 0xE: {
        // The length depends on the format register, which an earlier instruction of the same
        // queue may have set. Words therefore cannot be split into instructions ahead of
        // execution.
        uint32_t fmt = bank_[queue][0x40 / 4] & 0xF;
        n = (fmt == 10 || fmt == 11 || fmt == 12) ? 6 : 5;
        break;
    }
    // Any other opcode takes one word, and the word after it is decoded as a new instruction.
    default: n = 1; break;
    }
    if (avail < n)
        return 0;
    // Counted after execution, so the counter covers finished instructions only. No-operations and
    // opcodes that are not modelled count too.
    exec(queue, w, n);
    count(1);
    return n;
}

void SeEngine::exec(int queue, const uint32_t* w, size_t n)
{
    uint32_t op = w[0] & 0xF;
    if (op == kNop)
        return;
    // Logged before the dispatch, so opcodes that draw nothing still appear in executed().
    log_.push_back({queue, std::vector<uint32_t>(w, w + n)});
    Engine e{*board_, bank_[queue], uint32_t(queue)};
    switch (op) {
    case 0x1: e.write_register(w, queue); break;
    case 0x2: palette_[queue] = w[1] & 0x7FFFFFFF; break;  // fetched when a palette format is drawn
    // step() has already decided whether a blend word follows; for convert and stretch a length of
    // five is how that reaches the decoder.
    case 0x3: e.convert(w, n == 5); break;
    case 0x4: break;
    case 0x5: e.blit(w, false); break;
    case 0xD: e.blit(w, true); break;
    case 0x6: e.stretch(w, n == 5); break;
    case 0x7: e.simple_blit(w); break;
    case 0xA: e.rotate(w); break;
    case 0xE: e.blend3(w); break;
    default: fprintf(stderr, "[sim] se: opcode 0x%x not modelled\n", op); break;
    }
}

// Publishes the 64-bit total as two 32-bit registers.
void SeEngine::count(uint64_t n)
{
    executed_count_ += n;
    board_->regs().poke(SE_REG_BASE + SE_REG_EXEC_LOW, uint32_t(executed_count_));
    board_->regs().poke(SE_REG_BASE + SE_REG_EXEC_HIGH, uint32_t(executed_count_ >> 32));
}

// Register hooks call this with the register file's lock held, so it never
// blocks on the engine's lock: when another thread runs the engine, that
// thread runs it once more for this caller.
void SeEngine::run()
{
    // Set before trying the lock: a caller that finds it taken leaves the request behind, and the
    // thread in this loop tests the flag again after unlocking.
    rerun_.store(true);
    while (rerun_.load()) {
        if (!lock_.try_lock())
            return;
        // Cleared before the pass, so a request arriving while it runs sets the flag again and
        // causes another pass.
        rerun_.store(false);
        run_locked();
        lock_.unlock();
    }
}

void SeEngine::run_locked()
{
    // lock_ is recursive, so try_lock() also succeeds on the thread that already holds it;
    // running_ keeps a nested call from starting a second pass over the same words. While stalled,
    // pointers and control bits stay as they are.
    if (stalled_ || running_ || board_ == nullptr)
        return;
    running_ = true;
    RegisterFile& regs = board_->regs();
    uint32_t control = regs.peek(SE_REG_BASE + SE_REG_CONTROL);
    if ((control & SE_CONTROL_START) == SE_CONTROL_START) {
        const uint32_t base = ring_base();
        uint32_t rd = regs.peek(SE_REG_BASE + SE_REG_CMD_READ);
        uint32_t wr = regs.peek(SE_REG_BASE + SE_REG_CMD_WRITE);
        // Both pointers are engine addresses inside the ring data. If either lies outside, no ring
        // words run, but the pending bits are still cleared below. Equal pointers mean an empty
        // ring.
        if (rd >= base && rd < base + kRingSize && wr >= base && wr < base + kRingSize) {
            // Gather the words, then run whole instructions; a partial one
            // waits for the rest.
            std::vector<uint32_t> words;
            for (uint32_t p = rd; p != wr;) {
                words.push_back(board_->mem().read32(p));
                p += 4;
                if (p >= base + kRingSize)
                    p = base;
            }
            size_t at = 0;
            while (size_t used = step(0, words.data() + at, words.size() - at))
                at += used;
            // Advances by the consumed words only, wrapping at the end. From offset 16380, three
            // words give (16380 + 12) % 16384 = 8.
            rd = base + uint32_t((rd - base + 4 * at) % kRingSize);
            regs.poke(SE_REG_BASE + SE_REG_CMD_READ, rd);
        }
        regs.poke(SE_REG_BASE + SE_REG_CONTROL, control & ~SE_CONTROL_PENDING);
    }
    // step() needs contiguous words, which a deque does not provide. The batch runs as queue 1,
    // whether or not the control register has started the ring.
    std::vector<uint32_t> batch(batch_.begin(), batch_.end());
    size_t at = 0;
    while (size_t used = step(1, batch.data() + at, batch.size() - at))
        at += used;
    // An incomplete instruction stays at the front and is completed by the words of a later
    // submission.
    batch_.erase(batch_.begin(), batch_.begin() + long(at));
    batch_pending_.store(!batch_.empty());
    running_ = false;
}

// The words may still be waiting when this returns: the engine can be stalled, or another thread
// can be running it.
void SeEngine::submit(const void* block)
{
    queue_batch(block);
    run();
}

// Flattens the submitted queues into batch_ in slot order, after anything still waiting. The block
// and its queue entries are addresses in this process. The contents are copied, so the caller's
// buffers are not needed after the return.
void SeEngine::queue_batch(const void* block)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    SE_SUBMIT_BLOCK sb;
    memcpy(&sb, block, sizeof sb);
    for (uint32_t slot = 0; slot < SE_MAX_QUEUES; ++slot) {
        if (sb.queue[slot] == 0)
            continue;
        const uint8_t* q = reinterpret_cast<const uint8_t*>(uintptr_t(sb.queue[slot]));
        SE_QUEUE_HEADER h;
        memcpy(&h, q, sizeof h);
        // Skips a queue that is not marked submitted or claims more bytes than its capacity.
        if (h.submitted != 1 || h.used > SE_QUEUE_CAPACITY)
            continue;
        const uint8_t* rec = q + sizeof h;
        for (uint32_t at = 0; at + 4 <= h.used;) {
            uint32_t len = 0;
            memcpy(&len, rec + at, 4);
            // A zero length is a lone empty word, passed on as such for step() to skip.
            if (len == 0) {
                batch_.push_back(0);
                at += 4;
                continue;
            }
            // A malformed record ends this queue only: words already taken from it stay in the
            // batch, and the next slot is still processed.
            if (len < 4 || len % 4 != 0 || at + len > h.used) {
                fprintf(stderr, "[sim] se: bad request-queue record at %u\n", at);
                break;
            }
            // The length is in bytes and includes the length word itself, which is not passed on:
            // 16 means three instruction words.
            for (uint32_t i = 4; i < len; i += 4) {
                uint32_t v = 0;
                memcpy(&v, rec + at + i, 4);
                batch_.push_back(v);
            }
            at += len;
        }
    }
    batch_pending_.store(!batch_.empty());
}

// The kernel driver sets up the ring header when the device is first opened
// after power-on.
bool SeEngine::init_ring()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Only the first open writes the header; later opens must not put the ring back to its start.
    // reset() clears the flag.
    if (ring_ready_)
        return true;
    uint8_t* p = board_->mem().at(kRingPhys, SE_RING_MAP_SIZE);
    if (p == nullptr)
        return false;
    // Describes an empty ring whose data starts 0x40 bytes after the header. Fields not set here
    // are zero.
    SE_RING header{};
    header.base = ring_base();
    header.write_ptr = ring_base();
    header.size = kRingSize;
    memcpy(p, &header, sizeof header);
    ring_ready_ = true;
    return true;
}

namespace {

// The open device node. It holds no state of its own, so all opens share one engine, one ring and
// one batch.
class SeDevice : public Device {
public:
    explicit SeDevice(SeEngine& e) : engine_(e) {}
    void* mmap(void*, size_t length, int, int, off_t offset) override
    {
        Board& b = Board::get();
        // Hands out the board's own memory, the same the engine reads, so ring words need no
        // copying. The requested address, protection and flags are not used, and a shorter length
        // still gets the start of the area.
        if (offset == 0 && length <= SE_RING_MAP_SIZE)
            return b.mem().at(SeEngine::kRingPhys, SE_RING_MAP_SIZE);
        if (offset == off_t(SE_REG_MAP_OFFSET) && length <= SE_REG_MAP_SIZE && b.mem().map())
            return b.mem().reg_mirror() + (SE_REG_BASE - kRegBase) / 4;
        errno = EINVAL;
        return MAP_FAILED;
    }
    int ioctl(unsigned long request, unsigned long arg) override
    {
        // A null argument is refused with the same error as an unknown request.
        if (request != SE_IOC_SUBMIT || arg == 0) {
            errno = ENOTTY;
            return -1;
        }
        engine_.submit(reinterpret_cast<const void*>(arg));
        return 0;
    }

private:
    SeEngine& engine_;
};

}  // namespace

// Connects the engine to a board. Both pointers are set to the ring start before the hooks go in,
// so the ring begins empty.
void SeEngine::attach(Board& board)
{
    board_ = &board;
    RegisterFile& regs = board.regs();
    regs.poke(SE_REG_BASE + SE_REG_CMD_READ, ring_base());
    regs.poke(SE_REG_BASE + SE_REG_CMD_WRITE, ring_base());
    regs.poke(SE_REG_BASE + SE_REG_STATUS, SE_STATUS_IDLE);
    // The value must be stored before the run, since run_locked() reads the registers again.
    // Returning the register as it stands afterwards keeps changes made by the run, such as
    // cleared pending bits.
    auto kick = [this](uint32_t addr, uint32_t, uint32_t value) {
        board_->regs().poke(addr, value);
        run();
        return board_->regs().peek(addr);
    };
    regs.on_write(SE_REG_BASE + SE_REG_CMD_WRITE, kick);
    regs.on_write(SE_REG_BASE + SE_REG_CONTROL, kick);
    // Idle is worked out on each read: both pointers equal and no batch words left. batch_pending_
    // is atomic so that this hook need not take the engine's lock.
    regs.on_read(SE_REG_BASE + SE_REG_STATUS, [this](uint32_t, uint32_t stored) {
        RegisterFile& r = board_->regs();
        bool idle = r.peek(SE_REG_BASE + SE_REG_CMD_READ) == r.peek(SE_REG_BASE + SE_REG_CMD_WRITE) && !batch_pending_.load();
        return idle ? (stored | SE_STATUS_IDLE) : (stored & ~SE_STATUS_IDLE);
    });
    board.devices().add_node("/dev/se0", [this](const OpenRequest&) -> std::shared_ptr<Device> {
        if (!init_ring()) {
            errno = ENOMEM;
            return nullptr;
        }
        return std::make_shared<SeDevice>(*this);
    });
}

// Returns the engine to its power-on state but keeps the board pointer. With the banks zeroed the
// format code is 0, which has no table row, so instructions that take their format from register
// 0x40 draw nothing until it is written.
void SeEngine::reset()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    stalled_ = false;
    running_ = false;
    ring_ready_ = false;
    executed_count_ = 0;
    memset(bank_, 0, sizeof bank_);
    palette_[0] = palette_[1] = 0;
    batch_.clear();
    batch_pending_.store(false);
    log_.clear();
}

// Taking the lock makes a stall wait for a pass in progress. Releasing the engine runs it at once,
// so words that piled up meanwhile are not left until the next kick.
void SeEngine::stall(bool on)
{
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        stalled_ = on;
    }
    if (!on)
        run();
}

uint64_t SeEngine::executed_count() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return executed_count_;
}

// Returns a copy, so the caller can go through it while the engine keeps logging.
std::vector<SeEngine::Command> SeEngine::executed() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return log_;
}

void SeEngine::clear_executed()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    log_.clear();
}

uint32_t SeEngine::bank(int queue, uint32_t offset) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Out-of-range arguments wrap round instead of failing.
    return bank_[queue & 1][(offset / 4) % kRegisters];
}

// Created on first use and never destroyed, so hooks and open devices that point to it stay valid
// until the process ends.
SeEngine& se_engine()
{
    static SeEngine* engine = new SeEngine();
    return *engine;
}

// Reset comes before attach, so the hooks are installed on an engine without leftovers from an
// earlier board.
static ModelRegistration reg([](Board& b) {
    se_engine().reset();
    se_engine().attach(b);
});

}  // namespace sim
