// Recording appends: new VOBs and their VOBU and time-map lists, growth off
// the hard disk and the slot bounds on it, stream information, original
// cells, rebuilt and trimmed time maps, the inserts the edits share, the
// capacity tests and the new-recording flag.
#include <gtest/gtest.h>

#include <cstring>

#include "dvdfile/dvr_ifo_slots.h"
#include "tests/dvdvr/vmgi_area_fixture.h"

namespace record_test {

using namespace dvr_area;

// The tests share one CRTR_VMGI, m_: Make or OpenFolder fills it, a method under test changes it,
// and the small accessors then read the stored tables directly. VOBs, entries, programs and cells
// are numbered from 1, as the area's own records number them, hence the "- 1" in each accessor. A
// test that goes through several disc types closes m_ before it makes the next area.
class VmgiRecordTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        // The refusal set by dvrIfoAllocFailAfter lives outside m_. A failed ASSERT returns from a
        // test before its own reset, so lifting the refusal here keeps it from reaching Close and
        // the next test.
        dvrIfoAllocFailAfter(-1);
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    // A new empty area: a folder (disc type 0) or the hard-disk tree (1).
    void Make(uint8_t disc)
    {
        const char* path = disc == DVR_DISC_HDD ? kHddTree : kFolder;
        make_dir(path);
        // A failed ASSERT leaves just this helper, not the test that called it, so the test goes
        // on with an area that was not created.
        ASSERT_EQ(m_.Create(path, disc, 0), 1);
    }

