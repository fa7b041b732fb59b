#include "graphics/md_zarn.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

namespace {

constexpr uint32_t MD_CONTROL = 0xb800b000;
constexpr uint32_t MD_RING_START = 0xb800b00c;
constexpr uint32_t MD_RING_END = 0xb800b010;
constexpr uint32_t MD_READ_PTR = 0xb800b014;
constexpr uint32_t MD_WRITE_PTR = 0xb800b018;
constexpr uint32_t MD_COUNTER = 0xb800b020;

constexpr uint32_t MD_CTRL_STOP = 2;
constexpr uint32_t MD_CTRL_START = 7;
constexpr uint32_t MD_CTRL_IDLE = 1u << 3;
constexpr int MD_RING_SIZE = 16384;
constexpr int MD_CMD_SIZE = 16;

constexpr uint32_t MD_OP_COPY = 0x05;
constexpr uint32_t MD_OP_COPY_ALT = 0x85;
constexpr uint32_t MD_OP_FILL = 0x45;
constexpr uint32_t MD_OP_COPY2D = 0x35;  // word 3 bit 0 set: 2-D fill
constexpr uint32_t MD_OP_SWAP16 = 0x37;
constexpr uint32_t MD_OP_SWAP32 = 0x3d;
constexpr uint32_t MD_OP_LIN2BLK = 0x15;
constexpr uint32_t MD_OP_BLK2LIN = 0x25;
constexpr uint32_t MD_PITCH_GIVEN = 1u << 31;
constexpr uint32_t MD_LINEAR_MASK = 0x0fffffff;

// A wait for ring room gives up once the engine's read pointer has not
// moved for this long (board time): the largest command (a 2-D move of
// 8191 x 2047 bytes) takes the engine a few tens of milliseconds.
constexpr uint64_t MD_STALL_US = 100000;
// The drain before the ring's last slot yields this many times before it
// sleeps 1 ms between polls, as the wait for room does.
constexpr int MD_YIELD_POLLS = 64;
constexpr unsigned long MD_POLL_SLEEP_US = 1000;
// The wait for an idle engine polls this many times before it sleeps
// 100 us between polls.
constexpr uint32_t MD_IDLE_SPIN_POLLS = 4096;
constexpr unsigned long MD_IDLE_SLEEP_US = 100;

// Watches the engine's read pointer over a wait: stalled once the pointer
// has stood still for MD_STALL_US of board time.
class StallWatch {
public:
    bool stalled(uint32_t rd)
    {
        const uint64_t now = board_now_us();
        if (!m_started || rd != m_last) {
            m_started = true;
            m_last = rd;
            m_since = now;
            return false;
        }
        return now - m_since >= MD_STALL_US;
    }

private:
    bool m_started = false;
    uint32_t m_last = 0;
    uint64_t m_since = 0;
};

}  // namespace

struct md_dev {
    uint8_t* ring_virt;    // uncached view, commands are written here
    void* ring_alloc;      // what pli_allocContinuousMemory returned
    uint32_t ring_start;   // physical
    uint32_t ring_end;     // physical, exclusive
    int write_offset;
    int64_t virt_minus_phys;
    int size;
    uint64_t executed;
    uint64_t issued;
    pthread_mutex_t lock;
    // A command was refused because the engine stopped taking commands;
    // its read pointer then. Until it moves on, a command that finds no
    // room is refused at once.
    bool stuck;
    uint32_t stuck_read;
};

static md_dev* g_md;

// Takes the lock of an open engine: the record, or null (nothing locked) when
// there is no ring to write.
static md_dev* md_lock()
{
    md_dev* dev = g_md;
    if (dev == nullptr)
        return nullptr;
    pthread_mutex_lock(&dev->lock);
    if (dev->ring_virt == nullptr) {
        pthread_mutex_unlock(&dev->lock);
        return nullptr;
    }
    return dev;
}

// Widens the engine's 16-bit executed counter; must run at least once per
// 65536 commands.
static void md_update_counter(md_dev* dev)
{
    uint64_t h = IoReg_Read32(MD_COUNTER) & 0xffff;
    uint64_t e = dev->executed;
    if (h < (e & 0xffff))
        e = (e & ~uint64_t(0xffff)) + h + 0x10000;
    else
        e = (e & ~uint64_t(0xffff)) + h;
    dev->executed = e;
}

// Waits until the engine has taken every command of the ring; false when it
// has not after 302 one-second checks.
static bool md_drain()
{
    int waits = 0;
    while (IoReg_Read32(MD_READ_PTR) != IoReg_Read32(MD_WRITE_PTR)) {
        board_usleep(1000000);
        if (++waits > 301)
            return false;
    }
    return true;
}

