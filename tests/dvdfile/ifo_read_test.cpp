// Readers of the management tables, on images made by the big-endian
// encoder of tests/common, checked field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/dvdfile/ifo_fixture.h"
#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_release.h"
#include "tests/common/console_capture.h"

namespace ifo_read_test {

namespace {

using dvr_image::Image;

// Encodes a management table into a byte image, runs dvrIfoRead_VMGI_MAT or dvrIfoRead_PL_SRPT on
// it, and compares the resulting record with the encoded values. The readers return 1 or 0 and
// leave the record's address in the matching member of the shared h_, which the tests turn into a
// pointer with dvrIfoPtr. The argument of handle() is the disc type, which decides how much room
// the playlist array gets. Console captures start before the call so that zero-check reports and
// failure lines can be matched; count_of counts such reports, resuming one character past a hit.
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A handle of the given disc type whose heap records are released at the end.
using IfoReadTest = IfoHandleTest;

TEST_F(IfoReadTest, VmgiMatFieldByField)
{
    dvr_image::VmgiMat v;
    // Values such as 0x0001A7FF read differently backwards, so a missing or doubled byte swap
    // shows up as a wrong number.
    v.rtr_vmg_ea = 0x0001A7FF;
    v.vmgi_ea = 0x0000038F;
    v.still_tm = 5;
    v.prm_txt_chrs = 17;
    v.rsm_mrki = {0, 3, 0x0102, 0x11223344, 0x5566, {0x1F, 0x65, 0xDE, 0xDB, 0x5E}};
    v.disc_rep_pici = {2, 0, 0x0A0B, 0x01020304, 0x0506, {1, 2, 3, 4, 5}};
    v.disc_rep_nm = "holiday";
    v.m_avfit_sa = 0x400;
    v.s_avfit_sa = 0x800;
    v.number_10c = 0x0102030405060708ull;
    v.org_pgci_sa = 0xC00;
    v.ud_pgcit_sa = 0x1000;
    v.txtdt_mg_sa = 0x1400;
    v.mnfit_sa = 0x1800;
    Image img;
    dvr_image::put_vmgi_mat(img, v);
    // Raw bytes go in after put_vmgi_mat so that the encoder cannot overwrite them. Disc offsets
    // 0x108 and 0x114 end up in res_10A and res_116, whose names are two higher.
    img.put(0x040, "\xAB\xCD", 2);
    img.put(0x108, "\x01\x02\x03\x04", 4);
    img.put(0x114, "\xEE\xFF", 2);

    ConsoleCapture errors(STDERR_FILENO);
    ASSERT_EQ(dvrIfoRead_VMGI_MAT(handle(0), img.data(), img.size()), 1);
    // Silence here shows that nonzero bytes in the res_ members are kept without a zero-check
    // report, unlike those in the zero_ members.
    EXPECT_EQ(errors.End(), "");
    const auto* m = dvrIfoPtr<VMGI_MAT>(h_.pVMGI_MAT);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->VMG_ID, 12), "DVD_RTR_VMG0");
    // Unary plus yields a promoted copy of the member: EXPECT_EQ then takes no reference into the
    // record, and a byte prints as a number, not as a character.
    EXPECT_EQ(+m->i32RTR_VMG_EA, 0x0001A7FF);
    EXPECT_EQ(+m->i32VMGI_EA, 0x38F);
    EXPECT_EQ(+m->byVERN, 0x11);
    EXPECT_EQ(memcmp(m->res_040, "\xAB\xCD", 2), 0);
    EXPECT_EQ(+m->bySTILL_TM, 5);
    EXPECT_EQ(+m->byPRM_TXT_CHRS, 17);

