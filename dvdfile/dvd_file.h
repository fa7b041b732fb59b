// DVD file layer: the files of one DVD-Video or DVD-VR directory tree, by
// file type and title number, in blocks of 2048 bytes.
//
// A reader stands for one tree (its root directory), a file record for one
// logical file (the title VOBs of a DVD-Video title span up to nine part
// files), and each open part is a handle served by the reader's backend
// operations. Sizes and block numbers count 2048-byte blocks; positions are
// byte offsets. Results: counts, 0 for a failed or short operation, -1 for a
// missing argument. No locks: callers serialise their calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t VLDVD_BLOCK_SIZE = 2048;
constexpr int VLDVD_MAX_PARTS = 9;
// Blocks of one title VOB part written by the split writer (1 GiB).
constexpr int64_t VLDVD_VOB_PART_BLOCKS = 0x80000;
// Blocks the shared read cache holds.
constexpr int VLDVD_CACHE_BLOCKS = 32;

// The HDD recording root; a root inside it may name the "./DVD" marker.
#define VLDVD_HDD_ROOT "/usr/local/etc/hdd/dvdvr"

enum VLDVD_FILE_TYPE {
    VLDVD_IFO = 0,           // video manager or title set information
    VLDVD_BUP = 1,           // its backup
    VLDVD_MENU_VOB = 2,
    VLDVD_TITLE_VOBS = 3,    // title 1 or more, parts 1 to 9
    VLDVD_RM_IFO = 4,
    VLDVD_RM_BUP = 5,
    VLDVD_RM_DAT = 6,
    VLDVD_RM_DAT2 = 7,       // the same file as 6
    VLDVD_VR_MANGR_IFO = 8,
    VLDVD_VR_MANGR_BUP = 9,
    VLDVD_VR_MOVIE = 10,
    VLDVD_VR_STILL = 11,
    VLDVD_VR_AUDIO = 12,
};

// One open part file.
struct VLDVD_HANDLE {
    int32_t fd;
    char* path;             // owned
    uint64_t size;          // blocks, kept with the file record's part size
    int64_t cached_block;   // block at which the descriptor's offset stands, -1 unknown
};

// The backend operations of a reader, in slot order.
struct VLDVD_OPS {
    int (*open)(VLDVD_HANDLE* h);                      // 1, or 0 (handle released)
    int (*close)(VLDVD_HANDLE* h);                     // 0 (handle released) or negative (kept)
    int (*seek)(VLDVD_HANDLE* h, int32_t block);       // block reached, or negative
    int (*read)(VLDVD_HANDLE* h, void* buf, int32_t blocks);          // blocks, 0 at the end, negative
    const char* (*error)(VLDVD_HANDLE* h);
    int (*write)(VLDVD_HANDLE* h, const void* buf, int32_t blocks);   // whole blocks written
    long (*write_bytes)(VLDVD_HANDLE* h, const void* buf, uint32_t bytes);  // bytes, or negative
    int (*create)(VLDVD_HANDLE* h);                    // 1, or 0 (handle released)
    int (*reopen)(VLDVD_HANDLE* h, const char* path, uint32_t start_block_hint);  // 1, or 0 (released)
    int (*mkdir)(const char* path);                    // 1
    int (*spare)(VLDVD_HANDLE* h);                     // 1
};

struct VLDVD_READER {
    int32_t source_mode;    // 0, or 3 for a marker root inside the HDD recording root
    char* root;             // owned
    VLDVD_OPS ops;          // all empty for a refused source
};

struct VLDVD_FILE {
    VLDVD_READER* reader;   // not owned
    uint64_t position;      // byte offset of the next access
    uint64_t size;          // blocks: the sum of the part sizes
    uint64_t part_size[VLDVD_MAX_PARTS];
    VLDVD_HANDLE* part[VLDVD_MAX_PARTS];  // owned; the first empty slot ends the file
};

// The process-wide block cache shared by all readers.
struct IFO_CACHE_DATA {
    uint8_t* buffer;        // VLDVD_CACHE_BLOCKS blocks of contiguous memory
    int32_t readers;
    VLDVD_FILE* file;
    int32_t first_block;    // -1 when empty
    int32_t valid_blocks;   // negative after a failed fill
};
extern IFO_CACHE_DATA g_ifo_cache;

