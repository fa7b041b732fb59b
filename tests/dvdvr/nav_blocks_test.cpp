// Block delivery: chunks that never cross a 32-block unit of the file, the
// one-chunk cache, still entries with an audio part, failed and stale reads,
// the timeshift wait, the video attribute bytes and the bit-field helpers.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/dvdvr/nav_fixture.h"

namespace nav_blocks_test {

namespace {

// Reads known byte patterns through the navigator and compares the chunks with the same blocks of
// the source files. A test loads an area, places the read position and calls Read(), which gives
// one chunk or an empty string; position, cache and pending commands are checked afterwards. The
// read buffer doubles as the cache, so several tests check that blocks are not served from it once
// they were overwritten there or playback started anew. The last tests cover attribute bytes and
// bit fields and need no block reads.
constexpr int kBlock = VLDVD_BLOCK_SIZE;

}  // namespace

// Units start at multiples of 32, so from block 1000 the first chunk ends at 1023 (24 blocks) and
// the second takes the other 26 from 1024. The file read itself still fetches 32 blocks from the
// chunk's start, 1000 to 1031. Those do not cover the second chunk to its end at 1049, so it costs
// a second read.
TEST_F(NavTest, ChunksStopAtEach32BlockUnitAndReadWholeUnits)
{
    Load(nav_area(), 1100);
    Place(0, 2, 2, 1);  // 50 blocks at block 1000
    ASSERT_EQ(vmgi_.m_oVrNav.nReadBlk, 1000);
    ASSERT_EQ(vmgi_.m_oVrNav.oRead.nVOBUBlkNs, 50);
    const int reads = storage().calls(sim::StoreCall::Read, std::string(kTree) + "/VR_MOVIE.VRO");

    EXPECT_TRUE(Read() == blocks(movie_, 1000, 24));
    EXPECT_EQ(vmgi_.m_nCacheBlk, 1000u);
    EXPECT_EQ(vmgi_.m_nCacheBlkNs, 32u);
    EXPECT_TRUE(Read() == blocks(movie_, 1024, 26));
    EXPECT_EQ(vmgi_.m_nCacheBlk, 1024u);
    EXPECT_EQ(vmgi_.m_nCacheBlkNs, 32u);
    EXPECT_EQ(storage().calls(sim::StoreCall::Read, std::string(kTree) + "/VR_MOVIE.VRO") - reads, 2);
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nBlksRead, 50);
    EXPECT_EQ(vmgi_.m_oVrNav.oPlayed.nBlksRead, 50);
}

TEST_F(NavTest, TheNextVobuOfAShortUnitComesFromTheCache)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 1);  // 10 blocks at block 64
    EXPECT_TRUE(Read() == blocks(movie_, 64, 10));
    EXPECT_EQ(vmgi_.m_nCacheBlk, 64u);
    EXPECT_EQ(vmgi_.m_nCacheBlkNs, 32u);
    const int reads = storage().calls(sim::StoreCall::Read);

    {
        // The guard's scope ends before Read(), which takes the same lock itself.
        COsalMutexGuard guard(&vmgi_.m_oLock);
        console([&] { vmgi_.xStepVOBU(); });
    }
    ASSERT_EQ(vmgi_.m_oVrNav.oRead.nVOBU, 2);
    ASSERT_EQ(vmgi_.m_oVrNav.nReadBlk, 74);
    // VOBU 2 covers blocks 74 to 103. The cache holds 64 to 95, which serves the first 22; the
    // last 8 lie in the next unit and need a read.
    EXPECT_TRUE(Read() == blocks(movie_, 74, 22));
    EXPECT_EQ(storage().calls(sim::StoreCall::Read), reads) << "served from the cache";
    EXPECT_TRUE(Read() == blocks(movie_, 96, 8));
    EXPECT_EQ(storage().calls(sim::StoreCall::Read), reads + 1);
}

