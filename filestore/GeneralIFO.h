// The general IFO of a recording: a time map from time units to the positions
// (2048-byte units) where their data starts, linear or as a time-shift ring,
// with chapter and state tables beside it. The map lives in one IFO_CONTEXT
// shared through the open-file table; the writer and every reader hold their
// own CGeneralIFO bound to it and serialise on the context's mutex.
#pragma once

#include <cstdint>

#include "filestore/EditingInfo.h"
#include "platform/osal.h"

constexpr int MAX_TMAP_BLOCKS = 32;
constexpr uint32_t TMAP_ROWS_PER_BLOCK = 1024;
constexpr uint32_t TMAP_ENTRIES_PER_ROW = 64;
constexpr uint32_t TMAP_ENTRIES_PER_BLOCK = TMAP_ROWS_PER_BLOCK * TMAP_ENTRIES_PER_ROW;
// A linear map holds one entry less than its blocks: the record index never
// enters a block past the last.
constexpr uint32_t TMAP_MAX_LINEAR_ENTRIES = MAX_TMAP_BLOCKS * TMAP_ENTRIES_PER_BLOCK - 1;
constexpr unsigned CIRCULAR_MIN_UNITS = 0x2000;
constexpr unsigned CIRCULAR_RESERVE_UNITS = 0x200;
constexpr int MAX_NUM_OF_BACKUP_TMAP = 512;
constexpr int IFO_CHAPTER_CAPACITY = 256;
constexpr int IFO_STATE_CAPACITY = 512;
// Duration of one time-map entry in milliseconds, the same for every
// recording, so that recordings of this system can be appended to each other.
constexpr int32_t TMAP_TIME_UNIT_MS = 1000;

struct TMAP_INDEX {
    uint32_t blk;
    uint32_t abs;
    uint32_t rtv;
};

struct IFO_CONTEXT {
    uint8_t bCircular;
    int32_t TMAPTimeUnit;
    int32_t preambleLength;
    uint32_t unitsInBuffer;
    uint32_t publishedPos;
    uint32_t headPos;
    uint32_t tailPos;
    uint32_t lastTMapEntryPos;
    uint32_t recordElapsedSeconds;
    uint32_t secondsRecordedInBuffer;
    uint32_t* absTMAPBlocks[MAX_TMAP_BLOCKS];
    uint8_t* rtvTMAPBlocks[MAX_TMAP_BLOCKS];
    uint8_t* rtvTMAPExtra[MAX_TMAP_BLOCKS];
    uint8_t* rtvTMAPUnit[MAX_TMAP_BLOCKS];
    TMAP_INDEX idxRec;
    TMAP_INDEX idxPlay;
    TMAP_INDEX idxRead;
    TMAP_INDEX idxTail;
    CStateMap* pStateMap;
    CChapterInfo* pChapterInfo;
};

// Called with each state entry that CheckStateAtPos reports; result ignored.
typedef int (*IFO_STATE_CALLBACK)(void* user, STATE_TYPE type, void* state, int bytes);

class CGeneralIFO {
public:
    typedef ::TMAP_INDEX TMAP_INDEX;

    CGeneralIFO();
    ~CGeneralIFO();
    CGeneralIFO(const CGeneralIFO&) = delete;
    CGeneralIFO& operator=(const CGeneralIFO&) = delete;

    static void context_destructor(void* context, int size);

    // Both refuse (false, the object stays unbound) a context of another size
    // and a circular ring under CIRCULAR_MIN_UNITS.
    bool Init(void* context, int size, osal_mutex_t* mutex, bool bCircular, unsigned unitsInBuffer);
    bool Attach(void* context, int size, osal_mutex_t* mutex);
    void CreateFutureTMAP();

    // ---- recording --------------------------------------------------------------
    void AddNewEntryToTMAP(bool publish);
    void AdvanceHead(unsigned units);
    void BackupTMAP(unsigned length);
    void AddFutureEntryToTMAP(unsigned length);
    void CloseRecord();

