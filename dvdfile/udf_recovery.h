// UDF metadata backup and recovery around a change of the HDD recording tree.
//
// start_record_udf saves the UDF metadata blocks the kernel names, has the
// platform track the written pages of the mapped working file and writes
// the lock "lock_udf"; end_record_udf commits the UDF partition by a
// remount, copies the written pages into the working file's backup and
// removes the locks and the saved blocks; check_record_udf repairs a change
// cut short from whatever lock is left. One change at a time, from one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define UDF_RECOVERY_DIR "/usr/local/etc/hdd/root/recovery"
#define UDF_BLOCK_LIST UDF_RECOVERY_DIR "/block.list"
#define UDF_BLOCK_DATA UDF_RECOVERY_DIR "/block.data"
#define UDF_LOCK_UDF UDF_RECOVERY_DIR "/lock_udf"
#define UDF_LOCK_IFO UDF_RECOVERY_DIR "/lock_ifo"
// The normal working file: the only file a lock may name (besides a
// UDF-only lock naming itself).
#define UDF_WORKING_FILE UDF_RECOVERY_DIR "/vr_ifo_mmap.dat"
#define UDF_MOUNT_POINT "/usr/local/etc/hdd/dvdvr"
#define UDF_BACKUP_BLOCKS "/sys/velmora_boards/udf/udf_backup_blocks"
#define UDF_MTAB "/etc/mtab"

constexpr uint32_t UDF_PAGE_SIZE = 4096;
constexpr int UDF_PIECE_BLOCKS = 8;           // blocks moved per transfer of the metadata
constexpr uint32_t UDF_COPY_BUFFER = 409600;  // whole-file copies
constexpr size_t UDF_DEVICE_MAX = 59;         // characters of the device path
constexpr size_t UDF_LOCK_MAX = 100;          // bytes of a lock's path
constexpr size_t UDF_LIST_LINE_MAX = 49;      // characters of a list line, without its line feed
constexpr int UDF_MOUNT_ATTEMPTS = 10;        // mount tries of a restore, one second apart

// ---- the change bracket ---------------------------------------------------------
// (descriptor, mapped address) of the mapped working file, or (-1, null) for a
// change without one. 0 prepared, 1 failed; refused (1) while a lock of a
// change that did not end is left, until check_record_udf has repaired it.
int start_record_udf(int fd, void* mapped);
// 0 finished, 1 failed (the locks stay for check_record_udf). `whole_file`:
// the working file was closed and made anew during the change (the mapping
// the start tracked is gone), so the backup takes a copy of the whole file
// instead of the written pages.
int end_record_udf(bool whole_file = false);
// 0 when nothing was left or the repair worked, 1 when a repair failed (its
// locks and saved blocks stay for the next check).
int check_record_udf();

// ---- inside ------------------------------------------------------------------------
struct UdfRange {
    int64_t start;   // first block of the partition (2048 bytes)
    int32_t count;   // blocks
};

// The text of "block.list": "UDF RECOVERY", the device, then one "start
// count" range a line, every line at most UDF_LIST_LINE_MAX characters.
// 0 with the device and ranges; -1 wrong magic; -2 malformed.
int udf_parse_block_list(const char* text, size_t length, char* device, size_t device_size,
                         std::vector<UdfRange>* ranges);
// The device of the first mount-table entry whose options contain
// "recovery", from the text of the mount table. 0 found; -1 none; -2 its
// device path longer than UDF_DEVICE_MAX; -3 no mount table.
int udf_find_recovery_device(const char* mtab_path, char* device, size_t device_size);
// The path a lock file holds (at most UDF_LOCK_MAX bytes, terminated here).
// Bytes read, 0 for an empty lock, -1 when it cannot be opened or read or
// holds more than UDF_LOCK_MAX bytes (never cut to fit).
int udf_read_lock(const char* lock_path, char out[UDF_LOCK_MAX + 1]);

int save_udf_metadata();
int restore_udf_metadata();
int copy_file(int dst_fd, int src_fd);
int copy_dirty_page(uint32_t page, int backup_fd);
