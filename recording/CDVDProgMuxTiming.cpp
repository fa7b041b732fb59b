// Mux timing: queuing the encoders' data, readiness, the synchronised
// start, the SCR and its step, the decoder buffer models, the video pack
// planner and the per-pack VOBU and time-unit bookkeeping.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/mpeg_time.h"
#include "recording/CDVDProgMux.h"

// Turns queued pictures and audio frames into a pack-by-pack schedule, with all state kept in the
// shared DVDMUX_CONTEXT. QueueInput notes where data lies in the input rings and has ReadyCheck
// decide whether muxing can go on. StartMux sets the pack duration, the frame duration and one
// time origin for the streams; FindSyncStart, the clock and the buffer models build on these, so
// it has to run first. PlanVideoPack then chooses the contents of a video pack and updates the
// picture, field and VOBU state, which AccountPack afterwards turns into VOBU entries and
// time-unit summaries.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint32_t kScrExtWrap = 300u << 23;  // 300 27-MHz ticks, 23 fractional bits
constexpr uint8_t kPictureI = 1;
constexpr uint8_t kPictureB = 3;
constexpr uint32_t kMpeg2 = 85;
const uint32_t kPtsDtsFlags[4] = {0, 3, 3, 2};  // by picture type: none, I, P, B
// A time stamp takes five bytes in the PES header: flags 3 announce PTS and DTS, flags 2 a PTS
// alone.
uint32_t StampBytes(uint32_t flags) { return flags == 3 ? 10 : flags == 2 ? 5 : 0; }

uint32_t NextVideo(uint32_t i) { return (i + 1) % MUX_VIDEO_RING; }

// Start codes of the video elementary stream, and where a sequence
// header's aspect code lies behind its start code's last byte.
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kSeqAspectAfterCode = 4;

}  // namespace

// ---- queuing and readiness ------------------------------------------------------------------

uint8_t CDVDProgMuxFilter::SequenceAspect(const BYTE* data, uint32_t size, const MUX_INPUT_RING& ring)
{
    const long ringSize = long(ring.pEnd - ring.pBegin);
    // Data never runs round the ring more than once.
    if (ringSize > 0 && size > uint32_t(ringSize))
        size = uint32_t(ringSize);
    // One subtraction is enough to wrap, because size has been cut to the ring's length. With no
    // ring bounds known the data is read straight on.
    auto byteAt = [&](uint32_t i) {
        const BYTE* p = data + i;
        if (ringSize > 0 && p >= ring.pEnd)
            p -= ringSize;
        return *p;
    };
    // Starting from all ones, nothing can match before four real bytes are in. Starting from zero,
    // the two bytes 01 00 would already look like a picture start code.
    uint32_t code = ~0u;  // the last four bytes read
    for (uint32_t i = 0; i < size; ++i) {
        code = code << 8 | byteAt(i);
        // Sequence data precedes the picture it applies to, so the scan can stop here instead of
        // running through the whole picture.
        if (code == kPictureStartCode)
            return 0;
        // With the start code's last byte at i = 3, the aspect lies in the upper half of byte 7:
        // 0x34 gives 3. The bytes between hold the picture width and height.
        if (code == kSequenceHeaderCode)
            return i + kSeqAspectAfterCode < size ? uint8_t(byteAt(i + kSeqAspectAfterCode) >> 4) : 0;
    }
    return 0;
}

