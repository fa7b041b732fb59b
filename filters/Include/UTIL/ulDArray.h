// Growable array of plain values (pointers, small records): the lists of
// the framework and of its filters. Elements are copied bytewise and never
// constructed or destroyed; the block grows by a fixed step and never
// shrinks. The array has no lock: its owner serialises access.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "filters/Include/framework.h"

template <class T>
class ulDArray {
    static_assert(std::is_trivially_copyable<T>::value, "ulDArray holds plain values");

public:
    explicit ulDArray(int growBy) : size(0), capacity(0), growBy(growBy), data(nullptr)
    {
        DASSERT_AT(growBy > 0, kSource, __LINE__);
    }
    ~ulDArray() { free(data); }
    ulDArray(const ulDArray&) = delete;
    ulDArray& operator=(const ulDArray&) = delete;

    int GetSize() const { return size; }
    T* GetData() { return data; }

    T& operator[](int index)
    {
        DASSERT_AT(data != nullptr && index >= 0 && index < size, kSource, 118);
        return data[index];
    }

    // Appends; a full block first grows by growBy elements. A block that
    // cannot be allocated stops the program rather than being written.
    void Add(const T& value)
    {
        if (size == capacity) {
            int grown = capacity + growBy;
            T* block = static_cast<T*>(malloc(size_t(grown) * sizeof(T)));
            DASSERT_AT(block != nullptr, kSource, __LINE__);
            if (size > 0)
                memcpy(static_cast<void*>(block), data, size_t(size) * sizeof(T));
            free(data);
            data = block;
            capacity = grown;
        }
        data[size++] = value;
    }

    // Index of the first element equal to `value`.
    bool Find(const T& value, int& index) const
    {
        for (int i = 0; i < size; ++i) {
            if (data[i] == value) {
                index = i;
                return true;
            }
        }
        return false;
    }

    // Removes the first element equal to `value`; the ones behind it move
    // down one place.
    bool Remove(const T& value)
    {
        int index = -1;
        if (!Find(value, index))
            return false;
        DASSERT_AT(index >= 0, kSource, 189);
        DASSERT_AT(index < size, kSource, 190);
        memmove(static_cast<void*>(data + index), data + index + 1, size_t(size - index - 1) * sizeof(T));
        --size;
        return true;
    }

    // Frees the block: size and capacity become 0.
    void RemoveAll()
    {
        free(data);
        data = nullptr;
        size = 0;
        capacity = 0;
    }

private:
    static constexpr const char* kSource = "filters/Include/UTIL/ulDArray.h";

    int size;
    int capacity;
    int growBy;
    T* data;
};
