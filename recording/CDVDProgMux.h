// The recording graph's multiplexer: the coded video and audio of the
// encoders come in through three input pins and leave as an MPEG-2 program
// stream of 2048-byte packs through the data output, with records about
// what was written (start, VOBUs, cells, time map, end) through the info
// output. The whole mux state is one context record allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CMediaSample.h"
#include "filters/CMemListAllocator.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"

class CDVDProgMuxFilter;

// ---- pins ----------------------------------------------------------------------------------

class CDVDProgramMuxInputPin : public CBaseInputPin {
public:
    explicit CDVDProgramMuxInputPin(const char* name);
    ~CDVDProgramMuxInputPin() override;

    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    // An encoder's frame, where it lies in the ring of this pin's
    // allocator: nothing changes hands. The muxer queues the frame in place
    // and gives its room back through the ring's read pointer once the
    // frame is packed.
    HRESULT Receive(BYTE* data, long length) override;
    HRESULT ReceiveNotify() override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    using CBaseInputPin::PrivateInfo;
    using CBaseInputPin::Receive;

    int InputIndex() const { return m_nInputIndex; }

private:
    CDVDProgMuxFilter* Mux();

    IReadPointerHandle* m_pPinReadHandle;
    ulDArray<CMediaType*> m_mediaTypes;
    int m_nInputIndex;
};

class CDVDProgramMuxDataOutputPin : public CBaseOutputPin {
public:
    explicit CDVDProgramMuxDataOutputPin(const char* name);
    ~CDVDProgramMuxDataOutputPin() override;

    HRESULT Connect(IPin* receivePin, const MEDIA_TYPE* mt) override;
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    // Takes the caller's reference and always gives it back here, after
    // the receivers had the sample or at a stopped one: unlike
    // CBaseOutputPin::Deliver, the caller never keeps it, since the muxer
    // moves on past the sample's slot either way.
    HRESULT Deliver(IMediaSample* sample) override;
    using CBaseOutputPin::Deliver;

private:
    ulDArray<CMediaType*> m_mediaTypes;
};

class CDVDProgramMuxInfoOutputPin : public CBaseOutputPin {
public:
    explicit CDVDProgramMuxInfoOutputPin(const char* name);

    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT SetAllocator(IMemAllocator* allocator) override;
    HRESULT DeliverPrivateInfo(BYTE* data, int length) override;
    using CBaseOutputPin::DeliverPrivateInfo;
};

// ---- records to the authoring filter (processor byte order) --------------------------------

enum : uint32_t {
    MUX_INFO_START = 0,
    MUX_INFO_VOBU = 1,
    MUX_INFO_CELL = 2,
    MUX_INFO_END = 3,
    MUX_INFO_VOBU_MAP = 4,
    MUX_INFO_TIME = 5,
    // A record of this system's own: the aspect code of the sequence header
    // that opens the VOBUs from the next VOBU record on.
    MUX_INFO_ASPECT = 6,
};

struct MUX_PRIVATEINFO_START {
    uint32_t type;
    uint32_t videoCoding;
    uint32_t videoSource;
    uint32_t tvSystem;
    uint32_t horizontalRes;
    uint32_t rateControl;
    uint32_t videoBitRate;
    uint32_t audioType;
    uint32_t audioBitRate;
    uint32_t audioSamplingRate;
    uint32_t reserved40;
    uint8_t gopM;
    uint8_t gopN;
    uint8_t gopsPerVobu;
    uint8_t reserved47;
};
static_assert(sizeof(MUX_PRIVATEINFO_START) == 48, "start record");
static_assert(offsetof(MUX_PRIVATEINFO_START, audioType) == 28, "start record layout");
static_assert(offsetof(MUX_PRIVATEINFO_START, gopM) == 44, "start record layout");

