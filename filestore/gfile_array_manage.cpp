// Array file management: delete (with cancel), rename, write protection,
// existence, display names and part names for directory listers, sizes by
// name, free space, the largest writable size, forcing a new part file and
// the UDF block cut.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filestore/file_db.h"
#include "filestore/gfile_array_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"

using namespace gfarray;

namespace {

// Cleared by a cancel from another thread; a running delete stops before
// its next part when it finds it clear.
std::atomic<bool> g_delete_continue{true};

// Extensions longer than this (dot included) count as none for listers.
constexpr size_t kListerExtMax = 10;
constexpr mode_t kProtected = 0444;
constexpr mode_t kWritable = 0644;

// The display-name cache of one lister's thread: the last recording whose
// parts were counted.
struct NameCache {
    int count = -1;  // highest part number found; -1: none cached
    std::string stem;  // the entry's base without its two digits, ending in "_R"
    std::string ext;
};
thread_local NameCache t_name_cache;

bool exists(const char* path)
{
    struct stat st;
    return board_stat(path, &st) == 0;
}

// Not there, as its stat says (a stat that fails otherwise tells nothing).
bool absent(const char* path)
{
    struct stat st;
    return board_stat(path, &st) != 0 && errno == ENOENT;
}

bool opens(const char* path)
{
    return BoardFd(board_open(path, O_RDONLY)).is_open();
}

bool protected_file(const char* path)
{
    int readonly = 0;
    gfdb_isreadonly(path, &readonly);
    return readonly != 0;
}

void plain_name(const char* name, const char* ext, char* out)
{
    snprintf(out, GFARRAY_PATH_SIZE, "%s%s", name, ext);
}

void copy_out(const std::string& s, char* out, int out_size)
{
    if (out == nullptr || out_size <= 0)
        return;
    size_t n = std::min(s.size(), size_t(out_size - 1));
    memcpy(out, s.data(), n);
    out[n] = '\0';
}

// Consecutive parts dir + stem + NN + ext that open, from 00, at most 100.
int count_parts(const std::string& dir, const std::string& stem, const std::string& ext)
{
    int n = 0;
    char path[GFARRAY_PATH_SIZE + GFARRAY_PATH_SIZE];
    while (n < GFARRAY_MAX_PARTS) {
        int len = snprintf(path, sizeof path, "%s%s%02d%s", dir.c_str(), stem.c_str(), n, ext.c_str());
        if (len < 0 || size_t(len) >= sizeof path || !opens(path))
            break;
        ++n;
    }
    return n;
}

// Whether a lone first part is a recording being written on a large-file
// system: opens its plain name as a reader to see the row.
void probe_lone_part(const std::string& plain)
{
    printf("NTFS/NFS/EXT filesystem\n");
    printf("[getfilename] --> try open %s\n", plain.c_str());
    gfarray_file* g = GFArrayOpen(plain.c_str(), O_RDONLY);
    if (g == nullptr) {
        printf("libfaccess: FATAL ERROR !!!!!!!\n");
        return;
    }
    if (gfdb_getwrite(g->db_index) == 1)
        printf("libfaccess: file is writing\n");
    else
        printf("libfaccess: file is NOT writing\n");
    GFArrayClose(g);
}

// The parts of a recording that exist, by number.
std::vector<int> parts_there(const char* name, const char* ext)
{
    std::vector<int> out;
    char file[GFARRAY_PATH_SIZE];
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(name, k, ext, file);
        if (exists(file))
            out.push_back(k);
    }
    return out;
}

// Removes the parts of a recording that exist, the highest first. 0, or -1
// when a part stayed.
int remove_parts(const char* name, const char* ext)
{
    int r = 0;
    char file[GFARRAY_PATH_SIZE];
    const std::vector<int> parts = parts_there(name, ext);
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        part_name(name, *k, ext, file);
        if (board_unlink(file) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", file);
            r = -1;
        }
    }
    return r;
}

}  // namespace

// ---- delete, rename, protection, existence ------------------------------------------

