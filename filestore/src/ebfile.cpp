/*
 * Keeps numbered blocks of varying size in one file behind a fixed header. An entry table holds
 * offset, size and use bit per handle, and a list of handles in offset order shows the gaps
 * between blocks; both are stored as blocks themselves. Block data reaches the file with each
 * write, while table, list and header stay in memory until close writes them if dirty_ is set.
 * Allocation takes a free entry, finds room, inserts the handle in the list and then resizes the
 * list's own block, undoing the earlier steps on failure.
 */
#include "filestore/src/ebfile.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "filestore/src/ebarrays.h"
#include "platform/board.h"

namespace {

constexpr char kMagic[4] = {'a', 'b', 'e', 'e'};
constexpr uint32_t kUseBit = 1;
constexpr uint32_t kNoOffset = 0;

bool seek(FILE* stream, uint64_t offset) { return fseeko(stream, off_t(offset), SEEK_SET) == 0; }

// A size of 0 succeeds without touching the stream, so an empty list with null storage can be
// saved.
bool put(FILE* stream, const void* data, size_t size) { return size == 0 || fwrite(data, 1, size, stream) == size; }

bool get(FILE* stream, void* data, size_t size) { return size == 0 || fread(data, 1, size, stream) == size; }

// Everything buffered reached the file. A failed write is reported by the
// call that made it: stdio drops what it could not write, so an error found
// by a later call would stand for bytes nobody knows are lost. The error is
// cleared so that the next call starts afresh.
bool flushed(FILE* stream)
{
    if (fflush(stream) == 0 && !ferror(stream))
        return true;
    clearerr(stream);
    return false;
}

}  // namespace

// ---- the layout list ------------------------------------------------------------

int EbUShortList::reserve(uint32_t capacity)
{
    if (capacity == 0) {
        free(values_);
        values_ = nullptr;
        capacity_ = 0;
        return 0;
    }
    auto* grown = static_cast<uint16_t*>(realloc(values_, size_t(capacity) * sizeof(uint16_t)));
    if (grown == nullptr && capacity > capacity_)
        return -1;
    if (grown == nullptr)
        grown = values_;  // a failed shrink keeps the larger storage
    // New slots are zeroed because save writes the whole capacity, used or not.
    if (capacity > capacity_)
        memset(grown + capacity_, 0, size_t(capacity - capacity_) * sizeof(uint16_t));
    values_ = grown;
    capacity_ = capacity;
    return 0;
}

int EbUShortList::insertAt(uint16_t value, uint32_t position)
{
    if (position > count_)
        return -1;
    if (count_ == capacity_ && reserve(capacity_ + growth_) != 0)
        return -1;
    memmove(values_ + position + 1, values_ + position, size_t(count_ - position) * sizeof(uint16_t));
    values_[position] = value;
    count_++;
    return 0;
}

void EbUShortList::removeAt(uint32_t position)
{
    if (position >= count_)
        return;
    memmove(values_ + position, values_ + position + 1, size_t(count_ - position - 1) * sizeof(uint16_t));
    count_--;
    // A step is dropped only when more than a step is unused, so the values still fit: with growth
    // 4, capacity 12 and count 7, 5 > 4 gives capacity 8.
    if (capacity_ - count_ > growth_)
        reserve(capacity_ - growth_);
}

void EbUShortList::trim(uint32_t capacity)
{
    // Undoes growth that removeAt leaves in place. With growth 4, a full list of 8 grows to 12 on
    // insert; removing that value leaves 4 unused, not more than a step, so only this call returns
    // to 8.
    if (capacity >= count_ && capacity < capacity_)
        reserve(capacity);
}

int EbUShortList::find(uint16_t value) const
{
    for (uint32_t i = 0; i < count_; ++i)
        if (values_[i] == value)
            return int(i);
    return -1;
}

void EbUShortList::move(uint32_t from, uint32_t to)
{
    ebMoveElements(reinterpret_cast<uint8_t*>(values_), sizeof(uint16_t), count_, from, to);
}

int EbUShortList::save(FILE* stream, uint32_t offset) const
{
    // The stored form is these 12 bytes followed by all capacity slots, so its block must be sized
    // by capacity, not by count.
    const uint32_t head[3] = {growth_, count_, capacity_};
    if (!seek(stream, offset) || !put(stream, head, sizeof head) ||
        !put(stream, values_, size_t(capacity_) * sizeof(uint16_t)))
        return -1;
    return 0;
}

