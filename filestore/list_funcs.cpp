// List storage type: opening, registration, closing, writing across part
// boundaries, reading through the part list, seeking and the queries.
#include "filestore/list_funcs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filestore/gfile_array_internal.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/direct_io.h"
#include "platform/pli.h"

using namespace gflist;

namespace {

// The part folder is the recording's name itself, so this file sits among the parts and has to be
// gone before GFListClose can remove that folder.
std::string side_path(const gflist_file* f) { return std::string(f->name) + "/" + kSideFile; }

// Leaves -1 behind even when the close fails, so a second call on the same field does nothing. A
// null message closes silently.
void close_fd(int* fd, const char* message)
{
    if (*fd >= 0 && board_close(*fd) != 0 && message != nullptr)
        printf("%s\n", message);
    *fd = -1;
}

// Frees a handle whose open failed, with everything it had opened.
gflist_file* fail_open(gflist_file* f)
{
    close_fd(&f->fd, nullptr);
    close_fd(&f->file_meta_handle, nullptr);
    close_fd(&f->ifo_handle, nullptr);
    // db_index stays -1 until list_register has its row, so an open that fails earlier gives no
    // row back.
    if (f->db_index >= 0)
        gfdb_deletekey(f->db_index);
    free(f);
    return nullptr;
}

// The range is half open: a part at 100 with 50 bytes holds 100 to 149, and 150 belongs to the
// next one. A part of size 0 holds no position at all.
bool holds(const gfile_info_list* node, int64_t pos)
{
    return int64_t(node->start_addr) <= pos && pos < int64_t(node->start_addr + node->file_size);
}

// Creates the part file of `node` for a writer; the handle holds it then.
int create_part(gflist_file* f, const gfile_info_list* node)
{
    const std::string path = part_path(f->name, int(node->file_index), f->ext);
    // Has to come before the open: opening with O_TRUNC, or writing in place, would change data
    // that another name may share with this file.
    if (_delete_reference_file(path.c_str()) != 0)
        return -1;
    printf("create file %s\n", path.c_str());
    // A part of a former recording under this name holds none of this
    // one's bytes; a ring reuses its parts in place.
    const int flags = is_ring(f) ? f->open_flags : f->open_flags | O_TRUNC;
    int fd = board_open(path.c_str(), flags, kFileMode);
    if (fd < 0) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return -1;
    }
    f->fd = fd;
    // -1 means that the descriptor's offset is not known. Part offsets are never negative, so
    // position() is bound to seek before the first transfer.
    f->pos = -1;
    return 0;
}

// A writer starts part `node`: its file, the part count, the metadata.
int start_part(gflist_file* f, gfile_info_list* node, bool first)
{
    // The file comes first: if it cannot be created, f->node, the part count and the metadata
    // still describe the previous part.
    if (create_part(f, node) != 0)
        return -1;
    f->node = node;
    // The count lives in the table row, not in the handle. With two parts counted, starting the
    // next one stores 3, and that number also picks its metadata record.
    const int count = first ? 1 : gfdb_getfilecount(f->db_index) + 1;
    gfdb_putfilecount(f->db_index, count);
    printf("f_count: %d, file_meta_handle: %d\n", count, f->file_meta_handle);
    if (f->file_meta_handle >= 0)
        printf(first ? "refresh file_meta_handle\n" : "refresh metadata file\n");
    // A ring has no metadata handle, so for it this call does nothing and returns 0.
    return meta_add_part(f, count, part_path(f->name, int(node->file_index), f->ext));
}

// The node after the writer's current one, appended where the current part
// ends when there is none yet.
gfile_info_list* next_node(gflist_file* f)
{
    // An existing successor is reused, so calling this twice for one write appends a single node.
    if (f->node->next != nullptr)
        return f->node->next;
    gfile_info_list* next = gfdb_info_append_node(f->db_index);
    if (next == nullptr) {
        printf("libfaccess: append node error\n");
        return nullptr;
    }
    // The address follows from the fixed part size, not from the bytes written so far: with parts
    // of 1000, the node after the one at 2000 starts at 3000 even if that one is still short.
    gfdb_info_putstartaddr(f->db_index, next, f->node->start_addr + uint64_t(GFLIST_PART_SIZE));
    return next;
}

// Writes k bytes at the handle's part position. 0, or -1.
int write_piece(gflist_file* f, const char* data, uint32_t k)
{
    ssize_t w = direct_io_write(f->fd, data, k);
    // A short write counts as a failure. seek_pos and the sizes stay as they were, so a repeated
    // write goes to the same place, and the -1 in pos forces a fresh seek first.
    if (w != ssize_t(k)) {
        printf("libfaccess: file write %d bytes error\n", int(k));
        f->pos = -1;
        return -1;
    }
    const int row = f->db_index;
    f->pos += k;
    // A rewrite inside the data neither shortens the part nor the recording.
    if (uint64_t(f->pos) > f->node->file_size)
        gfdb_info_putfilesize(row, f->node, uint64_t(f->pos));
    // Uses seek_pos before it is advanced below. Rewriting 200 bytes at 300 in a recording of 1000
    // ends at 500, and the total stays 1000.
    const uint64_t end = uint64_t(f->seek_pos) + k;
    if (gfdb_gettotalfilesize(row) < end)
        gfdb_puttotalfilesize(row, end);
    f->seek_pos += k;
    return 0;
}

