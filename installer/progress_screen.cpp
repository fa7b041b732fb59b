/*
 * Puts a simple picture on the panel while an install runs. start_ui registers the callback
 * programs, has the video agent created and loads the font, then calls SetVO and EnableUI in that
 * order, because SetVO stores the g_screen_height from which EnableUI sizes the surface. The
 * drawing helpers all paint into the g_surface that EnableUI leaves behind. start_progress_thread
 * then runs the animation on its own thread, which polls g_install_state about once a second and
 * draws the result when it turns nonzero. join_progress_thread waits for that end, but only for a
 * bounded time.
 */
#include "installer/progress_screen.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>

#include "graphics/dg/dg.h"
#include "graphics/text/render.h"
#include "graphics/video_output/vout_util.h"
#include "installer/installer_globals.h"
#include "installer/installer_main.h"
#include "installer/installer_rpc.h"
#include "installer/system_params.h"
#include "platform/board.h"
#include "platform/board_ops.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_driver.h"
#include "platform/pcb_mgr.h"
#include "platform/pli.h"
#include "platform/pli_rpc_server.h"
#include "rpc/rpc_proxy.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_rpc.h"

surface_info_t* g_surface = nullptr;
int32_t g_display_handle = 0;
int32_t g_screen_height = 0;
FontRenderer* g_font_renderer = nullptr;

// Each flag goes to 1 in its notification handler and is not cleared in this code. Atomics let the
// handler and the reader be on different threads.
std::atomic<uint8_t> g_audio_notified{0};
std::atomic<uint8_t> g_video_notified{0};

namespace {

constexpr const char* FONT_FILE = "uEGBK.mbf";
constexpr int BAR_HEIGHT = 40;
constexpr int BLOCK_STEP = 30;
constexpr int MESSAGE_LINE = 27;  // characters per line of the message variant
constexpr uint32_t MESSAGE_FIELD = 0xff00f000;
constexpr uint32_t MESSAGE_BOX = 0xfff0f000;
constexpr uint32_t MESSAGE_BLOCK = 0xff4040f0;
constexpr uint32_t MESSAGE_ERROR = 0xffff0000;
constexpr int16_t OSD_MATRIX[12] = {132, 258, 50, 948, 875, 225, 225, 836, 988, 128, 128, 16};

// Holds a joinable thread only while g_progress_started is true.
pthread_t g_progress;
bool g_progress_started = false;
pthread_mutex_t g_done_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_done_cond = PTHREAD_COND_INITIALIZER;
// The condition behind g_done_cond. Waiters test it under g_done_lock, so a broadcast sent before
// the wait began is not lost.
bool g_progress_done = false;
constexpr unsigned JOIN_SLICE_MS = 50;
// How long start_ui waits for the video agent's answer (board time): a DSP
// whose firmware did not start never answers, and the install goes on
// without the screen.
constexpr uint32_t VIDEO_AGENT_REPLY_TIMEOUT_MS = 3000;

void fill(int x, int y, int w, int h, uint32_t color)
{
    DG_DrawRectangle(g_surface, x, y, w, h, color, 0);
}

void draw_text(const char* text, int x, int y, int w, int h, uint32_t back = COLOR_BOX)
{
    if (g_font_renderer == nullptr)
        return;
    // Text beyond 127 bytes is cut here, which bounds what reaches the renderer.
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%s", text);
    g_font_renderer->DrawTextInRect(g_surface, x, y, w, h, int(COLOR_TEXT), int(back), buffer, 3, 0, -1, nullptr, 0,
                                    0, 0, 0, 0x4000, 16, 0, -1.0f, -1, -1, -1, -1, -1, -1);
}

void uart_put(const char* text)
{
    for (; *text != '\0'; ++text)
        IoReg_Write32(UART_TX_REGISTER, uint8_t(*text));
}

void set_pin_if_present(const char* name, int value)
{
    PCB_PIN_DESC pin;
    // pcbMgr returns 0 when it has filled in the pin. A name it does not resolve is skipped, so
    // the screen also works on boards without that pin.
    if (pcbMgr(name, &pin) == 0)
        pcbMgr_SetPin(pin, value);
}

void bars(uint32_t field)
{
    const int h = g_screen_height;
    fill(0, 0, SCREEN_WIDTH, BAR_HEIGHT, COLOR_BAR);
    // The field is what the two bars leave over: with a height of 480 it is 400 high and covers
    // rows 40 to 439.
    fill(0, BAR_HEIGHT, SCREEN_WIDTH, h - 2 * BAR_HEIGHT, field);
    fill(0, h - BAR_HEIGHT, SCREEN_WIDTH, BAR_HEIGHT, COLOR_BAR);
}

// Wraps progress_thread so that its end is announced through the flag and the condition.
// pthread_join has no time limit of its own, so join_progress_thread waits on these first.
void* progress_body(void*)
{
    progress_thread(nullptr);
    pthread_mutex_lock(&g_done_lock);
    g_progress_done = true;
    pthread_cond_broadcast(&g_done_cond);
    pthread_mutex_unlock(&g_done_lock);
    return nullptr;
}

// A message cut into lines of MESSAGE_LINE characters.
int message_lines(const char* text)
{
    size_t n = strlen(text);
    // Rounds up: 27 characters give 1 line, 28 give 2. An empty text still counts as one line, so
    // the box height computed from it never falls below 100.
    return n == 0 ? 1 : int((n + MESSAGE_LINE - 1) / MESSAGE_LINE);
}

void draw_message(const char* text, int lines)
{
    size_t n = strlen(text);
    for (int i = 0; i < lines; ++i) {
        // One byte more than a full line, all zero, so the copied piece is terminated whatever its
        // length.
        char line[MESSAGE_LINE + 1] = {};
        size_t start = size_t(i) * MESSAGE_LINE;
        // Keeps the copy inside the text when there are more lines than characters to fill them,
        // as with the single line of an empty text.
        if (start < n)
            memcpy(line, text + start, std::min<size_t>(MESSAGE_LINE, n - start));
        draw_text(line, 100, 100 + 60 * i, 400, 80, MESSAGE_BOX);
    }
}

}  // namespace

