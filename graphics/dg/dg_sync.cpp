/*
 * Coordinates CPU and 2D engine use of surfaces. Each surface records two command counters, and it
 * counts as idle once the engine has passed both. DG_Lock first obtains what the surface's memory
 * layout needs, a DCU slot or the single SB2 zone, and then waits for that idle state. Slots are
 * scarce, so DcuIdxAlloc takes them back from idle surfaces on the library's list. The engine,
 * zone, list and surface mutexes each guard their own part of the state.
 */
#include "graphics/dg/dg_sync.h"

#include <cerrno>
#include <cstdio>

#include "graphics/dg/dg_internal.h"
#include "graphics/se_driver.h"
#include "graphics/se_lib.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

namespace {

constexpr uint32_t kSpinPolls = 2000000;
// Tries shared by both surfaces of one DcuIdxAlloc call, not granted to each.
constexpr uint32_t kDcuBudget = 0x10000;

// Nonzero means free; dcuSem counts the free entries alongside these flags.
int32_t g_dcuAvailable[DG_DCU_SLOTS] = {1, 1, 1, 1};
DG_DCU_INFO g_dcuSlots[DG_DCU_SLOTS] = {};

// highBits is merged into the upper word, so 0x10000000 there, bit 60 of the whole value, marks a
// request-queue counter.
bool finished(uint64_t counter, uint32_t highBits)
{
    return se_checkfinish(uint32_t(counter), uint32_t(counter >> 32) | highBits) != 0;
}

// Both recorded counters of s executed: the main buffer's, then the request
// queues'.
bool counters_done(const uint64_t lastCmd[2])
{
    return finished(lastCmd[0], 0) && finished(lastCmd[1], 0x10000000);
}

}  // namespace

int DG_SurfaceIdle(const surface_info_t* s)
{
    // Copying both counters under the mutex keeps them a matching pair; the driver is asked after
    // it is released.
    osal_MutexLock(&g_dg.engineMutex);
    uint64_t counters[2] = {s->lastCmd[0], s->lastCmd[1]};
    osal_MutexUnlock(&g_dg.engineMutex);
    return counters_done(counters) ? 1 : 0;
}

HRESULT DG_WaitComplete(surface_info_t* handle)
{
    if (!DG_IsValidSurface(handle)) {
        printf("%s: Invalid handleDes!\n", "DG_WaitComplete");
        return E_FAIL;
    }
    // Each poll reads the counters afresh, so commands recorded meanwhile lengthen the wait. After
    // 2000000 polls it sleeps between checks, and there is no time limit.
    for (uint32_t polls = 0;; ++polls) {
        if (DG_SurfaceIdle(handle))
            return S_OK;
        if (polls >= kSpinPolls)
            board_usleep(1000000);
    }
}

uint64_t DG_GetIssuedCounter(SEINFO_CMDQUEUE queue)
{
    // The queue number goes in and the counter comes back in the same two words, low word first:
    // {5, 1} gives 0x100000005. A failed request yields 0.
    uint32_t words[2] = {queue & 0xF, 0};
    if (se_ioctl(DG_IOC_GET_ISSUED, words) != S_OK)
        return 0;
    return uint64_t(words[1]) << 32 | words[0];
}

HRESULT DG_WaitQueueIdle(SEINFO_CMDQUEUE queue) { return SE_WaitCmdDone(queue); }
void DG_QueueDelay(SEINFO_CMDQUEUE queue, int32_t n) { SE_PadQueue(queue, n); }
HRESULT DG_ExecuteQueue(SEINFO_CMDQUEUE queue) { return SE_SubmitQueue(int32_t(queue)); }
int32_t DG_RequestQueue() { return SE_RequestQueue(); }

void DG_WriteBackSurface(surface_info_t* handle)
{
    if (handle == nullptr)
        return;
    if (handle->desc.virtAddr == handle->desc.bufferAddr) {
        // The sum is made in 64 bits and clamped: address 0xFFFFF000 with pitch 4096 and height 2
        // reaches 0x100001000 and is passed as 0xFFFFFFFF instead of wrapping to a low address.
        const uint64_t end = uint64_t(handle->desc.physAddr) +
                             uint64_t(uint32_t(handle->desc.pitch)) * uint64_t(uint32_t(handle->desc.height));
        pli_flushCacheByIndex(handle->desc.physAddr, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end));
        handle->dirty = 0;
    }
}

// ---- CPU access --------------------------------------------------------------------

