// The memory stream and the filters of the DSP wire encoding.
#include "rpc/rpc_xdr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Padding before an item of `align` bytes, counted from the buffer start.
uint32_t padding(const XDR* xdrs, uint32_t align)
{
    // Alignment is measured from base rather than from the machine address, so base has to be the
    // first byte of the encoded area. At offset 5 with align 4 the result is (4 - 1) % 4 = 3. At
    // offset 8 the inner term is 4, and the outer modulo turns it into 0.
    uint32_t offset = uint32_t(xdrs->position - xdrs->base);
    return (align - offset % align) % align;
}

// Reads one big-endian word at the next 4-byte boundary. The whole word is assembled before *value
// is stored, so value may point at the same bytes being read.
bool_t get_aligned32(XDR* xdrs, int32_t* value)
{
    uint32_t pad = padding(xdrs, 4);
    uint32_t need = pad + 4;
    // Padding and word are checked together before anything moves, so a failed call leaves both
    // the stream and *value as they were.
    if (xdrs->bytesLeft < need)
        return 0;
    xdrs->bytesLeft -= need;
    *value = int32_t(rpc_be32(xdrs->position + pad));
    xdrs->position += need;
    return 1;
}

// Mirror of get_aligned32. Padding bytes are stepped over, not written, so they keep what the
// buffer held before.
bool_t put_aligned32(XDR* xdrs, const int32_t* value)
{
    uint32_t pad = padding(xdrs, 4);
    uint32_t need = pad + 4;
    if (xdrs->bytesLeft < need)
        return 0;
    xdrs->bytesLeft -= need;
    rpc_put_be32(xdrs->position + pad, uint32_t(*value));
    xdrs->position += need;
    return 1;
}

// One 32-bit item through the long or the int32 slots of the stream.
bool_t item32(XDR* xdrs, int32_t* value, bool int32Slots)
{
    switch (xdrs->operation) {
    case XDR_ENCODE:
        // With xdrmem_ops the long and int32 slots lead to the same helpers, so the choice does
        // not alter the bytes. It matters only for a stream whose table fills the slots
        // differently.
        return int32Slots ? xdrs->ops->x_putint32(xdrs, value) : xdrs->ops->x_putlong(xdrs, value);
    case XDR_DECODE:
        return int32Slots ? xdrs->ops->x_getint32(xdrs, value) : xdrs->ops->x_getlong(xdrs, value);
    case XDR_FREE:
        // Scalars own no memory, so XDR_FREE succeeds without touching the stream or the value.
        // The composite filters rely on this: during a free, the lengths and discriminants in the
        // record stay as they are.
        return 1;
    default:
        return 0;
    }
}

// A 64-bit item as two 32-bit items, the high word first. The stream is left
// as it was when the second word does not fit.
bool_t item64(XDR* xdrs, uint64_t* value, bool int32Slots)
{
    if (xdrs->operation == XDR_FREE)
        return 1;
    // Saved for the rollback below, because item32 may consume the high word and then fail on the
    // low one. When encoding, only the cursor is rewound; a high word already written stays in the
    // buffer.
    uint8_t* position = xdrs->position;
    uint32_t left = xdrs->bytesLeft;
    // 0x0000000100000002 is sent as the words 1 and 2. Each word is aligned to 4 and not to 8, so
    // an item that starts at offset 4 needs no padding.
    int32_t high = int32_t(uint32_t(*value >> 32));
    int32_t low = int32_t(uint32_t(*value));
    if (!item32(xdrs, &high, int32Slots) || !item32(xdrs, &low, int32Slots)) {
        xdrs->position = position;
        xdrs->bytesLeft = left;
        return 0;
    }
    // The value is assembled only after both words have arrived, so a failed decode leaves it
    // unchanged. The cast of high to uint32_t keeps a negative word from sign-extending into the
    // upper half.
    if (xdrs->operation == XDR_DECODE)
        *value = uint64_t(uint32_t(high)) << 32 | uint32_t(low);
    return 1;
}

// A narrow fixed-width integer as one full 32-bit item.
template <typename T>
bool_t widened(XDR* xdrs, T* value)
{
    // An int8_t of -1 travels as FF FF FF FF, a uint8_t of 255 as 00 00 00 FF.
    int32_t wide = int32_t(*value);  // sign- or zero-extends by T
    if (!item32(xdrs, &wide, true))
        return 0;
    // The cast keeps only the low bits and checks no range: a received 300 decodes into a uint8_t
    // as 44.
    if (xdrs->operation == XDR_DECODE)
        *value = T(wide);
    return 1;
}

