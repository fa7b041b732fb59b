// Text information of the model on a folder area: primary texts and the disc
// name as raw bytes, item texts added, removed and looked up, the private
// item of a recording's source and mode, and the program a recording starts.
#include <gtest/gtest.h>

#include "tests/dvdvr/vmgi_fixture.h"

namespace text_test {

using dvr_area::Area;
using dvr_area::movie_cell;

namespace {

// A nonzero value, so a manager made anew with this field left at zero would fail the byCHRS
// comparison.
constexpr uint8_t kChrs = 0x11;

// Two programs and two playlists over one VOB; items "one" (playlist 1),
// "two" (program 2) and "three" (nobody).
Area text_area()
{
    // Item numbers count from 1, and 0 means no item. The last value of a program or playlist is
    // such a number, so program "second" holds 2 and "list one" holds 1, while nothing refers to
    // "three".
    Area a;
    a.text_chrs = kChrs;
    dvr_area::Vob v;
    v.start_ptm = 90000;
    v.end_ptm = 90000 + 29 * kFrame525;
    v.vobus = {{100, 60, 5}};
    a.vobs = {v};
    a.cells = {movie_cell(1, v.start_ptm, v.end_ptm), movie_cell(1, v.start_ptm, v.end_ptm)};
    a.programs = {{1, "first", 0}, {1, "second", 2}};
    a.playlists = {{{movie_cell(1, v.start_ptm, v.end_ptm)}, "list one", 1},
                   {{movie_cell(1, v.start_ptm, v.end_ptm)}, "list two", 0}};
    a.texts = {"one", "two", "three"};
    return a;
}

// The struct starts zeroed, so a short text is padded with zeros. A longer one is cut at the field
// size, and one that fills the field carries no terminator. Copying by length keeps zeros inside
// the text.
VR_PRM_TEXT Text(const std::string& s)
{
    VR_PRM_TEXT t{};
    memcpy(t.bytes, s.data(), std::min(s.size(), sizeof t.bytes));
    return t;
}

class TextTest : public VmgiTablesTest {
protected:
    // Resolved afresh on every call: deleting the last item clears the handle field and a later
    // insert makes another manager, so a pointer kept across such calls could be stale.
    TXTDT_MG* Manager() { return dvrIfoPtr<TXTDT_MG>(handle().pTXTDT_MG); }

    // The items' bytes, in order.
    std::vector<std::string> Items()
    {
        // Two parallel tables are read at the same index, the size from pIT_TXT_SRP and the
        // address from pIT_TXT. Building each string from that size keeps embedded zeros. Without
        // a manager the list is empty.
        std::vector<std::string> out;
        TXTDT_MG* mg = Manager();
        for (int i = 0; mg != nullptr && i < mg->i16IT_TXT_SRP_Ns; ++i) {
            const uint16_t size = dvrIfoPtr<IT_TXT_SRP>(mg->pIT_TXT_SRP)[i].i16IT_TXT_SZ;
            out.emplace_back(dvrIfoPtr<char>(dvrIfoPtr<uint32_t>(mg->pIT_TXT)[i]), size);
        }
        return out;
    }

    // Requests left queued, freed before the next area.
    void DropRequests()
    {
        // The array holds plain pointers, so each request is deleted before RemoveAll drops the
        // pointers to them.
        for (int i = 0; i < vmgi_.m_aRecFlags.GetSize(); ++i)
            delete vmgi_.m_aRecFlags[i];
        vmgi_.m_aRecFlags.RemoveAll();
    }