void* AUDIO_RPC_ToSystem_Proc51_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    // The reply goes into the storage passed in as result, and its address is returned, so the
    // handler allocates nothing.
    g_audio_notified.store(1);
    *result = S_OK;
    return result;
}

void* VIDEO_RPC_ToSystem_Proc11_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    g_video_notified.store(1);
    *result = S_OK;
    return result;
}

uint8_t get_audio_notified() { return g_audio_notified.load(); }
uint8_t get_video_notified() { return g_video_notified.load(); }

void get_panel_output_rect(VIDEO_RPC_RECT* rect)
{
    unsigned width = default_panel_parameter.iWIDTH;
    rect->x = 0;
    rect->y = 0;
    // Only widths from 1301 to 1399 count as a 1366x768 panel. Every other width, a smaller one
    // such as 1280 included, gets 1920x1080.
    if (width >= 1301 && width <= 1399) {
        rect->width = 1366;
        rect->height = 768;
    } else {
        rect->width = 1920;
        rect->height = 1080;
    }
}

int start_ui(const char* dir)
{
    int tv = get_tv_system();
    // Each register call takes the list built so far and returns the one to pass on. Dropping a
    // return value would lose programs from the list that initRPCProxy receives.
    RPC_PROGRAM_NODE* programs = pli_registerRemoteMalloc(nullptr);
    programs = VIDEO_RPC_ToSystem_0_register(programs);
    programs = AUDIO_RPC_ToSystem_0_register(programs);
    programs = registerReplyProgram(programs);
    printf("call initRPCProxy... ");
    initRPCProxy(programs);
    printf("done. ");
    printf("call getTVE... ");
    VIDEO_TVE_TYPE tve = getTVE();
    printf("done. ");
    printf("call prepareCLNT... ");
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    printf("done. ");
    printf("call VIDEO_RPC_ToAgent_VideoCreate_0... ");
    // The shorter reply limit applies to this one call. The previous limit comes back as the
    // return value and is restored straight afterwards, so later calls keep theirs.
    uint32_t bound = rpc_set_reply_timeout(VIDEO_AGENT_REPLY_TIMEOUT_MS);
    HRESULT* created = VIDEO_RPC_ToAgent_VideoCreate_0(&tve, &clnt);
    rpc_set_reply_timeout(bound);
    // RPC_CALL_FAILED is a marker and not a reply in memory, so it has to be ruled out before the
    // pointer is read or freed. A null reply counts as answered here, but still not as a created
    // agent.
    bool answered = static_cast<void*>(created) != RPC_CALL_FAILED;
    bool agent = created != nullptr && answered && *created == S_OK;
    if (created != nullptr && answered)
        free(created);
    printf("done. ");
    // The screen needs a created video agent.
    if (!agent) {
        printf(answered ? "\nvideo agent not created, no progress screen!\n"
                        : "\nvideo agent not created (no answer), no progress screen!\n");
        return INSTALL_FAIL;
    }

    printf("call pli_allocContinuousMemory... ");
    void* uncached[2] = {};
    uint32_t phys[2] = {};
    void* flag[2];
    // Two separate 4-byte flags. One that could not be allocated stays null and is skipped in both
    // loops below, since the screen does not depend on it.
    for (int i = 0; i < 2; ++i)
        flag[i] = pli_allocContinuousMemory("", 4, &uncached[i], &phys[i]);
    printf("done. ");
    printf("call pli_IPCWriteULONG... ");
    for (int i = 0; i < 2; ++i)
        if (flag[i] != nullptr)
            pli_IPCWriteULONG(flag[i], 1);
    printf("done. ");
    printf("call prepareCLNT... ");
    CLNT debug;
    for (int i = 0; i < 2; ++i) {
        if (flag[i] == nullptr)
            continue;
        prepareCLNT(&debug, i == 0 ? 4 : 0, 97, 0);
        // The call is given the address of the phys entry, not the process pointer, and its reply
        // is freed under the same two tests as the VideoCreate reply.
        int32_t* r = pli_setDebugFlagAddr(&phys[i], &debug);
        if (r != nullptr && static_cast<void*>(r) != RPC_CALL_FAILED)
            free(r);
    }
    printf("done. ");

    char font[256];
    snprintf(font, sizeof font, "%s/%s", dir, FONT_FILE);
    // A font that fails to load ends the set-up here, before the video output is touched.
    try {
        g_font_renderer = new FontRenderer(font);
    } catch (const std::exception& e) {
        printf("\ncan not load the font %s (%s)!\n", font, e.what());
        return INSTALL_FAIL;
    }
    g_font_renderer->SetFontHeight(0x20);
    g_font_renderer->SetFontRatio(11, 10);

    printf("call SetVO() start.\n");
    SetVO(tv);
    printf("call SetVO() end.\n");
    printf("call EnableUI()\n");
    EnableUI(tv);
    printf("call EnableUI() end.\n");
    return 0;
}

