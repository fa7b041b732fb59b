// Image writers and the flash, package and board queries the installs share.
#include "installer/image_writer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <libtar.h>
#include <mntent.h>
#include <string>
#include <tinyxml.h>
#include <unistd.h>
#include <vector>

#include "installer/config_xml.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/osal.h"
#include "platform/shell_quote.h"

namespace {

// ---- package stream as a tar archive ------------------------------------------

// A pipe may deliver less than a block per read: fill whole blocks, so that a
// short block means the stream really ended.
ssize_t read_full(int fd, void* buf, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char*>(buf) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// libtar reads an archive one 512-byte block per call. An open archive's
// stream is read in large reads instead, which its blocks are served from:
// a pass over a package then costs a few hundred system calls, not one per
// block. The read-ahead belongs to the open archive and ends with it.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;

struct StreamBuffer {
    int fd = -1;
    std::vector<char> data;
    size_t pos = 0;
    size_t end = 0;
};

// Archives open at the same time (the installs open one at a time).
StreamBuffer g_buffers[2];

StreamBuffer* buffer_of(int fd)
{
    for (StreamBuffer& b : g_buffers) {
        if (b.fd == fd)
            return &b;
    }
    return nullptr;
}

void attach_buffer(int fd)
{
    StreamBuffer* b = buffer_of(-1);
    if (b == nullptr || buffer_of(fd) != nullptr)
        return;  // read unbuffered
    b->fd = fd;
    b->data.resize(STREAM_BUFFER_SIZE);
    b->pos = b->end = 0;
}

void detach_buffer(int fd)
{
    StreamBuffer* b = buffer_of(fd);
    if (b == nullptr)
        return;
    b->fd = -1;
    std::vector<char>().swap(b->data);
    b->pos = b->end = 0;
}

ssize_t read_buffered(int fd, void* buf, size_t count)
{
    StreamBuffer* b = buffer_of(fd);
    if (b == nullptr)
        return read_full(fd, buf, count);
    size_t done = 0;
    while (done < count) {
        if (b->pos == b->end) {
            ssize_t n = read(fd, b->data.data(), b->data.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            if (n == 0)
                break;
            b->pos = 0;
            b->end = static_cast<size_t>(n);
        }
        size_t n = std::min(count - done, b->end - b->pos);
        memcpy(static_cast<char*>(buf) + done, b->data.data() + b->pos, n);
        b->pos += n;
        done += n;
    }
    return static_cast<ssize_t>(done);
}

// The stream belongs to the caller's command: closing the archive leaves it
// open and drops only its read-ahead.
int keep_open(int fd)
{
    detach_buffer(fd);
    return 0;
}

tartype_t g_stream_type = {nullptr, keep_open, read_buffered, nullptr};

TarArchive open_archive(int tar_fd)
{
    attach_buffer(tar_fd);
    TAR* t = nullptr;
    if (tar_fdopen(&t, tar_fd, "package", &g_stream_type, O_RDONLY, 0, TAR_GNU) != 0) {
        detach_buffer(tar_fd);
        return nullptr;
    }
    return TarArchive(t);
}

bool member_matches(const char* pattern, const char* path)
{
    return fnmatch(pattern, path, FNM_PATHNAME | FNM_PERIOD) == 0;
}

enum class Scan { Found, End, NoHeader, SkipFailed };

// Reads headers until a member matches `pattern`; the archive is then at its
// data. Non-matching regular files have their data skipped. A failed skip
// ends the scan of a writer (SkipFailed); a size query (`query` names it)
// prints it and reads on: the next header read then meets the stream's end,
// or a block that fails the header checksum, and the scan ends there.
Scan scan_for_member(TAR* t, const char* pattern, bool print_names, int* header_result,
                     const char* query = nullptr)
{
    int headers = 0;
    int r;
    while ((r = th_read(t)) == 0) {
        ++headers;
        const char* name = th_get_pathname(t);
        if (print_names)
            printf("name = %s \n", name);
        if (member_matches(pattern, name))
            return Scan::Found;
        if (TH_ISREG(t) && tar_skip_member_data(t) != 0) {
            if (query == nullptr)
                return Scan::SkipFailed;
            fprintf(stderr, "%s(): %s\n", query, strerror(errno));
        }
    }
    if (header_result != nullptr)
        *header_result = r;
    return headers == 0 ? Scan::NoHeader : Scan::End;
}

// ---- device helpers ------------------------------------------------------------

int seek_to(int fd, uint64_t offset)
{
    if (board_lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        printf("ERROR: lseek to %u error.(%s)\n", static_cast<uint32_t>(offset), strerror(errno));
        return -1;
    }
    return 0;
}

void drop_caches()
{
    char path[256];
    char command[320];
    if (board_resolve(DROP_CACHES_PATH, path, sizeof path) != 0 ||
        format_command(command, sizeof command, "echo 1 > %s", shell_quote(path).c_str()) != 0)
        return;
    printf("command: %s\n", command);
    fflush(stdout);
    osal_System(command);  // only a hint to the kernel; its status does not matter
}

// Reads `length` bytes back from the current position of `fd` and sums them.
// 0, or -1 on a failed read or a device that ends early (errno EIO then).
int read_back_sum(int fd, uint64_t length, uint32_t* sum)
{
    unsigned char buf[IMAGE_BLOCK_SIZE];
    *sum = 0;
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof buf));
        ssize_t n = board_read(fd, buf, want);
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return -1;
        }
        *sum += byte_sum(buf, static_cast<size_t>(n));
        length -= static_cast<uint64_t>(n);
    }
    return 0;
}

