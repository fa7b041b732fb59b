// UDF metadata backup and recovery of a change of the HDD recording tree.
//
// Every step's result is checked: a change whose bracket fails keeps its
// locks and saved blocks, so that check_record_udf can repair it; nothing
// read from a file reaches a shell, and board programs get argument vectors.
#include "dvdfile/udf_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mntent.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/direct_io.h"
#include "platform/file_replace.h"
#include "platform/pli.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

namespace {

constexpr uint32_t kBlock = 2048;
constexpr uint32_t kPiece = UDF_PIECE_BLOCKS * kBlock;
constexpr size_t kListMax = 1 << 20;  // bytes of block.list read back
constexpr char kMagic[] = "UDF RECOVERY";

// The change in progress (one per process).
struct RecoveryState {
    bool in_change = false;  // a start prepared a change that no end finished
    bool udf_only = false;
    int dir_fd = -1;
    char device[UDF_DEVICE_MAX + 1] = "";
    uint8_t* map = nullptr;
    bool map_tracked = false;  // the platform still tracks pages into it
    uint8_t* mapped = nullptr;
    uint32_t size = 0;
};
RecoveryState g;

void sys_error(const char* label) { printf("%s: %s\n", label, strerror(errno)); }

// Writes all of `data` to `path`, truncated, committed to the disk.
bool write_file(const char* path, const void* data, size_t length, int flags, mode_t mode)
{
    BoardFd fd(board_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE | flags, mode));
    if (!fd.is_open())
        return false;
    bool ok = length == 0 || board_write(fd.get(), data, length) == ssize_t(length);
    ok = board_fsync(fd.get()) == 0 && ok;
    return fd.close() == 0 && ok;
}

// At most `max` bytes of the file at `path`; false when it cannot be read.
bool read_file(const char* path, size_t max, std::string* out)
{
    const BoardFd fd(board_open(path, O_RDONLY | O_LARGEFILE));
    if (!fd.is_open())
        return false;
    out->clear();
    char buf[4096];
    bool ok = true;
    while (out->size() < max) {
        const ssize_t n = board_read(fd.get(), buf, std::min(sizeof buf, max - out->size()));
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out->append(buf, size_t(n));
    }
    return ok;
}

// Removes a file; one that is not there counts as removed.
bool remove_file(const char* path) { return board_unlink(path) == 0 || errno == ENOENT; }

