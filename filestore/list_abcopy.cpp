// List storage type: the A-B copy of a byte range into a new recording
// (whole parts by hard link, the partial parts at the ends by sendfile) and
// the split of a recording in two.
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <vector>

#include "filestore/gfile_array_internal.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/pli.h"

using namespace gflist;

namespace {

constexpr int64_t kAlign = 2048;
constexpr int kCopyNice = 10;

// The destination's next part: its fresh first node as part 0, else a node
// appended after its tail at its total size.
gfile_info_list* dest_node(gflist_file* dst)
{
    const int row = dst->db_index;
    gfile_info_list* node = dst->node;
    if (node != nullptr && node->file_index == 0 && node->file_size == 0 && gfdb_gettotalfilesize(row) == 0)
        return node;
    node = gfdb_info_append_node(row);
    if (node == nullptr) {
        printf("libfaccess: append node error\n");
        return nullptr;
    }
    gfdb_info_putstartaddr(row, node, gfdb_gettotalfilesize(row));
    dst->node = node;
    return node;
}

// A destination part of `size` bytes is complete: sizes, count, metadata
// (its count only when `publish`: an A-B copy lists its parts at once).
int dest_commit(gflist_file* dst, gfile_info_list* node, uint64_t size, const std::string& path, bool publish)
{
    const int row = dst->db_index;
    gfdb_info_putfilesize(row, node, size);
    gfdb_puttotalfilesize(row, node->start_addr + size);
    const int count = int(node->file_index) + 1;
    gfdb_putfilecount(row, count);
    return meta_add_part(dst, count, path, publish) == 0 ? 1 : -1;
}

// [from, to) of `src_fd` into the new destination part file at `path`,
// synced: the copy's parts last before a listing names them.
int fill_part(int src_fd, gflist_file* dst, const std::string& path, uint64_t from, uint64_t to)
{
    printf("create dst file: %s\n", path.c_str());
    if (_delete_reference_file(path.c_str()) != 0)
        return -1;
    BoardFd fd(board_open(path.c_str(), dst->open_flags | O_CREAT | O_TRUNC, kFileMode));
    if (!fd.is_open()) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return -1;
    }
    printf("prepare to sendfile:  %d ~ %lld\n", int(from), (long long)to);
    long last = 0;
    int r = send_range(src_fd, fd.get(), int64_t(from), int64_t(to - from), &last);
    if (r != 0)
        printf("libfaccess: _copy_gflist_file sendfile() fail, ret: %d !!!\n", int(last));
    else if (board_fsync(fd.get()) != 0)
        r = -1;
    if (fd.close() != 0)
        return -1;
    return r == 0 ? 0 : -1;
}

// What the destination was before a copy, to take back what it added.
struct DestState {
    int count;
    uint64_t total;
    int meta_count;
    gfile_info_list* tail;
    gfile_info_list* node;
    bool fresh;  // the tail is the unused first node, which the copy fills
};

DestState dest_state(const gflist_file* dst)
{
    DestState s;
    const int row = dst->db_index;
    s.count = gfdb_getfilecount(row);
    s.total = gfdb_gettotalfilesize(row);
    s.meta_count = dst->file_meta_handle >= 0 ? gfmeta_getcount(dst->file_meta_handle) : -1;
    s.tail = gfdb_getinfonode(row, GFDB_INFO_TAIL);
    s.node = dst->node;
    s.fresh = s.tail != nullptr && s.tail == s.node && s.node->file_index == 0 && s.node->file_size == 0 &&
              s.total == 0;
    return s;
}

// Removes the parts and records a failed copy added to the destination:
// the count first, so that the records are never listed without their parts.
void dest_rollback(gflist_file* dst, const DestState& s)
{
    const int row = dst->db_index;
    if (s.meta_count >= 0)
        gfmeta_putcount(dst->file_meta_handle, s.meta_count);
    if (s.tail == nullptr)
        return;
    for (gfile_info_list* n = s.fresh ? s.tail : s.tail->next; n != nullptr; n = n->next)
        remove_file(part_path(dst->name, int(n->file_index), dst->ext).c_str());
    gfdb_info_droptail(row, s.tail);
    if (s.fresh)
        gfdb_info_putfilesize(row, s.tail, 0);
    gfdb_puttotalfilesize(row, s.total);
    gfdb_putfilecount(row, s.count);
    dst->node = s.node;
}

