// Thread class CThread: one OSAL thread for the
// classes of the media subsystems. The owner starts it with Run and stops it
// with Terminate; the routine polls IsStopRequested and returns when it
// becomes true.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/osal.h"

class CThread {
public:
    CThread(void (*routine)(void*), void* arg);
    // A thread still running is terminated with waiting (and a warning).
    ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Clears the stop request and starts the routine; false (with a line)
    // when it already runs. A failed start ends the program (assertion).
    bool Run();
    // Not running: nothing. Otherwise requests the stop; with `wait` joins
    // the thread and clears the running flag.
    void Terminate(bool wait);
    bool IsRunning() const { return (m_flags.load(std::memory_order_acquire) & kRunning) != 0; }
    bool IsStopRequested() const
    {
        return (m_flags.load(std::memory_order_acquire) & kStopRequested) != 0;
    }

private:
    static constexpr uint8_t kRunning = 1u << 0;
    static constexpr uint8_t kStopRequested = 1u << 1;

    void (*m_pfnRoutine)(void*);
    void* m_pArg;
    osal_thread_t m_thread;
    // Bit 0 running, bit 1 stop requested. Written by the owner's control
    // thread, read by the routine without a lock: atomic so that the routine
    // sees the stop request.
    std::atomic<uint8_t> m_flags;
};
