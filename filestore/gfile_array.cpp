// Array storage type: records, opening, registration, closing, the part
// layout's writes and reads, seeking and sizes.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "filestore/file_db.h"
#include "filestore/gfile_array_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/direct_io.h"

namespace gfarray {

namespace {

constexpr long kLargeFsTypes[] = {
    0xEF53,      // ext2, ext3, ext4
    0x5346544E,  // NTFS
    0x44534655,
    0x6969,      // NFS
    BOARD_FS_TYPE_UDF,
};

// Read errors and the codes they give.
struct ReadError {
    int err;
    int code;
};
constexpr ReadError kReadErrors[] = {
    {ENODEV, GFARRAY_ERR_GONE}, {EHOSTDOWN, GFARRAY_ERR_GONE}, {EIO, GFARRAY_ERR_IO},
    {EBUSY, GFARRAY_ERR_BUSY},  {EAGAIN, GFARRAY_ERR_BUSY},
};

bool is_ring(const gfarray_file* f) { return (f->flags & GFARRAY_FLAG_RING) != 0; }
bool is_writer(const gfarray_file* f) { return (f->flags & GFARRAY_FLAG_WRITE) != 0; }

// Positions part k's descriptor at `at` unless it is there. 0, -1 when the
// system failed, 1 when it reached another position.
int position(gfarray_file* f, int k, int64_t at)
{
    gfarray_part& p = f->parts[k];
    if (p.pos == at)
        return 0;
    off_t r = board_lseek(p.fd, off_t(at), SEEK_SET);
    if (r == off_t(at)) {
        p.pos = at;
        return 0;
    }
    p.pos = -1;
    return r < 0 ? -1 : 1;
}

// Writes n bytes at `at` of part k. 0, or -1 after its message.
int write_part(gfarray_file* f, int k, int64_t at, const char* buf, uint32_t n)
{
    if (position(f, k, at) != 0) {
        if (at == 0)
            printf("libfaccess: file handle %d seek 0 error\n", k);
        else
            printf("libfaccess: file handle %d seek %lld error\n", k, (long long)at);
        return -1;
    }
    ssize_t w = direct_io_write(f->parts[k].fd, buf, n);
    if (w != ssize_t(n)) {
        printf("libfaccess: file handle %d write %d bytes error\n", k, int(n));
        f->parts[k].pos = -1;
        return -1;
    }
    f->parts[k].pos = at + n;
    f->part_sizes[k] = std::max<int64_t>(f->part_sizes[k], at + n);
    f->seek_pos += n;
    return 0;
}

// A reader keeps one part open: closes `cur_part` and opens part k.
int switch_part(gfarray_file* f, int k)
{
    gfarray_part& cur = f->parts[f->cur_part];
    printf("close file handle %d\n", f->cur_part);
    if (cur.fd != 0)
        board_close(cur.fd);
    cur.fd = 0;
    cur.pos = -1;
    if (open_part(f, k, f->open_flags, 0) != 0) {
        char path[GFARRAY_PATH_SIZE];
        part_path(f, k, path);
        printf("libfaccess: open file %s fail\n", path);
        return -1;
    }
    f->cur_part = k;
    return 0;
}

// Reads n bytes at `at` of part k. Bytes read, or the code of the error.
int read_part(gfarray_file* f, int k, int64_t at, char* buf, uint32_t n)
{
    ssize_t r = direct_io_read(f->parts[k].fd, buf, n);
    if (r < 0) {
        int code = read_error_code(errno);
        printf("libfileaccess: file handle %d pos %lld read %d bytes error\n", k, (long long)at, int(n));
        f->parts[k].pos = -1;
        return code;
    }
    f->parts[k].pos = at + r;
    return int(r);
}

// Opens the parts of a writer from 0 below file_count. 0, or -1 with every
// part closed again.
int open_writer_parts(gfarray_file* f)
{
    for (int k = 0; k < f->file_count; ++k) {
        char path[GFARRAY_PATH_SIZE];
        part_path(f, k, path);
        if (open_part(f, k, f->open_flags, kPartMode) != 0) {
            printf("libfaccess: file %s open error1\n", path);
            close_parts(f);
            return -1;
        }
    }
    return 0;
}

// Whether an older recording may be under the plain name: a name that
// cannot be looked up may hold one; only a name found missing holds none.
bool older_plain(const char* plain)
{
    struct stat st;
    return board_stat(plain, &st) == 0 || errno != ENOENT;
}

// At a writer's close: the recording it wrote takes the plain name, or,
// when it stays in parts, an older recording under the plain name
// (`older`) goes so that readers find the parts. The older recording goes
// only once the new parts are on the disk (`synced`) and their names too;
// the replacement then lasts. A writer that wrote nothing keeps the older
// recording. false when readers would still find the older recording.
bool take_plain_name(const gfarray_file* f, bool fits_part0, bool sole_user, bool older, bool synced)
{
    char plain[GFARRAY_PATH_SIZE], from[GFARRAY_PATH_SIZE];
    snprintf(plain, sizeof plain, "%s%s", f->name, f->ext);
    part_name(f->name, 0, f->ext, from);
    if (older && f->part_sizes[0] > 0 && !synced) {
        printf("libfaccess: the new recording is not on the disk: %s keeps the older one\n", plain);
        return false;
    }
    if (fits_part0 && sole_user) {
        if (older)
            printf("libfaccess: the new recording replaces %s\n", plain);
        // Over an older recording the new one is reported in its place
        // once the rename lasts.
        if (board_rename(from, plain) == 0)
            return !older || sync_dir_of(plain) == 0;
        printf("libfaccess: rename %s to %s fail\n", from, plain);
        // Kept in parts, the recording is found once no older one holds
        // the plain name.
    } else if (fits_part0) {
        printf("libfaccess: there is file still referencing, don't rename file\n");
    }
    if (!older || f->part_sizes[0] == 0)
        return true;
    if (!(fits_part0 && sole_user))
        printf("libfaccess: the new recording replaces %s\n", plain);
    if (sync_dir_of(plain) != 0 || (board_unlink(plain) != 0 && errno != ENOENT)) {
        printf("libfaccess: unlink file %s error\n", plain);
        return false;
    }
    return sync_dir_of(plain) == 0;
}

// The older recording a writer set aside takes its name back: the
// writer's parts go, the older ones return (the steps its intent lists
// while the writer is open). false when they could not: the intent stays
// for the next call on the name.
bool restore_aside(const char* plain)
{
    MoveIntent in{plain, {}, {{true, plain, ""}, {false, aside_of(plain), plain}}};
    if (intent_run(&in, -1, false) == kIntentDone) {
        printf("libfaccess: the older recording %s keeps its name\n", plain);
        return true;
    }
    printf("libfaccess: the older recording %s waits aside for the next open\n", plain);
    return false;
}

// What a writer finds under its name before it makes its parts. Parts no
// reader finds (beside a plain file, or without a first part) are left
// from older recordings and go, so that none of them joins the new one.
// An older recording in parts goes aside, recorded first with the steps
// that give it its name back, which stay recorded while the writer is
// open: its close replaces the older recording, or gives it back; after a
// cut the next call on the name gives it back. 0, or -1 with the older
// recording under its name (or recorded to get it back).
int make_room(gfarray_file* f, const char* path)
{
    std::vector<int> parts;
    if (list_parts(f->name, f->ext, &parts) != 0) {
        printf("libfaccess: folder of %s unreadable\n", path);
        return -1;
    }
    if (parts.empty())
        return 0;
    const int plain = presence(path);
    if (plain < 0)
        return -1;
    if (plain == 1 || parts.front() != 0) {
        printf("libfaccess: parts left beside %s go\n", path);
        // For good: none of them may come back to join the new recording.
        return drop_parts(f->name, f->ext, true);
    }
    const std::string aside = aside_of(path);
    char aside_name[GFARRAY_NAME_SIZE], aside_ext[GFARRAY_EXT_SIZE];
    if (gf_array_splitname(aside.c_str(), aside_name, aside_ext) != 0 || drop_parts(aside_name, aside_ext) != 0)
        return -1;
    MoveIntent in{path, {}, {{false, path, aside}, {true, path, ""}, {false, aside, path}}};
    if (intent_record(in) != 0)
        return -1;
    const int r = intent_run(&in, 1, true);
    if (r == kIntentDone) {
        printf("libfaccess: the older recording %s waits as %s until the new one is closed\n", path, aside.c_str());
        f->aside = 1;
        return 0;
    }
    // Left half way: the rest of the intent (the older parts all aside,
    // then back) gives the older recording its name back, now or at the
    // next call on the name.
    if (r == kIntentLeft && intent_run(&in, -1, false) != kIntentDone)
        printf("libfaccess: the older recording %s waits aside for the next open\n", path);
    return -1;
}

// The new parts of a writer that replaces a recording set aside reach the
// disk before the older recording goes. false when one could not.
bool sync_parts(const gfarray_file* f)
{
    bool ok = true;
    for (int k = 0; k < f->table_size; ++k) {
        if (f->parts[k].fd != 0 && board_fsync(f->parts[k].fd) != 0) {
            char path[GFARRAY_PATH_SIZE];
            part_path(f, k, path);
            printf("libfaccess: file %s sync error\n", path);
            ok = false;
        }
    }
    return ok;
}

// The new recording takes the place of the one set aside: the intent is
// rewritten to remove the older recording (the commit). 1 committed; 0
// committed, but not synced (the older recording stays aside until the
// next call on the name); -1 not committed, the older recording given its
// name back (or recorded to get it back).
int commit_aside(const char* plain)
{
    MoveIntent in{plain, {}, {{true, aside_of(plain), ""}}};
    const int r = intent_store(in);
    if (r < 0) {
        restore_aside(plain);
        return -1;
    }
    if (r > 0) {
        printf("libfaccess: the older recording %s goes at the next open\n", plain);
        return 0;
    }
    return 1;
}

// The older recording set aside goes, and then its intent.
void drop_aside(const char* plain)
{
    MoveIntent in{plain, {}, {{true, aside_of(plain), ""}}};
    if (intent_run(&in, -1, false) != kIntentDone)
        printf("libfaccess: the older recording %s goes at the next open\n", plain);
}

gfarray_file* open_writer(const char* path, int flags)
{
    gfarray_file* f = gf_array_new(path);
    if (f == nullptr)
        return nullptr;
    f->flags |= GFARRAY_FLAG_WRITE;
    f->open_flags = flags;
    if (isexist_gfdb(path) >= 0) {
        printf("libfaccess: this file %s has already opened by w mode, can't open again\n", path);
        free_record(f);
        return nullptr;
    }
    // Until it is registered the writer holds the intent lock: no call
    // settles the intent it records meanwhile.
    std::lock_guard<std::recursive_mutex> hold(intent_lock());
    if (settle(path) != 0 || make_room(f, path) != 0) {
        printf("libfaccess: file %s can't be written: its name is not clear\n", path);
        free_record(f);
        return nullptr;
    }
    const bool aside = f->aside != 0;
    const std::string name = f->name, ext = f->ext;
    auto give_up = [&](bool made_parts) {
        // Every part under the name is the writer's now.
        if (made_parts && drop_parts(name.c_str(), ext.c_str()) != 0)
            printf("libfaccess: parts of %s left\n", path);
        if (aside)
            restore_aside(path);
    };
    int64_t limit = gf_array_getmaxpartsize(f, path);
    if (!alloc_tables(f, GFARRAY_MAX_PARTS)) {
        give_up(false);
        free_record(f);
        return nullptr;
    }
    std::fill(f->max_eachfile_write_size, f->max_eachfile_write_size + f->table_size, limit);
    f->max_size = limit;
    f->file_count = limit == GFARRAY_LIMIT_2T ? 1 : 10;
    if (open_writer_parts(f) != 0) {
        give_up(true);
        free_record(f);
        return nullptr;
    }
    if (gf_array_register(f, path) != 1) {
        give_up(true);
        return nullptr;
    }
    return f;
}

// A one-part recording under its plain name: one-entry tables, the short
// registration.
gfarray_file* open_plain_reader(gfarray_file* f, const char* path, int64_t limit)
{
    printf("libfaccess: file %s exist, open directly!\n", path);
    if (!alloc_tables(f, 1)) {
        free_record(f);
        return nullptr;
    }
    f->max_eachfile_write_size[0] = limit;
    f->plain = 1;
    f->file_count = 1;
    if (open_part(f, 0, f->open_flags, 0) != 0) {
        printf("libfaccess: file %s open error!\n", path);
        free_record(f);
        return nullptr;
    }
    int row = gfdb_openkey(path, 1, nullptr);
    if (row < 0) {
        printf("libfileaccess: file %s open error since there is no more space in the data spcae!\n", path);
        close_parts(f);
        free_record(f);
        return nullptr;
    }
    f->db_index = row;
    // Another opener's row keeps its values (a writer's above all).
    if (getref_gfdb(row) == 1) {
        put_sizes(f, 0, 0);
        gfdb_putfilecount(row, 1);
    }
    return f;
}

gfarray_file* open_reader(const char* path, int flags)
{
    gfarray_file* f = gf_array_new(path);
    if (f == nullptr)
        return nullptr;
    f->flags |= GFARRAY_FLAG_READ;
    f->open_flags = flags;
    // Readers know the part limit too: the cut and the size limits ask it.
    const int64_t limit = gf_array_getmaxpartsize(f, path);
    f->max_size = limit;
    if (settle(path) != 0) {
        printf("libfaccess: file %s open error: a move of it is left unfinished\n", path);
        free_record(f);
        return nullptr;
    }
    // A time-shift reader follows the writer's parts, also when an older
    // recording still holds the plain name until the writer is done.
    if (writing(path) != 1) {
        BoardFd plain(board_open(path, O_RDONLY));
        if (plain.is_open()) {
            plain.close();
            return open_plain_reader(f, path, limit);
        }
        // Only a plain name found missing leaves the parts to the readers:
        // behind one that cannot be opened they are left over.
        if (errno != ENOENT) {
            if (errno != EHOSTDOWN)
                printf("libfaccess: file %s open error!\n", path);
            free_record(f);
            return nullptr;
        }
    }
    if (!alloc_tables(f, GFARRAY_MAX_PARTS)) {
        free_record(f);
        return nullptr;
    }
    std::fill(f->max_eachfile_write_size, f->max_eachfile_write_size + f->table_size, limit);
    // The parts from R00 up to the first missing one; a part that is there
    // but cannot be opened or sized is no end of the recording.
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        if (open_part(f, k, flags, 0) == 0) {
            f->file_count = k + 1;
            continue;
        }
        if (errno != ENOENT) {
            close_parts(f);
            f->file_count = 0;
        }
        break;
    }
    if (f->file_count == 0) {
        free_record(f);
        return nullptr;
    }
    for (int k = 1; k < GFARRAY_MAX_PARTS; ++k) {
        if (f->parts[k].fd != 0) {
            printf("libfaccess: close file handle %d\n", k);
            board_close(f->parts[k].fd);
            f->parts[k].fd = 0;
        }
    }
    f->cur_part = 0;
    if (gf_array_register(f, path) != 1)
        return nullptr;
    return f;
}

}  // namespace

