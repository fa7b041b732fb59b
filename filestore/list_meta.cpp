// List storage type: the metadata file, the part nodes and the rebuilding
// of a recording's part list from its metadata file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filestore/gfile_array_internal.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

// One positioned transfer of `size` bytes at `offset`. 1; 0 when the file
// ends before; -1 when a call failed.
int meta_read(int fd, int64_t offset, void* buf, size_t size)
{
    // Seeks and then transfers, so the descriptor's file offset moves. No caller may rely on it
    // afterwards, and two users of one descriptor must not interleave their calls.
    if (fd < 0 || board_lseek(fd, off_t(offset), SEEK_SET) != off_t(offset))
        return -1;
    const ssize_t r = board_read(fd, buf, size);
    // A short read is not repeated. It counts as the end of the file, which lets build_list tell a
    // record lying past the end (0) from one that could not be read (-1).
    return r == ssize_t(size) ? 1 : r < 0 ? -1 : 0;
}

int meta_write(int fd, int64_t offset, const void* buf, size_t size)
{
    if (fd < 0 || board_lseek(fd, off_t(offset), SEEK_SET) != off_t(offset))
        return -1;
    // Unlike in meta_read, a short transfer is a failure here, and the bytes already written stay
    // in the file.
    return board_write(fd, buf, size) == ssize_t(size) ? 1 : -1;
}

// Record 0 is the header, so part n sits at n x 1024: the first part at 1024, the third at 3072.
// The widening comes before the multiplication, so the product is formed in 64 bits.
int64_t record_offset(int n) { return int64_t(n) * GFMETA_RECORD_SIZE; }

// Writes all of `data`, repeating short writes. 0, or -1.
int write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t w = board_write(fd, data, size);
        // A write that moves nothing also ends the loop, which would otherwise never finish.
        if (w <= 0)
            return -1;
        data += w;
        size -= size_t(w);
    }
    return 0;
}

}  // namespace

// ---- the metadata file ------------------------------------------------------------

int gfmeta_check(int fd)
{
    char magic[GFMETA_MAGIC_SIZE];
    if (meta_read(fd, 0, magic, sizeof magic) != 1 || memcmp(magic, GFMETA_MAGIC, GFMETA_MAGIC_SIZE) != 0)
        return -1;
    int count = gfmeta_getcount(fd);
    // A count of 0, as gfmeta_init leaves it, fails here: a listing passes only once it has a
    // part.
    if (count < 1 || count > GFMETA_MAX_COUNT)
        return -1;
    struct stat st;
    // The last record must lie wholly inside the file. With count 2 the header and two records
    // need 3 x 1024 = 3072 bytes.
    if (board_fstat(fd, &st) != 0 || int64_t(st.st_size) < record_offset(count + 1))
        return -1;
    return 1;
}

int gfmeta_init(int fd)
{
    // Only the magic and the count are written. Bytes 11 to 15 and the rest of the header keep
    // what the file held, or stay absent in a new one.
    if (meta_write(fd, 0, GFMETA_MAGIC, GFMETA_MAGIC_SIZE) != 1)
        return -1;
    return gfmeta_putcount(fd, 0);
}

int gfmeta_getcount(int fd)
{
    uint32_t count = 0;
    // The count is stored unsigned but returned as int with -1 for failure, so a value above
    // INT32_MAX is refused rather than turned negative. A file too short to hold the count also
    // gives -1. The 9999 limit is not applied here; callers that loop over records check it
    // themselves.
    if (meta_read(fd, offsetof(gfmeta_header, count), &count, sizeof count) != 1 || count > uint32_t(INT32_MAX))
        return -1;
    return int(count);
}

int gfmeta_putcount(int fd, int count)
{
    uint32_t v = uint32_t(count);
    return meta_write(fd, offsetof(gfmeta_header, count), &v, sizeof v);
}

int gfmeta_getinfo(int fd, char** buffer)
{
    // The caller supplies the memory: *buffer must already point to 128 writable bytes, and the
    // pointer itself is not changed. The bytes come back without an added terminator.
    if (buffer == nullptr || *buffer == nullptr)
        return -1;
    return meta_read(fd, offsetof(gfmeta_header, info), *buffer, GFMETA_INFO_SIZE);
}

int gfmeta_putinfo(int fd, const void* data, int length)
{
    if (fd < 0 || length < 0 || length > GFMETA_INFO_SIZE || (data == nullptr && length > 0))
        return -1;
    // Data shorter than the field replaces only its beginning. Writing 10 bytes leaves bytes 10 to
    // 127 of the info field as they were.
    return meta_write(fd, offsetof(gfmeta_header, info), data, size_t(length));
}