// Appends one picture or audio frame: its descriptor goes into the frame ring, and the byte ring's
// write pointer and fill count move on by its size. The data itself stays where it is, so data has
// to lie at the ring's current write position.
void CDVDProgMuxFilter::QueueInput(BYTE* data, long size, int input)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    MUX_VIDEO_FRAME* picture = nullptr;
    if (input == MUX_INPUT_VIDEO) {
        MUX_VIDEO_FRAME& f = c.videoRing[c.nVideoWrite];
        f.size = uint32_t(size);
        f.pData = data;
        picture = &f;
        c.nVideoWrite = NextVideo(c.nVideoWrite);
        c.bVideoSeen = 1;
    } else if (input == MUX_INPUT_MAIN_AUDIO || input == MUX_INPUT_SECOND_AUDIO) {
        MUX_AUDIO_FRAME& f = c.audioRing[input][c.nAudioWrite[input]];
        f.size = uint32_t(size);
        f.pData = data;
        f.valid = 1;
        c.nAudioWrite[input] = (c.nAudioWrite[input] + 1) % MUX_AUDIO_RING;
        c.bAudioSeen = 1;
    } else {
        return;
    }
    MUX_INPUT_RING& r = c.inRing[input];
    // The first data of an input fixes the ring's bounds and puts both pointers on that data,
    // which need not lie at the start of the buffer.
    if (r.pWrite == nullptr) {
        BYTE* begin = nullptr;
        long ringSize = 0;
        if (m_pReadHandle[input] != nullptr)
            m_pReadHandle[input]->GetBuffer(&begin, &ringSize);
        r.pBegin = begin;
        r.pEnd = begin + ringSize;
        r.pRead = r.pWrite = data;
    }
    // This has to follow the ring setup above, since the scan needs the bounds to follow a picture
    // round the end of the ring.
    if (picture != nullptr)
        picture->aspect = SequenceAspect(data, uint32_t(size), r);
    r.available += size;
    r.pWrite += size;
    if (r.pWrite >= r.pEnd)
        r.pWrite -= r.pEnd - r.pBegin;
    ReadyCheck(true);
}

// Raises bMuxReady but does not lower it; CheckVobuEnd and FindSyncStart take it back when data
// runs short. fromQueue tells a call made for new data from one made for the end of the video.
void CDVDProgMuxFilter::ReadyCheck(bool fromQueue)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    long p = long(c.nPackSize);
    long va = c.inRing[MUX_INPUT_VIDEO].available;
    long aa = c.inRing[MUX_INPUT_MAIN_AUDIO].available;
    // Distance from the picture last muxed to the write position, across the ring's end: write
    // index 2 and mux index MUX_VIDEO_RING - 1 give 3.
    uint32_t queued = (c.nVideoWrite + MUX_VIDEO_RING - c.nVideoMux) % MUX_VIDEO_RING;
    if (queued >= 3 && va >= p && aa >= p)
        c.bMuxReady = 1;
    // Once both inputs ended, less than a pack of audio left is written too.
    if ((aa >= p || c.bAudioEnd != 0) && c.bVideoEnd != 0 && (!fromQueue || m_targetState.load() != FILTER_STOPPED))
        c.bMuxReady = 1;
    // A still picture has no later pictures to wait for, so the first queued data marks the video
    // as ended and the streams as synchronised.
    if (fromQueue && c.bStillPicture != 0) {
        c.bMuxReady = 1;
        c.bSynced = 1;
        c.bVideoEnd = 1;
    }
}

// An end without any video before it is ignored. Passing false lets the end raise readiness even
// when the filter's target state is already stopped.
void CDVDProgMuxFilter::VideoEndOfStream()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.bVideoSeen == 0)
        return;
    c.bVideoEnd = 1;
    ReadyCheck(false);
}

// ---- start -----------------------------------------------------------------------------------

