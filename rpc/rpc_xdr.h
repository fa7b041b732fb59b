// Encoding of the records that cross between the main processor and the DSPs.
//
// The filter interface follows the common XDR programming interface, but the
// wire form is the DSP firmware's own: every item sits at its natural
// alignment (counted from the start of the encoded area), multi-byte items are
// big-endian, and nothing is padded to 4-byte units. So a record of 32-bit,
// 16-bit and 8-bit fields has the same byte positions on the wire as in
// memory, and a result can be decoded in the buffer that holds its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"

typedef int32_t bool_t;

enum xdr_op : int32_t {
    XDR_ENCODE = 0,  // record to bytes
    XDR_DECODE = 1,  // bytes to record
    XDR_FREE = 2,    // release what a decode allocated
};

struct XDR;

// Operations of a stream, in slot order.
struct xdr_ops {
    bool_t (*x_getlong)(XDR*, int32_t*);
    bool_t (*x_putlong)(XDR*, const int32_t*);
    bool_t (*x_getbytes)(XDR*, void*, uint32_t);
    bool_t (*x_putbytes)(XDR*, const void*, uint32_t);
    uint32_t (*x_getpostn)(XDR*);
    bool_t (*x_setpostn)(XDR*, uint32_t);
    void* (*x_inline)(XDR*, uint32_t);
    void (*x_destroy)(XDR*);
    bool_t (*x_getint32)(XDR*, int32_t*);
    bool_t (*x_putint32)(XDR*, const int32_t*);
};

// A memory stream; always a local object of the code that encodes or decodes.
struct XDR {
    int32_t operation;     // XDR_ENCODE, XDR_DECODE or XDR_FREE
    const xdr_ops* ops;    // xdrmem_ops
    uint32_t publicWord;   // not used
    uint8_t* position;     // next byte to read or write
    uint8_t* base;         // start of the buffer
    uint32_t bytesLeft;    // room between position and the end of the buffer
};

// A filter: non-zero on success, 0 on failure.
typedef bool_t (*xdrproc_t)(XDR*, void*);

extern const xdr_ops xdrmem_ops;

void xdrmem_create(XDR* xdrs, void* buffer, uint32_t size, int32_t operation);

bool_t xdrmem_getlong(XDR* xdrs, int32_t* value);
bool_t xdrmem_putlong(XDR* xdrs, const int32_t* value);
bool_t xdrmem_getbytes(XDR* xdrs, void* data, uint32_t count);
bool_t xdrmem_putbytes(XDR* xdrs, const void* data, uint32_t count);
uint32_t xdrmem_getpos(XDR* xdrs);
bool_t xdrmem_setpos(XDR* xdrs, uint32_t position);
void* xdrmem_inline(XDR* xdrs, uint32_t count);
void xdrmem_destroy(XDR* xdrs);
bool_t xdrmem_getint32(XDR* xdrs, int32_t* value);
bool_t xdrmem_putint32(XDR* xdrs, const int32_t* value);

// ---- primitive filters ------------------------------------------------------

bool_t xdr_void(XDR* xdrs, void* item);
bool_t xdr_long(XDR* xdrs, int32_t* value);
bool_t xdr_u_long(XDR* xdrs, uint32_t* value);
bool_t xdr_int(XDR* xdrs, int32_t* value);
bool_t xdr_u_int(XDR* xdrs, uint32_t* value);
bool_t xdr_enum(XDR* xdrs, int32_t* value);
bool_t xdr_short(XDR* xdrs, int16_t* value);
bool_t xdr_u_short(XDR* xdrs, uint16_t* value);
bool_t xdr_char(XDR* xdrs, char* value);
bool_t xdr_u_char(XDR* xdrs, uint8_t* value);
bool_t xdr_bool(XDR* xdrs, bool_t* value);  // 4 bytes in memory, 1 on the wire
bool_t xdr_hyper(XDR* xdrs, int64_t* value);
bool_t xdr_u_hyper(XDR* xdrs, uint64_t* value);
bool_t xdr_longlong_t(XDR* xdrs, int64_t* value);
bool_t xdr_u_longlong_t(XDR* xdrs, uint64_t* value);
bool_t xdr_int64_t(XDR* xdrs, int64_t* value);
bool_t xdr_uint64_t(XDR* xdrs, uint64_t* value);
bool_t xdr_int32_t(XDR* xdrs, int32_t* value);
bool_t xdr_uint32_t(XDR* xdrs, uint32_t* value);
bool_t xdr_int16_t(XDR* xdrs, int16_t* value);  // one full 32-bit item
bool_t xdr_uint16_t(XDR* xdrs, uint16_t* value);
bool_t xdr_int8_t(XDR* xdrs, int8_t* value);
bool_t xdr_uint8_t(XDR* xdrs, uint8_t* value);
bool_t xdr_HRESULT(XDR* xdrs, HRESULT* value);

// ---- opaque data, strings, arrays, unions -----------------------------------

struct netobj {
    uint32_t n_len;
    uint8_t* n_bytes;
};

constexpr uint32_t XDR_NO_LIMIT = 0xFFFFFFFFu;

bool_t xdr_opaque(XDR* xdrs, void* data, uint32_t count);
bool_t xdr_bytes(XDR* xdrs, uint8_t** data, uint32_t* length, uint32_t maximum);
bool_t xdr_netobj(XDR* xdrs, netobj* object);
bool_t xdr_string(XDR* xdrs, char** text, uint32_t maximum);
bool_t xdr_wrapstring(XDR* xdrs, char** text);
// Element filter of xdr_array and xdr_vector: called as (stream, element,
// XDR_NO_LIMIT), so that filters with a maximum (strings) serve as elements
// without a limit.
typedef bool_t (*xdrelemproc_t)(XDR*, void* element, uint32_t maximum);