int gf_array_filedelete(const char* path, const char* name, const char* ext)
{
    g_delete_continue = true;
    printf("[gf_array_filedelete] file_name: %s, file_name_only: %s, file_name_extension: %s\n", path, name, ext);
    if (writing(path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    char file[GFARRAY_PATH_SIZE];
    plain_name(name, ext, file);
    if (exists(file)) {
        if (protected_file(file))
            return GFARRAY_BUSY_OR_PROTECTED;
        if (board_unlink(file) == 0)
            return GFARRAY_OK;
        if (errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", file);
            return GFARRAY_FAILED;
        }
    }
    part_name(name, 0, ext, file);
    if (!exists(file))
        return GFARRAY_NOT_FOUND;
    if (protected_file(file))
        return GFARRAY_BUSY_OR_PROTECTED;
    // From the highest part down, so that whatever stops the delete leaves
    // the first parts; a part that stays makes the delete fail.
    int result = GFARRAY_OK;
    for (int k = GFARRAY_MAX_PARTS - 1; k >= 0; --k) {
        if (!g_delete_continue) {
            printf("libfaccess: canceling file delete\n");
            break;
        }
        part_name(name, k, ext, file);
        if (absent(file))
            continue;
        printf("unlink file %s....\n", file);
        if (board_unlink(file) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", file);
            result = GFARRAY_FAILED;
        }
    }
    g_delete_continue = true;
    return result;
}

int gf_array_canceldelete()
{
    g_delete_continue = false;
    return 1;
}

namespace {

// The names of a recording moved from `from_path` to `to_path`: 0; 4 while
// it is being written; 5 when a name does not fit.
int move_names(const char* from_path, const char* to_path, char* from_name, char* from_ext, char* to_name,
               char* to_ext)
{
    if (writing(from_path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    if (gf_array_splitname(from_path, from_name, from_ext) != 0 || gf_array_splitname(to_path, to_name, to_ext) != 0)
        return GFARRAY_FAILED;
    return GFARRAY_OK;
}

}  // namespace

int gf_array_filerename(const char* old_path, const char* new_path)
{
    char old_name[GFARRAY_NAME_SIZE], old_ext[GFARRAY_EXT_SIZE];
    char new_name[GFARRAY_NAME_SIZE], new_ext[GFARRAY_EXT_SIZE];
    if (const int r = move_names(old_path, new_path, old_name, old_ext, new_name, new_ext))
        return r;
    char from[GFARRAY_PATH_SIZE], to[GFARRAY_PATH_SIZE];
    plain_name(old_name, old_ext, from);
    plain_name(new_name, new_ext, to);
    if (exists(from)) {
        if (protected_file(from))
            return GFARRAY_BUSY_OR_PROTECTED;
        const BoardFd there(board_open(to, O_RDONLY));
        if (there.is_open() || errno != ENOENT) {
            if (!there.is_open()) {
                // Whether the target is there is not known: a rename
                // could replace it.
                printf("libfaccess: file %s open error\n", to);
                return GFARRAY_FAILED;
            }
            printf("target filename %s is already exist.\n", to);
            return GFARRAY_EXISTS;
        }
        if (board_rename(from, to) == 0)
            return GFARRAY_OK;
        if (errno != ENOENT) {
            printf("libfaccess: rename %s -> %s error\n", from, to);
            return GFARRAY_FAILED;
        }
    }
    // Any part under the new name would join the recording.
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(new_name, k, new_ext, to);
        if (exists(to)) {
            printf("target filename %s is already exist.\n", to);
            return GFARRAY_EXISTS;
        }
    }
    part_name(old_name, 0, old_ext, from);
    if (!exists(from))
        return GFARRAY_NOT_FOUND;
    if (protected_file(from))
        return GFARRAY_BUSY_OR_PROTECTED;
    // Readers find the parts from the first up to the first missing one.
    // The parts take their new names beside the old ones from the highest
    // down, so that the new name finds nothing until its first part is
    // there; then the old names go from the first part up, so that the old
    // name finds nothing once its first part is gone. On the way one of the
    // names always finds the whole recording.
    const std::vector<int> parts = parts_there(old_name, old_ext);
    std::vector<int> linked;
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        part_name(old_name, *k, old_ext, from);
        part_name(new_name, *k, new_ext, to);
        if (board_link(from, to) == 0) {
            linked.push_back(*k);
            continue;
        }
        if (links_refused(errno) && linked.empty())
            break;  // no hard links: the parts are renamed below
        printf("libfaccess: link %s to %s fail\n", to, from);
        for (int n : linked) {
            part_name(new_name, n, new_ext, to);
            if (board_unlink(to) != 0)
                printf("libfaccess: unlink file %s error\n", to);
        }
        return GFARRAY_FAILED;
    }
    if (!linked.empty()) {
        int result = GFARRAY_OK;
        for (int k : parts) {
            part_name(old_name, k, old_ext, from);
            if (board_unlink(from) != 0 && errno != ENOENT) {
                printf("libfaccess: unlink file %s error\n", from);
                result = GFARRAY_FAILED;
                // While its first part stays the old name finds it whole.
                if (k == parts.front())
                    break;
            }
        }
        return result;
    }
    // Without hard links, from the first part up; a part that fails to move
    // takes back those moved before it, so that the recording keeps one
    // name.
    std::vector<int> moved;
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(old_name, k, old_ext, from);
        if (!exists(from))
            continue;
        part_name(new_name, k, new_ext, to);
        if (board_rename(from, to) == 0) {
            moved.push_back(k);
            continue;
        }
        printf("libfaccess: rename %s -> %s error\n", from, to);
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            part_name(old_name, *it, old_ext, from);
            part_name(new_name, *it, new_ext, to);
            if (board_rename(to, from) != 0)
                printf("libfaccess: rename %s -> %s error\n", to, from);
        }
        return GFARRAY_FAILED;
    }
    return GFARRAY_OK;
}

