// Address updaters and table writers: the records of a handle back into
// the disc layout of VR_MANGR.IFO, each conversion of the readers made again
// in the other direction.
#include "dvdfile/dvr_ifo_write.h"

#include <cstring>
#include <initializer_list>

#include "dvdfile/dvr_ifo_internal.h"
#include "dvdfile/dvr_ifo_util.h"

using namespace dvr_ifo;

namespace {

// ---- disc sizes ----------------------------------------------------------------------

uint32_t vob_size(const M_VOBI& v)
{
    // Must add up to what write_vob produces, since the offsets of later VOBs are built from it.
    // The two optional parts count only when their address is set. Ten TM_ENT of 7 bytes and a
    // hundred VOBU_ENT of 3 add 70 + 300 = 370 bytes.
    return DVR_M_VOBI_GENERAL_SIZE + (v.pSMLI != 0 ? sizeof(SMLI) : 0) + (v.pAGAPI != 0 ? sizeof(AGAPI) : 0) +
           DVR_TMAPI_SIZE + sizeof(TM_ENT) * v.i16TM_ENT_Ns + sizeof(VOBU_ENT) * v.i16VOBU_ENT_Ns;
}

// A still entry's disc length by its 2-bit type.
uint32_t entry_length(const S_VOB_ENT& e)
{
    // The mask keeps the index within the four lengths whatever the other bits of the type byte
    // hold.
    return DVR_S_VOB_ENT_LENGTH[e.byS_VOB_ENT_TY & 3];
}

uint32_t group_size(const S_VOGI& g)
{
    uint32_t size = DVR_S_VOGI_DISC_SIZE;
    // Entries differ in length by type, so they are summed one by one; a group without an entry
    // array is just its fixed part.
    if (const auto* ent = dvrIfoPtr<S_VOB_ENT>(g.pS_VOB_ENT))
        for (int k = 0; k < g.byS_VOB_ENT_Ns; ++k)
            size += entry_length(ent[k]);
    return size;
}

uint32_t audio_group_size(const S_AAGI& g)
{
    return DVR_S_AAGI_DISC_SIZE + sizeof(S_AA_ENT) * g.byS_AA_ENT_Ns;
}

// Items laid one after the other from `first`, each start kept in its
// 16-bit field: false, with nothing written, when a start does not fit or
// the last item ends past `limit`; else the starts are written and *end is
// where the last item ends.
template <typename Srp>
bool lay_items(Srp* srp, int count, uint32_t first, uint16_t Srp::*start, uint16_t Srp::*size, uint32_t limit,
               uint32_t* end)
{
    uint32_t at = first;
    for (int i = 0; i < count; ++i) {
        // Only the start has to fit 16 bits, not the end. An item starting at 65530 with 100 bytes
        // passes, but another item behind it would start at 65630 and fail.
        if (at > UINT16_MAX)
            return false;
        at += srp[i].*size;
    }
    if (at > limit)
        return false;
    // The second pass repeats the sums now that nothing can fail, so a refused layout leaves the
    // old starts untouched. With no items, *end is simply `first`.
    at = first;
    for (int i = 0; i < count; ++i) {
        srp[i].*start = uint16_t(at);
        at += srp[i].*size;
    }
    *end = at;
    return true;
}

bool has_text(uint8_t ep_type)
{
    // Looks at the top two bits only: 0x40 to 0x7F carry a text, while 0x00, 0x80 and 0xC0 do not.
    // Sizing and writing both ask here, so they agree on which points are longer.
    return (ep_type & 0xC0) == 0x40;
}

bool still_cell(const CI_SRP& srp)
{
    // Anything but the still type is sized and written as a movie cell, matching the choice
    // dvrFree_PGCI makes.
    return (srp.C_TY[1] >> 5) == DVR_CELL_STILL;
}

// Disc size of a cell with its entry points; a cell without a body is its
// fixed part.
template <typename EP>
uint32_t entry_points_size(uint32_t array, int count, uint32_t fixed)
{
    uint32_t size = 0;
    const auto* ep = dvrIfoPtr<EP>(array);
    for (int k = 0; ep != nullptr && k < count; ++k)
        size += fixed + (has_text(ep[k].byEP_TY) ? DVR_PRM_TXT_SIZE : 0);
    return size;
}

uint32_t cell_size(const CI_SRP& srp)
{
    // The fixed bytes of an entry point, 2 for a still cell and 7 for a movie cell, must be the
    // same numbers that write_cell passes, or the cell offsets would miss the cells.
    if (still_cell(srp)) {
        const auto* ci = dvrIfoPtr<S_CI>(srp.pCI);
        return DVR_S_CI_DISC_SIZE + (ci != nullptr ? entry_points_size<S_C_EPI>(ci->pS_C_EPI, ci->i16C_EPI_Ns, 2) : 0);
    }
    const auto* ci = dvrIfoPtr<M_CI>(srp.pCI);
    return DVR_M_CI_DISC_SIZE + (ci != nullptr ? entry_points_size<M_C_EPI>(ci->pM_C_EPI, ci->i16C_EPI_Ns, 7) : 0);
}

// Programs are the original PGC's alone.
int programs_of(const PGCI* r, uint8_t pgc)
{
    // A program count held by a user-defined chain is ignored, so its disc form has zero programs.
    return pgc == 0 ? r->i16PG_Ns : 0;
}

uint32_t pgci_head_size(const PGCI* r, uint8_t pgc)
{
    // The two 16-bit counts, the programs, then one 32-bit offset per cell. A user-defined chain
    // with 3 cells has a head of 4 + 0 + 12 = 16 bytes, so its first cell starts at 16.
    return 4 + sizeof(PGI) * programs_of(r, pgc) + 4u * r->i16CI_SRP_Ns;
}

// ---- writing ---------------------------------------------------------------------------

void write_ptm(uint8_t* at, const void* ptm)
{
    // Converted in the output and not in the record, which must stay in host order for the
    // handle's further use.
    memcpy(at, ptm, sizeof(DVR_PTM));
    dvrIfoConvertPTM(at);
}

// A marker of VMGI_MAT at its disc place: its cell number and a movie
// position converted; a marker without a program chain as it is.
void write_marker(DVR_IFO_HANDLE* h, uint8_t* at, const DVR_MRKI& m)
{
    // The caller has already copied the marker's bytes to `at`; only conversions are made here,
    // and an absent marker keeps its 0xFF bytes.
    if (m.byPGCN == 0xFF)
        return;
    Swap16(at + 2);
    // The lookup uses the record's host-order cell number, since the copy at `at` is already
    // swapped. For a still cell or one that does not exist, the position bytes stay as copied.
    if (dvrGetCellType(h, m.byPGCN, m.i16CN) == DVR_CELL_MOVIE)
        dvrIfoConvertPTM(at + 4);
}

// A representative picture (cell number, then position) of a playlist or a
// program: the position converted when it lies in a movie cell.
void write_rep_picture(DVR_IFO_HANDLE* h, uint8_t pgc, uint16_t cn, uint8_t* cn_at, uint8_t* ptm_at)
{
    // 0xFFFF marks an absent picture and reads the same in either byte order, so nothing needs
    // converting.
    if (cn == 0xFFFF)
        return;
    if (dvrGetCellType(h, pgc, cn) == DVR_CELL_MOVIE)
        dvrIfoConvertPTM(ptm_at);
    Swap16(cn_at);
}

// Writes one VOB in the order general part, optional SMLI, optional AGAPI, map head, TM_ENT,
// VOBU_ENT, and returns the position behind it. The record's leading bytes already have the disc's
// layout, so each part is copied whole and then its numbers are converted in place.
uint8_t* write_vob(uint8_t* out, const M_VOBI& v)
{
    memcpy(out, &v, DVR_M_VOBI_GENERAL_SIZE);
    dvrIfoConvertPTM(out + offsetof(M_VOBI, VOB_V_S_PTM));
    dvrIfoConvertPTM(out + offsetof(M_VOBI, VOB_V_E_PTM));
    uint8_t* p = out + DVR_M_VOBI_GENERAL_SIZE;
    // An absent part takes no space at all; the following parts move up, just as vob_size leaves
    // it out.
    if (const auto* smli = dvrIfoPtr<SMLI>(v.pSMLI)) {
        write_ptm(p, &smli->ptm[0]);
        write_ptm(p + 6, &smli->ptm[1]);
        p += sizeof(SMLI);
    }
    if (const auto* agapi = dvrIfoPtr<AGAPI>(v.pAGAPI)) {
        memcpy(p, agapi, sizeof(AGAPI));
        dvrIfoConvertPTM(p);
        dvrIfoConvertPTM(p + 6);
        Swap16(p + 12);
        Swap16(p + 14);
        p += sizeof(AGAPI);
    }
    // The map head is one run of fields beginning at i16TM_ENT_Ns: three 16-bit numbers at 0, 2
    // and 4 and a 32-bit one at 6. It is written even when both counts are 0.
    memcpy(p, &v.i16TM_ENT_Ns, DVR_TMAPI_SIZE);
    Swap16(p);
    Swap16(p + 2);
    Swap16(p + 4);
    Swap32(p + 6);
    p += DVR_TMAPI_SIZE;
    const auto* tm = dvrIfoPtr<TM_ENT>(v.pTM_ENT);
    for (int i = 0; tm != nullptr && i < v.i16TM_ENT_Ns; ++i, p += sizeof(TM_ENT)) {
        memcpy(p, &tm[i], sizeof(TM_ENT));
        // A TM_ENT is 7 packed bytes: a 16-bit number at 0, a single byte at 2 that needs no swap,
        // and a 32-bit number at 3.
        Swap16(p);
        Swap32(p + 3);
    }
    const auto* vobu = dvrIfoPtr<VOBU_ENT>(v.pVOBU_ENT);
    for (int i = 0; vobu != nullptr && i < v.i16VOBU_ENT_Ns; ++i, p += sizeof(VOBU_ENT)) {
        memcpy(p, &vobu[i], sizeof(VOBU_ENT));
        // Byte 0 stands alone; the 16-bit number fills bytes 1 and 2.
        Swap16(p + 1);
    }
    return p;
}

// `count` offsets in disc order.
void write_offsets(uint8_t* out, const uint32_t* offsets, int count)
{
    for (int i = 0; i < count; ++i)
        PutBE32(out + 4 * i, offsets[i]);
}

// Entry points of `fixed` disc bytes each plus their texts; `convert` turns
// a fixed part into disc order.
template <typename EP, typename Convert>
uint8_t* write_entry_points(uint8_t* p, uint32_t array, int count, uint32_t fixed, Convert convert)
{
    const auto* ep = dvrIfoPtr<EP>(array);
    for (int k = 0; ep != nullptr && k < count; ++k) {
        // Only the leading `fixed` bytes belong on the disc; the text address in the record is
        // meaningful in memory alone.
        memcpy(p, &ep[k], fixed);
        convert(p);
        p += fixed;
        if (has_text(ep[k].byEP_TY)) {
            const auto* text = dvrIfoPtr<uint8_t>(ep[k].pPRM_TXT);
            // A type that promises a text gets its full length in zeroes when none is held;
            // otherwise the entry points behind it would shift against the computed sizes.
            if (text != nullptr)
                memcpy(p, text, DVR_PRM_TXT_SIZE);
            else
                memset(p, 0, DVR_PRM_TXT_SIZE);
            p += DVR_PRM_TXT_SIZE;
        }
    }
    return p;
}

void write_cell(uint8_t* out, const CI_SRP& srp)
{
    if (still_cell(srp)) {
        const auto* ci = dvrIfoPtr<S_CI>(srp.pCI);
        // A cell without a body still fills its fixed part, zeroed except for the two type bytes,
        // so a reader can tell which form it has.
        if (ci == nullptr) {
            memset(out, 0, DVR_S_CI_DISC_SIZE);
            memcpy(out, srp.C_TY, 2);
            return;
        }
        memcpy(out, ci, DVR_S_CI_DISC_SIZE);
        Swap16(out + offsetof(S_CI, i16S_VOGI_SRPN));
        Swap16(out + offsetof(S_CI, i16C_EPI_Ns));
        // The 2 fixed bytes of a still entry point hold no number to convert, hence the empty
        // conversion.
        write_entry_points<S_C_EPI>(out + DVR_S_CI_DISC_SIZE, ci->pS_C_EPI, ci->i16C_EPI_Ns, 2, [](uint8_t*) {});
        return;
    }
    const auto* ci = dvrIfoPtr<M_CI>(srp.pCI);
    if (ci == nullptr) {
        memset(out, 0, DVR_M_CI_DISC_SIZE);
        memcpy(out, srp.C_TY, 2);
        return;
    }
    memcpy(out, ci, DVR_M_CI_DISC_SIZE);
    Swap16(out + offsetof(M_CI, i16M_VOBI_SRPN));
    Swap16(out + offsetof(M_CI, i16C_EPI_Ns));
    dvrIfoConvertPTM(out + offsetof(M_CI, C_V_S_PTM));
    dvrIfoConvertPTM(out + offsetof(M_CI, C_V_E_PTM));
    // In a movie entry point the position follows the type byte, so the conversion starts at byte
    // 1.
    write_entry_points<M_C_EPI>(out + DVR_M_CI_DISC_SIZE, ci->pM_C_EPI, ci->i16C_EPI_Ns, 7,
                                [](uint8_t* e) { dvrIfoConvertPTM(e + 1); });
}

}  // namespace