// ---- readers and files ---------------------------------------------------------
VLDVD_READER* VLDVDOpen(const char* root);
VLDVD_READER* VLDVDCreate(const char* root);
void VLDVDClose(VLDVD_READER* reader);
VLDVD_FILE* VLDVDFileOpen(VLDVD_READER* reader, int title, int type);
void VLDVDFileClose(VLDVD_FILE* file);
int VLDVDIsDirectory(const char* path);

// Inside the layer.
VLDVD_READER* VLDVDNewReader(const char* root);
int32_t VLDVDClassifySource(const char* root, bool* accepted);
void VLDVDSetupSource(VLDVD_READER* reader);
// 0 found (path in `out`), -1 not in the directory, -2 directory not opened
// (or the found path does not fit).
int VLDVDFindDirFile(const char* dir, const char* name, char* out, size_t out_size);
// 0 when found in any directory the name's form selects.
int VLDVDFindFile(const VLDVD_READER* reader, const char* name, char* out, size_t out_size);
VLDVD_FILE* VLDVDFileOpenVOB(VLDVD_READER* reader, int title, bool menu);
// A cleared handle holding a copy of `path` (cached block 0); null without memory.
VLDVD_HANDLE* VLDVDNewHandle(const char* path);
void VLDVDFreeHandle(VLDVD_HANDLE* h);
// Empties the shared cache.
void VLDVDCacheEmpty();

// ---- reading ---------------------------------------------------------------------
int VLDVDReadBlocks(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer);
int VLDVDReadBlocksDirect(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer);
long VLDVDFileReadBytes(VLDVD_FILE* file, void* buffer, uint32_t length);
long VRFileReadBytes(VLDVD_FILE* file, void* buffer, uint32_t length);
uint64_t VLDVDFileSeek(VLDVD_FILE* file, uint64_t offset);
int32_t VLDVDFileSetPos(VLDVD_FILE* file, int64_t offset);
int32_t VLDVDFileSize(VLDVD_FILE* file);

int VLDVDReadPartBlocks(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer);
int VLDVDReadCachedBlocks(VLDVD_FILE* file, int64_t block, int32_t count, uint8_t** out);

// ---- writing ---------------------------------------------------------------------
int VLDVDFileWriteBlocksNoAdvance(VLDVD_FILE* file, const void* buffer, int32_t count);
long VLDVDFileWriteAt(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length);
int VLDVDFileWriteBlocks(VLDVD_FILE* file, const void* buffer, int32_t count);
int VRWriteBlocks(VLDVD_FILE* file, const void* buffer, int32_t count);
long VLDVDFileWriteBytes(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length);
long VRWriteBytes(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length);
int VLDVDFileWriteBlocksSplit(VLDVD_FILE* file, int32_t count, const void* buffer);
VLDVD_FILE* VLDVDFileCreate(VLDVD_READER* reader, int title, int type);
int VLDVDFileMarkFullParts(VLDVD_FILE* file, uint32_t count);
int VLDVDMakeDir(VLDVD_READER* reader, const char* name);

VLDVD_FILE* VLDVDFileCreatePath(VLDVD_READER* reader, const char* name);
VLDVD_FILE* VLDVDFileCreateVOB(VLDVD_READER* reader, int title, bool menu);
int VLDVDFileCreateVOBPart(VLDVD_FILE* file, int title, int k);
int VLDVDFileWritePartBlocks(VLDVD_FILE* file, int32_t count, const void* buffer);

// ---- file backend and path tests -----------------------------------------------------
int VLDVDInitFileOps(VLDVD_READER* reader);
int CheckIsHddPath(const char* path);
int CheckIsLivePausePath(const char* path);
int CheckIsNormalRecPath(const char* path);

int dvdinfo_open(VLDVD_HANDLE* h);
int dvdinfo_close(VLDVD_HANDLE* h);
int dvdinfo_seek(VLDVD_HANDLE* h, int32_t block);
int dvdinfo_read(VLDVD_HANDLE* h, void* buf, int32_t blocks);
const char* dvdinfo_error(VLDVD_HANDLE* h);
int dvdinfo_write(VLDVD_HANDLE* h, const void* buf, int32_t blocks);
long dvdinfo_write_bytes(VLDVD_HANDLE* h, const void* buf, uint32_t bytes);
int dvdinfo_create(VLDVD_HANDLE* h);
int dvdinfo_reopen(VLDVD_HANDLE* h, const char* path, uint32_t start_block_hint);
int dvdinfo_mkdir(const char* path);
int dvdinfo_spare(VLDVD_HANDLE* h);
