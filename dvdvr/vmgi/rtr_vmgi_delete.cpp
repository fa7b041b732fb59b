// Programs of the original PGC as whole units: deleting a program,
// removing its entry once its cells are gone, appending a copy of a program
// of another open model with its VOBs, VRO data, text and picture, and
// adding or deleting one entry point of a program. The text item a removed
// program or playlist leaves behind goes when nothing refers to it any more.
//
// Only CopyPG takes locks (both models'); the others run under their
// caller's lock, DelPG under the one ABDelPG takes.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using vmgi::kVroMovie;
using vmgi::kVroStill;

namespace {

// Limit entries of the format table and their values off the hard disk.
constexpr uint8_t kLimitChainEPs = 1;
// This limit, like those for VOBU entries, time entries and the still area, has no default value
// here, because each is looked up only when the model works on the hard disk.
constexpr uint8_t kLimitCellEPs = 13;
constexpr int kDefaultChainEPs = 999;
constexpr uint8_t kLimitOrgCells = 2;
constexpr uint8_t kLimitPrograms = 7;
constexpr uint8_t kLimitVobuEnts = 10;
constexpr uint8_t kLimitTmEnts = 11;
constexpr uint8_t kLimitStillArea = 16;
constexpr int kDefaultCopyPrograms = 99;
constexpr int kDefaultCopyCells = 1998;

// Bit tested in a program's byPG_TY; DelPG refuses a program that carries it.
constexpr uint8_t kProgramProtected = 0x80;
// DelPG's own result for a protected program, so a caller can tell a refusal from a failure, which
// gives 0.
constexpr int kRefusedProtected = 5;
// DelOrgPGEP's result when the entry point at the very start of the program is asked for; nothing
// has been changed then.
constexpr int kEPRefused = 2;

}  // namespace

// Call this after the reference to the item has been taken out of the tables, with the number
// saved beforehand. An item that is still in use elsewhere stays and counts as success.
int CRTR_VMGI::xReleaseITTXT(uint16_t item)
{
    // Item numbers start at 1, so 0 means that the program had no text and there is nothing to
    // release.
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
    // Runs only once the item is really gone, and is given the number that has just been removed.
    xDecITTXTSRPN(item);
    return 1;
}

