// Slots of the working file: room handed out per element through the
// lookup tables, slots found again from the addresses the records hold,
// and every slot computed from an address bounded by its area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ifo_mmap_fixture.h"

namespace ifo_slots_test {

namespace {

class IfoSlotsTest : public IfoMmapTest {
protected:
    void SetUp() override
    {
        IfoMmapTest::SetUp();
        h_ = create(false);
        ASSERT_NE(h_, nullptr);
    }

    void TearDown() override
    {
        close(h_);
        IfoMmapTest::TearDown();
    }

    uint32_t table_sa(int type, uint16_t n)
    {
        uint32_t addr = 0;
        out_ = console([&] { addr = dvrIfoGetMMapTableSA(h_, type, n); });
        return addr;
    }

    int transfer(int type, uint16_t n)
    {
        int slot = 0;
        out_ = console([&] { slot = TransferIndex(h_, type, n); });
        return slot;
    }

    DVR_IFO_HANDLE* h_ = nullptr;
    std::string out_;
};

TEST_F(IfoSlotsTest, FirstVobTakesSlotZeroAndAReleasedSlotIsTakenAgain)
{
    set_vobs(h_, 1);
    // Whichever block comes first takes the slot; the other follows it.
    vob(h_, 1)->pVOBU_ENT = table_sa(TY_MAP_VOBU_ENT, 1);
    EXPECT_EQ(+vob(h_, 1)->pVOBU_ENT, base(h_, TY_MAP_VOBU_ENT));
    vob(h_, 1)->pTM_ENT = table_sa(TY_MAP_TM_ENT, 1);
    EXPECT_EQ(+vob(h_, 1)->pTM_ENT, base(h_, TY_MAP_TM_ENT));
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 0), 1);
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 1), 0);

    // The second VOB takes slot 1 with strides of the default layout.
    set_vobs(h_, 2);
    vob(h_, 2)->pTM_ENT = table_sa(TY_MAP_TM_ENT, 2);
    EXPECT_EQ(+vob(h_, 2)->pTM_ENT, base(h_, TY_MAP_TM_ENT) + 1400);
    EXPECT_EQ(table_sa(TY_MAP_VOBU_ENT, 2), base(h_, TY_MAP_VOBU_ENT) + 12000);

    int released = 0;
    out_ = console([&] { released = dvrResetMmapLookupTable(h_, TY_MAP_VOBU_ENT, vob(h_, 1)->pVOBU_ENT); });
    EXPECT_EQ(released, 1);
    EXPECT_NE(out_.find("[dvr_ifo_access:"), std::string::npos);
    EXPECT_NE(out_.find("dvrResetMmapLookupTable()---------- release TY_MAP_M_INDEX[0]"), std::string::npos);
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 0), 0);

    // The lowest free slot first: a new third VOB takes slot 0 again.
    set_vobs(h_, 3);
    EXPECT_EQ(table_sa(TY_MAP_TM_ENT, 3), base(h_, TY_MAP_TM_ENT));
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 0), 1);
}

TEST_F(IfoSlotsTest, ElementsFindTheirOwnSlot)
{
    // M_VOBI 1 owns the blocks of slot 2 (inserted in front of older VOBs).
    set_vobs(h_, 1);
    vob(h_, 1)->pTM_ENT = base(h_, TY_MAP_TM_ENT) + 2 * 1400;
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 1), 2);
    EXPECT_EQ(table_sa(TY_MAP_SMLI, 1), base(h_, TY_MAP_SMLI) + 24);
    EXPECT_EQ(table_sa(TY_MAP_AGAPI, 1), base(h_, TY_MAP_AGAPI) + 32);
    EXPECT_EQ(table_sa(TY_MAP_VOBU_ENT, 1), base(h_, TY_MAP_VOBU_ENT) + 2 * 12000);

    // One past the count passes the check (the VOB being added): no slot
    // without blocks, its own slot with one; two past fails.
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 2), -1);
    EXPECT_EQ(out_, "");
    vob(h_, 2)->pVOBU_ENT = base(h_, TY_MAP_VOBU_ENT) + 5 * 12000;
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 2), 5);
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 3), -1);
    EXPECT_NE(out_.find("TransferIndex() failed -------------------------------------> :("), std::string::npos);
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 0), -1);
    EXPECT_NE(out_.find("TransferIndex() failed"), std::string::npos);

    // A still group and a cell.
    auto* still = at<S_AVFIT>(h_->pS_AVFIT);
    still->pS_VOGI = base(h_, TY_MAP_S_VOGI);
    still->i16S_VOGI_SRP_Ns = 1;
    const uint32_t entries = table_sa(TY_MAP_S_VOB_ENT, 0);
    EXPECT_EQ(entries, base(h_, TY_MAP_S_VOB_ENT));
    EXPECT_EQ(table_sa(TY_MAP_S_VOB_ENT, 0), base(h_, TY_MAP_S_VOB_ENT) + 320);
    at<S_VOGI>(still->pS_VOGI)->pS_VOB_ENT = base(h_, TY_MAP_S_VOB_ENT) + 320;
    EXPECT_EQ(transfer(TY_MAP_S_INDEX, 1), 1);
    EXPECT_EQ(table_sa(TY_MAP_S_VOB_ENT_DATA, 1), base(h_, TY_MAP_S_VOB_ENT_DATA) + 576);
    EXPECT_EQ(table_sa(TY_MAP_S_AA_ENT, 1), base(h_, TY_MAP_S_AA_ENT) + 320);
    EXPECT_EQ(transfer(TY_MAP_S_INDEX, 2), -1);

    auto* org = at<PGCI>(h_->pORG_PGCI);
    EXPECT_EQ(table_sa(TY_MAP_CI, 0), base(h_, TY_MAP_CI));
    EXPECT_EQ(table_sa(TY_MAP_CI, 0), base(h_, TY_MAP_CI) + 22);
    org->i16CI_SRP_Ns = 1;
    at<CI_SRP>(org->pCI_SRP)[0].pCI = base(h_, TY_MAP_CI) + 22;
    EXPECT_EQ(transfer(TY_MAP_C_INDEX, 1), 1);
    EXPECT_EQ(table_sa(TY_MAP_C_EPI, 1), base(h_, TY_MAP_C_EPI) + 1100);
    EXPECT_EQ(table_sa(TY_MAP_C_EPI, 0), 0u);
    EXPECT_EQ(table_sa(TY_MAP_C_EPI, 2), 0u);
}

