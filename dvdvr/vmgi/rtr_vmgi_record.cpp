// Recording appends: new movie VOBs with their VOBU and time-map lists,
// stream-information records and original cells; the capacity tests that
// admit a recording; the new-recording flag of a program; and the insert and
// trim primitives the editing operations share.
//
// On the hard disk (disc type 1) the lists live in fixed slots of the
// working file, so every append is bounded by its slot's room; elsewhere they
// are low-arena blocks that grow by the allocation step, and a capacity is
// raised only once its new block is in place.
#include <cstdint>
#include <cstring>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/pli.h"

using namespace vmgi;

namespace {

// The allocation step's "unset" value and the growth it stands for.
constexpr uint32_t kAllocStepUnset = 0xFFFF;
constexpr uint32_t kUnsetVobuGrowth = 7200;
// Keeps the ratio of the two lists: 7200 VOBUs at one entry every 20 make 360 entries.
constexpr uint32_t kUnsetTmGrowth = 360;
// Time-map entries a step of VOBUs needs: one every 20 VOBUs, plus one.
constexpr uint32_t kVobusPerTmEnt = 20;
// The step a nearly full original chain is held to.
constexpr uint32_t kFullChainStep = 4000;

// Room off the hard disk: the tables' heap blocks as the file layer makes
// them, and the 16-bit counts of a VOB's lists.
constexpr int kHeapOrgCells = DVR_ORG_CI_SRP_CAPACITY;
constexpr int kHeapStreamInfos = 64;
constexpr int kHeapListRoom = 0xFFFF;

// Recording admission off the hard disk.
constexpr int kMaxRecPrograms = 99;
constexpr int kMaxRecMovieCells = 999;
constexpr int kMaxRecVobs = 999;

// Time-map units in fields, and the working block of a rebuilt time map.
constexpr int kTmUnit625 = 500;
// Both units last about ten seconds: 500 fields at 50 a second, 600 at 60 a second.
constexpr int kTmUnit525 = 600;
constexpr int kTmWorkEntries = 360;

// VOBU_PB_TM: six bits of fields.
constexpr int kVobuFieldsMask = 0x3F;

// The new-recording flag of PGI's second byte.
constexpr uint8_t kNewRecBit = 0x40;

// Limit indexes of the format table.
constexpr uint8_t kMaxStreamInfos = 0;
constexpr uint8_t kMaxOrgCells = 2;
constexpr uint8_t kMaxMovieCells = 3;
constexpr uint8_t kMaxVobs = 5;
constexpr uint8_t kMaxStillGroups = 6;
constexpr uint8_t kMaxPrograms = 7;
constexpr uint8_t kMaxVobuEnts = 10;
constexpr uint8_t kMaxTmEnts = 11;
constexpr uint8_t kTmSlotBytes = 15;

constexpr int kTmEntSize = sizeof(TM_ENT);
constexpr int kVobuEntSize = sizeof(VOBU_ENT);

// A low-arena block of `count` elements of `size` bytes holding the first
// `keep` elements of `old` (which it replaces and frees); null with `old`
// left alone when the arena has no room.
void* regrow(uint32_t old, int keep, int count, int size)
{
    void* block = dvrIfoAlloc(size_t(count) * size);
    if (block == nullptr)
        return nullptr;
    // The old block is freed once its elements are copied, so the caller must store the new
    // address at once. When nothing is there yet, the call is a plain allocation. keep must not
    // exceed either block.
    if (void* from = dvrIfoPtr<void>(old)) {
        memcpy(block, from, size_t(keep) * size);
        dvrIfoFree(from);
    }
    return block;
}

}  // namespace

// ---- the tables' room --------------------------------------------------------------------------

bool CRTR_VMGI::xInWorkingFile()
{
    // Also false without a handle, so it can be asked before the handle is checked. False covers
    // optical discs and folders alike; where these differ, callers look at byDiscType as well.
    return m_pIfoHandle != nullptr && m_pIfoHandle->byDiscType == DVR_DISC_HDD;
}

// Gives the address of one area of the mapped working file, or 0 when there is no mapping or the
// area number is out of range.
uint32_t CRTR_VMGI::xGetMapArea(int area)
{
    if (!xInWorkingFile() || m_pIfoHandle->pMapData == 0 || area < 0 || area >= TY_MAP_AREA_COUNT)
        return 0;
    return m_pIfoHandle->pMapData + uint32_t(m_pIfoHandle->i32MapTableOfs[area]);
}

int CRTR_VMGI::xGetMVOBIRoom()
{
    // The room is the highest number of VOBs the table may hold, not what is still free. For an
    // optical disc it equals the present count, so appends and inserts are refused there.
    if (xInWorkingFile())
        return GetVmgiMaxNs(kMaxVobs);
    // An optical disc's tables hold exactly their records.
    if (m_pIfoHandle != nullptr && m_pIfoHandle->byDiscType == DVR_DISC_OPTICAL)
        return GetMVOBINs();
    // In live pause the room ends one behind m_nLivePauseCell: a value of 5 leaves room for 6
    // VOBs, as long as that stays below the table's capacity.
    if (m_bLivePause && m_nLivePauseCell + 1 < DVR_M_VOBI_CAPACITY)
        return m_nLivePauseCell + 1;
    return DVR_M_VOBI_CAPACITY;
}

int CRTR_VMGI::xGetSVOGIRoom()
{
    if (xInWorkingFile())
        return GetVmgiMaxNs(kMaxStillGroups);
    if (m_pIfoHandle != nullptr && m_pIfoHandle->byDiscType == DVR_DISC_OPTICAL) {
        const auto* t = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
        return t != nullptr ? t->i16S_VOGI_SRP_Ns : 0;
    }
    return DVR_S_VOGI_CAPACITY;
}

