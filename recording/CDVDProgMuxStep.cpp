// The muxer's main step: which packs come next, the audio and video packs
// (headers by the processor, payload by the memory-move engine), the
// still-picture VOBU and the hand-over of filled output samples.
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/addr32.h"
#include "platform/osal.h"
#include "platform/pli.h"
#include "recording/CDVDProgMux.h"
#include "recording/CRecordFlowManager.h"
#include "recording/CVideoEncoderFilter.h"

#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kMpegAudioStream = 0xC0;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPictureB = 3;
constexpr uint32_t kAudioMpeg = 17;
constexpr uint32_t kAudioLpcm = 19;
constexpr uint32_t kAudioAc3 = 21;
constexpr uint32_t kMpeg2 = 85;
constexpr uint32_t kExtMpeg2Video = 0x1E60E801;
constexpr uint32_t kExtMpeg1Video = 0x1E602E01;
constexpr uint32_t kExtMpegAudio = 0x1E402001;
constexpr uint32_t kExtPrivate1 = 0x1E603A01;
constexpr uint32_t kPackHeaderRoom = 100;
constexpr long kOutputRetryMs = 500;
// A step waits this long (board time) for the memory-move engine before it
// leaves the output to the next step; the engine moves a pack in
// microseconds.
constexpr long kCopyWaitMs = 100;

// Up to this many pieces of ring data make one pack's payload.
constexpr int kMaxParts = 8;

struct Part {
    BYTE* from;
    uint32_t length;
};

}  // namespace

// ---- output samples ---------------------------------------------------------------------------

bool CDVDProgMuxFilter::NextSampleFetched()
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    return (c.nOutFetched + MUX_OUT_SLOTS - c.nOutCurrent) % MUX_OUT_SLOTS >= 2;
}

bool CDVDProgMuxFilter::StopsWaits() const
{
    return m_state.load() == FILTER_STOPPED || RecordFlow_IsStopping(m_pFlowManager);
}

bool CDVDProgMuxFilter::WaitForOutputSample(const char* retryLine)
{
    for (;;) {
        FetchOutputSamples();
        if (NextSampleFetched())
            return true;
        // A stopped filter gets no samples back from downstream: no retries
        // under the mux lock. Nor while the record flow stops, which ends
        // the thread waiting here before it stops the filter.
        if (StopsWaits())
            return false;
        if (retryLine != nullptr)
            printf("%s\n", retryLine);
        osal_Sleep(kOutputRetryMs);
    }
}

BYTE* CDVDProgMuxFilter::OutNonCached(BYTE* p)
{
    return m_pCtx->pOutSample[m_pCtx->nOutCurrent]->GetNonCachedAddress(p);
}

// The payload goes by the memory-move engine. An engine that takes no copy
// (not open, or stalled so long that it refuses commands) leaves it to the
// processor, through the sample's uncached view as the headers go: the pack
// is whole and in its place, and the copies the engine holds still land
// before the sample goes out (WaitForCopies).
void CDVDProgMuxFilter::CopyToOutput(BYTE* destination, BYTE* source, uint32_t length)
{
    if (length == 0)
        return;
    uint64_t ticket = pli_MemMoveCopy(ptr_to_addr32(destination), ptr_to_addr32(source), length);
    if (ticket != 0) {
        m_pCtx->nCopyTicket = ticket;
        m_bCopiesRefused = false;
        return;
    }
    if (!m_bCopiesRefused)
        printf("CDVDProgMuxFilter: the memory-move engine took no copy: the processor copies the payload\n");
    m_bCopiesRefused = true;
    memcpy(OutNonCached(destination), source, length);
}

