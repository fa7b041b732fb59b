// Navigation packs: the NAV pack (PCI and DSI) and the RDI pack written
// when a VOBU opens, the tagged padding pack, the completion of a NAV pack
// once the VOBUs after it are known, and the subpicture and maker packs.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/addr32.h"
#include "recording/CDVDProgMux.h"

// Builds the navigation and private packs in the shared buffer pPackBuf, then copies them to the
// output and commits them. A NAV pack goes out with its end time, sizes and search table still
// open; its address and sample index are kept, and the sample is held back. Once later VOBUs are
// in the history ring, PatchNavPack() fills those fields in place, with BuildVobuSearchInfo()
// computing the distances. Clock restarts and flushes must come before the pack is opened, since
// opening it records the clock, the start time and the output position.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint32_t kTvSystem625 = 129;
constexpr uint8_t kPictureB = 3;
// Above this SCR the next NAV pack restarts the clock, while the value still fits the 32-bit
// fields it is written to.
constexpr uint32_t kRebaseLimit = 0xFB0B45DF;
constexpr uint32_t kNoVobu = 0x3FFFFFFF;
constexpr uint32_t kNoVideo = 0xBFFFFFFF;
// The top bits are flags and the rest is a distance in packs: kNear marks the half-second and
// neighbour entries, kFar the entries of 10 s and more.
constexpr uint32_t kNear = 0x80000000;
constexpr uint32_t kFar = 0xC0000000;
constexpr uint32_t kFarOutside = 0x7FFFFFFF;
constexpr uint32_t kHalfSecond = 45000;
constexpr uint32_t kFarLimits[4] = {900000, 2700000, 5400000, 10800000};  // 10, 30, 60, 120 s

// NAV pack offsets.
constexpr uint32_t kPciStart = 38;
constexpr uint32_t kPciLbn = 45;
constexpr uint32_t kVobuSPtm = 57;
constexpr uint32_t kVobuEPtm = 61;
constexpr uint32_t kVobuSeEPtm = 65;
constexpr uint32_t kPciCEltm = 69;
constexpr uint32_t kIsrc = 73;
constexpr uint32_t kHli = 141;
constexpr uint32_t kDsiStart = 1024;
constexpr uint32_t kDsiScr = 1031;
constexpr uint32_t kDsiLbn = 1035;
constexpr uint32_t kVobuEa = 1039;
constexpr uint32_t kVobIdn = 1055;
constexpr uint32_t kDsiMark = 1057;
constexpr uint32_t kCIdn = 1058;
constexpr uint32_t kDsiCEltm = 1059;
constexpr uint32_t kVobVSPtm = 1075;
constexpr uint32_t kVobVEPtm = 1079;
constexpr uint32_t kSri = 1265;
constexpr uint32_t kASync = 1433;
constexpr uint32_t kSpSync = 1449;
constexpr uint32_t kSriWords = 42;

// VOBU search information word indexes.
constexpr int kFwdiVideo = 0;
constexpr int kFwdiNext = 20;
constexpr int kBwdiPrev = 21;
constexpr int kBwdiVideo = 41;
// The table runs from far forward through near to far backward: FWDI 1 is word 19 and FWDI 15 word
// 5, while BWDI 1 is word 22 and BWDI 15 word 36.
int FwdiIndex(int i) { return 20 - i; }  // FWDI 1..15
int BwdiIndex(int i) { return 21 + i; }  // BWDI 1..15
constexpr int kFwdiFar[4] = {4, 3, 2, 1};       // FWDI 20, 60, 120, 240
constexpr int kBwdiFar[4] = {37, 38, 39, 40};   // BWDI 20, 60, 120, 240