void md_open()
{
    // A record is complete before it is published; an existing one is
    // reprogrammed under its lock, so no builder writes the ring meanwhile.
    md_dev* dev = g_md;
    bool fresh = dev == nullptr;
    if (fresh) {
        dev = static_cast<md_dev*>(calloc(1, sizeof(md_dev)));
        assert(dev && "dev");
        if (dev == nullptr)
            abort();
        pthread_mutex_init(&dev->lock, nullptr);
    }
    pthread_mutex_lock(&dev->lock);
    IoReg_Write32(MD_CONTROL, MD_CTRL_STOP);
    void* uncached = nullptr;
    uint32_t phys = 0;
    void* ring = pli_allocContinuousMemory("", MD_RING_SIZE, &uncached, &phys);
    if (ring == nullptr) {
        printf("md_open: no memory for the command ring\n");
        if (!fresh)
            IoReg_Write32(MD_CONTROL, MD_CTRL_START);  // the old ring stays
        pthread_mutex_unlock(&dev->lock);
        if (fresh) {
            pthread_mutex_destroy(&dev->lock);
            free(dev);
        }
        return;
    }
    if (dev->ring_alloc != nullptr) {
        // Opened again: let the engine finish the old ring, then free it.
        IoReg_Write32(MD_CONTROL, MD_CTRL_START);
        if (!md_drain()) {
            assert(!"memory-move ring stuck");
            abort();
        }
        IoReg_Write32(MD_CONTROL, MD_CTRL_STOP);
        pli_freeContinuousMemory("", dev->ring_alloc);
        md_update_counter(dev);
    }
    dev->size = MD_RING_SIZE;
    dev->ring_alloc = ring;
    dev->ring_virt = static_cast<uint8_t*>(uncached);
    dev->virt_minus_phys = int64_t(reinterpret_cast<uintptr_t>(uncached)) - int64_t(phys);
    dev->write_offset = 0;
    dev->stuck = false;
    dev->ring_start = phys;
    dev->ring_end = phys + MD_RING_SIZE;

    IoReg_Write32(MD_READ_PTR, 1);
    IoReg_Write32(MD_RING_START, dev->ring_start);
    IoReg_Write32(MD_RING_END, dev->ring_end);
    IoReg_Write32(MD_READ_PTR, dev->ring_start);
    IoReg_Write32(MD_WRITE_PTR, dev->ring_start);
    // 0 for a new record; on a reopen the kept counters go on from where
    // they are, so the widening does not see a wrap.
    IoReg_Write32(MD_COUNTER, uint32_t(dev->executed & 0xffff));
    board_sync();
    IoReg_Write32(MD_CONTROL, MD_CTRL_START);
    pthread_mutex_unlock(&dev->lock);
    g_md = dev;
}

void md_close()
{
    if (!md_drain()) {
        assert(!"memory-move ring stuck");
        abort();
    }
    IoReg_Write32(MD_CONTROL, MD_CTRL_STOP);
    if (g_md == nullptr)
        return;
    if (g_md->ring_alloc != nullptr)
        pli_freeContinuousMemory("", g_md->ring_alloc);
    pthread_mutex_destroy(&g_md->lock);
    free(g_md);
    g_md = nullptr;
}

// Room for `length` bytes behind the write pointer `wr`, the read pointer
// being `rd`.
static bool md_room(const md_dev* dev, uint32_t rd, uint32_t wr, int length)
{
    if (rd <= wr)
        rd += uint32_t(dev->size);
    return wr + uint32_t(length) < rd;
}

// Waits until the ring has room for `length` bytes behind `wr` or, with
// `drain`, until the engine has taken every command. False when the
// engine's read pointer stands still for MD_STALL_US of board time, or has
// not moved since an earlier wait gave up: the engine is stalled, and the
// caller (which holds the engine lock, and often its own) is not kept.
static bool md_wait_ring(md_dev* dev, uint32_t wr, int length, bool drain)
{
    StallWatch watch;
    for (int polls = 0;; ++polls) {
        const uint32_t rd = IoReg_Read32(MD_READ_PTR);
        if (drain ? rd == wr : md_room(dev, rd, wr, length)) {
            dev->stuck = false;
            return true;
        }
        if (dev->stuck && rd == dev->stuck_read)
            return false;
        if (watch.stalled(rd)) {
            printf("md_write_cmd: the memory-move engine has taken no command for %llu ms: command refused\n",
                   static_cast<unsigned long long>(MD_STALL_US / 1000));
            dev->stuck = true;
            dev->stuck_read = rd;
            return false;
        }
        board_usleep(drain && polls < MD_YIELD_POLLS ? 0 : MD_POLL_SLEEP_US);
    }
}

