// Test controls of the MxL601 driver stand-in. The stand-in logs every
// request record it is given, answers 0 or a scripted result per request
// code, answers the lock status request with p1 = p2 = 1 (or a scripted
// pair) and the status flag request through mxl601_ReadStatusFlag. A
// successful channel tune tells the IF demodulator model its picture
// carrier: the channel centre p3 less 1.75, 2.25 or 2.75 MHz for bandwidth
// codes 0, 1 and 2 (plus 2.75 MHz for signal type 5, whose picture carrier
// lies above the centre).
//
// In the driving mode the requests also use the adapter's register
// services as the driver does: a soft reset writes register 0xFF, a mode
// request applies a small register table, a channel tune applies the
// frequency table and a masked entry, a start-tune sets register 0x12 bit 0
// to p1; a failed service fails the request.
#pragma once

#include <cstdint>
#include <vector>

#include "mxl601_driver.h"

namespace sim {
namespace mxl601 {

// Back to power-on: empty log, no scripted results, lock answer 1, 1, not
// driving.
void reset();
std::vector<MXL601_REQUEST> requests();
void clear_requests();
// Requests of `code` answer `result` (0 clears).
void fail(uint32_t code, int result);
void set_lock_answer(uint32_t p1, uint32_t p2);
void set_driving(bool on);
uint32_t tuned_hz();  // picture carrier of the last channel tune; 0 before one

// The frequency table the driving mode applies.
const MXL601_FREQ_ENTRY* frequency_table();

}  // namespace mxl601
}  // namespace sim
