// Performance recorder of the platform library: the platform driver logs
// every task switch, interrupt and program event with its time stamp into a
// ring of contiguous memory; these calls start and stop that log, add the
// program's own events through the recorder device "/dev/watch", and write
// the ring as a Value Change Dump (IEEE 1364) with one one-bit signal per
// task, interrupt and event.
#pragma once

#include <cstddef>
#include <cstdint>

// Requests of the recorder device (type 'j').
enum : unsigned long {
    PLI_WATCH_IOC_EVENT = 0x80086a02,    // write, two words
    PLI_WATCH_IOC_COMMAND = 0x20006a03,  // no argument
};

// The log state handed to the driver with request 11; buffer 0 while no log
// runs.
struct PLI_LOG_STATE {
    uint32_t buffer;  // window address of the ring
    uint32_t size;    // bytes, a multiple of the record size
};
static_assert(sizeof(PLI_LOG_STATE) == 8, "request 11 carries 8 bytes");

// The driver's answer to request 14.
struct PLI_LOG_POSITION {
    uint32_t end;    // window address where the next record will be written
    uint32_t flags;  // PLI_LOG_WRAPPED
};
static_assert(sizeof(PLI_LOG_POSITION) == 8, "request 14 carries 8 bytes");
constexpr uint32_t PLI_LOG_WRAPPED = 0x2;

// One ring record as the driver writes it.
struct PLI_LOG_RECORD {
    uint32_t stamp;  // counter ticks
    uint32_t word;   // PLI_LOG_* classification below
};
static_assert(sizeof(PLI_LOG_RECORD) == 8, "ring records are 8 bytes");
static_assert(offsetof(PLI_LOG_RECORD, word) == 4, "stamp, then word");

// Record word: task switch when bits 31..30 are not both 0; else an event
// when bit 29 is set; else an interrupt with its new line level in bit 28.
// The id is bits 27..0.
constexpr uint32_t PLI_LOG_TASK_MIN = 0x40000000;
constexpr uint32_t PLI_LOG_EVENT_BIT = 0x20000000;
constexpr uint32_t PLI_LOG_IRQ_LEVEL_BIT = 0x10000000;
constexpr uint32_t PLI_LOG_ID_MASK = 0x0FFFFFFF;

// Default ring size of pli_startLog(0).
constexpr uint32_t PLI_LOG_DEFAULT_SIZE = 65536;

// Starts the log in a new "log buffer" block of `size` bytes (0: the
// default) rounded down to whole records. 0, or 1 when a log already runs.
int pli_startLog(uint32_t size);
// Stops the log and frees its buffer. 0, or 1 when no log runs.
int pli_stopLog();
// Recorder device requests, issued only while the driver reports a recorder
// (the watch flag): 1 when issued, else 0.
int pli_watchCommand();
int pli_watchEvent(uint32_t word0, uint32_t word1);
// Writes the running log's ring to `path` as a VCD file. 0 when written, 1
// when no log runs, the driver's position is not a record of the ring, or the
// file was not written whole.
int pli_dumpWatchLog(const char* path);
// Writes the ring from the record at `end` (when it has wrapped) or from its
// start up to `end`. 0 when written, 1 otherwise.
int pli_writeWatchLog(const char* path, uint32_t end, int wrapped);
