// Text decoding: UTF-8 and UTF-16 reading, lengths, UTF-8 checks and
// conversion, glyph strings and script ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/render.h"
#include "graphics/text/text_decode.h"
#include "tests/graphics/text_fonts.h"
#include "tests/common/console_capture.h"

namespace text_decode_test {

namespace {

// The bytes are listed without a terminator, and the test loop appends one. A length of 1 beside a
// code equal to the first byte marks input that is rejected as a sequence.
struct Utf8Case {
    std::vector<unsigned char> bytes;
    int code;
    int length;
};

TEST(Utf8Decode, LengthsAndBadBytes)
{
    // The payload bits are joined from the top: 0xE4 0xB8 0xAD gives 0x4000 + 0xE00 + 0x2D =
    // 0x4E2D. A sequence is taken whole or not at all, so 0xF0 0x9F 0x98 0x41 yields just 0xF0 and
    // decoding resumes at 0x9F.
    const Utf8Case cases[] = {
        {{0x41}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xE4, 0xB8, 0xAD}, 0x4E2D, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        // Overlong and surrogate forms are decoded as they stand.
        {{0xC0, 0x80}, 0, 2},
        {{0xED, 0xA0, 0x80}, 0xD800, 3},
        // Bad bytes stand for themselves.
        {{0xE4, 0x41}, 0xE4, 1},
        {{0x80}, 0x80, 1},
        {{0xBF, 0x80}, 0xBF, 1},
        {{0xC3}, 0xC3, 1},
        {{0xE4, 0xB8}, 0xE4, 1},
        {{0xF0, 0x9F, 0x98, 0x41}, 0xF0, 1},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 0xF8, 1},
        {{0xFF}, 0xFF, 1},
    };
    for (const Utf8Case& c : cases) {
        std::vector<char> in(c.bytes.begin(), c.bytes.end());
        // The zero is no continuation byte, so the cut-off cases such as 0xC3 fail on it and fall
        // back to length 1.
        in.push_back(0);
        int bytes = 0;
        EXPECT_EQ(Utf8Decode(in.data(), &bytes), c.code) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(bytes, c.length) << std::hex << int(c.bytes[0]);
    }
}

TEST(Utf8Decode, TruncatedSequenceStopsAtTheTerminator)
{
    // The lead byte is the last byte of the buffer but its terminator.
    char* text = new char[2]{'\xE4', 0};
    int bytes = 0;
    // The heap block holds just the lead byte and its zero. A decoder that fetched three bytes
    // before checking them would read outside the block, which a memory checker can report.
    EXPECT_EQ(Utf8Decode(text, &bytes), 0xE4);
    EXPECT_EQ(bytes, 1);
    delete[] text;
}

TEST(ReadChar, Encodings)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int encoding;
        int code;
        int length;
    };
    // Ids 1 and 2 read the same two bytes in opposite order: 0x2D 0x4E under id 1 and 0x4E 0x2D
    // under id 2 both give 0x4E2D. Id 20 goes through a code-page converter, so 0xC7 becomes
    // 0x0627 instead of standing for itself.
    const Case cases[] = {
        {{0xE9}, 0, 0xE9, 1},
        {{0x41, 0x00}, 1, 0x41, 2},
        {{0x2D, 0x4E}, 1, 0x4E2D, 2},
        {{0x00, 0x41}, 2, 0x41, 2},
        {{0x4E, 0x2D}, 2, 0x4E2D, 2},
        {{0xC3, 0xA9}, 3, 0xE9, 2},
        {{0xE9}, 7, 0xE9, 1},   // unknown ids read single bytes
        {{0xC7}, 20, 0x0627, 1},
    };
    for (const Case& c : cases) {
        std::vector<char> in(c.bytes.begin(), c.bytes.end());
        // Two zeros are appended so that the UTF-16 cases also end in a complete terminating unit.
        in.push_back(0);
        in.push_back(0);
        int bytes = 0;
        EXPECT_EQ(ReadChar(in.data(), static_cast<char>(c.encoding), &bytes, nullptr, false), c.code)
            << "encoding " << c.encoding;
        EXPECT_EQ(bytes, c.length) << "encoding " << c.encoding;
    }
}

