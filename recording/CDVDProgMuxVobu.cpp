// VOBU closing: whether the input suffices for another step and when the
// stream ends, the opening of a VOBU with its chapter break and layer jump,
// the private-info records and their two queues, and the completion of
// navigation packs with the release of the samples held for them.
#include <cstdio>
#include <cstring>

#include "platform/osal.h"
#include "recording/CDVDProgMux.h"

// Closes VOBUs and reports them downstream. StartVobu marks in nInfoFlags which records are due;
// QueueInfoRecords builds those from the shared context, clears the flags and places the records
// in one of two byte queues, which FlushInfoQueue delivers. VOBU records also enter a history
// ring, and FinishPendingNavPacks works through it later to complete navigation packs and let go
// of the output samples they hold. CheckVobuEnd decides when the input is too short to go on and
// when the last pack is due.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint8_t kPictureB = 3;
constexpr uint32_t kLargeVobu = 300;
constexpr uint32_t kCompletionDelay = 270000;  // 3 s of later material
constexpr uint32_t kQueueBytes[2] = {10240, 2048};
// Indexed by record type, so the order must follow the MUX_INFO values. The assertion below
// catches a missing length but not two in the wrong order.
constexpr uint32_t kRecordLength[] = {sizeof(MUX_PRIVATEINFO_START),    sizeof(MUX_PRIVATEINFO_VOBU),
                                      sizeof(MUX_PRIVATEINFO_CELL),     sizeof(MUX_PRIVATEINFO_END),
                                      sizeof(MUX_PRIVATEINFO_VOBU_MAP), sizeof(MUX_PRIVATEINFO_TIME),
                                      sizeof(MUX_PRIVATEINFO_ASPECT)};
constexpr uint32_t kRecordTypes = sizeof kRecordLength / sizeof kRecordLength[0];
static_assert(kRecordTypes == MUX_INFO_ASPECT + 1, "a length for every record type");
constexpr uint32_t kMaxRecords = 255;  // nInfoCount is one byte

}  // namespace

// ---- readiness and the end of the stream ------------------------------------------------------

void CDVDProgMuxFilter::CheckVobuEnd()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.nStreamFlags & MUX_SF_LAST_PACK) {
        QueueInfoRecords();
        return;
    }
    const long pack = long(c.nPackSize);
    const long video = RingAvailable(&c.inRing[MUX_INPUT_VIDEO]);
    const long audio = RingAvailable(&c.inRing[MUX_INPUT_MAIN_AUDIO]);
    if (c.bVideoEnd == 0) {
        if ((c.nVideoWrite + MUX_VIDEO_RING - c.nVideoMux) % MUX_VIDEO_RING < 3 || video < pack || audio < pack)
            c.bMuxReady = 0;
        return;
    }
    if (audio < pack && c.bAudioEnd == 0) {
        c.bMuxReady = 0;
        return;
    }
    // The same room as in IsVideoBufferFull: what remains after the headers, a possible extension
    // and the stamps of a picture starting here. If the remaining video fits, the coming pack is
    // the last.
    long room = pack - c.nPackHeaderLen - c.nPesHeaderLen - long(VideoExtensionBytes(true));
    uint32_t next = (c.nVideoMux + 1) % MUX_VIDEO_RING;
    if (next != c.nVideoWrite)
        room -= c.videoRing[next].pictureType == kPictureB ? 5 : 10;
    if (video <= room)
        c.nStreamFlags |= MUX_SF_LAST_PACK;
}

// ---- a VOBU opens -------------------------------------------------------------------------------

void CDVDProgMuxFilter::StartVobu()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // No packs yet means that no VOBU precedes this one, so there is nothing to report.
    if (c.nVobuPacks != 0)
        c.nInfoFlags |= MUX_INFO_DUE_VOBU;
    if (c.bSegmentBoundary != 0) {
        c.nInfoFlags |= MUX_INFO_DUE_END;
        c.bSegmentBoundary = 0;
        c.bFirstVobu = 1;
        c.nCellStartFields = c.nFieldCount;
        c.nLpcmFrameNo[0] = c.nLpcmFrameNo[1] = 0;
        c.bSegmentEnd = 1;
        // The segment ends with the VOBU just closed, so the cell takes over that VOBU's end time.
        c.nCellEndPtm = c.nVobuEndPtm;
    }
    // This must come before the chapter mark loads bNewCellNext again; a request therefore takes
    // effect one VOBU after the mark is handled.
    c.bNewCell = c.bNewCellNext;
    if (c.bChapterMark != 0) {
        c.nInfoFlags |= MUX_INFO_DUE_CELL;
        c.bNewCellNext = c.bNewCellRequest;
        c.nPrevCellStartFields = c.nCellStartFields;
        c.nCellStartFields = c.nFieldCount;
        c.bChapterMark = 0;
        if (c.bLayerJump != 0)
            JumpLayer();
    }
}

