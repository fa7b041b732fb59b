// Block and byte writing of DVD files and the creation of new files under a
// reader's root. Writers other than the split writer work on part 0; data
// lands at the start of the position's block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdfile/dvd_file.h"

namespace {

// Writes blocks or bytes into open DVD files and creates new files and directories under a
// reader's root. The writers turn a byte position into a block number, seek, write through the
// reader's backend and then raise the recorded sizes, which never shrink here.
// VLDVDFileWriteBlocks and the split writer move the file position; the others leave it to the
// caller. Creation joins root and name, has the backend create the handle and wraps it in a zeroed
// file record. Title VOBs get their parts up front, because the split writer moves on only into
// parts that already exist.
constexpr size_t kCreatePath = 2048;
constexpr uint32_t kMenuVobHint = 0x1100;
constexpr uint32_t kTitleVobHint = 0x4000;

#define DVD_WRITE_FAILED(fn) \
    printf("[%s:%d]%s() failed -------------------------------------> :(\n", "dvd_write", __LINE__, fn)

// Expects a non-null file and covers only part 0 and seek; each writer tests the write operation
// it needs itself.
bool usable(const VLDVD_FILE* file)
{
    return file->part[0] != nullptr && file->reader->ops.seek != nullptr;
}

// The size of part 0 after `blocks` were written from the block of
// `position`: a write that reaches past the end, appended or not, grows it.
void reach(VLDVD_FILE* file, uint64_t position, uint64_t blocks)
{
    // For a file of 4 blocks, 3 blocks written from byte 4096 end at 2 + 3 = 5, so the size
    // becomes 5. The same write into a file of 10 blocks changes nothing.
    const uint64_t end = position / VLDVD_BLOCK_SIZE + blocks;
    if (end <= file->size)
        return;
    file->size = end;
    file->part_size[0] = file->size;
    file->part[0]->size = file->size;
}

// Adds up every slot; unused parts hold 0 and do not count.
void sum_parts(VLDVD_FILE* file)
{
    uint64_t total = 0;
    for (uint64_t s : file->part_size)
        total += s;
    file->size = total;
}

// `blocks` is the end of the write within part i, not the amount written, and it only ever raises
// the size. The total is then rebuilt from all parts.
void set_part_size(VLDVD_FILE* file, int i, uint64_t blocks)
{
    if (blocks > file->part_size[i])
        file->part_size[i] = blocks;
    file->part[i]->size = file->part_size[i];
    sum_parts(file);
}

// root + name in `out`; false when it does not fit.
bool join(const VLDVD_READER* reader, const char* name, char* out, size_t size)
{
    // No separator is added, so the name has to bring its own leading slash, as the names built
    // below do.
    const int n = snprintf(out, size, "%s%s", reader->root, name);
    return n >= 0 && size_t(n) < size;
}

}  // namespace

// Writes whole blocks at a given position without touching the file's own. The return value is the
// rounded byte count or 0.
long VLDVDFileWriteAt(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length)
{
    if (file == nullptr || buffer == nullptr || !usable(file) || file->reader->ops.write == nullptr)
        return 0;
    // A length of 3000 becomes 2 blocks and returns 4096. The backend is given the block count, so
    // the buffer must be readable up to the end of its last block.
    const int32_t blocks = int32_t((uint64_t(length) + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE);
    VLDVD_HANDLE* h = file->part[0];
    if (file->reader->ops.seek(h, int32_t(position / VLDVD_BLOCK_SIZE)) < 0)
        return 0;
    if (file->reader->ops.write(h, buffer, blocks) != blocks)
        return 0;
    reach(file, position, uint64_t(blocks));
    return long(blocks) * VLDVD_BLOCK_SIZE;
}

// Writes at the current position and leaves it there, so a second call overwrites the first.
// Returns -1 for null arguments and 0 for an empty or failed write.
int VLDVDFileWriteBlocksNoAdvance(VLDVD_FILE* file, const void* buffer, int32_t count)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    const long bytes = long(count) * VLDVD_BLOCK_SIZE;
    return VLDVDFileWriteAt(file, file->position, buffer, uint32_t(bytes)) == bytes ? count : 0;
}

