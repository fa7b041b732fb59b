// The scaler memory region, its slot table and the shared line arithmetic.
#include "scaler/display/scaler_memory.h"

#include <cstdio>

#include "platform/addr32.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pli.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

// ---- region size

constexpr uint32_t kMB = 0x100000;
// Added up by region_size. With a flipped panel, 120 Hz output and no kept 2D the region is 16 + 2
// + 1 + 9 = 28 MB; with 2D kept it is 16 + 2 + 2 = 20 MB.
constexpr uint32_t kBaseSize = 16 * kMB;
constexpr uint32_t kFlipExtra = 2 * kMB;
constexpr uint32_t kSg120Keep2DExtra = 2 * kMB;
constexpr uint32_t kSg120Extra = 1 * kMB;
constexpr uint32_t kConversionExtra = 9 * kMB;
constexpr uint32_t k3DDmaFrames = 6;

// A start of 0 means that no region is held, and slot placement and the capture limits both test
// for it. The 3D DMA block is a separate allocation that freeing the region does not touch.
struct Region {
    uint32_t mMallocSize;
    uint32_t start;
    uint32_t end = SLR_MEM_NO_REGION_END;
    void* cached;  // also the allocation handle
    void* uncached;
    void* dma3DHandle;
    uint32_t dma3DPhysical;
};
Region g_region;

// Indexed by slot number. A slot counts as in use while its start differs from SLR_MEM_NO_ADDR.
ScalerMemSlot g_slots[SLR_MEM_SLOT_COUNT];
constexpr ScalerMemSlot kFreeSlot = {SLR_MEM_FREE, SLR_MEM_NO_ADDR, 0};

// ---- memory-side registers

constexpr uint32_t kMainCaptureControl = 0xb8027220;
constexpr uint32_t kSubCaptureControl = 0xb8027248;
constexpr uint32_t kCaptureEnable = 1u << 7;
constexpr uint32_t kMainDisplayRead = 0xb8027328;
constexpr uint32_t kMainDisplayRead2 = 0xb8027350;
constexpr uint32_t kSubDisplayRead = 0xb8027428;
constexpr uint32_t kSubDisplayRead2 = 0xb8027454;
constexpr uint32_t kDisplayReadEnable = 1u << 0;
constexpr uint32_t kLimitControl = 0xb8027250;
constexpr uint32_t kLimitEnable = 1u << 12;
// Two pairs of address limits: lower bound, upper bound.
constexpr uint32_t kLimitPairs[2][2] = {{0xb8027258, 0xb802725c}, {0xb8027264, 0xb8027268}};
// DI field memory bounds.
constexpr uint32_t kDiMemoryStart = 0xb8027024;
constexpr uint32_t kDiMemoryEnd = 0xb8027028;

// ---- placement rules

// A slot is placed against the slot it stacks on when that one is in use
// (no guard); else against the first of its neighbours placed in the same
// direction, else against the region bound, with or without a guard.
constexpr int8_t kNone = -1;
struct PlacementRule {
    ScalerMemPlacement direction;
    int8_t stackOn;
    bool stackRequired;  // without the slot it stacks on it is not placed
    // Searched in order up to the first kNone. A shorter list needs that end mark, since the
    // entries after it are zero-filled and 0 is a valid slot number.
    int8_t neighbours[4];
    bool guard;
};
// Rules of the first four slots while the input is on channel 2: they grow upward from the region
// start. The channel 1 table mirrors them downward from the region end.
constexpr PlacementRule kRulesCh2[4] = {
    {SLR_MEM_ASCENDING, kNone, false, {kNone}, false},
    {SLR_MEM_ASCENDING, kNone, false, {SLR_MEM_VDC, kNone}, true},
    {SLR_MEM_ASCENDING, kNone, false, {kNone}, false},
    {SLR_MEM_ASCENDING, kNone, false, {SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2, kNone}, true},
};
constexpr PlacementRule kRulesCh1[4] = {
    {SLR_MEM_DESCENDING, kNone, false, {kNone}, false},
    {SLR_MEM_DESCENDING, kNone, false, {SLR_MEM_VDC, kNone}, false},
    {SLR_MEM_DESCENDING, kNone, false, {kNone}, false},
    {SLR_MEM_DESCENDING, kNone, false, {SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2, kNone}, false},
};
// Rows follow the slot numbers from SLR_MEM_MAIN1 on. MAIN1 stacks below MAIN2 and MAIN2 below
// MAIN3, so the stack forms only when MAIN3 is placed first. The second and third sub buffers are
// refused until the one before them exists.
constexpr PlacementRule kRulesBuffers[6] = {
    {SLR_MEM_DESCENDING, SLR_MEM_MAIN2, false, {SLR_MEM_DI, SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2}, true},
    {SLR_MEM_DESCENDING, SLR_MEM_MAIN3, false, {SLR_MEM_DI, SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2}, true},
    {SLR_MEM_DESCENDING, kNone, false, {SLR_MEM_DI, SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2}, true},
    {SLR_MEM_ASCENDING, kNone, false, {SLR_MEM_DI, SLR_MEM_EXTRA1, SLR_MEM_VDC, SLR_MEM_EXTRA2}, false},
    {SLR_MEM_ASCENDING, SLR_MEM_SUB1, true, {kNone}, false},
    {SLR_MEM_ASCENDING, SLR_MEM_SUB2, true, {kNone}, false},
};