bool_t xdr_array(XDR* xdrs, void** elements, uint32_t* count, uint32_t maximum,
                 uint32_t elementSize, xdrelemproc_t filter);
bool_t xdr_vector(XDR* xdrs, void* elements, uint32_t count, uint32_t elementSize,
                  xdrelemproc_t filter);
// The same with a plain filter, which takes no maximum.
bool_t xdr_array(XDR* xdrs, void** elements, uint32_t* count, uint32_t maximum,
                 uint32_t elementSize, xdrproc_t filter);
bool_t xdr_vector(XDR* xdrs, void* elements, uint32_t count, uint32_t elementSize,
                  xdrproc_t filter);

struct xdr_discrim {
    int32_t value;
    xdrproc_t proc;  // null ends the table
};
bool_t xdr_union(XDR* xdrs, int32_t* discriminant, void* arm, const xdr_discrim* choices,
                 xdrproc_t defaultArm);

// A typed filter as an xdrproc_t.
template <typename T, bool_t (*F)(XDR*, T*)>
bool_t xdr_thunk(XDR* xdrs, void* item)
{
    return F(xdrs, static_cast<T*>(item));
}

// A typed filter with a maximum (xdr_string) as an element filter.
template <typename T, bool_t (*F)(XDR*, T*, uint32_t)>
bool_t xdr_element(XDR* xdrs, void* element, uint32_t maximum)
{
    return F(xdrs, static_cast<T*>(element), maximum);
}

// Runs the filter once on a stream whose operation is XDR_FREE.
void xdr_free(xdrproc_t filter, void* record);

// ---- fixed-layout records ----------------------------------------------------
//
// A record of fixed fields is described by a layout text, one letter per
// field in declaration order, each optionally followed by a repeat count (a
// fixed array, run element by element):
//   l long   u u_long   i int   I u_int   e enumeration   H HRESULT
//   s short  S u_short  c char  C u_char
//   h int64_t (8-aligned in memory; two words, high first, 4-aligned on the wire)
//   R VIDEO_RPC_RECT (ssSS)   K VIDEO_RPC_COLOR (CCCC)
//   T VIDEO_RPC_LONG3 (lll)   P VIDEO_RPC_LONG_PAIR (ll)
//   Q VIDEO_RPC_ITEM8020 (CssRR)
// The fields sit in memory at their natural alignment; the empty layout is the
// void record. xdr_layout runs the field filters over a record in that order
// and fails at the first field that fails.
bool_t xdr_layout(XDR* xdrs, void* record, const char* layout);

namespace xdr_detail {

constexpr const char* nested(char c)
{
    switch (c) {
    case 'R': return "ssSS";
    case 'K': return "CCCC";
    case 'T': return "lll";
    case 'P': return "ll";
    case 'Q': return "CssRR";
    default: return nullptr;
    }
}

constexpr uint32_t width(char c)
{
    switch (c) {
    case 'l': case 'u': case 'i': case 'I': case 'e': case 'H': return 4;
    case 's': case 'S': return 2;
    case 'c': case 'C': return 1;
    case 'h': return 8;
    default: return 0;
    }
}

struct Extent {
    uint32_t end;    // offset after the last field
    uint32_t align;  // largest field alignment
};

constexpr Extent walk(const char* layout, uint32_t offset, uint32_t align)
{
    for (const char* p = layout; *p != '\0';) {
        char c = *p++;
        uint32_t count = 0;
        while (*p >= '0' && *p <= '9')
            count = count * 10 + uint32_t(*p++ - '0');
        if (count == 0)
            count = 1;
        for (uint32_t n = 0; n < count; ++n) {
            if (const char* inner = nested(c)) {
                Extent e = walk(inner, offset, align);
                offset = e.end;
                align = e.align;
            } else {
                uint32_t w = width(c);
                if (w == 0)
                    return {0xFFFFFFFFu, 0};  // not a field letter
                offset = (offset + w - 1) / w * w;
                offset += w;
                if (w > align)
                    align = w;
            }
        }
    }
    return {offset, align};
}

}  // namespace xdr_detail

// The in-memory size of a record of that layout (1 for the void record).
constexpr uint32_t xdr_layout_size(const char* layout)
{
    xdr_detail::Extent e = xdr_detail::walk(layout, 0, 1);
    if (e.end == 0)
        return 1;
    return (e.end + e.align - 1) / e.align * e.align;
}

// ---- records of the RPC layer -------------------------------------------------

// Message header; six unsigned 32-bit big-endian words on the wire.
struct XDR_RPC_STRUCT {
    uint32_t programID;
    uint32_t versionID;
    uint32_t procedureID;
    uint32_t taskID;
    uint32_t parameterSize;
    uint32_t context;
};
static_assert(sizeof(XDR_RPC_STRUCT) == 24, "message header is 24 bytes");
static_assert(offsetof(XDR_RPC_STRUCT, parameterSize) == 16, "parameterSize at 16");
static_assert(offsetof(XDR_RPC_STRUCT, context) == 20, "context at 20");

struct RPC_STATUS_LONG {
    HRESULT status;
    int32_t value;
};
static_assert(sizeof(RPC_STATUS_LONG) == 8, "status and value");

bool_t xdr_rpc_header(XDR* xdrs, XDR_RPC_STRUCT* header);
bool_t xdr_RPC_STATUS_LONG(XDR* xdrs, RPC_STATUS_LONG* record);

// Big-endian accessors of wire bytes.
inline uint32_t rpc_be32(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

inline void rpc_put_be32(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

inline uint16_t rpc_be16(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] << 8 | b[1]);
}

inline void rpc_put_be16(void* p, uint16_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}