int gf_array_filereplace(const char* from_path, const char* to_path)
{
    char from_name[GFARRAY_NAME_SIZE], from_ext[GFARRAY_EXT_SIZE];
    char to_name[GFARRAY_NAME_SIZE], to_ext[GFARRAY_EXT_SIZE];
    if (const int r = move_names(from_path, to_path, from_name, from_ext, to_name, to_ext))
        return r;
    if (writing(to_path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    char from_plain[GFARRAY_PATH_SIZE], to_plain[GFARRAY_PATH_SIZE], file[GFARRAY_PATH_SIZE];
    plain_name(from_name, from_ext, from_plain);
    plain_name(to_name, to_ext, to_plain);
    bool old_plain = exists(to_plain);
    const std::vector<int> old_parts = parts_there(to_name, to_ext);
    part_name(to_name, old_parts.empty() ? 0 : old_parts[0], to_ext, file);
    if ((old_plain || !old_parts.empty()) && protected_file(old_plain ? to_plain : file))
        return GFARRAY_BUSY_OR_PROTECTED;

    // Readers take the plain name first: a new recording in one file
    // replaces the old one in one rename, and old parts are left over.
    if (exists(from_plain)) {
        if (board_rename(from_plain, to_plain) != 0) {
            printf("libfaccess: rename %s -> %s error\n", from_plain, to_plain);
            return GFARRAY_FAILED;
        }
        return remove_parts(to_name, to_ext) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
    }
    part_name(from_name, 0, from_ext, file);
    if (!exists(file))
        return GFARRAY_NOT_FOUND;
    if (!old_plain && old_parts == std::vector<int>{0}) {
        // An old recording of one part takes its plain name, so that
        // readers keep finding it while the new parts come.
        part_name(to_name, 0, to_ext, file);
        if (board_link(file, to_plain) != 0 && !(links_refused(errno) && board_rename(file, to_plain) == 0)) {
            printf("libfaccess: link %s to %s fail\n", to_plain, file);
            return GFARRAY_FAILED;
        }
        old_plain = true;
    }
    if (old_plain) {
        // Behind the old plain name the new parts take the part names;
        // then the plain name goes.
        if (remove_parts(to_name, to_ext) != 0 || gf_array_filerename(from_path, to_path) != GFARRAY_OK)
            return GFARRAY_FAILED;
        if (board_unlink(to_plain) != 0) {
            printf("libfaccess: unlink file %s error\n", to_plain);
            if (gf_array_filerename(to_path, from_path) != GFARRAY_OK)
                printf("libfaccess: rename %s -> %s error\n", to_path, from_path);
            return GFARRAY_FAILED;
        }
        return GFARRAY_OK;
    }
    if (old_parts.empty())
        return gf_array_filerename(from_path, to_path) == GFARRAY_OK ? GFARRAY_OK : GFARRAY_FAILED;
    // Old and new in several parts: no name switches from one to the
    // other, so the old recording is set aside under a name of its own
    // until the new one is in place, and comes back when it cannot be.
    char aside[GFARRAY_PATH_SIZE];
    snprintf(aside, sizeof aside, "%s~replaced%s", to_name, to_ext);
    char aside_name[GFARRAY_NAME_SIZE], aside_ext[GFARRAY_EXT_SIZE];
    if (gf_array_splitname(aside, aside_name, aside_ext) != 0 || remove_parts(aside_name, aside_ext) != 0 ||
        gf_array_filerename(to_path, aside) != GFARRAY_OK)
        return GFARRAY_FAILED;
    if (gf_array_filerename(from_path, to_path) != GFARRAY_OK) {
        if (gf_array_filerename(aside, to_path) != GFARRAY_OK)
            printf("libfaccess: rename %s -> %s error\n", aside, to_path);
        return GFARRAY_FAILED;
    }
    return remove_parts(aside_name, aside_ext) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
}

int gf_array_setreadonly(const char* path, int protect)
{
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    if (gf_array_splitname(path, name, ext) != 0)
        return GFARRAY_FAILED;
    const mode_t mode = protect ? kProtected : kWritable;
    char file[GFARRAY_PATH_SIZE];
    plain_name(name, ext, file);
    if (board_chmod(file, mode) == 0)
        return GFARRAY_OK;
    // Every part takes the mode; a part that is there and keeps its old
    // mode fails the call.
    int result = GFARRAY_OK;
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(name, k, ext, file);
        if (board_chmod(file, mode) != 0 && (k == 0 || errno != ENOENT))
            result = GFARRAY_FAILED;
    }
    return result;
}

int gf_array_exist(const char* name, const char* ext)
{
    char file[GFARRAY_PATH_SIZE];
    for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(name, k, ext, file);
        if (exists(file))
            return 1;
    }
    return 0;
}

