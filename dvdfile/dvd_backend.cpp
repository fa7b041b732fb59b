// The file backend of the DVD file layer: part files as ordinary files, with
// O_DIRECT on the HDD recording areas and on "/tmp/disk" paths, the block
// position of each descriptor kept to spare seeks, and byte writes timed.
// Block transfers from a caller's buffer that is not block-aligned go
// through an aligned copy, and a byte write that a direct descriptor cannot
// take goes through the page cache, so that every caller's data arrives.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvdfile/dvd_file.h"
#include "platform/board.h"
#include "platform/direct_io.h"
#include "platform/pli.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

namespace {

// A byte write slower than this many 90 kHz ticks is logged.
constexpr uint64_t kSlowWriteTicks = 20000;

bool is_tmp_disk(const char* path) { return strncmp(path, "/tmp/disk", 9) == 0; }

// The descriptor moved `bytes` forward: the cached block follows while it
// stands on a block boundary, and becomes unknown when it does not.
void advance(VLDVD_HANDLE* h, ssize_t bytes)
{
    if (bytes <= 0 || h->cached_block < 0)
        return;
    if (bytes % VLDVD_BLOCK_SIZE != 0)
        h->cached_block = -1;
    else
        h->cached_block += bytes / VLDVD_BLOCK_SIZE;
}

bool block_aligned(const void* buf) { return reinterpret_cast<uintptr_t>(buf) % VLDVD_BLOCK_SIZE == 0; }

// A block-aligned copy of `size` bytes for a transfer from or to `buf`:
// `buf` itself when it is aligned, NULL when no memory can be had.
class AlignedBlocks {
public:
    AlignedBlocks(const void* buf, size_t size)
        : own_(block_aligned(buf) ? nullptr : direct_io_alloc(size)),
          at_(block_aligned(buf) ? const_cast<void*>(buf) : own_)
    {
    }
    ~AlignedBlocks() { direct_io_free(own_); }
    AlignedBlocks(const AlignedBlocks&) = delete;
    AlignedBlocks& operator=(const AlignedBlocks&) = delete;

    void* get() const { return at_; }
    bool copied() const { return own_ != nullptr; }

private:
    void* own_;
    void* at_;
};

}  // namespace

int VLDVDInitFileOps(VLDVD_READER* reader)
{
    reader->ops = VLDVD_OPS{dvdinfo_open,   dvdinfo_close,       dvdinfo_seek,   dvdinfo_read,
                            dvdinfo_error,  dvdinfo_write,       dvdinfo_write_bytes, dvdinfo_create,
                            dvdinfo_reopen, dvdinfo_mkdir,       dvdinfo_spare};
    return 1;
}

int dvdinfo_open(VLDVD_HANDLE* h)
{
    printf("open %s!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n", h->path);
    int fd = -1;
    if (CheckIsHddPath(h->path)) {
        fd = board_open(h->path, O_RDWR | O_DIRECT | O_LARGEFILE);
        printf("open %s =====> O_DIRECT\n", h->path);
    } else if (is_tmp_disk(h->path)) {
        fd = board_open(h->path, O_RDWR | O_DIRECT | O_LARGEFILE);
        if (fd < 0) {
            fd = board_open(h->path, O_RDONLY | O_DIRECT | O_LARGEFILE);
            printf("read only O_DIRECT %s!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n", h->path);
        } else {
            printf("read/write O_DIRECT %s!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n", h->path);
        }
    } else {
        fd = board_open(h->path, O_RDWR | O_LARGEFILE);
    }
    if (fd < 0) {
        fd = board_open(h->path, O_RDONLY | O_LARGEFILE);
        printf("read only %s!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n", h->path);
    }
    if (fd < 0) {
        VLDVDFreeHandle(h);
        return 0;
    }
    h->fd = fd;
    h->cached_block = -1;
    return 1;
}

int dvdinfo_create(VLDVD_HANDLE* h)
{
    printf("create %s!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", h->path);
    int fd;
    if (CheckIsHddPath(h->path)) {
        fd = board_open(h->path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT | O_LARGEFILE, 0600);
        printf("---O_DIRECT\n");
    } else {
        fd = board_open(h->path, O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0600);
        printf("\n");
    }
    if (fd < 0) {
        VLDVDFreeHandle(h);
        return 0;
    }
    h->fd = fd;
    return 1;
}

int dvdinfo_reopen(VLDVD_HANDLE* h, const char* path, uint32_t)
{
    board_close(h->fd);
    h->fd = board_open(path, O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0600);
    h->cached_block = -1;
    if (h->fd < 0) {
        VLDVDFreeHandle(h);
        return 0;
    }
    return 1;
}

int dvdinfo_close(VLDVD_HANDLE* h)
{
    const int r = board_close(h->fd);
    if (r != 0)
        return r < 0 ? r : -1;
    VLDVDFreeHandle(h);
    return 0;
}

int dvdinfo_seek(VLDVD_HANDLE* h, int32_t block)
{
    if (block == h->cached_block)
        return block;
    const off_t at = board_lseek(h->fd, off_t(block) * VLDVD_BLOCK_SIZE, SEEK_SET);
    if (at < 0)
        return int(at);
    h->cached_block = at / VLDVD_BLOCK_SIZE;
    return int(h->cached_block);
}

int dvdinfo_read(VLDVD_HANDLE* h, void* buf, int32_t blocks)
{
    if (blocks <= 0)
        return 0;
    const size_t size = size_t(blocks) * VLDVD_BLOCK_SIZE;
    AlignedBlocks at(buf, size);
    if (at.get() == nullptr)
        return -1;
    // A short transfer is read again to its end; only the file's end stops
    // the read short.
    size_t arrived = 0;
    const ssize_t n = direct_io_read_full(h->fd, at.get(), size, &arrived);
    if (n < 0) {
        advance(h, ssize_t(arrived));  // the descriptor stands behind what arrived
        return -1;
    }
    // The file's partial last block reads as a whole block, its bytes past
    // the end as zeros: never what the buffer held before.
    const size_t whole = (size_t(n) + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE * VLDVD_BLOCK_SIZE;
    memset(static_cast<uint8_t*>(at.get()) + n, 0, whole - size_t(n));
    if (at.copied())
        memcpy(buf, at.get(), whole);
    advance(h, n);
    return int(whole / VLDVD_BLOCK_SIZE);
}

const char* dvdinfo_error(VLDVD_HANDLE*) { return "unknown error"; }

int dvdinfo_write(VLDVD_HANDLE* h, const void* buf, int32_t blocks)
{
    const size_t size = size_t(blocks) * VLDVD_BLOCK_SIZE;
    AlignedBlocks at(buf, size);
    if (at.get() == nullptr)
        return 0;
    if (at.copied())
        memcpy(at.get(), buf, size);
    const ssize_t n = board_write(h->fd, at.get(), size);
    advance(h, n);
    return n > 0 ? int(n / VLDVD_BLOCK_SIZE) : 0;
}

long dvdinfo_write_bytes(VLDVD_HANDLE* h, const void* buf, uint32_t bytes)
{
    const uint64_t before = pli_getSTC();
    const ssize_t n = direct_io_write(h->fd, buf, bytes);
    const uint64_t elapsed = pli_getSTC() - before;
    if (elapsed > kSlowWriteTicks)
        printf("write file too long!! pts: %lld\n", static_cast<long long>(elapsed));
    advance(h, n);
    return long(n);
}

int dvdinfo_mkdir(const char* path)
{
    board_mkdir(path, 0777);
    return 1;
}

int dvdinfo_spare(VLDVD_HANDLE*) { return 1; }