// Opens a source part for the partial copies.
BoardFd open_source(const std::string& path)
{
    printf("open source file %s\n", path.c_str());
    BoardFd fd(board_open(path.c_str(), O_RDONLY | O_DIRECT));
    if (!fd.is_open())
        printf("libfaccess: GFileABCopy open src fd error\n");
    return fd;
}

// _copy_gflist_file and _link_gflist_file, the count of the destination's
// metadata written only when `publish`.
int copy_part(int src_fd, gflist_file* dst, uint64_t from, uint64_t to, bool publish)
{
    if (dst == nullptr || to < from)
        return -1;
    gfile_info_list* node = dest_node(dst);
    if (node == nullptr)
        return -1;
    const std::string path = part_path(dst->name, int(node->file_index), dst->ext);
    if (fill_part(src_fd, dst, path, from, to) != 0)
        return -1;
    return dest_commit(dst, node, to - from, path, publish);
}

int copy_from(const std::string& path, gflist_file* dst, uint64_t from, uint64_t to)
{
    BoardFd fd = open_source(path);
    if (!fd.is_open())
        return -1;
    int r = copy_part(fd.get(), dst, from, to, false);
    if (fd.close() != 0)
        printf("libfaccess: GFileABCopy close src_fd error\n");
    return r;
}

int link_part(gflist_file* src, gfile_info_list* node, const char* src_path, gflist_file* dst, bool publish)
{
    if (src == nullptr || node == nullptr || src_path == nullptr || dst == nullptr)
        return -1;
    gfile_info_list* dn = dest_node(dst);
    if (dn == nullptr)
        return -1;
    const std::string path = part_path(dst->name, int(dn->file_index), dst->ext);
    gfdb_lock(src->db_index, -1);
    printf("link: %s -> %s\n", path.c_str(), src_path);
    // A file of a former recording under the new name gives way.
    int linked = remove_file(path.c_str());
    if (linked != 0) {
        gfdb_unlock(src->db_index);
        printf("libfaccess: unlink file %s error\n", path.c_str());
        return -1;
    }
    linked = board_link(src_path, path.c_str());
    const int err = errno;
    gfdb_unlock(src->db_index);
    if (linked != 0) {
        printf("libfaccess: link %s to %s fail\n", path.c_str(), src_path);
        // Across file systems, or on one without hard links: a copy.
        if (!gfarray::links_refused(err))
            return -1;
        BoardFd fd = open_source(src_path);
        if (!fd.is_open())
            return -1;
        int r = fill_part(fd.get(), dst, path, 0, node->file_size);
        fd.close();
        if (r != 0)
            return -1;
    }
    return dest_commit(dst, dn, node->file_size, path, publish);
}

// The copied parts listed by the destination's count, for good: the
// parts' names (their data is synced), the destination's own name and part
// folder, and the records naming the parts last before the count that
// lists them, and the count before the copy is reported done. 0, or -1.
int publish_copy(gflist_file* dst)
{
    const std::string meta = meta_path(dst->name);
    return gfarray::sync_folders({part_path(dst->name, 0, dst->ext), meta}) == 0 &&
                   board_fsync(dst->file_meta_handle) == 0 &&
                   gfmeta_putcount(dst->file_meta_handle, gfdb_getfilecount(dst->db_index)) == 1 &&
                   board_fsync(dst->file_meta_handle) == 0
               ? 0
               : -1;
}

}  // namespace

int _copy_gflist_file(int src_fd, gflist_file* dst, uint64_t from, uint64_t to)
{
    return copy_part(src_fd, dst, from, to, true);
}

int _link_gflist_file(gflist_file* src, gfile_info_list* node, const char* src_path, gflist_file* dst)
{
    return link_part(src, node, src_path, dst, true);
}

