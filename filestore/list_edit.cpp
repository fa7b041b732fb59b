// List storage type: the A-B cut, the merge of two recordings and the
// delete, and the renumbering of parts that the cut and the merge share.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filestore/list_internal.h"
#include "platform/board.h"

using namespace gflist;

namespace {

constexpr int64_t kAlign = 2048;

// Gives `from` the name `to`: a second name first, so that both exist until
// the metadata file no longer lists `from`; a rename where the file system
// has no hard links.
int move_name(const std::string& from, const std::string& to)
{
    printf("move %s -> %s\n", from.c_str(), to.c_str());
    if (board_link(from.c_str(), to.c_str()) == 0)
        return 0;
    if ((errno == EPERM || errno == EMLINK || errno == ENOTSUP) && board_rename(from.c_str(), to.c_str()) == 0)
        return 0;
    printf("libfaccess: rename file %s -> %s error\n", from.c_str(), to.c_str());
    return -1;
}

// Unlinks each name of `names` that `keep` does not hold.
void drop_names(const std::vector<std::string>& names, const std::vector<std::string>& keep)
{
    std::set<std::string> kept(keep.begin(), keep.end());
    std::set<std::string> done;
    for (const std::string& n : names) {
        if (n.empty() || kept.count(n) != 0 || !done.insert(n).second)
            continue;
        if (remove_file(n.c_str()) != 0)
            printf("libfaccess: unlink file %s error\n", n.c_str());
    }
}

// The extension of a part path (from the last '.' of its last component).
std::string ext_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : std::string();
}

// One file of a cut: [from, to) of `in` into a new file at `path`. 0, or -1
// with the new file removed.
int keep_range(int in, const std::string& path, uint64_t from, uint64_t to)
{
    int out = board_open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, kFileMode);
    if (out < 0) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return -1;
    }
    long last = 0;
    bool ok = send_range(in, out, int64_t(from), int64_t(to - from), &last) == 0;
    if (!ok)
        printf("libfaccess: _cut_file sendfile() fail, ret: %d !!\n", int(last));
    ok = ok && board_fsync(out) == 0;
    ok = board_close(out) == 0 && ok;
    if (!ok)
        board_unlink(path.c_str());
    return ok ? 0 : -1;
}

bool holds_start(const gfile_info_list* n, uint64_t pos) { return n->start_addr <= pos && pos < n->start_addr + n->file_size; }
bool holds_end(const gfile_info_list* n, uint64_t pos) { return n->start_addr <= pos && pos <= n->start_addr + n->file_size; }

}  // namespace

namespace gflist {

int renumber(gflist_file* f, const std::vector<std::string>& paths, const std::function<void()>& committed)
{
    std::vector<std::string> old;
    if (read_records(f, &old) != 0)
        return -1;
    const int n = int(paths.size());
    std::vector<std::string> finals;
    for (int i = 0; i < n; ++i)
        finals.push_back(part_path(f->name, i, f->ext));
    // Spare numbers: past every number listed, moved or made.
    int spare = n;
    for (const std::string& p : old)
        spare = std::max(spare, record_number(f->name, p.c_str()) + 1);
    for (const std::string& p : paths)
        spare = std::max(spare, record_number(f->name, p.c_str()) + 1);
    std::vector<int> moved;
    for (int i = 0; i < n; ++i)
        if (paths[i] != finals[i])
            moved.push_back(i);
    std::vector<std::string> names = old;  // every name that may have to go
    names.insert(names.end(), paths.begin(), paths.end());
    if (moved.empty()) {
        if (paths != old && rewrite_meta(f, paths) != 0)
            return -1;
        if (committed)
            committed();
        drop_names(names, paths);
        return 0;
    }
    // 1. The moved parts get spare names beside their own.
    std::vector<std::string> listing = paths;
    std::vector<std::string> staged;
    for (int i : moved) {
        const std::string s = part_path(f->name, spare++, f->ext);
        remove_file(s.c_str());
        if (move_name(paths[size_t(i)], s) != 0) {
            drop_names(staged, {});
            return -1;
        }
        staged.push_back(s);
        listing[size_t(i)] = s;
    }
    if (rewrite_meta(f, listing) != 0) {
        drop_names(staged, {});
        return -1;
    }
    if (committed)
        committed();
    // 2. The names no longer listed go; then the final names are free.
    drop_names(names, listing);
    for (size_t j = 0; j < moved.size(); ++j) {
        const std::string& final_name = finals[size_t(moved[j])];
        remove_file(final_name.c_str());
        if (move_name(staged[j], final_name) != 0)
            return -1;
    }
    if (rewrite_meta(f, finals) != 0)
        return -1;
    drop_names(staged, finals);
    return 0;
}

}  // namespace gflist

