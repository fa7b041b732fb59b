// The program muxer filter: construction, the context reset, graph states,
// the record flow's polls and the muxer's control calls.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/mpeg_time.h"
#include "platform/pli.h"
#include "recording/CDVDProgMux.h"

// Builds the muxer filter with its pins, ring allocators and single context record, and gives the
// graph and the record flow the calls that drive it. Pause with FILTER_FLOW_RUN checks the
// connections, commits the input rings and fetches their read handles; Run only moves on a filter
// that has been paused. ProcessMux then does one step of the mux per call, under the lock that
// CheckOutputSpace takes too. Two states are kept apart: m_state is the graph state, m_targetState
// tells whether the recording is still active.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr long kVideoRing = 1048576;
constexpr long kVideoRingVideoOnly = 65536;
constexpr long kAudioRing = 524288;
constexpr uint32_t kPackBuffer = 2048;
// The recording mark borrows the graph-state type: running stands for active, stopped for ended.
constexpr FILTER_STATE kRecordingActive = FILTER_RUNNING;
constexpr uint32_t kTvSystem525 = 128;

}  // namespace

// The second audio pin and its allocator stay null throughout. If the context cannot be allocated
// the constructor returns early, and Pause later refuses to start on the null m_pCtx.
CDVDProgMuxFilter::CDVDProgMuxFilter(int videoOnly, int)
    : m_pVideoInPin(nullptr),
      m_pMainAudioInPin(nullptr),
      m_pSecondAudioInPin(nullptr),
      m_pDataOutPin(nullptr),
      m_pInfoOutPin(nullptr),
      m_pVideoAllocator(nullptr),
      m_pMainAudioAllocator(nullptr),
      m_pSecondAudioAllocator(nullptr),
      m_pReadHandle{nullptr, nullptr, nullptr},
      m_pCtx(nullptr)
{
    const char* videoName = "DVD Program Muxer Video Input";
    m_pVideoInPin = new CDVDProgramMuxInputPin(videoName);
    m_pVideoAllocator = new CMemRingAllocator(false);
    m_pVideoAllocator->SetBuffer(nullptr, videoOnly == 0 ? kVideoRing : kVideoRingVideoOnly);
    m_pVideoInPin->SetAllocator(m_pVideoAllocator);
    AddNamedPin(this, m_pVideoInPin, videoName);

    const char* audioName = "DVD Program Muxer Main Audio Input";
    m_pMainAudioInPin = new CDVDProgramMuxInputPin(audioName);
    // A video-only muxer still has its main audio pin but no allocator behind it, so Stop tests
    // that pointer and Pause returns before the audio part.
    if (videoOnly == 0) {
        m_pMainAudioAllocator = new CMemRingAllocator(false);
        m_pMainAudioAllocator->SetBuffer(nullptr, kAudioRing);
        m_pMainAudioInPin->SetAllocator(m_pMainAudioAllocator);
    }
    AddNamedPin(this, m_pMainAudioInPin, audioName);

    const char* dataName = "DVD Program Muxer Data Output";
    m_pDataOutPin = new CDVDProgramMuxDataOutputPin(dataName);
    AddNamedPin(this, m_pDataOutPin, dataName);
    const char* infoName = "DVD Program Muxer Info Output";
    m_pInfoOutPin = new CDVDProgramMuxInfoOutputPin(infoName);
    AddNamedPin(this, m_pInfoOutPin, infoName);

    // The empty parentheses zero the record first. Fields that neither the code below nor
    // ResetContext sets, such as nInfoFlags and bLayerJump, rely on that.
    m_pCtx = new (std::nothrow) DVDMUX_CONTEXT();
    DASSERT_REPORT(m_pCtx != nullptr);
    if (m_pCtx == nullptr)
        return;
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.bStarted = 0;
    c.bVideoOnly = uint8_t(videoOnly != 0);
    c.bSecondAudio = 0;
    c.bStillPicture = 0;
    c.bPeriodicFlush = 0;
    c.bNewCellRequest = c.bNewCellNext = c.bNewCell = 0;
    c.nVideoCoding = 85;
    c.nVideoStdBufSize = 229376;
    c.nGopM = 3;
    c.nGopN = 15;
    c.nVideoNavFrame = 0;
    // Must be set before ResetContext, which reads it: with mode 3 the first reset raises no
    // new-cell request.
    c.nMuxMode = 3;
    c.nSegmentPacks = 6144;
    c.nSectorBase = 0;
    c.nGopsPerVobu = 1;
    c.nFlushPeriod = 360;
    for (int s = 0; s < 2; ++s) {
        c.nAudioType[s] = 21;
        c.nAudioBitRate[s] = 256000;
        c.nAudioStdBufSize[s] = 4096;
    }
    void* uncached = nullptr;
    uint32_t physical = 0;
    // Holds one pack and is seen through two pointers, the returned one and the uncached one. On
    // failure construction goes on with a null pPackBuf, which Pause checks.
    c.pPackBuf = static_cast<BYTE*>(pli_allocContinuousMemory("", kPackBuffer, &uncached, &physical));
    c.pPackBufUncached = static_cast<BYTE*>(uncached);
    DASSERT_REPORT(c.pPackBuf != nullptr);
    ResetContext();
    m_targetState = kRecordingActive;
}

