// Debug output by category.
#include "tuning/ifd/ifd_debug.h"

#include <cstdarg>
#include <cstdio>

#include "tuning/ifd/ifd_globals.h"

namespace {

// Prints debug text for the categories switched on in the debug mask. ifd_debug tests the mask,
// puts the category's tag in front and passes its arguments on to vprintf.
struct DebugTag {
    uint32_t category;
    const char* tag;
};

const DebugTag kDebugTags[] = {
    {IFD_DEBUG_TUNER, "TUNER"},
    {IFD_DEBUG_SCAN_CH, "SCAN_CH"},
    {IFD_DEBUG_SET_CH, "SET_CH"},
    {IFD_DEBUG_AUTO_MODE, "SET_CH"},
    {IFD_DEBUG_AFC, "AFC"},
    {IFD_DEBUG_ADAPTIVE_TARGET, "ADAPTIVE_TARGET"},
    {IFD_DEBUG_CR_STATE, "CR_STATE"},
    {IFD_DEBUG_STRONG_SIGNAL, "STRONG_SIGNAL"},
    {IFD_DEBUG_DUMP_REG, "DUMP_REG"},
    {IFD_DEBUG_AGC_VAR, "AGC_VAR"},
    {IFD_DEBUG_INIT, "INIT"},
    {IFD_DEBUG_OTHERS, "OTHERS"},
};

const char* tag_of(uint32_t category)
{
    // Compares the whole value, so two categories combined in one call print as OTHERS.
    for (const DebugTag& t : kDebugTags)
        if (t.category == category)
            return t.tag;
    return "OTHERS";
}

}  // namespace

// One shared bit is enough; category 0 never prints.
bool ifd_debug_on(uint32_t category) { return (drvif_ifd_get_debug_mask() & category) != 0; }

void ifd_debug(uint32_t category, const char* format, ...)
{
    if (!ifd_debug_on(category))
        return;
    printf("\n[IFD_DEBUG][%s]", tag_of(category));
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
}