struct MUX_PRIVATEINFO_VOBU {
    uint32_t type;
    uint32_t vobuNumber;
    uint32_t refEndPack[3];
    uint32_t audioFirst[2];
    uint32_t audioSecond[2];
    uint32_t vobuFields;
    uint32_t vobuPacks;
    uint32_t vobuStartPtm;
    uint32_t vobuEndPtm;
    uint32_t vobuFirstScr;
    uint32_t vobuLastScr;
    uint8_t extra;
    uint8_t newCell;
    uint8_t reserved62;
    uint8_t vobuFlag;
    uint32_t pNavPackOut;  // board address of the navigation pack's non-cached view
    uint32_t reserved68;
};
static_assert(sizeof(MUX_PRIVATEINFO_VOBU) == 72, "VOBU record");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, refEndPack) == 8, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, audioFirst) == 20, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, vobuFields) == 36, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, vobuLastScr) == 56, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, extra) == 60, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, vobuFlag) == 63, "VOBU record layout");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU, pNavPackOut) == 64, "VOBU record layout");

struct MUX_PRIVATEINFO_CELL {
    uint32_t type;
    uint32_t cellNumber;
    uint32_t cellFields;
    uint32_t firstSector;
    uint32_t reserved16;
    uint32_t lastVobuSector;
    uint32_t lastSector;
    uint8_t chapterClosed;
    uint8_t layerJump;
    uint8_t reserved30;
    uint8_t endsRecording;
    uint8_t unused[1028];  // record space the muxer does not write
};
static_assert(sizeof(MUX_PRIVATEINFO_CELL) == 1060, "cell record");
static_assert(offsetof(MUX_PRIVATEINFO_CELL, lastSector) == 24, "cell record layout");
static_assert(offsetof(MUX_PRIVATEINFO_CELL, chapterClosed) == 28, "cell record layout");
static_assert(offsetof(MUX_PRIVATEINFO_CELL, endsRecording) == 31, "cell record layout");

struct MUX_PRIVATEINFO_END {
    uint32_t type;
    uint32_t cellStartPtm;
    uint32_t cellEndPtm;
    uint32_t vobId;
    uint32_t vobusSinceEnd;
    uint8_t chapterClosed;
    uint8_t videoDone;
    uint8_t reserved22[2];
};
static_assert(sizeof(MUX_PRIVATEINFO_END) == 24, "end record");
static_assert(offsetof(MUX_PRIVATEINFO_END, chapterClosed) == 20, "end record layout");

struct MUX_PRIVATEINFO_VOBU_MAP {
    uint32_t type;
    uint32_t unitIndex;
    uint32_t entryCount;
    uint32_t timeOffset;
    uint32_t packsBefore;
    uint32_t entries[25];
};
static_assert(sizeof(MUX_PRIVATEINFO_VOBU_MAP) == 120, "VOBU map record");
static_assert(offsetof(MUX_PRIVATEINFO_VOBU_MAP, entries) == 20, "VOBU map record layout");

struct MUX_PRIVATEINFO_TIME {
    uint32_t type;
    uint32_t cellStartPtm;
    uint32_t cellEndPtm;
    uint32_t lastScr;
    uint32_t lastScrExt;
};
static_assert(sizeof(MUX_PRIVATEINFO_TIME) == 20, "time record");

struct MUX_PRIVATEINFO_ASPECT {
    uint32_t type;
    uint32_t aspectCode;  // aspect_ratio_information, 1 to 15
};
static_assert(sizeof(MUX_PRIVATEINFO_ASPECT) == 8, "aspect record");
static_assert(offsetof(MUX_PRIVATEINFO_ASPECT, aspectCode) == 4, "aspect record layout");

// ---- the mux state ---------------------------------------------------------------------------

struct MUX_VIDEO_FRAME {
    uint32_t pictureNumber;
    uint32_t ptsHigh;
    uint32_t ptsLow;
    uint32_t dtsHigh;
    uint32_t dtsLow;
    uint32_t vbiWord;
    uint32_t size;
    BYTE* pData;
    uint8_t pictureType;  // 1 I, 2 P, 3 B
    uint8_t fields;
    uint8_t refFlag;
    uint8_t extra;
    uint8_t aspect;  // aspect code of the sequence header the data opens with, 0 none
};

struct MUX_AUDIO_FRAME {
    uint32_t unused;
    uint32_t size;
    BYTE* pData;
    uint32_t ptsHigh;
    uint32_t ptsLow;  // less nAudioPtsOffset
    uint32_t valid;
};