// ---- address updaters ----------------------------------------------------------------

int dvrUpdate_PL_SRPT_ADR(DVR_IFO_HANDLE* handle)
{
    auto* t = dvrIfoPtr<PL_SRPT>(handle->pPL_SRPT);
    if (t == nullptr)
        return 0;
    // End addresses throughout name the last byte counted from the table's start, so a table of N
    // bytes gets N - 1.
    t->PL_SRPTI.i32PL_SRPT_EA = int32_t(sizeof(PL_SRP) * t->PL_SRPTI.byPL_SRP_Ns + sizeof(DVR_PL_SRPTI) - 1);
    return 1;
}

// Lays out the movie table without writing it. Each VOB's offset from the table's start goes to
// vobOffsets, which needs room for i16M_VOBI_SRP_Ns entries, and dvrIfoWrite_M_AVFIT later places
// the VOBs by these offsets.
int dvrUpdate_M_AVFIT_ADR(DVR_IFO_HANDLE* handle, uint32_t* vobOffsets)
{
    auto* t = dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
    if (t == nullptr)
        return 0;
    uint32_t size = sizeof(DVR_M_AVFITI) + sizeof(M_VOB_STI) * t->M_AVFITI.byM_VOB_STI_Ns;
    // Without movie information the table ends behind its stream entries, with not even a VOB
    // count; the writer stops at the same test.
    if (t->M_AVFITI.byM_AVFI_Ns != 0) {
        // A 16-bit count and a 32-bit offset per VOB precede the first VOB: for 3 VOBs that is 2 +
        // 12 = 14 bytes.
        size += 2 + 4u * t->i16M_VOBI_SRP_Ns;
        const auto* vobi = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
        for (int i = 0; vobi != nullptr && i < t->i16M_VOBI_SRP_Ns; ++i) {
            vobOffsets[i] = size;
            size += vob_size(vobi[i]);
        }
    }
    t->M_AVFITI.i32M_AVFIT_EA = int32_t(size - 1);
    return 1;
}

