// RING files of the array type: logical position p lives at ring offset
// p modulo the ring size, which the parts hold one after another, each up to
// its limit. The writer publishes its position once the bytes of a write are
// in place; readers read the window from that position minus the ring size
// up to it, and refuse what a write overran while they read it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "filestore/file_db.h"
#include "filestore/gfile_array_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace gfarray {

namespace {

// Parts of a ring of `ring_size` bytes under the per-part `limit`, and the
// limit each part gets.
int ring_parts(int64_t limit, int64_t ring_size, int64_t* part_limit)
{
    if (limit == GFARRAY_LIMIT_2T) {
        *part_limit = GFARRAY_LIMIT_2T;
        return 1;
    }
    *part_limit = GFARRAY_LIMIT_4G;
    if (ring_size <= GFARRAY_LIMIT_4G)
        return 1;
    return int(ring_size / GFARRAY_LIMIT_4G + (ring_size % GFARRAY_LIMIT_4G != 0 ? 1 : 0));
}

// Opens parts from..n-1 with `flags`. 0, or -1 after the message.
int open_ring_parts(gfarray_file* f, int from, int flags)
{
    for (int k = from; k < f->file_count; ++k) {
        if (open_part(f, k, flags, kPartMode) != 0) {
            char path[GFARRAY_PATH_SIZE];
            part_path(f, k, path);
            printf("libfaccess: file %s open error1\n", path);
            return -1;
        }
    }
    return 0;
}

// A reader takes the writer's ring size at registration: its tables follow
// the layout of that ring, whatever size it asked for.
bool fit_reader_tables(gfarray_file* f, int flags)
{
    if (f->max_size <= 0)
        return true;  // no writer's ring: every read refuses
    int64_t part_limit = 0;
    const int n = ring_parts(f->max_eachfile_write_size[0], f->max_size, &part_limit);
    if (n == f->file_count)
        return true;
    if (n > GFARRAY_MAX_PARTS)
        return false;
    gfarray_file old = *f;
    if (!alloc_tables(f, n)) {
        free(f->parts);
        free(f->part_sizes);
        free(f->max_eachfile_write_size);
        *f = old;
        return false;
    }
    const int kept = std::min(n, old.file_count);
    for (int k = 0; k < old.file_count; ++k) {
        if (k < kept) {
            f->parts[k] = old.parts[k];
            f->part_sizes[k] = old.part_sizes[k];
        } else if (old.parts[k].fd != 0) {
            board_close(old.parts[k].fd);
        }
    }
    std::fill(f->max_eachfile_write_size, f->max_eachfile_write_size + n, part_limit);
    free(old.parts);
    free(old.part_sizes);
    free(old.max_eachfile_write_size);
    f->file_count = n;
    return open_ring_parts(f, kept, flags) == 0;
}

}  // namespace

int ring_write(gfarray_file* f, const char* buf, uint32_t count)
{
    const int64_t ring = f->max_size;
    if (ring <= 0)
        return -1;
    // The parts' sizes grow during the first lap only.
    const bool publish = f->seek_pos <= ring;
    const int64_t rel = f->seek_pos % ring;
    // A write that passes the ring's end goes on at ring offset 0, so that
    // every logical position stays where the readers look for it.
    const uint32_t first = uint32_t(std::min<int64_t>(count, ring - rel));
    if (write_at(f, rel, buf, first, publish) < 0)
        return -1;
    if (first < count && write_at(f, 0, buf + first, count - first, publish) < 0)
        return -1;
    // Only now are the bytes there to be read, and the oldest ones they
    // overwrote out of the window.
    if (f->db_index >= 0)
        gfdb_putRINGfilepos(f->db_index, uint64_t(f->seek_pos));
    return int(count);
}

int ring_read(gfarray_file* f, char* buf, uint32_t count)
{
    const int64_t ring = f->max_size;
    if (ring <= 0 || f->db_index < 0)
        return GFARRAY_ERR_FAIL;
    const int row = f->db_index;
    // The write flag before the position, as for a plain recording.
    const bool writer = gfdb_getwrite(row) == 1;
    clamp_file_count(f, gfdb_getfilecount(row));
    const int64_t published = int64_t(gfdb_getRINGfilepos(row));
    if (published <= f->seek_pos)
        return writer ? GFARRAY_ERR_AGAIN : GFARRAY_ERR_FAIL;
    if (published > ring && f->seek_pos < published - ring)
        return GFARRAY_ERR_OVERRUN;
    const int64_t rel = f->seek_pos % ring;
    // Only the published window is whole: not past the writer's position,
    // and not past the ring's end in one read.
    const int64_t room = std::min(published - f->seek_pos, ring - rel);
    count = uint32_t(std::min<int64_t>(count, room));
    int r = read_at(f, rel, buf, count, true);
    // A write that ended meanwhile may have overwritten what was read.
    if (r > 0 && int64_t(gfdb_getRINGfilepos(row)) - ring > f->seek_pos)
        return GFARRAY_ERR_OVERRUN;
    if (r > 0)
        f->seek_pos += r;
    return r;
}

}  // namespace gfarray

using namespace gfarray;

gfarray_file* GFArrayOpenRING(const char* path, int flags, int64_t ring_size)
{
    gfarray_file* f = gf_array_new(path);
    if (f == nullptr)
        return nullptr;
    const int64_t limit = gf_array_getmaxpartsize(f, path);
    int64_t part_limit = 0;
    const int n = ring_parts(limit, ring_size, &part_limit);
    if (n > GFARRAY_MAX_PARTS) {
        printf("libfaccess: ring size %lld needs more than %d files\n", (long long)ring_size, GFARRAY_MAX_PARTS);
        free_record(f);
        return nullptr;
    }
    if (!alloc_tables(f, n)) {
        free_record(f);
        return nullptr;
    }
    std::fill(f->max_eachfile_write_size, f->max_eachfile_write_size + n, part_limit);
    f->file_count = n;
    f->max_size = ring_size;
    const bool writer = opens_for_writing(flags);
    if (!writer) {
        f->flags |= GFARRAY_FLAG_READ | GFARRAY_FLAG_RING;
        const BoardFd plain(board_open(path, O_RDONLY));
        if (plain.is_open() || errno != ENOENT) {
            // (or whether a plain file holds the name is not known)
            printf("libfaccess: file %s exist, but this is RING type!! error!!\n", path);
            free_record(f);
            return nullptr;
        }
    } else {
        f->flags |= GFARRAY_FLAG_WRITE | GFARRAY_FLAG_RING;
        f->open_flags = flags;
        if (isexist_gfdb(path) >= 0) {
            printf("libfaccess: this file %s has already opened by w mode, can't open again\n", path);
            free_record(f);
            return nullptr;
        }
    }
    if (open_ring_parts(f, 0, flags) != 0) {
        close_parts(f);
        free_record(f);
        return nullptr;
    }
    if (gf_array_register(f, path) != 1)
        return nullptr;
    if (!writer && !fit_reader_tables(f, flags)) {
        GFArrayClose(f);
        return nullptr;
    }
    return f;
}
