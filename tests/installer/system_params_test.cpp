// TV system from the board's system parameters.
#include <gtest/gtest.h>

#include "installer/system_params.h"
#include "tests/installer/installer_fixture.h"
#include "tests/common/console_capture.h"

namespace system_params_test {

namespace {

class SystemParamsTest : public InstallerTest {
protected:
    void write_params(const std::string& text) { write_file(host(SYSTEM_PARAMETERS_FILE), text); }
};

struct TvCase {
    std::string text;
    int tv;
};

TEST_F(SystemParamsTest, TvSystemValues)
{
    // The result is 0 for PAL and 1 for NTSC, which is also the answer when the key or a known
    // value is missing. In the boundary row the key starts at byte 251, so a first read of 256
    // bytes ends after "tv_sy"; the search has to join the pieces to find it.
    const TvCase cases[] = {
        {"tv_system=NTSC", 1},
        {"tv_system=PAL", 0},
        {"tv_system=PAL-N", 0},  // only three characters count
        {"tv_system=SECAM", 1},  // unknown: NTSC
        {"tv_system=NTS", 1},
        {"boot_flash=spi:tv_system=PAL nand_boot_size=0xc00000", 0},
        {"tv_system PAL", 1},  // no '=' after the key
        {"", 1},
        {std::string(300, ' ') + "tv_system=PAL\n", 0},         // after the first 256 bytes
        {std::string(250, 'x') + " tv_system=PAL\n", 0},        // across a 256-byte boundary
        {std::string(1000, '\n') + "factory_size=400000\n", 1},  // key absent
    };
    for (const TvCase& c : cases) {
        // Some texts are hundreds of padding characters long, so the trace shows just their start.
        SCOPED_TRACE(c.text.substr(0, 60));
        write_params(c.text);
        EXPECT_EQ(get_tv_system(), c.tv);
    }
}

TEST_F(SystemParamsTest, PrintsTheSystemFound)
{
    write_params("tv_system=PAL\n");
    // The whole output is compared, so the leading newline counts and any extra print fails the
    // test.
    EXPECT_EQ(capture_stdout([] { get_tv_system(); }), "\nGot encoding system: 0 (PAL)\n");
    write_params("tv_system=NTSC\n");
    EXPECT_EQ(capture_stdout([] { get_tv_system(); }), "\nGot encoding system: 1 (NTSC)\n");
}

TEST_F(SystemParamsTest, MissingFileFallsBackToNtsc)
{
    // The test writes no parameters, so the open fails. The reason goes to stderr, which is why
    // that descriptor is captured, and the caller still gets a usable value.
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(get_tv_system(), 1);
    EXPECT_EQ(errors.End(),
              "Can not open system parameters file! (No such file or directory)\n");
}

}  // namespace

}  // namespace system_params_test
