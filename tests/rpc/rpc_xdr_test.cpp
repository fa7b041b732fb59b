// The DSP wire encoding: item placement, room checks, the pointer filters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rpc/rpc_xdr.h"

namespace rpc_xdr_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes with `encode` into a buffer of `room` bytes pre-filled with 0xEE;
// returns the bytes produced (padding shows as 0xEE).
template <typename F>
Bytes encoded(uint32_t room, F encode, bool* ok = nullptr)
{
    // The buffer first has the full room and is cut to the final position at the end, so the
    // result's length is the number of bytes the filter used. The fill value makes skipped bytes
    // visible, since the encoder moves over alignment gaps without writing them.
    Bytes buf(room, 0xEE);
    XDR x;
    xdrmem_create(&x, buf.data(), room, XDR_ENCODE);
    bool_t r = encode(&x);
    // Callers that expect success leave ok out and compare the bytes. After a refused item the
    // returned bytes cover only what came before it, so failure tests have to look at ok.
    if (ok != nullptr)
        *ok = r != 0;
    buf.resize(xdrmem_getpos(&x));
    return buf;
}

// S_OK is not zero: its value 0x10000000 puts 0x10 in the first byte. That makes it a usable check
// of byte order, which -1 with its four equal bytes is not.
TEST(XdrEncoding, StatusWordsAreBigEndian)
{
    HRESULT ok = S_OK;
    EXPECT_EQ(encoded(4, [&](XDR* x) { return xdr_HRESULT(x, &ok); }), (Bytes{0x10, 0, 0, 0}));
    int32_t minus = -1;
    EXPECT_EQ(encoded(4, [&](XDR* x) { return xdr_long(x, &minus); }), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The size in memory and the length of wire are separate expectations, because trailing padding
// counts in the first and is absent from the second.
struct LayoutCase {
    const char* layout;
    uint32_t memorySize;
    Bytes wire;  // the record filled with bytes 1, 2, 3... per field
};

// Field n (counting from 1) holds the value n, so the wire shows where each
// field lands; only the layout letters l, e, s, S, C are used here.
Bytes encode_layout(const char* layout, uint32_t size)
{
    // The record is filled with offsets worked out here and not by xdr_layout, so the test
    // compares two independent calculations of where a field lies.
    std::vector<uint8_t> record(size, 0);
    uint32_t offset = 0;
    uint8_t n = 1;
    for (const char* p = layout; *p != '\0'; ++p) {
        // Any letter other than the four named falls through to a width of 1. A layout with an
        // 8-byte item would be laid out wrongly here, which is why those have a test of their own.
        uint32_t w = (*p == 'l' || *p == 'e') ? 4 : (*p == 's' || *p == 'S') ? 2 : 1;
        // Rounds the offset up to a multiple of the field's width. For "Cl" the byte leaves offset
        // 1, and (1 + 3) / 4 * 4 = 4 is where the word goes.
        offset = (offset + w - 1) / w * w;
        record[offset] = n++;  // the low byte of a little-endian field
        offset += w;
    }
    // Sixteen spare bytes keep lack of room out of this test; the wire is cut to the position that
    // was reached.
    Bytes wire(size + 16, 0xEE);
    XDR x;
    xdrmem_create(&x, wire.data(), uint32_t(wire.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_layout(&x, record.data(), layout));
    wire.resize(xdrmem_getpos(&x));
    return wire;
}

TEST(XdrEncoding, ItemsSitAtTheirNaturalAlignment)
{
    const LayoutCase cases[] = {
        {"Cl", 8, {1, 0xEE, 0xEE, 0xEE, 0, 0, 0, 2}},  // 3 padding bytes
        {"CS", 4, {1, 0xEE, 0, 2}},                     // 1 padding byte
        {"SC", 4, {0, 1, 2}},                           // 3 bytes, no tail padding
        {"CCCl", 8, {1, 2, 3, 0xEE, 0, 0, 0, 4}},       // byte array then a word at 4
        {"", 1, {}},                                    // the void record
    };
    // For "SC" the short takes 0 and 1 and the byte takes 2, so 3 bytes are sent while the record
    // occupies 4. The empty layout has size 1, like an empty C++ structure, but sends nothing.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(xdr_layout_size(c.layout), c.memorySize);
        EXPECT_EQ(encode_layout(c.layout, c.memorySize), c.wire);
    }
}

TEST(XdrEncoding, SixtyFourBitItemsAreTwoWordsOnFourByteBoundaries)
{
    // In memory, four padding bytes separate the two members and the total is 16. On the wire the
    // 64-bit value follows at offset 4, high word first, for 12 bytes in all.
    struct {
        int32_t a;
        int64_t b;
    } rec = {7, int64_t(0x0102030405060708)};
    static_assert(sizeof rec == 16, "8-aligned in memory");
    Bytes wire = encoded(16, [&](XDR* x) { return xdr_long(x, &rec.a) && xdr_int64_t(x, &rec.b); });
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8}));

    int64_t back = 0;
    XDR x;
    // Decoding starts at the second item, so exactly 8 bytes are offered. xdr_hyper reads what
    // xdr_int64_t wrote, which shows that the two share one format.
    xdrmem_create(&x, wire.data() + 4, 8, XDR_DECODE);
    ASSERT_TRUE(xdr_hyper(&x, &back));
    EXPECT_EQ(back, rec.b);
}

