// Image steps of the NAND install: the order of all steps, the mechanics
// they share (lookup, placement, cursor check, write loops, read-back), and
// the steps of the system area (boot code, factory data, kernels, firmware
// files). The file-system partitions are in nand_partitions.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/nand_install.h"

class TiXmlElement;

constexpr uint32_t AUDIO_FILE_COPY_REGION = 0x180000;
constexpr uint32_t VIDEO_FILE_COPY_REGION = 0x280000;
constexpr int FIRMWARE_FILE_COPIES = 3;

// Runs all image steps in flash-layout order. 0, or -22 with the error text
// set.
int nand_run_image_steps(NandInstall* st);

// One image step of the table below.
struct NandImageStep {
    const char* name;
    int (*run)(NandInstall* st);
};
extern const NandImageStep kNandImageSteps[];
extern const size_t kNandImageStepCount;

int nand_step_bootcode(NandInstall* st);
int nand_step_factory(NandInstall* st);
int nand_step_kernels(NandInstall* st);
int nand_step_firmware_files(NandInstall* st);

// ---- mechanics shared with the file-system partitions -----------------------

// Size of the first listed member whose name contains `file`. 0, or -1 (also
// when that member is no image: not a regular file, or past 32 bits).
int nand_member_length(const NandInstall* st, const char* file, uint32_t* length);
// Upward placement of an entry whose paddings are set.
void nand_place_upward(NandInstall* st, fw_desc_entry* entry);
// Downward placement of a region of `size` bytes.
void nand_place_downward(NandInstall* st, fw_desc_entry* entry, uint64_t size);
// true while next free offset <= limit and the region placed last keeps
// clear of the package stored in NAND; else prints the `exceeds` line and
// the two cursors and sets `no_space` as the error text (or reports the
// stored package in the way).
bool nand_cursor_fits(NandInstall* st, const char* exceeds, const char* no_space);
// A region in the way of what the install must keep (the stored package, a
// kept partition): the console lines of `fmt` are printed and kept in the
// state, `error` becomes the error text. false.
bool nand_in_the_way(NandInstall* st, const char* error, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// version, target address (when `with_target`), checksum 0.
void nand_fill_entry(fw_desc_entry* entry, uint8_t type, uint8_t flags, const TiXmlElement* image,
                     uint32_t target_addr);
void nand_print_entry(const fw_desc_entry* entry);
// Signature extension of a version-0x21 table.
void nand_sign_entry(NandInstall* st, fw_desc_entry* entry, const TiXmlElement* image, uint32_t length,
                     uint8_t kind);
// Erases `size` bytes from `offset` with the package's flash_erase. The
// wait status.
int nand_erase_region(const NandInstall* st, uint64_t offset, uint64_t size);
// Read-back check of an image written from the package member `file`: the
// byte sum of `length` bytes of flash at `offset` must equal the sum of the
// member's data taken when the package was listed. 0, or -1.
int nand_read_back_check(const NandInstall* st, const char* file, uint32_t offset, uint32_t length);
// Raw-form attempt loop: erase, write, read back, up to five attempts.
int nand_write_raw(NandInstall* st, const char* type_name, const char* file, uint32_t offset, uint32_t length,
                   uint64_t region);
// Yaffs2-form write loop: one erase, up to five write attempts.
int nand_write_yaffs2(NandInstall* st, const char* type_name, const char* file, uint32_t offset,
                      uint32_t length, uint64_t region);
// Writes the member to standard output into a fresh private file created
// exclusively under /tmp. 0 with its path in `out`, or -22.
int nand_member_to_temp(const NandInstall* st, const char* file, const char* filter, char* out, size_t out_size);
