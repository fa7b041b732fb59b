// Runs the model's lookups, conversions and renumbering over every PGC,
// cell, entry point, VOB, VOBU, still group and entry its tables name, and
// one number past each table, then the recording appends over the same
// tables: what the fuzz target of the model and the hostile-file tests
// drive. Each table is walked at most kWalkLimit deep so
// that a huge count costs little.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"

namespace dvr_walk {

// Calls the model's methods with numbers from 0 upward and drops nearly all they return, so a run
// shows whether the calls cope with the tables, not whether their answers are right. walk_model is
// the reading entry: it takes PGCs, VOBs and still groups through walk_cell, walk_vob and
// walk_group, then calls walk_queries, and renumbers last. walk_recording and walk_checks are
// separate entries for a caller to run on the same CRTR_VMGI, and both can change its tables.
// These two dereference m_pIfoHandle directly, so it must be set by then.
constexpr int kWalkLimit = 40;

// Gives the last number for a loop that starts at 0 and compares with <=. The added one makes the
// loop also try the number just past a table counted from 1: a count of 3 gives 4, so 0 to 4 are
// tried. A count of 500 gives 40, hence 41 passes, and an empty table still gives 1.
inline int limit(int count)
{
    return std::min(count + 1, kWalkLimit);
}

// Puts one cell number, which may be 0 or past the table, to the movie and the still lookups alike
// without asking the cell's type first, so each lookup also meets cells of the other kind. The
// calls share their output variables, so a value lasts only until the next call that writes it.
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
    // Fetches the times again because the calls above reused a and b. The conversions need a real
    // time of this cell in a, so they run only when the lookup succeeds.
    if (m.GetCellPTM(pgc, cell, &a, &b)) {
        m.xConvertMCellFrameToPTM(pgc, cell, 2, &ptm, true);
        m.xConvertMCellPTMToFrame(pgc, cell, uint32_t(a));
        m.xConvertMVOBFrameToPTM(pgc, cell, 1, &ptm);
        m.xConvertMVOBPTMToFrame(pgc, cell, uint32_t(a));
        m.xGetCellRemainFrameNsByPTM(pgc, cell, uint32_t(a), &b, &c);
    }
    // Entry point 0 lies below the first number, and 2 is past the end for a cell with one point.
    // The two playlist calls get the PGC number as their playlist number.
    for (int ep = 0; ep <= 2; ++ep) {
        m.GetCellEPPTM(pgc, cell, ep, &a);
        m.GetSCellEPEntNo(pgc, cell, ep, &a);
        m.xConvertPLEPToCellEP(pgc, ep, &a, &b, &type);
        m.xGetPLEPStartLength(pgc, ep, &a, &b);
    }
    m.xGetOrgPGNoOfCell(cell);
    // This query takes no cell argument, so the cell is handed over through the navigation state.
    // The field is set to 0 afterwards, not to its former value, so that later calls do not start
    // from a cell of this walk.
    if (pgc == 0) {
        m.m_oVrNav.oRead.nCell = cell;
        m.GetCurSCellEPEnt(1, 1, &a);
        m.m_oVrNav.oRead.nCell = 0;
    }
}

