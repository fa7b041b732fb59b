// Reader of S_AVFIT on images of the big-endian encoder, field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/dvdfile/ifo_fixture.h"
#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/dvr_ifo_release.h"
#include "tests/common/console_capture.h"

namespace ifo_still_test {

namespace {

using dvr_image::Image;
using dvr_image::StillGroup;
using dvr_image::StillTable;

// Encodes still-picture tables into byte images, reads them with dvrIfoRead_S_AVFIT and checks the
// tree of records that hangs from h_.pS_AVFIT. That tree links the header to stream records,
// groups with their entries, and additional audio, through addresses that dvrIfoPtr resolves and
// that are zero where a part is absent. The parts lie one after another on the disc, so the reader
// has to get the size of the groups right before it can find the audio. The last test damages
// counts, pointers and lengths, and expects a refusal with a failure line.
class IfoStillTest : public IfoHandleTest {
protected:
    int Read(const Image& img, uint8_t disc_type = 0)
    {
        return dvrIfoRead_S_AVFIT(handle(disc_type), img.data(), img.size());
    }

    const S_AVFIT* table() const { return dvrIfoPtr<S_AVFIT>(h_.pS_AVFIT); }
};

// One entry of each type: 2 + 6 + 5 + 9 bytes.
StillGroup four_types()
{
    StillGroup g;
    g.stin = 2;
    g.kept[0] = 0xAB;
    g.vog_sa = 0x00012345;
    g.value_16 = 0x0102;
    // The top two bits of an entry's first byte give its type: 0x40 has 01 there, hence type 1.
    // The length depends on the type, so a wrong type would shift the entries after it.
    g.entries = {{0x00, 0x03},
                 {0x40, 0x04, 0x01, 0x02, 0x03, 0x04},
                 {0x80, 0x05, 0x0A, 0x0B, 0x0C},
                 {0xC0, 0x06, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}};
    return g;
}

TEST_F(IfoStillTest, EmptyTableHasNoArrays)
{
    Image img;
    EXPECT_EQ(dvr_image::put_s_avfit(img, 0, {}), 8u);
    ASSERT_EQ(Read(img), 1);
    const S_AVFIT* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(+t->S_AVFITI.i32S_AVFIT_EA, 7);
    EXPECT_EQ(+t->pS_VOB_STI, 0u);
    EXPECT_EQ(+t->pS_VOGI, 0u);
    EXPECT_EQ(+t->pS_AA_STI, 0u);
    EXPECT_EQ(+t->pS_AAGI, 0u);
}

TEST_F(IfoStillTest, GroupsAndAdditionalAudioFieldByField)
{
    StillTable st;
    st.avfi_ns = 1;
    st.aafi_ns = 1;
    st.vob_sti = {0x1000, 0x0001};
    StillGroup g2;
    g2.entries = {{0x7F, 0x09, 0x21, 0x22, 0x23, 0x24}};
    st.groups = {four_types(), g2};
    st.aa_sti = {0x0A0B};
    st.audio = {{0x5A, 0x01020304, {{7, {0x0102, 0x0304}}, {8, {0x0506, 0x0708}}}}};
    Image img;
    dvr_image::put_s_avfit(img, 0, st);
    ASSERT_EQ(Read(img), 1);
    const S_AVFIT* t = table();
    EXPECT_EQ(t->S_AVFITI.byS_VOB_STI_Ns, 2);
    EXPECT_EQ(+t->S_AVFITI.i32S_AVFIT_EA, int32_t(img.size() - 1));
    const auto* vsti = dvrIfoPtr<S_VOB_STI>(t->pS_VOB_STI);
    ASSERT_NE(vsti, nullptr);
    EXPECT_EQ(+vsti[0].i16V_ATR, 0x1000);
    EXPECT_EQ(+vsti[1].i16V_ATR, 0x0001);

    ASSERT_EQ(+t->i16S_VOGI_SRP_Ns, 2);
    const auto* vogi = dvrIfoPtr<S_VOGI>(t->pS_VOGI);
    ASSERT_NE(vogi, nullptr);
    EXPECT_EQ(vogi[0].byS_VOB_ENT_Ns, 4);
    EXPECT_EQ(vogi[0].byS_VOB_STIN, 2);
    EXPECT_EQ(vogi[0].res_2[0], 0xAB);
    EXPECT_EQ(+vogi[0].i32S_VOG_SA, 0x00012345);
    EXPECT_EQ(+vogi[0].value_16, 0x0102);
    const auto* ent = dvrIfoPtr<S_VOB_ENT>(vogi[0].pS_VOB_ENT);
    ASSERT_NE(ent, nullptr);
    // Type 2 shows the rule: 80 05 stay, the pair 0A 0B is swapped to 0B 0A, and the odd last byte
    // 0C is left alone. The expected bytes suppose a little-endian host.
    const struct {
        uint8_t type;
        std::vector<uint8_t> copy;  // disc bytes with the 16-bit values in host order
    } want[] = {
        {0, {0x00, 0x03}},
        {1, {0x40, 0x04, 0x02, 0x01, 0x04, 0x03}},
        {2, {0x80, 0x05, 0x0B, 0x0A, 0x0C}},
        {3, {0xC0, 0x06, 0x12, 0x11, 0x14, 0x13, 0x16, 0x15, 0x17}},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ent[i].byS_VOB_ENT_TY, want[i].type) << i;
        const auto* data = dvrIfoPtr<uint8_t>(ent[i].pS_VOB_ENT_DATA);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(data, data + want[i].copy.size()), want[i].copy) << i;
    }
    // First byte 0x7F: type 1, its first two bytes kept.
    const auto* ent2 = dvrIfoPtr<S_VOB_ENT>(vogi[1].pS_VOB_ENT);
    EXPECT_EQ(ent2[0].byS_VOB_ENT_TY, 1);
    const auto* d2 = dvrIfoPtr<uint8_t>(ent2[0].pS_VOB_ENT_DATA);
    EXPECT_EQ(std::vector<uint8_t>(d2, d2 + 6), (std::vector<uint8_t>{0x7F, 0x09, 0x22, 0x21, 0x24, 0x23}));