TEST_F(NavTest, AStillEntryWithAnAudioPartReadsThePictureThenTheAudioFile)
{
    Load(nav_area(), 1100, 64, 64);
    Place(0, 3, 3, 1);
    const VR_NAV_POS& r = vmgi_.m_oVrNav.oRead;
    ASSERT_EQ(r.byStillKind, 3);
    EXPECT_EQ(r.nVOBUBlkNs, 5);
    EXPECT_EQ(r.nExtraBlkNs, 40);
    EXPECT_TRUE(Read() == blocks(still_, 0, 5));
    // The audio part starts at block 5 of its own file and is split at that file's unit boundary:
    // 5 to 31 is 27 blocks, 32 to 44 the other 13. Both parts count in nBlksRead, 5 + 40 = 45.
    EXPECT_TRUE(Read() == blocks(audio_, 5, 27));
    EXPECT_TRUE(Read() == blocks(audio_, 32, 13));
    EXPECT_EQ(r.nBlksRead, 45);
    EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 5) << "the still file's position stays after the picture";
    EXPECT_TRUE(Read().empty()) << "nothing left in the entry";
}

TEST_F(NavTest, FailedReadsHandOutNothingAndRaiseTheirCommands)
{
    struct Case {
        int error;
        uint32_t commands;
        uint8_t short_wait;
        int advanced;  // blocks the position moved
    };
    // The commands are bits that can be combined: a lost device raises no wait, a busy one only a
    // wait, an I/O error both. In these cases the position stays at 1000, so the same chunk can be
    // tried again.
    const Case cases[] = {
        {ENODEV, VR_PRIVATEINFO_DEVICE_GONE, 0, 0},
        {EBUSY, VR_PRIVATEINFO_NAV_WAIT, 0, 0},
        {EIO, VR_PRIVATEINFO_READ_ERROR | VR_PRIVATEINFO_NAV_WAIT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Load(nav_area(), 1100);
        Place(0, 2, 2, 1);
        storage().reset();
        sim::IoFault fault;
        fault.prefix = std::string(kTree) + "/VR_MOVIE.VRO";
        fault.error = c.error;
        fault.short_bytes = kBlock;
        fault.times = -1;
        storage().add_fault(fault);
        EXPECT_TRUE(Read().empty());
        EXPECT_EQ(vmgi_.m_uPendingCmds, c.commands);
        EXPECT_EQ(vmgi_.m_byShortWait, c.short_wait);
        EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 1000 + c.advanced);
        EXPECT_EQ(vmgi_.m_pCacheFile, nullptr) << "a failed read is not cached";
        storage().reset();
        vmgi_.Close();
    }
}

// Just 10 of the chunk's 24 blocks exist. The position moves past the whole chunk to the unit
// boundary at 1024, and the skipped blocks count as read, so playback does not stick at the
// damaged place.
TEST_F(NavTest, AShortReadOutsideTimeshiftSkipsTheDamagedChunk)
{
    Load(nav_area(), 1010);  // the file ends inside the VOBU at block 1000
    Place(0, 2, 2, 1);
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(vmgi_.m_uPendingCmds, 0u);
    EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 1024) << "skipped";
    EXPECT_EQ(vmgi_.m_oVrNav.oRead.nBlksRead, 24);
    EXPECT_EQ(vmgi_.m_pCacheFile, nullptr);
}

TEST_F(NavTest, AChunkReadWhileAPlayCommandMovesThePositionIsDropped)
{
    Load(nav_area(), 1100);
    // The cache on blocks 64-95: VOBU 1 of cell 1 and the start of VOBU 2.
    Place(0, 1, 1, 1);
    ASSERT_TRUE(Read() == blocks(movie_, 64, 10));
    {
        COsalMutexGuard guard(&vmgi_.m_oLock);
        console([&] { vmgi_.xStepVOBU(); });
    }
    ASSERT_TRUE(Read() == blocks(movie_, 74, 22));
    ASSERT_EQ(vmgi_.m_nCacheBlk, 64u);
    // The read of blocks 96 on is dropped.
    bool once = true;
    storage().set_observer([&](sim::StoreCall call, const std::string&) {
        if (call != sim::StoreCall::Read || !once)
            return;
        once = false;
        // Another thread of the application stops playback during the read.
        std::thread other([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP); });
        // Joining here makes the stop complete before the read returns. It would hang if the stop
        // had to wait for a lock that the reading thread kept during the read.
        other.join();
    });
    EXPECT_TRUE(Read().empty());
    // The observer refers to local variables, so it must be removed before they go out of scope.
    storage().set_observer(nullptr);
    EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 0) << "the reset position stays";
    EXPECT_EQ(vmgi_.m_pCacheFile, nullptr);
    // Played again from the first title: block 64 on comes from the file,
    // not from the buffer that holds blocks 96 on now.
    console([&] { vmgi_.SetNavPlayMode(VR_NAV_PLAY_MODE_PLAY); });
    ASSERT_EQ(vmgi_.m_oVrNav.nReadBlk, 64);
    EXPECT_TRUE(Read() == blocks(movie_, 64, 10));
}

