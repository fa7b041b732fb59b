// The small attributes of titles: the flags of an original program
// (protection, edit status, child lock), the creation and recording dates,
// the representative pictures of programs, playlists and the disc with
// their upkeep around an A-B deletion, and the resume marker. Everything is
// read and written in place; the callers serialise these (no lock here).
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// PG_TY of a program: bit 7 protected, bit 3 child lock, bit 2 edit status.
constexpr uint8_t kProtectBit = 7;
constexpr uint8_t kChildLockBit = 3;
constexpr uint8_t kEditStatusBit = 2;

// Filling the disc's marker with this byte leaves its PGC number at 0xFF, which is not 0, so
// GetDiscRepPict then reports no picture.
constexpr uint8_t kNoMarker = 0xFF;
// A movie picture set for a program or the disc is never before frame 3.
constexpr int kFirstPictureFrame = 3;

// Where a picture lies against an A-B range.
constexpr int kBefore = -1;
constexpr int kInside = 0;
constexpr int kAfter = 1;
// Kept apart from the three positions so that a failed read is not taken for a picture before the
// range.
constexpr int kNotRead = -3;

// Range types: which ends of the range fall inside a cell.
constexpr int kRangeWithin = 0;
constexpr int kRangeBothEnds = 1;
constexpr int kRangeStartEnd = 2;
constexpr int kRangeEndEnd = 3;

// Actions on a picture after an A-B deletion.
constexpr int kActionNone = 0;
constexpr int kActionFirstCell = 1;
constexpr int kActionLaterProgram = 2;
constexpr int kActionLaterCell = 3;
constexpr int kActionEndCell = 4;
constexpr int kActionNoPicture = 5;

int get_bit(uint8_t flags, uint8_t bit)
{
    return flags >> bit & 1;
}

// Only the lowest bit of the value counts, and the other flags stay as they are: flags 0x84 with
// bit 3 set to 1 become 0x8C.
void set_bit(uint8_t* flags, uint8_t bit, int value)
{
    *flags = static_cast<uint8_t>((*flags & ~(1u << bit)) | uint32_t(value & 1) << bit);
}

}  // namespace

// ---- program flags -------------------------------------------------------------------------------

int CRTR_VMGI::xGetPGTypeBit(int pg, uint8_t bit, int line, const char* name)
{
    // The line and name are those of the public method that asked, so a failure is reported under
    // the caller's name. The failure value is -1 because 0 is a valid state of the bit.
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VmgiReportFailure(line, name);
        return -1;
    }
    return get_bit(p->byPG_TY, bit);
}

// Unlike the reading counterpart this returns plain success, 1 or 0, so a result of 0 here means
// that the program was not found and nothing was written.
int CRTR_VMGI::xSetPGTypeBit(int pg, uint8_t bit, int value, int line, const char* name)
{
    PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VmgiReportFailure(line, name);
        return 0;
    }
    set_bit(&p->byPG_TY, bit, value);
    return 1;
}

int CRTR_VMGI::GetTitleEditStatus(int pg)
{
    return xGetPGTypeBit(pg, kEditStatusBit, __LINE__, __func__);
}

int CRTR_VMGI::SetTitleEditStatus(int pg, int value)
{
    return xSetPGTypeBit(pg, kEditStatusBit, value, __LINE__, __func__);
}

int CRTR_VMGI::GetTitleChildLock(int pg)
{
    return xGetPGTypeBit(pg, kChildLockBit, __LINE__, __func__);
}

int CRTR_VMGI::SetTitleChildLock(int pg, int value)
{
    return xSetPGTypeBit(pg, kChildLockBit, value, __LINE__, __func__);
}

// The return value tells success and the state goes out through the pointer, which is left
// untouched when the program is not found.
int CRTR_VMGI::GetOrgPGProtectState(int pg, bool* on)
{
    const int bit = xGetPGTypeBit(pg, kProtectBit, __LINE__, __func__);
    if (bit < 0)
        return 0;
    *on = bit != 0;
    return 1;
}

int CRTR_VMGI::SetOrgPGProtectState(int pg, int value)
{
    return xSetPGTypeBit(pg, kProtectBit, value, __LINE__, __func__);
}

// ---- dates ---------------------------------------------------------------------------------------