// Tries a VOB's entries by VOBU number, then by frame and by time. The VOB number itself may be 0
// or one past the table.
inline void walk_vob(CRTR_VMGI& m, int vobi)
{
    int a = 0, b = 0, c = 0;
    m.xGetMVOBSize(vobi, &a);
    m.xGetMVOBStartAddr(vobi, &a);
    const int frames = m.xGetMVOBPlayFrames(vobi);
    for (int vobu = 0; vobu <= kWalkLimit; ++vobu) {
        // The size lookup decides where the table ends. Number 0 goes on even when refused, so the
        // other lookups see it too; the first later refusal stops the loop before they are called.
        // With 5 VOBUs and 6 refused, they run for 0 to 5.
        if (!m.GetMVOBU_SZ(vobi, vobu, &a) && vobu > 0)
            break;
        m.GetMVOBU_PB_TM(vobi, vobu, &a);
        m.GetMVOBU_1STREF_SZ(vobi, vobu, &a);
        m.GetMVOBUAddr(vobi, vobu, &a);
    }
    // Takes both edges of the range: frame 0 and the first frame, then the last and one past it.
    // For a VOB of 15 frames these are 0, 1, 15 and 16.
    for (int frame : {0, 1, frames, frames + 1}) {
        m.GetMVOBUFrameOffset(vobi, frame, &a);
        m.xConvertMVOBFrameToMVOBUFrameNo(vobi, frame, &a, &b);
        // Enters the lookup with 0 rather than with whatever the call above left in a.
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
    // Ends as the VOBU loop does: entry 0 is tried even if refused, and a later refusal stops the
    // walk. Since entry is at most 40, the cast to uint8_t below loses nothing.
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

// The program, playlist and cell queries, then the title attributes with
// their setters (which write only pictures, flags and markers).
inline void walk_queries(CRTR_VMGI& m)
{
    int a = 0, b = 0, c = 0, d = 0;
    char type = 0;
    uint8_t ctype = 0;
    m.GetOrgPGNs();
    m.GetOrgPGTotalCellNs();
    // Runs through all 41 numbers without stopping at the last program, so the queries also meet
    // numbers far past the table.
    for (int pg = 0; pg <= kWalkLimit; ++pg) {
        // Stays 0 if the count lookup writes nothing, so the array sizes and the last-cell sum
        // below have a defined value.
        int cells = 0;
        const bool exists = m.GetOrgPGCellNs(pg, &cells);
        const int first = m.GetOrgPGFirstCellNo(pg);
        m.GetOrgPGStartEndCellNo(pg, &a, &b);
        m.GetOrgPGCellTypeNs(pg, &a, &b);
        m.GetOrgPGLength(pg, &a, &b, &c, &d);
        m.GetOrgPGAddr(pg, &a, &b);
        m.GetOrgPGStartSector(pg, &a);
        // The call gets no array length, so the room must come from the program's cell count. The
        // extra element keeps both pointers usable for a program without cells.
        std::vector<int> starts(size_t(cells) + 1), sizes(size_t(cells) + 1);
        m.GetOrgPGDiscontinuousAddr(pg, &a, starts.data(), sizes.data());
        m.GetPGFrameNo(pg, first, 1, &a);
        for (int ep = 0; ep <= 2; ++ep) {
            m.GetOrgPGEP(pg, ep, &a, &type, &b, &c);
            // This overload hands back text that the caller must free. The pointer starts as null
            // on each pass, so a call that sets nothing leaves free with nothing to do.
            char* text = nullptr;
            m.GetOrgPGEP(pg, ep, &a, &type, &b, &text);
            free(text);
            if (exists && ep > 0)
                m.xGetPGEPStartLength(pg, ep, &a, &b);
        }
        m.xGetOrgPGEPNoByCellPTM(pg, first, 90000, 0, &a);
        m.xGetCellEPNoByFrame(0, pg, 0, first, 2, &a);
        m.Check_PG_AB_Point(pg, first, 1, first, 2);
        m.Check_PG_Split_Point(pg, first, 2);
        m.CanPlayAtPGTime(pg, 1, 2, 0, 0, 0, &a);
        m.GetTitleEditStatus(pg);
        m.GetTitleChildLock(pg);
        bool on = false;
        m.GetOrgPGProtectState(pg, &on);
        DVR_DATE_TIME dt{};
        m.GetOrgPGRecDateTime(pg, &dt);
        m.GetOrgPGRepPict(pg, &a, &ctype, &b);
        m.xCheckDiscRepPictlocate(true, 1, pg, first, 1, first, 2);
        // The end cell is the program's last: first cell 3 with 2 cells gives 4. For a program
        // without cells it falls one below the first.
        m.xCheck_Disc_PG_RepPict(false, 0, pg, first, 1, first + cells - 1, 2, &a, &b);
        m.xCheckPGCellNo(pg, first);
    }
    for (int pl = 0; pl <= limit(m.GetPLNs()); ++pl) {
        m.GetPLCellNs(pl, &a);
        m.GetPLLength(pl, &a, &b, &c, &d);
        m.xGetPLEPNs(pl, &a, &b);
        for (int ep = 0; ep <= 2; ++ep) {
            m.GetPLEP(pl, ep, &a, &type, &b, &c);
            char* text = nullptr;
            m.GetPLEP(pl, ep, &a, &type, &b, &text);
            free(text);
        }
        m.xGetPLEPNoByCellPTM(pl, 1, 90000, 0, &a);
        DVR_DATE_TIME dt{};
        m.GetPLCreatingDateTime(pl, &dt);
        m.GetPLRepPict(pl, &a, &ctype, &b);
        m.xResetPLRepPict(pl, 1, 1, 2, 2);
        m.SetPLRepPict(pl, 1, 2);
    }
    m.xGetAllPLEPNs();
    for (int pgc = 0; pgc <= kWalkLimit; ++pgc) {
        // A missing PGC ends the loop except at 0, where the cell loop still runs with a count of
        // 0 and tries cells 0 and 1.
        const PGCI* r = m.xGetPGCI(pgc);
        if (r == nullptr && pgc > 0)
            break;
        m.xGetPGCEPNs(pgc, &a);
        m.xGetDelPGCEPNo(pgc, 1, 1, 2, 2, &a);
        for (int cell = 0; cell <= limit(r != nullptr ? r->i16CI_SRP_Ns : 0); ++cell) {
            uint8_t ptm[6];
            m.xGetCellEPNs(pgc, cell);
            m.GetCellType(pgc, cell, &ctype);
            m.GetMCellLength(pgc, cell, ptm);
            m.xGetCellEndVOBUNo(pgc, cell);
            m.xGetCellStartLength(pgc, cell, &a, &b);
            m.Set_RSM_MRKI(pgc, 0, cell, 1);
        }
    }
    DVR_DATE_TIME dt{};
    m.GetDiscRepPict(&a, &b, &ctype, &c, &dt);
    for (int vobi = 0; vobi <= limit(m.GetMVOBINs()); ++vobi)
        m.xGetMVOBRecDateTime(vobi, &dt);
    for (int vogi = 0; vogi <= 2; ++vogi)
        m.xGetSVOGRecDateTime(vogi, &dt);
    // The program setters get a pass of their own, so the program queries above have all finished
    // before these flags and pictures change.
    for (int pg = 0; pg <= kWalkLimit; ++pg) {
        const int first = m.GetOrgPGFirstCellNo(pg);
        m.SetTitleEditStatus(pg, 1);
        m.SetTitleChildLock(pg, 1);
        m.SetOrgPGProtectState(pg, 1);
        m.SetOrgPGRepPict(pg, first, 1);
        m.SetDiscRepPict(pg, first, 1);
        m.Set_RSM_MRKI(0, pg, first, 1);
        // Each action is tried with both values of the leading flag, on the cell after the
        // program's first.
        for (int action = 0; action <= 5; ++action) {
            m.xReset_Disc_PG_KFrame(true, action, pg, first + 1, 2, 0, 1, 1);
            m.xReset_Disc_PG_KFrame(false, action, pg, first + 1, 2, 1, 1, 1);
        }
    }
    m.xResetOtherPGRepPict(1, 1);
    m.SetDiscStillTime(5);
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
    walk_queries(m);
    // The edits come after the whole read walk, since they change the numbers and addresses the
    // lookups follow. Each cell shift is followed by its unshift with the same arguments; the
    // address shifts have no such counterpart here.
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

// The recording appends, inserts and repairs over the tables as read: each
// works or refuses inside its table's room.
inline void walk_recording(CRTR_VMGI& m)
{
    char flag = 0;
    m.CanRecord();
    m.GetOrgCellRoom();
    // Begins at -1 to cover a negative PGC number as well as 0 and the first two above it.
    for (int pgc = -1; pgc <= 2; ++pgc)
        m.GetCheckedPGCCellNs(pgc);
    m.GetIsNewRecPG(1, &flag);
    const auto* movie = dvrIfoPtr<M_AVFIT>(m.m_pIfoHandle->pM_AVFIT);
    const auto* vobs = movie != nullptr ? dvrIfoPtr<M_VOBI>(movie->pM_VOBI) : nullptr;
    // Bounded by the count itself, not by limit(), because the loop indexes the records directly
    // and one past would read outside the table. It also has to finish before the inserts below
    // change that table.
    for (int v = 0; vobs != nullptr && v < std::min(int(movie->i16M_VOBI_SRP_Ns), kWalkLimit); ++v) {
        int count = 0;
        TM_ENT* rebuilt = nullptr;
        // On success the rebuilt entries belong to the caller and go back through dvrIfoFree. The
        // last argument alternates, so both of its settings are used when there are two or more
        // VOBs.
        if (m.xMakeTM_ENT(vobs[v].i16VOBU_ENT_Ns, &count, dvrIfoPtr<VOBU_ENT>(vobs[v].pVOBU_ENT), &rebuilt, v % 2 == 0))
            dvrIfoFree(rebuilt);
    }
    m.xDel_TM_ENT(1, 1, 2);
    m.xOne_TM_ENT(2, false);
    m.xInsert_M_VOBI(2);
    m.xInsert_S_VOGI(2);
    // The cell's details are filled in only if its insertion succeeded; otherwise cell 1 would be
    // one that was there before, or none.
    if (m.xInsertPGL_Cell(0, 1, DVR_CELL_MOVIE))
        m.xInsertPGL_M_Cell(0, 1, 1, 0, 0);
    if (m.xInsertPGL_Cell(1, 1, DVR_CELL_STILL))
        m.xInsertPGL_S_Cell(1, 1, 1, 1, 1);
    m.xInsert_UD_PGC(1, 0, 0);
    m.Add_M_VOB_STI(M_VOB_STI{});
    m.Add_S_VOG_STI(S_VOB_STI{});
    // The recording order matters: the VOB is added first, then its VOBU and time entries, and its
    // number is kept for the cell that is to refer to it.
    const int vob = m.Add_M_VOB(1, 0);
    int one = 1;
    m.Add_VOBU_ENT(&one, &one, &one);
    m.Add_TM_ENT(1, 0, 0, false);
    const PGCI* org = m.xGetPGCI(0);
    // The program count is read after the inserts above, so it names the last program at this
    // point, or 0 without an original PGC.
    m.Add_ORG_PG_M_Cell(org != nullptr ? org->i16PG_Ns : 0, vob);
    m.FixFailRecord(1, 100, 0);
    m.FixFailRecord(0, 1, 2);
}

// The consistency checks and the load check over the tables as read: each
// passes, repairs in place or refuses, reading only inside its tables.
inline void walk_checks(CRTR_VMGI& m)
{
    const auto* still = dvrIfoPtr<S_AVFIT>(m.m_pIfoHandle->pS_AVFIT);
    const size_t groups = still != nullptr ? still->i16S_VOGI_SRP_Ns : 0;
    // One element more than each count lets the arrays be indexed from 1 and keeps them non-empty
    // without VOBs or groups. Every element starts at 1.
    std::vector<int> vob_cells(size_t(m.GetMVOBINs()) + 1, 1), vog_cells(groups + 1, 1);
    m.xCheckPL(vob_cells.data(), vog_cells.data());
    for (int pg = 0; pg <= limit(m.GetOrgPGNs()); ++pg) {
        int pgOut = 0, cell = 0, frame = 0;
        m.xCheckPGBnd(pg, m.GetOrgPGFirstCellNo(pg), 2);
        // Even and odd program numbers take different values of the first flag, so one pass covers
        // both.
        m.xCheckKeyFrame(pg % 2 == 0, pg, 1, 2, &pgOut, &cell, &frame);
    }
    for (int cell = 0; cell <= limit(m.GetOrgPGTotalCellNs()); ++cell)
        m.xCheck_MCell_EP(cell);
    int total = 0;
    for (int vobi = 0; vobi <= limit(m.GetMVOBINs()); ++vobi)
        m.xCheck_MVOB_TM_ENT(uint16_t(vobi), 1, &total);
    int truncate_to = 0, sectors = 0;
    uint16_t cell = 0;
    // The path is meant to name nothing on the host, so the load check has the tables to go by but
    // no recordings.
    m.xLoadingCheck(&truncate_to, "/nonexistent", &sectors, &cell);
    m.xCheckPG();
    m.xCheckDiscKeyFrame();
}

}  // namespace dvr_walk