// Writes all `n` bytes. 0, or -1.
int write_all(int fd, const unsigned char* buf, size_t n)
{
    ssize_t w = board_write(fd, buf, n);
    if (w < 0)
        return -1;
    if (static_cast<size_t>(w) != n) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Read-back and comparison shared by the verified writers.
int verify_copy(int dev_fd, uint64_t dev_offset, uint64_t length, uint32_t written_sum, const char* name,
                const char* who, bool device_seek_names_flash)
{
    if (seek_to(dev_fd, dev_offset) != 0) {
        if (device_seek_names_flash)
            return install_error().text("lseek flash to 0x%x error!", static_cast<uint32_t>(dev_offset));
        return install_error().text("lseek %s to 0x%x error!", name, static_cast<uint32_t>(dev_offset));
    }
    drop_caches();
    uint32_t read_sum = 0;
    if (read_back_sum(dev_fd, length, &read_sum) != 0)
        return install_error("ERROR: error read image, %s, to flash.(%s)\n", name, strerror(errno))
            .text("Read %s error!", name);
    printf("%s: read-back checksum 0x%x\n", who, read_sum);
    if (read_sum != written_sum)
        return install_error("%s: checksum mismatch, written 0x%x, read back 0x%x\n", who, written_sum, read_sum)
            .text("Checksum %s error!", name);
    return INSTALL_OK;
}

void swap_words(unsigned char* buf, size_t n)
{
    for (size_t i = 0; i < n; i += 4) {
        std::swap(buf[i], buf[i + 3]);
        std::swap(buf[i + 1], buf[i + 2]);
    }
}

}  // namespace

// ---- positioned read and write -----------------------------------------------------

ssize_t read_at_offset(int fd, uint64_t offset, void* buf, size_t length)
{
    if (seek_to(fd, offset) != 0)
        return INSTALL_FAIL;
    ssize_t n = board_read(fd, buf, length);
    if (n == -1) {
        printf("ERROR: read error!(%s)\n", strerror(errno));
        return INSTALL_FAIL;
    }
    return n;
}

ssize_t write_at_offset(int fd, uint64_t offset, const void* buf, size_t length)
{
    if (seek_to(fd, offset) != 0)
        return INSTALL_FAIL;
    ssize_t n = board_write(fd, buf, length);
    if (n == -1) {
        printf("ERROR: write error!(%s)\n", strerror(errno));
        return INSTALL_FAIL;
    }
    return n;
}

// ---- verified copies of a file ---------------------------------------------------------