int VLDVDFileWriteBlocks(VLDVD_FILE* file, const void* buffer, int32_t count)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    if (count <= 0 || !usable(file) || file->reader->ops.write == nullptr)
        return 0;
    VLDVD_HANDLE* h = file->part[0];
    if (file->reader->ops.seek(h, int32_t(file->position / VLDVD_BLOCK_SIZE)) < 0) {
        DVD_WRITE_FAILED("VLDVDFileWriteBlocks");
        return 0;
    }
    if (file->reader->ops.write(h, buffer, count) != count) {
        DVD_WRITE_FAILED("VLDVDFileWriteBlocks");
        return 0;
    }
    reach(file, file->position, uint64_t(count));
    // The position moves only after a complete write, so a failed call can be repeated at the same
    // place. It moves by whole blocks and keeps any offset within a block: from 5000, one block
    // goes to block 2 and the position becomes 7048.
    file->position += uint64_t(count) * VLDVD_BLOCK_SIZE;
    return count;
}

// Passes the exact length to the backend and treats a short write as failure. The file's own
// position is neither used nor moved.
long VLDVDFileWriteBytes(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length)
{
    if (file == nullptr || buffer == nullptr || !usable(file) || file->reader->ops.write_bytes == nullptr)
        return 0;
    VLDVD_HANDLE* h = file->part[0];
    if (file->reader->ops.seek(h, int32_t(position / VLDVD_BLOCK_SIZE)) < 0) {
        DVD_WRITE_FAILED("VLDVDFileWriteBytes");
        return 0;
    }
    const long n = file->reader->ops.write_bytes(h, buffer, length);
    if (n < 0 || n != long(length)) {
        DVD_WRITE_FAILED("VLDVDFileWriteBytes");
        return 0;
    }
    reach(file, position, uint64_t(n) / VLDVD_BLOCK_SIZE);
    return n;
}

// Pads the data with zeros to whole blocks and writes it from an aligned copy, so the caller's
// buffer needs no alignment or slack. On success it returns the padded length, not `length`: 3000
// bytes give 4096.
long VRWriteBytes(VLDVD_FILE* file, uint64_t position, const void* buffer, uint32_t length)
{
    if (file == nullptr || buffer == nullptr || !usable(file) || file->reader->ops.write_bytes == nullptr)
        return 0;
    const uint64_t blocks = (uint64_t(length) + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE;
    const uint64_t padded = blocks * VLDVD_BLOCK_SIZE;
    // The backend takes a 32-bit length, and rounding up can leave that range: 4294967295 bytes
    // pad to 4294967296.
    if (padded > UINT32_MAX)
        return 0;
    VLDVD_HANDLE* h = file->part[0];
    if (file->reader->ops.seek(h, int32_t(position / VLDVD_BLOCK_SIZE)) < 0) {
        DVD_WRITE_FAILED("VRWriteBytes");
        return 0;
    }
    // A zero-padded copy at a 2048-aligned address inside the area.
    void* area = calloc(1, size_t(padded) + VLDVD_BLOCK_SIZE - 1);
    if (area == nullptr) {
        DVD_WRITE_FAILED("VRWriteBytes");
        return 0;
    }
    // The 2047 spare bytes leave room for this shift: an area at 0x1010 gives a copy at 0x1800.
    // The original pointer is the one to free.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(area) + VLDVD_BLOCK_SIZE - 1) & ~uintptr_t(VLDVD_BLOCK_SIZE - 1);
    auto* copy = reinterpret_cast<uint8_t*>(at);
    memcpy(copy, buffer, length);
    const long n = file->reader->ops.write_bytes(h, copy, uint32_t(padded));
    free(area);
    if (n != long(padded)) {
        DVD_WRITE_FAILED("VRWriteBytes");
        return 0;
    }
    reach(file, position, blocks);
    return n;
}

// Takes whole blocks from the current position but does not advance it.
int VRWriteBlocks(VLDVD_FILE* file, const void* buffer, int32_t count)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    const uint64_t bytes = uint64_t(count) * VLDVD_BLOCK_SIZE;
    // For whole blocks the padded length equals `bytes`, so anything else is a failure. The range
    // test comes first because the length is narrowed to 32 bits; 2097151 blocks is the most that
    // fits.
    if (bytes > UINT32_MAX || VRWriteBytes(file, file->position, buffer, uint32_t(bytes)) != long(bytes)) {
        DVD_WRITE_FAILED("VRWriteBlocks");
        return 0;
    }
    return count;
}

