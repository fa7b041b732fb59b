// The reference clock over its shared clock record.
#include "filters/CReferenceClock.h"

#include <cstring>

#include "platform/pli.h"

namespace {

// Keeps a reference clock in a record of continuous memory whose words, apart from the mode bytes,
// are read and written through the platform's IPC calls under its lock. The presentation time
// itself is not stored: the record holds its distance from the system time, so it advances by
// itself once set. Until then a scheduled start time decides the answer. If the record could not
// be allocated its pointer stays null, and methods that need it fail or do nothing.
constexpr uint64_t kNotSet = ~uint64_t(0);  // -1: offset not set, time stamp empty
constexpr uint32_t kNotSet32 = ~uint32_t(0);
constexpr uint32_t kThresholdStart = 0x7FFFFFFF;
constexpr BYTE kClockModeStart[4] = {0, 1, 1, 0};

// Holds the platform's shared-clock lock for a scope, so that the words one
// operation reads or writes are consistent with each other.
class IpcSection {
public:
    IpcSection() { pli_IPCLock(); }
    ~IpcSection() { pli_IPCUnlock(); }
    IpcSection(const IpcSection&) = delete;
    IpcSection& operator=(const IpcSection&) = delete;
};

// A 64-bit value takes two 32-bit words. The array reference lets the compiler refuse a field of
// any other length.
int64_t read64(uint32_t (&field)[2]) { return int64_t(pli_IPCReadULONGLONG(field)); }
void write64(uint32_t (&field)[2], int64_t value) { pli_IPCWriteULONGLONG(field, uint64_t(value)); }
// The cast to signed makes an unset word, all bits one, read back as -1.
int32_t read32(uint32_t& field) { return int32_t(pli_IPCReadULONG(&field)); }
void write32(uint32_t& field, uint32_t value) { pli_IPCWriteULONG(&field, value); }

}  // namespace

CReferenceClock::CReferenceClock() : m_pClock(nullptr), m_pClockAddr(nullptr), m_clockPhyAddr(0)
{
    void* nonCached = nullptr;
    uint32_t physical = 0;
    // One block, two addresses: the returned one is kept for freeing, the non-cached one is used
    // for every access to the record.
    m_pClockAddr = pli_allocContinuousMemory("", sizeof(REFCLOCK_RECORD), &nonCached, &physical);
    if (m_pClockAddr == nullptr) {
        printf("CReferenceClock::no memory for the clock record\n");
        return;
    }
    m_pClock = static_cast<REFCLOCK_RECORD*>(nonCached);
    m_clockPhyAddr = long(physical);

    // Held to the end of the constructor, so another holder of the lock cannot see a half-filled
    // record.
    IpcSection section;
    REFCLOCK_RECORD& r = *m_pClock;
    write64(r.presentationOffset, int64_t(kNotSet));
    write64(r.reservedTime, int64_t(kNotSet));
    write64(r.startTime, 0);
    for (auto& stamp : r.timeStamp)
        write64(stamp, int64_t(kNotSet));
    write32(r.dspWord0, kNotSet32);
    write32(r.dspWord1, kNotSet32);
    write32(r.dspWord2, kNotSet32);
    write32(r.threshold0, kThresholdStart);
    write32(r.threshold1, kThresholdStart);
    write32(r.statusWord0, 0);
    write32(r.statusWord1, 0);
    write32(r.reservedWord, 0);
    memcpy(r.clockMode, kClockModeStart, sizeof r.clockMode);
}

CReferenceClock::~CReferenceClock()
{
    // Must be the address the allocation returned, not the non-cached one in m_pClock.
    if (m_pClockAddr != nullptr)
        pli_freeContinuousMemory("CReferenceClock", m_pClockAddr);
}

// The count is in microseconds and does not involve the record, so it works even when the
// allocation failed.
HRESULT CReferenceClock::GetTime27MHz(int64_t* t)
{
    *t = int64_t(pli_getMicroseconds());
    return S_OK;
}

HRESULT CReferenceClock::GetSystemTime(int64_t* t)
{
    *t = int64_t(pli_getSTC());
    return S_OK;
}

HRESULT CReferenceClock::GetPresentationTime(int64_t* t)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    int64_t now = 0;
    GetSystemTime(&now);
    IpcSection section;
    int64_t offset = read64(m_pClock->presentationOffset);
    // With an offset of 500 and a system time of 1000 the answer is 1500.
    if (offset != -1) {
        *t = now + offset;
        return S_OK;
    }
    // No offset yet: the time is 0 if no start is scheduled or the start has passed, and -1 while
    // it is still ahead. For a start at 5000, system times 4000 and 5000 give -1, and 5001 gives
    // 0.
    int64_t start = read64(m_pClock->startTime);
    *t = (start == 0 || now > start) ? 0 : -1;
    return S_OK;
}

HRESULT CReferenceClock::SetPresentationTime(int64_t pts)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    int64_t now = 0;
    GetSystemTime(&now);
    IpcSection section;
    // A time of 9000 set at system time 8000 stores 1000, so at 8500 the clock reads 9500. Passing
    // -1 removes the offset and hands the answer back to the start time.
    write64(m_pClock->presentationOffset, pts == -1 ? -1 : pts - now);
    return S_OK;
}

