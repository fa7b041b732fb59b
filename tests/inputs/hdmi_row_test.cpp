// The HDMI row on the receiver: its port words and detection.
#include <string>

#include "inputs/input_handlers.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/timing/mode_table.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_row_test {

namespace {

class HdmiRowTest : public HdmiTest {
protected:
    // Builds a source row with the HDMI source type in the high byte of srcId and the port word as
    // its key, runs the row's initialisation and returns the console text.
    static std::string initial(uint16_t portWord)
    {
        InputSrcTableRow row = {};
        row.srcId = uint16_t(_SRC_HDMI << 8 | 3);
        row.srcKey = portWord;
        return Printed([&] { CHDMIInitial(&row); });
    }
};

TEST_F(HdmiRowTest, PortWordsSelectTheReceiverChannel)
{
    struct Case {
        uint16_t portWord;
        const char* started;
    };
    // The high byte of the port word counts from one and the channel from zero: 0x0208 starts
    // channel 1. A high byte of 4 is past the last channel and must start nothing.
    for (const Case& c : {Case{0x0108, "drvif_Hdmi_InitSrc 0\n"}, Case{0x0208, "drvif_Hdmi_InitSrc 1\n"},
                          Case{0x0308, "drvif_Hdmi_InitSrc 2\n"}}) {
        const std::string out = initial(c.portWord);
        EXPECT_TRUE(has(out, c.started)) << out;
        EXPECT_FALSE(has(out, "ERROR")) << out;
    }
    const std::string out = initial(0x0408);
    EXPECT_TRUE(has(out, "ERROR: unknow HDMI input source!!!!!")) << out;
    EXPECT_FALSE(has(out, "drvif_Hdmi_InitSrc")) << out;
}

TEST_F(HdmiRowTest, Hdmi1080p60IsDetected)
{
    // The channel is selected before the source appears, and a single detection call then has to
    // succeed.
    initial(0x0108);
    source(sim::hdmi_1080p60());
    ConsoleCapture console;
    const uint8_t result = CHDMIDetectMode(nullptr);
    console.End();
    EXPECT_EQ(result, _MODE_SUCCESS);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH), 1920u);
}

}  // namespace

}  // namespace hdmi_row_test