// Opens the part of `node` for reading. 0, or a read code.
int open_node(gflist_file* f, const gfile_info_list* node)
{
    // Neither closes a part that is still open nor changes f->node. Callers close the old
    // descriptor first, and move f->node once this has succeeded.
    std::string path;
    int r = node_path(f, node, &path);
    if (r == GFLIST_ERR_OTHER) {
        printf("libfaccess: ERROR state metadata file doesn't exist.\n");
        return GFLIST_ERR_OTHER;
    }
    if (r == GFLIST_ERR_IO) {
        printf("libfaccess: metadata record of file index 0x%x read error\n", node->file_index);
        return GFLIST_ERR_IO;
    }
    if (r != 0) {
        printf("libfaccess: file index 0x%x names no part\n", node->file_index);
        return GFLIST_ERR_FAIL;
    }
    if ((node->file_index & GFLIST_INDEX_META) != 0)
        printf("f_count: %d, ptr: %s\n", int(node->file_index & GFLIST_INDEX_MASK), path.c_str());
    printf("open file %s\n", path.c_str());
    int fd = board_open(path.c_str(), f->open_flags);
    if (fd < 0) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return GFLIST_ERR_FAIL;
    }
    f->fd = fd;
    f->pos = -1;
    return 0;
}

// Maps a failed read to the code for the caller. It has to run right after the read, while errno
// still belongs to it.
int read_failed(const gflist_file* f, uint32_t n)
{
    // Saved before printf, which may change errno.
    const int err = errno;
    printf("libfileaccess: file pos %lld read %d bytes error\n", (long long)f->seek_pos, int(n));
    return gfarray::read_error_code(err);
}

// Positions the current part file at `offset` unless it is there: 0, or
// GFLIST_ERR_SEEK after the reader's or the writer's message.
int position(gflist_file* f, int64_t offset)
{
    // pos mirrors the descriptor's offset, so sequential reads and writes need no seek. Code that
    // moves or replaces the descriptor has to update pos or set it to -1.
    if (offset == f->pos)
        return 0;
    if (board_lseek(f->fd, off_t(offset), SEEK_SET) != off_t(offset)) {
        if (is_writer(f))
            printf("libfaccess: file %d seek %lld error\n", f->fd, (long long)offset);
        else
            printf("libfaccess: file seek %lld error\n", (long long)offset);
        // After a failed seek the offset cannot be relied on, so the next call must not take the
        // shortcut above.
        f->pos = -1;
        return GFLIST_ERR_SEEK;
    }
    f->pos = offset;
    return 0;
}

// The read of n bytes from the current part on, across later parts.
int read_across(gflist_file* f, char* buf, uint32_t n)
{
    uint32_t remaining = n;
    size_t done = 0;
    while (remaining > 0) {
        // Clamped at 0 because the result is turned into an unsigned chunk below. With 500 bytes
        // wanted and 200 left in the part, this round reads 200 and the next one 300 from the
        // following part.
        const int64_t left = std::max<int64_t>(0, int64_t(f->node->file_size) - f->pos);
        const uint32_t chunk = uint32_t(std::min<int64_t>(remaining, left));
        printf("     -> read %d bytes, nbyte: %d, remain_bytes: %d, file_st->pos: %lld\n", int(chunk), int(n),
               int(remaining), (long long)f->pos);
        // An exhausted part gives a chunk of 0; the read is skipped and the loop goes on to the
        // next part.
        ssize_t r = chunk > 0 ? direct_io_read(f->fd, buf + done, chunk) : 0;
        if (r < 0)
            return read_failed(f, chunk);
        f->seek_pos += r;
        f->pos += r;
        done += size_t(r);
        remaining -= uint32_t(r);
        if (remaining == 0)
            break;
        if (uint32_t(r) < chunk) {
            // The part is shorter than listed: what follows would land at
            // the wrong place.
            printf("libfaccess: read bytes %d not enouth %d, maybe reach file end\n", int(r), int(chunk));
            break;
        }
        // Parts without bytes are stepped over, since entering one would give another round that
        // reads nothing.
        gfile_info_list* next = f->node->next;
        while (next != nullptr && next->file_size == 0)
            next = next->next;  // a part that is missing or not written yet
        if (next == nullptr) {
            printf("libfaccess: no next file, maybe reach file end, ret: %d\n", int(r));
            break;
        }
        printf("close fd\n");
        // open_node overwrites f->fd, so the finished part has to be closed here or its descriptor
        // would be lost.
        close_fd(&f->fd, "libfaccess: close fd error");
        int code = open_node(f, next);
        if (code != 0)
            return code;
        f->node = next;
        gfdb_putinfonode(f->db_index, GFDB_INFO_CURSOR, next);
        // Normally this is already the value of seek_pos. After skipped parts it jumps over the
        // gap, so seek_pos can advance by more than the number of bytes returned.
        f->seek_pos = int64_t(next->start_addr);
        if (position(f, 0) != 0)
            return GFLIST_ERR_SEEK;
    }
    // Less than n when the list or a part file ended early; the caller has to go by this count.
    return int(n - remaining);
}

