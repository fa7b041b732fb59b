// Variable-length elements of the XDR wire decoded from untrusted bytes:
// strings (bounded and not), byte blocks, net objects, arrays and vectors of
// strings, then freed as a receiver frees them. The first byte picks the
// element.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rpc/rpc_xdr.h"

namespace {

// Passed to xdr_array and xdr_vector for both the decode and the free pass, so strings are
// released through the routine that read them.
constexpr auto kString = xdr_element<char*, xdr_string>;

void free_string(char** s)
{
    XDR x;
    // Freeing moves no wire data, so the stream needs no buffer.
    xdrmem_create(&x, nullptr, 0, XDR_FREE);
    xdr_string(&x, s, XDR_NO_LIMIT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in = fuzz::split(data, size);
    std::vector<uint8_t> wire(in.data, in.data + in.size);
    XDR x;
    // An empty input is decoded as a null buffer of size 0.
    xdrmem_create(&x, wire.empty() ? nullptr : wire.data(), uint32_t(wire.size()), XDR_DECODE);
    switch (in.select % 6) {
    case 0: {
        // By XDR convention a null pointer makes the decoder allocate the string; the free below
        // runs whether or not decoding succeeded.
        char* s = nullptr;
        xdr_string(&x, &s, 64);
        free_string(&s);
        break;
    }
    case 1: {
        char* s = nullptr;
        xdr_wrapstring(&x, &s);
        free_string(&s);
        break;
    }
    case 2: {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        xdr_bytes(&x, &bytes, &length, 256);
        XDR f;
        xdrmem_create(&f, nullptr, 0, XDR_FREE);
        // The free pass takes the pointer, length and limit of the decode.
        xdr_bytes(&f, &bytes, &length, 256);
        break;
    }
    case 3: {
        netobj o = {0, nullptr};
        xdr_netobj(&x, &o);
        XDR f;
        xdrmem_create(&f, nullptr, 0, XDR_FREE);
        xdr_netobj(&f, &o);
        break;
    }
    case 4: {
        void* elements = nullptr;
        uint32_t count = 0;
        xdr_array(&x, &elements, &count, 16, sizeof(char*), kString);
        XDR f;
        xdrmem_create(&f, nullptr, 0, XDR_FREE);
        xdr_array(&f, &elements, &count, 16, sizeof(char*), kString);
        break;
    }
    default: {
        // The array is the caller's own, so only its strings are freed; if decoding stops at the
        // second, the third is still null.
        char* texts[3] = {nullptr, nullptr, nullptr};
        xdr_vector(&x, texts, 3, sizeof(char*), kString);
        XDR f;
        xdrmem_create(&f, nullptr, 0, XDR_FREE);
        xdr_vector(&f, texts, 3, sizeof(char*), kString);
        break;
    }
    }
    return 0;
}
