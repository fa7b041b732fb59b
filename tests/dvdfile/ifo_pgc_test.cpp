// Readers of the program chains on images of the big-endian encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/dvdfile/ifo_fixture.h"
#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_release.h"
#include "tests/common/console_capture.h"

namespace ifo_pgc_test {

namespace {

using dvr_image::Cell;
using dvr_image::EntryPoint;
using dvr_image::Image;
using dvr_image::Program;

// Builds big-endian program chain images in memory, reads them through the original and
// user-defined chain readers, and checks the host-order records reachable from the handle. The
// tests share the fixture's handle h_: a read returns 1 and hangs its records there, and dvrIfoPtr
// turns each stored link into a typed pointer to follow. Failure tests expect 0 plus a console
// message, and release the records before h_ is used again. Several tests build a valid image
// first and then patch or cut it at fixed byte offsets.
class IfoPgcTest : public IfoHandleTest {
protected:
    int ReadOrg(const Image& img, uint8_t disc_type = 0)
    {
        return dvrIfoRead_ORG_PGCI(handle(disc_type), img.data(), img.size());
    }

    // Valid only after a read has succeeded. Links in the records are integers, which is why the
    // tests compare them with 0u for "none" and go through dvrIfoPtr to follow them.
    const PGCI* org() const { return dvrIfoPtr<PGCI>(h_.pORG_PGCI); }
};

Cell movie_cell(uint16_t vob)
{
    Cell c;
    c.vob = vob;
    // All the bytes differ, so a missed or misplaced byte swap changes the value. The cell type
    // stays at its default, which reads back as 0x00, a movie cell.
    c.s_ptm = {0x00010203, 0x0405};
    c.e_ptm = {0x0A0B0C0D, 0x0E0F};
    return c;
}

Cell still_cell(uint16_t group)
{
    Cell c;
    // The cell type sits in the top three bits of this byte: 1 << 5 is 0x20, a still cell.
    c.c_ty[1] = 0x20;
    c.vob = group;
    c.s_s_vob_entn = 3;
    c.s_e_vob_entn = 0x77;
    return c;
}

TEST_F(IfoPgcTest, OriginalChainFieldByField)
{
    Cell m = movie_cell(2);
    // The entry with text comes first on purpose: it is longer than one without, so a wrong step
    // past it would garble the second entry.
    m.eps = {{0x40, {0x11223344, 0x5566}, 0, "chapter one"}, {0x80, {0x01020304, 0x0506}, 0, ""}};
    Cell s = still_cell(4);
    s.eps = {{0x40, {}, 5, "still text"}, {0x00, {}, 6, ""}};
    std::vector<Program> pgs(2);
    pgs[0] = {0x80, 1, "first", 0x0102, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    // The representative cell number counts through the whole chain. Program 2 owns cells 2 and 3,
    // and its number 2 means the still cell s, not the second cell of that program.
    pgs[1] = {0x00, 2, "second", 0, 2, {0x04, 0x10, 0x20, 0x30, 0x40, 0x50}};
    Image img;
    dvr_image::put_pgci(img, 0, pgs, {m, s, movie_cell(3)});
    ASSERT_EQ(ReadOrg(img), 1);
    const PGCI* r = org();
    ASSERT_NE(r, nullptr);
    // The unary plus gives gtest a plain value instead of a reference to the record's field.
    EXPECT_EQ(+r->i16PG_Ns, 2);
    EXPECT_EQ(+r->i16CI_SRP_Ns, 3);

    const auto* pgi = dvrIfoPtr<PGI>(r->pPGI);
    ASSERT_NE(pgi, nullptr);
    EXPECT_EQ(pgi[0].byPG_TY, 0x80);
    EXPECT_EQ(+pgi[0].i16C_Ns, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pgi[0].PRM_TXT)), "first");
    EXPECT_EQ(+pgi[0].i16IT_TXT_SRPN, 0x0102);
    EXPECT_EQ(+pgi[0].i16REP_CN, 1);
    // Representative picture in a movie cell: a host-order PTM.
    EXPECT_EQ(memcmp(pgi[0].REP_PTM, "\x44\x33\x22\x11\x66\x55", 6), 0);
    // In a still cell: the bytes as stored.
    EXPECT_EQ(+pgi[1].i16REP_CN, 2);
    // The first program's picture had its 4-byte and 2-byte parts swapped separately, 11 22 33 44
    // 55 66 becoming 44 33 22 11 66 55. Doing the same here would corrupt the still picture's
    // data.
    EXPECT_EQ(memcmp(pgi[1].REP_PTM, "\x04\x10\x20\x30\x40\x50", 6), 0);
    // Room for 99 programs; the empty ones have no representative picture.
    uint8_t empty[142] = {};
    // The last 8 of the 142 bytes, 134 to 141, are 0xFF in an unused program; the rest are zero.
    memset(empty + 134, 0xFF, 8);
    for (int i = 2; i < DVR_PGI_CAPACITY; ++i)
        ASSERT_EQ(memcmp(&pgi[i], empty, 142), 0) << "program " << i + 1;

    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    ASSERT_NE(srp, nullptr);
    EXPECT_EQ(srp[0].C_TY[1], 0x00);
    EXPECT_EQ(srp[1].C_TY[1], 0x20);
    const auto* mci = dvrIfoPtr<M_CI>(srp[0].pCI);
    ASSERT_NE(mci, nullptr);
    EXPECT_EQ(+mci->i16M_VOBI_SRPN, 2);
    EXPECT_EQ(+mci->i16C_EPI_Ns, 2);
    EXPECT_EQ(+mci->C_V_S_PTM.base, 0x00010203u);
    EXPECT_EQ(+mci->C_V_E_PTM.ext, 0x0E0F);
    const auto* mep = dvrIfoPtr<M_C_EPI>(mci->pM_C_EPI);
    ASSERT_NE(mep, nullptr);
    // The text entry consumed 135 bytes: the next one reads right.
    EXPECT_EQ(mep[0].byEP_TY, 0x40);
    EXPECT_EQ(+mep[0].EP_PTM.base, 0x11223344u);
    ASSERT_NE(+mep[0].pPRM_TXT, 0u);
    EXPECT_EQ(std::string(dvrIfoPtr<const char>(mep[0].pPRM_TXT)), "chapter one");
    EXPECT_EQ(mep[1].byEP_TY, 0x80);
    EXPECT_EQ(+mep[1].EP_PTM.base, 0x01020304u);
    EXPECT_EQ(+mep[1].EP_PTM.ext, 0x0506);
    EXPECT_EQ(+mep[1].pPRM_TXT, 0u);

