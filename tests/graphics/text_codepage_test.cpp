// Code-page converters: the glibc iconv agreement over every byte and byte
// pair, and the fixed examples.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/codepage.h"
#include "graphics/text/text_decode.h"

namespace text_codepage_test {

namespace {

// One code point from glibc for the whole byte sequence, or -1.
class Iconv {
public:
    explicit Iconv(const char* name) : m_cd(iconv_open("UTF-32LE", name)) {}
    ~Iconv()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    long decode(const std::vector<unsigned char>& in)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> src(in.begin(), in.end());
        char* ip = src.data();
        size_t il = src.size();
        uint32_t out[4] = {};
        char* op = reinterpret_cast<char*>(out);
        size_t ol = sizeof(out);
        if (iconv(m_cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
            return -1;
        if (sizeof(out) - ol != 4)
            return -1;
        return out[0];
    }

private:
    iconv_t m_cd;
};

struct CodePageCase {
    const char* iconvName;
    CodePageConverter converter;
    bool doubleByte;
    // Byte sequences that glibc maps and the converter settles otherwise.
    bool (*settledSingle)(unsigned b);
    bool (*settledPair)(unsigned b0, unsigned b1);
};

bool NoSingle(unsigned) { return false; }
bool NoPair(unsigned, unsigned) { return false; }
// 950: glibc maps the single byte 0x80 to U+0080; the code page leaves it out.
bool Single950(unsigned b) { return b == 0x80; }
// 950: glibc gives private-use code points to the trail bytes 0xA1-0xFE of lead
// 0xC6 and to leads 0xC7 and 0xC8, which the code page does not define.
bool Pair950(unsigned b0, unsigned b1) { return (b0 == 0xC6 && b1 >= 0xA1) || b0 == 0xC7 || b0 == 0xC8; }
// 932: glibc maps the user-defined leads 0xF0-0xF9 to private-use code points.
bool Pair932(unsigned b0, unsigned) { return b0 >= 0xF0 && b0 <= 0xF9; }
// 949: only pairs of two bytes in 0xA1-0xFE are read as pairs; glibc's other
// pairs decode as two single bytes.
bool Pair949(unsigned b0, unsigned b1) { return !(b0 >= 0xA1 && b0 <= 0xFE && b1 >= 0xA1 && b1 <= 0xFE); }

const CodePageCase kCases[] = {
    {"CP936", CP936ToUnicode, true, NoSingle, NoPair},
    {"CP950", CP950ToUnicode, true, Single950, Pair950},
    {"CP1256", CP1256ToUnicode, false, NoSingle, NoPair},
    {"CP932", CP932ToUnicode, true, NoSingle, Pair932},
    {"CP949", CP949ToUnicode, true, NoSingle, Pair949},
    {"CP874", CP874ToUnicode, false, NoSingle, NoPair},
};

class CodePageIconv : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageIconv, SingleBytesAgree)
{
    const CodePageCase& cp = GetParam();
    Iconv glibc(cp.iconvName);
    ASSERT_TRUE(glibc.ok());
    for (unsigned b = 1; b < 256; ++b) {
        const unsigned char in[2] = {static_cast<unsigned char>(b), 0};
        int consumed = 0;
        const int ours = cp.converter(in, &consumed);
        ASSERT_EQ(consumed, 1) << std::hex << b;
        const long theirs = glibc.decode({in[0]});
        if (cp.settledSingle(b)) {
            EXPECT_EQ(ours, 0) << std::hex << b;
            continue;
        }
        if (theirs < 0)
            EXPECT_EQ(ours, 0) << std::hex << b;
        else
            EXPECT_EQ(ours, theirs) << std::hex << b;
    }
}

class DoubleByteIconv : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(DoubleByteIconv, BytePairsAgree)
{
    const CodePageCase& cp = GetParam();
    Iconv glibc(cp.iconvName);
    ASSERT_TRUE(glibc.ok());
    int mapped = 0;
    for (unsigned b0 = 0x81; b0 <= 0xFE; ++b0) {
        for (unsigned b1 = 0x40; b1 <= 0xFE; ++b1) {
            const unsigned char in[3] = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1), 0};
            int consumed = 0;
            const int ours = cp.converter(in, &consumed);
            const long theirs = glibc.decode({in[0], in[1]});
            if (cp.settledPair(b0, b1)) {
                // Settled: the code page defines nothing here, or the pair is
                // read as two single bytes.
                EXPECT_EQ(ours, 0) << std::hex << b0 << " " << b1;
                continue;
            }
            if (consumed == 1) {
                // A single byte (half-width katakana, unused lead): glibc
                // must not read the two bytes as one character.
                EXPECT_LT(theirs, 0) << std::hex << b0 << " " << b1;
                continue;
            }
            if (theirs < 0) {
                EXPECT_EQ(ours, 0) << std::hex << b0 << " " << b1;
                continue;
            }
            ++mapped;
            EXPECT_EQ(consumed, 2) << std::hex << b0 << " " << b1;
            EXPECT_EQ(ours, theirs) << std::hex << b0 << " " << b1;
        }
    }
    EXPECT_GT(mapped, 7000);
}

