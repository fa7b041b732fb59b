// Platform library: the user-space face of the board's platform driver
// ("/dev/auth"): client registration, the memory and register window,
// contiguous memory, counters and clocks, cache and interrupt control, thread
// names, the RPC reset, the IPC lock and the shared-memory accessors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"

// Requests of "/dev/auth" (type 'k') and of the RPC control device.
enum : unsigned long {
    PLI_IOC_REGISTER = 0x80146b01,
    PLI_IOC_ALLOC = 0x20006b03,
    PLI_IOC_FREE = 0x20006b04,
    PLI_IOC_FREE_ALL = 0x20006b05,
    PLI_IOC_COMMAND7 = 0x20006b07,
    PLI_IOC_WATCH_FLAG = 0x20006b09,
    PLI_IOC_START_LOG = 0x80086b0b,
    PLI_IOC_STOP_LOG = 0x20006b0c,
    PLI_IOC_COMMAND13 = 0x20006b0d,
    PLI_IOC_DUMP_WATCH_LOG = 0x40086b0e,
    PLI_IOC_GET_THREAD_NAME = 0xc0106b0f,
    PLI_IOC_SET_THREAD_NAME = 0x80106b10,
    PLI_IOC_COMMAND17 = 0x20006b11,
    PLI_IOC_COMMAND18 = 0x20006b12,
    PLI_IOC_COMMAND19 = 0x20006b13,
    PLI_IOC_COMMAND20 = 0x20006b14,
    PLI_IOC_SET_UDF_BLOCK_MAP = 0xc02c6b14,
    PLI_IOC_RELEASE_UDF_MAP = 0x20006b15,
    PLI_IOC_REMOUNT_EXT3 = 0x20006b16,
    PLI_IOC_COMMAND23 = 0x20006b17,
    PLI_IOC_COMMAND24 = 0x20006b18,
    RPC_IOC_RESET = 0x20006b02,
};

// Window layout relative to the start address S.
constexpr uint32_t PLI_UNCACHED_OFFSET = 0x20000000;  // uncached = cached + this
constexpr uint32_t PLI_WINDOW_SIZE = 0x40000000;      // cached and uncached views
constexpr uint32_t PLI_REG_OFFSET = 0x78100000;       // register R at R + S - this

// ---- registration and window ------------------------------------------------
int pli_init();
int pli_close();
uint32_t pli_getStartAddress();
uint32_t pli_getIOAddress(uint32_t reg_addr);

// ---- counters and clocks ------------------------------------------------------
uint64_t pli_getPTS();
uint64_t pli_getMilliseconds();
uint64_t pli_getTime27MHz();
// The 90 kHz system time counter that pli_getPTS reads; it never fails.
uint64_t pli_getSTC();
// The name the media framework gives the 27 MHz time of day: the same function.
inline constexpr auto& pli_getMicroseconds = pli_getTime27MHz;
int pli_getLocalTime(int* out9);
int pli_printTime();

// ---- processor ----------------------------------------------------------------
void pli_disableInterrupts();
void pli_enableInterrupts();
void pli_flushMemory(void* address, uint32_t size);
void pli_flushCacheByIndex(uint32_t phys_start, uint32_t phys_end);

// ---- thread names, RPC reset, IPC lock ----------------------------------------
int pli_setThreadName(const char* name);
char* pli_getThreadName(int thread_id);
void pli_resetRPC();
int pli_IPCInit();
int pli_IPCLock();
HRESULT pli_IPCUnlock();

// ---- retired services ------------------------------------------------------------
void* pli_allocLegacyMemory(uint32_t size, void** out);
void pli_freeLegacyMemory(void* address);
int pli_legacyStub();