TEST(ReadChar, ClusterWithoutEngineIsOneCodePoint)
{
    char text[] = "\xE0\xB8\x81\xE0\xB8\xB3";   // Thai ko kai, sara am
    int bytes = 0;
    // The last argument asks for a whole cluster, but the engine pointer is null, so the vowel is
    // left unread and the length stays at the three bytes of the first letter.
    EXPECT_EQ(ReadChar(text, 3, &bytes, nullptr, true), 0x0E01);
    EXPECT_EQ(bytes, 3);
}

TEST(TextByteLength, Encodings)
{
    char utf16[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
    // The result counts bytes, not characters, and leaves out the terminator. Byte order does not
    // matter for the length, so ids 1 and 2 agree on the same buffer.
    EXPECT_EQ(TextByteLength(utf16, 1), 4);
    EXPECT_EQ(TextByteLength(utf16, 2), 4);
    // Only a unit of two zero bytes ends a UTF-16 text.
    char be[] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00};
    EXPECT_EQ(TextByteLength(be, 2), 4);
    char plain[] = "ab\xC3\xA9";
    EXPECT_EQ(TextByteLength(plain, 0), 4);
    EXPECT_EQ(TextByteLength(plain, 3), 4);
    EXPECT_EQ(TextByteLength(plain, 33), 4);
}

// The expected value is the fallback for pure ASCII, 3 when the high bytes form UTF-8, and 255
// when they do not.
struct DetectCase {
    std::string bytes;
    int fallback;
    int expected;
};

TEST(DetectUtf8, Table)
{
    const DetectCase cases[] = {
        {"plain ascii", 0, 0},
        {"plain ascii", 33, 33},
        {"\xC3\xA9", 0, 3},
        {"a\xE4\xB8\xAD" "b", 0, 3},
        {"\xC3\x41", 0, 255},
        {"\xFE", 0, 255},
        {"\xFF", 0, 255},
        {"\x80", 0, 255},
        {"\xE4\xB8", 0, 255},              // truncated at the end
        {"\xFC\x80\x80\x80\x80\x80", 0, 3}, // six-byte forms are accepted
        {"\xC3\xA9\xC3", 0, 255},
    };
    for (const DetectCase& c : cases) {
        std::string text = c.bytes;
        // A length of -1 makes the terminator end the check, while the second call passes the
        // exact size. Both must give the same verdict, even for a sequence cut off at the end.
        EXPECT_EQ(DetectUtf8(&text[0], -1, static_cast<char>(c.fallback)), c.expected) << c.bytes;
        EXPECT_EQ(DetectUtf8(&text[0], static_cast<int>(text.size()), static_cast<char>(c.fallback)), c.expected)
            << c.bytes;
    }
    // The given length bounds the check.
    char text[] = "ab\xC3\xA9";
    // Two bytes cover just "ab", so the fallback comes back. Three bytes cut the last character
    // after its lead 0xC3, which counts as malformed although the buffer goes on.
    EXPECT_EQ(DetectUtf8(text, 2, 0), 0);
    EXPECT_EQ(DetectUtf8(text, 3, 0), 255);
}

TEST(ConvertToUtf8, Conversions)
{
    char buffer[32];
    // Byte-order mark 0xFE 0xFF: the rest is big-endian.
    char marked[] = {'\xFE', '\xFF', 0x00, '\xE9', 0x4E, 0x2D, 0x00, 0x41, 0x00, 0x00};
    // The mark overrules the source id 1, which would read little-endian, and is not copied to the
    // output. The result counts the terminator: 2 + 3 + 1 + 1 = 7.
    ASSERT_EQ(ConvertToUtf8(1, 3, marked, buffer, sizeof(buffer)), 7);
    EXPECT_STREQ(buffer, "\xC3\xA9\xE4\xB8\xAD" "A");
    char little[] = {'\xFF', '\xFE', '\xE9', 0x00, 0x00, 0x00};
    ASSERT_EQ(ConvertToUtf8(2, 3, little, buffer, sizeof(buffer)), 3);
    EXPECT_STREQ(buffer, "\xC3\xA9");
    char gbk[] = "\xB0\xA1" "x";
    // The pair 0xB0 0xA1 becomes U+554A, three bytes in UTF-8, so the total is 3 + 1 + 1 = 5.
    ASSERT_EQ(ConvertToUtf8(33, 3, gbk, buffer, sizeof(buffer)), 5);
    EXPECT_STREQ(buffer, "\xE5\x95\x8A" "x");
    // A code point above 0xFFFF ends the conversion.
    char astral[] = "a\xF0\x9F\x98\x80" "b";
    // The count of 2 is "a" and the terminator. The "b" behind the unsupported character is lost
    // too, because conversion stops there and does not skip.
    ASSERT_EQ(ConvertToUtf8(3, 3, astral, buffer, sizeof(buffer)), 2);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(ConvertToUtf8(3, 1, astral, buffer, sizeof(buffer)), 0);
}