int CRTR_VMGI::xGetOrgCellMax()
{
    return xInWorkingFile() ? GetVmgiMaxNs(kMaxOrgCells) : kHeapOrgCells;
}

// Differs from xGetOrgCellMax for an optical disc, whose table has no place behind its last entry;
// appending or inserting an original cell then fails the room test.
int CRTR_VMGI::xGetOrgCellSlots()
{
    const PGCI* org = xGetPGCI(0);
    if (org != nullptr && m_pIfoHandle->byDiscType == DVR_DISC_OPTICAL)
        return org->i16CI_SRP_Ns;
    return xGetOrgCellMax();
}

// ---- new VOBs and their lists ----------------------------------------------------------------

int CRTR_VMGI::Add_M_VOB(uint8_t sti, uint32_t firstSector)
{
    VobuTablesChange vobuChange(this);
    COsalMutexGuard guard(&m_oLock);
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    // A table that does not exist yet passes the room test, because xAlloc_TM_ENT makes it further
    // down.
    if (t == nullptr || (t->pM_VOBI != 0 && t->i16M_VOBI_SRP_Ns >= xGetMVOBIRoom())) {
        VMGI_FAILED();
        return 0;
    }
    // The record behind the last VOB may hold what an earlier edit left
    // there: the new VOB starts from nothing.
    if (auto* array = dvrIfoPtr<M_VOBI>(t->pM_VOBI))
        memset(&array[t->i16M_VOBI_SRP_Ns], 0, sizeof(M_VOBI));
    // The two capacities describe the lists of the newest VOB alone, so they start again from 0
    // with a new one.
    m_nAllocTmEntNs = 0;
    m_nAllocVobuEntNs = 0;
    // The time map must come first: xAllocList makes the VOB table in that case and the VOBU list
    // needs it. Both lists are attached to the record behind the last VOB, since the count has not
    // gone up yet.
    if (xAlloc_TM_ENT(false) == 0 || xAlloc_VOBU_ENT(false) == 0) {
        VMGI_FAILED();
        return 0;
    }
    if (t->M_AVFITI.byM_AVFI_Ns == 0)
        t->M_AVFITI.byM_AVFI_Ns = 1;
    // The table address is read again because the table may have been created by the allocation
    // above.
    M_VOBI& v = dvrIfoPtr<M_VOBI>(t->pM_VOBI)[t->i16M_VOBI_SRP_Ns];
    xPackCurrentDateTime(v.VOB_REC_TM);
    v.byM_VOB_STIN = sti;
    v.i32ADR_OFS = int32_t(firstSector);
    // Raised before Add_TM_ENT, which works on the newest VOB by the count. The number returned at
    // the end is therefore the new VOB's own, counting from 1.
    ++t->i16M_VOBI_SRP_Ns;
    if (Add_TM_ENT(0, 0, 0, false) == 0) {
        VMGI_FAILED();
        return 0;
    }
    return t->i16M_VOBI_SRP_Ns;
}

// The list of the newest VOB (last) or of the VOB about to be added.
int CRTR_VMGI::xAllocList(bool last, bool timeMap, const char* name)
{
    VobuTablesChange vobuChange(this);
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    if (t == nullptr) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    if (timeMap && !xNewMVOBITable()) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    const int count = t->i16M_VOBI_SRP_Ns;
    // While a VOB is being added its record is the one behind the count; later growth goes to the
    // last counted record. With no VOB at all the latter is -1 and is refused below.
    const int target = last ? count - 1 : count;
    auto* array = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    if (array == nullptr || target < 0 || target >= xGetMVOBIRoom()) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    M_VOBI& v = array[target];
    const uint32_t step = m_nVobuEntAllocNs;
    uint32_t* capacity = timeMap ? &m_nAllocTmEntNs : &m_nAllocVobuEntNs;
    uint32_t growth;
    // A step of 4000 VOBUs needs 4000 / 20 + 1 = 201 time-map entries.
    if (timeMap)
        growth = step == kAllocStepUnset ? kUnsetTmGrowth : step / kVobusPerTmEnt + 1;
    else
        growth = step == kAllocStepUnset ? kUnsetVobuGrowth : step;

    // In the working file a list stays in the slot that belongs to its VOB number. Nothing is
    // copied, and only the address and the capacity are set; the real bound is tested by
    // xGetListRoom.
    if (xInWorkingFile()) {
        const uint32_t slot = dvrIfoGetMMapTableSA(m_pIfoHandle, timeMap ? TY_MAP_TM_ENT : TY_MAP_VOBU_ENT,
                                                   uint16_t(target + 1));
        if (slot == 0) {
            VmgiReportFailure(__LINE__, name);
            return 0;
        }
        if (timeMap)
            v.pTM_ENT = slot;
        else
            v.pVOBU_ENT = slot;
        *capacity += growth;
        return 1;
    }
    // A list that came from the disc holds exactly its entries: growth
    // starts from whichever is more, the capacity or the count.
    const int used = timeMap ? v.i16TM_ENT_Ns : v.i16VOBU_ENT_Ns;
    // With a capacity of 0, a count of 500 and a growth of 7200, the new block has 7700 places and
    // takes over the 500 entries.
    const uint32_t grown = (*capacity > uint32_t(used) ? *capacity : uint32_t(used)) + growth;
    void* block = regrow(timeMap ? v.pTM_ENT : v.pVOBU_ENT, used, int(grown), timeMap ? kTmEntSize : kVobuEntSize);
    if (block == nullptr) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    if (timeMap)
        v.pTM_ENT = dvrIfoAddr(block);
    else
        v.pVOBU_ENT = dvrIfoAddr(block);
    *capacity = grown;
    return 1;
}