// ---- shared helpers -----------------------------------------------------------

int writing(const char* path)
{
    int row = gfdb_openkey(path, 0, nullptr);
    if (row < 0)
        return -1;
    int flag = gfdb_getwrite(row);
    gfdb_deletekey(row);
    return flag;
}

int read_error_code(int err)
{
    for (const ReadError& e : kReadErrors)
        if (e.err == err)
            return e.code;
    return GFARRAY_ERR_OTHER;
}

bool links_refused(int err)
{
    static constexpr int kRefused[] = {EXDEV, EPERM, EMLINK, EOPNOTSUPP, ENOTSUP};
    return std::find(std::begin(kRefused), std::end(kRefused), err) != std::end(kRefused);
}

bool is_large_fs(long type)
{
    return std::find(std::begin(kLargeFsTypes), std::end(kLargeFsTypes), long(uint32_t(type))) !=
           std::end(kLargeFsTypes);
}

int presence(const char* path)
{
    struct stat st;
    if (board_stat(path, &st) == 0)
        return 1;
    if (errno == ENOENT)
        return 0;
    const int err = errno;
    printf("libfaccess: file %s stat error\n", path);
    errno = err;
    return -1;
}

int list_parts(const char* name, const char* ext, std::vector<int>* parts)
{
    parts->clear();
    const char* slash = strrchr(name, '/');
    const std::string dir = slash == nullptr ? "." : slash == name ? "/" : std::string(name, size_t(slash - name));
    const std::string base = slash == nullptr ? name : slash + 1;
    DIR* d = board_opendir(dir.c_str());
    if (d == nullptr)
        return errno == ENOENT ? 0 : -1;
    const size_t ext_len = strlen(ext);
    const size_t len = base.size() + 4 + ext_len;  // base, "_Rnn", extension
    int err = 0;
    for (;;) {
        errno = 0;
        const struct dirent* e = readdir(d);
        if (e == nullptr) {
            err = errno;
            break;
        }
        const char* n = e->d_name;
        if (strlen(n) != len || strncmp(n, base.c_str(), base.size()) != 0)
            continue;
        const char* tail = n + base.size();
        if (tail[0] != '_' || tail[1] != 'R' || !isdigit((unsigned char)tail[2]) ||
            !isdigit((unsigned char)tail[3]) || strcmp(tail + 4, ext) != 0)
            continue;
        parts->push_back((tail[2] - '0') * 10 + (tail[3] - '0'));
    }
    closedir(d);
    std::sort(parts->begin(), parts->end());
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int drop_parts(const char* name, const char* ext, bool sync)
{
    std::vector<int> parts;
    if (list_parts(name, ext, &parts) != 0) {
        printf("libfaccess: folder of %s%s unreadable\n", name, ext);
        return -1;
    }
    int r = 0;
    char file[GFARRAY_PATH_SIZE];
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        part_name(name, *k, ext, file);
        if (board_unlink(file) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", file);
            r = -1;
        }
    }
    if (sync && !parts.empty() && sync_dir_of(file) != 0) {
        printf("libfaccess: sync directory of %s error\n", file);
        r = -1;
    }
    return r;
}

