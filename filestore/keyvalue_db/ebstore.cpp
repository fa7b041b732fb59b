// The record store of the database object: the header in block 0, the
// record index in a block of its own and every record's image in its own
// block, each change written through at once. A change the file does not
// take is undone: memory and, as far as the file takes them, the header,
// the index and a record image rewritten in place are as before it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filestore/keyvalue_db/ebase.h"
#include "filestore/keyvalue_db/eberror.h"

namespace {

// Every modified slot now holds the field as stored.
void settle(EbRecord* record)
{
    for (int i = 0; i < kEbFieldCount; ++i)
        if (record->slots[i].modified) {
            // The value stays in the slot as the cached one: loaded keeps loadField from unpacking
            // it again and makes the destructor free it.
            record->slots[i].loaded = 1;
            record->slots[i].modified = 0;
        }
}

bool anyModified(const EbRecord* record)
{
    for (int i = 0; i < kEbFieldCount; ++i)
        if (record->slots[i].modified)
            return true;
    return false;
}

}  // namespace

EbRecord* EbDatabase::newRecord()
{
    auto* record = new (std::nothrow) EbRecord(this);
    if (record == nullptr)
        return nullptr;
    if (record->makeSlots() != 0) {
        delete record;
        return nullptr;
    }
    for (int i = 0; i < kEbFieldCount; ++i) {
        drivers_[i]->newValue(&record->slots[i].value);
        if (record->slots[i].value == nullptr) {
            delete record;
            return nullptr;
        }
        // Set as soon as the value exists, so that a failure on a later field lets the destructor
        // free the earlier ones. It also makes the first save pack all three fields.
        record->slots[i].modified = 1;
    }
    // A modified RecordId of -1 is what sends saveRecord to insertRecord, which writes the real id
    // over it.
    const int32_t neverStored = -1;
    memcpy(record->slots[kEbFieldRecordId].value, &neverStored, sizeof neverStored);
    return record;
}

// Leaves the slots empty for loadField to fill on demand. *why starts as OutOfMemory, so the paths
// where an allocation fails need not set it. On failure, deleting the record also frees the image
// and takes the record off the owner's list.
EbRecord* EbDatabase::readRecord(uint16_t handle, Load* why)
{
    auto* record = new (std::nothrow) EbRecord(this);
    *why = Load::OutOfMemory;
    if (record == nullptr)
        return nullptr;
    const int64_t size = file_->blockSize(handle);
    if (record->makeSlots() != 0) {
        // *why stays OutOfMemory
    } else if (size <= 0) {
        *why = Load::Missing;
    } else if (!userBlock(handle)) {
        *why = Load::Damaged;
    } else if ((record->image = static_cast<uint8_t*>(malloc(size_t(size)))) != nullptr) {
        if (file_->readBlock(handle, record->image, 0, size) == size && ebImageValid(*schema_, record->image, uint64_t(size))) {
            record->handle = handle;
            *why = Load::Done;
            return record;
        }
        *why = Load::Damaged;
    }
    delete record;
    return nullptr;
}

EbRecord* EbDatabase::loadRecord(uint16_t handle)
{
    Load why;
    return readRecord(handle, &why);
}

EbRecord* EbDatabase::loadRecordAt(uint32_t position)
{
    const EbHandleArray* index = index_.get();
    if (index == nullptr || position >= index->size())
        return nullptr;
    return loadRecord(index->handleAt(position));
}

// With nothing modified this succeeds without touching the file. A loaded record with only its key
// changed has id.modified 0 and goes to updateRecord. So does a new record given an id other than
// -1, which is refused there with EBE_INVALID_RECORD because it has no image.
int EbDatabase::saveRecord(EbRecord* record)
{
    if (!anyModified(record))
        return 0;
    const EbFieldSlot& id = record->slots[kEbFieldRecordId];
    int32_t value = 0;
    if (id.modified)
        memcpy(&value, id.value, sizeof value);
    if (id.modified && value == -1)
        return insertRecord(record);
    return updateRecord(record);
}

// Has to agree with packImage on the length of each field. A new record with empty key and value
// takes 12 + 4 + 4 + 4 = 24 bytes; a key datum of 9 bytes is padded to 12 and makes it 32.
uint32_t EbDatabase::imageSize(const EbRecord* record) const
{
    uint64_t size = kEbImageHeadSize;
    for (int i = 0; i < kEbFieldCount; ++i) {
        const EbFieldSlot& s = record->slots[i];
        if (s.modified)
            size += ebPad4(uint32_t(drivers_[i]->storedSize(s.value)));
        else if (record->image != nullptr)
            size += ebPad4(record->storedLength(i));
    }
    // Larger than a block can be: no block will take it.
    return size > kEbMaxBlockSize ? UINT32_MAX : uint32_t(size);
}