    EXPECT_EQ(+m->RSM_MRKI.byPGCN, 0);
    EXPECT_EQ(+m->RSM_MRKI.i16PGN, 3);
    EXPECT_EQ(+m->RSM_MRKI.i16CN, 0x0102);
    // The position stays in disc order until all tables are read.
    EXPECT_EQ(memcmp(m->RSM_MRKI.PTM, "\x11\x22\x33\x44\x55\x66", 6), 0);
    EXPECT_EQ(memcmp(m->RSM_MRKI.MRK_TM, "\x1F\x65\xDE\xDB\x5E", 5), 0);
    EXPECT_EQ(+m->DISC_REP_PICI.byPGCN, 2);
    EXPECT_EQ(+m->DISC_REP_PICI.i16PGN, 0);
    EXPECT_EQ(+m->DISC_REP_PICI.i16CN, 0x0A0B);
    EXPECT_EQ(memcmp(m->DISC_REP_PICI.PTM, "\x01\x02\x03\x04\x05\x06", 6), 0);
    EXPECT_EQ(memcmp(m->DISC_REP_PICI.MRK_TM, "\x01\x02\x03\x04\x05", 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->DISC_REP_NM)), "holiday");

    EXPECT_EQ(+m->i32M_AVFIT_SA, 0x400);
    EXPECT_EQ(+m->i32S_AVFIT_SA, 0x800);
    EXPECT_EQ(memcmp(m->res_10A, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(+m->u64_10E, 0x0102030405060708ull);
    EXPECT_EQ(memcmp(m->res_116, "\xEE\xFF", 2), 0);
    EXPECT_EQ(+m->i32ORG_PGCI_SA, 0xC00);
    EXPECT_EQ(+m->i32UD_PGCIT_SA, 0x1000);
    EXPECT_EQ(+m->i32TXTDT_MG_SA, 0x1400);
    EXPECT_EQ(+m->i32MNFIT_SA, 0x1800);
}

TEST_F(IfoReadTest, MarkerWithoutProgramChainKeepsItsPosition)
{
    dvr_image::VmgiMat v;
    v.rsm_mrki = {0xFF, 0xFF, 0x0304, 0xDEADBEEF, 0xCAFE, {}};
    Image img;
    dvr_image::put_vmgi_mat(img, v);
    ASSERT_EQ(dvrIfoRead_VMGI_MAT(handle(0), img.data(), img.size()), 1);
    const auto* m = dvrIfoPtr<VMGI_MAT>(h_.pVMGI_MAT);
    EXPECT_EQ(+m->RSM_MRKI.byPGCN, 0xFF);
    EXPECT_EQ(+m->RSM_MRKI.i16PGN, 0xFF);
    EXPECT_EQ(+m->RSM_MRKI.i16CN, 0x0304);
    // The 4-byte and the 2-byte part stay big-endian, back to back; a swap on a little-endian host
    // would give EF BE AD DE first.
    EXPECT_EQ(memcmp(m->RSM_MRKI.PTM, "\xDE\xAD\xBE\xEF\xCA\xFE", 6), 0);
}

TEST_F(IfoReadTest, VmgiMatRefusals)
{
    struct Case {
        const char* what;
        std::string id;
        // Length told to the reader, not the image's own: the 511 case passes a whole image and
        // claims one byte less than the 512 the table takes.
        size_t size;
    } cases[] = {
        {"other identifier", "DVD_RTR_VMG1", 512},
        {"video identifier", "DVDVIDEO-VMG", 512},
        {"short image", "DVD_RTR_VMG0", 511},
    };
    for (const Case& c : cases) {
        dvr_image::VmgiMat v;
        v.id = c.id;
        Image img;
        dvr_image::put_vmgi_mat(img, v);
        ConsoleCapture console;
        EXPECT_EQ(dvrIfoRead_VMGI_MAT(handle(0), img.data(), c.size), 0) << c.what;
        const std::string out = console.End();
        // The cases share h_, so a refused read must leave this address at zero, or a later case
        // would see a stale record.
        EXPECT_EQ(h_.pVMGI_MAT, 0u) << c.what;
        EXPECT_NE(out.find("[dvr_ifo_access:"), std::string::npos) << c.what;
        EXPECT_NE(out.find("]dvrIfoRead_VMGI_MAT() failed -------------------------------------> :(\n"),
                  std::string::npos)
            << out;
    }
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    // No allocation may succeed from here on. The image itself is good, so the refusal comes from
    // the missing memory alone.
    dvrIfoAllocFailAfter(0);
    ConsoleCapture console;
    EXPECT_EQ(dvrIfoRead_VMGI_MAT(handle(0), img.data(), img.size()), 0);
    EXPECT_NE(console.End().find("dvrIfoRead_VMGI_MAT() failed"), std::string::npos);
}

TEST_F(IfoReadTest, ZeroChecksReportEachFieldOnce)
{
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    // Disc offsets inside zero_1 (twice), zero_3, zero_5 and zero_7.
    img.put8(0x010, 0x01);
    // Second byte in the same 12-byte field, 0x010 to 0x01B: the two must give one report, which
    // prints the whole field.
    img.put8(0x01B, 0x02);
    img.put8(0x030, 0x7F);
    img.put8(0x120, 0x80);
    // Last byte of the 512-byte table; it is read back below as zero_7[151], which puts the start
    // of zero_7 at 0x1FF - 151 = 0x168.
    img.put8(0x1FF, 0xAA);
    ConsoleCapture errors(STDERR_FILENO);
    ASSERT_EQ(dvrIfoRead_VMGI_MAT(handle(0), img.data(), img.size()), 1);
    const std::string err = errors.End();
    EXPECT_EQ(count_of(err, "*** Zero check failed in dvr_ifo_access:"), 4u) << err;
    EXPECT_NE(err.find("\n    for pVMGI_MAT->zero_1 = 0x010000000000000000000002\n"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, "pVMGI_MAT->zero_3 = 0x"), 1u);
    EXPECT_EQ(count_of(err, "pVMGI_MAT->zero_5 = 0x"), 1u);
    EXPECT_EQ(count_of(err, "pVMGI_MAT->zero_7 = 0x"), 1u);
    EXPECT_EQ(count_of(err, "zero_2"), 0u);
    // The reserved bytes are still read as stored.
    EXPECT_EQ(+dvrIfoPtr<VMGI_MAT>(h_.pVMGI_MAT)->zero_7[151], 0xAA);
}

TEST_F(IfoReadTest, PlaylistsOnAnotherTreeGetRoomFor99)
{
    std::vector<dvr_image::PlSrp> pls(3);
    for (int i = 0; i < 3; ++i) {
        pls[i].pgcn = static_cast<uint8_t>(i + 1);
        pls[i].prm_txt = "list " + std::to_string(i + 1);
        pls[i].it_txt_srpn = static_cast<uint16_t>(0x0100 + i);
        pls[i].create_tm[0] = 0x1F;
    }
    pls[1].rep_cn = 0x0203;
    // A representative picture in a still cell: entry number then 5 kept bytes.
    memcpy(pls[1].rep_ptm, "\x04\x10\x20\x30\x40\x50", 6);
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    dvr_image::put_pl_srpt(img, pls);
    ASSERT_EQ(dvrIfoRead_PL_SRPT(handle(0), img.data(), img.size()), 1);
    const auto* t = dvrIfoPtr<PL_SRPT>(h_.pPL_SRPT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(+t->PL_SRPTI.byPL_SRP_Ns, 3);
    // An end address is the offset of the last byte, counted from the table's start: 8 + 438 - 1 =
    // 445.
    EXPECT_EQ(+t->PL_SRPTI.i32PL_SRPT_EA, 8 + 146 * 3 - 1);
    const auto* srp = dvrIfoPtr<PL_SRP>(t->pPL_SRP);
    ASSERT_NE(srp, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+srp[i].byPGCN, i + 1);
        EXPECT_EQ(+srp[i].PL_CREATE_TM[0], 0x1F);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(srp[i].PRM_TXT)), "list " + std::to_string(i + 1));
        EXPECT_EQ(+srp[i].i16IT_TXT_SRPN, 0x0100 + i);
    }
    EXPECT_EQ(+srp[0].i16REP_CN, 0xFFFF);
    EXPECT_EQ(+srp[1].i16REP_CN, 0x0203);
    EXPECT_EQ(memcmp(srp[1].REP_PTM, "\x04\x10\x20\x30\x40\x50", 6), 0);
    // Entries 4 to 99: zero but for "no representative picture".
    uint8_t empty[146] = {};
    // Eight bytes cover the 2-byte REP_CN and the 6-byte REP_PTM, at 138 to 145 of the 146-byte
    // entry.
    memset(empty + 138, 0xFF, 8);
    // Reading past the three stored entries is valid because the array is allocated for the full
    // capacity on this disc type.
    for (int i = 3; i < DVR_PL_SRP_CAPACITY; ++i)
        ASSERT_EQ(memcmp(&srp[i], empty, 146), 0) << "entry " << i + 1;
}

