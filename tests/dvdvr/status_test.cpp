// Stream attribute status of the presented cell: the video format from the
// video attributes, the audio streams from the audio attributes and the
// sub-picture presence, for movie and still cells.
#include <gtest/gtest.h>

#include "tests/dvdvr/nav_fixture.h"

namespace status_test {

// Checks what a player is told about the video, audio and sub-picture streams of the cell now
// shown. A test makes a cell current with Present, overwrites its stream attributes in the loaded
// tables through movie_sti() or still_sti(), then calls GetVideoStatus, GetAudioStatus or
// GetSpicStatus and compares the record it fills. The head of the time position queue picks the
// cell; the read position serves when the queue is empty or when the audio call asks for it.
// Reset, place and enqueue must therefore come in that order.
class StreamStatusTest : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        Load(nav_area(), 1100, 64, 64);
    }

    // Presents cell `cell` of the original PGC: its record heads the queue.
    void Present(int pg, int cell, int vobu = 1)
    {
        // Drops records queued by an earlier call, which would otherwise stay at the head and be
        // described in place of the new cell.
        vmgi_.xResetNavState();
        Place(0, pg, cell, vobu);
        ASSERT_EQ(vmgi_.xEnQueue_TimePos(), 1);
    }

    // V_ATR with coding mode, TV system, aspect and resolution codes.
    static uint16_t VideoAttributes(int coding, int tv, int aspect, int resolution, bool line21a = false,
                                    bool line21b = false)
    {
        return uint16_t(coding << 14 | tv << 12 | aspect << 10 | (line21a ? 0x80 : 0) | (line21b ? 0x40 : 0) |
                        resolution << 3);
    }
};

TEST_F(StreamStatusTest, VideoFormatFromTheVideoAttributes)
{
    struct Case {
        int coding, tv, aspect, resolution;
        int32_t codingType, tvSystem, ax, ay, width, height;
    };
    // The TV system sets the full height, 480 for 0 and 576 for 1, and resolution 3 halves it to
    // 240 or 288. Aspect 0 means 4:3, while 1 and 2 both give 16:9. Coding 0 is reported as 0x73,
    // and 1 and 2 both as 0x55.
    const Case cases[] = {
        {1, 1, 0, 0, 0x55, 1, 4, 3, 720, 576},
        {0, 0, 1, 1, 0x73, 0, 16, 9, 704, 480},
        {1, 1, 0, 3, 0x55, 1, 4, 3, 352, 288},  // resolution 3 on 625/50
        {1, 0, 0, 3, 0x55, 0, 4, 3, 352, 240},
        {1, 1, 2, 2, 0x55, 1, 16, 9, 352, 576},
        {1, 1, 0, 4, 0x55, 1, 4, 3, 544, 576},
        {1, 1, 0, 5, 0x55, 1, 4, 3, 480, 576},  // any other code
        {2, 1, 0, 7, 0x55, 1, 4, 3, 480, 576},
    };
    // Queued once for all cases: each case changes the attributes afterwards, so the status has to
    // come from the tables at the time of the call.
    Present(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        movie_sti().i16V_ATR = VideoAttributes(c.coding, c.tv, c.aspect, c.resolution, true, false);
        VR_VIDEO_STATUS s;
        // The fill makes a field that was never written show up as 0xEEEEEEEE; without it the
        // checks for zero could pass by chance.
        memset(&s, 0xEE, sizeof s);
        ASSERT_EQ(vmgi_.GetVideoStatus(&s), 1);
        EXPECT_EQ(s.nStreamNs, 1);
        EXPECT_EQ(s.nCurStream, 1);
        EXPECT_EQ(s.nCodingType, c.codingType);
        EXPECT_EQ(s.nTvSystem, c.tvSystem);
        EXPECT_EQ(s.nAspectX, c.ax);
        EXPECT_EQ(s.nAspectY, c.ay);
        EXPECT_EQ(s.nWidth, c.width);
        EXPECT_EQ(s.nHeight, c.height);
        EXPECT_EQ(s.byLine21Field1, 1);
        EXPECT_EQ(s.byLine21Field2, 0);
        EXPECT_EQ(s.abOne[0], 1);
        EXPECT_EQ(s.abOne[1], 1);
        EXPECT_EQ(s.nZero_36, 0);
        EXPECT_EQ(s.nZero_60, 0);
    }
}

