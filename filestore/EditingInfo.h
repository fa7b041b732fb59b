// Editing information of a recording: rings of ascending positions (in the
// time map's 2048-byte units) with a chapter record or a state record per
// entry. The tables take no locks; their users hold the context's mutex.
#pragma once

#include <cstdint>

typedef int32_t STATE_TYPE;

class CPosTable {
public:
    explicit CPosTable(int capacity);
    virtual ~CPosTable();
    CPosTable(const CPosTable&) = delete;
    CPosTable& operator=(const CPosTable&) = delete;

    bool Append(unsigned pos);
    int QueryTotalNumber() const;
    int FindFirst(unsigned pos) const;
    bool GetIndex(int n, int* slot) const;
    int Seek(unsigned pos, bool* changed);
    bool TruncateBefore(unsigned pos);
    // Called for every entry that leaves through the ring's own operations.
    virtual bool ReleaseEntry(int slot);

    int Next(int slot) const { return slot + 1 == m_capacity ? 0 : slot + 1; }
    int Prev(int slot) const { return slot == 0 ? m_capacity - 1 : slot - 1; }
    // Entries from `from` up to (not including) `to`, walking forward.
    int Distance(int from, int to) const { return to >= from ? to - from : to - from + m_capacity; }

    int m_capacity;
    int m_tailIdx;
    int m_headIdx;
    int m_cursorIdx;
    uint32_t* m_pPosTable;

protected:
    // The slots [a, b) that the range [posA, posB) selects; -1 = open end.
    void RangeSlots(unsigned posA, unsigned posB, int* a, int* b) const;
};

struct CHAPTER_RECORD {
    uint8_t bIsHidden;
    uint8_t bSeamless;
    int32_t time;
};

class CChapterInfo : public CPosTable {
public:
    explicit CChapterInfo(int capacity);
    ~CChapterInfo() override;

    int Insert(unsigned pos, int time);
    void Shift(int slot, int count, int direction);
    // srcTime: the time at posA when the caller knows it (-1: the first copied
    // chapter's time).
    bool CopyRange(CChapterInfo* dst, unsigned posA, unsigned posB, unsigned dstPos, int dstTime, int srcTime = -1);
    bool CutRange(unsigned posA, unsigned posB, int timeDelta);

    CHAPTER_RECORD* m_pChapterTable;

private:
    void AppendChapter(unsigned pos, const CHAPTER_RECORD& rec);
};

struct STATE_RECORD {
    STATE_TYPE type;
    void* state;
    int bytes;
};

class CStateMap : public CPosTable {
public:
    explicit CStateMap(int capacity);
    ~CStateMap() override;

    bool Insert(unsigned pos, STATE_TYPE type, void* data, int bytes);
    bool ReleaseEntry(int slot) override;
    bool CutRange(unsigned posA, unsigned posB);
    bool CopyRange(CStateMap* dst, unsigned posA, unsigned posB, unsigned dstPos);

    STATE_RECORD* m_pStateMap;
};