// `image` must be zeroed and imageSize bytes long, because padding is skipped rather than written.
// An unmodified field is copied in packed form from the old image, so it need not have been
// loaded.
void EbDatabase::packImage(EbRecord* record, uint8_t* image) const
{
    uint8_t* at = image + kEbImageHeadSize;
    for (int i = 0; i < kEbFieldCount; ++i) {
        const EbFieldSlot& s = record->slots[i];
        uint32_t length = 0;
        if (s.modified) {
            // With `allocate` 0 the driver writes at `at` and leaves the pointer itself unchanged.
            drivers_[i]->pack(s.value, &at, &length, 0, file_);
        } else if (record->image != nullptr) {
            length = record->storedLength(i);
            memcpy(at, record->packedField(i), length);
        }
        memcpy(image + 4 * i, &length, sizeof length);
        at += ebPad4(length);
    }
}

// A failed insert passes the new image it is giving up, an update the old image it has replaced.
void EbDatabase::releaseModified(EbRecord* record, const uint8_t* image) const
{
    auto* stored = const_cast<uint8_t*>(image);
    for (int i = 0; i < kEbFieldCount; ++i)
        if (record->slots[i].modified)
            drivers_[i]->releaseStored(ebImageField(stored, i), ebDatumLength(stored + 4 * i), file_);
}

bool EbDatabase::writeImage(uint16_t handle, const uint8_t* image, uint32_t size)
{
    return file_->writeBlock(handle, image, 0, size) == int64_t(size);
}

int EbDatabase::writeState()
{
    // Both writes are tried even when the first fails, so a call that restores the old state puts
    // back as much as the file takes.
    const bool header = file_->writeBlock(kEbHandleUser, &header_, 0, sizeof header_) == int64_t(sizeof header_);
    const bool index = index_.save(file_, header_.indexHandle) >= 0;
    return header && index ? 0 : -1;
}

int EbDatabase::insertRecord(EbRecord* record)
{
    // The id goes into the slot before packing so that the image contains it. nextRecordId
    // advances only once the block and the index have room.
    const int32_t id = int32_t(header_.nextRecordId);
    memcpy(record->slots[kEbFieldRecordId].value, &id, sizeof id);
    const uint32_t size = imageSize(record);
    EbHandleArray* index = index_.get();
    const EbDbHeader before = header_;
    const int32_t capacity = index->capacity();
    int code = 0;
    bool listed = false;
    uint8_t* image = nullptr;
    uint16_t h = kEbNoHandle;
    if (size == UINT32_MAX) {
        code = EBE_OUT_OF_FILE_SPACE;
    } else if ((image = static_cast<uint8_t*>(calloc(size, 1))) == nullptr) {
        code = EBE_OUT_OF_MEMORY;
    } else if ((h = file_->allocBlock(size)) == kEbNoHandle) {
        code = EBE_OUT_OF_FILE_SPACE;
    } else {
        packImage(record, image);
        if (index->insertAt(&h, index->size()) != 0) {
            // listed is set only after insertAt has succeeded, so the undo below removes h only
            // when it is there.
            code = EBE_OUT_OF_MEMORY;
        } else if (listed = true, index->fitBlock(file_, header_.indexHandle) != 0) {
            code = EBE_OUT_OF_FILE_SPACE;
        } else {
            header_.nextRecordId++;
            header_.recordCount++;
            if (!writeImage(h, image, size) || writeState() != 0)
                code = EBE_FAIL;
        }
        // The index is put back before the writeState below, which writes it out again. Only
        // EBE_FAIL arises after header_ has changed, so the other codes need no header restore.
        if (code != 0) {
            if (listed) {
                // the index back to what its block holds (a shrink, which
                // cannot fail)
                index->removeAt(uint32_t(index->find(h)));
                index->trim(capacity);
                index->fitBlock(file_, header_.indexHandle);
            }
            releaseModified(record, image);
            file_->freeBlock(h);
        }
        if (code == EBE_FAIL) {
            // Header and index as they were, in memory and, where the
            // file takes them, on it.
            header_ = before;
            writeState();
        }
    }
    if (code != 0) {
        free(image);
        printf("error: %s\n\n", ebErrorName(code));
        return code;
    }
    // From here the record owns the image, so this path must not free it.
    record->handle = h;
    record->image = image;
    settle(record);
    return 0;
}

