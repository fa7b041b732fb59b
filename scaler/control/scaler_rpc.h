// Scaler-driver calls to the video firmware (video agent, program 100) and
// the share block that holds the non-immediate arguments, one slot per
// command. Every 16- and 32-bit value in a slot is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mutex>

// Scaler-driver command numbers 0-137; the number also indexes the slot table.
enum SCALERDRV_CMD : int {
    SCALERIOC_GET_COLOR_HISTOGRAM = 4,
    SCALERIOC_RESERVED_5 = 5,
    SCALERIOC_SET_3D_ENABLE = 6,
    SCALERIOC_YC_SEPARATION_SLOT = 7,
    SCALERIOC_SET_YC_SEPARATION_STATUS = 8,
    SCALERIOC_SET_DISP_INFO = 10,
    SCALERIOC_SET_SRC_TYPE = 11,
    SCALERIOC_SET_TV_SCAN_MODE = 12,
    SCALERIOC_RESERVED_13 = 13,
    SCALERIOC_SET_TABLE_45 = 16,
    SCALERIOC_GETVOINFO = 18,
    SCALERIOC_VO_INFO_UNCHANGED = 19,
    SCALERIOC_VO_INFO_RESEND = 20,
    SCALERIOC_SET_VO_RATIO = 21,
    SCALERIOC_RESERVED_22 = 22,
    SCALERIOC_RESERVED_23 = 23,
    SCALERIOC_SET_HIST_FLAG = 25,
    SCALERIOC_GET_HIST_FLAG = 26,
    SCALERIOC_SET_TABLE_RTNR_Y = 27,
    SCALERIOC_SET_TABLE_RTNR_C = 28,
    SCALERIOC_SET_RTNR_Y = 29,
    SCALERIOC_SET_RTNR_C = 30,
    SCALERIOC_RESERVED_32 = 32,
    SCALERIOC_RESERVED_33 = 33,
    SCALERIOC_SET_AUTOMA_FLAG = 34,
    SCALERIOC_GET_AUTOMA_FLAG = 35,
    SCALERIOC_PLAY_VBI_CC = 36,
    SCALERIOC_STOP_VBI_CC = 37,
    SCALERIOC_SET_VBI_CC_BUFFER = 38,
    SCALERIOC_SET_MPEG_NR = 40,
    SCALERIOC_SET_DCC_USAGE_METHOD = 41,
    SCALERIOC_GET_MPEG_NR_LEVEL = 42,
    SCALERIOC_SET_DCL = 43,
    SCALERIOC_GET_DCL = 44,
    SCALERIOC_SET_TABLE_DNR = 45,
    SCALERIOC_SET_DNR = 46,
    SCALERIOC_SET_TABLE_DCC_LEVEL = 47,
    SCALERIOC_SET_DCC_LEVEL = 48,
    SCALERIOC_SET_BRIGHTNESS = 49,
    SCALERIOC_SET_CONTRAST = 50,
    SCALERIOC_RESERVED_51 = 51,
    SCALERIOC_SET_TABLE_NR_SPATIAL = 52,
    SCALERIOC_GET_TABLE_NR_SPATIAL = 53,
    SCALERIOC_SET_PICTURE_MODE = 54,
    SCALERIOC_SET_DCL_W = 57,
    SCALERIOC_SET_DCL_B = 58,
    SCALERIOC_SET_CORING_LV = 59,
    SCALERIOC_DISPLAY_READY_IRC = 60,
    SCALERIOC_SET_AUTOMA_FLAG1 = 61,
    SCALERIOC_SET_AUTOMA_FLAG2 = 62,
    SCALERIOC_SET_AUTOMA_FLAG3 = 63,
    SCALERIOC_SET_AUTOMA_FLAG4 = 64,
    SCALERIOC_GET_AUTOMA_FLAG1 = 65,
    SCALERIOC_GET_AUTOMA_FLAG2 = 66,
    SCALERIOC_GET_AUTOMA_FLAG3 = 67,
    SCALERIOC_GET_AUTOMA_FLAG4 = 68,
    SCALERIOC_VO_NO_SIGNAL = 69,
    SCALERIOC_SET_SRC_AUTOMA_FLAG = 70,
    SCALERIOC_GET_SRC_AUTOMA_FLAG = 71,
    SCALERIOC_MAIN_TOTAL_PIXEL_INV = 72,
    SCALERIOC_SET_TABLE_NR_TEMPORAL = 73,
    SCALERIOC_SET_TABLE_NR_RTNR_Y = 74,
    SCALERIOC_SET_TABLE_NR_RTNR_C = 75,
    SCALERIOC_SET_TABLE_UNSHP_MASK = 76,
    SCALERIOC_SET_SCALEPK_ITEM2 = 77,
    SCALERIOC_SET_COLOR_ITEM_78 = 78,
    SCALERIOC_SENDVFLIP = 79,
    SCALERIOC_RESERVED_80 = 80,
    SCALERIOC_SET_MMAP_MODE = 81,
    SCALERIOC_RESERVED_85 = 85,
    SCALERIOC_SET_TABLE_SCALEPK = 86,
    SCALERIOC_SET_TV_AUTONR_SIGNAL_STATUS = 88,
    SCALERIOC_SET_TABLE_RTNR_YC = 89,
    SCALERIOC_VBI_SLICER_STATE = 90,
    SCALERIOC_SET_TABLE_DNR_LEVEL = 91,
    SCALERIOC_SENDZOOM = 92,
    SCALERIOC_SENDPOSFINETUNE = 93,
    SCALERIOC_RESERVED_94 = 94,
    SCALERIOC_RESERVED_95 = 95,
    SCALERIOC_RESERVED_96 = 96,
    SCALERIOC_SET_DISP3D_INFO = 97,
    SCALERIOC_PIN_BL_ADJ = 98,
    SCALERIOC_RESERVED_99 = 99,
    SCALERIOC_RESERVED_100 = 100,
    SCALERIOC_BL_INCREASE_MODE = 101,
    SCALERIOC_DCR_MAX_VALUE = 102,
    SCALERIOC_DCR_TABLE = 103,
    SCALERIOC_DCR_ON_OFF = 104,
    SCALERIOC_BL_LEVEL_FROM_USER = 105,
    SCALERIOC_BL_ACT_MAX = 106,
    SCALERIOC_BL_ACT_MIN = 107,
    SCALERIOC_RESERVED_109 = 109,
    SCALERIOC_SET_TABLE_MPEGNR_H = 110,
    SCALERIOC_SET_COLOR_ITEM_111 = 111,
    SCALERIOC_SET_TABLE_NTSC_3D = 112,
    SCALERIOC_SET_TABLE_PAL_3D = 113,
    SCALERIOC_RESERVED_114 = 114,
    SCALERIOC_GET_TABLEDCTI = 115,
    SCALERIOC_GET_INTRA_RANGE = 116,
    SCALERIOC_2DCVT3D_USER_ENABLE = 117,
    SCALERIOC_2DCVT3D_FORCE_HDEC = 118,
    SCALERIOC_3D_PR_ENTER_3DDMA = 119,
    SCALERIOC_RESERVED_120 = 120,
    SCALERIOC_RESERVED_121 = 121,
    SCALERIOC_RESERVED_122 = 122,
    SCALERIOC_SET_TABLE_ICM_GLOBAL_SAT = 123,
    SCALERIOC_GET_Scaler_FIR_H = 124,
    SCALERIOC_GET_Scaler_FIR_V = 125,
    SCALERIOC_SET_PANEL_INFO = 126,
    SCALERIOC_PEAKING_POS_RANGE_MAX = 127,
    SCALERIOC_PEAKING_NEG_RANGE_MAX = 128,
    SCALERIOC_PEAKING_CORING = 129,
    SCALERIOC_SET_TV_AUTONR_MODE = 131,
    SCALERIOC_GET_TV_AUTONR_MODE = 132,
    SCALERIOC_SET_DCC_MODE = 133,
    SCALERIOC_GET_DCC_MODE = 134,
    SCALERIOC_SET_DCC_SHIGH = 135,
    SCALERIOC_SET_DCC_SLOW = 136,
    SCALERIOC_SET_DCC_SINDEX = 137,
};
constexpr int SCALERDRV_CMD_COUNT = 138;