    const auto* sci = dvrIfoPtr<S_CI>(srp[1].pCI);
    ASSERT_NE(sci, nullptr);
    EXPECT_EQ(+sci->i16S_VOGI_SRPN, 4);
    EXPECT_EQ(+sci->i16C_EPI_Ns, 2);
    EXPECT_EQ(sci->byS_S_VOB_ENTN, 3);
    EXPECT_EQ(sci->byS_E_VOB_ENTN, 0x77);
    const auto* sep = dvrIfoPtr<S_C_EPI>(sci->pS_C_EPI);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep[0].byS_VOB_ENTN, 5);
    EXPECT_EQ(std::string(dvrIfoPtr<const char>(sep[0].pPRM_TXT)), "still text");
    EXPECT_EQ(sep[1].byS_VOB_ENTN, 6);
    EXPECT_EQ(+sep[1].pPRM_TXT, 0u);
    EXPECT_EQ(+dvrIfoPtr<M_CI>(srp[2].pCI)->i16M_VOBI_SRPN, 3);
}

TEST_F(IfoPgcTest, CellsLieWhereTheirPointersSay)
{
    // The second cell stored before the first.
    Image img;
    dvr_image::put_pgci(img, 0, {}, {movie_cell(8), movie_cell(9)});
    // With no programs, the two 2-byte counts and two 4-byte cell pointers take 12 bytes, so the
    // 18-byte cells start at 12 and 30. Both are copied out before either is overwritten.
    std::vector<uint8_t> first(img.data() + 12, img.data() + 12 + 18);
    std::vector<uint8_t> second(img.data() + 30, img.data() + 30 + 18);
    img.put(12, second.data(), 18);
    img.put(30, first.data(), 18);
    // The pointers are crossed to match the moved cells, so the logical order is still 8, 9. A
    // reader that walked the cells in storage order would return 9 first.
    img.put32(4, 30);
    img.put32(8, 12);
    ASSERT_EQ(ReadOrg(img), 1);
    const auto* srp = dvrIfoPtr<CI_SRP>(org()->pCI_SRP);
    EXPECT_EQ(+dvrIfoPtr<M_CI>(srp[0].pCI)->i16M_VOBI_SRPN, 8);
    EXPECT_EQ(+dvrIfoPtr<M_CI>(srp[1].pCI)->i16M_VOBI_SRPN, 9);
}