// The still counterpart, with two offset lists: one for the still groups and one for the audio
// groups. Both count from the start of the whole table, and each array needs an entry per group.
int dvrUpdate_S_AVFIT_ADR(DVR_IFO_HANDLE* handle, uint32_t* vogOffsets, uint32_t* aagOffsets)
{
    auto* t = dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT);
    if (t == nullptr)
        return 0;
    uint32_t size = sizeof(DVR_S_AVFITI) + sizeof(S_VOB_STI) * t->S_AVFITI.byS_VOB_STI_Ns;
    if (t->S_AVFITI.byS_AVFI_Ns != 0) {
        size += 2 + 4u * t->i16S_VOGI_SRP_Ns;
        const auto* vogi = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
        for (int i = 0; vogi != nullptr && i < t->i16S_VOGI_SRP_Ns; ++i) {
            vogOffsets[i] = size;
            size += group_size(vogi[i]);
        }
    }
    // The audio part follows the last still group, or the stream entries directly when there is no
    // still information. Its own stream entries come before its count and offsets.
    if (t->S_AVFITI.byS_AAFI_Ns != 0) {
        size += sizeof(S_AA_STI) * t->S_AVFITI.byS_AA_STI_Ns + 2 + 4u * t->i16S_AAGI_SRP_Ns;
        const auto* aagi = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
        for (int i = 0; aagi != nullptr && i < t->i16S_AAGI_SRP_Ns; ++i) {
            aagOffsets[i] = size;
            size += audio_group_size(aagi[i]);
        }
    }
    t->S_AVFITI.i32S_AVFIT_EA = int32_t(size - 1);
    return 1;
}

// Returns a heap array with the start of each user-defined chain, which the caller frees, or null
// when there is no table or no memory.
uint32_t* dvrUpdate_UD_PGCIT_ADR(DVR_IFO_HANDLE* handle)
{
    auto* t = dvrIfoPtr<UD_PGCIT>(handle->pUD_PGCIT);
    if (t == nullptr)
        return nullptr;
    const int count = t->UD_PGCITI.byUD_PGCI_SRP_Ns;
    auto* offsets = static_cast<uint32_t*>(dvrIfoAlloc(sizeof(uint32_t) * count));
    if (offsets == nullptr) {
        ReportFailure(__LINE__, __func__);
        return nullptr;
    }
    uint32_t position = sizeof(DVR_UD_PGCITI) + 4u * count;
    // Chains are numbered from 1 because 0 is the original PGC; chain n therefore uses element n -
    // 1.
    for (int n = 1; n <= count; ++n) {
        offsets[n - 1] = position;
        position += dvrIfoSize_PGCI(handle, uint8_t(n));
    }
    t->UD_PGCITI.i32UD_PGCIT_EA = int32_t(position - 1);
    return offsets;
}

