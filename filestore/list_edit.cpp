// List storage type: the A-B cut, the merge of two recordings and the
// delete, and the renumbering of parts that the cut, the split and the
// merge share.
//
// An edit never changes a listed part file or name until the metadata file
// that no longer lists it is committed: the kept bytes go to new files, the
// moves go through spare names, and a failure before the commit takes back
// what the edit made, so that a failed edit leaves every recording as it
// was or as the edit makes it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filestore/gfile_array_internal.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"

using namespace gflist;

namespace {

constexpr int64_t kAlign = 2048;

// One name given to a file: a second name beside its old one, a copy
// made under the new name, or, for a file no listing names, its old name
// moved.
struct Move {
    std::string from, to;
    bool renamed;
};

// Where a file to be renamed comes from.
enum class Origin {
    Listed,  // a part the recording's listing names
    Ours,    // another file of the recording's folder (a cut's piece)
    Other,   // a file of another folder
};

// A copy of the whole file at `from` made at `to`, synced. 0, or -1.
int copy_whole(const std::string& from, const std::string& to)
{
    BoardFd in(board_open(from.c_str(), O_RDONLY));
    if (!in.is_open())
        return -1;
    struct stat st;
    long last = 0;
    const int r = board_fstat(in.get(), &st) == 0 ? keep_range(in.get(), to, 0, uint64_t(st.st_size), 0, &last) : -1;
    return r == 0 ? 0 : -1;
}

// Gives the file at `from` the name `to` by hard link. Where links are
// refused (*no_links set) a listed part stays where it is (1), a file of
// the folder, or of another folder given up, is renamed, and any other
// file is copied. 0 when `to` holds the file (the move in *done), 1 when
// it stays, -1 when it failed.
int give_name(const std::string& from, const std::string& to, Origin origin, bool others_given_up,
              std::vector<Move>* done, bool* no_links)
{
    if (board_link(from.c_str(), to.c_str()) == 0) {
        done->push_back({from, to, false});
        return 0;
    }
    if (!gfarray::links_refused(errno))
        return -1;
    *no_links = true;
    if (origin == Origin::Listed)
        return 1;
    if (origin == Origin::Ours || others_given_up) {
        if (board_rename(from.c_str(), to.c_str()) != 0)
            return -1;
        done->push_back({from, to, true});
        return 0;
    }
    if (copy_whole(from, to) != 0)
        return -1;
    done->push_back({from, to, false});
    return 0;
}

// The new names of `done` last (their folders synced, a rename's two):
// before a listing names them. 0, or -1.
int moves_last(const std::vector<Move>& done)
{
    std::vector<std::string> folders;
    for (const Move& m : done) {
        folders.push_back(m.to);
        if (m.renamed)
            folders.push_back(m.from);
    }
    return gfarray::sync_folders(folders);
}

// Takes moves back, the last first: a second name or a copy goes, a moved
// name returns.
void undo_moves(const std::vector<Move>& done)
{
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        const int r = it->renamed ? board_rename(it->to.c_str(), it->from.c_str()) : remove_file(it->to.c_str());
        if (r != 0)
            printf("libfaccess: can't take back %s -> %s\n", it->from.c_str(), it->to.c_str());
    }
}

// Unlinks each name of `names` that `keep` does not hold. 0, or -1 when a
// name stayed.
int drop_names(const std::vector<std::string>& names, const std::vector<std::string>& keep)
{
    std::set<std::string> kept(keep.begin(), keep.end());
    std::set<std::string> done;
    int r = 0;
    for (const std::string& n : names) {
        if (n.empty() || kept.count(n) != 0 || !done.insert(n).second)
            continue;
        if (remove_file(n.c_str()) != 0) {
            printf("libfaccess: unlink file %s error\n", n.c_str());
            r = -1;
        }
    }
    return r;
}

// The extension of a part path (from the last '.' of its last component).
std::string ext_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : std::string();
}

