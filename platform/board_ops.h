// Board operations: one process-wide table of board-specific operations,
// filled by the board set-up, with one wrapper per slot that calls the
// installed entry or answers a fixed fallback while the slot is empty. Also
// the board's data tables (input sources, per-source defaults).
#pragma once

#include <cstdint>

#include "platform/hdmi_port.h"
#include "platform/hresult.h"
#include "scaler/display/scaler_source_table.h"

// Source option of the middleware (an unsigned number).
typedef uint32_t SourceOption;

constexpr int BOARD_OPS_SLOT_COUNT = 49;
constexpr int BOARD_NAME_SIZE = 32;

// Slots whose entries the board-side remote-call handlers call directly.
constexpr int BOARD_SLOT_HDMI_MUTE = 37;
constexpr int BOARD_SLOT_HDMI_SETTING = 38;
constexpr int BOARD_SLOT_USB_AUDIO_IN = 39;

// A slot holds a function address of the slot's own form, or null.
typedef void (*BOARD_OP)();

struct BOARD_OPS_TABLE {
    char name[BOARD_NAME_SIZE];  // empty while no board is set up
    BOARD_OP slot[BOARD_OPS_SLOT_COUNT];
};

// Form of the remote-call entries (slots 37 to 39): request arguments,
// request header, result buffer; the entry writes the reply status.
typedef HRESULT (*BOARD_RPC_ENTRY)(void* args, void* header, HRESULT* result);

// Record of slots 28 and 29.
struct BOARD_RECORD {
    int32_t value0;
    int32_t value1;
    char text[32];  // NUL-padded
};
static_assert(sizeof(BOARD_RECORD) == 40, "record of 40 bytes");

// ---- table management ------------------------------------------------------------
BOARD_OPS_TABLE* board_getTable();  // null while the name is empty
void board_clear();
void board_init();
void board_setup(BOARD_OPS_TABLE* table);

// The raw entry of a slot (null when empty or out of range).
BOARD_OP board_getSlot(int slot);
// The entry of slot 37, 38 or 39 in its own form (null when empty).
BOARD_RPC_ENTRY board_getRpcEntry(int slot);

// ---- wrappers (byte arguments are passed on reduced to 8 bits) ---------------------
int board_slot0(int arg);
int board_slot1();
void board_slot2(int arg);
void board_slot3(int arg);
int board_isSourcePresent(SourceOption option);
ENUM_TVD_INPUT_FORMAT board_getINFMT(SourceOption option);
int board_slot6(int arg);
int board_getSourceRecord(SourceOption option, uint32_t* words5);
int getTVE();
void board_getVideoStandard(int tv_system, int* standard, int* flag);
int board_getVoutFlags();
int board_slot11(int a, int b);
void board_slot12(int arg);
void board_slot13(int arg);
void board_slot14(int arg);
int board_slot15();
void board_slot16(int arg);
void board_slot17(int arg);
void board_slot18(int arg);
void board_slot19(int arg);
void board_slot20(int arg);
void board_slot21(int arg);
void board_slot22(int arg);
int board_slot23(int arg);
int board_getVersionNumber();
int board_getVersionText(char* text);
int board_slot26(int arg);
int board_slot27(int arg);
BOARD_RECORD board_getRecord28();
BOARD_RECORD board_getRecord29();
int board_slot30();
void board_setHDMIRx_HotPlug(int channel, int level);
int board_getHDMIRxPortConfig(int channel, HDMI_RX_PORT_CONFIG* config);
int board_slot33();
int board_setupGpioInterrupt(int fd);
int board_slot35(int arg);
int board_slot36();
int board_slot40();
int board_slot41();
void board_slot42(int arg);
void board_slot43(int arg);
void board_slot44(int arg);
void board_slot45(int arg);
void board_slot46(int arg);
void board_slot47(int arg);
void board_slot48(int arg);

// ---- board data ------------------------------------------------------------------
constexpr int BOARD_SOURCE_DEFAULT_BYTES = 12;

const InputSrcTableRow* board_getInputSrcTable();
int board_getSourceCodeCount();
// One record per input-source row, then an all-zero record.
const uint8_t (*board_getSourceDefaults())[BOARD_SOURCE_DEFAULT_BYTES];
void board_registerSourceTables();

// The board's own entries.
class myboard {
public:
    static ENUM_TVD_INPUT_FORMAT getINFMT(SourceOption option);
    static int isSourcePresent(SourceOption option);
    static int getSourceRecord(SourceOption option, uint32_t* words5);
    static void getVideoStandard(int tv_system, int* standard, int* flag);
    static int getVersionNumber();
    static int getVersionText(char* text);
};