TEST(XdrEncoding, LayoutSixtyFourBitItemIsEightAlignedInMemoryAndFourOnTheWire)
{
    struct Rec {
        int32_t a;
        int64_t b;
        int32_t c;
    } rec = {7, int64_t(0x8102030405060708), -2};
    // In memory the members sit at 0, 8 and 16 and the size is 24, while the wire needs 4 + 8 + 4
    // = 16 bytes. As a static_assert this also requires xdr_layout_size to be usable at compile
    // time.
    static_assert(xdr_layout_size("lhl") == sizeof(Rec), "memory layout");
    Bytes wire = encoded(sizeof rec, [&](XDR* x) { return xdr_layout(x, &rec, "lhl"); });
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 7, 0x81, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFE}));

    Rec back = {};
    XDR x;
    xdrmem_create(&x, wire.data(), uint32_t(wire.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_layout(&x, &back, "lhl"));
    EXPECT_EQ(back.b, rec.b);
    // The last member is the telling one: if either side used the wrong alignment for the 64-bit
    // item, this value would be read from the wrong place.
    EXPECT_EQ(back.c, -2);
}

TEST(XdrEncoding, AlignmentCountsFromTheBufferStart)
{
    // A buffer that starts at an odd address still puts a word at offset 4.
    alignas(4) uint8_t storage[16];
    memset(storage, 0xEE, sizeof storage);
    XDR x;
    // Offsets are relative to the pointer given here, not to the machine address. After the byte
    // at 0 the word goes to offset 4, which is storage[5] to storage[8], although those addresses
    // are not word-aligned. The 12 bytes of room end inside the 16 of storage.
    xdrmem_create(&x, storage + 1, 12, XDR_ENCODE);
    uint8_t c = 9;
    int32_t v = 0x11223344;
    ASSERT_TRUE(xdr_u_char(&x, &c));
    ASSERT_TRUE(xdr_long(&x, &v));
    EXPECT_EQ(xdrmem_getpos(&x), 8u);
    EXPECT_EQ(storage[1 + 4], 0x11);
    EXPECT_EQ(storage[1 + 7], 0x44);
}