namespace {

// The one verified copy of a file: `length` bytes from `file_offset`, or
// the whole file when `whole`, to the device at `dev_offset`, summed, then
// read back and compared. `who` names the caller in the console lines.
int copy_file_verified(int dev_fd, uint64_t dev_offset, const char* path, bool whole, uint64_t file_offset,
                       uint32_t length, uint32_t* checksum, uint32_t* written, const char* who)
{
    BoardFd fd(board_open(path, O_RDONLY));
    if (!fd.is_open())
        return install_error("ERROR: error open %s.(%s)\n", path, strerror(errno)).text("Open %s error!", path);
    if (!whole && seek_to(fd.get(), file_offset) != 0)
        return install_error().text("lseek %s to 0x%x error!", path, static_cast<uint32_t>(file_offset));
    if (seek_to(dev_fd, dev_offset) != 0) {
        if (whole)
            return install_error().text("lseek %s to 0x%x error!", path, static_cast<uint32_t>(dev_offset));
        return install_error().text("lseek flash to 0x%x error!", static_cast<uint32_t>(dev_offset));
    }
    *checksum = 0;
    *written = 0;
    unsigned char buf[IMAGE_BLOCK_SIZE];
    uint32_t left = length;
    while (whole || left > 0) {
        size_t want = whole ? sizeof buf : std::min<size_t>(left, sizeof buf);
        ssize_t n = board_read(fd.get(), buf, want);
        if (n == 0 && whole)
            break;
        // A file that ends before `length` cannot give a complete image.
        if (n <= 0)
            return install_error("ERROR: error read image, %s, to buffer.(%s)\n", path,
                                 n == 0 ? "file too short" : strerror(errno))
                .text("Read %s error!", path);
        if (write_all(dev_fd, buf, static_cast<size_t>(n)) != 0)
            return install_error("ERROR: error write image, %s, to flash.(%s)\n", path, strerror(errno))
                .text("Write %s error!", path);
        *checksum += byte_sum(buf, static_cast<size_t>(n));
        *written += static_cast<uint32_t>(n);
        left -= whole ? 0 : static_cast<uint32_t>(n);
    }
    printf("%s: checksum 0x%x\n", who, *checksum);
    fd.close();
    return verify_copy(dev_fd, dev_offset, *written, *checksum, path, who, !whole);
}

}  // namespace

int update_image_from_file(int dev_fd, uint64_t dev_offset, const char* path, uint32_t* checksum,
                           uint32_t* written)
{
    return copy_file_verified(dev_fd, dev_offset, path, true, 0, 0, checksum, written, __func__);
}

int update_image_from_file_offset(int dev_fd, uint64_t dev_offset, const char* path, uint64_t file_offset,
                                  uint32_t length, uint32_t* checksum, uint32_t* written)
{
    *checksum = 0;
    *written = 0;
    if (length == 0)
        return INSTALL_OK;
    return copy_file_verified(dev_fd, dev_offset, path, false, file_offset, length, checksum, written, __func__);
}

// ---- copies of a package member ------------------------------------------------------------

