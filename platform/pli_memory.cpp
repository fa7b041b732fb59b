// Contiguous memory: the platform driver's blocks with an accounting list per
// owner, and copies between window addresses through the memory-move engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "platform/addr32.h"
#include "platform/pli.h"
#include "platform/pli_internal.h"
#include "platform/upper_ops.h"

namespace {

// Guards the record list and the five totals below, which must change together: allocation links a
// record and adds to the totals, a free unlinks it and subtracts. Driver requests are made outside
// the lock.
pthread_mutex_t g_account_lock = PTHREAD_MUTEX_INITIALIZER;
PLI_MEM_RECORD* g_head;  // newest first
// Sum of the sizes as asked for; g_allocated sums the rounded sizes, and the three owner totals
// together add up to g_allocated.
uint32_t g_requested;
uint32_t g_allocated;
uint32_t g_by_system;
uint32_t g_by_audio;
uint32_t g_by_video;

constexpr uint32_t MEMMOVE_CHUNK = 0x100000;

// Rounds up to a power of two, at least 16: 100 gives 128, 128 stays 128. The result is used for
// accounting only; the driver is asked for the unrounded size.
uint32_t accounted_size(uint32_t size)
{
    uint32_t a = 16;
    while (a < size)
        a <<= 1;
    return a;
}

// The caller holds the accounting lock. An owner that is neither audio nor video counts as system,
// on allocation and on free alike, so the same total is credited and debited.
uint32_t* owner_total(uint32_t owner)
{
    switch (owner) {
    case PLI_OWNER_AUDIO: return &g_by_audio;
    case PLI_OWNER_VIDEO: return &g_by_video;
    default: return &g_by_system;
    }
}

bool in_cached_view(uint32_t a)
{
    uint32_t s = pli_getStartAddress();
    // An address below the start wraps round to a large unsigned value, so one comparison checks
    // both ends of the view.
    return a - s < PLI_UNCACHED_OFFSET;
}

bool in_uncached_view(uint32_t a)
{
    uint32_t s = pli_getStartAddress();
    return a - (s + PLI_UNCACHED_OFFSET) < PLI_UNCACHED_OFFSET;
}

uint32_t to_physical(uint32_t a)
{
    uint32_t s = pli_getStartAddress();
    if (in_cached_view(a))
        return a - s;
    if (in_uncached_view(a))
        return a - s - PLI_UNCACHED_OFFSET;
    // An address in neither view is passed on unchanged, as already physical.
    return a;
}

}  // namespace

void* pli_allocContinuousMemory(const char* message, uint32_t size_word, void** uncached, uint32_t* physical)
{
    if (size_word == 0)
        return nullptr;
    // The size word carries the owner in its mask bits; only the remaining bits are the byte
    // count.
    uint32_t owner = size_word & PLI_OWNER_MASK;
    uint32_t size = size_word & ~PLI_OWNER_MASK;
    uint32_t allocated = accounted_size(size);

    // Without a registered window there is nothing to hand out.
    int r = pli_getStartAddress() == 0 ? 0 : pli_request(PLI_IOC_ALLOC, size);
    // Only 0 and -1 mean failure. A window address with its top bit set is a negative int, so a
    // test for r < 0 would reject good blocks.
    if (r == 0 || r == -1) {
        printf("[PLI] allocation failure... Allocate size = %d\n", int(size));
        // The dump takes the accounting lock itself, so it must not be called with the lock held.
        pli_dumpMemory();
        return nullptr;
    }
    uint32_t cached = uint32_t(r);
    void* block = addr32_to_ptr(cached);
    // A non-zero first word of the new block is taken as its physical address; with zero there,
    // the address is the block's offset from the window start.
    uint32_t first_word;
    memcpy(&first_word, block, sizeof first_word);
    uint32_t phys = first_word != 0 ? first_word : cached - pli_getStartAddress();

    PLI_MEM_RECORD* rec = static_cast<PLI_MEM_RECORD*>(calloc(1, sizeof(PLI_MEM_RECORD)));
    if (rec == nullptr) {
        // A block nobody can account for would leak: give it back.
        printf("[PLI] allocation failure... no memory for the record of %s\n", message);
        pli_request(PLI_IOC_FREE, cached);
        return nullptr;
    }
    if (uncached != nullptr)
        *uncached = addr32_to_ptr(cached + PLI_UNCACHED_OFFSET);
    if (physical != nullptr)
        *physical = phys;

    rec->address = cached;
    rec->owner = owner;
    rec->size = size;
    rec->allocated = allocated;
    // Cuts a long message to the record's field and stores a null one as empty text.
    snprintf(rec->message, sizeof rec->message, "%s", message != nullptr ? message : "");

    pthread_mutex_lock(&g_account_lock);
    rec->next = g_head;
    g_head = rec;
    g_requested += size;
    g_allocated += allocated;
    *owner_total(owner) += allocated;
    pthread_mutex_unlock(&g_account_lock);
    return block;
}