TEST_F(IfoPgcTest, NoCellsGiveAnEmptyCellArray)
{
    Image img;
    dvr_image::put_pgci(img, 0, {}, {});
    ASSERT_EQ(ReadOrg(img), 1);
    EXPECT_EQ(+org()->i16CI_SRP_Ns, 0);
    // The count alone says there are no cells; the array link is set even then.
    EXPECT_NE(+org()->pCI_SRP, 0u);
}

TEST_F(IfoPgcTest, UserDefinedChains)
{
    Cell s = still_cell(1);
    s.eps = {{0x40, {}, 2, "list"}};
    Image img;
    dvr_image::put_ud_pgcit(img, 0, {{movie_cell(5)}, {s, movie_cell(6)}});
    h_.byDiscType = 0;
    ASSERT_EQ(dvrIfoRead_UD_PGCIT(&h_, img.data(), img.size()), 1);
    const auto* ud = dvrIfoPtr<UD_PGCIT>(h_.pUD_PGCIT);
    ASSERT_NE(ud, nullptr);
    EXPECT_EQ(ud->UD_PGCITI.byUD_PGCI_SRP_Ns, 2);
    // The end address is the offset of the last byte, hence one less than the size.
    EXPECT_EQ(+ud->UD_PGCITI.i32UD_PGCIT_EA, int32_t(img.size() - 1));
    const auto* pgc = dvrIfoPtr<PGCI>(ud->pUD_PGCI);
    ASSERT_NE(pgc, nullptr);
    EXPECT_EQ(+pgc[0].i16PG_Ns, 0);
    // A user-defined chain carries cells but no programs, so its program link stays zero.
    EXPECT_EQ(+pgc[0].pPGI, 0u);
    EXPECT_EQ(+pgc[0].i16CI_SRP_Ns, 1);
    EXPECT_EQ(+dvrIfoPtr<M_CI>(dvrIfoPtr<CI_SRP>(pgc[0].pCI_SRP)[0].pCI)->i16M_VOBI_SRPN, 5);
    const auto* srp = dvrIfoPtr<CI_SRP>(pgc[1].pCI_SRP);
    const auto* sci = dvrIfoPtr<S_CI>(srp[0].pCI);
    EXPECT_EQ(std::string(dvrIfoPtr<const char>(dvrIfoPtr<S_C_EPI>(sci->pS_C_EPI)[0].pPRM_TXT)), "list");
    EXPECT_EQ(+dvrIfoPtr<M_CI>(srp[1].pCI)->i16M_VOBI_SRPN, 6);
    // Room for 99 chains on another tree.
    EXPECT_EQ(+pgc[DVR_UD_PGCI_CAPACITY - 1].pCI_SRP, 0u);
}

TEST_F(IfoPgcTest, CellTypesTwoToSevenFail)
{
    for (uint8_t type = 2; type < 8; ++type) {
        Cell c = movie_cell(1);
        // Gives 0x40 for type 2 up to 0xE0 for type 7.
        c.c_ty[1] = static_cast<uint8_t>(type << 5);
        Image img;
        // The bad cell follows a good one, so the read fails after a cell has already been
        // accepted.
        dvr_image::put_pgci(img, 0, {}, {movie_cell(1), c});
        ConsoleCapture console;
        EXPECT_EQ(ReadOrg(img), 0) << int(type);
        EXPECT_NE(console.End().find("]dvrIfoRead_PGCI() failed"), std::string::npos);
        dvr_image::release_records(&h_);
    }
}

