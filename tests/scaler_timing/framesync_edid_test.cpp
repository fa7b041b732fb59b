// The display clock the fast set-up programs for each progressive 50 and
// 60 Hz CEA timing Debian's edid-decode publishes: the 1080-line panel runs
// one display frame per input frame, so DCLK = P x pixel clock / (H total x
// (V active - 1) + H active) with P the panel's active pixel count.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/scaler_timing/edid_listing.h"
#include "tests/scaler_timing/framesync_fixture.h"

namespace framesync_edid_test {

namespace {

// Reads the progressive timings near 50 and 60 Hz from the command's listing, shows them one by
// one to the simulated front end and compares the display clock of the scaler model with a value
// computed here from the same timing. The fast set-up must run after show, because it works on the
// input and the record that show stores.
struct Vic {
    std::string name;
    sim::InputTiming t;
    double hz = 0;
};

std::vector<Vic> progressive_50_60()
{
    std::vector<Vic> out;
    std::istringstream in(run("edid-decode --list-vics --long-timings 2>/dev/null"));
    std::string head, h, v;
    while (std::getline(in, head)) {
        if (head.rfind("VIC ", 0) != 0 || !std::getline(in, h) || !std::getline(in, v))
            continue;
        int number = 0, w = 0, l = 0;
        char name[32] = {};
        double hz = 0, mhz = 0;
        if (sscanf(head.c_str(), "VIC %d: %31s %lf Hz %*s %*f kHz %lf MHz", &number, name, &hz, &mhz) != 4 ||
            sscanf(name, "%dx%d", &w, &l) != 2 || std::string(name).back() == 'i')
            continue;
        // Half a hertz keeps 59.94 Hz with the 60 Hz group and drops rates such as 24, 30 and 100
        // Hz.
        if (std::fabs(hz - 50) > 0.5 && std::fabs(hz - 60) > 0.5)
            continue;
        Vic vic;
        vic.name = head.substr(0, 8) + " " + name;
        vic.hz = hz;
        sim::InputTiming& t = vic.t;
        t.h_active = uint16_t(w);
        t.v_active = uint16_t(l);
        t.h_sync = uint16_t(after(h, "Hsync"));
        t.v_sync = uint16_t(after(v, "Vsync"));
        t.h_total = uint16_t(w + after(h, "Hfront") + t.h_sync + after(h, "Hback"));
        t.v_total = uint16_t(l + after(v, "Vfront") + t.v_sync + after(v, "Vback"));
        t.h_start = uint16_t(t.h_sync + after(h, "Hback"));
        t.v_start = uint16_t(t.v_sync + after(v, "Vback"));
        t.pixel_clock_hz = uint32_t(std::lround(mhz * 1e6));
        out.push_back(vic);
    }
    return out;
}

TEST_F(FrameSyncTest, FastDoMatchesEveryPublishedProgressive50And60HzTiming)
{
    const std::vector<Vic> vics = progressive_50_60();
    // Too short a list fails the test, as a loop over no timings would otherwise pass.
    ASSERT_GE(vics.size(), 10u) << "edid-decode --list-vics gave too few timings";
    const double p = 2200.0 * 1079 + 1920;
    for (const Vic& vic : vics) {
        SCOPED_TRACE(vic.name);
        show(vic.t, uint16_t(std::lround(vic.hz * 10)));
        uint16_t offset = 0;
        captured([&] { offset = FrameSyncFastDo(); });
        ASSERT_NE(offset, FRAMESYNC_FAST_FAIL);
        const sim::InputTiming& t = vic.t;
        // 720p60 has 1650 x 719 + 1280 = 1187630 clocks, so its 74.25 MHz asks for about 148.53
        // MHz; 1080p60 has the panel's own count and asks for its own 148.5 MHz.
        const double want = p * t.pixel_clock_hz / (double(t.h_total) * (t.v_active - 1) + t.h_active);
        // The margin is one part in 32768, about 4.5 kHz at 148.5 MHz.
        EXPECT_LE(std::fabs(model().dclk_hz() - want), want / 32768) << model().dclk_hz() << " vs " << want;
    }
}

}  // namespace

}  // namespace framesync_edid_test
