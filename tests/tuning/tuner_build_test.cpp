// Tuner records and module building.
#include "tuning/tuner/tuner.h"

#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"

namespace tuner_build_test {

namespace {

// Adds nothing to the base fixture; the tests work on the global records directly. The order is
// fixed: drv_ifd_tuner_data_init fills gTunerData, then drv_ifd_tuner_BuildTuner makes a module
// from it and stores the module's handle in the record.
class TunerBuildTest : public TuningTest {};

TEST_F(TunerBuildTest, DefaultRecordBuildsTheTableDrivenModule)
{
    drv_ifd_tuner_data_init();
    ASSERT_EQ(gTunerNo, 1);
    const TUNER_DATA& d = gTunerData[0];
    EXPECT_EQ(d.tunerType, 0);
    EXPECT_EQ(d.ID, 18);
    EXPECT_EQ(d.i2cAddr, 0xC0);
    EXPECT_EQ(d.freqStep, 625u);
    EXPECT_EQ(d.ifFreq[7], 322000u);
    EXPECT_EQ(d.bandBytes[4], 0x8E);
    EXPECT_EQ(d.bandBytesSearch[5], 0x08);
    // A handle of 0 means that no module has been built. Valid handles start at 1, so array index
    // 0 belongs to handle 1.
    EXPECT_EQ(d.module, 0u);
    EXPECT_EQ(g_tuner_selected_id, 18);

    drv_ifd_tuner_BuildTuner();
    TUNER_MODULE* m = tuner_module_get(gTunerData[0].module);
    ASSERT_NE(m, nullptr);
    uint8_t kind = 0xff, addr = 0;
    m->GetTunerType(m, &kind);
    m->GetDeviceAddr(m, &addr);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(addr, 0xC0);
    EXPECT_EQ(m->maxFreq, 8632500u);
    EXPECT_EQ(m->minFreq, 497500u);
    EXPECT_EQ(m->freqSet, 0);
    // The module does not have an I2C binding of its own but points to the current one, so a
    // change to that binding is seen through the module as well.
    ASSERT_EQ(m->i2c, tuner_current_i2c());
    EXPECT_EQ(m->i2c->bus, 0);
    EXPECT_EQ(m->i2c->addr, 0xC0);
    EXPECT_EQ(m->i2c->subAddrWidth, 0);
    ASSERT_EQ(m->delay, tuner_current_delay());
    EXPECT_NE(*m->delay, nullptr);
}

TEST_F(TunerBuildTest, ModuleLettersChooseTheBindingOrNothing)
{
    // Here, bound says whether the letter sets up the I2C binding, width is the number of
    // sub-address bytes it then uses, and built says whether a module comes out.
    struct Case {
        uint8_t id;
        bool bound;
        uint8_t width;
        bool built;
    } cases[] = {{'M', true, 1, true},  {'N', true, 0, true},  {'O', true, 1, true},   {'Q', true, 1, true},
                 {'R', true, 1, true}, {'S', true, 2, true}, {'T', true, 2, true},   {'P', false, 0, false},
                 {'A', false, 0, false}, {'U', false, 0, false}};
    for (const Case& c : cases) {
        // The default build in each turn sets the binding up again, so that a width left by the
        // previous letter cannot pass for the result of this one.
        drv_ifd_tuner_data_init();
        drv_ifd_tuner_BuildTuner();  // the default binding, width 0
        TUNER_I2C* before = tuner_current_i2c();
        before->subAddrWidth = 7;    // marks a binding left alone
        gTunerData[0].tunerType = 1;
        gTunerData[0].ID = c.id;
        // The default build above has stored a handle here. It is cleared so that a nonzero value
        // can come only from the build that follows.
        gTunerData[0].module = 0;
        drv_ifd_tuner_BuildTuner();
        EXPECT_EQ(tuner_current_i2c()->subAddrWidth, c.bound ? c.width : 7) << c.id;
        // Letters without a module leave it empty.
        EXPECT_EQ(gTunerData[0].module != 0, c.built) << c.id;
    }
}

TEST_F(TunerBuildTest, OneRecordAtMost)
{
    // Initializing twice still gives one record, as the data init starts over instead of adding to
    // the count.
    drv_ifd_tuner_data_init();
    drv_ifd_tuner_data_init();
    EXPECT_EQ(gTunerNo, 1);

    // These changes mark the first record. Had it been filled again, freqStep would be back at 625
    // instead of 500.
    gTunerData[0].ifSpectrumFlag = 1;
    gTunerData[0].freqStep = 500;
    ifd_drv_state.debug_mask |= 0x400;
    ConsoleCapture console;
    tuner_rf_data_init();  // no room for a second record
    std::string out = console.End();
    EXPECT_EQ(gTunerNo, 1);
    EXPECT_EQ(gTunerData[0].freqStep, 500u);  // the first record stays as it was
    EXPECT_NE(out.find("\n[IFD_DEBUG][INIT]The number of tuner selected exceed the Tuner Max Number."),
              std::string::npos)
        << out;
}

TEST_F(TunerBuildTest, ChosenIdSurvivesAndInitTextFollowsTheMask)
{
    // An ID chosen beforehand must outlast the init, which falls back to 18 only when none was
    // chosen. The record itself still gets ID 18; the 77 printed as ACTIVE below is 'M'.
    g_tuner_selected_id = 'M';
    EXPECT_EQ(Printed([&] { drv_ifd_tuner_data_init(); }), "");  // INIT is off by default
    EXPECT_EQ(g_tuner_selected_id, 'M');

    ifd_drv_state.debug_mask = 0x400;
    ConsoleCapture console;
    drv_ifd_tuner_data_init();
    drv_ifd_tuner_BuildTuner();
    EXPECT_EQ(console.End(),
              "\n[IFD_DEBUG][INIT]drv_ifd_tuner_data_init\n[IFD_DEBUG][INIT]tuner_rf_data_init"
              "\n[IFD_DEBUG][INIT]tuner_lowif_data_init\n[IFD_DEBUG][INIT]drv_ifd_tuner_BuildTuner"
              "\n[IFD_DEBUG][INIT]gTunerNo=1\n\n[IFD_DEBUG][INIT]gTunerData[0].tunerType=0, ID=18, ACTIVE=77\n");
}

TEST_F(TunerBuildTest, HandleLookupIsChecked)
{
    // Handles are checked against the range 1 to TUNER_MAX_NUMBER before they are used as an
    // index. The largest value is tried as well, where adding 1 would wrap round to 0.
    EXPECT_EQ(tuner_module_get(0), nullptr);
    EXPECT_EQ(tuner_module_get(TUNER_MAX_NUMBER + 1), nullptr);
    EXPECT_EQ(tuner_module_get(0xffffffffu), nullptr);
    TUNER_MODULE elsewhere = {};
    // Registration returns 0, the empty handle, for an object that the layer does not own, so a
    // pointer to this local variable is never kept.
    EXPECT_EQ(tuner_module_register(&elsewhere), 0u);  // not one of the layer's storage objects
    drv_ifd_tuner_data_init();
    drv_ifd_tuner_BuildTuner();
    EXPECT_EQ(gTunerData[0].module, 1u);
    EXPECT_NE(tuner_module_get(1), nullptr);
}

}  // namespace

}  // namespace tuner_build_test
