// The authoring filters at the end of a recording flow: the DVD-VR authoring
// filter ("VR Authoring") and the file authoring filter. Both take the DVD
// program muxer's packs and records and raise FE_RECORD_STOP, FE_RECORD_FULL
// and FE_RECORD_DISC_ERROR on their flow.
//
// CVRAuthoring writes the program stream into VR_MOVIE.VRO of a DVD-VR
// directory and grows the DVD-VR model VOBU by VOBU: one original program
// per recording, one movie VOB and cell per run of VOBUs, VOBU and time-map
// entries, the first entry point and the representative picture. Normal
// recording appends to the movie file; live pause writes a fixed ring of
// equal cells and drops the oldest when the ring is full. One model per
// directory is shared by the filters of a process.
#pragma once

#include <atomic>
#include <cstdint>

#include "dvdfile/dvr_ifo.h"
#include "dvdfile/dvr_ifo_access.h"
#include "dvdvr/authoring/CFileAuthoring.h"
#include "filters/CFilter.h"
#include "filters/CMemListAllocator.h"
#include "filters/CPin.h"
#include "filters/Include/UTIL/ulQueue.h"
#include "filters/Include/framework.h"
#include "platform/cthread.h"

class CRTR_VMGI;
class CVRAuthoring;

// Events of a live-pause recording besides the flow's own codes.
constexpr long FE_VR_LIVEPAUSE_CELL_DROPPED = 51;
constexpr long FE_VR_LIVEPAUSE_WRAPPED = 52;

// Bits of the recording flags.
constexpr uint32_t VR_REC_REP_PICT_PENDING = 1u << 30;
constexpr uint32_t VR_REC_EP_PENDING = 1u << 31;

// Queue sizes and limits of the filter.
constexpr int VR_INFO_RING_SLOTS = 50;
constexpr int VR_INFO_RECORD_SIZE = 128;
constexpr unsigned VR_SAMPLE_QUEUE_SIZE = 160;
constexpr size_t VR_PATH_SIZE = 4096;
constexpr uint32_t VR_MAX_VOBU_ALLOC = 4000;
// Free sectors a recording keeps: 70 MiB.
constexpr uint32_t VR_MIN_FREE_SECTORS = 35841;
// Usage kinds of the recording file store.
constexpr uint32_t VR_USAGE_RECORDING = 3;
constexpr uint32_t VR_USAGE_NONE = 6;

class CVRAuthoringInputPin : public CBaseInputPin {
public:
    explicit CVRAuthoringInputPin(const char* name);
    ~CVRAuthoringInputPin() override;

    // The base check, then the pin's allocator committed.
    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    // The caller keeps its reference: the writer's queue takes one of its
    // own, given back once the writer has written or dropped the sample, or
    // when the filter ends. Waits for room.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    using CBaseInputPin::PrivateInfo;
    using CBaseInputPin::Receive;
};

class CVRAuthoringInfoPin : public CBaseInputPin {
public:
    explicit CVRAuthoringInfoPin(const char* name);
    ~CVRAuthoringInfoPin() override;

    HRESULT Disconnect() override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    using CBaseInputPin::PrivateInfo;
};

class CVRAuthoring : public CBaseFilter {
public:
    CVRAuthoring();
    ~CVRAuthoring() override;

    HRESULT Stop() override;
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;

    // Opens the directory "DVD_RTAV" under `path` (sharing a model another
    // filter of the process has open on it); *result takes the model's
    // Open result. A path that does not fit is refused.
    HRESULT Open(const char* path, int* result);
    HRESULT Close();
    // Empties the directory's DVD-VR structure and opens it.
    HRESULT Initialize(const char* path, int* result);
    // Live pause: `cells` ring cells of `sectors` sectors (at least 5120).
    HRESULT SetLivePause(bool on, uint32_t cells, int vobus, uint32_t sectors);
    HRESULT StartRecording(uint32_t extraFlags);
    HRESULT StopRecording();
    HRESULT AddStreamInfo(uint32_t videoCoding, uint32_t tvSystem, uint32_t resolution, uint32_t videoBitRate,
                          uint32_t audioCoding, uint32_t audioBitRate);
    // Gives up the recording's data from now on: prints the flag's previous
    // value, sets it and answers 1.
    int DropAllData();
    HRESULT AddRecordFlags(uint32_t flags);
    // Attaches `model` in place of the attached one, which is released as
    // Close releases it. E_FAIL for null.
    HRESULT SetRtrVmgi(CRTR_VMGI* model);
    HRESULT GetIfoHandle(DVR_IFO_HANDLE** handle);
    HRESULT CanRecord(char* canRecord);
    // 1 when 35841 or more sectors are free (kept, and in *freeSectors).
    int CheckFreeSpace(uint32_t* freeSectors);
    HRESULT CreateMmapFile(const char* directory);
    // The chapter length in VOBUs, at most 4000; S_FALSE when the DVD-VR
    // model refuses it, else S_OK and the value is kept as the base step.
    HRESULT SetChapterPeriod(unsigned int vobus);
    // Writes the model's management information.
    HRESULT Realize();

