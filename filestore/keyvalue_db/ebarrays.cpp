#include "filestore/keyvalue_db/ebarrays.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filestore/keyvalue_db/eberror.h"
#include "filestore/keyvalue_db/ebfile.h"

namespace {

constexpr const char* kSource = "src/ebarrays";
constexpr uint32_t kRecordIndexGrowth = 8;

}  // namespace

void ebMoveElements(uint8_t* data, size_t elementSize, uint32_t count, uint32_t from, uint32_t to)
{
    if (from >= count || to > count || to == from || to == from + 1)
        return;
    uint8_t* item = data + size_t(from) * elementSize;
    if (to < from)
        std::rotate(data + size_t(to) * elementSize, item, item + elementSize);
    else
        std::rotate(item, item + elementSize, data + size_t(to) * elementSize);
}

// ---- EbArray ------------------------------------------------------------------------

EbArray::EbArray(int32_t elementSize) : elementSize_(elementSize) {}

EbArray::~EbArray() { free(data_); }

int EbArray::reserve(int32_t capacity)
{
    if (capacity <= 0) {
        free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return 0;
    }
    const uint64_t bytes = uint64_t(capacity) * uint64_t(elementSize_);
    if (bytes > kEbMaxBlockSize)
        return -1;  // storage that no block could hold
    auto* grown = static_cast<uint8_t*>(realloc(data_, size_t(bytes)));
    if (grown == nullptr)
        return -1;
    if (capacity > capacity_)
        memset(grown + size_t(capacity_) * size_t(elementSize_), 0, size_t(capacity - capacity_) * size_t(elementSize_));
    data_ = grown;
    capacity_ = capacity;
    return 0;
}

int EbArray::setup(uint32_t growth, int32_t capacity)
{
    if (reserve(capacity > 0 ? capacity : 0) != 0)
        return -1;
    growth_ = growth;
    return 0;
}

int EbArray::insertAt(const void* element, uint32_t position)
{
    if (position > count_)
        return -1;
    if (count_ == uint32_t(capacity_) &&
        (int64_t(capacity_) + growth_ > INT32_MAX || reserve(capacity_ + int32_t(growth_)) != 0))
        return -1;
    const size_t es = size_t(elementSize_);
    memmove(data_ + (position + 1) * es, data_ + position * es, (count_ - position) * es);
    memcpy(data_ + position * es, element, es);
    count_++;
    return 0;
}

void EbArray::removeAt(uint32_t position)
{
    if (position >= count_)
        return;
    const size_t es = size_t(elementSize_);
    memmove(data_ + position * es, data_ + (position + 1) * es, (count_ - position - 1) * es);
    count_--;
    if (uint64_t(capacity_) - count_ >= 2 * uint64_t(growth_))
        reserve(capacity_ - int32_t(growth_));  // a failed shrink keeps the larger storage
}

void EbArray::trim(int32_t capacity)
{
    if (capacity < int32_t(count_) || capacity >= capacity_)
        return;
    if (reserve(capacity) != 0)
        capacity_ = capacity;  // the larger storage kept, the capacity back
}

void EbArray::move(uint32_t from, uint32_t to) { ebMoveElements(data_, size_t(elementSize_), count_, from, to); }

void EbArray::clear()
{
    count_ = 0;
    reserve(growth_ != 0 ? int32_t(uint32_t(capacity_) % growth_) : 0);
}

EbArray* EbArray::clone(int32_t extra) const
{
    // The copy holds every element: a capacity below the count is refused.
    const int64_t capacity = int64_t(capacity_) + extra;
    if (capacity < int64_t(count_) || capacity > INT32_MAX)
        return nullptr;
    auto* copy = new (std::nothrow) EbArray(elementSize_);
    if (copy == nullptr)
        return nullptr;
    if (copy->setup(growth_, int32_t(capacity)) != 0) {
        delete copy;
        return nullptr;
    }
    if (count_ > 0)
        memcpy(copy->data_, data_, size_t(count_) * size_t(elementSize_));
    copy->count_ = count_;
    return copy;
}

