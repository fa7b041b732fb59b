// The flow manager's debug console: command lines (from a console or a
// remote debug channel) with an optional "level:" prefix that selects the
// flow or a filter by name, run one after another on a flow holding one
// filter. The input's lines are the commands.
#include <cstring>
#include <string>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    CFlowManager flow(false);
    fuzz::run_debug_lines(flow, data, size);
    return 0;
}
