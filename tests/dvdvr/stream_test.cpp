// MPEG-2 stream inspection on packs ffmpeg wrote: pack headers, the first
// video packet of a pack, sequence headers (bounded by the pack's end) and
// the frame differences of GOP time codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "tests/dvdvr/vr_streams.h"
#include "tests/common/console_capture.h"

namespace stream_test {

namespace {

constexpr size_t kPack = 2048;

bool Failed(const std::string& out, const char* name)
{
    return out.find(std::string("]") + name + "() failed -------------------------------------> :(") !=
           std::string::npos;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vr_streams::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(vr_streams::get().made) << "ffmpeg could not make the streams";
    }

    static const vr_streams::Streams& streams() { return vr_streams::get(); }

    static const uint8_t* pack(const vr_streams::Stream& s, size_t n) { return s.vob.data() + n * kPack; }
    static size_t packs(const vr_streams::Stream& s) { return s.vob.size() / kPack; }

    // The first pack whose packet behind the pack header has stream id `id`.
    static size_t first_pack_of(const vr_streams::Stream& s, uint8_t id)
    {
        for (size_t n = 0; n < packs(s); ++n)
            if (pack(s, n)[17] == id)
                return n;
        return SIZE_MAX;
    }

    // The sequence header in the stream's first video pack, with the bytes
    // from it to the pack's end.
    static std::vector<uint8_t> sequence_header(const vr_streams::Stream& s)
    {
        const uint8_t* p = pack(s, first_pack_of(s, 0xE0));
        for (size_t i = 0; i + 4 <= kPack; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3)
                return {p + i, p + kPack};
        return {};
    }