// Removes only the program entry and its text, not its cells, so the caller must have deleted the
// cells first. `pg` counts from 1, and every later program moves down by one number.
int CRTR_VMGI::xDelPG(int pg)
{
    PGCI* org = xGetPGCI(0);
    PGI* program = xGetPGI(pg);
    if (org == nullptr || program == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // Read before the entries move: afterwards `program` points at the next program's data or at a
    // cleared entry.
    const uint16_t item = program->i16IT_TXT_SRPN;
    PGI* programs = dvrIfoPtr<PGI>(org->pPGI);
    const int count = org->i16PG_Ns;
    // With 5 programs and pg 2, the three entries at indexes 2 to 4 move to 1 to 3. For the last
    // program the length is zero and nothing moves.
    if (count >= 2)
        memmove(&programs[pg - 1], &programs[pg], sizeof(PGI) * size_t(count - pg));
    PGI& last = programs[count - 1];
    memset(&last, 0, sizeof last);
    // An unused entry is zero up to i16REP_CN and 0xFF from there to its end. xCopyPGInto gives a
    // new program the same 0xFF tail, which stands for no representative picture until one is set.
    memset(&last.i16REP_CN, 0xFF, sizeof last - offsetof(PGI, i16REP_CN));
    // The count drops before the text is released, so the removed program is already out of the
    // table when the use of its item is checked.
    org->i16PG_Ns = static_cast<uint16_t>(count - 1);
    if (!xReleaseITTXT(item)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Returns 1 when the entry point was added, 0 on an error, and -1 when it cannot be placed: the
// chain is full, the frame lies outside the cell, or no insert position was found.
int CRTR_VMGI::AddOrgPGEP(int cell, int frame)
{
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr || cell < 1 || cell > org->i16CI_SRP_Ns)
        return 0;
    // The chain limit covers the entry points of all cells of the original together, so they are
    // summed over movie and still cells before the one cell is looked at.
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
    // Frames count from 1 up to and including the cell's frame count.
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
        // Positions in the cell's list start at 1; a 0 from a successful search means there is no
        // place for this entry point.
        if (pos == 0)
            return -1;
        // The limit per cell is checked on the hard disk only, and unlike the chain limit it is
        // reported as an error, not as -1.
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
    // Notes how many entries the time position queue holds at the moment the entry points changed.
    // DelOrgPGEP does the same, so any new path that edits entry points needs this too.
    m_nStaleEPEntries = static_cast<uint32_t>(m_aTimePosQueue.GetSize());
    return 1;
}

// ---- deleting a program -------------------------------------------------------------------------

int CRTR_VMGI::xDeleteAllTitles()
{
    VobuTablesChange vobuChange(this);
    // A private copy of the path, needed again by xReopen after the delete, and freed here
    // whatever the result.
    char* path = xDupDiscPath();
    if (path == nullptr)
        return 0;
    // Disc type and pause flag are read now because the reopen below must use the values from
    // before the delete.
    const uint8_t disc = GetDiscType(), livePause = m_pIfoHandle->byIsLivePause;
    const int done = DeleteAllTitles(path, disc, livePause);
    // A folder whose empty tables did not reach storage keeps its recordings:
    // the model takes them again.
    if (done != 1 && disc == DVR_DISC_OTHER_TREE)
        xReopen(path, disc, livePause);
    free(path);
    return done;
}

// Deletes a program by cutting it out with ABDelPG, from frame 1 of its first cell to the last
// frame of its last cell. Returns 1 on success, 0 on an error, kRefusedProtected for a protected
// program, or whatever other result ABDelPG gives.
int CRTR_VMGI::DelPG(int pg, uint8_t /*unused*/)
{
    const PGCI* org = xGetPGCI(0);
    const PGI* program = xGetPGI(pg);
    if (org == nullptr || program == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // A protected program stays, also when it is the only one.
    if (program->byPG_TY & kProgramProtected) {
        VMGI_FAILED();
        return kRefusedProtected;
    }
    // The only program on the disc is not cut out: all titles are deleted instead. Any result
    // other than 1 from there is reported as 0.
    if (org->i16PG_Ns == 1) {
        if (xDeleteAllTitles() != 1) {
            VMGI_FAILED();
            return 0;
        }
        return 1;
    }
    const int a = GetOrgPGFirstCellNo(pg);
    // Cell numbers are inclusive: a program of 3 cells that starts at cell 4 ends at cell 6.
    const int b = a + program->i16C_Ns - 1;
    int lastFrame = 0;
    if (const M_CI* m = xGetMCellInfo(0, b)) {
        // A movie cell's last frame is found by converting its end time into a frame number of
        // that cell.
        lastFrame = xConvertMCellPTMToFrame(0, b, m->C_V_E_PTM.base);
    } else if (const S_CI* s = xGetSCellInfo(0, b)) {
        // A still cell has one frame per entry, both ends included: entries 3 to 7 give 5 frames.
        lastFrame = s->byS_E_VOB_ENTN - s->byS_S_VOB_ENTN + 1;
    } else {
        VMGI_FAILED();
        return 0;
    }
    const int result = ABDelPG(pg, a, 1, b, lastFrame, 0);
    if (result != 1)
        VMGI_FAILED();
    return result;
}

// ---- copying a program from another model ----------------------------------------------------------

namespace {

// Looks up a VOB, counted from 1, straight in another model's tables. The pointer leads into the
// source's own array, so it must not be freed and holds only while the source stays locked and
// unchanged.
M_VOBI* SourceVob(const DVR_IFO_HANDLE* h, int vobi)
{
    const auto* t = h != nullptr ? dvrIfoPtr<M_AVFIT>(h->pM_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<M_VOBI>(t->pM_VOBI) : nullptr;
    if (array == nullptr || vobi < 1 || vobi > t->i16M_VOBI_SRP_Ns)
        return nullptr;
    return &array[vobi - 1];
}

S_VOGI* SourceGroup(const DVR_IFO_HANDLE* h, int vogi)
{
    const auto* t = h != nullptr ? dvrIfoPtr<S_AVFIT>(h->pS_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<S_VOGI>(t->pS_VOGI) : nullptr;
    if (array == nullptr || vogi < 1 || vogi > t->i16S_VOGI_SRP_Ns)
        return nullptr;
    return &array[vogi - 1];
}

// A heap copy of `count` records of `size` bytes at `from`: its address, 0
// for none; *ok false when the block could not be had.
uint32_t CopyBlock(uint32_t from, int count, size_t size, bool* ok)
{
    // `ok` is sticky: after one failed allocation the later calls do nothing and return 0. That
    // lets xCopy_PG_M_VOBI make four calls in a row and test the flag once at the end.
    if (!*ok || count <= 0 || from == 0)
        return 0;
    void* block = dvrIfoAlloc(size * size_t(count));
    if (block == nullptr) {
        *ok = false;
        return 0;
    }
    memcpy(block, dvrIfoPtr<void>(from), size * size_t(count));
    return dvrIfoAddr(block);
}

// A block of the working file taken for a copy: `bytes` copied into it.
bool CopyToSlot(uint32_t slot, uint32_t from, size_t bytes)
{
    if (slot == 0)
        return false;
    if (bytes > 0)
        memcpy(dvrIfoPtr<void>(slot), dvrIfoPtr<void>(from), bytes);
    return true;
}

}  // namespace

// Size in sectors of the open VRO file. A file that is not open gives 0 as well, which is why
// CopyPG records separately whether it was open.
uint64_t CRTR_VMGI::xVroSize(uint8_t type)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    return slot != nullptr && *slot != nullptr ? (*slot)->size : 0;
}

// First sector behind the data the tables describe, taken from the last record alone: with an
// offset of 1000 and a size of 250 the next copy starts at 1250. With no records it is 0. The file
// itself may be longer, as it is while a copy's data is not yet described.
int32_t CRTR_VMGI::xDescribedEnd(uint8_t type)
{
    int size = 0;
    if (type == kVroMovie) {
        const int n = GetMVOBINs();
        const M_VOBI* last = n > 0 ? xGetMVOBI(n) : nullptr;
        if (last == nullptr)
            return 0;
        xGetMVOBSize(n, &size);
        return last->i32ADR_OFS + size;
    }
    const int n = xGetSVOGINs();
    const S_VOGI* last = n > 0 ? xGetSVOGI(n) : nullptr;
    if (last == nullptr)
        return 0;
    xGetSVOGSize(n, &size);
    return last->i32S_VOG_SA + size;
}

// A VOB table of `bytes`: the working file's area, zero-filled, or a heap
// block; 0 when there is none.
uint32_t CRTR_VMGI::xNewVobTable(int area, size_t bytes)
{
    void* table = nullptr;
    // In the working file the table is a fixed area of the mapping and must not be freed; only the
    // heap block may be. xUndoCopyPG makes the same distinction.
    if (xInWorkingFile()) {
        table = dvrIfoPtr<void>(xGetMapArea(area));
        if (table != nullptr)
            memset(table, 0, bytes);
    } else {
        table = dvrIfoAlloc(bytes);
    }
    return dvrIfoAddr(table);
}

int CRTR_VMGI::xNewMVOBITable()
{
    VobuTablesChange vobuChange(this);
    auto* t = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    // Does nothing when there is a table already, so xCopyPGCell can call it for every cell.
    if (t != nullptr && t->pM_VOBI != 0)
        return 1;
    // The table is made at once with room for the highest number of VOBs, so records are later
    // appended in place without moving the array.
    const uint32_t table = t != nullptr ? xNewVobTable(TY_MAP_M_VOBI, size_t(xGetMVOBIRoom()) * sizeof(M_VOBI)) : 0;
    if (table == 0) {
        VMGI_FAILED();
        return 0;
    }
    t->pM_VOBI = table;
    // A count already set stays. xUndoCopyPG puts back the old value if the copy fails.
    if (t->M_AVFITI.byM_AVFI_Ns == 0)
        t->M_AVFITI.byM_AVFI_Ns = 1;
    return 1;
}

int CRTR_VMGI::xNewSVOGITable()
{
    auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    if (t != nullptr && t->pS_VOGI != 0)
        return 1;
    const uint32_t table = t != nullptr ? xNewVobTable(TY_MAP_S_VOGI, size_t(xGetSVOGIRoom()) * sizeof(S_VOGI)) : 0;
    if (table == 0) {
        VMGI_FAILED();
        return 0;
    }
    t->pS_VOGI = table;
    if (t->S_AVFITI.byS_AVFI_Ns == 0)
        t->S_AVFITI.byS_AVFI_Ns = 1;
    return 1;
}

// Appends a copy of one source VOB as the last record of this model. Its start sector is computed
// from the tables, so the VOBs must be added in the order in which xCopyPGData wrote their data.
int CRTR_VMGI::xCopy_PG_M_VOBI(DVR_IFO_HANDLE* source, int vobi)
{
    VobuTablesChange vobuChange(this);
    auto* t = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    const M_VOBI* from = SourceVob(source, vobi);
    const auto* fromTable = source != nullptr ? dvrIfoPtr<M_AVFIT>(source->pM_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<M_VOBI>(t->pM_VOBI) : nullptr;
    const int count = t != nullptr ? t->i16M_VOBI_SRP_Ns : 0;
    const bool hdd = xInWorkingFile();
    // Everything that can be refused is tested before the first change. The stream number counts
    // from 1 and must lie inside the source's own table, because it is used as an index below.
    if (from == nullptr || array == nullptr || count >= xGetMVOBIRoom() || from->byM_VOB_STIN < 1 ||
        from->byM_VOB_STIN > fromTable->M_AVFITI.byM_VOB_STI_Ns ||
        (hdd && (from->i16TM_ENT_Ns > GetVmgiMaxNs(kLimitTmEnts) ||
                 from->i16VOBU_ENT_Ns > GetVmgiMaxNs(kLimitVobuEnts)))) {
        VMGI_FAILED();
        return 0;
    }
    // Where the copy's data was written: behind the data the tables describe.
    const int32_t start = xDescribedEnd(kVroMovie);
    // A stream number is valid only within its own model, so the attributes are added here and the
    // copy gets the number this returns; 0 means failure.
    const int sti = Add_M_VOB_STI(dvrIfoPtr<M_VOB_STI>(fromTable->pM_VOB_STI)[from->byM_VOB_STIN - 1]);
    if (sti == 0) {
        VMGI_FAILED();
        return 0;
    }
    // The record counts from here on, its lists still empty: a failure
    // further down leaves a VOB the caller's clean-up removes whole.
    M_VOBI& v = array[count];
    v = *from;
    // The struct copy brought the source's list addresses along. They are cleared at once, or the
    // clean-up after a failure would work on lists that belong to the source.
    v.pSMLI = v.pAGAPI = v.pTM_ENT = v.pVOBU_ENT = 0;
    v.byM_VOB_STIN = static_cast<uint8_t>(sti);
    v.i32ADR_OFS = start;
    t->i16M_VOBI_SRP_Ns = static_cast<uint16_t>(count + 1);
    const auto m = static_cast<uint16_t>(count + 1);
    bool done;
    // In the working file each list has a place chosen by the new VOB number `m`; elsewhere each
    // is a heap block of exactly the size needed.
    if (hdd) {
        v.pTM_ENT = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_TM_ENT, m);
        done = CopyToSlot(v.pTM_ENT, from->pTM_ENT, sizeof(TM_ENT) * from->i16TM_ENT_Ns);
        if (done) {
            v.pVOBU_ENT = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_VOBU_ENT, m);
            done = CopyToSlot(v.pVOBU_ENT, from->pVOBU_ENT, sizeof(VOBU_ENT) * from->i16VOBU_ENT_Ns);
        }
        // SMLI and AGAPI are optional: a source without them leaves the address at 0, and that is
        // no error.
        if (done && from->pSMLI != 0) {
            v.pSMLI = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_SMLI, m);
            done = CopyToSlot(v.pSMLI, from->pSMLI, sizeof(SMLI));
        }
        if (done && from->pAGAPI != 0) {
            v.pAGAPI = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_AGAPI, m);
            done = CopyToSlot(v.pAGAPI, from->pAGAPI, sizeof(AGAPI));
        }
    } else {
        done = true;
        v.pTM_ENT = CopyBlock(from->pTM_ENT, from->i16TM_ENT_Ns, sizeof(TM_ENT), &done);
        v.pVOBU_ENT = CopyBlock(from->pVOBU_ENT, from->i16VOBU_ENT_Ns, sizeof(VOBU_ENT), &done);
        v.pSMLI = CopyBlock(from->pSMLI, 1, sizeof(SMLI), &done);
        v.pAGAPI = CopyBlock(from->pAGAPI, 1, sizeof(AGAPI), &done);
    }
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// The still counterpart of xCopy_PG_M_VOBI: the checks come first, then the group record is
// appended with an empty entry list, and xFillSVOGEntries fills it last.
int CRTR_VMGI::xCopy_PG_S_VOGI(DVR_IFO_HANDLE* source, int vogi)
{
    auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    const S_VOGI* from = SourceGroup(source, vogi);
    const auto* fromTable = source != nullptr ? dvrIfoPtr<S_AVFIT>(source->pS_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<S_VOGI>(t->pS_VOGI) : nullptr;
    const int count = t != nullptr ? t->i16S_VOGI_SRP_Ns : 0;
    const bool hdd = xInWorkingFile();
    const int entries = from != nullptr ? from->byS_VOB_ENT_Ns : 0;
    if (from == nullptr || array == nullptr || count >= xGetSVOGIRoom() || from->byS_VOB_STIN < 1 ||
        from->byS_VOB_STIN > fromTable->S_AVFITI.byS_VOB_STI_Ns ||
        (hdd && entries * int(sizeof(S_VOB_ENT)) > GetVmgiMaxNs(kLimitStillArea))) {
        VMGI_FAILED();
        return 0;
    }
    const auto* fromEntries = dvrIfoPtr<S_VOB_ENT>(from->pS_VOB_ENT);
    // All entry types are checked before the group is added, so an unsuitable one leaves the
    // tables untouched.
    for (int e = 0; e < entries; ++e) {
        if (fromEntries == nullptr || fromEntries[e].byS_VOB_ENT_TY > vmgi::kStillAudio) {
            VMGI_FAILED();
            return 0;
        }
    }
    const int32_t start = xDescribedEnd(kVroStill);
    const int sti = Add_S_VOG_STI(dvrIfoPtr<S_VOB_STI>(fromTable->pS_VOB_STI)[from->byS_VOB_STIN - 1]);
    if (sti == 0) {
        VMGI_FAILED();
        return 0;
    }
    S_VOGI& g = array[count];
    g = *from;
    g.pS_VOB_ENT = 0;
    // The count is zero together with the list address, so a failure before the list exists leaves
    // a group that is consistent and can be deleted.
    g.byS_VOB_ENT_Ns = 0;
    g.byS_VOB_STIN = static_cast<uint8_t>(sti);
    g.i32S_VOG_SA = start;
    t->i16S_VOGI_SRP_Ns = static_cast<uint16_t>(count + 1);
    if (entries == 0)
        return 1;
    const uint32_t slot = hdd ? xTakeSVOGEntSlot() : 0;
    if ((hdd && slot == 0) || !xFillSVOGEntries(count + 1, fromEntries, entries, slot)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Takes a place for an entry list in the working file and clears the whole area of it, not just
// the part the entries will use. Returns 0 when there is none.
uint32_t CRTR_VMGI::xTakeSVOGEntSlot()
{
    const uint32_t slot = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_S_VOB_ENT, 0);
    if (slot != 0)
        memset(dvrIfoPtr<void>(slot), 0, size_t(GetVmgiMaxNs(kLimitStillArea)));
    return slot;
}

// Gives group `vogi` its entry list and one data record per entry, copied from `from`. `slot` is
// used only in the working file, where it must not be 0. After a failure the group may be partly
// filled, and the caller has to undo it.
int CRTR_VMGI::xFillSVOGEntries(int vogi, const S_VOB_ENT* from, int entries, uint32_t slot)
{
    S_VOGI* g = xGetSVOGI(vogi);
    const bool hdd = xInWorkingFile();
    if (g == nullptr || from == nullptr || entries < 1 || (hdd && slot == 0))
        return 0;
    for (int e = 0; e < entries; ++e) {
        // The type is used below as an index into the length table, so it must lie inside that
        // table.
        if (from[e].byS_VOB_ENT_TY >= std::size(DVR_S_VOB_ENT_LENGTH))
            return 0;
    }
    // The entry list, then every entry's own size record.
    S_VOB_ENT* list = nullptr;
    if (hdd) {
        list = dvrIfoPtr<S_VOB_ENT>(slot);
    } else {
        list = static_cast<S_VOB_ENT*>(dvrIfoAlloc(sizeof(S_VOB_ENT) * size_t(entries)));
        if (list == nullptr)
            return 0;
        // Cleared so that entries not yet reached have address 0 if a later allocation fails.
        memset(list, 0, sizeof(S_VOB_ENT) * size_t(entries));
    }
    // The list is attached before the records are made, so that whatever exists at a failure can
    // be reached through the group.
    g->pS_VOB_ENT = dvrIfoAddr(list);
    g->byS_VOB_ENT_Ns = static_cast<uint8_t>(entries);
    const uint32_t records = hdd ? dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_S_VOB_ENT_DATA, uint16_t(vogi)) : 0;
    if (hdd && records == 0)
        return 0;
    // Records in the working file all take the same space, the length of the kStillAudioBoth type,
    // so entry `e` starts `e` such lengths in, whatever the types before it. On the heap each
    // record has just its own type's length.
    constexpr uint32_t kSlotRecord = DVR_S_VOB_ENT_LENGTH[vmgi::kStillAudioBoth];
    for (int e = 0; e < entries; ++e) {
        const uint32_t bytes = DVR_S_VOB_ENT_LENGTH[from[e].byS_VOB_ENT_TY];
        list[e].byS_VOB_ENT_TY = from[e].byS_VOB_ENT_TY;
        uint8_t* record = nullptr;
        if (hdd) {
            record = dvrIfoPtr<uint8_t>(records + kSlotRecord * uint32_t(e));
            memset(record, 0, kSlotRecord);
        } else {
            record = static_cast<uint8_t*>(dvrIfoAlloc(bytes));
        }
        if (record == nullptr)
            return 0;
        // An entry without a data record in the source gets one filled with zeros.
        if (const auto* body = dvrIfoPtr<uint8_t>(from[e].pS_VOB_ENT_DATA))
            memcpy(record, body, bytes);
        else
            memset(record, 0, bytes);
        list[e].pS_VOB_ENT_DATA = dvrIfoAddr(record);
    }
    return 1;
}

// Tests whether the program fits and can be copied, without changing either model. CopyPG calls it
// before it records the state to return to.
int CRTR_VMGI::xCheckCopyPG(CRTR_VMGI* source, int pg)
{
    const PGCI* org = xGetPGCI(0);
    const PGI* program = source->xGetPGI(pg);
    if (org == nullptr || program == nullptr || m_pIfoHandle == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int cells = program->i16C_Ns;
    int movie = 0, still = 0, addMovie = 0, addStill = 0;
    GetPGCCellTypeNs(0, &movie, &still);
    source->GetOrgPGCellTypeNs(pg, &addMovie, &addStill);
    const int programLimit = xLimitOf(kDefaultCopyPrograms, kLimitPrograms);
    const int room = xGetPGIRoom();
    // The smaller of the format's limit and the table's room counts. With a limit of 99, a copy
    // into 98 programs passes and one into 99 is refused.
    if (org->i16PG_Ns + 1 > (programLimit < room ? programLimit : room) ||
        org->i16CI_SRP_Ns + cells > xLimitOf(kDefaultCopyCells, kLimitOrgCells) ||
        movie + addMovie > xGetMovieCellLimit() || still + addStill > xGetStillCellLimit()) {
        VMGI_FAILED();
        return 0;
    }
    // Still entries that refer to additional audio cannot be copied.
    const int a = source->GetOrgPGFirstCellNo(pg);
    for (int c = a; c < a + cells; ++c) {
        // A movie cell gives null here, so its entry list is null too and the inner loop is
        // skipped.
        const S_CI* s = source->xGetSCellInfo(0, c);
        const S_VOGI* g = s != nullptr ? source->xGetSVOGI(s->i16S_VOGI_SRPN) : nullptr;
        const auto* entries = g != nullptr ? dvrIfoPtr<S_VOB_ENT>(g->pS_VOB_ENT) : nullptr;
        for (int e = 0; entries != nullptr && e < g->byS_VOB_ENT_Ns; ++e) {
            if (entries[e].byS_VOB_ENT_TY == vmgi::kStillAudioRef ||
                entries[e].byS_VOB_ENT_TY == vmgi::kStillAudioBoth) {
                VMGI_FAILED();
                return 0;
            }
        }
    }
    return 1;
}

// Copies one cell to the end of the last program, which must be the new one. `to` must be the
// number right behind the last cell. Every cell brings its own copy of its VOB or group, even if
// two source cells share one.
int CRTR_VMGI::xCopyPGCell(CRTR_VMGI* source, int from, int to)
{
    const PGCI* org = xGetPGCI(0);
    PGI* program = xGetPGI(org->i16PG_Ns);
    // A new cell entry takes the source entry's type bytes.
    const auto takeType = [&] {
        // The entry must already exist, so this runs only after xInsertPGL_Cell has succeeded.
        memcpy(xGetPGCCellEntry(0, to)->C_TY, source->xGetPGCCellEntry(0, from)->C_TY, sizeof(CI_SRP::C_TY));
        ++program->i16C_Ns;
    };
    if (const M_CI* m = source->xGetMCellInfo(0, from)) {
        if (!xNewMVOBITable() || !xCopy_PG_M_VOBI(source->m_pIfoHandle, m->i16M_VOBI_SRPN) ||
            !xInsertPGL_Cell(0, to, DVR_CELL_MOVIE)) {
            VMGI_FAILED();
            return 0;
        }
        takeType();
        // The VOB has just been appended, so the VOB count is also its number.
        if (!xInsertPGL_M_Cell(0, to, GetMVOBINs(), m->C_V_S_PTM.base, m->C_V_E_PTM.base)) {
            VMGI_FAILED();
            return 0;
        }
        // The cell keeps its start and end time to the tick.
        M_CI* copy = xGetMCellInfo(0, to);
        copy->C_V_S_PTM = m->C_V_S_PTM;
        copy->C_V_E_PTM = m->C_V_E_PTM;
        return 1;
    }
    const S_CI* s = source->xGetSCellInfo(0, from);
    if (s == nullptr || !xNewSVOGITable() || !xCopy_PG_S_VOGI(source->m_pIfoHandle, s->i16S_VOGI_SRPN) ||
        !xInsertPGL_Cell(0, to, DVR_CELL_STILL)) {
        VMGI_FAILED();
        return 0;
    }
    takeType();
    const auto* groups = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    if (!xInsertPGL_S_Cell(0, to, groups->i16S_VOGI_SRP_Ns, s->byS_S_VOB_ENTN, s->byS_E_VOB_ENTN)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Copies the sectors behind every cell of the program into this model's VRO files, before any
// table changes. Movie and still data each have their own running target position.
int CRTR_VMGI::xCopyPGData(CRTR_VMGI* source, int first, int cells)
{
    // Indexed by VRO type, so the order must match the values of kVroMovie and kVroStill.
    int32_t at[] = {xDescribedEnd(kVroMovie), xDescribedEnd(kVroStill)};
    for (int c = first; c < first + cells; ++c) {
        uint8_t type = kVroMovie;
        int32_t from = 0;
        int sectors = 0;
        if (const M_CI* m = source->xGetMCellInfo(0, c)) {
            const M_VOBI* vob = source->xGetMVOBI(m->i16M_VOBI_SRPN);
            if (vob == nullptr) {
                VMGI_FAILED();
                return 0;
            }
            from = vob->i32ADR_OFS;
            // All VOBUs of the VOB are copied, even if the cell shows only a part, because the
            // VOB's tables are copied whole as well.
            sectors = source->xVOBUSectors(m->i16M_VOBI_SRPN, 1, vob->i16VOBU_ENT_Ns);
        } else {
            const S_CI* s = source->xGetSCellInfo(0, c);
            const S_VOGI* group = s != nullptr ? source->xGetSVOGI(s->i16S_VOGI_SRPN) : nullptr;
            if (group == nullptr || !source->xSumSVOGEntSectors(s->i16S_VOGI_SRPN, &sectors)) {
                VMGI_FAILED();
                return 0;
            }
            type = kVroStill;
            from = group->i32S_VOG_SA;
        }
        VLDVD_FILE* file = type == kVroMovie ? source->m_pMovieVro : source->m_pStillVro;
        if (!PGCopyVROFile(type, file, from, from + sectors, at[type])) {
            VMGI_FAILED();
            return 0;
        }
        // These positions must agree with the start sectors the records get later. From a
        // described end of 1000, cells of 200 and 300 sectors are written at 1000 and 1200; the
        // first record then moves the described end to 1200, where the second one starts.
        at[type] += sectors;
    }
    return 1;
}

// A file that is not open took no data and is skipped. The first failed sync makes the copy fail
// while the tables are still unchanged.
bool CRTR_VMGI::xSyncCopiedData()
{
    // The data lasts before tables that describe it change: on the hard disk
    // they reach the file through the mapping at any moment.
    for (const uint8_t type : {kVroMovie, kVroStill})
        if (*xGetVroSlot(type) != nullptr && SyncVroFile(type) != 1)
            return false;
    return true;
}

// Brings this model back to `mark` after a failure at any stage. Each step compares the present
// state with the mark and acts only on what was added, so it does not need to know how far the
// copy got.
void CRTR_VMGI::xUndoCopyPG(const CopyMark& mark)
{
    VobuTablesChange vobuChange(this);
    PGCI* org = xGetPGCI(0);
    // The cells go before the program entry, because xDelPG does not remove cells. It also
    // releases the text the copy may have brought.
    if (org->i16PG_Ns > mark.programs) {
        if (org->i16CI_SRP_Ns > mark.cells)
            xDelPGLCells(0, mark.cells + 1, org->i16CI_SRP_Ns);
        xDelPG(org->i16PG_Ns);
    }
    auto* movie = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    if (movie != nullptr) {
        if (movie->i16M_VOBI_SRP_Ns > mark.vobs)
            xDel_M_VOBI(mark.vobs + 1, movie->i16M_VOBI_SRP_Ns);
        // A table that did not exist before is dropped after its records have gone.
        if (!mark.movieTable && movie->pM_VOBI != 0) {
            if (!xInWorkingFile())
                dvrIfoFree(dvrIfoPtr<void>(movie->pM_VOBI));
            movie->pM_VOBI = 0;
        }
        movie->M_AVFITI.byM_AVFI_Ns = mark.moviePresent;
    }
    auto* still = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    if (still != nullptr) {
        if (still->i16S_VOGI_SRP_Ns > mark.groups)
            xDel_S_VOGI(mark.groups + 1, still->i16S_VOGI_SRP_Ns);
        if (!mark.stillTable && still->pS_VOGI != 0) {
            if (!xInWorkingFile())
                dvrIfoFree(dvrIfoPtr<void>(still->pS_VOGI));
            still->pS_VOGI = 0;
        }
        still->S_AVFITI.byS_AVFI_Ns = mark.stillPresent;
    }
    // The copied sectors go: a file the copy made goes whole, a file that
    // was open returns to its size.
    for (const uint8_t type : {kVroMovie, kVroStill}) {
        VLDVD_FILE** slot = xGetVroSlot(type);
        const bool wasOpen = type == kVroMovie ? mark.movieOpen : mark.stillOpen;
        const uint64_t sectors = type == kVroMovie ? mark.movieSectors : mark.stillSectors;
        if (*slot == nullptr)
            continue;
        if (!wasOpen) {
            VLDVDFileClose(*slot);
            *slot = nullptr;
            // Comes after the close, and only for a file that was not open when the copy began.
            xRemoveVroFile(type);
        } else if ((*slot)->size > sectors) {
            // A file of 5000 sectors that grew to 5600 is cut back to 5000.
            xCutVroFile(type, uint32_t(sectors));
        }
    }
}

// Copies program `pg` of another open model behind the last program of this one. Returns 1 on
// success and 0 on failure. With `store` false the new tables are not written here, and that is
// left to the caller.
int CRTR_VMGI::CopyPG(CRTR_VMGI* source, int pg, bool store)
{
    if (source == nullptr)
        return 0;
    if (source == this) {
        VMGI_FAILED();
        return 0;
    }
    // Both models stay locked for the whole copy, always taken in the same
    // order so that two copies in opposite directions cannot deadlock.
    CRTR_VMGI* first = source < this ? source : this;
    CRTR_VMGI* second = source < this ? this : source;
    COsalMutexGuard firstGuard(&first->m_oLock);
    COsalMutexGuard secondGuard(&second->m_oLock);
    // The copy's data goes behind what the tables describe: not while a cut
    // that moves the data is still to make.
    if (!xFinishPendingCut() || !xCheckCopyPG(source, pg)) {
        VMGI_FAILED();
        return 0;
    }
    const PGCI* org = xGetPGCI(0);
    const auto* movie = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    const auto* still = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    // Taken after the pending cut is finished and before the first change, so that an undo returns
    // to exactly this state.
    CopyMark mark{};
    mark.programs = org->i16PG_Ns;
    mark.cells = org->i16CI_SRP_Ns;
    mark.vobs = movie != nullptr ? movie->i16M_VOBI_SRP_Ns : 0;
    mark.movieTable = movie != nullptr && movie->pM_VOBI != 0;
    mark.moviePresent = movie != nullptr ? movie->M_AVFITI.byM_AVFI_Ns : 0;
    mark.groups = still != nullptr ? still->i16S_VOGI_SRP_Ns : 0;
    mark.stillTable = still != nullptr && still->pS_VOGI != 0;
    mark.stillPresent = still != nullptr ? still->S_AVFITI.byS_AVFI_Ns : 0;
    mark.movieSectors = xVroSize(kVroMovie);
    mark.stillSectors = xVroSize(kVroStill);
    mark.movieOpen = m_pMovieVro != nullptr;
    mark.stillOpen = m_pStillVro != nullptr;
    if (!xCopyPGInto(source, pg, mark)) {
        xUndoCopyPG(mark);
        VMGI_FAILED();
        return 0;
    }
    // A store that left the stored tables as they were takes the copy back,
    // its sectors too; tables stored that show the copy keep its data.
    bool stored = false;
    if (store && !xWriteTables(&stored)) {
        if (!stored)
            xUndoCopyPG(mark);
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// Does the actual copy in a fixed order: data, program entry, cells, text, representative picture.
// It does not clean up after a failure; CopyPG does that with the same mark.
int CRTR_VMGI::xCopyPGInto(CRTR_VMGI* source, int pg, const CopyMark& mark)
{
    PGCI* org = xGetPGCI(0);
    const PGI* from = source->xGetPGI(pg);
    const int a = source->GetOrgPGFirstCellNo(pg);
    const int cells = from->i16C_Ns;
    int repCell = 0, repFrame = 0;
    uint8_t repType = 0;
    // Read from the source before anything is written. The cell number is the source's and is
    // translated at the end.
    if (!source->GetOrgPGRepPict(pg, &repCell, &repType, &repFrame)) {
        VMGI_FAILED();
        return 0;
    }
    // The data first, behind what the tables describe: until the tables
    // change it is a tail they do not describe, so that an end at any of its
    // storage calls leaves the tables as they were.
    if (!xCopyPGData(source, a, cells) || !xSyncCopiedData()) {
        VMGI_FAILED();
        return 0;
    }
    // The program entry comes first, without cells; each copied cell joins
    // it as it is made.
    ++org->i16PG_Ns;
    PGI* program = xGetPGI(org->i16PG_Ns);
    *program = *from;
    // Cell count, text number and picture came over with the struct copy but mean something only
    // in the source. Left as it was, the text number could make an undo release an unrelated item
    // of this model.
    program->i16C_Ns = 0;
    program->i16IT_TXT_SRPN = 0;
    memset(&program->i16REP_CN, 0xFF, sizeof *program - offsetof(PGI, i16REP_CN));
    for (int i = 0; i < cells; ++i) {
        // With 10 cells already here, the copies become cells 11, 12 and so on.
        if (!xCopyPGCell(source, a + i, mark.cells + i + 1)) {
            VMGI_FAILED();
            return 0;
        }
    }
    // Text is not carried over when this model is on the hard disk; the program then keeps item
    // number 0.
    if (GetDiscType() != DVR_DISC_HDD && from->i16IT_TXT_SRPN != 0) {
        const auto* mg = dvrIfoPtr<TXTDT_MG>(source->m_pIfoHandle->pTXTDT_MG);
        const int item = from->i16IT_TXT_SRPN;
        if (mg == nullptr || item > mg->i16IT_TXT_SRP_Ns) {
            VMGI_FAILED();
            return 0;
        }
        const uint16_t size = dvrIfoPtr<IT_TXT_SRP>(mg->pIT_TXT_SRP)[item - 1].i16IT_TXT_SZ;
        // pIT_TXT leads to an array of addresses, one per item, hence the two conversions.
        const auto* bytes = dvrIfoPtr<uint8_t>(dvrIfoPtr<uint32_t>(mg->pIT_TXT)[item - 1]);
        if (bytes == nullptr || !xInsertIT_TXT(size, bytes)) {
            VMGI_FAILED();
            return 0;
        }
        // The new item is the last one, so the item count is its number.
        program->i16IT_TXT_SRPN = dvrIfoPtr<TXTDT_MG>(m_pIfoHandle->pTXTDT_MG)->i16IT_TXT_SRP_Ns;
    }
    // Needs the copied cells in place. If the source program starts at cell 5, its picture is in
    // cell 7 and 10 cells were here before, the picture goes to 7 - 5 + 1 + 10 = 13, the third
    // copied cell.
    if (repCell > 0 && !SetOrgPGRepPict(org->i16PG_Ns, repCell - a + 1 + mark.cells, repFrame)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- deleting one entry point of a program ------------------------------------------------------

int CRTR_VMGI::DelOrgPGEP(int pg, int ep)
{
    if (ep == 1) {
        int cell = 0, frame = 0;
        char type = 0;
        char* text = nullptr;
        // The call hands out a text buffer that is not needed here but has to be freed.
        if (!GetOrgPGEP(pg, 1, &cell, &type, &frame, &text)) {
            VMGI_FAILED();
            return 0;
        }
        free(text);
        // The program's first entry point at its very start stays.
        if (cell == GetOrgPGFirstCellNo(pg) && frame == 1) {
            VMGI_FAILED();
            return kEPRefused;
        }
    } else {
        const PGCI* org = xGetPGCI(0);
        int eps = 0;
        if (org == nullptr || pg < 1 || pg > org->i16PG_Ns || !GetOrgPGEPNs(pg, &eps) || ep < 1 || ep > eps) {
            VMGI_FAILED();
            return 0;
        }
    }
    int cell = 0, epInCell = 0;
    char type = 0;
    // The delete functions work on a cell and a position inside it, so the program-wide number is
    // converted first. The cell type it returns picks the movie or still variant.
    if (!xConvertPGEPToCellEP(pg, ep, &cell, &epInCell, &type)) {
        VMGI_FAILED();
        return 0;
    }
    const int done = type == char(DVR_CELL_MOVIE) ? xDelM_EP(0, cell, epInCell) : xDelS_EP(0, cell, epInCell);
    if (!done) {
        VMGI_FAILED();
        return 0;
    }
    m_nStaleEPEntries = static_cast<uint32_t>(m_aTimePosQueue.GetSize());
    return 1;
}
