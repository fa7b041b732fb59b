/*
 * Checks the request codes, record bytes and return values that pass between CGdmaUtil and its
 * device node. Most tests swap that node for a recording driver, which copies each ioctl's record
 * into one shared list and answers 7. SetUp empties the list and installs the node before the test
 * body first asks for the singleton, and TearDown destroys the singleton so that the next test
 * opens its own node. The last test keeps the board's own plane driver and reads that driver's log
 * instead.
 */
#include "platform/gdma_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>

#include "sim/board/device.h"
#include "sim/video/gdma_device.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

namespace gdma_util_test {

namespace {

// A driver that records each request with the bytes of its record.
struct Request {
    unsigned long code;
    std::vector<uint8_t> bytes;
};
std::vector<Request> g_requests;

size_t record_bytes(unsigned long code)
{
    // The ioctl carries no length, so the size comes from the code. A size larger than the
    // caller's record would make the driver read past its end; codes not listed count as one
    // 4-byte word.
    switch (code) {
    case GDMA_CONFIGURE_DISPLAY_WINDOW: return sizeof(GDMA_DISPLAY_WINDOW);
    case GDMA_OSD1_ON_TOP:
    case GDMA_TOP_VIEW_PLANE:
    case GDMA_REQUEST_16: return 1;
    case GDMA_REQUEST_14: return sizeof(GDMA_REQUEST14_RECORD);
    case GDMA_OSD_4K2K_MODE: return sizeof(VIDEO_RPC_VOUT_OSD_4K2K_MODE);
    default: return 4;
    }
}

class RecordingGdma : public sim::Device {
public:
    int ioctl(unsigned long code, unsigned long arg) override
    {
        const auto* p = reinterpret_cast<const uint8_t*>(arg);
        // The bytes are copied during the call, because the caller's record may be gone by the
        // time a test looks at them.
        g_requests.push_back({code, std::vector<uint8_t>(p, p + record_bytes(code))});
        // Neither 0 nor -1, so a test can tell the driver's answer from a failure value of the
        // wrapper itself.
        return 7;
    }
};

class GdmaUtilTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        g_requests.clear();
        // Each open makes a new device object, but all of them write to g_requests, so the list
        // carries on over a close and reopen.
        board().devices().add_node(GDMA_UTIL_DEVICE,
                                   [](const sim::OpenRequest&) { return std::make_shared<RecordingGdma>(); });
    }
    void TearDown() override
    {
        CGdmaUtil::DestroyInstance();
        RpcTest::TearDown();
    }
    static uint32_t word_of(const Request& r)
    {
        // Reads the first four bytes in host order, so it only suits requests whose record_bytes
        // is at least 4.
        uint32_t v = 0;
        memcpy(&v, r.bytes.data(), sizeof v);
        return v;
    }
};

TEST_F(GdmaUtilTest, OsdModeValues)
{
    CGdmaUtil* gdma = CGdmaUtil::GetInstance();
    ASSERT_EQ(CGdmaUtil::GetInstance(), gdma);
    struct Case {
        int selector;
        bool enable;
        // In these cases the word sent is selector + 1, plus 1 when enabled: selector 2 with true
        // gives 2 + 1 + 1 = 4.
        uint32_t sent;
    } cases[] = {{0, false, 1}, {0, true, 2}, {2, false, 3}, {2, true, 4}};
    for (const Case& c : cases) {
        g_requests.clear();
        EXPECT_EQ(gdma->ConfigOSDMode(c.selector, c.enable), 7);
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].code, GDMA_OSD_MODE);
        EXPECT_EQ(word_of(g_requests[0]), c.sent) << c.selector << "/" << c.enable;
    }
}

TEST_F(GdmaUtilTest, RecordsOfTheSmallRequests)
{
    CGdmaUtil* gdma = CGdmaUtil::GetInstance();
    gdma->ConfigTopViewPlane(true);
    gdma->ConfigOSD1_ON_TOP(false);
    gdma->ConfigRequest16(0x5a);
    gdma->ConfigRequest14(-2, 3, 4);
    gdma->ConfigureDisplayWindow(2, {1, 2, 3, 4}, {5, 6, 7, 8});
    ASSERT_EQ(g_requests.size(), 5u);
    EXPECT_EQ(g_requests[0].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(g_requests[1].bytes, std::vector<uint8_t>{0});
    EXPECT_EQ(g_requests[2].bytes, std::vector<uint8_t>{0x5a});
    GDMA_REQUEST14_RECORD r14;
    memcpy(&r14, g_requests[3].bytes.data(), sizeof r14);
    EXPECT_EQ(r14.value, -2);
    EXPECT_EQ(r14.first, 3);
    EXPECT_EQ(r14.second, 4);
    GDMA_DISPLAY_WINDOW w;
    memcpy(&w, g_requests[4].bytes.data(), sizeof w);
    // The rectangles are given as x, y, width, height: {1, 2, 3, 4} has width 3 and {5, 6, 7, 8}
    // has height 8. The go field is 1 although the caller passes no such value.
    EXPECT_EQ(w.plane, 2);
    EXPECT_EQ(w.first.width, 3);
    EXPECT_EQ(w.second.height, 8);
    EXPECT_EQ(w.go, 1);
    // Pass-through requests refuse a null record without asking the driver.
    EXPECT_EQ(gdma->CreateGraphicWindow(nullptr), -1);
    EXPECT_EQ(gdma->PassRequest7(nullptr), -1);
    EXPECT_EQ(g_requests.size(), 5u);
}

TEST_F(GdmaUtilTest, Osd4K2KModeSetsTheSourceAndAsksTheAgent)
{
    // The expected result 0x1234 is the agent's answer, not the 7 of the driver, although both are
    // asked.
    video().set_answer(3370, [](const sim::RpcBytes&) { return RpcTest::word(0x1234); });
    VIDEO_RPC_VOUT_OSD_4K2K_MODE record;
    // The 0xab fill marks fields the call leaves alone: mode and kind still read 0xabababab
    // afterwards, while the source rectangle is overwritten.
    memset(&record, 0xab, sizeof record);
    EXPECT_EQ(CGdmaUtil::GetInstance()->SetOSD4K2KMode(&record), 0x1234);
    EXPECT_EQ(record.mode, int32_t(0xabababab));
    EXPECT_EQ(record.kind, int32_t(0xabababab));
    EXPECT_EQ(record.source.x, 0);
    EXPECT_EQ(record.source.y, 0);
    EXPECT_EQ(record.source.width, 1280);
    EXPECT_EQ(record.source.height, 720);
    EXPECT_EQ(record.target.width, 0xabab) << "bytes 16 to 23 unchanged";
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].code, GDMA_OSD_4K2K_MODE);
    EXPECT_EQ(CGdmaUtil::GetInstance()->SetOSD4K2KMode(nullptr), -1);
}