// The index must already be checked against the slot count. For the first four slots the rule
// depends on the input channel at the time of the call.
const PlacementRule& rule(uint32_t index)
{
    if (index >= SLR_MEM_MAIN1)
        return kRulesBuffers[index - SLR_MEM_MAIN1];
    return Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) == SLR_CH2 ? kRulesCh2[index] : kRulesCh1[index];
}

bool in_use(uint32_t index) { return g_slots[index].start != SLR_MEM_NO_ADDR; }

// The edge a slot offers to a neighbour placed in the given direction: its
// start below it, its end above it.
int64_t edge(uint32_t index, ScalerMemPlacement direction)
{
    const ScalerMemSlot& s = g_slots[index];
    // 64-bit arithmetic keeps an end near 4 GB from wrapping, and lets a start below 0 reach fits
    // and be refused there.
    return direction == SLR_MEM_DESCENDING ? int64_t(s.start) : int64_t(s.start) + s.size;
}

// Where a placement starts from, and whether it keeps a guard.
struct Base {
    bool ok;
    int64_t edge;
    bool guard;
};
Base base_of(const PlacementRule& r)
{
    if (r.stackOn != kNone) {
        // Stacked buffers sit directly against each other, hence no guard whatever the rule says.
        if (in_use(uint32_t(r.stackOn)))
            return {true, edge(uint32_t(r.stackOn), r.direction), false};
        if (r.stackRequired)
            return {false, 0, false};
    }
    for (int8_t n : r.neighbours) {
        if (n == kNone)
            break;
        // The first listed neighbour with the same direction wins, even if a later one lies
        // further along. The resulting block may then hit another slot, which fits checks.
        if (g_slots[n].placement == r.direction)
            return {true, edge(uint32_t(n), r.direction), r.guard};
    }
    const int64_t bound = r.direction == SLR_MEM_DESCENDING ? int64_t(g_region.end) : int64_t(g_region.start);
    return {true, bound, r.guard};
}

// A block inside the region that overlaps no other slot in use.
bool fits(uint32_t index, int64_t start, int64_t size)
{
    // Blocks are half-open ranges, so one may start exactly where another ends. The size passed in
    // includes the guard.
    if (start < int64_t(g_region.start) || start + size > int64_t(g_region.end))
        return false;
    for (uint32_t i = 0; i < SLR_MEM_SLOT_COUNT; ++i) {
        // The slot itself is skipped because its old block is about to be replaced.
        if (i == index || !in_use(i))
            continue;
        const int64_t other = g_slots[i].start;
        if (start < other + g_slots[i].size && other < start + size)
            return false;
    }
    return true;
}

void report_overflow()
{
    printf("\n Scaler Memory Allocate ERROR!!(Overflow Memory Size),Start =%x,End=%x\n", g_region.start,
           g_region.end);
    for (int i = 0; i < SLR_MEM_SLOT_COUNT; ++i)
        printf("Allocate Index %d, StartAddress = %x, Size=%d\n", i, g_slots[i].start, int(g_slots[i].size));
}

uint32_t region_size()
{
    const bool keep2D = drvif_scaler3d_is2Dcvt3DKeep2D() != 0;
    uint32_t size = kBaseSize;
    if (Scaler_GetPanelFlip() != 0)
        size += kFlipExtra;
    if (Panel_Get3DSGOutput120Hz() != 0)
        size += keep2D ? kSg120Keep2DExtra : kSg120Extra;
    if (!keep2D)
        size += kConversionExtra;
    return size;
}

// Only the table is cleared; the region's memory stays allocated.
void free_all()
{
    for (ScalerMemSlot& s : g_slots)
        s = kFreeSlot;
}