bool CDVDProgMuxFilter::WaitForCopies()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    for (long waited = 0; c.nCopyTicket != 0; ++waited) {
        if (pli_IsMemMoveDone(c.nCopyTicket) != 0) {
            if (m_bCopiesLate)
                printf("CDVDProgMuxFilter: the memory-move engine has finished the copies it held back\n");
            m_bCopiesLate = false;
            c.nCopyTicket = 0;
            break;
        }
        if (StopsWaits() || waited >= kCopyWaitMs) {
            if (!m_bCopiesLate)
                printf("CDVDProgMuxFilter: the memory-move engine has not finished its copies%s: the output waits\n",
                       StopsWaits() ? " and the filter stops" : "");
            m_bCopiesLate = true;
            return false;
        }
        osal_Sleep(1);
    }
    for (int input = 0; input < 3; ++input)
        GiveBackCopiedRoom(input);
    return true;
}

// The encoder writes its next data into the room it gets back: room that a
// copy the engine has not made yet still reads from would reach the pack as
// those new bytes. Copies land in the order queued, so the counter of the
// last copy queued so far covers every earlier one.
void CDVDProgMuxFilter::GiveBackRoom(int input)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.pReadDue[input] = c.inRing[input].pRead;
    c.nReadDueTicket[input] = c.nCopyTicket;
    GiveBackCopiedRoom(input);
}

void CDVDProgMuxFilter::GiveBackCopiedRoom(int input)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.pReadDue[input] == nullptr)
        return;
    if (c.nReadDueTicket[input] != 0 && pli_IsMemMoveDone(c.nReadDueTicket[input]) == 0)
        return;
    if (m_pReadHandle[input] != nullptr)
        m_pReadHandle[input]->SetReadPointer(c.pReadDue[input]);
    c.pReadDue[input] = nullptr;
    c.nReadDueTicket[input] = 0;
}

bool CDVDProgMuxFilter::CopiesAbandoned()
{
    if (m_abandonedTicket != 0 && pli_IsMemMoveDone(m_abandonedTicket) != 0) {
        m_abandonedTicket = 0;
        m_abandonedSamples.clear();
    }
    return m_abandonedTicket != 0;
}

void CDVDProgMuxFilter::AbandonFetchedSamples()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    m_abandonedTicket = c.nCopyTicket;
    for (uint32_t s = c.nOutDelivered; s != c.nOutFetched; s = (s + 1) % MUX_OUT_SLOTS)
        m_abandonedSamples.push_back(std::move(c.pOutSample[s]));
    ReleaseFetchedSamples();
}

void CDVDProgMuxFilter::ReleaseFetchedSamples()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    for (uint32_t s = c.nOutDelivered; s != c.nOutFetched; s = (s + 1) % MUX_OUT_SLOTS)
        c.pOutSample[s].reset();
    c.nOutFetched = c.nOutCurrent = c.nOutDelivered;
    c.pOutWrite = nullptr;
    c.nOutFilled = 0;
}

void CDVDProgMuxFilter::HandOver(uint32_t slot)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Taken out of its slot: the slot is empty.
    CMediaSampleRef sample = std::move(c.pOutSample[slot]);
    if (!sample)
        return;
    if (c.bStillPicture != 0) {
        const MUX_STILL_PICTURE* still = static_cast<const MUX_STILL_PICTURE*>(c.pStillRecord);
        BYTE* p = nullptr;
        ULONG size = 0;
        sample->GetAcutaulPointer(&p);
        sample->GetActualSize(&size);
        if (still != nullptr && still->outputFile != nullptr && p != nullptr)
            fwrite(p, 1, size, still->outputFile);
        return;
    }
    m_pDataOutPin->Deliver(sample.release());
}