TEST(XdrEncoding, TooLittleRoomFailsWithoutMovingThePosition)
{
    uint8_t buf[8] = {};
    int32_t v = 5;
    XDR x;
    xdrmem_create(&x, buf, 4, XDR_ENCODE);
    EXPECT_TRUE(xdr_long(&x, &v));  // exactly four bytes of room

    // Creating the stream again resets position and room, so each case starts afresh. A failed
    // item must leave both unchanged, which lets a caller see how far the encoding got.
    xdrmem_create(&x, buf, 3, XDR_ENCODE);
    EXPECT_FALSE(xdr_long(&x, &v));
    EXPECT_EQ(xdrmem_getpos(&x), 0u);
    EXPECT_EQ(x.bytesLeft, 3u);

    // Padding counts as room: a byte then a word needs 8.
    xdrmem_create(&x, buf, 7, XDR_ENCODE);
    uint8_t c = 1;
    ASSERT_TRUE(xdr_u_char(&x, &c));
    EXPECT_FALSE(xdr_long(&x, &v));
    // The position stays at 1 and not at 4: padding is only taken together with the item it
    // belongs to.
    EXPECT_EQ(xdrmem_getpos(&x), 1u);

    // The first half of the 64-bit value would fit into 6 bytes. The position must still be 0, so
    // room is judged for the item as a whole.
    int64_t h = 1;
    xdrmem_create(&x, buf, 6, XDR_ENCODE);
    EXPECT_FALSE(xdr_int64_t(&x, &h));
    EXPECT_EQ(xdrmem_getpos(&x), 0u);

    int16_t s = 1;
    xdrmem_create(&x, buf, 1, XDR_ENCODE);
    EXPECT_FALSE(xdr_short(&x, &s));
    EXPECT_EQ(xdrmem_getpos(&x), 0u);
}

// The data is filled up to a multiple of 4. These filler bytes are really written as zeros, unlike
// alignment gaps, which keep the 0xEE of the buffer. Four bytes need no filler.
TEST(XdrEncoding, OpaqueBytesArePaddedWithZeros)
{
    uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_opaque(x, five, 5); }), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_opaque(x, five, 4); }), (Bytes{1, 2, 3, 4}));
    bool ok = true;
    // Five data bytes and three of filler need 8, so a room of 7 is refused even though the data
    // alone would fit.
    encoded(7, [&](XDR* x) { return xdr_opaque(x, five, 5); }, &ok);
    EXPECT_FALSE(ok);
}

// The name decides the width: xdr_int16_t sends a sign-extended word, while xdr_short sends the
// same variable in two bytes. Sender and receiver must therefore use the same filter, not merely
// the same C type.
TEST(XdrEncoding, FixedWidthNarrowItemsTakeAWholeWord)
{
    int16_t v = -2;
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_int16_t(x, &v); }), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_short(x, &v); }), (Bytes{0xFF, 0xFE}));
    uint8_t u = 0xF0;
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_uint8_t(x, &u); }), (Bytes{0, 0, 0, 0xF0}));

    Bytes wire = {0x12, 0x34, 0x56, 0x78};
    uint16_t cut = 0;
    XDR x;
    xdrmem_create(&x, wire.data(), 4, XDR_DECODE);
    // Decoding keeps the low 16 bits of the word and reports success, so a value that is too large
    // is cut and not refused: 0x12345678 becomes 0x5678.
    ASSERT_TRUE(xdr_uint16_t(&x, &cut));
    EXPECT_EQ(cut, 0x5678);
}

// Nonzero values become 1 in both directions, 42 when encoding and 7 when decoding, so code after
// the call can compare with 1.
TEST(XdrEncoding, BoolIsOneByteOnTheWire)
{
    bool_t t = 42;
    EXPECT_EQ(encoded(4, [&](XDR* x) { return xdr_bool(x, &t); }), (Bytes{1}));
    Bytes wire = {7};
    bool_t back = 0;
    XDR x;
    xdrmem_create(&x, wire.data(), 1, XDR_DECODE);
    ASSERT_TRUE(xdr_bool(&x, &back));
    EXPECT_EQ(back, 1);
}

TEST(XdrEncoding, VoidAndFreeTouchNothing)
{
    XDR x;
    // A null buffer with no room is enough, because xdr_void neither reads nor writes.
    xdrmem_create(&x, nullptr, 0, XDR_ENCODE);
    EXPECT_TRUE(xdr_void(&x, nullptr));
    EXPECT_EQ(xdrmem_getpos(&x), 0u);

    struct {
        int32_t a;
        uint16_t b;
        uint8_t c;
    } rec = {1, 2, 3};
    auto before = rec;
    // The filter runs in its freeing mode over a record without pointers, so there is nothing to
    // release and the fields must keep their values.
    xdr_free([](XDR* s, void* r) { return xdr_layout(s, r, "lSC"); }, &rec);
    EXPECT_EQ(memcmp(&before, &rec, sizeof rec), 0);
}