int _cut_file(const char* base, const char* ext, uint64_t size, uint64_t a, uint64_t b)
{
    if (base == nullptr || ext == nullptr || a >= b || b > size)
        return -1;
    const std::string path = std::string(base) + ext;
    if (a == 0 && b == size) {
        printf("_cut_file(): delete %s\n", path.c_str());
        if (board_unlink(path.c_str()) != 0) {
            printf("libfaccess: unlink file %s error\n", path.c_str());
            return -1;
        }
        return 1;
    }
    int in = board_open(path.c_str(), O_RDONLY);
    if (in < 0) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return -1;
    }
    // The kept bytes go to new files renamed over the part, so that another
    // recording's link to the part keeps the old data.
    std::string kept;
    int r = 0;
    if (a == 0 || b == size) {
        const uint64_t from = a == 0 ? b : 0, to = a == 0 ? size : a;
        kept = std::string(base) + ".tmp";
        printf("prepare to sendfile: %lld ~ %lld (diff: %d)\n", (long long)from, (long long)to, int(to - from));
        r = keep_range(in, kept, from, to);
    } else {
        const std::string second = std::string(base) + ".part2";
        kept = std::string(base) + ".part1";
        printf("prepare to sendfile: %lld ~ %lld\n", (long long)b, (long long)size);
        r = keep_range(in, second, b, size);
        printf("prepare to sendfile: 0 ~ %lld\n", (long long)a);
        if (r == 0 && (r = keep_range(in, kept, 0, a)) != 0)
            board_unlink(second.c_str());
    }
    board_close(in);
    if (r != 0)
        return -1;
    if (board_rename(kept.c_str(), path.c_str()) != 0) {
        printf("libfaccess: rename file %s -> %s error\n", kept.c_str(), path.c_str());
        board_unlink(kept.c_str());
        return -1;
    }
    return 1;
}

int gf_list_abcut(gflist_file* f, uint64_t a, uint64_t b)
{
    printf("start AB Cut.....pos_a: %lld, pos_b: %lld\n", (long long)a, (long long)b);
    if (f == nullptr || f->db_index < 0 || f->file_meta_handle < 0)
        return GFLIST_FAILED;
    const int row = f->db_index;
    const uint64_t total = gfdb_gettotalfilesize(row);
    if (int64_t(a) < 0 || a >= b || a % kAlign != 0 || b % kAlign != 0 || b > total)
        return GFLIST_FAILED;
    close_part(f);
    gfile_info_list* head = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    gfile_info_list *na = nullptr, *nb = nullptr;
    for (gfile_info_list* n = head; n != nullptr && nb == nullptr; n = n->next) {
        if (na == nullptr && holds_start(n, a))
            na = n;
        if (na != nullptr && holds_end(n, b))
            nb = n;
    }
    if (na == nullptr || nb == nullptr) {
        printf("libfaccess: can't find pos_a and pos_b's node\n");
        return GFLIST_FAILED;
    }
    const uint64_t na_end = na->start_addr + na->file_size, nb_end = nb->start_addr + nb->file_size;
    int mycase = 0;
    if (na == nb)
        mycase = a == na->start_addr && b == na_end ? 1 : (a > na->start_addr && b < na_end ? -2 : 0);
    else if (na->next == nb && a > na->start_addr && b < nb_end)
        mycase = -1;
    printf("gf_list_abcut() before cut: mycase: %d\n", mycase);

    // The part cuts, stopping at the first that fails; parts removed whole
    // stay on disk until the new listing is committed.
    std::vector<std::string> entries;
    int removed = 0;
    bool inside = false;
    for (gfile_info_list* n = head; n != nullptr; n = n->next) {
        std::string path;
        const bool named = node_path(f, n, &path) == 0;
        if (n == na)
            inside = true;
        if (!inside) {
            if (named)
                entries.push_back(path);
            continue;
        }
        const uint64_t start = n->start_addr, size = n->file_size;
        const uint64_t from = n == na ? a - start : 0;
        const uint64_t to = n == nb ? b - start : size;
        if (!named) {
            if (n == nb)
                inside = false;
            continue;
        }
        const std::string ext = ext_of(path);
        const std::string base = path.substr(0, path.size() - ext.size());
        printf("in while loop.... before cut: full_path: %s, idx: 0x%x\n", base.c_str(), n->file_index);
        if (from == 0 && to == size) {
            ++removed;
        } else if (size > 0) {
            if (_cut_file(base.c_str(), ext.c_str(), size, from, to) != 1)
                return GFLIST_FAILED;
            entries.push_back(path);
            if (from > 0 && to < size)
                entries.push_back(base + ".part2");
        }
        if (n == nb)
            inside = false;
    }
    printf("gf_list_abcut(): after cut: mycase: %d\n", mycase >= 0 ? removed : mycase);
    if (renumber(f, entries) != 0)
        return GFLIST_FAILED;
    if (reset_list(f) != 1) {
        printf("libfaccess: gf_list_abcut() reset_list error\n");
        return GFLIST_FAILED;
    }
    return GFLIST_OK;
}

