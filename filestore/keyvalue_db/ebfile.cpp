/*
 * Keeps numbered blocks of bytes in one file and commits a session's changes at close. Opening
 * loads and checks the entry table and the layout list, then notes which byte ranges the file's
 * current state occupies. Allocation and resizing change only the in-memory table and list, apart
 * from moving the file's end out. Writes go straight to the file or, where they would touch noted
 * ranges, into held copies that reads consult first. Close writes held blocks, table and list, and
 * a header write makes them count.
 */
#include "filestore/keyvalue_db/ebfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <utility>

#include "filestore/keyvalue_db/ebarrays.h"
#include "platform/board.h"

namespace {

constexpr char kMagic[4] = {'a', 'b', 'e', 'e'};
constexpr uint32_t kUseBit = 1;
constexpr uint32_t kNoOffset = 0;

bool seek(FILE* stream, uint64_t offset) { return fseeko(stream, off_t(offset), SEEK_SET) == 0; }

bool put(FILE* stream, const void* data, size_t size) { return size == 0 || fwrite(data, 1, size, stream) == size; }

// Size 0 succeeds without touching data, which is null when a list of capacity 0 is loaded.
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
    // packed() writes out the spare slots as well, so new ones are zeroed rather than left with
    // whatever realloc returned.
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
    // Growing comes before any element moves, so a failure leaves the list as it was. With a step
    // of 10 the first insertion takes the capacity from 0 to 10.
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
    // Strictly more than one step must be empty, which keeps a remove and insert at the boundary
    // from reallocating each time. With step 10 and capacity 20, count 10 keeps 20; count 9 leaves
    // 11 empty and shrinks to 10. The condition also keeps the subtraction from wrapping and the
    // count within the new capacity.
    if (capacity_ - count_ > growth_)
        reserve(capacity_ - growth_);
}

