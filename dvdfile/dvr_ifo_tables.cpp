// Creators of the empty management tables and the release of heap tables.
#include "dvdfile/dvr_ifo_tables.h"

#include <cstring>
#include <initializer_list>

#include "dvdfile/dvr_ifo_internal.h"

using namespace dvr_ifo;

namespace {

// Builds the empty tables of a new tree and releases the heap tables of a finished one. A creator
// takes zeroed room from the mapped working file on the hard disk type and from the heap
// otherwise, fills in what must not be zero, and hangs the record on the handle as its last step.
// Links between records are 32-bit addresses, turned into pointers by dvrIfoPtr and back by
// dvrIfoAddr. The release functions walk the same links and free children before the record that
// holds their addresses. This test of the disc type decides both where a record lives and whether
// it may be freed.
bool in_working_file(const DVR_IFO_HANDLE* handle)
{
    return handle->byDiscType == DVR_DISC_HDD;
}

// Zeroed room for a new record: its area of the working file, or a heap
// block; null when there is none.
template <typename T>
T* new_record(DVR_IFO_HANDLE* handle, int area)
{
    if (!in_working_file(handle))
        return static_cast<T*>(dvrIfoAlloc(sizeof(T)));
    auto* p = dvrIfoPtr<T>(AreaBase(handle, area));
    // The area may still hold an earlier tree's bytes, so it is cleared here; the heap branch
    // relies on dvrIfoAlloc for its zeroes.
    if (p != nullptr)
        memset(p, 0, sizeof(T));
    return p;
}

// Zeroed room for `count` elements: a whole area of the working file, or a
// heap array.
template <typename T>
T* new_array(DVR_IFO_HANDLE* handle, int area, int count)
{
    if (!in_working_file(handle))
        return static_cast<T*>(dvrIfoAlloc(size_t(count) * sizeof(T)));
    // The area's room is not checked against `count` here: the caller must derive the count from
    // AreaRoom, as dvrIfoCreate_ORG_PGCI does.
    auto* p = dvrIfoPtr<T>(AreaBase(handle, area));
    if (p != nullptr)
        memset(p, 0, size_t(count) * sizeof(T));
    return p;
}

// Frees the entry-point texts of `count` entry points and then the array.
template <typename EP>
void free_entry_points(uint32_t array, int count)
{
    auto* ep = dvrIfoPtr<EP>(array);
    if (ep == nullptr)
        return;
    for (int k = 0; k < count; ++k)
        dvrIfoFree(dvrIfoPtr<void>(ep[k].pPRM_TXT));
    // The text addresses live in this array, so it can go only after the loop has read them.
    dvrIfoFree(ep);
}

}  // namespace

