// Program-stream headers (pack, system, PES with the private-stream-1
// audio sub-headers, padding) written MSB first into a zeroed pack buffer,
// and the output sample ring: fetching empty samples, committing packs and
// handing over a partly filled sample.
#include <cstdio>
#include <cstring>

#include "platform/mpeg_time.h"
#include "recording/CDVDProgMux.h"

// Builds MPEG program-stream headers bit by bit and keeps the ring of output samples that packs
// are written into. The header writers share one bit position in the context, so a caller zeroes
// the buffer and resets that position before a pack or PES header, then uses the returned length
// to place what follows. On the output side, fetching fills empty slots, committing moves the
// write position on by one pack and closes a sample with no room for another, and the muxer's step
// later delivers the closed ones.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kSystemHeaderStartCode = 0x000001BB;
constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint32_t kRateBound = 25200;
constexpr uint32_t kExtFlagOnly = 0x0E;
constexpr uint32_t kAudioLpcm = 19;
constexpr uint32_t kAudioAc3 = 21;

}  // namespace

// The value must have no bits set above its n lowest: the current byte is ORed into, so stray bits
// would damage fields already there. Fifteen bits at offset 6 give t = 21 and left = 13: value >>
// 13 puts 2 bits in the current byte, value >> 5 fills the next, and the last 5 bits go in shifted
// left by 3.
int CDVDProgMuxFilter::PutBits(BYTE* buf, uint32_t value, int n)
{
    if (n <= 0)
        return -1;
    DVDMUX_CONTEXT& c = *m_pCtx;
    uint32_t t = c.nBitOffset + uint32_t(n);
    if (t < 8) {
        buf[c.nBitByte] |= BYTE(value << (8 - t));
        c.nBitOffset = t;
        return n;
    }
    if (t == 8) {
        buf[c.nBitByte] |= BYTE(value);
        ++c.nBitByte;
        c.nBitOffset = 0;
        return n;
    }
    uint32_t left = t - 8;  // bits after the current byte
    buf[c.nBitByte++] |= BYTE(left >= 32 ? 0 : value >> left);
    while (left >= 8) {
        left -= 8;
        buf[c.nBitByte++] = BYTE(value >> left);
    }
    if (left > 0)
        buf[c.nBitByte] = BYTE(value << (8 - left));
    c.nBitOffset = left;
    return n;
}

void CDVDProgMuxFilter::ResetBitWriter()
{
    m_pCtx->nBitByte = 0;
    m_pCtx->nBitOffset = 0;
}

int CDVDProgMuxFilter::WritePackHeader(BYTE* buf, uint64_t scr, uint32_t scrExtFrac)
{
    scr = mpeg_time(scr);
    PutBits(buf, kPackStartCode, 32);
    PutBits(buf, 1, 2);
    PutBits(buf, uint32_t(scr >> 30), 3);
    PutBits(buf, 1, 1);
    PutBits(buf, uint32_t(scr >> 15) & 0x7FFF, 15);
    PutBits(buf, 1, 1);
    PutBits(buf, uint32_t(scr) & 0x7FFF, 15);
    PutBits(buf, 1, 1);
    PutBits(buf, scrExtFrac >> 23, 9);
    PutBits(buf, 1, 1);
    // The field counts units of 400 bits per second: 10080000 becomes 25200, the same figure as
    // kRateBound.
    PutBits(buf, m_pCtx->nMuxRate / 400, 22);
    PutBits(buf, 1, 1);
    PutBits(buf, 0x3F, 6);
    PutBits(buf, 0, 3);
    // The fields above add up to 112 bits, or 14 bytes. Callers put the PES header at the returned
    // length, so the context's value must agree with that.
    return m_pCtx->nPackHeaderLen;
}

int CDVDProgMuxFilter::WriteSystemHeader(BYTE* buf, int streams)
{
    PutBits(buf, kSystemHeaderStartCode, 32);
    PutBits(buf, 18, 16);
    PutBits(buf, 1, 1);
    PutBits(buf, kRateBound, 22);
    PutBits(buf, 1, 1);
    PutBits(buf, streams == 1 ? 0 : 1, 6);  // audio_bound
    PutBits(buf, 0, 1);                     // fixed_flag
    PutBits(buf, 0, 1);                     // CSPS_flag
    PutBits(buf, 1, 1);                     // system_audio_lock_flag
    PutBits(buf, 1, 1);                     // system_video_lock_flag
    PutBits(buf, 1, 1);
    PutBits(buf, streams == 2 ? 0 : 1, 5);  // video_bound
    // With the seven ones that follow, this byte is 0x7F for MPEG-2 and 0xFF otherwise.
    PutBits(buf, m_pCtx->bMpeg2 != 0 ? 0 : 1, 1);
    PutBits(buf, 0x7F, 7);
    // Scale 1 counts the buffer size in 1024-byte units, scale 0 in 128-byte units: 232 is 237568
    // bytes, 32 is 4096.
    auto bound = [this, buf](uint32_t streamId, uint32_t scale, uint32_t size) {
        PutBits(buf, streamId, 8);
        PutBits(buf, 3, 2);
        PutBits(buf, scale, 1);
        PutBits(buf, size, 13);
    };
    if (streams != 2)
        bound(0xB9, 1, 232);
    if (streams != 1)
        bound(0xB8, 0, 32);
    bound(0xBD, 1, 58);
    bound(0xBF, 1, 2);
    return 24;
}