void CDVDProgMuxFilter::StartMux()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.bSegmentBoundary = c.bChapterMark = c.bChapterClosed = c.bLayerJump = 0;
    c.bNewCellNext = c.bNewCell = c.bNewCellRequest;
    c.bNeedStart = 0;
    c.nInfoFlags = MUX_INFO_DUE_START;
    c.nStreamFlags |= MUX_SF_OPENS_VOBU | MUX_SF_AUDIO_OPENS_VOBU | MUX_SF_VOBU_SCR | MUX_SF_STILL_NAV;

    // Bytes times 8 bits times 90000, over the rate in bits per second: 2048 bytes at 10080000
    // give 146.29, cut to 146. The 64-bit product keeps larger pack sizes from overflowing.
    c.nPackTicks = uint32_t(uint64_t(c.nPackSize) * 720000u / c.nMuxRate);
    float perByte = 2.16e8f / float(c.nMuxRate);
    // The part lost above, in 27-MHz ticks with 23 fractional bits. In the same example it is
    // about 85.7 ticks, and the added tick makes it 86.7; that also keeps float rounding from
    // taking the value below zero before the conversion to unsigned.
    c.nPackTicksExt = uint32_t((perByte * float(c.nPackSize) - float(c.nPackTicks * 300) + 1.0f) * 8388608.0f);
    c.nScrExt = 0;

    uint32_t buffers = c.nAudioStdBufSize[0] + (c.bSecondAudio != 0 ? c.nAudioStdBufSize[1] : 0);
    uint64_t start = 0;
    if (c.bStillPicture == 0) {
        // The time to fill the decoder buffers, in packs with one to spare, each taken as one tick
        // longer than cut. With 2048-byte packs and 241664 bytes of buffers, 119 packs of 147
        // ticks make 17493, rounded up to 17496.
        uint32_t packs = (c.nPackSize + c.nVideoStdInitFullness + buffers) / c.nPackSize;
        uint32_t preload = ((c.nPackTicks + 1) * packs + 7) & ~7u;
        // The preload is borrowed from the high word when the first DTS lies
        // just past a multiple of 2^32.
        start = mpeg_time(c.videoRing[1].dtsHigh, c.videoRing[1].dtsLow) - preload;
    }
    // The streams share one origin, so differences between their stamps survive the subtraction in
    // MuxTime.
    for (int input : {MUX_INPUT_VIDEO, MUX_INPUT_MAIN_AUDIO, MUX_INPUT_SECOND_AUDIO})
        SetStartTime(input, start);
    // One frame in 90-kHz ticks: 3003 at 29.97 frames per second, 3600 at 25.
    c.nFrameTicks = c.nTvSystem == 128 ? 3003 : 3600;
}

// Picks the audio frame at which each stream starts: the first one not earlier than the first
// picture's DTS. Returns 0 and drops readiness if there is none, or if less than a pack of audio
// follows it, so that the search can be repeated once more is queued. The search runs from entry 0
// without wrapping, so it has to happen before the audio ring has gone round.
int CDVDProgMuxFilter::FindSyncStart()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // One frame past the first DTS. With DTS 10000 and 3003 ticks a frame, t is 13003: a PTS of
    // 9000 is 4003 behind and is skipped, while 10500 is 2503 behind and is taken.
    uint32_t t = c.videoRing[1].dtsLow + c.nFrameTicks;
    int streams = c.bSecondAudio != 0 ? 2 : 1;
    for (int s = 0; s < streams; ++s) {
        uint32_t found = MUX_AUDIO_RING;
        for (uint32_t i = 0; i < c.nAudioWrite[s]; ++i) {
            uint32_t pts = c.audioRing[s][i].ptsLow;
            // Later, as a time: the low words wrap with the stamps past 2^32
            // and at 2^33.
            if (t - pts <= c.nFrameTicks || CompareTime(pts, t) > 0) {
                found = i;
                break;
            }
        }
        uint32_t bytes = 0;
        if (found != MUX_AUDIO_RING)
            for (uint32_t i = found; i < c.nAudioWrite[s]; ++i)
                bytes += c.audioRing[s][i].size;
        if (found == MUX_AUDIO_RING || bytes < c.nPackSize) {
            c.bMuxReady = 0;
            return 0;
        }
        // Muxing and the buffer model start at the same frame, since the frames skipped never
        // enter the decoder's buffer.
        c.nAudioMux[s] = c.nAudioDecode[s] = found;
        c.inRing[s].pRead = c.audioRing[s][found].pData;
        // The read pointer has jumped over the skipped frames, so the ring's count is taken again;
        // the returned number is not needed.
        RingAvailable(&c.inRing[s]);
    }
    return 1;
}