void Put16(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

void Put32(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

// The length counts the bytes after the six written here. A PCI packet at 38 with length 0x03D4
// (980) therefore ends at 1024, where the DSI packet starts.
void PutPacketStart(BYTE* p, uint8_t streamId, uint32_t length)
{
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = streamId;
    Put16(p + 4, length);
}

// Two decimal digits in one byte, for values up to 99: 37 becomes 0x37.
uint32_t Bcd(uint32_t v) { return ((v / 10) << 4) | (v % 10); }

uint32_t NextIndex(uint32_t i, uint32_t n) { return (i + 1) % n; }
// Adding n first keeps the unsigned index from wrapping below zero, so slot 0 is preceded by n -
// 1.
uint32_t PrevIndex(uint32_t i, uint32_t n) { return (i + n - 1) % n; }

const char kTag[4] = {'V', 'L', 'M', ' '};
const char kMakerText[25] = "VelMora DVD+VR RDNT PACK";

}  // namespace

uint32_t CDVDProgMuxFilter::VbiTvSystem(uint32_t word) { return (word & 0x80000000u) != 0 ? 129 : 128; }

// ---- shared parts of the navigation pack writers ----------------------------------------------

uint32_t CDVDProgMuxFilter::CellElapsedTime() const
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t fps = c.nTvSystem == kTvSystem625 ? 25 : 30;
    // Two fields make a frame. At 30 frames a second, 7325 fields are 3662 frames, or 2 min 2 s
    // and 2 frames, which gives 0x000202C2. The rate sits in the top two bits of the last byte,
    // which BCD frame numbers up to 29 leave free.
    uint32_t frames = (c.nFieldCount - c.nCellStartFields) / 2;
    uint32_t seconds = frames / fps;
    uint32_t hours = (seconds / 3600) % 100;
    uint32_t minutes = (seconds / 60) % 60;
    seconds %= 60;
    frames %= fps;
    return Bcd(hours) << 24 | Bcd(minutes) << 16 | Bcd(seconds) << 8 | (fps == 25 ? 0x40u : 0xC0u) | Bcd(frames);
}

uint32_t CDVDProgMuxFilter::RecordedSeconds() const
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    return (c.nEarlierFields + c.nFieldCount) / (c.nTvSystem == kTvSystem625 ? 50 : 60);
}

// Sets the SCR back to zero and moves each input's start time forward by the same amount, so
// stamps taken relative to the start keep their lead over the clock. A stamp of 500000 at SCR
// 450000 leads by 50000 before and after. A restart in mid-recording is added to nRebasedTicks;
// the one at the first VOBU opens a new VOB number instead.
void CDVDProgMuxFilter::RebaseClock(bool firstVobu)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const uint64_t scr = Scr();
    for (int input : {MUX_INPUT_VIDEO, MUX_INPUT_MAIN_AUDIO, MUX_INPUT_SECOND_AUDIO})
        SetStartTime(input, StartTime(input) + scr);
    SetScr(0);
    c.nScrExt = 0;
    if (firstVobu)
        ++c.nVobId;
    else
        c.nRebasedTicks += scr;
}

// The opening of a NAV or RDI pack that starts a VOBU: where it goes, the
// pack and system headers, the pictures it describes and the VOBU start time.
// Returns the picture N the pack describes.
uint32_t CDVDProgMuxFilter::OpenNavigationPack(bool closing)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // PatchNavPack() finds the pack again through this address, so it is taken before the copy
    // moves the output on. The closing pack is not completed and leaves the history alone.
    if (!closing) {
        c.pNavPackOut = ptr_to_addr32(OutNonCached(c.pOutWrite));
        c.vobuSampleIndex[c.nVobuHistoryWrite] = c.nOutCurrent;
    }
    BYTE* buf = c.pPackBuf;
    memset(buf, 0, c.nPackSize);
    ResetBitWriter();
    WritePackHeader(buf, Scr(), c.nScrExt);
    ResetBitWriter();
    WriteSystemHeader(buf + c.nPackHeaderLen, 0);

    // The pack describes the picture after the mux index, or the one at the index when nothing
    // more is queued.
    uint32_t n = NextIndex(c.nVideoMux, MUX_VIDEO_RING);
    if (n == c.nVideoWrite)
        n = c.nVideoMux;
    c.nVideoNavFrame = n;
    if (!closing)
        c.nVobuAspect = c.videoRing[n].aspect;
    uint32_t p = n;
    const bool lastQueued = NextIndex(n, MUX_VIDEO_RING) == c.nVideoWrite;
    // Pictures are queued in decode order. When a B picture follows the reference picture it is
    // shown first, so its PTS starts the VOBU. With M equal to 1 there are none to look for.
    if (c.nGopM != 1 && !(c.bVideoEnd != 0 && lastQueued)) {
        uint32_t after = NextIndex(n, MUX_VIDEO_RING);
        if (after != c.nVideoWrite && c.videoRing[after].pictureType == kPictureB)
            p = after;
    }
    if (!closing) {
        c.nPrevVobuStartPtm = c.nVobuStartPtm;
        // A still picture starts at a fixed time: one second plus one frame, 90000 + 3600 or 90000
        // + 3003.
        if (c.bStillPicture != 0)
            c.nVobuStartPtm = c.nTvSystem == kTvSystem625 ? 93600 : 93003;
        else
            c.nVobuStartPtm = c.videoRing[p].ptsLow - c.nStartTime;
        if (c.bFirstVobu != 0) {
            c.nCellStartPtm = c.nVobuStartPtm;
            if (c.nFirstVobuPtm == 0)
                c.nFirstVobuPtm = c.nVobuStartPtm;
        }
    }
    return n;
}