int gfmeta_getvalues(int fd, int* value1, int* value2, int* value3)
{
    if (fd < 0)
        return -1;
    int* out[] = {value1, value2, value3};
    for (int i = 0; i < 3; ++i) {
        int32_t v = 0;
        if (out[i] == nullptr)
            continue;
        // The values are read one at a time at 160, 164 and 168. When a later one fails, the
        // earlier outputs have already been set, so after -1 the caller must not use any of them.
        // A value cut short by the file's end gives -1 here, not 0.
        if (meta_read(fd, offsetof(gfmeta_header, value1) + 4 * i, &v, sizeof v) != 1)
            return -1;
        *out[i] = v;
    }
    return 1;
}

int gfmeta_putvalues(int fd, int value1, int value2, int value3)
{
    const int32_t v[] = {value1, value2, value3};
    return meta_write(fd, offsetof(gfmeta_header, value1), v, sizeof v);
}

int gfmeta_getrecord(int fd, int n, char** buffer)
{
    // Record 0 is accepted and gives the header. *buffer must have room for a full 1024 bytes.
    if (buffer == nullptr || *buffer == nullptr || n < 0)
        return -1;
    return meta_read(fd, record_offset(n), *buffer, GFMETA_RECORD_SIZE);
}

int gfmeta_putrecord(int fd, int n, const char* buffer)
{
    if (buffer == nullptr || n < 0)
        return -1;
    // All 1024 bytes are taken from the buffer, whatever the length of the path in it, so the
    // caller must pass a whole, zero-padded record.
    return meta_write(fd, record_offset(n), buffer, GFMETA_RECORD_SIZE);
}

// ---- part nodes ----------------------------------------------------------------------

gfile_info_list* gfdb_info_newnode()
{
    // The memory comes from calloc, so it must be given back with free.
    auto* node = static_cast<gfile_info_list*>(calloc(1, sizeof(gfile_info_list)));
    if (node == nullptr)
        printf("gfile_info_list malloc error\n");
    return node;
}

int64_t gfdb_info_getfileindex(const gfile_info_list* node) { return node ? int64_t(node->file_index) : -1; }
int64_t gfdb_info_getstartaddr(const gfile_info_list* node) { return node ? int64_t(node->start_addr) : -1; }
int64_t gfdb_info_getfilesize(const gfile_info_list* node) { return node ? int64_t(node->file_size) : -1; }

int reset_list(gflist_file* f)
{
    if (f == nullptr || f->db_index < 0 || f->file_meta_handle < 0)
        return -1;
    // The part must be closed first: build_list sets the handle's fd to -1 without closing it, so
    // an open descriptor would be lost.
    gflist::close_part(f);
    return gflist::build_list(f, true);
}

