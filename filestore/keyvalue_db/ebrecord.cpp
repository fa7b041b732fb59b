/*
 * Converts the three fields of a record between values in memory and the packed bytes of a stored
 * image. Drivers link themselves into a global list as they are constructed and are looked up by
 * type; a record uses those its owner holds. A record keeps its image and unpacks a field into its
 * slot on first use, while a changed value waits in the slot, marked modified, until the store
 * packs it. An image read from a file must pass ebImageValid first, since the functions that walk
 * it follow its length words unchecked.
 */
#include "filestore/keyvalue_db/ebrecord.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "filestore/keyvalue_db/ebase.h"

uint32_t ebDatumLength(const void* datum)
{
    // memcpy lets the datum start at an unaligned address. The word is taken in the host's byte
    // order, so the little-endian format needs a little-endian host.
    uint32_t n;
    memcpy(&n, datum, sizeof n);
    return n;
}

bool ebDatumEqual(const void* a, const void* b)
{
    const uint32_t n = ebDatumLength(a);
    return n == ebDatumLength(b) && memcmp(a, b, n) == 0;
}

// ---- the driver registry -------------------------------------------------------------

DataDriver* dataDriverList = nullptr;

DataDriver::DataDriver() : next(dataDriverList) { dataDriverList = this; }

void DataDriver::releaseStored(const uint8_t*, uint32_t, EbBlockFile*) {}

void DataDriver::freeValue(void* value) { free(value); }

void* DataDriver::cloneValue(const void*) { return nullptr; }

DataDriver* findDataDriver(uint32_t type, uint32_t subtype)
{
    // The newest registration comes first, so a later driver for the same type takes precedence.
    // Only a return of exactly 1 counts as a match.
    for (DataDriver* d = dataDriverList; d != nullptr; d = d->next)
        if (d->accepts(type, subtype) == 1)
            return d;
    return nullptr;
}

namespace {

// A copy of `n` bytes, or NULL.
void* copy_of(const void* from, size_t n)
{
    void* to = malloc(n);
    if (to != nullptr)
        memcpy(to, from, n);
    return to;
}

// Copies `n` bytes into *to, first into new memory with `allocate` 1.
void put_bytes(uint8_t** to, const void* from, uint32_t n, int allocate)
{
    // A failed malloc leaves *to NULL and copies nothing, so the caller has to test the pointer.
    // With any other `allocate`, *to must already have room for n bytes.
    if (allocate == 1)
        *to = static_cast<uint8_t*>(malloc(n));
    if (*to != nullptr)
        memcpy(*to, from, n);
}

// The program's drivers, registered before main; they print nothing and
// need nothing of the platform.
Int32DataDriver g_int32Driver;
RawDataDriver g_rawDriver;

}  // namespace

// ---- Int32DataDriver ----------------------------------------------------------------------

void Int32DataDriver::pack(const void* value, uint8_t** destination, uint32_t* length, int allocate, EbBlockFile*)
{
    *length = sizeof(int32_t);
    put_bytes(destination, value, sizeof(int32_t), allocate);
}

int Int32DataDriver::storedSize(const void*) { return sizeof(int32_t); }

void Int32DataDriver::unpack(const uint8_t* stored, uint32_t, void** value, int allocate, EbBlockFile*)
{
    if (allocate == 1)
        *value = malloc(sizeof(int32_t));
    if (*value != nullptr)
        memcpy(*value, stored, sizeof(int32_t));
}

int Int32DataDriver::valueSize(const void*) { return sizeof(int32_t); }

void* Int32DataDriver::cloneValue(const void* value) { return copy_of(value, sizeof(int32_t)); }

void Int32DataDriver::newValue(void** value)
{
    const int32_t zero = 0;
    *value = copy_of(&zero, sizeof zero);
}

int Int32DataDriver::accepts(uint32_t type, uint32_t subtype) { return type == kEbTypeInt32 && subtype == 0; }

// ---- RawDataDriver ----------------------------------------------------------------------------