// Registration in the open-file table. true, or false with the handle freed.
bool list_register(gflist_file* f, const char* path, uint64_t ring_size)
{
    int created = 0;
    int row = gfdb_openkey(f->name, 1, &created);
    if (row < 0) {
        printf("libfileaccess: file %s open error since there is no more space in the database!\n", path);
        fail_open(f);
        return false;
    }
    // Stored before the checks below, so that fail_open gives the row back when one of them
    // refuses the open.
    f->db_index = row;
    if (is_writer(f) && !created) {
        // Another opener registered the recording since the writer's check.
        printf("libfaccess: this file %s has already opened by w mode, can't open again\n", f->name);
        fail_open(f);
        return false;
    }
    if (!is_writer(f) && is_ring(f) && created) {
        // A time-shift reader follows a writer's part list; there is none.
        printf("libfaccess: RING file %s has no writer\n", f->name);
        fail_open(f);
        return false;
    }
    // The nodes belong to the row and are shared by the handles on this recording; the handle
    // merely points at one of them.
    gfile_info_list* head = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    f->node = head;
    if (is_writer(f)) {
        if (is_ring(f))
            gfdb_putRINGfilesize(row, ring_size);
        // A writer starts with one empty node at address 0 and no part file. The total of 0 is
        // what makes the first gf_list_writebytes create that file.
        gfdb_putwrite(row, 1);
        gfdb_puttotalfilesize(row, 0);
        gfdb_info_putfileindex(row, head, 0);
        gfdb_info_putfilesize(row, head, 0);
        gfdb_info_putstartaddr(row, head, 0);
        return true;
    }
    // A count of 1 means that this reader is the sole holder of the row, so it has to fill in the
    // list itself. Later openers find it filled.
    if (getref_gfdb(row) == 1) {
        if (f->file_meta_handle < 0) {
            // A plain file: sized by its end, or not opened.
            const off_t end = board_lseek(f->fd, 0, SEEK_END);
            // The end offset serves as the size. The descriptor then goes back to 0, which is what
            // the pos of 0 set below stands for.
            if (end < 0 || board_lseek(f->fd, 0, SEEK_SET) != 0) {
                printf("libfaccess: file %s seek error\n", path);
                fail_open(f);
                return false;
            }
            const uint64_t size = uint64_t(end);
            gfdb_puttotalfilesize(row, size);
            gfdb_putfilecount(row, 1);
            gfdb_info_putfileindex(row, head, 0);
            gfdb_info_putfilesize(row, head, size);
            gfdb_info_putstartaddr(row, head, 0);
            f->pos = 0;
        } else if (build_list(f, false) != 1) {
            fail_open(f);
            return false;
        }
    } else {
        printf("libfaccess: read CATCH timeshift !!!!\n");
        // The row already has a part list, so a file opened by path is dropped. gf_list_readbytes
        // opens the fitting part at the first read.
        close_fd(&f->fd, nullptr);
        f->pos = -1;
    }
    // A cursor that is not null tells gf_list_readbytes that it may start from f->node instead of
    // searching from the head.
    gfdb_putinfonode(row, GFDB_INFO_CURSOR, f->node);
    return true;
}

// Common path of both public opens: table, handle, name, files, then registration. How a failure
// is undone depends on how far it got: plain free before files are open, fail_open afterwards, and
// nothing after list_register, which frees the handle itself.
gflist_file* list_open(const char* path, int flags, bool ring, uint64_t ring_size)
{
    if (path == nullptr)
        return nullptr;
    if (gf_create_db() == nullptr) {
        printf("gfile create db fail\n");
        return nullptr;
    }
    auto* f = static_cast<gflist_file*>(calloc(1, sizeof(gflist_file)));
    if (f == nullptr) {
        printf("libfaccess: malloc fail\n");
        return nullptr;
    }
    // calloc leaves 0, which is a valid descriptor; without the -1 a failed open would close
    // descriptor 0 of the process.
    f->fd = f->file_meta_handle = f->ifo_handle = f->db_index = -1;
    f->pos = -1;
    f->open_flags = flags;
    if (split_path(path, f->name, f->ext) != 0) {
        printf("libfaccess: file name %s too long\n", path);
        free(f);
        return nullptr;
    }
    if (ring)
        f->flags |= GFLIST_FLAG_RING;
    const std::string meta = meta_path(f->name);
    if (opens_for_writing(flags)) {
        f->flags |= GFLIST_FLAG_WRITE;
        // Checked before the folder and the metadata are touched, so a refused second writer
        // leaves the running recording's files alone. list_register checks again, as another
        // opener may come in between.
        if (isexist_gfdb(f->name) >= 0) {
            printf("libfaccess: this file %s has already opened by w mode, can't open again\n", path);
            free(f);
            return nullptr;
        }
        printf("mkdir %s\n", f->name);
        // Not fatal, because mkdir also fails when the folder is already there. A folder that is
        // really missing shows up when a file is to be created in it.
        if (board_mkdir(f->name, kDirMode) != 0)
            printf("mkdir error\n");
        if (!ring) {
            f->file_meta_handle = board_open(meta.c_str(), O_RDWR | O_CREAT, kFileMode);
            if (f->file_meta_handle < 0 || gfmeta_init(f->file_meta_handle) != 1) {
                printf("libfaccess: file %s open error\n", meta.c_str());
                return fail_open(f);
            }
        }
    } else {
        f->flags |= GFLIST_FLAG_READ;
        if (!ring) {
            // The path itself is tried first. A plain file is kept as the data, a file with the
            // metadata extension as the listing; if nothing opens, or it is a directory, the
            // listing is looked up under the name without extension.
            BoardFd fd(board_open(path, flags));
            struct stat st;
            if (fd.is_open() && board_fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
                fd.close();  // the part directory of a path without extension
            if (!fd.is_open()) {
                f->file_meta_handle = board_open(meta.c_str(), O_RDWR);
                if (f->file_meta_handle < 0) {
                    printf("libfaccess: metadata file %s not exist\n", meta.c_str());
                    return fail_open(f);
                }
                if (gfmeta_check(f->file_meta_handle) != 1) {
                    printf("libfacccess: metadata content is invalid, open fail\n");
                    return fail_open(f);
                }
            } else if (strcmp(f->ext, kMetaExt) == 0) {
                // release() hands the descriptor over to the handle; otherwise fd would close it
                // at the end of this block.
                f->file_meta_handle = fd.release();
            } else {
                f->fd = fd.release();
            }
        }
        // Optional: a missing side file is just reported. Writers never get here and keep -1.
        f->ifo_handle = board_open(side_path(f).c_str(), O_RDWR);
        printf(f->ifo_handle < 0 ? "libfaccess: IFO file does not exist\n" : "libfaccess: IFO file exist\n");
    }
    if (!list_register(f, path, ring_size))
        return nullptr;
    return f;
}

}  // namespace