TEST(XdrEncoding, StringsBytesAndArraysRoundTrip)
{
    char text[] = "hello";
    char* in = text;
    uint8_t blob[3] = {9, 8, 7};
    uint8_t* blobp = blob;
    uint32_t blobLen = 3;
    int32_t nums[3] = {1, -2, 3};
    void* numsp = nums;
    uint32_t count = 3;
    // A lambda without captures converts to the plain function pointer that the array filter
    // takes, and it turns the untyped element pointer into the right type.
    auto long_filter = [](XDR* s, void* p) { return xdr_long(s, static_cast<int32_t*>(p)); };
    Bytes wire = encoded(64, [&](XDR* x) {
        return xdr_string(x, &in, 16) && xdr_bytes(x, &blobp, &blobLen, 8) &&
               xdr_array(x, &numsp, &count, 8, sizeof(int32_t), long_filter);
    });
    // Each part is a count word and data padded to a multiple of 4: 4 + 8 for the five letters, 4
    // + 4 for the three bytes and 4 + 12 for the three words, 36 in all.
    EXPECT_EQ(wire.size(), 4u + 8 + 4 + 4 + 4 + 12);

    // Null pointers ask the decoder to allocate. The items then have to be read in the order they
    // were written, since the wire holds no type marks.
    char* out = nullptr;
    uint8_t* outBlob = nullptr;
    uint32_t outLen = 0;
    void* outNums = nullptr;
    uint32_t outCount = 0;
    XDR x;
    xdrmem_create(&x, wire.data(), uint32_t(wire.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_string(&x, &out, 16));
    ASSERT_TRUE(xdr_bytes(&x, &outBlob, &outLen, 8));
    ASSERT_TRUE(xdr_array(&x, &outNums, &outCount, 8, sizeof(int32_t), long_filter));
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(outLen, 3u);
    EXPECT_EQ(outBlob[2], 7);
    EXPECT_EQ(static_cast<int32_t*>(outNums)[1], -2);

    // The same filters release what they allocated once the operation is changed, and they set the
    // pointers back to null. Without this step the three buffers would leak.
    x.operation = XDR_FREE;
    EXPECT_TRUE(xdr_string(&x, &out, 16));
    EXPECT_TRUE(xdr_bytes(&x, &outBlob, &outLen, 8));
    EXPECT_TRUE(xdr_array(&x, &outNums, &outCount, 8, sizeof(int32_t), long_filter));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outBlob, nullptr);
    EXPECT_EQ(outNums, nullptr);
}

// Element filters get the all-ones maximum: strings serve as elements of
// counted and fixed arrays without a limit of their own.
TEST(XdrEncoding, StringElementsOfArraysAndVectors)
{
    char first[] = "ab";
    char second[] = "hello world";
    char* texts[2] = {first, second};
    void* elements = texts;
    uint32_t count = 2;
    auto string_element = xdr_element<char*, xdr_string>;
    Bytes wire = encoded(64, [&](XDR* x) {
        // The array writes its count in front of the elements, while the vector has a fixed length
        // known to both sides and writes the elements alone.
        return xdr_array(x, &elements, &count, 4, sizeof(char*), string_element) &&
               xdr_vector(x, texts, 2, sizeof(char*), string_element);
    });
    const Bytes array_part = {0, 0, 0, 2, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 11,
                              'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0};
    // The array part is 4 + 8 + 16 = 28 bytes and the vector repeats it without the count word, so
    // 2 * 28 - 4 = 52.
    ASSERT_EQ(wire.size(), 2 * array_part.size() - 4);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + long(array_part.size())), array_part);
    EXPECT_EQ(Bytes(wire.begin() + long(array_part.size()), wire.end()),
              Bytes(array_part.begin() + 4, array_part.end()));

    XDR x;
    xdrmem_create(&x, wire.data(), uint32_t(wire.size()), XDR_DECODE);
    void* out = nullptr;
    uint32_t out_count = 0;
    // The vector's storage belongs to the caller and only the strings in it are allocated, so the
    // slots start as null. For the array, the block of pointers is allocated as well.
    char* fixed[2] = {nullptr, nullptr};
    ASSERT_TRUE(xdr_array(&x, &out, &out_count, 4, sizeof(char*), string_element));
    ASSERT_TRUE(xdr_vector(&x, fixed, 2, sizeof(char*), string_element));
    ASSERT_EQ(out_count, 2u);
    EXPECT_STREQ(static_cast<char**>(out)[0], "ab");
    EXPECT_STREQ(static_cast<char**>(out)[1], "hello world");
    EXPECT_STREQ(fixed[1], "hello world");

    // Freeing has to reach the strings as well as the block that holds their pointers. The fixed
    // slots remain but are set to null.
    x.operation = XDR_FREE;
    EXPECT_TRUE(xdr_array(&x, &out, &out_count, 4, sizeof(char*), string_element));
    EXPECT_TRUE(xdr_vector(&x, fixed, 2, sizeof(char*), string_element));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fixed[0], nullptr);
    EXPECT_EQ(fixed[1], nullptr);

    // The maximum each element filter is handed.
    static uint32_t seen;
    // The variable is static so that the inner lambda can write to it without a capture and still
    // convert to a function pointer.
    seen = 0;
    int32_t nums[1] = {5};
    encoded(8, [&](XDR* s) {
        return xdr_vector(s, nums, 1, sizeof nums[0], [](XDR* st, void* e, uint32_t maximum) {
            seen = maximum;
            return xdr_long(st, static_cast<int32_t*>(e));
        });
    });
    EXPECT_EQ(seen, XDR_NO_LIMIT);
}