void SetVO(int tv)
{
    CLNT clnt;
    prepareCLNT(&clnt, 3, 100, 0);
    VoutUtil vout;
    VIDEO_RPC_VOUT_VIDEO_STANDARD standard = {};
    standard.standard = tv == 1 ? VO_STANDARD_NTSC_480 : VO_STANDARD_PAL_576;
    g_screen_height = tv == 1 ? 480 : 576;
    standard.first = 1;
    standard.second = 1;
    standard.third = 0;
    standard.mode = 1;
    VIDEO_RPC_RECT source = {0, 0, uint16_t(SCREEN_WIDTH), uint16_t(g_screen_height)};

    printf("[RPCTest] VIDEO_RPC_VOUT_ToAgent_SetVideoStandard\n");
    HRESULT* r = VIDEO_RPC_VOUT_ToAgent_SetVideoStandard(&standard, &clnt);
    // A failed call is only logged, with -1 standing for "no reply", and the set-up goes on with
    // the scaler and the planes.
    bool got = r != nullptr && static_cast<void*>(r) != RPC_CALL_FAILED;
    if (got && *r == S_OK)
        printf("[RPCTest] VIDEO_RPC_VOUT_ToAgent_SetVideoStandard = S_OK\n");
    else
        printf("[RPCTest] VIDEO_RPC_VOUT_ToAgent_SetVideoStandard != S_OK %d !!!!\n", got ? int(*r) : -1);
    if (got)
        free(r);

    Scaler_SetPipInfo(1, 4, 0);
    InitRPCShareMem();
    vout.ConfigOSDColorMatrix(0, OSD_MATRIX);
    // The plane window covers the drawn screen.
    vout.SetPlaneWindow(0, 3, source, 1);
    // A frame-sync register of zero selects the boot-up branch, the only one that also sets bit 1
    // of DISPLAY_BOOT_CONTROL.
    if (reg_get(dtg_reg::kDtgFrameSync) == 0) {
        Scaler_ForceBg(0, 6, 0);
        Scaler_SetBootupFlag(1);
        IoReg_SetBits(DISPLAY_BOOT_CONTROL, 1u << 1);
    } else {
        Scaler_ForceBg(0, 6, 1);
        Scaler_SetBootupFlag(0);
    }
    VIDEO_RPC_RECT panel;
    get_panel_output_rect(&panel);
    // Maps the drawn picture onto the panel rectangle, for example 720x480 onto 1366x768 for NTSC
    // on a panel 1366 wide.
    vout.ConfigureDisplayWindow(0, source, panel, 0);
}