namespace {

// The package on tar_fd at the data of the member matching pattern, and the
// device at dev_offset; null (archive closed, error text set) on failure.
// `traced` prints the archive handle and the header code of an unreadable
// header, which then ends the copy without the not-found text.
TarArchive open_member_copy(int dev_fd, int tar_fd, uint64_t dev_offset, const char* pattern, const char* caller,
                            bool traced)
{
    TarArchive t = open_archive(tar_fd);
    if (t == nullptr) {
        (void)install_error("ERROR: tar_fdopen error.(%s)\n", strerror(errno)).text("open firmware package error!");
        return nullptr;
    }
    if (traced)
        printf("t=0x%x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(t.get())));
    int header_result = 0;
    switch (scan_for_member(t.get(), pattern, true, &header_result)) {
    case Scan::Found:
        if (!tar_member_is_file(t.get())) {
            // A link, folder or device holds no image bytes: the blocks
            // after its header are the next member's.
            (void)install_error("ERROR: member %s is not a regular file!\n", pattern).text("%s not found!", pattern);
            return nullptr;
        }
        break;
    case Scan::SkipFailed:
        fprintf(stderr, "%s(): %s\n", caller, strerror(errno));
        return nullptr;
    case Scan::NoHeader:
        if (traced) {
            printf("i = 0x%x \n", header_result);
            return nullptr;
        }
        [[fallthrough]];
    case Scan::End:
        (void)install_error("ERROR: Can not find image, %s.\n", pattern).text("%s not found!", pattern);
        return nullptr;
    }
    if (seek_to(dev_fd, dev_offset) != 0) {
        (void)install_error().text("lseek flash to 0x%x error!", static_cast<uint32_t>(dev_offset));
        return nullptr;
    }
    return t;
}

// Writes the member's bytes skip .. skip + length to the device (whole
// blocks are skipped), word-swapped when swap, and sums the bytes written
// into *checksum.
int copy_member(TAR* t, int dev_fd, uint64_t skip, uint32_t length, int swap, const char* pattern,
                uint32_t* checksum)
{
    *checksum = 0;
    if (skip + length > tar_member_size(t)) {
        // The blocks past the member's data belong to the next member.
        return install_error("ERROR: image %s holds fewer than 0x%llx bytes!\n", pattern,
                             static_cast<unsigned long long>(skip + length))
            .text("TAR block read %s error!", pattern);
    }
    unsigned char buf[T_BLOCKSIZE];
    uint64_t consumed = 0;
    uint64_t remaining = skip + length;
    while (remaining > 0) {
        if (tar_block_read(t, buf) != T_BLOCKSIZE)
            return install_error("ERROR: tar_block_read image, %s, error!(%s)\n", pattern, strerror(errno))
                .text("TAR block read %s error!", pattern);
        size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, T_BLOCKSIZE));
        consumed += n;
        if (consumed > skip) {
            if (swap)
                swap_words(buf, n);
            if (write_all(dev_fd, buf, n) != 0)
                return install_error("ERROR: error write image, %s, to flash.(%s)\n", pattern, strerror(errno))
                    .text("Write %s error!", pattern);
            *checksum += byte_sum(buf, n);
        }
        remaining -= n;
    }
    return INSTALL_OK;
}

}  // namespace

int update_image_from_tarfd(int dev_fd, int tar_fd, uint64_t dev_offset, uint32_t length, const char* pattern,
                            uint32_t* checksum)
{
    printf("dev_fd =0x%x , tar_fd=0x%x \n", dev_fd, tar_fd);
    TarArchive t = open_member_copy(dev_fd, tar_fd, dev_offset, pattern, __func__, true);
    if (t == nullptr || copy_member(t.get(), dev_fd, 0, length, 0, pattern, checksum) != INSTALL_OK)
        return INSTALL_FAIL;
    t.reset();  // the package is read; the read-back needs only the flash
    printf("%s: checksum 0x%x\n", __func__, *checksum);
    return verify_copy(dev_fd, dev_offset, length, *checksum, pattern, __func__, true);
}

int update_image_from_tarfd_c(int dev_fd, int tar_fd, uint64_t skip, uint64_t dev_offset, uint32_t length,
                              const char* pattern, uint32_t* checksum, int swap)
{
    TarArchive t = open_member_copy(dev_fd, tar_fd, dev_offset, pattern, __func__, false);
    if (t == nullptr)
        return INSTALL_FAIL;
    return copy_member(t.get(), dev_fd, skip, length, swap, pattern, checksum);
}

// ---- member size and listing -------------------------------------------------------------------

void tar_close_archive(TAR* t)
{
    free(t->th_buf.gnu_longname);
    t->th_buf.gnu_longname = nullptr;
    free(t->th_buf.gnu_longlink);
    t->th_buf.gnu_longlink = nullptr;
    tar_close(t);
}

uint64_t tar_size_field(const char* field)
{
    const auto* f = reinterpret_cast<const unsigned char*>(field);
    if (f[0] & 0x80) {
        // Base 256, big-endian, in the 11 bytes after the marker (GNU's form
        // of sizes from 8 GiB on); a negative value is no size.
        if (f[0] & 0x40)
            return UINT64_MAX;
        uint64_t v = f[0] & 0x3f;
        for (size_t i = 1; i < TAR_SIZE_FIELD; ++i) {
            if (v > (UINT64_MAX >> 8))
                return UINT64_MAX;
            v = v << 8 | f[i];
        }
        return v;
    }
    size_t i = 0;
    while (i < TAR_SIZE_FIELD && f[i] == ' ')
        ++i;
    uint64_t v = 0;
    for (; i < TAR_SIZE_FIELD && f[i] >= '0' && f[i] <= '7'; ++i)
        v = v * 8 + uint64_t(f[i] - '0');  // 12 octal digits stay below 2^36
    return v;
}

