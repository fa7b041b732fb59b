// Position limits per input kind, position levels and the size preset
// tables of the scaler library.
#include <atomic>
#include <cstdio>

#include "scaler/control/scaler_registry.h"

namespace {

// One input kind's position flag and its H and V ranges with their trims.
struct PositionLimits {
    std::atomic<uint8_t> flag{1};
    std::atomic<uint8_t> hRange{10};
    std::atomic<uint8_t> hTrim{0};
    std::atomic<uint8_t> vRange{10};
    std::atomic<uint8_t> vTrim{0};
};
// The values index g_limits, so kPositionKinds must stay last to give its size. POSITION_ITEM
// builds these names by pasting k in front of its argument, so a renamed kind must be renamed in
// the POSITION_KIND lines too.
enum PositionKind { kYPbPr, kTV, kAV, kSV, kHdmi, kPositionKinds };
PositionLimits g_limits[kPositionKinds];

struct PositionLevels {
    std::atomic<uint8_t> h{5};
    std::atomic<uint8_t> v{5};
    std::atomic<uint8_t> shiftStep{2};
};
PositionLevels g_levels;

// Size bases of each SR_MEDIA_KIND at load; every step starts at 1.
constexpr uint8_t kBaseDefaults[SR_MEDIA_KIND_COUNT] = {100, 100, 96, 96, 95, 95, 95};

// One axis of the size presets: centre level, default level, and a step and
// base per SR_MEDIA_KIND.
struct SizeTable {
    std::atomic<uint8_t> centre{5};
    std::atomic<uint8_t> defaultLevel{5};
    std::atomic<uint8_t> step[SR_MEDIA_KIND_COUNT];
    std::atomic<uint8_t> base[SR_MEDIA_KIND_COUNT];
    SizeTable()
    {
        // The step and base arrays have no initialisers of their own, so this loop gives them
        // their first values. Both axes start alike: for kind 2, step 1 and base 96.
        for (int i = 0; i < SR_MEDIA_KIND_COUNT; ++i) {
            step[i] = 1;
            base[i] = kBaseDefaults[i];
        }
    }
};
SizeTable g_hSize;
SizeTable g_vSize;
std::atomic<uint8_t> g_ratioChange{0};

// The seven arrays are copied byte by byte.
void copy_kinds(std::atomic<uint8_t>* to, const uint8_t* from)
{
    // A null array leaves the current table as it is, so a caller can pass null for a table it
    // does not want to change. Any other pointer must lead to at least SR_MEDIA_KIND_COUNT bytes.
    if (from == nullptr)
        return;
    // Each element is stored atomically, but the table as a whole is not: a reader on another
    // thread can meet new values for the first kinds and old ones for the rest.
    for (int i = 0; i < SR_MEDIA_KIND_COUNT; ++i)
        to[i] = from[i];
}

// Guards the four step and base getters, which answer 0 for a kind outside the tables.
bool valid_kind(int kind) { return kind >= 0 && kind < SR_MEDIA_KIND_COUNT; }

void store_default_level(SizeTable& table, int level, int keep)
{
    // Only a keep of 0 stores the level; any other value leaves the table untouched.
    if (keep == 0)
        table.defaultLevel = uint8_t(level);
}

}  // namespace

// The getter and setter of one limit of one kind.
#define POSITION_ITEM(Kind, Item, field)                                     \
    int Scaler_Get##Kind##Item() { return g_limits[k##Kind].field; }         \
    void Scaler_Set##Kind##Item(int value) { g_limits[k##Kind].field = uint8_t(value); }
// The five limits of one kind.
#define POSITION_KIND(Kind)                      \
    POSITION_ITEM(Kind, PositionFlag, flag)      \
    POSITION_ITEM(Kind, HPositionRange, hRange)  \
    POSITION_ITEM(Kind, HPositionTrim, hTrim)    \
    POSITION_ITEM(Kind, VPositionRange, vRange)  \
    POSITION_ITEM(Kind, VPositionTrim, vTrim)

// Each line expands to ten functions, a getter and a setter for each of five limits, such as
// Scaler_GetYPbPrHPositionRange. A text search for such a name finds no definition, so look for it
// through these macros.
POSITION_KIND(YPbPr)
POSITION_KIND(TV)
POSITION_KIND(AV)
POSITION_KIND(SV)
POSITION_KIND(Hdmi)