    // The name may be null, which the cases without a channel name use. The cast is there only
    // because the struct's field is a non-const pointer.
    void QueueSource(int32_t kind, uint16_t channel, const char* name)
    {
        VR_REC_SOURCE s{channel, const_cast<char*>(name)};
        vmgi_.xAddRecSourceFlag(kind, &s);
    }
};

TEST_F(TextTest, PrimaryTextsAndTheDiscNameAreRawBytes)
{
    Load(text_area());
    // Bytes behind a terminating zero travel too.
    const std::string raw = std::string("abc\0def", 7) + std::string(121, 'z');
    // Exactly as large as raw (7 + 121 = 128 bytes), which leaves no room for a terminator; the
    // comparisons therefore pass the length explicitly.
    char out[128];
    EXPECT_EQ(vmgi_.SetPLPrimaryText(2, Text(raw)), 1);
    EXPECT_EQ(vmgi_.GetPLPrimaryText(2, out), 1);
    EXPECT_EQ(std::string(out, 128), raw);
    EXPECT_EQ(vmgi_.SetOrgPGPrimaryText(1, Text(raw)), 1);
    EXPECT_EQ(vmgi_.GetOrgPGPrimaryText(1, out), 1);
    EXPECT_EQ(std::string(out, 128), raw);
    EXPECT_EQ(vmgi_.SetDiscRepName(Text(raw)), 1);
    EXPECT_EQ(vmgi_.GetDiscRepName(out), 1);
    EXPECT_EQ(std::string(out, 128), raw);
    // Setting playlist 2 must leave its neighbour alone. This text is short, so its zero padding
    // ends the string and no length is needed.
    EXPECT_EQ(vmgi_.GetPLPrimaryText(1, out), 1);
    EXPECT_EQ(std::string(out), "list one");

    // The fixture has two playlists and two programs, so 0 and 3 are the numbers just outside the
    // valid range for both.
    for (int n : {0, 3}) {
        std::string log = DvdTest::console([&] {
            EXPECT_EQ(vmgi_.SetPLPrimaryText(n, Text("x")), 0);
            EXPECT_EQ(vmgi_.GetPLPrimaryText(n, out), 0);
            EXPECT_EQ(vmgi_.SetOrgPGPrimaryText(n, Text("x")), 0);
            EXPECT_EQ(vmgi_.GetOrgPGPrimaryText(n, out), 0);
        });
        EXPECT_TRUE(Failed(log, "SetPLPrimaryText")) << log;
        EXPECT_TRUE(Failed(log, "GetOrgPGPrimaryText")) << log;
    }
    EXPECT_EQ(vmgi_.GetOrgPGPrimaryText(2, out), 1);
    EXPECT_EQ(std::string(out), "second");
}

TEST_F(TextTest, ItemsAreAddedRemovedAndLookedUp)
{
    Load(text_area());
    EXPECT_EQ(Items(), (std::vector<std::string>{"one", "two", "three"}));
    struct Use {
        uint16_t item;
        uint8_t unreferenced;
    };
    // The result is inverted against the method's name: 0 for an item something refers to, 1 for
    // one nobody uses. Item 1 is held by a playlist and item 2 by a program, so both kinds of
    // reference are covered.
    for (const Use& u : {Use{1, 0}, Use{2, 0}, Use{3, 1}}) {
        uint8_t unreferenced = 9;
        EXPECT_EQ(vmgi_.xCheckIT_TXT_Used(u.item, &unreferenced), 1);
        EXPECT_EQ(unreferenced, u.unreferenced) << "item " << u.item;
    }
    uint8_t unreferenced = 9;
    const std::string log = DvdTest::console([&] {
        EXPECT_EQ(vmgi_.xCheckIT_TXT_Used(0, &unreferenced), 0);
        EXPECT_EQ(vmgi_.xCheckIT_TXT_Used(4, &unreferenced), 0);
        EXPECT_EQ(vmgi_.xDelIT_TXT(4), 0);
    });
    EXPECT_TRUE(Failed(log, "xCheckIT_TXT_Used")) << log;
    EXPECT_TRUE(Failed(log, "xDelIT_TXT")) << log;

    const uint8_t data[] = {'f', 0, 'u', 'r'};
    EXPECT_EQ(vmgi_.xInsertIT_TXT(sizeof data, data), 1);
    // The new item was appended as number 4. Removing number 2 moves the later ones down, so
    // "three" becomes 2 and the new item becomes 3.
    EXPECT_EQ(vmgi_.xDelIT_TXT(2), 1);
    EXPECT_EQ(Items(), (std::vector<std::string>{"one", "three", std::string("f\0ur", 4)}));
    // References are the callers' to renumber.
    EXPECT_EQ(dvrIfoPtr<PGI>(vmgi_.xGetPGCI(0)->pPGI)[1].i16IT_TXT_SRPN, 2);

    // The last item takes the manager with it; a new item makes one again
    // with the disc's character set.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vmgi_.xDelIT_TXT(1), 1);
    EXPECT_EQ(handle().pTXTDT_MG, 0u);
    EXPECT_EQ(vmgi_.xInsertIT_TXT(3, reinterpret_cast<const uint8_t*>("new")), 1);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->byCHRS, kChrs);
    EXPECT_EQ(Items(), std::vector<std::string>{"new"});
}

TEST_F(TextTest, AFailedAllocationLeavesTheItems)
{
    Load(text_area());
    const std::string log = DvdTest::console([&] {
        dvrIfoAllocFailAfter(1);
        EXPECT_EQ(vmgi_.xInsertIT_TXT(3, reinterpret_cast<const uint8_t*>("abc")), 0);
        dvrIfoAllocFailAfter(0);
        // Deleting needs memory too: with no allocation allowed it returns 0, and the list checked
        // below is still complete.
        EXPECT_EQ(vmgi_.xDelIT_TXT(1), 0);
        dvrIfoAllocFailAfter(-1);
    });
    EXPECT_TRUE(Failed(log, "xInsertIT_TXT")) << log;
    EXPECT_EQ(Items(), (std::vector<std::string>{"one", "two", "three"}));

    // A manager the failing call made stays, empty.
    for (int i = 0; i < 3; ++i)
        vmgi_.xDelIT_TXT(1);
    DvdTest::console([&] {
        // The manager went with the last item, so this insert has to make one first. The limit of
        // 2 lets that succeed and makes a later allocation of the same call fail.
        dvrIfoAllocFailAfter(2);
        EXPECT_EQ(vmgi_.xInsertIT_TXT(3, reinterpret_cast<const uint8_t*>("abc")), 0);
        dvrIfoAllocFailAfter(-1);
    });
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->i16IT_TXT_SRP_Ns, 0);
}