// 1 there, 0 absent, -1 not known (the look failed otherwise): a lock that
// cannot be looked at is neither acted on nor taken for a missing one.
int presence(const char* path)
{
    struct stat st;
    if (board_stat(path, &st) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

// The names made or removed in the recovery folder last (its sync): each
// lock is made after what it names lasts, and goes before what it guards.
bool names_last()
{
    if (file_sync_folder(UDF_LOCK_UDF))
        return true;
    sys_error("fsync " UDF_RECOVERY_DIR);
    return false;
}

// `count` blocks from `src` at `src_at` to `dst` at `dst_at` (byte offsets,
// -1 to continue where the descriptor stands), in pieces of 8 blocks through
// `buf`.
bool move_blocks(int dst, off_t dst_at, int src, off_t src_at, int32_t count, uint8_t* buf)
{
    if (src_at >= 0 && board_lseek(src, src_at, SEEK_SET) != src_at) {
        sys_error("lseek");
        return false;
    }
    if (dst_at >= 0 && board_lseek(dst, dst_at, SEEK_SET) != dst_at) {
        sys_error("lseek");
        return false;
    }
    for (int32_t done = 0; done < count; done += UDF_PIECE_BLOCKS) {
        const size_t bytes = size_t(std::min(count - done, int32_t(UDF_PIECE_BLOCKS))) * kBlock;
        const ssize_t got = direct_io_read_full(src, buf, bytes);
        if (got != ssize_t(bytes)) {
            if (got < 0)
                sys_error("read");
            else
                printf("read: %zd of %zu bytes\n", got, bytes);
            return false;
        }
        if (board_write(dst, buf, bytes) != ssize_t(bytes)) {
            sys_error("write");
            return false;
        }
    }
    return true;
}

// Whether a lock's path may be acted on: the normal working file, or (for a
// change without one) the lock itself.
bool accepted_working_file(const char* path) { return strcmp(path, UDF_WORKING_FILE) == 0; }
bool accepted_udf_only(const char* path) { return strcmp(path, UDF_LOCK_UDF) == 0; }

// The backup's path of the working file.
void backup_path(const char* working, char* out, size_t size) { snprintf(out, size, "%s.bak", working); }

void remount_ext3()
{
    if (g.dir_fd >= 0)
        pli_remountExt3(uint32_t(g.dir_fd));
}

// Gives the page map back, ending the platform's tracking first.
void drop_map()
{
    if (g.map_tracked)
        pli_releaseUdfMap();
    g.map_tracked = false;
    if (g.map != nullptr)
        pli_freeContinuousMemory("", g.map);
    g.map = nullptr;
    g.mapped = nullptr;
    g.size = 0;
}

void close_dir()
{
    if (g.dir_fd >= 0)
        board_close(g.dir_fd);
    g.dir_fd = -1;
}

}  // namespace

int udf_parse_block_list(const char* text, size_t length, char* device, size_t device_size,
                         std::vector<UdfRange>* ranges)
{
    ranges->clear();
    size_t at = 0;
    int line_no = 0;
    while (at < length) {
        const char* start = text + at;
        const void* lf = memchr(start, '\n', length - at);
        const size_t n = lf != nullptr ? size_t(static_cast<const char*>(lf) - start) : length - at;
        at += n + (lf != nullptr ? 1 : 0);
        if (n > UDF_LIST_LINE_MAX || memchr(start, '\0', n) != nullptr)
            return line_no == 0 ? -1 : -2;
        char line[UDF_LIST_LINE_MAX + 1];
        memcpy(line, start, n);
        line[n] = '\0';
        if (line_no == 0) {
            if (lf == nullptr || strcmp(line, kMagic) != 0)
                return -1;
        } else if (line_no == 1) {
            if (n == 0 || line[0] != '/' || n >= device_size || lf == nullptr)
                return -2;
            memcpy(device, line, n + 1);
        } else {
            if (n == 0)
                continue;
            long long first = 0;
            int count = 0;
            int used = 0;
            if (sscanf(line, "%lld %d %n", &first, &count, &used) != 2 || line[used] != '\0' || first < 0 ||
                count < 0 || first > (INT64_MAX / kBlock) - count)
                return -2;
            ranges->push_back({int64_t(first), int32_t(count)});
        }
        ++line_no;
    }
    return line_no >= 2 ? 0 : (line_no == 0 ? -1 : -2);
}

int udf_find_recovery_device(const char* mtab_path, char* device, size_t device_size)
{
    const BoardFile f(board_fopen(mtab_path, "r"));
    if (!f.is_open())
        return -3;
    int result = -1;
    struct mntent entry;
    char buf[4096];
    while (getmntent_r(f.get(), &entry, buf, sizeof buf) != nullptr) {
        if (entry.mnt_opts == nullptr || strstr(entry.mnt_opts, "recovery") == nullptr)
            continue;
        const size_t n = strlen(entry.mnt_fsname);
        if (n > UDF_DEVICE_MAX || n >= device_size) {
            result = -2;
        } else {
            memcpy(device, entry.mnt_fsname, n + 1);
            result = 0;
        }
        break;
    }
    return result;
}

int udf_read_lock(const char* lock_path, char out[UDF_LOCK_MAX + 1])
{
    out[0] = '\0';
    const BoardFd fd(board_open(lock_path, O_RDONLY));
    if (!fd.is_open())
        return -1;
    // One byte past the longest lock tells a lock too long, which is
    // refused rather than cut.
    char text[UDF_LOCK_MAX + 1];
    size_t got = 0;
    while (got < sizeof text) {
        const ssize_t n = board_read(fd.get(), text + got, sizeof text - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    if (got > UDF_LOCK_MAX)
        return -1;
    memcpy(out, text, got);
    out[got] = '\0';
    return int(strlen(out));
}

int save_udf_metadata()
{
    const int found = udf_find_recovery_device(UDF_MTAB, g.device, sizeof g.device);
    if (found == -3) {
        printf("************* PAY ATTENTION *************\n");
        printf("Not support mntent, use sync() instead...\n");
        printf("*****************************************\n");
        return -1;
    }
    if (found != 0) {
        printf("Can't find recovery directory...\n");
        g.device[0] = '\0';
        return -1;
    }
    printf("=================Using %s =================\n", g.device);
    BoardFd dev(board_open(g.device, O_RDONLY | O_LARGEFILE));
    if (!dev.is_open()) {
        printf("save_udf_metadata: error in opening udf partition...\n");
        sys_error("open64");
        return -1;
    }

    // The list: magic, device, and the kernel's ranges as it gives them.
    std::string list = std::string(kMagic) + "\n" + g.device + "\n";
    std::string ranges_text;
    bool ok = read_file(UDF_BACKUP_BLOCKS, kListMax, &ranges_text);
    list += ranges_text;
    std::vector<UdfRange> ranges;
    char device[UDF_DEVICE_MAX + 1];
    if (!ok || udf_parse_block_list(list.data(), list.size(), device, sizeof device, &ranges) != 0) {
        printf("save_udf_metadata: error in reading %s...\n", UDF_BACKUP_BLOCKS);
        return -1;
    }
    if (!write_file(UDF_BLOCK_LIST, list.data(), list.size(), 0, 0644)) {
        printf("save_udf_metadata: error in writing block.list...\n");
        return -1;
    }
    fwrite(list.data(), 1, list.size(), stdout);

    BoardFd data(board_open(UDF_BLOCK_DATA, O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_LARGEFILE, 0600));
    auto* buf = static_cast<uint8_t*>(pli_allocContinuousMemory("", kPiece, nullptr, nullptr));
    ok = data.is_open() && buf != nullptr;
    for (size_t i = 0; ok && i < ranges.size(); ++i)
        ok = move_blocks(data.get(), -1, dev.get(), off_t(ranges[i].start * kBlock), ranges[i].count, buf);
    if (data.is_open()) {
        ok = board_fsync(data.get()) == 0 && ok;
        ok = data.close() == 0 && ok;
    }
    if (!ok)
        printf("save_udf_metadata: error in saving the metadata blocks...\n");
    dev.close();
    if (buf != nullptr)
        pli_freeContinuousMemory("", buf);
    return ok ? 0 : -1;
}

int restore_udf_metadata()
{
    std::string list;
    if (!read_file(UDF_BLOCK_LIST, kListMax, &list)) {
        // Nothing was saved; a list that is there but cannot be read is
        // not that.
        if (presence(UDF_BLOCK_LIST) == 0)
            return 0;
        printf("restore_udf_metadata: block.list cannot be read...\n");
        return -1;
    }
    char device[UDF_DEVICE_MAX + 1];
    std::vector<UdfRange> ranges;
    const int parsed = udf_parse_block_list(list.data(), list.size(), device, sizeof device, &ranges);
    if (parsed == -1) {
        printf("The magic string in block.list is wrong...\n");
        return -1;
    }
    if (parsed != 0) {
        printf("restore_udf_metadata: block.list is malformed...\n");
        return -1;
    }
    // Blocks go back only to the partition mounted for recovery.
    char mounted_device[UDF_DEVICE_MAX + 1];
    if (udf_find_recovery_device(UDF_MTAB, mounted_device, sizeof mounted_device) != 0 ||
        strcmp(mounted_device, device) != 0) {
        printf("restore_udf_metadata: %s is not the recovery partition of %s...\n", device, UDF_MTAB);
        return -1;
    }
    snprintf(g.device, sizeof g.device, "%s", device);
    printf("=================Using %s =================\n", device);

    // The saved blocks must be exactly those of the list.
    int64_t blocks = 0;
    for (const UdfRange& r : ranges)
        blocks += r.count;
    BoardFd data(board_open(UDF_BLOCK_DATA, O_RDONLY | O_DIRECT | O_LARGEFILE));
    struct stat st;
    if (!data.is_open() || board_fstat(data.get(), &st) != 0 || int64_t(st.st_size) != blocks * kBlock) {
        printf("restore_udf_metadata: block.data does not hold the blocks of block.list...\n");
        return -1;
    }

    printf("[Unmount UDF partition]\n");
    const char* umount_argv[] = {"umount", UDF_MOUNT_POINT, nullptr};
    if (board_run(umount_argv) != 0)
        printf("restore_udf_metadata: umount %s did not succeed\n", UDF_MOUNT_POINT);

    bool ok = false;
    BoardFd dev(board_open(device, O_WRONLY | O_LARGEFILE));
    if (!dev.is_open()) {
        printf("restore_udf_metadata: error in opening udf partition...\n");
        sys_error("open64");
    } else {
        auto* buf = static_cast<uint8_t*>(pli_allocContinuousMemory("", kPiece, nullptr, nullptr));
        ok = buf != nullptr;
        for (size_t i = 0; ok && i < ranges.size(); ++i)
            ok = move_blocks(dev.get(), off_t(ranges[i].start * kBlock), data.get(), -1, ranges[i].count, buf);
        ok = board_fsync(dev.get()) == 0 && ok;
        ok = dev.close() == 0 && ok;
        if (buf != nullptr)
            pli_freeContinuousMemory("", buf);
    }
    data.close();

    // Mounted again whatever happened, so that the partition stays in use.
    printf("[Mount UDF partition]\n");
    const char* mount_argv[] = {"mount", "-t", "udf", "-o", "recovery", device, UDF_MOUNT_POINT, nullptr};
    bool mounted = false;
    for (int attempt = 0; attempt < UDF_MOUNT_ATTEMPTS && !mounted; ++attempt) {
        if (attempt > 0)
            board_usleep(1000000);
        mounted = board_run(mount_argv) == 0;
    }
    if (!mounted)
        printf("restore_udf_metadata: mount of %s failed %d times\n", device, UDF_MOUNT_ATTEMPTS);
    return ok && mounted ? 0 : -1;
}

int copy_file(int dst_fd, int src_fd)
{
    auto* buf = static_cast<uint8_t*>(pli_allocContinuousMemory("", UDF_COPY_BUFFER, nullptr, nullptr));
    if (buf == nullptr)
        return -1;
    int result = 0;
    for (;;) {
        // Short only at the end of the file.
        const ssize_t n = direct_io_read_full(src_fd, buf, UDF_COPY_BUFFER);
        if (n == 0)
            break;
        if (n < 0 || n % UDF_PAGE_SIZE != 0) {
            printf("copy_file: file size is not multiple of 4 KB...\n");
            result = -1;
            break;
        }
        if (board_write(dst_fd, buf, size_t(n)) != n) {
            sys_error("write");
            result = -1;
            break;
        }
    }
    if (board_fsync(dst_fd) != 0)
        result = -1;
    pli_freeContinuousMemory("", buf);
    return result;
}

namespace {

// The file at `from` copied whole over the one at `to` (opened write-only
// with direct I/O and `to_flags`), the copy synced: true when done.
bool copy_whole(const char* from, const char* to, int to_flags)
{
    BoardFd src(board_open(from, O_RDONLY | O_DIRECT | O_LARGEFILE));
    BoardFd dst(src.is_open() ? board_open(to, O_WRONLY | O_DIRECT | O_LARGEFILE | to_flags, 0600) : -1);
    bool ok = src.is_open() && dst.is_open() && copy_file(dst.get(), src.get()) == 0;
    ok = dst.close() == 0 && ok;
    src.close();
    return ok;
}

}  // namespace

int copy_dirty_page(uint32_t page, int backup_fd)
{
    const off_t at = off_t(page) * UDF_PAGE_SIZE;
    if (board_lseek(backup_fd, at, SEEK_SET) != at) {
        sys_error("lseek");
        return -1;
    }
    if (board_write(backup_fd, g.mapped + at, UDF_PAGE_SIZE) != ssize_t(UDF_PAGE_SIZE)) {
        sys_error("write");
        return -1;
    }
    return 0;
}

int start_record_udf(int fd, void* mapped)
{
    g.in_change = false;
    drop_map();  // of a change that no end finished
    // The saved blocks and the backup belong to the moment before a change
    // that did not end: a new change would save the partition as that one
    // left it, and a repair after a cut would join a partition and a
    // working file of two moments. The repair (check_record_udf, run
    // before the tree is opened) comes first.
    if (presence(UDF_LOCK_UDF) != 0 || presence(UDF_LOCK_IFO) != 0) {
        printf("start_record_udf: a change that did not end is left, repair it first...\n");
        close_dir();
        return 1;
    }
    g.udf_only = fd == -1 && mapped == nullptr;
    if (g.dir_fd < 0) {
        g.dir_fd = board_open(UDF_RECOVERY_DIR, O_RDONLY | O_DIRECTORY);
        if (g.dir_fd >= 0)
            printf("[Got ROOT file descriptor]\n");
    }
    if (save_udf_metadata() != 0) {
        printf("start_record_udf: error in saving udf metadata...\n");
        return 1;
    }

    PLI_UDF_BLOCK_MAP record = {};
    if (!g.udf_only) {
        if (reinterpret_cast<uintptr_t>(mapped) % UDF_PAGE_SIZE != 0) {
            printf("start_record_udf: error in getting wrong map address...\n");
            return 1;
        }
        struct stat st;
        if (board_fstat(fd, &st) != 0 || uint64_t(st.st_size) > UINT32_MAX) {
            printf("start_record_udf: error in getting file size of ifo file...\n");
            return 1;
        }
        g.mapped = static_cast<uint8_t*>(mapped);
        g.size = uint32_t(st.st_size);
        const uint32_t map_bytes = uint32_t((uint64_t(g.size) + 32767) / 32768);
        g.map = static_cast<uint8_t*>(pli_allocContinuousMemory("", map_bytes, nullptr, nullptr));
        if (g.map == nullptr) {
            printf("start_record_udf: error in allocating memory...\n");
            g.mapped = nullptr;
            g.size = 0;
            return 1;
        }
        memset(g.map, 0, map_bytes);
        record.fd = fd;
        record.map = ptr_to_addr32(g.map);
        pli_SetUdfBlockMap(&record);
        g.map_tracked = true;
        record.name[sizeof record.name - 1] = '\0';
        char path[UDF_LOCK_MAX + 1];
        snprintf(path, sizeof path, "%s/%s", UDF_RECOVERY_DIR, record.name);
        if (strcmp(record.name, "NULL") == 0 || !accepted_working_file(path)) {
            printf("start_record_udf: error in getting file name of ifo file...\n");
            drop_map();
            return 1;
        }
        // The backup is the working file as the change starts, with every
        // change made outside a bracket (names, recordings): a repair of
        // this change returns the file to this moment. The pages the change
        // writes from here on are tracked already.
        char backup[UDF_LOCK_MAX + 8];
        backup_path(path, backup, sizeof backup);
        if (!copy_whole(path, backup, O_CREAT | O_TRUNC)) {
            printf("start_record_udf: error in backing up the working file...\n");
            drop_map();
            return 1;
        }
    }

    printf("create lock file...\n");
    char lock[UDF_LOCK_MAX + 1];
    snprintf(lock, sizeof lock, "%s/%s", UDF_RECOVERY_DIR, g.udf_only ? "lock_udf" : record.name);
    // The saved blocks and the backup last before the lock that a repair
    // acts on; the lock lasts before the change begins.
    if (!names_last() || !write_file(UDF_LOCK_UDF, lock, strlen(lock), 0, 0600) || !names_last()) {
        printf("start_record_udf: error in creating udf lock file");
        if (!g.udf_only)
            drop_map();
        return 1;
    }
    printf("[Remount EXT3 partition]\n");
    remount_ext3();
    g.in_change = true;
    return 0;
}

int end_record_udf(bool whole_file)
{
    if (!g.in_change || (!g.udf_only && (g.map == nullptr || g.mapped == nullptr)))
        return 1;
    g.in_change = false;
    // A working file made anew during the change is no longer the mapping
    // the start tracked: it is copied whole, from the file.
    bool ok = g.udf_only || whole_file || board_msync(g.mapped, g.size, MS_SYNC) == 0;
    if (!ok)
        sys_error("msync");

    if (ok) {
        printf("[Remount UDF partition]\n");
        const char* remount_argv[] = {"mount", "-o", "remount", g.device, UDF_MOUNT_POINT, nullptr};
        ok = board_run(remount_argv) == 0;
        if (!ok)
            printf("end_record_udf: error in remounting udf partition...\n");
    }
    if (ok && !g.udf_only) {
        char lock[UDF_LOCK_MAX + 1];
        // lock_ifo lasts before lock_udf goes: a repair then never rolls
        // the committed partition back.
        ok = udf_read_lock(UDF_LOCK_UDF, lock) > 0 && write_file(UDF_LOCK_IFO, lock, strlen(lock), 0, 0600) &&
             names_last();
        if (!ok)
            printf("end_record_udf: error in copying udf lock file...\n");
        pli_releaseUdfMap();
        g.map_tracked = false;
    }
    if (ok) {
        ok = remove_file(UDF_LOCK_UDF) && names_last();
        printf("[Remount EXT3 partition]\n");
        remount_ext3();
    }
    if (ok && !g.udf_only) {
        char path[UDF_LOCK_MAX + 1], backup[UDF_LOCK_MAX + 8];
        BoardFd backup_fd;
        const int n = udf_read_lock(UDF_LOCK_IFO, path);
        if (n < 0 && presence(UDF_LOCK_IFO) != 1) {
            printf("end_record_udf: error in opening ifo lock file...\n");
            ok = false;
        } else if (n <= 0 || !accepted_working_file(path)) {
            printf("end_record_udf: error in reading from ifo lock file...\n");
            ok = false;
        } else {
            backup_path(path, backup, sizeof backup);
            const int flags = O_WRONLY | O_DIRECT | O_LARGEFILE | (whole_file ? O_CREAT | O_TRUNC : 0);
            backup_fd.reset(board_open(backup, flags, 0600));
            if (!backup_fd.is_open()) {
                printf("end_record_udf: error in opening back file...\n");
                ok = false;
            }
        }
        if (ok && whole_file) {
            const BoardFd src(board_open(path, O_RDONLY | O_DIRECT | O_LARGEFILE));
            ok = src.is_open() && copy_file(backup_fd.get(), src.get()) == 0;
        } else if (ok) {
            const uint32_t pages = uint32_t((uint64_t(g.size) + UDF_PAGE_SIZE - 1) / UDF_PAGE_SIZE);
            for (uint32_t page = 0; ok && page < pages; ++page)
                if (g.map[page / 8] & (1u << (page % 8)))
                    ok = copy_dirty_page(page, backup_fd.get()) == 0;
            ok = board_fsync(backup_fd.get()) == 0 && ok;
        }
        ok = backup_fd.close() == 0 && ok;
        ok = ok && remove_file(UDF_LOCK_IFO);
    }
    if (ok) {
        remove_file(UDF_BLOCK_LIST);
        remove_file(UDF_BLOCK_DATA);
        printf("delete lock file...\n");
        printf("[Remount EXT3 partition]\n");
        remount_ext3();
    }
    if (!g.udf_only)
        drop_map();
    close_dir();
    return ok ? 0 : 1;
}

int check_record_udf()
{
    bool ok = true;
    char path[UDF_LOCK_MAX + 1];
    // A lock that cannot be looked at or read is not a missing or an empty
    // one: the repair waits for the next check.
    const int ifo_lock = presence(UDF_LOCK_IFO);
    const int udf_lock = ifo_lock == 1 ? 1 : presence(UDF_LOCK_UDF);
    if (ifo_lock < 0 || udf_lock < 0) {
        printf("check_record_udf: the locks cannot be looked at, kept\n");
        return 1;
    }
    if (ifo_lock == 1) {
        printf("[Found IFO lock file] => copy from ifo to bak\n");
        const int n = udf_read_lock(UDF_LOCK_IFO, path);
        if (n <= 0 || !accepted_working_file(path)) {
            printf("end_record_udf: error in reading from ifo lock file...\n");
            // A lock_ifo cut short: the lock it copies names the file.
            if (n < 0 || udf_read_lock(UDF_LOCK_UDF, path) <= 0 || !accepted_working_file(path)) {
                printf("check_record_udf: no working file to copy, locks kept\n");
                return 1;
            }
        }
        char backup[UDF_LOCK_MAX + 8];
        backup_path(path, backup, sizeof backup);
        if (!copy_whole(path, backup, O_CREAT | O_TRUNC)) {
            printf("check_record_udf: backup not made, locks kept\n");
            return 1;
        }
        // lock_udf goes for good first: lock_udf alone would roll the
        // partition back under a working file that holds the change.
        ok = remove_file(UDF_LOCK_UDF) && names_last() && remove_file(UDF_LOCK_IFO);
    } else if (udf_lock == 1) {
        printf("[Found UDF lock file] => copy from bak to ifo\n");
        // The lock names the working file, or itself for a change without one.
        bool restore = true;
        {
            const int n = udf_read_lock(UDF_LOCK_UDF, path);
            if (n < 0) {
                printf("check_record_udf: lock_udf cannot be read, kept\n");
                return 1;
            }
            if (n > 0 && accepted_working_file(path)) {
                char backup[UDF_LOCK_MAX + 8];
                backup_path(path, backup, sizeof backup);
                if (!copy_whole(backup, path, O_TRUNC)) {
                    printf("check_record_udf: working file not restored, lock kept\n");
                    return 1;
                }
            } else if (!(n > 0 && accepted_udf_only(path))) {
                // The start was cut short before the change: nothing to undo.
                printf("end_record_udf: error in reading from udf lock file...\n");
                restore = false;
            }
        }
        if (restore && restore_udf_metadata() != 0) {
            printf("check_record_udf: UDF metadata not restored, lock kept\n");
            return 1;
        }
        // The lock goes for good before the saved blocks it restores from.
        ok = remove_file(UDF_LOCK_UDF) && names_last();
    }
    if (ok) {
        remove_file(UDF_BLOCK_LIST);
        remove_file(UDF_BLOCK_DATA);
    }
    printf("[udf check done]\n");
    return ok ? 0 : 1;
}