std::string PageName(const ::testing::TestParamInfo<CodePageCase>& info) { return info.param.iconvName; }

std::vector<CodePageCase> DoubleBytePages()
{
    std::vector<CodePageCase> pages;
    for (const CodePageCase& c : kCases)
        if (c.doubleByte)
            pages.push_back(c);
    return pages;
}

INSTANTIATE_TEST_SUITE_P(AllPages, CodePageIconv, ::testing::ValuesIn(kCases), PageName);
INSTANTIATE_TEST_SUITE_P(DoubleBytePages, DoubleByteIconv, ::testing::ValuesIn(DoubleBytePages()), PageName);

struct Example {
    CodePageConverter converter;
    std::vector<unsigned char> bytes;
    int code;
    int consumed;
};

TEST(CodePageConverters, Examples)
{
    const Example examples[] = {
        {CP950ToUnicode, {0xA1, 0x40}, 0x3000, 2},
        {CP950ToUnicode, {0xA3, 0xE1}, 0x20AC, 2},
        {CP950ToUnicode, {0xC6, 0xA1}, 0, 2},
        {CP936ToUnicode, {0xB0, 0xA1}, 0x554A, 2},
        {CP936ToUnicode, {0x80, 0x41}, 0x20AC, 1},
        {CP936ToUnicode, {0x81, 0x00}, 0, 1},
        {CP932ToUnicode, {0x82, 0xA0}, 0x3042, 2},
        {CP932ToUnicode, {0xB1, 0x00}, 0xFF71, 1},
        {CP932ToUnicode, {0xA0, 0x00}, 0, 1},
        {CP949ToUnicode, {0xB0, 0xA1}, 0xAC00, 2},
        {CP949ToUnicode, {0x81, 0x41}, 0, 1},
        {CP1256ToUnicode, {0xC7}, 0x0627, 1},
        {CP874ToUnicode, {0xA1}, 0x0E01, 1},
        {CP874ToUnicode, {0xFF}, 0, 1},
    };
    for (const Example& e : examples) {
        std::vector<unsigned char> in = e.bytes;
        in.push_back(0);
        int consumed = 0;
        EXPECT_EQ(e.converter(in.data(), &consumed), e.code) << std::hex << int(e.bytes[0]);
        EXPECT_EQ(consumed, e.consumed) << std::hex << int(e.bytes[0]);
    }
}

TEST(CodePageConverters, ZeroFirstByteReadsNothingMore)
{
    for (const CodePageEntry& entry : CodePageConverters) {
        // Only one byte exists: the converter must not read behind the zero.
        unsigned char* one = new unsigned char[1]{0};
        int consumed = 0;
        EXPECT_EQ(entry.converter(one, &consumed), 0);
        EXPECT_EQ(consumed, 1);
        delete[] one;
    }
}

TEST(CodePageConverters, TableAndLookupByEncoding)
{
    const int ids[] = {33, 32, 20, 34, 35, 24};
    for (int i = 0; i < kCodePageCount; ++i) {
        EXPECT_EQ(CodePageConverters[i].encoding, ids[i]);
        EXPECT_EQ(FindCodePageConverter(ids[i]), i);
    }
    EXPECT_EQ(FindCodePageConverter(0), -1);
    EXPECT_EQ(FindCodePageConverter(3), -1);
    EXPECT_EQ(FindCodePageConverter(21), -1);
}

TEST(CodePageConverters, ReadCharGoesThroughTheConverter)
{
    char gbk[] = "\xB0\xA1" "A";
    int bytes = 0;
    EXPECT_EQ(ReadChar(gbk, 33, &bytes, nullptr, false), 0x554A);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(ReadChar(gbk + 2, 33, &bytes, nullptr, false), 'A');
    EXPECT_EQ(bytes, 1);
    // The 949 pair rule: 0x81 0x41 is two single bytes.
    char uhc[] = "\x81\x41";
    EXPECT_EQ(ReadChar(uhc, 35, &bytes, nullptr, false), 0);
    EXPECT_EQ(bytes, 1);
    EXPECT_EQ(ReadChar(uhc + 1, 35, &bytes, nullptr, false), 0x41);
}

}  // namespace

}  // namespace text_codepage_test
