// Playlist scenes and the cell and entry-point primitives every edit shares:
// appending the cells of scenes, moving and deleting a scene, adding and
// deleting single playlist entry points, splitting a playlist cell, moving
// and deleting runs of cells, and inserting or deleting entry points of one
// cell.
//
// Entry-point arrays: on the hard disk a cell's first entry point takes the
// entry-point area of its body's working-file slot, and later edits shift
// entries inside that area, never past it; an array that is a heap block
// (a copy, or any array on another disc) holds exactly its entries and is
// replaced on every insert and delete. Texts are 128-byte heap blocks owned
// by their entry point.
//
// None of these takes the model's lock: they run under their caller's.
#include <cstdlib>
#include <cstring>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// Where the text pointer lies in a movie and in a still entry point.
constexpr uint32_t kMovieEPTextAt = offsetof(M_C_EPI, pPRM_TXT);
// Both offsets feed EpList::textAt, so the list code can reach an entry's text from raw bytes
// without knowing which record type it holds.
constexpr uint32_t kStillEPTextAt = offsetof(S_C_EPI, pPRM_TXT);
// Limit entries of the format table.
constexpr uint8_t kLimitPLEPs = 1;
constexpr uint8_t kLimitMovieCells = 3;
constexpr uint8_t kLimitStillCells = 4;
constexpr uint8_t kLimitEPAreaBytes = 18;
// Limits off the hard disk.
constexpr int kDefaultEPLimit = 999;
constexpr int kDefaultCellTypeLimit = 999;

}  // namespace

// ---- entry-point lists of one cell ----------------------------------------------------------

int CRTR_VMGI::xLimitOf(int fallback, uint8_t index)
{
    // The format table is consulted only for the hard disk. On every other disc the fallback
    // passed by the caller is the limit.
    return GetDiscType() == DVR_DISC_HDD ? GetVmgiMaxNs(index) : fallback;
}

// Tests by trial whether the working file can hold this many more cells. Nothing stays reserved,
// so the answer holds only until the next slot is taken. Off the hard disk, and for a count of
// zero or less, it is 1 without a trial.
int CRTR_VMGI::xHasCellSlots(int cells)
{
    if (GetDiscType() != DVR_DISC_HDD || cells <= 0)
        return 1;
    // Take the slots the new cells will take, then give them back.
    uint32_t* taken = static_cast<uint32_t*>(dvrIfoAlloc(sizeof(uint32_t) * size_t(cells)));
    if (taken == nullptr)
        return 0;
    int got = 0;
    // The loop ends at the first address of 0, which is not counted in got. With 3 free slots and
    // 5 wanted, got stops at 3, three slots are given back and the result is 0.
    while (got < cells && (taken[got] = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_CI, 0)) != 0)
        ++got;
    // This also runs after a short count, since the slots taken up to then would otherwise stay
    // occupied by cells that do not exist.
    for (int i = 0; i < got; ++i)
        dvrResetMmapLookupTable(m_pIfoHandle, TY_MAP_CI, taken[i]);
    dvrIfoFree(taken);
    return got == cells;
}

// Returns the map address of a cell's entry-point area. 0 means there is none, which callers treat
// as a list that can only live on the heap.
uint32_t CRTR_VMGI::xGetCellEPArea(int pgc, int cell, uint32_t body)
{
    if (GetDiscType() != DVR_DISC_HDD || body == 0)
        return 0;
    // In the original PGC the cell number itself selects the area, while a playlist cell has to go
    // through the slot of its body.
    if (pgc == 0)
        return dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_C_EPI, static_cast<uint16_t>(cell));
    // A playlist cell's body has a slot of the cell table too; its entry-point
    // area is the one of that slot.
    const uint16_t slot = dvrGetMmapSlotIndex(m_pIfoHandle, TY_MAP_CI, body);
    // 0xFFFF is the index for a body with no slot. Used in the sum below it would give an address
    // far outside the cell's own area.
    if (slot == 0xFFFF)
        return 0;
    // Areas lie back to back, each as long as the limit entry says, so slot 3 begins three area
    // lengths after the start of the table.
    return m_pIfoHandle->pMapData + uint32_t(m_pIfoHandle->i32MapTableOfs[TY_MAP_C_EPI]) +
           uint32_t(slot) * uint32_t(GetVmgiMaxNs(kLimitEPAreaBytes));
}