    // An area of `area`'s tables opened on a folder.
    void OpenFolder(const Area& area, uint8_t disc = DVR_DISC_OTHER_TREE)
    {
        put_folder(kFolder, area, {{"VR_MOVIE.VRO", 0}, {"VR_STILL.VRO", 0}, {"VR_AUDIO.VRO", 0}});
        int opened = 0;
        // The result is checked outside the lambda because an ASSERT inside would return from the
        // lambda alone.
        console([&] { opened = m_.Open(kFolder, disc, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    // The tables store addresses, not pointers, and dvrIfoPtr turns one into the other. The
    // accessors resolve them anew at each call, so they stay right after an append has moved a
    // list; a reference kept across an append may not.
    M_AVFIT& movie() { return *dvrIfoPtr<M_AVFIT>(m_.m_pIfoHandle->pM_AVFIT); }
    M_VOBI& vob(int n) { return dvrIfoPtr<M_VOBI>(movie().pM_VOBI)[n - 1]; }
    TM_ENT& tm(int v, int k) { return dvrIfoPtr<TM_ENT>(vob(v).pTM_ENT)[k - 1]; }
    VOBU_ENT& vobu(int v, int k) { return dvrIfoPtr<VOBU_ENT>(vob(v).pVOBU_ENT)[k - 1]; }
    PGCI& org() { return *m_.xGetPGCI(0); }
    PGI& program(int p) { return dvrIfoPtr<PGI>(org().pPGI)[p - 1]; }

    // The M_VOBI or S_VOGI number a cell's record holds.
    int CellVob(int pgc, int cell)
    {
        // The cell must exist and have its record: neither the entry nor pCI is tested for null.
        // An entry that was just inserted has pCI 0 and must be filled before this is called.
        const CI_SRP* e = m_.xGetPGCCellEntry(pgc, cell);
        // The type sits in C_TY[1] from bit 5 up and decides which kind of record pCI leads to, so
        // it has to be read before the cast.
        if ((e->C_TY[1] >> 5) == DVR_CELL_MOVIE)
            return dvrIfoPtr<M_CI>(e->pCI)->i16M_VOBI_SRPN;
        return dvrIfoPtr<S_CI>(e->pCI)->i16S_VOGI_SRPN;
    }

    // Add_VOBU_ENT takes addresses, so the by-value parameters give it variables to point at. It
    // appends to the newest VOB and answers the new entry's number, or 0 when it could not append.
    int AddVobu(int firstRef, int fields, int sectors) { return m_.Add_VOBU_ENT(&firstRef, &fields, &sectors); }

    CRTR_VMGI m_;
};

// ---- new VOBs and appends -------------------------------------------------------------------------

TEST_F(VmgiRecordTest, NewVobsStartWithOneTimeMapEntry)
{
    for (uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        SCOPED_TRACE(int(disc));
        m_.Close();
        Make(disc);
        EXPECT_EQ(m_.Add_M_VOB(3, 120), 1);
        EXPECT_EQ(movie().M_AVFITI.byM_AVFI_Ns, 1);
        EXPECT_EQ(m_.Add_M_VOB(1, 500), 2);
        EXPECT_EQ(m_.GetMVOBINs(), 2);
        EXPECT_EQ(vob(1).byM_VOB_STIN, 3);
        // The unary plus makes a plain integer out of the stored field, since EXPECT_EQ takes its
        // arguments by reference.
        EXPECT_EQ(+vob(1).i32ADR_OFS, 120);
        EXPECT_EQ(+vob(2).i32ADR_OFS, 500);
        for (int v : {1, 2}) {
            ASSERT_EQ(+vob(v).i16TM_ENT_Ns, 1);
            EXPECT_EQ(+tm(v, 1).i16VOBU_ENTN, 1);
            EXPECT_EQ(tm(v, 1).byTM_DIFF, 0);
            EXPECT_EQ(+tm(v, 1).i32VOBU_ADR, 0);
            EXPECT_EQ(+vob(v).i16VOBU_ENT_Ns, 0);
        }
        // Both lists are still empty, yet they must already be separate, or the first append to
        // one VOB would land in the other's list.
        EXPECT_NE(+vob(1).pVOBU_ENT, +vob(2).pVOBU_ENT);
        // Recorded now, by the board's local time.
        uint8_t now[7];
        m_.xGetCurrentDateTime(now);
        DVR_DATE_TIME stored{};
        dvrUnpackDateTime(vob(2).VOB_REC_TM, &stored);
        uint16_t year;
        // The year fills the first two bytes of the buffer and is copied out with memcpy, as a
        // byte array promises no alignment for a 16-bit read. Month, day and minute follow at
        // bytes 2, 3 and 5.
        memcpy(&year, now, 2);
        EXPECT_EQ(stored.year, year);
        EXPECT_EQ(stored.month, now[2]);
        EXPECT_EQ(stored.day, now[3]);
        EXPECT_EQ(stored.minute, now[5]);
    }
}

TEST_F(VmgiRecordTest, VobuAndTimeMapEntriesAsStored)
{
    Make(DVR_DISC_OTHER_TREE);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    // Six bits of fields and ten of sectors: 70 and 1030 are both kept as 6.
    EXPECT_EQ(AddVobu(300, 70, 1030), 1);
    // One byte is kept of the reference size: 300 is 256 + 44, so 44 is stored.
    EXPECT_EQ(+vobu(1, 1).by1STREF_SZ, 300 & 0xFF);
    // Fields take the upper six bits and sectors the lower ten: 70 - 64 = 6 and 1030 - 1024 = 6,
    // which makes the word 6 * 1024 + 6 = 6150.
    EXPECT_EQ(vobu(1, 1).i16VOBU_INF >> 10, 6);
    EXPECT_EQ(vobu(1, 1).i16VOBU_INF & 0x3FF, 6);
    int sectors = 0;
    int frames = 0;
    EXPECT_EQ(m_.GetMVOBU_SZ(1, 1, &sectors), 1);
    EXPECT_EQ(sectors, 6);
    EXPECT_EQ(m_.GetMVOBU_PB_TM(1, 1, &frames), 1);
    // The playback time comes back in frames of two fields, so the 6 stored fields give 3.
    EXPECT_EQ(frames, 3);

    // A relative entry on an empty map is VOBU 1 whatever the increment.
    vob(1).i16TM_ENT_Ns = 0;
    EXPECT_EQ(m_.Add_TM_ENT(9, 4, 77, false), 1);
    EXPECT_EQ(+tm(1, 1).i16VOBU_ENTN, 1);
    EXPECT_EQ(tm(1, 1).byTM_DIFF, 4);
    EXPECT_EQ(+tm(1, 1).i32VOBU_ADR, 77);
    // With false as the last argument the number is an increment on the entry before: 1 + 9 = 10.
    // With true, as in the next append, 40 is stored as it stands.
    EXPECT_EQ(m_.Add_TM_ENT(9, 0, 0, false), 2);
    EXPECT_EQ(+tm(1, 2).i16VOBU_ENTN, 10);
    EXPECT_EQ(m_.Add_TM_ENT(40, 0, 0, true), 3);
    EXPECT_EQ(+tm(1, 3).i16VOBU_ENTN, 40);

    // Nothing to append to without a VOB.
    CRTR_VMGI empty;
    make_dir("/usb/none");
    ASSERT_EQ(empty.Create("/usb/none", DVR_DISC_OTHER_TREE, 0), 1);
    int one = 1;
    const std::string out = console([&] { EXPECT_EQ(empty.Add_VOBU_ENT(&one, &one, &one), 0); });
    EXPECT_EQ(Failures(out, "Add_VOBU_ENT"), 1);
}

// Off the hard disk the lists grow by the step; a growth the arena refuses
// leaves the list, its entries and its capacity as they were.
TEST_F(VmgiRecordTest, HeapListsGrowByTheStepAndSurviveAFailedGrowth)
{
    Make(DVR_DISC_OTHER_TREE);
    // The step must be set before the VOB is added, because Add_M_VOB allocates the first blocks
    // by it: here room for 20 VOBU and 2 time-map entries.
    ASSERT_EQ(m_.SetVOBUEntAllocNs(20), 1);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    EXPECT_EQ(m_.m_nAllocVobuEntNs, 20u);
    EXPECT_EQ(m_.m_nAllocTmEntNs, 2u);
    // Each entry gets its own number as its sector count, so that the check after the growth can
    // tell a lost or misplaced entry.
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(AddVobu(0, 30, i), i);
    const uint32_t list = vob(1).pVOBU_ENT;

    // The list is exactly full, so the 21st append has to allocate, and 0 makes the very next
    // allocation fail.
    dvrIfoAllocFailAfter(0);
    const std::string out = console([&] { EXPECT_EQ(AddVobu(0, 30, 21), 0); });
    EXPECT_GE(Failures(out, "Add_VOBU_ENT"), 1);
    EXPECT_EQ(m_.m_nAllocVobuEntNs, 20u);
    // An unchanged address shows that the old list is still the one in use, not a half-filled new
    // one.
    EXPECT_EQ(+vob(1).pVOBU_ENT, list);
    EXPECT_EQ(+vob(1).i16VOBU_ENT_Ns, 20);

    dvrIfoAllocFailAfter(-1);
    EXPECT_EQ(AddVobu(0, 30, 21), 21);
    EXPECT_EQ(m_.m_nAllocVobuEntNs, 40u);
    for (int i = 1; i <= 21; ++i)
        EXPECT_EQ(vobu(1, i).i16VOBU_INF & 0x3FF, i);

    // The time map grows the same way: 2 entries a step.
    EXPECT_EQ(m_.Add_TM_ENT(10, 0, 0, false), 2);
    // The block holds 2 entries, so the third append doubles it to 4. The increments add up: 1,
    // then 11, then 21.
    EXPECT_EQ(m_.Add_TM_ENT(10, 0, 0, false), 3);
    EXPECT_EQ(m_.m_nAllocTmEntNs, 4u);
    EXPECT_EQ(+tm(1, 3).i16VOBU_ENTN, 21);

    // The unset step grows by 7200 VOBU and 360 time-map entries.
    ASSERT_EQ(m_.SetVOBUEntAllocNs(0xFFFF), 1);
    ASSERT_EQ(m_.Add_M_VOB(1, 100), 2);
    EXPECT_EQ(m_.m_nAllocVobuEntNs, 7200u);
    EXPECT_EQ(m_.m_nAllocTmEntNs, 360u);
}

// On the hard disk a VOB's lists are slots of the working file: an append
// past the slot's room answers 0 and leaves what lies behind the slot.
TEST_F(VmgiRecordTest, HardDiskAppendsStayInsideTheirSlots)
{
    Make(DVR_DISC_HDD);
    const int vobus = m_.GetVmgiMaxNs(10);
    const int entries = m_.GetVmgiMaxNs(11);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    // These point at the first byte behind each slot, found as the slot's start plus its length in
    // bytes. An append that ran over the end would change them.
    auto* tail_tm = reinterpret_cast<uint8_t*>(&tm(1, 1)) + m_.GetVmgiMaxNs(15);
    auto* tail_vobu = reinterpret_cast<uint8_t*>(dvrIfoPtr<VOBU_ENT>(vob(1).pVOBU_ENT)) + m_.GetVmgiMaxNs(14);
    const uint8_t tm_before = *tail_tm;
    const uint8_t vobu_before = *tail_vobu;

    // Setting the count to one below the slot's room lets a single append take the last place, and
    // the one after it must be refused.
    vob(1).i16VOBU_ENT_Ns = uint16_t(vobus - 1);
    EXPECT_EQ(AddVobu(1, 30, 100), vobus);
    std::string out = console([&] { EXPECT_EQ(AddVobu(1, 30, 100), 0); });
    EXPECT_EQ(Failures(out, "Add_VOBU_ENT"), 1);
    EXPECT_EQ(+vob(1).i16VOBU_ENT_Ns, vobus);

    vob(1).i16TM_ENT_Ns = uint16_t(entries - 1);
    EXPECT_EQ(m_.Add_TM_ENT(12, 0, 0, true), entries);
    out = console([&] { EXPECT_EQ(m_.Add_TM_ENT(12, 0, 0, true), 0); });
    EXPECT_EQ(Failures(out, "Add_TM_ENT"), 1);
    EXPECT_EQ(+vob(1).i16TM_ENT_Ns, entries);
    EXPECT_EQ(*tail_tm, tm_before);
    EXPECT_EQ(*tail_vobu, vobu_before);

    // A recording of 4000 VOBUs of 0.6 s (30 fields) needs 240 time-map
    // entries of 500 fields: the slot takes 200, the rest answer 0.
    ASSERT_EQ(m_.Add_M_VOB(1, 1000), 2);
    // The second VOB has slots of its own, so the byte to watch is a different one.
    auto* tail = reinterpret_cast<uint8_t*>(&tm(2, 1)) + m_.GetVmgiMaxNs(15);
    const uint8_t tail_before = *tail;
    int refused = 0;
    for (int i = 1; i <= vobus; ++i) {
        ASSERT_EQ(AddVobu(1, 30, 10), i);
        // Integer division makes this true when VOBU i carries the total over another multiple of
        // 500 fields. VOBU 16 ends at 480 and VOBU 17 at 510, so the first entry is added at i =
        // 17 and names VOBU 18.
        if (i * 30 / 500 > (i - 1) * 30 / 500)
            console([&] { refused += m_.Add_TM_ENT(i + 1, 0, uint32_t(10 * i), true) == 0; });
    }
    EXPECT_EQ(+vob(2).i16TM_ENT_Ns, entries);
    // The VOB came with one entry and 240 more are asked for. Of these 241 the slot holds 200, so
    // 41 appends are refused.
    EXPECT_EQ(refused, 240 + 1 - entries);
    EXPECT_EQ(*tail, tail_before);
    console([&] { EXPECT_EQ(AddVobu(1, 30, 10), 0); });

    // The step never passes a slot's VOBU room.
    EXPECT_EQ(m_.SetVOBUEntAllocNs(0xFFFF), 1);
    // 0xFFFF is cut to the slot's 4000 VOBUs, while the 1000 asked for next fits and is taken
    // unchanged.
    EXPECT_EQ(m_.m_nVobuEntAllocNs, uint32_t(vobus));
    EXPECT_EQ(m_.SetVOBUEntAllocNs(1000), 1);
    EXPECT_EQ(m_.m_nVobuEntAllocNs, 1000u);
}

TEST_F(VmgiRecordTest, StreamInformationIsFoundOrAppended)
{
    struct Case {
        uint8_t disc;
        int room;
    };
    for (const Case c : {Case{DVR_DISC_OTHER_TREE, 64}, Case{DVR_DISC_HDD, 255}}) {
        SCOPED_TRACE(int(c.disc));
        m_.Close();
        Make(c.disc);
        // The records must differ from one another, because an equal record is not appended: its
        // existing number is answered instead.
        for (int i = 0; i < c.room; ++i) {
            M_VOB_STI m{};
            m.i16V_ATR = uint16_t(i);
            S_VOB_STI s{};
            s.kept[9] = uint8_t(i);
            ASSERT_EQ(m_.Add_M_VOB_STI(m), i + 1);
            ASSERT_EQ(m_.Add_S_VOG_STI(s), i + 1);
        }
        M_VOB_STI again{};
        again.i16V_ATR = 7;
        // The value 7 was stored in the eighth round, so record 8 is found, even though the table
        // is full, and the count stays as it was.
        EXPECT_EQ(m_.Add_M_VOB_STI(again), 8);
        EXPECT_EQ(movie().M_AVFITI.byM_VOB_STI_Ns, c.room);
        M_VOB_STI more{};
        // This record has the i16V_ATR of record 1 and differs in its palette alone. It must still
        // count as new, and so fail on the full table instead of being answered as record 1.
        more.SP_PLT[0] = 1;
        S_VOB_STI other{};
        other.value_2 = 1;
        const std::string out = console([&] {
            EXPECT_EQ(m_.Add_M_VOB_STI(more), 0);
            EXPECT_EQ(m_.Add_S_VOG_STI(other), 0);
        });
        EXPECT_EQ(Failures(out, "Add_M_VOB_STI"), 1);
        EXPECT_EQ(Failures(out, "Add_S_VOG_STI"), 1);
    }
}

// The newest VOB, still without VOBUs, takes the stream information of the
// aspect its recording turned out to have: no record is left that no VOB
// uses, and the other VOBs keep theirs.
TEST_F(VmgiRecordTest, NewestVobTakesOtherStreamInformation)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> records;  // V_ATR of each record
        std::vector<int> vobs;          // each VOB's record, the newest last
        uint16_t taken;
        int result;
        std::vector<uint16_t> recordsAfter;
        std::vector<int> vobsAfter;
    };
    // In the fourth case the newest VOB holds record 1, which no other VOB uses. That record goes,
    // 0x4400 moves from 2 to 1 and the first VOB's number follows it, then 0x5000 is appended as
    // record 2. In the second case the other VOB still needs record 1, so the table grows instead.
    const Case cases[] = {
        {"its own record is replaced", {0x4000}, {1}, 0x4400, 1, {0x4400}, {1}},
        {"a record another VOB uses stays", {0x4000}, {1, 1}, 0x4400, 2, {0x4000, 0x4400}, {1, 2}},
        {"an equal record is taken", {0x4000, 0x4400}, {1, 2}, 0x4000, 1, {0x4000}, {1, 1}},
        {"the records behind its own move down", {0x4000, 0x4400}, {2, 1}, 0x5000, 2, {0x4400, 0x5000}, {1, 2}},
        {"the same record changes nothing", {0x4000}, {1}, 0x4000, 1, {0x4000}, {1}},
    };
    for (uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (disc == DVR_DISC_HDD ? " (hard disk)" : " (folder)"));
            m_.Close();
            Make(disc);
            for (uint16_t atr : c.records) {
                M_VOB_STI r{};
                r.i16V_ATR = atr;
                ASSERT_NE(m_.Add_M_VOB_STI(r), 0);
            }
            for (int stin : c.vobs)
                ASSERT_NE(m_.Add_M_VOB(uint8_t(stin), 0), 0);
            M_VOB_STI taken{};
            taken.i16V_ATR = c.taken;
            // The answer is the number of the record the newest VOB uses afterwards, the same
            // number that ends vobsAfter.
            EXPECT_EQ(m_.xSetLastMVOBSTI(taken), c.result);
            std::vector<uint16_t> records;
            for (int i = 0; i < movie().M_AVFITI.byM_VOB_STI_Ns; ++i)
                records.push_back(dvrIfoPtr<M_VOB_STI>(movie().pM_VOB_STI)[i].i16V_ATR);
            EXPECT_EQ(records, c.recordsAfter);
            std::vector<int> vobs;
            for (int v = 1; v <= m_.GetMVOBINs(); ++v)
                vobs.push_back(vob(v).byM_VOB_STIN);
            EXPECT_EQ(vobs, c.vobsAfter);
        }
    }
}

