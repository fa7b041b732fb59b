// Records and data drivers of ebase: the fixed three-field table definition
// `EbSchema` ("RecordId" a 32-bit integer, "key" and "value" two datums),
// the `DataDriver`s that turn a field's value into its stored form and back,
// and `EbRecord`, one record in memory with its cached fields and a copy of
// its stored image.
//
// A datum is a byte string whose bytes 0 to 3 hold its total length, those
// four included, as a little-endian u32 (at least 4); the empty datum is {4}.
//
// Stored record image (little-endian): the stored lengths of the three
// fields as u32 words, then the stored form of each field (an integer as its
// 4 bytes, a datum whole), each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class EbBlockFile;
class EbDatabase;

constexpr int kEbFieldCount = 3;
constexpr int kEbFieldRecordId = 0;
constexpr int kEbFieldKey = 1;
constexpr int kEbFieldValue = 2;
constexpr uint32_t kEbImageHeadSize = 4 * kEbFieldCount;
constexpr uint32_t kEbEmptyDatum = 4;  // the length word of the empty datum

// Field types; every field has subtype 0.
constexpr uint32_t kEbTypeInt32 = 0;
constexpr uint32_t kEbTypeDatum = 2;

// The length word of a datum.
uint32_t ebDatumLength(const void* datum);
// Equal length words and equal bytes over that length.
bool ebDatumEqual(const void* a, const void* b);
// `n` rounded up to a multiple of 4.
inline uint64_t ebPad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// ---- data drivers -----------------------------------------------------------------

// A field type's conversions. Constructing a driver puts it at the front of
// `dataDriverList`; the program's two drivers are global objects built
// before main and never destroyed.
class DataDriver {
public:
    DataDriver();
    DataDriver(const DataDriver&) = delete;
    DataDriver& operator=(const DataDriver&) = delete;

    // Writes the stored form of `value` at *destination (with `allocate` 1,
    // into new memory it first puts there) and its length into *length.
    virtual void pack(const void* value, uint8_t** destination, uint32_t* length, int allocate, EbBlockFile* file) = 0;
    virtual int storedSize(const void* value) = 0;
    // Called for stored bytes about to be discarded.
    virtual void releaseStored(const uint8_t* stored, uint32_t length, EbBlockFile* file);
    // Makes the value of a stored form into *value (with `allocate` 1, into
    // new memory it first puts there; NULL when there is none).
    virtual void unpack(const uint8_t* stored, uint32_t length, void** value, int allocate, EbBlockFile* file) = 0;
    virtual int valueSize(const void* value) = 0;
    virtual void freeValue(void* value);
    virtual void* cloneValue(const void* value);
    virtual void newValue(void** value) = 0;
    virtual int accepts(uint32_t type, uint32_t subtype) = 0;

    DataDriver* next;  // the registry's link

protected:
    ~DataDriver() = default;
};

class Int32DataDriver : public DataDriver {
public:
    void pack(const void* value, uint8_t** destination, uint32_t* length, int allocate, EbBlockFile* file) override;
    int storedSize(const void* value) override;
    void unpack(const uint8_t* stored, uint32_t length, void** value, int allocate, EbBlockFile* file) override;
    int valueSize(const void* value) override;
    void* cloneValue(const void* value) override;
    void newValue(void** value) override;
    int accepts(uint32_t type, uint32_t subtype) override;
};

class RawDataDriver : public DataDriver {
public:
    void pack(const void* value, uint8_t** destination, uint32_t* length, int allocate, EbBlockFile* file) override;
    int storedSize(const void* value) override;
    void releaseStored(const uint8_t* stored, uint32_t length, EbBlockFile* file) override;
    void unpack(const uint8_t* stored, uint32_t length, void** value, int allocate, EbBlockFile* file) override;
    int valueSize(const void* value) override;
    void freeValue(void* value) override;
    void* cloneValue(const void* value) override;
    void newValue(void** value) override;
    int accepts(uint32_t type, uint32_t subtype) override;
};

extern DataDriver* dataDriverList;

// The first registered driver that accepts the type, or NULL.
DataDriver* findDataDriver(uint32_t type, uint32_t subtype);

// ---- the table definition -------------------------------------------------------------

struct EbFieldDesc {
    char name[32];
    uint32_t type;
    uint32_t subtype;
};
static_assert(sizeof(EbFieldDesc) == 40, "a field description is 40 bytes");

class EbSchema {
public:
    EbSchema();
    ~EbSchema();
    EbSchema(const EbSchema&) = delete;
    EbSchema& operator=(const EbSchema&) = delete;

    // Index of the first field with exactly this name, or -1.
    int fieldIndex(const char* name) const;
    const EbFieldDesc& field(int i) const { return *fields_[i]; }

private:
    EbFieldDesc* fields_[kEbFieldCount];
};

// The stored image fits in `size` bytes and every field's stored form is
// one its type can have.
bool ebImageValid(const EbSchema& schema, const uint8_t* image, uint64_t size);
// 12 + the stored lengths of the image's fields, each padded.
uint64_t ebImageSize(const uint8_t* image);
// Where field i's stored bytes begin in an image.
uint8_t* ebImageField(uint8_t* image, int i);

// ---- records -----------------------------------------------------------------------------

struct EbFieldSlot {
    void* value;       // owned while loaded or modified
    int32_t loaded;    // value holds the field as stored
    int32_t modified;  // value was set and is not stored yet
};

// One record of a database, owned by it: it lives in the owner's record list
// from construction to destruction and uses the owner's drivers and block
// file.
class EbRecord {
public:
    explicit EbRecord(EbDatabase* owner);
    ~EbRecord();
    EbRecord(const EbRecord&) = delete;
    EbRecord& operator=(const EbRecord&) = delete;

    // Three empty slots: 0, or -1 when they cannot be had.
    int makeSlots();

    void loadField(int i);
    void* fieldValue(int i);
    // 0, or -1 (the slot unchanged) when no copy of the value can be had.
    int setField(int i, const void* value);
    // As setField, taking `value` itself; -1 for NULL.
    int adoptField(int i, void* value);
    void* takeField(int i);
    int fieldSize(int i);
    uint8_t* packedField(int i) const;
    // Image word i: the stored length of field i.
    uint32_t storedLength(int i) const;

    // The same by field name (an unknown name does nothing, NULL or -1).
    void loadField(const char* name);
    void* fieldValue(const char* name);
    int setField(const char* name, const void* value);
    int adoptField(const char* name, void* value);
    void* takeField(const char* name);
    int fieldSize(const char* name);
    uint8_t* packedField(const char* name) const;

    EbFieldSlot* slots = nullptr;
    EbDatabase* owner;
    uint16_t handle;
    uint8_t* image = nullptr;
    EbRecord* next = nullptr;

private:
    DataDriver* driver(int i) const;
    int indexOf(const char* name) const;
};