// ---- shared helpers ----------------------------------------------------------------------

namespace gflist {

// Splits "/rec/show.ts" into "/rec/show" and ".ts". Without an extension the whole path is the
// name and ".ts" is assumed. Returns -1 when name, extension or the paths built from them would
// not fit.
int split_path(const char* path, char* name, char* ext)
{
    const size_t len = strlen(path);
    const char* slash = strrchr(path, '/');
    // The dot is searched for after the last slash, so one in a folder name, as in "/a.b/show", is
    // not taken for the extension.
    const char* base = slash != nullptr ? slash + 1 : path;
    const char* dot = strrchr(base, '.');
    size_t name_len = len;
    const char* e = ".ts";
    // A dot at the very start, as in ".show", begins the name; cutting there would leave no name.
    if (dot == nullptr || dot == base) {
        printf("input filename has no '.' , automatically add '.ts'\n");
    } else {
        name_len = size_t(dot - path);
        e = dot;
    }
    const size_t ext_len = strlen(e);
    if (ext_len >= size_t(GFLIST_EXT_SIZE) || name_len >= size_t(GFLIST_NAME_SIZE))
        return -1;
    memcpy(name, path, name_len);
    name[name_len] = '\0';
    memcpy(ext, e, ext_len + 1);
    // Resolving can lengthen the name, so the room for derived paths is tested after it. With
    // ".ts" that is max(3 + 8, 9) = 11 characters on top of the name.
    resolve_name(name);
    // The longest paths: "<name>/R<number><ext>" and "<name>.meta.tmp".
    return strlen(name) + std::max<size_t>(ext_len + 8, 9) >= size_t(GFLIST_NAME_SIZE) ? -1 : 0;
}

// Gives different spellings of one path the same name, and with it the same row in the table. The
// buffer must have room for GFDB_PATH_SIZE characters. A name without a slash, or one that cannot
// be resolved, stays as it is.
void resolve_name(char* name)
{
    char resolved[GFDB_PATH_SIZE];
    if (strchr(name, '/') != nullptr && gfdb_realpath(name, resolved) != nullptr)
        memcpy(name, resolved, strlen(resolved) + 1);
}

// Copies count bytes starting at from to the current position of out_fd, in pieces of at most 1
// GiB: 2.5 GiB takes at least three rounds. The result of the last transfer goes to *last if the
// caller wants it; with a count of 0 *last is not set.
int send_range(int in_fd, int out_fd, int64_t from, int64_t count, long* last)
{
    off_t offset = off_t(from);
    while (count > 0) {
        const size_t chunk = size_t(std::min<int64_t>(count, 0x40000000));
        ssize_t r = direct_io_sendfile(out_fd, in_fd, &offset, chunk);
        if (last != nullptr)
            *last = long(r);
        // 0 is a failure too: the input ended before count bytes, and going on would loop forever.
        if (r <= 0)
            return -1;
        count -= r;
    }
    return 0;
}

// Copies the bytes from `from` up to but not including `to` into a new file, so 100 to 300 gives
// 200 bytes; from must not exceed to. Returns 0, -1 if the file could not be set up, or -2 if
// copying, syncing or closing failed and the file was unlinked again.
int keep_range(int in_fd, const std::string& path, uint64_t from, uint64_t to, int extra_flags, long* last)
{
    if (remove_file(path.c_str()) != 0)
        return -1;
    // O_EXCL makes the open fail if something has appeared under the name since the removal,
    // instead of writing into it.
    BoardFd out(board_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | extra_flags, kFileMode));
    if (!out.is_open())
        return -1;
    bool ok = send_range(in_fd, out.get(), int64_t(from), int64_t(to - from), last) == 0 &&
              board_fsync(out.get()) == 0;
    // close() stands first so that it runs even when the copy has already failed.
    ok = out.close() == 0 && ok;
    if (!ok)
        board_unlink(path.c_str());
    return ok ? 0 : -2;
}