// Copies the assembled pack to the output and commits it; `held` keeps its
// sample back until the pack has been completed.
void CDVDProgMuxFilter::OutputPackBuffer(bool held)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    memcpy(OutNonCached(c.pOutWrite), c.pPackBuf, c.nPackSize);
    if (held)
        ++c.outSampleNavCount[c.nOutCurrent];
    CommitPack();
}

// ---- NAV pack ---------------------------------------------------------------------------------

void CDVDProgMuxFilter::WriteNavPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const bool closing = (c.nStreamFlags & MUX_SF_LAST_PACK) != 0;
    const bool still = c.bStillPicture != 0;
    // The clock restarts before the pack is opened, because both the pack header and the VOBU
    // start time depend on it.
    if (c.bFirstVobu != 0)
        RebaseClock(true);
    else if (Scr() > kRebaseLimit)
        RebaseClock(false);
    const uint32_t n = OpenNavigationPack(closing);
    const uint32_t lbn = closing ? c.nSectorBase + c.nVobuStartPack + 1
                                 : c.nSectorBase + c.nVobuStartPack + c.nVobuPacks;
    const MUX_STILL_PICTURE* record = static_cast<const MUX_STILL_PICTURE*>(c.pStillRecord);
    BYTE* p = c.pPackBuf;

    // PCI
    PutPacketStart(p + kPciStart, 0xBF, 0x03D4);
    p[kPciStart + 6] = 0x00;
    Put32(p + kPciLbn, lbn);
    Put32(p + kVobuSPtm, closing ? c.nVobuEndPtm : c.nVobuStartPtm);
    // For an ordinary VOBU the end time stays zero here and is filled in by PatchNavPack().
    if (closing)
        Put32(p + kVobuEPtm, c.nVobuEndPtm + c.nFrameTicks * c.nGopN);
    else if (still)
        Put32(p + kVobuEPtm, c.nVobuStartPtm + c.nFrameTicks * c.nGopN);
    if (still)
        Put32(p + kVobuSeEPtm, c.nVobuStartPtm + c.nFrameTicks);
    const uint32_t eltm = closing ? (c.nTvSystem == kTvSystem625 ? 0x40u : 0xC0u) : CellElapsedTime();
    Put32(p + kPciCEltm, eltm);
    if (c.nMuxMode == 3 && !closing && !still) {
        p[kIsrc + 4] = 0x80;
        Put16(p + kIsrc + 6, DisplayFlags(c.videoRing[n].vbiWord));
    }
    if (still && record != nullptr)
        WriteHighlight(p + kHli, *record);

    // DSI
    PutPacketStart(p + kDsiStart, 0xBF, 0x03FA);
    p[kDsiStart + 6] = 0x01;
    Put32(p + kDsiScr, c.nScr);
    Put32(p + kDsiLbn, lbn);
    // All ones stand until PatchNavPack() writes the real addresses of an ordinary VOBU. A still
    // VOBU is complete now, and its end address counts from this pack: 5 packs give 4.
    uint32_t ea[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    if (closing) {
        ea[0] = 0x40;
        ea[1] = 0x10;
        ea[2] = 0x20;
        ea[3] = 0x30;
    } else if (still) {
        ea[0] = c.nStillPacks - 1;
        ea[1] = (record != nullptr ? record->pictureSize / 2048 : 0) + 2;
        ea[2] = ea[3] = 0;
    }
    for (int i = 0; i < 4; ++i)
        Put32(p + kVobuEa + 4 * i, ea[i]);
    Put16(p + kVobIdn, c.nVobId);
    p[kDsiMark] = 1;
    p[kCIdn] = closing ? 0xFF : c.bNewCellNext;
    Put32(p + kDsiCEltm, eltm);
    // In mode 3 the end is put 2^20 frames ahead, about 9.7 hours at 3003 ticks a frame. In mode 1
    // the all-ones value is later replaced by the segment's end.
    Put32(p + kVobVSPtm, c.nCellStartPtm);
    if (still)
        Put32(p + kVobVEPtm, c.nCellStartPtm + c.nFrameTicks);
    else if (c.nMuxMode == 3)
        Put32(p + kVobVEPtm, c.nCellStartPtm + c.nFrameTicks * (1u << 20));
    else
        Put32(p + kVobVEPtm, 0xFFFFFFFF);
    // These packs have no neighbours to point to, so their table is final. An ordinary VOBU gets
    // its table on completion.
    if (closing || still) {
        for (uint32_t w = 0; w < kSriWords; ++w) {
            uint32_t v = kNoVobu;
            if (w == 0 || w == kSriWords - 1)
                v = kNoVideo;
            else if (w == 19 && still)
                v = kNear;
            Put32(p + kSri + 4 * w, v);
        }
    }
    if (still)
        Put32(p + kSpSync, 0x7FFFFFFF);

    if (!closing)
        AccountPack();
    // The closing pack is never completed: it must not hold its sample back.
    OutputPackBuffer(!closing);
}

