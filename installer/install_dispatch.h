// Install dispatch: settles the target device, makes a package on a USB
// disk writable, and hands the install to the routine for the flash type.
#pragma once

#include <cstdint>

constexpr const char* USB_DISK_PREFIX = "/dev/scsi";
constexpr const char* REMOUNT_RW_COMMAND = "mount -oremount,rw .";

// Runs the install. 0, 1 when no target is found, else the install
// routine's failure (-22 with g_error_text set where a reason is known).
int update_xml(const char* package, const char* url, const char* target, uint32_t options);