int dvrIfoCreate_VMGI_MAT(DVR_IFO_HANDLE* handle)
{
    // A table already there is kept: overwriting the field would lose the only address of a heap
    // record.
    if (handle->pVMGI_MAT != 0)
        return 0;
    auto* mat = new_record<VMGI_MAT>(handle, TY_MAP_VMGI_MAT);
    if (mat == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // The identifier is a fixed-width field, so exactly its width is copied, without a terminator.
    memcpy(mat->VMG_ID, DVR_VMG_ID, sizeof mat->VMG_ID);
    mat->byVERN = DVR_VMG_VERN;
    // Program chain 0xFF: no resume marker, no representative picture.
    memset(&mat->RSM_MRKI, 0xFF, sizeof mat->RSM_MRKI);
    memset(&mat->DISC_REP_PICI, 0xFF, sizeof mat->DISC_REP_PICI);
    handle->pVMGI_MAT = dvrIfoAddr(mat);
    return 1;
}

int dvrIfoCreate_PL_SRPT(DVR_IFO_HANDLE* handle)
{
    if (handle->pPL_SRPT != 0)
        return 0;
    auto* t = new_record<PL_SRPT>(handle, TY_MAP_PL_SRPT);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // The working file has no room for playlists.
    if (!in_working_file(handle)) {
        auto* srp = static_cast<PL_SRP*>(dvrIfoAlloc(DVR_PL_SRP_CAPACITY * sizeof(PL_SRP)));
        if (srp == nullptr) {
            // The record is not on the handle yet, so it has to be released here or nobody could
            // reach it again.
            dvrFree_PL_SRPT(t);
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // Zeroed entries would not mean "no picture": the writer takes only cell number 0xFFFF as
        // absent. The playlist count stays 0; the array is spare room.
        NoRepPicture(srp, DVR_PL_SRP_CAPACITY);
        t->pPL_SRP = dvrIfoAddr(srp);
    }
    handle->pPL_SRPT = dvrIfoAddr(t);
    return 1;
}

int dvrIfoCreate_M_AVFIT(DVR_IFO_HANDLE* handle)
{
    if (handle->pM_AVFIT != 0)
        return 0;
    auto* t = new_record<M_AVFIT>(handle, TY_MAP_M_AVFIT);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Zero counts and null child addresses already make a complete empty table, so no arrays are
    // allocated.
    handle->pM_AVFIT = dvrIfoAddr(t);
    return 1;
}

int dvrIfoCreate_S_AVFIT(DVR_IFO_HANDLE* handle)
{
    if (handle->pS_AVFIT != 0)
        return 0;
    auto* t = new_record<S_AVFIT>(handle, TY_MAP_S_AVFIT);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    handle->pS_AVFIT = dvrIfoAddr(t);
    return 1;
}

int dvrIfoCreate_ORG_PGCI(DVR_IFO_HANDLE* handle)
{
    const bool mapped = in_working_file(handle);
    // In the working file the arrays get as many elements as their areas hold; on the heap the
    // capacities are fixed.
    const int programs = mapped ? AreaRoom(handle, TY_MAP_PGI, sizeof(PGI)) : DVR_PGI_CAPACITY;
    const int cells = mapped ? AreaRoom(handle, TY_MAP_CI_SRP, sizeof(CI_SRP)) : DVR_ORG_CI_SRP_CAPACITY;
    auto* r = new_record<PGCI>(handle, TY_MAP_ORG_PGCI);
    // Each allocation is tried only if the one before succeeded, so a null `srp` below stands for
    // a failure at any of the three steps.
    auto* pgi = r != nullptr ? new_array<PGI>(handle, TY_MAP_PGI, programs) : nullptr;
    auto* srp = pgi != nullptr ? new_array<CI_SRP>(handle, TY_MAP_CI_SRP, cells) : nullptr;
    if (srp == nullptr) {
        if (!mapped) {
            dvrIfoFree(pgi);
            dvrIfoFree(r);
        }
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    NoRepPicture(pgi, programs);
    r->pPGI = dvrIfoAddr(pgi);
    r->pCI_SRP = dvrIfoAddr(srp);
    handle->pORG_PGCI = dvrIfoAddr(r);
    return 1;
}

void dvrFree_PL_SRPT(PL_SRPT* table)
{
    if (table == nullptr)
        return;
    dvrIfoFree(dvrIfoPtr<void>(table->pPL_SRP));
    dvrIfoFree(table);
}

void dvrFree_M_AVFIT(M_AVFIT* table)
{
    if (table == nullptr)
        return;
    if (auto* vobi = dvrIfoPtr<M_VOBI>(table->pM_VOBI)) {
        // A VOB owns four separate blocks, and their addresses are lost once the M_VOBI array is
        // freed.
        for (int i = 0; i < table->i16M_VOBI_SRP_Ns; ++i)
            for (uint32_t block : {vobi[i].pSMLI, vobi[i].pAGAPI, vobi[i].pTM_ENT, vobi[i].pVOBU_ENT})
                dvrIfoFree(dvrIfoPtr<void>(block));
        dvrIfoFree(vobi);
    }
    dvrIfoFree(dvrIfoPtr<void>(table->pM_VOB_STI));
    dvrIfoFree(table);
}

void dvrFree_S_AVFIT(S_AVFIT* table)
{
    if (table == nullptr)
        return;
    if (auto* aagi = dvrIfoPtr<S_AAGI>(table->pS_AAGI)) {
        for (int i = 0; i < table->i16S_AAGI_SRP_Ns; ++i)
            dvrIfoFree(dvrIfoPtr<void>(aagi[i].pS_AA_ENT));
        dvrIfoFree(aagi);
    }
    dvrIfoFree(dvrIfoPtr<void>(table->pS_AA_STI));
    // Three levels deep: the data of each entry, then the group's entry array, then the group
    // array.
    if (auto* vogi = dvrIfoPtr<S_VOGI>(table->pS_VOGI)) {
        for (int i = 0; i < table->i16S_VOGI_SRP_Ns; ++i) {
            if (auto* ent = dvrIfoPtr<S_VOB_ENT>(vogi[i].pS_VOB_ENT)) {
                for (int k = 0; k < vogi[i].byS_VOB_ENT_Ns; ++k)
                    dvrIfoFree(dvrIfoPtr<void>(ent[k].pS_VOB_ENT_DATA));
                dvrIfoFree(ent);
            }
        }
        dvrIfoFree(vogi);
    }
    dvrIfoFree(dvrIfoPtr<void>(table->pS_VOB_STI));
    dvrIfoFree(table);
}

void dvrFree_PGCI(PGCI* pgci)
{
    if (pgci == nullptr)
        return;
    if (auto* srp = dvrIfoPtr<CI_SRP>(pgci->pCI_SRP)) {
        for (int j = 0; j < pgci->i16CI_SRP_Ns; ++j) {
            void* body = dvrIfoPtr<void>(srp[j].pCI);
            if (body == nullptr)
                continue;
            // The top three bits of the second type byte select the body's struct. For example
            // 0x20 >> 5 is 1, a still cell; any other value is handled as a movie cell.
            if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
                const auto* ci = static_cast<S_CI*>(body);
                free_entry_points<S_C_EPI>(ci->pS_C_EPI, ci->i16C_EPI_Ns);
            } else {
                const auto* ci = static_cast<M_CI*>(body);
                free_entry_points<M_C_EPI>(ci->pM_C_EPI, ci->i16C_EPI_Ns);
            }
            dvrIfoFree(body);
        }
        dvrIfoFree(srp);
    }
    // The record itself is emptied and not freed, because a user-defined PGCI is an element of one
    // shared array; dvrIfoFreeTables frees the original's record itself.
    dvrIfoFree(dvrIfoPtr<void>(pgci->pPGI));
    *pgci = PGCI{};
}

void dvrFree_UD_PGCIT(UD_PGCIT* table)
{
    if (table == nullptr)
        return;
    if (auto* array = dvrIfoPtr<PGCI>(table->pUD_PGCI)) {
        for (int i = 0; i < table->UD_PGCITI.byUD_PGCI_SRP_Ns; ++i)
            dvrFree_PGCI(&array[i]);
        dvrIfoFree(array);
    }
    dvrIfoFree(table);
}

void dvrFree_TXTDT_MG(TXTDT_MG* table)
{
    if (table == nullptr)
        return;
    if (auto* texts = dvrIfoPtr<uint32_t>(table->pIT_TXT)) {
        // The elements are 32-bit addresses and not pointers, so each goes through dvrIfoPtr.
        for (int i = 0; i < table->i16IT_TXT_SRP_Ns; ++i)
            dvrIfoFree(dvrIfoPtr<void>(texts[i]));
        dvrIfoFree(texts);
    }
    dvrIfoFree(dvrIfoPtr<void>(table->pIT_TXT_SRP));
    dvrIfoFree(table);
}

void dvrFree_MNFIT(MNFIT* table)
{
    if (table == nullptr)
        return;
    if (auto* items = dvrIfoPtr<MNFI>(table->pMNFI)) {
        for (int i = 0; i < table->i16MNFI_SRP_Ns; ++i)
            dvrIfoFree(dvrIfoPtr<void>(items[i].pBody));
        dvrIfoFree(items);
    }
    dvrIfoFree(dvrIfoPtr<void>(table->pMNFI_SRP));
    dvrIfoFree(table);
}

void dvrIfoFreeTables(DVR_IFO_HANDLE* handle)
{
    // The records of the working file are not the handle's to free.
    if (!in_working_file(handle)) {
        dvrIfoFree(dvrIfoPtr<void>(handle->pVMGI_MAT));
        dvrFree_PL_SRPT(dvrIfoPtr<PL_SRPT>(handle->pPL_SRPT));
        dvrFree_M_AVFIT(dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT));
        dvrFree_S_AVFIT(dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT));
        if (auto* org = dvrIfoPtr<PGCI>(handle->pORG_PGCI)) {
            dvrFree_PGCI(org);
            dvrIfoFree(org);
        }
        dvrFree_UD_PGCIT(dvrIfoPtr<UD_PGCIT>(handle->pUD_PGCIT));
        dvrFree_TXTDT_MG(dvrIfoPtr<TXTDT_MG>(handle->pTXTDT_MG));
        dvrFree_MNFIT(dvrIfoPtr<MNFIT>(handle->pMNFIT));
    }
    // Cleared for the working file too. The creators that refuse a field already set can then run
    // again on this handle.
    for (uint32_t* field : {&handle->pVMGI_MAT, &handle->pPL_SRPT, &handle->pM_AVFIT, &handle->pS_AVFIT,
                            &handle->pORG_PGCI, &handle->pUD_PGCIT, &handle->pTXTDT_MG, &handle->pMNFIT})
        *field = 0;
}