int dvrUpdate_TXTDT_MG_ADR(DVR_IFO_HANDLE* handle)
{
    auto* t = dvrIfoPtr<TXTDT_MG>(handle->pTXTDT_MG);
    if (t == nullptr)
        return 0;
    auto* srp = dvrIfoPtr<IT_TXT_SRP>(t->pIT_TXT_SRP);
    // Without a pointer array the table is laid out as its head alone.
    const int count = srp != nullptr ? t->i16IT_TXT_SRP_Ns : 0;
    uint32_t size = 0;
    // Only the starts are bound to 16 bits; the last text may end beyond them, so the end has no
    // limit of its own.
    if (!lay_items(srp, count, DVR_TXTDT_MG_HEAD_SIZE + 4u * count, &IT_TXT_SRP::i16IT_TXT_SA,
                   &IT_TXT_SRP::i16IT_TXT_SZ, UINT32_MAX, &size)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->i32TXTDT_MG_EA = int32_t(size - 1);
    return 1;
}

int dvrUpdate_MNFIT_ADR(DVR_IFO_HANDLE* handle)
{
    auto* t = dvrIfoPtr<MNFIT>(handle->pMNFIT);
    if (t == nullptr)
        return 0;
    auto* srp = dvrIfoPtr<MNFI_SRP>(t->pMNFI_SRP);
    const int count = srp != nullptr ? t->i16MNFI_SRP_Ns : 0;
    uint32_t size = 0;
    // The reader takes the last item's size from the low 16 bits of the
    // end address, so the whole table ends within them.
    if (!lay_items(srp, count, DVR_MNFIT_HEAD_SIZE + 2u * count, &MNFI_SRP::offset, &MNFI_SRP::size,
                   uint32_t(UINT16_MAX) + 1, &size)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // At the limit of 65536 bytes the end address is 65535, and the reader's low 16 bits plus 1
    // give 65536 again.
    t->i32MNFIT_EA = int32_t(size - 1);
    return 1;
}

// Chains the tables into one file. It reads the end addresses that the other updaters store, so it
// must run after them; the original PGCI has no end address of its own, so its size is passed in.
int dvrUpdate_VMGI_MAT_ADR(DVR_IFO_HANDLE* handle, uint32_t orgPgciSize)
{
    auto* mat = dvrIfoPtr<VMGI_MAT>(handle->pVMGI_MAT);
    const auto* srpt = dvrIfoPtr<PL_SRPT>(handle->pPL_SRPT);
    const auto* movie = dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
    const auto* still = dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT);
    if (mat == nullptr || srpt == nullptr || movie == nullptr || still == nullptr)
        return 0;
    mat->i32VMGI_EA = int32_t(DVR_PL_SRPT_SA) + srpt->PL_SRPTI.i32PL_SRPT_EA;
    // Each table starts one byte behind the last. If VMGI ends at 999, M_AVFIT starts at 1000;
    // with an end address of 199 in it, S_AVFIT starts at 1000 + 199 + 1 = 1200.
    mat->i32M_AVFIT_SA = mat->i32VMGI_EA + 1;
    mat->i32S_AVFIT_SA = mat->i32M_AVFIT_SA + movie->M_AVFITI.i32M_AVFIT_EA + 1;
    mat->i32ORG_PGCI_SA = mat->i32S_AVFIT_SA + still->S_AVFITI.i32S_AVFIT_EA + 1;
    int32_t next = mat->i32ORG_PGCI_SA + int32_t(orgPgciSize);
    const auto* ud = dvrIfoPtr<UD_PGCIT>(handle->pUD_PGCIT);
    const auto* txt = dvrIfoPtr<TXTDT_MG>(handle->pTXTDT_MG);
    const auto* mnf = dvrIfoPtr<MNFIT>(handle->pMNFIT);
    // The order of this list is the order of the optional tables in the image, and
    // dvrIfoBuildImage writes them at the starts set here.
    const struct {
        int32_t* start;
        bool present;
        int32_t end;
    } optional[] = {
        {&mat->i32UD_PGCIT_SA, ud != nullptr, ud != nullptr ? ud->UD_PGCITI.i32UD_PGCIT_EA : 0},
        {&mat->i32TXTDT_MG_SA, txt != nullptr, txt != nullptr ? txt->i32TXTDT_MG_EA : 0},
        {&mat->i32MNFIT_SA, mnf != nullptr, mnf != nullptr ? mnf->i32MNFIT_EA : 0},
    };
    for (const auto& t : optional) {
        // An absent table keeps start 0 and takes no space. No real table can start there, as
        // VMGI_MAT does.
        int32_t start = 0;
        if (t.present) {
            start = next;
            next += t.end + 1;
        }
        // memcpy stores the number without requiring the field to be aligned.
        memcpy(t.start, &start, sizeof start);
    }
    // The address of the image's last byte, from which dvrIfoBuildImage derives the image size.
    mat->i32RTR_VMG_EA = next - 1;
    return 1;
}

uint32_t dvrIfoSize_PGCI(DVR_IFO_HANDLE* handle, uint8_t pgc)
{
    const PGCI* r = PgcRecord(handle, pgc);
    // A chain that does not exist takes no space.
    if (r == nullptr)
        return 0;
    uint32_t size = pgci_head_size(r, pgc);
    if (const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP))
        for (int j = 0; j < r->i16CI_SRP_Ns; ++j)
            size += cell_size(srp[j]);
    return size;
}

// Returns where each cell starts, counted from the start of its PGCI, in a heap array that the
// caller frees. It adds the same head and cell sizes as dvrIfoSize_PGCI, so the end of the last
// cell is that function's result.
uint32_t* dvrCreate_PGCI_CI_SRP(DVR_IFO_HANDLE* handle, uint8_t pgc)
{
    const PGCI* r = PgcRecord(handle, pgc);
    auto* offsets = r != nullptr ? static_cast<uint32_t*>(dvrIfoAlloc(4u * r->i16CI_SRP_Ns)) : nullptr;
    if (offsets == nullptr)
        return nullptr;
    uint32_t position = pgci_head_size(r, pgc);
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j) {
        offsets[j] = position;
        position += cell_size(srp[j]);
    }
    return offsets;
}

