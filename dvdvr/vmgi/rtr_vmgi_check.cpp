// Consistency checks of the management information: programs, playlists,
// time maps, entry points and representative pictures.
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

int CRTR_VMGI::xCheckPGCellNo(int pg, int cell)
{
    const PGI* p = xGetPGI(pg);
    if (p == nullptr)
        return 0;
    const int first = GetOrgPGFirstCellNo(pg);
    return cell >= first && cell <= first + p->i16C_Ns - 1 ? 1 : 0;
}