// A read that fails to fill its chunk still overwrites the shared buffer, so the old cache entry
// must go even though no new one takes its place.
TEST_F(NavTest, AShortReadOfAnotherFileLeavesNoStaleCache)
{
    // The still file ends inside the still cell's 5-block picture.
    Load(nav_area(), 1100, 3, 64);
    Place(0, 1, 1, 1);
    ASSERT_TRUE(Read() == blocks(movie_, 64, 10));
    // The picture's read comes short: its 3 blocks land in the buffer.
    Place(0, 3, 3, 1);
    EXPECT_TRUE(Read().empty());
    // Back in the movie cell the blocks the cache held come from the file.
    Place(0, 1, 1, 1);
    EXPECT_TRUE(Read() == blocks(movie_, 64, 10));
}

TEST_F(NavTest, EveryNewStartReadsTheFileAgain)
{
    // A playlist over cell 1, and program 1's picture at its first frame.
    dvr_area::Area area = nav_area();
    area.playlists = {dvr_area::Playlist{{dvr_area::movie_cell(1, 90000, 90000 + 36 * 3600)}}};
    uint8_t* other = blocks_buffer(VR_NAV_READ_BLOCKS);
    CRTR_VMGI& m = vmgi_;
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"first title", [&] {
             m.SetNavPlayMode(VR_NAV_PLAY_MODE_STOP);
             m.SetNavPlayMode(VR_NAV_PLAY_MODE_PLAY);
         }},
        {"speed", [&] { m.SetSpeed(512, 256); }},
        {"time position", [&] {
             TM_INFO rec{};
             rec.nPG = 1;
             rec.nCell = 1;
             rec.nVOBU = 1;
             rec.i64StreamTime = 90000;
             m.SetTmInfo(&rec, sizeof rec);
         }},
        {"playlist segment", [&] { m.PlayPLSegment(1, 0, 0, -1, 0); }},
        {"picture", [&] {
             PGI* p = dvrIfoPtr<PGI>(dvrIfoPtr<PGCI>(m.m_pIfoHandle->pORG_PGCI)->pPGI);
             p->i16REP_CN = 1;
             DVR_PTM ptm{};
             ptm.base = 90000;
             memcpy(p->REP_PTM, &ptm, sizeof p->REP_PTM);
             VR_REP_PICT_REQ req{};
             req.nPG = 1;
             const VR_REP_PICT_LIST list{1, &req};
             m.DecodeMultipleRepPict(&list);
         }},
        {"new buffer", [&] {
             m.SetReadBuffer(other);
             Place(0, 1, 1, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(area, 1100);
        Place(0, 1, 1, 1);
        ASSERT_TRUE(Read() == blocks(movie_, 64, 10));
        // An edit rewrites the blocks the cache holds.
        const std::string edited = pattern(movie_.size(), kMovieSeed + 100);
        put_file(std::string(kTree) + "/VR_MOVIE.VRO", edited);
        console([&] { c.start(); });
        // Taken before Read(), which moves the position. The starts may land on different blocks,
        // but the case proves something only if the block is one of 64 to 95, which a stale cache
        // could have served.
        const int at = vmgi_.m_oVrNav.nReadBlk;
        ASSERT_GE(at, 64);
        ASSERT_LT(at, 96) << "a block the cache held";
        const std::string chunk = Read();
        ASSERT_FALSE(chunk.empty());
        EXPECT_TRUE(chunk == blocks(edited, at, int(chunk.size() / kBlock)));
        vmgi_.Close();
    }
}

TEST_F(NavTest, DataNotYetRecordedWaitsShortly)
{
    Load(nav_area(), 1010);  // the VOBU at block 1000 is not all there yet
    Place(0, 2, 2, 1);
    // The placed VOBU belongs to program 2, so naming it as the one being recorded turns the
    // missing blocks into data still to come. The navigator waits without trying the file and
    // keeps its position, where a finished recording would be skipped ahead.
    vmgi_.m_nRecordingPG = 2;
    const int reads = storage().calls(sim::StoreCall::Read);
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(vmgi_.m_uPendingCmds, VR_PRIVATEINFO_NAV_WAIT);
    EXPECT_EQ(vmgi_.m_byShortWait, 1);
    EXPECT_EQ(vmgi_.m_oVrNav.nReadBlk, 1000);
    EXPECT_EQ(storage().calls(sim::StoreCall::Read), reads);
}

TEST_F(NavTest, ReadsWithoutABufferOrPastTheEntryFail)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 1);
    vmgi_.ResetReadBuffer();
    EXPECT_TRUE(Read().empty());
    vmgi_.SetReadBuffer(buffer_);
    // The failed attempt did not move the position, so the first chunk is still the one at block
    // 64.
    EXPECT_TRUE(Read() == blocks(movie_, 64, 10));
}

