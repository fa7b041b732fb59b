// Common ground of the media filter framework and of every filter built on
// it: the status words, the assertion forms, the empty common base CObject
// and the OSAL lock wrappers (COsalMutex, COsalMutexGuard, COsalSemaphore).
//
// The header needs nothing but the OS abstraction, so users outside the
// framework (message queues of other subsystems) include it on its own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/board_assert.h"
#include "platform/hresult.h"
#include "platform/osal.h"

typedef uint8_t BYTE;
typedef unsigned long ULONG;

// ---- status words ---------------------------------------------------------------------
// Besides S_OK, S_FALSE, E_FAIL, E_BUSY_RETRY (0x20010005), E_RING_OVERRUN
// (0x20030006) and E_EVENT_TIMEOUT (0x200A0001) of platform/hresult.h.

constexpr HRESULT E_NULL_ARGUMENT = 0x20010002;        // a required pointer argument is null
constexpr HRESULT E_WRONG_CLASS = 0x20010003;          // an object is not of the required class
constexpr HRESULT E_NAME_TOO_LONG = 0x20010004;        // a name does not fit its 128-byte field
constexpr HRESULT E_PIN_SELF_CONNECT = 0x20020001;     // a pin asked to connect to itself
constexpr HRESULT E_PIN_ALREADY_CONNECTED = 0x20020002;
constexpr HRESULT E_PIN_NOT_OUTPUT = 0x20020003;       // the connecting pin is not an output pin
constexpr HRESULT E_PIN_NOT_CONNECTED = 0x20020004;
constexpr HRESULT E_ALLOC_NOT_COMMITTED = 0x20030001;
constexpr HRESULT E_ALLOC_ALREADY_COMMITTED = 0x20030002;
constexpr HRESULT E_ALLOC_SAMPLES_OUTSTANDING = 0x20030003;  // samples of an earlier commit exist
constexpr HRESULT E_ALLOC_BAD_ALIGNMENT = 0x20030004;
constexpr HRESULT E_ALLOC_NO_PROPERTIES = 0x20030005;
constexpr HRESULT E_MEDIA_TYPE_REFUSED = 0x20050001;
constexpr HRESULT E_STREAMING_STOPPED = 0x20070001;    // streaming check while stopped
constexpr HRESULT E_NOT_STOPPED = 0x20070002;          // connect or disconnect while not stopped
constexpr HRESULT E_PIN_LIST_CHANGED = 0x20080001;     // pin enumerator used after the list changed
constexpr HRESULT E_FILTER_LIST_CHANGED = 0x20090001;  // filter enumerator likewise
constexpr HRESULT E_WRONG_DIRECTION = 0x40000001;      // operation on a pin of the wrong direction

// ---- assertions -------------------------------------------------------------------------
// Three forms, each naming the source file and the line:
// - DASSERT: a programming error; prints "[DASSERT] file:line" and stops
//   the program with the standard assertion failure and the function's
//   signature.
// - DASSERT_RETURN: a precondition that ordinary callers can miss; prints
//   "ERROR_DETECT in file:line" and returns the given result.
// - DASSERT_REPORT: a check that is only reported ("[DASSERT] file:line");
//   the operation goes on.

[[noreturn]] inline void fw_AssertFail(const char* expr, const char* file, int line, const char* function)
{
    printf("[DASSERT] %s:%d\n", file, line);
    fflush(stdout);
    __assert_fail(expr, file, unsigned(line), function);
}

inline void fw_ErrorDetect(const char* file, int line)
{
    printf("ERROR_DETECT in %s:%d\n", file, line);
}

inline void fw_Report(const char* file, int line) { printf("[DASSERT] %s:%d\n", file, line); }

#define DASSERT_AT(expr, file, line)                                        \
    do {                                                                    \
        if (!(expr))                                                        \
            fw_AssertFail(#expr, (file), (line), __PRETTY_FUNCTION__);      \
    } while (0)

#define DASSERT_RETURN_AT(expr, file, line, result) \
    do {                                            \
        if (!(expr)) {                              \
            fw_ErrorDetect((file), (line));         \
            return (result);                        \
        }                                           \
    } while (0)

// The source file's name comes from DASSERT_SOURCE, which a source file
// defines before it uses these.
#define DASSERT(expr) DASSERT_AT(expr, DASSERT_SOURCE, __LINE__)
#define DASSERT_RETURN(expr, result) DASSERT_RETURN_AT(expr, DASSERT_SOURCE, __LINE__, result)
#define DASSERT_REPORT(expr)                         \
    do {                                             \
        if (!(expr))                                 \
            fw_Report(DASSERT_SOURCE, __LINE__);     \
    } while (0)

// ---- common base ------------------------------------------------------------------------

// The empty base every framework class combines with its interfaces.
class CObject {
};

// ---- OSAL lock wrappers -----------------------------------------------------------------

// A recursive OSAL mutex: created with the object, destroyed with it.
class COsalMutex {
public:
    COsalMutex() { osal_MutexCreate(&m_mutex); }
    ~COsalMutex() { osal_MutexDestroy(&m_mutex); }
    COsalMutex(const COsalMutex&) = delete;
    COsalMutex& operator=(const COsalMutex&) = delete;

    // Waits without limit; the owner may lock again.
    void Lock() { osal_MutexLock(&m_mutex); }
    HRESULT Unlock() { return osal_MutexUnlock(&m_mutex); }

private:
    osal_mutex_t m_mutex;
};

// Holds a COsalMutex for the guard's scope.
class COsalMutexGuard {
public:
    explicit COsalMutexGuard(COsalMutex* mutex) : m_pMutex(mutex) { m_pMutex->Lock(); }
    ~COsalMutexGuard() { m_pMutex->Unlock(); }
    COsalMutexGuard(const COsalMutexGuard&) = delete;
    COsalMutexGuard& operator=(const COsalMutexGuard&) = delete;

private:
    COsalMutex* m_pMutex;
};

// A counting OSAL semaphore with maximum 0x7FFFFFFF, count 0 at creation.
class COsalSemaphore {
public:
    static constexpr uint32_t kMaxCount = 0x7FFFFFFF;

    COsalSemaphore() { osal_SemCreate(kMaxCount, 0, &m_sem); }
    ~COsalSemaphore() { osal_SemDestroy(&m_sem); }
    COsalSemaphore(const COsalSemaphore&) = delete;
    COsalSemaphore& operator=(const COsalSemaphore&) = delete;

    // Count + 1; E_FAIL at the maximum.
    HRESULT Give() { return osal_SemGive(&m_sem); }
    // Takes one count, waiting up to timeoutMs (negative without limit, 0
    // not at all); true when taken.
    bool Take(long timeoutMs) { return osal_SemTake(&m_sem, int32_t(timeoutMs)) == S_OK; }
    void TakeForever() { osal_SemTake(&m_sem, -1); }
    // The count becomes `count` (at most the maximum) and waiters wake.
    HRESULT SetCount(unsigned int count) { return osal_SemSetCount(&m_sem, count); }

private:
    osal_sem_t m_sem;
};