struct MUX_INPUT_RING {
    BYTE* pWrite;
    BYTE* pRead;
    BYTE* pBegin;
    BYTE* pEnd;
    long available;
};

// Bytes of an input ring from `from` to `to`, across its end.
inline uint32_t RingDistance(const MUX_INPUT_RING& in, const BYTE* from, const BYTE* to)
{
    const long d = long(to - from);
    return uint32_t(d < 0 ? d + long(in.pEnd - in.pBegin) : d);
}

// `p` moved on by `n` bytes of an input ring, across its end.
inline BYTE* RingAdvance(const MUX_INPUT_RING& in, BYTE* p, uint32_t n)
{
    p += n;
    if (p >= in.pEnd)
        p -= in.pEnd - in.pBegin;
    return p;
}

// Input indexes of the pins.
enum : int { MUX_INPUT_MAIN_AUDIO = 0, MUX_INPUT_SECOND_AUDIO = 1, MUX_INPUT_VIDEO = 2 };

// Bits of nInfoFlags.
enum : uint32_t {
    MUX_INFO_DUE_VOBU = 0x01,
    MUX_INFO_DUE_VOBU_MAP = 0x02,
    MUX_INFO_DUE_TIME = 0x04,
    MUX_INFO_DUE_EOS = 0x08,
    MUX_INFO_DUE_START = 0x10,
    MUX_INFO_DUE_CELL = 0x20,
    MUX_INFO_DUE_END = 0x40,
};

// Bits of nStreamFlags.
enum : uint32_t {
    MUX_SF_NEXT_OPENS_VOBU = 0x01,   // the current VOBU is to end
    MUX_SF_CLOSING = 0x02,           // the VOBU is being closed: the next audio pack closes it
    MUX_SF_OPENS_VOBU = 0x04,        // the next video pack is the first of a VOBU
    MUX_SF_AUDIO_OPENS_VOBU = 0x08,  // the next main-audio pack is the first of a VOBU
    MUX_SF_VOBU_SCR = 0x20,          // a new VOBU starts with the next pack
    MUX_SF_LAST_PACK = 0x40,         // end of stream (the closing NAV pack carries it too)
    MUX_SF_STILL_NAV = 0x80,         // still picture: the navigation pack is due
    MUX_SF_STILL_VIDEO_DONE = 0x200, // still picture: all video has been packed
    MUX_SF_SUBPIC_FIRST = 0x400,     // the next subpicture pack is the first
};

// Bits of the pack choice of one step.
enum : uint32_t {
    MUX_PACK_RDI = 0x01,
    MUX_PACK_NAV = 0x02,
    MUX_PACK_VIDEO = 0x04,
    MUX_PACK_AUDIO = 0x08,
    MUX_PACK_TAGGED_PADDING = 0x20,
    MUX_PACK_NONE = 0x80,
    MUX_PACK_MAKER = 0x200,
};

// The still picture given to MuxStillPicture.
struct MUX_STILL_BUTTON {
    uint8_t up, down, left, right;
    uint32_t xStart, xEnd, yStart, yEnd;
    uint32_t command[2];
    uint8_t autoAction;
    uint8_t colour;
    uint8_t unused[34];
};
static_assert(sizeof(MUX_STILL_BUTTON) == 64, "still button record");

struct MUX_STILL_PICTURE {
    uint32_t highlightStart;
    uint32_t highlightDuration;  // all ones: until the end
    uint8_t buttonMode;
    uint8_t buttonCount;
    uint8_t seriesNumber;  // position of the still in its series, from 1
    uint8_t reserved;
    uint32_t colours[3][2];  // selection and action colour and contrast
    MUX_STILL_BUTTON buttons[36];
    uint32_t subpictureSize;
    BYTE* subpictureData;
    uint32_t pictureSize;
    BYTE* pictureData;
    FILE* outputFile;
};

constexpr int MUX_VIDEO_RING = 250;
constexpr int MUX_AUDIO_RING = 1000;
constexpr int MUX_OUT_SLOTS = 640;
constexpr int MUX_VOBU_HISTORY = 520;

