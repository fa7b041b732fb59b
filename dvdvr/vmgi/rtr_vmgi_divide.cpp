// Dividing and combining programs and playlists, and the disc's
// representative picture, which divisions and deletions move along.
#include <cstddef>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// A movie picture of the disc is never before frame 3 of its cell.
constexpr int kFirstPictureFrame = 3;

// Programs a combination joins at least.
constexpr int kMinCombined = 2;

}  // namespace

int CRTR_VMGI::SetDiscRepPict(int pg, int cell, int frame)
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    if (mat == nullptr || xGetPGI(pg) == nullptr || cell < 1 || cell > GetOrgPGTotalCellNs() ||
        !xCheckPGCellNo(pg, cell))
        return 0;
    uint8_t type = 0;
    if (GetCellType(0, cell, &type) && type == DVR_CELL_MOVIE && frame < kFirstPictureFrame)
        frame = kFirstPictureFrame;
    // The position first: a frame past the cell's end leaves the record.
    uint8_t position[sizeof mat->DISC_REP_PICI.PTM] = {};
    if (!xRepPictPosition(0, cell, frame, position))
        return 0;
    DVR_MRKI& m = mat->DISC_REP_PICI;
    m.byPGCN = 0;
    m.i16PGN = static_cast<uint16_t>(pg);
    m.i16CN = static_cast<uint16_t>(cell);
    memcpy(m.PTM, position, sizeof position);
    xPackCurrentDateTime(m.MRK_TM);
    return 1;
}

int CRTR_VMGI::CombinePG(int pg, int count)
{
    PGCI* org = xGetPGCI(0);
    if (org == nullptr || count < kMinCombined || pg < 1 || pg + count - 1 > org->i16PG_Ns) {
        VMGI_FAILED();
        return 0;
    }
    int discPG = 0, discCell = 0, discFrame = 0;
    uint8_t discType = 0;
    DVR_DATE_TIME dt{};
    if (!GetDiscRepPict(&discPG, &discCell, &discType, &discFrame, &dt)) {
        VMGI_FAILED();
        return 0;
    }
    if (discCell > 0 && discPG > pg)
        discPG = discPG < pg + count ? pg : discPG - count + 1;
    auto* pgi = dvrIfoPtr<PGI>(org->pPGI);
    const int programs = org->i16PG_Ns;
    int cells = 0;
    for (int i = pg; i < pg + count; ++i)
        cells += pgi[i - 1].i16C_Ns;
    pgi[pg - 1].i16C_Ns = static_cast<uint16_t>(cells);
    // The programs behind the joined ones move down; the freed entries at the
    // end are cleared, with no picture.
    memmove(&pgi[pg], &pgi[pg + count - 1], size_t(programs - (pg + count - 1)) * sizeof(PGI));
    for (int i = programs - count + 1; i < programs; ++i) {
        memset(&pgi[i], 0, sizeof(PGI));
        memset(&pgi[i].i16REP_CN, 0xFF, sizeof(PGI) - offsetof(PGI, i16REP_CN));
    }
    org->i16PG_Ns = static_cast<uint16_t>(programs - count + 1);
    if (discCell > 0 && !SetDiscRepPict(discPG, discCell, discFrame)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
