// Progress screen of the install on the panel: remote-call set-up, video
// output, the drawing surface and the screen thread.
#pragma once

#include <cstdint>

#include "rpc/agents/video_agent.h"

struct surface_info_t;
class FontRenderer;

extern surface_info_t* g_surface;       // drawing surface made by EnableUI
extern int32_t g_display_handle;        // OSD window showing it
extern int32_t g_screen_height;         // 480 NTSC, 576 PAL; set by SetVO
extern FontRenderer* g_font_renderer;   // on the package font

constexpr int SCREEN_WIDTH = 720;       // drawn width
constexpr int SURFACE_WIDTH = 1024;

constexpr uint32_t COLOR_BAR = 0xfff0f0f0;
constexpr uint32_t COLOR_FIELD_START = 0xff00f000;
constexpr uint32_t COLOR_FIELD = 0xff0066ff;
constexpr uint32_t COLOR_BOX = 0xff99ccff;
constexpr uint32_t COLOR_TEXT = 0xff000000;
constexpr uint32_t COLOR_BLOCK = 0xff00ff00;
constexpr uint32_t COLOR_KEY = 0xff00ff;

constexpr uint32_t DISPLAY_BOOT_CONTROL = 0xb8027220;

// Sets up the remote calls, the video output and the drawing surface with
// the font in `dir`. 0; -22 when the video agent or the font cannot be had
// (the install then runs without the screen).
int start_ui(const char* dir);

// Video output: standard, scaler, OSD matrix, plane and display window.
// tv 1 is NTSC, anything else PAL.
void SetVO(int tv);
// Creates the surface, draws the start screen and shows it.
void EnableUI(int tv);
// The panel rectangle the OSD is scaled to.
void get_panel_output_rect(VIDEO_RPC_RECT* rect);

// Screen thread: draws the progress until the install state turns nonzero,
// then the final screen.
void* progress_thread(void* unused);
// A variant of the screen with a message of several lines; `arg` points to
// the text pointer.
void* progress_thread_with_message(void* arg);

// Starts progress_thread. true when it runs.
bool start_progress_thread();
// Waits at most `timeout_ms` (board time) for the thread to end and joins
// it. true when it was joined or none ran.
bool join_progress_thread(unsigned timeout_ms);