// ---- SCR and the decoder buffer models ------------------------------------------------------

uint64_t CDVDProgMuxFilter::Scr() const { return mpeg_time(m_pCtx->nScrHigh, m_pCtx->nScr); }

void CDVDProgMuxFilter::SetScr(uint64_t scr) { mpeg_time_split(scr, &m_pCtx->nScrHigh, &m_pCtx->nScr); }

uint64_t CDVDProgMuxFilter::StartTime(int input) const
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    if (input == MUX_INPUT_VIDEO)
        return mpeg_time(c.nStartTimeHigh, c.nStartTime);
    // Audio inputs are numbered 0 and 1, and the mask keeps the index within the two entries.
    return mpeg_time(c.nAudioStartTimeHigh[input & 1], c.nAudioStartTime[input & 1]);
}

void CDVDProgMuxFilter::SetStartTime(int input, uint64_t start)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (input == MUX_INPUT_VIDEO)
        mpeg_time_split(start, &c.nStartTimeHigh, &c.nStartTime);
    else
        mpeg_time_split(start, &c.nAudioStartTimeHigh[input & 1], &c.nAudioStartTime[input & 1]);
}

// Converts a stream's stamp to the SCR's time line. The outer mpeg_time brings the difference back
// to 33 bits when the stamps have wrapped and the start time has not.
uint64_t CDVDProgMuxFilter::MuxTime(int input, uint32_t high, uint32_t low) const
{
    return mpeg_time(mpeg_time(high, low) - StartTime(input));
}

// Orders two 32-bit times that may have wrapped: a distance above 2^31 is taken to mean a wrap
// between them. So 0x10 counts as later than 0xFFFFFFF0. This holds for times less than 2^31 ticks
// apart, about 6.6 hours at 90 kHz.
int CDVDProgMuxFilter::CompareTime(uint32_t a, uint32_t b)
{
    uint32_t d = a > b ? a - b : b - a;
    if (a == b)
        return 0;
    if (d <= 0x80000000u)
        return a > b ? 1 : -1;
    return a > b ? -1 : 1;
}

// Takes the next picture out of the modelled decoder buffer once the SCR has reached its decode
// time. One call removes at most one picture, unlike RetireAudio, which removes all that are due.
void CDVDProgMuxFilter::RetireVideo()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.nVideoDecode == c.nVideoWrite)
        return;
    const MUX_VIDEO_FRAME& f = c.videoRing[c.nVideoDecode];
    if (CompareTime(c.nScr, f.dtsLow - c.nStartTime) >= 0) {
        c.nVideoBufFill -= f.size;
        c.nVideoDecode = NextVideo(c.nVideoDecode);
    }
}

// Audio is decoded when it is presented, so the PTS serves as the decode time. Invalid entries at
// the head are passed over without touching the fill level.
void CDVDProgMuxFilter::RetireAudio(int s)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    while (c.nAudioDecode[s] != c.nAudioWrite[s] && c.audioRing[s][c.nAudioDecode[s]].valid == 0)
        c.nAudioDecode[s] = (c.nAudioDecode[s] + 1) % MUX_AUDIO_RING;
    while (c.nAudioDecode[s] != c.nAudioWrite[s]) {
        const MUX_AUDIO_FRAME& f = c.audioRing[s][c.nAudioDecode[s]];
        if (CompareTime(c.nScr, f.ptsLow - c.nAudioStartTime[s]) < 0)
            break;
        c.nAudioBufFill[s] -= f.size;
        c.nAudioDecode[s] = (c.nAudioDecode[s] + 1) % MUX_AUDIO_RING;
    }
}