TEST_F(IfoReadTest, NoPlaylistOnAnOpticalDiscHasNoRoom)
{
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    dvr_image::put_pl_srpt(img, {});
    ASSERT_EQ(dvrIfoRead_PL_SRPT(handle(2), img.data(), img.size()), 1);
    const auto* t = dvrIfoPtr<PL_SRPT>(h_.pPL_SRPT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(+t->PL_SRPTI.byPL_SRP_Ns, 0);
    EXPECT_EQ(+t->PL_SRPTI.i32PL_SRPT_EA, 7);
    EXPECT_NE(+t->pPL_SRP, 0u);  // a valid empty array
}

TEST_F(IfoReadTest, PlaylistTableRefusals)
{
    struct Case {
        const char* what;
        uint8_t disc_type;
        int playlists;
        long size_change;  // bytes added to (negative: cut from) the image
        // Allocations that succeed before one fails; -1 turns the failure off. With 1, the PL_SRPT
        // record is made but the entry array is not, and the handle must still end up without a
        // table.
        int alloc_successes;
    } cases[] = {
        {"255 playlists on another tree", 0, 255, 0, -1},
        {"100 playlists on another tree", 0, 100, 0, -1},
        {"last playlist cut short", 0, 3, -1, -1},
        {"last playlist cut short on an optical disc", 2, 3, -1, -1},
        {"header cut short", 0, 0, -1, -1},
        {"no room for the record", 0, 1, 0, 0},
        {"no room for the array", 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        Image img;
        dvr_image::put_vmgi_mat(img, {});
        dvr_image::put_pl_srpt(img, std::vector<dvr_image::PlSrp>(c.playlists));
        // A negative change wraps in the unsigned sum and comes out as a shorter size: -1 drops
        // the last byte, which belongs to the header when there are no playlists.
        img.resize(img.size() + c.size_change);
        dvrIfoAllocFailAfter(c.alloc_successes);
        ConsoleCapture console;
        EXPECT_EQ(dvrIfoRead_PL_SRPT(handle(c.disc_type), img.data(), img.size()), 0) << c.what;
        dvrIfoAllocFailAfter(-1);
        EXPECT_NE(console.End().find("]dvrIfoRead_PL_SRPT() failed"), std::string::npos)
            << c.what;
        EXPECT_EQ(h_.pPL_SRPT, 0u) << c.what;
    }
    // 255 playlists fit an optical disc, whose room is the stored count.
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    dvr_image::put_pl_srpt(img, std::vector<dvr_image::PlSrp>(255));
    ASSERT_EQ(dvrIfoRead_PL_SRPT(handle(2), img.data(), img.size()), 1);
    EXPECT_EQ(+dvrIfoPtr<PL_SRPT>(h_.pPL_SRPT)->PL_SRPTI.byPL_SRP_Ns, 255);
}

TEST_F(IfoReadTest, PlaylistZeroChecks)
{
    std::vector<dvr_image::PlSrp> pls(2);
    Image img;
    dvr_image::put_vmgi_mat(img, {});
    dvr_image::put_pl_srpt(img, pls);
    // The table starts at 0x200, right after the 512-byte VMGI_MAT. Offset 1 is the middle of a
    // 3-byte field, hence 0x000900 in the report.
    img.put8(0x200 + 1, 0x09);            // PL_SRPTI.zero
    img.put8(0x208 + 146, 0x42);          // second entry's zero
    ConsoleCapture errors(STDERR_FILENO);
    ASSERT_EQ(dvrIfoRead_PL_SRPT(handle(0), img.data(), img.size()), 1);
    const std::string err = errors.End();
    EXPECT_EQ(count_of(err, "*** Zero check failed"), 2u) << err;
    // The report names the field with a literal [i], so the text to match is the same whichever
    // entry is nonzero.
    EXPECT_NE(err.find("    for pPL_SRPT->pPL_SRP[i].zero = 0x42\n"), std::string::npos) << err;
    EXPECT_NE(err.find("    for pPL_SRPT->PL_SRPTI.zero = 0x000900\n"), std::string::npos) << err;
}

}  // namespace

}  // namespace ifo_read_test