// Stores the path of part number count in the metadata. With publish false the record is written
// but the stored count stays, so a caller can add records first and make them count later.
int meta_add_part(gflist_file* f, int count, const std::string& path, bool publish)
{
    if (f->file_meta_handle < 0)
        return 0;
    // Zeroed so that the bytes after the path are defined; the whole record goes to the file.
    char record[GFMETA_RECORD_SIZE] = {};
    snprintf(record, sizeof record, "%s", path.c_str());
    // Record before count: if the record cannot be written, the stored count does not cover it.
    if (gfmeta_putrecord(f->file_meta_handle, count, record) != 1 ||
        (publish && gfmeta_putcount(f->file_meta_handle, count) != 1)) {
        printf("libfaccess: metadata file of %s write error\n", f->name);
        return -1;
    }
    return 0;
}

// A file that is already gone counts as removed. errno is looked at just when unlink has failed,
// which is when it is meaningful.
int remove_file(const char* path)
{
    return board_unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

// The handle stays usable: a reader opens its part again at the next read, and the reset pos makes
// it seek there.
void close_part(gflist_file* f)
{
    if (f->fd >= 0 && board_close(f->fd) != 0)
        printf("close file handle error\n");
    f->fd = -1;
    f->pos = -1;
}

}  // namespace gflist

// ---- opening and closing -----------------------------------------------------------------

gflist_file* GFListOpen(const char* path, int flags)
{
    printf("[GFListOpen] filename: %s\n", path != nullptr ? path : "(null)");
    return list_open(path, flags, false, 0);
}

gflist_file* GFListOpenRING(const char* path, int flags, uint64_t ring_size)
{
    const uint64_t part = uint64_t(GFLIST_PART_SIZE);
    // Keeps the rounding below from wrapping around.
    if (ring_size > UINT64_MAX - part)
        return nullptr;
    // Rounded up to whole parts, as a ring reuses complete part files. With a part size of 100,
    // 250 becomes 349 / 100 * 100 = 300, while 300 stays 300.
    ring_size = (ring_size + part - 1) / part * part;
    gflist_file* f = list_open(path, flags, true, ring_size);
    if (f != nullptr)
        printf("GFListOpenRING, ring_size: %lld\n", (long long)ring_size);
    return f;
}

// Returns 1, 0 for a null handle, or -1 when a writer's metadata count could not be read. The
// handle is freed in the -1 case too and must not be used again.
int GFListClose(gflist_file* f)
{
    if (f == nullptr)
        return 0;
    const int row = f->db_index;
    const bool writer = is_writer(f);
    const bool had_meta = f->file_meta_handle >= 0;
    // From here on, readers that reach past the end get GFLIST_ERR_FAIL instead of
    // GFLIST_ERR_AGAIN, so they stop waiting for more.
    if (writer)
        gfdb_putwrite(row, 0);
    close_fd(&f->fd, "libfaccess: file handle close error");
    bool empty = false;
    bool known = true;  // whether a writer's recording holds parts is known
    if (had_meta) {
        // Has to be read while the metadata is still open. A negative count is unreadable and must
        // not pass for an empty recording, which would be deleted below.
        const int count = gfmeta_getcount(f->file_meta_handle);
        empty = count == 0;
        known = count >= 0 || !writer;
        close_fd(&f->file_meta_handle, "libfaccess: metadata file handle close error");
    }
    if (f->ifo_handle >= 0) {
        close_fd(&f->ifo_handle, "libfaccess: ifo file handle close error");
        // A listing that opens is only looked at: closed at once. Only a
        // listing found missing was merged away; one that cannot be opened
        // is still there.
        if (!writer && !is_ring(f) && had_meta &&
            !BoardFd(board_open(meta_path(f->name).c_str(), O_RDONLY)).is_open() && errno == ENOENT) {
            // The recording was merged into another one.
            printf("calling GFileClose() after GFileMerge()....\n");
            // The side file goes first, since rmdir takes an empty folder and nothing else.
            const std::string side = side_path(f);
            printf("delete IFO file %s !!!\n", side.c_str());
            if (board_unlink(side.c_str()) != 0)
                printf("delete ifo file %s error\n", side.c_str());
            printf("delete directory %s !!\n", f->name);
            if (board_rmdir(f->name) != 0)
                printf("delete directory %s error\n", f->name);
        }
    }
    // Both the metadata and the current node must show that nothing was recorded. rmdir refuses a
    // folder that still has files in it, so a remaining part is not lost here.
    if (writer && empty && (f->node == nullptr || f->node->file_size == 0)) {
        printf("[GFileClose] no file write success, delete all files and directory\n");
        printf("delete directory %s\n", f->name);
        if (board_rmdir(f->name) != 0)
            printf("libfaccess: delete directory %s fail\n", f->name);
        const std::string meta = meta_path(f->name);
        printf("delete metadata file %s\n", meta.c_str());
        if (board_unlink(meta.c_str()) != 0)
            printf("libfaccess: delete file %s fail\n", meta.c_str());
    }
    // Comes after the deletions: f->node belongs to the row, and while the row exists a new writer
    // of this name is refused, so it cannot create files in between.
    if (row >= 0)
        gfdb_deletekey(row);
    free(f);
    if (!known) {
        // Kept, as it may hold parts; the caller learns it is unsure.
        printf("libfaccess: metadata file of a writer unreadable at its close\n");
        return -1;
    }
    return 1;
}