// Bytes the P-STD extension costs in a video packet. With ahead set, the flags that foretell an
// opening count too, as the callers are then asking about the next pack rather than the one being
// planned.
uint32_t CDVDProgMuxFilter::VideoExtensionBytes(bool ahead) const
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t opening = ahead ? MUX_SF_OPENS_VOBU | MUX_SF_CLOSING | MUX_SF_NEXT_OPENS_VOBU : MUX_SF_OPENS_VOBU;
    const bool extended = ((c.nStreamFlags & opening) != 0 && c.nMuxMode == 0) || (c.nMuxMode != 0 && c.bFirstVobu != 0);
    return extended ? 3 : 0;
}

// While video is arriving, this tells whether one more pack would overflow the modelled buffer.
// After the end of the video it returns 1 when all that is left fits into a single pack.
int CDVDProgMuxFilter::IsVideoBufferFull()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    long w = long(c.nPackSize) - c.nPackHeaderLen - c.nPesHeaderLen - long(VideoExtensionBytes(true));
    if (c.bVideoEnd != 0) {
        uint32_t next = NextVideo(c.nVideoMux);
        // A picture that starts in the pack costs stamp bytes: 5 for a B picture, 10 for the
        // others.
        if (next != c.nVideoWrite)
            w -= c.videoRing[next].pictureType == kPictureB ? 5 : 10;
        return c.inRing[MUX_INPUT_VIDEO].available <= w ? 1 : 0;
    }
    return c.nVideoBufFill + c.nPackSize > c.nVideoStdBufSize ? 1 : 0;
}

// Moves the clock straight to the next decode time of any active stream, the moment at which
// buffer space is next released.
void CDVDProgMuxFilter::JumpScr()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // The earliest next decode time, earliest as seen from the SCR on the
    // 33-bit time line: past a wrap the smaller stamp is the later one.
    const uint64_t scr = Scr();
    const MUX_VIDEO_FRAME& v = c.videoRing[c.nVideoDecode];
    uint64_t m = MuxTime(MUX_INPUT_VIDEO, v.dtsHigh, v.dtsLow);
    int streams = c.bVideoOnly != 0 ? 0 : c.bSecondAudio != 0 ? 2 : 1;
    for (int s = 0; s < streams; ++s) {
        // Invalid entries are skipped first, so that their stamps cannot be taken for the earliest
        // time.
        while (c.nAudioDecode[s] != c.nAudioWrite[s] && c.audioRing[s][c.nAudioDecode[s]].valid == 0)
            c.nAudioDecode[s] = (c.nAudioDecode[s] + 1) % MUX_AUDIO_RING;
        const MUX_AUDIO_FRAME& a = c.audioRing[s][c.nAudioDecode[s]];
        const uint64_t t = MuxTime(s, a.ptsHigh, a.ptsLow);
        if (mpeg_time_diff(t, scr) < mpeg_time_diff(m, scr))
            m = t;
    }
    SetScr(m);
    c.nScrExt = 0;
}

// Moves the SCR on by one pack. The fraction builds up in nScrExt and carries into the 90-kHz
// base: with steps of 146 ticks and 86.7 of 300, the fourth step reaches 346.8, adds one tick and
// leaves 46.8.
void CDVDProgMuxFilter::AdvanceScr()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Saved before the change, because AccountPack reports it as the last SCR of the VOBU that
    // ends.
    c.nPrevScr = c.nScr;
    uint64_t scr = Scr();
    c.nScrExt += c.nPackTicksExt;
    if (c.nScrExt > kScrExtWrap - 1) {
        c.nScrExt -= kScrExtWrap;
        ++scr;
    }
    // Bit 32 runs on in nScrHigh; the base wraps at 2^33.
    SetScr(scr + c.nPackTicks);
}

// ---- video pack planning ----------------------------------------------------------------------