TEST_F(VmgiRecordTest, NewestVobKeepsItsStreamInformationWhenNoneCanBeTaken)
{
    Make(DVR_DISC_OTHER_TREE);
    M_VOB_STI taken{};
    taken.i16V_ATR = 0x4400;
    std::string out = console([&] { EXPECT_EQ(m_.xSetLastMVOBSTI(taken), 0); });
    EXPECT_EQ(Failures(out, "xSetLastMVOBSTI"), 1) << "no VOB";
    // A full table: the VOB keeps its record.
    for (int i = 0; i < 64; ++i) {
        M_VOB_STI r{};
        r.i16V_ATR = uint16_t(i);
        ASSERT_EQ(m_.Add_M_VOB_STI(r), i + 1);
    }
    // The VOB takes record 64, which no other VOB uses. Its record still makes no room for the new
    // one: the add is tried while the table is full, and its failure leaves record and number
    // alone.
    ASSERT_EQ(m_.Add_M_VOB(64, 0), 1);
    out = console([&] { EXPECT_EQ(m_.xSetLastMVOBSTI(taken), 0); });
    EXPECT_EQ(Failures(out, "Add_M_VOB_STI"), 1);
    EXPECT_EQ(vob(1).byM_VOB_STIN, 64);
    EXPECT_EQ(movie().M_AVFITI.byM_VOB_STI_Ns, 64);
    EXPECT_EQ(dvrIfoPtr<M_VOB_STI>(movie().pM_VOB_STI)[63].i16V_ATR, 63);
}