int CRTR_VMGI::xAlloc_TM_ENT(bool last)
{
    COsalMutexGuard guard(&m_oLock);
    return xAllocList(last, true, "xAlloc_TM_ENT");
}

int CRTR_VMGI::xAlloc_VOBU_ENT(bool last)
{
    COsalMutexGuard guard(&m_oLock);
    return xAllocList(last, false, "xAlloc_VOBU_ENT");
}

// Off the hard disk the bound is what the 16-bit entry counts can express, as one entry more would
// turn the count to 0.
int CRTR_VMGI::xGetListRoom(bool timeMap)
{
    if (!xInWorkingFile())
        return kHeapListRoom;
    return GetVmgiMaxNs(timeMap ? kMaxTmEnts : kMaxVobuEnts);
}

// Tells how many VOBUs and time-map entries the newest VOB can still take. Without a VOB both are
// 0 and so is the result.
int CRTR_VMGI::xGetLastMVOBRoom(int* vobus, int* tmEnts)
{
    *vobus = *tmEnts = 0;
    const M_VOBI* v = xGetMVOBI(GetMVOBINs());
    if (v == nullptr)
        return 0;
    *vobus = xGetListRoom(false) - v->i16VOBU_ENT_Ns;
    *tmEnts = xGetListRoom(true) - v->i16TM_ENT_Ns;
    return 1;
}

// Appends one VOBU to the newest VOB and returns its number, counting from 1. The values are read
// through the pointers and not changed. Fields keep six bits, so a VOBU may have at most 63; 70
// would be stored as 6. The sector count and the first reference size are cut to their widths too.
int CRTR_VMGI::Add_VOBU_ENT(int* firstRef, int* fields, int* sectors)
{
    M_VOBI* v = xGetMVOBI(GetMVOBINs());
    if (v == nullptr || v->i16VOBU_ENT_Ns >= xGetListRoom(false)) {
        VMGI_FAILED();
        return 0;
    }
    // Grows the list when its capacity is used up or it has no block yet. Slots of the working
    // file do not grow, so there the room test above is the whole check.
    if (!xInWorkingFile() && (v->i16VOBU_ENT_Ns >= m_nAllocVobuEntNs || v->pVOBU_ENT == 0) &&
        xAlloc_VOBU_ENT(true) == 0) {
        VMGI_FAILED();
        return 0;
    }
    // Fetched after the growth, because xAlloc_VOBU_ENT replaces the block and frees the old one.
    auto* list = dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT);
    if (list == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    VOBU_ENT& e = list[v->i16VOBU_ENT_Ns];
    e.by1STREF_SZ = uint8_t(*firstRef);
    e.i16VOBU_INF = uint16_t((*fields & kVobuFieldsMask) << kVobuFieldsShift | (*sectors & kVobuSizeMask));
    return ++v->i16VOBU_ENT_Ns;
}

