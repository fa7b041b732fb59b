// Image writers: verified copies of a file or a package member to a byte
// offset of the flash block device, and the small flash, package and board
// queries the installs share.
//
// Results follow the installer convention: 0 (or a count) for success, -22
// for failure with g_error_text set where a reason is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <libtar.h>
#include <sys/types.h>

#include "installer/support.h"
#include "platform/board_handle.h"

class TiXmlElement;

constexpr size_t IMAGE_BLOCK_SIZE = 512;
constexpr uint32_t MTD_DEFAULT_ERASE_SIZE = 0x20000;
constexpr const char* DROP_CACHES_PATH = "/proc/sys/vm/drop_caches";
constexpr const char* MTAB_PATH = "/etc/mtab";
constexpr const char* SYSTEM_PARAMETERS_PATH = "/sys/velmora_boards/system_parameters";

// Audio kernel build marks.
constexpr uint32_t AUDIO_BUILD_MARK_OFFSET = 1926712;  // 0x1D6638
constexpr uint32_t AUDIO_BUILD_DATE_OFFSET = 1247980;  // 0x130AEC
constexpr const char* AUDIO_BUILD_DATE = "Apr 15 2009";

// Positioned read and write. The byte count (a short count included), or
// -22 when the seek or the transfer fails.
ssize_t read_at_offset(int fd, uint64_t offset, void* buf, size_t length);
ssize_t write_at_offset(int fd, uint64_t offset, const void* buf, size_t length);

// Copies the file `path` to `dev_offset`, reads it back and compares the
// byte sums. `checksum` and `written` receive the sum and the byte count.
int update_image_from_file(int dev_fd, uint64_t dev_offset, const char* path, uint32_t* checksum,
                           uint32_t* written);
// The same for `length` bytes of the file from `file_offset`; a length of 0
// touches nothing.
int update_image_from_file_offset(int dev_fd, uint64_t dev_offset, const char* path, uint64_t file_offset,
                                  uint32_t length, uint32_t* checksum, uint32_t* written);

// Copies `length` bytes of the first package member matching `pattern`
// (shell wildcard, path-name and leading-period rules) from the package
// stream `tar_fd` to `dev_offset`, with read-back.
int update_image_from_tarfd(int dev_fd, int tar_fd, uint64_t dev_offset, uint32_t length, const char* pattern,
                            uint32_t* checksum);
// Unverified copy that leaves out the member's first `skip` bytes (a
// multiple of 512) and, with `swap_words`, stores every 32-bit word in the
// other byte order.
int update_image_from_tarfd_c(int dev_fd, int tar_fd, uint64_t skip, uint64_t dev_offset, uint32_t length,
                              const char* pattern, uint32_t* checksum, int swap_words);

// Closes an archive with the long name and link texts of the last GNU
// header read, which the library's close leaves behind.
void tar_close_archive(TAR* t);

// Holder of an open archive: closed once, by tar_close_archive, when it goes
// out of scope (reading an archive leaves nothing to report at its close).
struct TarCloser {
    void operator()(TAR* t) const { tar_close_archive(t); }
};
using TarArchive = std::unique_ptr<TAR, TarCloser>;

// Bytes of a tar header's size field.
constexpr size_t TAR_SIZE_FIELD = 12;
// A tar header's size field read in 64 bits: octal digits (leading blanks
// passed over), or the base-256 form GNU tar uses from 8 GiB on; a negative
// base-256 value reads as UINT64_MAX.
uint64_t tar_size_field(const char* field);
// Size of the archive's current member, in 64 bits.
uint64_t tar_member_size(TAR* t);
// true when the archive's current member is a regular file (type '0', NUL or
// '7'): a link, folder, device or FIFO holds no image bytes.
bool tar_member_is_file(TAR* t);

// Reads past the data of the archive's current member, its size taken in 64
// bits (the library's own skip reads 32). 0, or -1 when the stream ends
// first (errno EIO when the read itself did not fail).
int tar_skip_member_data(TAR* t);

// Size of the first member matching `pattern`, in 64 bits. 0, or -22 when
// none matches or the first that does is not a regular file.
int tar_get_filesize(int tar_fd, const char* pattern, uint64_t* size);
// The same for a member an image is taken from: -22 also when its size
// passes `limit` (the flash it goes to) or 32 bits.
int tar_get_image_size(int tar_fd, const char* pattern, uint64_t limit, uint32_t* size);
// Runs `source_command` (the package as a stream) and checks that `member`
// is an image: a regular file of at most 32 bits. 0, or -22 said.
int check_member_image(const char* source_command, const char* member);

// What the listing learnt of a listed member beside its name and size.
struct MemberFacts {
    uint32_t sum = 0;    // byte sum of its data (0 for a member without data)
    bool image = false;  // a regular file of at most 32 bits
};
// Records (path, size) of the members whose path contains "package" and is
// more than two characters longer, at most `capacity`. Their count, or -22.
// A size past 32 bits is recorded as 0xFFFFFFFF. With `facts` (room for
// `capacity` records), facts[i] tells of the member of records[i].
int tar_get_all_filesize(int tar_fd, NamedValue* records, size_t capacity, MemberFacts* facts = nullptr);

// Byte sum of a device range; 0 on failure.
uint32_t get_checksum_from_fd(int fd, uint64_t offset, uint32_t length);

// Size of the file-system image of `type` for `mount_point`: the larger of
// its sizeBytesMin (at least 12 units) and its member size, rounded up to
// the unit; 0xFFFFFFFF for a size past 32 bits. 0 on failure.
uint32_t get_image_size_by_mount_point(TiXmlElement* target, const char* type, const char* mount_point,
                                       const char* nand_command, const char* url, const char* package,
                                       uint32_t unit);

// Erase size of the device labelled `label` ("mtd0:") in the MTD list;
// 0x20000 when the list or the line is missing.
uint32_t get_mtd_erase_size(const char* list_path, const char* label);

// 1 when a file system is mounted on a directory that agrees with
// `directory` in its first 8 characters ("/usr/local/etc" is taken as
// mounted when anything under "/usr/loc" is), 0 when not, -1 when the mount
// table cannot be read.
int check_mtab_mount(const char* directory);

// 1 when the system parameters name a serial boot flash, else 0.
int check_boot_flash_spi();
// 1 with the boot-code and factory sizes when the system parameters carry
// nand_boot_size, else 0.
int check_boot_code_size(uint32_t* boot_code_size, uint32_t* factory_size);

// Checks the audio kernel member for a build this board cannot run.
// 0 accept, -22 reject; a member name valid_member_name refuses is
// rejected before any command runs.
int check_audio_image_build(const char* source_command, const char* member, int compressed);

// First line printed by "COMMAND ARGUMENT"; null on failure.
char* get_model_string(const char* command, const char* argument, char* buf, size_t size);

// Package stream: prints "command: %s\n" and starts `command` for reading,
// in a holder that closes it (pclose) once; empty with the failure line
// printed.
BoardFile package_stream(const char* command);