int gf_list_abcopy(gflist_file* src, uint64_t start, uint64_t end, gflist_file* dst)
{
    if (src == nullptr || dst == nullptr || src->db_index < 0 || dst->db_index < 0 || src->db_index == dst->db_index)
        return GFLIST_FAILED;
    const uint64_t t0 = pli_getSTC();
    const int64_t s = int64_t(start), e = int64_t(end);
    printf("START gf_list_abcopy..... start: %lld, end: %lld\n", (long long)s, (long long)e);
    if (s < 0 || e < 0 || s >= e) {
        printf("libfaccess: GFileABCopy position error, start: %lld, end: %lld\n", (long long)s, (long long)e);
        return GFLIST_FAILED;
    }
    if (s % kAlign != 0 || e % kAlign != 0) {
        printf("libfaccess: GFileABCopy position error, not 2KB's multiple\n");
        return GFLIST_FAILED;
    }
    struct statfs st;
    if (board_statfs(src->name, &st) != 0) {
        printf("libfaccess: _force_delete_file call statfs error\n");
        return GFLIST_FAILED;
    }
    const int row = src->db_index;
    const int64_t free_bytes = int64_t(st.f_bfree) * int64_t(st.f_bsize);
    const int64_t ring = int64_t(gfdb_getRINGfilesize(row));
    const int64_t total = int64_t(gfdb_gettotalfilesize(row));
    const int64_t available = free_bytes - ring + total;
    if (available < e - s) {
        printf("libfaccess: GFileABCopy destination size %lld > disc free space %lld\n", (long long)(e - s),
               (long long)available);
        printf("totalFreeSize: %lld, ring_size: %lld, ring_size_now: %lld\n", (long long)free_bytes,
               (long long)ring, (long long)total);
        return GFLIST_NO_SPACE;
    }
    gfile_info_list* head = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    gfile_info_list* tail = gfdb_getinfonode(row, GFDB_INFO_TAIL);
    if (head == nullptr || tail == nullptr) {
        printf("libfaccess: can't find start and end node\n");
        return GFLIST_FAILED;
    }
    if (end > tail->start_addr + tail->file_size) {
        printf("libfaccess: GFileABCopy end position error, end: %lld, node_start: %lld, node_filesize: %lld\n",
               (long long)e, (long long)tail->start_addr, (long long)tail->file_size);
        return GFLIST_FAILED;
    }
    if (start < head->start_addr) {
        printf("libfaccess: GFileABCopy start position error, start: %lld, node_start: %lld\n", (long long)s,
               (long long)head->start_addr);
        return GFLIST_FAILED;
    }
    gfile_info_list *na = nullptr, *nb = nullptr;
    if (!find_range(head, start, end, &na, &nb)) {
        printf("libfaccess: can't find start and end node\n");
        return GFLIST_FAILED;
    }

    errno = 0;
    const int nice_before = getpriority(PRIO_PROCESS, 0);
    const bool restore = errno == 0;
    setpriority(PRIO_PROCESS, 0, kCopyNice);
    close_part(dst);  // the destination's writes go on in no part the copy made
    const DestState before = dest_state(dst);
    // The parts are listed at once, by the count written last: a copy cut
    // short or failed lists none of them. A count that cannot be read
    // could not be kept.
    int result = dst->file_meta_handle >= 0 && before.meta_count < 0 ? GFLIST_FAILED : GFLIST_OK;
    for (gfile_info_list* n = na; result == GFLIST_OK && n != nullptr; n = n->next) {
        const bool last = n == nb;
        const bool start_inside = n == na && start > n->start_addr;
        const bool end_inside = last && end < n->start_addr + n->file_size;
        if (n->file_size == 0 && !last)
            continue;  // a part that is missing holds none of the range
        std::string path;
        int r = node_path(src, n, &path);
        if (r != 0) {
            printf(r == GFLIST_ERR_OTHER ? "libfaccess: metadata file doesn't exist.\n"
                                         : "libfaccess: file index 0x%x names no part\n",
                   n->file_index);
            result = GFLIST_FAILED;
            break;
        }
        int step;
        if (start_inside) {
            const uint64_t from = start - n->start_addr;
            if (last) {
                printf("COPY case 1\n");
                step = copy_from(path, dst, from, end - n->start_addr);
            } else {
                printf("COPY case 2\n");
                printf("startadr: %lld, filesize: %lld\n", (long long)n->start_addr, (long long)n->file_size);
                step = copy_from(path, dst, from, n->file_size);
            }
        } else if (end_inside) {
            step = copy_from(path, dst, 0, end - n->start_addr);
        } else {
            step = link_part(src, n, path.c_str(), dst, false);
        }
        if (step != 1) {
            result = GFLIST_FAILED;
            break;
        }
        if (last)
            break;
    }
    if (result == GFLIST_OK && dst->file_meta_handle >= 0 && publish_copy(dst) != 0) {
        printf("libfaccess: metadata file of %s write error\n", dst->name);
        result = GFLIST_FAILED;
    }
    if (result != GFLIST_OK)
        dest_rollback(dst, before);
    if (restore)
        setpriority(PRIO_PROCESS, 0, nice_before);
    printf("END gf_list_abcopy, pts: %lld !!!\n", (long long)(pli_getSTC() - t0));
    return result;
}