// With absolute set, vobu is the VOBU number itself; otherwise it is the distance from the
// previous entry. Behind an entry for VOBU 41 a distance of 20 gives 61. The first relative entry
// gets VOBU 1 whatever distance is passed, which Add_M_VOB uses to open a new map.
int CRTR_VMGI::Add_TM_ENT(int vobu, uint8_t diff, uint32_t address, bool absolute)
{
    M_VOBI* v = xGetMVOBI(GetMVOBINs());
    if (v == nullptr || v->i16TM_ENT_Ns >= xGetListRoom(true)) {
        VMGI_FAILED();
        return 0;
    }
    if (!xInWorkingFile() && (v->i16TM_ENT_Ns >= m_nAllocTmEntNs || v->pTM_ENT == 0) && xAlloc_TM_ENT(true) == 0) {
        VMGI_FAILED();
        return 0;
    }
    auto* list = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    if (list == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const int count = v->i16TM_ENT_Ns;
    TM_ENT& e = list[count];
    if (absolute)
        e.i16VOBU_ENTN = uint16_t(vobu);
    else
        e.i16VOBU_ENTN = count == 0 ? 1 : uint16_t(list[count - 1].i16VOBU_ENTN + vobu);
    e.byTM_DIFF = diff;
    e.i32VOBU_ADR = int32_t(address);
    return ++v->i16TM_ENT_Ns;
}

// The cell goes to the end of the original PGC while the count of program pg rises. As programs
// own consecutive cells, pg has to be the last program, or the cells of the programs behind it
// would shift by one. Cell times are left at 0 here.
void CRTR_VMGI::Add_ORG_PG_M_Cell(int pg, int vobi)
{
    COsalMutexGuard guard(&m_oLock);
    PGCI* org = xGetPGCI(0);
    PGI* program = xGetPGI(pg);
    auto* cells = org != nullptr ? dvrIfoPtr<CI_SRP>(org->pCI_SRP) : nullptr;
    if (program == nullptr || cells == nullptr || org->i16CI_SRP_Ns >= xGetOrgCellSlots()) {
        VMGI_FAILED();
        return;
    }
    // The record is made before the table is touched and the counts rise last, so a failure leaves
    // PGC and program as they were.
    auto* ci = static_cast<M_CI*>(xNewCellRecord(sizeof(M_CI)));
    if (ci == nullptr) {
        VMGI_FAILED();
        return;
    }
    ci->i16M_VOBI_SRPN = uint16_t(vobi);
    CI_SRP& entry = cells[org->i16CI_SRP_Ns];
    memset(&entry, 0, sizeof entry);
    entry.C_TY[1] = kCellTypeMovie;
    entry.pCI = dvrIfoAddr(ci);
    ++org->i16CI_SRP_Ns;
    ++program->i16C_Ns;
}

// ---- stream information -------------------------------------------------------------------------

int CRTR_VMGI::xAddStreamInfo(const void* record, size_t size, int area, uint8_t* count, uint32_t* table,
                              const char* name)
{
    // Finds a record equal byte for byte or appends it, and returns its number from 1. Count and
    // table are changed through the pointers, and the callers store them back.
    int room = xInWorkingFile() ? GetVmgiMaxNs(kMaxStreamInfos) : kHeapStreamInfos;
    if (m_pIfoHandle->byDiscType == DVR_DISC_OPTICAL)
        room = *count;
    if (*count == 0) {
        void* fresh = nullptr;
        if (xInWorkingFile()) {
            fresh = dvrIfoPtr<void>(xGetMapArea(area));
            if (fresh != nullptr)
                memset(fresh, 0, size_t(room) * size);
        } else {
            fresh = dvrIfoAlloc(size_t(room) * size);
        }
        if (fresh == nullptr) {
            VmgiReportFailure(__LINE__, name);
            return 0;
        }
        // The working file's area is not a heap block, so a former table is freed only off the
        // hard disk.
        if (!xInWorkingFile())
            dvrIfoFree(dvrIfoPtr<void>(*table));
        *table = dvrIfoAddr(fresh);
    }
    auto* records = dvrIfoPtr<uint8_t>(*table);
    // The search runs before the room test, so a full table still serves a record that it already
    // holds.
    for (int i = 0; records != nullptr && i < *count; ++i)
        if (memcmp(records + size_t(i) * size, record, size) == 0)
            return i + 1;
    if (records == nullptr || *count >= room) {
        VmgiReportFailure(__LINE__, name);
        return 0;
    }
    memcpy(records + size_t(*count) * size, record, size);
    return ++*count;
}

int CRTR_VMGI::Add_M_VOB_STI(M_VOB_STI sti)
{
    COsalMutexGuard guard(&m_oLock);
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    if (t == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t count = t->M_AVFITI.byM_VOB_STI_Ns;
    uint32_t table = t->pM_VOB_STI;
    const int n = xAddStreamInfo(&sti, sizeof sti, TY_MAP_M_VOB_STI, &count, &table, __func__);
    t->M_AVFITI.byM_VOB_STI_Ns = count;
    t->pM_VOB_STI = table;
    return n;
}

// Gives the newest VOB other stream information and removes the record it used before if no VOB
// needs it any more. The new record is added first, so a full table without an equal record makes
// the call fail with the VOB unchanged.
int CRTR_VMGI::xSetLastMVOBSTI(M_VOB_STI sti)
{
    COsalMutexGuard guard(&m_oLock);
    const int count = GetMVOBINs();
    M_VOBI* newest = xGetMVOBI(count);
    if (newest == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint8_t left = newest->byM_VOB_STIN;
    const int taken = Add_M_VOB_STI(sti);
    if (taken == 0)
        return 0;
    newest->byM_VOB_STIN = uint8_t(taken);
    if (taken == left)
        return taken;
    // The pair holds the old record's number and its use flag. The newest VOB already has its new
    // number, so any match in the loop is another VOB that still needs the old record.
    uint8_t candidate[2] = {left, kUnused};
    for (int v = 1; v <= count; ++v)
        if (xGetMVOBI(v)->byM_VOB_STIN == left)
            candidate[1] = kUsed;
    xDelUnused_M_VOB_STI(1, candidate);
    // Read back from the VOB instead of returning taken, in case the deletion has renumbered the
    // records.
    return newest->byM_VOB_STIN;
}

int CRTR_VMGI::Add_S_VOG_STI(S_VOB_STI sti)
{
    COsalMutexGuard guard(&m_oLock);
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    if (t == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    uint8_t count = t->S_AVFITI.byS_VOB_STI_Ns;
    uint32_t table = t->pS_VOB_STI;
    const int n = xAddStreamInfo(&sti, sizeof sti, TY_MAP_S_VOB_STI, &count, &table, __func__);
    t->S_AVFITI.byS_VOB_STI_Ns = count;
    t->pS_VOB_STI = table;
    return n;
}

// ---- time maps ----------------------------------------------------------------------------------

int CRTR_VMGI::xMakeTM_ENT(int vobus, int* count, const VOBU_ENT* vobuList, TM_ENT** list, bool line625)
{
    // The slot of the VOB that owns the VOBU list, on the hard disk.
    uint32_t slot = 0;
    // The owner is found by the address of its VOBU list, so on the hard disk vobuList must be the
    // stored list itself; a copy would match no VOB and fail.
    if (xInWorkingFile()) {
        const uint32_t owner = dvrIfoAddr(vobuList);
        int vobi = GetMVOBINs();
        while (vobi >= 1 && (xGetMVOBI(vobi) == nullptr || xGetMVOBI(vobi)->pVOBU_ENT != owner))
            --vobi;
        slot = vobi >= 1 ? dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_TM_ENT, uint16_t(vobi)) : 0;
        if (slot == 0) {
            VMGI_FAILED();
            return 0;
        }
    }
    int room = kTmWorkEntries;
    auto* work = static_cast<TM_ENT*>(dvrIfoAlloc(size_t(room) * kTmEntSize));
    if (work == nullptr || vobus < 0 || (vobus > 0 && vobuList == nullptr)) {
        dvrIfoFree(work);
        VMGI_FAILED();
        return 0;
    }
    const int unit = line625 ? kTmUnit625 : kTmUnit525;
    // A map opens with VOBU 1 at address 0, so even a VOB without VOBUs gets one entry.
    work[0] = TM_ENT{1, 0, 0};
    int made = 1;
    int elapsed = 0;
    int32_t address = 0;
    // Makes an entry for the VOBU in which a time unit ends. With a unit of 600 and VOBUs of 36
    // fields, 16 VOBUs make 576 and the 17th reaches 612: the entry names VOBU 17, a difference of
    // 36 + 600 - 612 = 24 fields, and the sectors of the 16 before it. 12 fields carry over.
    for (int i = 0; i < vobus; ++i) {
        const int fields = VobuFields(vobuList[i]);
        elapsed += fields;
        if (i >= 1)
            address += VobuSectors(vobuList[i - 1]);
        // A unit that ends exactly with a VOBU belongs to the next one, which then gets a
        // difference of 0. VobuFields must stay below a unit, as one VOBU makes at most one entry.
        if (elapsed <= unit)
            continue;
        // regrow leaves the old block alone when it fails, so it still has to be freed here.
        if (made == room) {
            auto* grown = static_cast<TM_ENT*>(regrow(dvrIfoAddr(work), made, room + kTmWorkEntries, kTmEntSize));
            if (grown == nullptr) {
                dvrIfoFree(work);
                VMGI_FAILED();
                return 0;
            }
            work = grown;
            room += kTmWorkEntries;
        }
        work[made++] = TM_ENT{uint16_t(i + 1), uint8_t(fields + unit - elapsed), address};
        elapsed -= unit;
    }
    // The slot of the working file holds a bounded number of entries.
    TM_ENT* out = nullptr;
    // The slot is cleared over its full size before the copy, so that no entries of a longer
    // former map stay behind the new ones. A map too large for the slot fails without touching it.
    if (xInWorkingFile()) {
        const int bytes = GetVmgiMaxNs(kTmSlotBytes);
        out = made * kTmEntSize <= bytes ? dvrIfoPtr<TM_ENT>(slot) : nullptr;
        if (out != nullptr)
            memset(out, 0, size_t(bytes));
    } else {
        // Off the hard disk the list gets a block of exactly its size. The VOB's record is not
        // changed here; the caller attaches the list and count.
        out = static_cast<TM_ENT*>(dvrIfoAlloc(size_t(made) * kTmEntSize));
    }
    if (out == nullptr) {
        dvrIfoFree(work);
        VMGI_FAILED();
        return 0;
    }
    memcpy(out, work, size_t(made) * kTmEntSize);
    dvrIfoFree(work);
    *list = out;
    *count = made;
    return 1;
}

// Reduces a VOB's time map to its opening entry and sets the time offset to 0. With fresh set, the
// whole slot of the working file is cleared too; otherwise an existing list just has its first
// entry overwritten.
int CRTR_VMGI::xOne_TM_ENT(int vobi, bool fresh)
{
    M_VOBI* v = xGetMVOBI(vobi);
    if (v == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    TM_ENT* list = nullptr;
    if (xInWorkingFile()) {
        // A VOB without a time-map list takes its slot's list as a fresh one.
        if (fresh || v->pTM_ENT == 0) {
            list = dvrIfoPtr<TM_ENT>(dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_TM_ENT, uint16_t(vobi)));
            if (list == nullptr) {
                VMGI_FAILED();
                return 0;
            }
            memset(list, 0, size_t(GetVmgiMaxNs(kTmSlotBytes)));
        } else {
            list = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
        }
    } else {
        // The new block is made before the old one goes, so a VOB keeps its map when memory runs
        // out.
        list = static_cast<TM_ENT*>(dvrIfoAlloc(kTmEntSize));
        if (list == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        dvrIfoFree(dvrIfoPtr<void>(v->pTM_ENT));
    }
    list[0] = TM_ENT{1, 0, 0};
    v->pTM_ENT = dvrIfoAddr(list);
    v->i16TM_ENT_Ns = 1;
    v->i16TM_OSF = 0;
    return 1;
}

// Removes entries first to last, counted from 1 and both included. The kept entries move as they
// are, without any change to their VOBU numbers or addresses. Removing the whole map leaves the
// single opening entry, as a VOB needs at least that one.
int CRTR_VMGI::xDel_TM_ENT(int vobi, int first, int last)
{
    M_VOBI* v = xGetMVOBI(vobi);
    auto* list = v != nullptr ? dvrIfoPtr<TM_ENT>(v->pTM_ENT) : nullptr;
    if (list == nullptr || first < 1 || last < first || last > v->i16TM_ENT_Ns) {
        VMGI_FAILED();
        return 0;
    }
    const int count = v->i16TM_ENT_Ns;
    const int remaining = count - (last - first + 1);
    if (remaining <= 0)
        return xOne_TM_ENT(vobi, false);
    // With 10 entries and 3 to 5 removed, 7 remain: the 5 behind the gap move from index 5 to
    // index 2.
    const int after = count - last;
    // Source and target overlap within the slot, hence memmove. Off the hard disk the rest goes to
    // a new block of its exact size, and the old list stays in use until that block exists.
    if (xInWorkingFile()) {
        memmove(&list[first - 1], &list[last], size_t(after) * kTmEntSize);
    } else {
        auto* kept = static_cast<TM_ENT*>(dvrIfoAlloc(size_t(remaining) * kTmEntSize));
        if (kept == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        memcpy(kept, list, size_t(first - 1) * kTmEntSize);
        memcpy(&kept[first - 1], &list[last], size_t(after) * kTmEntSize);
        dvrIfoFree(list);
        v->pTM_ENT = dvrIfoAddr(kept);
    }
    v->i16TM_ENT_Ns = uint16_t(remaining);
    return 1;
}

// ---- inserts ------------------------------------------------------------------------------------

int CRTR_VMGI::xInsert_M_VOBI(int n)
{
    VobuTablesChange vobuChange(this);
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<M_VOBI>(t->pM_VOBI) : nullptr;
    const int count = t != nullptr ? t->i16M_VOBI_SRP_Ns : 0;
    // The new VOB n starts as a copy of VOB n - 1, so n begins at 2; count + 1 puts it at the end.
    if (array == nullptr || n < 2 || n > count + 1 || count >= xGetMVOBIRoom()) {
        VMGI_FAILED();
        return 0;
    }
    const M_VOBI& source = array[n - 2];
    uint32_t smli = 0;
    uint32_t agapi = 0;
    uint32_t slot = 0;
    if (xInWorkingFile()) {
        // The records live in the slot of their VOB's lists: the new VOB
        // takes a free slot of its own through its (empty) VOBU list,
        // reserved on the spare record behind the last VOB.
        if (source.pSMLI != 0 || source.pAGAPI != 0) {
            memset(&array[count], 0, sizeof(M_VOBI));
            slot = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_VOBU_ENT, uint16_t(count + 1));
            if (slot == 0) {
                VMGI_FAILED();
                return 0;
            }
        }
    } else {
        // Both copies are made before the table is touched, so running out of memory leaves it
        // unchanged. The copies are needed because two VOBs must not own the same block.
        void* s = source.pSMLI != 0 ? dvrIfoAlloc(sizeof(SMLI)) : nullptr;
        void* a = source.pAGAPI != 0 ? dvrIfoAlloc(sizeof(AGAPI)) : nullptr;
        if ((source.pSMLI != 0 && s == nullptr) || (source.pAGAPI != 0 && a == nullptr)) {
            dvrIfoFree(s);
            dvrIfoFree(a);
            VMGI_FAILED();
            return 0;
        }
        if (s != nullptr)
            memcpy(s, dvrIfoPtr<void>(source.pSMLI), sizeof(SMLI));
        if (a != nullptr)
            memcpy(a, dvrIfoPtr<void>(source.pAGAPI), sizeof(AGAPI));
        smli = dvrIfoAddr(s);
        agapi = dvrIfoAddr(a);
    }
    // Moves the source record along with those behind it, while the original stays in place: with
    // 5 VOBs and n = 3, four records go from index 1 to index 2, and index 1 still holds VOB 2.
    memmove(&array[n - 1], &array[n - 2], size_t(count - (n - 2)) * sizeof(M_VOBI));
    M_VOBI& v = array[n - 1];
    // The copied record still points at the lists of VOB n - 1. They are detached here, and the
    // caller has to give the new VOB its lists, counts and address.
    v.pTM_ENT = 0;
    v.pVOBU_ENT = slot;
    v.i16TM_ENT_Ns = 0;
    v.i16VOBU_ENT_Ns = 0;
    v.i16TM_OSF = 0;
    v.i32ADR_OFS = 0;
    v.pSMLI = smli;
    v.pAGAPI = agapi;
    ++t->i16M_VOBI_SRP_Ns;
    // This has to wait for the move: the lookups go by VOB number n, whose record now holds the
    // reserved slot.
    if (slot != 0) {
        const M_VOBI& copied = array[n - 2];
        if (copied.pSMLI != 0) {
            v.pSMLI = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_SMLI, uint16_t(n));
            if (void* to = dvrIfoPtr<void>(v.pSMLI))
                memcpy(to, dvrIfoPtr<void>(copied.pSMLI), sizeof(SMLI));
        }
        if (copied.pAGAPI != 0) {
            v.pAGAPI = dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_AGAPI, uint16_t(n));
            if (void* to = dvrIfoPtr<void>(v.pAGAPI))
                memcpy(to, dvrIfoPtr<void>(copied.pAGAPI), sizeof(AGAPI));
        }
    }
    // The records behind the new one have moved up by one, so the VOB numbers stored in the cells
    // must follow.
    xShiftCellMVOBINo(n, n);
    return 1;
}

int CRTR_VMGI::xInsert_S_VOGI(int n)
{
    auto* t = m_pIfoHandle != nullptr ? dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT) : nullptr;
    auto* array = t != nullptr ? dvrIfoPtr<S_VOGI>(t->pS_VOGI) : nullptr;
    const int count = t != nullptr ? t->i16S_VOGI_SRP_Ns : 0;
    if (array == nullptr || n < 2 || n > count + 1 || count >= xGetSVOGIRoom()) {
        VMGI_FAILED();
        return 0;
    }
    memmove(&array[n - 1], &array[n - 2], size_t(count - (n - 2)) * sizeof(S_VOGI));
    // The entry list stays with group n - 1 alone: the caller gives the new
    // group its own.
    array[n - 1].pS_VOB_ENT = 0;
    array[n - 1].byS_VOB_ENT_Ns = 0;
    ++t->i16S_VOGI_SRP_Ns;
    xShiftCellSVOGINo(n, n);
    return 1;
}

// Opens a place for a cell in a PGC, from 1 to one behind the last. The entry has no record yet:
// xInsertPGL_M_Cell or xInsertPGL_S_Cell supplies it afterwards. For PGC 0 the type is not
// written, and the cell count of the program concerned is left to the caller.
int CRTR_VMGI::xInsertPGL_Cell(int pgc, int cell, uint8_t type)
{
    PGCI* r = xGetPGCI(pgc);
    const int cells = r != nullptr ? r->i16CI_SRP_Ns : 0;
    if (r == nullptr || cell < 1 || cell > cells + 1 || (pgc == 0 && cells >= xGetOrgCellSlots())) {
        VMGI_FAILED();
        return 0;
    }
    auto* list = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    if (pgc == 0) {
        if (list == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        // The original PGC's table has spare places and is shifted within itself: inserting at
        // cell 2 of 4 moves three entries from index 1 to index 2.
        memmove(&list[cell], &list[cell - 1], size_t(cells - (cell - 1)) * sizeof(CI_SRP));
        memset(&list[cell - 1], 0, sizeof(CI_SRP));
    } else {
        // A playlist's table has no spare places, so it moves to a block with one entry more. The
        // old one is freed after both parts are copied around the gap.
        auto* grown = static_cast<CI_SRP*>(dvrIfoAlloc(size_t(cells + 1) * sizeof(CI_SRP)));
        if (grown == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        if (list != nullptr) {
            memcpy(grown, list, size_t(cell - 1) * sizeof(CI_SRP));
            memcpy(&grown[cell], &list[cell - 1], size_t(cells - (cell - 1)) * sizeof(CI_SRP));
        }
        // The type takes the top three bits of the byte, so type 1 is stored as 0x20.
        grown[cell - 1].C_TY[1] = uint8_t((type & 7) << 5);
        dvrIfoFree(list);
        r->pCI_SRP = dvrIfoAddr(grown);
    }
    ++r->i16CI_SRP_Ns;
    return 1;
}

// Returns a zeroed record that belongs to no cell yet, or null when there is no place. In the
// working file it lies in the cell area, elsewhere it is a block of the given size.
void* CRTR_VMGI::xNewCellRecord(size_t size)
{
    void* body = xInWorkingFile() ? dvrIfoPtr<void>(dvrIfoGetMMapTableSA(m_pIfoHandle, TY_MAP_CI, 0))
                                  : dvrIfoAlloc(size);
    if (body != nullptr)
        memset(body, 0, size);
    return body;
}

// The entry is looked up first, so no record is taken for a cell that does not exist. A former
// record address is overwritten and not freed, which suits a place just opened by xInsertPGL_Cell.
void* CRTR_VMGI::xNewCellBody(int pgc, int cell, size_t size)
{
    CI_SRP* entry = xGetPGCCellEntry(pgc, cell);
    void* body = entry != nullptr ? xNewCellRecord(size) : nullptr;
    if (body != nullptr)
        entry->pCI = dvrIfoAddr(body);
    return body;
}

// Fills a place that already exists; in spite of the name the cell count does not change. Start
// and end are PTM bases of the VOB.
int CRTR_VMGI::xInsertPGL_M_Cell(int pgc, int cell, uint16_t vobi, uint32_t start, uint32_t end)
{
    auto* ci = static_cast<M_CI*>(xNewCellBody(pgc, cell, sizeof(M_CI)));
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    ci->C_TY[1] = kCellTypeMovie;
    ci->i16M_VOBI_SRPN = vobi;
    ci->C_V_S_PTM.base = start;
    ci->C_V_E_PTM.base = end;
    return 1;
}

int CRTR_VMGI::xInsertPGL_S_Cell(int pgc, int cell, uint16_t vogi, uint8_t first, uint8_t last)
{
    auto* ci = static_cast<S_CI*>(xNewCellBody(pgc, cell, sizeof(S_CI)));
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    ci->C_TY[1] = kCellTypeStill;
    ci->i16S_VOGI_SRPN = vogi;
    ci->byS_S_VOB_ENTN = first;
    ci->byS_E_VOB_ENTN = last;
    return 1;
}

// Inserts an empty chain at n and moves the later ones up by one. The program and cell counts are
// taken over, but no cell table is made, so the caller must attach one. Stored PGC numbers from n
// on are the caller's task as well.
int CRTR_VMGI::xInsert_UD_PGC(int n, uint16_t programs, uint16_t cells)
{
    if (m_pIfoHandle == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    auto* ud = dvrIfoPtr<UD_PGCIT>(m_pIfoHandle->pUD_PGCIT);
    // A folder's first user-defined chain brings its search table; the
    // working file has no room for one, an optical disc is not written.
    if (ud == nullptr && m_pIfoHandle->byDiscType == DVR_DISC_OTHER_TREE) {
        ud = static_cast<UD_PGCIT*>(dvrIfoAlloc(sizeof(UD_PGCIT)));
        void* array = ud != nullptr ? dvrIfoAlloc(size_t(DVR_UD_PGCI_CAPACITY) * sizeof(PGCI)) : nullptr;
        // This one test covers both allocations, since no array is tried without the table. The
        // handle gets the table only when both exist.
        if (array == nullptr) {
            dvrIfoFree(ud);
            VMGI_FAILED();
            return 0;
        }
        ud->pUD_PGCI = dvrIfoAddr(array);
        m_pIfoHandle->pUD_PGCIT = dvrIfoAddr(ud);
    }
    auto* array = ud != nullptr ? dvrIfoPtr<PGCI>(ud->pUD_PGCI) : nullptr;
    const int count = ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0;
    // Outside a folder the room equals the count, so the insert is refused.
    const int room = m_pIfoHandle->byDiscType == DVR_DISC_OTHER_TREE ? DVR_UD_PGCI_CAPACITY : count;
    if (array == nullptr || n < 1 || n > count + 1 || count >= room) {
        VMGI_FAILED();
        return 0;
    }
    memmove(&array[n], &array[n - 1], size_t(count - (n - 1)) * sizeof(PGCI));
    memset(&array[n - 1], 0, sizeof(PGCI));
    array[n - 1].i16PG_Ns = programs;
    array[n - 1].i16CI_SRP_Ns = cells;
    ++ud->UD_PGCITI.byUD_PGCI_SRP_Ns;
    return 1;
}

// ---- capacity and admission -----------------------------------------------------------------------

int CRTR_VMGI::CanRecord()
{
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr || m_pIfoHandle->byDiscType == DVR_DISC_OPTICAL) {
        VMGI_FAILED();
        return 0;
    }
    // New data goes behind what the tables describe: not while a cut that
    // moves the data is still to make.
    if (!xFinishPendingCut()) {
        VMGI_FAILED();
        return 0;
    }
    const bool hdd = xInWorkingFile();
    // Counted after the pending cut is done, so the limits are compared with the tables a
    // recording would really extend.
    int movie = 0;
    int still = 0;
    GetPGCCellTypeNs(0, &movie, &still);
    // A recording needs a further program, movie cell and VOB, so each count must still lie below
    // its limit. Still cells are counted along but have no part in the decision.
    return org->i16PG_Ns < (hdd ? GetVmgiMaxNs(kMaxPrograms) : kMaxRecPrograms) &&
                   movie < (hdd ? GetVmgiMaxNs(kMaxMovieCells) : kMaxRecMovieCells) &&
                   GetMVOBINs() < (hdd ? GetVmgiMaxNs(kMaxVobs) : kMaxRecVobs)
               ? 1
               : 0;
}

// Gives 0 for a missing PGC as well as for an empty one, which lets callers use it directly as a
// loop bound.
int CRTR_VMGI::GetPGCCellNs(int pgc)
{
    COsalMutexGuard guard(&m_oLock);
    const PGCI* r = xGetPGCI(pgc);
    return r != nullptr ? r->i16CI_SRP_Ns : 0;
}

int CRTR_VMGI::GetCheckedPGCCellNs(int pgc)
{
    if (pgc < 0 || (pgc > 0 && xGetPGCI(pgc) == nullptr))
        return 0;
    return GetPGCCellNs(pgc);
}

// The result is a code and not a number of places: 0 for a full table, 2 for exactly one place
// left, 1 otherwise. With a limit of 1000, 999 cells give 2 and 500 give 1.
int CRTR_VMGI::GetOrgCellRoom()
{
    const int cells = GetPGCCellNs(0);
    const int max = xGetOrgCellMax();
    if (cells == max - 1)
        return 2;
    return cells == max ? 0 : 1;
}

int CRTR_VMGI::SetVOBUEntAllocNs(uint32_t n)
{
    // A VOB's lists in the working file hold a bounded number of VOBUs: the
    // recording starts a new VOB after one step, so the step never exceeds them.
    const uint32_t cap = xInWorkingFile() ? uint32_t(GetVmgiMaxNs(kMaxVobuEnts)) : UINT32_MAX;
    // With at least two cell places left the wish is taken, cut to the slot's bound: 7200 with a
    // bound of 5000 becomes 5000.
    if (GetPGCCellNs(0) < xGetOrgCellMax() - 1) {
        m_nVobuEntAllocNs = n < cap ? n : cap;
        return 1;
    }
    // With one place left or none, the step is fixed regardless of the wish. The result 0 tells a
    // caller who asked for less than 4000 that the wish was not followed; 7200 would be cut to
    // 4000 and return 1.
    m_nVobuEntAllocNs = kFullChainStep < cap ? kFullChainStep : cap;
    return n < kFullChainStep ? 0 : 1;
}

// ---- the new-recording flag ---------------------------------------------------------------------

int CRTR_VMGI::SetIsNewRecPG(int pg, uint8_t flag)
{
    // Works for programs on the hard disk and only while marking is enabled; otherwise the result
    // is 0 and nothing changes.
    if (!xInWorkingFile() || m_bNewRecMarkEnable != 1)
        return 0;
    PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // A flag that already has the wanted state returns 2, so a caller can tell an actual change,
    // which returns 1, from none. The other bits of the byte are kept.
    const bool set = (p->byPG_TY & kNewRecBit) != 0;
    if (set == (flag != 0))
        return 2;
    p->byPG_TY = uint8_t(flag != 0 ? p->byPG_TY | kNewRecBit : p->byPG_TY & ~kNewRecBit);
    return 1;
}

// Off the hard disk the result is 0 and *flag is not written. On it *flag is cleared first, so a
// missing program reads as not new.
int CRTR_VMGI::GetIsNewRecPG(int pg, char* flag)
{
    if (!xInWorkingFile())
        return 0;
    *flag = 0;
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *flag = (p->byPG_TY & kNewRecBit) != 0 ? 1 : 0;
    return 1;
}

// Writes seven bytes: the year as a 16-bit number in the machine's byte order, then month, day,
// hour, minute and second. Local time counts years from 1900 and months from 0, so a year field of
// 100 and a month field of 0 become 2000 and 1.
void CRTR_VMGI::xGetCurrentDateTime(uint8_t* out)
{
    // Broken-down local time: seconds, minutes, hours, day, month 0-11, year - 1900.
    enum { kSec, kMin, kHour, kDay, kMonth, kYear, kFields = 9 };
    int lt[kFields] = {};
    pli_getLocalTime(lt);
    const uint16_t year = uint16_t(lt[kYear] + 1900);
    memcpy(out, &year, sizeof year);
    out[2] = uint8_t(lt[kMonth] + 1);
    out[3] = uint8_t(lt[kDay]);
    out[4] = uint8_t(lt[kHour]);
    out[5] = uint8_t(lt[kMin]);
    out[6] = uint8_t(lt[kSec]);
}