    // The additional audio follows the groups' 40 + 24 bytes exactly.
    const auto* asti = dvrIfoPtr<S_AA_STI>(t->pS_AA_STI);
    ASSERT_NE(asti, nullptr);
    // A group takes 18 bytes on the disc plus its entries: 18 + 22 = 40 and 18 + 6 = 24. A wrong
    // size would make the reader pick this record up from the wrong place.
    EXPECT_EQ(+asti[0].value, 0x0A0B);
    ASSERT_EQ(+t->i16S_AAGI_SRP_Ns, 1);
    const auto* aagi = dvrIfoPtr<S_AAGI>(t->pS_AAGI);
    EXPECT_EQ(aagi[0].byS_AA_ENT_Ns, 2);
    EXPECT_EQ(aagi[0].res_1, 0x5A);
    EXPECT_EQ(+aagi[0].value_2, 0x01020304u);
    const auto* aent = dvrIfoPtr<S_AA_ENT>(aagi[0].pS_AA_ENT);
    ASSERT_NE(aent, nullptr);
    EXPECT_EQ(aent[1].kept, 8);
    EXPECT_EQ(+aent[1].value[0], 0x0506);
    EXPECT_EQ(+aent[1].value[1], 0x0708);
}

TEST_F(IfoStillTest, GroupOfFourTypesConsumes40Bytes)
{
    Image img;
    dvr_image::put_s_avfit(img, 0, {1, 0, {}, {four_types()}, {}, {}});
    // The inner reader is called directly here, so the test itself hangs the record on the handle
    // and fills in the 8-byte header first. From then on the record is released with the handle's
    // others.
    auto* t = static_cast<S_AVFIT*>(dvrIfoAlloc(sizeof(S_AVFIT)));
    ASSERT_NE(t, nullptr);
    h_.pS_AVFIT = dvrIfoAddr(t);
    memcpy(&t->S_AVFITI, img.data(), 8);
    uint32_t length = 0;
    ASSERT_EQ(dvrIfoRead_S_AVFI(&h_, img.data() + 8, img.size() - 8, &length), 1);
    // The 2-byte group count, one 4-byte search pointer, then the group: 46 bytes, which tell a
    // caller where the next part starts.
    EXPECT_EQ(length, 2u + 4u + 40u);
}

