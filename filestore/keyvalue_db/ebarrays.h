// Arrays of ebase: `EbArray`, a growable array of fixed-size elements that
// is stored in and loaded from one block of a block file, and
// `EbHandleArray`, the array of 16-bit block handles that is a database's
// record index, with the holder the database keeps it in.
//
// Packed form (the content of the array's block, little-endian): count,
// capacity, growth and element size as u32 words, then the storage of
// capacity elements, of which the first count are valid.
#pragma once

#include <cstddef>
#include <cstdint>

class EbBlockFile;

struct EbArrayPacked {
    uint32_t count;
    uint32_t capacity;
    uint32_t growth;
    uint32_t elementSize;
};
static_assert(sizeof(EbArrayPacked) == 16, "the packed head is 16 bytes");
static_assert(offsetof(EbArrayPacked, growth) == 8 && offsetof(EbArrayPacked, elementSize) == 12,
              "the packed head's words");

// Moves the element at `from` of `count` elements to just before the one
// that was at `to` (to position `to` towards the front, `to` - 1 towards the
// back); nothing when `to` is `from` or `from` + 1, or out of range. Every
// call rotates in place: moves on two threads do not meet.
void ebMoveElements(uint8_t* data, size_t elementSize, uint32_t count, uint32_t from, uint32_t to);

class EbArray {
public:
    explicit EbArray(int32_t elementSize);
    virtual ~EbArray();
    EbArray(const EbArray&) = delete;
    EbArray& operator=(const EbArray&) = delete;

    // Growth and capacity of a new array; -1 (nothing changed) when the
    // storage cannot be had.
    int setup(uint32_t growth, int32_t capacity);
    // Address of an element (not checked against the count).
    void* at(uint32_t position) const { return data_ + size_t(position) * size_t(elementSize_); }
    uint32_t size() const { return count_; }
    int32_t capacity() const { return capacity_; }
    uint32_t growth() const { return growth_; }
    int32_t elementSize() const { return elementSize_; }

    // 0, or -1 with the array unchanged when the storage cannot grow (or the
    // position lies beyond the count).
    int insertAt(const void* element, uint32_t position);
    // Storage shrinks by one step once two steps of it stand empty.
    void removeAt(uint32_t position);
    // Capacity back down to `capacity` (never below the count): undoes a
    // growth whose block could not follow.
    void trim(int32_t capacity);
    void move(uint32_t from, uint32_t to);
    void clear();
    // A copy with `extra` more capacity; NULL when its storage cannot be had
    // or the capacity would fall below the count.
    EbArray* clone(int32_t extra) const;

    uint32_t packedSize() const { return 16 + uint32_t(capacity_) * uint32_t(elementSize_); }
    // 0, or -1 for a block that is not in use, too short, holds no
    // consistent packed array or cannot be read, or storage that cannot be
    // had; the array is unchanged then.
    int load(EbBlockFile* file, uint16_t handle);
    // 0, or -1 when the file did not take the writes; a block shorter than
    // the packed size is fatal.
    int save(EbBlockFile* file, uint16_t handle) const;
    // Sizes the block to the packed size: 0, or -1 when it cannot be.
    int fitBlock(EbBlockFile* file, uint16_t handle) const;

protected:
    // Storage for `capacity` elements (freed at 0): 0 or -1.
    int reserve(int32_t capacity);

    uint32_t count_ = 0;
    int32_t capacity_ = 0;
    uint32_t growth_ = 1;
    int32_t elementSize_;
    uint8_t* data_ = nullptr;
};

class EbHandleArrayHolder;

// The record index: the block handle of every stored record, growth 8.
class EbHandleArray : public EbArray {
public:
    EbHandleArray() : EbArray(2) {}
    ~EbHandleArray() override;

    uint16_t handleAt(uint32_t position) const;
    // First position holding `handle`, or -1.
    int find(uint16_t handle) const;
    // A new array (growth 8) loaded from the block; NULL when the block does
    // not hold a packed handle array (2-byte elements, growth and capacity
    // within a table's entries).
    static EbHandleArray* createAndLoad(EbBlockFile* file, uint16_t handle);
    // Prints the held index on standard output (a debugging aid).
    static void dump(const EbHandleArrayHolder& holder);
};

// The database's pointer to its record index, or none.
class EbHandleArrayHolder {
public:
    EbHandleArrayHolder() = default;
    ~EbHandleArrayHolder() { discard(); }
    EbHandleArrayHolder(const EbHandleArrayHolder&) = delete;
    EbHandleArrayHolder& operator=(const EbHandleArrayHolder&) = delete;

    bool test() const { return array_ != nullptr; }
    EbHandleArray* get() const { return array_; }
    // Holds `array` (owned from now on) in place of the one held.
    void set(EbHandleArray* array);
    void discard();
    // EbArray::save into the block when an array is held (0 or -1); 1
    // without one.
    int save(EbBlockFile* file, uint16_t handle) const;
    // EbArray::fitBlock when an array is held; 0 without one.
    int fit(EbBlockFile* file, uint16_t handle) const;

private:
    EbHandleArray* array_ = nullptr;
};