#undef POSITION_KIND
#undef POSITION_ITEM

int Scaler_GetHPositionLevel() { return g_levels.h; }
void Scaler_SetHPositionLevel(int level, int apply)
{
    // The level is stored only when apply is 0; with any other value the call changes nothing. The
    // vertical counterpart, Scaler_StoreVPositionLevel, has no such switch and stores on each
    // call.
    if (apply == 0)
        g_levels.h = uint8_t(level);
}
int Scaler_GetVPositionLevel() { return g_levels.v; }
void Scaler_StoreVPositionLevel(int level) { g_levels.v = uint8_t(level); }
int Scaler_GetPositionShiftStep() { return g_levels.shiftStep; }
void Scaler_SetPositionShiftStep(int step) { g_levels.shiftStep = uint8_t(step); }

void SrMediaTable_SetSizeCentre(int hCentre, int vCentre)
{
    g_hSize.centre = uint8_t(hCentre);
    g_vSize.centre = uint8_t(vCentre);
}
int SrMediaTable_GetHSizeCentre() { return g_hSize.centre; }
int SrMediaTable_GetVSizeCentre() { return g_vSize.centre; }

void SrMediaTable_SetHDefaultLevel(int level, int keep) { store_default_level(g_hSize, level, keep); }
void SrMediaTable_SetVDefaultLevel(int level, int keep) { store_default_level(g_vSize, level, keep); }
int SrMediaTable_GetHDefaultLevel() { return g_hSize.defaultLevel; }
int SrMediaTable_GetVDefaultLevel() { return g_vSize.defaultLevel; }

void SrMediaTable_SetHSizeStep(const uint8_t* steps) { copy_kinds(g_hSize.step, steps); }
void SrMediaTable_SetHSizeBase(const uint8_t* bases) { copy_kinds(g_hSize.base, bases); }
void SrMediaTable_SetVSizeStep(const uint8_t* steps) { copy_kinds(g_vSize.step, steps); }
void SrMediaTable_SetVSizeBase(const uint8_t* bases) { copy_kinds(g_vSize.base, bases); }
int SrMediaTable_GetHSizeStep(int kind) { return valid_kind(kind) ? g_hSize.step[kind].load() : 0; }
int SrMediaTable_GetHSizeBase(int kind) { return valid_kind(kind) ? g_hSize.base[kind].load() : 0; }
int SrMediaTable_GetVSizeStep(int kind) { return valid_kind(kind) ? g_vSize.step[kind].load() : 0; }
int SrMediaTable_GetVSizeBase(int kind) { return valid_kind(kind) ? g_vSize.base[kind].load() : 0; }

// Mirrors the level around 5: 3 becomes 7, 5 stays 5 and 10 becomes 0. Mirroring twice gives the
// first level back. Levels are expected in 0 to 10, as 11 would wrap to 255.
int SrMediaTable_HLevelToDefault(int level) { return uint8_t(10 - level); }
int SrMediaTable_VLevelToDefault(int level) { return uint8_t(10 - level); }

void SrMediaTable_SetSizeInitialValue(int keep, int hLevel, int vLevel)
{
    // Printed before keep is tested, so calls that change nothing are logged as well. The levels
    // appear in hexadecimal, so level 10 shows as a.
    printf("SrMediaTable_SetSizeInitialValue H:%x, V:%x\n", unsigned(hLevel), unsigned(vLevel));
    if (keep != 0)
        return;
    // The defaults take the mirrored levels, not the ones passed in: hLevel 3 stores 7. The 0 is
    // the keep argument and makes the store happen, since a nonzero keep has already returned.
    SrMediaTable_SetHDefaultLevel(SrMediaTable_HLevelToDefault(hLevel), 0);
    SrMediaTable_SetVDefaultLevel(SrMediaTable_VLevelToDefault(vLevel), 0);
}

int Scaler_GetSizeRatioChangeFlag() { return g_ratioChange; }
void Scaler_SetSizeRatioChangeFlag(int flag) { g_ratioChange = uint8_t(flag); }