// The kept pieces of a part of `size` bytes without [a, b), as new files
// beside it: "%s.tmp" for one piece, "%s.part1" and "%s.part2" for two.
// 0 with their paths in order, or -1 with none of them left.
int cut_pieces(const char* base, const char* ext, uint64_t size, uint64_t a, uint64_t b,
               std::vector<std::string>* pieces)
{
    const std::string path = std::string(base) + ext;
    BoardFd in(board_open(path.c_str(), O_RDONLY));
    if (!in.is_open()) {
        printf("libfaccess: file %s open error\n", path.c_str());
        return -1;
    }
    struct Piece {
        std::string path;
        uint64_t from, to;
    };
    // In the order they are made; the second piece of a part cut in two
    // comes first.
    std::vector<Piece> plan;
    if (a == 0 || b == size) {
        const uint64_t from = a == 0 ? b : 0, to = a == 0 ? size : a;
        printf("prepare to sendfile: %lld ~ %lld (diff: %d)\n", (long long)from, (long long)to, int(to - from));
        plan.push_back({std::string(base) + ".tmp", from, to});
    } else {
        plan.push_back({std::string(base) + ".part2", b, size});
        plan.push_back({std::string(base) + ".part1", 0, a});
    }
    std::vector<std::string> made;
    int r = 0;
    for (const Piece& p : plan) {
        if (plan.size() > 1 && p.from == 0)
            printf("prepare to sendfile: 0 ~ %lld\n", (long long)p.to);
        else if (plan.size() > 1)
            printf("prepare to sendfile: %lld ~ %lld\n", (long long)p.from, (long long)p.to);
        long last = 0;
        r = keep_range(in.get(), p.path, p.from, p.to, 0, &last);
        if (r == -1)
            printf("libfaccess: file %s open error\n", p.path.c_str());
        else if (r != 0)
            printf("libfaccess: _cut_file sendfile() fail, ret: %d !!\n", int(last));
        if (r != 0)
            break;
        made.push_back(p.path);
    }
    in.close();
    if (r != 0) {
        for (const std::string& p : made)
            board_unlink(p.c_str());
        return -1;
    }
    pieces->assign(made.rbegin(), made.rend());  // in the part's order
    return 0;
}

}  // namespace

