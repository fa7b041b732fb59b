// Reader of M_AVFIT on images of the big-endian encoder, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/dvdfile/ifo_fixture.h"
#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_release.h"
#include "tests/common/console_capture.h"

namespace ifo_movie_test {

namespace {

using dvr_image::Image;
using dvr_image::MovieSti;
using dvr_image::MovieVob;

class IfoMovieTest : public IfoHandleTest {
protected:
    // The disc type has to be on the handle before the read, because it decides how much room the
    // reader grants: type 0 has fixed capacities, type 2 takes the stored counts. The records end
    // up on h_, which the fixture releases.
    int Read(const Image& img, uint8_t disc_type = 0)
    {
        return dvrIfoRead_M_AVFIT(handle(disc_type), img.data(), img.size());
    }

    const M_AVFIT* table() const { return dvrIfoPtr<M_AVFIT>(h_.pM_AVFIT); }
};

// A VOB without optional parts. Its multi-byte values have differing bytes, so a field read in the
// wrong byte order or from a shifted offset shows up as a wrong number.
MovieVob plain_vob()
{
    MovieVob v;
    v.rec_tm[0] = 0x1F;
    v.stin = 2;
    v.v_s_ptm = {0x00010203, 0x0405};
    v.v_e_ptm = {0x0A0B0C0D, 0x0E0F};
    v.tm_osf = 0x1234;
    v.adr_ofs = 0x00020000;
    v.tm = {{1, 7, 0}, {0x0102, 9, 0x01020304}};
    v.vobu = {{0x10, 0x28, 0x05}, {0x20, 0x00, 0x01}};
    return v;
}

TEST_F(IfoMovieTest, TableFieldByField)
{
    std::vector<MovieSti> stis(2);
    stis[0] = {0x1000, 2, 1, 0x0102, 0x33, 0x0405, 0x66, 0x77};
    stis[1].v_atr = 0x0001;
    MovieVob both = plain_vob();
    both.vob_ty[0] = 0x40;
    both.vob_ty[1] = 0x88;  // SMLI, and AGAPI for audio stream 1
    both.smli[0] = {0x11111111, 0x2222};
    both.smli[1] = {0x33333333, 0x4444};
    both.agapi_ptm[0] = {0x55555555, 0x6666};
    both.agapi_ptm[1] = {0x01020304, 0x0506};
    both.agapi_value[0] = 0x0708;
    both.agapi_value[1] = 0x090A;
    MovieVob empty;
    Image img;
    dvr_image::put_m_avfit(img, 0, stis, 1, {plain_vob(), both, empty});
    ASSERT_EQ(Read(img), 1);
    const M_AVFIT* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->M_AVFITI.byM_AVFI_Ns, 1);
    EXPECT_EQ(t->M_AVFITI.byM_VOB_STI_Ns, 2);
    // The stored end address is that of the last byte, counted from the start of the table, hence
    // size - 1. The unary plus makes a temporary value, so the macro binds no reference to the
    // record's own field.
    EXPECT_EQ(+t->M_AVFITI.i32M_AVFIT_EA, int32_t(img.size() - 1));
    EXPECT_EQ(+t->i16M_VOBI_SRP_Ns, 3);

    const auto* sti = dvrIfoPtr<M_VOB_STI>(t->pM_VOB_STI);
    ASSERT_NE(sti, nullptr);
    EXPECT_EQ(+sti[0].i16V_ATR, 0x1000);
    EXPECT_EQ(sti[0].byAST_Ns, 2);
    EXPECT_EQ(sti[0].bySPST_Ns, 1);
    EXPECT_EQ(memcmp(sti[0].A_ATR0, "\x02\x01\x33", 3), 0);  // 16-bit part in host order
    EXPECT_EQ(memcmp(sti[0].A_ATR1, "\x05\x04\x66", 3), 0);
    EXPECT_EQ(sti[0].SP_PLT[0], 0x77);
    EXPECT_EQ(+sti[1].i16V_ATR, 0x0001);