void EnableUI(int)
{
    SURFACEDESC desc;
    // Clears the fields that are not assigned below, so that no stack contents reach
    // DG_CreateSurface.
    memset(&desc, 0, sizeof desc);
    desc.size = 160;
    desc.height = g_screen_height;
    desc.width = SURFACE_WIDTH;
    desc.colorKey = COLOR_KEY;
    desc.pixelFormat = ARGB8888;
    desc.memoryType = 1;
    DG_InitGraphicMemory();
    printf("DG_CreateSurface()\n");
    g_surface = DG_CreateSurface(&desc);
    printf("DG_GetDisplayHandle()\n");
    g_display_handle = DG_GetDisplayHandle();
    const int h = g_screen_height;
    printf("DG_DrawRectangle()\n");
    fill(0, 0, SCREEN_WIDTH, BAR_HEIGHT, COLOR_BAR);
    printf("DG_DrawRectangle()\n");
    fill(0, BAR_HEIGHT, SCREEN_WIDTH, h - 2 * BAR_HEIGHT, COLOR_FIELD_START);
    printf("DG_DrawRectangle()\n");
    fill(0, h - BAR_HEIGHT, SCREEN_WIDTH, BAR_HEIGHT, COLOR_BAR);
    printf("DG_DisplayArea() start.\n");
    // Shown only after the bars and the field are painted, so the first visible picture is
    // complete. Of the 1024 columns of the surface, 720 are displayed.
    DG_DisplayArea(g_display_handle, 0, 0, SCREEN_WIDTH, h, g_surface, 0, 0, 1, 255, 0, int32_t(COLOR_KEY));
    printf("DG_DisplayArea() end.\n");
}

void* progress_thread(void*)
{
    const int h = g_screen_height;
    int x = BLOCK_STEP;
    bars(COLOR_FIELD);
    fill(80, 80, 560, 100, COLOR_BOX);
    draw_text("Start Installation...", 100, 100, 500, 80);

    // Panel power-up.
    set_pin_if_present("PIN_LVDS_ON_OFF", 1);
    // The delays are scaled by 1000 for board_usleep, so a value of 20 waits 20000 microseconds.
    // The PIN_BL_ON_OFF pin is raised only after both delays have passed.
    board_usleep(default_panel_parameter.iPOWER_DELAY1 * 1000u);
    board_usleep(default_panel_parameter.iPOWER_DELAY2 * 1000u);
    set_pin_if_present("PIN_BL_ON_OFF", 1);

    // The acquire load pairs with a release store of the state: what the installing thread wrote
    // before such a store, such as g_error_text, can then be read after the loop.
    while (g_install_state.load(std::memory_order_acquire) == 0) {
        uart_put(".");
        fill(x, 300, 20, 80, COLOR_BLOCK);
        // x runs 30, 60 and so on to 690, then (690 + 30) % 720 gives 0. That is 23 blocks, so
        // about every 23 seconds the field is cleared and the power warning drawn. BLOCK_STEP must
        // divide SCREEN_WIDTH, or x would miss 0 at the end of a pass.
        x = (x + BLOCK_STEP) % SCREEN_WIDTH;
        if (x == 0) {
            x = BLOCK_STEP;
            fill(0, BAR_HEIGHT, SCREEN_WIDTH, h - 2 * BAR_HEIGHT, COLOR_FIELD);
            fill(80, 80, 560, 100, COLOR_BOX);
            draw_text("Please do not turn off the power!", 100, 100, 500, 80);
        }
        board_usleep(1000000);
    }
    uart_put("\r\n");
    fill(0, BAR_HEIGHT, SCREEN_WIDTH, h - 2 * BAR_HEIGHT, COLOR_FIELD);
    int32_t state = g_install_state.load(std::memory_order_acquire);
    // A nonzero state other than 1 or -1 leaves the cleared field without a box.
    if (state == 1) {
        fill(80, 80, 560, 100, COLOR_BOX);
        draw_text("Install Completed !", 100, 100, 500, 80);
    } else if (state == -1) {
        fill(80, 80, 560, 100, COLOR_BOX);
        draw_text("Install Error! Please Reboot!", 100, 100, 500, 80);
        fill(10, 200, 700, 100, COLOR_BOX);
        draw_text(g_error_text, 20, 200, 700, 80);
        uart_put("error");
    }
    return nullptr;
}