// Bit 31 set selects the 625-line layout, whose fields are moved one by one into the result; bit 9
// lands in two places. For example 0x80000611 gives 0x1D02. Otherwise two bits pick the value from
// the table.
uint16_t CDVDProgMuxFilter::DisplayFlags(uint32_t w)
{
    if ((w & 0x80000000u) == 0) {
        static const uint16_t kAspect525[4] = {0x8000, 0x7000, 0xB000, 0x0000};
        return kAspect525[(w >> 18) & 3];
    }
    return uint16_t(((w & 0xF) << 12) | ((w & 0x600) << 1) | ((w & 0x10) << 4) | ((w & 0x300) >> 8));
}

void CDVDProgMuxFilter::WriteHighlight(BYTE* h, const MUX_STILL_PICTURE& r)
{
    Put16(h, 1);
    Put32(h + 2, r.highlightStart);
    // A duration of all ones means no end, so it must not be added to the start.
    Put32(h + 6, r.highlightDuration == 0xFFFFFFFF ? 0xFFFFFFFF : r.highlightStart + r.highlightDuration);
    Put32(h + 10, 0xFFFFFFFF);
    Put16(h + 14, uint32_t(r.buttonMode & 0xF) << 12);
    // The cap keeps the button table inside the PCI packet: 36 entries of 18 bytes from h + 46 end
    // at byte 835 of the pack, before the DSI at 1024.
    const uint32_t n = r.buttonCount <= 36 ? r.buttonCount : 36;
    h[16] = 0;
    h[17] = BYTE(n);
    h[18] = BYTE(n);
    for (int i = 0; i < 3; ++i) {
        Put32(h + 22 + 8 * i, r.colours[i][0]);
        Put32(h + 26 + 8 * i, r.colours[i][1]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const MUX_STILL_BUTTON& b = r.buttons[i];
        BYTE* it = h + 46 + 18 * i;
        // Each axis takes 24 bits: two for the colour or the auto action, ten for the start, two
        // unused and ten for the end. Colour 1 with x from 100 to 200 gives 0x4640C8.
        uint32_t x = uint32_t(b.colour & 3) << 22 | (b.xStart & 0x3FF) << 12 | (b.xEnd & 0x3FF);
        uint32_t y = uint32_t(b.autoAction & 3) << 22 | (b.yStart & 0x3FF) << 12 | (b.yEnd & 0x3FF);
        it[0] = BYTE(x >> 16);
        it[1] = BYTE(x >> 8);
        it[2] = BYTE(x);
        it[3] = BYTE(y >> 16);
        it[4] = BYTE(y >> 8);
        it[5] = BYTE(y);
        it[6] = b.up;
        it[7] = b.down;
        it[8] = b.left;
        it[9] = b.right;
        Put32(it + 10, b.command[0]);
        Put32(it + 14, b.command[1]);
    }
}

// ---- RDI pack and tagged padding ------------------------------------------------------------------

void CDVDProgMuxFilter::WriteRdiPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.bFirstVobu != 0)
        RebaseClock(true);
    // The flush comes before OpenNavigationPack() records the output address and sample. With a
    // period of 10 it happens at counts 0, 10, 20 and so on.
    if (c.bPeriodicFlush != 0 && c.nFlushPeriod != 0 && c.nNavPackCount % c.nFlushPeriod == 0)
        FlushOutputSample();
    ++c.nNavPackCount;
    const uint32_t n = OpenNavigationPack(false);
    BYTE* p = c.pPackBuf;
    // The packet fills the pack: 38 + 6 + 2004 is 2048.
    PutPacketStart(p + 38, 0xBF, 0x07D4);
    p[44] = 0x50;
    Put32(p + 47, c.nVobuStartPtm);
    memset(p + 56, 0xFF, 5);
    const uint32_t w = c.videoRing[n].vbiWord;
    if ((w & 0x80000000u) == 0) {
        uint32_t g = ((w >> 14) & 0xF) == 0 ? 7 : 0;
        p[66] = BYTE(0x40 | (g << 1));
        uint32_t aspect = (w >> 18) & 3;
        p[67] = aspect == 1 ? 0xD0 : aspect == 2 ? 0x10 : 0x00;
    } else {
        p[66] = 0xC8;
        static const uint8_t kAspect625[16] = {0, 0x80, 0x40, 0, 0x20, 0, 0, 0x10, 0, 0, 0, 0xD0, 0, 0xB0, 0x70, 0};
        p[67] = kAspect625[w & 0xF];
    }
    memcpy(p + 72, c.makerInfo, sizeof c.makerInfo);
    memcpy(p + 104, kTag, sizeof kTag);
    Put32(p + 108, RecordedSeconds());
    AccountPack();
    OutputPackBuffer(true);
}