uint64_t tar_member_size(TAR* t) { return tar_size_field(t->th_buf.size); }

bool tar_member_is_file(TAR* t)
{
    const char type = t->th_buf.typeflag;
    return type == REGTYPE || type == AREGTYPE || type == CONTTYPE;
}

int tar_skip_member_data(TAR* t)
{
    char block[T_BLOCKSIZE];
    for (uint64_t left = tar_member_size(t); left > 0; left -= std::min<uint64_t>(left, T_BLOCKSIZE)) {
        errno = 0;
        if (tar_block_read(t, block) != T_BLOCKSIZE) {
            if (errno == 0)
                errno = EIO;
            return -1;
        }
    }
    return 0;
}

int tar_get_filesize(int tar_fd, const char* pattern, uint64_t* size)
{
    TarArchive t = open_archive(tar_fd);
    if (t == nullptr) {
        fprintf(stderr, "tar_open(): %s\n", strerror(errno));
        return INSTALL_FAIL;
    }
    Scan s = scan_for_member(t.get(), pattern, false, nullptr, __func__);
    bool file = s == Scan::Found && tar_member_is_file(t.get());
    if (file)
        *size = tar_member_size(t.get());
    else if (s == Scan::Found)
        printf("ERROR: member %s is not a regular file!\n", th_get_pathname(t.get()));
    return file ? INSTALL_OK : INSTALL_FAIL;
}

int tar_get_image_size(int tar_fd, const char* pattern, uint64_t limit, uint32_t* size)
{
    uint64_t bytes = 0;
    if (tar_get_filesize(tar_fd, pattern, &bytes) != 0)
        return INSTALL_FAIL;
    if (bytes > std::min<uint64_t>(limit, UINT32_MAX)) {
        printf("ERROR: member %s of 0x%llx bytes is larger than the flash!\n", pattern,
               static_cast<unsigned long long>(bytes));
        return INSTALL_FAIL;
    }
    *size = static_cast<uint32_t>(bytes);
    return INSTALL_OK;
}

int check_member_image(const char* source_command, const char* member)
{
    BoardFile stream = package_stream(source_command);
    if (!stream.is_open())
        return INSTALL_FAIL;
    uint32_t size = 0;
    int r = tar_get_image_size(fileno(stream.get()), member, UINT32_MAX, &size);
    stream.close();
    if (r != 0)
        printf("ERROR: member %s is no image!\n", member);
    return r;
}

namespace {

// Reads the data of the archive's current regular member and sums the
// member's bytes. 0, or -1 on a short block.
int sum_regfile(TAR* t, uint32_t* sum)
{
    unsigned char buf[T_BLOCKSIZE];
    *sum = 0;
    for (uint64_t left = tar_member_size(t); left > 0;) {
        if (tar_block_read(t, buf) != T_BLOCKSIZE)
            return -1;
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, T_BLOCKSIZE));
        *sum += byte_sum(buf, n);
        left -= n;
    }
    return 0;
}

}  // namespace

int tar_get_all_filesize(int tar_fd, NamedValue* records, size_t capacity, MemberFacts* facts)
{
    static const char kMark[] = "package";
    TarArchive archive = open_archive(tar_fd);
    TAR* t = archive.get();
    if (t == nullptr) {
        fprintf(stderr, "tar_open(): %s\n", strerror(errno));
        return INSTALL_FAIL;
    }
    size_t count = 0;
    while (th_read(t) == 0) {
        const char* path = th_get_pathname(t);
        size_t len = strlen(path);
        uint32_t* sum = nullptr;  // the listed member's sum, when asked for
        if (strstr(path, kMark) != nullptr && len > sizeof kMark - 1 + 2) {
            if (len >= sizeof records[0].text)
                printf("%s(): member path too long, %.64s... Skip!\n", __func__, path);
            else if (count >= capacity)
                printf("%s(): no room for member %s! Skip!\n", __func__, path);
            else {
                NamedValue& r = records[count];
                memset(&r, 0, sizeof r);
                memcpy(r.text, path, len);
                const uint64_t size = tar_member_size(t);
                const bool file = tar_member_is_file(t);
                r.value = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
                if (!file || size > UINT32_MAX)
                    printf("%s(): member %s is no image (%s)!\n", __func__, path,
                           file ? "larger than 32 bits" : "not a regular file");
                if (facts != nullptr) {
                    facts[count] = MemberFacts{0, file && size <= UINT32_MAX};
                    sum = &facts[count].sum;
                }
                ++count;
            }
        }
        // The data is read anyway: a listed member's sum comes with it.
        if (TH_ISREG(t) && (sum != nullptr ? sum_regfile(t, sum) : tar_skip_member_data(t)) != 0)
            fprintf(stderr, "%s(): %s\n", __func__, strerror(errno));  // read on, as the size query does
    }
    return static_cast<int>(count);
}