TEST(ConvertToUtf8, FullBufferKeepsItsTerminator)
{
    char e_acute[] = {'\xE9', 0x00, 0x00, 0x00};
    char buffer[8];
    // The filler makes stray writes visible, since an untouched byte still reads as 'x'.
    std::memset(buffer, 'x', sizeof(buffer));
    ASSERT_EQ(ConvertToUtf8(1, 3, e_acute, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("\xC3\xA9\0", 3));
    // "abc" into 3 bytes: two characters and the terminator.
    char abc[] = "abc";
    std::memset(buffer, 'x', sizeof(buffer));
    ASSERT_EQ(ConvertToUtf8(0, 3, abc, buffer, 3), 3);
    EXPECT_STREQ(buffer, "ab");
    // A two-byte character that would leave no room for the terminator stops.
    std::memset(buffer, 'x', sizeof(buffer));
    // The result of 1 is the terminator alone. The 'x' left in the second byte shows that no half
    // of the character was written.
    ASSERT_EQ(ConvertToUtf8(1, 3, e_acute, buffer, 2), 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    // With size 0 there is no room even for a terminator, so the result is 0 and not 1.
    EXPECT_EQ(ConvertToUtf8(0, 3, abc, buffer, 0), 0);
}

struct ScriptCase {
    unsigned code;
    int script;
};

TEST(GetCharScript, RangeEdges)
{
    struct Range {
        unsigned first, last;
        int script;
    };
    // Several ranges can share one script number, as the three for 1 do. Script 2 starts at 0x0591
    // and ends at 0x05F4, so its neighbours 0x0590 and 0x05F5 belong to no script.
    const Range ranges[] = {
        {0x0600, 0x06FF, 1}, {0xFB50, 0xFDFF, 1}, {0xFE70, 0xFEFF, 1}, {0x0591, 0x05F4, 2},
        {0x0900, 0x097F, 3}, {0xA8E0, 0xA8FF, 3}, {0x1CD0, 0x1CFF, 3}, {0x0980, 0x09FF, 4},
        {0x0A00, 0x0A7F, 5}, {0x0A80, 0x0AFF, 6}, {0x0B00, 0x0B7F, 7}, {0x0B80, 0x0BFF, 8},
        {0x0C00, 0x0C7F, 9}, {0x0C80, 0x0CFF, 10}, {0x0D00, 0x0D7F, 11}, {0x0D80, 0x0DFF, 12},
        {0x1900, 0x194F, 13}, {0xA800, 0xA82F, 14}, {0x0E00, 0x0E7F, 15}, {0x4E00, 0x9FFF, 16},
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(GetCharScript(r.first), r.script) << std::hex << r.first;
        EXPECT_EQ(GetCharScript(r.last), r.script) << std::hex << r.last;
    }
    // Most of these sit right beside a range edge and catch off-by-one bounds. 0x3042 has no
    // script number here even though IsWideChar accepts it.
    const ScriptCase outside[] = {
        {0x0590, 0}, {0x05F5, 0}, {0x05FF, 0}, {0x0700, 0}, {0x0E80, 0}, {0x1CCF, 0}, {0x1950, 0},
        {0x4DFF, 0}, {0xA000, 0}, {0xA830, 0}, {0xFB4F, 0}, {0xFE00, 0}, {0xFF00, 0}, {0x3042, 0},
        {0x41, 0},
    };
    for (const ScriptCase& c : outside)
        EXPECT_EQ(GetCharScript(c.code), c.script) << std::hex << c.code;
}

TEST(CharacterClasses, WideArabicHebrewThai)
{
    EXPECT_FALSE(IsWideChar(0x2E7F));
    EXPECT_TRUE(IsWideChar(0x2E80));
    EXPECT_TRUE(IsWideChar(0x3042));
    EXPECT_TRUE(IsArabic(0xFE70));
    EXPECT_FALSE(IsArabic(0x05D0));
    EXPECT_TRUE(IsHebrew(0x05D0));
    EXPECT_TRUE(IsThai(0x0E01));
    EXPECT_FALSE(IsThai(0x0627));
}

// A glyph string made by hand, for the helpers that only read code points.
struct HandString {
    std::vector<OTF_Glyph> records;
    explicit HandString(std::initializer_list<int> codes)
    {
        for (int c : codes) {
            OTF_Glyph g{};
            g.c = c;
            records.push_back(g);
        }
    }
    // The returned string points into the records vector, which keeps ownership. It must not
    // outlive this object or be used after records are added.
    OTF_GlyphString gs()
    {
        OTF_GlyphString s{};
        s.size = s.used = static_cast<int>(records.size());
        s.glyphs = records.data();
        return s;
    }
};

TEST(GlyphStrings, ScriptOfTextAndLineFeeds)
{
    HandString latinThenArabic({'a', ' ', 0x0627, 0x05D0});
    // The first character with a script decides: 'a' and the space give 0, then 0x0627 gives 1,
    // and the Hebrew letter behind it no longer counts. The Has helpers look through the whole
    // string instead, so they find both.
    EXPECT_EQ(GetTextScript(latinThenArabic.gs()), 1);
    EXPECT_TRUE(HasArabic(latinThenArabic.gs()));
    EXPECT_TRUE(HasHebrew(latinThenArabic.gs()));
    EXPECT_FALSE(HasThai(latinThenArabic.gs()));
    HandString latin({'a', 10, 'b', 10});
    EXPECT_EQ(GetTextScript(latin.gs()), 0);
    EXPECT_EQ(CountLineFeeds(latin.gs()), 2);
}

TEST(GlyphStrings, CopyKeepsWholeRecordsAndReusesTheArray)
{
    HandString source({'a', 'b', 'c', 'd'});
    OTF_Anchor anchor{};
    source.records[2].positioning_type = 0x14;
    source.records[2].f.f4.mark_anchor = &anchor;
    // The pointer one past the anchor is just compared, never followed. It differs from
    // mark_anchor, so swapped or half-copied fields would show.
    source.records[2].f.f4.base_anchor = &anchor + 1;
    OTF_GlyphString* holder = nullptr;
    OTF_GlyphString s = source.gs();
    // The last two arguments are a start index and a count, not an end: start 1 with count 3
    // copies 'b', 'c' and 'd'.
    CopyGlyphRange(&holder, s.size, s.used, s.glyphs, 1, 3);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->used, 3);
    EXPECT_EQ(holder->glyphs[0].c, 'b');
    EXPECT_EQ(holder->glyphs[1].positioning_type, 0x14u);
    EXPECT_EQ(holder->glyphs[1].f.f4.mark_anchor, &anchor);
    EXPECT_EQ(holder->glyphs[1].f.f4.base_anchor, &anchor + 1);
    OTF_Glyph* array = holder->glyphs;
    // Two records fit into the array of three, so the same array is kept. The used count drops to
    // 2 while size still reports the capacity of 3.
    CopyGlyphRange(&holder, s.size, s.used, s.glyphs, 0, 2);
    EXPECT_EQ(holder->glyphs, array);
    EXPECT_EQ(holder->used, 2);
    EXPECT_EQ(holder->size, 3);
    FreeGlyphString(&holder);
    EXPECT_EQ(holder, nullptr);
    // The first call set the holder to null, and a second call on a null holder must be harmless.
    FreeGlyphString(&holder);
}

class BuildGlyphStringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FONT(textfonts::kLatin);
        char path[256];
        std::strcpy(path, textfonts::kLatin);
        m_renderer = new FontRenderer(path);
    }
    // TearDown also runs when SetUp ends early. The pointer is then still null, and deleting null
    // does nothing.
    void TearDown() override { delete m_renderer; }
    FontRenderer* m_renderer = nullptr;
};

