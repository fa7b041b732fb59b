// Readers of S_AVFIT: still stream information, still VOB groups with their
// entries, and the additional audio.
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_internal.h"

using namespace dvr_ifo;

namespace {

// Reads the still picture table into heap records, converting its multi-byte fields to host order.
// dvrIfoRead_S_AVFIT walks the parts in disc order: header, stream records, groups with their
// entries, then the audio stream records and audio groups. The group readers add up the bytes they
// consume in a shared length, and that sum alone tells where the audio part starts. Each reader
// fetches its parent through the handle, so tables, counts and addresses must be stored before the
// next level is called.
S_AVFIT* still_table(DVR_IFO_HANDLE* handle)
{
    return dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT);
}

int capacity_of(const DVR_IFO_HANDLE* handle, int count, int capacity)
{
    // On an optical disc the result equals the count, so the callers' test of count against
    // capacity can fail only on other disc types.
    return handle->byDiscType == DVR_DISC_OPTICAL ? count : capacity;
}

uint32_t be32_at(const uint8_t* p)
{
    // p may have any alignment, so the value is copied before the swap: 00 00 02 00 becomes 512.
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

// Bytes of the S_AVFITI and S_VOB_STI records before the group part.
size_t head_bytes(const S_AVFIT* t)
{
    // Needs the header already stored in the table. With 3 stream records the result is the header
    // size plus 3 * sizeof(S_VOB_STI).
    return sizeof(DVR_S_AVFITI) + size_t(t->S_AVFITI.byS_VOB_STI_Ns) * sizeof(S_VOB_STI);
}

}  // namespace