struct DVDMUX_CONTEXT {
    // 1. flags and small parameters
    uint8_t bStarted, bNeedStart, bMuxReady, bSynced, bVideoSeen, bAudioSeen, bVideoOnly, bSecondAudio;
    uint8_t bFirstVobu, bSegmentBoundary, bChapterMark, bChapterClosed, bLayerJump;
    uint8_t bNewCellRequest, bNewCellNext, bNewCell, bVideoEnd, bAudioEnd;
    uint8_t nPesHeaderLen, nPackHeaderLen, nVobuFields, nGopM, nGopN, bMpeg2, nRefPicCount, nGopsPerVobu;
    uint8_t nInfoCount[2];
    uint8_t bStillPicture, bPeriodicFlush, nTick;
    uint8_t bHoldB, bSkipSplice;
    uint8_t bMakerPack, bDataEosSent, bSegmentEnd, bMakerPackWritten;

    // 2. private-info queues
    uint8_t infoQueue0[10240];
    uint8_t infoQueue1[2048];
    uint32_t nInfoFill[2];

    // 3. counters, modes and time bases
    uint32_t nVideoDecode, nVideoMux, nVideoWrite, nVideoNavFrame;
    uint32_t nMuxMode, nInfoFlags, nStreamFlags;
    uint32_t nVideoStdBufSize, nVideoStdInitFullness, nVideoBufFill;
    uint32_t nVideoCoding, nVideoSource, nTvSystem, nHorizontalRes, nRateControl, nVideoBitRate;
    uint32_t nAudioType[2], nAudioDecode[2], nAudioMux[2], nAudioWrite[2], nAudioStdBufSize[2];
    uint32_t nAudioBufFill[2], nLpcmFrameNo[2], nAudioPtsOffset[2], nAudioStartTime[2];
    uint32_t nVobuPacks, nVobuStartPack, nFieldCount;
    uint32_t nScrHigh, nScr, nScrExt;
    uint32_t nPackSize;
    uint32_t nStartTime, nStartTimeHigh;
    uint32_t nAudioStartTimeHigh[2];  // bit 32 of nAudioStartTime
    // Ticks the clock rebases after the first VOBU moved the time origin on
    // (about 13 h each), which the record time counts back in.
    uint64_t nRebasedTicks;
    uint32_t nFrameTicks;
    uint32_t nRefEndPack[3];
    uint32_t pNavPackOut;
    uint32_t nVobuStartPtm, nVobuEndPtm, nPrevVobuStartPtm, nCellStartPtm, nCellEndPtm;
    uint32_t nPrevScr, nTimeUnitFields, nVobuNumber, nSegmentPackCount, nSegmentPacks;
    uint32_t nMuxRate, nLayerJumpAddr, nBitByte, nBitOffset, nPackTicks, nPackTicksExt;
    uint32_t nFirstVobuPtm, nFlushPeriod, nSectorBase;
    const void* pStillRecord;
    uint32_t nVobId, nStillPacks, nSubpicLeft;
    BYTE* nSubpicData;
    IMemListAllocator* pOutAllocator;
    BYTE* pPackBuf;
    BYTE* pPackBufUncached;
    uint32_t nAudioSamplingRate[2], nAudioBitRate[2], nAudioMode[2];
    uint32_t nAudioFirstAccess[2];

    // timing, buffer models and time map
    uint32_t nPrevVobuPacks, nLastVideoPack, nFieldsBeforeVobu, nNavPackCount, nNextVobuStartPack;
    uint32_t nVobuFirstScr, nVobuLastScr, nTimeUnitIndex, nUnitFirstVobu, nUnitStartPack;
    uint32_t nUnitTimeOffset, nVobusSinceEnd, nEndScr, nEndScrExt, nCellDuration;

    // pause splice
    uint64_t nPausePts;
    uint32_t nPauseDtsLow;
    uint64_t nResumePts;
    uint32_t nPtsShift, nPrevPtsShift;
    uint64_t nHoldPts;
    uint32_t nAudioResumeState[2];

