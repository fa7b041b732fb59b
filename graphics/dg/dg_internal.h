// Display graphics: state shared by the library's modules.
#pragma once

#include <pthread.h>

#include <algorithm>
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

// The DrawBitmap mutex: serialises the BMP draw buffer and the FASTPNG draws
// and loads (plain, not recursive).
extern pthread_mutex_t g_drawBitmapMutex;

// True while the record at s is one of the library's open surfaces. Only
// pointers are compared, so a surface closed meanwhile is answered without
// a read of its freed record.
bool dg_surface_is_open(const surface_info_t* s);

// A linear work surface of the image drawers (colour key 0xFF00FF).
surface_info_t* DG_CreateWorkSurface(int32_t width, int32_t height, DG_PIXEL_FORMAT format);

// A coordinate formed in 64 bits, held to the int32 range: sums and
// differences of rectangle values without signed overflow (a value past
// the range lies past every field anyway).
inline int32_t DG_Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The far edge a + b of a rectangle.
inline int32_t DG_FarEdge(int32_t a, int32_t b) { return DG_Clamp32(int64_t(a) + b); }

// The caller's cancel byte, polled without synchronisation.
inline bool DG_Cancelled(const uint8_t* cancel) { return cancel != nullptr && *static_cast<const volatile uint8_t*>(cancel) != 0; }


// Locks of a surface and of the engine command sequence.
inline void dg_lock(surface_info_t* s) { osal_MutexLock(&s->mutex); }
inline void dg_unlock(surface_info_t* s) { osal_MutexUnlock(&s->mutex); }

// The lastCmd entry of a queue selector: 1 for request queues, else 0.
inline int dg_counter_slot(uint32_t queue) { return (queue & 0xF) == 1 ? 1 : 0; }