namespace gflist {

std::string part_path(const char* name, int n, const char* ext)
{
    char buf[GFLIST_PATH_SIZE];
    snprintf(buf, sizeof buf, "%s/R%04d%s", name, n, ext);
    return buf;
}

std::string meta_path(const char* name) { return std::string(name) + kMetaExt; }

// Accepts only the number format part_path produces. "/R0012.ts" gives 12 and "/R12345.ts" gives
// 12345, while "/R012.ts" and "/R00012.ts" give -1. With at most 8 digits the value always fits an
// int. What follows the digits is not looked at; record_path checks that.
int record_number(const char* name, const char* path)
{
    const std::string prefix = std::string(name) + "/R";
    if (strncmp(path, prefix.c_str(), prefix.size()) != 0)
        return -1;
    const char* digits = path + prefix.size();
    size_t n = 0;
    while (isdigit(static_cast<unsigned char>(digits[n])))
        ++n;
    // "%04d" of a number: four digits at least, no extra leading zero.
    if (n < 4 || n > 8 || (n > 4 && digits[0] == '0'))
        return -1;
    return atoi(std::string(digits, n).c_str());
}

std::string record_path(const char* name, const char* ext, const char* record)
{
    // The terminator must be found within the 1024 bytes before the record is used as a string, or
    // the copy below would run past the buffer.
    if (record == nullptr || memchr(record, '\0', GFMETA_RECORD_SIZE) == nullptr || name[0] == '\0')
        return std::string();
    const std::string path(record);
    const int number = record_number(name, record);
    if (number < 0)
        return std::string();
    char digits[16];
    snprintf(digits, sizeof digits, "%04d", number);
    // Cuts off the name, the two characters "/R" and the digits. Printing the number again gives
    // the same digits, since record_number refuses extra leading zeros. For "/dir/rec/R0003.ts"
    // the tail is ".ts".
    const std::string tail = path.substr(strlen(name) + 2 + strlen(digits));
    if (strcmp(ext, kMetaExt) == 0) {
        // The metadata file opened by its own name: the parts' extension
        // is not known.
        if (tail.size() < 2 || tail.size() >= size_t(GFLIST_EXT_SIZE) || tail[0] != '.' ||
            tail.find_first_of("./", 1) != std::string::npos)
            return std::string();
    } else if (tail != ext) {
        return std::string();
    }
    return path;
}

int read_records(const gflist_file* f, std::vector<std::string>* records)
{
    records->clear();
    const int count = gfmeta_getcount(f->file_meta_handle);
    if (count < 0 || count > GFMETA_MAX_COUNT)
        return -1;
    std::vector<char> buf(GFMETA_RECORD_SIZE);
    char* p = buf.data();
    for (int n = 1; n <= count; ++n) {
        // A record cut short by the file's end fails the whole read here, whereas build_list takes
        // it for a missing part.
        if (gfmeta_getrecord(f->file_meta_handle, n, &p) != 1)
            return -1;
        // A record that names no part still gets its empty entry, so that entry i always stands
        // for record i + 1.
        records->push_back(record_path(f->name, f->ext, p));
    }
    return 0;
}

int write_meta(const std::string& path, int header_fd, const std::vector<std::string>& records, int* kept)
{
    if (header_fd < 0 || records.size() > size_t(GFMETA_MAX_COUNT))
        return -1;
    std::vector<char> image((records.size() + 1) * GFMETA_RECORD_SIZE, '\0');
    // The header keeps its info field and values; a short one reads as zeros.
    if (board_lseek(header_fd, 0, SEEK_SET) != 0 || board_read(header_fd, image.data(), GFMETA_RECORD_SIZE) < 0)
        return -1;
    auto* header = reinterpret_cast<gfmeta_header*>(image.data());
    memcpy(header->magic, GFMETA_MAGIC, GFMETA_MAGIC_SIZE);
    header->count = uint32_t(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // A path may have at most 1023 characters. The image starts out zeroed, so each copied
        // path is then terminated and padded without further work.
        if (records[i].size() >= size_t(GFMETA_RECORD_SIZE))
            return -1;
        memcpy(&image[(i + 1) * GFMETA_RECORD_SIZE], records[i].data(), records[i].size());
    }
    // The temporary file lies beside the target, so the rename stays within one folder and can
    // replace the old listing in one step.
    const std::string tmp = path + ".tmp";
    struct stat st;
    const mode_t mode = board_fstat(header_fd, &st) == 0 ? (st.st_mode & 07777) : kFileMode;
    BoardFd fd(board_open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC, kFileMode));
    if (!fd.is_open()) {
        printf("libfaccess: file %s open error\n", tmp.c_str());
        return -1;
    }
    // The contents are synced before the rename. Otherwise a power cut could leave the final name
    // on a file whose data never reached the disk.
    bool ok = write_all(fd.get(), image.data(), image.size()) == 0 && board_fsync(fd.get()) == 0;
    if (ok && mode != kFileMode)
        ok = board_chmod(tmp.c_str(), mode) == 0;
    if (!ok || board_rename(tmp.c_str(), path.c_str()) != 0) {
        printf("libfaccess: rewrite metadata file %s error\n", path.c_str());
        fd.close();
        board_unlink(tmp.c_str());
        return -1;
    }
    // The descriptor now holds the file at `path`; synced, its close can
    // lose nothing.
    if (kept != nullptr)
        *kept = fd.release();
    else
        fd.close();
    if (gfarray::sync_dir_of(path) != 0) {
        printf("libfaccess: sync directory of %s error\n", path.c_str());
        // The rename has taken place, so this is not reported as -1: the old listing is gone and
        // *kept is already set. Callers must treat 1 as committed and take over the descriptor.
        return 1;
    }
    return 0;
}