// ---- names for listers ----------------------------------------------------------------

void gf_array_getfilename(const char* dir, const char* entry, char* out, int out_size, char* first)
{
    *first = 0;
    const std::string whole(entry);
    const char* dot = strrchr(entry, '.');
    const size_t base_len = dot != nullptr ? size_t(dot - entry) : 0;
    const std::string base = whole.substr(0, base_len);
    const bool numbered = dot != nullptr && strlen(dot) <= kListerExtMax && base_len >= 4 &&
                          base[base_len - 4] == '_' && base[base_len - 3] == 'R' &&
                          isdigit((unsigned char)base[base_len - 2]) && isdigit((unsigned char)base[base_len - 1]);
    if (!numbered) {
        *first = 1;
        copy_out(whole, out, out_size);
        return;
    }
    const int part = (base[base_len - 2] - '0') * 10 + (base[base_len - 1] - '0');
    const std::string stem = base.substr(0, base_len - 2);
    const std::string ext(dot);
    const std::string plain = base.substr(0, base_len - 4) + ext;
    if (part == 0)
        *first = 1;
    NameCache& cache = t_name_cache;
    if (cache.count == -1 || cache.stem != stem || cache.ext != ext) {
        cache.count = count_parts(dir, stem, ext) - 1;
        cache.stem = stem;
        cache.ext = ext;
        if (cache.count == 0 && part == 0) {
            // A lone first part: on a large-file system it may be a
            // recording that its writer has not named yet.
            *first = 1;
            struct statfs st;
            const std::string file = std::string(dir) + whole;
            bool large = board_statfs(file.c_str(), &st) == 0 && is_large_fs(long(st.f_type));
            if (!large && strstr(dir, kDvdvrDir) == nullptr) {
                copy_out(whole, out, out_size);
                return;
            }
            probe_lone_part(std::string(dir) + plain);
        }
    }
    // A part that is not among the consecutive parts from 00 stands alone.
    if (part > cache.count) {
        *first = 1;
        copy_out(whole, out, out_size);
        return;
    }
    copy_out(plain, out, out_size);
}