// Region start and end from a new block.
void take_region(uint32_t physical, uint32_t size)
{
    // The end is exclusive, one byte past the block.
    g_region.start = physical;
    g_region.end = physical + size;
}

// Both roundings work by masking, so SLR_MEM_ALIGN has to be a power of two.
int64_t round_down(int64_t x) { return x & ~int64_t(SLR_MEM_ALIGN - 1); }
int64_t round_up(int64_t x) { return (x + SLR_MEM_ALIGN - 1) & ~int64_t(SLR_MEM_ALIGN - 1); }

}  // namespace

// ---------------------------------------------------------------------------
// Region

bool drvif_memory_alloc_region(uint32_t* physical, uint32_t* size)
{
    // Both outputs are required, and they are checked before anything is allocated.
    if (physical == nullptr || size == nullptr)
        return false;
    g_region.mMallocSize = region_size();
    void* uncached = nullptr;
    uint32_t start = 0;
    void* cached = pli_allocContinuousMemory("ScalerMem", g_region.mMallocSize, &uncached, &start);
    if (cached == nullptr)
        return false;
    // This overwrites the handle of a region held before, so the caller must have released that
    // one first. When the allocation fails the old handle stays.
    g_region.cached = cached;
    g_region.uncached = uncached;
    drvif_scaler3d_SetRegion(cached, uncached);
    printf("[SLR] mMallocSize=%d KB@Addr phy/vir[0x%x/0x%x]\n", int(g_region.mMallocSize / 1024), start,
           ptr_to_addr32(cached));
    *physical = start;
    *size = g_region.mMallocSize;
    return true;
}

bool drvif_memory_free_region()
{
    // Returns false when nothing is held, so a second call is harmless. The region's start and end
    // are left for drvif_memory_release to reset.
    if (g_region.cached == nullptr)
        return false;
    pli_freeContinuousMemory("", g_region.cached);
    g_region.cached = nullptr;
    g_region.uncached = nullptr;
    drvif_scaler3d_SetRegion(nullptr, nullptr);
    return true;
}

uint32_t drvif_memory_get_region_start() { return g_region.start; }

void* drvif_memory_get_3ddma_block(uint32_t* physical)
{
    if (physical != nullptr)
        *physical = g_region.dma3DPhysical;
    return g_region.dma3DHandle;
}

void drvif_memory_set_3ddma_block(void* handle, uint32_t physical)
{
    g_region.dma3DHandle = handle;
    g_region.dma3DPhysical = physical;
}
uint32_t drvif_memory_get_region_end() { return g_region.end; }

void drvif_memory_init()
{
    // The panel area past the start offsets times 6, plus one alignment unit: 1920 x 1080 with
    // zero offsets gives 12441600 bytes plus SLR_MEM_ALIGN. It is used only with frame-packed
    // output.
    const uint32_t dma3DSize = k3DDmaFrames * uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset()) *
                                   uint32_t(Panel_GetHeight() - Panel_GetVStartOffset()) +
                               SLR_MEM_ALIGN;
    uint32_t physical = 0;
    uint32_t size = 0;
    if (!drvif_memory_alloc_region(&physical, &size)) {
        printf("fail to get memory information\n");
        return;
    }
    if (drvif_scaler3d_isVoFramePacking() != 0)
        g_region.dma3DHandle = pli_allocContinuousMemory("3DDMAMem", dma3DSize, nullptr, &g_region.dma3DPhysical);
    // The new bounds go in and the slot table is emptied before the registers are touched. A
    // failed allocation returns earlier and leaves all of them alone.
    take_region(physical, size);
    free_all();
    printf("\n $$$$$$$$$$$$ drvif_memory_init !!!");
    printf("\n $$$$$$$$$$$$ drvif_memory_init AllocStartAddr = %x ", g_region.start);
    printf("\n $$$$$$$$$$$$ drvif_memory_init AllocEndAddr = %x", g_region.end);
    printf("\n $$$$$$$$$$$$ drvif_memory_init size = %x\n", size);

    IoReg_ClearBits(kMainCaptureControl, kCaptureEnable);
    IoReg_ClearBits(kSubCaptureControl, kCaptureEnable);
    // With boot-up flag 1 the main display read keeps running; the other captures and reads here
    // are switched off regardless.
    if (Scaler_GetBootupFlag() != 1)
        IoReg_ClearBits(kMainDisplayRead, kDisplayReadEnable);
    IoReg_ClearBits(kMainDisplayRead2, kDisplayReadEnable);
    IoReg_ClearBits(kSubDisplayRead, kDisplayReadEnable);
    IoReg_ClearBits(kSubDisplayRead2, kDisplayReadEnable);
    drvif_memory_apply_display_dbuffer();

    IoReg_SetBits(kLimitControl, kLimitEnable);
    drvif_memory_set_capture_bounds();
}