// ---- data ------------------------------------------------------------------------------------

int _delete_reference_file(const char* path)
{
    // Opened for a look at the flags, never for writing. A return of 0 means the caller may go on
    // to open the path for writing; after -1 it must leave the path alone.
    const BoardFd fd(board_open(path, O_RDONLY));
    if (!fd.is_open()) {
        if (errno == ENOENT)
            return 0;
        // Whether a file is there, and shares its data, is not known.
        printf("libfaccess: file %s open error\n", path);
        return -1;
    }
    uint32_t flags = 0;
    bool replace = false;
    if (board_ioctl(fd.get(), EXT3_IOC_XFLAGS, reinterpret_cast<unsigned long>(&flags)) != 0) {
        // Whether it shares its data is not known: it must not be
        // overwritten in place.
        printf("file %s reference flags unknown, delete it!\n", path);
        replace = true;
    } else if (flags == 0) {
        printf("file %s is regular file !!\n", path);
    } else {
        // Any flag leads to a replacement, even one that none of these messages names.
        if (flags & GFLIST_XFLAG_COPY_PARENT)
            printf("file %s is a AB copy parent\n", path);
        if (flags & GFLIST_XFLAG_COPY_CHILD)
            printf("file %s is a AB copy child\n", path);
        if (flags & GFLIST_XFLAG_HARD_LINKED)
            printf("file %s is hard linked, delete it!\n", path);
        replace = true;
    }
    int r = 0;
    if (replace) {
        printf("delete file %s.....", path);
        const uint64_t t0 = pli_getSTC();
        // Takes away this name alone. Data shared through other names stays, and the caller's open
        // then starts a file of its own.
        if (board_unlink(path) != 0) {
            printf("libfaccess: unlink %s fail ERROR !!!!!!!\n", path);
            r = -1;  // still there: writing it would reach the other names
        }
        printf("pts: %lld\n", (long long)(pli_getSTC() - t0));
    }
    return r;
}

