// Raw-data dumps of the scaler memory block to the USB stick, the still
// black-and-white pattern detector and the magnifier's sizes.
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inputs/vdc.h"
#include "platform/board.h"
#include "platform/file_replace.h"
#include "platform/io_reg.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "tuning/ifd/ifd_globals.h"

namespace {

constexpr uint32_t kMainCaptureControl = 0xb8027220;
constexpr uint32_t kCaptureFreeze = 1u << 1;
constexpr const char* kUsbFolder = "/mnt/usbmounts/sda1";
// The stick's remount, through the board's mount program.
const char* const kRemount[] = {"mount", "-t", "vfat", "-o", "remount", "/dev/sda1", kUsbFolder, nullptr};

// A stick is there when its remount went through and its folder holds a FAT
// file system; otherwise the folder is the root file system's mount point,
// and a dump there would fill the board's own storage.
bool stick_ready(const char* tag)
{
    if (board_run(kRemount) != 0) {
        printf("[%s] remount of %s failed: no dump\n", tag, kUsbFolder);
        return false;
    }
    struct statfs st {};
    if (board_statfs(kUsbFolder, &st) != 0 || st.f_type != MSDOS_SUPER_MAGIC) {
        printf("[%s] no USB stick at %s: no dump\n", tag, kUsbFolder);
        return false;
    }
    return true;
}

// Writes the words to the stick's file whole: written beside it, synced and
// renamed over it, so that a failed or cut dump leaves no file that looks
// whole (an earlier dump of the name stays until the new one is in place).
void write_dump(const char* path, const uint32_t* words, uint32_t size)
{
    const size_t count = (size + 3) / 4;
    for (size_t i = 0; i < count; ++i)
        printf(".");
    printf("\n.");
    switch (file_replace(path, words, count * sizeof *words)) {
    case FILE_REPLACE_DONE: printf("write to file %s, size = %d\n", path, int(size)); break;
    case FILE_REPLACE_UNSYNCED:
        // In place, but its name may not outlast a power cut.
        printf("fsync fail");
        printf("write file Error!\n");
        break;
    default: printf("write file Error!\n"); break;
    }
}

void dump_raw(const char* tag, const char* prefix, bool vd, uint32_t size)
{
    IoReg_SetBits(kMainCaptureControl, kCaptureFreeze);
    uint32_t physical = 0;
    void* block = nullptr;
    drvif_memory_get_dump_addr(&physical, &block);
    const uint32_t* words = static_cast<const uint32_t*>(block);
    printf("[%s] %x %x...\n", tag, physical, unsigned(reinterpret_cast<uintptr_t>(block)));
    if (words != nullptr)
        printf("%x %x %x %x\n", words[0], words[1], words[2], words[3]);
    // The copy stays inside the block, whatever size was asked for.
    const uint32_t length = drvif_memory_get_slot(SLR_MEM_VDC).size;
    if (size > length) {
        printf("[%s] size %u clamped to the block's %u bytes\n", tag, size, length);
        size = length;
    }
    if (words != nullptr && size != 0) {
        char name[32] = {};
        if (vd)
            drvif_vdc_get_dump_name(name);
        else
            drvif_ifd_get_debug_node_name(name, sizeof name);
        printf("%s\n", name);
        if (stick_ready(tag)) {
            char path[128];
            snprintf(path, sizeof path, "%s/%s%s%s", kUsbFolder, prefix, name, ".bin");
            printf("%s\n", path);
            write_dump(path, words, size);
        }
    }
    IoReg_ClearBits(kMainCaptureControl, kCaptureFreeze);
}

// ---- still pattern

constexpr uint32_t kVgipStatus = 0xb8022214;
constexpr uint32_t kVgipCapture = 1u << 25;
constexpr uint32_t kProfileStatus = 0xb8023400;
constexpr uint32_t kProfileA = 0xb8023410;
constexpr uint32_t kProfileB = 0xb8023430;
constexpr int kProfileRegs = 8;
constexpr int kProfileValues = 16;

struct Bands {
    int x1, x2, x3;
};

Bands bands_of(const uint16_t (&v)[kProfileValues])
{
    Bands b{};
    for (int i = 0; i <= 4; ++i)
        b.x1 += v[i];
    b.x1 += v[5] / 3;
    b.x2 = 2 * (v[5] / 3) + v[6] + v[7] + v[8] + v[9] + 2 * (v[10] / 3);
    for (int i = 11; i <= 15; ++i)
        b.x3 += v[i];
    b.x3 += v[10] / 3;
    return b;
}

bool flat(const uint16_t (&v)[kProfileValues], int limit)
{
    uint16_t sum = 0;
    for (uint16_t x : v)
        sum = uint16_t(sum + x);
    const Bands b = bands_of(v);
    const int diffs[] = {std::abs(b.x1 - b.x2), std::abs(b.x2 - b.x3), std::abs(b.x1 - b.x3)};
    for (int d : diffs)
        if (d * 100 / (sum + 1) >= limit)
            return false;
    return true;
}

void read_profile(uint32_t first, uint16_t (&v)[kProfileValues])
{
    for (int r = 0; r < kProfileRegs; ++r) {
        const uint32_t word = IoReg_Read32(first + 4u * uint32_t(r));
        v[2 * r] = uint16_t(word);
        v[2 * r + 1] = uint16_t(word >> 16);
    }
}

// ---- magnifier sizes

struct MagnifierGeometry {
    uint16_t width;
    int32_t nAx, nAy, a, nBx, nBy, b;
};
const MagnifierGeometry kMagnifierGeometry[] = {
    {1280, 4, 4, -196, 2, 2, -480},
    {1366, 5, 3, -196, 3, 2, -360},
    {1920, 5, 3, -240, 3, 2, -480},
    {1024, 3, 3, -196, 3, 2, -320},
};
const MagnifierGeometry kMagnifierOther = {0, 5, 3, -196, 3, 2, -360};
ScalerMagnifierSizes g_magnifier_sizes;

}  // namespace