int dvrIfoRead_S_AVFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    auto* t = static_cast<S_AVFIT*>(Fits(size, 0, sizeof(DVR_S_AVFITI)) ? dvrIfoAlloc(sizeof(S_AVFIT)) : nullptr);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Linked first because the readers below start from this address and take their counts from
    // the header copied into it.
    handle->pS_AVFIT = dvrIfoAddr(t);
    memcpy(&t->S_AVFITI, p, sizeof(DVR_S_AVFITI));
    Swap32(&t->S_AVFITI.i32S_AVFIT_EA);
    size_t at = sizeof(DVR_S_AVFITI);
    if (t->S_AVFITI.byS_VOB_STI_Ns != 0) {
        if (!dvrIfoRead_S_VOB_STI(handle, p + at, size - at)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        at += size_t(t->S_AVFITI.byS_VOB_STI_Ns) * sizeof(S_VOB_STI);
    }
    // Stays 0 when there are no groups, so the audio part then begins right at `at`.
    uint32_t length = 0;
    if (t->S_AVFITI.byS_AVFI_Ns != 0) {
        // The sum is tested against the input after the call because the audio offsets and
        // remaining sizes below are computed from it and would wrap otherwise.
        if (!dvrIfoRead_S_AVFI(handle, p + at, size - at, &length) || !Fits(size, at, length)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    if (t->S_AVFITI.byS_AAFI_Ns != 0) {
        const size_t sti_at = at + length;
        const size_t sti_bytes = size_t(t->S_AVFITI.byS_AA_STI_Ns) * sizeof(S_AA_STI);
        // The audio stream records are expected directly behind the last byte the group readers
        // counted.
        if (!dvrIfoRead_S_AA_STI(handle, p + sti_at, size - sti_at)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // Added before the next call so that lengthBefore covers all bytes between the stream
        // records and the audio groups. The reader above has already checked that they fit.
        length += static_cast<uint32_t>(sti_bytes);
        if (!dvrIfoRead_S_AAFI(handle, p + at + length, size - at - length, length)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

int dvrIfoRead_S_VOB_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    S_AVFIT* t = still_table(handle);
    const int count = t != nullptr ? t->S_AVFITI.byS_VOB_STI_Ns : 0;
    const int capacity = capacity_of(handle, count, DVR_S_VOB_STI_CAPACITY);
    // Room is made for the full capacity but only the records present are tested and copied.
    auto* sti = static_cast<S_VOB_STI*>(
        t != nullptr && count <= capacity && Fits(size, 0, size_t(count) * sizeof(S_VOB_STI))
            ? dvrIfoAlloc(size_t(capacity) * sizeof(S_VOB_STI))
            : nullptr);
    if (sti == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pS_VOB_STI = dvrIfoAddr(sti);
    memcpy(sti, p, size_t(count) * sizeof(S_VOB_STI));
    for (int i = 0; i < count; ++i) {
        Swap16(&sti[i].i16V_ATR);
        Swap16(&sti[i].value_2);
    }
    return 1;
}

int dvrIfoRead_S_AVFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size, uint32_t* length)
{
    S_AVFIT* t = still_table(handle);
    if (t == nullptr || !Fits(size, 0, 2)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // The group count is big-endian: bytes 01 02 mean 258 groups.
    const int count = p[0] << 8 | p[1];
    const int capacity = capacity_of(handle, count, DVR_S_VOGI_CAPACITY);
    auto* vogi = static_cast<S_VOGI*>(count <= capacity && Fits(size, 2, size_t(count) * 4)
                                          ? dvrIfoAlloc(size_t(capacity) * sizeof(S_VOGI))
                                          : nullptr);
    if (vogi == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Count and array are stored before the loop, because dvrIfoRead_S_VOGI checks its index
    // against this count. The length then restarts at the count and pointers: 5 groups give 2 + 4
    // * 5 = 22.
    t->i16S_VOGI_SRP_Ns = static_cast<uint16_t>(count);
    t->pS_VOGI = dvrIfoAddr(vogi);
    *length = 2 + 4 * static_cast<uint32_t>(count);
    // The search pointers count from the start of S_AVFIT.
    const size_t before = head_bytes(t);
    // Steps back over the header and stream records, so p must point into the buffer that holds
    // the whole table. The size grows by the same amount to keep the end unchanged.
    const uint8_t* start = p - before;
    const size_t table_size = size + before;
    for (int i = 0; i < count; ++i) {
        const uint32_t srp = be32_at(p + 2 + 4 * i);
        // The pointer is tested before the remaining size is formed, which keeps the subtraction
        // from wrapping. Groups are numbered from 0 here, unlike the cells of a program chain.
        if (srp >= table_size ||
            !dvrIfoRead_S_VOGI(handle, static_cast<uint16_t>(i), start + srp, table_size - srp, length)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

int dvrIfoRead_S_VOGI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size, uint32_t* length)
{
    S_AVFIT* t = still_table(handle);
    S_VOGI* vogi = t != nullptr ? dvrIfoPtr<S_VOGI>(t->pS_VOGI) : nullptr;
    if (vogi == nullptr || index >= t->i16S_VOGI_SRP_Ns || !Fits(size, 0, DVR_S_VOGI_DISC_SIZE)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    S_VOGI* g = &vogi[index];
    // Copies the disc part only; the address of the entries is a memory field set below.
    memcpy(g, p, DVR_S_VOGI_DISC_SIZE);
    *length += DVR_S_VOGI_DISC_SIZE;
    Swap32(&g->i32S_VOG_SA);
    Swap16(&g->value_16);
    auto* ent = static_cast<S_VOB_ENT*>(dvrIfoAlloc(size_t(g->byS_VOB_ENT_Ns) * sizeof(S_VOB_ENT)));
    if (ent == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // dvrIfoRead_S_VOB_ENT fetches the entry array from this field, so it has to be set before the
    // call.
    g->pS_VOB_ENT = dvrIfoAddr(ent);
    if (!dvrIfoRead_S_VOB_ENT(handle, index, p + DVR_S_VOGI_DISC_SIZE, size - DVR_S_VOGI_DISC_SIZE, length)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

int dvrIfoRead_S_VOB_ENT(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size, uint32_t* length)
{
    S_AVFIT* t = still_table(handle);
    S_VOGI* vogi = t != nullptr ? dvrIfoPtr<S_VOGI>(t->pS_VOGI) : nullptr;
    S_VOB_ENT* ent =
        vogi != nullptr && index < t->i16S_VOGI_SRP_Ns ? dvrIfoPtr<S_VOB_ENT>(vogi[index].pS_VOB_ENT) : nullptr;
    if (ent == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    size_t at = 0;
    for (int i = 0; i < vogi[index].byS_VOB_ENT_Ns; ++i) {
        // The first byte must be readable before its type can tell how long the entry is.
        if (!Fits(size, at, 1)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // The top two bits give the type: 0x45 is type 1 and 0xC5 is type 3. The result is 0 to 3
        // and picks the entry's length from the table.
        const uint8_t type = p[at] >> 6;
        const uint32_t n = DVR_S_VOB_ENT_LENGTH[type];
        auto* data = static_cast<uint8_t*>(Fits(size, at, n) ? dvrIfoAlloc(n) : nullptr);
        if (data == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // The type is kept beside the data address, so the entry's length can be looked up again
        // without opening the data.
        ent[i].byS_VOB_ENT_TY = type;
        ent[i].pS_VOB_ENT_DATA = dvrIfoAddr(data);
        memcpy(data, p + at, n);
        ConvertStillEntry(data, n);
        // `at` is the position within this group, while the shared length runs on across groups;
        // both must grow by the same n or the audio part is looked for in the wrong place.
        at += n;
        *length += n;
    }
    return 1;
}

int dvrIfoRead_S_AA_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    S_AVFIT* t = still_table(handle);
    const int count = t != nullptr ? t->S_AVFITI.byS_AA_STI_Ns : 0;
    const int capacity = capacity_of(handle, count, DVR_S_AA_STI_CAPACITY);
    // A null table, too many records for the capacity and an input that is too short all end in
    // the same null result, with nothing allocated.
    auto* sti = static_cast<S_AA_STI*>(t != nullptr && count <= capacity &&
                                               Fits(size, 0, size_t(count) * sizeof(S_AA_STI))
                                           ? dvrIfoAlloc(size_t(capacity) * sizeof(S_AA_STI))
                                           : nullptr);
    if (sti == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pS_AA_STI = dvrIfoAddr(sti);
    memcpy(sti, p, size_t(count) * sizeof(S_AA_STI));
    for (int i = 0; i < count; ++i)
        Swap16(&sti[i].value);
    return 1;
}

int dvrIfoRead_S_AAFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size, uint32_t lengthBefore)
{
    S_AVFIT* t = still_table(handle);
    if (t == nullptr || !Fits(size, 0, 2)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    const int count = p[0] << 8 | p[1];
    // Sized by the count on all disc types; no fixed capacity applies to audio groups.
    auto* aagi = static_cast<S_AAGI*>(Fits(size, 2, size_t(count) * 4)
                                          ? dvrIfoAlloc(size_t(count) * sizeof(S_AAGI))
                                          : nullptr);
    if (aagi == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Set before the loop because dvrIfoRead_S_AAGI checks its index against this count.
    t->i16S_AAGI_SRP_Ns = static_cast<uint16_t>(count);
    t->pS_AAGI = dvrIfoAddr(aagi);
    // The pointers count from the start of the still table. With 50 head bytes and a lengthBefore
    // of 100, start is p - 150, and a pointer of 160 leads 10 bytes into this part.
    const size_t before = lengthBefore + head_bytes(t);
    const uint8_t* start = p - before;
    const size_t table_size = size + before;
    for (int i = 0; i < count; ++i) {
        const uint32_t srp = be32_at(p + 2 + 4 * i);
        if (srp >= table_size ||
            !dvrIfoRead_S_AAGI(handle, static_cast<uint16_t>(i), start + srp, table_size - srp)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

int dvrIfoRead_S_AAGI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size)
{
    S_AVFIT* t = still_table(handle);
    S_AAGI* aagi = t != nullptr ? dvrIfoPtr<S_AAGI>(t->pS_AAGI) : nullptr;
    // Checks array, index and fixed part together, so the copy and the entry size below work on a
    // complete record.
    if (aagi == nullptr || index >= t->i16S_AAGI_SRP_Ns || !Fits(size, 0, DVR_S_AAGI_DISC_SIZE)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    S_AAGI* g = &aagi[index];
    memcpy(g, p, DVR_S_AAGI_DISC_SIZE);
    Swap32(&g->value_2);
    const size_t bytes = size_t(g->byS_AA_ENT_Ns) * sizeof(S_AA_ENT);
    // Audio entries have one fixed size, so a single test covers them all, where still entries
    // need one each.
    auto* ent = static_cast<S_AA_ENT*>(Fits(size, DVR_S_AAGI_DISC_SIZE, bytes) ? dvrIfoAlloc(bytes) : nullptr);
    if (ent == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    g->pS_AA_ENT = dvrIfoAddr(ent);
    memcpy(ent, p + DVR_S_AAGI_DISC_SIZE, bytes);
    for (int i = 0; i < g->byS_AA_ENT_Ns; ++i) {
        Swap16(&ent[i].value[0]);
        Swap16(&ent[i].value[1]);
    }
    return 1;
}