uint64_t md_write_cmd(md_dev* dev, const uint32_t* words, int length)
{
    uint32_t wr = IoReg_Read32(MD_WRITE_PTR);
    // A command that reaches the ring's end waits until the engine has
    // taken everything; then (or else) for room behind the write pointer.
    // A stalled engine refuses the command: nothing is written, and 0 is
    // returned.
    if (dev->write_offset + length >= dev->size && !md_wait_ring(dev, wr, length, true))
        return 0;
    if (!md_wait_ring(dev, wr, length, false))
        return 0;
    uint8_t* end = dev->ring_virt + dev->size;
    uint8_t* p = dev->ring_virt + dev->write_offset;
    for (int i = 0; i < length / 4; ++i) {
        memcpy(p, &words[i], 4);
        p += 4;
        if (p >= end)
            p = dev->ring_virt;
    }
    dev->write_offset += length;
    if (dev->write_offset >= dev->size)
        dev->write_offset -= dev->size;
    uint32_t pos = uint32_t(int64_t(reinterpret_cast<uintptr_t>(p)) - dev->virt_minus_phys);
    board_sync();
    IoReg_Write32(MD_WRITE_PTR, pos);
    dev->issued += 1;
    md_update_counter(dev);
    return dev->issued;
}

uint64_t md_queue_cmd(const uint32_t* words, int length)
{
    md_dev* dev = md_lock();
    if (dev == nullptr)
        return 0;
    uint64_t counter = md_write_cmd(dev, words, length);
    pthread_mutex_unlock(&dev->lock);
    return counter;
}

int md_checkfinish(uint32_t counter_low, uint32_t counter_high)
{
    if (g_md == nullptr)
        return 0;
    uint64_t want = (uint64_t(counter_high) << 32) | counter_low;
    pthread_mutex_lock(&g_md->lock);
    md_update_counter(g_md);
    int done = g_md->executed >= want ? 1 : 0;
    pthread_mutex_unlock(&g_md->lock);
    return done;
}

bool md_waitidle()
{
    StallWatch watch;
    for (uint32_t polls = 0; (IoReg_Read32(MD_CONTROL) & MD_CTRL_IDLE) == 0; ++polls) {
        if (watch.stalled(IoReg_Read32(MD_READ_PTR))) {
            printf("md_waitidle: the memory-move engine has taken no command for %llu ms\n",
                   static_cast<unsigned long long>(MD_STALL_US / 1000));
            return false;
        }
        if (polls >= MD_IDLE_SPIN_POLLS)
            board_usleep(MD_IDLE_SLEEP_US);
    }
    return true;
}

// Copies as one command, or as an 8-byte head and the rest when the length
// past the source's next 8-byte boundary is 8 plus a multiple of 256.
// A refused command refuses the copy (0), though an 8-byte head queued
// before it may still land.
static uint64_t md_copy_locked(md_dev* dev, uint32_t destination, uint32_t source, uint32_t length, int flag)
{
    uint64_t counter = dev->issued;
    while (length != 0) {
        uint32_t k = (8 - (source % 8)) % 8;
        uint32_t chunk = ((length - k) & 0xff) == 8 ? 8 : length;
        uint32_t cmd[4] = {flag == 1 ? MD_OP_COPY : MD_OP_COPY_ALT, destination, source, chunk};
        counter = md_write_cmd(dev, cmd, MD_CMD_SIZE);
        if (counter == 0)
            return 0;
        length -= chunk;
        destination += chunk;
        source += chunk;
    }
    return counter;
}

// Values of the packed fields must fit them; one that does not is refused
// rather than cut.
static bool fits(const char* who, const char* field, uint32_t value, int bits)
{
    if (value < (1u << bits))
        return true;
    printf("%s: %s %u does not fit %d bits\n", who, field, value, bits);
    return false;
}

// Runs one builder's command under the lock.
static uint64_t md_issue(const uint32_t (&cmd)[4]) { return md_queue_cmd(cmd, MD_CMD_SIZE); }

// Queues copies as md_memcpy does, under the lock.
static uint64_t md_copy(uint32_t destination, uint32_t source, uint32_t length, int flag)
{
    md_dev* dev = md_lock();
    if (dev == nullptr)
        return 0;
    uint64_t counter = md_copy_locked(dev, destination, source, length, flag);
    pthread_mutex_unlock(&dev->lock);
    return counter;
}

uint64_t md_memcpy(uint32_t destination, uint32_t source, uint32_t length, int flag)
{
    return md_copy(destination, source, length, flag);
}

static bool rect_fits(const char* who, uint32_t pitch_a, uint32_t pitch_b, uint32_t height, uint32_t width)
{
    return fits(who, "pitch", pitch_a, 13) && fits(who, "pitch", pitch_b, 13) && fits(who, "height", height, 11) &&
           fits(who, "width", width, 13);
}