int sync_dir_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    BoardFd fd(board_open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.is_open())
        return -1;
    const bool synced = board_fsync(fd.get()) == 0;
    return fd.close() == 0 && synced ? 0 : -1;
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

int sync_folders(const std::vector<std::string>& paths)
{
    std::set<std::string> done;
    int r = 0;
    for (const std::string& p : paths) {
        if (done.insert(folder_of(p)).second && sync_dir_of(p) != 0) {
            printf("libfaccess: sync directory of %s error\n", p.c_str());
            r = -1;
        }
    }
    return r;
}

void part_name(const char* name, int k, const char* ext, char* out)
{
    snprintf(out, GFARRAY_PATH_SIZE, "%s_R%02d%s", name, k, ext);
}

void part_path(const gfarray_file* f, int k, char* out)
{
    if (f->plain)
        snprintf(out, GFARRAY_PATH_SIZE, "%s%s", f->name, f->ext);
    else
        part_name(f->name, k, f->ext, out);
}

bool alloc_tables(gfarray_file* f, int n)
{
    f->parts = static_cast<gfarray_part*>(calloc(size_t(n), sizeof(gfarray_part)));
    f->part_sizes = static_cast<int64_t*>(calloc(size_t(n), sizeof(int64_t)));
    f->max_eachfile_write_size = static_cast<int64_t*>(calloc(size_t(n), sizeof(int64_t)));
    if (f->parts == nullptr || f->part_sizes == nullptr || f->max_eachfile_write_size == nullptr) {
        printf("libfaccess: malloc fail\n");
        return false;
    }
    for (int k = 0; k < n; ++k)
        f->parts[k].pos = -1;
    f->table_size = n;
    return true;
}