// Sends out what has been written so far, then a marker sample, and goes on in a fresh sample with
// sector numbers moved to the jump address.
void CDVDProgMuxFilter::JumpLayer()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    IMediaSample* current = c.pOutSample[c.nOutCurrent].get();
    BYTE* begin = nullptr;
    current->GetBeginPointer(&begin);
    // An untouched sample is not sent empty; the marker takes its slot instead.
    if (c.nOutFilled == 0 && c.pOutWrite == begin) {
        printf("The previous VOBU is already on the ECC block boundary. There is no need to flush!\n");
    } else {
        current->SetActualPointer(begin, c.nOutFilled);
        c.nOutCurrent = (c.nOutCurrent + 1) % MUX_OUT_SLOTS;
    }
    // A one-byte sample tells the writer downstream where the layer changes.
    IMediaSample* marker = c.pOutSample[c.nOutCurrent].get();
    marker->GetBeginPointer(&begin);
    *marker->GetNonCachedAddress(begin) = 0;
    marker->SetActualPointer(begin, 1);
    c.pOutWrite = begin;
    c.nOutFilled = 1;
    const bool fetched =
        WaitForOutputSample("Request memory fails during jump layer. Will retry after 05. second!");
    // The slot moves on only after the wait, which is made while the marker is still the current
    // sample.
    c.nOutCurrent = (c.nOutCurrent + 1) % MUX_OUT_SLOTS;
    c.nOutFilled = 0;
    c.pOutWrite = nullptr;
    if (fetched)
        c.pOutSample[c.nOutCurrent]->GetBeginPointer(&c.pOutWrite);
    else
        c.bMuxReady = 0;  // the filter stopped: nothing more is written
    // Makes the base plus the running pack number equal the jump address: address 2000000 after
    // 1900000 packs gives a base of 100000.
    c.nSectorBase = c.nLayerJumpAddr - (c.nVobuStartPack + c.nVobuPacks);
}

// ---- the private-info records -------------------------------------------------------------------

void CDVDProgMuxFilter::QueueRecord(int q, const void* record, uint32_t length)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Short of room: what is queued goes out now.
    if (c.nInfoFill[q] + length > kQueueBytes[q] || c.nInfoCount[q] >= kMaxRecords)
        FlushInfoQueue(q);
    uint8_t* queue = q == 0 ? c.infoQueue0 : c.infoQueue1;
    memcpy(queue + c.nInfoFill[q], record, length);
    c.nInfoFill[q] += length;
    ++c.nInfoCount[q];
}

