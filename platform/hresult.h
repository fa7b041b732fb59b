// Status words of the SDK functions and classes. Callers compare the whole word.
#pragma once

#include <cstdint>

typedef uint32_t HRESULT;

#define S_OK ((HRESULT)0x10000000)
#define S_FALSE ((HRESULT)0x10000001)   // refused, not done or timed out
#define E_FAIL ((HRESULT)0x20010001)    // failure
// Status words of the media framework.
#define E_BUSY_RETRY ((HRESULT)0x20010005)      // busy, the caller retries
#define E_EVENT_TIMEOUT ((HRESULT)0x200A0001)   // event wait timed out
#define E_RING_OVERRUN ((HRESULT)0x20030006)    // ring write would pass the end
