// Shared by the modules of the platform library only.
#pragma once

#include <cstdint>

// Issues a request on "/dev/auth"; -1 (EBADF) while the device is not open.
int pli_request(unsigned long cmd, unsigned long arg);
// The watch flag of registration: non-zero when the driver has a recorder.
uint32_t pli_watchFlag();
