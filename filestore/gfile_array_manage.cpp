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

bool opens(const char* path)
{
    return BoardFd(board_open(path, O_RDONLY)).is_open();
}

// Whether the file at `path` is write-protected: the result to give when
// it is (4) or when that is not known (5), else 0.
int protection(const char* path)
{
    int readonly = 0;
    if (gfdb_isreadonly(path, &readonly) != 0) {
        printf("libfaccess: file %s stat error\n", path);
        return GFARRAY_FAILED;
    }
    return readonly != 0 ? GFARRAY_BUSY_OR_PROTECTED : GFARRAY_OK;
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
        // A part that is there but cannot be opened is no end of the
        // recording.
        if (len < 0 || size_t(len) >= sizeof path || (!opens(path) && errno == ENOENT))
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

}  // namespace

// ---- delete, rename, protection, existence ------------------------------------------

namespace {

// A recording's plain path, split into its name and extension.
struct Names {
    char name[GFARRAY_NAME_SIZE];
    char ext[GFARRAY_EXT_SIZE];
    char plain[GFARRAY_PATH_SIZE];
};

bool names_of(const char* path, Names* n)
{
    if (gf_array_splitname(path, n->name, n->ext) != 0)
        return false;
    plain_name(n->name, n->ext, n->plain);
    return true;
}

// The parts the folder holds, or false after the message.
bool parts_of(const Names& n, std::vector<int>* parts)
{
    if (list_parts(n.name, n.ext, parts) == 0)
        return true;
    printf("libfaccess: folder of %s unreadable\n", n.plain);
    return false;
}

// The parts of a recording held in parts (parts without a first one are
// no recording): 0; 2 none; 5 when the folder cannot be read; when
// `guarded`, 4 or 5 when its first part is write-protected or that is
// not known.
int recording_parts(const Names& n, std::vector<int>* parts, bool guarded)
{
    if (!parts_of(n, parts))
        return GFARRAY_FAILED;
    if (parts->empty() || parts->front() != 0)
        return GFARRAY_NOT_FOUND;
    char file[GFARRAY_PATH_SIZE];
    part_name(n.name, 0, n.ext, file);
    return guarded ? protection(file) : GFARRAY_OK;
}

// What an earlier move left recorded on the recording is finished before
// the call acts on it. false after the message when it cannot be.
bool settled(const Names& n)
{
    if (settle(n.plain) == 0)
        return true;
    printf("libfaccess: a move of %s is left unfinished\n", n.plain);
    return false;
}

// Every part of `from` to the same number of `to`, recorded first (a
// pointer beside `from`, the intent beside `to`), so that a failure or a
// cut on the way is finished by the next call on either name. 0, or 5.
int move_recorded(const Names& from, const Names& to)
{
    MoveIntent in{to.plain, {from.plain}, {{false, from.plain, to.plain}}};
    if (intent_record(in) != 0)
        return GFARRAY_FAILED;
    return intent_run(&in, -1, true) == kIntentDone ? GFARRAY_OK : GFARRAY_FAILED;
}

}  // namespace