TEST_F(TextTest, ThePrivateItemDescribesSourceAndMode)
{
    // Each part of an item is two bytes followed by text, the second byte being the text's length:
    // 6 for "VLM168", 5 for "VLRM3". This part ends every expected item.
    const std::string last = std::string("\x90\x06", 2) + "VLM168";
    struct Case {
        const char* name;
        int32_t kind;
        uint16_t channel;
        const char* channelName;
        int32_t mode;  // -2: no mode request
        uint32_t flags;
        std::string item;
    };
    // A tuner channel appears as decimal digits ("VL12Ch"), but the line input's number as a raw
    // byte (\x02). The explicit string lengths keep such bytes exact.
    const Case cases[] = {
        {"tuner with name", 3, 12, "AB", -2, VR_REC_FLAG_SOURCE,
         std::string("\x60\x06", 2) + "VL12Ch" + std::string("\x90\x06", 2) + "VLNMAB" + last},
        {"tuner with name and mode", 3, 12, "AB", 3, VR_REC_FLAG_SOURCE | VR_REC_FLAG_MODE,
         std::string("\x60\x06", 2) + "VL12Ch" + std::string("\x90\x06", 2) + "VLNMAB" +
             std::string("\x90\x05", 2) + "VLRM3" + last},
        {"tuner without name, mode", 3, 7, nullptr, 21, VR_REC_FLAG_SOURCE | VR_REC_FLAG_MODE,
         std::string("\x60\x05", 2) + "VL7Ch" + std::string("\x90\x06", 2) + "VLRM21" + last},
        {"line input", 1, 2, nullptr, -2, VR_REC_FLAG_SOURCE, std::string("\x60\x04VLL\x02", 6) + last},
        {"DV input", 2, 0, nullptr, -2, VR_REC_FLAG_SOURCE, std::string("\x60\x04", 2) + "VLDV" + last},
        {"mode only", 3, 12, "AB", 4, VR_REC_FLAG_MODE, std::string("\x90\x05", 2) + "VLRM4" + last},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Load(text_area());
        // Queued in every case, even "mode only", where the flags don't ask for it; that is the
        // request expected to be left over afterwards.
        QueueSource(k.kind, k.channel, k.channelName);
        if (k.mode != -2)
            vmgi_.xAddRecModeFlag(k.mode);
        vmgi_.m_uRecTextFlags = k.flags;
        // The return value is the new item's number: 4, behind the three of the fixture.
        EXPECT_EQ(vmgi_.Set_IT_TXT(), 4);
        EXPECT_EQ(Items().back(), k.item);
        EXPECT_EQ(dvrIfoPtr<IT_TXT_SRP>(Manager()->pIT_TXT_SRP)[3].i16IT_TXT_SZ, k.item.size());
        // A request asked for is consumed; the other waits.
        EXPECT_EQ(vmgi_.m_aRecFlags.GetSize(), (k.flags & VR_REC_FLAG_SOURCE) != 0 ? 0 : 1);
        DropRequests();
    }
    // Cross-checks the expected strings: three parts of 2 + 6 bytes give 24, and the mode part
    // "VLRM3" adds 2 + 5 to make 31.
    EXPECT_EQ(cases[0].item.size(), 24u);
    EXPECT_EQ(cases[1].item.size(), 31u);
}