// ---- table writers -------------------------------------------------------------------

int dvrIfoWrite_VMGI_MAT(DVR_IFO_HANDLE* handle, uint8_t* out)
{
    const auto* mat = dvrIfoPtr<VMGI_MAT>(handle->pVMGI_MAT);
    if (mat == nullptr)
        return 0;
    // Each marker's program number narrows back to its low byte.
    const auto* m = reinterpret_cast<const uint8_t*>(mat);
    // In memory a marker's program number has two bytes, on disc one. Byte 0x45 is the first
    // marker's low byte and is kept, while 0x46 is left out, so what follows sits one byte earlier
    // on disc.
    memcpy(out, m, 0x46);
    memcpy(out + 0x46, m + 0x47, 0x54 - 0x46);
    out[0x54] = m[0x55];
    // The second marker loses byte 0x56 in the same way. From here on the disc is two bytes behind
    // the record: 0x57 goes to 0x55.
    memcpy(out + 0x55, m + 0x57, DVR_VMGI_MAT_DISC_SIZE - 0x55);
    // These are disc offsets, valid only after both bytes have been dropped.
    for (size_t at : {0x00C, 0x01C, 0x100, 0x104, 0x130, 0x134, 0x160, 0x164})
        Swap32(out + at);
    Swap64(out + 0x10C);
    // Done on the copied bytes, with the record passed alongside because choosing the conversion
    // takes host-order numbers.
    write_marker(handle, out + 0x44, mat->RSM_MRKI);
    write_marker(handle, out + 0x53, mat->DISC_REP_PICI);
    return 1;
}

int dvrIfoWrite_PL_SRPT(DVR_IFO_HANDLE* handle, uint8_t* out)
{
    const auto* t = dvrIfoPtr<PL_SRPT>(handle->pPL_SRPT);
    if (t == nullptr)
        return 0;
    memcpy(out, &t->PL_SRPTI, sizeof(DVR_PL_SRPTI));
    Swap32(out + offsetof(DVR_PL_SRPTI, i32PL_SRPT_EA));
    const auto* srp = dvrIfoPtr<PL_SRP>(t->pPL_SRP);
    for (int i = 0; srp != nullptr && i < t->PL_SRPTI.byPL_SRP_Ns; ++i) {
        uint8_t* e = out + sizeof(DVR_PL_SRPTI) + sizeof(PL_SRP) * i;
        memcpy(e, &srp[i], sizeof(PL_SRP));
        Swap16(e + offsetof(PL_SRP, i16IT_TXT_SRPN));
        // A playlist names its own chain, so the picture's cell is looked up there and not in the
        // original PGC.
        write_rep_picture(handle, srp[i].byPGCN, srp[i].i16REP_CN, e + offsetof(PL_SRP, i16REP_CN),
                          e + offsetof(PL_SRP, REP_PTM));
    }
    return 1;
}

// Needs the end address and offsets that dvrUpdate_M_AVFIT_ADR computed for the records as they
// are now; a change in between would put VOBs at the wrong places.
int dvrIfoWrite_M_AVFIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* vobOffsets)
{
    const auto* t = dvrIfoPtr<M_AVFIT>(handle->pM_AVFIT);
    if (t == nullptr)
        return 0;
    memcpy(out, &t->M_AVFITI, sizeof(DVR_M_AVFITI));
    Swap32(out + offsetof(DVR_M_AVFITI, i32M_AVFIT_EA));
    uint8_t* p = out + sizeof(DVR_M_AVFITI);
    const auto* sti = dvrIfoPtr<M_VOB_STI>(t->pM_VOB_STI);
    for (int i = 0; sti != nullptr && i < t->M_AVFITI.byM_VOB_STI_Ns; ++i, p += sizeof(M_VOB_STI)) {
        memcpy(p, &sti[i], sizeof(M_VOB_STI));
        Swap16(p);
        Swap16(p + offsetof(M_VOB_STI, A_ATR0));
        Swap16(p + offsetof(M_VOB_STI, A_ATR1));
    }
    if (t->M_AVFITI.byM_AVFI_Ns == 0)
        return 1;
    PutBE16(p, t->i16M_VOBI_SRP_Ns);
    write_offsets(p + 2, vobOffsets, t->i16M_VOBI_SRP_Ns);
    const auto* vobi = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    // Each VOB goes to its own offset, so the position write_vob returns is not needed here.
    for (int i = 0; vobi != nullptr && i < t->i16M_VOBI_SRP_Ns; ++i)
        write_vob(out + vobOffsets[i], vobi[i]);
    return 1;
}