int gf_list_filesplit(gflist_file* first, gflist_file* second, uint64_t position)
{
    if (first == nullptr || second == nullptr || first->db_index < 0)
        return GFLIST_FAILED;
    const int row = first->db_index;
    const uint64_t total = gfdb_gettotalfilesize(row);
    if (position > total) {
        printf("libfaccess: Split pos %lld > total file size %lld\n", (long long)position, (long long)total);
        return GFLIST_FAILED;
    }
    if (position == 0 || position == total) {
        printf("libfaccess: Split pos %lld is the end or the start of file\n", (long long)position);
        return GFLIST_FAILED;
    }
    gfile_info_list* tail = gfdb_getinfonode(row, GFDB_INFO_TAIL);
    if (tail == nullptr)
        return GFLIST_FAILED;
    if (first->file_meta_handle < 0) {
        // Without a metadata file the first recording cannot be shortened.
        if ((tail->file_index & GFLIST_INDEX_META) != 0) {
            printf("libfaccess: metadata file doesn't exist.\n");
            return GFLIST_ERR_OTHER;
        }
        return GFLIST_FAILED;
    }
    close_part(first);
    if (gf_list_abcopy(first, position, total, second) != GFLIST_OK)
        return GFLIST_FAILED;

    // The parts from the position on go, the part holding it is cut short.
    std::vector<std::string> records;
    if (read_records(first, &records) != 0)
        return GFLIST_FAILED;
    int kept = 0;  // parts kept, counted from the head
    gfile_info_list* cut = nullptr;
    int index = 0;  // the number of nodes, then the position of x
    for (gfile_info_list* x = gfdb_getinfonode(row, GFDB_INFO_HEAD); x != nullptr; x = x->next)
        ++index;
    for (gfile_info_list* x = tail; x != nullptr; x = x->prev) {
        --index;
        if (x->start_addr >= position)
            continue;
        if (position <= x->start_addr + x->file_size) {
            cut = x;
            kept = index + 1;
        } else {
            printf("filesplit ERROR\n");
        }
        break;
    }
    if (cut == nullptr || kept > int(records.size()))
        return GFLIST_FAILED;
    std::string path;
    if (node_path(first, cut, &path) != 0)
        return GFLIST_FAILED;
    // The bytes before the position go to a new file, which takes the
    // part's place in the listing that drops the later parts.
    const std::string tmp = path.substr(0, path.size() - strlen(strrchr(path.c_str(), '.'))) + ".tmp";
    BoardFd in(board_open(path.c_str(), O_RDONLY));
    if (!in.is_open()) {
        printf("libfaccess: gf_list_splitfile() file %s open error\n", path.c_str());
        return GFLIST_FAILED;
    }
    const int64_t keep = int64_t(position - cut->start_addr);
    long last = 0;
    const int made = keep_range(in.get(), tmp, 0, uint64_t(keep), second->open_flags & O_DIRECT, &last);
    in.close();
    if (made == -1)
        printf("libfaccess: gf_list_splitfile() tmp file %s open error\n", tmp.c_str());
    else if (made != 0)
        printf("libfaccess: gf_list_splitfile sendfile() fail, start: 0, offset: %lld, ret: %d !!!\n",
               (long long)keep, int(last));
    if (made != 0)
        return GFLIST_FAILED;
    // Unlisted then: the second recording keeps their data by its own names.
    for (size_t i = size_t(kept); i < records.size(); ++i)
        if (!records[i].empty())
            printf("delete file %s\n", records[i].c_str());
    std::vector<std::string> listed(records.begin(), records.begin() + kept);
    listed.back() = tmp;
    const MoveTexts texts = {nullptr, "libfaccess: gf_list_splitfile rename file %s -> %s error\n"};
    const int r = renumber(first, listed, texts);
    if (r == kNothingCommitted) {
        board_unlink(tmp.c_str());
        return GFLIST_FAILED;
    }
    if (relist(first) != 1) {
        printf("libfaccess: gf_list_abcut() reset_list error\n");
        return GFLIST_FAILED;
    }
    if (r != kRenumbered)
        return GFLIST_FAILED;
    return GFLIST_OK;
}
