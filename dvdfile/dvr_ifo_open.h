// Handles of the DVD-VR management information of a recording tree: open,
// create, sync and close.
//
// On the hard disk (disc type 1) opening is mapping the working file
// "vr_ifo_mmap.dat" at its fixed address and no table is parsed; it is
// checked once per mapping (every address in its area, every count within
// its room) before any record is followed. On disc types 0 and 2
// VR_MANGR.IFO, or its backup VR_MANGR.BUP, is read whole and parsed into
// heap records. Results: 1 success, 0 failure, null handles; each failure is
// logged as "[dvr_ifo_access:line]function() failed ...".
//
// Nothing here locks: calls on one handle, and calls that touch
// g_dvrIfoMmapState, come one at a time (the callers serialise them). One
// normal and one live-pause working file can be mapped at a time; a fixed
// range that is already taken fails the mapping instead of replacing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo.h"

// The process-wide record of the normal working file (never the live-pause
// one).
struct DVR_IFO_MMAP_STATE {
    int32_t nIsIFOOpenChecked;   // 1 once the model has checked what dvrIfoOpen mapped
    int32_t fhIfoMap;            // descriptor, 0 for none
    uint32_t i32IfoMapData;      // where it is mapped, 0 for none
    int32_t i32IfoMapSize;
    uint8_t byIsMMAPFileOpened;  // 1 after dvrIfoCreate made and mapped it in this process
};
extern DVR_IFO_MMAP_STATE g_dvrIfoMmapState;
// The model's name for the state's nIsIFOOpenChecked.
extern int32_t& g_nIsIFOOpenChecked;

// Open flags the board's kernel receives with the management-file opens.
constexpr int DVR_OPEN_MAP_FLAGS = 0x10000000;
constexpr int DVR_OPEN_IFO_FLAGS = 0x30000000;
// Longest path the opens build ("%s//%s" of a directory and a file name).
constexpr size_t DVR_IFO_PATH_SIZE = 1024;

// Opens the management information of the reader's tree (disc types 0 and
// 2) or maps the working file (1; the reader is not used). `type` is only
// logged. Once g_nIsIFOOpenChecked is 1 a normal open reuses the recorded
// mapping without touching the file.
DVR_IFO_HANDLE* dvrIfoOpen(VLDVD_READER* reader, uint8_t byDiscType, uint8_t type, uint8_t byIsLivePause);
// A handle with new, empty management information: in a new working file
// on disc type 1 (the normal one replaces the previous), on the heap on disc
// type 0; disc type 2 is refused. Nothing is written to VR_MANGR.IFO.
DVR_IFO_HANDLE* dvrIfoCreate(VLDVD_READER* reader, uint8_t byDiscType, uint8_t byIsLivePause);
// Writes a complete working file of the default layout with empty tables
// ("vr_ifo_mmap.dat", or "vr_ifo_mmap.dat.bak" when backup is not 0) into
// the directory and closes it again; disc type 1 only, and only while no
// normal working file is mapped.
int dvrMmapCreate(const char* directory, uint8_t backup, uint8_t byDiscType);
// Closes a handle (null is ignored): disc types 0 and 2 close the file and
// free the tables, a live-pause handle syncs, unmaps and closes its working
// file, a normal one leaves it mapped for the process.
void dvrIfoClose(DVR_IFO_HANDLE* handle);
// Syncs, clears the load-check byte, unmaps and closes the normal working
// file when it was created or checked in this process; always 1.
int dvrIfoClose_MMAP_File();
// Unmaps and closes the normal working file that opens mapped but no check
// accepted, its load-check byte left set so that the next open checks it
// again; a file created or checked in this process stays. Always 1.
int dvrIfoRelease_MMAP_File();
// Makes what the handle's working file holds through its mapping durable
// (msync): 1, or 0 when that failed or the handle maps no working file.
int dvrIfoSync(DVR_IFO_HANDLE* handle);
// Writes nothing: the working file's tables are the disk copy (1 on disc
// type 1), heap tables are not written back (0).
int dvrIfoWrite(VLDVD_READER* reader, DVR_IFO_HANDLE* handle);

// File helpers: each returns what the system call returned, -1 on failure.
int dvrOpenMapFile(const char* path);
int dvrCreateMapFile(const char* path);
int dvrOpenIfoFile(const char* path);
int dvrCreateIfoFile(const char* path);
int dvrCloseFile(int fd);
long dvrReadFile(int fd, void* buffer, int64_t offset, size_t length);
long dvrWriteFile(int fd, const void* buffer, int64_t offset, size_t length);
// Releases the image of the management file read by dvrIfoOpen.
void dvrIfoFreeImage(uint8_t* image, size_t size, uint8_t byDiscType);