namespace {

constexpr uint32_t kAnyOwner = ~PLI_OWNER_MASK;  // matches every record

// Under the accounting lock: unlinks the newest record of the cached address
// (of `owner` unless kAnyOwner) and takes it out of the totals. 1 when one
// was found.
int take_record(uint32_t cached_address, uint32_t owner)
{
    int found = 0;
    pthread_mutex_lock(&g_account_lock);
    // Walks the pointers that lead to the records, so unlinking the head needs no special case.
    for (PLI_MEM_RECORD** link = &g_head; *link != nullptr; link = &(*link)->next) {
        PLI_MEM_RECORD* rec = *link;
        if (rec->address != cached_address || (owner != kAnyOwner && rec->owner != owner))
            continue;
        *link = rec->next;
        g_requested -= rec->size;
        g_allocated -= rec->allocated;
        *owner_total(rec->owner) -= rec->allocated;
        free(rec);
        found = 1;
        break;
    }
    pthread_mutex_unlock(&g_account_lock);
    return found;
}

// The cached address of a window address (cached or uncached view); false
// with the line for any other.
bool cached_of(void* address, uint32_t* cached)
{
    uintptr_t raw = reinterpret_cast<uintptr_t>(address);
    // A pointer beyond 32 bits becomes 0 and is refused, instead of being truncated to some other
    // block's address.
    uint32_t a = raw <= UINT32_MAX ? uint32_t(raw) : 0;
    bool ok = pli_getStartAddress() != 0 && a != 0;
    if (ok && in_cached_view(a)) {
        *cached = a;
    } else if (ok && in_uncached_view(a)) {
        *cached = a - PLI_UNCACHED_OFFSET;
    } else {
        printf("error in pli_freeContinuousMemory()...\n");
        ok = false;
    }
    return ok;
}

}  // namespace

int removeRecord(uint32_t cached_address) { return take_record(cached_address, kAnyOwner); }

int pli_freeContinuousMemory(const char* message, void* address)
{
    uint32_t cached = 0;
    if (!cached_of(address, &cached))
        return -1;
    // A missing record is only reported here; the driver is still asked to free the block, unlike
    // in the owned variant.
    if (!removeRecord(cached))
        printf("error in removeRecord: %s...\n", message);
    return pli_request(PLI_IOC_FREE, cached);
}

int pli_freeOwnedContinuousMemory(const char* message, void* address, uint32_t owner)
{
    uint32_t cached = 0;
    if (!cached_of(address, &cached))
        return -1;
    // The record is taken under the lock, so the same free coming twice finds
    // it only once, and a block handed out since to another owner is not its.
    if (!take_record(cached, owner & PLI_OWNER_MASK)) {
        printf("error in removeRecord: %s... (not held by it: not freed)\n", message);
        return -1;
    }
    // The record goes before the block: once the driver has the block back, it could hand out the
    // same address again, and a later lookup would find the new holder's record.
    return pli_request(PLI_IOC_FREE, cached);
}

void pli_dumpMemory()
{
    pthread_mutex_lock(&g_account_lock);
    printf("memory allocated by pli:\n");
    for (PLI_MEM_RECORD* rec = g_head; rec != nullptr; rec = rec->next)
        printf("\taddress: %p, size: %8d, alloc: %8d, message: %s \n", addr32_to_ptr(rec->address),
               int(rec->size), int(rec->allocated), rec->message);
    printf("all memory requested by pli:\t%8d\n", int(g_requested));
    printf("all memory allocated by pli:\t%8d\n", int(g_allocated));
    printf("all memory allocated by system:\t%8d\n", int(g_by_system));
    printf("all memory allocated by audio:\t%8d\n", int(g_by_audio));
    printf("all memory allocated by video:\t%8d\n", int(g_by_video));
    pthread_mutex_unlock(&g_account_lock);
}

void pli_freeAllContinuousMemory()
{
    pthread_mutex_lock(&g_account_lock);
    while (g_head != nullptr) {
        PLI_MEM_RECORD* next = g_head->next;
        free(g_head);
        g_head = next;
    }
    g_requested = g_allocated = g_by_system = g_by_audio = g_by_video = 0;
    pthread_mutex_unlock(&g_account_lock);
    pli_request(PLI_IOC_FREE_ALL, 0);
}

// Copies in pieces of at most MEMMOVE_CHUNK: 0x280000 bytes go as 0x100000, 0x100000 and 0x80000.
// The result is the last piece's counter, for pli_IsMemMoveDone. It is 0 when a piece was refused,
// though earlier ones may have been issued, and also when length is 0.
uint64_t pli_MemMoveCopy(uint32_t destination, uint32_t source, uint32_t length)
{
    uint32_t dst = to_physical(destination);
    uint32_t src = to_physical(source);
    uint64_t counter = 0;
    while (length > 0) {
        uint32_t chunk = length <= MEMMOVE_CHUNK ? length : MEMMOVE_CHUNK;
        counter = g_platformGraphicsOps->mdMemcpy(dst, src, chunk, 1);
        if (counter == 0)
            break;
        dst += chunk;
        src += chunk;
        length -= chunk;
    }
    return counter;
}

int pli_IsMemMoveDone(uint64_t counter)
{
    // The engine takes the 64-bit counter as two words, low half first.
    return g_platformGraphicsOps->mdCheckFinish(uint32_t(counter), uint32_t(counter >> 32)) ? 1 : 0;
}
