// Dividing and combining programs and playlists, and the disc's
// representative picture, which divisions and deletions move along.
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

namespace {

// A movie picture of the disc is never before frame 3 of its cell.
constexpr int kFirstPictureFrame = 3;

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