void free_record(gfarray_file* f)
{
    free(f->parts);
    free(f->part_sizes);
    free(f->max_eachfile_write_size);
    free(f);
}

void close_parts(gfarray_file* f)
{
    for (int k = 0; k < f->table_size; ++k) {
        if (f->parts[k].fd != 0) {
            board_close(f->parts[k].fd);
            f->parts[k].fd = 0;
            f->parts[k].pos = -1;
        }
    }
}

int open_part(gfarray_file* f, int k, int flags, mode_t mode)
{
    char path[GFARRAY_PATH_SIZE];
    part_path(f, k, path);
    BoardFd fd(board_open(path, flags, mode));
    if (!fd.is_open())
        return -1;
    // Sized by its end; a part whose size cannot be learnt is not opened.
    const off_t end = board_lseek(fd.get(), 0, SEEK_END);
    if (end < 0 || board_lseek(fd.get(), 0, SEEK_SET) != 0) {
        const int err = errno != 0 && errno != ENOENT ? errno : EIO;
        printf("libfaccess: file %s seek error\n", path);
        fd.close();
        errno = err;  // not taken for a missing part
        return -1;
    }
    if (!f->plain)
        printf("libfaccess: open file %s success\n", path);
    f->parts[k].fd = fd.release();
    f->parts[k].pos = -1;
    f->part_sizes[k] = end;
    return 0;
}