    // main step, VOBU closing and segments
    uint64_t nCopyTicket;
    // The room of each input ring goes back to its encoder (the read
    // pointer it may write up to) only once the engine has copied the
    // payload out of it: the read pointer due (null when none is) and the
    // engine counter of the last copy that reads before it (0: no copy).
    BYTE* pReadDue[3];
    uint64_t nReadDueTicket[3];
    uint32_t nAudioSyncA[2], nAudioSyncAPrev[2];
    uint32_t nCellStartFields, nPrevCellStartFields, nCellStartSector, nEarlierFields;
    uint32_t segmentEnd[4][4], segmentFirst[4], segmentVobus[4];
    uint32_t nSegmentWriteSlot, nSegmentFinishSlot, nSegmentFinished;
    // Aspect codes: of the current VOBU's first picture, and the last one
    // announced to the authoring filter (0 none yet).
    uint8_t nVobuAspect, nAspectSent;

    // 4.-6. frame rings and input rings
    MUX_AUDIO_FRAME audioRing[2][MUX_AUDIO_RING];
    MUX_VIDEO_FRAME videoRing[MUX_VIDEO_RING];
    MUX_INPUT_RING inRing[3];

    // 7. output sample ring
    // Each slot from nOutDelivered up to nOutFetched holds one reference of
    // a sample GetBuffer lent; HandOver takes it out of its slot (to the
    // data output pin, or given back), ReleaseFetchedSamples gives back
    // those not handed over; both leave the slot empty. A slot gives its
    // sample back itself when the context is reset or deleted.
    CMediaSampleRef pOutSample[MUX_OUT_SLOTS];
    BYTE* pOutWrite;
    uint32_t nOutFetched, nOutDelivered, nOutCurrent, nOutFilled;
    uint8_t outSampleNavCount[MUX_OUT_SLOTS];

    // 8. time-unit tables and VOBU history
    uint32_t vobuEntries[30];
    uint32_t unitSummary[5];
    uint32_t vobuHistory[MUX_VOBU_HISTORY][17];
    uint32_t nVobuHistoryWrite, nVobuHistoryFinish;
    uint32_t vobuSampleIndex[MUX_VOBU_HISTORY];

    // 9. RDI maker information
    uint8_t makerInfo[32];
};

// ---- the filter ------------------------------------------------------------------------------

class CBaseMuxFilter : public CBaseFilter {
public:
    HRESULT Stop() override { return CBaseFilter::Stop(); }
    HRESULT Pause(FILTER_STATE requester) override { return CBaseFilter::Pause(requester); }
    HRESULT Run() override { return CBaseFilter::Run(); }
    virtual void ProcessMux() = 0;
    virtual int IsMuxIdle() = 0;
    virtual HRESULT CheckOutputSpace(int n) = 0;
};

class CDVDProgMuxFilter : public CBaseMuxFilter {
public:
    CDVDProgMuxFilter(int videoOnly, int type);
    ~CDVDProgMuxFilter() override;

    HRESULT Stop() override;
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;
    void ProcessMux() override;
    int IsMuxIdle() override;
    HRESULT CheckOutputSpace(int n) override;

    HRESULT GetRecordTime(uint64_t time, uint32_t* seconds, uint32_t* frame);
    HRESULT SetStartSector(int sector);
    HRESULT SetSegmentPacks(int n);
    HRESULT SetPeriodicFlush(bool enable, int period);
    HRESULT SetChapterControl(int, int, int nextCell, bool chapterClosed, int layerJumpAddr);
    HRESULT IsRecordingEnded();

    // ---- the mux core; callers hold m_muxLock ----
    void ResetContext();
    // Messages of the encoders: 0 taken, 1 refused.
    int ParseInputMessage(const BYTE* message, int length, int input);
    void SpliceAfterPause();
    void AudioEndOfStream();
    // Data of the encoders and the video's end.
    void QueueInput(BYTE* data, long size, int input);
    // The aspect code of the sequence header ahead of a picture's header in
    // `size` bytes of `ring` from `data`; 0 when there is none.
    static uint8_t SequenceAspect(const BYTE* data, uint32_t size, const MUX_INPUT_RING& ring);
    void VideoEndOfStream();
    // The main step and the packs it writes.
    HRESULT MuxStep();
    void MuxPacks();
    uint32_t ChooseNextPacks();
    uint32_t WriteAudioPack(int stream);
    uint32_t WriteVideoPack();
    void WriteStillVobu();
    void DeliverOutput();
    void CopyToOutput(BYTE* destination, BYTE* source, uint32_t length);
    HRESULT MuxStillPicture(const MUX_STILL_PICTURE* record);