int CDVDProgMuxFilter::WritePesHeader(BYTE* buf, uint32_t ptsDts, uint32_t tsBytes, uint32_t stuffing, uint32_t ext,
                                      uint32_t before, uint32_t frame, uint8_t streamId, int stream)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    uint64_t pts = 0, dts = 0;
    uint32_t frameLength = 0;
    if (streamId == kVideoStream) {
        const MUX_VIDEO_FRAME& f = c.videoRing[frame % MUX_VIDEO_RING];
        pts = MuxTime(MUX_INPUT_VIDEO, f.ptsHigh, f.ptsLow);
        dts = MuxTime(MUX_INPUT_VIDEO, f.dtsHigh, f.dtsLow);
    } else {
        const MUX_AUDIO_FRAME& f = c.audioRing[stream & 1][frame % MUX_AUDIO_RING];
        pts = MuxTime(stream & 1, f.ptsHigh, f.ptsLow);
        frameLength = f.size;
    }
    PutBits(buf, 1, 24);
    PutBits(buf, streamId, 8);
    // The callers' before is the pack header plus any padding packet. A 2048-byte pack with a
    // 14-byte header and no padding gives 2028, the 6 being the start code and this field.
    PutBits(buf, c.nPackSize - before - 6, 16);
    PutBits(buf, 2, 2);
    PutBits(buf, 0, 2);  // scrambling
    PutBits(buf, 1, 4);  // priority, alignment, copyright 0; original
    PutBits(buf, ptsDts, 2);
    PutBits(buf, 0, 5);  // ESCR, ES rate, trick mode, copy info, CRC
    PutBits(buf, ext & 1, 1);
    PutBits(buf, tsBytes + stuffing + (ext > 1 ? 3 : 0), 8);
    auto stamp = [this, buf](uint32_t prefix, uint64_t t) {
        PutBits(buf, prefix, 4);
        PutBits(buf, uint32_t(t >> 30), 3);
        PutBits(buf, 1, 1);
        PutBits(buf, uint32_t(t >> 15) & 0x7FFF, 15);
        PutBits(buf, 1, 1);
        PutBits(buf, uint32_t(t) & 0x7FFF, 15);
        PutBits(buf, 1, 1);
    };
    if (ptsDts == 2 || ptsDts == 3)
        stamp(ptsDts, pts);
    if (ptsDts == 3)
        stamp(1, dts);
    // The low bit of ext is the extension flag, the top byte the extension's flags, the middle 16
    // bits its buffer field. 0x1E60E801 gives 0x1E, then 0x60E8: scale 1 and size 232, as in the
    // system header.
    if (ext > 1) {
        PutBits(buf, ext >> 24, 8);
        PutBits(buf, (ext >> 8) & 0xFFFF, 16);
    } else if (ext == 1) {
        PutBits(buf, kExtFlagOnly, 8);
    }
    for (uint32_t i = 0; i < stuffing; ++i)
        PutBits(buf, 0xFF, 8);
    uint32_t h = c.nBitByte;
    if (streamId != kPrivateStream1)
        return int(h);
    uint32_t v = c.nAudioFirstAccess[stream & 1];
    uint32_t type = c.nAudioType[stream & 1];
    auto headers = [&](uint32_t subLength) -> uint32_t {
        if (v == 0 || frameLength == 0)
            return 0;
        // Counts the frames starting in the payload, taking them as equally long; v is the first
        // start's offset plus 1. With 2000 payload bytes, v = 101 and 768-byte frames, (2000 + 768
        // - 101) / 768 = 3: starts at 100, 868 and 1636.
        return (c.nPackSize + frameLength - before - h - v - subLength) / frameLength;
    };
    if (type == kAudioLpcm) {
        PutBits(buf, 0xA0, 8);
        PutBits(buf, headers(7), 8);
        // The pointer counts from its own last byte, so it must also skip the three LPCM bytes
        // written after it.
        PutBits(buf, v != 0 ? v + 3 : 0, 16);
        PutBits(buf, 0, 3);
        // WriteAudioPack stores the advanced frame number only after this call, so the header gets
        // the number of the pack's first starting frame.
        PutBits(buf, v != 0 ? c.nLpcmFrameNo[stream & 1] : 31, 5);
        PutBits(buf, 0, 2);
        PutBits(buf, 0, 2);
        PutBits(buf, c.nMuxMode == 0 ? 1 : 0, 1);
        PutBits(buf, 1, 3);
        PutBits(buf, 0x80, 8);
        return int(h + 7);
    }
    if (type == kAudioAc3) {
        PutBits(buf, 0x80, 8);
        PutBits(buf, headers(4), 8);
        PutBits(buf, v, 16);
        return int(h + 4);
    }
    return int(h);
}