    // ---- editing and queries: status words over the model's answers ----------------------------
    // Edits are refused on an optical disc. The program deletions run inside
    // the UDF change bracket, which always closes.
    HRESULT DividePG(int pg, int cell, int frame);
    HRESULT CombinePG(int pg, int count);
    HRESULT DividePL(int pl, int cell, int frame);
    HRESULT DelPG(int pg, uint8_t value);
    HRESULT ABDelPG(int pg, int cellA, int frameA, int cellB, int frameB, int* raw);
    HRESULT DelPLEP(int pl, int ep);
    HRESULT AddPLEP(int pl, int cell, int frame);
    HRESULT DelOrgPGEP(int pg, int ep);
    HRESULT AddOrgPGEP(int cell, int frame);
    // A null text keeps its half; a text is cut to its half's 64 bytes.
    HRESULT SetPLName(int pl, const char* first, const char* second);
    HRESULT SetOrgPGName(int pg, const char* first, const char* second);
    HRESULT SetDiscRepName(const char* first, const char* second);
    // S_FALSE when a half is cut to its buffer (the cut copy is not terminated).
    HRESULT GetPLName(int pl, char* first, int firstSize, int* firstLength, char* second, int secondSize,
                      int* secondLength);
    HRESULT GetOrgPGName(int pg, char* first, int firstSize, int* firstLength, char* second, int secondSize,
                         int* secondLength);
    HRESULT GetDiscRepName(char* first, int firstSize, int* firstLength, char* second, int secondSize,
                           int* secondLength);
    // Copies program pg into the DVD-VR directory under `path`, made there
    // when it has none.
    HRESULT CopyPG(int pg, const char* path);
    HRESULT SetTitleEditStatus(int title, int value);
    HRESULT SetTitleChildLock(int title, int value);
    HRESULT MovePLScene(int pl, int scene, int to);
    HRESULT MovePL(int pl, int to);
    HRESULT CopyPL(int pl, int to);
    HRESULT Set_RSM_MRKI(int pgc, int pg, int cell, int frame);
    HRESULT CombinePL(int first, int second, int value);
    HRESULT DelPL(int pl);
    HRESULT DelPLScene(int pl, int scene);
    HRESULT ABDelPL(int pl, int cellA, int frameA, int cellB, int frameB);
    HRESULT ABDelVROFile(uint8_t type, int32_t first, int32_t last);
    HRESULT SetPLRepPict(int pl, int cell, int frame);
    HRESULT SetOrgPGRepPict(int pg, int cell, int frame);
    HRESULT SetDiscRepPict(int pg, int cell, int frame);
    HRESULT SetOrgPGProtectState(int pg, int state);
    HRESULT SetPrimaryTextCHRS(uint8_t code);
    HRESULT SetDiscStillTime(int seconds);
    HRESULT GetTitleEditStatus(int title, char* out);
    HRESULT GetTitleChildLock(int title, char* out);
    HRESULT GetOrgPGStartEndCellNo(int pg, int* first, int* last);
    HRESULT GetOrgPGAddr(int pg, int* address, int* size);
    HRESULT Check_PG_Split_Point(int pg, int cell, int frame);
    HRESULT Check_PG_AB_Point(int pg, int cellA, int frameA, int cellB, int frameB);
    HRESULT GetIsNewRecPG(int pg, char* out);
    HRESULT GetCellType(int pgc, int cell, char* out);
    HRESULT GetOrgPGStartSector(int pg, uint32_t* out);
    HRESULT GetPLEPNs(int pl, int* out);
    HRESULT GetOrgPGNs(int* out);
    HRESULT GetPLLength(int pl, int* hours, int* minutes, int* seconds, int* frames);
    HRESULT GetPLNs(int* out);
    HRESULT GetOrgPGLength(int pg, int* hours, int* minutes, int* seconds, int* frames);
    HRESULT GetOrgPGEPNs(int pg, int* out);
    HRESULT GetOrgPGCellNs(int pg, int* out);
    HRESULT GetOrgPGProtectState(int pg, char* out);
    HRESULT GetPrimaryTextCHRS(char* out);
    HRESULT GetDiscStillTime(int* out);
    HRESULT GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, int* frameInPL);
    HRESULT GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, int* frameInPG);
    HRESULT GetPLRepPict(int pl, int* cell, uint8_t* cellType, int* frame);
    HRESULT GetOrgPGRepPict(int pg, int* cell, uint8_t* cellType, int* frame);
    HRESULT GetDiscRepPict(int* pg, int* cell, uint8_t* cellType, int* frame, DVR_DATE_TIME* dt);
    HRESULT GetPLCreatingDateTime(int pl, DVR_DATE_TIME* out);
    HRESULT GetOrgPGRecDateTime(int pg, DVR_DATE_TIME* out);
    HRESULT GetFrameRate(int* out);
    HRESULT GetDiscTVSystem(char* out);
    HRESULT GetPGFrameNo(int pg, int cell, int frameInCell, int* out);
    HRESULT GetOrgPGDiscontinuousAddr(int pg, int* runs, int* starts, int* sizes);
    HRESULT GetLivePauseTotalLength(uint32_t* seconds, uint32_t* frames);
    // The first sector of the movie-file VOBU holding `sector`; 0 for sector
    // 0, a sector past the movie file, or no model (no status word).
    uint32_t GetVOBUStartSector(uint32_t sector);
    // Whether the program can be played from the time, with the live-pause
    // ring's write pointer and the sectors its wraps dropped; *reason as the
    // model gives it.
    HRESULT CanPlayAtPGTime(int pg, uint64_t seconds, uint64_t frames, int* reason);
    HRESULT CreatePLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell, int32_t* startFrame,
                          int32_t* endPG, int32_t* endCell, int32_t* endFrame);
    HRESULT AddPLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell, int32_t* startFrame,
                       int32_t* endPG, int32_t* endCell, int32_t* endFrame);
    // The first argument is not used; the seconds come as two 32-bit words.
    HRESULT GetFrameFromSec(int unused, uint32_t secondsLow, uint32_t secondsHigh, uint64_t* frames);
    HRESULT GetPbInfoFromPGLPbTime(uint8_t isPL, int title, int frame, uint8_t* cellType, int* cell,
                                   int* frameInCell);