void CDVDProgMuxFilter::WriteTaggedPadding()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    BYTE* p = c.pPackBuf;
    memset(p, 0, 32);
    memset(p + 32, 0xFF, c.nPackSize - 32);
    ResetBitWriter();
    WritePackHeader(p, Scr(), c.nScrExt);
    // The pack header takes 14 bytes and the packet start 6, which leaves the pack size less 20.
    // The tag, the seconds and the cell start are payload, so the padding packet stays well
    // formed.
    PutPacketStart(p + 14, 0xBE, c.nPackSize - 20);
    memcpy(p + 20, kTag, sizeof kTag);
    Put32(p + 24, RecordedSeconds());
    Put32(p + 28, c.nCellStartPtm);
    OutputPackBuffer(false);
}

// ---- NAV pack completion -----------------------------------------------------------------------

MUX_PRIVATEINFO_VOBU CDVDProgMuxFilter::HistoryEntry(uint32_t index) const
{
    MUX_PRIVATEINFO_VOBU r{};
    r.type = MUX_INFO_VOBU;
    // A history row holds the record without its leading type, so the copy starts at vobuNumber.
    // The row and the fields from there on must keep the same layout.
    memcpy(&r.vobuNumber, m_pCtx->vobuHistory[index % MUX_VOBU_HISTORY], sizeof m_pCtx->vobuHistory[0]);
    return r;
}