int gf_list_filemerge(gflist_file* first, gflist_file* second)
{
    if (first == nullptr || second == nullptr || first->db_index < 0 || second->db_index < 0 ||
        first->db_index == second->db_index)
        return GFLIST_FAILED;
    printf("merge file %s -> %s\n", second->name, first->name);
    close_part(first);
    close_part(second);
    if (first->file_meta_handle < 0 || second->file_meta_handle < 0) {
        // No records to append to, or none to take: nothing moves.
        printf("libfaccess: GFileMerge needs the metadata files of both recordings\n");
        return GFLIST_FAILED;
    }
    std::vector<std::string> ours, theirs;
    if (read_records(first, &ours) != 0 || read_records(second, &theirs) != 0)
        return GFLIST_FAILED;
    printf("file1's fcount: %d, file2's fcount: %d\n", int(ours.size()), int(theirs.size()));
    std::vector<std::string> entries;
    for (const auto* list : {&ours, &theirs})
        for (const std::string& p : *list)
            if (!p.empty())
                entries.push_back(p);
    const std::string second_meta = meta_path(second->name);
    // Once the first recording lists the parts, the second one goes.
    auto drop_second = [&] {
        if (second->file_meta_handle >= 0 && board_close(second->file_meta_handle) != 0)
            printf("libfaccess: metadata file handle close error\n");
        second->file_meta_handle = -1;
        printf("delete metadata file %s\n", second_meta.c_str());
        if (board_unlink(second_meta.c_str()) != 0)
            printf("unlink file %s error\n", second_meta.c_str());
    };
    if (renumber(first, entries, drop_second) != 0)
        return GFLIST_FAILED;
    if (board_close(first->file_meta_handle) != 0)
        printf("libfaccess: metadata file handle close error\n");
    first->file_meta_handle = -1;
    if (second->ifo_handle < 0) {
        printf("delete directory %s\n", second->name);
        if (board_rmdir(second->name) != 0)
            printf("rmdir directory %s error\n", second->name);
    }
    // The first recording shows its new parts when it is opened again.
    gfdb_resetinfonode(first->db_index, 0);
    first->node = nullptr;
    return GFLIST_OK;
}

int gf_list_filedelete(const char* meta_path_arg, const char* name, const char* ext)
{
    if (meta_path_arg == nullptr || name == nullptr || ext == nullptr)
        return GFLIST_FAILED;
    int row = gfdb_openkey(name, 0, nullptr);
    if (row >= 0) {
        const bool writing = gfdb_getwrite(row) == 1;
        gfdb_deletekey(row);
        if (writing) {
            printf("The targeted file is writing!!!!!\n");
            return GFLIST_BUSY_OR_PROTECTED;
        }
    }
    struct stat st;
    int readonly = 0;
    if (board_stat(meta_path_arg, &st) == 0 && gfdb_isreadonly(meta_path_arg, &readonly) == 0 && readonly)
        return GFLIST_BUSY_OR_PROTECTED;
    int fd = board_open(meta_path_arg, O_RDONLY);
    if (fd < 0) {
        printf("gf_list_filedelete open metadata file %s error\n", meta_path_arg);
        return GFLIST_FAILED;
    }
    const int count = std::min(gfmeta_getcount(fd), GFMETA_MAX_COUNT);
    std::vector<char> buf(GFMETA_RECORD_SIZE);
    char* p = buf.data();
    for (int i = 1; i <= count; ++i) {
        if (gfmeta_getrecord(fd, i, &p) != 1)
            break;
        // Only the parts of this recording: a record naming anything else
        // removes nothing.
        const std::string path = record_path(name, ext, p);
        if (path.empty()) {
            printf("libfaccess: record %d names no part of %s\n", i, name);
            continue;
        }
        if (board_unlink(path.c_str()) != 0)
            printf("libfaccess: unlink file %s error\n", path.c_str());
    }
    if (board_rmdir(name) != 0)
        printf("libfaccess: rmdir directory %s error, maynot empty\n", name);
    if (board_close(fd) != 0)
        printf("libfaccess: close meta data file error\n");
    if (board_unlink(meta_path_arg) != 0)
        printf("libfaccess: unlink directory %s error\n", meta_path_arg);
    return GFLIST_OK;
}