void EbUShortList::trim(uint32_t capacity)
{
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

// Emits the head and then all capacity_ slots, not just the count_ used ones, so the result
// matches packedSize(), the size the list's block is given. Capacity 10 gives 12 + 20 = 32 bytes.
std::vector<uint8_t> EbUShortList::packed() const
{
    const uint32_t head[3] = {growth_, count_, capacity_};
    static_assert(sizeof head == kEbListHeadSize, "the list's head is three words");
    std::vector<uint8_t> out(packedSize());
    memcpy(out.data(), head, sizeof head);
    if (capacity_ > 0)
        memcpy(out.data() + sizeof head, values_, size_t(capacity_) * sizeof(uint16_t));
    return out;
}

int EbUShortList::save(FILE* stream, uint32_t offset) const
{
    try {
        const std::vector<uint8_t> bytes = packed();
        return seek(stream, offset) && put(stream, bytes.data(), bytes.size()) ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int EbUShortList::load(FILE* stream, uint32_t offset, uint32_t limit)
{
    // The list is emptied first, so a failure at any later step leaves it empty rather than with
    // old values.
    clear();
    uint32_t head[3];
    if (!seek(stream, offset) || !get(stream, head, sizeof head))
        return -1;
    const uint32_t growth = head[0], count = head[1], capacity = head[2];
    // A step of 0 would never grow; more than a table of steps is no list.
    if (growth == 0 || growth > kEbMaxEntries || count > capacity ||
        kEbListHeadSize + 2 * uint64_t(capacity) > limit)
        return -1;
    // growth_ and count_ are taken over only after the values have arrived; until then the count
    // stays 0 and no slot counts as filled.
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
    if (file_.is_open())
        close();
    release();
}

int EbBlockFile::createFile(const char* path)
{
    BoardFd fd(board_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!fd.is_open())
        return -1;
    BoardFile stream(board_fdopen(fd.get(), "wb"));
    if (!stream.is_open())
        return -1;
    EbBlockFile bf;
    bf.fd_ = fd.release();  // the stream's now
    bf.file_ = std::move(stream);
    bf.entries_ = static_cast<EbBlockEntry*>(calloc(5, sizeof(EbBlockEntry)));
    const uint16_t order[] = {kEbHandleStart, kEbHandleUser, kEbHandleTable, kEbHandleOrder, kEbHandleEnd};
    // The handles go in layout order, not numeric order: start sentinel, user block, table, list,
    // end sentinel.
    for (uint16_t h : order)
        if (bf.entries_ == nullptr || bf.order_.insertAt(h, bf.order_.count()) != 0) {
            // dirty_ is still false here, so this close writes nothing and does not touch the
            // incomplete table.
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
    // The insertions above brought the list's capacity to 10, so its block takes 32 bytes. The
    // table lies at 20 to 60, the list at 60 to 92, and the end sentinel at 92.
    const uint32_t end = orderAt + bf.order_.packedSize();
    bf.setEntry(kEbHandleUser, kEbFileHeaderSize, 0);
    bf.setEntry(kEbHandleStart, kEbFileHeaderSize, 0);
    bf.setEntry(kEbHandleTable, kEbFileHeaderSize, tableSize);
    bf.setEntry(kEbHandleOrder, orderAt, bf.order_.packedSize());
    bf.setEntry(kEbHandleEnd, end, 0);
    bf.dirty_ = true;
    // committed_ is empty in a new object, so this commit writes table and list in place, then the
    // header, without a shadow region.
    return bf.close();
}

int EbBlockFile::open(const char* path)
{
    if (file_.is_open())
        return -1;
    BoardFd fd(board_open(path, O_RDWR));
    if (!fd.is_open())
        return -1;
    BoardFile stream(board_fdopen(fd.get(), "r+b"));
    if (!stream.is_open())
        return -1;
    const int raw = fd.release();  // the stream's now
    if (load(stream.get()) != 0)
        return -1;
    stream.release();  // kept by load
    fd_ = raw;
    return 0;
}

// Everything is checked before the stream is taken into file_. On failure the object is left
// without entries and the stream still belongs to the caller.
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
    // At least five entries are required because handles 0 to 4 are indexed without further checks
    // later on. tableEnd is computed in 64 bits, so a large offset cannot wrap past the
    // comparison.
    if (fileSize < 0 || h.entryCount < kEbFirstFreeHandle || h.entryCount > kEbMaxEntries ||
        tableEnd > uint64_t(fileSize))
        return -1;
    entries_ = static_cast<EbBlockEntry*>(calloc(h.entryCount, sizeof(EbBlockEntry)));
    if (entries_ == nullptr || !seek(stream, h.tableOffset) ||
        !get(stream, entries_, size_t(h.entryCount) * sizeof(EbBlockEntry))) {
        release();
        return -1;
    }
    // inUse() compares handles with header_.entryCount, so the header must be in place before the
    // checks below. Their order matters too: noteCommitted() relies on the ascending, valid
    // handles that checkLoaded() has established.
    header_ = h;
    // The layout list is read only from a block that lies in the file.
    if (!inUse(kEbHandleOrder) || endOf(kEbHandleOrder) > uint64_t(fileSize) ||
        order_.load(stream, offsetOf(kEbHandleOrder), sizeOf(kEbHandleOrder)) != 0 ||
        !checkLoaded(uint64_t(fileSize)) || noteCommitted() != 0) {
        release();
        return -1;
    }
    file_ = BoardFile(stream);
    dirty_ = false;
    length_ = uint64_t(fileSize);
    return 0;
}

// Records the header and each non-empty block as half-open ranges. Walking the layout list yields
// them in ascending order, which the binary search in meetsCommitted() needs.
int EbBlockFile::noteCommitted()
{
    bool data = false;
    try {
        committed_.assign(1, Extent{0, kEbFileHeaderSize});
        for (uint32_t i = 0; i < order_.count(); ++i) {
            const uint16_t h = order_.at(i);
            if (sizeOf(h) == 0)
                continue;
            committed_.push_back({offsetOf(h), endOf(h)});
            data = data || (h != kEbHandleTable && h != kEbHandleOrder);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // With no ranges noted, meetsCommitted() is false for any range, so writes go directly to the
    // file and the commit needs no shadow region.
    if (!data)
        committed_.clear();  // nothing to keep: written in place
    return 0;
}

// Ranges are half-open and an empty one meets nothing. With extents 0-20 and 20-60, the range
// 50-70 meets the second, while 60-80 meets none because no extent ends past 60.
bool EbBlockFile::meetsCommitted(uint64_t start, uint64_t end) const
{
    // the first extent ending past the start is the only one that can begin
    // before the end
    auto it = std::upper_bound(committed_.begin(), committed_.end(), start,
                               [](uint64_t at, const Extent& e) { return at < e.end; });
    return start < end && it != committed_.end() && it->start < end;
}

bool EbBlockFile::checkLoaded(uint64_t fileSize) const
{
    const uint32_t n = header_.entryCount;
    for (uint16_t h = 0; h < kEbFirstFreeHandle; ++h)
        if (!inUse(h))
            return false;
    // The table's offset is stored twice, in the header and in entry 3, and both must agree. With
    // the end sentinel inside the file, the ascending check below bounds the other blocks as well.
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
    // Handles 0 to 4 are known to be in use, so a count equal to used is at least 5 and both
    // positions exist. Equal counts, no repeats and only used handles together mean that each used
    // block is listed exactly once.
    if (count != used || order_.at(0) != kEbHandleStart || order_.at(count - 1) != kEbHandleEnd)
        return false;
    std::vector<bool> seen(n, false);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t h = order_.at(i);
        if (!inUse(h) || seen[h])
            return false;
        seen[h] = true;
        // Equality is allowed, since neighbours may touch and empty blocks share an offset: in a
        // new file the start sentinel, the user block and the table all begin at 20.
        if (i > 0 && uint64_t(offsetOf(h)) < endOf(order_.at(i - 1)))
            return false;
    }
    // The free chain holds free entries only and ends.
    uint16_t f = header_.freeHead;
    for (uint32_t steps = 0; f != kEbNoHandle; ++steps) {
        // A chain without repeats has at most n entries, so reaching n steps means it loops.
        if (steps >= n || f >= n || inUse(f))
            return false;
        f = linkOf(entries_[f]);
    }
    return true;
}

int EbBlockFile::close()
{
    if (!file_.is_open())
        return 0;
    int rc = dirty_ ? commit() : 0;
    // The stream is closed and the memory released even after a failed commit; there is no retry
    // on the same object.
    if (file_.close() != 0)
        rc = -1;
    fd_ = -1;
    release();
    return rc;
}

void EbBlockFile::abandon()
{
    if (!file_.is_open())
        return;
    file_.close();
    fd_ = -1;
    release();
}

int EbBlockFile::commit()
{
    try {
        return commitSteps();
    } catch (const std::bad_alloc&) {
        return -1;  // before the first header write the file is as it was
    }
}

int EbBlockFile::commitSteps()
{
    // What the close writes: the held blocks, the table and the layout list.
    // Where none of them meets the committed state they go to their places
    // and the header commits. Else all of them but the held ones in new
    // space go to the shadow region first (the table and the list of the
    // shadow state differ from the final ones).
    std::vector<uint16_t> written = {kEbHandleTable, kEbHandleOrder};
    // The table and the list are always taken from entries_ and order_, so a copy of either held
    // through writeBlock() is ignored.
    for (const auto& held : staged_)
        if (held.first != kEbHandleTable && held.first != kEbHandleOrder)
            written.push_back(held.first);
    const uint32_t n = header_.entryCount;
    std::vector<bool> shadowed(n, false);
    bool shadow = false;
    for (uint16_t h : written)
        shadow = shadow || meetsCommitted(offsetOf(h), endOf(h));
    // Once a shadow is needed, the table and the list go there even if their final places are
    // free, because the shadow versions hold other offsets and another order.
    for (uint16_t h : written)
        shadowed[h] = shadow && (h == kEbHandleTable || h == kEbHandleOrder || meetsCommitted(offsetOf(h), endOf(h)));
    // Both images are built before any header write, and no container is allocated after
    // writeShadow() returns. Running out of memory can therefore only happen while the old state
    // still stands.
    const std::vector<uint8_t> table = tableImage(entries_), order = order_.packed();
    for (uint16_t h : written) {
        const std::vector<uint8_t>& image = imageOf(h, table, order);
        if (!shadowed[h] && !seekedWrite(offsetOf(h), image.data(), image.size()))
            return -1;
    }
    // Each header write commits what the writes before it made durable, and
    // is durable itself before anything it stops naming is overwritten.
    if (!shadow)
        return synced() && seekedWrite(0, &header_, sizeof header_) && synced() ? 0 : -1;
    std::vector<uint16_t> region;
    // From here on the header on disk names the shadow copies, so the ranges of the old state may
    // be overwritten.
    if (writeShadow(shadowed, order, &region) != 0)
        return -1;

    // The final state over what the shadow state leaves free.
    for (uint16_t h : region) {
        const std::vector<uint8_t>& image = imageOf(h, table, order);
        if (!seekedWrite(offsetOf(h), image.data(), image.size()))
            return -1;
    }
    // The cut comes last: until the final header is on disk, the file still depends on the region
    // past length_.
    if (!synced() || !seekedWrite(0, &header_, sizeof header_) || !synced() ||
        board_ftruncate(fd_, off_t(length_)) != 0)
        return -1;
    return 0;
}

int EbBlockFile::writeShadow(const std::vector<bool>& shadowed, const std::vector<uint8_t>& order,
                             std::vector<uint16_t>* region)
{
    // The shadowed blocks past the end of the file and of the data, in
    // their layout order, the end sentinel after them; the rest as in the
    // new state.
    std::vector<EbBlockEntry> table(entries_, entries_ + header_.entryCount);
    std::vector<uint16_t> values;
    // The last position, the end sentinel, is left out here and appended after the region, because
    // it must follow the shadowed blocks in the list.
    for (uint32_t i = 0; i + 1 < order_.count(); ++i)
        (shadowed[order_.at(i)] ? *region : values).push_back(order_.at(i));
    const uint64_t base = std::max(length_, uint64_t(offsetOf(kEbHandleEnd)));
    uint64_t at = base;
    // Blocks are packed without gaps. With base 500, a 40-byte table goes to 500, a 32-byte list
    // to 540 and the end sentinel to 572.
    for (uint16_t h : *region) {
        if (at + sizeOf(h) > UINT32_MAX)
            return -1;  // no room below 4 GiB: the file stays as it was
        table[h].offset = uint32_t(at);
        at += sizeOf(h);
        values.push_back(h);
    }
    table[kEbHandleEnd].offset = uint32_t(at);
    values.push_back(kEbHandleEnd);
    // The shadow list has the same handles in another order, so the head and the spare slots of
    // the final image fit unchanged and only the values are replaced.
    std::vector<uint8_t> list = order;
    memcpy(list.data() + kEbListHeadSize, values.data(), values.size() * sizeof(uint16_t));
    const std::vector<uint8_t> tableBytes = tableImage(table.data());
    std::vector<uint8_t> bytes(size_t(at - base), 0);
    for (uint16_t h : *region) {
        const std::vector<uint8_t>& image = imageOf(h, tableBytes, list);
        memcpy(bytes.data() + (table[h].offset - base), image.data(), image.size());
    }
    EbFileHeader header = header_;
    header.tableOffset = table[kEbHandleTable].offset;
    // The first sync also covers the blocks commitSteps() has already written at their own places,
    // which this header names too.
    return seekedWrite(base, bytes.data(), bytes.size()) && synced() && seekedWrite(0, &header, sizeof header) &&
                   synced()
               ? 0
               : -1;
}

std::vector<uint8_t> EbBlockFile::tableImage(const EbBlockEntry* table) const
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(table);
    return std::vector<uint8_t>(bytes, bytes + size_t(header_.entryCount) * sizeof(EbBlockEntry));
}

// Returns a reference to one of the arguments or to a held copy, so both images must outlive its
// use. For other handles the block must be held, or at() throws.
const std::vector<uint8_t>& EbBlockFile::imageOf(uint16_t handle, const std::vector<uint8_t>& table,
                                                 const std::vector<uint8_t>& order) const
{
    if (handle == kEbHandleTable)
        return table;
    if (handle == kEbHandleOrder)
        return order;
    return staged_.at(handle);
}

// The flush must come first: fsync only covers what stdio has already passed to the descriptor.
bool EbBlockFile::synced() { return flushed(file_.get()) && board_fsync(fd_) == 0; }

bool EbBlockFile::seekedWrite(uint64_t offset, const void* data, size_t size)
{
    return seek(file_.get(), offset) && put(file_.get(), data, size);
}

// header_, dirty_ and length_ keep their values. With entries_ null, inUse() is false for any
// handle, which is what stops later lookups.
void EbBlockFile::release()
{
    free(entries_);
    entries_ = nullptr;
    order_.clear();
    staged_.clear();
    committed_.clear();
}

bool EbBlockFile::inUse(uint16_t handle) const
{
    return entries_ != nullptr && handle < header_.entryCount && (entries_[handle].sizeUse & kUseBit) != 0;
}

int64_t EbBlockFile::blockSize(uint16_t handle) const { return inUse(handle) ? int64_t(sizeOf(handle)) : -1; }

int64_t EbBlockFile::blockOffset(uint16_t handle) const { return inUse(handle) ? int64_t(offsetOf(handle)) : -1; }

void EbBlockFile::setEntry(uint16_t handle, uint32_t offset, uint32_t size)
{
    entries_[handle].offset = offset;
    // Size and use bit share one word: 40 bytes in use is stored as 81, and sizeOf() shifts it
    // back to 40.
    entries_[handle].sizeUse = (size << 1) | kUseBit;
}

uint16_t EbBlockFile::linkOf(const EbBlockEntry& e) { return uint16_t(e.offset & 0xFFFF); }

// Only the low 16 bits change: offset 0x00012345 with link 7 becomes 0x00010007. The upper half is
// left over and means nothing in a free entry.
void EbBlockFile::setLink(EbBlockEntry& e, uint16_t next) { e.offset = (e.offset & 0xFFFF0000u) | next; }

// Pops the head of the free chain, adding kEbTableGrowth entries first when it is empty. The entry
// is not yet marked in use, so the caller must follow with setEntry() or giveBackEntry().
uint16_t EbBlockFile::takeEntry()
{
    if (header_.freeHead == kEbNoHandle) {
        const uint32_t n = header_.entryCount;
        if (n + kEbTableGrowth > kEbMaxEntries)
            return kEbNoHandle;  // the next entry's handle would mean none
        auto* grown = static_cast<EbBlockEntry*>(realloc(entries_, size_t(n + kEbTableGrowth) * sizeof(EbBlockEntry)));
        if (grown == nullptr)
            return kEbNoHandle;
        // realloc may have moved the table, and resizeBlock() works through entries_, so the
        // pointer is replaced at once. If the resize fails, entryCount is unchanged and the extra
        // slots are ignored.
        entries_ = grown;
        if (resizeBlock(kEbHandleTable, (n + kEbTableGrowth) * sizeof(EbBlockEntry)) != 0)
            return kEbNoHandle;
        // Growing from 5 entries chains 5 to 12, with 12 ending the chain; the head becomes 5 and
        // the count 13.
        for (uint32_t i = n; i < n + kEbTableGrowth; ++i) {
            entries_[i] = {kNoOffset, 0};
            setLink(entries_[i], i + 1 < n + kEbTableGrowth ? uint16_t(i + 1) : kEbNoHandle);
        }
        header_.freeHead = uint16_t(n);
        header_.entryCount = n + kEbTableGrowth;
        // Growing can move the table's block, and checkLoaded() refuses a file whose header and
        // entry 3 disagree.
        header_.tableOffset = offsetOf(kEbHandleTable);
        dirty_ = true;
    }
    const uint16_t h = header_.freeHead;
    header_.freeHead = linkOf(entries_[h]);
    return h;
}

// The entry goes to the front of the chain, so the handle freed last is the next one handed out.
void EbBlockFile::giveBackEntry(uint16_t handle)
{
    entries_[handle].sizeUse &= ~kUseBit;
    setLink(entries_[handle], header_.freeHead);
    header_.freeHead = handle;
    dirty_ = true;
}

int EbBlockFile::findSpace(uint32_t size, uint32_t* offset, uint32_t* position)
{
    if (!file_.is_open())
        return -1;
    const uint32_t count = order_.count();
    for (uint32_t i = 0; i + 1 < count; ++i) {
        // The gap before the end sentinel is scanned as well. If one block ends at 60 and the next
        // begins at 100, a request for 30 gets offset 60 and the position between them.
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
    // The gap up to the end sentinel was too small, so newEnd lies past it and the byte written
    // hits no committed block. If the last block ends at 90 and the sentinel is at 100, 30 bytes
    // move the sentinel to 120 and the length to 121.
    const uint64_t newEnd = start + size;
    if (newEnd > UINT32_MAX || !seek(file_.get(), newEnd) || fputc(0, file_.get()) == EOF ||
        !flushed(file_.get()))
        return -1;
    length_ = std::max(length_, newEnd + 1);
    entries_[kEbHandleEnd].offset = uint32_t(newEnd);
    dirty_ = true;
    *offset = uint32_t(start);
    *position = count - 1;
    return 0;
}

uint16_t EbBlockFile::allocBlock(uint32_t size)
{
    if (!file_.is_open() || size > kEbMaxBlockSize)
        return kEbNoHandle;
    // The entry comes first because taking it may grow and move the table's block, which would
    // make a place found earlier out of date.
    const uint16_t h = takeEntry();
    if (h == kEbNoHandle)
        return kEbNoHandle;
    uint32_t offset = 0, position = 0;
    const uint32_t capacity = order_.capacity();
    if (findSpace(size, &offset, &position) != 0 || order_.insertAt(h, position) != 0) {
        giveBackEntry(h);
        return kEbNoHandle;
    }
    // The handle is already in the layout list, and the resize below may search that list for
    // space, so the entry must hold its real offset and size by now.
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
    const int position = order_.find(handle);
    if (position >= 0)
        order_.removeAt(uint32_t(position));
    // The handle can be given out again, and a copy left here would show up as the new block's
    // content. The freed bytes stay untouched on the file, as writes into committed ranges are
    // still held back.
    staged_.erase(handle);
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
        // The room runs from the end of the previous block to the start of the next, so the block
        // may slide back. Between 100 and 200, a block at 120 can grow to 99 bytes and then begins
        // at 100.
        const uint64_t start = endOf(order_.at(uint32_t(p) - 1));
        const uint64_t next = offsetOf(order_.at(uint32_t(p) + 1));
        if (next >= start && size < next - start) {
            entries_[handle].offset = uint32_t(start);
        } else {
            uint32_t offset = 0, position = 0;
            if (findSpace(size, &offset, &position) != 0)
                return -1;
            // findSpace() counted the position with this block still in the list, so the move has
            // to take it in those terms.
            order_.move(uint32_t(p), position);
            entries_[handle].offset = offset;
        }
        staged_.erase(handle);  // a grown block's content is not carried over
    } else if (auto held = staged_.find(handle); held != staged_.end()) {
        // A held copy must stay exactly as long as its block, since reads index into it and the
        // commit writes all of it.
        held->second.resize(size);
    }
    setEntry(handle, offsetOf(handle), size);
    dirty_ = true;
    return 0;
}

bool EbBlockFile::inRange(uint16_t handle, uint32_t offset, int64_t* count) const
{
    if (!file_.is_open() || !inUse(handle) || offset > sizeOf(handle))
        return false;
    // A negative count is replaced for the caller too. In a 10-byte block at offset 4 it becomes
    // 6, while an explicit 7 is refused; offset 10 is valid and leaves 0 bytes.
    if (*count < 0)
        *count = int64_t(sizeOf(handle)) - offset;
    // the transfer must not reach into the next block
    return uint64_t(offset) + uint64_t(*count) <= sizeOf(handle);
}

int EbBlockFile::stage(uint16_t handle)
{
    if (staged_.count(handle) != 0)
        return 0;
    try {
        std::vector<uint8_t> bytes(sizeOf(handle), 0);
        // what lies past the file's end reads as zeros
        if (!seek(file_.get(), offsetOf(handle)))
            return -1;
        const size_t got = fread(bytes.data(), 1, bytes.size(), file_.get());
        const bool failed = got < bytes.size() && ferror(file_.get()) != 0;
        // Reaching the file's end is expected here, so the flag is cleared after the error test
        // has been made.
        clearerr(file_.get());
        if (failed)
            return -1;
        staged_.emplace(handle, std::move(bytes));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int64_t EbBlockFile::readBlock(uint16_t handle, void* buffer, uint32_t offset, int64_t count)
{
    if (!inRange(handle, offset, &count))
        return -1;
    if (count == 0)
        return 0;
    // A held copy is newer than the file and covers the whole block, so the file is not read at
    // all.
    if (auto held = staged_.find(handle); held != staged_.end()) {
        memcpy(buffer, held->second.data() + offset, size_t(count));
        return count;
    }
    if (!seek(file_.get(), uint64_t(offsetOf(handle)) + offset))
        return -1;
    const size_t got = fread(buffer, 1, size_t(count), file_.get());
    clearerr(file_.get());
    return int64_t(got);
}

int64_t EbBlockFile::writeBlock(uint16_t handle, const void* buffer, uint32_t offset, int64_t count)
{
    if (!inRange(handle, offset, &count))
        return -1;
    dirty_ = true;
    if (count == 0)
        return 0;
    // Bytes the committed state holds are kept until the close commits.
    if (staged_.count(handle) != 0 || meetsCommitted(offsetOf(handle), endOf(handle))) {
        if (stage(handle) != 0)
            return -1;
        memcpy(staged_[handle].data() + offset, buffer, size_t(count));
        return count;
    }
    const uint64_t at = uint64_t(offsetOf(handle)) + offset;
    if (!seek(file_.get(), at))
        return -1;
    const bool written = fwrite(buffer, 1, size_t(count), file_.get()) == size_t(count);
    // The flush runs even after a short write, so that the stream's error state is cleared for the
    // next call.
    if (!flushed(file_.get()) || !written)
        return -1;
    length_ = std::max(length_, at + uint64_t(count));
    return count;
}