void clamp_file_count(gfarray_file* f, int count)
{
    f->file_count = std::max(0, std::min(count, int(f->table_size)));
}

void put_sizes(const gfarray_file* f, int first, int last)
{
    if (f->db_index < 0 || first > last)
        return;
    // The row keeps unsigned sizes; the values are never negative.
    gfdb_putvalue(f->db_index, reinterpret_cast<const uint64_t*>(f->part_sizes), first, last);
}

int write_at(gfarray_file* f, int64_t rel, const char* buf, uint32_t count, bool publish)
{
    const bool ring = is_ring(f);
    // A plain writer may need one part past its last; a ring has them all.
    const int walk = ring ? f->file_count : std::min(f->file_count + 1, int(f->table_size));
    for (int k = 0; k < walk; ++k) {
        if (f->parts[k].fd == 0) {
            printf("libfaccess: file handle %d not exist, create more file handles!!\n", k);
            if (ring || gf_array_addparts(f, k) < 0)
                return -1;
        }
        const int64_t limit = f->max_eachfile_write_size[k];
        if (rel >= limit) {
            // The ring's parts hold fixed spans; plain parts hold their data.
            rel -= ring ? limit : f->part_sizes[k];
            continue;
        }
        if (rel + int64_t(count) <= limit) {
            if (write_part(f, k, rel, buf, count) != 0)
                return -1;
            if (publish)
                put_sizes(f, k, k);
            return int(count);
        }
        // The write spills into part k + 1, which must fit in the tables.
        const int next = k + 1;
        if (next >= (ring ? f->file_count : int(f->table_size))) {
            printf("libfaccess: file handle %d not exist, write part2 error!\n", next);
            return -1;
        }
        const uint32_t first = uint32_t(limit - rel);
        if (write_part(f, k, rel, buf, first) != 0)
            return -1;
        if (publish)
            put_sizes(f, k, k);
        if (f->parts[next].fd == 0) {
            printf("libfaccess: file handle %d not exist, write part2 error!\n", next);
            if (ring || gf_array_addparts(f, next) < 0)
                return -1;
        }
        if (write_part(f, next, 0, buf + first, count - first) != 0)
            return -1;
        if (publish)
            put_sizes(f, k, next);
        return int(count);
    }
    // No part that may exist holds the position.
    return -1;
}