    // Navigation packs and the private packs.
    void WriteNavPack();
    void WriteRdiPack();
    void WriteTaggedPadding();
    void FinishNavPack();
    void PatchNavPack();
    void BuildVobuSearchInfo(BYTE* navPack, uint32_t mode);
    uint32_t WriteSubpicturePack();
    void WriteMakerPack();
    static uint32_t VbiTvSystem(uint32_t word);

    // VOBU closing, the private-info records and the layer jump.
    void CheckVobuEnd();
    void StartVobu();
    void QueueInfoRecords();
    HRESULT FlushInfoQueue(int queue);
    void FinishPendingNavPacks();

    // Start, timing and buffer models.
    void StartMux();
    int FindSyncStart();
    static int CompareTime(uint32_t a, uint32_t b);
    // The 33-bit stamps the context keeps as a high and a low word: the SCR
    // (nScrHigh, nScr), and the time origin of an input (the video's
    // nStartTime, an audio stream's nAudioStartTime).
    uint64_t Scr() const;
    void SetScr(uint64_t scr);
    uint64_t StartTime(int input) const;
    void SetStartTime(int input, uint64_t start);
    // A frame's stamp from the recording's start (the stamp less the
    // input's time origin), as the pack headers and PES headers carry it.
    uint64_t MuxTime(int input, uint32_t high, uint32_t low) const;
    void RetireAudio(int stream);
    void RetireVideo();
    int IsVideoBufferFull();
    void JumpScr();
    void AdvanceScr();
    uint32_t PlanVideoPack(uint32_t* ptsDts, uint32_t* tsBytes, uint32_t* stuffing, uint32_t* padding);
    void RecordRefPicture(int type, bool atLastVideoPack);
    // Bytes the P-STD extension takes in the PES header of the next video
    // pack (3 or 0); `ahead` also counts a VOBU that opens after the
    // closing packs still due.
    uint32_t VideoExtensionBytes(bool ahead) const;
    void AccountPack();

    // Headers and the output sample ring.
    int PutBits(BYTE* buf, uint32_t value, int n);
    void ResetBitWriter();
    int WritePackHeader(BYTE* buf, uint64_t scr, uint32_t scrExtFrac);
    int WriteSystemHeader(BYTE* buf, int streams);
    int WritePesHeader(BYTE* buf, uint32_t ptsDts, uint32_t tsBytes, uint32_t stuffing, uint32_t ext,
                       uint32_t before, uint32_t frame, uint8_t streamId, int stream);
    static void WritePaddingPacket(BYTE* buf, uint32_t length);
    void FetchOutputSamples();
    void CommitPack();
    void FlushOutputSample();
    static long RingAvailable(MUX_INPUT_RING* d);

    // For the pins and the tests.
    DVDMUX_CONTEXT* Context() { return m_pCtx; }
    COsalMutex* MuxLock() { return &m_muxLock; }
    IReadPointerHandle*& ReadHandle(int input) { return m_pReadHandle[input]; }
    CMemRingAllocator* VideoAllocator() { return m_pVideoAllocator; }
    CMemRingAllocator* MainAudioAllocator() { return m_pMainAudioAllocator; }
    CDVDProgramMuxInputPin* VideoInPin() { return m_pVideoInPin; }
    CDVDProgramMuxInputPin* MainAudioInPin() { return m_pMainAudioInPin; }
    CDVDProgramMuxDataOutputPin* DataOutPin() { return m_pDataOutPin; }
    CDVDProgramMuxInfoOutputPin* InfoOutPin() { return m_pInfoOutPin; }
    // The recording-active mark (2 active, 0 ended).
    FILTER_STATE RecordingMark() const { return m_targetState.load(); }
    void SetRecordingMark(FILTER_STATE mark) { m_targetState = mark; }