int drop_listing(const std::string& path)
{
    // A file already missing still leads to the folder sync, since an earlier removal may not have
    // reached the disk.
    if (board_unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    if (gfarray::sync_dir_of(path) != 0) {
        printf("libfaccess: sync directory of %s error\n", path.c_str());
        return 1;
    }
    return 0;
}

int rewrite_meta(gflist_file* f, const std::vector<std::string>& records)
{
    int fresh = -1;
    const int r = write_meta(meta_path(f->name), f->file_meta_handle, records, &fresh);
    // Only a negative result leaves the handle's old descriptor in use. Both 0 and 1 mean that the
    // name now belongs to the new file, and writes through the old descriptor would go to a file
    // no longer under that name.
    if (r < 0)
        return r;
    // The handle goes on with the new file.
    board_close(f->file_meta_handle);
    f->file_meta_handle = fresh;
    return r;
}

int node_path(const gflist_file* f, const gfile_info_list* node, std::string* path)
{
    const uint32_t index = node->file_index;
    // Any of the top four bits marks a metadata index. A writer's node with index 5 gives R0005
    // directly, while 0xF0000002 is looked up in record 2, whose path may carry a different part
    // number.
    if ((index & GFLIST_INDEX_META) == 0) {
        *path = part_path(f->name, int(index), f->ext);
        return 0;
    }
    if (f->file_meta_handle < 0)
        return GFLIST_ERR_OTHER;
    std::vector<char> buf(GFMETA_RECORD_SIZE);
    char* p = buf.data();
    const int r = gfmeta_getrecord(f->file_meta_handle, int(index & GFLIST_INDEX_MASK), &p);
    if (r < 0)
        return GFLIST_ERR_IO;  // what it names is not known
    *path = r == 1 ? record_path(f->name, f->ext, p) : std::string();
    return path->empty() ? -1 : 0;
}

int build_list(gflist_file* f, bool fresh)
{
    const int row = f->db_index;
    if (fresh) {
        gfdb_resetinfonode(row, 1);
        // The handle's node is set to the head again, so that it points into the list built now.
        f->node = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    }
    gfile_info_list* node = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    int count = gfmeta_getcount(f->file_meta_handle);
    // With a count of 0 the head node stays in the list and the loop below leaves it unfilled.
    if (node == nullptr || count < 0 || count > GFMETA_MAX_COUNT)
        return -1;
    gfdb_putfilecount(row, count);
    std::vector<char> buf(GFMETA_RECORD_SIZE);
    char* p = buf.data();
    uint64_t sum = 0;
    int found = 0;
    // Sizing only: the handle's access mode and creation flags must not
    // touch the parts.
    const int flags = O_RDONLY | (f->open_flags & O_DIRECT);
    for (int j = 0; j < count; ++j) {
        // The head serves record 1, so only the later records append a node.
        if (j > 0 && (node = gfdb_info_append_node(row)) == nullptr)
            return -1;
        uint64_t size = 0;
        const uint32_t index = GFLIST_INDEX_META + uint32_t(j + 1);
        const int read = gfmeta_getrecord(f->file_meta_handle, j + 1, &p);
        if (read < 0) {
            // A record that cannot be read is no missing part.
            printf("libfaccess: metadata record %d read error\n", j + 1);
            return -1;
        }
        const std::string path = read == 1 ? record_path(f->name, f->ext, p) : std::string();
        printf("name: %s  ", path.c_str());
        BoardFd fd(path.empty() ? -1 : board_open(path.c_str(), flags));
        // Only ENOENT makes a part missing. Any other error stops the rebuild, since counting the
        // part as empty would shift the start of every later one.
        if (!fd.is_open() && !path.empty() && errno != ENOENT) {
            // A part that cannot be read is not a missing one.
            printf("\nlibfaccess: file %s open error\n", path.c_str());
            return -1;
        }
        if (fd.is_open()) {
            ++found;
            const off_t end = board_lseek(fd.get(), 0, SEEK_END);
            fd.close();
            if (end < 0) {
                printf("\nlibfaccess: file %s seek error\n", path.c_str());
                return -1;
            }
            size = uint64_t(end);
            printf("idx: 0x%x\n", index);
        } else {
            printf("\n");
        }
        gfdb_info_putfileindex(row, node, index);
        // The start is the sum of the sizes before it. With parts of 64 MiB, missing and 10 MiB,
        // the starts are 0, 0x4000000 and 0x4000000, and the total is 74 MiB. The missing part
        // keeps its node with size 0, so find_range never picks it as the part holding a byte.
        gfdb_info_putstartaddr(row, node, sum);
        gfdb_info_putfilesize(row, node, size);
        sum += size;
    }
    gfdb_puttotalfilesize(row, sum);
    if (found != count) {
        printf("libfaccess: file number %d in metadata not match actual num: %d\n", count, found);
        // Only the stored file count drops to the parts found; the list keeps one node per record,
        // so that the indexes still match the metadata file. The result is still 1, so a caller
        // that needs every part has to compare the counts.
        gfdb_putfilecount(row, found);
    }
    // The handle is left without a current part, so its next access has to open one anew.
    f->fd = -1;
    f->pos = -1;
    return 1;
}

}  // namespace gflist