int EbUShortList::load(FILE* stream, uint32_t offset, uint32_t limit)
{
    // Cleared first, so that every failure leaves an empty list.
    clear();
    uint32_t head[3];
    if (!seek(stream, offset) || !get(stream, head, sizeof head))
        return -1;
    // The size is summed in 64 bits below, as a capacity of 0x80000000 would double to 0 in 32
    // bits and pass.
    const uint32_t growth = head[0], count = head[1], capacity = head[2];
    // A step of 0 would never grow; more than a table of steps is no list.
    if (growth == 0 || growth > kEbMaxEntries || count > capacity || 12 + 2 * uint64_t(capacity) > limit)
        return -1;
    if (reserve(capacity) != 0 || !get(stream, values_, size_t(capacity) * sizeof(uint16_t))) {
        clear();
        return -1;
    }
    growth_ = growth;
    count_ = count;
    return 0;
}

void EbUShortList::clear()
{
    reserve(0);
    count_ = 0;
}

// ---- the block file -------------------------------------------------------------

EbBlockFile::~EbBlockFile()
{
    // The result of this close is lost; a caller that must know whether the file was written calls
    // close itself.
    if (file_ != nullptr)
        close();
    release();
}

int EbBlockFile::createFile(const char* path)
{
    int fd = board_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return -1;
    FILE* stream = board_fdopen(fd, "wb");
    if (stream == nullptr) {
        board_close(fd);
        return -1;
    }
    EbBlockFile bf;
    bf.file_ = stream;
    bf.entries_ = static_cast<EbBlockEntry*>(calloc(5, sizeof(EbBlockEntry)));
    const uint16_t order[] = {kEbHandleStart, kEbHandleUser, kEbHandleTable, kEbHandleOrder, kEbHandleEnd};
    for (uint16_t h : order)
        if (bf.entries_ == nullptr || bf.order_.insertAt(h, bf.order_.count()) != 0) {
            bf.close();
            return -1;
        }
    memcpy(bf.header_.magic, kMagic, sizeof kMagic);
    bf.header_.version[0] = 1;
    bf.header_.version[1] = 1;
    bf.header_.entryCount = 5;
    bf.header_.tableOffset = kEbFileHeaderSize;
    bf.header_.freeHead = kEbNoHandle;
    const uint32_t tableSize = 5 * sizeof(EbBlockEntry);
    const uint32_t orderAt = kEbFileHeaderSize + tableSize;
    const uint32_t end = orderAt + bf.order_.packedSize();
    // The user, start and table blocks share one offset: the first two are empty, so nothing
    // overlaps, and the list alone keeps their order.
    bf.setEntry(kEbHandleUser, kEbFileHeaderSize, 0);
    bf.setEntry(kEbHandleStart, kEbFileHeaderSize, 0);
    bf.setEntry(kEbHandleTable, kEbFileHeaderSize, tableSize);
    bf.setEntry(kEbHandleOrder, orderAt, bf.order_.packedSize());
    bf.setEntry(kEbHandleEnd, end, 0);
    bf.dirty_ = true;
    return bf.close();
}

int EbBlockFile::open(const char* path)
{
    if (file_ != nullptr)
        return -1;
    int fd = board_open(path, O_RDWR);
    if (fd < 0)
        return -1;
    FILE* stream = board_fdopen(fd, "r+b");
    if (stream == nullptr) {
        board_close(fd);
        return -1;
    }
    // load keeps the stream only on success, so after a failure it is closed here.
    if (load(stream) != 0) {
        fclose(stream);
        return -1;
    }
    return 0;
}

