// The DMT timings as Debian's edid-decode publishes them, as a VGA mode
// table and as inputs of the analogue front end: each is detected with its
// published frequencies, its polarities and the first row within tolerance.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/scaler_timing/edid_listing.h"
#include "tests/scaler_timing/timing_fixture.h"

namespace edid_timings_test {

namespace {

// Turns the text listing of edid-decode into input timings and feeds them, one after another, to
// the mode detection. The same list serves twice: first as the rows of the mode table, then as
// signals on the simulated front end, so the expected frequencies and sizes come from one source.
// The table must be in place before the first detection.
struct Dmt {
    std::string name;
    sim::InputTiming t;
    double hKHz = 0, vHz = 0;
};

// Character after the key and one space; a missing key gives '?', which the caller's comparison
// with 'P' turns into negative polarity.
char pol(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + " ");
    return at == std::string::npos ? '?' : line[at + key.size() + 1];
}

// The progressive DMTs up to 165 MHz.
std::vector<Dmt> dmts()
{
    std::vector<Dmt> out;
    std::istringstream in(run("edid-decode --list-dmts --long-timings 2>/dev/null"));
    std::string head, h, v;
    while (std::getline(in, head)) {
        // An entry is three lines: head, horizontal values, vertical values. The two reads come
        // after the prefix test, so a line of another kind uses up itself alone.
        if (head.rfind("DMT ", 0) != 0 || !std::getline(in, h) || !std::getline(in, v))
            continue;
        char name[64] = {};
        double hz = 0, khz = 0, mhz = 0;
        int w = 0, l = 0;
        char ratio[16] = {};
        // The skipped %*s is not counted, so a complete head gives 5.
        if (sscanf(head.c_str(), "DMT %*s %63s %lf Hz %15s %lf kHz %lf MHz", name, &hz, ratio, &khz, &mhz) != 5 ||
            sscanf(name, "%dx%d", &w, &l) != 2 || std::string(name).back() == 'i' || mhz > 165.0)
            continue;
        Dmt d;
        d.name = head.substr(0, 8) + " " + name;
        d.hKHz = khz;
        d.vHz = hz;
        const int hb = after(h, "Hborder"), vb = after(v, "Vborder");
        sim::InputTiming& t = d.t;
        t.h_active = uint16_t(w);
        t.v_active = uint16_t(l);
        t.h_sync = uint16_t(after(h, "Hsync"));
        t.v_sync = uint16_t(after(v, "Vsync"));
        // Borders lie on both sides of the picture, hence twice in the total and once in the
        // start. With 640 active, border 8, front 8, sync 96 and back 40 the total is 800 and the
        // start, counted from the beginning of the sync, 144.
        t.h_total = uint16_t(w + 2 * hb + after(h, "Hfront") + t.h_sync + after(h, "Hback"));
        t.v_total = uint16_t(l + 2 * vb + after(v, "Vfront") + t.v_sync + after(v, "Vback"));
        t.h_start = uint16_t(t.h_sync + after(h, "Hback") + hb);
        t.v_start = uint16_t(t.v_sync + after(v, "Vback") + vb);
        t.h_positive = pol(h, "Hpol") == 'P';
        t.v_positive = pol(v, "Vpol") == 'P';
        t.pixel_clock_hz = uint32_t(std::lround(mhz * 1e6));
        out.push_back(d);
    }
    return out;
}

class EdidTimingsTest : public TimingTest {};

TEST_F(EdidTimingsTest, DmtTimingsAreDetectedFromTheirPublishedTable)
{
    const std::vector<Dmt> list = dmts();
    if (list.empty())
        GTEST_SKIP() << "edid-decode is not installed (the README's test command installs it)";
    ASSERT_GE(list.size(), 40u);
    constexpr uint8_t kHTol = 5, kVTol = 10;
    std::vector<ModeTableEntry> table;
    for (size_t i = 0; i < list.size(); ++i) {
        const sim::InputTiming& t = list[i].t;
        // Rows hold tenths: 31.469 kHz becomes 315 and 59.94 Hz 599, so the tolerances of 5 and 10
        // are 0.5 kHz and 1 Hz.
        table.push_back(mode_row(uint16_t(i), uint16_t(std::lround(list[i].hKHz * 10)),
                                 uint16_t(std::lround(list[i].vHz * 10)), kHTol, kVTol, t.h_total, t.v_total,
                                 int16_t(t.h_active), int16_t(t.v_active), t.h_start, t.v_start));
    }
    use_source(_SRC_VGA);
    use_tables(table);
    for (const Dmt& d : list) {
        fe().set_input(d.t);
        ASSERT_EQ(captured_u8([] { return SyncProc_DetectMode(nullptr); }), _MODE_SUCCESS) << d.name;
        const double hFreq = mode(SLR_MODE_IHFREQ), vFreq = mode(SLR_MODE_IVFREQ);
        EXPECT_NEAR(hFreq, d.hKHz * 10, 2.0) << d.name;
        EXPECT_NEAR(vFreq, d.vHz * 10, 2.0) << d.name;
        const uint8_t polarity = d.t.h_positive ? (d.t.v_positive ? 8 : 2) : (d.t.v_positive ? 4 : 1);
        EXPECT_EQ(cur(SLR_INPUT_POLARITY), polarity) << d.name;
        // Close timings can fall within one row's tolerance, so the expected row is searched with
        // the measured values and may come before the timing's own.
        size_t first = 0;
        while (first < table.size() && (std::abs(hFreq - table[first].hFreq) > kHTol ||
                                        std::abs(vFreq - table[first].vFreq) > kVTol))
            ++first;
        EXPECT_EQ(cur(SLR_INPUT_MODE_TABLE_INDEX), first) << d.name;
        EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_WID), table[first].hActive) << d.name;
        EXPECT_EQ(cur(SLR_INPUT_H_LEN), table[first].hTotal) << d.name;
    }
}

}  // namespace

}  // namespace edid_timings_test