TEST_F(VmgiRecordTest, OriginalMovieCellsJoinTheirProgram)
{
    for (uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        SCOPED_TRACE(int(disc));
        m_.Close();
        Make(disc);
        // A program is made by raising the count. Add_ORG_PG_M_Cell refuses a program number above
        // it, as the call with 2 further down shows.
        org().i16PG_Ns = 1;
        m_.Add_ORG_PG_M_Cell(1, 1);
        m_.Add_ORG_PG_M_Cell(1, 2);
        EXPECT_EQ(+org().i16CI_SRP_Ns, 2);
        EXPECT_EQ(+program(1).i16C_Ns, 2);
        const CI_SRP* e = m_.xGetPGCCellEntry(0, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->C_TY[1] >> 5, DVR_CELL_MOVIE);
        const auto* ci = dvrIfoPtr<M_CI>(e->pCI);
        EXPECT_EQ(+ci->i16M_VOBI_SRPN, 2);
        EXPECT_EQ(+ci->C_V_S_PTM.base, 0u);
        // Each cell needs a record of its own, or a change to one cell's times would show in the
        // other.
        EXPECT_NE(+e->pCI, +m_.xGetPGCCellEntry(0, 1)->pCI);
        // No such program: nothing changes.
        const std::string out = console([&] { m_.Add_ORG_PG_M_Cell(2, 1); });
        EXPECT_EQ(Failures(out, "Add_ORG_PG_M_Cell"), 1);
        EXPECT_EQ(+org().i16CI_SRP_Ns, 2);
    }
}