int CRTR_VMGI::GetPLCreatingDateTime(int pl, DVR_DATE_TIME* dt)
{
    const PL_SRP* s = xGetPLSRP(pl);
    if (s == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    dvrUnpackDateTime(s->PL_CREATE_TM, dt);
    return 1;
}

int CRTR_VMGI::GetOrgPGRecDateTime(int pg, DVR_DATE_TIME* dt)
{
    // A program has no recording date of its own here: it takes the one of its first cell, from
    // the movie VOB or the still group that cell refers to. The program is looked up first so that
    // the first cell is asked only of one that exists.
    if (xGetPGI(pg) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int cell = GetOrgPGFirstCellNo(pg);
    if (const M_CI* m = xGetMCellInfo(0, cell))
        return xGetMVOBRecDateTime(m->i16M_VOBI_SRPN, dt);
    if (const S_CI* s = xGetSCellInfo(0, cell))
        return xGetSVOGRecDateTime(s->i16S_VOGI_SRPN, dt);
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::xGetMVOBRecDateTime(int vobi, DVR_DATE_TIME* dt)
{
    const M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    dvrUnpackDateTime(v->VOB_REC_TM, dt);
    return 1;
}

int CRTR_VMGI::xGetSVOGRecDateTime(int vogi, DVR_DATE_TIME* dt)
{
    const S_VOGI* g = xGetSVOGI(vogi);
    if (g == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // The recording time is the group's third to seventh bytes.
    dvrUnpackDateTime(g->res_2, dt);
    return 1;
}

// ---- representative pictures -----------------------------------------------------------------------

int CRTR_VMGI::xRepPictPosition(int pgc, int cell, int frame, uint8_t position[6])
{
    // A still cell writes only the first byte of the position, a movie cell a whole PTM. Callers
    // therefore fill the buffer beforehand, and they also report the failure, as nothing is
    // reported here.
    uint8_t type = 0;
    if (!GetCellType(pgc, cell, &type))
        return 0;
    if (type != DVR_CELL_MOVIE) {
        position[0] = static_cast<uint8_t>(frame);
        return 1;
    }
    uint32_t ptm = 0;
    if (!xConvertMCellFrameToPTM(pgc, cell, frame, &ptm, true))
        return 0;
    const DVR_PTM stored{ptm, 0};
    memcpy(position, &stored, sizeof stored);
    return 1;
}

int CRTR_VMGI::GetOrgPGRepPict(int pg, int* cell, uint8_t* cellType, int* frame)
{
    *cell = 0;
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // Having no picture is a success with cell 0. The cell type and frame are not written then, so
    // callers must look at the cell before using them.
    if (p->i16REP_CN == kNoRepPicture)
        return 1;
    if (!GetCellType(0, p->i16REP_CN, cellType)) {
        VMGI_FAILED();
        return 0;
    }
    *cell = p->i16REP_CN;
    *frame = *cellType == DVR_CELL_MOVIE ? xConvertMCellPTMToFrame(0, *cell, PtmOf(p->REP_PTM)) : p->REP_PTM[0];
    return 1;
}

// The cell number counts through the whole original chain, not from the program's first cell, and
// is checked against the chain's total.
int CRTR_VMGI::SetOrgPGRepPict(int pg, int cell, int frame)
{
    PGI* p = xGetPGI(pg);
    if (p == nullptr || cell < 1 || cell > GetOrgPGTotalCellNs()) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t type = 0;
    // A movie frame of 1 or 2 is raised to 3 before it is converted; the frame of a still cell is
    // taken as given.
    if (GetCellType(0, cell, &type) && type == DVR_CELL_MOVIE && frame < kFirstPictureFrame)
        frame = kFirstPictureFrame;
    // The position first: a frame past the cell's end stores nothing.
    uint8_t position[sizeof p->REP_PTM];
    // Starting from the stored bytes keeps the five that a still cell does not write. The cell
    // number and position are replaced together only after the conversion worked, so a failure
    // leaves the old picture whole.
    memcpy(position, p->REP_PTM, sizeof position);
    if (!xRepPictPosition(0, cell, frame, position)) {
        VMGI_FAILED();
        return 0;
    }
    p->i16REP_CN = static_cast<uint16_t>(cell);
    memcpy(p->REP_PTM, position, sizeof position);
    return 1;
}

int CRTR_VMGI::GetPLRepPict(int pl, int* cell, uint8_t* cellType, int* frame)
{
    *cell = 0;
    const PL_SRP* s = xGetPLSRP(pl);
    if (s == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (s->i16REP_CN == kNoRepPicture)
        return 1;
    // Playlist numbers and PGC numbers are separate: the search pointer names the PGC whose cells
    // the picture's cell number counts.
    const int pgc = s->byPGCN;
    if (!GetCellType(pgc, s->i16REP_CN, cellType)) {
        VMGI_FAILED();
        return 0;
    }
    *cell = s->i16REP_CN;
    if (*cellType == DVR_CELL_MOVIE) {
        *frame = xConvertMCellPTMToFrame(pgc, *cell, PtmOf(s->REP_PTM));
        return 1;
    }
    // The stored byte is an entry of the still group, while callers want the frame counted within
    // the cell, so it is translated back; SetPLRepPict does the opposite step.
    xGetSCellEntIdx(pgc, *cell, s->REP_PTM[0], frame);
    return 1;
}

int CRTR_VMGI::SetPLRepPict(int pl, int cell, int frame)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    PL_SRP* s = xGetPLSRP(pl);
    // The limit is the cell count of the playlist's own PGC, not that of the original chain.
    if (s == nullptr || cell < 1 || cell > GetPGCCellNs(s->byPGCN)) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t position[sizeof s->REP_PTM];
    memcpy(position, s->REP_PTM, sizeof position);
    if (xGetSCellInfo(s->byPGCN, cell) != nullptr) {
        // A still picture is kept as its entry of the still group.
        xGetSCellVOBEntNo(s->byPGCN, cell, frame, &position[0]);
    } else if (xGetMCellInfo(s->byPGCN, cell) != nullptr) {
        // The frame's PTM is kept even past the cell's end: the edits that
        // set a playlist's picture go on with a cell too short for it.
        uint32_t ptm = 0;
        xConvertMCellFrameToPTM(s->byPGCN, cell, frame, &ptm, true);
        const DVR_PTM stored{ptm, 0};
        memcpy(position, &stored, sizeof stored);
    } else {
        VMGI_FAILED();
        return 0;
    }
    s->i16REP_CN = static_cast<uint16_t>(cell);
    memcpy(s->REP_PTM, position, sizeof position);
    return 1;
}

int CRTR_VMGI::GetDiscRepPict(int* pg, int* cell, uint8_t* cellType, int* frame, DVR_DATE_TIME* dt)
{
    *pg = 0;
    *cell = 0;
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    // A disc picture that lies in a playlist is reported like a missing one: success with program
    // 0 and cell 0. The type, frame and date are not written, so callers set them to zero first.
    if (mat == nullptr || mat->DISC_REP_PICI.byPGCN != 0)
        return 1;
    const DVR_MRKI& m = mat->DISC_REP_PICI;
    *pg = m.i16PGN;
    *cell = m.i16CN;
    // If the cell's type cannot be read, the frame keeps the caller's value, yet the program, cell
    // and date are still returned as a success.
    if (GetCellType(0, *cell, cellType))
        *frame = *cellType == DVR_CELL_MOVIE ? xConvertMCellPTMToFrame(0, *cell, PtmOf(m.PTM)) : m.PTM[0];
    dvrUnpackDateTime(m.MRK_TM, dt);
    return 1;
}

int CRTR_VMGI::xResetPLRepPict(int pl, int firstCell, int firstFrame, int lastCell, int lastFrame)
{
    int cell = 0, frame = 0;
    uint8_t type = 0;
    if (!GetPLRepPict(pl, &cell, &type, &frame)) {
        VMGI_FAILED();
        return 0;
    }
    // Cell 0 stands for a playlist without a picture, which needs no reset and counts as a
    // success.
    if (cell == 0 || cell < firstCell || cell > lastCell || frame < firstFrame || frame > lastFrame)
        return 1;
    // SetPLRepPict does not raise low frame numbers as SetOrgPGRepPict does, so frame 1 is really
    // the one asked for here.
    if (!SetPLRepPict(pl, 1, 1)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// After cells were taken out of program pg, the pictures of the programs behind it follow by the
// same count: with 2 cells removed, a picture in cell 7 moves to cell 5.
int CRTR_VMGI::xResetOtherPGRepPict(int cells, int pg)
{
    if (m_bLivePause)
        return 1;
    // The stored cell numbers are those of the chain before its cells moved:
    // they are moved as they stand, not looked up in the chain as it is now.
    const int programs = GetOrgPGNs();
    for (int q = pg + 1; q <= programs; ++q) {
        PGI* p = xGetPGI(q);
        if (p == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        // The value for no picture must be left alone: subtracting from it would turn it into an
        // ordinary cell number.
        if (p->i16REP_CN != kNoRepPicture)
            p->i16REP_CN = static_cast<uint16_t>(p->i16REP_CN - cells);
    }
    return 1;
}

// For a program the picture's program is by definition the one asked about, so the shared callers
// can compare program numbers in both cases without a special path.
int CRTR_VMGI::xGetRepPictOf(bool ofProgram, int pg, int* picturePG, int* cell, int* frame)
{
    uint8_t type = 0;
    if (ofProgram) {
        *picturePG = pg;
        return GetOrgPGRepPict(pg, cell, &type, frame);
    }
    DVR_DATE_TIME dt{};
    return GetDiscRepPict(picturePG, cell, &type, frame, &dt);
}

// The comparison goes from coarse to fine: program, then cell, then frame. A missing picture has
// cell 0, and for the disc also program 0, so it comes out as before the range.
int CRTR_VMGI::xCheckDiscRepPictlocate(bool ofProgram, int rangeType, int pg, int startCell, int startFrame,
                                       int endCell, int endFrame)
{
    int picturePG = 0, cell = 0, frame = 0;
    if (!xGetRepPictOf(ofProgram, pg, &picturePG, &cell, &frame)) {
        VMGI_FAILED();
        return kNotRead;
    }
    if (picturePG > pg)
        return kAfter;
    if (picturePG < pg || cell < startCell)
        return kBefore;
    if (cell > endCell)
        return kAfter;
    // Frames matter only in the two outer cells of the range; a picture in a cell between them is
    // inside whatever its frame.
    const bool beforeStart = cell == startCell && frame < startFrame;
    const bool afterEnd = cell == endCell && frame > endFrame;
    // Only an end that cuts through a cell is compared by frame. With a start at cell 2 frame 10,
    // a picture at cell 2 frame 5 lies before the range if the start cuts the cell, but inside if
    // only the end does.
    switch (rangeType) {
    case kRangeBothEnds:
        return beforeStart ? kBefore : afterEnd ? kAfter : kInside;
    case kRangeStartEnd:
        return beforeStart ? kBefore : kInside;
    case kRangeEndEnd:
        return afterEnd ? kAfter : kInside;
    default:
        return kInside;
    }
}

int CRTR_VMGI::xCheck_Disc_PG_RepPict(bool ofProgram, int rangeType, int pg, int startCell, int startFrame,
                                      int endCell, int endFrame, int* action, int* wholeProgram)
{
    *action = kActionNone;
    *wholeProgram = 0;
    int picturePG = 0, cell = 0, frame = 0;
    if (!xGetRepPictOf(ofProgram, pg, &picturePG, &cell, &frame)) {
        VMGI_FAILED();
        return 0;
    }
    if (cell == 0)
        return 1;
    int cells = 0;
    // Only a range of whole cells can take the entire program, and it does when the counts agree:
    // cells 4 to 6 of a program with 3 cells.
    if (rangeType == kRangeWithin && GetOrgPGCellNs(pg, &cells) && cells == endCell - startCell + 1)
        *wholeProgram = 1;
    if (picturePG == pg) {
        switch (xCheckDiscRepPictlocate(ofProgram, rangeType, pg, startCell, startFrame, endCell, endFrame)) {
        case kNotRead:
            VMGI_FAILED();
            return 0;
        case kInside:
            // When the whole program goes, its own picture goes with it and needs no action, while
            // the disc's picture must move to another program. If it was the only program, nothing
            // is left to show.
            if (rangeType == kRangeWithin && *wholeProgram)
                *action = GetOrgPGNs() == 1 ? kActionNoPicture : ofProgram ? kActionNone : kActionFirstCell;
            else
                *action = kActionFirstCell;
            break;
        // Behind the range but still in its last cell, the picture's frame number changes as well,
        // because the front of that cell is cut off. In a later cell only the cell number shifts.
        case kAfter:
            *action = (rangeType == kRangeBothEnds || rangeType == kRangeEndEnd) && cell == endCell ? kActionEndCell
                                                                                                    : kActionLaterCell;
            break;
        default:
            break;
        }
    } else if (picturePG > pg) {
        *action = kActionLaterProgram;
    }
    return 1;
}

// Carries out the action chosen by xCheck_Disc_PG_RepPict. An action without a case for the given
// kind of picture, kActionNone among them, ends as a failure, so call this only when there is
// something to move.
int CRTR_VMGI::xReset_Disc_PG_KFrame(bool ofProgram, int action, int pg, int cell, int frame, int pgDelta,
                                     int cellDelta, int endFrame)
{
    int ok = 0;
    if (ofProgram) {
        switch (action) {
        case kActionFirstCell:
            ok = SetOrgPGRepPict(pg, GetOrgPGFirstCellNo(pg), kFirstPictureFrame);
            break;
        case kActionLaterCell:
            ok = SetOrgPGRepPict(pg, cell - cellDelta, frame);
            break;
        case kActionEndCell:
            // The cut makes endFrame the first frame of its cell: with endFrame 100, frame 130
            // becomes 31.
            ok = SetOrgPGRepPict(pg, cell - cellDelta, frame - endFrame + 1);
            break;
        default:
            break;
        }
    } else {
        switch (action) {
        case kActionFirstCell:
            ok = SetDiscRepPict(1, 1, 1);
            break;
        case kActionLaterProgram:
            // Both numbers shift and the frame stays: with 1 program and 3 cells removed, program
            // 4 cell 9 becomes program 3 cell 6.
            ok = SetDiscRepPict(pg - pgDelta, cell - cellDelta, frame);
            break;
        case kActionLaterCell:
            ok = SetDiscRepPict(pg, cell - cellDelta, frame);
            break;
        case kActionEndCell:
            ok = SetDiscRepPict(pg, cell - cellDelta, frame - endFrame + 1);
            break;
        case kActionNoPicture:
            if (auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr) {
                memset(&mat->DISC_REP_PICI, kNoMarker, sizeof mat->DISC_REP_PICI);
                ok = 1;
            }
            break;
        default:
            break;
        }
    }
    if (!ok)
        VMGI_FAILED();
    return ok;
}

void CRTR_VMGI::xPackCurrentDateTime(uint8_t packed[5])
{
    uint8_t now[sizeof(DVR_DATE_TIME)] = {};
    xGetCurrentDateTime(now);
    DVR_DATE_TIME dt{};
    memcpy(&dt, now, sizeof dt);
    dvrPackDateTime(&dt, packed);
}

// ---- resume marker ------------------------------------------------------------------------------

int CRTR_VMGI::Set_RSM_MRKI(int pgc, int pg, int cell, int frame)
{
    auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr;
    auto* ud = m_pIfoHandle != nullptr ? dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT) : nullptr;
    // Without a playlist table the count is 0, so only PGC 0, the original chain, is accepted.
    const int pgcs = ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0;
    if (mat == nullptr || pgc < 0 || pgc > pgcs) {
        VMGI_FAILED();
        return 0;
    }
    // In the original chain the cell must belong to the named program. In a playlist the program
    // number must be 0 and the cell is counted within the PGC.
    if (pgc == 0 ? xGetPGI(pg) == nullptr || !xCheckPGCellNo(pg, cell)
                 : pg != 0 || cell < 1 || cell > GetPGCCellNs(pgc)) {
        VMGI_FAILED();
        return 0;
    }
    int frames = 0;
    if (!GetCellFrameNs(pgc, cell, 0, &frames, nullptr) || frame < 1 || frame > frames) {
        VMGI_FAILED();
        return 0;
    }
    // The position first: a conversion that fails leaves the marker as it was.
    uint8_t position[sizeof mat->RSM_MRKI.PTM] = {};
    // A still position is kept as its entry of the group even for the original chain, whereas a
    // program's representative picture keeps the frame number itself.
    if (xGetSCellInfo(pgc, cell) != nullptr) {
        xGetSCellVOBEntNo(pgc, cell, frame, &position[0]);
    } else if (!xRepPictPosition(pgc, cell, frame, position)) {
        VMGI_FAILED();
        return 0;
    }
    DVR_MRKI& m = mat->RSM_MRKI;
    // Every check and conversion is behind us, so the old marker can be cleared whole before the
    // new fields go in.
    memset(&m, 0, sizeof m);
    m.byPGCN = static_cast<uint8_t>(pgc);
    m.i16PGN = static_cast<uint16_t>(pg);
    m.i16CN = static_cast<uint16_t>(cell);
    memcpy(m.PTM, position, sizeof position);
    xPackCurrentDateTime(m.MRK_TM);
    return 1;
}
