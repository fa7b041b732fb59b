/*
 * Places the package's images in NAND and writes them, one step after another, with all shared
 * state in NandInstall. Two cursors bound the free space: next_free rises as system images are
 * placed and limit falls as regions are taken from the top. An image step finds the member's
 * length, fills its table entry, places it, has nand_cursor_fits judge the placement, and then
 * erases, writes and reads back. With dry_run set the system images go through the same placement
 * but stop before the flash is touched, while the boot code and factory steps do nothing.
 */
#include "installer/nand_images.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "installer/bootcode/bootcode_images.h"
#include "installer/extracted_tree.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/nand_partitions.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/shell_quote.h"

// The table order is the order of execution. Images placed upward get their offsets from the steps
// before them, so moving a row moves images in flash.
const NandImageStep kNandImageSteps[] = {
    {"bootcode", nand_step_bootcode},
    {"factory", nand_step_factory},
    {"kernels", nand_step_kernels},
    {"firmware files", nand_step_firmware_files},
    {"etc partition", nand_step_etc_partition},
    {"user partition", nand_step_user_partition},
    {"resource partition", nand_step_resource_partition},
    {"root partition", nand_step_root_partition},
};
const size_t kNandImageStepCount = sizeof kNandImageSteps / sizeof kNandImageSteps[0];

