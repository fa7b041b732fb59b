/*
 * Programs the NAND boot area from a directory of images, but only once the images have loaded and
 * the build definitions are read. boot_main empties the shared BOOTCODE_IMAGES record, load_images
 * fills it, and program_protected calls write_bootcode between releasing and restoring the write
 * protection. The first failure while loading or parsing skips the programming. Buffers belong to
 * the record from the moment they are allocated, so error paths leave them there for the final
 * release to free.
 */
#include "installer/bootcode/bootcode_images.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "installer/bootcode/bootcode_crc.h"
#include "installer/bootcode/flash_wp.h"
#include "installer/bootcode/nand_boot_area.h"
#include "installer/bootcode/nand_bootcode.h"
#include "installer/bootcode/project_config.h"
#include "installer/extracted_tree.h"
#include "platform/board_handle.h"

namespace {

constexpr size_t kPathSize = 512;
constexpr uint32_t kSizeWord = 4;

const char* const kLogoFiles[BOOTCODE_LOGOS] = {"logo.bin",  "logo2.bin", "logo3.bin", "logo4.bin",
                                                "logo5.bin", "logo6.bin", "logo7.bin", "logo8.bin"};

// Kept apart so that load_image can skip an absent optional file while the other failures stop the
// run; load_result_code then folds them into -3 for an unknown size and -1 for the rest.
enum load_result { LOAD_OK = 0, LOAD_MISSING = -1, LOAD_NO_SIZE = -3, LOAD_NO_MEMORY = -4, LOAD_SHORT = -5 };

void release_buffer(uint8_t** p)
{
    if (*p != nullptr)
        free(*p);
    *p = nullptr;
}

bool make_path(char* out, const char* directory, const char* name, const char* suffix)
{
    int n = snprintf(out, kPathSize, "%s/%s%s", directory, name, suffix);
    if (n < 0 || size_t(n) >= kPathSize) {
        printf("path too long: %s/%s%s\n", directory, name, suffix);
        return false;
    }
    return true;
}

// Loads the file into a heap buffer with `lead` bytes in front of it.
load_result load_file(const char* path, uint32_t lead, bootcode_image* img, uint32_t* file_size, bool required)
{
    BoardFile f = open_regular_file(path, "rb");
    // Something other than a regular file in the image's place (a folder, a
    // link, a FIFO) is there but has no size to load: never skipped.
    if (!f.is_open() && errno != ENOENT) {
        printf("fail to get file size %s\n", path);
        return LOAD_NO_SIZE;
    }
    if (!f.is_open()) {
        printf(required ? "load %s failed!\n" : "%s not exist.\n", path);
        return LOAD_MISSING;
    }
    uint32_t size = 0;
    // Size plus lead must fit in 32 bits, since img->size stores their sum.
    if (get_file_size(f.get(), &size) != 0 || size > UINT32_MAX - lead) {
        printf("fail to get file size %s\n", path);
        return LOAD_NO_SIZE;
    }
    img->data = static_cast<uint8_t*>(malloc(size_t(size) + lead + 1));
    if (img->data == nullptr) {
        printf("load %s failed!\n", path);
        return LOAD_NO_MEMORY;
    }
    size_t got = size > 0 ? fread(img->data + lead, 1, size, f.get()) : 0;
    f.close();
    if (got != size) {
        printf("load %s failed!\n", path);
        return LOAD_SHORT;
    }
    img->size = size + lead;
    *file_size = size;
    // Covers the file's bytes only, not the lead. An empty file gets checksum 0, which
    // calc_checksum stores for a length of 0.
    calc_checksum(img->data + lead, size, &img->checksum);
    return LOAD_OK;
}

// 0 when the checksum file agrees or is absent, -1 when it disagrees.
int check_against_txt(const char* directory, const char* name, uint32_t checksum)
{
    char path[kPathSize];
    if (!make_path(path, directory, name, ".txt"))
        return -1;
    uint32_t expected = 0;
    int r = get_checksum_from_txt(path, &expected);
    if (r == CHECKSUM_FILE_MISSING) {
        printf("[INFO] %s checksum file not found\n", name);
        return 0;
    }
    // A checksum file that is present but holds no number fails just like a wrong number.
    if (r != 0 || expected != checksum) {
        printf("%s checksum in USB not match\n", name);
        return -1;
    }
    return 0;
}

int load_result_code(load_result r) { return r == LOAD_NO_SIZE ? -3 : -1; }

int load_image(const char* directory, const char* name, uint32_t lead, bootcode_image* img, bool required)
{
    char path[kPathSize];
    if (!make_path(path, directory, name, ""))
        return -1;
    uint32_t file_size = 0;
    load_result r = load_file(path, lead, img, &file_size, required);
    // An absent logo leaves its record entry as the earlier release zeroed it, with a null data
    // pointer.
    if (r == LOAD_MISSING && !required)
        return 0;
    if (r != LOAD_OK)
        return load_result_code(r);
    // The boot code carries its file size in the four lead bytes, in the CPU's byte order: a file
    // of 1000 bytes gives a 1004-byte image that starts with the word 1000.
    if (lead == kSizeWord)
        memcpy(img->data, &file_size, sizeof file_size);
    return check_against_txt(directory, name, img->checksum);
}

int load_images(const char* directory)
{
    BOOTCODE_IMAGES_RECORD& s = BOOTCODE_IMAGES;
    int r = load_image(directory, "hwsetting.bin", 0, &s.hwsetting, true);
    if (r == 0)
        r = load_image(directory, "boot_target.bin", kSizeWord, &s.bootcode, true);
    for (int k = 0; r == 0 && k < BOOTCODE_LOGOS; ++k)
        r = load_image(directory, kLogoFiles[k], 0, &s.logo[k], false);
    if (r == 0)
        r = load_image(directory, "rescue.bin", 0, &s.rescue, true);
    return r;
}

int program_protected()
{
    flash_wp_desc wp;
    get_flash_wp(FLASH_WP_PIN_PATH, &wp);
    // Restoring depends on the register values saved by a successful release, so it is skipped if
    // the release failed. Otherwise it runs whether or not the write succeeded.
    bool released = disable_flash_wp(wp.low, wp.high) == 0;
    int r = write_bootcode();
    if (r != 0)
        printf("write bootcode failed: %d\n", r);
    else
        printf("write bootcode success\n");
    if (released)
        restore_flash_wp(wp.low, wp.high);
    return r;
}

}  // namespace