// Describes the entry points of a movie or still cell in one common form, so that inserting and
// removing need only one implementation. The field pointers lead into the cell body itself: edits
// through the list change the cell directly, and the list must not be used once the body is
// released. A cell without a body gives 0.
int CRTR_VMGI::xGetEPList(int pgc, int cell, EpList* list)
{
    const CI_SRP* entry = xGetPGCCellEntry(pgc, cell);
    const int type = xGetCellType(pgc, cell);
    if (entry == nullptr || type < 0 || entry->pCI == 0)
        return 0;
    auto* body = dvrIfoPtr<uint8_t>(entry->pCI);
    list->type = static_cast<uint8_t>(type);
    if (type == DVR_CELL_MOVIE) {
        list->arrayField = body + offsetof(M_CI, pM_C_EPI);
        list->countField = body + offsetof(M_CI, i16C_EPI_Ns);
        list->size = sizeof(M_C_EPI);
        list->textAt = kMovieEPTextAt;
    } else {
        list->arrayField = body + offsetof(S_CI, pS_C_EPI);
        list->countField = body + offsetof(S_CI, i16C_EPI_Ns);
        list->size = sizeof(S_C_EPI);
        list->textAt = kStillEPTextAt;
    }
    // The area is recorded even when the array is not in it. Whether the array lies there is
    // decided by comparing addresses when the list is edited.
    list->area = xGetCellEPArea(pgc, cell, entry->pCI);
    list->areaBytes = list->area != 0 ? uint32_t(GetVmgiMaxNs(kLimitEPAreaBytes)) : 0;
    return 1;
}

// Inserts one record so that it becomes entry pos, where count + 1 appends. Returns 1 when done, 0
// for a bad position, no room or failed allocation, and -1 when the cell's area is full. The
// record is copied byte for byte, so a text pointer in it passes to the list.
int CRTR_VMGI::xInsertEP(EpList& list, int pos, const uint8_t* record)
{
    const int count = Get16(list.countField);
    const uint32_t array = Get32(list.arrayField);
    // On the hard disk a cell's list lives in its slot's area: a cell without
    // one has no room.
    if (pos < 1 || pos > count + 1 || (count > 0 && array == 0) ||
        (GetDiscType() == DVR_DISC_HDD && list.area == 0 && array == 0))
        return 0;
    const uint32_t size = list.size;
    // With 3 entries and pos 2, one record lies before the gap and two lie after it.
    const uint32_t before = uint32_t(pos - 1) * size;
    const uint32_t after = uint32_t(count - pos + 1) * size;
    // An empty list starts in the area if the cell has one. An array that already lies elsewhere
    // stays a heap block, even when an area exists.
    if (list.area != 0 && (array == 0 || array == list.area)) {
        // In place inside the cell's own area: full is a refusal.
        if (uint32_t(count + 1) * size > list.areaBytes)
            return -1;
        auto* p = dvrIfoPtr<uint8_t>(list.area);
        // The later entries must move up before the record is written, or the entry now at pos
        // would be lost. The ranges overlap, hence memmove. For an empty list after is 0 and
        // nothing moves.
        memmove(p + before + size, p + before, after);
        memcpy(p + before, record, size);
        Put32(list.arrayField, list.area);
    } else {
        // The larger block is obtained before anything is changed, so a failed allocation leaves
        // the list as it was.
        auto* grown = static_cast<uint8_t*>(dvrIfoAlloc(uint32_t(count + 1) * size));
        if (grown == nullptr)
            return 0;
        const auto* old = dvrIfoPtr<uint8_t>(array);
        if (old != nullptr) {
            memcpy(grown, old, before);
            memcpy(grown + before + size, old + before, after);
        }
        memcpy(grown + before, record, size);
        // Only the old array goes. The texts now belong to the copied entries, which hold the same
        // pointers.
        dvrIfoFree(dvrIfoPtr<void>(array));
        Put32(list.arrayField, dvrIfoAddr(grown));
    }
    Put16(list.countField, static_cast<uint16_t>(count + 1));
    return 1;
}

// Removes entries first to last, both included, and frees their texts. Entries behind the run move
// up and keep their order. The range must lie inside the list, so an empty list is refused.
int CRTR_VMGI::xRemoveEPs(EpList& list, int first, int last)
{
    const int count = Get16(list.countField);
    const uint32_t array = Get32(list.arrayField);
    auto* p = dvrIfoPtr<uint8_t>(array);
    if (first < 1 || last < first || last > count || p == nullptr)
        return 0;
    const uint32_t size = list.size;
    // Removing entries 2 to 3 of 5 keeps 3: one record in head and two in tail.
    const int remain = count - (last - first + 1);
    const uint32_t head = uint32_t(first - 1) * size;
    const uint32_t tail = uint32_t(count - last) * size;
    const bool inArea = list.area != 0 && array == list.area;
    // A heap array is replaced by one of the kept entries, or by none.
    uint8_t* shrunk = nullptr;
    // Allocating comes before the texts are freed, so a failure here leaves the list whole.
    if (remain > 0 && !inArea) {
        shrunk = static_cast<uint8_t*>(dvrIfoAlloc(uint32_t(remain) * size));
        if (shrunk == nullptr)
            return 0;
        memcpy(shrunk, p, head);
        memcpy(shrunk + head, p + uint32_t(last) * size, tail);
    }
    // Texts are freed while the records still stand in their old places. After the move below,
    // these offsets would address kept entries.
    for (int e = first; e <= last; ++e)
        dvrIfoFree(dvrIfoPtr<void>(Get32(p + uint32_t(e - 1) * size + list.textAt)));
    if (inArea) {
        memmove(p + head, p + uint32_t(last) * size, tail);
        // The vacated records are cleared so that no copies of moved or freed text pointers stay
        // behind the list. In the example of 5 entries losing 2, these are the fourth and fifth
        // records.
        memset(p + head + tail, 0, uint32_t(last - first + 1) * size);
        if (remain == 0)
            Put32(list.arrayField, 0);
    } else {
        dvrIfoFree(p);
        // When no entry is kept, shrunk is still null and the cell is left without an array.
        Put32(list.arrayField, dvrIfoAddr(shrunk));
    }
    Put16(list.countField, static_cast<uint16_t>(remain));
    return 1;
}