void CDVDProgMuxFilter::RecordRefPicture(int type, bool atLastVideoPack)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // A picture starts (type 0: the data ends): the reference picture before
    // it ended in the last video pack when this one starts a pack, else in
    // the pack being planned. Its entry is kept once set.
    const uint32_t v = (atLastVideoPack ? c.nLastVideoPack + 1 : c.nVobuPacks) % 65536;
    if (c.nRefPicCount >= 1 && c.nRefPicCount <= 3 && c.nRefEndPack[c.nRefPicCount - 1] == 0)
        c.nRefEndPack[c.nRefPicCount - 1] = v;
    // Without B pictures every picture is a reference picture.
    if (type != 0 && (c.nGopM == 1 || type != kPictureB))
        ++c.nRefPicCount;
}

// Decides what the next video pack holds and returns the index of the first picture not yet
// started before it. It advances nVideoMux and the field counts as it goes, so call it once per
// pack. Space left over comes back as stuffing or padding, not both.
uint32_t CDVDProgMuxFilter::PlanVideoPack(uint32_t* ptsDts, uint32_t* tsBytes, uint32_t* stuffing, uint32_t* padding)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    MUX_INPUT_RING& in = c.inRing[MUX_INPUT_VIDEO];
    const long ringSize = long(in.pEnd - in.pBegin);
    auto startOf = [&c, &in](uint32_t i) -> const BYTE* {
        return i == c.nVideoWrite ? in.pWrite : c.videoRing[i].pData;
    };
    // Length of picture i: up to the next picture's start, or to the end of the data.
    auto lengthOf = [&](uint32_t i) -> long { return long(RingDistance(in, startOf(i), startOf(NextVideo(i)))); };
    auto typeOf = [&c](uint32_t i) -> uint8_t { return i == c.nVideoWrite ? 0 : c.videoRing[i].pictureType; };
    auto addFields = [&c](uint32_t i) {
        c.nFieldCount += c.videoRing[i].fields;
        c.nVobuFields += c.videoRing[i].fields;
    };
    // Fewer than 8 bytes become stuffing in the PES header; a padding packet needs room for its
    // own header and is used from 8 bytes up.
    auto spare = [&](long room) {
        if (room <= 0)
            return;
        if (room < 8)
            *stuffing = uint32_t(room);
        else
            *padding = uint32_t(room);
    };
    const bool ended = c.bVideoEnd != 0;
    const bool opensVobu = (c.nStreamFlags & MUX_SF_OPENS_VOBU) != 0;
    const bool gopStartsPack = c.nVideoCoding == kMpeg2 && c.nGopN != 1;
    *ptsDts = *tsBytes = *stuffing = *padding = 0;

    uint32_t n = c.nVideoMux == c.nVideoWrite ? c.nVideoMux : NextVideo(c.nVideoMux);
    // The P-STD extension the video pack writer adds takes 3 bytes of every
    // packet that carries it, whatever the packet begins with.
    const long w = long(c.nPackSize) - c.nPesHeaderLen - c.nPackHeaderLen - long(VideoExtensionBytes(false));
    // Bytes left of the picture begun in an earlier pack. Zero means that this pack begins with
    // picture n.
    long r = long(RingDistance(in, in.pRead, startOf(n)));
    long payload = 0;

    if (r == 0) {
        *ptsDts = kPtsDtsFlags[typeOf(n) & 3];
        *tsBytes = StampBytes(*ptsDts);
        // The VOBU's field and reference counts restart before picture n is added, so that it
        // counts towards the new VOBU.
        if (opensVobu) {
            c.nFieldsBeforeVobu += c.nVobuFields;
            c.nVobuFields = 0;
            c.nRefPicCount = 0;
            memset(c.nRefEndPack, 0, sizeof c.nRefEndPack);
        }
        if (n != c.nVideoWrite)
            addFields(n);
        long room = w - long(*tsBytes);
        long size = long(c.videoRing[n].size);
        if (size >= room) {
            payload = room;
            c.nVideoMux = n;
            // A picture that starts a pack means the one before it ended in the previous video
            // pack, hence true.
            RecordRefPicture(typeOf(n), true);
        } else if (!ended) {
            payload = size;
            spare(room - size);
            c.nVideoMux = n;
            RecordRefPicture(typeOf(n), true);
        } else {
            // After the end of the video, whole pictures are put together until the pack is full
            // or the data runs out.
            long used = 0;
            for (uint32_t i = n; used < room; i = NextVideo(i)) {
                if (i == c.nVideoWrite)
                    break;
                c.nVideoMux = i;
                RecordRefPicture(typeOf(i), i == n);
                if (i != n)
                    addFields(i);
                used += lengthOf(i);
            }
            if (used < room) {
                payload = used;
                if (room - used <= 7)
                    *stuffing = uint32_t(room - used);
                else
                    *padding = uint32_t(room - used);
            } else {
                payload = room;
            }
        }
    } else if (r >= w) {
        payload = w;
    } else if (r + 7 >= w) {
        payload = r;
        *stuffing = uint32_t(w - r);
    } else {
        uint32_t flags = n != c.nVideoWrite ? kPtsDtsFlags[typeOf(n) & 3] : 0;
        long f = w - long(StampBytes(flags));
        if (r + 4 >= f || (typeOf(n) == kPictureI && gopStartsPack)) {
            payload = r;
            spare(f + long(StampBytes(flags)) - r);
        } else {
            *ptsDts = flags;
            *tsBytes = StampBytes(flags);
            long used = r;
            for (uint32_t i = n;; i = NextVideo(i)) {
                if ((i == c.nVideoWrite && ended) || (typeOf(i) == kPictureI && gopStartsPack)) {
                    spare(f - used);
                    used = f - long(*stuffing) - long(*padding);
                    break;
                }
                if (i == c.nVideoWrite) {
                    used = f;
                    break;
                }
                addFields(i);
                c.nVideoMux = i;
                RecordRefPicture(typeOf(i), false);
                used += lengthOf(i);
                if (used >= f) {
                    used = f;
                    break;
                }
            }
            payload = used;
        }
    }

    if (!opensVobu) {
        uint32_t next = NextVideo(c.nVideoMux);
        const BYTE* end = in.pRead + payload;
        // The end is compared with a picture's address below, so it must be wrapped the way pData
        // is.
        if (ringSize > 0 && end >= in.pEnd)
            end -= ringSize;
        if (next != c.nVideoWrite && c.videoRing[next].pData == end && typeOf(next) == kPictureI &&
            c.videoRing[next].refFlag != 0 && c.nVideoCoding == kMpeg2) {
            c.nStreamFlags |= MUX_SF_NEXT_OPENS_VOBU;
            RecordRefPicture(0, false);  // the VOBU's last picture ends in this pack
        }
    }
    if (ended && payload >= in.available && c.bStillPicture == 0) {
        RecordRefPicture(0, false);  // the last picture ends in this pack
        ++c.nNavPackCount;
        c.nStreamFlags |= MUX_SF_OPENS_VOBU | MUX_SF_NEXT_OPENS_VOBU | MUX_SF_LAST_PACK | MUX_SF_VOBU_SCR;
        // The last VOBU, the time, the last cell and the end records.
        c.nInfoFlags |= MUX_INFO_DUE_VOBU | MUX_INFO_DUE_TIME | MUX_INFO_DUE_CELL | MUX_INFO_DUE_END;
        // AccountPack and QueueInfoRecords take zero as the sign that the video is used up.
        in.available = 0;
    }
    return n;
}