TEST(XdrEncoding, CountsOverTheirMaximumFail)
{
    // All nine bytes and their filler are present, so the maximum of 8 is the only reason to
    // refuse this message.
    Bytes wire = {0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    uint8_t* data = nullptr;
    uint32_t len = 0;
    XDR x;
    xdrmem_create(&x, wire.data(), uint32_t(wire.size()), XDR_DECODE);
    EXPECT_FALSE(xdr_bytes(&x, &data, &len, 8));
    EXPECT_EQ(data, nullptr);

    // A count whose byte size overflows 32 bits is refused before allocating.
    Bytes huge = {0x40, 0, 0, 0};
    void* elements = nullptr;
    uint32_t count = 0;
    xdrmem_create(&x, huge.data(), 4, XDR_DECODE);
    EXPECT_FALSE(xdr_array(&x, &elements, &count, XDR_NO_LIMIT, 8, xdr_void));
    EXPECT_EQ(elements, nullptr);
}

// A length announced past the end of the message fails before any buffer
// is allocated for it, with or without a maximum.
TEST(XdrEncoding, LengthsPastTheMessageFailWithoutAllocating)
{
    // The lengths are one close to the 32-bit maximum, one a single byte more than what follows,
    // and one with nothing after it at all.
    const Bytes cases[] = {
        {0xff, 0xff, 0xff, 0xf0, 'a', 'b', 'c', 'd'},
        {0, 0, 0, 5, 'a', 'b', 'c', 'd'},
        {0, 0, 0, 1},
    };
    for (const Bytes& wire : cases) {
        // The stream takes a writable pointer even for decoding, so the constant case is copied
        // first.
        Bytes copy = wire;
        XDR x;
        char* text = nullptr;
        xdrmem_create(&x, copy.data(), uint32_t(copy.size()), XDR_DECODE);
        EXPECT_FALSE(xdr_wrapstring(&x, &text));
        EXPECT_EQ(text, nullptr);
        uint8_t* data = nullptr;
        uint32_t len = 0;
        // The stream is created again because the first attempt may already have moved past the
        // length word.
        xdrmem_create(&x, copy.data(), uint32_t(copy.size()), XDR_DECODE);
        EXPECT_FALSE(xdr_bytes(&x, &data, &len, XDR_NO_LIMIT));
        EXPECT_EQ(data, nullptr);
    }
    // What fits is still decoded.
    Bytes fits = {0, 0, 0, 4, 'a', 'b', 'c', 'd'};
    XDR x;
    char* text = nullptr;
    xdrmem_create(&x, fits.data(), uint32_t(fits.size()), XDR_DECODE);
    ASSERT_TRUE(xdr_wrapstring(&x, &text));
    EXPECT_STREQ(text, "abcd");
    // The decoded string was allocated for the caller, who has to release it; here that is done
    // directly and not through XDR_FREE.
    free(text);
}

TEST(XdrEncoding, UnionsPickTheirArm)
{
    auto long_filter = [](XDR* s, void* p) { return xdr_long(s, static_cast<int32_t*>(p)); };
    auto short_filter = [](XDR* s, void* p) { return xdr_short(s, static_cast<int16_t*>(p)); };
    // The entry with a null filter ends the list; its 0 is not a selectable value.
    const xdr_discrim arms[] = {{1, long_filter}, {2, short_filter}, {0, nullptr}};
    int32_t which = 2;
    int16_t arm = 0x0102;
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_union(x, &which, &arm, arms, nullptr); }),
              (Bytes{0, 0, 0, 2, 1, 2}));
    // No arm has the value 5 and no default filter was given, so the union is refused.
    which = 5;
    bool ok = true;
    encoded(8, [&](XDR* x) { return xdr_union(x, &which, &arm, arms, nullptr); }, &ok);
    EXPECT_FALSE(ok);
}