int get_file_size(FILE* file, uint32_t* out)
{
    if (file == nullptr || fseek(file, 0, SEEK_END) != 0)
        return -1;
    long pos = ftell(file);
    if (pos < 0 || uint64_t(pos) > UINT32_MAX)
        return -1;
    *out = uint32_t(pos);
    // load_file reads straight after this call, so the position must be back at byte 0.
    rewind(file);
    return 0;
}

int get_checksum_from_txt(const char* path, uint32_t* out)
{
    BoardFile f = open_regular_file(path, "r");
    // Only an absent file is missing: a link or FIFO in its place is no
    // checksum that agrees.
    if (!f.is_open())
        return errno == ENOENT ? CHECKSUM_FILE_MISSING : CHECKSUM_FILE_EMPTY;
    unsigned int v = 0;
    // Takes the first number, with or without 0x, and ignores what follows: "1a2b3c4d rescue.bin"
    // gives 0x1a2b3c4d.
    int n = fscanf(f.get(), "%x", &v);
    f.close();
    if (n != 1)
        return CHECKSUM_FILE_EMPTY;
    *out = v;
    return 0;
}

void release_bootcode_images()
{
    BOOTCODE_IMAGES_RECORD& s = BOOTCODE_IMAGES;
    release_buffer(&s.hwsetting.data);
    release_buffer(&s.bootcode.data);
    for (bootcode_image& logo : s.logo)
        release_buffer(&logo.data);
    release_buffer(&s.rescue.data);
    // Must follow the frees, as it wipes the pointers. Sizes and checksums go too, and a repeated
    // call finds only null pointers.
    memset(&s, 0, sizeof s);
}

int boot_main(const char* directory)
{
    write_verify = 1;
    // Frees what an earlier load may have left before load_file overwrites the pointers.
    release_bootcode_images();
    int r = load_images(directory);
    if (r == 0) {
        char path[kPathSize];
        if (!make_path(path, directory, "project_config.h", "") || parse_project_config(path) != 0)
            r = -1;
    }
    if (r == 0)
        r = program_protected();
    release_bootcode_images();
    return r;
}