void xDumpVDRawData(uint32_t size) { dump_raw("xDumpVDRawData", "DMA_", true, size); }
void xDumpIFDRawData(uint32_t size) { dump_raw("xDumpIFDRawData", "IFD_", false, size); }

int Scaler_DetectStillBlackWhitePattern()
{
    uint32_t total = 0;
    for (int i = 0; i < SCALER_HISTOGRAM_BINS; ++i)
        total += uint32_t(Scaler_GetHistogramBin(i));
    auto share = [total](int bin) { return uint8_t(uint32_t(Scaler_GetHistogramBin(bin)) * 100 / (total + 1)); };
    int dark = 0, bright = 0;
    for (int i = 0; i <= 5; ++i)
        dark += share(i);
    for (int i = 27; i <= 31; ++i)
        bright += share(i);
    if (dark < 70 || bright < 10)
        return 0;
    for (int i = 6; i <= 26; ++i)
        if (share(i) > 1)
            return 0;
    if (Scaler_ReadCounterSum() != 0)
        return 0;
    for (int i = 0; i < 4; ++i) {
        drv_scaler_wait_event(kVgipStatus, kVgipCapture);
        if ((IoReg_Read32(kProfileStatus) & 1) == 0)
            break;
    }
    uint16_t a[kProfileValues], b[kProfileValues];
    read_profile(kProfileA, a);
    read_profile(kProfileB, b);
    return flat(a, 5) && flat(b, 7) ? 1 : 0;
}

void Scaler_InitMagnifierSizes()
{
    const ScalerMagnifierRecord* record = Scaler_GetMagnifierRecord();
    const uint16_t width = record != nullptr ? record->panelWidth : 0;
    const MagnifierGeometry* g = &kMagnifierOther;
    for (const MagnifierGeometry& row : kMagnifierGeometry)
        if (row.width == width)
            g = &row;
    const int32_t w = Scaler_GetDispActiveWidth();
    const int32_t h = Scaler_GetDispVActLen();
    g_magnifier_sizes = ScalerMagnifierSizes{g->nAx, g->nAy, g->nBx, g->nBy,
                                             w + g->nAx * g->a, h + g->nAy * g->a,
                                             w + g->nBx * g->b, h + g->nBy * g->b};
}

const ScalerMagnifierSizes& Scaler_GetMagnifierSizes() { return g_magnifier_sizes; }