    const auto* vobi = dvrIfoPtr<M_VOBI>(t->pM_VOBI);
    ASSERT_NE(vobi, nullptr);
    // Neither flag: no copies, TMAPI right after the general part.
    const M_VOBI& a = vobi[0];
    EXPECT_EQ(a.VOB_REC_TM[0], 0x1F);
    EXPECT_EQ(a.byM_VOB_STIN, 2);
    EXPECT_EQ(+a.VOB_V_S_PTM.base, 0x00010203u);
    EXPECT_EQ(+a.VOB_V_S_PTM.ext, 0x0405);
    EXPECT_EQ(+a.VOB_V_E_PTM.base, 0x0A0B0C0Du);
    EXPECT_EQ(+a.VOB_V_E_PTM.ext, 0x0E0F);
    EXPECT_EQ(+a.pSMLI, 0u);
    EXPECT_EQ(+a.pAGAPI, 0u);
    EXPECT_EQ(+a.i16TM_ENT_Ns, 2);
    EXPECT_EQ(+a.i16VOBU_ENT_Ns, 2);
    EXPECT_EQ(+a.i16TM_OSF, 0x1234);
    EXPECT_EQ(+a.i32ADR_OFS, 0x00020000);
    const auto* tm = dvrIfoPtr<TM_ENT>(a.pTM_ENT);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(+tm[1].i16VOBU_ENTN, 0x0102);
    EXPECT_EQ(tm[1].byTM_DIFF, 9);
    EXPECT_EQ(+tm[1].i32VOBU_ADR, 0x01020304);
    const auto* vobu = dvrIfoPtr<VOBU_ENT>(a.pVOBU_ENT);
    ASSERT_NE(vobu, nullptr);
    EXPECT_EQ(vobu[0].by1STREF_SZ, 16);
    // 0x2805 is 00101 0 0000000101 in binary: the top five bits give 5 and the low ten give 5. The
    // equal results come from different bits of the word.
    EXPECT_EQ(+vobu[0].i16VOBU_INF, 0x2805);
    EXPECT_EQ(vobu[0].i16VOBU_INF >> 11, 5);     // playback time
    EXPECT_EQ(vobu[0].i16VOBU_INF & 0x3FF, 5);   // sectors
    EXPECT_EQ(+vobu[1].i16VOBU_INF, 0x0001);

    // Both flags: SMLI at 23, AGAPI at 35, TMAPI at 51.
    const M_VOBI& b = vobi[1];
    // The two time pairs of SMLI take 2 x 6 = 12 bytes, moving AGAPI from 23 to 35; AGAPI's two
    // pairs and two 16-bit values take 16, moving TMAPI to 51. The time-map checks below would
    // read other bytes if either part were skipped wrongly.
    EXPECT_EQ(b.VOB_TY[0], 0x40);
    EXPECT_EQ(b.VOB_TY[1], 0x88);
    const auto* smli = dvrIfoPtr<SMLI>(b.pSMLI);
    ASSERT_NE(smli, nullptr);
    EXPECT_EQ(+smli->ptm[0].base, 0x11111111u);
    EXPECT_EQ(+smli->ptm[1].ext, 0x4444);
    const auto* agapi = dvrIfoPtr<AGAPI>(b.pAGAPI);
    ASSERT_NE(agapi, nullptr);
    EXPECT_EQ(+agapi->ptm[0].ext, 0x6666);
    EXPECT_EQ(+agapi->ptm[1].base, 0x01020304u);
    EXPECT_EQ(+agapi->value[0], 0x0708);
    EXPECT_EQ(+agapi->value[1], 0x090A);
    EXPECT_EQ(+b.i16TM_ENT_Ns, 2);
    EXPECT_EQ(+b.i32ADR_OFS, 0x00020000);
    EXPECT_EQ(+dvrIfoPtr<VOBU_ENT>(b.pVOBU_ENT)[0].i16VOBU_INF, 0x2805);