namespace gflist {

int renumber(gflist_file* f, const std::vector<std::string>& paths, const MoveTexts& texts,
             const std::function<bool()>& committed, const RenumberFrom& from)
{
    std::vector<std::string> own;
    if (from.old == nullptr && read_records(f, &own) != 0)
        return kNothingCommitted;
    const std::vector<std::string>& old = from.old != nullptr ? *from.old : own;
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
    std::vector<std::string> names = old;  // every name that may have to go
    names.insert(names.end(), paths.begin(), paths.end());
    const std::set<std::string> listed(old.begin(), old.end());
    const std::set<std::string> taken(names.begin(), names.end());
    const std::string folder = std::string(f->name) + "/";

    // 1. The files not under their final names get new names: the final
    // one where no file the edit keeps holds it, else a spare one; then the
    // listing naming them is committed. Until then a failure takes every
    // move back.
    std::vector<std::string> listing = paths;
    std::vector<Move> staging;
    bool no_links = false;
    for (int i = 0; i < n; ++i) {
        const std::string& path = paths[size_t(i)];
        if (path == finals[size_t(i)])
            continue;
        if (texts.moved != nullptr)
            printf(texts.moved, path.c_str(), finals[size_t(i)].c_str());
        const std::string to = taken.count(finals[size_t(i)]) == 0 ? finals[size_t(i)] : part_path(f->name, spare++, f->ext);
        const Origin origin = listed.count(path) != 0                ? Origin::Listed
                              : path.compare(0, folder.size(), folder) == 0 ? Origin::Ours
                                                                           : Origin::Other;
        int r = remove_file(to.c_str());
        if (r == 0)
            r = give_name(path, to, origin, from.others_given_up, &staging, &no_links);
        if (r < 0) {
            printf(texts.failed, path.c_str(), finals[size_t(i)].c_str());
            undo_moves(staging);
            return kNothingCommitted;
        }
        if (r == 0)
            listing[size_t(i)] = to;
    }
    if (listing != old) {
        // What the listing names lasts before it is committed; a
        // committed listing that may not last keeps every old name.
        const int r = moves_last(staging) == 0 ? rewrite_meta(f, listing) : -1;
        if (r < 0) {
            undo_moves(staging);
            return kNothingCommitted;
        }
        if (r != 0)
            return kCommittedWithErrors;
    }
    // What gives its parts away still lists them when this fails: they stay.
    if (committed && !committed())
        return kCommittedWithErrors;

    // 2. The names no longer listed go; then, where hard links are made,
    // the parts take their final names, committed by the last listing. A
    // failure here leaves the first listing whole.
    bool ok = drop_names(names, listing) == 0;
    if (listing == finals || no_links)
        return ok ? kRenumbered : kCommittedWithErrors;
    std::vector<Move> finishing;
    for (int i = 0; i < n; ++i) {
        const std::string& final_name = finals[size_t(i)];
        if (listing[size_t(i)] == final_name)
            continue;
        const bool cleared = remove_file(final_name.c_str()) == 0;
        if (cleared && board_link(listing[size_t(i)].c_str(), final_name.c_str()) == 0) {
            finishing.push_back({listing[size_t(i)], final_name, false});
            continue;
        }
        // The parts keep the names the committed listing gives them.
        const bool refused = cleared && gfarray::links_refused(errno);
        if (!refused)
            printf(texts.failed, paths[size_t(i)].c_str(), final_name.c_str());
        undo_moves(finishing);
        return ok && refused ? kRenumbered : kCommittedWithErrors;
    }
    const int r = moves_last(finishing) == 0 ? rewrite_meta(f, finals) : -1;
    if (r < 0) {
        undo_moves(finishing);
        return kCommittedWithErrors;
    }
    ok = r == 0 && drop_names(listing, finals) == 0 && ok;
    return ok ? kRenumbered : kCommittedWithErrors;
}

int take_name(const char* temp_path, const char* final_path)
{
    if (temp_path == nullptr || final_path == nullptr)
        return GFLIST_FAILED;
    gflist_file temp{}, dest{};
    temp.fd = temp.file_meta_handle = temp.db_index = temp.ifo_handle = -1;
    dest.fd = dest.file_meta_handle = dest.db_index = dest.ifo_handle = -1;
    if (split_path(temp_path, temp.name, temp.ext) != 0 || split_path(final_path, dest.name, dest.ext) != 0)
        return GFLIST_FAILED;
    // The recording there is replaced, unless it is being written or protected.
    if (gfarray::writing(dest.name) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFLIST_BUSY_OR_PROTECTED;
    }
    const std::string meta = meta_path(dest.name);
    std::vector<std::string> old;
    struct stat st;
    if (board_stat(meta.c_str(), &st) == 0) {
        int readonly = 0;
        if (gfdb_isreadonly(meta.c_str(), &readonly) != 0)
            return GFLIST_FAILED;
        if (readonly)
            return GFLIST_BUSY_OR_PROTECTED;
        BoardFd listing(board_open(meta.c_str(), O_RDONLY));
        dest.file_meta_handle = listing.get();
        const bool read = listing.is_open() && read_records(&dest, &old) == 0;
        listing.close();
        dest.file_meta_handle = -1;
        if (!read) {
            // What the recording there lists is not known: nothing may go.
            printf("libfaccess: metadata file %s read error\n", meta.c_str());
            return GFLIST_FAILED;
        }
    } else if (errno != ENOENT) {
        return GFLIST_FAILED;
    }
    const std::string temp_meta = meta_path(temp.name);
    BoardFd temp_listing(board_open(temp_meta.c_str(), O_RDONLY));
    temp.file_meta_handle = temp_listing.get();
    std::vector<std::string> paths;
    bool ok = temp_listing.is_open() && read_records(&temp, &paths) == 0;
    for (const std::string& p : paths)
        ok = ok && !p.empty();
    // A part folder made here lasts before a listing names parts in it.
    if (!ok)
        return GFLIST_FAILED;
    if (board_mkdir(dest.name, kDirMode) == 0 ? gfarray::sync_dir_of(dest.name) != 0 : errno != EEXIST)
        return GFLIST_FAILED;
    // The new listing takes the temporary recording's header; once it is
    // committed the temporary recording goes. The renumbering may put a
    // rewritten listing in its place: the handle is closed as it ends up.
    dest.file_meta_handle = temp_listing.release();
    auto drop_temp = [&] {
        if (drop_listing(temp_meta) != 0) {
            printf("libfaccess: unlink file %s error\n", temp_meta.c_str());
            return false;
        }
        return true;
    };
    const MoveTexts texts = {nullptr, "libfaccess: move %s -> %s error\n"};
    RenumberFrom from;
    from.old = &old;
    from.others_given_up = true;
    const int r = renumber(&dest, paths, texts, drop_temp, from);
    board_close(dest.file_meta_handle);
    if (r == kNothingCommitted)
        return GFLIST_FAILED;
    if (board_rmdir(temp.name) != 0)
        printf("libfaccess: rmdir directory %s error\n", temp.name);
    return r == kRenumbered ? GFLIST_OK : GFLIST_FAILED;
}

int relist(gflist_file* f)
{
    if (reset_list(f) != 1)
        return -1;
    return gfdb_getfilecount(f->db_index) == gfmeta_getcount(f->file_meta_handle) ? 1 : -1;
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
    // The kept bytes go to new files renamed over the part, so that another
    // recording's link to the part keeps the old data.
    std::vector<std::string> pieces;
    if (cut_pieces(base, ext, size, a, b, &pieces) != 0)
        return -1;
    if (board_rename(pieces[0].c_str(), path.c_str()) != 0) {
        printf("libfaccess: rename file %s -> %s error\n", pieces[0].c_str(), path.c_str());
        for (const std::string& p : pieces)
            board_unlink(p.c_str());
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
    if (!find_range(head, a, b, &na, &nb)) {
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

    // The kept bytes of the parts the range cuts go to new files; the old
    // parts stay listed until the new listing is committed.
    std::vector<std::string> entries, made;
    int removed = 0;
    bool inside = false;
    bool ok = true;
    for (gfile_info_list* n = head; n != nullptr && ok; n = n->next) {
        std::string path;
        const int found = node_path(f, n, &path);
        // A record that names no part is left out; one that cannot be read
        // fails the cut.
        if (found != 0 && found != -1) {
            ok = false;
            break;
        }
        const bool named = found == 0;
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
        if (n == nb)
            inside = false;
        if (!named)
            continue;
        const std::string ext = ext_of(path);
        const std::string base = path.substr(0, path.size() - ext.size());
        printf("in while loop.... before cut: full_path: %s, idx: 0x%x\n", base.c_str(), n->file_index);
        if (from == 0 && to == size) {
            printf("_cut_file(): delete %s\n", path.c_str());
            ++removed;
        } else if (size > 0) {
            std::vector<std::string> pieces;
            ok = cut_pieces(base.c_str(), ext.c_str(), size, from, to, &pieces) == 0;
            entries.insert(entries.end(), pieces.begin(), pieces.end());
            made.insert(made.end(), pieces.begin(), pieces.end());
        }
    }
    const MoveTexts texts = {nullptr, "libfaccess: rename file %s -> %s error\n"};
    const int r = ok ? renumber(f, entries, texts) : kNothingCommitted;
    printf("gf_list_abcut(): after cut: mycase: %d\n", mycase >= 0 ? removed : mycase);
    if (r == kNothingCommitted) {
        for (const std::string& p : made)
            board_unlink(p.c_str());
        return GFLIST_FAILED;
    }
    if (relist(f) != 1) {
        printf("libfaccess: gf_list_abcut() reset_list error\n");
        return GFLIST_FAILED;
    }
    return r == kRenumbered ? GFLIST_OK : GFLIST_FAILED;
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
        if (board_close(second->file_meta_handle) != 0)
            printf("libfaccess: metadata file handle close error\n");
        second->file_meta_handle = -1;
        printf("delete metadata file %s\n", second_meta.c_str());
        if (drop_listing(second_meta) != 0) {
            printf("unlink file %s error\n", second_meta.c_str());
            return false;
        }
        return true;
    };
    const MoveTexts texts = {"rename %s -> %s\n", "libfaccess: rename %s -> %s error\n"};
    const int r = renumber(first, entries, texts, drop_second);
    if (r == kNothingCommitted)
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
    return r == kRenumbered ? GFLIST_OK : GFLIST_FAILED;
}

int gf_list_filedelete(const char* meta_path_arg, const char* name_arg, const char* ext)
{
    if (meta_path_arg == nullptr || name_arg == nullptr || ext == nullptr || strlen(name_arg) >= GFLIST_NAME_SIZE)
        return GFLIST_FAILED;
    char name[GFLIST_NAME_SIZE];
    memcpy(name, name_arg, strlen(name_arg) + 1);
    resolve_name(name);
    if (gfarray::writing(name) == 1) {
        printf("The targeted file is writing!!!!!\n");
        return GFLIST_BUSY_OR_PROTECTED;
    }
    // A listing whose protection is not known is not removed.
    int readonly = 0;
    if (gfdb_isreadonly(meta_path_arg, &readonly) == 0) {
        if (readonly)
            return GFLIST_BUSY_OR_PROTECTED;
    } else if (errno != ENOENT) {
        printf("libfaccess: metadata file %s stat error\n", meta_path_arg);
        return GFLIST_FAILED;
    }
    BoardFd fd(board_open(meta_path_arg, O_RDONLY));
    if (!fd.is_open()) {
        printf("gf_list_filedelete open metadata file %s error\n", meta_path_arg);
        return GFLIST_FAILED;
    }
    // Every part listed is known before the recording goes: a listing that
    // cannot be read fails the delete with nothing removed.
    int count = std::min(gfmeta_getcount(fd.get()), GFMETA_MAX_COUNT);
    struct stat meta_st;
    if (count < 0 && board_fstat(fd.get(), &meta_st) == 0 &&
        meta_st.st_size < off_t(offsetof(gfmeta_header, count) + sizeof(uint32_t)))
        count = 0;  // too short to list anything: a writer cut at its open
    std::vector<std::string> parts;
    std::vector<char> buf(GFMETA_RECORD_SIZE);
    char* p = buf.data();
    bool read = count >= 0;
    for (int i = 1; read && i <= count; ++i) {
        const int r = gfmeta_getrecord(fd.get(), i, &p);
        read = r >= 0;
        if (r != 1)
            break;  // failed, or the file ends: nothing listed further
        // Only the parts of this recording: a record naming anything else
        // removes nothing.
        const std::string path = record_path(name, ext, p);
        if (path.empty())
            printf("libfaccess: record %d names no part of %s\n", i, name);
        else
            parts.push_back(path);
    }
    if (fd.close() != 0)
        printf("libfaccess: close meta data file error\n");
    if (!read) {
        printf("gf_list_filedelete read metadata file %s error\n", meta_path_arg);
        return GFLIST_FAILED;
    }
    // The recording goes with its metadata file: the parts, listed nowhere
    // then, follow once that lasts.
    if (drop_listing(meta_path_arg) != 0) {
        printf("libfaccess: unlink directory %s error\n", meta_path_arg);
        return GFLIST_FAILED;
    }
    int result = GFLIST_OK;
    for (const std::string& part : parts) {
        if (remove_file(part.c_str()) != 0) {
            printf("libfaccess: unlink file %s error\n", part.c_str());
            result = GFLIST_FAILED;
        }
    }
    if (board_rmdir(name) != 0)
        printf("libfaccess: rmdir directory %s error, maynot empty\n", name);
    return result;
}