CDVDProgMuxFilter::~CDVDProgMuxFilter()
{
    // The buffer's only pointer lies in the context, so it is freed before the context is deleted.
    if (m_pCtx != nullptr && m_pCtx->pPackBuf != nullptr)
        pli_freeContinuousMemory("", m_pCtx->pPackBuf);
    delete m_pCtx;
    delete m_pVideoInPin;
    delete m_pMainAudioInPin;
    delete m_pSecondAudioInPin;
    delete m_pDataOutPin;
    delete m_pInfoOutPin;
    delete m_pVideoAllocator;
    delete m_pMainAudioAllocator;
    delete m_pSecondAudioAllocator;
}

// Needs a context and, past construction, m_muxLock held by the caller. It clears the progress of
// a recording but keeps its settings: bStarted, the mux mode, the segment length, the sector base
// and the flush period all survive.
void CDVDProgMuxFilter::ResetContext()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.bNeedStart = 1;
    c.bSynced = 0;
    c.bMuxReady = c.bVideoSeen = c.bAudioSeen = c.bVideoEnd = c.bAudioEnd = 0;
    c.bFirstVobu = 1;
    c.nVobuFields = c.nRefPicCount = c.nTick = 0;
    c.nInfoCount[0] = c.nInfoCount[1] = 0;
    c.bHoldB = 0;
    c.bSkipSplice = 1;
    c.bDataEosSent = c.bSegmentEnd = c.bMakerPackWritten = 0;
    if (c.nMuxMode != 3)
        c.bNewCellRequest = 1;

    c.nVideoDecode = 1;
    c.nVideoMux = 0;
    c.nVideoWrite = 1;
    c.nTvSystem = kTvSystem525;
    c.nVobId = 0;
    // 3003 ticks of the 90 kHz clock are one frame at 30000/1001 frames per second, matching the
    // 525-line default above.
    c.nFrameTicks = 3003;
    c.nTimeUnitFields = 600;
    c.nVobuNumber = 1;
    c.nUnitFirstVobu = 1;

    c.nStreamFlags = 0;
    c.nVideoBufFill = 0;
    c.nVobuPacks = c.nVobuStartPack = c.nFieldCount = 0;
    c.nVobuStartPtm = c.nVobuEndPtm = c.nPrevVobuStartPtm = c.nCellStartPtm = c.nCellEndPtm = 0;
    c.nPrevVobuPacks = c.nLastVideoPack = c.nFieldsBeforeVobu = c.nNavPackCount = c.nNextVobuStartPack = 0;
    c.nVobuFirstScr = c.nVobuLastScr = c.nTimeUnitIndex = c.nUnitStartPack = c.nUnitTimeOffset = 0;
    c.nVobusSinceEnd = c.nEndScr = c.nEndScrExt = c.nCellDuration = 0;
    c.nScrHigh = c.nScr = c.nScrExt = c.nPrevScr = 0;
    c.nStartTime = c.nStartTimeHigh = 0;
    c.nAudioStartTimeHigh[0] = c.nAudioStartTimeHigh[1] = 0;
    c.nRebasedTicks = 0;
    memset(c.nRefEndPack, 0, sizeof c.nRefEndPack);
    c.nPausePts = 0;
    c.nPauseDtsLow = 0;
    c.nResumePts = 0;
    c.nPtsShift = c.nPrevPtsShift = 0;
    c.nHoldPts = 0;
    c.nBitByte = c.nBitOffset = 0;
    c.nPackTicks = c.nPackTicksExt = 0;
    c.nInfoFill[0] = c.nInfoFill[1] = 0;
    c.nFirstVobuPtm = 0;
    for (int s = 0; s < 2; ++s) {
        c.nAudioDecode[s] = c.nAudioMux[s] = c.nAudioWrite[s] = 0;
        c.nAudioBufFill[s] = c.nLpcmFrameNo[s] = c.nAudioPtsOffset[s] = c.nAudioStartTime[s] = 0;
        c.nAudioResumeState[s] = 0;
        c.nAudioFirstAccess[s] = 0;
    }

    // The ring bounds are cleared as well, so they must be filled in again before RingAdvance or
    // RingDistance can wrap correctly.
    memset(c.inRing, 0, sizeof c.inRing);
    memset(c.pReadDue, 0, sizeof c.pReadDue);
    memset(c.nReadDueTicket, 0, sizeof c.nReadDueTicket);
    // A sample still in a slot goes back to its allocator.
    for (CMediaSampleRef& slot : c.pOutSample)
        slot.reset();
    c.nOutFetched = c.nOutDelivered = c.nOutCurrent = c.nOutFilled = 0;
    c.pOutWrite = nullptr;
    memset(c.outSampleNavCount, 0, sizeof c.outSampleNavCount);
    c.nVobuHistoryWrite = c.nVobuHistoryFinish = 0;
    c.nCopyTicket = 0;
    memset(c.nAudioSyncA, 0, sizeof c.nAudioSyncA);
    memset(c.nAudioSyncAPrev, 0, sizeof c.nAudioSyncAPrev);
    c.nCellStartFields = c.nPrevCellStartFields = c.nCellStartSector = c.nEarlierFields = 0;
    memset(c.segmentEnd, 0, sizeof c.segmentEnd);
    memset(c.segmentFirst, 0, sizeof c.segmentFirst);
    memset(c.segmentVobus, 0, sizeof c.segmentVobus);
    c.nSegmentWriteSlot = c.nSegmentFinishSlot = c.nSegmentFinished = 0;
    c.nVobuAspect = c.nAspectSent = 0;
}

