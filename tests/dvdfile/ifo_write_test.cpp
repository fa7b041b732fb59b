// The table writers: addresses of the empty tables of a new tree, an image
// with every table read and written back byte for byte, edited and
// working-file records written and read again, item offsets past their 16
// bits, and the allocations that can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_write.h"
#include "ifo_mmap_fixture.h"
#include "tests/common/dvr_ifo_image.h"

namespace ifo_write_test {

namespace {

using dvr_image::Image;

// Every table back to back with consistent addresses: VMGI_MAT with a
// resume marker in a movie cell and the disc's picture in a still cell, two
// playlists, two movie VOBs (one with SMLI and AGAPI), still groups with
// entries of all four types and additional audio, an original PGC of a
// movie and a still cell with entry points with and without texts, two
// user-defined PGCs, two item texts and two manufacturer items.
Image full_image()
{
    using namespace dvr_image;
    Image img(512);
    std::vector<PlSrp> lists(2);
    lists[0] = {1, {1, 2, 3, 4, 5}, "list one", 1, 1, {0, 0, 0x12, 0x34, 0, 9}};
    lists[1] = {2, {}, "list two", 0, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    size_t p = put_pl_srpt(img, lists);

    const size_t m_avfit = p;
    std::vector<MovieSti> stis(2);
    stis[0] = {0x4C01, 1, 2, 0x0102, 7, 0x0304, 8, 0x22};
    stis[1] = {0x4C02, 2, 0, 0x0506, 0, 0, 0, 0};
    std::vector<MovieVob> vobs(2);
    vobs[0].vob_ty[0] = 0x40;
    vobs[0].vob_ty[1] = 0x88;
    vobs[0].v_s_ptm = {1000, 1};
    vobs[0].v_e_ptm = {900000, 2};
    vobs[0].smli[0] = {11, 1};
    vobs[0].smli[1] = {22, 2};
    vobs[0].agapi_ptm[0] = {33, 3};
    vobs[0].agapi_ptm[1] = {44, 4};
    vobs[0].agapi_value[0] = 0x0A0B;
    vobs[0].agapi_value[1] = 0x0C0D;
    vobs[0].tm_osf = 0x0102;
    vobs[0].adr_ofs = 0x01020304;
    vobs[0].tm = {{1, 5, 0x100}, {3, 6, 0x20304}};
    vobs[0].vobu = {{0x10, 0x28, 0x05}, {0x11, 0x00, 0x06}, {0x92, 0x01, 0x07}};
    vobs[1].stin = 2;
    vobs[1].vobu = {{0x10, 0x00, 0x01}};
    p = put_m_avfit(img, m_avfit, stis, 1, vobs);

    const size_t s_avfit = p;
    StillTable still;
    still.avfi_ns = 1;
    still.aafi_ns = 1;
    still.vob_sti = {0x1234, 0x5678};
    StillGroup g1;
    g1.vog_sa = 0x00010203;
    g1.value_16 = 0x0405;
    g1.kept[3] = 9;
    g1.entries = {{0x00, 0x11},
                  {0x40, 0x12, 0x01, 0x02, 0x03, 0x04},
                  {0x80, 0x13, 0x05, 0x06, 0x07},
                  {0xC0, 0x14, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}};
    StillGroup g2;
    g2.stin = 2;
    g2.entries = {{0x40, 0x21, 0xA1, 0xA2, 0xA3, 0xA4}};
    still.groups = {g1, g2};
    still.aa_sti = {0x0102, 0x0304};
    AudioGroup a1;
    a1.kept = 5;
    a1.value_2 = 0x0A0B0C0D;
    a1.entries = {{1, {0x0102, 0x0304}}, {2, {0x0506, 0x0708}}};
    still.audio = {a1};
    p = put_s_avfit(img, s_avfit, still);

    const size_t org = p;
    std::vector<Program> programs(2);
    programs[0] = {0x80, 1, "program one", 1, 1, {0, 0, 0x56, 0x78, 0, 3}};
    programs[1] = {0, 1, "program two", 2, 2, {1, 2, 3, 4, 5, 6}};
    Cell movie_cell;
    movie_cell.vob = 1;
    movie_cell.s_ptm = {1000, 1};
    movie_cell.e_ptm = {90000, 2};
    movie_cell.eps = {{0x00, {100, 1}, 0, ""}, {0x40, {200, 2}, 0, "chapter"}};
    Cell still_cell;
    still_cell.c_ty[1] = 0x20;
    still_cell.vob = 1;
    still_cell.s_s_vob_entn = 1;
    still_cell.s_e_vob_entn = 4;
    still_cell.eps = {{0x40, {}, 2, "still text"}, {0x00, {}, 3, ""}};
    p = put_pgci(img, org, programs, {movie_cell, still_cell});

    const size_t ud = p;
    Cell ud_movie = movie_cell;
    ud_movie.vob = 2;
    ud_movie.eps.resize(1);
    p = put_ud_pgcit(img, ud, {{ud_movie}, {still_cell, ud_movie}});
    const size_t txt = p;
    p = put_txtdt_mg(img, txt, 0x11, {"first", "second item"});
    const size_t mnf = p;
    p = put_mnfit(img, mnf, {{1, "body one"}, {2, "b2"}});

    VmgiMat v;
    v.rtr_vmg_ea = uint32_t(p - 1);
    v.vmgi_ea = uint32_t(m_avfit - 1);
    v.still_tm = 5;
    v.prm_txt_chrs = 0x11;
    v.rsm_mrki = {0, 1, 1, 90000, 7, {0x20, 0x24, 0x01, 0x02, 0x03}};
    v.disc_rep_pici = {0, 2, 2, 0x01020304, 0x0506, {0x20, 0x24, 0x01, 0x02, 0x04}};
    v.disc_rep_nm = "fixture";
    v.m_avfit_sa = uint32_t(m_avfit);
    v.s_avfit_sa = uint32_t(s_avfit);
    v.number_10c = 0x0102030405060708ull;
    v.org_pgci_sa = uint32_t(org);
    v.ud_pgcit_sa = uint32_t(ud);
    v.txtdt_mg_sa = uint32_t(txt);
    v.mnfit_sa = uint32_t(mnf);
    put_vmgi_mat(img, v);
    return img;
}

class IfoWriteTest : public IfoTreeTest {
protected:
    // The image of the handle's records, stored as a board file.
    std::vector<uint8_t> written(DVR_IFO_HANDLE* h, const std::string& name)
    {
        std::vector<uint8_t> out;
        EXPECT_EQ(dvrIfoBuildImage(h, out), 1);
        put_file(std::string(kTree) + "/" + name, std::string(out.begin(), out.end()));
        return out;
    }

    // Opens the image as the tree's management file again.
    DVR_IFO_HANDLE* reopen(const std::vector<uint8_t>& image)
    {
        put_file(std::string(kTree) + "/VR_MANGR.IFO", std::string(image.begin(), image.end()));
        return open_tree(DVR_DISC_OTHER_TREE);
    }

    // The fixture of every table as the tree's management file, opened.
    DVR_IFO_HANDLE* open_full(const Image& img)
    {
        return reopen(std::vector<uint8_t>(img.data(), img.data() + img.size()));
    }

    static const VMGI_MAT* mat(const DVR_IFO_HANDLE* h) { return at<VMGI_MAT>(h->pVMGI_MAT); }
};

// First offset at which two images differ, or their shorter size.
size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

TEST_F(IfoWriteTest, EmptyTablesOfANewTree)
{
    for (uint8_t disc_type : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        DVR_IFO_HANDLE* h = nullptr;
        if (disc_type == DVR_DISC_HDD)
            h = create(false);
        else
            console([&] { h = dvrIfoCreate(nullptr, disc_type, 0); });
        ASSERT_NE(h, nullptr);
        const std::vector<uint8_t> image = written(h, "EMPTY.IFO");
        EXPECT_EQ(+at<PL_SRPT>(h->pPL_SRPT)->PL_SRPTI.i32PL_SRPT_EA, 7) << +disc_type;
        EXPECT_EQ(+mat(h)->i32VMGI_EA, 0x207) << +disc_type;
        EXPECT_EQ(+mat(h)->i32M_AVFIT_SA, 0x208) << +disc_type;
        EXPECT_EQ(+mat(h)->i32S_AVFIT_SA, 0x210) << +disc_type;
        EXPECT_EQ(+mat(h)->i32ORG_PGCI_SA, 0x218) << +disc_type;
        EXPECT_EQ(+mat(h)->i32RTR_VMG_EA, 0x21B) << +disc_type;
        // No UD_PGCIT, TXTDT_MG or MNFIT: start addresses 0.
        EXPECT_EQ(+mat(h)->i32UD_PGCIT_SA, 0) << +disc_type;
        EXPECT_EQ(+mat(h)->i32TXTDT_MG_SA, 0) << +disc_type;
        EXPECT_EQ(+mat(h)->i32MNFIT_SA, 0) << +disc_type;
        ASSERT_EQ(image.size(), 0x21Cu);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 12), "DVD_RTR_VMG0");
        // The absent markers as created: every byte 0xFF.
        for (size_t at : {0x44, 0x53})
            for (size_t k = 0; k < 15; ++k)
                EXPECT_EQ(image[at + k], 0xFF) << at << " " << k;
        close(h);

        // The image is a management file that reads and writes back alike.
        DVR_IFO_HANDLE* again = reopen(image);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(written(again, "AGAIN.IFO"), image);
        EXPECT_TRUE(same_files(std::string(kTree) + "/EMPTY.IFO", std::string(kTree) + "/AGAIN.IFO"));
        close(again);
    }
}

TEST_F(IfoWriteTest, EveryTableIsWrittenBackByteForByte)
{
    const Image img = full_image();
    DVR_IFO_HANDLE* h = open_full(img);
    ASSERT_NE(h, nullptr);
    const std::vector<uint8_t> out = written(h, "WRITTEN.IFO");
    const std::vector<uint8_t> in(img.data(), img.data() + img.size());
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(first_difference(out, in), in.size());
    EXPECT_TRUE(same_files(std::string(kTree) + "/VR_MANGR.IFO", std::string(kTree) + "/WRITTEN.IFO"));
    // The cell search pointers the writer builds are the fixture's.
    uint32_t* cells = dvrCreate_PGCI_CI_SRP(h, 0);
    ASSERT_NE(cells, nullptr);
    const uint32_t org = uint32_t(mat(h)->i32ORG_PGCI_SA);
    const uint32_t head = 4 + 2 * 142 + 2 * 4;
    EXPECT_EQ(cells[0], head);
    EXPECT_EQ(cells[1], head + 18 + 7 + 7 + 128);
    EXPECT_EQ(dvrIfoSize_PGCI(h, 0), cells[1] + 8 + 2 + 128 + 2);
    const uint8_t* second = &in[org + head - 4];
    EXPECT_EQ(uint32_t(second[0] << 24 | second[1] << 16 | second[2] << 8 | second[3]), cells[1]);
    dvrIfoFree(cells);
    EXPECT_EQ(dvrIfoSize_PGCI(h, 3), 0u);
    EXPECT_EQ(dvrCreate_PGCI_CI_SRP(h, 3), nullptr);
    close(h);
}

TEST_F(IfoWriteTest, EditedRecordsMoveTheAddresses)
{
    const Image img = full_image();
    DVR_IFO_HANDLE* h = open_full(img);
    ASSERT_NE(h, nullptr);
    // The model removes the second VOB and the second item text, and grows
    // the first manufacturer item.
    const int32_t s_avfit = mat(h)->i32S_AVFIT_SA;
    at<M_AVFIT>(h->pM_AVFIT)->i16M_VOBI_SRP_Ns = 1;
    at<TXTDT_MG>(h->pTXTDT_MG)->i16IT_TXT_SRP_Ns = 1;
    auto* mnf = at<MNFIT>(h->pMNFIT);
    auto* items = at<MNFI>(mnf->pMNFI);
    auto* body = static_cast<uint8_t*>(dvrIfoAlloc(12));
    memcpy(body, "longer body!", 12);
    dvrIfoFree(dvrIfoPtr<void>(items[0].pBody));
    items[0].pBody = dvrIfoAddr(body);
    at<MNFI_SRP>(mnf->pMNFI_SRP)[0].size = 37 + 12;
    const std::vector<uint8_t> out = written(h, "EDITED.IFO");
    const int vob2 = 23 + 10 + 3;
    EXPECT_EQ(+mat(h)->i32S_AVFIT_SA, s_avfit - vob2 - 4);
    EXPECT_EQ(size_t(mat(h)->i32RTR_VMG_EA) + 1, img.size() - vob2 - 4 - 4 - 11 + 4);
    EXPECT_EQ(+at<MNFI_SRP>(mnf->pMNFI_SRP)[1].offset, 38 + 4 + 49);
    close(h);

    // Read again, the records are the edited ones, and they write the same
    // image.
    DVR_IFO_HANDLE* again = reopen(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(+at<M_AVFIT>(again->pM_AVFIT)->i16M_VOBI_SRP_Ns, 1);
    const auto* txt = at<TXTDT_MG>(again->pTXTDT_MG);
    ASSERT_EQ(+txt->i16IT_TXT_SRP_Ns, 1);
    EXPECT_EQ(std::string(at<char>(at<uint32_t>(txt->pIT_TXT)[0]), 5), "first");
    const auto* mnf2 = at<MNFIT>(again->pMNFIT);
    EXPECT_EQ(std::string(at<char>(at<MNFI>(mnf2->pMNFI)[0].pBody), 12), "longer body!");
    EXPECT_EQ(std::string(at<char>(at<MNFI>(mnf2->pMNFI)[1].pBody), 2), "b2");
    const auto* ud = at<UD_PGCIT>(again->pUD_PGCIT);
    EXPECT_EQ(+at<PGCI>(ud->pUD_PGCI)[1].i16CI_SRP_Ns, 2);
    EXPECT_EQ(written(again, "AGAIN.IFO"), out);
    close(again);
}

TEST_F(IfoWriteTest, WorkingFileRecordsWriteAManagementFile)
{
    DVR_IFO_HANDLE* h = create(false);
    ASSERT_NE(h, nullptr);
    fill(h);
    const std::vector<uint8_t> out = written(h, "FROM_HDD.IFO");
    close(h);
    close_working_file();

    DVR_IFO_HANDLE* again = reopen(out);
    ASSERT_NE(again, nullptr);
    const M_VOBI* vobs = at<M_VOBI>(movie(again)->pM_VOBI);
    ASSERT_EQ(+movie(again)->i16M_VOBI_SRP_Ns, 2);
    EXPECT_EQ(+vobs[0].i32ADR_OFS, 77);
    ASSERT_EQ(+vobs[0].i16TM_ENT_Ns, 3);
    EXPECT_EQ(+at<TM_ENT>(vobs[0].pTM_ENT)[2].i32VOBU_ADR, 2000);
    ASSERT_EQ(+vobs[0].i16VOBU_ENT_Ns, 5);
    EXPECT_EQ(+at<VOBU_ENT>(vobs[0].pVOBU_ENT)[4].i16VOBU_INF, 0x2809);
    ASSERT_NE(vobs[1].pSMLI, 0u);
    EXPECT_EQ(+at<SMLI>(vobs[1].pSMLI)->ptm[1].base, 0xABCDEF);
    const auto* group = at<S_VOGI>(at<S_AVFIT>(again->pS_AVFIT)->pS_VOGI);
    const auto* entry = at<S_VOB_ENT>(group->pS_VOB_ENT);
    EXPECT_EQ(memcmp(at<uint8_t>(entry->pS_VOB_ENT_DATA), "\x40\x07\x01\x02\x03\x04", 6), 0);
    const auto* org = at<PGCI>(again->pORG_PGCI);
    const auto* cell = at<M_CI>(at<CI_SRP>(org->pCI_SRP)->pCI);
    EXPECT_EQ(+cell->C_V_E_PTM.base, 90000u);
    EXPECT_EQ(+at<M_C_EPI>(cell->pM_C_EPI)->EP_PTM.base, 1234u);
    EXPECT_EQ(+mat(again)->RSM_MRKI.i16CN, 1);
    EXPECT_EQ(written(again, "AGAIN.IFO"), out);
    close(again);
}

// Item texts and manufacturer items keep their starts in 16 bits, and the
// reader takes the last manufacturer item's size from the low 16 bits of
// the table's end: a first item grown up to these bounds is written and
// reads back, one byte more is refused with no image and no address
// changed.
TEST_F(IfoWriteTest, ItemOffsetsPastSixteenBitsAreRefused)
{
    struct Case {
        bool text;    // the first item text, else the first manufacturer item
        uint32_t size;
        bool written;
    };
    // Item text 2 starts at 8 + 2 x 4 + the first's size; the manufacturer
    // table ends at 38 + 2 x 2 + the first's size + 39 (item "b2").
    for (const Case& c : {Case{true, 65519, true}, Case{true, 65520, false}, Case{false, 65455, true},
                          Case{false, 65456, false}}) {
        DVR_IFO_HANDLE* h = open_full(full_image());
        ASSERT_NE(h, nullptr);
        std::vector<uint8_t> image;
        ASSERT_EQ(dvrIfoBuildImage(h, image), 1);
        const VMGI_MAT before = *mat(h);
        auto* txt = at<TXTDT_MG>(h->pTXTDT_MG);
        auto* mnf = at<MNFIT>(h->pMNFIT);
        const std::vector<uint8_t> grown(c.text ? c.size : c.size - 37, 'g');
        auto* block = static_cast<uint8_t*>(dvrIfoAlloc(grown.size()));
        ASSERT_NE(block, nullptr);
        memcpy(block, grown.data(), grown.size());
        if (c.text) {
            uint32_t* texts = at<uint32_t>(txt->pIT_TXT);
            dvrIfoFree(dvrIfoPtr<void>(texts[0]));
            texts[0] = dvrIfoAddr(block);
            at<IT_TXT_SRP>(txt->pIT_TXT_SRP)[0].i16IT_TXT_SZ = uint16_t(c.size);
        } else {
            MNFI& item = at<MNFI>(mnf->pMNFI)[0];
            dvrIfoFree(dvrIfoPtr<void>(item.pBody));
            item.pBody = dvrIfoAddr(block);
            at<MNFI_SRP>(mnf->pMNFI_SRP)[0].size = uint16_t(c.size);
        }
        const IT_TXT_SRP text2 = at<IT_TXT_SRP>(txt->pIT_TXT_SRP)[1];
        const MNFI_SRP item2 = at<MNFI_SRP>(mnf->pMNFI_SRP)[1];
        int result = -1;
        const std::string out = console([&] { result = dvrIfoBuildImage(h, image); });
        const char* updater = c.text ? "]dvrUpdate_TXTDT_MG_ADR() failed ---" : "]dvrUpdate_MNFIT_ADR() failed ---";
        if (!c.written) {
            EXPECT_EQ(result, 0) << c.size;
            EXPECT_TRUE(image.empty()) << c.size;
            EXPECT_NE(out.find(updater), std::string::npos) << out;
            EXPECT_EQ(memcmp(mat(h), &before, sizeof before), 0) << c.size;
            EXPECT_EQ(at<IT_TXT_SRP>(txt->pIT_TXT_SRP)[1].i16IT_TXT_SA, text2.i16IT_TXT_SA) << c.size;
            EXPECT_EQ(at<MNFI_SRP>(mnf->pMNFI_SRP)[1].offset, item2.offset) << c.size;
            close(h);
            continue;
        }
        ASSERT_EQ(result, 1) << c.size << out;
        close(h);
        // Read again, the second item of each table is whole.
        DVR_IFO_HANDLE* again = reopen(image);
        ASSERT_NE(again, nullptr) << c.size;
        const auto* t = at<TXTDT_MG>(again->pTXTDT_MG);
        EXPECT_EQ(std::string(at<char>(at<uint32_t>(t->pIT_TXT)[1]), at<IT_TXT_SRP>(t->pIT_TXT_SRP)[1].i16IT_TXT_SZ),
                  "second item")
            << c.size;
        const auto* m = at<MNFIT>(again->pMNFIT);
        EXPECT_EQ(+at<MNFI_SRP>(m->pMNFI_SRP)[1].size, 39) << c.size;
        EXPECT_EQ(std::string(at<char>(at<MNFI>(m->pMNFI)[1].pBody), 2), "b2") << c.size;
        close(again);
    }
}

TEST_F(IfoWriteTest, FailedAllocationsLeaveTheRecords)
{
    DVR_IFO_HANDLE* h = open_full(full_image());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> image;
    ASSERT_EQ(dvrIfoBuildImage(h, image), 1);
    uint32_t* pgcs = dvrUpdate_UD_PGCIT_ADR(h);
    ASSERT_NE(pgcs, nullptr);
    const std::string before = std::string(at<char>(h->pUD_PGCIT), sizeof(UD_PGCIT));

    dvrIfoAllocFailAfter(0);
    uint32_t* none = pgcs;
    std::string out = console([&] { none = dvrUpdate_UD_PGCIT_ADR(h); });
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(out.find("]dvrUpdate_UD_PGCIT_ADR() failed -------------------------------------> :("),
              std::string::npos);
    EXPECT_EQ(std::string(at<char>(h->pUD_PGCIT), sizeof(UD_PGCIT)), before);

    std::vector<uint8_t> buffer(image.size(), 0);
    int ok = 1;
    out = console([&] { ok = dvrIfoWrite_PGCI(h, buffer.data() + mat(h)->i32ORG_PGCI_SA, 0); });
    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find("]dvrIfoWrite_PGCI() failed ---"), std::string::npos);
    EXPECT_EQ(buffer, std::vector<uint8_t>(image.size(), 0));
    ok = 1;
    out = console([&] { ok = dvrIfoWrite_UD_PGCIT(h, buffer.data() + mat(h)->i32UD_PGCIT_SA, pgcs); });
    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find("]dvrIfoWrite_PGCI() failed ---"), std::string::npos);
    EXPECT_NE(out.find("]dvrIfoWrite_UD_PGCIT() failed ---"), std::string::npos);
    dvrIfoAllocFailAfter(-1);

    // Without the failures the same records give the same image.
    std::vector<uint8_t> again;
    ASSERT_EQ(dvrIfoBuildImage(h, again), 1);
    EXPECT_EQ(again, image);
    dvrIfoFree(pgcs);
    close(h);
}

}  // namespace ifo_write_test