void RawDataDriver::pack(const void* value, uint8_t** destination, uint32_t* length, int allocate, EbBlockFile*)
{
    *length = ebDatumLength(value);
    put_bytes(destination, value, *length, allocate);
}

int RawDataDriver::storedSize(const void* value) { return int(ebDatumLength(value)); }

void RawDataDriver::releaseStored(const uint8_t*, uint32_t, EbBlockFile*) {}

void RawDataDriver::unpack(const uint8_t* stored, uint32_t length, void** value, int allocate, EbBlockFile*)
{
    // The size comes from `length`, not from the datum's own length word; ebImageValid has made
    // sure the two agree in an image read from a file.
    if (allocate == 1)
        *value = malloc(length);
    if (*value != nullptr)
        memcpy(*value, stored, length);
}

int RawDataDriver::valueSize(const void* value) { return int(ebDatumLength(value)); }

void RawDataDriver::freeValue(void* value) { free(value); }

void* RawDataDriver::cloneValue(const void* value) { return copy_of(value, size_t(valueSize(value))); }

void RawDataDriver::newValue(void** value)
{
    const uint32_t empty = kEbEmptyDatum;
    *value = copy_of(&empty, sizeof empty);
}

int RawDataDriver::accepts(uint32_t type, uint32_t subtype) { return type == kEbTypeDatum && subtype == 0; }

// ---- the schema ------------------------------------------------------------------------------------

namespace {

const EbFieldDesc kFields[kEbFieldCount] = {
    {"RecordId", kEbTypeInt32, 0},
    {"key", kEbTypeDatum, 0},
    {"value", kEbTypeDatum, 0},
};

}  // namespace

EbSchema::EbSchema()
{
    // Copied in table order, so an index from fieldIndex matches the kEbField constants and the
    // image's length words.
    for (int i = 0; i < kEbFieldCount; ++i)
        fields_[i] = new EbFieldDesc(kFields[i]);
}

EbSchema::~EbSchema()
{
    for (EbFieldDesc* f : fields_)
        delete f;
}

int EbSchema::fieldIndex(const char* name) const
{
    for (int i = 0; i < kEbFieldCount; ++i)
        if (strncmp(fields_[i]->name, name, sizeof fields_[i]->name) == 0)
            return i;
    return -1;
}

uint64_t ebImageSize(const uint8_t* image)
{
    uint64_t size = kEbImageHeadSize;
    for (int i = 0; i < kEbFieldCount; ++i)
        size += ebPad4(ebDatumLength(image + 4 * i));
    return size;
}

// Offsets are not stored but summed from the padded lengths before field i. With lengths 4, 9 and
// 4, field 2 starts at 12 + 4 + 12 = 28.
uint8_t* ebImageField(uint8_t* image, int i)
{
    uint64_t at = kEbImageHeadSize;
    for (int k = 0; k < i; ++k)
        at += ebPad4(ebDatumLength(image + 4 * k));
    return image + at;
}

bool ebImageValid(const EbSchema& schema, const uint8_t* image, uint64_t size)
{
    if (size < kEbImageHeadSize)
        return false;
    uint64_t at = kEbImageHeadSize;
    for (int i = 0; i < kEbFieldCount; ++i) {
        const uint32_t length = ebDatumLength(image + 4 * i);
        // The sum is 64-bit, so a length near 2^32 cannot wrap past the test. Bytes left over
        // after the last field are accepted, since a shorter image may sit in a larger block. In
        // 24 bytes, a key length of 9 gives 16 + 12 = 28 and is refused.
        if (at + ebPad4(length) > size)
            return false;
        const uint32_t type = schema.field(i).type;
        if (type == kEbTypeInt32 && length != sizeof(int32_t))
            return false;
        // The bounds test and the minimum of 4 come first, so the four bytes of the datum's own
        // length word are there to read.
        if (type == kEbTypeDatum && (length < kEbEmptyDatum || ebDatumLength(image + at) != length))
            return false;
        at += ebPad4(length);
    }
    return true;
}

// ---- EbRecord ---------------------------------------------------------------------------------------