HRESULT DG_Lock(surface_info_t* handle, uint32_t, uint32_t, uint32_t)
{
    if (!DG_IsValidSurface(handle)) {
        printf("%s: Invalid handleDes!\n", "DG_Lock");
        return E_FAIL;
    }
    SURFACEDESC& d = handle->desc;
    // Tiled memory needs a DCU slot, engine byte order needs the SB2 zone, and other surfaces are
    // only marked dirty until DG_WriteBackSurface clears the mark.
    if (d.memoryType == DG_MEMORY_TILED) {
        if (DcuIdxAlloc(handle, nullptr) != S_OK)
            return E_FAIL;
        uint32_t record[5] = {uint32_t(handle->lastCmd[0]), uint32_t(handle->lastCmd[0] >> 32), d.physAddr,
                              uint32_t(d.pitch), g_dcuSlots[handle->dcuIndex].id};
        if (se_ioctl(DG_IOC_DCU_LOCK, record) == HRESULT(-1)) {
            printf("[%s:%d] ioctl failed with errno = %d\n", "DirectGraphicsOnBoard2", 4815, errno);
            return E_FAIL;
        }
    } else if (d.engineByteOrder) {
        dg_lock(handle);
        // Only the first lock programs the zone; nested locks just raise the count, which
        // DG_Unlock must bring back to zero.
        if (handle->lockCount == 0) {
            const uint64_t end = ((uint64_t(d.physAddr) + uint64_t(uint32_t(d.height)) * uint32_t(d.pitch) + 0xFFF) &
                                  ~uint64_t(0xFFF)) - 1;
            if (lock_sb2_zone(d.physAddr & ~0xFFFu, uint32_t(end), &handle->sb2Zone) != S_OK) {
                dg_unlock(handle);
                return E_FAIL;
            }
        } else {
            printf("%s: WARNING! SB2 zone %d is relocked\n", "DG_Lock", handle->sb2Zone);
        }
        handle->lockCount += 1;
        dg_unlock(handle);
    } else {
        handle->dirty = 1;
    }
    return DG_WaitComplete(handle);
}

HRESULT DG_Unlock(surface_info_t* handle)
{
    // An invalid handle is accepted quietly here, unlike in DG_Lock.
    if (!DG_IsValidSurface(handle) || !handle->desc.engineByteOrder)
        return S_OK;
    dg_lock(handle);
    if (handle->lockCount > 0)
        handle->lockCount -= 1;
    // The last unlock releases the zone; -1 means none is held.
    if (handle->lockCount == 0 && handle->sb2Zone != -1) {
        free_sb2_zone_and_unlock(handle->sb2Zone);
        handle->sb2Zone = -1;
    }
    dg_unlock(handle);
    return S_OK;
}

// ---- SB2 zone ----------------------------------------------------------------------

HRESULT lock_sb2_zone(uint32_t start, uint32_t end, int32_t* zone, uint32_t)
{
    // The loop leaves with sb2Mutex still held, so testing and setting sb2Busy cannot be split by
    // another caller. While waiting, the mutex is dropped so that the holder can free the zone.
    for (;;) {
        osal_MutexLock(&g_dg.sb2Mutex);
        if (!g_dg.sb2Busy)
            break;
        osal_MutexUnlock(&g_dg.sb2Mutex);
        board_usleep(0);
    }
    g_dg.sb2Busy = 1;
    if (zone != nullptr)
        *zone = 0;
    IoReg_Write32(DG_SB2_START_REGISTER, start);
    IoReg_Write32(DG_SB2_END_REGISTER, end);
    osal_MutexUnlock(&g_dg.sb2Mutex);
    return S_OK;
}

HRESULT DG_LockSB2Zone(uint32_t address, uint32_t length, int32_t* zone, uint32_t unused)
{
    // Bounds widen to whole 4 KB pages with an inclusive end: address 0x1234 and length 0x10 give
    // 0x1000 to 0x1FFF.
    const uint64_t end = ((uint64_t(address) + length + 0xFFF) & ~uint64_t(0xFFF)) - 1;
    return lock_sb2_zone(address & ~0xFFFu, uint32_t(end), zone, unused);
}

HRESULT free_sb2_zone_and_unlock(int32_t zone)
{
    // There is one zone, so 0 is the sole valid index.
    if (zone != 0) {
        printf("%s: WARNING! Invalid zone idx %d(>=4)\n", "free_sb2_zone_and_unlock", zone);
        return E_FAIL;
    }
    osal_MutexLock(&g_dg.sb2Mutex);
    // End 0 with start 1 leaves an empty range. Holding the mutex across both writes keeps a
    // waiting locker from programming its bounds in between.
    IoReg_Write32(DG_SB2_END_REGISTER, 0);
    g_dg.sb2Busy = 0;
    IoReg_Write32(DG_SB2_START_REGISTER, 1);
    osal_MutexUnlock(&g_dg.sb2Mutex);
    return S_OK;
}

HRESULT DG_FreeSB2Zone(int32_t zone) { return free_sb2_zone_and_unlock(zone); }

// ---- DCU indexes --------------------------------------------------------------------

void DG_ResetDcuSlots()
{
    // Only the tables are reset; the semaphore and the dcuIndex stored in surfaces are not touched
    // here.
    for (int i = 0; i < DG_DCU_SLOTS; ++i) {
        g_dcuAvailable[i] = 1;
        g_dcuSlots[i] = DG_DCU_INFO{0, 0, 0};
    }
}