// Empties a list completely, for a cell about to be deleted. It must run before the body is
// released, because the array and count fields it clears lie in that body. A list without an array
// is accepted.
void CRTR_VMGI::xFreeCellEPs(EpList& list)
{
    const int count = Get16(list.countField);
    const uint32_t array = Get32(list.arrayField);
    auto* p = dvrIfoPtr<uint8_t>(array);
    for (int e = 1; p != nullptr && e <= count; ++e)
        dvrIfoFree(dvrIfoPtr<void>(Get32(p + uint32_t(e - 1) * list.size + list.textAt)));
    // An array in the cell's own area goes with the slot.
    if (p != nullptr && !(list.area != 0 && array == list.area))
        dvrIfoFree(p);
    Put32(list.arrayField, 0);
    Put16(list.countField, 0);
}

// ---- inserting and deleting entry points ---------------------------------------------------

int CRTR_VMGI::xCmp_M_EP_Element(int pgc, int cell, int frame, uint32_t* ptm, int* pos)
{
    // Turns the frame into its presentation time and finds where an entry point with that time
    // belongs. A pos of 0 reports that one already exists there, which is a successful answer and
    // not a failure.
    const M_CI* ci = xGetMCellInfo(pgc, cell);
    if (ci == nullptr || !xConvertMCellFrameToPTM(pgc, cell, frame, ptm, false)) {
        VMGI_FAILED();
        return 0;
    }
    *pos = 1;
    // Searches from the back and relies on the entries being in ascending time order. With entries
    // at 100 and 300 and a time of 200, entry 2 is passed over, entry 1 is earlier, and pos
    // becomes 2. If none is earlier, pos keeps its starting value of 1.
    for (int ep = ci->i16C_EPI_Ns; ep >= 1; --ep) {
        const M_C_EPI* e = xGetMCellEP(pgc, cell, ep);
        if (e == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        if (e->EP_PTM.base == *ptm) {
            *pos = 0;
            break;
        }
        if (e->EP_PTM.base < *ptm) {
            *pos = ep + 1;
            break;
        }
    }
    return 1;
}

// The type check keeps a movie record from being written into a still list, whose record size may
// differ. A full area comes back as -1 without being reported as a failure.
int CRTR_VMGI::xInsert_M_EP(int pgc, int cell, uint32_t ptm, int pos)
{
    EpList list{};
    if (!xGetEPList(pgc, cell, &list) || list.type != DVR_CELL_MOVIE) {
        VMGI_FAILED();
        return 0;
    }
    // Zeroing the record leaves the new entry without a text, so its text pointer does not hold a
    // stray address when the entry is later deleted.
    M_C_EPI ep{};
    ep.EP_PTM.base = ptm;
    const int done = xInsertEP(list, pos, reinterpret_cast<const uint8_t*>(&ep));
    if (done == 0)
        VMGI_FAILED();
    return done;
}

// The still counterpart: it stores the VOB entry number instead of a time and passes on the same
// three results.
int CRTR_VMGI::xInsert_S_EP(int pgc, int cell, uint8_t entry, int pos)
{
    EpList list{};
    if (!xGetEPList(pgc, cell, &list) || list.type != DVR_CELL_STILL) {
        VMGI_FAILED();
        return 0;
    }
    S_C_EPI ep{};
    ep.byS_VOB_ENTN = entry;
    const int done = xInsertEP(list, pos, reinterpret_cast<const uint8_t*>(&ep));
    if (done == 0)
        VMGI_FAILED();
    return done;
}

// Deletes a run of one, and only from a movie cell. A still cell is refused before its list is
// touched.
int CRTR_VMGI::xDelM_EP(int pgc, int cell, int ep)
{
    EpList list{};
    if (!xGetEPList(pgc, cell, &list) || list.type != DVR_CELL_MOVIE || !xRemoveEPs(list, ep, ep)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xDelS_EP(int pgc, int cell, int ep)
{
    EpList list{};
    if (!xGetEPList(pgc, cell, &list) || list.type != DVR_CELL_STILL || !xRemoveEPs(list, ep, ep)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Deletes a run of entry points from a cell of either type, since the list carries the record size
// and text offset itself.
int CRTR_VMGI::xDelPGLCellEPs(int pgc, int cell, int first, int last)
{
    EpList list{};
    if (!xGetEPList(pgc, cell, &list) || !xRemoveEPs(list, first, last)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- runs of cells -----------------------------------------------------------------------

int CRTR_VMGI::xDelPGLCells(int pgc, int first, int last)
{
    // Deletes cells in two stages: first what each cell owns, then its place in the chain. The
    // cell numbers stay valid throughout the first stage because the chain is closed up only
    // afterwards.
    PGCI* r = xGetPGCI(pgc);
    if (r == nullptr || first < 1 || last < first || last > r->i16CI_SRP_Ns || r->pCI_SRP == 0) {
        VMGI_FAILED();
        return 0;
    }
    const int n = last - first + 1;
    // In the original PGC the run lies within one program.
    PGI* program = nullptr;
    // The run is charged to a single program's cell count below, so both its ends must belong to
    // that program.
    if (pgc == 0) {
        const int pg = xGetOrgPGNoOfCell(first);
        program = xGetPGI(pg);
        if (program == nullptr || xGetOrgPGNoOfCell(last) != pg) {
            VMGI_FAILED();
            return 0;
        }
    }
    const bool hdd = GetDiscType() == DVR_DISC_HDD;
    for (int c = first; c <= last; ++c) {
        CI_SRP* entry = xGetPGCCellEntry(pgc, c);
        EpList list{};
        // Entry points go first, because finding them needs the body that is released next.
        if (xGetEPList(pgc, c, &list))
            xFreeCellEPs(list);
        if (entry->pCI == 0)
            continue;
        if (hdd) {
            // On the hard disk the body is a slot of the cell table and not a heap block, so it is
            // given back through the lookup table.
            if (!dvrResetMmapLookupTable(m_pIfoHandle, TY_MAP_CI, entry->pCI)) {
                VMGI_FAILED();
                return 0;
            }
        } else {
            dvrIfoFree(dvrIfoPtr<void>(entry->pCI));
        }
        entry->pCI = 0;
    }
    CI_SRP* cells = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    const int count = r->i16CI_SRP_Ns;
    if (pgc == 0) {
        program->i16C_Ns = static_cast<uint16_t>(program->i16C_Ns - n);
        // The original PGC's table keeps its place and is closed up there. Deleting cells 2 to 3
        // of 6 moves three entries to index 1 and clears the two from index 4 on.
        memmove(&cells[first - 1], &cells[last], sizeof(CI_SRP) * size_t(count - last));
        memset(&cells[count - n], 0, sizeof(CI_SRP) * size_t(n));
    } else {
        const int remain = count - n;
        CI_SRP* kept = nullptr;
        // A playlist's table is a heap block of exactly its cells, so a shorter one replaces it.
        // If no cell remains, kept stays null.
        if (remain > 0) {
            kept = static_cast<CI_SRP*>(dvrIfoAlloc(sizeof(CI_SRP) * size_t(remain)));
            if (kept == nullptr) {
                VMGI_FAILED();
                return 0;
            }
            memcpy(kept, cells, sizeof(CI_SRP) * size_t(first - 1));
            memcpy(kept + first - 1, cells + last, sizeof(CI_SRP) * size_t(count - last));
        }
        dvrIfoFree(cells);
        r->pCI_SRP = dvrIfoAddr(kept);
    }
    r->i16CI_SRP_Ns = static_cast<uint16_t>(count - n);
    return 1;
}

int CRTR_VMGI::xMoveSceneCells(int pgc, int first, int dest, int cells)
{
    // Moves a run of cells in front of cell dest, counted as the chain stands before the move;
    // count + 1 means the end. Only the table entries change places, so bodies and entry points
    // stay where they are in memory.
    PGCI* r = xGetPGCI(pgc);
    const int count = r != nullptr ? r->i16CI_SRP_Ns : 0;
    // The run and the destination lie in the chain, the destination outside the run.
    if (r == nullptr || first == dest || cells < 1 || first < 1 || first + cells - 1 > count || dest < 1 ||
        dest > count + 1 || (dest > first && dest < first + cells) || r->pCI_SRP == 0) {
        VMGI_FAILED();
        return 0;
    }
    CI_SRP* list = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    auto* run = static_cast<CI_SRP*>(dvrIfoAlloc(sizeof(CI_SRP) * size_t(cells)));
    if (run == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(run, &list[first - 1], sizeof(CI_SRP) * size_t(cells));
    if (first < dest) {
        // The cells between the run and the destination close up first. Moving cells 2 and 3 of A
        // B C D E F with dest 6 shifts D and E down, then puts B and C behind them: A D E B C F.
        memmove(&list[first - 1], &list[first + cells - 1], sizeof(CI_SRP) * size_t(dest - first - cells));
        memcpy(&list[dest - cells - 1], run, sizeof(CI_SRP) * size_t(cells));
    } else {
        // Towards the front, the cells passed over shift back by the run's length. Moving cells 5
        // and 6 of A B C D E F with dest 2 gives A E F B C D.
        memmove(&list[dest + cells - 1], &list[dest - 1], sizeof(CI_SRP) * size_t(first - dest));
        memcpy(&list[dest - 1], run, sizeof(CI_SRP) * size_t(cells));
    }
    dvrIfoFree(run);
    return 1;
}

int CRTR_VMGI::xMovePLScene_SprCell(int pgc, int* cell, int frame, uint8_t type)
{
    // Splits a cell so that the given frame becomes the first frame of a new cell right behind it.
    // On success the caller's cell number is advanced to that new cell.
    const int c = *cell;
    if (!xHasCellSlots(1) || !xInsertPGL_Cell(pgc, c + 1, type)) {
        VMGI_FAILED();
        return 0;
    }
    int made = 0;
    if (type == DVR_CELL_MOVIE) {
        // The new cell takes its end from the old one, so it has to be filled in before the old
        // cell is shortened below.
        const M_CI* ci = xGetMCellInfo(pgc, c);
        uint32_t at = 0;
        made = ci != nullptr && xConvertMCellFrameToPTM(pgc, c, frame, &at, false) &&
               xInsertPGL_M_Cell(pgc, c + 1, ci->i16M_VOBI_SRPN, at, ci->C_V_E_PTM.base);
    } else {
        // Frames count from 1. If the cell shows VOB entries 4 to 9, a split at frame 3 starts the
        // new cell at entry 6 and ends it at 9.
        const S_CI* ci = xGetSCellInfo(pgc, c);
        made = ci != nullptr && xInsertPGL_S_Cell(pgc, c + 1, ci->i16S_VOGI_SRPN,
                                                  static_cast<uint8_t>(ci->byS_S_VOB_ENTN + frame - 1),
                                                  ci->byS_E_VOB_ENTN);
    }
    int k = 0;
    if (!made || !xABDelPGL_SetFirstCell(pgc, c, frame, &k)) {
        VMGI_FAILED();
        return 0;
    }
    EpList list{};
    const int count = xGetEPList(pgc, c, &list) ? Get16(list.countField) : 0;
    // Entries k to count belong to the cut-off part. They are copied before being deleted, since
    // deleting frees their texts. A k outside the list means there is nothing to move.
    if (k >= 1 && k <= count &&
        (!xCopyUDPGC_CellEP(pgc, c, pgc, c + 1, k, count) || !xDelPGLCellEPs(pgc, c, k, count))) {
        VMGI_FAILED();
        return 0;
    }
    *cell = c + 1;
    return 1;
}

// ---- scenes -----------------------------------------------------------------------------------

int CRTR_VMGI::xCheckScene(int pgc, int startCell, int startFrame, int endCell, int endFrame)
{
    // Checks each end against the frame count of its own cell, counting from 1. That the end does
    // not precede the start is checked by xCheckPLScenes.
    int frames = 0;
    if (!GetCellFrameNs(pgc, startCell, 0, &frames, nullptr) || startFrame < 1 || startFrame > frames)
        return 0;
    frames = 0;
    if (!GetCellFrameNs(pgc, endCell, 0, &frames, nullptr) || endFrame < 1 || endFrame > frames)
        return 0;
    return 1;
}

// Appends n scenes to a playlist in the order given. Kind 0 takes a scene from the original PGC,
// and any other kind takes it from the playlist named in startPG. The whole batch is checked
// before the first cell is appended.
int CRTR_VMGI::AddPLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell,
                          int32_t* startFrame, int32_t* endPG, int32_t* endCell, int32_t* endFrame)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int g = GetPLPGCNo(pl);
    if (pl < 1 || pl > GetPLNs() || xGetPGCI(g) == nullptr ||
        !xCheckPLScenes(n, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame)) {
        VMGI_FAILED();
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        // This must follow the check, which requires startPG and endPG to be equal for a playlist
        // source. The caller's endPG array is changed by it.
        if (kinds[i] != 0)
            endPG[i] = GetPLPGCNo(startPG[i]);
        const int source = kinds[i] == 0 ? 0 : endPG[i];
        if (!xAddOnePLScene(g, source, startCell[i], startFrame[i], endCell[i], endFrame[i])) {
            VMGI_FAILED();
            return 0;
        }
    }
    return 1;
}

int CRTR_VMGI::xCheckPLScenes(int n, const uint8_t* kinds, const int32_t* startPG, const int32_t* startCell,
                              const int32_t* startFrame, const int32_t* endPG, const int32_t* endCell,
                              const int32_t* endFrame)
{
    // A count of 0 is valid and needs no arrays; otherwise all seven are required.
    if (n < 0 || (n > 0 && (kinds == nullptr || startPG == nullptr || startCell == nullptr || startFrame == nullptr ||
                            endPG == nullptr || endCell == nullptr || endFrame == nullptr))) {
        VMGI_FAILED();
        return 0;
    }
    // Each scene gets one entry point, on its first cell, so the batch adds exactly n.
    if (xGetAllPLEPNs() + n > xLimitOf(kDefaultEPLimit, kLimitPLEPs)) {
        VMGI_FAILED();
        return 0;
    }
    int cells = 0, movie = 0, still = 0;
    xGetUDPGCTotalCellNs(&cells, &movie, &still);
    // Every scene is checked, and its source PGC found, before anything changes.
    const PGCI* org = xGetPGCI(0);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        // A scene ends at or after its start, also within one cell.
        if (endCell[i] < startCell[i] || (endCell[i] == startCell[i] && endFrame[i] < startFrame[i])) {
            VMGI_FAILED();
            return 0;
        }
        int source = 0;
        if (kinds[i] == 0) {
            const int programs = org != nullptr ? org->i16PG_Ns : 0;
            // The cells must lie in the very programs the caller names, at both ends of the scene.
            if (startPG[i] < 1 || startPG[i] > endPG[i] || endPG[i] > programs ||
                xGetOrgPGNoOfCell(startCell[i]) != startPG[i] || xGetOrgPGNoOfCell(endCell[i]) != endPG[i]) {
                VMGI_FAILED();
                return 0;
            }
        } else {
            // The end-program element becomes the source playlist's PGC.
            if (startPG[i] != endPG[i] || startPG[i] < 1 || startPG[i] > GetPLNs()) {
                VMGI_FAILED();
                return 0;
            }
            source = GetPLPGCNo(startPG[i]);
            const PGCI* s = xGetPGCI(source);
            // Checking one bound at each end is enough, because the end cell was already found not
            // to precede the start cell.
            if (s == nullptr || startCell[i] < 1 || endCell[i] > s->i16CI_SRP_Ns) {
                VMGI_FAILED();
                return 0;
            }
        }
        if (!xCheckScene(source, startCell[i], startFrame[i], endCell[i], endFrame[i])) {
            VMGI_FAILED();
            return 0;
        }
        // Every source cell becomes one playlist cell, even if only partly used. A scene from cell
        // 2 to cell 4 therefore adds 3, each counted under its own type.
        for (int c = startCell[i]; c <= endCell[i]; ++c)
            ++(xGetCellType(source, c) == DVR_CELL_MOVIE ? movie : still);
        added += endCell[i] - startCell[i] + 1;
    }
    // The totals cover existing cells plus the entire batch, so scenes that would fit singly are
    // still refused if together they exceed a limit.
    if (movie > xLimitOf(kDefaultCellTypeLimit, kLimitMovieCells) ||
        still > xLimitOf(kDefaultCellTypeLimit, kLimitStillCells) || !xHasCellSlots(added)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Appends one scene as new cells. Inner cells are taken whole, the first and last are trimmed to
// the given frames, and only the first gets an entry point, which makes the cells one scene.
int CRTR_VMGI::xAddOnePLScene(int dest, int source, int startCell, int startFrame, int endCell, int endFrame)
{
    if (dest < 1) {
        VMGI_FAILED();
        return 0;
    }
    for (int c = startCell; c <= endCell; ++c) {
        // The destination is looked up again for each cell, as its count grows with every pass.
        // When source and destination are the same playlist, new cells land behind the ones being
        // read, so c keeps its meaning.
        const PGCI* d = xGetPGCI(dest);
        const int type = xGetCellType(source, c);
        if (d == nullptr || type < 0) {
            VMGI_FAILED();
            return 0;
        }
        const int at = d->i16CI_SRP_Ns + 1;
        if (!xInsertPGL_Cell(dest, at, static_cast<uint8_t>(type))) {
            VMGI_FAILED();
            return 0;
        }
        if (type == DVR_CELL_MOVIE) {
            const M_CI* ci = xGetMCellInfo(source, c);
            uint32_t start = ci->C_V_S_PTM.base;
            uint32_t end = ci->C_V_E_PTM.base;
            // Both conversions apply when the scene lies in a single cell. A cell in the middle
            // keeps the full range read above.
            if ((c == startCell && !xConvertMCellFrameToPTM(source, c, startFrame, &start, false)) ||
                (c == endCell && !xConvertMCellFrameToPTM(source, c, endFrame, &end, false)) ||
                !xInsertPGL_M_Cell(dest, at, ci->i16M_VOBI_SRPN, start, end) ||
                (c == startCell && xInsert_M_EP(dest, at, start, 1) != 1)) {
                VMGI_FAILED();
                return 0;
            }
        } else {
            const S_CI* ci = xGetSCellInfo(source, c);
            // For a cell showing VOB entries 4 to 9, start frame 3 gives entry 6 and end frame 5
            // gives entry 8.
            const uint8_t first =
                c == startCell ? static_cast<uint8_t>(ci->byS_S_VOB_ENTN + startFrame - 1) : ci->byS_S_VOB_ENTN;
            const uint8_t last =
                c == endCell ? static_cast<uint8_t>(ci->byS_S_VOB_ENTN + endFrame - 1) : ci->byS_E_VOB_ENTN;
            if (!xInsertPGL_S_Cell(dest, at, ci->i16S_VOGI_SRPN, first, last) ||
                (c == startCell && xInsert_S_EP(dest, at, first, 1) != 1)) {
                VMGI_FAILED();
                return 0;
            }
        }
    }
    return 1;
}

// Finds the cell, type and frame of a playlist entry point for callers that have no use for its
// text. The pointer starts as null, so it can be freed even when no text was returned.
int CRTR_VMGI::xGetPLEPPosition(int pl, int ep, int* cell, char* type, int* frame)
{
    // The text copy comes from the heap, not from the low arena.
    char* text = nullptr;
    const int found = GetPLEP(pl, ep, cell, type, frame, &text);
    free(text);
    return found;
}

// Makes the entry point the first frame of a cell and returns that cell's number. A split keeps
// the entry points in order, so playlist entry-point numbers remain valid for the next call.
// Failures are left to the caller to report.
int CRTR_VMGI::xSplitAtPLEP(int pl, int ep, int* cell)
{
    const int g = GetPLPGCNo(pl);
    int frame = 0;
    char type = 0;
    if (!xGetPLEPPosition(pl, ep, cell, &type, &frame))
        return 0;
    int position = 0;
    if (!xCheckCellFrameNs(g, *cell, frame, &position) || position == 0)
        return 0;
    // A scene that starts on a cell's first frame needs no split.
    if (position == 2)
        return 1;
    return xMovePLScene_SprCell(g, cell, frame, static_cast<uint8_t>(type));
}

int CRTR_VMGI::MovePLScene(int pl, int from, int to)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    if (pl < 1 || pl > GetPLNs()) {
        VMGI_FAILED();
        return 0;
    }
    if (from == to)
        return 1;
    const int g = GetPLPGCNo(pl);
    int eps = 0;
    if (!xGetPGCEPNs(g, &eps) || from < 1 || from > eps || to < 1 || to > eps) {
        VMGI_FAILED();
        return 0;
    }
    // The start is split before the end. The second split lies behind the first, so c1 stays
    // correct.
    int c1 = 0;
    if (!xSplitAtPLEP(pl, from, &c1)) {
        VMGI_FAILED();
        return 0;
    }
    int length = 0;
    if (from < eps) {
        int c2 = 0;
        if (!xSplitAtPLEP(pl, from + 1, &c2)) {
            VMGI_FAILED();
            return 0;
        }
        // c2 is the first cell of the next scene. With c1 at 3 and c2 at 5, the scene is cells 3
        // and 4.
        length = c2 - c1;
    } else {
        length = xGetPGCI(g)->i16CI_SRP_Ns - c1 + 1;
    }
    int dest = 0;
    // Moving towards the end, the scene goes in front of the one after the target: moving scene 1
    // to 3 of 4 places it before scene 4, giving 2 3 1 4. This split lies behind the scene, so c1
    // and length still hold.
    if (to > from) {
        if (to == eps) {
            dest = xGetPGCI(g)->i16CI_SRP_Ns + 1;
        } else if (!xSplitAtPLEP(pl, to + 1, &dest)) {
            VMGI_FAILED();
            return 0;
        }
    } else if (to == 1) {
        dest = 1;
    } else {
        // The cell count shows whether the split really added a cell, as none is added when the
        // target already starts one. If the scene began at cell 3 and cell 2 is split, dest
        // becomes 3 and c1 becomes 4.
        const int before = xGetPGCI(g)->i16CI_SRP_Ns;
        if (!xSplitAtPLEP(pl, to, &dest)) {
            VMGI_FAILED();
            return 0;
        }
        // A split in front of the scene moves it one cell on.
        if (xGetPGCI(g)->i16CI_SRP_Ns > before)
            ++c1;
    }
    if (!xMoveSceneCells(g, c1, dest, length)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::DelPLScene(int pl, int scene)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    // Turns the scene into a range of cells and frames, both ends included, and leaves the cutting
    // to ABDelPL.
    const int g = GetPLPGCNo(pl);
    int eps = 0;
    if (pl < 1 || pl > GetPLNs() || !xGetPGCEPNs(g, &eps) || scene < 1 || scene > eps) {
        VMGI_FAILED();
        return 0;
    }
    int c1 = 0, f1 = 0;
    char type = 0;
    if (!xGetPLEPPosition(pl, scene, &c1, &type, &f1)) {
        VMGI_FAILED();
        return 0;
    }
    // The scene ends on the frame before the next entry point, or with the
    // playlist's last frame.
    int c2 = 0, f2 = 0;
    if (scene == eps) {
        c2 = xGetPGCI(g)->i16CI_SRP_Ns;
    } else {
        int c = 0, f = 0;
        if (!xGetPLEPPosition(pl, scene + 1, &c, &type, &f)) {
            VMGI_FAILED();
            return 0;
        }
        // If the next entry point is on frame 1 of cell 4, the scene ends with cell 3; on frame 10
        // of cell 4, it ends on frame 9 of that cell. An f2 of 0 stands for the last frame of c2.
        c2 = f == 1 ? c - 1 : c;
        f2 = f == 1 ? 0 : f - 1;
    }
    // Replaces that 0 by the real frame count, for the last scene as well as for one ending on a
    // cell boundary.
    if (f2 == 0 && !GetCellFrameNs(g, c2, 0, &f2, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    const int done = ABDelPL(pl, c1, f1, c2, f2);
    if (done <= 0) {
        VMGI_FAILED();
        return 0;
    }
    // Results of 2 and above go to the caller unchanged, and the playlist's type is then not set
    // again.
    if (done >= 2)
        return done;
    // A playlist whose every scene went is gone with them.
    if (xGetPGCI(g) != nullptr && GetPLPGCNo(pl) == g)
        xSetPLType(pl);
    return 1;
}

// ---- single playlist entry points -------------------------------------------------------------

int CRTR_VMGI::AddPLEP(int pl, int cell, int frame)
{
    // Returns 1 when the entry point was added and 0 on failure. -1 is a refusal that changes
    // nothing: the limit is reached, the frame is outside the cell, an entry point is already
    // there, or the cell's area is full.
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    const int g = GetPLPGCNo(pl);
    const PGCI* r = pl >= 1 && pl <= GetPLNs() ? xGetPGCI(g) : nullptr;
    if (r == nullptr || cell < 1 || cell > r->i16CI_SRP_Ns) {
        VMGI_FAILED();
        return 0;
    }
    int eps = 0;
    if (!xGetPGCEPNs(g, &eps)) {
        VMGI_FAILED();
        return 0;
    }
    if (eps >= xLimitOf(kDefaultEPLimit, kLimitPLEPs))
        return -1;
    int frames = 0;
    if (!GetCellFrameNs(g, cell, 0, &frames, nullptr)) {
        VMGI_FAILED();
        return 0;
    }
    if (frame < 1 || frame > frames)
        return -1;
    int pos = 0;
    if (xGetCellType(g, cell) == DVR_CELL_MOVIE) {
        uint32_t ptm = 0;
        if (!xCmp_M_EP_Element(g, cell, frame, &ptm, &pos)) {
            VMGI_FAILED();
            return 0;
        }
        // A pos of 0 means the frame already has an entry point, so a duplicate is never inserted.
        return pos == 0 ? -1 : xInsert_M_EP(g, cell, ptm, pos);
    }
    uint8_t entry = 0;
    if (!xFindSCellEPInsertPos(g, cell, frame, &entry, &pos)) {
        VMGI_FAILED();
        return 0;
    }
    return pos == 0 ? -1 : xInsert_S_EP(g, cell, entry, pos);
}

int CRTR_VMGI::DelPLEP(int pl, int ep)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    // Deletes only the mark between two scenes. No cell or frame is removed, so the scene's
    // content joins the scene before it.
    const int g = GetPLPGCNo(pl);
    if (ep == 1) {
        int cell = 0, frame = 0;
        char type = 0;
        if (!xGetPLEPPosition(pl, 1, &cell, &type, &frame)) {
            VMGI_FAILED();
            return 0;
        }
        // The playlist's own start keeps its entry point.
        if (cell == 1 && frame == 1) {
            VMGI_FAILED();
            return 2;
        }
    } else {
        // Entry point 1 was validated by its lookup above; any other number is checked against the
        // playlist's count here.
        int eps = 0;
        if (pl < 1 || pl > GetPLNs() || !xGetPGCEPNs(g, &eps) || ep < 2 || ep > eps) {
            VMGI_FAILED();
            return 0;
        }
    }
    int cell = 0, inCell = 0;
    char type = 0;
    // The playlist-wide number is translated into a cell and a number within that cell, which is
    // what the cell's list is addressed by.
    xConvertPLEPToCellEP(g, ep, &cell, &inCell, &type);
    if (!xDelPGLCellEPs(g, cell, inCell, inCell)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
