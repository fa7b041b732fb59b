// Readers of the program chains: the original PGC, the user-defined PGC
// table, their programs, cells and entry points.
#include <cstring>

#include "dvdfile/dvr_ifo_access.h"
#include "dvdfile/dvr_ifo_internal.h"
#include "dvdfile/dvr_ifo_util.h"

namespace dvr_ifo {

// Turns the big-endian program chain bytes of a management file into heap records in host order,
// joined by 32-bit addresses. Two entry readers, one for the original chain and one for the
// user-defined table, hang their record on the handle and pass the chain's bytes to
// dvrIfoRead_PGCI. That reader takes the counts, programs and cell pointers, then gives the bytes
// behind each cell's fixed part to the entry point readers. A block must be linked to its parent
// before the next level is read, because the deeper readers find their parent through the handle
// again. A failing step returns 0 and leaves the blocks linked so far on the handle.
PGCI* PgcRecord(const DVR_IFO_HANDLE* handle, uint8_t pgc)
{
    if (pgc == 0)
        return dvrIfoPtr<PGCI>(handle->pORG_PGCI);
    const auto* ud = dvrIfoPtr<UD_PGCIT>(handle->pUD_PGCIT);
    // User-defined chains are numbered from 1: with a count of 3, pgc 3 is array[2] and pgc 4
    // gives null.
    if (ud == nullptr || pgc > ud->UD_PGCITI.byUD_PGCI_SRP_Ns)
        return nullptr;
    PGCI* array = dvrIfoPtr<PGCI>(ud->pUD_PGCI);
    return array != nullptr ? &array[pgc - 1] : nullptr;
}

}  // namespace dvr_ifo

using namespace dvr_ifo;

namespace {

uint32_t be32_at(const uint8_t* p)
{
    // Copied rather than dereferenced because p may have any alignment. The unconditional swap
    // expects a little-endian host: bytes 00 00 01 2C become 300.
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

uint8_t cell_type(const CI_SRP& srp)
{
    // The cell type is the top three bits of the second byte, so 0x3F and 0x20 are both type 1.
    return srp.C_TY[1] >> 5;
}

// The body of cell (1-based) of pgc when it is of `type`, else null.
void* cell_body(DVR_IFO_HANDLE* handle, uint8_t pgc, uint16_t cell, uint8_t type)
{
    // Must come first: the lines below neither test the chain for null nor bound the cell number,
    // so they rely on this call having resolved the same pair.
    if (dvrGetCellType(handle, pgc, cell) != type)
        return nullptr;
    const CI_SRP* srp = dvrIfoPtr<CI_SRP>(PgcRecord(handle, pgc)->pCI_SRP);
    return dvrIfoPtr<void>(srp[cell - 1].pCI);
}

// Reads `count` entry points of `disc_size` fixed bytes (plus a text for type
// 01) into `entries` of `mem_size` bytes whose text address lies at
// `disc_size`; `convert` turns one fixed part into host order.
template <typename Convert>
bool read_entry_points(uint8_t* entries, int count, size_t mem_size, size_t disc_size, const uint8_t* p,
                       size_t size, Convert convert)
{
    // Entries vary in length on disc, so the source position is a running sum while the
    // destination advances by the fixed mem_size.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (!Fits(size, at, disc_size))
            return false;
        uint8_t* e = entries + i * mem_size;
        memcpy(e, p + at, disc_size);
        convert(e);
        at += disc_size;
        // The top two bits of the first byte decide whether a text follows: 0x45 masks to 0x40 and
        // has one, 0x85 masks to 0x80 and has none.
        if ((e[0] & 0xC0) == 0x40) {
            auto* text = static_cast<uint8_t*>(Fits(size, at, DVR_PRM_TXT_SIZE) ? dvrIfoAlloc(DVR_PRM_TXT_SIZE)
                                                                                 : nullptr);
            // Null stands for both a text that runs past the input and a failed allocation.
            if (text == nullptr)
                return false;
            memcpy(text, p + at, DVR_PRM_TXT_SIZE);
            const uint32_t addr = dvrIfoAddr(text);
            memcpy(e + disc_size, &addr, 4);
            at += DVR_PRM_TXT_SIZE;
        }
    }
    return true;
}

}  // namespace

int dvrIfoRead_ORG_PGCI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    auto* r = static_cast<PGCI*>(dvrIfoAlloc(sizeof(PGCI)));
    if (r == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Linked before the call because dvrIfoRead_PGCI looks up chain 0 through this field.
    handle->pORG_PGCI = dvrIfoAddr(r);
    return dvrIfoRead_PGCI(handle, 0, p, size);
}

