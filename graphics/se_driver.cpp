#include "graphics/se_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/board_assert.h"
#include "platform/io_reg.h"

se_dev* pSeDeviceInfo = nullptr;
int hSeFileHandle = -1;
volatile uint32_t* pSeRegisterWindow = nullptr;

namespace {

int g_refs = 0;

constexpr unsigned CACHE_HIT_WB_INV_D = 0x15;
constexpr uint32_t CACHE_LINE = 16;
constexpr int BUSY_POLLS = 1000;     // polls before the waits start sleeping
constexpr uint32_t POLL_SLEEP_US = 1000;

uint32_t reg_read(uint32_t offset) { return IoReg_Read32(SE_REG_BASE + offset); }
void reg_write(uint32_t offset, uint32_t value) { IoReg_Write32(SE_REG_BASE + offset, value); }

// Polls `done` until it holds or the wait limit passes: busy at first, then
// sleeping between polls so a long wait does not spin the processor.
template <typename Pred>
bool wait_until(Pred done)
{
    uint64_t deadline = 0;
    for (int polls = 0;; ++polls) {
        if (done())
            return true;
        if (polls < BUSY_POLLS)
            continue;
        uint64_t now = board_now_us();
        if (deadline == 0)
            deadline = now + SE_WAIT_LIMIT_US;
        else if (now >= deadline)
            return false;
        board_usleep(POLL_SLEEP_US);
    }
}

void refresh_executed(se_dev* dev)
{
    uint64_t low = reg_read(SE_REG_EXEC_LOW);
    uint64_t high = reg_read(SE_REG_EXEC_HIGH);
    dev->ring->executed = low + (high << 32);
}

bool engine_idle()
{
    return (reg_read(SE_REG_STATUS) & SE_STATUS_IDLE) != 0 && (reg_read(SE_REG_CONTROL) & SE_CONTROL_PENDING) == 0 &&
           reg_read(SE_REG_CMD_READ) == reg_read(SE_REG_CMD_WRITE);
}

// Quiet: everything issued has run and the engine is idle with no start pending.
bool wait_quiet(se_dev* dev)
{
    return wait_until([dev] {
        refresh_executed(dev);
        return dev->ring->executed >= dev->ring->issued && (reg_read(SE_REG_STATUS) & SE_STATUS_IDLE) != 0 &&
               (reg_read(SE_REG_CONTROL) & SE_CONTROL_PENDING) == 0;
    });
}

// Writes back and invalidates the data cache over [p, p + length), in lines.
void writeback_range(const uint8_t* p, uint32_t length)
{
    uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    uintptr_t line = addr & ~uintptr_t(CACHE_LINE - 1);
    uintptr_t end = addr + length;
    for (; line < end; line += CACHE_LINE)
        board_cache_op(CACHE_HIT_WB_INV_D, line);
}

void release_device(se_dev* dev)
{
    free(dev->buffer);
    pthread_mutex_destroy(&dev->lock);
    free(dev);
}

SE_QUEUE_HEADER* queue_of(se_dev* dev, uint32_t slot)
{
    return static_cast<SE_QUEUE_HEADER*>(addr32_to_ptr(dev->submit.queue[slot]));
}

uint8_t* queue_records(SE_QUEUE_HEADER* q) { return reinterpret_cast<uint8_t*>(q + 1); }

// Request queues are named by 32-bit addresses in the submit block, so they
// live in low memory.
SE_QUEUE_HEADER* alloc_queue()
{
    void* p = board_mmap(nullptr, SE_QUEUE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (ptr_to_addr32(p) == 0) {
        board_munmap(p, SE_QUEUE_SIZE);
        return nullptr;
    }
    return static_cast<SE_QUEUE_HEADER*>(p);
}

void free_queue(SE_QUEUE_HEADER* q) { board_munmap(q, SE_QUEUE_SIZE); }

HRESULT copy_commands(SE_RING* ring, const uint32_t* words, uint32_t length, const se_cmd_mark* marks, uint32_t n);

}  // namespace

HRESULT se_open()
{
    ++g_refs;
    if (hSeFileHandle != -1 || pSeDeviceInfo != nullptr)
        return S_OK;

    se_dev* dev = static_cast<se_dev*>(calloc(1, sizeof(se_dev)));
    BOARD_ASSERT(dev != nullptr, "SeDrv_mmap");
    uint8_t* buffer = static_cast<uint8_t*>(malloc(SE_CMD_BUFFER_SIZE));
    if (buffer == nullptr) {
        printf("se_open: no memory for the command buffer\n");
        free(dev);
        return E_FAIL;
    }
    dev->buffer = buffer;
    pthread_mutex_init(&dev->lock, nullptr);

    const int fd = board_open("/dev/se0", O_RDWR);
    BOARD_ASSERT(fd >= 0, "SeDrv_mmap");
    BoardFd device(fd);
    board_fcntl(device.get(), F_SETFD, FD_CLOEXEC);

    void* ring = board_mmap(nullptr, SE_RING_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, device.get(), 0);
    void* regs =
        board_mmap(nullptr, SE_REG_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, device.get(), SE_REG_MAP_OFFSET);
    if (ring == MAP_FAILED || regs == MAP_FAILED) {
        perror("Error mmapping the file");
        if (ring != MAP_FAILED)
            board_munmap(ring, SE_RING_MAP_SIZE);
        if (regs != MAP_FAILED)
            board_munmap(regs, SE_REG_MAP_SIZE);
        device.close();
        release_device(dev);
        return E_FAIL;
    }
    dev->ring = static_cast<SE_RING*>(ring);
    dev->registers = static_cast<volatile uint32_t*>(regs);
    pSeRegisterWindow = dev->registers;
    // Open from here to se_close.
    hSeFileHandle = device.release();
    pSeDeviceInfo = dev;
    board_sync();
    return S_OK;
}

HRESULT se_close()
{
    if (g_refs > 0)
        --g_refs;
    if (g_refs != 0)
        return S_OK;
    if (se_dev* dev = pSeDeviceInfo) {
        for (uint32_t slot = 0; slot < SE_MAX_QUEUES; ++slot)
            if (dev->submit.queue[slot] != 0)
                free_queue(queue_of(dev, slot));
        board_munmap(dev->ring, SE_RING_MAP_SIZE);
        board_munmap(const_cast<uint32_t*>(dev->registers), SE_REG_MAP_SIZE);
        pSeRegisterWindow = nullptr;
        release_device(dev);
        pSeDeviceInfo = nullptr;
    }
    if (hSeFileHandle != -1) {
        board_close(hSeFileHandle);
        hSeFileHandle = -1;
    }
    return S_OK;
}

uint32_t se_write(uint32_t queue, const void* cmd, uint32_t length, int32_t count)
{
    se_dev* dev = pSeDeviceInfo;
    if (dev == nullptr)
        return 0;
    if ((queue & 0xf) == 1) {
        QueueCmd(queue, dev, cmd, length, count);
        return length;
    }
    if (dev->cmdLength + length > SE_CMD_BUFFER_SIZE) {
        // Send what the buffer holds; a command larger than the whole buffer
        // goes to the ring directly.
        se_flush(0);
        if (length > SE_CMD_BUFFER_SIZE) {
            CopyToRing(dev->ring, static_cast<const uint32_t*>(cmd), length, count);
            return length;
        }
    }
    memcpy(dev->buffer + dev->cmdLength, cmd, length);
    dev->cmdLength += length;
    dev->pending += uint32_t(count);
    // Commands of fewer than 4 bytes could outnumber the marks: the last one
    // then takes them in.
    if (dev->marks < SE_CMD_BUFFER_SIZE / 4)
        dev->mark[dev->marks++] = se_cmd_mark{dev->cmdLength, count};
    else
        dev->mark[dev->marks - 1] = se_cmd_mark{dev->cmdLength, dev->mark[dev->marks - 1].count + count};
    return length;
}

void QueueCmd(uint32_t queue, se_dev* dev, const void* cmd, uint32_t length, int32_t count)
{
    uint32_t slot = queue >> 16;
    if (slot >= SE_MAX_QUEUES || dev->submit.queue[slot] == 0)
        return;
    SE_QUEUE_HEADER* q = queue_of(dev, slot);
    if (SE_QUEUE_CAPACITY - q->used < length + 4) {
        printf("[FATAL]: SE command is dropped due to command queue full\n");
        return;
    }
    const uint32_t* words = static_cast<const uint32_t*>(cmd);
    uint8_t* rec = queue_records(q);
    if (length == 4 && words[0] == 0) {
        uint32_t zero = 0;
        memcpy(rec + q->used, &zero, 4);
        q->used += 4;
        return;
    }
    uint32_t head = length + 4;
    memcpy(rec + q->used, &head, 4);
    q->used += 4;
    for (uint32_t i = 0; i < length / 4; ++i) {
        memcpy(rec + q->used, &words[i], 4);
        q->used += 4;
    }
    if (count == 0)
        printf("bingo %d\n", count);
    dev->queued += uint64_t(int64_t(count));
}

void se_flush(uint32_t queue)
{
    se_dev* dev = pSeDeviceInfo;
    if (queue != 0 || dev == nullptr)
        return;
    copy_commands(dev->ring, reinterpret_cast<const uint32_t*>(dev->buffer), dev->cmdLength, dev->mark, dev->marks);
    dev->cmdLength = 0;
    dev->pending = 0;
    dev->marks = 0;
}

namespace {

// Byte offset in the stream where command i starts.
uint32_t mark_start(const se_cmd_mark* marks, uint32_t i) { return i == 0 ? 0 : marks[i - 1].end; }

// End of the next ring part from `done`: at most `part_max` bytes, cut after
// the last command that fits whole unless the first one alone is longer.
uint32_t part_end(const se_cmd_mark* marks, uint32_t n, uint32_t first, uint32_t done, uint32_t length,
                  uint32_t part_max)
{
    uint32_t end = length - done < part_max ? length : done + part_max;
    if (end == length)
        return end;
    uint32_t cut = 0;
    for (uint32_t i = first; i < n && marks[i].end <= end; ++i)
        if (marks[i].end > done)
            cut = marks[i].end;
    return cut != 0 ? cut : end;
}

// Copies a stream of commands into the ring and starts the engine. Parts of
// at most half the ring, so that a stream longer than the ring still goes
// through while the engine holds back a partial command. When the engine
// takes no more, the rest is dropped and the issued counter gains the
// instructions of the commands of which some word reached the ring: those
// the engine may run, the others it never sees.
HRESULT copy_commands(SE_RING* ring, const uint32_t* words, uint32_t length, const se_cmd_mark* marks, uint32_t n)
{
    const uint32_t size = ring->size;
    const uint32_t base = ring->base;
    uint8_t* data = se_ring_data(ring);
    uint32_t wr = ring->write_ptr - base;
    // The header is the kernel's: a ring that does not fit the mapping or a
    // write position outside it is not written.
    if (size < 8 || size > SE_RING_MAP_SIZE - SE_RING_DATA_OFFSET || size % 4 != 0 || wr >= size || wr % 4 != 0) {
        printf("CopyToRing: bad ring (size %u, write offset %u)\n", size, wr);
        return E_FAIL;
    }
    ring->busy = 1;
    const uint32_t part_max = (size / 2) & ~3u;
    HRESULT result = S_OK;
    uint32_t done = 0;
    uint32_t started = 0;  // commands of which some word is in the ring
    int64_t count = 0;
    do {
        uint32_t end = part_end(marks, n, started, done, length, part_max);
        uint32_t part = end - done;
        bool room = wait_until([&] {
            uint32_t rd = reg_read(SE_REG_CMD_READ) - base;
            if (rd <= wr)
                rd += size;
            return part + wr < rd;
        });
        if (!room) {
            printf("CopyToRing: the engine takes no commands, %u bytes dropped\n", length - done);
            result = E_FAIL;
            break;
        }
        uint32_t start = wr;
        for (uint32_t i = 0; i < part / 4; ++i) {
            memcpy(data + wr, &words[(done / 4) + i], 4);
            wr += 4;
            if (wr >= size) {
                writeback_range(data + start, wr - start);
                wr = 0;
                start = 0;
            }
        }
        writeback_range(data + start, wr - start);
        board_sync();
        ring->write_ptr = base + wr;
        reg_write(SE_REG_CMD_WRITE, ring->write_ptr);
        reg_write(SE_REG_CONTROL, SE_CONTROL_START);
        done = end;
        for (; started < n && mark_start(marks, started) < done; ++started)
            count += marks[started].count;
    } while (done < length);
    if (result == S_OK)
        for (; started < n; ++started)
            count += marks[started].count;
    ring->issued += uint64_t(count);
    if (se_dev* dev = pSeDeviceInfo)
        refresh_executed(dev);
    ring->busy = 0;
    return result;
}

}  // namespace

HRESULT CopyToRing(SE_RING* ring, const uint32_t* words, uint32_t length, int32_t count)
{
    const se_cmd_mark whole{length, count};
    return copy_commands(ring, words, length, &whole, 1);
}

int se_checkfinish(uint32_t low, uint32_t high)
{
    se_dev* dev = pSeDeviceInfo;
    if (dev == nullptr)
        return 1;
    pthread_mutex_lock(&dev->lock);
    refresh_executed(dev);
    pthread_mutex_unlock(&dev->lock);

    high &= 0x0fffffff;
    uint64_t target = (uint64_t(high) << 32) | low;
    if (target == 0)
        target = dev->ring->issued;
    if (dev->ring->executed >= target)
        return 1;
    if (engine_idle()) {
        refresh_executed(dev);
        if (dev->ring->issued != dev->ring->executed)
            dev->ring->issued = dev->ring->executed;
        return 1;
    }
    return 0;
}

HRESULT se_ioctl(unsigned long code, uint32_t* words)
{
    se_dev* dev = pSeDeviceInfo;
    if (dev == nullptr)
        return E_FAIL;
    HRESULT result = E_FAIL;
    pthread_mutex_lock(&dev->lock);
    if (code == SE_IOC_GET_ISSUED && words != nullptr) {
        words[0] = uint32_t(dev->ring->issued);
        words[1] = uint32_t(dev->ring->issued >> 32);
        result = S_OK;
    }
    pthread_mutex_unlock(&dev->lock);
    return result;
}

int32_t SE_RequestQueue()
{
    se_dev* dev = pSeDeviceInfo;
    if (dev == nullptr)
        return -1;
    pthread_mutex_lock(&dev->lock);
    int32_t id = -1;
    // The first free slot: slots of queues submitted while others stay open
    // are held until their batch goes.
    for (uint32_t slot = 0; slot < SE_MAX_QUEUES && dev->open_queues < SE_MAX_QUEUES; ++slot) {
        if (dev->submit.queue[slot] != 0)
            continue;
        SE_QUEUE_HEADER* q = alloc_queue();
        if (q == nullptr)
            break;
        q->used = 0;
        q->reserved = 0;
        q->submitted = 0;
        dev->submit.queue[slot] = ptr_to_addr32(q);
        dev->open_queues += 1;
        id = int32_t(slot << 16) | 1;
        break;
    }
    pthread_mutex_unlock(&dev->lock);
    return id;
}

HRESULT SE_SubmitQueue(int32_t id)
{
    uint32_t slot = uint32_t(id) >> 16;
    se_dev* dev = pSeDeviceInfo;
    if (slot >= SE_MAX_QUEUES || dev == nullptr)
        return E_FAIL;
    pthread_mutex_lock(&dev->lock);
    bool quiet = wait_quiet(dev);
    SE_QUEUE_HEADER* q = dev->submit.queue[slot] != 0 ? queue_of(dev, slot) : nullptr;
    if (quiet && dev->open_queues > 0 && q != nullptr && q->submitted == 0) {
        dev->open_queues -= 1;
        dev->submit.submitted += 1;
        q->submitted = 1;
        if (dev->open_queues == 0) {
            dev->submit.count = uint32_t(dev->queued);
            board_ioctl(hSeFileHandle, SE_IOC_SUBMIT, reinterpret_cast<unsigned long>(&dev->submit));
            for (uint32_t i = 0; i < SE_MAX_QUEUES; ++i) {
                if (dev->submit.queue[i] == 0)
                    continue;
                free_queue(queue_of(dev, i));
                dev->submit.queue[i] = 0;
            }
            dev->queued = 0;
            dev->submit.submitted = 0;
            refresh_executed(dev);
        }
    }
    if (quiet)
        quiet = wait_quiet(dev);
    pthread_mutex_unlock(&dev->lock);
    return quiet ? S_OK : E_FAIL;
}