// Writes across the parts of a title VOB, touching at most two of them per call. Needs a non-null
// file and buffer and a positive count, which VLDVDFileWriteBlocksSplit checks.
int VLDVDFileWritePartBlocks(VLDVD_FILE* file, int32_t count, const void* buffer)
{
    const VLDVD_OPS& ops = file->reader->ops;
    if (ops.seek == nullptr || ops.write == nullptr)
        return 0;
    int64_t block = int64_t(file->position / VLDVD_BLOCK_SIZE);
    int i = 0;
    // Turns the block number within the whole file into one within a part. With part 0 full, the
    // block 5 past VLDVD_VOB_PART_BLOCKS becomes block 5 of part 1. Moving on needs the next part
    // to be there already.
    while (block >= VLDVD_VOB_PART_BLOCKS) {
        if (i + 1 >= VLDVD_MAX_PARTS || file->part[i + 1] == nullptr)
            return 0;
        block -= int64_t(file->part_size[i]);
        ++i;
    }
    if (block < 0 || file->part[i] == nullptr)
        return 0;
    uint64_t before = 0;  // blocks of the parts before part i
    for (int k = 0; k < i; ++k)
        before += file->part_size[k];
    // The write ends within this part, possibly exactly at its limit, so one seek and one write
    // are enough.
    if (block + count <= VLDVD_VOB_PART_BLOCKS) {
        if (ops.seek(file->part[i], int32_t(block)) < 0 || ops.write(file->part[i], buffer, count) != count)
            return 0;
        file->position = (before + uint64_t(block) + uint64_t(count)) * VLDVD_BLOCK_SIZE;
        set_part_size(file, i, uint64_t(block + count));
        return count;
    }
    // A write of 10 blocks starting 4 below the limit puts 4 here as the head and 6 at the start
    // of the next part as the tail.
    const int32_t head = int32_t(VLDVD_VOB_PART_BLOCKS - block);
    if (ops.seek(file->part[i], int32_t(block)) < 0 || ops.write(file->part[i], buffer, head) != head)
        return 0;
    // Position and size are brought up to date before the tail is tried. If the tail then fails
    // the result is 0, yet the head is written and the position stands at the part limit.
    file->position = (before + uint64_t(VLDVD_VOB_PART_BLOCKS)) * VLDVD_BLOCK_SIZE;
    set_part_size(file, i, uint64_t(VLDVD_VOB_PART_BLOCKS));
    if (i + 1 >= VLDVD_MAX_PARTS || file->part[i + 1] == nullptr)
        return 0;
    VLDVD_HANDLE* next = file->part[i + 1];
    const int32_t tail = count - head;
    const auto* rest = static_cast<const uint8_t*>(buffer) + size_t(head) * VLDVD_BLOCK_SIZE;
    if (ops.seek(next, 0) < 0 || ops.write(next, rest, tail) != tail)
        return 0;
    file->position = (before + file->part_size[i] + uint64_t(tail)) * VLDVD_BLOCK_SIZE;
    set_part_size(file, i + 1, uint64_t(tail));
    return count;
}

int VLDVDFileWriteBlocksSplit(VLDVD_FILE* file, int32_t count, const void* buffer)
{
    if (file == nullptr || buffer == nullptr)
        return -1;
    if (count <= 0)
        return 0;
    return VLDVDFileWritePartBlocks(file, count, buffer);
}

VLDVD_FILE* VLDVDFileCreatePath(VLDVD_READER* reader, const char* name)
{
    char path[kCreatePath];
    if (!join(reader, name, path, sizeof path))
        return nullptr;
    VLDVD_HANDLE* h = VLDVDNewHandle(path);
    // A new file starts with all sizes 0 from calloc; the writers raise them.
    if (h == nullptr || !reader->ops.create(h))
        return nullptr;
    auto* f = static_cast<VLDVD_FILE*>(calloc(1, sizeof(VLDVD_FILE)));
    if (f == nullptr) {
        reader->ops.close(h);
        return nullptr;
    }
    f->reader = reader;
    f->part[0] = h;
    return f;
}

int VLDVDFileCreateVOBPart(VLDVD_FILE* file, int title, int k)
{
    char name[kCreatePath], path[kCreatePath];
    const VLDVD_OPS& ops = file->reader->ops;
    snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02i_%d.VOB", title, k);
    if (!join(file->reader, name, path, sizeof path))
        return 0;
    VLDVD_HANDLE* h = VLDVDNewHandle(path);
    if (h == nullptr || !ops.create(h))
        return 0;
    // The value passed to reopen grows by one part length per part: part 1 gets kTitleVobHint,
    // part 3 gets that plus twice VLDVD_VOB_PART_BLOCKS.
    if (!ops.reopen(h, path, kTitleVobHint + uint32_t(k - 1) * uint32_t(VLDVD_VOB_PART_BLOCKS)))
        return 0;
    file->part[k - 1] = h;
    return 1;
}