TEST_F(StreamStatusTest, VideoStatusOfAStillCellAndOfNothing)
{
    Present(3, 3);
    still_sti().i16V_ATR = VideoAttributes(1, 1, 1, 0, false, true);
    VR_VIDEO_STATUS s{};
    ASSERT_EQ(vmgi_.GetVideoStatus(&s), 1);
    EXPECT_EQ(s.nAspectX, 16);
    EXPECT_EQ(s.byLine21Field2, 1);

    // Nothing queued and no read position: no cell to describe.
    vmgi_.xResetNavState();
    const std::string out = console([&] { EXPECT_EQ(vmgi_.GetVideoStatus(&s), 0); });
    EXPECT_NE(out.find("GetVideoStatus() failed"), std::string::npos);
    // The read position stands in for an empty queue.
    Place(0, 2, 2, 1);
    EXPECT_EQ(vmgi_.GetVideoStatus(&s), 1);
}

TEST_F(StreamStatusTest, AudioStreamsFromTheAudioAttributes)
{
    struct Case {
        const char* what;
        uint8_t streams;
        uint8_t atr0[3];
        uint8_t atr1[3];
        int result;
        int32_t streamNs, coding0, rate0, channels0, coding1, channels1;
    };
    // The low four bits of byte 0 hold the channel code: 0, 1 and 5 give 1, 2 and 6 channels, and
    // 9, dual mono, gives 2. The top three bits of byte 1 pick the coding, so 0x60 is 3 and
    // reported as 0x12. Byte 2 is a bit rate code, 7 for 192000.
    const Case cases[] = {
        {"AC-3 stereo 192k", 1, {0x01, 0x00, 7}, {}, 1, 1, 0x15, 192000, 2, 0, 0},
        {"MPEG-1 dual mono", 1, {0x09, 0x40, 5}, {}, 1, 1, 0x11, 128000, 2, 0, 0},
        {"channel code 8 is refused", 1, {0x08, 0x00, 7}, {}, 0, 1, 0, 0, 0, 0, 0},
        {"two streams", 2, {0x05, 0x80, 12}, {0x01, 0x60, 14}, 1, 2, 0x13, 448000, 6, 0x12, 2},
        {"three streams fill the first only", 3, {0x01, 0x00, 1}, {0x01, 0x40, 1}, 1, 3, 0x15, 64000, 2, 0, 0},
        {"no stream", 0, {0x00, 0x00, 0}, {}, 1, 0, 0x15, 0, 1, 0, 0},
    };
    Present(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M_VOB_STI& sti = movie_sti();
        sti.byAST_Ns = c.streams;
        memcpy(sti.A_ATR0, c.atr0, 3);
        memcpy(sti.A_ATR1, c.atr1, 3);
        VR_AUDIO_STATUS s;
        memset(&s, 0xEE, sizeof s);
        int result = -1;
        const std::string out = console([&] { result = vmgi_.GetAudioStatus(&s, false); });
        EXPECT_EQ(result, c.result);
        // The failure line carries the name of the inner xGetAudioStatus. After a refusal the
        // record's contents are not checked.
        if (c.result == 0) {
            EXPECT_NE(out.find("xGetAudioStatus() failed"), std::string::npos);
            continue;
        }
        EXPECT_EQ(s.nStreamNs, c.streamNs);
        EXPECT_EQ(s.nCurStream, c.streamNs > 0 ? 1 : 0);
        EXPECT_EQ(s.aStream[0].nCodingType, c.coding0);
        EXPECT_EQ(s.aStream[0].nBitRate, c.rate0);
        EXPECT_EQ(s.aStream[0].nChannels, c.channels0);
        // With no stream the first record is still decoded from its zero bytes, to coding 0x15 and
        // one channel, so only the fields below depend on a stream being there.
        if (c.streamNs > 0) {
            EXPECT_EQ(s.aStream[0].nSampleRate, 48000);
            EXPECT_EQ(s.aStream[0].nZero[0], 0);
            EXPECT_EQ(s.aStream[0].nZero[1], 0);
        }
        EXPECT_EQ(s.aStream[1].nCodingType, c.coding1);
        EXPECT_EQ(s.aStream[1].nChannels, c.channels1);
        // The second record is filled for exactly two streams; with three it stays zero although
        // the count reports 3.
        EXPECT_EQ(s.aStream[1].nSampleRate, c.streamNs == 2 ? 48000 : 0);
        for (int i = 2; i < VR_AUDIO_STREAM_RECORDS; ++i)
            EXPECT_EQ(s.aStream[i].nChannels, 0) << i;
    }
}