TEST_F(IfoSlotsTest, TypesWithoutRoomGiveNothing)
{
    set_vobs(h_, 1);
    for (int type : {-1, 0, 1, 6, 11, 12, 13, 16, 18, 19, 22, 23, 25, 26}) {
        EXPECT_EQ(table_sa(type, 1), 0u) << type;
        EXPECT_EQ(transfer(type == 23 || type == 25 ? 9 : type, 1), -1) << type;
    }
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 0), 0);
}

TEST_F(IfoSlotsTest, LookupTableMarks)
{
    struct Case {
        const char* what;
        int (*call)(DVR_IFO_HANDLE*);
        int result;
        const char* line;
    } cases[] = {
        {"free slot marked", [](DVR_IFO_HANDLE* h) { return dvrSetMmapLookupTable(h, TY_MAP_S_INDEX, 7); }, 1,
         nullptr},
        {"used slot marked",
         [](DVR_IFO_HANDLE* h) { return dvrSetMmapLookupTable(h, TY_MAP_S_INDEX, 7); }, 0,
         "dvrSetMmapLookupTable()- type:24, element not empty[7]:1"},
        {"slot past the table", [](DVR_IFO_HANDLE* h) { return dvrSetMmapLookupTable(h, TY_MAP_C_INDEX, 2000); },
         0, "dvrSetMmapLookupTable() failed"},
        {"mark of a block area", [](DVR_IFO_HANDLE* h) { return dvrSetMmapLookupTable(h, TY_MAP_CI, 0); }, 0,
         "dvrSetMmapLookupTable()- type error = 20"},
        {"used slot released",
         [](DVR_IFO_HANDLE* h) {
             return dvrResetMmapLookupTable(h, TY_MAP_S_VOB_ENT, h->pMapData + h->i32MapTableOfs[14] + 7 * 320);
         },
         1, "release TY_MAP_S_INDEX[7]"},
        {"free slot released",
         [](DVR_IFO_HANDLE* h) {
             return dvrResetMmapLookupTable(h, TY_MAP_S_VOB_ENT, h->pMapData + h->i32MapTableOfs[14] + 7 * 320);
         },
         0, "element is empty[7]:0"},
        {"release of a lookup table", [](DVR_IFO_HANDLE* h) { return dvrResetMmapLookupTable(h, TY_MAP_M_INDEX, 0); },
         0, "dvrResetMmapLookupTable()- type error = 23"},
    };
    for (const Case& c : cases) {
        int result = -1;
        const std::string out = console([&] { result = c.call(h_); });
        EXPECT_EQ(result, c.result) << c.what;
        if (c.line != nullptr) {
            EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        }
        if (c.result == 0) {
            EXPECT_NE(out.find("failed -------------------------------------> :("), std::string::npos) << c.what;
        }
    }
}

