// 2D engine driver: the user-space half of "/dev/se0". Maps the engine's
// command ring and register block, collects commands in a buffer, copies them
// into the ring and starts the engine, and keeps the issued and executed
// instruction counters by which callers learn that their drawing is done.
// Also hands batches of request queues to the kernel driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "platform/hresult.h"

// ---- what "/dev/se0" maps and answers -----------------------------------------

constexpr uint32_t SE_RING_MAP_SIZE = 0x4048;       // header + ring data
constexpr uint32_t SE_RING_DATA_OFFSET = 0x40;
constexpr uint32_t SE_REG_MAP_OFFSET = 0x1800c000;  // the engine's register block
constexpr uint32_t SE_REG_MAP_SIZE = 0x798;
// The same block as reached through the register helpers.
constexpr uint32_t SE_REG_BASE = 0xb800c000;

enum : uint32_t {
    SE_REG_CMD_READ = 0x018,   // engine address of the next instruction fetched
    SE_REG_CMD_WRITE = 0x024,  // engine address after the last instruction
    SE_REG_CONTROL = 0x458,    // 7 starts; bit 1 reads as start pending
    SE_REG_STATUS = 0x464,     // bit 0 idle
    SE_REG_EXEC_LOW = 0x48c,   // executed-instruction counter
    SE_REG_EXEC_HIGH = 0x510,
};
constexpr uint32_t SE_CONTROL_START = 7;
constexpr uint32_t SE_CONTROL_PENDING = 1u << 1;
constexpr uint32_t SE_STATUS_IDLE = 1u << 0;

constexpr unsigned long SE_IOC_GET_ISSUED = 0x40046b12;
constexpr unsigned long SE_IOC_SUBMIT = 0x40046b18;

// Header of the mapped ring, shared with the kernel driver.
struct SE_RING {
    uint32_t kernel0;
    uint32_t base;       // engine address of the first data byte
    uint32_t kernel8;
    uint32_t write_ptr;  // engine address where the next instruction goes
    uint32_t size;       // bytes of ring data
    uint32_t kernel14;
    uint64_t executed;   // executed-instruction counter
    uint64_t issued;     // issued-instruction counter
    uint32_t busy;       // 1 while this process copies into the ring
    uint32_t kernel2c[5];
};
static_assert(sizeof(SE_RING) == SE_RING_DATA_OFFSET, "ring data follows the 64-byte header");
static_assert(offsetof(SE_RING, write_ptr) == 0x0c, "write pointer");
static_assert(offsetof(SE_RING, size) == 0x10, "ring size");
static_assert(offsetof(SE_RING, executed) == 0x18, "executed counter");
static_assert(offsetof(SE_RING, issued) == 0x20, "issued counter");
static_assert(offsetof(SE_RING, busy) == 0x28, "busy flag");

inline uint8_t* se_ring_data(SE_RING* ring) { return reinterpret_cast<uint8_t*>(ring) + SE_RING_DATA_OFFSET; }

// ---- request queues ----------------------------------------------------------------

constexpr int SE_MAX_QUEUES = 32;
constexpr uint32_t SE_QUEUE_SIZE = 131072;

// A request queue: this header, then records {length + 4, the command's
// words}; a lone zero word is stored as itself.
struct SE_QUEUE_HEADER {
    uint32_t used;       // bytes of records
    uint32_t reserved;   // 0
    uint32_t submitted;  // 1 once handed to SE_SubmitQueue
};
static_assert(sizeof(SE_QUEUE_HEADER) == 12, "queue header");
constexpr uint32_t SE_QUEUE_CAPACITY = SE_QUEUE_SIZE - sizeof(SE_QUEUE_HEADER);  // 131060

// Passed by address with SE_IOC_SUBMIT. Queue addresses are 32-bit; slot i is
// request queue i, 0 when free.
struct SE_SUBMIT_BLOCK {
    uint32_t count;      // instructions queued (low 32 bits)
    uint32_t submitted;  // queues in the batch
    uint32_t queue[SE_MAX_QUEUES];
};
static_assert(sizeof(SE_SUBMIT_BLOCK) == 136, "submit block");
static_assert(offsetof(SE_SUBMIT_BLOCK, queue) == 8, "queue addresses");

// ---- driver state ------------------------------------------------------------------

constexpr uint32_t SE_CMD_BUFFER_SIZE = 4 * 4096;

// Where a command held in the command buffer ends and the instructions it
// holds, so that a ring copy counts only the commands it wrote.
struct se_cmd_mark {
    uint32_t end;   // byte offset in the buffer just past the command
    int32_t count;  // the command's instruction count
};

struct se_dev {
    uint32_t pending;     // instructions in the command buffer
    uint32_t cmdLength;   // bytes in the command buffer
    uint8_t* buffer;      // SE_CMD_BUFFER_SIZE bytes
    uint64_t queued;      // instructions put into request queues since the last batch
    pthread_mutex_t lock;
    uint32_t open_queues;
    SE_SUBMIT_BLOCK submit;
    SE_RING* ring;
    volatile uint32_t* registers;
    uint32_t marks;                                 // entries of mark in use
    se_cmd_mark mark[SE_CMD_BUFFER_SIZE / 4];       // one per buffered command
};

extern se_dev* pSeDeviceInfo;
extern int hSeFileHandle;
// The mapped register block, for readers of engine registers.
extern volatile uint32_t* pSeRegisterWindow;

// ---- interface ----------------------------------------------------------------------

HRESULT se_open();
HRESULT se_close();

// Appends one command. A queue id whose low 4 bits are 1 names a request
// queue (slot id >> 16); any other id the command buffer, which is flushed
// first when the command would not fit. Returns the length (0 when closed).
uint32_t se_write(uint32_t queue, const void* cmd, uint32_t length, int32_t count);
void QueueCmd(uint32_t queue, se_dev* dev, const void* cmd, uint32_t length, int32_t count);

// Queue 0: copies the buffered commands into the ring and starts the engine.
void se_flush(uint32_t queue);
// The ring writer behind se_flush; a stream longer than the ring goes in
// parts. E_FAIL when the engine takes nothing within the wait limit; what
// was not copied is then lost (and reported), and its instructions are not
// added to the issued counter. The stream counts as one command here.
HRESULT CopyToRing(SE_RING* ring, const uint32_t* words, uint32_t length, int32_t count);

// 1 when the engine has executed up to the counter (bits 28..31 of the high
// word are ignored; 0/0 means everything issued), 0 when not.
int se_checkfinish(uint32_t low, uint32_t high);
HRESULT se_ioctl(unsigned long code, uint32_t* words);

// A request queue id (slot << 16) | 1, or -1 when none is free.
int32_t SE_RequestQueue();
// S_OK; E_FAIL for a slot of 32 or more or when the engine does not become
// quiet within the wait limit.
HRESULT SE_SubmitQueue(int32_t id);

// How long the driver's engine waits last, in microseconds of board time.
constexpr uint32_t SE_WAIT_LIMIT_US = 2000000;