TEST_F(NavTest, VideoAttributesReportAspectCodeOneAsThree)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 1);
    const struct {
        uint8_t code;
        uint8_t reported;
    } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        // The low byte of the word comes out as attr[0] and the high byte as attr[1], where the
        // aspect code sits in bits 2-3. Code 1 gives the word 0x9401, whose high byte 0x94 is
        // reported as 0x9C.
        movie_sti().i16V_ATR = uint16_t(0x1000 | 0x8000 | c.code << 10 | 0x01);
        uint8_t attr[2] = {};
        EXPECT_EQ(vmgi_.GetVideoAttr(attr), 1);
        EXPECT_EQ(attr[0], 0x01);
        EXPECT_EQ((attr[1] >> 2) & 3, c.reported) << int(c.code);
        EXPECT_EQ(attr[1] & 0xF3, 0x90) << "the other bits stay";
    }
    vmgi_.m_oVrNav.oRead.nCell = 0;
    std::string out = console([&] {
        uint8_t attr[2];
        EXPECT_EQ(vmgi_.GetVideoAttr(attr), 0);
    });
    EXPECT_NE(out.find("GetVideoAttr() failed"), std::string::npos);
}

TEST(NavBitsTest, FieldsAreReadAndReplacedInPlace)
{
    // Both ends of a range are included and bit 0 is the lowest, so bits 4 to 11 of 0xABCD are
    // 0xBC. A full 32-bit field of ones comes back as -1 because the result is a signed int.
    EXPECT_EQ(CRTR_VMGI::GetBits(0xABCD, 4, 11), 0xBC);
    EXPECT_EQ(CRTR_VMGI::GetBits(0xF000000000000000ull, 60, 63), 0xF);
    EXPECT_EQ(CRTR_VMGI::GetBits(0xFFFFFFFFFFull, 8, 39), -1);
    EXPECT_EQ(CRTR_VMGI::SetBits(0x1234, 0xF, 4, 7), 0x12F4);
    EXPECT_EQ(CRTR_VMGI::SetBits(0, 0x1FF, 0, 3), 0xF) << "only the field's bits";
    EXPECT_EQ(CRTR_VMGI::SetBits(0, 1, 31, 31), int(0x80000000u));
}

// GetBits() accepts bit numbers above 31 but at most 32 bits at once, while SetBits() must end
// below bit 32. The strings are matched against what the dying process prints, so they follow the
// text of the checks.
TEST(NavBitsDeathTest, RangesOutsideTheLimitsStopTheProgram)
{
    EXPECT_DEATH(CRTR_VMGI::GetBits(1, 0, 32), "end-start < 32");
    EXPECT_DEATH(CRTR_VMGI::GetBits(1, 5, 4), "end >= start");
    EXPECT_DEATH(CRTR_VMGI::SetBits(1, 1, 0, 32), "end < 32");
}

}  // namespace nav_blocks_test