int EbBlockFile::load(FILE* stream)
{
    release();
    EbFileHeader h;
    if (!seek(stream, 0) || !get(stream, &h, sizeof h) || memcmp(h.magic, kMagic, sizeof kMagic) != 0 ||
        h.version[0] != 1 || h.version[1] != 1)
        return -1;
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t fileSize = ftello(stream);
    const uint64_t tableEnd = uint64_t(h.tableOffset) + uint64_t(h.entryCount) * sizeof(EbBlockEntry);
    // The sign is tested first, since a failed ftello gives -1, which would turn into a huge
    // unsigned file size.
    if (fileSize < 0 || h.entryCount < kEbFirstFreeHandle || h.entryCount > kEbMaxEntries ||
        tableEnd > uint64_t(fileSize))
        return -1;
    entries_ = static_cast<EbBlockEntry*>(calloc(h.entryCount, sizeof(EbBlockEntry)));
    if (entries_ == nullptr || !seek(stream, h.tableOffset) ||
        !get(stream, entries_, size_t(h.entryCount) * sizeof(EbBlockEntry))) {
        release();
        return -1;
    }
    // inUse tests handles against header_.entryCount, so the header must be set before the checks
    // below.
    header_ = h;
    // The layout list is read only from a block that lies in the file.
    if (!inUse(kEbHandleOrder) || endOf(kEbHandleOrder) > uint64_t(fileSize) ||
        order_.load(stream, offsetOf(kEbHandleOrder), sizeOf(kEbHandleOrder)) != 0 ||
        !checkLoaded(uint64_t(fileSize))) {
        release();
        return -1;
    }
    file_ = stream;
    dirty_ = false;
    return 0;
}

bool EbBlockFile::checkLoaded(uint64_t fileSize) const
{
    const uint32_t n = header_.entryCount;
    for (uint16_t h = 0; h < kEbFirstFreeHandle; ++h)
        if (!inUse(h))
            return false;
    // load found the table through the header, but close writes it through its block entry, so
    // both must name the same place and the block must hold all n entries.
    if (offsetOf(kEbHandleTable) != header_.tableOffset || sizeOf(kEbHandleTable) < uint64_t(n) * sizeof(EbBlockEntry) ||
        offsetOf(kEbHandleStart) != kEbFileHeaderSize || sizeOf(kEbHandleStart) != 0 || sizeOf(kEbHandleEnd) != 0 ||
        offsetOf(kEbHandleEnd) > fileSize)
        return false;
    // Every block in use once in the layout list, from the start sentinel to
    // the end sentinel in ascending, non-overlapping order.
    uint32_t used = 0;
    for (uint32_t h = 0; h < n; ++h)
        used += inUse(uint16_t(h)) ? 1 : 0;
    const uint32_t count = order_.count();
    // The count is compared first: used is not 0 after the loop over the reserved handles, so
    // at(0) and at(count - 1) exist.
    if (count != used || order_.at(0) != kEbHandleStart || order_.at(count - 1) != kEbHandleEnd)
        return false;
    std::vector<bool> seen(n, false);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t h = order_.at(i);
        if (!inUse(h) || seen[h])
            return false;
        seen[h] = true;
        if (i > 0 && uint64_t(offsetOf(h)) < endOf(order_.at(i - 1)))
            return false;
    }
    // The free chain holds free entries only and ends.
    uint16_t f = header_.freeHead;
    // A chain without a loop has at most n entries, so a further step proves that it never ends.
    for (uint32_t steps = 0; f != kEbNoHandle; ++steps) {
        if (steps >= n || f >= n || inUse(f))
            return false;
        f = linkOf(entries_[f]);
    }
    return true;
}

int EbBlockFile::close()
{
    if (file_ == nullptr)
        return 0;
    int rc = 0;
    if (dirty_) {
        if (!seek(file_, offsetOf(kEbHandleTable)) ||
            !put(file_, entries_, size_t(header_.entryCount) * sizeof(EbBlockEntry)) ||
            order_.save(file_, offsetOf(kEbHandleOrder)) != 0 || !seek(file_, 0) ||
            !put(file_, &header_, sizeof header_))
            rc = -1;
    }
    // fclose writes out what stdio still buffers, so its failure can mean lost data. The stream is
    // gone either way, and the object ends closed even when -1 is returned.
    if (fclose(file_) != 0)
        rc = -1;
    file_ = nullptr;
    release();
    return rc;
}

void EbBlockFile::release()
{
    free(entries_);
    entries_ = nullptr;
    order_.clear();
}

bool EbBlockFile::inUse(uint16_t handle) const
{
    // After release the null table makes every handle unused, although header_ keeps its old
    // count.
    return entries_ != nullptr && handle < header_.entryCount && (entries_[handle].sizeUse & kUseBit) != 0;
}