void CDVDProgMuxFilter::DeliverOutput()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    while (c.nOutDelivered != c.nOutCurrent && c.outSampleNavCount[c.nOutDelivered] == 0) {
        HandOver(c.nOutDelivered);
        c.nOutDelivered = (c.nOutDelivered + 1) % MUX_OUT_SLOTS;
    }
    const uint32_t ended = MUX_SF_LAST_PACK | MUX_SF_NEXT_OPENS_VOBU;
    if ((c.nStreamFlags & ended) != ended && c.bStillPicture == 0)
        return;
    if (c.nOutFilled != 0 && c.pOutSample[c.nOutCurrent]) {
        BYTE* begin = nullptr;
        c.pOutSample[c.nOutCurrent]->GetBeginPointer(&begin);
        c.pOutSample[c.nOutCurrent]->SetActualPointer(begin, c.nOutFilled);
        HandOver(c.nOutCurrent);
        c.nOutFilled = 0;
        c.nOutDelivered = (c.nOutDelivered + 1) % MUX_OUT_SLOTS;
    }
    c.nOutCurrent = c.nOutDelivered;
    if (c.bDataEosSent == 0 && c.bStillPicture == 0) {
        m_pDataOutPin->EndOfStream(0);
        c.bDataEosSent = 1;
    }
    ReleaseFetchedSamples();
    c.bStarted = 0;
}

// ---- the main step ----------------------------------------------------------------------------

HRESULT CDVDProgMuxFilter::MuxStep()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Copies an earlier step left to the engine land first: no more go to
    // an engine that has not finished them, and nothing is handed over.
    if (!WaitForCopies())
        return S_FALSE;
    if (c.bNeedStart != 0 && c.bMuxReady != 0)
        StartMux();
    if (c.bSynced == 0 && c.bMuxReady != 0) {
        c.bSynced = uint8_t(FindSyncStart());
        if (c.bSynced == 1) {
            FetchOutputSamples();
            c.bStarted = 1;
        }
    }
    while (c.bMuxReady != 0) {
        if (!NextSampleFetched()) {
            FetchOutputSamples();
            if (!NextSampleFetched()) {
                // With both inputs ended nothing else may call again: wait
                // here, unless the record flow's thread steps the muxer
                // anyway. Then the output waits for its next step, and the
                // entry that found no sample (an encoder's end of stream on
                // a stopping application's thread) holds the mux lock no
                // longer.
                if (c.bVideoEnd == 0 || c.bAudioEnd == 0 || RecordFlow_StepsMuxer(m_pFlowManager) ||
                    !WaitForOutputSample(nullptr))
                    break;
            }
        }
        if (c.bStillPicture != 0) {
            WriteStillVobu();
        } else {
            MuxPacks();
            CheckVobuEnd();
        }
    }
    FinishPendingNavPacks();
    // No sample is handed over before its payload has landed. An engine
    // that takes longer, or a stop, leaves the output (and the end of a
    // recording) to the next step, so the mux lock is given back.
    if (!WaitForCopies())
        return S_FALSE;
    FlushInfoQueue(0);
    DeliverOutput();
    HRESULT hr = FlushInfoQueue(1);
    if (RecordingMark() == FILTER_STOPPED && c.bAudioEnd != 0) {
        ResetContext();
        SetRecordingMark(FILTER_RUNNING);
    }
    return hr;
}

void CDVDProgMuxFilter::MuxPacks()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t videoDecode = c.nVideoDecode, audioDecode = c.nAudioDecode[0];
    RetireAudio(MUX_INPUT_MAIN_AUDIO);
    RetireVideo();
    uint32_t mask = ChooseNextPacks();
    QueueInfoRecords();
    // A layer jump that found no free sample leaves nothing to write into.
    if (c.pOutWrite == nullptr)
        return;
    if (mask & MUX_PACK_AUDIO) {
        c.nAudioBufFill[0] += WriteAudioPack(MUX_INPUT_MAIN_AUDIO);
        AdvanceScr();
    }
    if (mask & MUX_PACK_VIDEO) {
        c.nVideoBufFill += WriteVideoPack();
        AdvanceScr();
    }
    if (mask & MUX_PACK_RDI) {
        WriteRdiPack();
        AdvanceScr();
    }
    if (mask & MUX_PACK_NAV) {
        WriteNavPack();
        AdvanceScr();
    }
    if (mask & MUX_PACK_MAKER) {
        WriteMakerPack();
        AdvanceScr();
    }
    if (mask & MUX_PACK_TAGGED_PADDING) {
        WriteTaggedPadding();
        AdvanceScr();
    }
    if (mask & MUX_PACK_NONE) {
        const uint32_t scr = c.nScr;
        JumpScr();
        // Nothing decoded and no later decode time to jump to: the buffers
        // stay as they are until new input comes (time stamps out of order
        // would otherwise keep this step going for ever).
        if (CompareTime(c.nScr, scr) <= 0 && videoDecode == c.nVideoDecode && audioDecode == c.nAudioDecode[0])
            c.bMuxReady = 0;
    }
}

