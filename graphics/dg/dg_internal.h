// Display graphics: state shared by the library's modules.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_sync.h"
#include "graphics/dg/dg_types.h"
#include "platform/osal.h"

struct DG_LIBRARY {
    bool initialised;
    osal_sem_t dcuSem;
    osal_mutex_t sb2Mutex;
    osal_mutex_t engineMutex;
    osal_mutex_t listMutex;
    uint8_t sb2Busy;
    surface_info_t* head;
    surface_info_t* tail;
};
extern DG_LIBRARY g_dg;


// Locks of a surface and of the engine command sequence.
inline void dg_lock(surface_info_t* s) { osal_MutexLock(&s->mutex); }
inline void dg_unlock(surface_info_t* s) { osal_MutexUnlock(&s->mutex); }

// The lastCmd entry of a queue selector: 1 for request queues, else 0.
inline int dg_counter_slot(uint32_t queue) { return (queue & 0xF) == 1 ? 1 : 0; }