int64_t EbBlockFile::blockSize(uint16_t handle) const { return inUse(handle) ? int64_t(sizeOf(handle)) : -1; }

int64_t EbBlockFile::blockOffset(uint16_t handle) const { return inUse(handle) ? int64_t(offsetOf(handle)) : -1; }

void EbBlockFile::setEntry(uint16_t handle, uint32_t offset, uint32_t size)
{
    entries_[handle].offset = offset;
    // Size 100 is stored as (100 << 1) | 1 = 201, so a size must fit in 31 bits.
    entries_[handle].sizeUse = (size << 1) | kUseBit;
}

uint16_t EbBlockFile::linkOf(const EbBlockEntry& e) { return uint16_t(e.offset & 0xFFFF); }

// Only the low half carries the link: offset 0x00012345 linked to 7 becomes 0x00010007.
void EbBlockFile::setLink(EbBlockEntry& e, uint16_t next) { e.offset = (e.offset & 0xFFFF0000u) | next; }

uint16_t EbBlockFile::takeEntry()
{
    if (header_.freeHead == kEbNoHandle) {
        const uint32_t n = header_.entryCount;
        if (n + kEbTableGrowth > kEbMaxEntries)
            return kEbNoHandle;  // the next entry's handle would mean none
        // Memory grows before the file block: if the block then cannot grow, entryCount still says
        // n and the extra entries go unused.
        auto* grown = static_cast<EbBlockEntry*>(realloc(entries_, size_t(n + kEbTableGrowth) * sizeof(EbBlockEntry)));
        if (grown == nullptr)
            return kEbNoHandle;
        entries_ = grown;
        if (resizeBlock(kEbHandleTable, (n + kEbTableGrowth) * sizeof(EbBlockEntry)) != 0)
            return kEbNoHandle;
        for (uint32_t i = n; i < n + kEbTableGrowth; ++i) {
            entries_[i] = {kNoOffset, 0};
            setLink(entries_[i], i + 1 < n + kEbTableGrowth ? uint16_t(i + 1) : kEbNoHandle);
        }
        header_.freeHead = uint16_t(n);
        header_.entryCount = n + kEbTableGrowth;
        // The resize may have moved the table, and load finds it by this field.
        header_.tableOffset = offsetOf(kEbHandleTable);
        dirty_ = true;
    }
    // The entry leaves the chain with its use bit still clear; the caller must fill it with
    // setEntry or give it back.
    const uint16_t h = header_.freeHead;
    header_.freeHead = linkOf(entries_[h]);
    return h;
}

void EbBlockFile::giveBackEntry(uint16_t handle)
{
    entries_[handle].sizeUse &= ~kUseBit;
    setLink(entries_[handle], header_.freeHead);
    header_.freeHead = handle;
    dirty_ = true;
}

int EbBlockFile::findSpace(uint32_t size, uint32_t* offset, uint32_t* position)
{
    if (file_ == nullptr)
        return -1;
    const uint32_t count = order_.count();
    // First fit over neighbouring pairs. If one block ends at 100 and the next starts at 160, a
    // size of 40 gets offset 100 and the list position of the later block.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const uint64_t start = endOf(order_.at(i));
        const uint64_t next = offsetOf(order_.at(i + 1));
        if (next >= start && next - start >= size) {
            *offset = uint32_t(start);
            *position = i + 1;
            return 0;
        }
    }
    // No gap fits: the file's end moves out, its new last byte written.
    const uint64_t start = endOf(order_.at(count - 2));
    const uint64_t newEnd = start + size;
    // The byte at newEnd makes the file reach the end sentinel, which load demands. The sentinel
    // moves only after the flush, so a full disk leaves the layout as it was.
    if (newEnd > UINT32_MAX || !seek(file_, newEnd) || fputc(0, file_) == EOF || !flushed(file_))
        return -1;
    entries_[kEbHandleEnd].offset = uint32_t(newEnd);
    dirty_ = true;
    *offset = uint32_t(start);
    *position = count - 1;
    return 0;
}