TEST(XdrEncoding, DecodingInPlaceGivesTheHostRecord)
{
    struct {
        int32_t status;
        uint8_t b;
        uint16_t s;
    } rec;
    static_assert(sizeof rec == 8, "");
    uint8_t wire[8] = {0x10, 0, 0, 0, 0xAB, 0xEE, 0x12, 0x34};
    memcpy(&rec, wire, sizeof rec);
    XDR x;
    // The stream and the record are the same memory. That works for this layout because each item
    // has the same offset on the wire and in memory, so storing one does not touch items not yet
    // read. The byte 0xEE at offset 5 is padding and is skipped. A layout such as "lhl", whose
    // offsets differ, would not have this property.
    xdrmem_create(&x, &rec, sizeof rec, XDR_DECODE);
    ASSERT_TRUE(xdr_layout(&x, &rec, "lCS"));
    EXPECT_EQ(uint32_t(rec.status), S_OK);
    EXPECT_EQ(rec.b, 0xAB);
    EXPECT_EQ(rec.s, 0x1234);
}

TEST(XdrEncoding, HeaderIsSixWords)
{
    XDR_RPC_STRUCT h = {100, 0, 100, 0x1234, 4, 0xCAFE};
    Bytes wire = encoded(24, [&](XDR* x) { return xdr_rpc_header(x, &h); });
    ASSERT_EQ(wire.size(), 24u);
    // The third word, at offset 8, is the second 100 of the initialiser, and the sixth, at 20,
    // closes the 24 bytes.
    EXPECT_EQ(rpc_be32(&wire[8]), 100u);
    EXPECT_EQ(rpc_be32(&wire[20]), 0xCAFEu);
    RPC_STATUS_LONG sl = {E_FAIL, -3};
    EXPECT_EQ(encoded(8, [&](XDR* x) { return xdr_RPC_STATUS_LONG(x, &sl); }),
              (Bytes{0x20, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFD}));
}

TEST(XdrEncoding, SetPosStaysInsideTheBuffer)
{
    uint8_t buf[8];
    XDR x;
    xdrmem_create(&x, buf, 8, XDR_ENCODE);
    // Moving the position also recomputes the room left: 8 - 6 = 2. Going back to 0 later restores
    // all 8, so the stream keeps its full extent and not just the remainder.
    EXPECT_TRUE(xdrmem_setpos(&x, 6));
    EXPECT_EQ(x.bytesLeft, 2u);
    EXPECT_FALSE(xdrmem_setpos(&x, 9));
    EXPECT_TRUE(xdrmem_setpos(&x, 0));
    EXPECT_EQ(x.bytesLeft, 8u);
    // A request for more than what is left gives null and does not move the position, as the next
    // line shows by still getting the start of the buffer. A successful one hands out the bytes
    // directly and counts them as used.
    EXPECT_EQ(xdrmem_inline(&x, 9), nullptr);
    EXPECT_EQ(xdrmem_inline(&x, 4), buf);
    EXPECT_EQ(xdrmem_getpos(&x), 4u);
}

}  // namespace

}  // namespace rpc_xdr_test