protected:
    // One private-info record of the muxer (type in byte 0).
    void xProcessPrivateInfo(const BYTE* record);
    HRESULT xPrivateInfo(BYTE* data, int length);
    void xReceive(IMediaSample* sample);

    CVRAuthoringInputPin* m_pInputPin;
    CVRAuthoringInfoPin* m_pInfoPin;
    CThread* m_pWriteThread;
    CThread* m_pInfoThread;
    CMemListAllocator* m_pAllocator;
    ulSemCirQueue<IMediaSample*> m_oSampleQueue;
    // The info ring: records waiting for the info thread, under its lock.
    uint8_t m_abInfoRing[VR_INFO_RING_SLOTS][VR_INFO_RECORD_SIZE];
    int m_nInfoRead;
    int m_nInfoWrite;
    int m_nInfoCount;
    COsalMutex m_oInfoLock;
    osal_sem_t m_oInfoSem;   // records queued: wakes the info thread
    COsalSemaphore m_oInfoRoom;  // a slot was freed
    // Samples received and not yet released by the writer. The writer sets
    // the event after each sample it releases and as it ends, so that the
    // waits for an empty queue and for the written sectors are woken rather
    // than polled.
    std::atomic<int32_t> m_nQueuedSamples;
    osal_event_t m_oWriterEvent;
    // Given when the writer's stop is asked: ends its idle pause at once.
    osal_sem_t m_oWriterWake;

    CRTR_VMGI* m_pRtrVmgi;
    uint32_t m_nSTIN;
    uint8_t m_bNewVOB;
    uint32_t m_nVOBNo;
    uint32_t m_uRecFlags;
    std::atomic<uint32_t> m_nFreeSectors;
    std::atomic<uint32_t> m_nDescribedSectors;
    std::atomic<uint32_t> m_nWrittenSectors;
    uint32_t m_nUsageKind;
    uint32_t m_nVROAddr;
    unsigned int m_chapterPeriod;  // the base VOBU allocation step
    uint32_t m_nCurVobuAlloc;
    std::atomic<uint8_t> m_bLivePause;
    uint32_t m_nTmUnit;
    int32_t m_nTmCountdown;
    uint32_t m_nAddrInVOB;
    uint32_t m_nPGNo;
    uint32_t m_nVOBUsInVOB;
    uint32_t m_nVOBStartPTM;
    uint32_t m_nLastVOBUPTM;
    uint32_t m_nRingCells;
    uint32_t m_nCellSectors;
    std::atomic<uint32_t> m_nRingLimit;
    uint32_t m_nRingWritePtr;
    uint8_t m_bRepPictDone;
    uint32_t m_nWriterWraps;
    uint32_t m_nVOBWraps;
    uint32_t m_nWriteFailCount;
    // A write of the recording failed after the writer's last disc-error
    // report: its end reports one.
    std::atomic<bool> m_bWriteFailureUnreported;
    std::atomic<bool> m_bDropAllData;
    // The recording's first sector of the movie file: the writer's samples
    // go there plus the sectors handed before them.
    std::atomic<uint32_t> m_nRecStartSector;
    // The recording stopped describing VOBUs (a full chain or a failed
    // append): set until the next start record.
    bool m_bRecordFull;
    // The free sectors were measured for this recording (CanRecord or its
    // start record).
    bool m_bFreeMeasured;
    // The recording's stream information as its start record gave it (4:3);
    // the aspect label of the VOB being recorded, and the one the muxer
    // announced for the VOBUs to come when it differs (-1 none).
    M_VOB_STI m_oStreamInfo;
    uint8_t m_nVOBAspect;
    int m_nPendingAspect;

