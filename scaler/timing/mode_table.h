// Mode tables of the application and the timing search: the result codes of
// every detection path, the table and user records (layouts shared with the
// application), their registry and the search that names a measured timing.
#pragma once

#include <cstddef>
#include <cstdint>

// Result of a timing-detection path.
enum MODE_RESULT : uint8_t {
    _MODE_NOTHANDLED = 250,  // neither VGA nor YPbPr (analogue mode handler)
    _MODE_DETECTING = 251,   // still running, call again (HDMI)
    _MODE_SUCCESS = 252,     // timing found and written to disp_info
    _MODE_NOCABLE = 253,
    _MODE_NOSUPPORT = 254,   // a signal, but no table row for it
    _MODE_NOSIGNAL = 255,    // no signal, or the measure failed
};

// One timing row of the VGA, YPbPr or HDMI mode table.
#pragma pack(push, 1)
struct ModeTableEntry {
    uint16_t modeId;
    uint8_t reserved[2];
    int16_t hActive;
    int16_t vActive;
    uint16_t hFreq;  // 100 Hz units
    uint16_t vFreq;  // 0.1 Hz units
    uint8_t hFreqTolerance;
    uint8_t vFreqTolerance;
    uint16_t hTotal;  // also the ADC clock in pixels
    uint16_t vTotal;
    uint16_t hStart;
    uint16_t vStart;
};
#pragma pack(pop)
static_assert(sizeof(ModeTableEntry) == 22, "22-byte mode table rows");
static_assert(offsetof(ModeTableEntry, hFreq) == 8, "H frequency at 8");
static_assert(offsetof(ModeTableEntry, hFreqTolerance) == 12, "tolerances at 12");
static_assert(offsetof(ModeTableEntry, hTotal) == 14, "H total at 14");
static_assert(offsetof(ModeTableEntry, vStart) == 20, "V start at 20");

// The application's per-mode user record (positions centred at 128).
struct ModeCurrInfo {
    uint16_t hStart;  // capture H start found by auto adjust
    uint8_t field2;
    uint8_t hPosition;
    uint8_t vPosition;
    uint8_t adcClock;  // added to the table's H total, 128 = none
    uint8_t adcPhase;
    uint8_t hSizePercent, vSizePercent;
    uint8_t hdmi;
    uint8_t adjusted;  // 1 after a successful auto adjust
    uint8_t field11;
};
static_assert(sizeof(ModeCurrInfo) == 12, "12-byte rows");
static_assert(offsetof(ModeCurrInfo, hPosition) == 3, "H position is byte 3");
static_assert(offsetof(ModeCurrInfo, adcPhase) == 6, "phase is byte 6");
static_assert(offsetof(ModeCurrInfo, adjusted) == 10, "adjusted flag is byte 10");

// Interlaced mode ids: VGA 76, 77, 82, 83; YPbPr 88, 89, 94, 95.
constexpr uint16_t MODE_VGA_INTERLACE_BASE = 76;
constexpr uint16_t MODE_YPBPR_INTERLACE_BASE = 88;
// The HDMI row that is never accepted, and the id of a timing no table holds.
constexpr uint16_t MODE_HDMI_NEVER = 98;
constexpr uint16_t MODE_NOT_IN_TABLE = 106;

enum MODE_TABLE_TYPE {
    MODE_TABLE_HDMI = 0, MODE_TABLE_VGA = 1, MODE_TABLE_YPBPR = 2,
    MODE_TABLE_VGA_CURR_INFO = 3, MODE_TABLE_SCREEN_CURR_INFO = 4, MODE_TABLE_TYPES = 5,
};

enum MODE_CALLBACK_TYPE {
    MODE_CB_SOG_NOTIFY = 0,   // (2, row) before each VGA compare on sync on green
    MODE_CB_VGA_CHECK = 1,    // (row, sync type, high-pulse period): non-zero = match
    MODE_CB_HDMI_CHECK = 2,   // (row): non-zero = match
    MODE_CB_VGA_SKIP = 3,     // (row): non-zero = skip
    MODE_CB_TABLE_SIZE = 4,   // (0) analogue table rows of the source, (1) HDMI rows
    MODE_CB_RESERVED5 = 5, MODE_CB_RESERVED6 = 6, MODE_CB_RESERVED7 = 7,
    MODE_CALLBACK_TYPES = 8,
};
// Every callback is called with three words; each uses the leading ones.
typedef int (*MODE_CALLBACK)(int a, int b, int c);

// Slots of the setters' ModeCurrInfo pointers.
enum SYNCPROC_TABLE_SLOT { SYNCPROC_VGA_CURR_INFO = 0, SYNCPROC_SCREEN_CURR_INFO = 1 };

// Registration: 1, 0 for a null pointer; unknown slots or types keep nothing.
int SyncProc_RegTable(uint8_t slot, void* table);
int drvif_mode_regcallback(uint8_t type, MODE_CALLBACK function);
int drvif_mode_regtable(uint8_t type, const void* table);

// Rows of a mode table (MODE_TABLE_HDMI, _VGA or _YPBPR) as callback 4
// gives them (argument 1 for HDMI, 0 for the analogue table of the current
// source); 0 without the callback or the table, or for a size outside 1-254.
uint8_t drvif_mode_table_rows(uint8_t type);
// The registered tables' rows, null for an unregistered table or a row
// outside its size.
const ModeTableEntry* drvif_mode_vga_row(uint8_t row);
const ModeTableEntry* drvif_mode_ypbpr_row(uint8_t row);
const ModeTableEntry* drvif_mode_hdmi_row(uint8_t row);
// The ModeCurrInfo record of the setters: the VGA array by mode-table row
// (bounded by the VGA table's size), the screen array by source-table index
// (bounded by the source count); null when unregistered or outside.
ModeCurrInfo* SyncProc_GetVgaModeCurrInfo(uint32_t row);
ModeCurrInfo* SyncProc_GetScreenModeCurrInfo(uint32_t index);

uint8_t drvif_mode_get_ypbpr_mode_id(uint8_t row);
uint8_t drvif_mode_get_hdmi_table_sel();
void drvif_mode_set_hdmi_table_sel(uint8_t sel);

// Frequency test of a row (and the callbacks of the source): non-zero = match.
int mode_comparemode(uint8_t row);
// VGA and YPbPr search: the first matching row, or 254.
uint8_t mode_searchmode();
// HDMI and DVI naming: SLR_INPUT_MODE_CURR gets the id (106 for none).
uint8_t mode_searchmode_hdmi();
// Analogue timing search after an off-line measure with this input select.
uint8_t drvif_mode_detectmode(uint8_t input);
// The found row into the current display's disp_info.
void drvif_mode_set_timing_info();