    // ---- index arithmetic (the caller holds the lock) ---------------------------
    unsigned EntryNumber(const TMAP_INDEX* idx) const;
    void GetIndexSpan(unsigned span[2], const TMAP_INDEX* idx) const;
    unsigned GetRelativeEntry(unsigned blk, unsigned entry) const;
    void SetRelativeEntry(unsigned blk, unsigned entry, bool unit, unsigned value);
    void TimeToIndex(unsigned time, unsigned* position, unsigned* outTime, unsigned* rate, unsigned span[2],
                     unsigned readSpan[2], TMAP_INDEX* index, TMAP_INDEX* indexCopy) const;
    bool MoveIndex(TMAP_INDEX* index, int count) const;
    int TruncateTables();

    // ---- values -----------------------------------------------------------------
    int GetPreambleLength();
    void SetPreambleLength(int length);
    int GetTMAPTimeUnit();
    uint32_t GetPublishedPos();
    uint32_t GetRecordElapsedSeconds();
    int GetUserValue() const { return m_userValue; }
    void SetUserValue(int value) { m_userValue = value; }
    void GetBufferStatus(int* elapsed, int* bufferedTime, int* bufferedUnits, int* bufferUnits);
    uint32_t GetTotalEntryNumber();
    uint32_t GetHeadPos();
    bool GetEntrySize(unsigned n, int* size);
    bool TimeToPosition(int time, unsigned* position);

    // ---- readers ----------------------------------------------------------------
    void ResetReaders();
    bool SeekToEnd(unsigned* position, bool toHead);
    void SeekToTail(unsigned* position);
    bool SeekToTime(int time, unsigned* position);
    uint32_t GetPlayTime(unsigned position);
    uint32_t GetReadRate(unsigned position);

    // ---- states and chapters ----------------------------------------------------
    void InsertState(STATE_TYPE type, void* data, int bytes);
    bool IsSingleState();
    bool GetFirstStateData(int capacity, void* buffer, int* bytes);
    void CheckStateAtPos(unsigned position, unsigned* prevBoundary, unsigned* nextBoundary,
                         IFO_STATE_CALLBACK callback, void* user);
    int GetChapterCount();
    bool ClearChapters();
    bool GetChapter(int n, int* time, int* lengthInUnits, bool* bIsHidden, unsigned* position, bool* bSeamless,
                    int* lengthInTime);
    bool GetChapterBySlot(int slot, int* time, int* lengthInUnits, bool* bIsHidden, unsigned* position,
                          bool* bSeamless, int* lengthInTime);
    bool ShowChapter(int n, bool show);
    bool DeleteChapter(int n, int* time, int* lengthInUnits);
    bool AddChapter(int time, int* n, int* lengthInUnits);

    void CalculateSignature(unsigned char digest[16]);
    void Dump();

    // ---- editing ----------------------------------------------------------------
    bool CutRange(unsigned secA, unsigned secB);
    bool CopyRange(CGeneralIFO* dst, unsigned secA, unsigned secB);
    bool SplitTo(unsigned sec, CGeneralIFO* other);
    bool AppendTo(CGeneralIFO* other);

    IFO_CONTEXT* m_pIFOContext;
    osal_mutex_t* m_pMutex;
    CPosTable* m_pFutureTMAP;
    uint32_t m_playStartPos;
    uint32_t m_playEndPos;
    uint32_t m_playTime;
    uint32_t m_readStartPos;
    uint32_t m_readEndPos;
    uint32_t m_readRate;
    uint32_t m_futureCarry;
    int m_userValue;

private:
    void Lock() const { osal_MutexLock(m_pMutex); }
    void Unlock() const { osal_MutexUnlock(m_pMutex); }
    bool Bind(void* context, int size, osal_mutex_t* mutex);
    bool LinearMapFull() const;
    void CloseEntry(unsigned value, bool unit, unsigned rowStart, bool future);
    void AllocateBlock(unsigned blk);
    void Seek(unsigned time, unsigned* position);
    uint32_t FollowCursor(TMAP_INDEX* idx, unsigned position, uint32_t* start, uint32_t* end);
    uint32_t CursorTime(const TMAP_INDEX* idx) const;
    unsigned StartOf(unsigned time) const;
};
