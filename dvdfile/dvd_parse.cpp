// Block and byte reading of DVD files: whole blocks across parts, bytes
// through the shared cache or a sector buffer, the position and the size.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "dvdfile/dvd_file.h"
#include "platform/pli.h"

namespace {

// The seek of a read: 0 when it reached `block`, else its negative result or 0.
int seek_to(VLDVD_FILE* file, VLDVD_HANDLE* h, int64_t block)
{
    const int at = file->reader->ops.seek(h, int32_t(block));
    // The result 1 means the block was reached, and callers compare against it; a descriptor that
    // lands on another block gives 0, which they pass on as nothing read.
    if (at == block)
        return 1;
    return at < 0 ? at : 0;
}

}  // namespace

// Walks the parts, taking each skipped part's size off the block number, until the block falls
// inside one. A request crossing the end of that part continues in the next part only, so one call
// touches at most two parts. With parts of 100 and 50 blocks, block 90 and count 20 read 10 blocks
// from the first and 10 from the second.
int VLDVDReadPartBlocks(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer)
{
    const VLDVD_OPS& ops = file->reader->ops;
    // A reader with a refused source has empty operations, so its reads end here with 0.
    if (ops.seek == nullptr || ops.read == nullptr)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < VLDVD_MAX_PARTS; ++i) {
        VLDVD_HANDLE* h = file->part[i];
        const int64_t size = int64_t(file->part_size[i]);
        if (size == 0 || h == nullptr)
            return 0;
        if (block >= size) {
            block -= size;
            continue;
        }
        int s = seek_to(file, h, block);
        if (s != 1)
            return s;
        if (block + count <= size)
            return ops.read(h, out, count);
        const int32_t head = int32_t(size - block);
        const int first = ops.read(h, out, head);
        // A part that ends early ends the read there: the next part's
        // blocks would land in the wrong place.
        if (first < 0 || first < head)
            return first;
        VLDVD_HANDLE* next = i + 1 < VLDVD_MAX_PARTS ? file->part[i + 1] : nullptr;
        if (next == nullptr || file->part_size[i + 1] == 0)
            return first;
        const int at = ops.seek(next, 0);
        if (at != 0)
            return at < 0 ? at : 0;
        // The second piece goes right behind the first: after a head of 10 blocks it starts 20480
        // bytes into the buffer.
        const int second = ops.read(next, out + size_t(head) * VLDVD_BLOCK_SIZE, count - head);
        if (second < 0)
            return second;
        return first + second;
    }
    return 0;
}