EbRecord::EbRecord(EbDatabase* owner) : owner(owner), handle(kEbNoHandle)
{
    next = owner->records_;
    owner->records_ = this;
}

// Held values are freed through the owner's drivers, so the owner must outlive the record. slots
// is NULL when makeSlots failed.
EbRecord::~EbRecord()
{
    if (slots != nullptr) {
        for (int i = 0; i < kEbFieldCount; ++i)
            if (slots[i].loaded || slots[i].modified)
                driver(i)->freeValue(slots[i].value);
        free(slots);
    }
    free(image);
    handle = kEbNoHandle;
    // p points at the link itself, so the head and a middle record are unlinked alike.
    for (EbRecord** p = &owner->records_; *p != nullptr; p = &(*p)->next)
        if (*p == this) {
            *p = next;
            break;
        }
}

int EbRecord::makeSlots()
{
    // Zeroed slots have a NULL value and both flags 0, which marks the field as not yet unpacked.
    slots = static_cast<EbFieldSlot*>(calloc(kEbFieldCount, sizeof(EbFieldSlot)));
    return slots != nullptr ? 0 : -1;
}

DataDriver* EbRecord::driver(int i) const { return owner->drivers_[i]; }

uint32_t EbRecord::storedLength(int i) const { return ebDatumLength(image + 4 * i); }

uint8_t* EbRecord::packedField(int i) const { return ebImageField(image, i); }

void EbRecord::loadField(int i)
{
    EbFieldSlot& s = slots[i];
    // A modified value must not be replaced by the older one in the image.
    if (s.loaded || s.modified || image == nullptr)
        return;
    s.value = nullptr;
    driver(i)->unpack(packedField(i), storedLength(i), &s.value, 1, owner->file_);
    // A failed unpack leaves loaded at 0, so the next call tries again.
    s.loaded = s.value != nullptr;
}

void* EbRecord::fieldValue(int i)
{
    loadField(i);
    return slots[i].value;
}

int EbRecord::adoptField(int i, void* value)
{
    if (value == nullptr)
        return -1;
    EbFieldSlot& s = slots[i];
    if (s.loaded || s.modified)
        driver(i)->freeValue(s.value);
    s.value = value;
    s.modified = 1;
    return 0;
}

// The copy is made before adoptField frees the old value, so `value` may point at the slot's
// current one.
int EbRecord::setField(int i, const void* value) { return adoptField(i, driver(i)->cloneValue(value)); }

void* EbRecord::takeField(int i)
{
    EbFieldSlot& s = slots[i];
    // An unsaved change exists only in the slot, so the caller gets a copy and the slot keeps its
    // value for saving. A loaded value is handed over instead, because the image can supply it
    // again. Either way the caller owns the result.
    if (s.modified)
        return driver(i)->cloneValue(s.value);
    loadField(i);
    void* value = s.value;
    s.value = nullptr;
    s.loaded = 0;
    return value;
}

int EbRecord::fieldSize(int i)
{
    void* value = fieldValue(i);
    return value != nullptr ? driver(i)->valueSize(value) : -1;
}

int EbRecord::indexOf(const char* name) const { return owner->schema_->fieldIndex(name); }

void EbRecord::loadField(const char* name)
{
    const int i = indexOf(name);
    if (i >= 0)
        loadField(i);
}

void* EbRecord::fieldValue(const char* name)
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : fieldValue(i);
}

int EbRecord::setField(const char* name, const void* value)
{
    const int i = indexOf(name);
    return i < 0 ? -1 : setField(i, value);
}

int EbRecord::adoptField(const char* name, void* value)
{
    const int i = indexOf(name);
    return i < 0 ? -1 : adoptField(i, value);
}

void* EbRecord::takeField(const char* name)
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : takeField(i);
}

int EbRecord::fieldSize(const char* name)
{
    const int i = indexOf(name);
    return i < 0 ? -1 : fieldSize(i);
}

uint8_t* EbRecord::packedField(const char* name) const
{
    const int i = indexOf(name);
    // The overload by index walks the image without a test, so a missing image is caught here.
    return i < 0 || image == nullptr ? nullptr : packedField(i);
}
