// The boot-code image set: loads hwsetting, boot code, logos and rescue from
// a boot-code directory, checks each against its checksum file, reads the
// build definitions and programs the NAND boot area with the flash write
// protection released.
#pragma once

#include <cstdint>
#include <cstdio>

// Result of get_checksum_from_txt when the checksum file can't be opened.
constexpr int CHECKSUM_FILE_MISSING = 0x10002;
// ... and when it holds no hexadecimal number.
constexpr int CHECKSUM_FILE_EMPTY = 0x10003;

// 0, -1 (image missing or not matching its checksum file, or definitions
// unreadable), -3 (image size unknown), or the programming result.
int boot_main(const char* directory);
// Reads one hexadecimal number from the text file `path` into *out.
int get_checksum_from_txt(const char* path, uint32_t* out);
// Size of the open file in *out, the file rewound. 0, or -1.
int get_file_size(FILE* file, uint32_t* out);
// Frees the buffers of the image set.
void release_bootcode_images();