// Single bytes take no alignment, so consecutive ones are packed. The next wider item inserts
// whatever padding it needs.
bool_t byte_item(XDR* xdrs, void* value)
{
    switch (xdrs->operation) {
    case XDR_ENCODE: return xdrs->ops->x_putbytes(xdrs, value, 1);
    case XDR_DECODE: return xdrs->ops->x_getbytes(xdrs, value, 1);
    case XDR_FREE: return 1;
    default: return 0;
    }
}

}  // namespace

// ---- memory stream -------------------------------------------------------------

const xdr_ops xdrmem_ops = {
    xdrmem_getlong, xdrmem_putlong, xdrmem_getbytes, xdrmem_putbytes, xdrmem_getpos,
    xdrmem_setpos,  xdrmem_inline,  xdrmem_destroy,  xdrmem_getint32, xdrmem_putint32,
};

// The stream borrows the buffer: it neither copies nor releases it, so the buffer must outlive the
// stream. A null buffer of size 0 is enough for XDR_FREE, as xdr_free shows.
void xdrmem_create(XDR* xdrs, void* buffer, uint32_t size, int32_t operation)
{
    xdrs->operation = operation;
    xdrs->ops = &xdrmem_ops;
    xdrs->publicWord = 0;
    xdrs->position = static_cast<uint8_t*>(buffer);
    xdrs->base = static_cast<uint8_t*>(buffer);
    xdrs->bytesLeft = size;
}

bool_t xdrmem_getlong(XDR* xdrs, int32_t* value) { return get_aligned32(xdrs, value); }
bool_t xdrmem_putlong(XDR* xdrs, const int32_t* value) { return put_aligned32(xdrs, value); }
bool_t xdrmem_getint32(XDR* xdrs, int32_t* value) { return get_aligned32(xdrs, value); }
bool_t xdrmem_putint32(XDR* xdrs, const int32_t* value) { return put_aligned32(xdrs, value); }

// Copies raw bytes from the current position with no alignment or byte swapping, all or nothing.
bool_t xdrmem_getbytes(XDR* xdrs, void* data, uint32_t count)
{
    if (xdrs->bytesLeft < count)
        return 0;
    // memmove: results are decoded in the very buffer that holds them.
    memmove(data, xdrs->position, count);
    xdrs->bytesLeft -= count;
    xdrs->position += count;
    return 1;
}

bool_t xdrmem_putbytes(XDR* xdrs, const void* data, uint32_t count)
{
    if (xdrs->bytesLeft < count)
        return 0;
    memmove(xdrs->position, data, count);
    xdrs->bytesLeft -= count;
    xdrs->position += count;
    return 1;
}

uint32_t xdrmem_getpos(XDR* xdrs) { return uint32_t(xdrs->position - xdrs->base); }

bool_t xdrmem_setpos(XDR* xdrs, uint32_t position)
{
    // The bytes used plus the bytes left always add up to the buffer size, so the end can be
    // recomputed from any position. With 40 used and 60 left, end is 100: position 100 is accepted
    // and leaves no room, while 101 is refused.
    uint32_t end = uint32_t(xdrs->position - xdrs->base) + xdrs->bytesLeft;
    if (position > end)
        return 0;
    xdrs->position = xdrs->base + position;
    xdrs->bytesLeft = end - position;
    return 1;
}

// Hands out a pointer into the buffer itself and steps past count bytes. No alignment is applied,
// and the bytes there are in wire order, so the caller has to convert them.
void* xdrmem_inline(XDR* xdrs, uint32_t count)
{
    printf("in xdrmem_inline: %d %d\n", int(xdrs->bytesLeft), int(count));
    if (xdrs->bytesLeft < count)
        return nullptr;
    void* at = xdrs->position;
    xdrs->position += count;
    xdrs->bytesLeft -= count;
    return at;
}

void xdrmem_destroy(XDR*) {}

// ---- primitive filters -----------------------------------------------------------