void drvif_memory_reinit()
{
    uint32_t physical = 0;
    uint32_t size = 0;
    if (!drvif_memory_alloc_region(&physical, &size)) {
        printf("fail to get memory information\n");
        return;
    }
    // Unlike the full init, this leaves the slot table, the 3D DMA block and the capture and read
    // enables alone; only the bounds and the limits change.
    take_region(physical, size);
    drvif_memory_set_capture_bounds();
}

void drvif_memory_set_capture_bounds()
{
    // Without a region the limit registers keep their last values.
    if (g_region.start == 0) {
        printf("fail to get memory information\n");
        return;
    }
    for (const auto& pair : kLimitPairs) {
        IoReg_Write32(pair[0], g_region.start);
        // The upper limit is one alignment unit below the exclusive end, so it names the last
        // aligned unit inside the region. Both pairs get the same bounds.
        IoReg_Write32(pair[1], g_region.end - SLR_MEM_ALIGN);
    }
}

uint32_t drvif_memory_release()
{
    // Slots still in use are only reported, not freed. With the start at 0 afterwards, new
    // placements are refused until a region is taken again.
    for (int i = 0; i < SLR_MEM_SLOT_COUNT; ++i)
        if (in_use(uint32_t(i)))
            printf("[ERROR]Idx:%d,Memory Not be release\n", i);
    drvif_memory_free_region();
    g_region.start = 0;
    g_region.end = SLR_MEM_NO_REGION_END;
    return g_region.end;
}

// ---------------------------------------------------------------------------
// Slots

uint32_t drvif_memory_alloc_slot(uint32_t index, uint32_t size, uint8_t)
{
    if (g_region.start == 0 || index >= SLR_MEM_SLOT_COUNT)
        return SLR_MEM_NO_ADDR;
    ScalerMemSlot& slot = g_slots[index];
    // A placed slot is reused when it is large enough and keeps its old size. If it is too small
    // it is freed and the call fails, so the caller has to ask again for a new placement. The VDC
    // slot skips this and is placed anew on each call.
    if (index != SLR_MEM_VDC && in_use(index)) {
        if (slot.size >= size)
            return slot.start;
        slot = kFreeSlot;
        return SLR_MEM_NO_ADDR;
    }

    const PlacementRule& r = rule(index);
    const Base base = base_of(r);
    if (!base.ok) {
        slot = kFreeSlot;
        return SLR_MEM_NO_ADDR;
    }
    const int64_t rounded = round_up(int64_t(size));
    // The guard is part of the reserved size and lies at the upper end in both directions. A
    // request of 2.5 alignment units with a guard reserves 3 + 1 = 4 units, and placed downward it
    // starts 4 units below an aligned edge.
    const int64_t reserved = rounded + (base.guard ? SLR_MEM_ALIGN : 0);
    const int64_t start = r.direction == SLR_MEM_DESCENDING ? round_down(base.edge - reserved) : round_up(base.edge);
    // A block that would leave the region or lie on another one is refused
    // and the table stays as it was.
    if (!fits(index, start, reserved)) {
        // For the VDC slot this means that its earlier block stays valid after a failed call.
        report_overflow();
        return SLR_MEM_NO_ADDR;
    }
    slot = {uint32_t(r.direction), uint32_t(start), uint32_t(reserved)};
    // The DI hardware has bounds of its own, so they follow the slot each time it is placed. The
    // end is again one alignment unit short.
    if (index == SLR_MEM_DI) {
        IoReg_Write32(kDiMemoryStart, slot.start);
        IoReg_Write32(kDiMemoryEnd, slot.start + slot.size - SLR_MEM_ALIGN);
    }
    return slot.start;
}

void drvif_memory_free_slot(uint32_t index)
{
    // Freeing changes the table only. Any index other than a slot number or SLR_MEM_ALL is
    // ignored.
    if (index < SLR_MEM_SLOT_COUNT)
        g_slots[index] = kFreeSlot;
    else if (index == SLR_MEM_ALL)
        free_all();
}

void drvif_memory_free_sub1_slot() { drvif_memory_free_slot(SLR_MEM_SUB1); }