void* progress_thread_with_message(void* arg)
{
    const char* const* holder = static_cast<const char* const*>(arg);
    // Null is accepted at both levels, for arg itself and for the text pointer it points to, and
    // selects the default text.
    const char* text = holder != nullptr && *holder != nullptr ? *holder : "Plz don't turn off the power!";
    const int h = g_screen_height;
    const int lines = message_lines(text);
    // 60 rows for each further line, matching the line pitch in draw_message: 3 lines give a box
    // 220 high.
    const int box_height = (lines - 1) * 60 + 100;
    int x = BLOCK_STEP;
    bars(MESSAGE_FIELD);
    fill(80, 80, 500, box_height, MESSAGE_BOX);
    char first[128];
    snprintf(first, sizeof first, "Start Installation...(rev:%s)", INSTALLER_REVISION);
    draw_text(first, 100, 100, 400, 80, MESSAGE_BOX);
    while (g_install_state.load(std::memory_order_acquire) == 0) {
        uart_put(".");
        fill(x, 300, 20, 80, MESSAGE_BLOCK);
        x = (x + BLOCK_STEP) % SCREEN_WIDTH;
        if (x == 0) {
            x = BLOCK_STEP;
            bars(MESSAGE_FIELD);
            fill(80, 80, 500, box_height, MESSAGE_BOX);
            // The message first appears here, after one full pass of blocks. Until then the box
            // shows the start line with the revision.
            draw_message(text, lines);
        }
        board_usleep(1000000);
    }
    uart_put("\r\n");
    fill(0, BAR_HEIGHT, SCREEN_WIDTH, h - 2 * BAR_HEIGHT, MESSAGE_FIELD);
    int32_t state = g_install_state.load(std::memory_order_acquire);
    if (state == 1) {
        fill(80, 80, 500, box_height, MESSAGE_BOX);
        draw_text("Install Completed !", 100, 100, 400, 80, MESSAGE_BOX);
    } else if (state == -1) {
        fill(80, 80, 500, box_height, MESSAGE_BOX);
        draw_text("Install Error ! Please Reboot Again", 100, 100, 400, 80, MESSAGE_BOX);
        // The last argument is the background: the error text itself stays in COLOR_TEXT, on a
        // MESSAGE_ERROR ground.
        draw_text(g_error_text, 20, 200, 700, 80, MESSAGE_ERROR);
        uart_put("error");
    }
    return nullptr;
}

bool start_progress_thread()
{
    // Reset before pthread_create, because the new thread may finish and set the flag before the
    // call returns.
    g_progress_done = false;
    g_progress_started = pthread_create(&g_progress, nullptr, progress_body, nullptr) == 0;
    return g_progress_started;
}

bool join_progress_thread(unsigned timeout_ms)
{
    if (!g_progress_started)
        return true;
    // Short timed waits, so that the bound also holds on a board clock
    // that jumps ahead.
    pthread_mutex_lock(&g_done_lock);
    // The bound counts slices instead of reading the clock: 120 ms allows three waits, at 0, 50
    // and 100. A wait that wakes early still counts as a whole slice.
    for (unsigned waited = 0; !g_progress_done && waited < timeout_ms; waited += JOIN_SLICE_MS) {
        timespec deadline;
        board_clock_gettime(CLOCK_REALTIME, &deadline);
        // The deadline is absolute and tv_nsec must stay below one second: 980 ms plus 50 ms
        // becomes one second more and 30 ms.
        deadline.tv_nsec += long(JOIN_SLICE_MS) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        board_cond_timedwait(&g_done_cond, &g_done_lock, &deadline);
    }
    bool done = g_progress_done;
    pthread_mutex_unlock(&g_done_lock);
    if (!done) {
        printf("progress thread did not end within %u ms\n", timeout_ms);
        // The thread is still running and g_progress_started stays true, so a later call can wait
        // for it again. Until it is joined it may go on drawing into g_surface.
        return false;
    }
    // Returns almost at once, because the thread has only its unlock and return left after setting
    // the flag.
    pthread_join(g_progress, nullptr);
    g_progress_started = false;
    return true;
}