bool_t xdr_void(XDR*, void*) { return 1; }
bool_t xdr_long(XDR* xdrs, int32_t* value) { return item32(xdrs, value, false); }
// The signed and unsigned forms share one path because only the 32 bits are moved; the cast
// changes no byte on the wire.
bool_t xdr_u_long(XDR* xdrs, uint32_t* value) { return item32(xdrs, reinterpret_cast<int32_t*>(value), false); }
bool_t xdr_int(XDR* xdrs, int32_t* value) { return xdr_long(xdrs, value); }
bool_t xdr_u_int(XDR* xdrs, uint32_t* value) { return xdr_u_long(xdrs, value); }
bool_t xdr_enum(XDR* xdrs, int32_t* value) { return xdr_long(xdrs, value); }
bool_t xdr_HRESULT(XDR* xdrs, HRESULT* value) { return xdr_long(xdrs, reinterpret_cast<int32_t*>(value)); }
bool_t xdr_int32_t(XDR* xdrs, int32_t* value) { return item32(xdrs, value, true); }
bool_t xdr_uint32_t(XDR* xdrs, uint32_t* value) { return item32(xdrs, reinterpret_cast<int32_t*>(value), true); }

// Works on the stream's position directly instead of through ops, so it depends on the XDR fields
// describing a memory buffer. It takes 2 bytes at a 2-byte boundary, unlike xdr_int16_t, which
// takes a full 32-bit word.
bool_t xdr_short(XDR* xdrs, int16_t* value)
{
    if (xdrs->operation == XDR_FREE)
        return 1;
    // Unknown operations are turned away here because the branch below treats everything other
    // than XDR_ENCODE as a decode.
    if (xdrs->operation != XDR_ENCODE && xdrs->operation != XDR_DECODE)
        return 0;
    uint32_t pad = padding(xdrs, 2);
    // At offset 3 the padding is 1, so 3 bytes must remain and the next item starts at offset 6.
    uint32_t need = pad + 2;
    if (xdrs->bytesLeft < need)
        return 0;
    if (xdrs->operation == XDR_ENCODE)
        rpc_put_be16(xdrs->position + pad, uint16_t(*value));
    else
        *value = int16_t(rpc_be16(xdrs->position + pad));
    xdrs->bytesLeft -= need;
    xdrs->position += need;
    return 1;
}

bool_t xdr_u_short(XDR* xdrs, uint16_t* value) { return xdr_short(xdrs, reinterpret_cast<int16_t*>(value)); }
bool_t xdr_char(XDR* xdrs, char* value) { return byte_item(xdrs, value); }
bool_t xdr_u_char(XDR* xdrs, uint8_t* value) { return byte_item(xdrs, value); }

bool_t xdr_bool(XDR* xdrs, bool_t* value)
{
    // Any non-zero value is normalised to 1 in both directions. Going through a local byte also
    // keeps the 4-byte variable untouched when the transfer fails.
    char byte = (xdrs->operation == XDR_ENCODE && *value != 0) ? 1 : 0;
    if (!xdr_char(xdrs, &byte))
        return 0;
    if (xdrs->operation == XDR_DECODE)
        *value = byte != 0 ? 1 : 0;
    return 1;
}

// The hyper filters use the long slots and the int64_t filters the int32 slots; both send the high
// word first.
bool_t xdr_hyper(XDR* xdrs, int64_t* value) { return item64(xdrs, reinterpret_cast<uint64_t*>(value), false); }
bool_t xdr_u_hyper(XDR* xdrs, uint64_t* value) { return item64(xdrs, value, false); }
bool_t xdr_longlong_t(XDR* xdrs, int64_t* value) { return xdr_hyper(xdrs, value); }
bool_t xdr_u_longlong_t(XDR* xdrs, uint64_t* value) { return xdr_u_hyper(xdrs, value); }
bool_t xdr_int64_t(XDR* xdrs, int64_t* value) { return item64(xdrs, reinterpret_cast<uint64_t*>(value), true); }
bool_t xdr_uint64_t(XDR* xdrs, uint64_t* value) { return item64(xdrs, value, true); }
bool_t xdr_int16_t(XDR* xdrs, int16_t* value) { return widened(xdrs, value); }
bool_t xdr_uint16_t(XDR* xdrs, uint16_t* value) { return widened(xdrs, value); }
bool_t xdr_int8_t(XDR* xdrs, int8_t* value) { return widened(xdrs, value); }
bool_t xdr_uint8_t(XDR* xdrs, uint8_t* value) { return widened(xdrs, value); }

// ---- opaque data, strings, arrays, unions -------------------------------------------