    // No entries: valid empty arrays.
    EXPECT_EQ(+vobi[2].i16TM_ENT_Ns, 0);
    // An empty list has count 0 but a nonzero address, unlike an absent SMLI or AGAPI, whose
    // address is 0.
    EXPECT_EQ(+vobi[2].i16VOBU_ENT_Ns, 0);
    EXPECT_NE(+vobi[2].pTM_ENT, 0u);
    EXPECT_NE(+vobi[2].pVOBU_ENT, 0u);
    // Room for 999 VOBs on another tree, zero past the stored ones.
    EXPECT_EQ(+vobi[DVR_M_VOBI_CAPACITY - 1].pTM_ENT, 0u);
}

TEST_F(IfoMovieTest, NoVobPartMeansNoVobs)
{
    Image img;
    dvr_image::put_m_avfit(img, 0, std::vector<MovieSti>(3), 0, {});
    // Bytes after the stream records that would read as a VOB part.
    img.put16(8 + 180, 1);
    // Three stream records of 60 bytes end at 8 + 180, where a count of 1 and a pointer just
    // behind itself now form a plausible VOB part. The reader has to go by the zero count in the
    // header, not by the bytes that follow.
    img.put32(8 + 180 + 2, 8 + 180 + 6);
    ASSERT_EQ(Read(img), 1);
    EXPECT_EQ(table()->M_AVFITI.byM_VOB_STI_Ns, 3);
    EXPECT_NE(+table()->pM_VOB_STI, 0u);
    EXPECT_EQ(+table()->i16M_VOBI_SRP_Ns, 0);
    EXPECT_EQ(+table()->pM_VOBI, 0u);
}

TEST_F(IfoMovieTest, OpticalDiscRoomIsTheStoredCount)
{
    // 65 stream records and 1000 VOBs exceed only the room of another tree.
    Image img;
    // Both counts are one past the fixed room of 64 stream records and 999 VOBs, the same counts
    // that are refused below for disc type 0.
    dvr_image::put_m_avfit(img, 0, std::vector<MovieSti>(65), 1, std::vector<MovieVob>(1000));
    EXPECT_EQ(Read(img, 2), 1);
    EXPECT_EQ(+table()->i16M_VOBI_SRP_Ns, 1000);
}

TEST_F(IfoMovieTest, HostileTablesAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(Image&)> make;
        // How many allocations may succeed before one fails; -1 sets no limit. With 1 the table
        // itself is allocated and the VOB array fails; with 3 the VOB array and the time-map
        // entries also succeed and the VOBU entries fail.
        int alloc_successes = -1;
    } cases[] = {
        {"65 stream records", [](Image& i) { dvr_image::put_m_avfit(i, 0, std::vector<MovieSti>(65), 0, {}); }},
        {"1000 VOBs",
         [](Image& i) { dvr_image::put_m_avfit(i, 0, {}, 1, std::vector<MovieVob>(1000)); }},
        {"header cut short", [](Image& i) { i.resize(7); }},
        {"stream records past the image",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, std::vector<MovieSti>(2), 0, {});
             i.resize(i.size() - 1);
         }},
        {"search pointers past the image",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, {}, 1, {});
             // Forty pointers need 160 bytes, but the image ends right after this count.
             i.put16(8, 40);
         }},
        {"search pointer past the image",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()});
             // The offset is close to the largest signed 32-bit value: adding the 23 bytes of the
             // general part passes 0x7FFFFFFF, so a bounds check done in that type would overflow.
             i.put32(10, 0x7FFFFFF0);
         }},
        {"general part cut short",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()});
             i.resize(14 + 20);
         }},
        {"SMLI cut short",
         [](Image& i) {
             MovieVob v;
             v.vob_ty[1] = 0x80;
             dvr_image::put_m_avfit(i, 0, {}, 1, {v});
             // With one search pointer the VOB starts at 8 + 2 + 4 = 14. The image keeps its
             // 23-byte general part and 11 of the 12 SMLI bytes.
             i.resize(14 + 23 + 11);
         }},
        {"time-map count past the image",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()});
             i.put16(14 + 23, 0xFFFF);
         }},
        {"VOBU count past the image",
         [](Image& i) {
             dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()});
             // The VOBU count follows the time-map count. Two entries are stored, so a third would
             // need three bytes past the end.
             i.put16(14 + 23 + 2, 3);
         }},
        {"no room for the VOB array",
         [](Image& i) { dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()}); }, 1},
        {"no room for the VOBU entries",
         [](Image& i) { dvr_image::put_m_avfit(i, 0, {}, 1, {plain_vob()}); }, 3},
    };
    for (const Case& c : cases) {
        Image img;
        c.make(img);
        dvrIfoAllocFailAfter(c.alloc_successes);
        ConsoleCapture console;
        EXPECT_EQ(Read(img), 0) << c.what;
        dvrIfoAllocFailAfter(-1);
        EXPECT_NE(console.End().find("]dvrIfoRead_M_AVFIT() failed"), std::string::npos)
            << c.what;
        // The cases share one handle, so it is emptied before the next read.
        dvr_image::release_records(&h_);
    }
}

}  // namespace

}  // namespace ifo_movie_test