int gf_array_filedelete(const char* path, const char* name, const char* ext)
{
    g_delete_continue = true;
    printf("[gf_array_filedelete] file_name: %s, file_name_only: %s, file_name_extension: %s\n", path, name, ext);
    Names n;
    if (strlen(name) >= sizeof n.name || strlen(ext) >= sizeof n.ext)
        return GFARRAY_FAILED;
    memcpy(n.name, name, strlen(name) + 1);
    memcpy(n.ext, ext, strlen(ext) + 1);
    plain_name(n.name, n.ext, n.plain);
    if (!settled(n))
        return GFARRAY_FAILED;
    if (writing(path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    const int plain = presence(n.plain);
    if (plain < 0)
        return GFARRAY_FAILED;
    if (plain == 1) {
        if (const int p = protection(n.plain))
            return p;
        // Parts beside the plain file are left from an older recording,
        // which readers do not find while the plain file is there: they go
        // first, for good, so that none of them is found as a recording
        // after it.
        if (drop_parts(n.name, n.ext, true) != 0)
            return GFARRAY_FAILED;
        if (board_unlink(n.plain) == 0)
            return sync_dir_of(n.plain) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
        if (errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", n.plain);
            return GFARRAY_FAILED;
        }
    }
    std::vector<int> parts;
    if (const int r = recording_parts(n, &parts, true))
        return r;
    char file[GFARRAY_PATH_SIZE];
    // From the highest part down, so that whatever stops the delete leaves
    // the first parts; a part that stays makes the delete fail. The folder
    // synced, the delete lasts.
    int result = GFARRAY_OK;
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        if (!g_delete_continue) {
            printf("libfaccess: canceling file delete\n");
            break;
        }
        part_name(n.name, *k, n.ext, file);
        printf("unlink file %s....\n", file);
        if (board_unlink(file) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", file);
            result = GFARRAY_FAILED;
        }
    }
    g_delete_continue = true;
    if (sync_dir_of(n.plain) != 0)
        result = GFARRAY_FAILED;
    return result;
}

int gf_array_canceldelete()
{
    g_delete_continue = false;
    return 1;
}

namespace {

// The names of a recording moved from `from_path` to `to_path`, each
// settled: 0; 4 while it is being written; 5 when a name does not fit or
// a move left on one cannot be finished.
int move_names(const char* from_path, const char* to_path, Names* from, Names* to)
{
    if (!names_of(from_path, from) || !names_of(to_path, to))
        return GFARRAY_FAILED;
    if (!settled(*from) || !settled(*to))
        return GFARRAY_FAILED;
    if (writing(from_path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    return GFARRAY_OK;
}

// Whether a recording is at the plain name `path`, as a rename target:
// 0 none, 3 one, 5 not known.
int target_plain(const char* path)
{
    const BoardFd there(board_open(path, O_RDONLY));
    if (there.is_open()) {
        printf("target filename %s is already exist.\n", path);
        return GFARRAY_EXISTS;
    }
    if (errno == ENOENT)
        return GFARRAY_OK;
    // Whether the target is there is not known: a rename could replace it.
    printf("libfaccess: file %s open error\n", path);
    return GFARRAY_FAILED;
}

// Any part under the new name would join the recording: 0 none, 3 some,
// 5 not known.
int target_parts(const Names& to)
{
    std::vector<int> parts;
    if (!parts_of(to, &parts))
        return GFARRAY_FAILED;
    if (parts.empty())
        return GFARRAY_OK;
    char file[GFARRAY_PATH_SIZE];
    part_name(to.name, parts.front(), to.ext, file);
    printf("target filename %s is already exist.\n", file);
    return GFARRAY_EXISTS;
}

// The parts of `from` under the names of `to`, which holds none. Readers
// find the parts from the first up to the first missing one. Where hard
// links are made, the parts take their new names beside the old ones from
// the highest down, so that the new name finds nothing until its first
// part is there; then the old names go from the first part up, so that
// the old name finds nothing once its first part is gone: on the way one
// of the names always finds the whole recording. For a power cut each of
// these lasts (its folder synced) before the next: the new names of the
// later parts, then the new first one, then the old first one, then the
// old later ones; a power cut then keeps one of the names finding the
// whole recording and no first part alone. Where links are refused, the
// parts are renamed under a recorded intent (move_recorded).
int move_parts_of(const Names& from, const Names& to, const std::vector<int>& parts)
{
    char a[GFARRAY_PATH_SIZE], b[GFARRAY_PATH_SIZE];
    std::vector<int> linked;
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        part_name(from.name, *k, from.ext, a);
        part_name(to.name, *k, to.ext, b);
        // The later parts' new names last before the first part's.
        const bool first = *k == parts.front() && !linked.empty();
        const bool later_last = !first || sync_dir_of(to.plain) == 0;
        if (later_last && board_link(a, b) == 0) {
            linked.push_back(*k);
            continue;
        }
        if (later_last && links_refused(errno) && linked.empty())
            return move_recorded(from, to);
        if (later_last)
            printf("libfaccess: link %s to %s fail\n", b, a);
        else
            printf("libfaccess: sync directory of %s error\n", b);
        for (int n : linked) {
            part_name(to.name, n, to.ext, b);
            if (board_unlink(b) != 0)
                printf("libfaccess: unlink file %s error\n", b);
        }
        return GFARRAY_FAILED;
    }
    if (sync_dir_of(to.plain) != 0) {
        printf("libfaccess: sync directory of %s error\n", to.plain);
        return GFARRAY_FAILED;  // the old names stay: the recording has both
    }
    int result = GFARRAY_OK;
    for (int k : parts) {
        part_name(from.name, k, from.ext, a);
        if (board_unlink(a) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", a);
            result = GFARRAY_FAILED;
            // While its first part stays the old name finds it whole.
            if (k == parts.front())
                break;
        }
        if (k == parts.front() && parts.size() > 1 && sync_dir_of(from.plain) != 0) {
            result = GFARRAY_FAILED;
            break;
        }
    }
    if (result == GFARRAY_OK && sync_dir_of(from.plain) != 0)
        result = GFARRAY_FAILED;
    return result;
}

}  // namespace

int gf_array_filerename(const char* old_path, const char* new_path)
{
    Names from, to;
    if (const int r = move_names(old_path, new_path, &from, &to))
        return r;
    const int plain = presence(from.plain);
    if (plain < 0)
        return GFARRAY_FAILED;
    if (plain == 1) {
        if (const int p = protection(from.plain))
            return p;
        // The new name must hold no recording, in one file or in parts
        // (the plain file would hide them); parts left beside the old
        // plain file go first, so that none of them is found as a
        // recording under the old name after it.
        if (const int t = target_plain(to.plain))
            return t;
        if (const int t = target_parts(to))
            return t;
        if (drop_parts(from.name, from.ext, true) != 0)
            return GFARRAY_FAILED;
        if (board_rename(from.plain, to.plain) == 0)
            return sync_folders({from.plain, to.plain}) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
        if (errno != ENOENT) {
            printf("libfaccess: rename %s -> %s error\n", from.plain, to.plain);
            return GFARRAY_FAILED;
        }
    }
    if (const int t = target_parts(to))
        return t;
    std::vector<int> parts;
    if (const int r = recording_parts(from, &parts, true))
        return r;
    return move_parts_of(from, to, parts);
}

int gf_array_filereplace(const char* from_path, const char* to_path)
{
    Names from, to;
    if (const int r = move_names(from_path, to_path, &from, &to))
        return r;
    if (writing(to_path) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFARRAY_BUSY_OR_PROTECTED;
    }
    const int old_plain = presence(to.plain);
    std::vector<int> old_parts;
    if (old_plain < 0 || !parts_of(to, &old_parts)) {
        printf("libfaccess: recording %s unreadable\n", to.plain);
        return GFARRAY_FAILED;
    }
    // The old recording: its plain file, or its first part (parts without
    // a first one, or beside a plain file, are left over and no reader
    // finds them).
    char file[GFARRAY_PATH_SIZE];
    bool old_in_parts = old_plain == 0 && !old_parts.empty() && old_parts.front() == 0;
    part_name(to.name, 0, to.ext, file);
    if (old_plain == 1 || old_in_parts) {
        if (const int p = protection(old_plain == 1 ? to.plain : file))
            return p;
    }
    // Readers take the plain name first: a new recording in one file
    // replaces the old one in one rename, and old parts are left over.
    const int new_plain = presence(from.plain);
    if (new_plain < 0)
        return GFARRAY_FAILED;
    if (new_plain == 1) {
        // The new name lasts before the old parts go.
        if (board_rename(from.plain, to.plain) != 0) {
            printf("libfaccess: rename %s -> %s error\n", from.plain, to.plain);
            return GFARRAY_FAILED;
        }
        if (sync_folders({from.plain, to.plain}) != 0)
            return GFARRAY_FAILED;
        return drop_parts(to.name, to.ext, true) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
    }
    std::vector<int> parts;
    if (const int r = recording_parts(from, &parts, false))
        return r;
    if (old_in_parts && old_parts == std::vector<int>{0}) {
        // An old recording of one part takes its plain name, so that
        // readers keep finding it while the new parts come.
        // The plain name lasts before the part's name goes.
        if ((board_link(file, to.plain) != 0 && !(links_refused(errno) && board_rename(file, to.plain) == 0)) ||
            sync_dir_of(to.plain) != 0) {
            printf("libfaccess: link %s to %s fail\n", to.plain, file);
            return GFARRAY_FAILED;
        }
        old_in_parts = false;
    }
    if (!old_in_parts) {
        // Behind the old plain name (if any) the new parts take the part
        // names, for good; then the plain name goes.
        if (drop_parts(to.name, to.ext) != 0 || move_parts_of(from, to, parts) != GFARRAY_OK)
            return GFARRAY_FAILED;
        if (board_unlink(to.plain) != 0 && errno != ENOENT) {
            printf("libfaccess: unlink file %s error\n", to.plain);
            return GFARRAY_FAILED;
        }
        return sync_dir_of(to.plain) == 0 ? GFARRAY_OK : GFARRAY_FAILED;
    }
    // Old and new in several parts: no name switches from one to the
    // other. Recorded first: the old recording goes aside under a name of
    // its own, the new one takes the name, then the old one goes; a failure
    // or a cut on the way is finished by the next call on either name.
    Names aside;
    if (!names_of(aside_of(to.plain).c_str(), &aside) || drop_parts(aside.name, aside.ext) != 0)
        return GFARRAY_FAILED;
    MoveIntent in{to.plain,
                  {from.plain},
                  {{false, to.plain, aside.plain}, {false, from.plain, to.plain}, {true, aside.plain, ""}}};
    if (intent_record(in) != 0)
        return GFARRAY_FAILED;
    return intent_run(&in, -1, true) == kIntentDone ? GFARRAY_OK : GFARRAY_FAILED;
}

int gf_array_setreadonly(const char* path, int protect)
{
    Names n;
    if (!names_of(path, &n) || !settled(n))
        return GFARRAY_FAILED;
    const mode_t mode = protect ? kProtected : kWritable;
    if (board_chmod(n.plain, mode) == 0)
        return GFARRAY_OK;
    if (errno != ENOENT) {
        // The recording there keeps its mode; parts left beside it are not it.
        printf("libfaccess: chmod file %s error\n", n.plain);
        return GFARRAY_FAILED;
    }
    // Every part takes the mode; a part that keeps its old mode, or a
    // recording without a first part, fails the call.
    std::vector<int> parts;
    if (!parts_of(n, &parts) || parts.empty() || parts.front() != 0)
        return GFARRAY_FAILED;
    int result = GFARRAY_OK;
    char file[GFARRAY_PATH_SIZE];
    for (int k : parts) {
        part_name(n.name, k, n.ext, file);
        if (board_chmod(file, mode) != 0)
            result = GFARRAY_FAILED;
    }
    return result;
}

int gf_array_exist(const char* name, const char* ext)
{
    Names n;
    if (strlen(name) >= sizeof n.name || strlen(ext) >= sizeof n.ext)
        return 0;
    memcpy(n.name, name, strlen(name) + 1);
    memcpy(n.ext, ext, strlen(ext) + 1);
    plain_name(n.name, n.ext, n.plain);
    std::vector<int> parts;
    if (!settled(n) || !parts_of(n, &parts))
        return -1;  // not known
    return parts.empty() ? 0 : 1;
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
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    const char* base = strrchr(path, '/');
    const bool named = strchr(base != nullptr ? base : path, '.') != nullptr && gf_array_splitname(path, name, ext) == 0;
    if (named && settle(path) != 0)
        return -1;
    if (board_stat(path, &st) == 0)
        return int64_t(st.st_size);
    if (errno != ENOENT || !named)
        return -1;  // a plain file whose size is not known hides any parts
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
    // The cut lasts before it is reported done.
    const bool synced = cut_done && board_fsync(rw.get()) == 0;
    if (cut_done && !synced)
        printf("libfaccess: abcut: sync of %s error\n", file);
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
    return synced ? GFARRAY_OK : GFARRAY_FAILED;
}