// ---- graph states ---------------------------------------------------------------------------

bool CDVDProgMuxFilter::IsPinConnected(CBasePin* pin) { return pin->ConnectedPins(nullptr, nullptr) == S_OK; }

// Releasing the rings takes a call on a filter that is already stopped. The call that stops a
// paused or running filter only changes the state, which also ends the waits of the mux core.
HRESULT CDVDProgMuxFilter::Stop()
{
    if (m_state.load() == FILTER_STOPPED) {
        if (m_pVideoAllocator != nullptr)
            m_pVideoAllocator->Decommit(false);
        if (m_pMainAudioAllocator != nullptr)
            m_pMainAudioAllocator->Decommit(false);
    }
    m_state = FILTER_STOPPED;
    return S_OK;
}

// Only FILTER_FLOW_RUN prepares the inputs; any other reason just marks the filter paused. A
// refusal leaves the state as it was. If the audio pin is the one not connected, the video ring is
// already committed by then, and a Stop in the stopped state decommits it.
HRESULT CDVDProgMuxFilter::Pause(FILTER_STATE reason)
{
    if (reason != FILTER_FLOW_RUN) {
        m_state = FILTER_PAUSED;
        return S_OK;
    }
    // A filter already prepared is left alone, so its rings are not committed a second time and a
    // running one does not fall back to paused.
    FILTER_STATE state = m_state.load();
    if (state == FILTER_PAUSED || state == FILTER_RUNNING)
        return S_OK;
    DASSERT(m_pVideoInPin != nullptr && m_pDataOutPin != nullptr && m_pInfoOutPin != nullptr);
    // Without its context, its pack buffer or a connected data output
    // (which fixes the pack size and mux rate the start divides by) the
    // muxer cannot run.
    if (m_pCtx == nullptr || m_pCtx->pPackBuf == nullptr || !m_pDataOutPin->IsConnected())
        return S_FALSE;
    DASSERT(m_pVideoAllocator != nullptr);
    if (!IsPinConnected(m_pVideoInPin))
        return S_FALSE;
    m_pVideoAllocator->Commit();
    // The handles are indexed by input number, not by pin order: video is 2 and main audio is 0.
    m_pVideoAllocator->GetReadPointerHandle(&m_pReadHandle[MUX_INPUT_VIDEO], m_pVideoInPin);
    if (m_pCtx->bVideoOnly != 0) {
        m_state = FILTER_PAUSED;
        return S_OK;
    }
    DASSERT(m_pMainAudioAllocator != nullptr);
    if (!IsPinConnected(m_pMainAudioInPin))
        return S_FALSE;
    m_pMainAudioAllocator->Commit();
    m_pMainAudioAllocator->GetReadPointerHandle(&m_pReadHandle[MUX_INPUT_MAIN_AUDIO], m_pMainAudioInPin);
    m_state = FILTER_PAUSED;
    return S_OK;
}

HRESULT CDVDProgMuxFilter::Run()
{
    // A stopped filter is refused because the rings are committed in Pause, not here.
    FILTER_STATE state = m_state.load();
    if (state == FILTER_PAUSED || state == FILTER_RUNNING) {
        m_state = FILTER_RUNNING;
        return S_OK;
    }
    return S_FALSE;
}

// ---- the record flow's polls ----------------------------------------------------------------

void CDVDProgMuxFilter::ProcessMux()
{
    // MuxStep leaves the locking to its caller. Its result is dropped, so the poll does not learn
    // whether the step wrote anything.
    COsalMutexGuard guard(&m_muxLock);
    MuxStep();
}

