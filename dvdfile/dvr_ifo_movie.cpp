// Readers of M_AVFIT: stream information, movie VOBs and their time maps.
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_internal.h"

using namespace dvr_ifo;

namespace {

// Each reader fetches the table again through the handle, so pM_AVFIT must be set before any of
// them runs; they refuse a null result.
M_AVFIT* movie_table(DVR_IFO_HANDLE* handle)
{
    return dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
}

// Decides how the record arrays are sized: exactly to the stored count on an optical disc, to a
// fixed capacity otherwise.
bool optical(const DVR_IFO_HANDLE* handle)
{
    return handle->byDiscType == DVR_DISC_OPTICAL;
}

// Works in place on the record already copied out, since the input bytes are const.
void ConvertPTM(DVR_PTM* ptm)
{
    dvrIfoConvertPTM(reinterpret_cast<uint8_t*>(ptm));
}

}  // namespace

// Walks the parts in stored order: the fixed header, the stream records, then the movie part, with
// `at` as the offset of the next one. On failure, whatever was already attached stays on the
// handle; dvrIfoOpen then releases it through dvrIfoClose.
int dvrIfoRead_M_AVFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    auto* t = static_cast<M_AVFIT*>(dvrIfoAlloc(sizeof(M_AVFIT)));
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Attached before the parts are read, because the readers below reach the table only through
    // the handle.
    handle->pM_AVFIT = dvrIfoAddr(t);
    if (!dvrIfoRead_M_AVFITI(handle, p, size)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    size_t at = sizeof(DVR_M_AVFITI);
    const int stis = t->M_AVFITI.byM_VOB_STI_Ns;
    if (stis != 0) {
        if (!dvrIfoRead_M_VOB_STI(handle, p + at, size - at)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // dvrIfoRead_M_AVFI steps back by this same sum to find the start of the table, so the two
        // calculations must stay equal.
        at += size_t(stis) * sizeof(M_VOB_STI);
    }
    if (t->M_AVFITI.byM_AVFI_Ns != 0 && !dvrIfoRead_M_AVFI(handle, p + at, size - at)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

// Returns 0 without logging; dvrIfoRead_M_AVFIT reports the failure.
int dvrIfoRead_M_AVFITI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    M_AVFIT* t = movie_table(handle);
    if (t == nullptr || !Fits(size, 0, sizeof(DVR_M_AVFITI)))
        return 0;
    memcpy(&t->M_AVFITI, p, sizeof(DVR_M_AVFITI));
    Swap32(&t->M_AVFITI.i32M_AVFIT_EA);
    ZeroCheck(__LINE__, "pM_AVFITI->zero", t->M_AVFITI.zero, sizeof t->M_AVFITI.zero);
    return 1;
}

int dvrIfoRead_M_VOB_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    M_AVFIT* t = movie_table(handle);
    const int count = t != nullptr ? t->M_AVFITI.byM_VOB_STI_Ns : 0;
    // With 3 stored records, an optical disc gets an array of 3 and any other type gets
    // DVR_M_VOB_STI_CAPACITY slots, of which the first 3 are filled. A count above the capacity is
    // refused, as the copy would overrun the array.
    const int capacity = optical(handle) ? count : DVR_M_VOB_STI_CAPACITY;
    if (t == nullptr || count > capacity || !Fits(size, 0, size_t(count) * sizeof(M_VOB_STI))) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    auto* sti = static_cast<M_VOB_STI*>(dvrIfoAlloc(size_t(capacity) * sizeof(M_VOB_STI)));
    if (sti == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pM_VOB_STI = dvrIfoAddr(sti);
    memcpy(sti, p, size_t(count) * sizeof(M_VOB_STI));
    for (int i = 0; i < count; ++i) {
        Swap16(&sti[i].i16V_ATR);
        Swap16(sti[i].A_ATR0);
        Swap16(sti[i].A_ATR1);
        ZeroCheck(__LINE__, "pM_VOB_STI[i].zero", sti[i].zero, sizeof sti[i].zero);
    }
    return 1;
}

// Expects `p` at the 2-byte count, directly behind the header and stream records in the same
// buffer, because it also reads from addresses before `p`.
int dvrIfoRead_M_AVFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    M_AVFIT* t = movie_table(handle);
    if (t == nullptr || !Fits(size, 0, 2)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    memcpy(&t->i16M_VOBI_SRP_Ns, p, 2);
    Swap16(&t->i16M_VOBI_SRP_Ns);
    const int count = t->i16M_VOBI_SRP_Ns;
    const int capacity = optical(handle) ? count : DVR_M_VOBI_CAPACITY;
    if (count > capacity || !Fits(size, 2, size_t(count) * 4)) {
        // The count is already in the table, so it is cleared to keep it from describing an array
        // that was never allocated.
        t->i16M_VOBI_SRP_Ns = 0;
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    auto* vobi = static_cast<M_VOBI*>(dvrIfoAlloc(size_t(capacity) * sizeof(M_VOBI)));
    if (vobi == nullptr) {
        t->i16M_VOBI_SRP_Ns = 0;
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Must be set before the loop: dvrIfoRead_M_VOBI looks the array up through the table.
    t->pM_VOBI = dvrIfoAddr(vobi);
    // The search pointers count from the start of M_AVFIT.
    const size_t before = sizeof(DVR_M_AVFITI) + size_t(t->M_AVFITI.byM_VOB_STI_Ns) * sizeof(M_VOB_STI);
    const uint8_t* start = p - before;
    const size_t table_size = size + before;
    for (int i = 0; i < count; ++i) {
        uint32_t srp;
        // Search pointer i lies at byte 2 + 4 * i, so number 3 is at byte 14; memcpy copes with
        // its possible misalignment.
        memcpy(&srp, p + 2 + 4 * i, 4);
        srp = __builtin_bswap32(srp);
        // The bound also keeps table_size - srp from wrapping around. Each VOB may read up to the
        // end of the input, not just to the next VOB.
        if (srp >= table_size ||
            !dvrIfoRead_M_VOBI(handle, static_cast<uint16_t>(i), start + srp, table_size - srp)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

// A stored record varies in length: a general part, an optional SMLI, an optional AGAPI, then the
// time map. `at` grows only by the parts present.
int dvrIfoRead_M_VOBI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size)
{
    M_AVFIT* t = movie_table(handle);
    M_VOBI* vobi = t != nullptr ? dvrIfoPtr<M_VOBI>(t->pM_VOBI) : nullptr;
    if (vobi == nullptr || index >= t->i16M_VOBI_SRP_Ns || !Fits(size, 0, DVR_M_VOBI_GENERAL_SIZE)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    M_VOBI* v = &vobi[index];
    memcpy(v, p, DVR_M_VOBI_GENERAL_SIZE);
    ConvertPTM(&v->VOB_V_S_PTM);
    ConvertPTM(&v->VOB_V_E_PTM);
    size_t at = DVR_M_VOBI_GENERAL_SIZE;
    // Two tests on this byte decide the layout. 0x88 has both an SMLI and an AGAPI, so the time
    // map follows both; 0x00 has neither, and it follows the general part directly.
    if (v->VOB_TY[1] & 0x80) {
        // Input that is too short and a failed allocation both end as null, so one check covers
        // them.
        auto* smli = static_cast<SMLI*>(Fits(size, at, sizeof(SMLI)) ? dvrIfoAlloc(sizeof(SMLI)) : nullptr);
        if (smli == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        memcpy(smli, p + at, sizeof(SMLI));
        ConvertPTM(&smli->ptm[0]);
        ConvertPTM(&smli->ptm[1]);
        v->pSMLI = dvrIfoAddr(smli);
        at += sizeof(SMLI);
    }
    if (v->VOB_TY[1] & 0x78) {
        auto* agapi = static_cast<AGAPI*>(Fits(size, at, sizeof(AGAPI)) ? dvrIfoAlloc(sizeof(AGAPI)) : nullptr);
        if (agapi == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        memcpy(agapi, p + at, sizeof(AGAPI));
        ConvertPTM(&agapi->ptm[0]);
        ConvertPTM(&agapi->ptm[1]);
        Swap16(&agapi->value[0]);
        Swap16(&agapi->value[1]);
        v->pAGAPI = dvrIfoAddr(agapi);
        at += sizeof(AGAPI);
    }
    if (!dvrIfoRead_TMAPI(handle, index, p + at, size - at)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

// Fills the time map fields of an M_VOBI whose general part is already read; `index` must be below
// the stored count.
int dvrIfoRead_TMAPI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size)
{
    M_AVFIT* t = movie_table(handle);
    M_VOBI* vobi = t != nullptr ? dvrIfoPtr<M_VOBI>(t->pM_VOBI) : nullptr;
    if (vobi == nullptr || index >= t->i16M_VOBI_SRP_Ns || !Fits(size, 0, DVR_TMAPI_SIZE)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    M_VOBI* v = &vobi[index];
    // One copy fills a run of adjacent members starting at i16TM_ENT_Ns, so their order and
    // packing must match the stored bytes.
    memcpy(&v->i16TM_ENT_Ns, p, DVR_TMAPI_SIZE);
    Swap16(&v->i16TM_ENT_Ns);
    Swap16(&v->i16VOBU_ENT_Ns);
    Swap16(&v->i16TM_OSF);
    Swap32(&v->i32ADR_OFS);
    const size_t tm_bytes = size_t(v->i16TM_ENT_Ns) * sizeof(TM_ENT);
    const size_t vobu_bytes = size_t(v->i16VOBU_ENT_Ns) * sizeof(VOBU_ENT);
    // Both arrays are checked before either is allocated; the second starts where the TM_ENT
    // entries end.
    if (!Fits(size, DVR_TMAPI_SIZE, tm_bytes) || !Fits(size, DVR_TMAPI_SIZE + tm_bytes, vobu_bytes)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    auto* tm = static_cast<TM_ENT*>(dvrIfoAlloc(tm_bytes));
    if (tm == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Attached at once, so the entries stay reachable from the handle if the second allocation
    // fails.
    v->pTM_ENT = dvrIfoAddr(tm);
    memcpy(tm, p + DVR_TMAPI_SIZE, tm_bytes);
    for (int i = 0; i < v->i16TM_ENT_Ns; ++i) {
        Swap16(&tm[i].i16VOBU_ENTN);
        Swap32(&tm[i].i32VOBU_ADR);
    }
    auto* vobu = static_cast<VOBU_ENT*>(dvrIfoAlloc(vobu_bytes));
    if (vobu == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    v->pVOBU_ENT = dvrIfoAddr(vobu);
    memcpy(vobu, p + DVR_TMAPI_SIZE + tm_bytes, vobu_bytes);
    for (int i = 0; i < v->i16VOBU_ENT_Ns; ++i)
        Swap16(&vobu[i].i16VOBU_INF);
    return 1;
}