uint32_t CDVDProgMuxFilter::ChooseNextPacks()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    uint32_t& sf = c.nStreamFlags;
    if (c.bMakerPack == 1 && c.nVobuPacks == 2)
        return MUX_PACK_MAKER;
    if (sf & MUX_SF_LAST_PACK) {
        sf |= MUX_SF_NEXT_OPENS_VOBU | MUX_SF_CLOSING;
        c.bMuxReady = 0;
        c.nInfoFlags |= MUX_INFO_DUE_EOS;
        SetRecordingMark(FILTER_STOPPED);
        uint32_t last = c.nMuxMode == 3 ? uint32_t(MUX_PACK_NAV) : c.nMuxMode == 0 ? uint32_t(MUX_PACK_TAGGED_PADDING) : 0u;
        return MUX_PACK_AUDIO | MUX_PACK_VIDEO | last;
    }
    if (sf & MUX_SF_CLOSING) {
        sf &= ~MUX_SF_CLOSING;
        sf |= MUX_SF_VOBU_SCR | MUX_SF_OPENS_VOBU | MUX_SF_AUDIO_OPENS_VOBU;
    }
    if (sf & MUX_SF_NEXT_OPENS_VOBU) {
        c.bFirstVobu = 0;
        if (c.nMuxMode == 0 || (c.nMuxMode == 1 && c.bSegmentBoundary != 0)) {
            sf |= MUX_SF_CLOSING;
            sf &= ~MUX_SF_NEXT_OPENS_VOBU;
            return MUX_PACK_AUDIO;
        }
        sf |= MUX_SF_VOBU_SCR | MUX_SF_OPENS_VOBU | MUX_SF_AUDIO_OPENS_VOBU;
        sf &= ~(MUX_SF_CLOSING | MUX_SF_NEXT_OPENS_VOBU);
    }
    if (!(sf & MUX_SF_VOBU_SCR)) {
        const MUX_AUDIO_FRAME& next = c.audioRing[0][(c.nAudioMux[0] + 1) % MUX_AUDIO_RING];
        uint32_t frame = c.nAudioType[0] == kAudioLpcm ? next.size * 4 : next.size;
        if (c.nAudioBufFill[0] < frame)
            return MUX_PACK_AUDIO;
    }
    if (sf & MUX_SF_VOBU_SCR) {
        StartVobu();
        return c.nMuxMode == 0 ? MUX_PACK_RDI : MUX_PACK_NAV;
    }
    return IsVideoBufferFull() == 0 ? MUX_PACK_VIDEO : MUX_PACK_NONE;
}

// ---- video packs --------------------------------------------------------------------------------

