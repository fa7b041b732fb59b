// Scaler-driver command channel: slot layout, the share block, its
// announcement and the command call (procedures 510 and 500 of the video
// agent).
#include "scaler/control/scaler_rpc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board_ops.h"
#include "platform/pli.h"
#include "rpc/agents/video_agent.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

// Lays one table of per-command slots over a single memory block and passes commands to the video
// firmware either as a plain value or as a slot's address and size. InitRPCShareMem has to run
// before slot commands: it builds the table, allocates as many bytes as the layout used, and
// announces selected addresses. Callers then fill a slot through GetRPCShareMemAddr and send it
// with SendScalerCmdByRPC. The table, cursor and block are shared by these calls, while the VBI
// ring is a separate allocation.
constexpr uint32_t kFirmwareBase = 0xA0000000u;
constexpr uint32_t kVbiRingBytes = 10268;

RPC_SHAREMEM_SLOT g_slots[SCALERDRV_CMD_COUNT];
uint32_t g_cursor;

struct ShareBlock {
    void* handle;
    uint8_t* uncached;
    uint32_t physical;
};
ShareBlock g_block;
ShareBlock g_vbi;

bool valid_command(int command) { return command >= 0 && command < SCALERDRV_CMD_COUNT; }

// One step of the layout: a slot of its own, or the slot of an earlier command.
struct LayoutStep {
    int command;
    int32_t size;   // bytes; kSources adds the input-source count
    int sameAs;     // -1, or the command whose slot this one shares
};
// Both markers lie far above the largest literal size in the table (990), so step_size can tell
// them from byte counts.
constexpr int32_t kSources = 1 << 16;  // size = (sources + 1) when set
constexpr int32_t kSrcTypeList = 1 << 17;

uint32_t step_size(int32_t size)
{
    // The count is asked for at layout time: 3 input sources give 4 bytes.
    if (size == kSources)
        return uint32_t(Scaler_GetInputSrcCount()) + 1;
    if (size == kSrcTypeList)
        return uint32_t(board_getSourceCodeCount() + 1) * 2;
    return uint32_t(size);
}

#define SAME(c, s) {c, 0, s}
// Order matters: each step takes its offset from the sizes before it, and a SAME entry must follow
// its source, whose slot has to be filled by then. The first steps give 49 offset 0, 50 offset 4
// and 36 offset 8.
const LayoutStep kLayout[] = {
    {49, 1, -1}, {50, 1, -1}, {36, 1, -1}, {114, 1, -1}, {81, 4, -1}, {85, 8, -1}, {90, 8, -1},
    {109, 4, -1}, {10, 112, -1}, {97, 116, -1}, {11, kSrcTypeList, -1}, {6, 1, -1}, {12, 1, -1},

    {26, 1, -1}, SAME(25, 26), {35, 1, -1}, SAME(34, 35), {95, 1, -1}, {96, 72, -1}, {112, 480, -1},
    {113, 480, -1}, {7, 1, -1}, SAME(8, 7), {13, 1, -1}, {121, 1, -1}, SAME(122, 121), {32, 1, -1},
    SAME(33, 32),

    {4, 128, -1}, {5, 128, -1}, {16, 990, -1}, {51, 100, -1}, {27, kSources, -1}, {28, kSources, -1},
    {29, 2, -1}, {30, 2, -1}, {41, 1, -1}, {45, kSources, -1}, {46, 2, -1}, {47, kSources, -1},
    {48, 4, -1}, {42, 4, -1}, {44, 4, -1}, {52, 1, -1}, SAME(53, 52), {54, 1, -1}, {103, 50, -1},

    {65, 1, -1}, SAME(61, 65), {66, 1, -1}, SAME(62, 66), {67, 1, -1}, SAME(63, 67), {68, 1, -1},
    SAME(64, 68),

    {88, 12, -1}, {89, 88, -1}, {91, 20, -1}, {98, 4, -1}, {99, 4, -1}, {100, 4, -1}, {101, 4, -1},
    {105, 1, -1}, {106, 4, -1}, {107, 4, -1}, {102, 4, -1}, {120, 2, -1}, {70, 1, -1}, SAME(71, 70),
    {80, 1, -1}, {21, 1, -1}, {79, 1, -1}, {92, 1, -1}, {93, 16, -1}, {18, 84, -1}, {23, 48, -1},
    {22, 8, -1}, {38, 4, -1}, {94, 8, -1}, {126, 16, -1},

    {132, 1, -1}, SAME(131, 132), {134, 1, -1}, SAME(133, 134),
};
#undef SAME

// Words 0-10 of the announcement (0: word left empty).
constexpr int kAnnounced[] = {4, 5, 16, 51, 103, 94, 18, 23, 22, -1, 96};

uint32_t firmware_address(int command)
{
    // With the block at physical 0x01000000, a slot at offset 40 becomes 0xA1000028. A command
    // without a slot yields the block's start.
    return g_slots[command].offset + g_block.physical + kFirmwareBase;
}

void lay_out_slots()
{
    // Starting from zeros lets the layout run again and leaves {0, 0} for every command the table
    // doesn't name.
    memset(g_slots, 0, sizeof g_slots);
    g_cursor = 0;
    for (const LayoutStep& step : kLayout) {
        if (step.sameAs >= 0)
            SetRPCTheSameShareMem(step.command, step.sameAs);
        else
            AllocRPCShareMemSlot(step.command, step_size(step.size));
    }
}