void CDVDProgMuxFilter::PatchNavPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t at = c.nVobuHistoryFinish;
    const MUX_PRIVATEINFO_VOBU h = HistoryEntry(at);
    BYTE* p = static_cast<BYTE*>(addr32_to_ptr(h.pNavPackOut));
    // Byte 41 is the stream id of the packet at 38. The pack has already been copied to the
    // output, so it is changed in place and its sample must still be held.
    if (p == nullptr || p[41] != 0xBF) {
        printf("Not Nav pack. Something wrong in DVD Prom Mux Filter.\n");
        return;
    }
    BuildVobuSearchInfo(p, c.nMuxMode);
    Put32(p + kVobuEPtm, h.vobuEndPtm);
    if (h.vobuFlag != 0 && RecordingMark() == FILTER_STOPPED)
        Put32(p + kVobuSeEPtm, h.vobuEndPtm);
    // Addresses count from the NAV pack itself, hence the last pack is the size less one.
    Put32(p + kVobuEa, h.vobuPacks - 1);
    for (int i = 0; i < 3; ++i)
        Put32(p + kVobuEa + 4 + 4 * i, h.refEndPack[i]);
    if (c.nMuxMode == 1)
        Put32(p + kVobVEPtm, c.segmentEnd[c.nSegmentFinishSlot][1]);
    // When no audio was noted for this VOBU, the value comes from the next history entry, which
    // must therefore be filled by now.
    uint32_t sync = h.audioFirst[0];
    if (sync == 0)
        sync = HistoryEntry(NextIndex(at, MUX_VOBU_HISTORY)).audioSecond[0];
    Put16(p + kASync, sync);
    if (c.nMuxMode == 3 && h.reserved62 != 0)
        Put32(p + kSpSync, 0x7FFFFFFF);
}