uint32_t CDVDProgMuxFilter::WriteVideoPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    MUX_INPUT_RING& in = c.inRing[MUX_INPUT_VIDEO];
    // The extension is decided as the planner counted it: the planner marks
    // the last pack as opening a VOBU only after planning it.
    uint32_t ext = 0;
    if (VideoExtensionBytes(false) != 0)
        ext = c.nVideoCoding == kMpeg2 ? kExtMpeg2Video : kExtMpeg1Video;
    uint32_t ptsDts = 0, tsBytes = 0, stuffing = 0, padding = 0;
    uint32_t frame = PlanVideoPack(&ptsDts, &tsBytes, &stuffing, &padding);

    BYTE* buf = c.pPackBuf;
    memset(buf, 0, kPackHeaderRoom);
    ResetBitWriter();
    uint32_t packHeader = uint32_t(WritePackHeader(buf, Scr(), c.nScrExt));
    ResetBitWriter();
    uint32_t pes = uint32_t(
        WritePesHeader(buf + packHeader, ptsDts, tsBytes, stuffing, ext, packHeader + padding, frame, kVideoStream, 0));
    uint32_t headers = packHeader + pes;
    uint32_t payload = c.nPackSize - headers - padding;

    BYTE* out = c.pOutWrite;
    memcpy(OutNonCached(out), buf, headers);
    uint32_t first = payload;
    if (in.pRead + payload > in.pEnd)
        first = uint32_t(in.pEnd - in.pRead);
    CopyToOutput(out + headers, in.pRead, first);
    CopyToOutput(out + headers + first, in.pBegin, payload - first);
    in.pRead = RingAdvance(in, in.pRead, payload);
    GiveBackRoom(MUX_INPUT_VIDEO);
    if (in.available != 0)
        RingAvailable(&in);
    if (padding != 0)
        WritePaddingPacket(OutNonCached(out + headers + payload), padding);

    c.nLastVideoPack = c.nVobuPacks - 1;
    if (c.nStreamFlags & MUX_SF_NEXT_OPENS_VOBU) {
        uint32_t e = c.nVideoMux;
        for (int guard = 0; guard < MUX_VIDEO_RING && c.videoRing[e].pictureType == kPictureB; ++guard)
            e = (e + MUX_VIDEO_RING - 1) % MUX_VIDEO_RING;
        const MUX_VIDEO_FRAME& ref = c.videoRing[e];
        c.nVobuEndPtm = ref.ptsLow + ref.fields * c.nFrameTicks / 2 - c.nStartTime;
    }
    AccountPack();
    c.nStreamFlags &= ~MUX_SF_OPENS_VOBU;
    CommitPack();
    return payload;
}

// ---- audio packs --------------------------------------------------------------------------------

struct CDVDProgMuxFilter::AudioPack {
    uint32_t packHeader = 0;  // bytes of the pack header
    uint32_t a = 0;           // offset of the next queued frame's start from the read position
    uint32_t frameSize = 0;   // bytes of the next queued frame, 0 with none queued
    uint32_t ptsDts = 0, tsBytes = 0, ext = 0, stuffing = 0, room = 0, payload = 0, padding = 0;
    Part parts[kMaxParts] = {};
    int partCount = 0;
    uint32_t nextFrame = 0;    // the first frame the pack leaves queued
    uint32_t frameNo = 0;      // the LPCM frame number after the pack
    uint32_t headerFrame = 0;  // the frame whose fields the PES header gives
};

bool CDVDProgMuxFilter::PlanAudioPack(int s, AudioPack& pack)
{
    const DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t type = c.nAudioType[s];
    const bool closing = (c.nStreamFlags & MUX_SF_CLOSING) != 0;
    const uint32_t sub = type == kAudioLpcm ? 7 : type == kAudioAc3 ? 4 : 0;
    const uint32_t a = pack.a, frameSize = pack.frameSize;
    if (!closing) {
        if (((c.nStreamFlags & MUX_SF_AUDIO_OPENS_VOBU) && c.nMuxMode == 0) ||
            (c.nMuxMode != 0 && c.bFirstVobu != 0))
            pack.ext = type == kAudioMpeg ? kExtMpegAudio : kExtPrivate1;
        if (type == kAudioLpcm)
            pack.stuffing = pack.ext != 0 ? 2 : 5;
        pack.ptsDts = 2;
        pack.tsBytes = 5;
    }
    uint32_t room = c.nPackSize - pack.packHeader - c.nPesHeaderLen - pack.tsBytes - (pack.ext != 0 ? 3 : 0) -
                    pack.stuffing - sub;
    uint32_t payload = 0;
    if (!closing) {
        payload = room;
        if (type == kAudioAc3 && frameSize >= 1153) {
            uint32_t cap = 2 * frameSize > c.nAudioBufFill[s] ? 2 * frameSize - c.nAudioBufFill[s] : 0;
            if (payload > cap)
                payload = cap;
        }
    } else {
        if (a == 0)
            return false;
        payload = a;
        if (type == kAudioLpcm && frameSize != 0) {
            uint32_t free = c.nAudioStdBufSize[s] > c.nAudioBufFill[s] ? c.nAudioStdBufSize[s] - c.nAudioBufFill[s] : 0;
            uint32_t extra = free >= 2 * frameSize && free > a ? (free - a) / frameSize : 0;
            if (extra > 5)
                extra = 5;
            if (extra != 0) {
                pack.ptsDts = 2;
                pack.tsBytes = 5;
                room -= pack.tsBytes;
                payload = a + extra * frameSize;
            }
        }
        if (payload > room)
            payload = room;
    }
    pack.room = room;
    pack.payload = payload;
    return true;
}