TEST_F(StreamStatusTest, AudioOfAStillCellAndOfTheReadPosition)
{
    Present(3, 3);
    // A still cell's audio attributes are reached as three raw bytes at offset 2. No stream count
    // is set here: three zero bytes mean no stream, and filling them in makes it one.
    uint8_t* atr = reinterpret_cast<uint8_t*>(&still_sti()) + 2;
    atr[0] = atr[1] = atr[2] = 0;
    VR_AUDIO_STATUS s;
    memset(&s, 0xEE, sizeof s);
    ASSERT_EQ(vmgi_.GetAudioStatus(&s, false), 1);
    EXPECT_EQ(s.nStreamNs, 0);
    EXPECT_EQ(s.nCurStream, 0);

    atr[0] = 0x01;
    atr[1] = 0x00;
    atr[2] = 7;
    ASSERT_EQ(vmgi_.GetAudioStatus(&s, false), 1);
    EXPECT_EQ(s.nStreamNs, 1);
    EXPECT_EQ(s.nCurStream, 1);
    // Rate code 7 gives 192000 for a movie cell, but a still cell reports 0.
    EXPECT_EQ(s.aStream[0].nBitRate, 0);
    EXPECT_EQ(s.aStream[0].nSampleRate, 48000);
    EXPECT_EQ(s.aStream[0].nChannels, 2);
    EXPECT_EQ(s.aStream[0].nCodingType, 0x15);

    // With the flag the read position's cell (a movie cell) is described.
    movie_sti().byAST_Ns = 2;
    movie_sti().A_ATR0[0] = 0x01;
    movie_sti().A_ATR1[0] = 0x01;
    // The still cell stays at the head of the queue and has one stream, so an answer of 2 can only
    // come from the movie cell at the read position. Cells count from 1, which is why 0 fails
    // below.
    vmgi_.m_oVrNav.oRead.nCell = 1;
    ASSERT_EQ(vmgi_.GetAudioStatus(&s, true), 1);
    EXPECT_EQ(s.nStreamNs, 2);
    vmgi_.m_oVrNav.oRead.nCell = 0;
    console([&] { EXPECT_EQ(vmgi_.GetAudioStatus(&s, true), 0); });
}

TEST_F(StreamStatusTest, SubPicturesOnlyWithExactlyOneStream)
{
    VR_SPIC_STATUS s;
    memset(&s, 0xEE, sizeof s);
    vmgi_.xResetNavState();
    // With nothing presented this call returns 2, where GetVideoStatus returns 0; 0 is kept here
    // for a presented cell that cannot be found.
    std::string out = console([&] { EXPECT_EQ(vmgi_.GetSpicStatus(&s), 2) << "nothing presented yet"; });
    EXPECT_NE(out.find("GetSpicStatus() failed"), std::string::npos);
    EXPECT_EQ(s.nStreamNs, int32_t(0xEEEEEEEE)) << "untouched";

    const struct {
        uint8_t streams;
        int32_t reported;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    Present(1, 1);
    for (const auto& c : cases) {
        movie_sti().bySPST_Ns = c.streams;
        memset(&s, 0xEE, sizeof s);
        ASSERT_EQ(vmgi_.GetSpicStatus(&s), 1);
        EXPECT_EQ(s.nStreamNs, c.reported) << int(c.streams);
        EXPECT_EQ(s.nCurStream, c.reported);
        int32_t first[3];
        // The area is declared as bytes, so its leading words are copied out rather than read
        // through a cast pointer.
        memcpy(first, s.abStream, sizeof first);
        EXPECT_EQ(first[0], c.reported ? 0x7a : 0);
        EXPECT_EQ(first[1], 0);
        // The last byte, filled with 0xEE before the call, shows that the area is cleared to its
        // end.
        EXPECT_EQ(s.abStream[VR_SPIC_AREA_BYTES - 1], 0);
        EXPECT_EQ(s.abTrail[0], 0);
        EXPECT_EQ(s.abTrail[1], 1);
    }

    // A still cell has sub-pictures when its palette holds anything.
    Present(3, 3);
    uint8_t* palette = reinterpret_cast<uint8_t*>(&still_sti()) + 6;
    memset(palette, 0, 48);
    ASSERT_EQ(vmgi_.GetSpicStatus(&s), 1);
    EXPECT_EQ(s.nStreamNs, 0);
    // Only the last of the 48 bytes is set, so a scan that stops early would miss it.
    palette[47] = 1;
    ASSERT_EQ(vmgi_.GetSpicStatus(&s), 1);
    EXPECT_EQ(s.nStreamNs, 1);

    // A presented cell that does not exist.
    vmgi_.m_aTimePosQueue[0]->nCell = 8;
    out = console([&] { EXPECT_EQ(vmgi_.GetSpicStatus(&s), 0); });
    EXPECT_NE(out.find("GetSpicStatus() failed"), std::string::npos);
}

}  // namespace status_test