void CDVDProgMuxFilter::BuildVobuSearchInfo(BYTE* navPack, uint32_t mode)
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    constexpr uint32_t H = MUX_VOBU_HISTORY;
    const uint32_t at = c.nVobuHistoryFinish;
    const MUX_PRIVATEINFO_VOBU h = HistoryEntry(at);
    const uint32_t t = h.vobuStartPtm;
    uint32_t sri[kSriWords];
    for (uint32_t& w : sri)
        w = kNoVobu;

    // The search covers the VOBUs from b up to but not including e. Mode 1 takes the finished
    // segment. Other modes widen from this VOBU while the cell stays the same, at most 240 back
    // and no further forward than the write index.
    uint32_t b = at, e = NextIndex(at, H);
    int forwardSteps = 6;
    if (mode == 1) {
        b = c.segmentFirst[c.nSegmentFinishSlot];
        e = (b + c.segmentVobus[c.nSegmentFinishSlot]) % H;
        forwardSteps = 15;
    } else {
        const uint32_t limit = h.vobuNumber >= 240 ? (at + H - 240) % H : 0;
        while (b != limit && HistoryEntry(PrevIndex(b, H)).newCell == h.newCell)
            b = PrevIndex(b, H);
        while (e != c.nVobuHistoryWrite && HistoryEntry(e).newCell == h.newCell)
            e = NextIndex(e, H);
    }
    auto size = [this](uint32_t i) { return HistoryEntry(i).vobuPacks; };

    if (at == b) {
        sri[kBwdiPrev] = kNoVobu;
        sri[kBwdiVideo] = kNoVideo;
    } else {
        // The distance back is the size of the previous VOBU; the distance forward is this VOBU's
        // own size.
        sri[kBwdiPrev] = sri[kBwdiVideo] = size(PrevIndex(at, H)) | kNear;
    }
    if (NextIndex(at, H) == e) {
        sri[kFwdiNext] = kNoVobu;
        sri[kFwdiVideo] = kNoVideo;
    } else {
        sri[kFwdiNext] = sri[kFwdiVideo] = h.vobuPacks | kNear;
    }

    // The packs from this VOBU's start to the first later VOBU that ends
    // past t + limit (forward) or starts at least limit before t (backward).
    auto forwardSum = [&](uint32_t limit, uint32_t* sum, uint32_t* stop) -> bool {
        *sum = 0;
        // This VOBU's own end is not tested, so a hit is a later one. With 100-pack VOBUs of 45000
        // ticks, a limit of 45000 gives 100 and a limit of 90000 gives 200. Running into e fails
        // and leaves stop at e.
        for (uint32_t k = at;;) {
            *sum += size(k);
            k = NextIndex(k, H);
            *stop = k;
            if (k == e)
                return false;
            if (HistoryEntry(k).vobuEndPtm - t > limit)
                return true;
        }
    };
    auto backwardSum = [&](uint32_t limit, uint32_t* sum, uint32_t* stop) -> bool {
        *sum = 0;
        // The size is added before the test because the distance reaches back to the start of the
        // VOBU found. A failed search leaves stop at b.
        for (uint32_t k = at;;) {
            *stop = k;
            if (k == b)
                return false;
            k = PrevIndex(k, H);
            *sum += size(k);
            if (t - HistoryEntry(k).vobuStartPtm >= limit) {
                *stop = k;
                return true;
            }
        }
    };

    for (int i = 1; i <= forwardSteps; ++i) {
        uint32_t sum = 0, stop = 0;
        if (forwardSum(uint32_t(i) * kHalfSecond, &sum, &stop))
            sri[FwdiIndex(i)] = sum | kNear;
    }
    // With six searched steps, the entries for 3.5 to 5 seconds repeat the one for 3 seconds.
    if (mode == 3)
        for (int i = 7; i <= 10; ++i)
            sri[FwdiIndex(i)] = sri[FwdiIndex(6)];

    if (mode == 1) {
        uint32_t shorter = sri[FwdiIndex(15)];
        uint32_t previousStop = 0;
        {
            // Run again only to learn where the 7.5 s search stopped; the result itself is already
            // in the table.
            uint32_t sum = 0;
            forwardSum(15 * kHalfSecond, &sum, &previousStop);
        }
        for (int f = 0; f < 4; ++f) {
            // A miss gives kNoVobu if the shorter reach found nothing or had already landed on the
            // last VOBU, and kFarOutside if VOBUs remain beyond that one. With 20 s of half-second
            // VOBUs ahead, the 10 s entry is a distance and the three longer ones are kFarOutside.
            if (f >= 2 && sri[kFwdiFar[f - 1]] == kNoVobu)
                break;
            uint32_t sum = 0, stop = 0;
            if (forwardSum(kFarLimits[f], &sum, &stop))
                sri[kFwdiFar[f]] = sum | kFar;
            else if (shorter == kNoVobu || previousStop == PrevIndex(e, H))
                sri[kFwdiFar[f]] = kNoVobu;
            else
                sri[kFwdiFar[f]] = kFarOutside;
            shorter = sri[kFwdiFar[f]];
            previousStop = stop;
        }
    }

    for (int i = 1; i <= 15; ++i) {
        uint32_t sum = 0, stop = 0;
        if (backwardSum(uint32_t(i) * kHalfSecond, &sum, &stop))
            sri[BwdiIndex(i)] = sum | kNear;
    }
    {
        uint32_t shorter = sri[BwdiIndex(15)];
        uint32_t previousStop = 0, sum = 0;
        backwardSum(15 * kHalfSecond, &sum, &previousStop);
        for (int f = 0; f < 4; ++f) {
            // As in the forward case, but a miss leaves stop at b, so only the first limit past
            // the start gets kFarOutside. With 20 s behind, the 30 s entry is kFarOutside and
            // those for 60 and 120 s are kNoVobu.
            if (f >= 2 && sri[kBwdiFar[f - 1]] == kNoVobu)
                break;
            uint32_t stop = 0;
            if (backwardSum(kFarLimits[f], &sum, &stop))
                sri[kBwdiFar[f]] = sum | kFar;
            else if (shorter == kNoVobu || previousStop == b)
                sri[kBwdiFar[f]] = kNoVobu;
            else
                sri[kBwdiFar[f]] = kFarOutside;
            shorter = sri[kBwdiFar[f]];
            previousStop = stop;
        }
    }

    // The 42 words end at byte 1433, exactly where the audio sync field begins.
    for (uint32_t w = 0; w < kSriWords; ++w)
        Put32(navPack + kSri + 4 * w, sri[w]);
}

// ---- private-stream-1 packs -----------------------------------------------------------------------

