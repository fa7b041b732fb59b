// Memory-move engine driver: copies and fills of physical memory through the
// engine's 16-byte command ring, with a 64-bit executed-command counter by
// which callers learn that their commands are done.
#pragma once

#include <cstdint>

struct MD_CMD {
    uint32_t w[4];
};
static_assert(sizeof(MD_CMD) == 16, "engine commands are 16 bytes");

void md_open();
void md_close();

// 1 when the engine has executed every command up to the 64-bit counter
// (low word, high word), else 0.
int md_checkfinish(uint32_t counter_low, uint32_t counter_high);
// True once the engine reports idle; false (a line printed) when it is not
// idle and has taken no command for 100 ms of board time: a stalled engine
// never turns idle.
bool md_waitidle();

// Queues copies of `length` bytes from physical `source` to physical
// `destination`; flag 1 gives opcode 0x05, anything else 0x85. Returns the
// issued counter after the last command.
uint64_t md_memcpy(uint32_t destination, uint32_t source, uint32_t length, int flag);

// The 2-D and block builders refuse (print a line and return 0, queuing
// nothing) a value that does not fit its field: pitches, widths and x in
// bytes 13 bits, heights and y 11 bits, block ids 7 bits, the 20-bit value.
// Every builder returns 0 while the engine is not open, and when the engine
// has stalled: a command waits for ring room until the engine has taken no
// command for 100 ms of board time, then it is refused (a line printed,
// nothing written), and so is every command that finds no room before the
// engine takes one again.
constexpr uint32_t MD_BYTES_MAX = (1u << 13) - 1;  // pitches, widths and x in bytes
constexpr uint32_t MD_ROWS_MAX = (1u << 11) - 1;   // heights and y

// With both pitches 0 this is md_memcpy; otherwise one 2-D copy.
uint64_t md_memcpy2d(uint32_t destination, uint32_t source, uint32_t length, int flag, uint32_t source_pitch,
                     uint32_t destination_pitch, uint32_t height, uint32_t width);
// 2-D copy swapping the bytes of 4-byte (four_byte 1) or 2-byte pixels;
// nothing (0) with both pitches 0.
uint64_t md_swapcopy2d(uint32_t destination, uint32_t source, uint32_t length, uint32_t destination_pitch,
                       uint32_t source_pitch, uint32_t height, uint32_t width, int four_byte);
// Block (tiled) surface to linear memory and back; a pitch of 0 gives none.
uint64_t md_blk2lin(uint32_t block_id, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t width, uint32_t x,
                    uint32_t y);
uint64_t md_blk2lin_nopitch(uint32_t block_id, uint32_t height, uint32_t width, uint32_t x, uint32_t y,
                            uint32_t destination);
uint64_t md_lin2blk(uint32_t block_id, uint32_t source, uint32_t value20, uint32_t pitch, uint32_t height,
                    uint32_t width, uint32_t x, uint32_t y);
uint64_t md_lin2blk_nopitch(uint32_t block_id, uint32_t height, uint32_t width, uint32_t x, uint32_t y, uint32_t source,
                            uint32_t value20);
uint64_t md_memset(uint32_t destination, uint8_t byte, uint32_t length);
// With either pitch field non-zero, a 2-D fill of height rows of width bytes
// (the destination pitch in the second field).
uint64_t md_memset2d(uint32_t destination, uint8_t byte, uint32_t length, uint32_t first, uint32_t second,
                     uint32_t height, uint32_t width);

// Writes one command; the caller holds the engine lock (md_queue_cmd takes
// it). The issued counter after it, or 0 when the stalled engine refused it.
struct md_dev;
uint64_t md_write_cmd(md_dev* dev, const uint32_t* words, int length);
uint64_t md_queue_cmd(const uint32_t* words, int length);