// ---- range checksum ------------------------------------------------------------------------------

uint32_t get_checksum_from_fd(int fd, uint64_t offset, uint32_t length)
{
    if (board_lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        printf("%s: lseek to %llu error! (%s)\n", __func__, static_cast<unsigned long long>(offset), strerror(errno));
        return 0;
    }
    uint32_t sum = 0;
    if (read_back_sum(fd, length, &sum) != 0) {
        printf("%s: read from fd error!(%s)\n", __func__, strerror(errno));
        return 0;
    }
    return sum;
}

// ---- package stream -----------------------------------------------------------------------------------

BoardFile package_stream(const char* command)
{
    printf("command: %s\n", command);
    fflush(stdout);
    BoardFile stream(popen(command, "r"), pclose);
    if (!stream.is_open())
        printf("ERROR: fail to execute command through popen, %s!\n", command);
    return stream;
}

// ---- image size by mount point ---------------------------------------------------------------------

uint32_t get_image_size_by_mount_point(TiXmlElement* target, const char* type, const char* mount_point,
                                       const char* nand_command, const char* url, const char* package,
                                       uint32_t unit)
{
    if (target == nullptr || type == nullptr || mount_point == nullptr)
        return 0;
    TiXmlElement* image = find_image_by_mount_point(target, type, mount_point);  // says when there is none
    if (image == nullptr)
        return 0;
    const char* file_name = image_text(image, "fileName");
    if (file_name == nullptr) {
        printf("Can not find file name of mountPoint %s!\n", mount_point);
        return 0;
    }
    const char* pipe = tar_decompress_pipe(g_use_lzma);
    char command[512];
    int r;
    if (pipe == nullptr)
        r = -1;
    else if (g_package_in_nand)
        r = format_command(command, sizeof command, "%s %s", nand_command != nullptr ? nand_command : "", pipe);
    else if (url != nullptr)
        r = format_command(command, sizeof command, "%s %s", download_command(url).c_str(), pipe);
    else
        r = format_command(command, sizeof command, "dd if=%s %s", shell_quote(package).c_str(), pipe);
    if (r != 0) {
        report_command_too_long("package source");
        return 0;
    }
    BoardFile stream = package_stream(command);
    if (!stream.is_open())
        return 0;
    uint32_t member_size = 0;
    if (tar_get_image_size(fileno(stream.get()), file_name, UINT32_MAX, &member_size) != 0) {
        printf("Can not get %s image size!\n", file_name);
        return 0;
    }
    stream.close();

    uint64_t minimum = 12ull * unit;
    uint64_t wanted = 0;
    if (image_number64(image, "sizeBytesMin", &wanted) == 0) {
        if (wanted >= minimum)
            minimum = wanted;
    } else {
        printf("Can not find %s sizeBytesMin!\n", "yaffs2");
    }
    uint64_t size = std::max<uint64_t>(minimum, member_size);
    if (unit != 0 && size <= UINT32_MAX)
        size = (size + unit - 1) & ~uint64_t(unit - 1);
    // A size past 32 bits stays past what any flash here holds, never wraps.
    uint32_t result = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    printf("mount_point %s size=0x%x\n", mount_point, result);
    return result;
}

// ---- MTD list and mount table --------------------------------------------------------------------------