bool_t xdr_opaque(XDR* xdrs, void* data, uint32_t count)
{
    // Returns before the operation is looked at, so an empty block succeeds and moves nothing.
    if (count == 0)
        return 1;
    // This padding comes from the byte count, not from the stream position: 5 bytes are followed
    // by 3, and 8 by none. Encoding writes zeros there, while decoding reads them into scratch and
    // ignores their values.
    uint32_t pad = (4 - count % 4) % 4;
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint8_t scratch[4];
    switch (xdrs->operation) {
    case XDR_DECODE:
        return xdrs->ops->x_getbytes(xdrs, data, count) && (pad == 0 || xdrs->ops->x_getbytes(xdrs, scratch, pad));
    case XDR_ENCODE:
        return xdrs->ops->x_putbytes(xdrs, data, count) && (pad == 0 || xdrs->ops->x_putbytes(xdrs, zeros, pad));
    case XDR_FREE:
        return 1;
    default:
        return 0;
    }
}

// The wire form is a 32-bit length, then the bytes padded by xdr_opaque. When decoding, a null
// *data asks for an allocation, which a later XDR_FREE run releases; a non-null *data must already
// have room for the announced length, up to maximum.
bool_t xdr_bytes(XDR* xdrs, uint8_t** data, uint32_t* length, uint32_t maximum)
{
    if (!xdr_u_int(xdrs, length))
        return 0;
    uint32_t n = *length;
    // The limit is skipped when freeing, since the length then comes from the record and must not
    // stop the release.
    if (n > maximum && xdrs->operation != XDR_FREE)
        return 0;
    switch (xdrs->operation) {
    case XDR_DECODE:
        // An empty block leaves *data as it was, so it may still be null after a successful
        // decode.
        if (n == 0)
            return 1;
        // Checked before malloc, so a bogus length cannot cause a huge allocation.
        if (n > xdrs->bytesLeft)  // announced past the end of the message
            return 0;
        if (*data == nullptr)
            *data = static_cast<uint8_t*>(malloc(n));
        if (*data == nullptr) {
            fprintf(stderr, "xdr_bytes: out of memory\n");
            return 0;
        }
        return xdr_opaque(xdrs, *data, n);
    case XDR_ENCODE:
        return xdr_opaque(xdrs, *data, n);
    case XDR_FREE:
        free(*data);
        *data = nullptr;
        return 1;
    default:
        return 0;
    }
}

bool_t xdr_netobj(XDR* xdrs, netobj* object) { return xdr_bytes(xdrs, &object->n_bytes, &object->n_len, 1024); }

bool_t xdr_string(XDR* xdrs, char** text, uint32_t maximum)
{
    uint32_t size = 0;
    // Freeing an absent string is a success, and it has to be settled before strlen, which needs a
    // real pointer.
    if (xdrs->operation == XDR_FREE && *text == nullptr)
        return 1;
    if (xdrs->operation != XDR_DECODE) {
        if (*text == nullptr)
            return 0;
        // The length on the wire leaves out the terminator: "abc" is sent as 3, the three letters
        // and one padding byte.
        size = uint32_t(strlen(*text));
    }
    // The length word is transferred before it is compared with maximum, so a string refused as
    // too long has already moved the stream.
    if (!xdr_u_int(xdrs, &size) || size > maximum)
        return 0;
    switch (xdrs->operation) {
    case XDR_DECODE:
        if (size > xdrs->bytesLeft)  // announced past the end of the message
            return 0;
        // The extra byte is for the terminator, and the size_t cast lets the addition happen in
        // the wider type where there is one. A buffer supplied by the caller needs the same size +
        // 1 bytes. Length 0 still allocates, giving an empty string rather than null.
        if (*text == nullptr)
            *text = static_cast<char*>(malloc(size_t(size) + 1));
        if (*text == nullptr) {
            fprintf(stderr, "xdr_string: out of memory\n");
            return 0;
        }
        (*text)[size] = '\0';
        return xdr_opaque(xdrs, *text, size);
    case XDR_ENCODE:
        return xdr_opaque(xdrs, *text, size);
    case XDR_FREE:
        free(*text);
        *text = nullptr;
        return 1;
    default:
        return 0;
    }
}

bool_t xdr_wrapstring(XDR* xdrs, char** text) { return xdr_string(xdrs, text, XDR_NO_LIMIT) ? 1 : 0; }