TEST_F(TextTest, UnusableRequestsAreConsumedWithoutAnItem)
{
    struct Case {
        const char* name;
        int32_t kind;     // 0 none queued (-1: no request)
        int32_t mode;     // -2 none queued
        uint32_t flags;
        bool failureLine;
    };
    // A kind of 0 is queued and then refused, while -1 skips queueing. Likewise mode -1 is a
    // request with an unusable value and -2 is no request at all.
    const Case cases[] = {
        {"source kind 0", 0, -2, VR_REC_FLAG_SOURCE, true},
        {"unknown source kind", 5, -2, VR_REC_FLAG_SOURCE, true},
        {"mode -1", -1, -1, VR_REC_FLAG_MODE, true},
        {"nothing asked for", 3, 2, 0, false},
        {"nothing queued", -1, -2, VR_REC_FLAG_SOURCE | VR_REC_FLAG_MODE, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Load(text_area());
        if (k.kind >= 0)
            QueueSource(k.kind, 1, "n");
        if (k.mode != -2)
            vmgi_.xAddRecModeFlag(k.mode);
        // Counted before the call, because Set_IT_TXT removes requests. With no flags set, both
        // queued ones must still be there afterwards.
        const int queued = vmgi_.m_aRecFlags.GetSize();
        vmgi_.m_uRecTextFlags = k.flags;
        int item = -1;
        const std::string log = DvdTest::console([&] { item = vmgi_.Set_IT_TXT(); });
        EXPECT_EQ(item, 0);
        // A failure line is due only when a requested entry was found and could not be used.
        // Finding nothing queued also returns 0, but silently.
        EXPECT_EQ(Failed(log, "Set_IT_TXT"), k.failureLine) << log;
        EXPECT_EQ(Items().size(), 3u);
        EXPECT_EQ(vmgi_.m_aRecFlags.GetSize(), k.flags == 0 ? queued : 0);
        DropRequests();
    }
}

TEST_F(TextTest, ARecordingStartsAProgramWithItsItem)
{
    Load(text_area());
    QueueSource(3, 12, "AB");
    // AddOrgPG returns the new program's number, 3 after the fixture's two, and stores its flags
    // in m_uRecTextFlags. The new program, at index 2, refers to the item made from the queued
    // source, number 4.
    EXPECT_EQ(vmgi_.AddOrgPG(VR_REC_FLAG_SOURCE), 3);
    EXPECT_EQ(vmgi_.m_nRecordingPG, 3);
    EXPECT_EQ(vmgi_.m_uRecTextFlags, VR_REC_FLAG_SOURCE);
    const PGI* pgi = dvrIfoPtr<PGI>(vmgi_.xGetPGCI(0)->pPGI);
    EXPECT_EQ(pgi[2].i16IT_TXT_SRPN, 4);
    EXPECT_EQ(Items().back().substr(Items().back().size() - 6), "VLM168");

    // Without flag bits the program comes without an item.
    EXPECT_EQ(vmgi_.AddOrgPG(0), 4);
    // Reads through the pointer fetched before this second AddOrgPG, so it relies on the program
    // table staying where it was.
    EXPECT_EQ(pgi[3].i16IT_TXT_SRPN, 0);
    EXPECT_EQ(Items().size(), 4u);

    // The folder's management file keeps the private item.
    const std::vector<std::string> items = Items();
    DvdTest::console([&] {
        // A failing ASSERT leaves only this lambda, not the test; the checks after it would still
        // run.
        ASSERT_EQ(vmgi_.Write(), 1);
        vmgi_.Close();
        ASSERT_EQ(vmgi_.Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    });
    EXPECT_EQ(Items(), items);
    // Close and Open rebuild the model, so the program table has to be looked up again before it
    // is read.
    pgi = dvrIfoPtr<PGI>(vmgi_.xGetPGCI(0)->pPGI);
    EXPECT_EQ(pgi[2].i16IT_TXT_SRPN, 4);

    // A full program table takes no more.
    vmgi_.xGetPGCI(0)->i16PG_Ns = DVR_PGI_CAPACITY;
    // Only the count was raised to the capacity, with no entries behind it. That suffices to be
    // refused, and the count must then stay unchanged.
    const std::string log = DvdTest::console([&] { EXPECT_EQ(vmgi_.AddOrgPG(0), 0); });
    EXPECT_TRUE(Failed(log, "AddOrgPG")) << log;
    EXPECT_EQ(vmgi_.xGetPGCI(0)->i16PG_Ns, DVR_PGI_CAPACITY);
}

}  // namespace

}  // namespace text_test
