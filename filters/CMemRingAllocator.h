// Allocators of the buffers that pins carry, and the ring-buffer allocator
// shared between one writer and the readers of a byte stream.
#pragma once

#include "filters/Include/framework.h"

class IMemAllocator {
public:
    virtual ~IMemAllocator() = default;
};

class IMemRingAllocator : public IMemAllocator {
public:
    // Publishes the writer's new position in the ring header.
    virtual HRESULT SetWritePointer(BYTE* p) = 0;
};
