// The reference clock: one presentation time base for all filters of a flow.
// Its state is a 128-byte clock record in contiguous platform memory that the
// audio and video DSPs share: the filters hand the record's physical address
// to their agents, which read the presentation offset from it and write
// their own time stamps into it. Times are 90 kHz ticks of the system time
// counter; presentation time is system time plus the record's offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/Include/framework.h"

// The clock record as the DSPs see it. Every word is big-endian; a 64-bit
// value is two words, the high one first. -1 means all bits set.
struct REFCLOCK_RECORD {
    uint32_t presentationOffset[2];  // presentation minus system time; -1 = not set
    uint32_t reserved8[2];
    uint32_t startTime[2];           // system time at which presentation begins; 0 = none
    uint32_t timeStamp[4][2];        // written by the DSP agents
    uint32_t dspWord0;
    uint32_t dspWord1;
    BYTE clockMode[4];               // single control bytes, copied raw
    uint32_t threshold0;
    uint32_t threshold1;
    uint32_t reserved76;
    uint32_t reservedTime[2];        // written only at construction
    uint32_t pauseWord0;             // pause handshake with the audio firmware
    uint32_t pauseWord1;
    uint32_t statusWord0;
    uint32_t statusWord1;
    uint32_t dspWord2;
    uint32_t reserved108;
    uint32_t reservedWord;           // written only at construction
    uint32_t reserved116[3];
};
static_assert(sizeof(REFCLOCK_RECORD) == 128, "the clock record is 128 bytes");
static_assert(offsetof(REFCLOCK_RECORD, startTime) == 16, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, timeStamp) == 24, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, dspWord0) == 56, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, clockMode) == 64, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, threshold0) == 68, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, reservedTime) == 80, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, pauseWord0) == 88, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, statusWord0) == 96, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, dspWord2) == 104, "clock record layout");
static_assert(offsetof(REFCLOCK_RECORD, reservedWord) == 112, "clock record layout");

// What GetClockInfo reports, in the processor's byte order.
#pragma pack(push, 4)
struct REFCLOCK_INFO {
    int64_t presentationOffset;
    int64_t systemTime;  // at the call
    int64_t timeStamp[4];
    int32_t dspWord0;
    int32_t dspWord1;
    int32_t dspWord2;
};
#pragma pack(pop)
static_assert(sizeof(REFCLOCK_INFO) == 60, "the clock information record is 60 bytes");

class IReferenceClock {
public:
    virtual ~IReferenceClock() = default;
    // Time of day in 27 MHz ticks.
    virtual HRESULT GetTime27MHz(int64_t* t) = 0;
    // The 90 kHz system time counter.
    virtual HRESULT GetSystemTime(int64_t* t) = 0;
    // System time plus the offset; without an offset 0 once presentation
    // has started (or no start is scheduled), -1 before.
    virtual HRESULT GetPresentationTime(int64_t* t) = 0;
    // The offset becomes pts minus system time; -1 clears it.
    virtual HRESULT SetPresentationTime(int64_t pts) = 0;
    virtual HRESULT GetTimeOffset(int64_t* offset) = 0;
    virtual HRESULT SetTimeOffset(int64_t offset) = 0;
    // Presentation begins `delay` ticks from now.
    virtual HRESULT ScheduleStart(int64_t delay) = 0;
    virtual HRESULT SetThresholds(long threshold0, long threshold1) = 0;
    virtual HRESULT SetClockMode(const BYTE mode[4]) = 0;
    virtual HRESULT GetClockMode(BYTE mode[4]) = 0;
    virtual HRESULT GetClockInfo(REFCLOCK_INFO* info) = 0;
    // Time stamps and DSP words back to -1.
    virtual HRESULT ResetTimeStamps() = 0;
    virtual HRESULT GetStatusWords(long* status0, long* status1, int64_t* offset) = 0;
    virtual HRESULT ResetStatusWords() = 0;
};

// Every operation answers S_OK; a clock whose record could not be allocated
// answers E_FAIL and writes nothing.
class CReferenceClock : public IReferenceClock, public CObject {
public:
    CReferenceClock();
    ~CReferenceClock() override;
    CReferenceClock(const CReferenceClock&) = delete;
    CReferenceClock& operator=(const CReferenceClock&) = delete;

    HRESULT GetTime27MHz(int64_t* t) override;
    HRESULT GetSystemTime(int64_t* t) override;
    HRESULT GetPresentationTime(int64_t* t) override;
    HRESULT SetPresentationTime(int64_t pts) override;
    HRESULT GetTimeOffset(int64_t* offset) override;
    HRESULT SetTimeOffset(int64_t offset) override;
    HRESULT ScheduleStart(int64_t delay) override;
    HRESULT SetThresholds(long threshold0, long threshold1) override;
    HRESULT SetClockMode(const BYTE mode[4]) override;
    HRESULT GetClockMode(BYTE mode[4]) override;
    HRESULT GetClockInfo(REFCLOCK_INFO* info) override;
    HRESULT ResetTimeStamps() override;
    HRESULT GetStatusWords(long* status0, long* status1, int64_t* offset) override;
    HRESULT ResetStatusWords() override;

    // The record's physical, cached and non-cached addresses, each only
    // where a pointer is given; the DSP agents get the physical one.
    void GetClockRecord(long* physical, BYTE** cached, BYTE** nonCached);
    // The two pause words of the record flow manager's handshake.
    void SetPauseFlags(long word0, long word1);
    void GetPauseFlags(long* word0, long* word1);

private:
    REFCLOCK_RECORD* m_pClock;  // non-cached view: every record access
    void* m_pClockAddr;         // cached view, as allocated
    long m_clockPhyAddr;
};