// The command channel's lock: held from filling a slot through the call to
// copying a reply out of it, so that a set and a get sharing a slot never
// interleave. Taken after the scaler mutex, never before it; a holder may
// send (the lock is recursive).
std::recursive_mutex& Scaler_ChannelLock();
typedef std::lock_guard<std::recursive_mutex> ScalerChannelGuard;

// A command's piece of the share block.
struct RPC_SHAREMEM_SLOT {
    uint32_t offset;  // from the start of the block
    uint32_t size;    // bytes; {0, 0} when the command has no slot
};
static_assert(sizeof(RPC_SHAREMEM_SLOT) == 8, "slot entry");
static_assert(offsetof(RPC_SHAREMEM_SLOT, size) == 4, "slot size after its offset");

// Lays out the slot table, allocates the share block and announces it:
// 0 on success, 1 when the block is not obtained or the firmware refuses it.
int InitRPCShareMem();
// Gives command the slot of source; 1 ("SetRPCTheSameShareMem") when the
// source has no slot, and then command keeps its entry.
int SetRPCTheSameShareMem(int command, int source);
// Layout step: the command's slot starts at the cursor raised to a multiple
// of 4, and the cursor moves on by size.
void AllocRPCShareMemSlot(int command, uint32_t size);
// The processor's (uncached) address of the command's slot; the block's start
// for a command without a slot; null while no block exists or for a number
// outside 0-137.
void* GetRPCShareMemAddr(int command);
// The 50-word announcement of the reserved slots (procedure 510): the
// firmware's result, or 1 when the call fails.
int SendShareMemAddrByRPC();
int FreeRPCShareMem();
// Sends {command, argument, length}: with immediate 1 the argument is value
// and the length 0; otherwise the argument is the command's slot as the
// firmware addresses it, and the slot's size. The firmware's result (0 when
// it sent none), or -1 when the call itself fails or the command is refused
// (number outside 0-137, or a slot command while no share block exists).
int SendScalerCmdByRPC(int command, uint32_t value, int immediate);

// Builds the 3D information record from the 3D display record and the
// display state and sends it (command 97).
void Scaler_SendDisp3DInfo();

// The closed-caption ring block, "VBIRing", 10268 bytes: 0 when obtained.
int Scaler_AllocVBIRing();

uint32_t SwapEndian32(uint32_t value);
uint16_t SwapEndian16(uint16_t value);

// Inspection of the layout (slot table entry and block size).
RPC_SHAREMEM_SLOT GetRPCShareMemSlot(int command);
uint32_t GetRPCShareMemSize();
