// Runs the model's lookups, conversions and renumbering over every PGC,
// cell, entry point, VOB, VOBU, still group and entry its tables name, and
// one number past each table: what the fuzz target of the model and the
// hostile-file tests drive. Each table is walked at most kWalkLimit deep so
// that a huge count costs little.
#pragma once

#include <algorithm>

#include "dvdvr/vmgi/rtr_vmgi.h"

namespace dvr_walk {

constexpr int kWalkLimit = 40;

inline int limit(int count)
{
    return std::min(count + 1, kWalkLimit);
}

inline void walk_cell(CRTR_VMGI& m, int pgc, int cell)
{
    uint8_t tv = 0, entry = 0;
    int a = 0, b = 0, c = 0;
    char type = 0;
    uint32_t ptm = 0;
    m.GetCellTVSystem(pgc, cell, &tv);
    m.GetCellPTM(pgc, cell, &a, &b);
    m.GetCellFrameNs(pgc, cell, 0, &a, &b);
    m.GetCellFrameNs(pgc, cell, 1, &a, &b);
    m.xGetCellVOBUNs(pgc, cell);
    m.xGetCellSpPalette(pgc, cell, false);
    m.xGetCellSpPalette(pgc, cell, true);
    m.xGetCellSpNs(pgc, cell, false, 1);
    m.xGetCellSpNs(pgc, cell, true, 1);
    m.GetCellVOBINo(pgc, DVR_CELL_MOVIE, cell, &a);
    m.GetCellVOBINo(pgc, DVR_CELL_STILL, cell, &a);
    m.xCheckCellFrameNs(pgc, cell, 1, &a);
    m.xCheckEndCellFrameNs(pgc, cell, 1, &a);
    m.xGetSCellStartLengthByENT(pgc, cell, 1, &a, &b);
    m.xGetSCellVOBEntType(pgc, cell, 1);
    m.xGetSCellVOBEntNo(pgc, cell, 1, &entry);
    m.xGetSCellEntIdx(pgc, cell, 1, &a);
    m.GetSCellEntRange(pgc, cell, &a, &b);
    m.xFindSCellEPInsertPos(pgc, cell, 1, &entry, &a);
    m.xGetSCellFirstEPFrom(pgc, cell, 1, &a);
    m.xGetSCellLastEPTo(pgc, cell, 1, &a);
    if (m.GetCellPTM(pgc, cell, &a, &b)) {
        m.xConvertMCellFrameToPTM(pgc, cell, 2, &ptm, true);
        m.xConvertMCellPTMToFrame(pgc, cell, uint32_t(a));
        m.xConvertMVOBFrameToPTM(pgc, cell, 1, &ptm);
        m.xConvertMVOBPTMToFrame(pgc, cell, uint32_t(a));
        m.xGetCellRemainFrameNsByPTM(pgc, cell, uint32_t(a), &b, &c);
    }
    for (int ep = 0; ep <= 2; ++ep) {
        m.GetCellEPPTM(pgc, cell, ep, &a);
        m.GetSCellEPEntNo(pgc, cell, ep, &a);
        m.xConvertPLEPToCellEP(pgc, ep, &a, &b, &type);
        m.xGetPLEPStartLength(pgc, ep, &a, &b);
    }
    m.xGetOrgPGNoOfCell(cell);
    if (pgc == 0) {
        m.m_oVrNav.oRead.nCell = cell;
        m.GetCurSCellEPEnt(1, 1, &a);
        m.m_oVrNav.oRead.nCell = 0;
    }
}

inline void walk_vob(CRTR_VMGI& m, int vobi)
{
    int a = 0, b = 0, c = 0;
    m.xGetMVOBSize(vobi, &a);
    m.xGetMVOBStartAddr(vobi, &a);
    const int frames = m.xGetMVOBPlayFrames(vobi);
    for (int vobu = 0; vobu <= kWalkLimit; ++vobu) {
        if (!m.GetMVOBU_SZ(vobi, vobu, &a) && vobu > 0)
            break;
        m.GetMVOBU_PB_TM(vobi, vobu, &a);
        m.GetMVOBU_1STREF_SZ(vobi, vobu, &a);
        m.GetMVOBUAddr(vobi, vobu, &a);
    }
    for (int frame : {0, 1, frames, frames + 1}) {
        m.GetMVOBUFrameOffset(vobi, frame, &a);
        m.xConvertMVOBFrameToMVOBUFrameNo(vobi, frame, &a, &b);
        a = 0;
        m.xGetMVOBUNoByVOBFrame(vobi, frame, &a);
        m.xGetMVOBStartLengthByFrame(vobi, 1, frame, &a, &b, &c);
    }
    a = 0;
    m.xGetMVOBUNoByVOBPTM(vobi, 90000, &a);
    m.xGetTmUnit(vobi);
}

inline void walk_group(CRTR_VMGI& m, int vogi)
{
    int a = 0, b = 0, t[4] = {};
    uint8_t type = 0;
    m.xGetSVOGSize(vogi, &a);
    m.xSumSVOGEntSectors(vogi, &a);
    m.xGetSVOGEntTypeNs(vogi, &t[0], &t[1], &t[2], &t[3]);
    for (int entry = 0; entry <= kWalkLimit; ++entry) {
        if (!m.GetSVOBEntType(vogi, entry, &type) && entry > 0)
            break;
        m.GetSVOBEntSZ(vogi, entry, &a, &b);
        m.GetSVOBEntAddr(vogi, entry, &a, &b);
        m.GetSVOBEntFrameNs(vogi, entry, &a);
        m.xGetSVOBEntAudioRef(vogi, entry, &a, &b);
        m.xGetSVOBEntSectors(vogi, static_cast<uint8_t>(entry), &a);
        m.xGetSVOGStartLengthByENT(vogi, 1, entry, &a, &b);
    }
}

// Everything, then the renumbering edits (which change only numbers).
inline void walk_model(CRTR_VMGI& m)
{
    int a = 0, b = 0, c = 0;
    for (int pgc = 0; pgc <= kWalkLimit; ++pgc) {
        const PGCI* r = m.xGetPGCI(pgc);
        if (r == nullptr && pgc > 0)
            break;
        m.GetPGCCellTypeNs(pgc, &a, &b);
        for (int cell = 0; cell <= limit(r != nullptr ? r->i16CI_SRP_Ns : 0); ++cell)
            walk_cell(m, pgc, cell);
        m.xGetPLNoOfPGC(pgc);
    }
    m.xGetUDPGCTotalCellNs(&a, &b, &c);
    for (int vobi = 0; vobi <= limit(m.GetMVOBINs()); ++vobi)
        walk_vob(m, vobi);
    for (int vogi = 0; vogi <= kWalkLimit; ++vogi)
        walk_group(m, vogi);
    for (int pg = 0; pg <= kWalkLimit; ++pg)
        m.GetOrgPGEPNs(pg, &a);
    for (int pl = 0; pl <= limit(m.GetPLNs()); ++pl)
        m.GetPLPGCNo(pl);
    m.xGetFrameRate();
    m.xGetFrameDuration();
    m.xGetFrameFromSec(m.GetDiscStillTime());
    m.GetPrimaryTextCHRS();
    m.HasMVOBSTI();
    m.HasSVOBSTI();
    m.HasSAASTI();
    const uint32_t s = 1000, e = 2000;
    m.xSetLastOrgCellPTM(&s, &e);
    m.xSetLastMVOBIPTM(&s, &e);
    m.xShiftCellMVOBINo(2, 3);
    m.xUnshiftCellMVOBINo(2, 3);
    m.xShiftCellSVOGINo(1, 1);
    m.xUnshiftCellSVOGINo(1, 1);
    m.xShiftMVOBAddr(1, kWalkLimit, 1);
    m.xShiftSVOGAddr(1, kWalkLimit, 1);
    m.xDecITTXTSRPN(2);
}

}  // namespace dvr_walk