// ---- per-pack bookkeeping ---------------------------------------------------------------------

void CDVDProgMuxFilter::AccountPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t u = c.nFieldCount;
    const uint32_t unit = c.nTimeUnitFields;
    const bool usedUp = c.bVideoEnd != 0 && c.inRing[MUX_INPUT_VIDEO].available == 0;
    const bool opens = (c.nStreamFlags & MUX_SF_VOBU_SCR) != 0;
    if (opens) {
        c.nVobuFirstScr = c.nScr;
        c.nVobuLastScr = c.nPrevScr;
        c.nNextVobuStartPack = c.nVobuStartPack + c.nVobuPacks;
    }
    if ((c.nStreamFlags & MUX_SF_LAST_PACK) != 0)
        c.nVobuLastScr = c.nScr;

    if ((opens && u > 2) || (usedUp && u > 0 && (u - 1) / unit == c.nTimeUnitIndex)) {
        uint32_t slot = c.nVobuNumber - c.nUnitFirstVobu;
        if (slot < 30)
            c.vobuEntries[slot] = ((c.nRefEndPack[0] + 1) & 0xFF) << 24 | uint32_t(c.nVobuFields) << 16 |
                                  (c.nVobuPacks & 0xFFFF);
        c.nVobuStartPack += c.nVobuPacks;
        if (c.nVobuPacks != 0) {
            ++c.nVobuNumber;
            ++c.nVobusSinceEnd;
            // At the very end the pack count is kept, because the closing cell record is worked
            // out from it.
            if (!(usedUp && (u - 1) / unit == c.nTimeUnitIndex)) {
                c.nPrevVobuPacks = c.nVobuPacks;
                c.nVobuPacks = 0;
            }
        }
    }
    c.nStreamFlags &= ~MUX_SF_VOBU_SCR;
    ++c.nVobuPacks;

    if (c.nMuxMode == 1) {
        if (c.nSegmentPackCount > c.nSegmentPacks) {
            c.nSegmentPackCount = 0;
            // This raises the mark only; StartVobu acts on it when the next VOBU opens, so a
            // segment does not end inside a VOBU.
            c.bSegmentBoundary = 1;
        } else {
            ++c.nSegmentPackCount;
        }
    }

    const bool timeDue = (c.nInfoFlags & MUX_INFO_DUE_TIME) != 0;
    // A unit closes once a field beyond it has been counted: with 30 fields a unit, 30 is not
    // enough but 32 is. The old unit's values are saved before the new ones replace them.
    if ((u % unit != 0 && u / unit == c.nTimeUnitIndex + 1) || timeDue) {
        c.unitSummary[0] = c.nTimeUnitIndex;
        c.unitSummary[1] = c.nVobuNumber - c.nUnitFirstVobu;
        c.unitSummary[2] = c.nUnitFirstVobu;
        c.unitSummary[3] = c.nUnitTimeOffset;
        c.unitSummary[4] = c.nUnitStartPack;
        // Fields from the start of the current VOBU to the start of the new unit: 32 counted, 24
        // of them before this VOBU and 2 into the unit, give 6.
        c.nUnitTimeOffset = timeDue ? 0 : u - c.nFieldsBeforeVobu - (u % unit);
        if (u != 0) {
            c.nInfoFlags |= MUX_INFO_DUE_VOBU_MAP;
            c.nUnitFirstVobu = c.nVobuNumber;
            c.nUnitStartPack = c.nVobuStartPack;
            ++c.nTimeUnitIndex;
        }
    }

    if (usedUp) {
        // B pictures are shown before the reference picture sent ahead of them, so the last one
        // displayed is found by stepping back over them. The guard ends the search after one round
        // of the ring.
        uint32_t p = c.nVideoMux;
        for (int guard = 0; guard < MUX_VIDEO_RING && c.videoRing[p].pictureType == kPictureB; ++guard)
            p = (p + MUX_VIDEO_RING - 1) % MUX_VIDEO_RING;
        const MUX_VIDEO_FRAME& ref = c.videoRing[p];
        // Half a frame per field: two fields at 3003 ticks a frame add 3003, three add 4504.
        c.nCellEndPtm = ref.ptsLow - c.nStartTime + ref.fields * c.nFrameTicks / 2;
        c.nEndScr = c.nScr;
        c.nEndScrExt = c.nScrExt;
        c.nCellDuration = c.nCellEndPtm - c.nCellStartPtm;
    }
}