// The length includes the 6-byte header and must be at least 6, or the unsigned subtraction wraps
// and memset runs far past the pack.
void CDVDProgMuxFilter::WritePaddingPacket(BYTE* buf, uint32_t length)
{
    buf[0] = 0x00;
    buf[1] = 0x00;
    buf[2] = 0x01;
    buf[3] = 0xBE;
    buf[4] = BYTE((length - 6) >> 8);
    buf[5] = BYTE(length - 6);
    memset(buf + 6, 0xFF, length - 6);
}

// ---- the output sample ring -----------------------------------------------------------------

namespace {

// The slot holds a fetched sample (it lies from nOutDelivered up to nOutFetched).
bool SlotFetched(const DVDMUX_CONTEXT& c, uint32_t slot)
{
    uint32_t fetched = (c.nOutFetched + MUX_OUT_SLOTS - c.nOutDelivered) % MUX_OUT_SLOTS;
    return (slot + MUX_OUT_SLOTS - c.nOutDelivered) % MUX_OUT_SLOTS < fetched;
}

}  // namespace

void CDVDProgMuxFilter::FetchOutputSamples()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Samples an abandoned still picture left to the engine go back first
    // once it has made their copies.
    CopiesAbandoned();
    if (c.pOutAllocator == nullptr)
        return;
    for (int round = 0; round < 10; ++round) {
        // One slot stays empty, so equal counters can only mean that no sample is held.
        uint32_t next = (c.nOutFetched + 1) % MUX_OUT_SLOTS;
        if (next == c.nOutDelivered)
            break;
        if (c.pOutAllocator->GetBuffer(c.pOutSample[c.nOutFetched].put(), 0) != S_OK)
            break;
        c.nOutFetched = next;
    }
    // Nothing written into the current slot yet: the next pack goes to the
    // start of its sample, once it has been fetched.
    if (c.pOutWrite == nullptr && c.nOutFilled == 0 && SlotFetched(c, c.nOutCurrent))
        c.pOutSample[c.nOutCurrent]->GetBeginPointer(&c.pOutWrite);
}

namespace {

// Closes the current sample at `filled` bytes and moves to the next slot.
void CloseSample(DVDMUX_CONTEXT& c)
{
    IMediaSample* sample = c.pOutSample[c.nOutCurrent].get();
    BYTE* begin = nullptr;
    sample->GetBeginPointer(&begin);
    sample->SetActualPointer(begin, c.nOutFilled);
    // DeliverOutput stops at a slot whose count is not zero; clearing it lets a still picture's
    // sample go out.
    if (c.bStillPicture != 0)
        c.outSampleNavCount[c.nOutCurrent] = 0;
    c.nOutCurrent = (c.nOutCurrent + 1) % MUX_OUT_SLOTS;
    c.pOutWrite = nullptr;
    // A slot not fetched yet has no sample: the next fetch begins it.
    if (SlotFetched(c, c.nOutCurrent))
        c.pOutSample[c.nOutCurrent]->GetBeginPointer(&c.pOutWrite);
    c.nOutFilled = 0;
}

}  // namespace

void CDVDProgMuxFilter::CommitPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.nOutFilled += c.nPackSize;
    c.pOutWrite += c.nPackSize;
    ULONG size = 0;
    c.pOutSample[c.nOutCurrent]->GetBeginSize(&size);
    // Closing as soon as another whole pack would not fit keeps packs from spanning samples: 5000
    // bytes hold two 2048-byte packs.
    if (size < c.nOutFilled + c.nPackSize)
        CloseSample(c);
}

void CDVDProgMuxFilter::FlushOutputSample()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // An empty sample stays current, so no zero-length sample is closed.
    if (c.nOutFilled == 0)
        return;
    printf("Set the size to %d!!!!!!!!!!!!!!!!!!!!!!\n", int(c.nOutFilled));
    CloseSample(c);
}

// Equal pointers count as empty, so the writer must never fill the ring completely. In a 1000-byte
// ring, reading at 900 and writing at 100 gives 200.
long CDVDProgMuxFilter::RingAvailable(MUX_INPUT_RING* d)
{
    if (d->pWrite < d->pRead)
        d->available = long(d->pWrite + (d->pEnd - d->pBegin) - d->pRead);
    else
        d->available = long(d->pWrite - d->pRead);
    return d->available;
}