int EbDatabase::updateRecord(EbRecord* record)
{
    const int64_t old = file_->blockSize(record->handle);
    if (record->image == nullptr || old < 0)
        return EBE_INVALID_RECORD;  // never stored, or its block went
    const uint32_t size = imageSize(record);
    if (size == UINT32_MAX)
        return EBE_OUT_OF_FILE_SPACE;
    auto* image = static_cast<uint8_t*>(calloc(size, 1));
    if (image == nullptr)
        return EBE_OUT_OF_MEMORY;
    uint16_t h = record->handle;
    // A larger image gets a new block, and the old one stays intact until the new state is
    // written. With a 24-byte block, an image of 20 bytes is written in place and one of 28 moves.
    if (old < int64_t(size) && (h = file_->allocBlock(size)) == kEbNoHandle) {
        free(image);
        return EBE_OUT_OF_FILE_SPACE;
    }
    packImage(record, image);
    EbHandleArray* index = index_.get();
    const int position = index->find(record->handle);
    if (position >= 0)
        memcpy(index->at(uint32_t(position)), &h, sizeof h);
    // Rewritten in place, only the image changes; a moved record changes
    // the index too.
    const bool moved = h != record->handle;
    if (!writeImage(h, image, size) || (moved && writeState() != 0)) {
        // The stored record stays: its handle back in the index, and its
        // image back in its block when the new one went over it.
        if (position >= 0)
            memcpy(index->at(uint32_t(position)), &record->handle, sizeof h);
        if (moved) {
            file_->freeBlock(h);
            writeState();
        } else {
            // The size is taken from the length words, since after an earlier save of a smaller
            // image the buffer can be shorter than the block.
            writeImage(h, record->image, uint32_t(ebImageSize(record->image)));
        }
        free(image);
        return EBE_FAIL;
    }
    // Needs the old image and the modified flags, so it comes before the free and before settle.
    releaseModified(record, record->image);
    if (moved)
        file_->freeBlock(record->handle);
    free(record->image);
    record->image = image;
    record->handle = h;
    settle(record);
    return 0;
}

// The record object is deleted whatever the result, so the caller's pointer is dead even after
// EBE_FAIL. A record that was never stored has no image and only leaves memory.
int EbDatabase::deleteRecord(EbRecord* record)
{
    int code = 0;
    if (record->image != nullptr) {
        EbHandleArray* index = index_.get();
        const int position = index->find(record->handle);
        if (position >= 0)
            index->removeAt(uint32_t(position));
        header_.recordCount--;
        // The block is freed only after the header and index have been written without the record,
        // so a failed write leaves its image in place.
        if (writeState() == 0) {
            for (int i = 0; i < kEbFieldCount; ++i)
                drivers_[i]->releaseStored(record->packedField(i), record->storedLength(i), file_);
            file_->freeBlock(record->handle);
        } else {
            // The record stays listed.
            if (position >= 0)
                index->insertAt(&record->handle, uint32_t(position));
            header_.recordCount++;
            writeState();
            code = EBE_FAIL;
        }
    }
    delete record;
    return code;
}

int EbDatabase::saveHeader()
{
    // A file that is not dirty is left unwritten, which counts as success.
    if (file_->isDirty() &&
        file_->writeBlock(kEbHandleUser, &header_, 0, sizeof header_) != int64_t(sizeof header_))
        return -1;
    return 0;
}

int EbDatabase::saveIndex() { return file_->isDirty() && index_.save(file_, header_.indexHandle) < 0 ? -1 : 0; }

void EbDatabase::freeRecords()
{
    // The destructor unlinks the head and moves records_ on, which is what ends this loop.
    while (records_ != nullptr)
        delete records_;
}

void EbDatabase::freeRecord(EbRecord* record) { delete record; }

int EbDatabase::findKeyPosition(const void* key)
{
    const EbHandleArray* index = index_.get();
    // The smaller of the index size and the header's count bounds the scan.
    const uint32_t n = index != nullptr && index->size() < header_.recordCount ? index->size() : header_.recordCount;
    for (uint32_t position = 0; position < n; ++position) {
        EbRecord* record = loadRecordAt(position);
        const void* stored = record != nullptr ? record->fieldValue(kEbFieldKey) : nullptr;
        // A record that cannot be loaded is passed over. The first match wins, and the result is a
        // position in the index, not a handle.
        if (stored != nullptr && ebDatumEqual(stored, key))
            return int(position);
    }
    return -1;
}
