// The record flow manager's debug console: command lines with an optional
// "level:" prefix, run one after another on a record flow holding one
// filter. The recording commands run with their spacings on virtual time; a
// stop that no FE_RECORD_STOP ends gives up after its bound. The input's
// lines are the commands.
#include <cstring>
#include <string>
#include <vector>

#include "filters/CFilter.h"
#include "fuzz/filter_support.h"
#include "fuzz/fuzz_support.h"
#include "recording/CRecordFlowManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    // A wait nobody ends costs 1 ms of real time: a stop's bound is cheap.
    sim::Board::get().clock().set_wait_slice_ms(1);
    CRecordFlowManager flow(false, 0);
    fuzz::run_debug_lines(flow, data, size);
    sim::Board::get().clock().set_wait_slice_ms(50);
    return 0;
}
