// Programs of the original PGC as whole units: removing a program's entry
// once its cells are gone, and adding one entry point to a cell of the
// original PGC. The text item a removed program or playlist leaves behind
// goes when nothing refers to it any more.
//
// These run under their caller's lock.
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

namespace {

// Limit entries of the format table and their values off the hard disk.
constexpr uint8_t kLimitChainEPs = 1;
constexpr uint8_t kLimitCellEPs = 13;
constexpr int kDefaultChainEPs = 999;

}  // namespace

int CRTR_VMGI::xReleaseITTXT(uint16_t item)
{
    if (item == 0)
        return 1;
    uint8_t unreferenced = 0;
    if (!xCheckIT_TXT_Used(item, &unreferenced)) {
        VMGI_FAILED();
        return 0;
    }
    if (unreferenced == 0)
        return 1;
    if (!xDelIT_TXT(item)) {
        VMGI_FAILED();
        return 0;
    }
    xDecITTXTSRPN(item);
    return 1;
}

int CRTR_VMGI::xDelPG(int pg)
{
    PGCI* org = xGetPGCI(0);
    PGI* program = xGetPGI(pg);
    if (org == nullptr || program == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t item = program->i16IT_TXT_SRPN;
    PGI* programs = dvrIfoPtr<PGI>(org->pPGI);
    const int count = org->i16PG_Ns;
    if (count >= 2)
        memmove(&programs[pg - 1], &programs[pg], sizeof(PGI) * size_t(count - pg));
    PGI& last = programs[count - 1];
    memset(&last, 0, sizeof last);
    memset(&last.i16REP_CN, 0xFF, sizeof last - offsetof(PGI, i16REP_CN));
    org->i16PG_Ns = static_cast<uint16_t>(count - 1);
    if (!xReleaseITTXT(item)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::AddOrgPGEP(int cell, int frame)
{
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr || cell < 1 || cell > org->i16CI_SRP_Ns)
        return 0;
    int total = 0;
    for (int c = 1; c <= org->i16CI_SRP_Ns; ++c) {
        if (const M_CI* m = xGetMCellInfo(0, c))
            total += m->i16C_EPI_Ns;
        else if (const S_CI* s = xGetSCellInfo(0, c))
            total += s->i16C_EPI_Ns;
        else {
            VMGI_FAILED();
            return 0;
        }
    }
    if (total >= xLimitOf(kDefaultChainEPs, kLimitChainEPs))
        return -1;
    int frames = 0;
    if (!GetCellFrameNs(0, cell, 0, &frames, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    if (frame <= 0 || frame > frames)
        return -1;
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    int pos = 0;
    int done = 0;
    if (const M_CI* m = xGetMCellInfo(0, cell)) {
        uint32_t ptm = 0;
        if (!xCmp_M_EP_Element(0, cell, frame, &ptm, &pos)) {
            VMGI_FAILED();
            return 0;
        }
        if (pos == 0)
            return -1;
        if (hdd && m->i16C_EPI_Ns >= GetVmgiMaxNs(kLimitCellEPs)) {
            VMGI_FAILED();
            return 0;
        }
        done = xInsert_M_EP(0, cell, ptm, pos);
    } else {
        const S_CI* s = xGetSCellInfo(0, cell);
        uint8_t entry = 0;
        if (!xFindSCellEPInsertPos(0, cell, frame, &entry, &pos)) {
            VMGI_FAILED();
            return 0;
        }
        if (pos == 0)
            return -1;
        if (hdd && s->i16C_EPI_Ns >= GetVmgiMaxNs(kLimitCellEPs)) {
            VMGI_FAILED();
            return 0;
        }
        done = xInsert_S_EP(0, cell, entry, pos);
    }
    if (done == 0) {
        VMGI_FAILED();
        return 0;
    }
    if (done < 0)
        return -1;
    m_nStaleEPEntries = static_cast<uint32_t>(m_aTimePosQueue.GetSize());
    return 1;
}
