// DVD-VR management information: the handle, the working-file layout, the
// packed date-time, and the 32-bit addresses its records hold.
//
// On the hard disk (disc type 1) the tables lie in the memory-mapped working
// file at a fixed low address; on other trees (0) and optical discs (2) they
// are heap records parsed from VR_MANGR.IFO. Either way the records refer to
// each other by 32-bit address: heap records come from the low arena, and
// every address is made and followed through dvrIfoAddr / dvrIfoPtr only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/addr32.h"

enum DVR_DISC_TYPE : uint8_t {
    DVR_DISC_OTHER_TREE = 0,
    DVR_DISC_HDD = 1,
    DVR_DISC_OPTICAL = 2,
};

// Areas of the working file, back to back from offset 0.
enum DVR_MAP_AREA {
    TY_MAP_VMGI_MAT = 0,
    TY_MAP_PL_SRPT,
    TY_MAP_M_AVFIT,
    TY_MAP_S_AVFIT,
    TY_MAP_ORG_PGCI,
    TY_MAP_M_VOB_STI,
    TY_MAP_M_VOBI,
    TY_MAP_SMLI,
    TY_MAP_AGAPI,
    TY_MAP_TM_ENT,
    TY_MAP_VOBU_ENT,
    TY_MAP_S_VOB_STI,
    TY_MAP_S_AA_STI,
    TY_MAP_S_VOGI,
    TY_MAP_S_VOB_ENT,
    TY_MAP_S_VOB_ENT_DATA,
    TY_MAP_S_AAGI,
    TY_MAP_S_AA_ENT,
    TY_MAP_PGI,
    TY_MAP_CI_SRP,
    TY_MAP_CI,
    TY_MAP_C_EPI,
    TY_MAP_CI_SRP_ADR,
    TY_MAP_M_INDEX,
    TY_MAP_S_INDEX,
    TY_MAP_C_INDEX,
    TY_MAP_AREA_COUNT
};

// Where the working files are mapped and what they are called.
constexpr uint32_t DVR_MMAP_BASE = 0x30000000;
constexpr uint32_t DVR_MMAP_LIVE_PAUSE_BASE = 0x38000000;
#define DVR_MMAP_FILE_NAME "vr_ifo_mmap.dat"
#define DVR_MMAP_BAK_NAME "vr_ifo_mmap.dat.bak"
#define DVR_MMAP_DIR "/usr/local/etc/hdd/root/recovery"
#define DVR_MMAP_LIVE_PAUSE_DIR "/tmp/ramfs"
#define DVR_MMAP_PATH_FORMAT "%s//%s"
// Size of the working file under the default limits.
constexpr int32_t DVR_MMAP_DEFAULT_SIZE = 31899648;

// Cuts of VRO data that the stored tables already show as made. An edit
// that takes data out of a VRO file stores its tables with this record
// first, then cuts the ranges in their order, then stores the tables
// without it; the next open finishes the ranges the files do not show yet.
// On the hard disk the record lies in the working file beside its
// load-check byte; a folder keeps it behind the end of VR_MANGR.IFO's
// tables (where no reader of the tables looks). Native byte order.
constexpr int DVR_PENDING_CUT_RANGES = 8;
constexpr char DVR_PENDING_CUT_MAGIC[8] = {'V', 'R', 'O', 'C', 'U', 'T', '0', '1'};
struct DVR_VRO_CUT {
    uint32_t type;   // 0 VR_MOVIE.VRO, 1 VR_STILL.VRO, 2 VR_AUDIO.VRO
    int32_t first;   // first sector
    int32_t count;   // sectors, at least 1
};
struct DVR_PENDING_CUT {
    char magic[8];                                // DVR_PENDING_CUT_MAGIC while cuts are pending
    uint32_t count;                               // ranges
    uint32_t sizes[3];                            // each file's sectors before the first range
    DVR_VRO_CUT ranges[DVR_PENDING_CUT_RANGES];
};
static_assert(sizeof(DVR_VRO_CUT) == 12);
static_assert(sizeof(DVR_PENDING_CUT) == 120);

struct DVR_IFO_HANDLE {
    int32_t file;                 // VR_MANGR.IFO or .BUP (disc types 0 and 2)
    int32_t fhMap;                // the working file (disc type 1)
    uint32_t pVMGI_MAT;
    uint32_t pPL_SRPT;
    uint32_t pM_AVFIT;
    uint32_t pS_AVFIT;
    uint32_t pORG_PGCI;
    uint32_t pUD_PGCIT;
    uint32_t pTXTDT_MG;
    uint32_t pMNFIT;
    int32_t i32MapTableOfs[TY_MAP_AREA_COUNT];
    int32_t i32MapSize;
    uint32_t pMapData;
    uint32_t pbyLoadCheck;        // the working file's last byte, byIsLoadCheck
    uint8_t byIsLivePause;
    uint8_t byDiscType;
    // The pending cuts of a folder's tables (the hard disk's lie in the
    // working file): read with VR_MANGR.IFO, stored with it.
    DVR_PENDING_CUT oPendingCut;
};
static_assert(offsetof(DVR_IFO_HANDLE, pVMGI_MAT) == 8);
static_assert(offsetof(DVR_IFO_HANDLE, pMNFIT) == 36);
static_assert(offsetof(DVR_IFO_HANDLE, i32MapTableOfs) == 40);
static_assert(offsetof(DVR_IFO_HANDLE, i32MapSize) == 144);
static_assert(offsetof(DVR_IFO_HANDLE, byIsLivePause) == 156);
static_assert(offsetof(DVR_IFO_HANDLE, byDiscType) == 157);

// Offsets of the 26 areas and the file size under the current limits.
int dvrSetMmapTableOfs(DVR_IFO_HANDLE* handle);
// The same layout for the default limits, whatever the current ones are.
int dvrSetMmapTableOfsDefault(DVR_IFO_HANDLE* handle);

struct DVR_DATE_TIME {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

// The 5-byte big-endian bit field of the management information: year 14
// bits, month 4, day 5, hour 5, minute 6, second 6. Fields are cut to their
// width; nothing is checked.
void dvrPackDateTime(const DVR_DATE_TIME* in, uint8_t out[5]);
void dvrUnpackDateTime(const uint8_t in[5], DVR_DATE_TIME* out);

// ---- 32-bit record addresses ------------------------------------------------------
// The record a 32-bit address names (null for 0).
template <typename T>
inline T* dvrIfoPtr(uint32_t addr)
{
    return static_cast<T*>(addr32_to_ptr(addr));
}
// The 32-bit address of a record in the low arena or the working file; 0 for
// null or a pointer that does not fit.
inline uint32_t dvrIfoAddr(const void* ptr)
{
    return ptr == nullptr ? 0 : ptr_to_addr32(ptr);
}

// Heap records of disc types 0 and 2: zeroed blocks of the low arena below
// 4 GiB (a size of 0 gives a valid empty block); null when the arena has no
// room.
void* dvrIfoAlloc(size_t size);
void dvrIfoFree(void* block);
// Test hook: after `successes` more allocations every one fails, until the
// hook is reset with -1.
void dvrIfoAllocFailAfter(int successes);