int dvrIfoRead_UD_PGCIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size)
{
    // The length is tested first, so a table too short for its header allocates nothing and ends
    // in the same null branch.
    auto* t = static_cast<UD_PGCIT*>(Fits(size, 0, sizeof(DVR_UD_PGCITI)) ? dvrIfoAlloc(sizeof(UD_PGCIT))
                                                                          : nullptr);
    if (t == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    handle->pUD_PGCIT = dvrIfoAddr(t);
    memcpy(&t->UD_PGCITI, p, sizeof(DVR_UD_PGCITI));
    Swap32(&t->UD_PGCITI.i32UD_PGCIT_EA);
    ZeroCheck(__LINE__, "pUD_PGCIT->UD_PGCITI.zero", &t->UD_PGCITI.zero, 1);
    const int count = t->UD_PGCITI.byUD_PGCI_SRP_Ns;
    // An optical disc gets exactly the chains it holds; other disc types get the full fixed
    // capacity, and a larger count is refused below.
    const int capacity = handle->byDiscType == DVR_DISC_OPTICAL ? count : DVR_UD_PGCI_CAPACITY;
    auto* array = static_cast<PGCI*>(count <= capacity && Fits(size, sizeof(DVR_UD_PGCITI), size_t(count) * 4)
                                         ? dvrIfoAlloc(size_t(capacity) * sizeof(PGCI))
                                         : nullptr);
    if (array == nullptr) {
        // Keeps the linked table consistent: without an array it must not announce chains.
        t->UD_PGCITI.byUD_PGCI_SRP_Ns = 0;
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    t->pUD_PGCI = dvrIfoAddr(array);
    for (int i = 0; i < count; ++i) {
        const uint32_t srp = be32_at(p + sizeof(DVR_UD_PGCITI) + 4 * i);
        // Pointers count from the start of this table. Testing srp against size first keeps size -
        // srp from wrapping. Entry i is read as chain i + 1 because 0 means the original chain.
        if (srp >= size || !dvrIfoRead_PGCI(handle, static_cast<uint8_t>(i + 1), p + srp, size - srp)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

int dvrIfoRead_PGCI(DVR_IFO_HANDLE* handle, uint8_t pgc, const uint8_t* p, size_t size)
{
    PGCI* r = PgcRecord(handle, pgc);
    if (r == nullptr || !Fits(size, 0, 4)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    const bool optical = handle->byDiscType == DVR_DISC_OPTICAL;
    const int programs = p[0] << 8 | p[1];
    const int cells = p[2] << 8 | p[3];
    const int pg_capacity = optical ? programs : DVR_PGI_CAPACITY;
    // The fixed cell capacity applies only to the original chain off optical discs; a user-defined
    // chain gets exactly its own cells.
    const int cell_capacity = pgc != 0 || optical ? cells : DVR_ORG_CI_SRP_CAPACITY;
    // A user-defined PGC has no programs; its cell pointers follow the counts.
    const size_t pgi_bytes = size_t(programs) * sizeof(PGI);
    // Checks the whole fixed part before anything is allocated. With 2 programs and 3 cells, the
    // pointers start at 4 + 2 * sizeof(PGI) and need 12 bytes.
    if ((pgc != 0 && programs != 0) || programs > pg_capacity || cells > cell_capacity ||
        !Fits(size, 4, pgi_bytes) || !Fits(size, 4 + pgi_bytes, size_t(cells) * 4)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    PGI* pgi = nullptr;
    if (pgc == 0) {
        pgi = static_cast<PGI*>(dvrIfoAlloc(size_t(pg_capacity) * sizeof(PGI)));
        if (pgi == nullptr) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        // Covers the full capacity and precedes the copy, so spare records behind the last program
        // are prepared too while the real ones are overwritten.
        NoRepPicture(pgi, pg_capacity);
        memcpy(pgi, p + 4, pgi_bytes);
        for (int i = 0; i < programs; ++i) {
            Swap16(&pgi[i].i16C_Ns);
            Swap16(&pgi[i].i16IT_TXT_SRPN);
            Swap16(&pgi[i].i16REP_CN);
            ZeroCheck(__LINE__, "pPGCI->pPGI[i].zero", &pgi[i].zero, 1);
        }
        r->pPGI = dvrIfoAddr(pgi);
        r->i16PG_Ns = static_cast<uint16_t>(programs);
    }
    auto* srp = static_cast<CI_SRP*>(dvrIfoAlloc(size_t(cell_capacity) * sizeof(CI_SRP)));
    if (srp == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // The cell array and its count are set before the loop, since the entry point readers reach
    // their cell through them.
    r->pCI_SRP = dvrIfoAddr(srp);
    r->i16CI_SRP_Ns = static_cast<uint16_t>(cells);
    const uint8_t* pointers = p + 4 + pgi_bytes;
    for (int j = 0; j < cells; ++j) {
        const uint32_t at = be32_at(pointers + 4 * j);
        // A cell pointer counts from the start of this chain, and at least the two type bytes must
        // lie there.
        if (!Fits(size, at, 2)) {
            ReportFailure(__LINE__, __func__);
            return 0;
        }
        const uint8_t* cell = p + at;
        const size_t left = size - at;
        memcpy(srp[j].C_TY, cell, 2);
        const uint16_t number = static_cast<uint16_t>(j + 1);
        const uint8_t type = cell_type(srp[j]);
        if (type == DVR_CELL_MOVIE) {
            auto* ci = static_cast<M_CI*>(Fits(left, 0, DVR_M_CI_DISC_SIZE) ? dvrIfoAlloc(sizeof(M_CI)) : nullptr);
            if (ci == nullptr) {
                ReportFailure(__LINE__, __func__);
                return 0;
            }
            // Only the disc part is copied; the address of the entry points exists in memory alone
            // and is filled in by the reader called below.
            memcpy(ci, cell, DVR_M_CI_DISC_SIZE);
            Swap16(&ci->i16M_VOBI_SRPN);
            // Needs host order before the call below, which takes its entry count from this field.
            Swap16(&ci->i16C_EPI_Ns);
            dvrIfoConvertPTM(reinterpret_cast<uint8_t*>(&ci->C_V_S_PTM));
            dvrIfoConvertPTM(reinterpret_cast<uint8_t*>(&ci->C_V_E_PTM));
            srp[j].pCI = dvrIfoAddr(ci);
            // The entry points follow the cell's fixed part directly. The length was tested above,
            // so the subtraction can't wrap.
            if (!dvrIfoRead_M_C_EPI(handle, pgc, number, cell + DVR_M_CI_DISC_SIZE, left - DVR_M_CI_DISC_SIZE)) {
                ReportFailure(__LINE__, __func__);
                return 0;
            }
        } else if (type == DVR_CELL_STILL) {
            auto* ci = static_cast<S_CI*>(Fits(left, 0, DVR_S_CI_DISC_SIZE) ? dvrIfoAlloc(sizeof(S_CI)) : nullptr);
            if (ci == nullptr) {
                ReportFailure(__LINE__, __func__);
                return 0;
            }
            memcpy(ci, cell, DVR_S_CI_DISC_SIZE);
            Swap16(&ci->i16S_VOGI_SRPN);
            Swap16(&ci->i16C_EPI_Ns);
            srp[j].pCI = dvrIfoAddr(ci);
            if (!dvrIfoRead_S_C_EPI(handle, pgc, number, cell + DVR_S_CI_DISC_SIZE, left - DVR_S_CI_DISC_SIZE)) {
                ReportFailure(__LINE__, __func__);
                return 0;
            }
        } else {
            // One cell of another type fails the whole chain.
            ReportFailure(__LINE__, __func__);
            return 0;
        }
    }
    // Representative pictures in movie cells hold a PTM in host order.
    for (int i = 0; pgi != nullptr && i < programs; ++i) {
        const uint16_t rep = pgi[i].i16REP_CN;
        // Done after all cells are read, because only the type of the cell named by i16REP_CN
        // tells whether the field is a time. 0xFFFF names no cell, and the bytes of other cells
        // stay as read.
        if (rep != 0xFFFF && dvrGetCellType(handle, pgc, rep) == DVR_CELL_MOVIE)
            dvrIfoConvertPTM(pgi[i].REP_PTM);
    }
    return 1;
}

int dvrIfoRead_M_C_EPI(DVR_IFO_HANDLE* handle, uint8_t pgc, uint16_t cell, const uint8_t* p, size_t size)
{
    auto* ci = static_cast<M_CI*>(cell_body(handle, pgc, cell, DVR_CELL_MOVIE));
    // The count comes from the cell record already converted by dvrIfoRead_PGCI, not from p, which
    // starts at the first entry.
    const int count = ci != nullptr ? ci->i16C_EPI_Ns : 0;
    auto* ep = static_cast<M_C_EPI*>(ci != nullptr ? dvrIfoAlloc(size_t(count) * sizeof(M_C_EPI)) : nullptr);
    if (ep == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    ci->pM_C_EPI = dvrIfoAddr(ep);
    // The offset of the text address doubles as the size of the entry's disc part. The movie
    // converter changes the time behind the type byte.
    if (!read_entry_points(reinterpret_cast<uint8_t*>(ep), count, sizeof(M_C_EPI), offsetof(M_C_EPI, pPRM_TXT), p,
                           size, [](uint8_t* e) { dvrIfoConvertPTM(e + 1); })) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

int dvrIfoRead_S_C_EPI(DVR_IFO_HANDLE* handle, uint8_t pgc, uint16_t cell, const uint8_t* p, size_t size)
{
    auto* ci = static_cast<S_CI*>(cell_body(handle, pgc, cell, DVR_CELL_STILL));
    const int count = ci != nullptr ? ci->i16C_EPI_Ns : 0;
    auto* ep = static_cast<S_C_EPI*>(ci != nullptr ? dvrIfoAlloc(size_t(count) * sizeof(S_C_EPI)) : nullptr);
    if (ep == nullptr) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    ci->pS_C_EPI = dvrIfoAddr(ep);
    // Still entries go through the same loop with an empty converter, as no field of theirs is
    // converted.
    if (!read_entry_points(reinterpret_cast<uint8_t*>(ep), count, sizeof(S_C_EPI), offsetof(S_C_EPI, pPRM_TXT), p,
                           size, [](uint8_t*) {})) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}