// The payload: the bytes up to each gap of dropped frames, then on from the
// next kept frame's data. Frames starting inside it are walked.
void CDVDProgMuxFilter::CutAudioPayload(int s, AudioPack& pack)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const MUX_INPUT_RING& in = c.inRing[s];
    const MUX_AUDIO_FRAME* ring = c.audioRing[s];
    const uint32_t write = c.nAudioWrite[s];
    uint32_t payload = pack.payload;
    BYTE* from = in.pRead;
    uint32_t partStart = 0;  // payload offset where the current part begins
    uint32_t pos = pack.a;   // payload offset of frame i's start
    uint32_t i = c.nAudioMux[s];
    uint32_t frameNo = c.nLpcmFrameNo[s];
    while (i != write && pos < payload) {
        if (ring[i].valid == 0) {
            uint32_t j = i;
            while (j != write && ring[j].valid == 0)
                j = (j + 1) % MUX_AUDIO_RING;
            if (j == write || pack.partCount + 1 >= kMaxParts) {
                payload = pos;  // nothing kept follows yet
                break;
            }
            pack.parts[pack.partCount++] = Part{from, pos - partStart};
            from = ring[j].pData;
            partStart = pos;
            if (i == c.nAudioMux[s])
                c.nAudioMux[s] = j;
            i = j;
            continue;
        }
        frameNo = (frameNo + 1) % 20;
        // Presentation times from the start, in 32 bits: compared as times,
        // they may lie on either side of a wrap of the low words.
        uint32_t f = ring[i].ptsLow - c.nAudioStartTime[s];
        if (CompareTime(f, c.nVobuStartPtm) >= 0 && c.nAudioSyncA[s] == 0)
            c.nAudioSyncA[s] = c.nVobuPacks % 16384;
        if (CompareTime(f, c.nPrevVobuStartPtm) >= 0 && c.bFirstVobu == 0 && c.nAudioSyncAPrev[s] == 0)
            c.nAudioSyncAPrev[s] = (c.nVobuPacks + c.nPrevVobuPacks) % 16384;
        pos += ring[i].size;
        i = (i + 1) % MUX_AUDIO_RING;
    }
    // The last part ends where the queued data ends.
    uint32_t queued = from == in.pWrite ? 0 : RingDistance(in, from, in.pWrite);
    if (payload - partStart > queued)
        payload = partStart + queued;
    pack.parts[pack.partCount++] = Part{from, payload - partStart};
    pack.payload = payload;
    pack.nextFrame = i;
    pack.frameNo = frameNo;
    pack.headerFrame = c.nAudioMux[s];
}

// A pack in which no frame starts carries no time stamp; spare room of 8
// bytes or more becomes a padding packet, less is stuffing.
void CDVDProgMuxFilter::SettleAudioRoom(int s, AudioPack& pack)
{
    if (pack.ptsDts != 0 && pack.a >= pack.payload) {
        pack.room += pack.tsBytes;
        pack.ptsDts = pack.tsBytes = 0;
    }
    m_pCtx->nAudioFirstAccess[s] = pack.ptsDts != 0 ? pack.a + 1 : 0;
    const uint32_t spare = pack.room - pack.payload;
    if (spare >= 8)
        pack.padding = spare;
    else
        pack.stuffing += spare;
}