int read_at(gfarray_file* f, int64_t rel, char* buf, uint32_t count, bool refresh)
{
    const bool ring = is_ring(f);
    int k = 0;
    for (; k < f->file_count; ++k) {
        if (refresh)
            f->part_sizes[k] = int64_t(gfdb_getvalue(f->db_index, k));
        // A ring's parts hold fixed spans of the ring; plain parts their data.
        const int64_t stride = ring ? f->max_eachfile_write_size[k] : f->part_sizes[k];
        if (rel < stride)
            break;
        rel -= stride;
    }
    if (k == f->file_count)
        return 0;
    // Opening the part below takes its size from the file, which can be
    // past the size published when the walk ran: the check at the end
    // compares the row with the size this read went by.
    const int64_t size_seen = f->part_sizes[k];
    const int64_t end = ring ? std::min(size_seen, f->max_eachfile_write_size[k]) : size_seen;
    if (rel >= end)
        return 0;  // not written yet
    if (f->parts[k].fd == 0 && switch_part(f, k) != 0)
        return GFARRAY_ERR_FAIL;
    const bool last = k == f->file_count - 1;
    if (rel + int64_t(count) <= end || last) {
        if (position(f, k, rel) != 0) {
            printf("libfaccess: file handle %d seek %lld error\n", k, (long long)rel);
            return GFARRAY_ERR_SEEK;
        }
        int r = read_part(f, k, rel, buf, count);
        if (r >= 0 && uint32_t(r) < count)
            printf("libfaccess: read bytes %d not enough %d, maybe reach file end\n", r, int(count));
        return r;
    }
    // Across the end of part k into part k + 1.
    const uint32_t first = uint32_t(end - rel);
    int moved = position(f, k, rel);
    if (moved != 0) {
        printf("libfaccess: file handle %d seek %lld error\n", k, (long long)rel);
        return moved < 0 ? GFARRAY_ERR_FAIL : 0;
    }
    int r1 = read_part(f, k, rel, buf, first);
    if (r1 < 0 || uint32_t(r1) < first)
        return r1;
    const int next = k + 1;
    // What was read stays read: later failures give the first count.
    if (f->parts[next].fd == 0 && switch_part(f, next) != 0)
        return r1;
    if (f->parts[next].fd == 0) {
        printf("libfaccess: file handle %d not exist, read part2 error!\n", next);
        return r1;
    }
    if (position(f, next, 0) != 0) {
        printf("libfaccess: file handle %d seek 0 error\n", next);
        return r1;
    }
    int r2 = read_part(f, next, 0, buf + first, count - first);
    if (r2 < 0)
        return r1;
    // The writer publishes a part's last size before it writes the next
    // part: when part k grew meanwhile, what was read of k + 1 follows
    // bytes not read yet.
    if (refresh && r2 > 0 && int64_t(gfdb_getvalue(f->db_index, k)) != size_seen)
        return r1;
    return r1 + r2;
}

}  // namespace gfarray

using namespace gfarray;

// ---- records ---------------------------------------------------------------------

int gf_array_splitname(const char* path, char* name, char* ext)
{
    const char* base = strrchr(path, '/');
    const char* dot = strrchr(base != nullptr ? base : path, '.');
    size_t name_len = dot != nullptr ? size_t(dot - path) : strlen(path);
    size_t ext_len = dot != nullptr ? strlen(dot) : 0;
    if (name_len >= size_t(GFARRAY_NAME_SIZE) || ext_len >= size_t(GFARRAY_EXT_SIZE))
        return -1;
    memcpy(name, path, name_len);
    name[name_len] = '\0';
    memcpy(ext, path + name_len, ext_len);
    ext[ext_len] = '\0';
    return 0;
}