int EbArray::load(EbBlockFile* file, uint16_t handle)
{
    const int64_t blockSize = file->blockSize(handle);
    EbArrayPacked head;
    if (blockSize < int64_t(sizeof head) || file->readBlock(handle, &head, 0, sizeof head) != int64_t(sizeof head))
        return -1;
    // capacity and element size are signed in memory
    if (int32_t(head.capacity) < 0 || int32_t(head.elementSize) <= 0 || head.growth == 0 || head.count > head.capacity)
        return -1;
    const uint64_t bytes = uint64_t(head.capacity) * head.elementSize;
    if (uint64_t(blockSize) < 16 + bytes)
        return -1;
    uint8_t* storage = nullptr;
    if (bytes > 0) {
        storage = static_cast<uint8_t*>(malloc(size_t(bytes)));
        if (storage == nullptr || file->readBlock(handle, storage, 16, int64_t(bytes)) != int64_t(bytes)) {
            free(storage);
            return -1;
        }
    }
    free(data_);
    data_ = storage;
    count_ = head.count;
    capacity_ = int32_t(head.capacity);
    growth_ = head.growth;
    elementSize_ = int32_t(head.elementSize);
    return 0;
}

int EbArray::save(EbBlockFile* file, uint16_t handle) const
{
    if (file->blockSize(handle) < int64_t(packedSize()))
        EB_FATAL(kSource);
    const EbArrayPacked head = {count_, uint32_t(capacity_), growth_, uint32_t(elementSize_)};
    const int64_t bytes = int64_t(capacity_) * elementSize_;
    if (file->writeBlock(handle, &head, 0, sizeof head) != int64_t(sizeof head) ||
        file->writeBlock(handle, data_, 16, bytes) != bytes)
        return -1;
    return 0;
}

int EbArray::fitBlock(EbBlockFile* file, uint16_t handle) const { return file->resizeBlock(handle, packedSize()); }

// ---- EbHandleArray ---------------------------------------------------------------------

EbHandleArray::~EbHandleArray() = default;

uint16_t EbHandleArray::handleAt(uint32_t position) const
{
    uint16_t h;
    memcpy(&h, at(position), sizeof h);
    return h;
}

int EbHandleArray::find(uint16_t handle) const
{
    for (uint32_t i = 0; i < count_; ++i)
        if (handleAt(i) == handle)
            return int(i);
    return -1;
}

EbHandleArray* EbHandleArray::createAndLoad(EbBlockFile* file, uint16_t handle)
{
    auto* index = new (std::nothrow) EbHandleArray();
    if (index == nullptr || index->setup(kRecordIndexGrowth, 0) != 0)
        EB_FATAL(kSource);
    // A handle array never holds more handles than a table has entries.
    if (index->load(file, handle) != 0 || index->elementSize_ != int32_t(sizeof(uint16_t)) ||
        index->growth_ > kEbMaxEntries || uint32_t(index->capacity_) > kEbMaxEntries) {
        delete index;
        return nullptr;
    }
    return index;
}

void EbHandleArray::dump(const EbHandleArrayHolder& holder)
{
    printf("--------------------------------------------------\n");
    printf("Dump record index entries (2D) \n");
    if (const EbHandleArray* index = holder.get()) {
        printf("index 0 (the integer identifier): ");
        for (uint32_t i = 0; i < index->size(); ++i)
            printf("%d, ", index->handleAt(i));
        printf("\n");
    }
}

// ---- the holder -------------------------------------------------------------------------

void EbHandleArrayHolder::set(EbHandleArray* array)
{
    if (array != array_)
        discard();
    array_ = array;
}

void EbHandleArrayHolder::discard()
{
    delete array_;
    array_ = nullptr;
}

int EbHandleArrayHolder::save(EbBlockFile* file, uint16_t handle) const
{
    return array_ != nullptr ? array_->save(file, handle) : 1;
}

int EbHandleArrayHolder::fit(EbBlockFile* file, uint16_t handle) const
{
    return array_ != nullptr ? array_->fitBlock(file, handle) : 0;
}
