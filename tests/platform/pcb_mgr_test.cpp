/*
 * Exercises the board's pin manager against simulated GPIO, PWM and ADC hardware, with its pin
 * table read from small text files in a temporary board folder. The table tests write files with
 * write_pin and then call pcbMgr_Init, because lookups serve what the last load kept and not the
 * folder as it stands. The pin tests go past the table: they hand 64-bit descriptors straight to
 * the set, init, get and dump calls and then look at the simulator's state.
 */
#include "platform/pcb_mgr.h"

#include "platform/gpio.h"

#include "sim/board/gpio_model.h"
#include "sim/board/pwm_adc_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/console_capture.h"

namespace pcb_mgr_test {

namespace {

class PcbMgrTest : public BoardRootTest {
protected:
    // Gives the text of one pcbMgr_DumpPin call and passes its return value back through result,
    // so both can be checked from a single run.
    static std::string dump(PCB_PIN_DESC d, int* result)
    {
        ConsoleCapture console;
        *result = pcbMgr_DumpPin(d);
        fflush(stdout);
        return console.End();
    }
};

// Bytes from the low end: 03 is the GPIO type, 0C is pin 12, then 01 for output, 01 for inverted
// and 01 for the initial value.
constexpr PCB_PIN_DESC kInvertedOutput12 = 0x0000000101010C03ull;

TEST_F(PcbMgrTest, LoadsEntriesAndLooksThemUpByExactName)
{
    // The number's prefix picks its base: 0x is hex, plain digits are decimal (259 is 0x103) and a
    // leading zero is octal, so 017 is 8 + 7 = 15.
    write_pin("PIN_BL_ON_OFF", "0x0000000101010C03\n");
    write_pin("PIN_KEY", "259\n");
    write_pin("HDMI1_DDC", "017");  // octal
    // Text that does not parse still makes an entry with value 0, so a successful lookup does not
    // prove that the file held a number.
    write_pin("JUNK", "not a number");
    ConsoleCapture console;
    ASSERT_EQ(pcbMgr_LoadEnumTable(nullptr), 0);  // listing mode keeps no table
    fflush(stdout);
    std::string listing = console.End();
    EXPECT_NE(listing.find("/sys/velmora_boards/pcb_enum/PIN_KEY  259\n"), std::string::npos);
    // The folder already holds PIN_KEY here; the lookup fails because the listing load filled no
    // table.
    PCB_PIN_DESC d = 0;
    EXPECT_EQ(pcbMgr("PIN_KEY", &d), -1);

    pcbMgr_Init();
    EXPECT_EQ(pcbMgr("PIN_BL_ON_OFF", &d), 0);
    EXPECT_EQ(d, kInvertedOutput12);
    EXPECT_EQ(pcbMgr("PIN_KEY", &d), 0);
    EXPECT_EQ(d, 0x103u);
    EXPECT_EQ(pcbMgr("HDMI1_DDC", &d), 0);
    EXPECT_EQ(d, 15u);
    EXPECT_EQ(pcbMgr("JUNK", &d), 0);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(pcbMgr("PIN_BL_ON_OFF", nullptr), 0);

    ConsoleCapture refusals;
    EXPECT_EQ(pcbMgr("pin_bl_on_off", &d), -1);
    EXPECT_EQ(pcbMgr(nullptr, &d), -1);
    fflush(stdout);
    EXPECT_EQ(refusals.End(), "[pcbMgr] pin_bl_on_off can't find\n[pcbMgr] enum_name = {NULL}\n");
}

TEST_F(PcbMgrTest, GetByIndexServesUpToTheTerminator)
{
    PCB_PIN_DESC d;
    EXPECT_EQ(pcbMgr_GetByIndex(0, &d), -1);  // nothing loaded
    write_pin("A", "1");
    write_pin("B", "2");
    pcbMgr_Init();
    // The order in which a folder yields its files is not fixed, so the values are added up: 1 + 2
    // is 3 whichever comes first.
    PCB_PIN_DESC seen = 0;
    ASSERT_EQ(pcbMgr_GetByIndex(0, &d), 0);
    seen += d;
    ASSERT_EQ(pcbMgr_GetByIndex(1, &d), 0);
    seen += d;
    EXPECT_EQ(seen, 3u);
    // With two entries the valid indexes are 0 and 1; index 2 is already the terminator's place.
    EXPECT_EQ(pcbMgr_GetByIndex(2, &d), -1);
    EXPECT_EQ(pcbMgr_GetByIndex(5, &d), -1);
    EXPECT_EQ(pcbMgr_GetByIndex(-1, &d), -1);
}

TEST_F(PcbMgrTest, MissingFolderReportsAndKeepsTheTable)
{
    std::string out = stdout_of([] { EXPECT_EQ(pcbMgr_LoadEnumTable(nullptr), -1); });
    EXPECT_EQ(out, "miss /sys/velmora_boards/pcb_enum");

    write_pin("PIN_A", "3");
    pcbMgr_Init();
    std::string cmd = "rm -rf '" + root_ + "/sys/velmora_boards/pcb_enum'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // This load finds no folder and must leave the earlier table in place, or PIN_A would be lost.
    pcbMgr_Init();
    EXPECT_EQ(pcbMgr("PIN_A", nullptr), 0);
}

TEST_F(PcbMgrTest, OpenCellRuleWritesItsFourRegistersOnlyWithTheEntry)
{
    write_pin("PIN_A", "3");
    pcbMgr_Init();
    EXPECT_TRUE(regs().log().empty());

    // The entry's name alone triggers the rule: its text is no number, yet the writes follow, in
    // exactly this order.
    write_pin("BREXTON_OPEN_CELL_PANEL", "garbage");
    regs().clear_log();
    pcbMgr_Init();
    std::vector<sim::RegAccess> want = {{sim::RegAccess::Write, 0xb80008a0, 0x43000000},
                                        {sim::RegAccess::Write, 0xb80008a8, 0x4040},
                                        {sim::RegAccess::Write, 0xb80008ac, 0x40400000},
                                        {sim::RegAccess::Write, 0xb8000890, 0x40000000}};
    EXPECT_EQ(regs().log(), want);
}

TEST_F(PcbMgrTest, InvertedOutputDrivesTheOppositeLevel)
{
    // Callers pass logical values and the invert byte flips them on the way to the pin, so logical
    // 1 drives level 0.
    EXPECT_EQ(pcbMgr_SetPin(kInvertedOutput12, 1), 0);
    EXPECT_TRUE(sim::gpio().is_output(12));
    EXPECT_EQ(sim::gpio().output(12), 0);
    EXPECT_EQ(pcbMgr_SetPin(kInvertedOutput12, 0), 0);
    EXPECT_EQ(sim::gpio().output(12), 1);
    EXPECT_EQ(pcbMgr_InitPin(kInvertedOutput12), 0);  // initial value 1
    EXPECT_EQ(sim::gpio().output(12), 0);
    EXPECT_EQ(pcbMgr_GetPin(kInvertedOutput12), 1);  // an output is not read
}

TEST_F(PcbMgrTest, InputPinsAreReadWithTheirInversion)
{
    constexpr PCB_PIN_DESC kInput1 = 0x103;
    constexpr PCB_PIN_DESC kIsoInputInverted = 0x01000504;  // ISO GPIO 5
    sim::gpio().set_input(1, 1);
    EXPECT_EQ(pcbMgr_GetPin(kInput1), 1);
    sim::gpio().set_input(1, 0);
    EXPECT_EQ(pcbMgr_GetPin(kInput1), 0);
    sim::gpio().set_iso_input(5, 1);
    EXPECT_EQ(pcbMgr_GetPin(kIsoInputInverted), 0);
    EXPECT_FALSE(sim::gpio().iso_is_output(5));
    setGPIO(1, 1);
    EXPECT_EQ(pcbMgr_SetPin(kInput1, 1), 0);  // makes it an input again
    EXPECT_FALSE(sim::gpio().is_output(1));
}

TEST_F(PcbMgrTest, TriStatePinIsReleasedForOneAndDrivenLowForZero)
{
    constexpr PCB_PIN_DESC kTri = 0x00022003;  // GPIO 32, TRI_IO
    // Releasing the pin means making it an input, so the line can be pulled high from outside;
    // only logical 0 makes it drive.
    EXPECT_EQ(pcbMgr_SetPin(kTri, 1), 0);
    EXPECT_FALSE(sim::gpio().is_output(32));
    EXPECT_EQ(pcbMgr_SetPin(kTri, 0), 0);
    EXPECT_TRUE(sim::gpio().is_output(32));
    EXPECT_EQ(sim::gpio().output(32), 0);
    sim::gpio().set_input(32, 1);
    // The pin still drives low from the call above. The read has to release it first, or it would
    // see its own 0 instead of the outside 1.
    EXPECT_EQ(pcbMgr_GetPin(kTri), 1);
    EXPECT_FALSE(sim::gpio().is_output(32));
}

TEST_F(PcbMgrTest, InvalidIoTypeIsReportedWithoutTouchingAPin)
{
    constexpr PCB_PIN_DESC kBadGpio = 0x00030C03;
    constexpr PCB_PIN_DESC kBadEmcu = 0x00030C02;
    std::string out = stdout_of([] {
        EXPECT_EQ(pcbMgr_SetPin(kBadGpio, 1), -1);
        EXPECT_EQ(pcbMgr_InitPin(kBadGpio), -1);
        // A read of a wrong type yields 1, not -1, so the return value alone does not tell this
        // error from a high level.
        EXPECT_EQ(pcbMgr_GetPin(kBadGpio), 1);
        EXPECT_EQ(pcbMgr_SetPin(kBadEmcu, 1), -1);
    });
    EXPECT_EQ(out, "wrong GPIO type\nwrong GPIO type\nwrong GPIO type\nwrong EMCU GPIO type\n");
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(PcbMgrTest, AdcHitWithinTolerance)
{
    constexpr PCB_PIN_DESC kAdc = 0x1080000201ull;  // channel 2, hit 0x80, tolerance 0x10
    struct Case {
        uint8_t reading;
        int result;
    } cases[] = {{0x90, 0}, {0x91, 1}, {0x70, 0}, {0x6F, 1}};
    // Both ends count as a hit: 0x80 plus or minus 0x10 accepts 0x70 to 0x90, while 0x6F and 0x91
    // miss by one. A hit returns 0 and a miss 1.
    for (const Case& c : cases) {
        sim::pwm_adc().set_adc_reading(2, c.reading);
        ConsoleCapture console;
        EXPECT_EQ(pcbMgr_GetPin(kAdc), c.result) << int(c.reading);
        fflush(stdout);
        console.End();
    }
    EXPECT_EQ(pcbMgr_InitPin(kAdc | 0x10000), 0);  // current mode
    EXPECT_EQ(regs().peek(0xb8061508), 0x80002100u);
}

TEST_F(PcbMgrTest, PwmPinsSetUpFromTheirDescriptor)
{
    // PWM 7, 200 Hz, 255 steps, initial duty 50.
    constexpr PCB_PIN_DESC kBacklight = 0x0032FFC800000707ull;
    // Above the type and channel bytes come the frequency bytes, most significant lowest (00, 00,
    // C8 gives 200), then FF for the steps and 32 hex for the duty of 50.
    EXPECT_EQ(pcbMgr_InitPin(kBacklight), 0);
    sim::PwmChannelState s = sim::pwm_adc().pwm(7);
    EXPECT_EQ(s.total, 255u);
    EXPECT_EQ(s.duty, 50u);
    EXPECT_NEAR(s.frequency(), 200.0, 0.5);
    // A duty above the step count is clamped, so 300 becomes 255.
    EXPECT_EQ(pcbMgr_SetPin(kBacklight, 300), 0);
    EXPECT_EQ(sim::pwm_adc().pwm(7).duty, 255u);
    EXPECT_EQ(pcbMgr_SetPwmDuty(kBacklight, 9), 0);
    EXPECT_EQ(sim::pwm_adc().pwm(7).duty, 9u);
    // A new frequency brings back the descriptor's initial duty: the 9 written just before is
    // replaced by 50, and a caller who wants 9 must set it again.
    EXPECT_EQ(pcbMgr_SetPwmFreq(kBacklight, 20000), 0);
    EXPECT_NEAR(sim::pwm_adc().pwm(7).frequency(), 20000.0, 1200.0);
    EXPECT_EQ(sim::pwm_adc().pwm(7).duty, 50u);

    // UNIPWM output 3 routed to PWM 1, 20 kHz, 255 steps, initial duty 16.
    EXPECT_EQ(pcbMgr_InitPin(0x0110FF204E000305ull), 0);
    // Bits 12 to 15 route output 3; they hold the PWM number 1 from the descriptor's top byte.
    EXPECT_EQ((regs().peek(0xb80008cc) >> 12) & 0xF, 1u);
    EXPECT_EQ(sim::pwm_adc().pwm(1).duty, 16u);
    EXPECT_EQ(pcbMgr_GetPin(kBacklight), 0);
}

TEST_F(PcbMgrTest, DumpPrintsEachTypeWithItsFields)
{
    // The PWM rows show how the frequency is built: in the ISO_UNIPWM row the bytes 01, 00 and 10
    // hex give 0x010010, which is 65552. Bit 23, set by the 80 hex of the UNIPWM_2 row, is the
    // inversion and not part of the frequency. Wrong types return -1 but still print both ruler
    // lines.
    struct Case {
        PCB_PIN_DESC d;
        const char* body;
        int result;
    } cases[] = {
        {0, "Unused pin\n", 0},
        {0x1080010201ull, "LSADC2 CURRENT \nHitvalue = 128 \ntolerance=16\n", 0},
        {0x103, "GPIO_1 \nType = INPUT \nInvert=0\n", 0},
        {kInvertedOutput12, "GPIO_12 \nType = OUTPUT \nInvert=1 \ninit_value = 1\n", 0},
        {0x00020504, "ISO_GPIO_5 \nType = TRI_IO \nInvert=0 \ninit_value = 0\n", 0},
        {0x00030504, "wrong ISO_GPIO type\n", -1},
        {0x00030502, "wrong EMCU GPIO type\n", -1},
        {0x0032FF204E000507ull, "PWM_5 \nInvert=0 \nfreq = 20000\ninit_value = 50\n", 0},
        {0x0032FF204E000508ull, "ISO_PWM_5 \nInvert=0 \nfreq = 20000\ninit_value = 50\n", 0},
        {0x0132FF204E800205ull, "UNIPWM_2 \npwm_num=1, Invert=1 \nfreq = 20000\ninit_value = 50\n", 0},
        {0x0000001000010106ull, "ISO_UNIPWM_1 \npwm_num=0, Invert=0 \nfreq = 65552\ninit_value = 0\n", 0},
        {0x09, "undefined pin type !!!!!!!!\n", -1},
    };
    for (const Case& c : cases) {
        int result = 99;
        std::string out = dump(c.d, &result);
        EXPECT_EQ(out, std::string("\n============================================\n") + c.body +
                           "============================================\n")
            << std::hex << c.d;
        EXPECT_EQ(result, c.result) << std::hex << c.d;
    }
}

TEST_F(PcbMgrTest, DumpAllListsEveryEntry)
{
    write_pin("PIN_A", "0x103");
    write_pin("KEY_B", "7");
    pcbMgr_Init();
    // Values are printed in hex whatever the file's spelling, so "7" comes back as 0x7. The pieces
    // are searched for one by one because the folder order is not fixed.
    std::string out = stdout_of(pcbMgr_DumpAll);
    EXPECT_NE(out.find("@name = PIN_A@0x103\n====="), std::string::npos);
    EXPECT_NE(out.find("GPIO_1 \nType = INPUT"), std::string::npos);
    EXPECT_NE(out.find("@name = KEY_B@0x7\n"), std::string::npos);
}

}  // namespace

}  // namespace pcb_mgr_test