int CDVDProgMuxFilter::IsMuxIdle() { return m_pCtx->bMuxReady == 0 ? 1 : 0; }

// S_OK means more than n fetched samples lie ahead of the current slot, or that the mux has not
// started and there is nothing to count.
HRESULT CDVDProgMuxFilter::CheckOutputSpace(int n)
{
    // The fetch moves the output ring's indexes that the mux core moves too.
    COsalMutexGuard guard(&m_muxLock);
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (c.bStarted == 0)
        return S_OK;
    // Adding the ring size first keeps the unsigned difference from going below zero: with
    // nOutFetched 5 and nOutCurrent 638 it gives (5 + 640 - 638) % 640 = 7. Equal indexes count as
    // 0 ahead.
    auto ahead = [&c] { return (c.nOutFetched + MUX_OUT_SLOTS - c.nOutCurrent) % MUX_OUT_SLOTS; };
    // The comparison is strict: with 7 slots ahead, n = 6 passes and n = 7 goes on to a fetch,
    // after which the count is taken once more.
    if (uint32_t(n) < ahead())
        return S_OK;
    FetchOutputSamples();
    return uint32_t(n) < ahead() ? S_OK : S_FALSE;
}

// ---- control calls --------------------------------------------------------------------------

HRESULT CDVDProgMuxFilter::GetRecordTime(uint64_t time, uint32_t* seconds, uint32_t* frame)
{
    // On failure neither output is written.
    if (seconds == nullptr || frame == nullptr || m_pCtx->bStarted == 0)
        return E_FAIL;
    // Example with the other terms at 0: an origin of 8589844592, which is 90000 ticks before the
    // wrap, and a time of 90000 give 180000 ticks, or 2 seconds.
    const DVDMUX_CONTEXT& c = *m_pCtx;
    // On the stamps' 33-bit time line: the clock's time stamp and the
    // recording's origin may lie on either side of a wrap. The clock's
    // rebases at 13 h leave the recording's origin where it was.
    uint64_t elapsed =
        mpeg_time(time - StartTime(MUX_INPUT_VIDEO) + c.nRebasedTicks - c.nPtsShift - c.nFirstVobuPtm);
    *seconds = uint32_t(elapsed / 90000);
    // The frame number comes from the whole elapsed time, not from the rest within the second. At
    // 270000 ticks the seconds are 3; the 525-line case gives 270000 / 3003 = 89 and frame 29, the
    // other gives 75 and frame 0.
    if (c.nTvSystem == kTvSystem525)
        *frame = uint32_t((elapsed / 3003) % 30);
    else
        *frame = uint32_t((elapsed / 3600) % 25);
    return S_OK;
}

HRESULT CDVDProgMuxFilter::SetStartSector(int sector)
{
    // The base can move only while nVobuStartPack is 0, as it is after a reset; later calls leave
    // the old base in place.
    if (m_pCtx->nVobuStartPack != 0)
        return S_FALSE;
    m_pCtx->nSectorBase = uint32_t(sector);
    return S_OK;
}

HRESULT CDVDProgMuxFilter::SetSegmentPacks(int n)
{
    // Unlike the start sector, this depends on the graph state: a paused filter refuses it too.
    if (m_state.load() != FILTER_STOPPED)
        return S_FALSE;
    m_pCtx->nSegmentPacks = uint32_t(n);
    return S_OK;
}

HRESULT CDVDProgMuxFilter::SetPeriodicFlush(bool enable, int period)
{
    m_pCtx->bPeriodicFlush = uint8_t(enable);
    m_pCtx->nFlushPeriod = uint32_t(period);
    return S_OK;
}

// The first two arguments are ignored. The cell and chapter flags are stored before the layer jump
// is checked, so they stay set even when the call returns S_FALSE.
HRESULT CDVDProgMuxFilter::SetChapterControl(int, int, int nextCell, bool chapterClosed, int layerJumpAddr)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    c.bNewCellRequest = uint8_t(nextCell);
    if (c.nMuxMode == 3)
        c.bChapterMark = 1;
    c.bChapterClosed = uint8_t(chapterClosed);
    if (layerJumpAddr == 0)
        return S_OK;
    // A nonzero address asks for a layer jump, which is accepted only together with a closed
    // chapter; address 0 has already returned as no jump.
    if (!chapterClosed) {
        printf("Can not Start New layer without chapter closed!!!!\n");
        return S_FALSE;
    }
    c.bLayerJump = 1;
    c.nLayerJumpAddr = uint32_t(layerJumpAddr);
    return S_OK;
}

// Looks at the recording mark, not at m_state: a recording can count as ended while the filter
// still runs, and a newly built filter counts as active before its first Run.
HRESULT CDVDProgMuxFilter::IsRecordingEnded() { return m_targetState.load() == FILTER_STOPPED ? S_OK : S_FALSE; }
