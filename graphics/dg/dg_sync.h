// Display graphics: CPU access to surfaces, synchronisation with the 2D
// engine's command counters, the DCU index slots, the SB2 zone and the
// colour-key accessors.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

typedef uint32_t SEINFO_CMDQUEUE;

constexpr uint32_t DG_SB2_START_REGISTER = 0xB801A500;
constexpr uint32_t DG_SB2_END_REGISTER = 0xB801A504;
constexpr int32_t DG_DCU_SLOTS = 4;
constexpr uint32_t DG_DCU_ID_BASE = 124;
constexpr unsigned long DG_IOC_DCU_SET = 0x80046B13;
constexpr unsigned long DG_IOC_DCU_LOCK = 0x80046B0F;
constexpr unsigned long DG_IOC_GET_ISSUED = 0x40046B12;

struct DG_DCU_INFO {
    uint32_t physAddr;
    uint32_t pitch;
    uint32_t id;
};

HRESULT DG_Lock(surface_info_t* handle, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
HRESULT DG_Unlock(surface_info_t* handle);
void DG_WriteBackSurface(surface_info_t* handle);

HRESULT DG_WaitComplete(surface_info_t* handle);
uint64_t DG_GetIssuedCounter(SEINFO_CMDQUEUE queue);
// E_FAIL when the engine does not finish within the wait limit.
HRESULT DG_WaitQueueIdle(SEINFO_CMDQUEUE queue);
void DG_QueueDelay(SEINFO_CMDQUEUE queue, int32_t n);
// E_FAIL for a queue the driver refuses or an engine that does not finish.
HRESULT DG_ExecuteQueue(SEINFO_CMDQUEUE queue);
int32_t DG_RequestQueue();
// 1 when the engine has executed both of the surface's recorded counters.
int DG_SurfaceIdle(const surface_info_t* s);

HRESULT DcuIdxGet(int32_t* index);
HRESULT DcuIdxFree(int32_t index);
HRESULT DcuIdxSet(int32_t index, uint32_t physAddr, uint32_t pitch);
HRESULT DcuIdxAlloc(surface_info_t* a, surface_info_t* b);
HRESULT DG_GetDcuIndexInfo(int32_t index, DG_DCU_INFO* out);
// Back to all four slots available (library start).
void DG_ResetDcuSlots();

HRESULT lock_sb2_zone(uint32_t start, uint32_t end, int32_t* zone, uint32_t unused = 0);
HRESULT DG_LockSB2Zone(uint32_t address, uint32_t length, int32_t* zone, uint32_t unused = 0);
HRESULT free_sb2_zone_and_unlock(int32_t zone);
HRESULT DG_FreeSB2Zone(int32_t zone);

uint32_t DG_GetColorKey(surface_info_t* handle);
HRESULT DG_GetColorKey(surface_info_t* handle, uint32_t* key);
HRESULT DG_SetColorKey(surface_info_t* handle, uint32_t key);
