// Shared by the modules of the platform library only.
#pragma once

// Issues a request on "/dev/auth"; -1 (EBADF) while the device is not open.
int pli_request(unsigned long cmd, unsigned long arg);