TEST_F(BuildGlyphStringTest, OneRecordPerCharacter)
{
    char text[] = "a\xC3\xA9\xE4\xB8\xAD";
    OTF_GlyphString* gs = nullptr;
    m_renderer->BuildGlyphString(text, 3, &gs, true);
    ASSERT_NE(gs, nullptr);
    // Six bytes give three records, one for each code point. The record keeps the code point of
    // the CJK character even though the Latin font has no glyph for it.
    ASSERT_EQ(gs->used, 3);
    EXPECT_EQ(gs->size, 3);
    EXPECT_EQ(gs->glyphs[0].c, 'a');
    EXPECT_EQ(gs->glyphs[1].c, 0xE9);
    EXPECT_EQ(gs->glyphs[2].c, 0x4E2D);
    EXPECT_NE(gs->glyphs[0].glyph_id, 0);
    EXPECT_EQ(gs->glyphs[1].positioning_type, 0u);
    FreeGlyphString(&gs);
}

TEST_F(BuildGlyphStringTest, EmptyTextHasNoArray)
{
    char text[] = "";
    OTF_GlyphString* gs = nullptr;
    m_renderer->BuildGlyphString(text, 3, &gs, true);
    // An empty text still produces a string object that must be freed, but its glyph array is
    // null, so callers have to go by the used count.
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->used, 0);
    EXPECT_EQ(gs->glyphs, nullptr);
    FreeGlyphString(&gs);
}