uint16_t EbBlockFile::allocBlock(uint32_t size)
{
    if (file_ == nullptr || size > kEbMaxBlockSize)
        return kEbNoHandle;
    const uint16_t h = takeEntry();
    if (h == kEbNoHandle)
        return kEbNoHandle;
    uint32_t offset = 0, position = 0;
    const uint32_t capacity = order_.capacity();
    if (findSpace(size, &offset, &position) != 0 || order_.insertAt(h, position) != 0) {
        giveBackEntry(h);
        return kEbNoHandle;
    }
    // Filled in before the list's block is resized, because that search already meets h in the
    // list and reads its offset and size.
    setEntry(h, offset, size);
    if (resizeBlock(kEbHandleOrder, order_.packedSize()) != 0) {
        // The list goes back to what its block holds, or the next close
        // would write it over the block that follows.
        giveBackEntry(h);
        order_.removeAt(uint32_t(order_.find(h)));
        order_.trim(capacity);
        return kEbNoHandle;
    }
    dirty_ = true;
    return h;
}

void EbBlockFile::freeBlock(uint16_t handle)
{
    if (handle < kEbFirstFreeHandle || !inUse(handle))
        return;  // blocks 0 to 4 are never freed
    // The space becomes a gap that findSpace can reuse. The file does not shrink, and the list's
    // block keeps its size until allocBlock next resizes it.
    const int position = order_.find(handle);
    if (position >= 0)
        order_.removeAt(uint32_t(position));
    dirty_ = true;
    giveBackEntry(handle);
}

int EbBlockFile::resizeBlock(uint16_t handle, uint32_t size)
{
    if (!inUse(handle) || size > kEbMaxBlockSize)
        return -1;
    if (size > sizeOf(handle)) {
        const int p = order_.find(handle);
        if (p <= 0 || uint32_t(p) + 1 >= order_.count())
            return -1;  // the sentinels do not grow
        // The block's own space counts as free here. With the previous block ending at 100 and the
        // next starting at 200, a size of 90 fits and starts at 100; exactly 100 fails the strict
        // test and goes to findSpace.
        const uint64_t start = endOf(order_.at(uint32_t(p) - 1));
        const uint64_t next = offsetOf(order_.at(uint32_t(p) + 1));
        if (next >= start && size < next - start) {
            entries_[handle].offset = uint32_t(start);
        } else {
            uint32_t offset = 0, position = 0;
            if (findSpace(size, &offset, &position) != 0)
                return -1;
            // The list must follow the new offset, or its ascending order breaks. The table and
            // list blocks need no copying, as close rewrites them from memory.
            order_.move(uint32_t(p), position);
            entries_[handle].offset = offset;
        }
    }
    setEntry(handle, offsetOf(handle), size);
    dirty_ = true;
    return 0;
}

int64_t EbBlockFile::transfer(uint16_t handle, uint32_t offset, int64_t* count)
{
    if (file_ == nullptr || !inUse(handle) || offset > sizeOf(handle))
        return -1;
    // A negative count means up to the block's end: size 100 and offset 30 give 70. An offset
    // equal to the size is valid and gives 0.
    if (*count < 0)
        *count = int64_t(sizeOf(handle)) - offset;
    if (uint64_t(offset) + uint64_t(*count) > sizeOf(handle))
        return -1;  // the transfer would reach into the next block
    // This seek also lets reads and writes alternate, as stdio requires positioning between input
    // and output on one stream.
    if (!seek(file_, uint64_t(offsetOf(handle)) + offset))
        return -1;
    return 0;
}

int64_t EbBlockFile::readBlock(uint16_t handle, void* buffer, uint32_t offset, int64_t count)
{
    if (transfer(handle, offset, &count) != 0)
        return -1;
    if (count == 0)
        return 0;
    const size_t got = fread(buffer, 1, size_t(count), file_);
    // A read error left set would make flushed report the next write as failed.
    clearerr(file_);
    return int64_t(got);
}

int64_t EbBlockFile::writeBlock(uint16_t handle, const void* buffer, uint32_t offset, int64_t count)
{
    if (transfer(handle, offset, &count) != 0)
        return -1;
    dirty_ = true;
    if (count == 0)
        return 0;
    const bool written = fwrite(buffer, 1, size_t(count), file_) == size_t(count);
    // flushed comes first so that the error is cleared even when fwrite fell short; with the
    // operands swapped it would be skipped.
    return flushed(file_) && written ? count : -1;
}
