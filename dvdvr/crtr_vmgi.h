// DVD-VR model of a recording tree's management information.
#pragma once

#include <cstdint>

class CRTR_VMGI;

// Entries of the process-wide table of format limits.
constexpr int VMGI_MAX_NS_COUNT = 19;

// Limit `index` of the current set; 0 for an index above 18.
int GetVmgiMaxNs(uint8_t index);
// Replaces every limit with the live-pause set (true) or the default set.
// One table per process: the last call holds for every handle.
void SetVmgiMaxNs(CRTR_VMGI* model, bool live_pause);