uint64_t md_memcpy2d(uint32_t destination, uint32_t source, uint32_t length, int flag, uint32_t source_pitch,
                     uint32_t destination_pitch, uint32_t height, uint32_t width)
{
    if (source_pitch == 0 && destination_pitch == 0)
        return md_copy(destination, source, length, flag);
    if (!rect_fits("md_memcpy2d", source_pitch, destination_pitch, height, width))
        return 0;
    const uint32_t cmd[4] = {source_pitch << 19 | destination_pitch << 6 | MD_OP_COPY2D, destination, source,
                             height << 21 | width << 7};
    return md_issue(cmd);
}

uint64_t md_swapcopy2d(uint32_t destination, uint32_t source, uint32_t, uint32_t destination_pitch,
                       uint32_t source_pitch, uint32_t height, uint32_t width, int four_byte)
{
    if (source_pitch == 0 && destination_pitch == 0)
        return 0;
    if (!rect_fits("md_swapcopy2d", source_pitch, destination_pitch, height, width))
        return 0;
    uint32_t op = four_byte == 1 ? MD_OP_SWAP32 : MD_OP_SWAP16;
    const uint32_t cmd[4] = {source_pitch << 19 | destination_pitch << 6 | op, destination, source,
                             height << 21 | width << 7};
    return md_issue(cmd);
}

static bool block_fits(const char* who, uint32_t id, uint32_t height, uint32_t width, uint32_t x, uint32_t y)
{
    return fits(who, "block id", id, 7) && fits(who, "height", height, 11) && fits(who, "width", width, 13) &&
           fits(who, "x", x, 13) && fits(who, "y", y, 11);
}

uint64_t md_blk2lin(uint32_t block_id, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t width, uint32_t x,
                    uint32_t y)
{
    if (!block_fits("md_blk2lin", block_id, height, width, x, y) || !fits("md_blk2lin", "pitch", pitch, 13))
        return 0;
    uint32_t w3 = block_id << 20;
    if (pitch != 0)
        w3 |= MD_PITCH_GIVEN | pitch;
    const uint32_t cmd[4] = {height << 21 | width << 6 | MD_OP_BLK2LIN, y << 21 | x << 6, destination & MD_LINEAR_MASK, w3};
    return md_issue(cmd);
}

uint64_t md_blk2lin_nopitch(uint32_t block_id, uint32_t height, uint32_t width, uint32_t x, uint32_t y,
                            uint32_t destination)
{
    if (!block_fits("md_blk2lin_nopitch", block_id, height, width, x, y))
        return 0;
    const uint32_t cmd[4] = {height << 21 | width << 6 | MD_OP_BLK2LIN, y << 21 | x << 6, destination, block_id << 20};
    return md_issue(cmd);
}

uint64_t md_lin2blk(uint32_t block_id, uint32_t source, uint32_t value20, uint32_t pitch, uint32_t height,
                    uint32_t width, uint32_t x, uint32_t y)
{
    if (!block_fits("md_lin2blk", block_id, height, width, x, y) || !fits("md_lin2blk", "pitch", pitch, 13))
        return 0;
    uint32_t w3 = block_id << 20;
    if (pitch != 0) {
        w3 |= MD_PITCH_GIVEN | pitch;
    } else {
        if (!fits("md_lin2blk", "value", value20, 20))
            return 0;
        w3 |= value20;
    }
    const uint32_t cmd[4] = {height << 21 | width << 6 | MD_OP_LIN2BLK, y << 21 | x << 6, source & MD_LINEAR_MASK, w3};
    return md_issue(cmd);
}

uint64_t md_lin2blk_nopitch(uint32_t block_id, uint32_t height, uint32_t width, uint32_t x, uint32_t y, uint32_t source,
                            uint32_t value20)
{
    if (!block_fits("md_lin2blk_nopitch", block_id, height, width, x, y) ||
        !fits("md_lin2blk_nopitch", "value", value20, 20))
        return 0;
    const uint32_t cmd[4] = {height << 21 | width << 6 | MD_OP_LIN2BLK, y << 21 | x << 6, source,
                             block_id << 20 | value20};
    return md_issue(cmd);
}

uint64_t md_memset(uint32_t destination, uint8_t byte, uint32_t length)
{
    const uint32_t cmd[4] = {MD_OP_FILL, destination, byte, length};
    return md_issue(cmd);
}

uint64_t md_memset2d(uint32_t destination, uint8_t byte, uint32_t length, uint32_t first, uint32_t second,
                     uint32_t height, uint32_t width)
{
    if (first == 0 && second == 0)
        return md_memset(destination, byte, length);
    if (!rect_fits("md_memset2d", first, second, height, width))
        return 0;
    const uint32_t cmd[4] = {first << 19 | second << 6 | MD_OP_COPY2D, destination, byte, height << 21 | width << 7 | 1};
    return md_issue(cmd);
}