// The payload's parts copied to `out` from offset `at`, the ring's read
// position moved past them and its room given back: where the copies end.
uint32_t CDVDProgMuxFilter::CopyAudioPayload(int s, const AudioPack& pack, BYTE* out, uint32_t at)
{
    MUX_INPUT_RING& in = m_pCtx->inRing[s];
    BYTE* end = in.pRead;
    for (int k = 0; k < pack.partCount; ++k) {
        const Part& part = pack.parts[k];
        uint32_t firstLength = part.length;
        if (part.from + part.length > in.pEnd)
            firstLength = uint32_t(in.pEnd - part.from);
        CopyToOutput(out + at, part.from, firstLength);
        CopyToOutput(out + at + firstLength, in.pBegin, part.length - firstLength);
        at += part.length;
        end = RingAdvance(in, part.from, part.length);
    }
    in.pRead = end;
    GiveBackRoom(s);
    RingAvailable(&in);
    return at;
}

uint32_t CDVDProgMuxFilter::WriteAudioPack(int s)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const MUX_INPUT_RING& in = c.inRing[s];
    const MUX_AUDIO_FRAME* ring = c.audioRing[s];
    const uint32_t write = c.nAudioWrite[s];
    AudioPack pack;
    pack.a = c.nAudioMux[s] != write ? RingDistance(in, in.pRead, ring[c.nAudioMux[s]].pData)
                                     : uint32_t(in.available);
    if (pack.a > uint32_t(in.available))
        pack.a = uint32_t(in.available);

    BYTE* buf = c.pPackBuf;
    memset(buf, 0, kPackHeaderRoom);
    ResetBitWriter();
    pack.packHeader = uint32_t(WritePackHeader(buf, Scr(), c.nScrExt));
    pack.frameSize = c.nAudioMux[s] != write ? ring[c.nAudioMux[s]].size : 0;
    if (!PlanAudioPack(s, pack))
        return 0;
    CutAudioPayload(s, pack);
    SettleAudioRoom(s, pack);

    const uint8_t streamId = c.nAudioType[s] == kAudioMpeg ? kMpegAudioStream : kPrivateStream1;
    ResetBitWriter();
    const uint32_t pes =
        uint32_t(WritePesHeader(buf + pack.packHeader, pack.ptsDts, pack.tsBytes, pack.stuffing, pack.ext,
                                pack.packHeader + pack.padding, pack.headerFrame, streamId, s));
    c.nAudioMux[s] = pack.nextFrame;
    c.nLpcmFrameNo[s] = pack.frameNo;

    const uint32_t headers = pack.packHeader + pes;
    BYTE* out = c.pOutWrite;
    memcpy(OutNonCached(out), buf, headers);
    const uint32_t at = CopyAudioPayload(s, pack, out, headers);
    if (pack.padding != 0)
        WritePaddingPacket(OutNonCached(out + at), pack.padding);
    c.nStreamFlags &= ~MUX_SF_AUDIO_OPENS_VOBU;
    AccountPack();
    CommitPack();
    return pack.payload;
}

// ---- the still picture ------------------------------------------------------------------------

void CDVDProgMuxFilter::WriteStillVobu()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    SetScr(0);
    FetchOutputSamples();
    const long room = long(c.nPackSize) - c.nPackHeaderLen - c.nPesHeaderLen;
    while (!(c.nStreamFlags & MUX_SF_STILL_VIDEO_DONE)) {
        if (!NextSampleFetched() && !WaitForOutputSample(nullptr))
            break;
        if (c.nStreamFlags & MUX_SF_STILL_NAV) {
            WriteNavPack();
            c.nStreamFlags &= ~MUX_SF_STILL_NAV;
        } else {
            WriteVideoPack();
        }
        ++c.nTick;
        AdvanceScr();
        long left = RingAvailable(&c.inRing[MUX_INPUT_VIDEO]);
        if (left < room && left != 0)
            c.nStreamFlags |= MUX_SF_NEXT_OPENS_VOBU;
        if (left == 0)
            c.nStreamFlags |= MUX_SF_STILL_VIDEO_DONE | MUX_SF_SUBPIC_FIRST;
    }
    while (c.nSubpicLeft != 0 && c.pOutWrite != nullptr) {
        if (!NextSampleFetched() && !WaitForOutputSample(nullptr))
            break;
        uint32_t n = WriteSubpicturePack();
        c.nSubpicLeft -= n < c.nSubpicLeft ? n : c.nSubpicLeft;
        AdvanceScr();
        ++c.nTick;
    }
    while (c.nTick < c.nStillPacks && c.pOutWrite != nullptr) {
        if (!NextSampleFetched() && !WaitForOutputSample(nullptr))
            break;
        WriteTaggedPadding();
        ++c.nTick;
    }
    c.bMuxReady = 0;
}