VLDVD_FILE* VLDVDFileCreateVOB(VLDVD_READER* reader, int title, bool menu)
{
    auto* f = static_cast<VLDVD_FILE*>(calloc(1, sizeof(VLDVD_FILE)));
    if (f == nullptr)
        return nullptr;
    f->reader = reader;
    // A part that cannot be made leaves its slot null, which the split writer tests before it
    // moves on.
    if (!menu) {
        for (int k = 1; k <= 5; ++k)
            VLDVDFileCreateVOBPart(f, title, k);
        return f;
    }
    char name[kCreatePath], path[kCreatePath];
    if (title == 0)
        snprintf(name, sizeof name, "/VIDEO_TS/VIDEO_TS.VOB");
    else
        snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02i_0.VOB", title);
    VLDVD_HANDLE* h = join(reader, name, path, sizeof path) ? VLDVDNewHandle(path) : nullptr;
    // The order matters: create must succeed before reopen is called, and only the menu of title 0
    // is reopened with a hint.
    if (h == nullptr || !reader->ops.create(h) || (title == 0 && !reader->ops.reopen(h, path, kMenuVobHint))) {
        free(f);
        return nullptr;
    }
    f->part[0] = h;
    return f;
}

VLDVD_FILE* VLDVDFileCreate(VLDVD_READER* reader, int title, int type)
{
    // The create operation is tested once here; the helpers called from this function use it
    // without a test of their own.
    if (reader == nullptr || title < 0 || reader->ops.create == nullptr)
        return nullptr;
    char name[kCreatePath];
    int n = -1;
    switch (type) {
    case VLDVD_MENU_VOB: return VLDVDFileCreateVOB(reader, title, true);
    case VLDVD_TITLE_VOBS: return title == 0 ? nullptr : VLDVDFileCreateVOB(reader, title, false);
    case VLDVD_IFO:
        n = title == 0 ? snprintf(name, sizeof name, "/VIDEO_TS/VIDEO_TS.IFO") : snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02i_0.IFO", title);
        break;
    case VLDVD_BUP:
        n = title == 0 ? snprintf(name, sizeof name, "/VIDEO_TS/VIDEO_TS.BUP") : snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02i_0.BUP", title);
        break;
    case VLDVD_RM_IFO: n = snprintf(name, sizeof name, "/VIDEO_RM/VIDEO_RM.IFO"); break;
    case VLDVD_RM_BUP: n = snprintf(name, sizeof name, "/VIDEO_RM/VIDEO_RM.BUP"); break;
    case VLDVD_RM_DAT:
    case VLDVD_RM_DAT2: n = snprintf(name, sizeof name, "/VIDEO_TS/VIDEO_RM.DAT"); break;
    case VLDVD_VR_MANGR_IFO: n = snprintf(name, sizeof name, "/VR_MANGR.IFO"); break;
    case VLDVD_VR_MANGR_BUP: n = snprintf(name, sizeof name, "/VR_MANGR.BUP"); break;
    case VLDVD_VR_MOVIE: n = snprintf(name, sizeof name, "/VR_MOVIE.VRO"); break;
    case VLDVD_VR_STILL: n = snprintf(name, sizeof name, "/VR_STILL.VRO"); break;
    case VLDVD_VR_AUDIO: n = snprintf(name, sizeof name, "/VR_AUDIO.VRO"); break;
    default: return nullptr;
    }
    if (n < 0 || size_t(n) >= sizeof name)
        return nullptr;
    return VLDVDFileCreatePath(reader, name);
}

// Sets the sizes of parts that `count` shows to be passed. `count` is measured with kTitleVobHint
// included, like the values given to reopen.
int VLDVDFileMarkFullParts(VLDVD_FILE* file, uint32_t count)
{
    if (file == nullptr)
        return 0;
    for (int k = 0; k <= 3; ++k) {
        // Part k is marked only if `count` lies beyond its end. With kTitleVobHint plus two part
        // lengths plus 1, parts 0 and 1 are marked; without the extra 1, only part 0.
        if (uint32_t(kTitleVobHint) + uint32_t(k + 1) * uint32_t(VLDVD_VOB_PART_BLOCKS) >= count || file->part[k] == nullptr)
            continue;
        file->part_size[k] = uint64_t(VLDVD_VOB_PART_BLOCKS);
        file->part[k]->size = file->part_size[k];
    }
    return 1;
}

// Like the created files, the directory name is appended to the root as it stands, so it needs a
// leading slash. The result is the backend's own.
int VLDVDMakeDir(VLDVD_READER* reader, const char* name)
{
    if (reader == nullptr || name == nullptr || reader->ops.mkdir == nullptr)
        return 0;
    char path[kCreatePath];
    if (!join(reader, name, path, sizeof path))
        return 0;
    return reader->ops.mkdir(path);
}