TEST_F(IfoPgcTest, HostileChainsAreRefused)
{
    // Each case fills an empty image, usually a valid one with a single count, pointer or length
    // then spoiled. The two cases of 100 entries exceed the room for 99.
    const struct {
        const char* what;
        bool user_defined;
        std::function<void(Image&)> make;
    } cases[] = {
        {"1999 cells in the original PGC", false,
         [](Image& i) { dvr_image::put_pgci(i, 0, {}, std::vector<Cell>(1999)); }},
        {"100 programs", false, [](Image& i) { dvr_image::put_pgci(i, 0, std::vector<Program>(100), {}); }},
        {"counts cut short", false, [](Image& i) { i.resize(3); }},
        {"programs past the image", false,
         [](Image& i) {
             dvr_image::put_pgci(i, 0, {Program{}}, {});
             i.resize(i.size() - 1);
         }},
        {"cell pointers past the image", false,
         [](Image& i) {
             dvr_image::put_pgci(i, 0, {}, {});
             // Claims five cells, whose pointers would need 20 bytes from offset 4, in an image
             // built with none.
             i.put16(2, 5);
         }},
        {"cell pointer past the image", false,
         [](Image& i) {
             dvr_image::put_pgci(i, 0, {}, {movie_cell(1)});
             // The largest signed 32-bit value: adding a cell's length to it in that type would
             // overflow.
             i.put32(4, 0x7FFFFFFF);
         }},
        {"movie cell cut short", false,
         [](Image& i) {
             dvr_image::put_pgci(i, 0, {}, {movie_cell(1)});
             i.resize(i.size() - 1);
         }},
        {"entry-point text past the image", false,
         [](Image& i) {
             Cell c = movie_cell(1);
             c.eps = {{0x40, {}, 0, "x"}};
             dvr_image::put_pgci(i, 0, {}, {c});
             // The lost byte belongs to the fixed-width text field, well behind the one-letter
             // text, so the whole field must fit and not just the string.
             i.resize(i.size() - 1);
         }},
        {"still entry points past the image", false,
         [](Image& i) {
             Cell c = still_cell(1);
             c.eps = {{0, {}, 1, ""}};
             dvr_image::put_pgci(i, 0, {}, {c});
             // The only cell starts at 8, after the counts and one pointer, and holds its
             // entry-point count at offset 4. The count goes from 1 to 2 with just one entry
             // stored.
             i.put16(8 + 4, 2);
         }},
        {"a user-defined PGC with programs", true,
         [](Image& i) {
             dvr_image::put_ud_pgcit(i, 0, {{movie_cell(1)}});
             // The chain starts at 10, after a 6-byte header and one 4-byte search pointer, and
             // its first field is the program count.
             i.put16(10, 1);
         }},
        {"100 user-defined PGCs", true,
         [](Image& i) { dvr_image::put_ud_pgcit(i, 0, std::vector<std::vector<Cell>>(100)); }},
        {"user-defined search pointer past the image", true,
         [](Image& i) {
             dvr_image::put_ud_pgcit(i, 0, {{}});
             i.put32(6, 0x1000);
         }},
    };
    for (const auto& c : cases) {
        Image img;
        c.make(img);
        h_.byDiscType = 0;
        ConsoleCapture console;
        const int ok = c.user_defined ? dvrIfoRead_UD_PGCIT(&h_, img.data(), img.size())
                                      : dvrIfoRead_ORG_PGCI(&h_, img.data(), img.size());
        EXPECT_EQ(ok, 0) << c.what;
        // Matches only the tail of the message, since the function named in it differs between
        // cases.
        EXPECT_NE(console.End().find("() failed"), std::string::npos) << c.what;
        dvr_image::release_records(&h_);
    }
    // 1999 cells fit an optical disc, whose room is the stored count.
    Image img;
    dvr_image::put_pgci(img, 0, {}, std::vector<Cell>(1999));
    // The first case's image again; only the disc type differs, and that turns refusal into
    // success.
    EXPECT_EQ(ReadOrg(img, 2), 1);
}

}  // namespace

}  // namespace ifo_pgc_test
