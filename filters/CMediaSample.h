// Media samples: reference-counted buffers lent out by list allocators and
// handed through pins.
#pragma once

#include "filters/Include/framework.h"

class IMediaSample {
public:
    virtual ~IMediaSample() = default;
    // Drops one reference; the last one returns the sample to its allocator.
    virtual HRESULT Release() = 0;
};
