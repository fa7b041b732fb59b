// The block file of ebase: a 20-byte file header, a table of block entries
// and blocks, each a run of bytes at a file offset of its own, named by a
// 16-bit handle (the index of its entry). The table and the layout list (the
// handles of all blocks in use in the order of their offsets, which serves
// first-fit allocation) are blocks of the same file; both and the header
// live in memory while the file is open and are written back at close.
//
// File layout (little-endian): the header at 0; the table of entryCount
// 8-byte entries {offset, bit 0 in use | size << 1} at tableOffset; a free
// entry holds the index of the next free one in its bytes 0 and 1 (0xFFFF
// ends the chain). Handles 0 to 4 are in use from creation on and never
// freed: 0 the user's first block, 1 the start sentinel (offset 20, size 0),
// 2 the end sentinel (size 0 at the end of the data), 3 the table, 4 the
// layout list {growth, count, capacity, capacity u16 handles}.
//
// A file is checked whole when it is loaded: the table and the layout list
// must lie inside the file, name each block in use once, in ascending and
// non-overlapping order between the two sentinels, and the free chain must
// hold only free entries. Allocation then never meets a block it does not
// know.
//
// While the file is open, its header and the blocks its table names on the
// file (the committed state) stay as they are: a write into their bytes is
// held in memory, whole block by whole block, and read back from there;
// blocks in space the committed state does not use are written at once.
// Close commits in two steps, each ended by one 20-byte write of the header:
// first the new state with the held blocks, the table and the layout list
// in a shadow region past the file's end, then the same blocks, table and
// list at their own places and the header naming them, after which the
// shadow region is cut off. The file is synced before and after each header
// write, so that a header never lasts without what it names, and the shadow
// state lasts before the old one is overwritten. A close failing at any
// step, or a power cut there, leaves a file that opens, as it was or as the
// session left it. A file without a block of data (a new one) has nothing
// to keep and is written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/board_handle.h"

constexpr uint16_t kEbNoHandle = 0xFFFF;
constexpr uint16_t kEbHandleUser = 0;   // the file user's first block
constexpr uint16_t kEbHandleStart = 1;  // start sentinel
constexpr uint16_t kEbHandleEnd = 2;    // end sentinel
constexpr uint16_t kEbHandleTable = 3;  // the block table
constexpr uint16_t kEbHandleOrder = 4;  // the layout list
constexpr uint16_t kEbFirstFreeHandle = 5;

constexpr uint32_t kEbFileHeaderSize = 20;
constexpr uint32_t kEbListHeadSize = 12;  // growth, count, capacity
constexpr uint32_t kEbTableGrowth = 8;   // entries added at a time
constexpr uint32_t kEbOrderGrowth = 10;  // layout-list values added at a time
constexpr uint32_t kEbMaxEntries = 0xFFFF;  // handle 0xFFFF means none
constexpr uint32_t kEbMaxBlockSize = 0x7FFFFFFF;  // 31 bits of size

struct EbFileHeader {
    char magic[4];       // "abee"
    uint8_t created;     // 0 when created; not checked
    uint8_t version[2];  // 1, 1; a file with other values is refused
    uint8_t reserved;
    uint32_t entryCount;
    uint32_t tableOffset;  // offset of block 3
    uint16_t freeHead;     // first free entry, 0xFFFF for none
    uint16_t reserved2;
};
static_assert(sizeof(EbFileHeader) == kEbFileHeaderSize, "the file header is 20 bytes");
static_assert(offsetof(EbFileHeader, version) == 5 && offsetof(EbFileHeader, entryCount) == 8 &&
                  offsetof(EbFileHeader, tableOffset) == 12 && offsetof(EbFileHeader, freeHead) == 16,
              "the file header's fields");

struct EbBlockEntry {
    uint32_t offset;   // a free entry: bytes 0 and 1 link to the next free one
    uint32_t sizeUse;  // bit 0 in use, bits 1 to 31 the size
};
static_assert(sizeof(EbBlockEntry) == 8, "a table entry is 8 bytes");

// A list of u16 values growing and shrinking by `growth` (the layout list).
class EbUShortList {
public:
    explicit EbUShortList(uint32_t growth) : growth_(growth) {}
    ~EbUShortList() { clear(); }
    EbUShortList(const EbUShortList&) = delete;
    EbUShortList& operator=(const EbUShortList&) = delete;

    // 0, or -1 with nothing changed when the values cannot grow.
    int insertAt(uint16_t value, uint32_t position);
    // Shrinks by one step when more than a step of capacity stands empty.
    void removeAt(uint32_t position);
    // Capacity back down to `capacity` (never below the count): undoes a
    // growth whose block could not follow.
    void trim(uint32_t capacity);
    int find(uint16_t value) const;
    void move(uint32_t from, uint32_t to);
    uint16_t at(uint32_t position) const { return values_[position]; }
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t growth() const { return growth_; }
    uint32_t packedSize() const { return kEbListHeadSize + 2 * capacity_; }
    // The packed form, packedSize() bytes.
    std::vector<uint8_t> packed() const;
    // 0, or -1 when the seek fails or a write is short.
    int save(FILE* stream, uint32_t offset) const;
    // 0, or -1 (the list left empty) when a step fails or the packed list
    // would pass `limit` bytes or hold more values than its capacity.
    int load(FILE* stream, uint32_t offset, uint32_t limit);
    void clear();

private:
    int reserve(uint32_t capacity);