HRESULT CDVDProgMuxFilter::MuxStillPicture(const MUX_STILL_PICTURE* record)
{
    DASSERT_RETURN(record != nullptr && record->pictureData != nullptr && record->seriesNumber != 0, E_NULL_ARGUMENT);
    DVDMUX_CONTEXT& c = *m_pCtx;
    // The engine may still copy an earlier picture out of the video ring,
    // into samples given back: that ring and those samples wait for it.
    if (CopiesAbandoned()) {
        printf("CDVDProgMuxFilter::MuxStillPicture: the memory-move engine still holds an earlier picture's copies\n");
        return E_FAIL;
    }
    // The picture is muxed from the video ring, where the ring arithmetic
    // expects it: it must fit there.
    BYTE* ring = nullptr;
    long ringSize = 0;
    m_pVideoAllocator->Commit();
    m_pVideoAllocator->GetBuffer(&ring, &ringSize);
    if (ring == nullptr || long(record->pictureSize) >= ringSize || record->pictureSize == 0)
        return S_FALSE;
    c.pStillRecord = record;
    c.nSubpicData = record->subpictureData;
    c.nSubpicLeft = record->subpictureData != nullptr ? record->subpictureSize : 0;
    c.bStillPicture = 1;
    c.nStillPacks = 32;
    c.bAudioEnd = 1;
    c.nSectorBase = 32u * (record->seriesNumber - 1u);
    c.nVobId = record->seriesNumber - 1u;
    c.bNewCellRequest = c.bNewCellNext = 1;
    m_pVideoAllocator->GetReadPointerHandle(&m_pReadHandle[MUX_INPUT_VIDEO], m_pVideoInPin);

    VIDEO_ENC_GENINFO g = {0, 2, 85, uint8_t(c.nTvSystem), 0, 5, 229376, 212992, 3000000, 1, 15, 1, 0};
    m_pVideoInPin->PrivateInfo(reinterpret_cast<BYTE*>(&g), int(sizeof g));
    VIDEO_ENC_FRAMEINFO f = {};
    f.infoType = 1;
    f.pictureNumber = 1;
    f.pictureType = 1;
    f.fieldCount = 2;
    f.PTSlow = c.nTvSystem == 128 ? 93003 : 93600;
    f.DTSlow = 90000;
    f.word32 = 0xFFFFFFFF;
    f.vobuStart = 1;
    f.byte38 = 1;
    f.frameSize = record->pictureSize;
    m_pVideoInPin->PrivateInfo(reinterpret_cast<BYTE*>(&f), int(sizeof f));
    memcpy(ring, record->pictureData, record->pictureSize);
    m_pVideoInPin->Receive(ring, long(record->pictureSize));
    // The engine has not made the still's copies within the step's bound,
    // or the filter stopped first: the still is not written, and its
    // samples go back once those copies have landed.
    const bool landed = c.nCopyTicket == 0;
    if (!landed) {
        printf("CDVDProgMuxFilter::MuxStillPicture: the picture's payload did not land\n");
        AbandonFetchedSamples();
    }
    c.bStillPicture = 0;
    ResetContext();
    return landed ? S_OK : E_FAIL;
}