// ---- numbered requests ------------------------------------------------------------
int pli_command7();
int pli_command13();
int pli_command17(uint32_t word);
int pli_command18();
int pli_command19();
int pli_command20();
int pli_command23();
int pli_command24(uint32_t word);
// The record of PLI_IOC_SET_UDF_BLOCK_MAP: the driver fills `name` with the
// name of the file behind `fd` ("NULL" when it has none) and from then on sets
// bit j of map byte i for every written 4096-byte page 8 * i + j of that
// file's shared mapping, until PLI_IOC_RELEASE_UDF_MAP.
struct PLI_UDF_BLOCK_MAP {
    int32_t fd;        // descriptor of the mapped file
    char name[36];     // filled by the driver, terminated
    uint32_t map;      // window address of the cleared page map
};
static_assert(sizeof(PLI_UDF_BLOCK_MAP) == 44, "the request carries 44 bytes");
static_assert(offsetof(PLI_UDF_BLOCK_MAP, name) == 4 && offsetof(PLI_UDF_BLOCK_MAP, map) == 40,
              "driver layout");

int pli_SetUdfBlockMap(void* record44);
int pli_releaseUdfMap();
int pli_remountExt3(uint32_t word);

// ---- contiguous memory ----------------------------------------------------------
// Size word: bits 31..28 owner, bits 27..0 size in bytes.
constexpr uint32_t PLI_OWNER_MASK = 0xF0000000;
constexpr uint32_t PLI_OWNER_AUDIO = 0x10000000;
constexpr uint32_t PLI_OWNER_VIDEO = 0x20000000;

struct PLI_MEM_RECORD {
    uint32_t address;    // cached window address
    uint32_t owner;      // owner bits of the size word
    uint32_t size;       // requested size
    uint32_t allocated;  // accounted size
    char message[10];
    PLI_MEM_RECORD* next;
};

void* pli_allocContinuousMemory(const char* message, uint32_t size_word, void** uncached, uint32_t* physical);
int pli_freeContinuousMemory(const char* message, void* address);
// Frees the block only when it is held by `owner` (the owner bits of the
// size word it was allocated with); otherwise prints the removeRecord line
// and frees nothing: -1.
int pli_freeOwnedContinuousMemory(const char* message, void* address, uint32_t owner);
int removeRecord(uint32_t cached_address);
void pli_dumpMemory();
void pli_freeAllContinuousMemory();
// Addresses are window addresses (cached or uncached) or physical ones.
uint64_t pli_MemMoveCopy(uint32_t destination, uint32_t source, uint32_t length);
int pli_IsMemMoveDone(uint64_t counter);

// ---- shared-memory accessors (DSP byte order) ------------------------------------
// An aligned word is one access, as on the board, ordered with the data it
// publishes: a reader that sees a DSP's or another thread's new pointer also
// sees the bytes written before it. Inline, since ring headers are read and
// written for every chunk; a misaligned address takes the out-of-line path,
// which says so on the console.
// The Aligned forms are for a word known to be aligned (a field of a record
// laid out in words, such as a ring header): no check.
inline uint32_t pli_IPCReadAlignedULONG(const uint32_t* address)
{
    return __builtin_bswap32(__atomic_load_n(address, __ATOMIC_ACQUIRE));
}
inline void pli_IPCWriteAlignedULONG(uint32_t* address, uint32_t value)
{
    __atomic_store_n(address, __builtin_bswap32(value), __ATOMIC_RELEASE);
}
uint32_t pli_IPCReadULONGMisaligned(void* address);
void pli_IPCWriteULONGMisaligned(void* address, uint32_t value);
inline uint32_t pli_IPCReadULONG(void* address)
{
    if ((reinterpret_cast<uintptr_t>(address) & 3) != 0)
        return pli_IPCReadULONGMisaligned(address);
    return pli_IPCReadAlignedULONG(static_cast<const uint32_t*>(address));
}
inline void pli_IPCWriteULONG(void* address, uint32_t value)
{
    if ((reinterpret_cast<uintptr_t>(address) & 3) != 0)
        pli_IPCWriteULONGMisaligned(address, value);
    else
        pli_IPCWriteAlignedULONG(static_cast<uint32_t*>(address), value);
}
uint64_t pli_IPCReadULONGLONG(void* address);
void pli_IPCWriteULONGLONG(void* address, uint64_t value);
void pli_IPCCopyMemory(void* source, void* destination, uint32_t length);
