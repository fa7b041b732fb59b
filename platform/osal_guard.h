// Holds an osal mutex for the lifetime of a scope.
#pragma once

#include "platform/osal.h"

class OsalMutexGuard {
public:
    explicit OsalMutexGuard(osal_mutex_t* m) : m_(m) { osal_MutexLock(m_); }
    ~OsalMutexGuard() { osal_MutexUnlock(m_); }
    OsalMutexGuard(const OsalMutexGuard&) = delete;
    OsalMutexGuard& operator=(const OsalMutexGuard&) = delete;

private:
    osal_mutex_t* m_;
};