namespace {

// The element loop of xdr_array and xdr_vector; `call` runs the filter on one
// element.
template <typename Call>
bool_t array_of(XDR* xdrs, void** elements, uint32_t* count, uint32_t maximum, uint32_t elementSize, Call call)
{
    // The count goes first, as a 32-bit word. When freeing, it is read from the record instead, so
    // it must still be the number of elements that were decoded.
    if (!xdr_u_int(xdrs, count))
        return 0;
    uint32_t n = *count;
    // The division tests whether n * elementSize would exceed 32 bits without computing the
    // product. For 16-byte elements the quotient is 268435455, so a count of 268435456 is refused.
    // An elementSize of 0 skips the division.
    bool tooMany = n > maximum || (elementSize != 0 && XDR_NO_LIMIT / elementSize < n);
    if (tooMany && xdrs->operation != XDR_FREE)
        return 0;
    // Storage supplied by the caller is used as it is; only a null pointer leads to an allocation.
    // calloc zeroes the elements, so pointers inside them start out null and element filters such
    // as xdr_string allocate for themselves.
    if (*elements == nullptr) {
        if (xdrs->operation == XDR_FREE)
            return 1;
        if (xdrs->operation == XDR_DECODE) {
            if (n == 0)
                return 1;
            *elements = calloc(n, elementSize);
            if (*elements == nullptr) {
                fprintf(stderr, "xdr_array: out of memory\n");
                return 0;
            }
        }
    }
    bool_t ok = 1;
    uint8_t* p = static_cast<uint8_t*>(*elements);
    // Stops at the first failing element. A failed decode keeps the array in *elements, where an
    // XDR_FREE run can release it together with the parts already decoded.
    for (uint32_t i = 0; i < n && ok; ++i, p += elementSize)
        ok = call(p);
    // The block goes last, because the loop above has just used its elements to release what they
    // point to. Clearing the pointer makes a second free return early.
    if (xdrs->operation == XDR_FREE) {
        free(*elements);
        *elements = nullptr;
    }
    return ok;
}

// Runs over storage the caller owns: no count is sent and nothing is allocated. Under XDR_FREE the
// elements release their contents, but the block itself stays.
template <typename Call>
bool_t vector_of(void* elements, uint32_t count, uint32_t elementSize, Call call)
{
    uint8_t* p = static_cast<uint8_t*>(elements);
    for (uint32_t i = 0; i < count; ++i, p += elementSize)
        if (!call(p))
            return 0;
    return 1;
}

}  // namespace

// The type of filter selects the overload. Both share array_of and produce the same wire form;
// they differ only in whether the element filter is passed a maximum.
bool_t xdr_array(XDR* xdrs, void** elements, uint32_t* count, uint32_t maximum, uint32_t elementSize,
                 xdrelemproc_t filter)
{
    return array_of(xdrs, elements, count, maximum, elementSize,
                    [&](void* element) { return filter(xdrs, element, XDR_NO_LIMIT); });
}

bool_t xdr_array(XDR* xdrs, void** elements, uint32_t* count, uint32_t maximum, uint32_t elementSize,
                 xdrproc_t filter)
{
    return array_of(xdrs, elements, count, maximum, elementSize, [&](void* element) { return filter(xdrs, element); });
}

bool_t xdr_vector(XDR* xdrs, void* elements, uint32_t count, uint32_t elementSize, xdrelemproc_t filter)
{
    return vector_of(elements, count, elementSize, [&](void* element) { return filter(xdrs, element, XDR_NO_LIMIT); });
}

bool_t xdr_vector(XDR* xdrs, void* elements, uint32_t count, uint32_t elementSize, xdrproc_t filter)
{
    return vector_of(elements, count, elementSize, [&](void* element) { return filter(xdrs, element); });
}

bool_t xdr_union(XDR* xdrs, int32_t* discriminant, void* arm, const xdr_discrim* choices, xdrproc_t defaultArm)
{
    // The discriminant is transferred first so that a decode knows which arm follows. When
    // freeing, it keeps its value and so selects the arm that was decoded.
    if (!xdr_enum(xdrs, discriminant))
        return 0;
    // The first matching entry wins, and the table must end with a null proc or the scan runs on.
    // With no match and no default arm the call fails, although the discriminant has already been
    // transferred.
    for (const xdr_discrim* c = choices; c->proc != nullptr; ++c)
        if (c->value == *discriminant)
            return c->proc(xdrs, arm);
    return defaultArm != nullptr ? defaultArm(xdrs, arm) : 0;
}