uint32_t get_mtd_erase_size(const char* list_path, const char* label)
{
    BoardFile f(board_fopen(list_path, "r"));
    if (!f.is_open()) {
        printf("ERROR: open %s failed!\n", list_path);
        return MTD_DEFAULT_ERASE_SIZE;
    }
    uint32_t erase_size = MTD_DEFAULT_ERASE_SIZE;
    char line[4096];
    while (fgets(line, sizeof line, f.get()) != nullptr) {
        char* save = nullptr;
        char* name = strtok_r(line, " \n", &save);
        if (name == nullptr || strcmp(name, label) != 0)
            continue;
        char* size = strtok_r(nullptr, " \n", &save);
        char* erase = size != nullptr ? strtok_r(nullptr, " \n", &save) : nullptr;
        if (erase != nullptr)
            erase_size = static_cast<uint32_t>(strtoul(erase, nullptr, 16));
        break;
    }
    return erase_size;
}

// Characters of the mount directory the mount test compares.
constexpr size_t MTAB_COMPARED_CHARS = 8;

int check_mtab_mount(const char* directory)
{
    BoardFile f(board_fopen(MTAB_PATH, "r"));
    if (!f.is_open())
        return -1;
    int mounted = 0;
    struct mntent entry;
    char strings[4096];
    while (getmntent_r(f.get(), &entry, strings, sizeof strings) != nullptr) {
        if (strncmp(entry.mnt_dir, directory, MTAB_COMPARED_CHARS) == 0) {
            mounted = 1;
            break;
        }
    }
    return mounted;
}

// ---- system parameters -------------------------------------------------------------------------------------

namespace {

// Reads the system-parameter file into `buf` (255 bytes at most, NUL
// terminated). 0, or -1 with the failure reported.
int read_system_parameters(char (&buf)[256])
{
    memset(buf, 0, sizeof buf);
    BoardFd fd(board_open(SYSTEM_PARAMETERS_PATH, O_RDONLY));
    if (!fd.is_open()) {
        printf("ERROR: open %s error.(%s)\n", SYSTEM_PARAMETERS_PATH, strerror(errno));
        set_error_text("Open %s error!", SYSTEM_PARAMETERS_PATH);
        return -1;
    }
    ssize_t n = read_at_offset(fd.get(), 0, buf, sizeof buf - 1);
    fd.close();
    if (n < 0) {
        printf("ERROR: can not read system parameters.(%s)\n", strerror(errno));
        set_error_text("system parameters read error!");
        return -1;
    }
    return 0;
}

const char kTokenSeparators[] = ": \t\n";

// The hexadecimal value after the first '=' behind `key` in `token`; `rest`
// is set behind the number. false when the token has no such value.
bool token_value(char* token, const char* key, uint32_t* value, char** rest)
{
    char* k = strstr(token, key);
    char* eq = k != nullptr ? strchr(k, '=') : nullptr;
    if (eq == nullptr)
        return false;
    *value = static_cast<uint32_t>(strtoul(eq + 1, rest, 16));
    return true;
}

}  // namespace

int check_boot_flash_spi()
{
    char buf[256];
    if (read_system_parameters(buf) != 0 || strstr(buf, "boot_flash") == nullptr)
        return 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, kTokenSeparators, &save); tok != nullptr;
         tok = strtok_r(nullptr, kTokenSeparators, &save)) {
        if (strstr(tok, "boot_flash") != nullptr && strstr(tok, "spi") != nullptr)
            return 1;
    }
    return 0;
}

int check_boot_code_size(uint32_t* boot_code_size, uint32_t* factory_size)
{
    *boot_code_size = 0;
    *factory_size = 0;
    char buf[256];
    if (read_system_parameters(buf) != 0 || strstr(buf, "nand_boot_size") == nullptr)
        return 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, kTokenSeparators, &save); tok != nullptr;
         tok = strtok_r(nullptr, kTokenSeparators, &save)) {
        char* rest = tok;
        uint32_t v = 0;
        if (token_value(tok, "nand_boot_size", &v, &rest)) {
            *boot_code_size = v;
            printf("%s: nand_boot_size=0x%x\n", __func__, v);
        }
        if (token_value(rest, "factory_size", &v, &rest)) {
            *factory_size = v;
            printf("%s: factory_size=0x%x\n", __func__, v);
        }
    }
    return 1;
}