void gf_array_getpartnames(const char* dir, const char* path, int* count, char (*names)[GFARRAY_PARTNAME_SIZE])
{
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    auto alone = [&] {
        *count = 1;
        snprintf(names[0], GFARRAY_PARTNAME_SIZE, "%s", path);
    };
    const char* base = strrchr(path, '/');
    const char* dot = strrchr(base != nullptr ? base : path, '.');
    if (dot == nullptr || strlen(dot) > kListerExtMax || gf_array_splitname(path, name, ext) != 0) {
        alone();
        return;
    }
    const int n = count_parts(dir, std::string(name) + "_R", ext);
    if (n == 0) {
        alone();
        return;
    }
    char file[GFARRAY_PATH_SIZE];
    part_name(name, 0, ext, file);
    if (strlen(file) >= size_t(GFARRAY_PARTNAME_SIZE)) {
        alone();
        return;
    }
    *count = n;
    for (int k = 0; k < n; ++k) {
        part_name(name, k, ext, file);
        memcpy(names[k], file, strlen(file) + 1);
    }
}

int64_t gf_array_getsizebyname(const char* path, int* writing_flag)
{
    struct stat st;
    *writing_flag = 0;
    if (board_stat(path, &st) == 0)
        return int64_t(st.st_size);
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    const char* base = strrchr(path, '/');
    if (strchr(base != nullptr ? base : path, '.') == nullptr || gf_array_splitname(path, name, ext) != 0)
        return -1;
    int row = gfdb_openkey(path, 0, nullptr);
    if (row >= 0) {
        *writing_flag = gfdb_getwrite(row);
        int64_t size = int64_t(gfdb_getvalue(row, -1));
        gfdb_deletekey(row);
        return size;
    }
    int64_t total = 0;
    char file[GFARRAY_PATH_SIZE];
    int k = 0;
    for (; k < GFARRAY_MAX_PARTS; ++k) {
        part_name(name, k, ext, file);
        if (board_stat(file, &st) != 0) {
            if (errno != ENOENT)
                return -1;  // a part whose size is not known
            break;
        }
        total += st.st_size;
    }
    return k == 0 ? -1 : total;
}

// ---- an open recording -------------------------------------------------------------------

int64_t gf_array_getfreespace(gfarray_file* f)
{
    if (f == nullptr)
        return -1;
    const char* slash = strrchr(f->name, '/');
    if (slash == nullptr)
        return -1;
    std::string dir(f->name, size_t(slash - f->name));
    struct statfs st;
    if (board_statfs(dir.empty() ? "/" : dir.c_str(), &st) != 0) {
        printf("libfaccess: gf_array_getfreespace call statfs error\n");
        return -1;
    }
    return int64_t(st.f_bfree) * int64_t(st.f_bsize);
}

int64_t gf_array_getmaxwritablesize(gfarray_file* f)
{
    if (f == nullptr)
        return -1;
    if (f->flags & GFARRAY_FLAG_RING)
        return f->max_eachfile_write_size[0] == GFARRAY_LIMIT_2T ? GFARRAY_LIMIT_2T : f->max_size;
    return f->max_size == GFARRAY_LIMIT_2T ? GFARRAY_LIMIT_2T : f->max_size * GFARRAY_MAX_PARTS;
}