// Writes n bytes at seek_pos and returns n, or -1. As n is at most one part size, a write touches
// two parts at the most, which is why one cut is enough.
int gf_list_writebytes(gflist_file* f, const void* buf, uint32_t n)
{
    if (f == nullptr || buf == nullptr || !is_writer(f) || f->node == nullptr || int64_t(n) > GFLIST_PART_SIZE)
        return -1;
    if (n == 0)
        return 0;
    const char* data = static_cast<const char*>(buf);
    const int row = f->db_index;
    // The first part file is created by the first write, not by the open, so a writer closed
    // without writing leaves no part behind.
    if (f->fd < 0 && gfdb_gettotalfilesize(row) == 0 && start_part(f, f->node, true) != 0)
        return -1;
    // Writes run through the current part and the next one; a position
    // before the current part or past the next one is refused.
    const int64_t start = int64_t(f->node->start_addr);
    // With parts of 1000 and the current one at 2000, positions 2000 to 3999 are accepted.
    if (f->seek_pos < start || f->seek_pos >= start + 2 * GFLIST_PART_SIZE) {
        printf("libfaccess: file %d seek %lld error\n", f->fd, (long long)(f->seek_pos - start));
        return -1;
    }
    // A write ending exactly at the boundary does not get here; the next part is started when a
    // byte really falls into it.
    if (f->seek_pos + int64_t(n) > start + GFLIST_PART_SIZE) {
        if (next_node(f) == nullptr)
            return -1;
        // The usual case after a part was filled to its last byte: the position already lies in
        // the next part, so the current one is closed and nothing is cut.
        if (f->seek_pos >= start + GFLIST_PART_SIZE) {
            close_fd(&f->fd, "libfaccess: close fd error");
            f->pos = -1;
            if (start_part(f, f->node->next, false) != 0)
                return -1;
        }
    }
    // Taken from f->node again, not from start, since start_part may have moved the handle to the
    // next part.
    const int64_t offset = f->seek_pos - int64_t(f->node->start_addr);
    if (position(f, offset) != 0)
        return -1;
    if (offset + n <= GFLIST_PART_SIZE)
        return write_piece(f, data, n) == 0 ? int(n) : -1;
    // If the part was switched above, the new node needs a successor of its own; otherwise this
    // finds the one already added.
    if (next_node(f) == nullptr)
        return -1;
    // The write is cut at the part boundary.
    const uint32_t first = uint32_t(GFLIST_PART_SIZE - offset);
    printf("WRITE 2 Part !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    printf("write %d bytes, seek_pos: %lld\n", int(first), (long long)f->seek_pos);
    printf("    oldtotalsize: %lld, file_pos: %lld\n", (long long)gfdb_gettotalfilesize(row), (long long)f->pos);
    // With parts of 1000, offset 900 and n = 300, this writes 100 bytes here and the remaining 200
    // go to the start of the next part.
    if (write_piece(f, data, first) != 0)
        return -1;
    printf("    newtotalsize: %lld\n", (long long)gfdb_gettotalfilesize(row));
    close_fd(&f->fd, "libfaccess: close fd error");
    if (start_part(f, f->node->next, false) != 0)
        return -1;
    printf("seek to 0\n");
    if (board_lseek(f->fd, 0, SEEK_SET) != 0) {
        printf("libfaccess: file seek 0 error\n");
        return -1;
    }
    f->pos = 0;
    printf("write %d bytes, seek_pos: %lld\n", int(n - first), (long long)f->seek_pos);
    printf("    oldtotalsize: %lld, file_pos: %lld\n", (long long)gfdb_gettotalfilesize(row), (long long)f->pos);
    if (write_piece(f, data + first, n - first) != 0)
        return -1;
    printf("new totalfilesize: %lld\n", (long long)gfdb_gettotalfilesize(row));
    return int(n);
}

// Reads at seek_pos and returns the number of bytes or a GFLIST_ERR code. It checks the position
// against the shared list, makes the part holding it current, then reads from that part or,
// through read_across, from several.
int gf_list_readbytes(gflist_file* f, void* buf, uint32_t n)
{
    if (f == nullptr || buf == nullptr || f->db_index < 0)
        return GFLIST_ERR_FAIL;
    // The count is returned as an int, so a larger request is cut down first.
    n = std::min(n, uint32_t(INT_MAX));
    const int row = f->db_index;
    gfile_info_list* head = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    gfile_info_list* tail = gfdb_getinfonode(row, GFDB_INFO_TAIL);
    if (head == nullptr || tail == nullptr)
        return GFLIST_ERR_OTHER;  // a merged recording has no part list until it is opened again
    if (!is_ring(f) && f->seek_pos < int64_t(head->start_addr)) {
        printf("libfaccess: READ fail, seek pos %lld too small, %lld\n", (long long)f->seek_pos,
               (long long)head->start_addr);
        return GFLIST_ERR_OLD;
    }
    if (is_ring(f)) {
        // The total keeps growing while a ring holds just its last bytes: at a total of 1000 and a
        // ring of 300, anything before 700 is gone. Until the ring has filled up this is negative
        // or 0 and refuses nothing.
        const int64_t oldest = int64_t(gfdb_gettotalfilesize(row)) - int64_t(gfdb_getRINGfilesize(row));
        if (f->seek_pos < oldest) {
            printf("libfaccess: READ fail, seek pos %lld too small than ring's start_addr: %lld\n",
                   (long long)f->seek_pos, (long long)oldest);
            return GFLIST_ERR_OLD;
        }
    }
    // A request past the end is refused, not shortened: with the end at 1000 and the position at
    // 900, 100 bytes are read but 200 are not. While a writer is active the caller is told to try
    // again.
    if (uint64_t(f->seek_pos) + n > tail->start_addr + tail->file_size) {
        printf("libfaccess: READ fail, seek pos %lld too large\n", (long long)f->seek_pos);
        return gfdb_getwrite(row) == 1 ? GFLIST_ERR_AGAIN : GFLIST_ERR_FAIL;
    }
    // Placed after the range checks, so a read of 0 bytes still reports a position that is out of
    // range.
    if (n == 0)
        return 0;
    gfile_info_list* cursor = gfdb_getinfonode(row, GFDB_INFO_CURSOR);
    if (cursor != nullptr && f->node != nullptr && holds(f->node, f->seek_pos)) {
        if (f->fd < 0) {
            printf("index result: 0x%x\n", f->node->file_index);
            int code = open_node(f, f->node);
            if (code != 0)
                return code;
        }
    } else {
        printf("I am ResetNode !!!!!!!!!!!!!!!!!!!!!!\n");
        // Searching from the current node keeps short jumps cheap. Nodes are linked in address
        // order, so its start address tells which way to go.
        gfile_info_list* from = cursor != nullptr && f->node != nullptr ? f->node : head;
        const bool forward = int64_t(from->start_addr) <= f->seek_pos;
        printf("bSearchForward: %d\n", forward ? 1 : 0);
        gfile_info_list* x = from;
        for (; x != nullptr; x = forward ? x->next : x->prev) {
            printf("in while loop, seek_pos: %lld, start_addr: %lld, file_size: %lld\n", (long long)f->seek_pos,
                   (long long)x->start_addr, (long long)x->file_size);
            if (holds(x, f->seek_pos))
                break;
        }
        // No node holds the position, for example because it falls into the gap left by a part
        // without bytes.
        if (x == nullptr) {
            printf("libfaccess: FATAL ERROR... :(\n");
            return GFLIST_ERR_OTHER;
        }
        printf("close file handle\n");
        close_fd(&f->fd, "libfaccess: close fd error");
        f->pos = -1;
        int code = open_node(f, x);
        if (code != 0)
            return code;
        // Set after the part has opened, so a failure leaves the handle on its old node with no
        // file open, and the next read opens one again.
        f->node = x;
        gfdb_putinfonode(row, GFDB_INFO_CURSOR, x);
    }
    char* out = static_cast<char*>(buf);
    if (position(f, f->seek_pos - int64_t(f->node->start_addr)) != 0)
        return GFLIST_ERR_SEEK;
    // The last part is read directly, as there is nothing to go on to.
    if (uint64_t(f->pos) + n > f->node->file_size && f->node->next != nullptr)
        return read_across(f, out, n);
    ssize_t r = direct_io_read(f->fd, out, n);
    if (r < 0)
        return read_failed(f, n);
    if (uint32_t(r) < n)
        printf("libfaccess: read bytes %d not enough %d, maybe reach file end\n", int(r), int(n));
    // Advanced by the bytes really read, so a short read is continued where it stopped.
    f->seek_pos += r;
    f->pos += r;
    return int(r);
}

// Just sets seek_pos; no file is touched until the next read or write, which also decides whether
// the position is acceptable. Negative offsets are refused for every origin, so SEEK_END reaches
// the end or beyond, and an unknown origin returns the position unchanged.
int64_t gf_list_seek(gflist_file* f, int64_t offset, int whence)
{
    if (f == nullptr || offset < 0)
        return -1;
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = f->seek_pos; break;
    case SEEK_END: base = int64_t(gfdb_gettotalfilesize(f->db_index)); break;
    default: return f->seek_pos;
    }
    // Tested by subtraction, because the sum itself would overflow.
    if (offset > INT64_MAX - base)
        return -1;
    f->seek_pos = base + offset;
    return f->seek_pos;
}