// Releases what the record points to, not the record itself. The filter's result is dropped.
void xdr_free(xdrproc_t filter, void* record)
{
    XDR xdrs;
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    filter(&xdrs, record);
}

// ---- fixed-layout records --------------------------------------------------------------

namespace {

// Maps one layout letter to its filter. The letters must agree with xdr_detail::width, which
// supplies the size walk_record uses to step through memory. Group letters such as R are expanded
// before this point and would fail here.
bool_t field(XDR* xdrs, char kind, uint8_t* at)
{
    switch (kind) {
    case 'l': return xdr_long(xdrs, reinterpret_cast<int32_t*>(at));
    case 'u': return xdr_u_long(xdrs, reinterpret_cast<uint32_t*>(at));
    case 'i': return xdr_int(xdrs, reinterpret_cast<int32_t*>(at));
    case 'I': return xdr_u_int(xdrs, reinterpret_cast<uint32_t*>(at));
    case 'e': return xdr_enum(xdrs, reinterpret_cast<int32_t*>(at));
    case 'H': return xdr_HRESULT(xdrs, reinterpret_cast<HRESULT*>(at));
    case 's': return xdr_short(xdrs, reinterpret_cast<int16_t*>(at));
    case 'S': return xdr_u_short(xdrs, reinterpret_cast<uint16_t*>(at));
    case 'c': return xdr_char(xdrs, reinterpret_cast<char*>(at));
    case 'C': return xdr_u_char(xdrs, at);
    case 'h': return xdr_int64_t(xdrs, reinterpret_cast<int64_t*>(at));
    default: return 0;
    }
}

// Tracks the memory offset in *offset, while the stream keeps its own wire position. The two can
// differ: for "lh" the 64-bit field sits at byte 8 in memory but at byte 4 on the wire. The offset
// is shared with the recursive calls, so fields after a group continue where it ended.
bool_t walk_record(XDR* xdrs, uint8_t* record, const char* layout, uint32_t* offset)
{
    for (const char* p = layout; *p != '\0';) {
        char kind = *p++;
        uint32_t count = 0;
        while (*p >= '0' && *p <= '9')
            count = count * 10 + uint32_t(*p++ - '0');
        // A missing count means one element, and so does an explicit 0.
        if (count == 0)
            count = 1;
        for (uint32_t n = 0; n < count; ++n) {
            // A group is walked in place without tail padding. This works because each nested
            // layout's length is a multiple of its alignment: R is 8 bytes, K 4, T 12, P 8 and Q
            // 22. A new group needs the same property for repeats to line up.
            if (const char* inner = xdr_detail::nested(kind)) {
                if (!walk_record(xdrs, record, inner, offset))
                    return 0;
                continue;
            }
            uint32_t w = xdr_detail::width(kind);
            // Has to precede the rounding below, which divides by w. That rounding moves offset 5
            // to 8 for a 4-byte field.
            if (w == 0)
                return 0;
            *offset = (*offset + w - 1) / w * w;
            if (!field(xdrs, kind, record + *offset))
                return 0;
            *offset += w;
        }
    }
    return 1;
}

}  // namespace

// The record must start at an address aligned for its widest field, since offsets count from its
// first byte. An empty layout succeeds without touching the stream.
bool_t xdr_layout(XDR* xdrs, void* record, const char* layout)
{
    uint32_t offset = 0;
    return walk_record(xdrs, static_cast<uint8_t*>(record), layout, &offset);
}

// The order of the calls is the wire order, 24 bytes from an aligned start. The chain stops at the
// first failure, so a short message can leave the leading fields already filled in.
bool_t xdr_rpc_header(XDR* xdrs, XDR_RPC_STRUCT* header)
{
    return xdr_u_long(xdrs, &header->programID) && xdr_u_long(xdrs, &header->versionID) &&
           xdr_u_long(xdrs, &header->procedureID) && xdr_u_long(xdrs, &header->taskID) &&
           xdr_u_long(xdrs, &header->parameterSize) && xdr_u_long(xdrs, &header->context);
}

// The status comes first, then the value, 8 bytes in all from an aligned start. The value is
// transferred whatever the status says.
bool_t xdr_RPC_STATUS_LONG(XDR* xdrs, RPC_STATUS_LONG* record)
{
    return xdr_HRESULT(xdrs, &record->status) && xdr_long(xdrs, &record->value);
}