    // The audio-frame length in 90 kHz ticks of an audio type.
    static uint32_t AudioFrameTicks(uint32_t audioType);

private:
    bool IsPinConnected(CBasePin* pin);
    void ReadyCheck(bool fromQueue);
    // A wait of the mux core ends when the filter is stopped or the record
    // flow driving it stops (it ends its thread before it stops the filter).
    bool StopsWaits() const;
    // Output samples: a fetched one follows the current one; fetching with
    // 500 ms retries until one does (false once a wait ends on a stop).
    bool NextSampleFetched();
    bool WaitForOutputSample(const char* retryLine);
    // The last memory-move copy, polled every 1 ms of board time: true once
    // it has landed (or none is due), when the room the copies read goes
    // back to the encoders; false on a stop, and after 100 ms, when the step
    // leaves the output to the next one.
    bool WaitForCopies();
    // Gives every fetched sample not handed over back to its allocator.
    void ReleaseFetchedSamples();
    // The room of `input`'s ring up to its read position goes back to the
    // encoder once the copies queued so far have landed (at once when they
    // have); GiveBackCopiedRoom hands on what is due and landed.
    void GiveBackRoom(int input);
    void GiveBackCopiedRoom(int input);
    // True while the engine may still make the copies of an abandoned still
    // picture (out of the video ring into its samples); once it has, the
    // samples go back to their allocator.
    bool CopiesAbandoned();
    // The fetched samples wait for the copies queued so far before they go
    // back; the slots are empty.
    void AbandonFetchedSamples();
    BYTE* OutNonCached(BYTE* p);
    void HandOver(uint32_t slot);
    // An audio pack of WriteAudioPack, in its steps: the header's fields
    // and the payload's size (false when a closing pack has nothing to
    // carry), the payload cut at the gaps of dropped frames, the time stamp
    // and the spare room settled, the payload copied out of the ring.
    struct AudioPack;
    bool PlanAudioPack(int stream, AudioPack& pack);
    void CutAudioPayload(int stream, AudioPack& pack);
    void SettleAudioRoom(int stream, AudioPack& pack);
    uint32_t CopyAudioPayload(int stream, const AudioPack& pack, BYTE* out, uint32_t at);
    // Navigation pack helpers.
    uint32_t CellElapsedTime() const;
    uint32_t RecordedSeconds() const;
    void RebaseClock(bool firstVobu);
    uint32_t OpenNavigationPack(bool closing);
    void OutputPackBuffer(bool held);
    static uint16_t DisplayFlags(uint32_t vbiWord);
    static void WriteHighlight(BYTE* hli, const MUX_STILL_PICTURE& record);
    MUX_PRIVATEINFO_VOBU HistoryEntry(uint32_t index) const;
    void JumpLayer();
    void QueueRecord(int queue, const void* record, uint32_t length);

    CDVDProgramMuxInputPin* m_pVideoInPin;
    CDVDProgramMuxInputPin* m_pMainAudioInPin;
    CDVDProgramMuxInputPin* m_pSecondAudioInPin;
    CDVDProgramMuxDataOutputPin* m_pDataOutPin;
    CDVDProgramMuxInfoOutputPin* m_pInfoOutPin;
    CMemRingAllocator* m_pVideoAllocator;
    CMemRingAllocator* m_pMainAudioAllocator;
    CMemRingAllocator* m_pSecondAudioAllocator;
    IReadPointerHandle* m_pReadHandle[3];
    COsalMutex m_muxLock;
    DVDMUX_CONTEXT* m_pCtx;
    // The engine has held copies past a step's wait (printed once).
    bool m_bCopiesLate = false;
    // The engine took no copy: the processor copies (printed once).
    bool m_bCopiesRefused = false;
    // The engine counter of the copies a still picture left to the engine
    // when it gave up its wait (0: none), and the samples they write into,
    // kept past the context's reset.
    uint64_t m_abandonedTicket = 0;
    std::vector<CMediaSampleRef> m_abandonedSamples;
};
