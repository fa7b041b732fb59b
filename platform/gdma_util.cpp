/*
 * Turns each public call into one request on a single shared descriptor of the graphics-DMA
 * device. Calls with plain arguments build their value or record on the stack and mostly go
 * through request(), while calls that receive a record go through pass(); both let ready() open a
 * closed device first. ConfigOSD1_ON_TOP does not open it and asserts instead. SetOSD4K2KMode also
 * forwards its record to the video agent by RPC, and the agent's reply decides its result.
 */
#include "platform/gdma_util.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "platform/board.h"
#include "platform/board_assert.h"
#include "platform/upper_ops.h"

int CGdmaUtil::m_fd = 0;
CGdmaUtil* CGdmaUtil::s_instance = nullptr;

namespace {

constexpr const char* kSource = "GdmaUtil.cpp:";

}  // namespace

CGdmaUtil::CGdmaUtil() { mOpenDev(); }

CGdmaUtil::~CGdmaUtil() { mCloseDev(); }

CGdmaUtil* CGdmaUtil::GetInstance()
{
    if (s_instance == nullptr)
        s_instance = new CGdmaUtil();
    return s_instance;
}

void CGdmaUtil::DestroyInstance()
{
    // The destructor closes the device. Deleting null does nothing, so a second call has no
    // effect, and the next GetInstance builds a new object and opens the device again.
    delete s_instance;
    s_instance = nullptr;
}

bool CGdmaUtil::mOpenDev()
{
    // Any non-zero value refuses, including the -1 of an earlier failed open. mCloseDev has to put
    // m_fd back to 0 before another attempt can be made.
    if (m_fd != 0) {
        printf("%s%d %s: open gdma interface twice...\n\n", kSource, __LINE__, "mOpenDev");
        return false;
    }
    m_fd = board_open(GDMA_UTIL_DEVICE, O_RDONLY);
    if (m_fd < 0) {
        printf("%s%d %s: can't open device file...\n\n", kSource, __LINE__, "mOpenDev");
        return false;
    }
    return true;
}

int CGdmaUtil::mCloseDev()
{
    // 0 means closed: descriptor 0 is standard input, and closing it would
    // hand 0 to the next open, which every user here takes as "not open".
    int r = -1;
    if (m_fd != 0)
        r = board_close(m_fd);
    m_fd = 0;
    printf("%s%d %s: close dev\n", kSource, __LINE__, "mCloseDev");
    return r;
}

// Opens the device when it is closed. A failed open is not retried: m_fd
// then holds -1 and the requests fail.
bool CGdmaUtil::ready()
{
    if (m_fd == 0)
        return mOpenDev();
    return true;
}

int CGdmaUtil::request(unsigned long code, void* record)
{
    if (!ready())
        return -1;
    return board_ioctl(m_fd, code, reinterpret_cast<unsigned long>(record));
}

int CGdmaUtil::pass(unsigned long code, void* record)
{
    // The device is opened before the pointer is tested, so a null record still opens a closed
    // device.
    if (!ready() || record == nullptr)
        return -1;
    return board_ioctl(m_fd, code, reinterpret_cast<unsigned long>(record));
}

int CGdmaUtil::ConfigureDisplayWindow(int32_t plane, VIDEO_RPC_RECT first, VIDEO_RPC_RECT second)
{
    GDMA_DISPLAY_WINDOW r{plane, first, second, 1};
    return request(GDMA_CONFIGURE_DISPLAY_WINDOW, &r);
}

int CGdmaUtil::CreateGraphicWindow(void* record) { return pass(GDMA_CREATE_GRAPHIC_WINDOW, record); }
int CGdmaUtil::DisplayGraphic(void* record) { return pass(GDMA_DISPLAY_GRAPHIC, record); }
int CGdmaUtil::ModifyGraphicWindow(void* record) { return pass(GDMA_MODIFY_GRAPHIC_WINDOW, record); }
int CGdmaUtil::DrawGraphicWindow(void* record) { return pass(GDMA_DRAW_GRAPHIC_WINDOW, record); }
int CGdmaUtil::DeleteGraphicWindow(void* record) { return pass(GDMA_DELETE_GRAPHIC_WINDOW, record); }
int CGdmaUtil::PassRequest6(void* record) { return pass(GDMA_REQUEST_6, record); }
int CGdmaUtil::PassRequest7(void* record) { return pass(GDMA_REQUEST_7, record); }

int CGdmaUtil::ConfigOSD1_ON_TOP(bool on)
{
    BOARD_ASSERT(m_fd !=0, "GdmaUtil");
    uint8_t value = on ? 1 : 0;
    return board_ioctl(m_fd, GDMA_OSD1_ON_TOP, reinterpret_cast<unsigned long>(&value));
}

int CGdmaUtil::ConfigTopViewPlane(bool on)
{
    uint8_t value = on ? 1 : 0;
    return request(GDMA_TOP_VIEW_PLANE, &value);
}

int CGdmaUtil::ConfigOSDMode(int selector, bool enable)
{
    uint32_t mode = selector == 0 ? (enable ? 2 : 1) : (enable ? 4 : 3);
    return request(GDMA_OSD_MODE, &mode);
}

int CGdmaUtil::ConfigRequest14(int32_t value, uint8_t first, uint8_t second)
{
    GDMA_REQUEST14_RECORD r{value, first, second};
    return request(GDMA_REQUEST_14, &r);
}

int CGdmaUtil::ConfigRequest16(uint8_t value) { return request(GDMA_REQUEST_16, &value); }

int CGdmaUtil::SetOSD4K2KMode(VIDEO_RPC_VOUT_OSD_4K2K_MODE* record)
{
    if (record == nullptr || !ready())
        return -1;
    // The caller's record itself is changed, before both uses, so the driver and the agent get the
    // same source rectangle.
    record->source = VIDEO_RPC_RECT{0, 0, 1280, 720};
    // The driver's result is not looked at; only the agent's reply reaches the caller.
    board_ioctl(m_fd, GDMA_OSD_4K2K_MODE, reinterpret_cast<unsigned long>(record));
    CLNT clnt;
    g_platformRpcOps->prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
    HRESULT* reply = g_platformRpcOps->videoSetOsd4K2KMode(record, &clnt);
    // The failure marker is a separate value from null. Both must be ruled out before the reply is
    // read.
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("VIDEO_RPC_VOUT_ToAgent_Set_OSD_4K2K_Mode_0 fail\n");
        return -1;
    }
    if (reply == nullptr)
        return -1;
    // The word is copied before the reply is freed. Status words such as E_FAIL (0x20010001) stay
    // positive as int, so callers must compare the word and not just test for a negative result.
    int word = int(*reply);
    free(reply);
    return word;
}