// ---- time maps ------------------------------------------------------------------------------------

TEST_F(VmgiRecordTest, RebuiltTimeMapMarksEveryUnitOfFields)
{
    Make(DVR_DISC_OTHER_TREE);
    // Each entry packs 15 fields and 3 sectors. The 200 VOBUs make 3000 fields, so units start at
    // 0, 600, 1200, 1800 and 2400: five entries. The last VOBU ends exactly at 3000, not past it,
    // and adds none.
    std::vector<VOBU_ENT> vobus(200, VOBU_ENT{0, uint16_t(15 << 10 | 3)});
    int count = 0;
    TM_ENT* list = nullptr;
    ASSERT_EQ(m_.xMakeTM_ENT(int(vobus.size()), &count, vobus.data(), &list, false), 1);
    // 15 fields a VOBU, 600 a unit: past the unit at VOBU 41 (615 fields).
    ASSERT_EQ(count, 5);
    EXPECT_EQ(+list[0].i16VOBU_ENTN, 1);
    for (int k = 1; k < count; ++k) {
        EXPECT_EQ(+list[k].i16VOBU_ENTN, 40 * k + 1);
        EXPECT_EQ(list[k].byTM_DIFF, 0);
        // The address counts the sectors before the entry's VOBU: for k = 1, 40 VOBUs of 3 sectors
        // give 120.
        EXPECT_EQ(+list[k].i32VOBU_ADR, 3 * 40 * k);
    }
    // Off the hard disk the new list belongs to the caller, who frees it. On the hard disk the
    // list is the VOB's own slot and is not freed.
    dvrIfoFree(list);

    // 625 lines: 500 fields a unit; the first entry lands 10 fields into VOBU 34.
    ASSERT_EQ(m_.xMakeTM_ENT(int(vobus.size()), &count, vobus.data(), &list, true), 1);
    // 33 VOBUs end at field 495 and the 34th at 510, so the mark at 500 falls in VOBU 34.
    EXPECT_EQ(+list[1].i16VOBU_ENTN, 34);
    EXPECT_EQ(list[1].byTM_DIFF, 5);
    dvrIfoFree(list);

    // More entries than the first working block holds.
    std::vector<VOBU_ENT> long_vobus(4000, VOBU_ENT{0, uint16_t(63 << 10 | 1)});
    ASSERT_EQ(m_.xMakeTM_ENT(int(long_vobus.size()), &count, long_vobus.data(), &list, false), 1);
    // 4000 VOBUs of 63 fields, the largest count six bits hold, make 252000 fields, or 420 units
    // of 600. The last unit starts at field 251400, and 3990 VOBUs cover 251370, which puts it in
    // VOBU 3991.
    EXPECT_EQ(count, 420);
    EXPECT_EQ(+list[count - 1].i16VOBU_ENTN, 3991);
    dvrIfoFree(list);
}