int gf_array_setwritenextfile(gfarray_file* f, int64_t position)
{
    if (f == nullptr)
        return -1;
    if (!(f->flags & GFARRAY_FLAG_WRITE) || (f->flags & GFARRAY_FLAG_RING)) {
        printf("libfaccess: GFileSetWriteNextFile file mode error\n");
        return -1;
    }
    if (position == -1)
        position = f->seek_pos;
    for (int k = 0; k < f->table_size; ++k) {
        if (position == 0 && f->part_sizes[k] == 0) {
            // Part k begins here and holds nothing yet (the part before it
            // is exactly full, or nothing has been written): the next write
            // starts part k. A limit of 0 would leave it empty between parts
            // that hold data, and the close would remove it and cut the
            // numbered sequence the readers follow.
            return 1;
        }
        if (position < f->max_eachfile_write_size[k]) {
            f->max_eachfile_write_size[k] = position;
            printf("libfaccess: set file handle %d's max_eachfile_write_size to %lld\n", k, (long long)position);
            return 1;
        }
        position -= f->part_sizes[k];
    }
    return 0;
}

int gf_array_abcut(gfarray_file* f, int64_t a, int64_t b)
{
    if (f == nullptr)
        return GFARRAY_FAILED;
    const int64_t total = f->db_index >= 0 ? int64_t(gfdb_gettotalfilesize(f->db_index)) : gf_array_getsize(f);
    if (a < 0 || b < 0 || a >= b || a % UDF_CUT_BLOCK_SIZE != 0 || b % UDF_CUT_BLOCK_SIZE != 0 || a > total ||
        b > total) {
        printf("libfaccess: abcut fail! Incorrect input parameters!\n");
        return GFARRAY_FAILED;
    }
    if (f->max_size != GFARRAY_LIMIT_2T) {
        printf("libfaccess: abcut fail! Only UDF file system is supported!\n");
        return GFARRAY_FAILED;
    }
    if (!(f->flags & GFARRAY_FLAG_READ)) {
        printf("libfaccess: abcut fail! The source file must be opened as READ_ONLY!\n");
        return GFARRAY_FAILED;
    }
    char file[GFARRAY_PATH_SIZE];
    plain_name(f->name, f->ext, file);
    BoardFd rw(board_open(file, O_RDWR | O_DIRECT));
    if (!rw.is_open()) {
        printf("libfaccess: abcut fail! Can not re_opne source file with WRITE!\n");
        return GFARRAY_FAILED;
    }
    if (f->parts[0].fd != 0) {
        board_close(f->parts[0].fd);
        f->parts[0].fd = 0;
    }
    udf_cut_blocks cut = {uint32_t(a / UDF_CUT_BLOCK_SIZE), uint32_t(b / UDF_CUT_BLOCK_SIZE - a / UDF_CUT_BLOCK_SIZE)};
    // A file system that does not serve the cut leaves the file as it was.
    const bool cut_done = board_ioctl(rw.get(), UDF_IOC_CUT_BLOCKS, reinterpret_cast<unsigned long>(&cut)) == 0;
    if (cut_done)
        f->part_sizes[0] -= b - a;
    else
        printf("libfaccess: abcut fail! The file system refused the block cut!\n");
    rw.close();
    int fd = board_open(file, O_RDONLY | O_DIRECT);
    if (fd < 0)
        fd = board_open(file, O_RDONLY);
    f->parts[0].fd = fd >= 0 ? fd : 0;
    f->parts[0].pos = -1;
    if (!cut_done)
        return GFARRAY_FAILED;
    put_sizes(f, 0, f->file_count - 1);
    if (fd < 0) {
        // The cut stands; the handle can read nothing more.
        printf("libfaccess: abcut: can not reopen %s for reading!\n", file);
        return GFARRAY_FAILED;
    }
    return GFARRAY_OK;
}