TEST_F(BuildGlyphStringTest, CodePointAboveBmpIsReportedAndKept)
{
    char text[] = "\xF0\x9F\x98\x80" "a";
    OTF_GlyphString* gs = nullptr;
    // The message prints the code point in decimal: 0x1F600 is 128512. It is a notice only, as the
    // record stays in the string and the 'a' after it is still read.
    EXPECT_EQ(Printed([&] { m_renderer->BuildGlyphString(text, 3, &gs, true); }),
              "Not supported char(code value=128512)!!\n");
    ASSERT_EQ(gs->used, 2);
    EXPECT_EQ(gs->glyphs[0].c, 0x1F600);
    FreeGlyphString(&gs);
}

TEST_F(BuildGlyphStringTest, CharsToBytes)
{
    char text[] = "a\xC3\xA9";
    EXPECT_EQ(m_renderer->CharsToBytes(text, 3, 0), 0);
    EXPECT_EQ(m_renderer->CharsToBytes(text, 3, 1), 1);
    EXPECT_EQ(m_renderer->CharsToBytes(text, 3, 2), 3);
    // A count beyond the end stops at the terminator, so five characters give the three bytes that
    // exist.
    EXPECT_EQ(m_renderer->CharsToBytes(text, 3, 5), 3);
    char utf16[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
    EXPECT_EQ(m_renderer->CharsToBytes(utf16, 1, 1), 2);
    EXPECT_EQ(m_renderer->CharsToBytes(utf16, 1, 9), 4);
}

TEST(DumpGlyphBitmap, GreyAndMono)
{
    unsigned char grey[] = {0, 1, 63, 64, 127, 128, 191, 192, 255};
    // The values sit on both sides of each step: 0 prints a dot, 1 to 63 a dash, 64 to 127 a star,
    // 128 to 191 a percent sign, and 192 upwards a hash. A blank line closes the dump.
    EXPECT_EQ(Printed([&] { DumpGlyphBitmap(grey, 3, 3, false); }), ".--\n**%\n%##\n\n");
    unsigned char mono[] = {0xA0, 0x40};
    // The row count comes before the width, so this is two rows of one pixel. The pixel is the top
    // bit of each row's byte: set in 0xA0, clear in 0x40.
    EXPECT_EQ(Printed([&] { DumpGlyphBitmap(mono, 2, 1, true); }), "#\n.\n\n");
}

}  // namespace

}  // namespace text_decode_test