    CRTR_VMGI vmgi_;
};

TEST_F(StreamTest, PackHeaders)
{
    for (const vr_streams::Stream* s : {&streams().pal, &streams().ntsc1, &streams().ntsc2}) {
        int good = 0;
        Printed([&] {
            for (size_t n = 0; n < packs(*s); ++n)
                good += vmgi_.xCheckPKTHeader(pack(*s, n));
        });
        EXPECT_EQ(size_t(good), packs(*s)) << s->vob_path;
    }
    std::vector<uint8_t> zero(kPack, 0);
    int result = -1;
    const std::string out = Printed([&] { result = vmgi_.xCheckPKTHeader(zero.data()); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Failed(out, "xCheckPKTHeader"));
}

TEST_F(StreamTest, FirstVideoPacketOfAPack)
{
    const vr_streams::Stream& pal = streams().pal;
    struct Case {
        const vr_streams::Stream* stream;
        uint8_t id;  // of the packet behind the pack header
        int result;
        int offset;
    };
    // A navigation pack carries a system header: the packet behind it (the
    // PCI packet) is examined. AC-3 rides in private stream 1, MP2 in C0.
    for (const Case& c : {Case{&pal, 0xBB, -1, 38}, Case{&pal, 0xE0, 1, 14}, Case{&pal, 0xBD, -1, 14},
                          Case{&streams().ntsc2, 0xC0, -1, 14}, Case{&streams().ntsc1, 0xE0, 1, 14}}) {
        const size_t n = first_pack_of(*c.stream, c.id);
        ASSERT_NE(n, SIZE_MAX) << std::hex << int(c.id);
        int offset = 0;
        EXPECT_EQ(vmgi_.xCheck_Video_PKT(pack(*c.stream, n), &offset), c.result) << std::hex << int(c.id);
        EXPECT_EQ(offset, c.offset) << std::hex << int(c.id);
    }

    // The stream id at offset 41 decides behind a system header.
    std::vector<uint8_t> nav(pack(pal, first_pack_of(pal, 0xBB)), pack(pal, first_pack_of(pal, 0xBB)) + kPack);
    nav[41] = 0xE0;
    int offset = 0;
    EXPECT_EQ(vmgi_.xCheck_Video_PKT(nav.data(), &offset), 1);
    EXPECT_EQ(offset, 38);

    // No start code behind the pack header.
    nav[16] = 0x02;
    int result = -2;
    const std::string out = Printed([&] { result = vmgi_.xCheck_Video_PKT(nav.data(), &offset); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(offset, 14);
    EXPECT_TRUE(Failed(out, "xCheck_Video_PKT"));
}

TEST_F(StreamTest, OneNavigationPackPerGop)
{
    // ffmpeg's DVD muxer starts every GOP with a navigation pack: the packs
    // whose examined packet lies behind a system header are as many as the
    // GOP headers of the elementary stream.
    for (const vr_streams::Stream* s : {&streams().pal, &streams().ntsc1}) {
        int navs = 0;
        for (size_t n = 0; n < packs(*s); ++n) {
            int offset = 0;
            if (vmgi_.xCheck_Video_PKT(pack(*s, n), &offset) != 0 && offset == 38)
                ++navs;
        }
        int gops = 0;
        for (size_t i = 0; i + 4 <= s->video.size(); ++i)
            if (s->video[i] == 0 && s->video[i + 1] == 0 && s->video[i + 2] == 1 && s->video[i + 3] == 0xB8)
                ++gops;
        EXPECT_GT(gops, 1);
        EXPECT_EQ(navs, gops) << s->vob_path;
    }
}

TEST_F(StreamTest, SequenceHeaders)
{
    struct Case {
        const vr_streams::Stream* stream;
        int length;
        uint16_t height;
        uint8_t tv;
    };
    for (const Case& c : {Case{&streams().pal, 12, 576, 1}, Case{&streams().ntsc1, 76, 480, 0},
                          Case{&streams().ntsc2, 140, 480, 0}}) {
        const std::vector<uint8_t> seq = sequence_header(*c.stream);
        ASSERT_FALSE(seq.empty());
        int length = 0;
        uint16_t width = 0, height = 0;
        uint8_t tv = 9, extension = 9;
        EXPECT_EQ(vmgi_.xGetVSeqInfo(seq.data(), int(seq.size()), &length, &width, &height, &tv, &extension), 1);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(tv, c.tv);
        EXPECT_EQ(extension, 1) << "ffmpeg writes MPEG-2: a sequence extension follows";
    }

    // Frame rate code 1 (23.976 Hz): refused, the picture size stored.
    std::vector<uint8_t> seq = sequence_header(streams().pal);
    seq[7] = static_cast<uint8_t>((seq[7] & 0xF0) | 1);
    int length = 0, result = -1;
    uint16_t width = 0, height = 0;
    uint8_t tv = 9, extension = 9;
    const std::string out = Printed(
        [&] { result = vmgi_.xGetVSeqInfo(seq.data(), int(seq.size()), &length, &width, &height, &tv, &extension); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Failed(out, "xGetVSeqInfo"));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(tv, 9);
}

TEST_F(StreamTest, SequenceHeaderNearThePackEndIsReadOnlyInsideIt)
{
    // The header copied to the end of a block of exactly `room` bytes: any
    // read past the pack's end would touch memory outside the block.
    struct Case {
        const vr_streams::Stream* stream;
        int room;
        int result;
        int length;
        uint8_t extension;
    };
    const Case cases[] = {
        {&streams().ntsc2, 100, 0, 0, 0},  {&streams().ntsc2, 139, 0, 0, 0},  {&streams().ntsc2, 140, 1, 140, 0},
        {&streams().ntsc2, 143, 1, 140, 0}, {&streams().ntsc2, 144, 1, 140, 1}, {&streams().ntsc1, 70, 0, 0, 0},
        {&streams().ntsc1, 76, 1, 76, 0},   {&streams().pal, 11, 0, 0, 0},      {&streams().pal, 12, 1, 12, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> whole = sequence_header(*c.stream);
        std::vector<uint8_t> block(whole.begin(), whole.begin() + c.room);
        int length = 0, result = -1;
        uint16_t width = 0, height = 0;
        uint8_t tv = 0, extension = 9;
        const std::string out = Printed(
            [&] { result = vmgi_.xGetVSeqInfo(block.data(), c.room, &length, &width, &height, &tv, &extension); });
        EXPECT_EQ(result, c.result) << c.room;
        if (c.result == 1) {
            EXPECT_EQ(length, c.length) << c.room;
            EXPECT_EQ(extension, c.extension) << c.room;
        } else {
            EXPECT_TRUE(Failed(out, "xGetVSeqInfo")) << c.room;
        }
    }
}

TEST_F(StreamTest, GopTimeCodeDifferencesAreTheGopLengths)
{
    struct Case {
        const vr_streams::Stream* stream;
        int rate;
        VR_GOP_TC first;
    };
    for (const Case& c : {Case{&streams().pal, 25, {0, 0, 1, 20}}, Case{&streams().ntsc1, 30, {0, 0, 0, 0}}}) {
        const std::vector<uint8_t>& es = c.stream->video;
        VR_GOP_TC previous{}, current{};
        int index = 0, pictures = 0, checked = 0;
        for (size_t i = 0; i + 8 <= es.size(); ++i) {
            if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
                continue;
            if (es[i + 3] == 0x00)
                ++pictures;
            if (es[i + 3] != 0xB8)
                continue;
            int difference = -1;
            ASSERT_EQ(vmgi_.xGetGOPTable(&previous, &current, &es[i + 4], ++index, c.rate, &difference), 1);
            if (index == 1) {
                EXPECT_EQ(difference, 0);
                EXPECT_EQ(memcmp(&current, &c.first, sizeof current), 0)
                    << int(current.hours) << ":" << int(current.minutes) << ":" << int(current.seconds) << ":"
                    << int(current.pictures);
            } else {
                EXPECT_EQ(difference, pictures) << "GOP " << index;
                ++checked;
            }
            pictures = 0;
        }
        EXPECT_GE(checked, 1);
    }
}

// The four time-code bytes of a GOP header for a time code.
std::vector<uint8_t> TimeCodeBytes(int h, int m, int s, int p)
{
    return {static_cast<uint8_t>(h << 2 | m >> 4), static_cast<uint8_t>((m & 0x0F) << 4 | 0x08 | s >> 3),
            static_cast<uint8_t>((s & 0x07) << 5 | p >> 1), static_cast<uint8_t>((p & 1) << 7)};
}

TEST_F(StreamTest, TimeCodeDifferences)
{
    struct Case {
        VR_GOP_TC previous;
        VR_GOP_TC current;
        int rate;
        int frames;  // 0: fails
    };
    const Case cases[] = {
        {{0, 0, 1, 20}, {0, 0, 2, 5}, 30, 15},
        {{0, 0, 2, 5}, {0, 0, 2, 17}, 30, 12},
        {{0, 59, 59, 24}, {1, 0, 0, 1}, 25, 2},    // borrows down through the hour
        {{0, 0, 0, 0}, {0, 0, 11, 0}, 25, 19},      // 275 frames, kept in 8 bits
        {{0, 1, 5, 10}, {0, 1, 4, 20}, 30, 0},      // earlier
        {{0, 0, 0, 5}, {0, 0, 0, 4}, 25, 0},        // earlier, nothing to borrow
        {{2, 0, 0, 0}, {1, 59, 59, 29}, 30, 0},     // an earlier hour
        {{0, 0, 3, 3}, {0, 0, 3, 3}, 30, 0},        // equal
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = TimeCodeBytes(c.previous.hours, c.previous.minutes, c.previous.seconds,
                                                          c.previous.pictures);
        const std::vector<uint8_t> after =
            TimeCodeBytes(c.current.hours, c.current.minutes, c.current.seconds, c.current.pictures);
        VR_GOP_TC previous{}, current{};
        int difference = -1, first = 0, second = 0;
        const std::string out = Printed([&] {
            first = vmgi_.xGetGOPTable(&previous, &current, before.data(), 1, c.rate, &difference);
            second = vmgi_.xGetGOPTable(&previous, &current, after.data(), 2, c.rate, &difference);
        });
        EXPECT_EQ(first, 1);
        EXPECT_EQ(memcmp(&previous, &c.previous, 4), 0);
        EXPECT_EQ(memcmp(&current, &c.current, 4), 0) << "the current time code is parsed even when it fails";
        EXPECT_EQ(second, c.frames != 0 ? 1 : 0) << c.frames;
        EXPECT_EQ(difference, c.frames);
        EXPECT_EQ(Failed(out, "xGetGOPTable"), c.frames == 0);
        EXPECT_EQ(vmgi_.xDiffGOPTimeCode(c.current, &c.previous, c.rate), c.frames);
    }
}

// The label a sequence header's aspect code gives: the DVD-VR label holds
// 4:3 or 16:9 only.
TEST(StreamAspectTest, SequenceAspectCodesMapToTheTwoLabels)
{
    constexpr int kNone = -1;
    // By code 0 to 15: MPEG-2 display aspects (1 square samples, 2 4:3,
    // 3 16:9, 4 2.21:1), MPEG-1 sample aspects (3 and 6 the 16:9 ones).
    const int mpeg2[16] = {kNone, 0, 0, 1, 1, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                           kNone};
    const int mpeg1[16] = {kNone, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, kNone};
    for (int code = -1; code <= 16; ++code) {
        for (bool isMpeg2 : {true, false}) {
            SCOPED_TRACE(std::to_string(code) + (isMpeg2 ? " MPEG-2" : " MPEG-1"));
            const int expected = code < 0 || code > 15 ? kNone : (isMpeg2 ? mpeg2 : mpeg1)[code];
            int aspect = 7;
            EXPECT_EQ(CRTR_VMGI::xMapVideoAspect(code, isMpeg2, &aspect), expected == kNone ? 0 : 1);
            EXPECT_EQ(aspect, expected == kNone ? 7 : expected);
        }
    }
}

TEST_F(StreamTest, BorrowingOneUnit)
{
    VR_GOP_TC tc{0, 0, 0, 7};
    EXPECT_EQ(vmgi_.xDiffGOPTimeCode_GetHour(&tc), 0);
    EXPECT_EQ(vmgi_.xDiffGOPTimeCode_GetSecond(&tc, 25), 0) << "no hour to borrow from";
    tc = {1, 0, 0, 7};
    EXPECT_EQ(vmgi_.xDiffGOPTimeCode_GetSecond(&tc, 25), 1);
    const VR_GOP_TC borrowed{0, 59, 59, 32};
    EXPECT_EQ(memcmp(&tc, &borrowed, 4), 0);
    tc = {0, 3, 0, 0};
    EXPECT_EQ(vmgi_.xDiffGOPTimeCode_GetMinute(&tc), 1);
    const VR_GOP_TC minute{0, 2, 60, 0};
    EXPECT_EQ(memcmp(&tc, &minute, 4), 0);
}

}  // namespace

}  // namespace stream_test
