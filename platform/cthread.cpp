// Thread class CThread.
#include "platform/cthread.h"

#include <cstdio>

#include "platform/board_assert.h"

CThread::CThread(void (*routine)(void*), void* arg)
    : m_pfnRoutine(routine), m_pArg(arg), m_thread(), m_flags(0)
{
}

CThread::~CThread()
{
    // Waiting here keeps the object alive until the routine has ended, since the routine may still
    // poll its flags.
    if (IsRunning()) {
        printf("CThread::~CThread: (WARNING) thread was not explicitly terminated, destructor "
               "will try ...\n");
        Terminate(true);
    }
}

bool CThread::Run()
{
    // Cleared before the start; otherwise a request left by the last Terminate would stop the new
    // routine at once.
    m_flags.fetch_and(uint8_t(~kStopRequested), std::memory_order_acq_rel);
    if (IsRunning()) {
        printf("CThread::Run: Thread has already been running\n");
        return false;
    }
    if (osal_ThreadBegin(m_pfnRoutine, m_pArg, 0, 0, &m_thread) == S_OK) {
        m_flags.fetch_or(kRunning, std::memory_order_acq_rel);
        return true;
    }
    printf("CThread::Run: osal_ThreadBegin failed\n");
    fflush(stdout);
    __assert_fail("0", "CThread", 45, "bool CThread::Run()");
}

void CThread::Terminate(bool wait)
{
    if (!IsRunning())
        return;
    // Requested before the join, because the routine returns only once it sees the request.
    m_flags.fetch_or(kStopRequested, std::memory_order_acq_rel);
    if (wait) {
        osal_ThreadEnd(&m_thread, -1);
        // Without waiting the flag stays set, so a later Terminate(true) or the destructor still
        // joins.
        m_flags.fetch_and(uint8_t(~kRunning), std::memory_order_acq_rel);
    }
}