// Writes the still table in one running pass: groups and entries follow each other at p, while the
// offset arrays are only stored in the pointer lists. Both must describe the same records, so the
// updater has to run first.
int dvrIfoWrite_S_AVFIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* vogOffsets, const uint32_t* aagOffsets)
{
    const auto* t = dvrIfoPtr<S_AVFIT>(handle->pS_AVFIT);
    if (t == nullptr)
        return 0;
    memcpy(out, &t->S_AVFITI, sizeof(DVR_S_AVFITI));
    Swap32(out + offsetof(DVR_S_AVFITI, i32S_AVFIT_EA));
    uint8_t* p = out + sizeof(DVR_S_AVFITI);
    const auto* sti = dvrIfoPtr<S_VOB_STI>(t->pS_VOB_STI);
    for (int i = 0; sti != nullptr && i < t->S_AVFITI.byS_VOB_STI_Ns; ++i, p += sizeof(S_VOB_STI)) {
        memcpy(p, &sti[i], sizeof(S_VOB_STI));
        Swap16(p);
        Swap16(p + 2);
    }
    if (t->S_AVFITI.byS_AVFI_Ns != 0) {
        PutBE16(p, t->i16S_VOGI_SRP_Ns);
        write_offsets(p + 2, vogOffsets, t->i16S_VOGI_SRP_Ns);
        p += 2 + 4 * t->i16S_VOGI_SRP_Ns;
        const auto* vogi = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
        for (int i = 0; vogi != nullptr && i < t->i16S_VOGI_SRP_Ns; ++i) {
            const S_VOGI& g = vogi[i];
            memcpy(p, &g, DVR_S_VOGI_DISC_SIZE);
            Swap32(p + offsetof(S_VOGI, i32S_VOG_SA));
            Swap16(p + offsetof(S_VOGI, value_16));
            p += DVR_S_VOGI_DISC_SIZE;
            const auto* ent = dvrIfoPtr<S_VOB_ENT>(g.pS_VOB_ENT);
            for (int k = 0; ent != nullptr && k < g.byS_VOB_ENT_Ns; ++k) {
                // The length comes from the entry's type and not from its data, so an entry
                // without data still fills its place with zeroes.
                const uint32_t n = entry_length(ent[k]);
                if (const auto* data = dvrIfoPtr<uint8_t>(ent[k].pS_VOB_ENT_DATA))
                    memcpy(p, data, n);
                else
                    memset(p, 0, n);
                ConvertStillEntry(p, n);
                p += n;
            }
        }
    }
    if (t->S_AVFITI.byS_AAFI_Ns != 0) {
        const auto* aa_sti = dvrIfoPtr<S_AA_STI>(t->pS_AA_STI);
        // The entries are written even when their array is missing, as zeroes, because the updater
        // counted them in the offsets of the audio groups.
        for (int i = 0; i < t->S_AVFITI.byS_AA_STI_Ns; ++i, p += sizeof(S_AA_STI))
            PutBE16(p, aa_sti != nullptr ? aa_sti[i].value : 0);
        PutBE16(p, t->i16S_AAGI_SRP_Ns);
        write_offsets(p + 2, aagOffsets, t->i16S_AAGI_SRP_Ns);
        p += 2 + 4 * t->i16S_AAGI_SRP_Ns;
        const auto* aagi = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
        for (int i = 0; aagi != nullptr && i < t->i16S_AAGI_SRP_Ns; ++i) {
            memcpy(p, &aagi[i], DVR_S_AAGI_DISC_SIZE);
            Swap32(p + offsetof(S_AAGI, value_2));
            p += DVR_S_AAGI_DISC_SIZE;
            const auto* ent = dvrIfoPtr<S_AA_ENT>(aagi[i].pS_AA_ENT);
            for (int k = 0; ent != nullptr && k < aagi[i].byS_AA_ENT_Ns; ++k, p += sizeof(S_AA_ENT)) {
                memcpy(p, &ent[k], sizeof(S_AA_ENT));
                // An audio entry is 5 packed bytes: one single byte, then 16-bit numbers at 1 and
                // 3.
                Swap16(p + 1);
                Swap16(p + 3);
            }
        }
    }
    return 1;
}

// Writes the counts, the programs, the list of cell offsets and then each cell at its offset. It
// computes those offsets itself, so `out` must have the room dvrIfoSize_PGCI reports.
int dvrIfoWrite_PGCI(DVR_IFO_HANDLE* handle, uint8_t* out, uint8_t pgc)
{
    const PGCI* r = PgcRecord(handle, pgc);
    uint32_t* cells = r != nullptr ? dvrCreate_PGCI_CI_SRP(handle, pgc) : nullptr;
    if (cells == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    const int programs = programs_of(r, pgc);
    PutBE16(out, uint16_t(programs));
    PutBE16(out + 2, r->i16CI_SRP_Ns);
    uint8_t* p = out + 4;
    const auto* pgi = dvrIfoPtr<PGI>(r->pPGI);
    for (int i = 0; pgi != nullptr && i < programs; ++i, p += sizeof(PGI)) {
        memcpy(p, &pgi[i], sizeof(PGI));
        Swap16(p + offsetof(PGI, i16C_Ns));
        Swap16(p + offsetof(PGI, i16IT_TXT_SRPN));
        // Only the original PGC has programs, so `pgc` is 0 whenever this loop runs and the
        // picture is looked up among the original's cells.
        write_rep_picture(handle, pgc, pgi[i].i16REP_CN, p + offsetof(PGI, i16REP_CN), p + offsetof(PGI, REP_PTM));
    }
    write_offsets(p, cells, r->i16CI_SRP_Ns);
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j)
        write_cell(out + cells[j], srp[j]);
    // The offsets were needed only for this call.
    dvrIfoFree(cells);
    return 1;
}

int dvrIfoWrite_UD_PGCIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* pgcOffsets)
{
    const auto* t = dvrIfoPtr<UD_PGCIT>(handle->pUD_PGCIT);
    if (t == nullptr)
        return 0;
    memcpy(out, &t->UD_PGCITI, sizeof(DVR_UD_PGCITI));
    Swap32(out + offsetof(DVR_UD_PGCITI, i32UD_PGCIT_EA));
    const int count = t->UD_PGCITI.byUD_PGCI_SRP_Ns;
    write_offsets(out + sizeof(DVR_UD_PGCITI), pgcOffsets, count);
    uint8_t* p = out + sizeof(DVR_UD_PGCITI) + 4 * count;
    for (int n = 1; n <= count; ++n) {
        if (!dvrIfoWrite_PGCI(handle, p, uint8_t(n))) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // The distance between two starts is the size of the chain just written: starts 14 and 114
        // move p by 100. The last chain has no following start to read.
        if (n < count)
            p += pgcOffsets[n] - pgcOffsets[n - 1];
    }
    return 1;
}