TEST_F(IfoStillTest, NoAdditionalAudioWithoutItsFlag)
{
    Image img;
    dvr_image::put_s_avfit(img, 0, {0, 0, {}, {}, {}, {}});
    img.put8(3, 5);  // five S_AA_STI records claimed, none present
    ASSERT_EQ(Read(img), 1);
    // The audio flag is 0, so the claimed count is ignored; a false claim with the flag at 1 is
    // refused in HostileTablesAreRefused.
    EXPECT_EQ(+table()->pS_AA_STI, 0u);
    EXPECT_EQ(+table()->pS_AAGI, 0u);
}

TEST_F(IfoStillTest, HostileTablesAreRefused)
{
    using Make = std::function<void(Image&)>;
    const struct {
        const char* what;
        Make make;
    } cases[] = {
        {"65 still stream records",
         [](Image& i) { dvr_image::put_s_avfit(i, 0, {0, 0, std::vector<uint16_t>(65), {}, {}, {}}); }},
        {"1000 groups", [](Image& i) { dvr_image::put_s_avfit(i, 0, {1, 0, {}, std::vector<StillGroup>(1000), {}, {}}); }},
        {"65 audio stream records",
         [](Image& i) { dvr_image::put_s_avfit(i, 0, {0, 1, {}, {}, std::vector<uint16_t>(65), {}}); }},
        {"header cut short", [](Image& i) { i.resize(7); }},
        {"group search pointers past the image",
         [](Image& i) {
             dvr_image::put_s_avfit(i, 0, {1, 0, {}, {}, {}, {}});
             // 30 pointers of 4 bytes need 120 bytes, but the image ends right after the count.
             i.put16(8, 30);
         }},
        {"group search pointer past the image",
         [](Image& i) {
             dvr_image::put_s_avfit(i, 0, {1, 0, {}, {four_types()}, {}, {}});
             // So close to the top of 32 bits that adding a base or a size in that width would
             // wrap round to a small offset that looks valid.
             i.put32(10, 0xFFFFFFF0);
         }},
        {"entries past the image",
         [](Image& i) {
             dvr_image::put_s_avfit(i, 0, {1, 0, {}, {four_types()}, {}, {}});
             i.resize(i.size() - 1);
         }},
        {"audio records past the image",
         [](Image& i) {
             dvr_image::put_s_avfit(i, 0, {0, 1, {}, {}, {}, {}});
             // Twenty 2-byte records are claimed and none is written.
             i.put8(3, 20);
         }},
        {"audio entries past the image",
         [](Image& i) {
             dvr_image::put_s_avfit(i, 0, {0, 1, {}, {}, {}, {{0, 0, {{}, {}}}}});
             i.resize(i.size() - 2);
         }},
    };
    for (const auto& c : cases) {
        Image img;
        c.make(img);
        ConsoleCapture console;
        EXPECT_EQ(Read(img), 0) << c.what;
        EXPECT_NE(console.End().find("]dvrIfoRead_S_AVFIT() failed"), std::string::npos)
            << c.what;
        // The cases share h_, so whatever this one hung on it is released before the next read
        // stores its own addresses.
        dvr_image::release_records(&h_);
    }
}

}  // namespace

}  // namespace ifo_still_test
