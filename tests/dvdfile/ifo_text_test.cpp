// Readers of the text data manager and the manufacturer information.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_release.h"
#include "tests/common/console_capture.h"

namespace ifo_text_test {

namespace {

using dvr_image::Image;
using dvr_image::MnfItem;

// Encodes item texts and manufacturer items into byte images, reads them with dvrIfoRead_TXTDT_MG
// and dvrIfoRead_MNFIT, and follows the addresses in the records back to the copied bytes. Both
// tables start with a head and an array of search pointers, and their end address bounds the last
// item. Readers fill the shared h_, which TearDown empties; the loop over damaged tables has to do
// so itself between cases.
class IfoTextTest : public ::testing::Test {
protected:
    void TearDown() override { dvr_image::release_records(&h_); }

    DVR_IFO_HANDLE h_{};
};

std::string copy_of(uint32_t addr, size_t n)
{
    // The length is passed in because it comes from the table; nothing here relies on a terminator
    // after the copied bytes.
    return std::string(dvrIfoPtr<const char>(addr), n);
}

TEST_F(IfoTextTest, ItemTexts)
{
    Image img;
    dvr_image::put_txtdt_mg(img, 0, 17, {"news", "", "weather at nine"});
    img.put8(1, 0x42);
    ASSERT_EQ(dvrIfoRead_TXTDT_MG(&h_, img.data(), img.size()), 1);
    const auto* t = dvrIfoPtr<TXTDT_MG>(h_.pTXTDT_MG);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->byCHRS, 17);
    EXPECT_EQ(t->res_1, 0x42);
    EXPECT_EQ(+t->i16IT_TXT_SRP_Ns, 3);
    EXPECT_EQ(+t->i32TXTDT_MG_EA, int32_t(img.size() - 1));
    const auto* srp = dvrIfoPtr<IT_TXT_SRP>(t->pIT_TXT_SRP);
    ASSERT_NE(srp, nullptr);
    // The first text follows the 8-byte head and three 4-byte search pointers: 8 + 12 = 20.
    EXPECT_EQ(+srp[0].i16IT_TXT_SA, 20);
    EXPECT_EQ(+srp[0].i16IT_TXT_SZ, 4);
    EXPECT_EQ(+srp[2].i16IT_TXT_SZ, 15);
    // An array of 32-bit addresses, not of pointers, so a text needs a second dvrIfoPtr step.
    const auto* texts = dvrIfoPtr<uint32_t>(t->pIT_TXT);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(copy_of(texts[0], 4), "news");
    EXPECT_NE(texts[1], 0u);  // a valid empty copy
    EXPECT_EQ(copy_of(texts[2], 15), "weather at nine");
}

TEST_F(IfoTextTest, NoItemTextIsEightBytesWithEmptyArrays)
{
    Image img;
    EXPECT_EQ(dvr_image::put_txtdt_mg(img, 0, 0, {}), 8u);
    ASSERT_EQ(dvrIfoRead_TXTDT_MG(&h_, img.data(), img.size()), 1);
    const auto* t = dvrIfoPtr<TXTDT_MG>(h_.pTXTDT_MG);
    EXPECT_NE(+t->pIT_TXT_SRP, 0u);
    EXPECT_NE(+t->pIT_TXT, 0u);
}

TEST_F(IfoTextTest, ManufacturerItemsTakeTheirSizesFromTheOffsets)
{
    Image img;
    dvr_image::put_mnfit(img, 0, {{0xA1, std::string(23, 'x')}, {0xB2, std::string(13, 'y')}});
    ASSERT_EQ(img.size(), 152u);
    ASSERT_EQ(dvrIfoRead_MNFIT(&h_, img.data(), img.size()), 1);
    const auto* t = dvrIfoPtr<MNFIT>(h_.pMNFIT);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(+t->i16MNFI_SRP_Ns, 2);
    EXPECT_EQ(+t->i32MNFIT_EA, 151);
    EXPECT_EQ(t->kept[0], 0x5A);
    const auto* srp = dvrIfoPtr<MNFI_SRP>(t->pMNFI_SRP);
    ASSERT_NE(srp, nullptr);
    EXPECT_EQ(+srp[0].offset, 42);
    // The sizes are worked out from the offsets: 102 - 42 = 60 for the first item, and 151 + 1 -
    // 102 = 50 for the last, which ends with the table.
    EXPECT_EQ(+srp[0].size, 60);
    EXPECT_EQ(+srp[1].offset, 102);
    EXPECT_EQ(+srp[1].size, 50);
    const auto* items = dvrIfoPtr<MNFI>(t->pMNFI);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[0].header[0], 0xA1);
    // An item has a 37-byte header before its body: 60 - 37 = 23.
    EXPECT_EQ(copy_of(items[0].pBody, 23), std::string(23, 'x'));
    EXPECT_EQ(items[1].header[0], 0xB2);
    EXPECT_EQ(copy_of(items[1].pBody, 13), std::string(13, 'y'));
}