// Builds every record whose flag is set and clears the flag, so a second call does not queue it
// again. The order matters: the VOBU enters the history before the end record counts a segment's
// VOBUs, and the map and cell records read counters that the end record may reset.
void CDVDProgMuxFilter::QueueInfoRecords()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const bool videoLeft = c.bVideoEnd == 0 || c.inRing[MUX_INPUT_VIDEO].available != 0;

    if (c.nInfoFlags & MUX_INFO_DUE_VOBU) {
        // A VOBU whose pictures change the aspect is announced before its record.
        if (c.nVobuAspect != 0 && c.nVobuAspect != c.nAspectSent) {
            const MUX_PRIVATEINFO_ASPECT a{MUX_INFO_ASPECT, c.nVobuAspect};
            QueueRecord(0, &a, sizeof a);
            c.nAspectSent = c.nVobuAspect;
        }
        MUX_PRIVATEINFO_VOBU r{};
        r.type = MUX_INFO_VOBU;
        r.vobuNumber = c.nVobuNumber;
        memcpy(r.refEndPack, c.nRefEndPack, sizeof r.refEndPack);
        memcpy(r.audioFirst, c.nAudioSyncA, sizeof r.audioFirst);
        memcpy(r.audioSecond, c.nAudioSyncAPrev, sizeof r.audioSecond);
        r.vobuFields = c.nVobuFields;
        r.vobuPacks = c.nVobuPacks;
        r.vobuStartPtm = c.nVobuStartPtm;
        r.vobuEndPtm = c.nVobuEndPtm;
        r.vobuFirstScr = c.nVobuFirstScr;
        r.vobuLastScr = c.nVobuLastScr;
        r.extra = c.videoRing[c.nVideoNavFrame].extra;
        r.newCell = videoLeft ? c.bNewCell : c.bNewCellNext;
        r.vobuFlag = c.bSegmentEnd;
        r.pNavPackOut = c.pNavPackOut;
        if (c.nVobuPacks > kLargeVobu)
            printf("NV Size %d !!!!!!!!!!!!!!!!!!!!!!!\n", int(c.nVobuPacks));
        // The reference picture ends stay for the VOBU map entry the next
        // pack closes; the VOBU's first video pack clears them.
        memset(c.nAudioSyncA, 0, sizeof c.nAudioSyncA);
        memset(c.nAudioSyncAPrev, 0, sizeof c.nAudioSyncAPrev);
        c.bSegmentEnd = 0;
        c.bMakerPackWritten = 0;
        // The copy starts behind the type field, and is made before a closing NAV pack is added,
        // so the history keeps the VOBU's own pack count.
        memcpy(c.vobuHistory[c.nVobuHistoryWrite], &r.vobuNumber, sizeof c.vobuHistory[0]);
        c.nVobuHistoryWrite = (c.nVobuHistoryWrite + 1) % MUX_VOBU_HISTORY;
        // The closing NAV pack belongs to the last VOBU as well.
        if (c.nMuxMode == 3 && (c.nStreamFlags & MUX_SF_LAST_PACK))
            ++r.vobuPacks;
        QueueRecord(0, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_VOBU;
    }
    if (c.nInfoFlags & MUX_INFO_DUE_VOBU_MAP) {
        MUX_PRIVATEINFO_VOBU_MAP r{};
        r.type = MUX_INFO_VOBU_MAP;
        r.unitIndex = c.unitSummary[0];
        r.entryCount = c.unitSummary[1];
        r.timeOffset = c.unitSummary[3];
        r.packsBefore = c.unitSummary[4];
        // At most 25 entries are copied, so a unit with fewer leaves the rest of the record zero.
        uint32_t n = r.entryCount < 25 ? r.entryCount : 25;
        memcpy(r.entries, c.vobuEntries, n * sizeof r.entries[0]);
        QueueRecord(0, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_VOBU_MAP;
    }
    if (c.nInfoFlags & MUX_INFO_DUE_TIME) {
        MUX_PRIVATEINFO_TIME r{MUX_INFO_TIME, c.nCellStartPtm, c.nCellEndPtm, c.nEndScr, c.nEndScrExt};
        QueueRecord(0, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_TIME;
    }
    if (c.nInfoFlags & MUX_INFO_DUE_CELL) {
        MUX_PRIVATEINFO_CELL r{};
        r.type = MUX_INFO_CELL;
        r.firstSector = c.nCellStartSector;
        r.layerJump = c.bLayerJump;
        c.bLayerJump = 0;
        // With video left, the cell ends with the VOBU just closed: a start at pack 1000 and 200
        // packs give last sector 1199, and the next cell starts at 1200.
        if (videoLeft) {
            r.cellNumber = c.bNewCell;
            r.cellFields = c.nCellStartFields - c.nPrevCellStartFields;
            r.lastVobuSector = c.nVobuStartPack;
            r.lastSector = c.nVobuStartPack + c.nVobuPacks - 1;
            r.chapterClosed = c.bChapterClosed;
            c.nCellStartSector = r.lastSector + 1;
        } else {
            r.cellNumber = c.bNewCellNext;
            r.cellFields = c.nFieldCount - c.nCellStartFields;
            // AccountPack has already added the last VOBU's packs to nVobuStartPack and then
            // counted the final pack. For a VOBU at 1000 with 200 packs before the final one, the
            // values are 1200 and 201, which give 1000 here and 1200 as the last sector.
            r.lastVobuSector = c.nVobuStartPack - c.nVobuPacks + 1;
            r.lastSector = c.nVobuStartPack;
            r.endsRecording = 1;
        }
        QueueRecord(0, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_CELL;
    }
    if (c.nInfoFlags & MUX_INFO_DUE_END) {
        MUX_PRIVATEINFO_END r{};
        r.type = MUX_INFO_END;
        r.cellStartPtm = c.nCellStartPtm;
        r.cellEndPtm = c.nCellEndPtm;
        r.vobId = c.nVobId;
        r.vobusSinceEnd = c.nVobusSinceEnd;
        c.nVobusSinceEnd = 0;
        if (videoLeft) {
            r.chapterClosed = c.bChapterClosed;
        } else {
            r.videoDone = 1;
        }
        c.bChapterClosed = 0;
        if (c.nMuxMode == 1) {
            uint32_t slot = c.nSegmentWriteSlot;
            memcpy(c.segmentEnd[slot], &r.cellStartPtm, sizeof c.segmentEnd[slot]);
            // VOBUs added to the history since the segment began, across the ring's end: first
            // index MUX_VOBU_HISTORY - 2 and write index 3 give 5.
            c.segmentVobus[slot] = (c.nVobuHistoryWrite + MUX_VOBU_HISTORY - c.segmentFirst[slot]) % MUX_VOBU_HISTORY;
            c.nSegmentWriteSlot = (slot + 1) % 4;
            // A count of zero marks the next segment as still open; FinishPendingNavPacks waits
            // for it to change.
            c.segmentVobus[c.nSegmentWriteSlot] = 0;
            c.segmentFirst[c.nSegmentWriteSlot] = c.nVobuHistoryWrite;
        }
        // In this mode numbering starts afresh after an end record. The fields so far are added to
        // nEarlierFields before their count is cleared.
        if (c.nMuxMode == 0) {
            c.nTimeUnitIndex = 0;
            c.nVobuNumber = 1;
            c.nUnitFirstVobu = 1;
            c.nUnitTimeOffset = 0;
            c.nFieldsBeforeVobu = 0;
            c.nVobuStartPack = 0;
            c.nEarlierFields += c.nFieldCount;
            c.nFieldCount = 0;
            c.nUnitStartPack = 0;
        }
        QueueRecord(1, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_END;
    }
    if (c.nInfoFlags & MUX_INFO_DUE_START) {
        MUX_PRIVATEINFO_START r{};
        r.type = MUX_INFO_START;
        r.videoCoding = c.nVideoCoding;
        r.videoSource = c.nVideoSource;
        r.tvSystem = c.nTvSystem;
        r.horizontalRes = c.nHorizontalRes;
        r.rateControl = c.nRateControl;
        r.videoBitRate = c.nVideoBitRate;
        r.audioType = c.nAudioType[0];
        r.audioBitRate = c.nAudioBitRate[0];
        r.audioSamplingRate = c.nAudioSamplingRate[0];
        r.gopM = c.nGopM;
        r.gopN = c.nGopN;
        r.gopsPerVobu = c.nGopsPerVobu;
        QueueRecord(0, &r, sizeof r);
        c.nInfoFlags &= ~MUX_INFO_DUE_START;
    }
}

// Delivers the queued records in order and empties the queue. An unknown type or a record reaching
// past the filled part stops the walk, since the next record's position can no longer be found,
// and the remainder is dropped. The result is that of the last delivery, or S_OK for an empty
// queue.
HRESULT CDVDProgMuxFilter::FlushInfoQueue(int q)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    uint8_t* queue = q == 0 ? c.infoQueue0 : c.infoQueue1;
    HRESULT hr = S_OK;
    uint32_t at = 0;
    for (uint32_t i = 0; i < c.nInfoCount[q]; ++i) {
        uint32_t type = 0;
        memcpy(&type, queue + at, sizeof type);
        if (type >= kRecordTypes || at + kRecordLength[type] > c.nInfoFill[q]) {
            printf("Some known message in the message queue! \n");
            printf("Flush message queue....\n");
            break;
        }
        hr = m_pInfoOutPin->DeliverPrivateInfo(queue + at, int(kRecordLength[type]));
        at += kRecordLength[type];
    }
    c.nInfoCount[q] = 0;
    c.nInfoFill[q] = 0;
    // The end of stream follows the records of queue 1, so the end record arrives before it.
    if (q == 1 && (c.nInfoFlags & MUX_INFO_DUE_EOS)) {
        hr = m_pInfoOutPin->EndOfStream(0);
        c.nInfoFlags &= ~MUX_INFO_DUE_EOS;
    }
    return hr;
}

// ---- completion of navigation packs -------------------------------------------------------------

void CDVDProgMuxFilter::FinishNavPack()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.nMuxMode != 0)
        PatchNavPack();
    c.nVobuHistoryFinish = (c.nVobuHistoryFinish + 1) % MUX_VOBU_HISTORY;
    // An open segment has a count of zero, which the incremented number does not match, so the
    // slot stays put until the segment is closed.
    if (++c.nSegmentFinished == c.segmentVobus[c.nSegmentFinishSlot]) {
        c.nSegmentFinished = 0;
        c.nSegmentFinishSlot = (c.nSegmentFinishSlot + 1) % 4;
    }
    const uint32_t f = c.nOutDelivered;
    uint32_t t = c.vobuSampleIndex[c.nVobuHistoryFinish];
    // On a stop with no VOBU left open there is no next sample index to read, so the range runs up
    // to the current output sample.
    if (c.nVobuHistoryFinish == c.nVobuHistoryWrite && RecordingMark() == FILTER_STOPPED)
        t = c.nOutCurrent;
    if (f == t) {
        if (c.outSampleNavCount[f] != 0)
            --c.outSampleNavCount[f];
        return;
    }
    // From delivered sample 2 to next VOBU's sample 4, samples 2 and 3 lose one hold each and 4
    // keeps its own. The zero test prevents a count from wrapping below zero.
    for (uint32_t s = f; s != t; s = (s + 1) % MUX_OUT_SLOTS)
        if (c.outSampleNavCount[s] != 0)
            --c.outSampleNavCount[s];
}

// While running, one call finishes at most one NAV pack, and only when the mode's condition on
// later material is met. On a stop the waiting ends and the backlog is worked off at once.
void CDVDProgMuxFilter::FinishPendingNavPacks()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    const uint32_t finish = c.nVobuHistoryFinish;
    const uint32_t write = c.nVobuHistoryWrite;
    const uint32_t newest = (write + MUX_VOBU_HISTORY - 1) % MUX_VOBU_HISTORY;
    if (RecordingMark() == FILTER_STOPPED) {
        if (c.nMuxMode == 1) {
            // Segments without a count have no end recorded, so their VOBUs are left out even on a
            // stop.
            while (c.nVobuHistoryFinish != c.nVobuHistoryWrite && c.segmentVobus[c.nSegmentFinishSlot] != 0)
                FinishNavPack();
        } else {
            while (c.nVobuHistoryFinish != c.nVobuHistoryWrite)
                FinishNavPack();
        }
        // Audio that has not been muxed is discarded: the read pointer goes to the write pointer,
        // and the room is given back to the input.
        MUX_INPUT_RING& audio = c.inRing[MUX_INPUT_MAIN_AUDIO];
        if (c.nAudioMux[0] != c.nAudioWrite[0]) {
            audio.pRead = audio.pWrite;
            GiveBackRoom(MUX_INPUT_MAIN_AUDIO);
        }
        c.nAudioMux[0] = c.nAudioWrite[0];
        audio.available = 0;
        return;
    }
    if (finish == write)
        return;
    if (c.nMuxMode == 1) {
        if (c.segmentVobus[c.nSegmentFinishSlot] != 0)
            FinishNavPack();
    } else if (c.nMuxMode == 3) {
        // The newest VOBU must end more than 270000 ticks after this one starts: a start at 90000
        // still waits with an end at 360000 and is finished with one at 363003.
        if (finish != newest &&
            HistoryEntry(newest).vobuEndPtm - HistoryEntry(finish).vobuStartPtm > kCompletionDelay)
            FinishNavPack();
    } else if (finish != newest) {
        FinishNavPack();
    }
}
