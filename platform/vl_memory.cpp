// Vl memory manager.
#include "platform/vl_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "platform/board_assert.h"

namespace {

// True while g_lock exists. The release store made after the mutex is created pairs with the
// acquire loads, so a thread that reads true also sees a ready mutex.
std::atomic<bool> g_initialised{false};
pthread_mutex_t g_lock;
// Serialises the lazy initialisation of the first MemMgr_Malloc and
// MemMgr_StrDup callers (the flag itself is read without a lock).
pthread_mutex_t g_initGuard = PTHREAD_MUTEX_INITIALIZER;

void ensure_initialised()
{
    if (!g_initialised.load(std::memory_order_acquire))
        MemMgr_Init();
}

}  // namespace

bool MemMgr_Init()
{
    pthread_mutex_lock(&g_initGuard);
    // Tested again under the guard: two threads may both find the flag clear in
    // ensure_initialised, and the second must not create g_lock anew.
    if (!g_initialised.load(std::memory_order_acquire)) {
        if (Vl_MutexInit(&g_lock) != 0) {
            printf("%s: Error Init m_lock\n", "MemMgr_Init");
            fflush(stdout);
            __assert_fail("0", "VlMemory", __LINE__, "bool MemMgr_Init()");
        }
        g_initialised.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&g_initGuard);
    return true;
}

// Does not wait for g_lock, so no thread may still be inside an allocation or free. Afterwards
// MemMgr_Free returns false until MemMgr_Malloc, MemMgr_StrDup or MemMgr_Init sets the manager up
// again.
bool MemMgr_DeInit()
{
    pthread_mutex_lock(&g_initGuard);
    if (g_initialised.load(std::memory_order_acquire)) {
        if (Vl_MutexDeInit(&g_lock) != 0) {
            printf("%s: Error Init m_lock\n", "MemMgr_DeInit");
            fflush(stdout);
            __assert_fail("0", "VlMemory", __LINE__, "bool MemMgr_DeInit()");
        }
        g_initialised.store(false, std::memory_order_release);
    }
    pthread_mutex_unlock(&g_initGuard);
    return true;
}

void* MemMgr_Malloc(int pool, UINT32 /*reserved*/, UINT32 size, UINT8 /*flag*/,
                    const char* /*file*/, int /*line*/)
{
    // Checked first, so a bad pool number does not initialise the manager.
    if (pool < 0 || pool >= MEMMGR_POOL_COUNT)
        return nullptr;
    ensure_initialised();
    // The limit itself is allowed: 0x2000000 passes, 0x2000001 is refused.
    if (size == 0 || size > MEMMGR_MAX_ALLOC) {
        printf("ERROR: malloc'ing %d bytes?\n", int(size));
        return nullptr;
    }
    Vl_MutexLock(&g_lock);
    void* p = Vl_Malloc(size);
    Vl_MutexUnlock(&g_lock);
    return p;
}

bool MemMgr_Free(int /*pool*/, void** ppMem, const char* /*file*/, int /*line*/)
{
    if (!g_initialised.load(std::memory_order_acquire) || ppMem == nullptr || *ppMem == nullptr)
        return false;
    Vl_MutexLock(&g_lock);
    Vl_Free(ppMem);
    Vl_MutexUnlock(&g_lock);
    return true;
}

char* MemMgr_StrDup(int /*pool*/, const char* str, const char* /*file*/, int /*line*/)
{
    ensure_initialised();
    if (str == nullptr)
        return nullptr;
    Vl_MutexLock(&g_lock);
    // strdup allocates from the same heap as calloc, so MemMgr_Free can release the copy. No size
    // limit applies here.
    char* copy = strdup(str);
    Vl_MutexUnlock(&g_lock);
    return copy;
}

// Takes no lock itself; MemMgr_Malloc holds g_lock around the call.
void* Vl_Malloc(UINT32 size)
{
    if (size == 0)
        return nullptr;
    void* p = calloc(1, size);
    if (p == nullptr)
        printf("++++Vl_Malloc fail++++\n");
    return p;
}

// Clearing the caller's pointer makes a second call through the same variable harmless, but other
// copies of the pointer are left dangling.
bool Vl_Free(void** ppMem)
{
    if (ppMem != nullptr && *ppMem != nullptr) {
        free(*ppMem);
        *ppMem = nullptr;
    }
    return true;
}