    uint32_t growth_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint16_t* values_ = nullptr;
};

class EbBlockFile {
public:
    EbBlockFile() = default;
    ~EbBlockFile();
    EbBlockFile(const EbBlockFile&) = delete;
    EbBlockFile& operator=(const EbBlockFile&) = delete;

    // Writes a new empty block file at the board path: 0, or -1 when it
    // cannot be written.
    static int createFile(const char* path);
    // 0, or -1 when the board path cannot be opened for update or its file
    // fails the checks.
    int open(const char* path);
    // Reads and checks header, table and layout list: 0 (the stream is kept)
    // or -1.
    int load(FILE* stream);
    // Writes table, layout list and header when dirty and closes the stream:
    // 0, or -1 when they could not be written whole (closed all the same;
    // the file then opens as it was or with everything written).
    int close();
    // Closes the stream writing nothing more: the file keeps what it held
    // at open, with the blocks written in new space.
    void abandon();

    bool isOpen() const { return file_.is_open(); }
    bool isDirty() const { return dirty_; }
    uint32_t entryCount() const { return header_.entryCount; }
    uint16_t freeHead() const { return header_.freeHead; }
    const EbUShortList& order() const { return order_; }
    // Size or offset of a block in use; -1 for a free or unknown entry.
    int64_t blockSize(uint16_t handle) const;
    int64_t blockOffset(uint16_t handle) const;

    // A new block in use of `size` bytes, or 0xFFFF (nothing kept).
    uint16_t allocBlock(uint32_t size);
    // The block's space and entry become free (handles 0 to 4 stay).
    void freeBlock(uint16_t handle);
    // 0, or -1 when no place can be found (the block keeps place and size).
    // A grown block's content is not carried over; shrinking keeps it.
    int resizeBlock(uint16_t handle, uint32_t size);
    // Transfers `count` bytes at `offset` inside the block (count < 0: up to
    // its end): the count moved, or -1 when the range leaves the block (a
    // write also when its bytes did not reach the file, or could not be
    // held where the committed state holds bytes).
    int64_t readBlock(uint16_t handle, void* buffer, uint32_t offset, int64_t count);
    int64_t writeBlock(uint16_t handle, const void* buffer, uint32_t offset, int64_t count);

private:
    bool inUse(uint16_t handle) const;
    uint32_t sizeOf(uint16_t handle) const { return entries_[handle].sizeUse >> 1; }
    uint32_t offsetOf(uint16_t handle) const { return entries_[handle].offset; }
    uint64_t endOf(uint16_t handle) const { return uint64_t(offsetOf(handle)) + sizeOf(handle); }
    void setEntry(uint16_t handle, uint32_t offset, uint32_t size);
    uint16_t takeEntry();
    void giveBackEntry(uint16_t handle);
    static uint16_t linkOf(const EbBlockEntry& e);
    static void setLink(EbBlockEntry& e, uint16_t next);
    // First-fit place for `size` bytes: offset and the layout position the
    // block goes to; the file's end moves out when no gap fits. 0 or -1.
    int findSpace(uint32_t size, uint32_t* offset, uint32_t* position);
    // Whether the range lies inside the block (count < 0 made its rest).
    bool inRange(uint16_t handle, uint32_t offset, int64_t* count) const;
    bool checkLoaded(uint64_t fileSize) const;
    // The committed state's extents from the loaded table (none when it
    // holds no block of data); -1 when memory runs out.
    int noteCommitted();
    bool meetsCommitted(uint64_t start, uint64_t end) const;
    // The block held in memory from now on, starting from its bytes on the
    // file: 0, or -1 when they cannot be read or memory runs out.
    int stage(uint16_t handle);
    bool seekedWrite(uint64_t offset, const void* data, size_t size);
    // Everything written reached the file and the disk (flushed, fsync).
    bool synced();
    // Close's writes: 0, or -1 with the file as it was or in the new state.
    int commit();
    int commitSteps();
    // The shadow state written and committed, the blocks of `shadowed` in
    // the shadow region (into `region`, in layout order): 0, or -1 with the
    // file as it was.
    int writeShadow(const std::vector<bool>& shadowed, const std::vector<uint8_t>& order,
                    std::vector<uint16_t>* region);
    std::vector<uint8_t> tableImage(const EbBlockEntry* table) const;
    const std::vector<uint8_t>& imageOf(uint16_t handle, const std::vector<uint8_t>& table,
                                        const std::vector<uint8_t>& order) const;
    void release();

    struct Extent {
        uint64_t start;
        uint64_t end;
    };

    bool dirty_ = false;
    EbFileHeader header_ = {};
    EbBlockEntry* entries_ = nullptr;
    EbUShortList order_{kEbOrderGrowth};
    BoardFile file_;
    int fd_ = -1;            // the stream's descriptor, for the cut of the shadow region
    uint64_t length_ = 0;    // the file's length, the shadow region aside
    std::vector<Extent> committed_;  // in ascending order, the header first
    std::map<uint16_t, std::vector<uint8_t>> staged_;  // blocks held in memory
};