HRESULT DcuIdxGet(int32_t* index)
{
    // Does not block: with no free slot it fails at once, and DcuIdxAlloc does the retrying.
    if (index == nullptr || osal_SemTryTake(&g_dg.dcuSem) != S_OK)
        return E_FAIL;
    for (int32_t i = 0; i < DG_DCU_SLOTS; ++i) {
        if (g_dcuAvailable[i]) {
            g_dcuAvailable[i] = 0;
            *index = i;
            return S_OK;
        }
    }
    // No flag was free after all, so the unit taken goes back to keep the count in step.
    osal_SemGive(&g_dg.dcuSem);
    return E_FAIL;
}

HRESULT DcuIdxFree(int32_t index)
{
    if (index < 0 || index >= DG_DCU_SLOTS)
        return E_FAIL;
    // The flag is set before the semaphore is given, so whoever takes that unit can find the slot.
    g_dcuAvailable[index] = 1;
    osal_SemGive(&g_dg.dcuSem);
    return S_OK;
}

HRESULT DcuIdxSet(int32_t index, uint32_t physAddr, uint32_t pitch)
{
    if (index < 0 || index >= DG_DCU_SLOTS)
        return E_FAIL;
    // Ids follow the index from 124, so slot 2 has id 126.
    g_dcuSlots[index] = DG_DCU_INFO{physAddr, pitch, uint32_t(index) + DG_DCU_ID_BASE};
    uint32_t record[3] = {uint32_t(index) + DG_DCU_ID_BASE, physAddr, pitch};
    se_ioctl(DG_IOC_DCU_SET, record);
    return S_OK;
}

HRESULT DG_GetDcuIndexInfo(int32_t index, DG_DCU_INFO* out)
{
    if (index < 0 || index >= DG_DCU_SLOTS || out == nullptr)
        return E_FAIL;
    *out = g_dcuSlots[index];
    return S_OK;
}

HRESULT DcuIdxAlloc(surface_info_t* a, surface_info_t* b)
{
    if ((a != nullptr && a->desc.memoryType == DG_MEMORY_LINEAR) ||
        (b != nullptr && b->desc.memoryType == DG_MEMORY_LINEAR))
        return E_FAIL;
    uint32_t budget = kDcuBudget;
    // b is served first, then a; each pass names the other surface so that its slot is not taken.
    surface_info_t* order[2][2] = {{b, a}, {a, b}};
    for (auto& pair : order) {
        surface_info_t* s = pair[0];
        surface_info_t* other = pair[1];
        if (s == nullptr || s->dcuIndex != -1)
            continue;
        while (budget > 0) {
            --budget;
            int32_t index = -1;
            if (DcuIdxGet(&index) == S_OK) {
                s->dcuIndex = index;
                break;
            }
            // Take the slot of an idle surface: one whose own commands are
            // done, so its slot is no longer in use by the engine.
            bool freed = false;
            osal_MutexLock(&g_dg.listMutex);
            for (surface_info_t* r = g_dg.head; r != nullptr; r = r->next) {
                // Locked surfaces keep their slots, as do the two being served.
                if (r == s || r == other || r->lockCount != 0 || r->dcuIndex == -1)
                    continue;
                // Trying instead of waiting avoids blocking on a surface while the list mutex is
                // held.
                if (osal_MutexTryLock(&r->mutex) != S_OK)
                    continue;
                if (!DG_SurfaceIdle(r)) {
                    osal_MutexUnlock(&r->mutex);
                    continue;
                }
                // The slot returns to the common pool, and the next round must win it through
                // DcuIdxGet, where another caller may be quicker.
                DcuIdxFree(r->dcuIndex);
                r->dcuIndex = -1;
                osal_MutexUnlock(&r->mutex);
                freed = true;
                break;
            }
            osal_MutexUnlock(&g_dg.listMutex);
            // Sleeps only when the budget reaches a multiple of 256, at most 256 times in a full
            // run of 65536 tries.
            if (!freed && (budget & 0xFF) == 0)
                board_usleep(10000);
        }
        // If this happens for a, b keeps the slot it has already been given.
        if (s->dcuIndex == -1)
            return E_FAIL;
        DcuIdxSet(s->dcuIndex, s->desc.physAddr, s->lineBytes);
    }
    return S_OK;
}

// ---- colour keys ---------------------------------------------------------------------

uint32_t DG_GetColorKey(surface_info_t* handle)
{
    if (!DG_IsValidSurface(handle)) {
        printf("DG_GetColorKey: Invalid handle!\n");
        // A stored key may have this same value; the overload below reports failure separately.
        return 0xFFFFFFFF;
    }
    return handle->desc.colorKey;
}

HRESULT DG_GetColorKey(surface_info_t* handle, uint32_t* key)
{
    if (!DG_IsValidSurface(handle)) {
        printf("DG_GetColorKey: Invalid handle!\n");
        return E_FAIL;
    }
    if (key != nullptr)
        *key = handle->desc.colorKey;
    return S_OK;
}

HRESULT DG_SetColorKey(surface_info_t* handle, uint32_t key)
{
    if (!DG_IsValidSurface(handle)) {
        printf("DG_SetColorKey: Invalid handle!\n");
        return E_FAIL;
    }
    handle->desc.colorKey = key;
    return S_OK;
}