// Returns 1, or -1 if anything failed. A failure does not end the loop, so the remaining parts are
// still synced. A reader syncs its open part at most.
int gf_list_sync(gflist_file* f)
{
    if (f == nullptr)
        return -1;
    bool ok = f->fd < 0 || board_fsync(f->fd) == 0;
    if (is_writer(f) && f->db_index >= 0) {
        for (gfile_info_list* n = gfdb_getinfonode(f->db_index, GFDB_INFO_HEAD); n != nullptr; n = n->next) {
            std::string path;
            if (n == f->node && f->fd >= 0)
                continue;  // the open part, synced above
            if (n->file_size == 0 || node_path(f, n, &path) != 0)
                continue;  // no part written
            // Finished parts were closed without a sync. fsync works on the file, not on what one
            // descriptor wrote, so a new read-only descriptor will do.
            BoardFd part(board_open(path.c_str(), O_RDONLY));
            if (!part.is_open() || board_fsync(part.get()) != 0) {
                printf("libfaccess: file %s sync error\n", path.c_str());
                ok = false;
            }
        }
        // The sync stands before ok so that it also runs after a part has failed.
        ok = (f->file_meta_handle < 0 || board_fsync(f->file_meta_handle) == 0) && ok;
    }
    return ok ? 1 : -1;
}

// ---- queries -----------------------------------------------------------------------------------

int64_t gf_list_getsize(gflist_file* f)
{
    if (f == nullptr || f->db_index < 0)
        return -1;
    // The end of the furthest write, not the space in use: for a ring it goes on growing beyond
    // the ring size.
    return int64_t(gfdb_gettotalfilesize(f->db_index));
}

// Anything at the path counts, a part folder as well as a file.
int gf_list_exist(const char* name, const char*)
{
    struct stat st;
    if (name == nullptr)
        return 0;
    if (board_stat(name, &st) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;  // -1: not known
}

// Tries three sources in turn: a plain file's own size, the total of a recording that is open at
// the moment, and the sum of the files in the part folder. *writing becomes 1 just for the second,
// while its writer is active.
int64_t gf_list_getsizebyname(const char* path, int* writing)
{
    int dummy = 0;
    int* w = writing != nullptr ? writing : &dummy;
    *w = 0;
    if (path == nullptr)
        return -1;
    struct stat st;
    if (board_stat(path, &st) == 0) {
        // A directory falls through and is treated like a path at which there is nothing.
        if (!S_ISDIR(st.st_mode))
            return int64_t(st.st_size);
    } else if (errno != ENOENT) {
        return -1;  // what is at the path is not known
    }
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash != nullptr ? slash + 1 : path, '.');
    if (dot == nullptr)
        return -1;
    const std::string name(path, size_t(dot - path));
    int row = gfdb_openkey(name.c_str(), 0, nullptr);
    if (row >= 0) {
        *w = gfdb_getwrite(row) == 1 ? 1 : 0;
        int64_t size = int64_t(gfdb_gettotalfilesize(row));
        // Gives back the hold that gfdb_openkey took; size and write flag are read before it,
        // while the row is certain to exist.
        gfdb_deletekey(row);
        return size;
    }
    DIR* dir = board_opendir(name.c_str());
    if (dir == nullptr) {
        printf("libfaccess: open directory %s error\n", name.c_str());
        return -1;
    }
    int64_t sum = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first is what tells
        // the two apart.
        errno = 0;
        const struct dirent* e = readdir(dir);
        if (e == nullptr) {
            if (errno != 0)
                sum = -1;  // the folder could not be read to its end
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        if (board_stat((name + "/" + e->d_name).c_str(), &st) != 0) {
            sum = -1;  // a size left out is no size
            break;
        }
        sum += int64_t(st.st_size);
    }
    closedir(dir);
    return sum;
}

int64_t gf_list_getfreespace(gflist_file* f)
{
    if (f == nullptr)
        return -1;
    struct statfs st;
    if (board_statfs(f->name, &st) != 0) {
        printf("libfaccess: _force_delete_file call statfs error\n");
        return -1;
    }
    // Widened before multiplying: 2,000,000 free blocks of 4096 bytes are 8,192,000,000, too much
    // for 32 bits. f_bfree also counts blocks that the file system reserves for privileged users.
    return int64_t(st.f_bfree) * int64_t(st.f_bsize);
}