// ---- audio kernel build test ----------------------------------------------------------------------------------

namespace {

constexpr const char* kAudioTestFile = "/test_file";
const unsigned char kAudioBuildMark[8] = {0x00, 0x02, 0xB5, 0x3A, 0x00, 0x02, 0xA6, 0x68};

int run_quiet_status(const char* command)
{
    printf("command: %s\n", command);
    fflush(stdout);
    return osal_System(command);
}

// Reads `n` bytes at `offset` of the extracted kernel. 0, or -1 reported.
int read_test_file(int fd, off_t offset, void* buf, size_t n)
{
    if (board_lseek(fd, offset, SEEK_SET) < 0) {
        printf("ERROR: lseek /test_file error.(%s)\n", strerror(errno));
        return -1;
    }
    ssize_t r = board_read(fd, buf, n);
    if (r < 0 || static_cast<size_t>(r) != n) {
        printf("ERROR: read /test_file error.(%s)\n", r < 0 ? strerror(errno) : "file too short");
        return -1;
    }
    return 0;
}

int examine_audio_kernel()
{
    BoardFd fd(board_open(kAudioTestFile, O_RDONLY));
    if (!fd.is_open()) {
        printf("ERROR: open /test_file error.(%s)\n", strerror(errno));
        return INSTALL_FAIL;
    }
    unsigned char mark[sizeof kAudioBuildMark];
    char date[11];
    if (read_test_file(fd.get(), AUDIO_BUILD_MARK_OFFSET, mark, sizeof mark) != 0)
        return INSTALL_FAIL;
    if (memcmp(mark, kAudioBuildMark, sizeof mark) == 0)
        return INSTALL_OK;
    if (read_test_file(fd.get(), AUDIO_BUILD_DATE_OFFSET, date, sizeof date) != 0)
        return INSTALL_FAIL;
    return memcmp(date, AUDIO_BUILD_DATE, sizeof date) == 0 ? INSTALL_FAIL : INSTALL_OK;
}

}  // namespace

int check_audio_image_build(const char* source_command, const char* member, int compressed)
{
    // The name reaches the board's tar as a word of its command line.
    if (!valid_member_name(member))
        return INSTALL_FAIL;
    char command[1024];
    if (format_command(command, sizeof command, "%s | tar -O -xvf - %s > %s%s", source_command,
                       shell_quote(member).c_str(), kAudioTestFile, compressed ? ".lzma" : "") != 0) {
        report_command_too_long("audio kernel");
        return INSTALL_FAIL;
    }
    if (run_quiet_status(command) != 0) {
        printf("Fail to execute command, %s!", command);
        return INSTALL_FAIL;
    }
    if (compressed) {
        const char* unpack = "unlzma /test_file.lzma";
        if (run_quiet_status(unpack) != 0) {
            printf("Fail to execute command, %s!\n", unpack);
            return INSTALL_OK;
        }
    }
    int result = examine_audio_kernel();
    run_quiet_status("rm -rf /test_file*");
    return result;
}

// ---- model string ------------------------------------------------------------------------------------------------

char* get_model_string(const char* command, const char* argument, char* buf, size_t size)
{
    static const char kModelFile[] = "/tmp/.model_string";
    char line[512];
    if (format_command(line, sizeof line, "%s %s > %s", command, shell_quote(argument).c_str(), kModelFile) != 0) {
        report_command_too_long(command);
        return nullptr;
    }
    printf("command: %s\n", line);
    fflush(stdout);
    if (osal_System(line) != 0) {
        printf("ERROR: fail to execute command, %s!\n", line);
        return nullptr;
    }
    BoardFile f(board_fopen(kModelFile, "r"));
    if (!f.is_open()) {
        printf("ERROR: fail to open file, %s!\n", kModelFile);
        return nullptr;
    }
    memset(buf, 0, size);
    if (size == 0 || fgets(buf, static_cast<int>(size), f.get()) == nullptr) {
        printf("ERROR: fail to read line from file, %s!\n", kModelFile);
        return nullptr;
    }
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n')
        buf[n - 1] = '\0';
    f.close();
    printf("Got model string: %s\n", buf);
    return buf;
}
