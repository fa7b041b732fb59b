// Small routines shared by the installs: a logged command runner, the
// factory-image writer, a NAND backup writer, and table and arithmetic
// helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs `command`, logging it with the caller's line and source name.
// 0, or -1 when its wait status is nonzero.
int run_command_logged(const char* command, int line, const char* source);

// Extracts `member` from the package into the working directory and writes
// it into `device_node` at `factory_offset`. 0, or -1 when a command failed.
int install_factory(int factory_offset, const char* package_path, const char* member,
                    const char* device_node, int block_size);

// Writes `image` into `device` at `start` with the package's nandwrite, up to
// five tries. The wait status of the last run (0 on success).
int BackupImageFile(const char* device, int unused, const char* image, uint32_t start, uint32_t length);

uint32_t swap32(uint32_t value);

// `value` rounded up to a whole number of `unit`s, in 64 bits: UINT64_MAX
// when that does not fit (or `unit` is 0), so that no space check lets the
// request through; it never wraps to a small value.
uint64_t round_up_checked(uint64_t value, uint32_t unit);

// true when the ranges [a, a + a_len) and [b, b + b_len) share a byte (an
// empty range shares none).
bool ranges_overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len);

// 32-bit wrapping sum of the unsigned bytes of a range.
uint32_t byte_sum(const void* data, size_t length);

// A named value: a 128-byte text and a 32-bit value, in a 136-byte record.
struct NamedValue {
    char text[128];
    uint32_t value;
    uint32_t reserved;
};
static_assert(sizeof(NamedValue) == 136, "NamedValue is 136 bytes");
static_assert(offsetof(NamedValue, value) == 128, "NamedValue layout");

// The value of the first record whose text contains `text`: 0, or -1 when
// none does.
int lookup_by_substring(int count, const NamedValue* records, const char* text, uint32_t* value);
// Index of the record that lookup_by_substring takes, or -1.
int find_by_substring(int count, const NamedValue* records, const char* text);

// Per-image record `index` of a firmware description table of the given
// version (96-byte records for 1 and 0x11, 320-byte records for 0x21);
// null for any other version.
void* fw_record_at(uint32_t table_version, void* base, uint32_t index);
void* fw_record_at_offset(uint32_t table_version, void* base, uint32_t first, uint32_t index);

// Build hooks.
int table_version_1_allowed();  // 1: a version-1 table is kept as it is
int kernel_image_hook(const char* device, const char* image, uint32_t address, uint32_t size, uint32_t flags);