int dvrIfoWrite_TXTDT_MG(DVR_IFO_HANDLE* handle, uint8_t* out)
{
    const auto* t = dvrIfoPtr<TXTDT_MG>(handle->pTXTDT_MG);
    if (t == nullptr)
        return 0;
    memcpy(out, t, DVR_TXTDT_MG_HEAD_SIZE);
    Swap16(out + offsetof(TXTDT_MG, i16IT_TXT_SRP_Ns));
    Swap32(out + offsetof(TXTDT_MG, i32TXTDT_MG_EA));
    const auto* srp = dvrIfoPtr<IT_TXT_SRP>(t->pIT_TXT_SRP);
    const auto* texts = dvrIfoPtr<uint32_t>(t->pIT_TXT);
    // Without pointers the table is its head alone, which is also how dvrUpdate_TXTDT_MG_ADR
    // measures it.
    if (srp == nullptr)
        return 1;
    const int count = t->i16IT_TXT_SRP_Ns;
    uint8_t* p = out + DVR_TXTDT_MG_HEAD_SIZE;
    for (int i = 0; i < count; ++i, p += sizeof(IT_TXT_SRP)) {
        PutBE16(p, srp[i].i16IT_TXT_SA);
        PutBE16(p + 2, srp[i].i16IT_TXT_SZ);
    }
    for (int i = 0; i < count; ++i) {
        const auto* text = texts != nullptr ? dvrIfoPtr<uint8_t>(texts[i]) : nullptr;
        // A missing text still fills its length with zeroes; otherwise the texts behind it would
        // no longer lie at the starts given out by lay_items.
        if (text != nullptr)
            memcpy(p, text, srp[i].i16IT_TXT_SZ);
        else
            memset(p, 0, srp[i].i16IT_TXT_SZ);
        p += srp[i].i16IT_TXT_SZ;
    }
    return 1;
}

// Writes the head, the offsets alone and then the items back to back. The sizes stay in memory, as
// the reader regains them from neighbouring offsets.
int dvrIfoWrite_MNFIT(DVR_IFO_HANDLE* handle, uint8_t* out)
{
    const auto* t = dvrIfoPtr<MNFIT>(handle->pMNFIT);
    if (t == nullptr)
        return 0;
    memcpy(out, t, DVR_MNFIT_HEAD_SIZE);
    Swap16(out + offsetof(MNFIT, i16MNFI_SRP_Ns));
    Swap32(out + offsetof(MNFIT, i32MNFIT_EA));
    const auto* srp = dvrIfoPtr<MNFI_SRP>(t->pMNFI_SRP);
    const auto* items = dvrIfoPtr<MNFI>(t->pMNFI);
    if (srp == nullptr)
        return 1;
    const int count = t->i16MNFI_SRP_Ns;
    uint8_t* p = out + DVR_MNFIT_HEAD_SIZE;
    for (int i = 0; i < count; ++i, p += 2)
        PutBE16(p, srp[i].offset);
    for (int i = 0; i < count; ++i) {
        // An item is its header and its body; one too short for its header
        // keeps what fits.
        const uint32_t size = srp[i].size;
        const uint32_t header = size < DVR_MNFI_HEADER_SIZE ? size : DVR_MNFI_HEADER_SIZE;
        // Zeroed first, so an item without a record or without a body still takes its full size.
        memset(p, 0, size);
        if (items != nullptr) {
            memcpy(p, items[i].header, header);
            if (const auto* body = dvrIfoPtr<uint8_t>(items[i].pBody))
                memcpy(p + header, body, size - header);
        }
        p += size;
    }
    return 1;
}

// ---- the whole file ------------------------------------------------------------------

namespace {

// Upper bound of a PGCI's disc size: a cell with its entry points is at most
// 18 bytes and 135 per point.
uint64_t pgci_bound(const PGCI* r)
{
    if (r == nullptr)
        return 0;
    // Programs are counted for user-defined chains too, though they are not written there; a bound
    // may be too high but not too low.
    uint64_t n = 4 + 142ull * r->i16PG_Ns + 4ull * r->i16CI_SRP_Ns;
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j) {
        uint16_t points = 0;
        if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
            if (const auto* ci = dvrIfoPtr<S_CI>(srp[j].pCI))
                points = ci->i16C_EPI_Ns;
        } else if (const auto* ci = dvrIfoPtr<M_CI>(srp[j].pCI)) {
            points = ci->i16C_EPI_Ns;
        }
        // A cell with 3 points counts 18 + 405 = 423 bytes. With 65535 points it is already over
        // 8.8 million, so many such cells would overflow a 32-bit sum.
        n += 18 + 135ull * points;
    }
    return n;
}

// Upper bound of the image the records describe, in 64 bits.
uint64_t image_bound(const DVR_IFO_HANDLE* h)
{
    // Room for the first table; the other tables add their largest possible sizes.
    uint64_t n = 512;
    if (const auto* t = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT))
        n += 8 + 146ull * t->PL_SRPTI.byPL_SRP_Ns;
    if (const auto* t = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT)) {
        n += 8 + 60ull * t->M_AVFITI.byM_VOB_STI_Ns + 2 + 4ull * t->i16M_VOBI_SRP_Ns;
        const auto* v = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
        for (int i = 0; v != nullptr && i < t->i16M_VOBI_SRP_Ns; ++i)
            n += 61 + 7ull * v[i].i16TM_ENT_Ns + 3ull * v[i].i16VOBU_ENT_Ns;
    }
    if (const auto* t = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT)) {
        n += 8 + 54ull * t->S_AVFITI.byS_VOB_STI_Ns + 2 + 4ull * t->i16S_VOGI_SRP_Ns;
        // Counted whether or not the table says it has audio information, which can only raise the
        // bound.
        n += 2ull * t->S_AVFITI.byS_AA_STI_Ns + 2 + 4ull * t->i16S_AAGI_SRP_Ns;
        const auto* g = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
        for (int i = 0; g != nullptr && i < t->i16S_VOGI_SRP_Ns; ++i)
            n += 18 + 9ull * g[i].byS_VOB_ENT_Ns;
        const auto* a = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
        for (int i = 0; a != nullptr && i < t->i16S_AAGI_SRP_Ns; ++i)
            n += 6 + 5ull * a[i].byS_AA_ENT_Ns;
    }
    n += pgci_bound(dvrIfoPtr<PGCI>(h->pORG_PGCI));
    if (const auto* t = dvrIfoPtr<UD_PGCIT>(h->pUD_PGCIT)) {
        n += 6 + 4ull * t->UD_PGCITI.byUD_PGCI_SRP_Ns;
        const auto* p = dvrIfoPtr<PGCI>(t->pUD_PGCI);
        for (int i = 0; p != nullptr && i < t->UD_PGCITI.byUD_PGCI_SRP_Ns; ++i)
            n += pgci_bound(&p[i]);
    }
    if (const auto* t = dvrIfoPtr<TXTDT_MG>(h->pTXTDT_MG)) {
        n += 8 + 4ull * t->i16IT_TXT_SRP_Ns;
        const auto* srp = dvrIfoPtr<IT_TXT_SRP>(t->pIT_TXT_SRP);
        for (int i = 0; srp != nullptr && i < t->i16IT_TXT_SRP_Ns; ++i)
            n += srp[i].i16IT_TXT_SZ;
    }
    if (const auto* t = dvrIfoPtr<MNFIT>(h->pMNFIT)) {
        n += 38 + 2ull * t->i16MNFI_SRP_Ns;
        const auto* srp = dvrIfoPtr<MNFI_SRP>(t->pMNFI_SRP);
        for (int i = 0; srp != nullptr && i < t->i16MNFI_SRP_Ns; ++i)
            n += srp[i].size;
    }
    return n;
}

