// The decoder model: plain registers until a signal is set, then status
// registers from the signal record in force at the board time of the read.
#include "platform/io_reg.h"
#include "sim/video/vdc_model.h"
#include "tests/common/board_fixture.h"

namespace vdc_model_test {

namespace {

class VdcModelTest : public BoardTest {
protected:
    static sim::VdcModel& model() { return sim::vdc_model(); }
};

TEST_F(VdcModelTest, PlainUntilDrivenThenFromTheSignal)
{
    regs().poke(0xb8019008, 0xf1);
    EXPECT_FALSE(model().driven());
    EXPECT_EQ(IoReg_Read32(0xb8019008), 0xf1u);

    model().set_signal(sim::VdcSignal::locked(6));
    EXPECT_EQ(IoReg_Read32(0xb8019008), 0xfeu);  // bits 7:4 as stored
    EXPECT_EQ(IoReg_Read32(0xb8019010) & 0xfu, 0x5u);  // PAL flag, 625 lines
    EXPECT_EQ(IoReg_Read32(0xb80193d0), 313u);

    // The standard in use follows the set mode, or the detected one in
    // automatic mode.
    IoReg_Write32(0xb80191c0, 0x3);
    EXPECT_EQ(IoReg_Read32(0xb80191c4) & 0x77u, 0x36u);
    IoReg_Write32(0xb80191c0, 0x83);
    EXPECT_EQ(IoReg_Read32(0xb80191c4) & 0x77u, 0x66u);

    pli_close();
    board().reset();
    ASSERT_EQ(pli_init(), 0);
    EXPECT_FALSE(model().driven());
    EXPECT_EQ(IoReg_Read32(0xb8019008), 0u);
}

TEST_F(VdcModelTest, ChangesTakeEffectAtTheirBoardTime)
{
    const uint64_t t0 = board().clock().uptime_ns();
    model().set_signal(sim::VdcSignal::locked(0));
    model().set_signal_at(t0 + 20000000, sim::VdcSignal());
    EXPECT_EQ(IoReg_Read32(0xb8019008) & 1u, 0u);
    board().clock().advance_ns(20000000);
    EXPECT_EQ(IoReg_Read32(0xb8019008) & 1u, 1u);

    model().set_signal_for(10000000, sim::VdcSignal::locked(0));
    EXPECT_EQ(IoReg_Read32(0xb8019008) & 1u, 0u);
    board().clock().advance_ns(10000000);
    EXPECT_EQ(IoReg_Read32(0xb8019008) & 1u, 1u);
}

}  // namespace

}  // namespace vdc_model_test
