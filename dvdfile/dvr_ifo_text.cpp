// Readers of the text data manager and the manufacturer information.
#include <algorithm>
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_internal.h"

using namespace dvr_ifo;

namespace {

// Bytes of a table: up to its end address, and no further than the image.
size_t table_bytes(int32_t end_address, size_t size)
{
    // A negative end address would turn into a huge unsigned length, so it counts as an empty
    // table.
    if (end_address < 0)
        return 0;
    // The end address names the last byte, hence the + 1: end 99 gives 100 bytes, or 80 when the
    // image has only 80 left.
    return std::min(size, size_t(uint32_t(end_address)) + 1);
}

}  // namespace

// Loads the text table from `size` bytes at p: first the head, then the item pointers, then one
// heap copy per text, with numbers turned into host order.
int dvrIfoRead_TXTDT_MG(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    auto* t = static_cast<TXTDT_MG*>(Fits(size, 0, DVR_TXTDT_MG_HEAD_SIZE) ? dvrIfoAlloc(sizeof(TXTDT_MG))
                                                                           : nullptr);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Hung on the handle before it is complete, so that after a later failure dvrIfoFreeTables
    // still finds and frees what was loaded.
    handle->pTXTDT_MG = dvrIfoAddr(t);
    memcpy(t, p, DVR_TXTDT_MG_HEAD_SIZE);
    Swap16(&t->i16IT_TXT_SRP_Ns);
    Swap32(&t->i32TXTDT_MG_EA);
    const int count = t->i16IT_TXT_SRP_Ns;
    const size_t limit = table_bytes(t->i32TXTDT_MG_EA, size);
    auto* srp = static_cast<IT_TXT_SRP*>(Fits(limit, DVR_TXTDT_MG_HEAD_SIZE, size_t(count) * 4)
                                             ? dvrIfoAlloc(size_t(count) * sizeof(IT_TXT_SRP))
                                             : nullptr);
    auto* texts = static_cast<uint32_t*>(srp != nullptr ? dvrIfoAlloc(size_t(count) * 4) : nullptr);
    if (texts == nullptr) {
        dvrIfoFree(srp);
        // The head must not announce items whose arrays do not exist.
        t->i16IT_TXT_SRP_Ns = 0;
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pIT_TXT_SRP = dvrIfoAddr(srp);
    t->pIT_TXT = dvrIfoAddr(texts);
    memcpy(srp, p + DVR_TXTDT_MG_HEAD_SIZE, size_t(count) * 4);
    for (int i = 0; i < count; ++i) {
        Swap16(&srp[i].i16IT_TXT_SA);
        Swap16(&srp[i].i16IT_TXT_SZ);
    }
    for (int i = 0; i < count; ++i) {
        const uint16_t at = srp[i].i16IT_TXT_SA;
        const uint16_t n = srp[i].i16IT_TXT_SZ;
        // Offsets count from the table's start. An item at 16 of 20 bytes needs a limit of at
        // least 36.
        auto* text = static_cast<uint8_t*>(Fits(limit, at, n) ? dvrIfoAlloc(n) : nullptr);
        if (text == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        memcpy(text, p + at, n);
        texts[i] = dvrIfoAddr(text);
    }
    return 1;
}

// Loads the manufacturer table in the same manner, but the disc gives only item offsets, so the
// sizes are worked out before the items are copied.
int dvrIfoRead_MNFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    auto* t = static_cast<MNFIT*>(Fits(size, 0, DVR_MNFIT_HEAD_SIZE) ? dvrIfoAlloc(sizeof(MNFIT)) : nullptr);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    handle->pMNFIT = dvrIfoAddr(t);
    memcpy(t, p, DVR_MNFIT_HEAD_SIZE);
    Swap16(&t->i16MNFI_SRP_Ns);
    Swap32(&t->i32MNFIT_EA);
    const int count = t->i16MNFI_SRP_Ns;
    const size_t limit = table_bytes(t->i32MNFIT_EA, size);
    auto* srp = static_cast<MNFI_SRP*>(Fits(limit, DVR_MNFIT_HEAD_SIZE, size_t(count) * 2)
                                           ? dvrIfoAlloc(size_t(count) * sizeof(MNFI_SRP))
                                           : nullptr);
    if (srp == nullptr) {
        t->i16MNFI_SRP_Ns = 0;
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pMNFI_SRP = dvrIfoAddr(srp);
    for (int i = 0; i < count; ++i) {
        // Copied one by one because the record in memory also carries a size, which the disc's
        // 2-byte pointer lacks.
        memcpy(&srp[i].offset, p + DVR_MNFIT_HEAD_SIZE + 2 * i, 2);
        Swap16(&srp[i].offset);
    }
    // Each item ends where the next starts; the last at the table's end.
    for (int i = 0; i < count; ++i) {
        // With offsets 40 and 60 and end address 99, the sizes are 60 - 40 = 20 and 99 + 1 - 60 =
        // 40.
        const long end = i + 1 < count ? long(srp[i + 1].offset) : long(t->i32MNFIT_EA & 0xFFFF) + 1;
        const long item = end - long(srp[i].offset);
        // Signed arithmetic lets offsets that run backwards show up as a negative length here. The
        // test also keeps the body size below from wrapping under zero.
        if (item < long(DVR_MNFI_HEADER_SIZE)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        srp[i].size = static_cast<uint16_t>(item);
    }
    auto* items = static_cast<MNFI*>(dvrIfoAlloc(size_t(count) * sizeof(MNFI)));
    if (items == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pMNFI = dvrIfoAddr(items);
    // The items are read back to back from just behind the pointers, which is where lay_items puts
    // them when the table is written.
    size_t at = DVR_MNFIT_HEAD_SIZE + size_t(count) * 2;
    for (int i = 0; i < count; ++i) {
        const size_t body = srp[i].size - DVR_MNFI_HEADER_SIZE;
        auto* copy = static_cast<uint8_t*>(Fits(limit, at, srp[i].size) ? dvrIfoAlloc(body) : nullptr);
        if (copy == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        memcpy(items[i].header, p + at, DVR_MNFI_HEADER_SIZE);
        memcpy(copy, p + at + DVR_MNFI_HEADER_SIZE, body);
        items[i].pBody = dvrIfoAddr(copy);
        at += srp[i].size;
    }
    return 1;
}