int VLDVDReadBlocks(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer)
{
    if (file == nullptr || block < 0 || buffer == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    return VLDVDReadPartBlocks(file, block, count, buffer);
}

// Emptying the cache makes later byte reads fetch their blocks from the file again; this read
// itself never uses the cache.
int VLDVDReadBlocksDirect(VLDVD_FILE* file, int64_t block, int32_t count, void* buffer)
{
    VLDVDCacheEmpty();
    return VLDVDReadBlocks(file, block, count, buffer);
}

// Hands out a pointer into the shared buffer instead of copying, so the data must be used before
// the next fill, by whichever file. A miss reads 32 blocks starting at the wanted one. With blocks
// 100 to 131 held, block 131 with count 1 is a hit, but count 2 refills from 131.
int VLDVDReadCachedBlocks(VLDVD_FILE* file, int64_t block, int32_t count, uint8_t** out)
{
    if (file == nullptr || block < 0)
        return -1;
    IFO_CACHE_DATA& c = g_ifo_cache;
    if (c.file == file && c.first_block != -1 && c.valid_blocks > 0 && c.first_block <= block &&
        block + count <= int64_t(c.first_block) + c.valid_blocks) {
        *out = c.buffer + size_t(block - c.first_block) * VLDVD_BLOCK_SIZE;
        const int64_t left = int64_t(c.first_block) + c.valid_blocks - block;
        return int(count < left ? count : left);
    }
    if (c.buffer == nullptr) {
        // No cache memory: every fill fails.
        VLDVDCacheEmpty();
        return -1;
    }
    if (block > INT32_MAX) {
        VLDVDCacheEmpty();
        return 0;
    }
    c.file = file;
    c.first_block = int32_t(block);
    c.valid_blocks = VLDVDReadPartBlocks(file, block, VLDVD_CACHE_BLOCKS, c.buffer);
    if (c.valid_blocks < 0) {
        // The result is saved first because emptying the cache may reset this field.
        const int r = c.valid_blocks;
        VLDVDCacheEmpty();
        return r;
    }
    *out = c.buffer;
    // At the file's end the fill holds 0 blocks: 0 is returned, and the next call misses and reads
    // again.
    return count < c.valid_blocks ? count : c.valid_blocks;
}

// Copies block by block through the cache. At offset 2000, 100 bytes take 48 from the first block
// and 52 from the second. The position moves only after the last block, so a failure leaves it in
// place although part of the buffer may be filled.
long VLDVDFileReadBytes(VLDVD_FILE* file, void* buffer, uint32_t length)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    const uint32_t offset = uint32_t(file->position % VLDVD_BLOCK_SIZE);
    int64_t block = int64_t(file->position / VLDVD_BLOCK_SIZE);
    const uint64_t blocks = (uint64_t(offset) + length + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t left = length;
    for (uint64_t i = 0; i < blocks; ++i, ++block) {
        uint8_t* data = nullptr;
        const int r = VLDVDReadCachedBlocks(file, block, 1, &data);
        if (r <= 0)
            return r;
        const uint32_t from = i == 0 ? offset : 0;
        const uint32_t n = left < VLDVD_BLOCK_SIZE - from ? left : VLDVD_BLOCK_SIZE - from;
        memcpy(out, data + from, n);
        out += n;
        left -= n;
    }
    file->position += length;
    return long(length);
}

// Reads the whole span in one transfer past the cache; unless every block arrives, the caller's
// buffer and the position stay untouched.
long VRFileReadBytes(VLDVD_FILE* file, void* buffer, uint32_t length)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    const uint32_t offset = uint32_t(file->position % VLDVD_BLOCK_SIZE);
    const uint64_t blocks = (uint64_t(offset) + length + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE;
    if (blocks == 0) {
        return 0;
    }
    if (blocks * VLDVD_BLOCK_SIZE > 0x0FFFFFFF)
        return 0;  // more than contiguous memory can hold
    auto* sec = static_cast<uint8_t*>(
        pli_allocContinuousMemory("VRReadBytes", uint32_t(blocks * VLDVD_BLOCK_SIZE), nullptr, nullptr));
    if (sec == nullptr)
        return 0;
    assert((reinterpret_cast<uintptr_t>(sec) % 2048) == 0);
    const int r = VLDVDReadPartBlocks(file, int64_t(file->position / VLDVD_BLOCK_SIZE), int32_t(blocks), sec);
    if (r == int(blocks)) {
        memcpy(buffer, sec + offset, length);
        pli_freeContinuousMemory("", sec);
        file->position += length;
        return long(length);
    }
    pli_freeContinuousMemory("", sec);
    return r <= 0 ? r : 0;
}

// Moves only the stored position, no descriptor. The exact end is accepted; anything beyond gives
// all ones.
uint64_t VLDVDFileSeek(VLDVD_FILE* file, uint64_t offset)
{
    if (file == nullptr || int64_t(offset) < 0 || offset > file->size * VLDVD_BLOCK_SIZE)
        return ~uint64_t(0);
    file->position = offset;
    return offset;
}

// Unlike the seek above, this does not check against the file's size.
int32_t VLDVDFileSetPos(VLDVD_FILE* file, int64_t offset)
{
    if (file == nullptr || offset < 0)
        return -1;
    file->position = uint64_t(offset);
    return int32_t(offset);
}

int32_t VLDVDFileSize(VLDVD_FILE* file)
{
    if (file == nullptr)
        return -1;
    return int32_t(uint32_t(file->size));
}