// Where a table starts in the image: its start address, or null when it
// does not lie inside.
uint8_t* table_at(std::vector<uint8_t>& image, int32_t start)
{
    // Start 0 is how dvrUpdate_VMGI_MAT_ADR marks an absent table, so it gives null as well. The
    // sign is tested before the cast, which would make a negative start huge.
    return start > 0 && size_t(start) < image.size() ? image.data() + start : nullptr;
}

}  // namespace

// Builds the whole file in memory: check the tables, settle all addresses, then write each table
// at its start. Returns 1 with the finished image, or 0 with an empty one. The address fields in
// the handle's own records are updated on the way, so the handle is not left as it was.
int dvrIfoBuildImage(DVR_IFO_HANDLE* h, std::vector<uint8_t>& image)
{
    image.clear();
    if (h == nullptr)
        return 0;
    const auto* movie = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT);
    const auto* still = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT);
    // Five tables are required; the user-defined chains, texts and manufacturer items may be
    // absent. The bound is tested before any address is computed, because the updaters add in 32
    // bits.
    if (h->pVMGI_MAT == 0 || h->pPL_SRPT == 0 || movie == nullptr || still == nullptr || h->pORG_PGCI == 0 ||
        image_bound(h) > DVR_IFO_IMAGE_MAX)
        return 0;

    // Addresses first: each table's end, then the start addresses of all.
    // One offset per VOB, still group and additional-audio group (never an
    // empty array, so that the writers get an address).
    std::vector<uint32_t> vobs(size_t(movie->i16M_VOBI_SRP_Ns) + 1);
    std::vector<uint32_t> vogs(size_t(still->i16S_VOGI_SRP_Ns) + 1);
    std::vector<uint32_t> aags(size_t(still->i16S_AAGI_SRP_Ns) + 1);
    // Item offsets that do not fit their 16 bits would be read back as
    // other items: such an image is not made, and no address changes.
    if ((h->pTXTDT_MG != 0 && !dvrUpdate_TXTDT_MG_ADR(h)) || (h->pMNFIT != 0 && !dvrUpdate_MNFIT_ADR(h)))
        return 0;
    // These may run in any order among themselves, but all must precede dvrUpdate_VMGI_MAT_ADR,
    // which adds up their end addresses.
    dvrUpdate_PL_SRPT_ADR(h);
    dvrUpdate_M_AVFIT_ADR(h, vobs.data());
    dvrUpdate_S_AVFIT_ADR(h, vogs.data(), aags.data());
    uint32_t* pgcs = nullptr;
    if (h->pUD_PGCIT != 0 && (pgcs = dvrUpdate_UD_PGCIT_ADR(h)) == nullptr)
        return 0;
    // Chain 0 is the original PGC.
    dvrUpdate_VMGI_MAT_ADR(h, dvrIfoSize_PGCI(h, 0));

    const auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    // The end address names the last byte, hence the + 1. The zero fill gives a defined value to
    // bytes that no writer touches.
    image.assign(size_t(uint32_t(mat->i32RTR_VMG_EA)) + 1, 0);
    uint8_t* at = nullptr;
    // The chain stops at the first table that fails, and each start is tested to lie inside the
    // image before its writer gets it.
    bool ok = image.size() > DVR_PL_SRPT_SA && dvrIfoWrite_VMGI_MAT(h, image.data()) == 1 &&
              dvrIfoWrite_PL_SRPT(h, image.data() + DVR_PL_SRPT_SA) == 1 &&
              (at = table_at(image, mat->i32M_AVFIT_SA)) != nullptr && dvrIfoWrite_M_AVFIT(h, at, vobs.data()) == 1 &&
              (at = table_at(image, mat->i32S_AVFIT_SA)) != nullptr &&
              dvrIfoWrite_S_AVFIT(h, at, vogs.data(), aags.data()) == 1 &&
              (at = table_at(image, mat->i32ORG_PGCI_SA)) != nullptr && dvrIfoWrite_PGCI(h, at, 0) == 1;
    // `pgcs` is set exactly when the handle has user-defined chains, so it doubles as the test for
    // their table.
    if (ok && pgcs != nullptr)
        ok = (at = table_at(image, mat->i32UD_PGCIT_SA)) != nullptr && dvrIfoWrite_UD_PGCIT(h, at, pgcs) == 1;
    if (ok && h->pTXTDT_MG != 0)
        ok = (at = table_at(image, mat->i32TXTDT_MG_SA)) != nullptr && dvrIfoWrite_TXTDT_MG(h, at) == 1;
    if (ok && h->pMNFIT != 0)
        ok = (at = table_at(image, mat->i32MNFIT_SA)) != nullptr && dvrIfoWrite_MNFIT(h, at) == 1;
    dvrIfoFree(pgcs);
    // A partly written image is emptied, so the caller cannot mistake it for a complete file.
    if (!ok)
        image.clear();
    return ok ? 1 : 0;
}