gfarray_file* gf_array_new(const char* path)
{
    if (path == nullptr)
        return nullptr;
    if (gf_create_db() == nullptr) {
        printf("gfile create db fail\n");
        return nullptr;
    }
    auto* f = static_cast<gfarray_file*>(calloc(1, sizeof(gfarray_file)));
    if (f == nullptr) {
        printf("libfaccess: malloc fail\n");
        return nullptr;
    }
    f->db_index = -1;
    if (gf_array_splitname(path, f->name, f->ext) != 0) {
        printf("libfaccess: file name %s too long\n", path);
        free(f);
        return nullptr;
    }
    return f;
}

int64_t gf_array_getmaxpartsize(gfarray_file* f, const char* path)
{
    bool large = false;
    if (const char* slash = strrchr(path, '/')) {
        std::string dir(path, size_t(slash - path));
        struct statfs st;
        large = board_statfs(dir.empty() ? "/" : dir.c_str(), &st) == 0 && is_large_fs(long(st.f_type));
    }
    if (large || (f != nullptr && strstr(f->name, kDvdvrDir) != nullptr)) {
        printf("file max size set to: 2TB\n");
        return GFARRAY_LIMIT_2T;
    }
    printf("file max size set to: 4GB-1\n");
    return GFARRAY_LIMIT_4G;
}

int gf_array_register(gfarray_file* f, const char* path)
{
    int created = 0;
    int row = gfdb_openkey(path, 1, &created);
    if (row < 0) {
        printf("libfileaccess: file %s open error since there is no more space in the data spcae!\n", path);
        close_parts(f);
        free_record(f);
        return -1;
    }
    if (!created && is_writer(f)) {
        // Another opener registered the path since the writer's check.
        printf("libfaccess: this file %s has already opened by w mode, can't open again\n", path);
        gfdb_deletekey(row);
        close_parts(f);
        free_record(f);
        return -1;
    }
    f->db_index = row;
    if (!created && !is_ring(f)) {
        // A reader joining an open recording: time-shift.
        int64_t limit = gf_array_getmaxpartsize(f, path);
        std::fill(f->max_eachfile_write_size, f->max_eachfile_write_size + f->table_size, limit);
        f->max_size = limit;
        printf("Read Catch Timeshift !!!!!!");
    }
    if (is_writer(f) || getref_gfdb(row) == 1) {
        put_sizes(f, 0, f->file_count - 1);
        gfdb_putfilecount(row, f->file_count);
    }
    if (is_writer(f))
        gfdb_putwrite(row, 1);
    if (is_ring(f)) {
        if (is_writer(f))
            gfdb_putRINGfilesize(row, uint64_t(f->max_size));
        else
            f->max_size = int64_t(gfdb_getRINGfilesize(row));
    }
    return 1;
}

int gf_array_addparts(gfarray_file* f, int first)
{
    if (f == nullptr || !is_writer(f))
        return -1;
    const int batch = f->max_size == GFARRAY_LIMIT_2T ? 1 : 10;
    int added = 0;
    for (int k = first; k < first + batch; ++k) {
        if (k >= GFARRAY_MAX_PARTS || k >= f->table_size)
            break;
        if (open_part(f, k, f->open_flags, kPartMode) != 0) {
            if (k == first) {
                char path[GFARRAY_PATH_SIZE];
                part_path(f, k, path);
                printf("libfaccess: open file %s fail\n", path);
            }
            break;
        }
        f->file_count = std::max(f->file_count, k + 1);
        ++added;
    }
    if (added == 0)
        return -1;
    put_sizes(f, first, first + added - 1);
    if (f->db_index >= 0)
        gfdb_putfilecount(f->db_index, f->file_count);
    return added;
}

// ---- opening and closing -----------------------------------------------------------

gfarray_file* GFArrayOpen(const char* path, int flags)
{
    if (opens_for_writing(flags))
        return open_writer(path, flags);
    return open_reader(path, flags);
}