private:
    static void ThreadWriteFile(void* filter);
    static void ProcessInfoThread(void* filter);
    // Asks the writer to stop, wakes it wherever it waits and joins it.
    void xStopWriter();
    // Waits until every received sample is released by the writer.
    void xWaitQueueEmpty();
    void xWriteLoop();
    void xInfoLoop();
    // Writes one sample's sectors; the count written.
    void xWriteSample(const BYTE* data, uint32_t sectors);
    uint32_t xWriteAt(const BYTE* data, uint32_t sectors, uint64_t first);
    // Zeros from the movie file's end up to `sector`, where a short write
    // left the file shorter than the sectors handed to it.
    void xPadMovieTo(uint64_t sector);
    void xCountWrite(uint32_t asked, uint32_t written);
    void xStartRecord(const BYTE* record);
    void xVobuRecord(const BYTE* record);
    void xEndRecord(const BYTE* record);
    void xAspectRecord(const BYTE* record);
    // The recording's stream information with aspect label `aspect`.
    M_VOB_STI xStreamInfo(uint8_t aspect) const;
    // The VOB being recorded took stream information `stin` of label
    // `aspect`; 0: none could be had, and it keeps what it had.
    void xTookStreamInfo(int stin, uint8_t aspect);
    // The newest VOB, which has no VOBU yet, takes the announced aspect.
    void xLabelNewestVOB();
    // The stream information a new VOB takes: the announced aspect's, found
    // again in the table (where an edit may have renumbered it).
    void xStreamInfoOfNewVOB();
    // A new VOB for the next VOBU: false when the recording cannot go on.
    bool xNewVOB();
    // Whether the current VOB's lists take one more VOBU of `fields` fields
    // with the time-map entry it may bring.
    bool xVobTakes(int fields);
    void xRecordFull();
    // After the end record: waits, at most the drain time, until the writer
    // has written the sectors the VOBU records described.
    void xWaitDescribedWritten();
    // Free sectors of the model's directory; false when statfs fails.
    bool xStatFree(uint32_t* sectors);
    void xMeasureFreeSpace();
    HRESULT xNotify(long code);
    // Forgets the model in the shared-model database and deletes it, or
    // releases this filter's reference.
    HRESULT xDetachModel(bool strict);
    // Edit admission: a model attached and not an optical disc.
    bool xCanEdit(const char* name);
    // The UDF change bracket: start it (a hard-disk edit whose bracket did
    // not start is refused), and close it.
    bool xStartUdf(const char* name);
    static HRESULT xSplitPrimaryText(const uint8_t* text, char* first, int firstSize, int* firstLength,
                                     char* second, int secondSize, int* secondLength);
    bool m_bWriterHoldsReadLock;

    friend class CVRAuthoringInputPin;
    friend class CVRAuthoringInfoPin;
};