HRESULT CReferenceClock::GetTimeOffset(int64_t* offset)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    IpcSection section;
    *offset = read64(m_pClock->presentationOffset);
    return S_OK;
}

HRESULT CReferenceClock::SetTimeOffset(int64_t offset)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    IpcSection section;
    // Stored as given: -1 marks the offset as not set, as in SetPresentationTime.
    write64(m_pClock->presentationOffset, offset);
    return S_OK;
}

HRESULT CReferenceClock::ScheduleStart(int64_t delay)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    int64_t now = 0;
    GetSystemTime(&now);
    IpcSection section;
    // Stored as an absolute system time, not as a delay. It matters to GetPresentationTime only
    // while no offset is set.
    write64(m_pClock->startTime, now + delay);
    return S_OK;
}

HRESULT CReferenceClock::SetThresholds(long threshold0, long threshold1)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    IpcSection section;
    // The record has 32-bit words, so only the low 32 bits of each value are kept.
    write32(m_pClock->threshold0, uint32_t(threshold0));
    write32(m_pClock->threshold1, uint32_t(threshold1));
    return S_OK;
}

// The mode bytes are single bytes: no byte order, no lock.
HRESULT CReferenceClock::SetClockMode(const BYTE mode[4])
{
    if (m_pClock == nullptr)
        return E_FAIL;
    memcpy(m_pClock->clockMode, mode, sizeof m_pClock->clockMode);
    return S_OK;
}

HRESULT CReferenceClock::GetClockMode(BYTE mode[4])
{
    if (m_pClock == nullptr)
        return E_FAIL;
    memcpy(mode, m_pClock->clockMode, sizeof m_pClock->clockMode);
    return S_OK;
}

HRESULT CReferenceClock::GetClockInfo(REFCLOCK_INFO* info)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    // A single lock covers all the reads, and the system time is taken inside it, so that offset,
    // time and stamps belong together.
    IpcSection section;
    REFCLOCK_RECORD& r = *m_pClock;
    info->presentationOffset = read64(r.presentationOffset);
    info->systemTime = int64_t(pli_getSTC());
    for (int i = 0; i < 4; ++i)
        info->timeStamp[i] = read64(r.timeStamp[i]);
    info->dspWord0 = read32(r.dspWord0);
    info->dspWord1 = read32(r.dspWord1);
    info->dspWord2 = read32(r.dspWord2);
    return S_OK;
}

HRESULT CReferenceClock::ResetTimeStamps()
{
    if (m_pClock == nullptr)
        return E_FAIL;
    IpcSection section;
    REFCLOCK_RECORD& r = *m_pClock;
    // Only the stamps and the three DSP words go back to empty; the offset, the start time and the
    // thresholds keep running values.
    for (auto& stamp : r.timeStamp)
        write64(stamp, int64_t(kNotSet));
    write32(r.dspWord0, kNotSet32);
    write32(r.dspWord1, kNotSet32);
    write32(r.dspWord2, kNotSet32);
    return S_OK;
}

HRESULT CReferenceClock::GetStatusWords(long* status0, long* status1, int64_t* offset)
{
    if (m_pClock == nullptr)
        return E_FAIL;
    // Both status words and the offset come from one locked read, so no locked update can fall
    // between them.
    IpcSection section;
    *status0 = read32(m_pClock->statusWord0);
    *status1 = read32(m_pClock->statusWord1);
    *offset = read64(m_pClock->presentationOffset);
    return S_OK;
}

HRESULT CReferenceClock::ResetStatusWords()
{
    if (m_pClock == nullptr)
        return E_FAIL;
    IpcSection section;
    write32(m_pClock->statusWord0, 0);
    write32(m_pClock->statusWord1, 0);
    return S_OK;
}

void CReferenceClock::GetClockRecord(long* physical, BYTE** cached, BYTE** nonCached)
{
    // Each output is optional. Without a record the physical address is 0 and both pointers are
    // null.
    if (physical != nullptr)
        *physical = m_clockPhyAddr;
    if (cached != nullptr)
        *cached = static_cast<BYTE*>(m_pClockAddr);
    if (nonCached != nullptr)
        *nonCached = reinterpret_cast<BYTE*>(m_pClock);
}

void CReferenceClock::SetPauseFlags(long word0, long word1)
{
    if (m_pClock == nullptr)
        return;
    // One lock for both words, so a reader using GetPauseFlags never gets one old and one new.
    IpcSection section;
    write32(m_pClock->pauseWord0, uint32_t(word0));
    write32(m_pClock->pauseWord1, uint32_t(word1));
}

void CReferenceClock::GetPauseFlags(long* word0, long* word1)
{
    // Nothing is written in this case and no result tells of it, so callers should give both words
    // a value beforehand.
    if (m_pClock == nullptr)
        return;
    IpcSection section;
    if (word0 != nullptr)
        *word0 = read32(m_pClock->pauseWord0);
    if (word1 != nullptr)
        *word1 = read32(m_pClock->pauseWord1);
}