// The reply's value: -1 for a failed call, 0 when no reply came back.
int reply_value(HRESULT* reply, const char* failure)
{
    // The failure marker is a special pointer, not a reply, so it is tested before anything is
    // dereferenced or freed.
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("%s\n", failure);
        return -1;
    }
    if (reply == nullptr)
        return 0;
    // The value is copied out first because the reply is released here; the caller gets no pointer
    // to free.
    int value = int(*reply);
    free(reply);
    return value;
}

}  // namespace

uint32_t SwapEndian32(uint32_t value)
{
    // Each byte is moved and masked separately: 0x11223344 gives 0x11, 0x2200, 0x330000 and
    // 0x44000000, together 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
}

uint16_t SwapEndian16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

void AllocRPCShareMemSlot(int command, uint32_t size)
{
    if (!valid_command(command))
        return;
    // Rounds up to a multiple of 4: a cursor of 5 becomes 8, while 8 stays 8.
    g_cursor = (g_cursor + 3u) & ~3u;
    g_slots[command] = {g_cursor, size};
    g_cursor += size;
}

int SetRPCTheSameShareMem(int command, int source)
{
    // Offset 0 counts as no slot, so the command laid out first (49) can't serve as a source.
    if (!valid_command(command) || !valid_command(source) || g_slots[source].offset == 0 ||
        g_slots[source].size == 0) {
        printf("SetRPCTheSameShareMem\n");
        return 1;
    }
    g_slots[command] = g_slots[source];
    return 0;
}

int InitRPCShareMem()
{
    // The layout comes first because the cursor it leaves is the size to allocate.
    lay_out_slots();
    g_block.handle = nullptr;
    void* uncached = nullptr;
    uint32_t physical = 0;
    void* handle = pli_allocContinuousMemory("InitRPCShareMem", g_cursor, &uncached, &physical);
    if (handle == nullptr) {
        printf("pli alloc memory Fail\n");
        return 1;
    }
    g_block = {handle, static_cast<uint8_t*>(uncached), physical};
    printf("pli alloc memory success\n");
    // A failed announcement returns 1 but keeps the block, so FreeRPCShareMem is still needed to
    // release it.
    return SendShareMemAddrByRPC() == 0 ? 0 : 1;
}

int FreeRPCShareMem()
{
    int result = pli_freeContinuousMemory("FreeRPCShareMem", g_block.handle);
    // Cleared whatever the release returned: from here GetRPCShareMemAddr gives null and slot
    // commands are refused. The slot table stays.
    g_block = {};
    return result;
}

void* GetRPCShareMemAddr(int command)
{
    if (!valid_command(command) || g_block.uncached == nullptr)
        return nullptr;
    return g_block.uncached + g_slots[command].offset;
}

int SendShareMemAddrByRPC()
{
    // Zeroed first, so the words that kAnnounced skips or doesn't reach go out as 0.
    VIDEO_RPC_SHAREMEM_TABLE table = {};
    for (size_t word = 0; word < sizeof kAnnounced / sizeof kAnnounced[0]; ++word)
        if (kAnnounced[word] >= 0)
            table.address[word] = firmware_address(kAnnounced[word]);
    printf("System SendShareMemAddrByRPC\n");
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, 100, 0);
    HRESULT* reply = VIDEO_RPC_ToAgent_SetShareMemAddr_0(&table, &clnt);
    if (static_cast<void*>(reply) == RPC_CALL_FAILED) {
        printf("VIDEO_RPC_ToAgent_SetShareMemAddr_0  fail\n");
        return 1;
    }
    return reply_value(reply, "");
}

std::recursive_mutex& Scaler_ChannelLock()
{
    // Created on first use, which C++ makes thread-safe and independent of the order of static
    // initialisation.
    static std::recursive_mutex lock;
    return lock;
}

int SendScalerCmdByRPC(int command, uint32_t value, int immediate)
{
    ScalerChannelGuard channel(Scaler_ChannelLock());
    // A number outside the slot table, or a slot the firmware would address
    // in a block that was never obtained, never reaches the firmware.
    if (!valid_command(command) || (immediate != 1 && g_block.uncached == nullptr)) {
        printf("ret=-1, scaler command %d refused\n", command);
        return -1;
    }
    VIDEO_RPC_SCALERDRV_CMD record = {uint32_t(command), value, 0};
    // Any value but 1 means a slot command, and the value argument is then ignored.
    if (immediate != 1) {
        record.value = firmware_address(command);
        record.length = g_slots[command].size;
    }
    CLNT clnt;
    prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, 100, 0);
    return reply_value(VIDEO_RPC_ToAgent_ScalerDrv_0(&record, &clnt), "VIDEO_RPC_ToAgent_ScalerDrv_0  fail");
}

int Scaler_AllocVBIRing()
{
    void* uncached = nullptr;
    uint32_t physical = 0;
    void* handle = pli_allocContinuousMemory("VBIRing", kVbiRingBytes, &uncached, &physical);
    if (handle == nullptr) {
        printf("pli alloc VBI memory Fail\n");
        return 1;
    }
    g_vbi = {handle, static_cast<uint8_t*>(uncached), physical};
    printf("pli alloc VBI memory success\n");
    return 0;
}

// The allocation handle doubles as the cached address; both are null until the ring is obtained.
void* Scaler_GetVbiRingAddr(int cached) { return cached != 0 ? g_vbi.handle : g_vbi.uncached; }

uint32_t Scaler_GetVbiRingPhysAddr() { return g_vbi.physical; }

RPC_SHAREMEM_SLOT GetRPCShareMemSlot(int command)
{
    return valid_command(command) ? g_slots[command] : RPC_SHAREMEM_SLOT{0, 0};
}

uint32_t GetRPCShareMemSize() { return g_cursor; }