// An address that is not the start of a slot of its own area never reaches
// a lookup table: a released block far past its area once wrote 131 KB past
// the table.
TEST_F(IfoSlotsTest, AddressesOffTheirGridAreRefused)
{
    memset(at<uint8_t>(base(h_, TY_MAP_M_INDEX)), 0xEE, 2 * 2000 * 3);
    const uint32_t vobu = base(h_, TY_MAP_VOBU_ENT);
    struct Case {
        int type;
        uint32_t addr;
    } cases[] = {
        {TY_MAP_VOBU_ENT, vobu + 1},
        {TY_MAP_VOBU_ENT, vobu + 12000 * 2000},
        {TY_MAP_VOBU_ENT, vobu + 12000u * 0x10000u},
        {TY_MAP_VOBU_ENT, vobu - 12000},
        {TY_MAP_TM_ENT, vobu},
        {TY_MAP_CI, base(h_, TY_MAP_CI) + 11},
        {TY_MAP_S_VOB_ENT, 0},
    };
    for (const Case& c : cases) {
        int result = -1;
        const std::string out = console([&] { result = dvrResetMmapLookupTable(h_, c.type, c.addr); });
        EXPECT_EQ(result, 0) << c.type << " " << std::hex << c.addr;
        EXPECT_NE(out.find("dvrResetMmapLookupTable() failed"), std::string::npos);
        EXPECT_EQ(dvrGetMmapSlotIndex(h_, c.type, c.addr), 0xFFFF);
    }
    EXPECT_EQ(dvrGetMmapSlotIndex(h_, TY_MAP_VOBU_ENT, vobu + 3 * 12000), 3);
    EXPECT_EQ(dvrGetMmapSlotIndex(h_, TY_MAP_CI, base(h_, TY_MAP_CI) + 1999 * 22), 1999);
    EXPECT_EQ(dvrGetMmapSlotIndex(h_, TY_MAP_SMLI, base(h_, TY_MAP_SMLI)), 0xFFFF);

    // A VOB whose block lies off the grid has no slot to follow.
    set_vobs(h_, 1);
    vob(h_, 1)->pTM_ENT = base(h_, TY_MAP_TM_ENT) + 7;
    EXPECT_EQ(transfer(TY_MAP_M_INDEX, 1), -1);
    EXPECT_EQ(table_sa(TY_MAP_SMLI, 1), 0u);
    EXPECT_EQ(table_sa(TY_MAP_VOBU_ENT, 1), 0u);
}

TEST_F(IfoSlotsTest, FullTablesAndClearing)
{
    set_vobs(h_, 1);
    memset(at<uint8_t>(base(h_, TY_MAP_M_INDEX)), 0, 2 * 2000);
    for (int s = 0; s < 2000; ++s)
        ASSERT_EQ(dvrSetMmapLookupTable(h_, TY_MAP_M_INDEX, uint16_t(s)), 1);
    EXPECT_EQ(table_sa(TY_MAP_TM_ENT, 1), 0u);
    EXPECT_EQ(out_, "");  // no free slot: the caller reports
    dvrSetMmapLookupTable(h_, TY_MAP_C_INDEX, 1999);
    dvrClearMmapLookupTable(h_, 0);
    EXPECT_EQ(lookup(h_, TY_MAP_M_INDEX, 1999), 0);
    EXPECT_EQ(lookup(h_, TY_MAP_C_INDEX, 1999), 0);
    EXPECT_EQ(table_sa(TY_MAP_TM_ENT, 1), base(h_, TY_MAP_TM_ENT));
}

// A handle keeps the limit set it was made with: a live-pause open that
// switches the process-wide limits does not move what a normal handle
// addresses, nor the other way round.
TEST_F(IfoSlotsTest, StridesComeFromTheHandle)
{
    DVR_IFO_HANDLE* live = create(true);
    ASSERT_NE(live, nullptr);
    SetVmgiMaxNs(nullptr, false);
    set_vobs(live, 2);
    vob(live, 1)->pTM_ENT = dvrIfoGetMMapTableSA(live, TY_MAP_TM_ENT, 1);
    EXPECT_EQ(+vob(live, 1)->pTM_ENT, base(live, TY_MAP_TM_ENT));
    EXPECT_EQ(dvrIfoGetMMapTableSA(live, TY_MAP_VOBU_ENT, 1), base(live, TY_MAP_VOBU_ENT));
    EXPECT_EQ(dvrIfoGetMMapTableSA(live, TY_MAP_VOBU_ENT, 2), base(live, TY_MAP_VOBU_ENT) + 2700);
    // 30 cells in live pause, whatever the current limits say.
    console([&] {
        EXPECT_EQ(TransferIndex(live, TY_MAP_M_INDEX, 31), -1);
        for (int s = 0; s < 30; ++s)
            dvrSetMmapLookupTable(live, TY_MAP_C_INDEX, uint16_t(s));
        EXPECT_EQ(dvrIfoGetMMapTableSA(live, TY_MAP_CI, 0), 0u);
    });
    // Clearing the default tables' bytes stays inside the small file.
    dvrClearMmapLookupTable(live, 1);
    EXPECT_EQ(lookup(live, TY_MAP_C_INDEX, 29), 0);

    SetVmgiMaxNs(nullptr, true);
    set_vobs(h_, 2);
    vob(h_, 1)->pTM_ENT = table_sa(TY_MAP_TM_ENT, 1);
    EXPECT_EQ(+vob(h_, 1)->pTM_ENT, base(h_, TY_MAP_TM_ENT));
    vob(h_, 2)->pTM_ENT = table_sa(TY_MAP_TM_ENT, 2);
    EXPECT_EQ(+vob(h_, 2)->pTM_ENT, base(h_, TY_MAP_TM_ENT) + 1400);
    EXPECT_EQ(table_sa(TY_MAP_VOBU_ENT, 2), base(h_, TY_MAP_VOBU_ENT) + 12000);
    close(live);
}

}  // namespace

}  // namespace ifo_slots_test