uint32_t drvif_memory_get_slot_addr(uint32_t index)
{
    return index < SLR_MEM_SLOT_COUNT ? g_slots[index].start : SLR_MEM_NO_ADDR;
}

ScalerMemSlot drvif_memory_get_slot(uint32_t index) { return index < SLR_MEM_SLOT_COUNT ? g_slots[index] : kFreeSlot; }

void drvif_memory_get_dump_addr(uint32_t* physical, void** virt)
{
    // The virtual address is the slot's offset into the region applied to the cached mapping.
    // Without a region or a placed VDC slot it is null, while the physical output still gets the
    // slot's start.
    const uint32_t start = g_slots[SLR_MEM_VDC].start;
    void* address = nullptr;
    if (g_region.cached != nullptr && start != SLR_MEM_NO_ADDR)
        address = static_cast<uint8_t*>(g_region.cached) + (start - g_region.start);
    printf("dump addr = %x %x\n", start, ptr_to_addr32(address));
    if (physical != nullptr)
        *physical = start;
    if (virt != nullptr)
        *virt = address;
}

// ---------------------------------------------------------------------------
// Shared arithmetic

uint32_t drvif_memory_round_up(uint32_t x, uint32_t n)
{
    // n must be a power of two. With n 4, 5 becomes 4 + 4 = 8, while 0 and 8 stay as they are.
    const uint32_t low = n - 1;
    return (x & low) == 0 ? x : (x & ~low) + n;
}

ScalerMemBursts drvif_memory_burst_split(uint32_t words, uint8_t multiple)
{
    constexpr uint32_t kBurstWords = 64;
    ScalerMemBursts b = {words / kBurstWords, uint8_t(words % kBurstWords)};
    if (multiple > 1)
        b.remain = uint8_t(drvif_memory_round_up(b.remain, multiple));
    // A remainder of 0 is turned into a full last burst: 128 words become count 1 and remainder
    // 64. With multiple 4, 130 words give count 2 and remainder 4. Zero words stay 0 and 0.
    if (b.remain == 0 && b.count != 0) {
        b.remain = kBurstWords;
        b.count -= 1;
    }
    return b;
}

uint32_t drvif_memory_last_line_addr(uint32_t address, uint32_t lines, uint32_t step)
{
    // The step counts 64-bit words and the address bytes, hence the division and multiplication by
    // 8. For address 0x1000, 3 lines and step 0x10 the result is (0x200 + 0x20) * 8 = 0x1100. At
    // least one line is required.
    return (address / 8 + (lines - 1) * step) * 8;
}

uint32_t memory_get_line_size(uint32_t width, uint8_t is444, uint8_t is10bit)
{
    static constexpr uint32_t kBitsPerPixel[2][2] = {{16, 20}, {24, 30}};  // [4:4:4][10-bit]
    // The line is padded to whole 64-bit words: 1920 pixels at 16 bits are 30720 bits or 480
    // words, and 1366 pixels at 30 bits are 40980 bits, which take 641 words.
    const uint32_t bits = drvif_memory_round_up(width * kBitsPerPixel[is444 != 0][is10bit != 0], 64);
    const uint32_t words = bits / 64;
    if (is444 != 0 && is10bit == 0) {
        printf("memory_get_line_size LineSize=%d\n", int(bits));
        printf("memory_get_line_size LineSize=%d\n", int(words));
    }
    return words;
}

uint32_t drvif_memory_align_bank(uint32_t address, uint32_t bank, uint32_t direction)
{
    constexpr uint32_t kBankSize = 1024;
    constexpr uint32_t kBanks = 4;
    // A bank outside 0 to 3 leaves the address unchanged.
    if (bank >= kBanks)
        return address;
    const int32_t current = int32_t((address >> 10) & 3);
    const int32_t wanted = int32_t(bank);
    // The extra 4 banks keep the sum positive, so the address moves up even when the bank already
    // matches, then by 4096. From 0x400 in bank 1 to bank 3 it adds 6 * 1024 and gives 0x1c00.
    if (direction == 1)
        return address + uint32_t(wanted - current + int32_t(kBanks)) * kBankSize;
    if (direction == 2)
        return address - uint32_t(wanted > current ? wanted - current : current - wanted) * kBankSize;
    return address;
}

namespace {
// On by default. This is a plain stored setting; slot placement here does not look at it.
uint8_t g_di_enable = 1;
}

uint8_t drvif_memory_get_di_enable() { return g_di_enable; }
void drvif_memory_set_di_enable(uint8_t on) { g_di_enable = on; }