TEST_F(IfoTextTest, NoManufacturerItem)
{
    Image img;
    EXPECT_EQ(dvr_image::put_mnfit(img, 0, {}), 38u);
    ASSERT_EQ(dvrIfoRead_MNFIT(&h_, img.data(), img.size()), 1);
    EXPECT_EQ(+dvrIfoPtr<MNFIT>(h_.pMNFIT)->i16MNFI_SRP_Ns, 0);
}

TEST_F(IfoTextTest, HostileTablesAreRefused)
{
    const std::vector<MnfItem> two = {{0, std::string(23, 'x')}, {0, std::string(13, 'y')}};
    const struct {
        const char* what;
        bool mnfit;
        std::function<void(Image&)> make;
    } cases[] = {
        {"text head cut short", false, [](Image& i) { i.resize(7); }},
        {"text pointers past the image", false,
         [](Image& i) {
             dvr_image::put_txtdt_mg(i, 0, 0, {});
             i.put16(2, 3);
         }},
        {"item text past its table", false,
         [](Image& i) {
             dvr_image::put_txtdt_mg(i, 0, 0, {"abc", "def"});
             i.put32(4, 17);  // the table ends inside the last text
         }},
        {"item text past the image", false,
         [](Image& i) {
             dvr_image::put_txtdt_mg(i, 0, 0, {"abc"});
             i.put16(8, 0xFFF0);
             // The end address is raised too, so the table's own bound lets the text through and
             // the image size has to stop it.
             i.put32(4, 0x7FFFFFFF);
         }},
        {"manufacturer head cut short", true, [](Image& i) { i.resize(37); }},
        {"offsets that do not rise", true,
         [two](Image& i) {
             dvr_image::put_mnfit(i, 0, two);
             // The second offset now equals the first, 42, which would give the first item a size
             // of 0.
             i.put16(40, 42);
         }},
        {"item under 37 bytes", true,
         [](Image& i) { dvr_image::put_mnfit(i, 0, {{0, ""}, {0, "z"}}), i.put16(40, 42 + 36); }},
        {"last item under 37 bytes", true,
         [](Image& i) {
             dvr_image::put_mnfit(i, 0, {{0, ""}});
             // A single offset puts the item at 40; an end address of 75 leaves it 75 + 1 - 40 =
             // 36 bytes.
             i.put32(2, 40 + 35);
         }},
        {"item past its table", true,
         [two](Image& i) {
             dvr_image::put_mnfit(i, 0, two);
             // The end address still names the byte cut off here, so table and image disagree by
             // one.
             i.resize(i.size() - 1);
         }},
        {"offsets past the image", true,
         [](Image& i) {
             dvr_image::put_mnfit(i, 0, {});
             i.put16(0, 4);
         }},
    };
    for (const auto& c : cases) {
        Image img;
        c.make(img);
        ConsoleCapture console;
        const int ok = c.mnfit ? dvrIfoRead_MNFIT(&h_, img.data(), img.size())
                               : dvrIfoRead_TXTDT_MG(&h_, img.data(), img.size());
        EXPECT_EQ(ok, 0) << c.what;
        EXPECT_NE(console.End().find(c.mnfit ? "]dvrIfoRead_MNFIT() failed"
                                              : "]dvrIfoRead_TXTDT_MG() failed"),
                  std::string::npos)
            << c.what;
        // Both readers store into the same h_, so it is emptied before the next case.
        dvr_image::release_records(&h_);
    }
}

}  // namespace

}  // namespace ifo_text_test
