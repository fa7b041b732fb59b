// Readers of VMGI_MAT and PL_SRPT, and the steps all table readers share.
#include "dvdfile/dvr_ifo_access.h"

#include <cstdio>
#include <cstring>

#include "dvdfile/dvr_ifo_internal.h"

namespace dvr_ifo {

// Turns the stored bytes of two management tables into records the program can use. Each reader
// checks the image size, allocates from the low arena, copies, converts the multi-byte fields and
// only then stores the record's 32-bit address in the handle. A failure returns 0, frees what was
// allocated and leaves the handle's address as it was. The disc type must be set in the handle
// before PL_SRPT is read, because it decides how many entries are allocated.
void ReportFailure(int line, const char* reader)
{
    printf("[%s:%d]%s() failed -------------------------------------> :(\n", kSource, line, reader);
}

// Only reports and never fails the read: one non-zero byte is enough to print the whole field in
// hex, so 00 01 00 shows as 0x000100.
void ZeroCheck(int line, const char* field, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t i = 0;
    while (i < length && p[i] == 0)
        ++i;
    if (i == length)
        return;
    fprintf(stderr, "*** Zero check failed in %s:%i\n    for %s = 0x", kSource, line, field);
    for (i = 0; i < length; ++i)
        fprintf(stderr, "%02x", p[i]);
    fputc('\n', stderr);
}

}  // namespace dvr_ifo

using namespace dvr_ifo;

// The six bytes are two fields, four bytes and two, and each is swapped on its own.
void dvrIfoConvertPTM(uint8_t ptm[6])
{
    Swap32(ptm);
    Swap16(ptm + 4);
}

namespace {

void ConvertMarker(DVR_MRKI* m)
{
    Swap16(&m->i16CN);
}

}  // namespace

int dvrIfoRead_VMGI_MAT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size)
{
    if (image == nullptr || size < DVR_VMGI_MAT_DISC_SIZE) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    auto* mat = static_cast<VMGI_MAT*>(dvrIfoAlloc(sizeof(VMGI_MAT)));
    if (mat == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Each marker's program number widens from one byte to two.
    uint8_t* m = reinterpret_cast<uint8_t*>(mat);
    // The record is two bytes longer than the image. Its bytes 0x46 and 0x56 are not copied to and
    // stay zero from dvrIfoAlloc, and image data from 0x55 on lands two bytes higher.
    memcpy(m, image, 0x46);
    memcpy(m + 0x47, image + 0x46, 0x54 - 0x46);
    m[0x55] = image[0x54];
    memcpy(m + 0x57, image + 0x55, DVR_VMGI_MAT_DISC_SIZE - 0x55);
    // The identifier is plain bytes, so it can be compared before any field is swapped.
    if (memcmp(mat->VMG_ID, DVR_VMG_ID, sizeof mat->VMG_ID) != 0) {
        ReportFailure(__LINE__, __func__);
        dvrIfoFree(mat);
        return 0;
    }
    Swap32(&mat->i32RTR_VMG_EA);
    Swap32(&mat->i32VMGI_EA);
    ConvertMarker(&mat->RSM_MRKI);
    ConvertMarker(&mat->DISC_REP_PICI);
    Swap32(&mat->i32M_AVFIT_SA);
    Swap32(&mat->i32S_AVFIT_SA);
    Swap32(&mat->i32ORG_PGCI_SA);
    Swap32(&mat->i32UD_PGCIT_SA);
    Swap32(&mat->i32TXTDT_MG_SA);
    Swap32(&mat->i32MNFIT_SA);
    Swap64(&mat->u64_10E);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_1", mat->zero_1, sizeof mat->zero_1);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_2", &mat->zero_2, sizeof mat->zero_2);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_3", mat->zero_3, sizeof mat->zero_3);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_4", mat->zero_4, sizeof mat->zero_4);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_5", mat->zero_5, sizeof mat->zero_5);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_6", mat->zero_6, sizeof mat->zero_6);
    ZeroCheck(__LINE__, "pVMGI_MAT->zero_7", mat->zero_7, sizeof mat->zero_7);
    handle->pVMGI_MAT = dvrIfoAddr(mat);
    return 1;
}

int dvrIfoRead_PL_SRPT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size)
{
    if (image == nullptr || !Fits(size, DVR_PL_SRPT_SA, sizeof(DVR_PL_SRPTI))) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    const uint8_t* table = image + DVR_PL_SRPT_SA;
    const int count = table[offsetof(DVR_PL_SRPTI, byPL_SRP_Ns)];
    // An optical disc gets exactly the stored entries; other types get the full fixed capacity, so
    // a count above it is refused.
    const int capacity = handle->byDiscType == DVR_DISC_OPTICAL ? count : DVR_PL_SRP_CAPACITY;
    if (count > capacity ||
        !Fits(size, DVR_PL_SRPT_SA + sizeof(DVR_PL_SRPTI), size_t(count) * sizeof(PL_SRP))) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    auto* srpt = static_cast<PL_SRPT*>(dvrIfoAlloc(sizeof(PL_SRPT)));
    PL_SRP* srp = nullptr;
    if (srpt != nullptr)
        srp = static_cast<PL_SRP*>(dvrIfoAlloc(size_t(capacity) * sizeof(PL_SRP)));
    // One test covers both allocations. An optical disc with no entries still passes, because a
    // size of 0 gives a valid block.
    if (srp == nullptr) {
        ReportFailure(__LINE__, __func__);
        dvrIfoFree(srpt);
        return 0;
    }
    memcpy(&srpt->PL_SRPTI, table, sizeof(DVR_PL_SRPTI));
    // Must run before the copy: it covers the whole capacity, and the stored entries then
    // overwrite the first `count`.
    NoRepPicture(srp, capacity);
    if (count > 0)
        memcpy(srp, table + sizeof(DVR_PL_SRPTI), size_t(count) * sizeof(PL_SRP));
    // Only entries copied from the image are swapped; the spare ones never held stored data.
    for (int i = 0; i < count; ++i) {
        Swap16(&srp[i].i16IT_TXT_SRPN);
        Swap16(&srp[i].i16REP_CN);
        ZeroCheck(__LINE__, "pPL_SRPT->pPL_SRP[i].zero", &srp[i].zero, 1);
    }
    Swap32(&srpt->PL_SRPTI.i32PL_SRPT_EA);
    ZeroCheck(__LINE__, "pPL_SRPT->PL_SRPTI.zero", srpt->PL_SRPTI.zero, sizeof srpt->PL_SRPTI.zero);
    srpt->pPL_SRP = dvrIfoAddr(srp);
    handle->pPL_SRPT = dvrIfoAddr(srpt);
    return 1;
}