TEST_F(GdmaUtilTest, MissingDeviceFailsWithoutRetrying)
{
    board().devices().remove_node(GDMA_UTIL_DEVICE);
    ConsoleCapture console;
    CGdmaUtil* gdma = CGdmaUtil::GetInstance();
    EXPECT_EQ(gdma->ConfigTopViewPlane(true), -1);
    EXPECT_EQ(gdma->ConfigOSDMode(2, true), -1);
    std::string out = console.End();
    EXPECT_NE(out.find("mOpenDev: can't open device file...\n\n"), std::string::npos) << out;
    // The first and last match are at the same position only when the text was printed once, so
    // two failed requests made one open attempt.
    EXPECT_EQ(out.find("can't open"), out.rfind("can't open")) << "one open attempt";
    // A failed open leaves -1, which later requests do not retry; a close leaves 0, after which
    // ConfigTopViewPlane opens the device again.
    EXPECT_EQ(CGdmaUtil::m_fd, -1);
}

TEST_F(GdmaUtilTest, SecondOpenKeepsTheDevice)
{
    CGdmaUtil::GetInstance();
    int fd = CGdmaUtil::m_fd;
    EXPECT_NE(Printed([&] { EXPECT_FALSE(CGdmaUtil::mOpenDev()); }).find("mOpenDev: open gdma interface twice...\n\n"),
              std::string::npos);
    EXPECT_EQ(CGdmaUtil::m_fd, fd);
    CGdmaUtil::mCloseDev();
    EXPECT_EQ(CGdmaUtil::m_fd, 0);
    EXPECT_EQ(CGdmaUtil::GetInstance()->ConfigTopViewPlane(false), 7) << "reopened on the next request";
}

TEST_F(GdmaUtilTest, OnTopNeedsAnOpenDevice)
{
    CGdmaUtil* gdma = CGdmaUtil::GetInstance();
    CGdmaUtil::mCloseDev();
    // Unlike ConfigTopViewPlane, this request does not reopen a closed device but asserts. The
    // statement runs in a child process, so the test itself goes on.
    EXPECT_DEATH(gdma->ConfigOSD1_ON_TOP(true),
                 "GdmaUtil:[0-9]+: int CGdmaUtil::ConfigOSD1_ON_TOP\\(bool\\): Assertion `m_fd !=0' failed");
}

// Closing a closed device leaves standard input alone: the next open gets a
// descriptor of its own, not 0.
TEST_F(GdmaUtilTest, ClosingTwiceKeepsStandardInput)
{
    CGdmaUtil::GetInstance();
    CGdmaUtil::mCloseDev();
    Printed([&] { EXPECT_EQ(CGdmaUtil::mCloseDev(), -1); });
    // F_GETFD fails on a descriptor that is not open. The first close leaves m_fd at 0, which is
    // also the number of standard input.
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
}

}  // namespace

namespace {

using GdmaBoardTest = RpcTest;

// The board's own plane driver takes the settings requests.
TEST_F(GdmaBoardTest, SettingsReachTheBoardsPlaneDriver)
{
    sim::gdma().clear_log();
    EXPECT_EQ(CGdmaUtil::GetInstance()->ConfigOSDMode(2, true), 0);
    EXPECT_EQ(CGdmaUtil::GetInstance()->ConfigTopViewPlane(true), 0);
    auto modes = sim::gdma().log_of(sim::kGdmaOsdMode);
    ASSERT_EQ(modes.size(), 1u);
    // Selector 2 with true is sent as 4, seen here as the four bytes of a little-endian word.
    EXPECT_EQ(modes[0].bytes, (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(sim::gdma().log_of(sim::kGdmaTopView).size(), 1u);
    // This fixture is plain RpcTest, whose teardown is not the one above that destroys the
    // singleton, so the test does it.
    CGdmaUtil::DestroyInstance();
}

}  // namespace

}  // namespace gdma_util_test