int nand_run_image_steps(NandInstall* st)
{
    // The first failing step ends the run, and its result becomes INSTALL_FAIL whatever value it
    // had.
    for (size_t i = 0; i < kNandImageStepCount; ++i) {
        if (kNandImageSteps[i].run(st) != 0)
            return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

// ---- member lookup, placement, cursors, entries ------------------------------------------------

int nand_member_length(const NandInstall* st, const char* file, uint32_t* length)
{
    // The index found serves members and member_facts alike, so the two arrays have to stay in
    // step.
    int i = find_by_substring(st->member_count, st->members, file);
    if (i < 0)
        return -1;
    // A link, folder or device, or a member past 32 bits, is no image.
    if (!st->member_facts[i].image) {
        printf("ERROR: member %s is no image!\n", st->members[i].text);
        return -1;
    }
    *length = st->members[i].value;
    return 0;
}

// Takes entry->paddings bytes at the low cursor, so paddings has to be set before. With next_free
// at 0x600000 and paddings of 0x40000, the offset is 0x600000 and next_free becomes 0x640000.
// Nothing is checked here: the caller has to ask nand_cursor_fits before it writes.
void nand_place_upward(NandInstall* st, fw_desc_entry* entry)
{
    entry->offset = static_cast<uint32_t>(st->next_free);
    st->placed_offset = st->next_free;
    st->placed_size = entry->paddings;
    st->next_free += entry->paddings;
    st->parts[NAND_PART_SYSTEM].length += entry->paddings;
}

// Takes `size` bytes below the high cursor: a limit of 0x8000000 and a size of 0x100000 give
// offset 0x7f00000. Where there is no room, limit becomes 0, and nand_cursor_fits then refuses as
// soon as next_free is above 0. Of the entry only the offset is set.
void nand_place_downward(NandInstall* st, fw_desc_entry* entry, uint64_t size)
{
    // A region larger than what lies below the limit, or one its 32-bit
    // entry cannot record, leaves no room at all.
    st->limit = size > st->limit || size > UINT32_MAX ? 0 : st->limit - size;
    st->placed_offset = st->limit;
    st->placed_size = size;
    entry->offset = static_cast<uint32_t>(st->limit);
}

// Records that the stored package blocks the layout, apart from a plain lack of space. It returns
// false in every case, so that nand_cursor_fits can return the call itself.
bool nand_in_the_way(NandInstall* st, const char* error, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(st->in_the_way_text, sizeof st->in_the_way_text, fmt, ap);
    va_end(ap);
    // The finished text goes out through fputs, so that a percent sign in it is not read as a
    // format again.
    fputs(st->in_the_way_text, stdout);
    st->in_the_way = true;
    set_error_text("%s", error);
    return false;
}

// Judges the latest placement, so it has to follow each place call before the next one overwrites
// placed_offset and placed_size. On false the error text is set.
bool nand_cursor_fits(NandInstall* st, const char* exceeds, const char* no_space)
{
    // A region over the package stored in NAND would erase the install's
    // own source.
    uint64_t start = 0, length = 0;
    nand_stored_package(&start, &length);
    // Both ranges exclude their end, so touching is allowed: a region of 0x600000 to 0x640000 does
    // not clash with a package that starts at 0x640000. The test counts only when the package
    // really lies in NAND.
    if (g_package_in_nand && st->placed_offset < start + length && start < st->placed_offset + st->placed_size)
        return nand_in_the_way(st, "Stored package in the install's way!",
                               "ERROR: the stored package (0x%llx, 0x%llx bytes) lies in the region at 0x%llx!\n",
                               static_cast<unsigned long long>(start), static_cast<unsigned long long>(length),
                               static_cast<unsigned long long>(st->placed_offset));
    // Equal cursors still fit; the flash is then exactly full.
    if (st->next_free <= st->limit)
        return true;
    fputs(exceeds, stdout);
    printf("flash_limited_offset_low 0x%llx flash_limited_offset_high 0x%llx\n",
           static_cast<unsigned long long>(st->next_free), static_cast<unsigned long long>(st->limit));
    set_error_text("%s", no_space);
    return false;
}

// Sets the fields that do not depend on the placement. Offset, length and paddings are left to the
// caller and the place functions.
void nand_fill_entry(fw_desc_entry* entry, uint8_t type, uint8_t flags, const TiXmlElement* image,
                     uint32_t target_addr)
{
    entry->type = type;
    entry->flags = flags;
    uint32_t version = 0;
    // A missing or unreadable version is no error and is stored as 0.
    entry->version = image_number(image, "version", &version) == 0 ? version : 0;
    entry->target_addr = target_addr;
    entry->checksum = 0;
}

void nand_print_entry(const fw_desc_entry* entry)
{
    printf("Image version: 0x%x\n", entry->version);
    printf("Image target addr: 0x%x\n", entry->target_addr);
    printf("Image offset: 0x%x\n", entry->offset);
    printf("Image length: 0x%x\n", entry->length);
    printf("Image paddings: 0x%x\n", entry->paddings);
    printf("Image checksum: 0x%x\n", entry->checksum);
}

void nand_sign_entry(NandInstall* st, fw_desc_entry* entry, const TiXmlElement* image, uint32_t length,
                     uint8_t kind)
{
    // The cast below holds only for a table whose entries have the signature layout, so this test
    // has to come before it.
    if (st->version != FW_TABLE_VERSION_SIG)
        return;
    const char* text = image_text(image, "zarnsha1_rsa_hashValue");
    // An image without a hash keeps its entry as it is and does not fail the install.
    if (text == nullptr)
        return;
    auto* sig = reinterpret_cast<fw_desc_entry_sig*>(entry);
    // The field is fixed-size and need not end in a NUL.
    memset(sig->signature, 0, sizeof sig->signature);
    // A shorter text leaves zeros behind it, and a longer one is cut at the field's size.
    memcpy(sig->signature, text, strnlen(text, sizeof sig->signature));
    sig->signed_length = length;  // little-endian, as the board stores it
    sig->is_rootfs = kind;
}

// ---- commands ---------------------------------------------------------------------------------------

int nand_erase_region(const NandInstall* st, uint64_t offset, uint64_t size)
{
    char command[512];
    // The offset goes in bytes but the size in erase blocks: 0x40000 bytes with blocks of 0x20000
    // give 2. The division drops a remainder, so callers pass sizes rounded to whole blocks.
    if (format_command(command, sizeof command, "/flash_erase %s %lu %lu", shell_quote(g_mtd_char_path).c_str(),
                       static_cast<unsigned long>(offset), static_cast<unsigned long>(size / st->erase_size)) != 0)
        return report_command_too_long("flash_erase");
    return run_install_command(command);
}

namespace {

// "<member to stdout> | /nandwrite OPTIONS -s OFFSET -l LENGTH DEVICE -"
int build_write_command(const NandInstall* st, const char* options, const char* file, uint32_t offset,
                        uint32_t length, char* out, size_t out_size)
{
    char source[512];
    if (build_member_output_command(source, sizeof source, st->package, st->url, file) != 0)
        return INSTALL_FAIL;
    // The length is that of the image, not of its padded region; the "-" at the end makes standard
    // input the source.
    if (format_command(out, out_size, "%s | /nandwrite %s -s %u -l %u %s -", source, options, offset, length,
                       shell_quote(g_mtd_char_path).c_str()) != 0)
        return report_command_too_long("nandwrite");
    return INSTALL_OK;
}

// Sums the bytes written, read through the block device. On a failure the returned sum is
// meaningless, and the caller has to look at *ok first.
uint32_t device_sum(uint32_t offset, uint32_t length, bool* ok)
{
    BoardFd fd(board_open(g_mtd_block_path, O_RDONLY));
    if (!fd.is_open()) {
        printf("ERROR: open %s error.(%s)\n", g_mtd_block_path, strerror(errno));
        *ok = false;
        return 0;
    }
    std::vector<uint8_t> buf(1u << 16);
    uint32_t sum = 0;
    uint32_t done = 0;
    *ok = true;
    while (done < length && *ok) {
        // Reads 64 KiB at a time, and the last piece is what remains: 150000 bytes go as 65536,
        // 65536 and 18928. A short read counts as a failure.
        size_t n = length - done < buf.size() ? length - done : buf.size();
        *ok = read_at_offset(fd.get(), uint64_t(offset) + done, buf.data(), n) == ssize_t(n);
        if (*ok)
            sum += byte_sum(buf.data(), n);
        done += uint32_t(n);
    }
    return sum;
}

}  // namespace

int nand_read_back_check(const NandInstall* st, const char* file, uint32_t offset, uint32_t length)
{
    // The listing of the package summed every listed member's data: the
    // member the image was taken from is the one that gave its length.
    int i = find_by_substring(st->member_count, st->members, file);
    // The name is looked up anew here, so the length is compared to make sure the sum belongs to
    // the image that was written.
    if (i < 0 || !st->member_facts[i].image || st->members[i].value != length) {
        printf("ERROR: can not read %s back from the package!\n", file);
        return -1;
    }
    bool ok = false;
    uint32_t written = device_sum(offset, length, &ok);
    if (!ok || written != st->member_facts[i].sum) {
        printf("ERROR: read-back of %s differs (flash 0x%x, package 0x%x)!\n", file, written, st->member_facts[i].sum);
        return -1;
    }
    return 0;
}

namespace {

// One raw-form attempt. 0, or -1 with the error text of the failing
// operation; `stream_failed` tells a failed stream open apart.
int raw_attempt(NandInstall* st, const char* type_name, const char* file, uint32_t offset, uint32_t length,
                uint64_t region, bool* stream_failed)
{
    *stream_failed = false;
    // NAND can be programmed only after an erase, so each attempt starts by erasing the whole
    // region, not just the image's length.
    if (nand_erase_region(st, offset, region) != 0) {
        set_error_text("Erase %s image region error!", type_name);
        return -1;
    }
    char command[1024];
    if (build_write_command(st, "-c -x", file, offset, length, command, sizeof command) != 0 ||
        run_install_command(command) != 0) {
        set_error_text("Write %s image error!", type_name);
        return -1;
    }
    char stream_cmd[512] = "";  // the error text names it also when it could not be built
    BoardFile stream;
    // By now the image has been written. A failure to open the stream is flagged separately,
    // because it says nothing about the data in flash.
    if (build_stream_command(stream_cmd, sizeof stream_cmd, st->package, st->url) == 0)
        stream = package_stream(stream_cmd);
    if (!stream.is_open()) {
        set_error_text("Command, %s, failed!", stream_cmd);
        *stream_failed = true;
        return -1;
    }
    // The check compares the flash with the sum the listing took of the
    // member: the stream it is handed is not read, and is closed before the
    // flash is, so that its source stops at its first block.
    stream.close();
    int r = nand_read_back_check(st, file, offset, length);
    if (r != 0)
        set_error_text("Write %s image error!", type_name);
    return r;
}

}  // namespace

// Repeats the whole of erase, write and read-back until one attempt passes. When the last attempt
// fails only at opening the stream, the result is success although an error text has been set;
// update_xml clears that text once the install has succeeded.
int nand_write_raw(NandInstall* st, const char* type_name, const char* file, uint32_t offset, uint32_t length,
                   uint64_t region)
{
    for (int attempt = 1; attempt <= NAND_WRITE_ATTEMPTS; ++attempt) {
        printf("Write %s image, attempt %d\n", type_name, attempt);
        bool stream_failed = false;
        if (raw_attempt(st, type_name, file, offset, length, region, &stream_failed) == 0)
            return INSTALL_OK;
        // The write itself went through; only its check could not start.
        if (attempt == NAND_WRITE_ATTEMPTS && stream_failed)
            return INSTALL_OK;
    }
    return INSTALL_FAIL;
}

// Erases the region once and then runs one prepared command up to NAND_WRITE_ATTEMPTS times.
// Success rests on the command's status: there is no read-back as in nand_write_raw.
int nand_write_yaffs2(NandInstall* st, const char* type_name, const char* file, uint32_t offset,
                      uint32_t length, uint64_t region)
{
    if (nand_erase_region(st, offset, region) != 0)
        return install_error().text("Erase %s image region error!", type_name);
    char command[1024];
    if (build_write_command(st, "-c -y -n -o", file, offset, length, command, sizeof command) != 0)
        return install_error().text("Write %s image error!", type_name);
    for (int attempt = 1; attempt <= NAND_WRITE_ATTEMPTS; ++attempt) {
        printf("Write %s image, attempt %d\n", type_name, attempt);
        if (run_install_command(command) == 0)
            return INSTALL_OK;
        set_error_text("Write %s image error!", type_name);
    }
    return INSTALL_FAIL;
}

// ---- nested archives ----------------------------------------------------------------------------

int nand_member_to_temp(const NandInstall* st, const char* file, const char* filter, char* out, size_t out_size)
{
    // mkstemp fills in the six X of the resolved path, while the shell command and the caller need
    // the board's own path, so the chosen letters are copied back below.
    char board_path[] = "/tmp/nand_member.XXXXXX";
    char host[4096];
    if (board_resolve(board_path, host, sizeof host) != 0)
        return INSTALL_FAIL;
    // The template's tail is the same under the board root: make the name
    // there and report the board's path.
    size_t host_len = strlen(host);
    BoardFd fd(mkstemp(host));
    if (!fd.is_open() || fd.close() != 0) {
        printf("ERROR: can not create a temporary file.(%s)\n", strerror(errno));
        return INSTALL_FAIL;
    }
    // The array has 24 bytes with its NUL, so 24 - 7 = 17 is where the six X begin; the same six
    // letters end the host path.
    memcpy(board_path + sizeof board_path - 7, host + host_len - 6, 6);
    if (format_command(out, out_size, "%s", board_path) != 0)
        return INSTALL_FAIL;
    char source[512];
    char command[1024];
    // The filter is appended directly to the source command, so it has to bring its own pipe sign,
    // or be empty as for the boot code. The redirection fills the file made above, which on
    // success belongs to the caller, who has to remove it.
    if (build_member_output_command(source, sizeof source, st->package, st->url, file) != 0 ||
        format_command(command, sizeof command, "%s%s > %s", source, filter, board_path) != 0) {
        unlink(host);
        return INSTALL_FAIL;
    }
    if (run_install_command(command) != 0) {
        unlink(host);
        return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

// ---- step 1: boot code ------------------------------------------------------------------------

namespace {

// Extracts the nested boot-code archive into a fresh work folder (its path
// in *dir) and judges what the extraction made. 0, or -22 with the error
// text set.
int extract_bootcode(NandInstall* st, const char* file, std::string* dir)
{
    // Once this succeeds *dir names the folder, and it stays set on later failures so that
    // nand_step_bootcode can remove it.
    if (make_work_folder(BOOTCODE_WORK_DIR, dir) != 0)
        return INSTALL_FAIL;
    // A link or folder extracts as nothing: the member must be a file.
    char source[512];
    char temp[64];
    // The member is judged before it is copied out, so a link or folder does not reach the
    // unpacking.
    if (build_stream_command(source, sizeof source, st->package, st->url) != 0 ||
        check_member_image(source, file) != 0 || nand_member_to_temp(st, file, "", temp, sizeof temp) != 0) {
        return install_error().text("Untar %s image error!", "bootloader");
    }
    int r = INSTALL_OK;
    if (extract_nested_archive(temp, dir->c_str(), false) != 0)
        r = install_error().text("Untar %s image error!", "bootloader");
    // The copy goes whether or not the unpacking worked; the files in the work folder are what the
    // writer needs.
    remove_file(temp);
    return r;
}

}  // namespace

int nand_step_bootcode(NandInstall* st)
{
    // The boot and factory areas are fixed: check_stored_package judges them.
    if (st->dry_run)
        return INSTALL_OK;
    // No bootloader entry, or one without a file name, skips the step and lets the install go on.
    TiXmlElement* image = find_image_by_type(st->cfg.target, "bootloader");
    if (image == nullptr)
        return INSTALL_OK;
    const char* file = image_text(image, "fileName");
    if (file == nullptr) {
        printf("Can not find file name for bootcode image type! Skip!\n");
        return INSTALL_OK;
    }
    printf("Image type: %s\n", "bootloader");
    printf("Image name: %s\n", file);
    std::string dir;
    int r = extract_bootcode(st, file, &dir);
    // The archive has been unpacked and judged by now, so a broken one fails the step even where
    // nothing is to be written. The write itself needs a board that does not boot from SPI flash
    // and a package option of 1.
    if (r == INSTALL_OK && !check_boot_flash_spi() && get_install_bootloader_option(st->cfg.package_file) == 1) {
        if (boot_main(dir.c_str()) != 0)
            r = install_error().text("write %s failed!", "bootloader");
        else
            board_sync_storage();
    }
    // The work folder goes on every path once it was made.
    return dir.empty() ? r : remove_work_folder(dir, r);
}

// ---- step 2: factory data -------------------------------------------------------------------

int nand_step_factory(NandInstall* st)
{
    TiXmlElement* image = find_image_by_type(st->cfg.target, "factory");
    // The factory area is rewritten only when the package asks for it with an option of 1;
    // otherwise its present content stays.
    if (st->dry_run || image == nullptr || get_install_factory_option(st->cfg.package_file) != 1)
        return INSTALL_OK;
    const char* file = image_text(image, "fileName");
    if (file == nullptr) {
        printf("Can not find file name for factory image type! Skip!\n");
        return INSTALL_OK;
    }
    printf("Image type: %s\n", "factory");
    printf("file name: %s\n", file);
    // The factory area starts right where the boot area ends, so nand_boot_size serves as its
    // offset in both the erase and the write. The erase has to come first.
    if (nand_erase_region(st, st->nand_boot_size, st->factory_size) != 0)
        return install_error().text("Erase %s image region error!", "factory");
    if (install_factory(int(st->nand_boot_size), st->package, file, g_mtd_block_path, int(st->erase_size)) != 0)
        return install_error().text("Write %s image error!", "factory");
    return INSTALL_OK;
}

// ---- steps 3 to 6: kernels and firmware files ------------------------------------------------

namespace {

// Describes one image for write_system_image, so that kernels and firmware files share its code.
struct SystemImage {
    const char* xml_type;   // configuration.xml image type
    const char* label;      // word of the messages
    // The first letter also decides the wording of the messages: 'f' selects the file form.
    const char* noun;       // "image" or "file"
    uint8_t fw_type;
};

// The position in this table is added to NAND_FW_KERNEL to give the table slot, so the rows cannot
// be reordered freely.
const SystemImage kKernels[] = {
    {"linuxKernel", "kernel", "image", FW_TYPE_KERNEL},
    {"audioKernel", "audio", "image", FW_TYPE_AUDIO_KERNEL},
    {"videoKernel", "video", "image", FW_TYPE_VIDEO_KERNEL},
};

// The row order has to match `regions` and the slot formula in nand_step_firmware_files.
const SystemImage kFirmwareFiles[] = {
    {"audioFile", "audio", "file", FW_TYPE_AUDIO_FILE},
    {"videoFile", "video", "file", FW_TYPE_VIDEO_FILE},
};

// Places and writes one system-area image. `copy_region` is the fixed region
// of a firmware file's later copies (0: the image length rounded up).
int write_system_image(NandInstall* st, const SystemImage& img, int slot, uint32_t copy_region)
{
    TiXmlElement* image = find_image_by_type(st->cfg.target, img.xml_type);
    const char* file = image_text(image, "fileName");
    // A skipped image takes no flash space and does not count in fw_count.
    if (file == nullptr) {
        printf("Can not find file name for %s %s type! Skip!\n", img.label, img.noun);
        return INSTALL_OK;
    }
    printf("Image type: %s\n", img.xml_type);
    printf("Image name: %s\n", file);
    uint32_t target = 0;
    if (image_number(image, "targetAddress", &target) != 0)
        return install_error("Can not find %s %stargetAddress!\n", img.label, img.noun[0] == 'f' ? "file " : "")
            .text("%s %stargetAddress not found!", img.label, img.noun[0] == 'f' ? "file " : "");
    uint32_t length = 0;
    const char* what = img.noun[0] == 'f' ? "file" : "image";
    if (nand_member_length(st, file, &length) != 0)
        return install_error("Can not get %s %s size!\n", img.label, what)
            .text("Get %s %s size failed!", img.label, what);
    char exceeds[96], no_space[64];
    snprintf(exceeds, sizeof exceeds, "%s %s length exceeds available size!\n", img.label, what);
    snprintf(no_space, sizeof no_space, "No space for %s %s!", img.label, what);
    // The slot is fixed by the caller, so a skipped image does not shift the entries after it.
    fw_desc_entry* entry = nand_fw_slot(st, slot);
    nand_fill_entry(entry, img.fw_type, FW_FLAG_NAND_BIT7, image, target);
    entry->length = length;
    // Rounds up to whole erase blocks: a length of 300000 with blocks of 131072 gives 393216,
    // three blocks. nand_place_upward reads this value, so it has to be set before the placement.
    entry->paddings = uint32_t(nand_round_up(copy_region != 0 ? copy_region : length, st->erase_size));
    // A copy that outgrows its fixed region would overrun the next one.
    if (length > entry->paddings)
        return install_error("%s", exceeds).text("%s", no_space);
    nand_sign_entry(st, entry, image, length, 0);
    nand_place_upward(st, entry);
    st->parts[NAND_PART_SYSTEM].fw_count += 1;
    // The check stands between placement and write, so a region that does not fit, or that covers
    // the stored package, is refused before its erase. A dry run gets this far too and so meets
    // the same refusals.
    if (!nand_cursor_fits(st, exceeds, no_space))
        return INSTALL_FAIL;
    if (st->dry_run)
        return INSTALL_OK;
    // Erases the padded region but writes and reads back only `length` bytes.
    if (nand_write_raw(st, img.xml_type, file, entry->offset, length, entry->paddings) != 0)
        return INSTALL_FAIL;
    printf("partition length: 0x%x\n", st->parts[NAND_PART_SYSTEM].length);
    nand_print_entry(entry);
    return INSTALL_OK;
}

}  // namespace

int nand_step_kernels(NandInstall* st)
{
    for (int i = 0; i < 3; ++i) {
        // A region of 0 makes each kernel take its own length, rounded up to erase blocks.
        if (write_system_image(st, kKernels[i], NAND_FW_KERNEL + i, 0) != 0)
            return INSTALL_FAIL;
    }
    return INSTALL_OK;
}

int nand_step_firmware_files(NandInstall* st)
{
    const uint32_t regions[2] = {AUDIO_FILE_COPY_REGION, VIDEO_FILE_COPY_REGION};
    for (int pass = 0; pass < FIRMWARE_FILE_COPIES; ++pass) {
        for (int k = 0; k < 2; ++k) {
            // Audio and video alternate within a pass: pass 0 fills the first two slots, and the
            // video file of pass 1 gets NAND_FW_AUDIO_FILE + 1 + 2 = + 3.
            int slot = NAND_FW_AUDIO_FILE + k + 2 * pass;
            // The first copies are packed by their own length, while later ones get the fixed
            // region of their kind. Each pass takes the same member from the package again.
            if (write_system_image(st, kFirmwareFiles[k], slot, pass == 0 ? 0 : regions[k]) != 0)
                return INSTALL_FAIL;
        }
    }
    return INSTALL_OK;
}