TEST_F(VmgiRecordTest, RebuiltTimeMapOnTheHardDiskFillsTheVobsSlotOrNothing)
{
    Make(DVR_DISC_HDD);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(AddVobu(0, 15, 3), i + 1);
    int count = 0;
    TM_ENT* list = nullptr;
    ASSERT_EQ(m_.xMakeTM_ENT(200, &count, dvrIfoPtr<VOBU_ENT>(vob(1).pVOBU_ENT), &list, false), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(dvrIfoAddr(list), +vob(1).pTM_ENT);
    EXPECT_EQ(+list[4].i16VOBU_ENTN, 161);

    // A map that would pass the slot's 200 entries is refused, the slot kept.
    vob(1).i16VOBU_ENT_Ns = 0;
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(AddVobu(0, 63, 1), i + 1);
    const std::string out = console([&] {
        EXPECT_EQ(m_.xMakeTM_ENT(4000, &count, dvrIfoPtr<VOBU_ENT>(vob(1).pVOBU_ENT), &list, false), 0);
    });
    EXPECT_EQ(Failures(out, "xMakeTM_ENT"), 1);
    // Entry 5 still names VOBU 161 from the first map, so the size is refused before the slot is
    // written.
    EXPECT_EQ(+tm(1, 5).i16VOBU_ENTN, 161);
    // A list no VOB owns has no slot.
    VOBU_ENT stray[2]{};
    // The slot is found through the VOB that owns the VOBU list passed in, so a list on the stack
    // leads to none.
    console([&] { EXPECT_EQ(m_.xMakeTM_ENT(2, &count, stray, &list, false), 0); });
}

TEST_F(VmgiRecordTest, TimeMapTrimsKeepTheOtherEntries)
{
    for (uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        SCOPED_TRACE(int(disc));
        m_.Close();
        Make(disc);
        ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
        for (int k = 2; k <= 6; ++k)
            ASSERT_EQ(m_.Add_TM_ENT(10 * k, uint8_t(k), uint32_t(100 * k), true), k);
        // The range includes both ends: entries 2 to 4, for VOBUs 20, 30 and 40, go, and those for
        // 50 and 60 move down to places 2 and 3.
        ASSERT_EQ(m_.xDel_TM_ENT(1, 2, 4), 1);
        ASSERT_EQ(+vob(1).i16TM_ENT_Ns, 3);
        EXPECT_EQ(+tm(1, 1).i16VOBU_ENTN, 1);
        EXPECT_EQ(+tm(1, 2).i16VOBU_ENTN, 50);
        EXPECT_EQ(+tm(1, 3).i16VOBU_ENTN, 60);
        EXPECT_EQ(+tm(1, 3).i32VOBU_ADR, 600);
        console([&] {
            // Three entries are left, so a range that ends at 4 is refused, and so is one that
            // starts at 0.
            EXPECT_EQ(m_.xDel_TM_ENT(1, 3, 4), 0);
            EXPECT_EQ(m_.xDel_TM_ENT(1, 0, 1), 0);
        });
        // Removing every entry leaves {1, 0, 0}.
        vob(1).i16TM_OSF = 9;
        ASSERT_EQ(m_.xDel_TM_ENT(1, 1, 3), 1);
        ASSERT_EQ(+vob(1).i16TM_ENT_Ns, 1);
        EXPECT_EQ(+tm(1, 1).i16VOBU_ENTN, 1);
        EXPECT_EQ(tm(1, 1).byTM_DIFF, 0);
        EXPECT_EQ(+tm(1, 1).i32VOBU_ADR, 0);
        EXPECT_EQ(+vob(1).i16TM_OSF, 0);
        ASSERT_EQ(m_.xOne_TM_ENT(1, true), 1);
        EXPECT_EQ(+vob(1).i16TM_ENT_Ns, 1);
    }
}

// ---- inserts --------------------------------------------------------------------------------------

TEST_F(VmgiRecordTest, InsertedVobsAndGroupsRenumberTheCells)
{
    OpenFolder(full_area());
    // VOB 1 is given records to copy, with a value in them that the copy can be known by.
    vob(1).pSMLI = dvrIfoAddr(dvrIfoAlloc(sizeof(SMLI)));
    dvrIfoPtr<SMLI>(vob(1).pSMLI)->ptm[0].base = 1234;
    // The new VOB is a copy of the one before it, so position 1 has nothing to copy. With two
    // VOBs, 3 is the last position that leaves no gap, and 4 is refused.
    console([&] { EXPECT_EQ(m_.xInsert_M_VOBI(1), 0); });
    console([&] { EXPECT_EQ(m_.xInsert_M_VOBI(4), 0); });
    ASSERT_EQ(m_.xInsert_M_VOBI(2), 1);
    ASSERT_EQ(m_.GetMVOBINs(), 3);
    EXPECT_EQ(+vob(2).VOB_V_S_PTM.base, +vob(1).VOB_V_S_PTM.base);
    // The copy starts without time map and VOBU list: if it kept the addresses, two VOBs would own
    // the same lists.
    EXPECT_EQ(+vob(2).pTM_ENT, 0u);
    EXPECT_EQ(+vob(2).pVOBU_ENT, 0u);
    EXPECT_EQ(+vob(2).i16VOBU_ENT_Ns, 0);
    EXPECT_EQ(+vob(2).i32ADR_OFS, 0);
    ASSERT_NE(+vob(2).pSMLI, 0u);
    EXPECT_NE(+vob(2).pSMLI, +vob(1).pSMLI);
    EXPECT_EQ(+dvrIfoPtr<SMLI>(vob(2).pSMLI)->ptm[0].base, 1234u);
    EXPECT_EQ(+vob(3).i32ADR_OFS, 20);
    EXPECT_EQ(CellVob(0, 1), 1);
    // This cell named VOB 2, which has become VOB 3. Without the renumbering it would play the
    // inserted copy.
    EXPECT_EQ(CellVob(0, 3), 3);
    EXPECT_EQ(CellVob(0, 2), 1);  // the still cell keeps its group

    // A copy of group 1 without its entry list: the list has one owner.
    ASSERT_EQ(m_.xInsert_S_VOGI(2), 1);
    const auto* still = dvrIfoPtr<S_AVFIT>(m_.m_pIfoHandle->pS_AVFIT);
    EXPECT_EQ(+still->i16S_VOGI_SRP_Ns, 2);
    const S_VOGI* groups = dvrIfoPtr<S_VOGI>(still->pS_VOGI);
    EXPECT_EQ(groups[1].byS_VOB_STIN, groups[0].byS_VOB_STIN);
    EXPECT_EQ(+groups[1].pS_VOB_ENT, 0u);
    EXPECT_EQ(groups[1].byS_VOB_ENT_Ns, 0);
    EXPECT_EQ(groups[0].byS_VOB_ENT_Ns, 2);
    EXPECT_EQ(CellVob(0, 2), 1);
    console([&] { EXPECT_EQ(m_.xInsert_S_VOGI(4), 0); });
}

// On the hard disk the copied records live in a slot of the new VOB's own.
TEST_F(VmgiRecordTest, InsertedVobOnTheHardDiskGetsItsOwnSlot)
{
    Make(DVR_DISC_HDD);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    ASSERT_EQ(m_.Add_M_VOB(1, 50), 2);
    vob(1).pSMLI = dvrIfoGetMMapTableSA(m_.m_pIfoHandle, TY_MAP_SMLI, 1);
    ASSERT_NE(+vob(1).pSMLI, 0u);
    dvrIfoPtr<SMLI>(vob(1).pSMLI)->ptm[1].base = 99;
    // Remembered to show that the insert moves the VOB's record to place 3 but leaves its slot,
    // with the data in it, where it was.
    const uint32_t vob2_slot = vob(2).pTM_ENT;
    ASSERT_EQ(m_.xInsert_M_VOBI(2), 1);
    ASSERT_NE(+vob(2).pSMLI, 0u);
    EXPECT_NE(+vob(2).pSMLI, +vob(1).pSMLI);
    EXPECT_EQ(+dvrIfoPtr<SMLI>(vob(2).pSMLI)->ptm[1].base, 99u);
    EXPECT_EQ(+vob(3).pTM_ENT, vob2_slot);
    // Its time map then takes the same slot as its records.
    ASSERT_EQ(m_.xOne_TM_ENT(2, true), 1);
    EXPECT_EQ(dvrIfoGetMMapTableSA(m_.m_pIfoHandle, TY_MAP_SMLI, 2), +vob(2).pSMLI);
    EXPECT_NE(+vob(2).pTM_ENT, +vob(1).pTM_ENT);
    EXPECT_NE(+vob(2).pTM_ENT, +vob(3).pTM_ENT);
}

TEST_F(VmgiRecordTest, CellsAndChainsInserted)
{
    Area a = full_area();
    a.playlists = {Playlist{{movie_cell(1, 90000, 93003)}}};
    OpenFolder(a);
    // Original chain: an empty movie entry, in place.
    ASSERT_EQ(m_.xInsertPGL_Cell(0, 2, DVR_CELL_STILL), 1);
    EXPECT_EQ(+org().i16CI_SRP_Ns, 4);
    // A cell is inserted in two steps: the entry first, with no record, then xInsertPGL_M_Cell or
    // xInsertPGL_S_Cell, which fills that entry and does not add another.
    EXPECT_EQ(+m_.xGetPGCCellEntry(0, 2)->pCI, 0u);
    EXPECT_EQ(CellVob(0, 3), 1);  // the still cell moved up
    ASSERT_EQ(m_.xInsertPGL_M_Cell(0, 2, 2, 7000, 9000), 1);
    int start = 0;
    int end = 0;
    ASSERT_EQ(m_.GetCellPTM(0, 2, &start, &end), 1);
    EXPECT_EQ(start, 7000);
    EXPECT_EQ(end, 9000);

    // A user-defined chain: a new list with the typed entry.
    ASSERT_EQ(m_.xInsertPGL_Cell(1, 1, DVR_CELL_STILL), 1);
    EXPECT_EQ(m_.GetPGCCellNs(1), 2);
    EXPECT_EQ(m_.xGetPGCCellEntry(1, 1)->C_TY[1] >> 5, DVR_CELL_STILL);
    ASSERT_EQ(m_.xInsertPGL_S_Cell(1, 1, 1, 1, 2), 1);
    int first = 0;
    int last = 0;
    m_.GetSCellEntRange(1, 1, &first, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    // The movie cell that was first is now second and still names VOB 1, so filling cell 1 did not
    // push it further.
    EXPECT_EQ(CellVob(1, 2), 1);
    console([&] {
        // The chain has two cells, so a new one may go no further than place 3, and there is no
        // cell 5 to fill.
        EXPECT_EQ(m_.xInsertPGL_Cell(1, 4, 0), 0);
        EXPECT_EQ(m_.xInsertPGL_M_Cell(1, 5, 1, 0, 0), 0);
    });

    // User-defined chains: search entries move up, the new one is empty.
    ASSERT_EQ(m_.xInsert_UD_PGC(1, 0, 3), 1);
    EXPECT_EQ(m_.GetPGCCellNs(1), 3);
    // The new chain already counts its 3 cells but has no list for them yet, so its cells can't be
    // read until one is set. The chain that was 1 is now 2, with its two cells.
    EXPECT_EQ(+m_.xGetPGCI(1)->pCI_SRP, 0u);
    EXPECT_EQ(m_.GetPGCCellNs(2), 2);
    console([&] { EXPECT_EQ(m_.xInsert_UD_PGC(4, 0, 0), 0); });
}

TEST_F(VmgiRecordTest, FirstUserChainOfAFolderBringsItsTable)
{
    Make(DVR_DISC_OTHER_TREE);
    // The checked count answers 0 for a chain that does not exist, even while there is no table of
    // chains at all.
    EXPECT_EQ(m_.GetCheckedPGCCellNs(1), 0);
    ASSERT_EQ(m_.xInsert_UD_PGC(1, 0, 0), 1);
    ASSERT_EQ(m_.xInsert_UD_PGC(2, 0, 1), 1);
    EXPECT_EQ(m_.GetCheckedPGCCellNs(2), 1);
    EXPECT_EQ(m_.GetCheckedPGCCellNs(3), 0);
    EXPECT_EQ(m_.GetCheckedPGCCellNs(-1), 0);
    // The working file has no room for user-defined chains.
    CRTR_VMGI hdd;
    make_dir(kHddTree);
    ASSERT_EQ(hdd.Create(kHddTree, DVR_DISC_HDD, 0), 1);
    const std::string out = console([&] { EXPECT_EQ(hdd.xInsert_UD_PGC(1, 0, 0), 0); });
    EXPECT_EQ(Failures(out, "xInsert_UD_PGC"), 1);
}

// ---- capacity and admission -------------------------------------------------------------------------

TEST_F(VmgiRecordTest, OriginalChainRoomAndTheAllocationStep)
{
    struct Case {
        int cells;
        uint32_t asked;
        int room;
        int set;
        uint32_t step;
    };
    // The room is a code, not a number of free cells: 1 at 1996 cells, 2 at 1997 and 0 at 1998.
    // Once it is not 1, the step becomes 4000 whatever was asked. At 1997 cells the answer is then
    // 0 for the 2000 asked, but 1 for 5000.
    const Case cases[] = {
        {1996, 2000, 1, 1, 2000},
        {1997, 2000, 2, 0, 4000},
        {1997, 5000, 2, 1, 4000},
        {1998, 2000, 0, 0, 4000},
    };
    Make(DVR_DISC_OTHER_TREE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        org().i16CI_SRP_Ns = uint16_t(c.cells);
        // The step is put to 1 first, so that the value checked below must come from this round's
        // call.
        m_.m_nVobuEntAllocNs = 1;
        EXPECT_EQ(m_.GetOrgCellRoom(), c.room);
        EXPECT_EQ(m_.SetVOBUEntAllocNs(c.asked), c.set);
        EXPECT_EQ(m_.m_nVobuEntAllocNs, c.step);
    }
}

TEST_F(VmgiRecordTest, RecordingIsAdmittedBelowTheLimits)
{
    struct Case {
        const char* what;
        int programs;
        int cells;
        int vobs;
        int result;
    };
    // The first case stands one below each limit at once. Each of the others reaches a single
    // limit and stays under the other two, so the refusal can be laid to that limit.
    const Case cases[] = {
        {"room", 98, 998, 998, 1},
        {"99 programs", 99, 0, 0, 0},
        {"999 movie cells", 1, 999, 0, 0},
        {"999 VOBs", 1, 1, 999, 0},
    };
    Make(DVR_DISC_OTHER_TREE);
    ASSERT_EQ(m_.Add_M_VOB(1, 0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        org().i16PG_Ns = uint16_t(c.programs);
        org().i16CI_SRP_Ns = uint16_t(c.cells);
        movie().i16M_VOBI_SRP_Ns = uint16_t(c.vobs);
        EXPECT_EQ(m_.CanRecord(), c.result);
    }
    // The loop changed counts without adding records. They go back to what is really there, one
    // VOB and no programs or cells, before Close works on the area.
    movie().i16M_VOBI_SRP_Ns = 1;
    org().i16PG_Ns = 0;
    org().i16CI_SRP_Ns = 0;
    m_.Close();
    // An optical disc is never recorded on.
    OpenFolder(full_area(), DVR_DISC_OPTICAL);
    const std::string out = console([&] { EXPECT_EQ(m_.CanRecord(), 0); });
    EXPECT_EQ(Failures(out, "CanRecord"), 1);
}

TEST_F(VmgiRecordTest, NewRecordingFlagOnTheHardDiskOnly)
{
    Make(DVR_DISC_HDD);
    org().i16PG_Ns = 2;
    EXPECT_EQ(m_.SetIsNewRecPG(2, 1), 1);
    // 1 means that the flag was changed, 2 that it already had the value asked for.
    EXPECT_EQ(m_.SetIsNewRecPG(2, 1), 2);
    EXPECT_EQ(program(2).byPG_TY, 0x40);
    char flag = 5;
    EXPECT_EQ(m_.GetIsNewRecPG(2, &flag), 1);
    EXPECT_EQ(flag, 1);
    // The flag is bit 0x40 of a byte with other uses. Clearing it in 0xC0 has to leave 0x80
    // standing.
    program(2).byPG_TY |= 0x80;
    EXPECT_EQ(m_.SetIsNewRecPG(2, 0), 1);
    EXPECT_EQ(program(2).byPG_TY, 0x80);
    std::string out = console([&] {
        EXPECT_EQ(m_.SetIsNewRecPG(3, 1), 0);
        EXPECT_EQ(m_.GetIsNewRecPG(0, &flag), 0);
    });
    EXPECT_EQ(Failures(out, "SetIsNewRecPG"), 1);
    // The flag was 1 before the failed query, so the 0 shows that the output is cleared even when
    // the program number is refused.
    EXPECT_EQ(flag, 0);
    // With marking disabled a valid program is refused as well, and its type byte is not touched.
    m_.SetNewRecMarkEnable(0);
    EXPECT_EQ(m_.SetIsNewRecPG(1, 1), 0);
    EXPECT_EQ(program(1).byPG_TY, 0);

    m_.Close();
    OpenFolder(full_area());
    // The program exists here, so it is the folder, not the number, that makes both calls answer
    // 0.
    EXPECT_EQ(m_.SetIsNewRecPG(1, 1), 0);
    EXPECT_EQ(program(1).byPG_TY, 0);
    EXPECT_EQ(m_.GetIsNewRecPG(1, &flag), 0);
}

}  // namespace record_test
