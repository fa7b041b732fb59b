// Test controls of the TDA18273 driver stand-in. The stand-in serves
// instance 0 only (other instances fail with kBadUnit), keeps the dependency
// record handed to Open, logs every call as "Name(arg,arg)", answers GetIF
// with a scripted IF in Hz, fails chosen calls, and tells the IF demodulator
// model the frequency of each successful SetRF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tmbslTDA18273.h"

namespace sim {
namespace tda18273 {

constexpr int kBadUnit = 0x81;

// Back to power-on: closed, no record, empty log, IF 5 MHz, no failures.
void reset();
std::vector<std::string> calls();
void clear_calls();
// The record of the last Open; false before one.
bool dependency(tmbslTDA18273_Dependency* out);
bool is_open();
void set_if_hz(uint32_t hz);
// The named call ("SetRF", "GetIF", ...) returns `result` (0 clears). A
// failed GetIF still writes the scripted IF.
void fail(const std::string& name, int result);
uint32_t rf_hz();  // of the last successful SetRF

// The driver's use of the adapter's services, through the kept record.
int call_read(const std::vector<uint8_t>& subAddr, std::vector<uint8_t>* data);
int call_write(const std::vector<uint8_t>& subAddr, const std::vector<uint8_t>& data);
int call_wait(uint32_t ms);
int call_print(const char* message);

}  // namespace tda18273
}  // namespace sim