uint32_t CDVDProgMuxFilter::WriteSubpicturePack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const bool first = (c.nStreamFlags & MUX_SF_SUBPIC_FIRST) != 0;
    BYTE* p = c.pPackBuf;
    // Clearing the header area is enough, since payload, stuffing or padding cover the rest of the
    // pack.
    memset(p, 0, 100);
    ResetBitWriter();
    const uint32_t packHeader = uint32_t(WritePackHeader(p, Scr(), c.nScrExt));
    // The first pack needs nine more bytes: five of PTS, three of PES extension and the substream
    // id. Later packs add just the id.
    const uint32_t h = c.nPesHeaderLen + (first ? 9u : 1u);
    const uint32_t room = c.nPackSize - packHeader - h;
    uint32_t payload = room, stuffing = 0, padding = 0;
    // A gap under 8 bytes is closed with header stuffing, a larger one with a padding packet. In a
    // 2048-byte pack with a 14-byte pack header and h of 10, room is 2024: 2020 bytes left give 4
    // of stuffing, 2000 give 24 of padding.
    if (c.nSubpicLeft < room) {
        payload = c.nSubpicLeft;
        if (room - payload < 8)
            stuffing = room - payload;
        else
            padding = room - payload;
    }
    BYTE* q = p + packHeader;
    PutPacketStart(q, 0xBD, h + payload + stuffing - 6);
    q[6] = 0x81;
    q[7] = first ? 0x81 : 0x00;  // PTS only, with the PES extension
    // The header data length leaves out the nine fixed bytes and the substream id, but includes
    // the stuffing.
    q[8] = BYTE(h + stuffing - 10);
    uint32_t at = 9;
    if (first) {
        const uint32_t pts = 93003;
        // The stamp is split into 3, 15 and 15 bits with a marker bit after each part; 93003
        // becomes 21 00 05 D6 97 in hex.
        q[9] = BYTE(0x21 | ((pts >> 29) & 0x0E));
        q[10] = BYTE(pts >> 22);
        q[11] = BYTE(((pts >> 14) & 0xFE) | 1);
        q[12] = BYTE(pts >> 7);
        q[13] = BYTE(((pts << 1) & 0xFE) | 1);
        q[14] = 0x1E;
        q[15] = 0x60;
        q[16] = 0x3A;
        at = 17;
    }
    memset(q + at, 0xFF, stuffing);
    at += stuffing;
    q[at++] = 0x20;
    if (payload != 0 && c.nSubpicData != nullptr) {
        memcpy(q + at, c.nSubpicData, payload);
        c.nSubpicData += payload;
    }
    if (padding != 0)
        WritePaddingPacket(q + at + payload, padding);
    memcpy(OutNonCached(c.pOutWrite), p, c.nPackSize);
    // Cleared once the first pack is built, so the packs after it carry no PTS.
    c.nStreamFlags &= ~MUX_SF_SUBPIC_FIRST;
    CommitPack();
    // nSubpicLeft is not lowered here; the returned count lets the caller do it.
    return payload;
}

void CDVDProgMuxFilter::WriteMakerPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    BYTE* p = c.pPackBuf;
    memset(p, 0, c.nPackSize);
    ResetBitWriter();
    const uint32_t packHeader = uint32_t(WritePackHeader(p, Scr(), c.nScrExt));
    BYTE* q = p + packHeader;
    // The length covers everything after the packet start, so the packet fills the pack without
    // stuffing or padding.
    PutPacketStart(q, 0xBD, c.nPackSize - packHeader - 6);
    q[6] = 0x81;
    uint32_t at = 9;
    if (c.nMuxMode == 3) {
        // Mode 3 stamps the pack with the VOBU start time.
        const uint32_t pts = c.nVobuStartPtm;
        q[7] = 0x80;
        q[8] = 5;
        q[9] = BYTE(0x21 | ((pts >> 29) & 0x0E));
        q[10] = BYTE(pts >> 22);
        q[11] = BYTE(((pts >> 14) & 0xFE) | 1);
        q[12] = BYTE(pts >> 7);
        q[13] = BYTE(((pts << 1) & 0xFE) | 1);
        at = 14;
    }
    q[at++] = 0xFF;
    memcpy(q + at, kMakerText, sizeof kMakerText);
    q[at + 20] = 1;
    memcpy(OutNonCached(c.pOutWrite), p, c.nPackSize);
    CommitPack();
    // This pack is added to the VOBU size here, without a call to AccountPack().
    ++c.nVobuPacks;
    c.bMakerPackWritten = 1;
}