int GFArrayClose(gfarray_file* f)
{
    if (f == nullptr)
        return 0;
    const bool writer = is_writer(f);
    const int row = f->db_index;
    // A writer whose recording replaces one set aside ends under the intent
    // lock, so that no call settles the intent while it closes; its parts
    // are on the disk before the older recording goes.
    std::unique_lock<std::recursive_mutex> hold(intent_lock(), std::defer_lock);
    const bool aside = writer && f->aside != 0;
    if (aside)
        hold.lock();
    char plain[GFARRAY_PATH_SIZE];
    snprintf(plain, sizeof plain, "%s%s", f->name, f->ext);
    // So are they before an older recording under the plain name goes.
    const bool older = writer && !is_ring(f) && row >= 0 && older_plain(plain);
    const bool synced = !(aside || older) || sync_parts(f);
    if (writer && row >= 0)
        gfdb_putwrite(row, 0);
    int remaining = f->file_count;
    for (int k = 0; k < f->table_size; ++k) {
        if (f->parts[k].fd != 0) {
            if (board_close(f->parts[k].fd) != 0)
                printf("libfaccess: file handle %d close error!\n", k);
            f->parts[k].fd = 0;
        }
        if (writer && k < f->file_count && f->part_sizes[k] == 0) {
            char path[GFARRAY_PATH_SIZE];
            part_path(f, k, path);
            if (board_unlink(path) != 0)
                printf("libfaccess: unlink file %s error\n", path);
            --remaining;
        }
    }
    if (remaining != f->file_count && row >= 0)
        gfdb_putfilecount(row, remaining);
    const bool fits_part0 = f->part_sizes[0] > 0 && (f->file_count == 1 || f->part_sizes[1] == 0);
    bool named = true;
    // Over a recording set aside: a writer that wrote nothing, or whose
    // parts could not be synced, gives it its name back; otherwise the
    // commit makes the new recording the one the name holds.
    int committed = 1;
    if (aside && (f->part_sizes[0] == 0 || !synced)) {
        named = restore_aside(plain) && synced;
        committed = -1;
    } else if (aside) {
        committed = commit_aside(plain);
        named = committed >= 0;
    }
    if (writer && !is_ring(f) && row >= 0 && committed >= 0)
        named = take_plain_name(f, fits_part0, getref_gfdb(row) == 1, older, synced) && named;
    if (aside && committed == 1)
        drop_aside(plain);
    if (row >= 0)
        gfdb_deletekey(row);
    free_record(f);
    return named ? 1 : -1;
}

// ---- data --------------------------------------------------------------------------

int gf_array_writebytes(gfarray_file* f, const void* buf, uint32_t count)
{
    if (f == nullptr || buf == nullptr || count > uint32_t(INT_MAX))
        return -1;
    if (is_ring(f))
        return ring_write(f, static_cast<const char*>(buf), count);
    return write_at(f, f->seek_pos, static_cast<const char*>(buf), count, true);
}

int gf_array_readbytes(gfarray_file* f, void* buf, uint32_t count)
{
    if (f == nullptr || buf == nullptr)
        return GFARRAY_ERR_FAIL;
    count = std::min(count, uint32_t(INT_MAX));
    if (is_ring(f))
        return ring_read(f, static_cast<char*>(buf), count);
    int64_t total = 0;
    bool writer = false;
    const bool registered = f->db_index >= 0;
    if (registered) {
        // The write flag before the total: a writer that writes its last
        // bytes and closes after the total was taken must leave "try
        // again", not the end of the recording.
        writer = gfdb_getwrite(f->db_index) == 1;
        total = int64_t(gfdb_gettotalfilesize(f->db_index));
        clamp_file_count(f, gfdb_getfilecount(f->db_index));
    } else {
        for (int k = 0; k < f->file_count; ++k)
            total += f->part_sizes[k];
    }
    if (total <= f->seek_pos) {
        if (f->db_index < 0)
            return GFARRAY_ERR_FAIL;
        return writer ? GFARRAY_ERR_AGAIN : GFARRAY_ERR_FAIL;
    }
    // The row holds the sizes the writer left, also after its close: a
    // reader's own sizes are those of its open.
    int r = read_at(f, f->seek_pos, static_cast<char*>(buf), count, registered);
    if (r > 0)
        f->seek_pos += r;
    return r;
}

int64_t gf_array_seek(gfarray_file* f, int64_t offset, int whence)
{
    if (f == nullptr || offset < 0)
        return -1;
    int64_t pos = f->seek_pos;
    int64_t base = whence == SEEK_CUR ? f->seek_pos : whence == SEEK_END ? gf_array_getsize(f) : 0;
    if (whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END) {
        if (offset > INT64_MAX - base)
            return -1;
        pos = base + offset;
    }
    if (!is_writer(f)) {
        int64_t bound = 0;
        if (f->db_index >= 0)
            bound = int64_t(is_ring(f) ? gfdb_getRINGfilepos(f->db_index) : gfdb_gettotalfilesize(f->db_index));
        if (pos > bound)
            return -1;
    }
    f->seek_pos = pos;
    return pos;
}

int64_t gf_array_getsize(gfarray_file* f)
{
    if (f == nullptr)
        return -1;
    if (f->db_index >= 0)
        return int64_t(gfdb_getvalue(f->db_index, -1));
    int64_t sum = 0;
    for (int k = 0; k < f->file_count; ++k)
        sum += f->part_sizes[k];
    return sum;
}
