// An application ICM table record as the table load meets it: the input is
// the first record of the registered array (little-endian 16-bit words,
// shorter inputs padded with zeros), loaded on the main and the sub display,
// then the item 0 adjust and the hue update on top of it.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "scaler/pq/color_icm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    static uint16_t table[ICM_TABLE_WORDS];
    const fuzz::Input in = fuzz::split(data, size);
    memset(table, 0, sizeof table);
    if (in.size > 0)
        memcpy(table, in.data, in.size < sizeof table ? in.size : sizeof table);
    drvif_color_reg_icm_table(table);
    drvif_color_load_ICM_table(0, 0);
    drvif_color_load_ICM_table(1, 0);
    drvif_color_set_ICM_item0_adjust(0, in.select & 3);
    drvif_color_set_ICM_global_adjust(in.select >> 7, uint16_t(in.select * 97), int16_t(table[1]), table[2]);
    return 0;
}
