/*
 * Places and writes the file system partitions of a NAND install: settings, user, Resource and
 * root, in that order from the top of the flash downward. The steps share the NandInstall state,
 * where placing or keeping a partition lowers `limit` towards `next_free`, so a later step sees
 * only the room the earlier ones left. A step that writes settles size, mount point and place
 * first, then checks the fit, and touches the flash only after that. With `dry_run` set it stops
 * after the check, so the same code serves for planning and for writing. A partition's table
 * record is completed only once its flash work has succeeded.
 */
#include "installer/nand_partitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "installer/extracted_tree.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/nand_images.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/shell_quote.h"

// The division comes first, so an incomplete chunk at the end counts for nothing: three and a half
// chunks yield three times YAFFS2_DATA_BYTES.
uint64_t yaffs2_data_size(uint64_t length)
{
    return length / YAFFS2_CHUNK_BYTES * YAFFS2_DATA_BYTES;
}

// The result never falls below NAND_MIN_PARTITION_BLOCKS erase blocks: with blocks of 0x20000
// bytes the floor is 0x180000. `*present` and `*value` are handed out separately because the floor
// hides the difference between an absent sizeBytesMin and one that is 0, which region_by_size_min
// treats differently.
uint64_t nand_min_region(const TiXmlElement* image, uint32_t erase_size, bool* present, uint64_t* value)
{
    // Widened before the multiplication so that the product is formed in 64 bits.
    uint64_t minimum = uint64_t(NAND_MIN_PARTITION_BLOCKS) * erase_size;
    *value = 0;
    *present = image_number64(image, "sizeBytesMin", value) == 0;
    return *present ? std::max<uint64_t>(*value, minimum) : minimum;
}

namespace {

// The texts a partition step formats with its image kind.
struct PartTexts {
    const char* kind;  // "yaffs2" or "squash"
    char exceeds[80];
    char no_space[48];
};

void make_texts(PartTexts* t, const char* kind)
{
    t->kind = kind;
    snprintf(t->exceeds, sizeof t->exceeds, "%s image length exceeds available size!\n", kind);
    snprintf(t->no_space, sizeof t->no_space, "No space for %s image!", kind);
}

// Region size before rounding: sizeBytesMin, or (with 0, where
// `zero_takes_rest`) the room left but what the later partitions need.
// 0, or -22 when no room is left.
int region_by_size_min(NandInstall* st, const TiXmlElement* image, const PartTexts& t, bool zero_takes_rest,
                       uint64_t needed, uint64_t* size)
{
    bool present = false;
    uint64_t value = 0;
    *size = nand_min_region(image, st->erase_size, &present, &value);
    // An absent sizeBytesMin is reported but is no failure; the floor from nand_min_region stands
    // as the size.
    if (!present) {
        printf("Can not find %s sizeBytesMin!\n", t.kind);
        return INSTALL_OK;
    }
    if (value != 0 || !zero_takes_rest)
        return INSTALL_OK;
    // Both cursors are unsigned, so a limit at or below next_free must become 0 here rather than
    // wrap to a huge amount of room.
    uint64_t free_space = st->limit > st->next_free ? st->limit - st->next_free : 0;
    // Equality is refused too, since it would leave a region of zero bytes. With 0x5000000 free
    // and 0x3000000 needed, the partition gets 0x2000000.
    if (free_space <= needed) {
        fputs(t.exceeds, stdout);
        return install_error("flash_free_space 0x%llx flash_minor_space 0x%llx\n",
                             static_cast<unsigned long long>(free_space), static_cast<unsigned long long>(needed))
            .text("%s", t.no_space);
    }
    *size = free_space - needed;
    return INSTALL_OK;
}

// Space the root and Resource partitions will take below the current one.
uint64_t space_below(NandInstall* st, bool with_user)
{
    TiXmlElement* target = st->cfg.target;
    // The root is asked for under both kinds because its kind is not recorded in the state, while
    // that of Resource is.
    uint64_t sum = get_image_size_by_mount_point(target, "yaffs2", MOUNT_ROOT, st->nand_prefix, st->url,
                                                 st->package, st->erase_size);
    sum += get_image_size_by_mount_point(target, "squash", MOUNT_ROOT, st->nand_prefix, st->url, st->package,
                                         st->erase_size);
    if (st->resource != FsKind::None)
        sum += get_image_size_by_mount_point(target, st->resource == FsKind::Yaffs2 ? "yaffs2" : "squash",
                                             MOUNT_RESOURCE, st->nand_prefix, st->url, st->package,
                                             st->erase_size);
    if (with_user && st->user_present)
        sum += get_user_partition_size(target, st->erase_size);
    return sum;
}

int take_mount_point(const TiXmlElement* image, const PartTexts& t, part_desc_entry* part)
{
    // One byte longer than the table field, so a mount point that fills the field completely can
    // still be held with its terminator. In the field itself such a name then has no terminator,
    // so readers must bound it by the field size.
    char mount[sizeof part->mount_point + 1] = {};
    if (image_text_copy(image, "mountPoint", mount, sizeof mount) != 0 || mount[0] == '\0')
        return install_error("Can not find %s mount point!\n", t.kind).text("%s mount point not found!", t.kind);
    // Clears what an earlier table or the planning run left, so that a shorter name is not
    // followed by old characters.
    memset(part->mount_point, 0, sizeof part->mount_point);
    memcpy(part->mount_point, mount, strnlen(mount, sizeof part->mount_point));
    printf("mount point=%s\n", mount);
    return INSTALL_OK;
}

// Completes the partition record around the mount point that take_mount_point has already stored.
// The steps call it after their flash work, so a planning run or a failed write leaves these
// fields as they were.
void fill_partition(part_desc_entry* part, uint64_t size, uint8_t fs_type)
{
    part->type = PART_TYPE_FS;
    part->length = uint32_t(size);
    part->fw_count = 1;
    part->fs_type = fs_type;
    printf("partition length: 0x%x\n", part->length);
}

// A partition of the old table kept in place: shown, and nothing is placed
// over it. It lies above the system area's images and below what was placed
// downward before it, or the install stops before it writes over it (a
// damaged table can put an entry anywhere).
int keep_partition(NandInstall* st, int fw_slot, const char* what)
{
    const fw_desc_entry* entry = nand_fw_slot(st, fw_slot);
    printf("Image type: %s\n", "yaffs2");
    printf("mount point=%s\n", what);
    nand_print_entry(entry);
    // Summed in 64 bits, so an entry near the top of the 32-bit range cannot wrap and appear to
    // end low in the flash.
    const uint64_t end = uint64_t(entry->offset) + entry->paddings;
    if (entry->offset < st->next_free || end > st->limit) {
        nand_in_the_way(st, "No space for yaffs2 image!",
                        "ERROR: kept %s 0x%x to 0x%llx lies outside the room 0x%llx to 0x%llx!\n", what,
                        entry->offset, static_cast<unsigned long long>(end),
                        static_cast<unsigned long long>(st->next_free), static_cast<unsigned long long>(st->limit));
        return INSTALL_FAIL;
    }
    // Later partitions go below the kept one. With next_free 0x1000000 and limit 0x8000000, an
    // entry at 0x7000000 with 0x800000 of paddings ends at 0x7800000 and is accepted; the limit
    // drops to 0x7000000, and the 0x800000 bytes above the entry stay unused.
    st->limit = entry->offset;
    return INSTALL_OK;
}

// Option 1 writes in every case, 0 writes unless the run is an upgrade, and other values leave the
// partition alone.
bool option_says_write(int option, uint32_t flags)
{
    return option == 1 || (option == 0 && (flags & INSTALL_OPT_UPGRADE) == 0);
}

// `format` must hold exactly one %s, which receives `kind`; `error` is shown as plain text and is
// not treated as a format.
int required_file(const TiXmlElement* image, const char* format, const char* kind, const char* error,
                  const char** file)
{
    *file = image_text(image, "fileName");
    if (*file != nullptr)
        return INSTALL_OK;
    return install_error(format, kind).text("%s", error);
}

int member_length(const NandInstall* st, const char* file, uint32_t* length)
{
    if (nand_member_length(st, file, length) == 0)
        return INSTALL_OK;
    return install_error("Can not get %s image size!\n", file).text("Get %s image size failed!", file);
}

// ---- settings image built on the board from a bzip2 archive ---------------------------------

// The settings folder is built at its fixed place, which the image commands
// name: emptied and made again (mode 0700). The wait status.
int clean_etc_build_dir()
{
    char command[512];
    std::string q = shell_quote(ETC_BUILD_DIR);
    if (format_command(command, sizeof command, "rm -rf %s", q.c_str()) != 0)
        return report_command_too_long("rm");
    int r = run_install_command(command);
    if (r != 0)
        return r;
    if (format_command(command, sizeof command, "mkdir -p %s", q.c_str()) != 0)
        return report_command_too_long("mkdir");
    r = run_install_command(command);
    if (r != 0)
        return r;
    // Set in a command of its own because the mode mkdir gives depends on the umask.
    if (format_command(command, sizeof command, "chmod 700 %s", q.c_str()) != 0)
        return report_command_too_long("chmod");
    return run_install_command(command);
}

// Unpacks in two stages: the member is decompressed into a temporary file, then that file is
// extracted into the emptied build folder. keep_live_settings must run afterwards, since the
// cleaning here would delete what it copies.
int untar_etc_archive(NandInstall* st, const char* file)
{
    char command[512];
    if (clean_etc_build_dir() != 0) {
        format_command(command, sizeof command, "mkdir -p %s", ETC_BUILD_DIR);
        return install_error().text("%s error!", command);
    }
    char temp[64];
    if (nand_member_to_temp(st, file, " | bzip2 -dc", temp, sizeof temp) != 0)
        return install_error().text("Untar %s image error!", "yaffs2");
    int r = INSTALL_OK;
    if (extract_nested_archive(temp, ETC_BUILD_DIR, false) != 0)
        r = install_error().text("Untar %s image error!", "yaffs2");
    // Reached whether or not the extraction succeeded, so the temporary file does not outlive the
    // call.
    remove_file(temp);
    return r;
}

// Copies the running settings over the unpacked ones: a live file replaces the packaged file of
// the same name, and packaged files without a live counterpart stay. When nothing is mounted there
// is nothing to carry over, and that counts as success.
int keep_live_settings()
{
    if (check_mtab_mount(MOUNT_ETC) != 1)
        return INSTALL_OK;
    // The && ties the unmount to a successful copy, so a failed copy leaves the settings mounted.
    // The unmount has to come before the flash region is erased.
    const char* command = "cp -a /usr/local/etc/corlumen/* /tmp/etc/corlumen && umount /usr/local/etc";
    if (run_install_command(command) != 0)
        return install_error().text("%s error!", command);
    return INSTALL_OK;
}

// Fetches the image builder from the package, so it must precede measure_etc_image, which runs it.
int extract_mkyaffs2image(NandInstall* st)
{
    const char* members[] = {MKYAFFS2_TOOL};
    char command[512];
    if (build_stream_extract_command(command, sizeof command, st->package, st->url, members, 1) != 0 ||
        run_install_command(command) != 0) {
        return install_error("Can not extract configuration file, mkyaffs2image!\n")
            .text("Extract config file failed!");
    }
    // The tool is named relative here but run as /mkyaffs2image by mkyaffs2_command, so the two
    // agree only when commands run with / as the working directory. The result is not checked; a
    // tool that cannot run makes the build fail next.
    run_install_command("chmod 755 mkyaffs2image");
    return INSTALL_OK;
}

// "/mkyaffs2image /tmp/etc/ /tmp/etc.img all-root DEVICE"
int mkyaffs2_command(char* out, size_t out_size)
{
    if (format_command(out, out_size, "/mkyaffs2image %s/ %s all-root %s", ETC_BUILD_DIR, ETC_BUILD_IMAGE,
                       shell_quote(g_mtd_char_path).c_str()) != 0)
        return report_command_too_long("mkyaffs2image");
    return INSTALL_OK;
}

// Builds the settings image once to learn its length: nandwrite is given
// the length of the image it writes, which must fit its region.
int measure_etc_image(const PartTexts& t, uint64_t region, uint32_t* length)
{
    char command[512];
    if (mkyaffs2_command(command, sizeof command) != 0 || run_install_command(command) != 0)
        return install_error().text("Write %s image error!", "yaffs2");
    struct stat s;
    if (board_stat(ETC_BUILD_IMAGE, &s) != 0 || s.st_size <= 0)
        return install_error("ERROR: can not stat %s!\n", ETC_BUILD_IMAGE).text("Write %s image error!", "yaffs2");
    // Compared in 64 bits before the length is narrowed. The caller passes the entry's 32-bit
    // paddings as `region`, so a length that gets past this test fits in 32 bits.
    if (uint64_t(s.st_size) > region) {
        fputs(t.exceeds, stdout);
        return install_error("built image 0x%llx, partition 0x%llx\n", static_cast<unsigned long long>(s.st_size),
                             static_cast<unsigned long long>(region))
            .text("%s", t.no_space);
    }
    *length = uint32_t(s.st_size);
    return INSTALL_OK;
}

// Builds the settings partition on the board from the bzip2 archive of the
// settings folder (the live settings taking the packaged ones' place) and
// writes it; the entry's length becomes that of the built image.
int build_and_write_etc(NandInstall* st, const PartTexts& t, const char* file, fw_desc_entry* entry)
{
    // Both must finish before the erase: the live settings are read from their mounted partition,
    // which has to be copied and unmounted first.
    if (untar_etc_archive(st, file) != 0 || keep_live_settings() != 0)
        return INSTALL_FAIL;
    if (nand_erase_region(st, entry->offset, entry->paddings) != 0)
        return install_error().text("Erase %s image region error!", "yaffs2");
    uint32_t length = 0;
    if (extract_mkyaffs2image(st) != 0 || measure_etc_image(t, entry->paddings, &length) != 0)
        return INSTALL_FAIL;
    // Replaces the length of the packaged archive, which the settings step had stored, with that
    // of the built image.
    entry->length = length;
    char build[512];
    char command[1024];
    if (mkyaffs2_command(build, sizeof build) != 0)
        return INSTALL_FAIL;
    // The image is built again in the same command, so nandwrite starts only after a successful
    // build, and a repeated attempt does not reuse the previous image file.
    if (format_command(command, sizeof command, "%s && /nandwrite -c -y -n -o -s %u -l %u %s %s", build,
                       entry->offset, length, shell_quote(g_mtd_char_path).c_str(), ETC_BUILD_IMAGE) != 0)
        return report_command_too_long("nandwrite");
    for (int attempt = 1; attempt <= NAND_WRITE_ATTEMPTS; ++attempt) {
        printf("Write %s image, attempt %d\n", "yaffs2", attempt);
        if (run_install_command(command) == 0)
            return INSTALL_OK;
        set_error_text("Write %s image error!", "yaffs2");
    }
    return INSTALL_FAIL;
}

// A settings partition written while the old user partition is kept (an
// install that is no upgrade keeps it when the package leaves it as it is)
// must lie above it: the user's data is not written over.
bool clear_of_kept_user(NandInstall* st, const fw_desc_entry& settings, const PartTexts& t)
{
    const fw_desc_entry* user = nand_fw_slot(st, NAND_FW_USER);
    if (!st->kept_user || uint64_t(user->offset) + user->paddings <= settings.offset)
        return true;
    return nand_in_the_way(st, t.no_space, "%skept user partition 0x%x to 0x%llx\n", t.exceeds, user->offset,
                           static_cast<unsigned long long>(uint64_t(user->offset) + user->paddings));
}

}  // namespace

// Needs both a user partition in the package and an option that calls for writing it.
// nand_step_user_partition relies on this answer to choose between making the partition anew and
// keeping the old one.
bool nand_user_partition_written(const NandInstall* st)
{
    return st->user_present && option_says_write(get_update_userdata_option(st->cfg.package_file), st->flags);
}

// ---- step 7: settings partition ---------------------------------------------------------------

int nand_step_etc_partition(NandInstall* st)
{
    TiXmlElement* image = find_image_by_mount_point(st->cfg.target, "yaffs2", MOUNT_ETC);
    if (image == nullptr || !option_says_write(get_update_etc_option(st->cfg.package_file), st->flags)) {
        return st->kept_etc ? keep_partition(st, NAND_FW_ETC, "etc partition") : INSTALL_OK;
    }
    PartTexts t;
    make_texts(&t, "yaffs2");
    printf("Image type: %s\n", "yaffs2");
    const char* file = nullptr;
    uint32_t length = 0;
    if (required_file(image, "Can not find file name of etc %s image type for user etc directory!\n", "yaffs2",
                      "User etc image not found!", &file) != 0 ||
        member_length(st, file, &length) != 0)
        return INSTALL_FAIL;
    printf("Image name: %s\n", file);
    // Region, free space, mount point and place are settled before anything
    // of the partition is touched (the live settings stay mounted until then).
    uint64_t size = 0;
    uint64_t needed = 0;
    bool present = false;
    uint64_t value = 0;
    // Asked here only to learn whether sizeBytesMin is 0. Just in that case does the partition
    // take the rest of the flash, and only then are the sizes of the later partitions looked up.
    nand_min_region(image, st->erase_size, &present, &value);
    if (present && value == 0)
        needed = space_below(st, true);
    if (region_by_size_min(st, image, t, true, needed, &size) != 0)
        return INSTALL_FAIL;
    // The region must also hold the packaged file. With 0x20000 blocks, no sizeBytesMin and a file
    // of 0x190000 bytes, the larger of 0x180000 and 0x190000 is taken and rounded up to 0x1a0000.
    // For a bz2 archive the built image is checked against this region later, in
    // measure_etc_image.
    size = nand_round_up(std::max<uint64_t>(size, length), st->erase_size);
    printf("partition_size=0x%x\n", uint32_t(size));
    part_desc_entry* part = &st->parts[NAND_PART_ETC];
    if (take_mount_point(image, t, part) != 0)
        return INSTALL_FAIL;
    fw_desc_entry* entry = nand_fw_slot(st, NAND_FW_ETC);
    nand_place_downward(st, entry, size);
    nand_fill_entry(entry, FW_TYPE_YAFFS2, 0, image, 0);
    entry->length = length;
    entry->paddings = uint32_t(size);
    nand_sign_entry(st, entry, image, length, 0);
    nand_print_entry(entry);
    if (!nand_cursor_fits(st, t.exceeds, t.no_space) || !clear_of_kept_user(st, *entry, t))
        return INSTALL_FAIL;
    // The planning run ends here, with the region placed and checked but the live settings still
    // mounted and the flash unchanged.
    if (st->dry_run)
        return INSTALL_OK;
    // The match is on "bz2" anywhere in the file name, not only at its end. Such a file is an
    // archive to be built into an image on the board; other files are written as finished yaffs2
    // images.
    int r = strstr(file, "bz2") != nullptr ? build_and_write_etc(st, t, file, entry)
                                           : nand_write_yaffs2(st, "yaffs2", file, entry->offset, length, size);
    if (r != 0)
        return INSTALL_FAIL;
    fill_partition(part, size, FW_TYPE_YAFFS2);
    return INSTALL_OK;
}

// ---- step 8: user partition -----------------------------------------------------------------

int nand_step_user_partition(NandInstall* st)
{
    TiXmlElement* image = find_image_by_type_and_attribute(st->cfg.target, "yaffs2", "userDefined", "y");
    if (image == nullptr || !nand_user_partition_written(st)) {
        return st->kept_user ? keep_partition(st, NAND_FW_USER, "user partition") : INSTALL_OK;
    }
    PartTexts t;
    make_texts(&t, "yaffs2");
    printf("Image type: %s\n", "yaffs2");
    bool present = false;
    uint64_t value = 0;
    nand_min_region(image, st->erase_size, &present, &value);
    // Only Resource and root are still to be placed below, so they alone are held back when the
    // partition takes the rest.
    uint64_t needed = present && value == 0 ? space_below(st, false) : 0;
    uint64_t size = 0;
    if (region_by_size_min(st, image, t, true, needed, &size) != 0)
        return INSTALL_FAIL;
    size = nand_round_up(size, st->erase_size);
    printf("partition_size=0x%x\n", uint32_t(size));
    part_desc_entry* part = &st->parts[NAND_PART_USER];
    if (take_mount_point(image, t, part) != 0)
        return INSTALL_FAIL;
    fw_desc_entry* entry = nand_fw_slot(st, NAND_FW_USER);
    nand_place_downward(st, entry, size);
    nand_fill_entry(entry, FW_TYPE_YAFFS2, FW_FLAG_NAND_BIT7, image, 0);
    // With no image to measure, the entry's length is the whole region.
    entry->length = uint32_t(size);
    entry->paddings = uint32_t(size);
    nand_print_entry(entry);
    if (!nand_cursor_fits(st, t.exceeds, t.no_space))
        return INSTALL_FAIL;
    if (st->dry_run)
        return INSTALL_OK;
    if (nand_erase_region(st, entry->offset, size) != 0)
        return install_error().text("Erase %s image region error!", "yaffs2");
    fill_partition(part, size, FW_TYPE_YAFFS2);
    return INSTALL_OK;
}

// ---- steps 9 and 10: Resource and root file systems --------------------------------------------

namespace {

// What differs between the Resource and the root step, so that write_fs can serve both.
// `missing_file` is a format with one %s for the kind, and `is_root` matters only for sizing a
// yaffs2 region.
struct FsStep {
    const char* mount_point;
    const char* missing_file;  // format with the kind
    const char* missing_error;
    int part_slot;
    int fw_slot;
    uint8_t sign_kind;
    bool is_root;
};

const FsStep kResourceStep = {MOUNT_RESOURCE,
                              "Can not find file name of Resource %s image type for resource directory!\n",
                              "Resource FS image not found!", NAND_PART_RESOURCE, NAND_FW_RESOURCE, 0, false};
const FsStep kRootStep = {MOUNT_ROOT, "Can not find file name of root %s image type for root directory!\n",
                          "Root FS image not found!", NAND_PART_ROOT, NAND_FW_ROOT, 1, true};

// `kind` must be Yaffs2 or Squash, since anything but Yaffs2 is handled as squash; both callers
// return early on None. The two kinds differ in how the region is sized, in the length recorded
// and in the writer used.
int write_fs(NandInstall* st, const FsStep& step, FsKind kind)
{
    const char* kind_name = kind == FsKind::Yaffs2 ? "yaffs2" : "squash";
    TiXmlElement* image = find_image_by_mount_point(st->cfg.target, kind_name, step.mount_point);
    PartTexts t;
    make_texts(&t, kind_name);
    printf("Image type: %s\n", kind_name);
    const char* file = nullptr;
    uint32_t length = 0;
    if (required_file(image, step.missing_file, kind_name, step.missing_error, &file) != 0 ||
        member_length(st, file, &length) != 0)
        return INSTALL_FAIL;
    printf("Image name: %s\n", file);
    uint64_t size = 0;
    uint32_t entry_length = length;
    if (kind == FsKind::Yaffs2) {
        // Passing false means that a sizeBytesMin of 0 does not claim the rest of the flash here;
        // the floor of 12 erase blocks applies instead.
        if (region_by_size_min(st, image, t, false, 0, &size) != 0)
            return INSTALL_FAIL;
        size = std::max<uint64_t>(size, length);
        // A yaffs2 image file carries spare bytes with each chunk, which do not use up the data
        // area of the flash. The region is cut to data bytes for Resource, and for the root only
        // when it has a hashValue; any other root keeps a region as large as the full file. The
        // cut follows the minimum, so the result can be smaller than 12 blocks.
        bool data_only = !step.is_root || image_text(image, "hashValue") != nullptr;
        if (data_only)
            size = yaffs2_data_size(size);
        size = nand_round_up(size, st->erase_size);
        // The entry records data bytes for a yaffs2 image, whichever way the region was sized. The
        // signing and writing calls below still receive the full file length.
        entry_length = uint32_t(yaffs2_data_size(length));
    } else {
        // For squash neither sizeBytesMin nor the 12-block floor is consulted: 0x2a5000 bytes with
        // 0x20000 blocks give 0x2c0000.
        size = nand_round_up(length, st->erase_size);
    }
    printf("partition_size=0x%x\n", uint32_t(size));
    part_desc_entry* part = &st->parts[step.part_slot];
    if (take_mount_point(image, t, part) != 0)
        return INSTALL_FAIL;
    fw_desc_entry* entry = nand_fw_slot(st, step.fw_slot);
    nand_sign_entry(st, entry, image, length, step.sign_kind);
    nand_place_downward(st, entry, size);
    uint8_t fw_type = kind == FsKind::Yaffs2 ? FW_TYPE_YAFFS2 : FW_TYPE_SQUASH;
    nand_fill_entry(entry, fw_type, FW_FLAG_NAND_BIT7, image, 0);
    entry->length = entry_length;
    entry->paddings = uint32_t(size);
    nand_print_entry(entry);
    if (!nand_cursor_fits(st, t.exceeds, t.no_space))
        return INSTALL_FAIL;
    if (st->dry_run)
        return INSTALL_OK;
    int r = kind == FsKind::Yaffs2 ? nand_write_yaffs2(st, kind_name, file, entry->offset, length, size)
                                   : nand_write_raw(st, kind_name, file, entry->offset, length, size);
    if (r != 0)
        return INSTALL_FAIL;
    fill_partition(part, size, fw_type);
    return INSTALL_OK;
}

}  // namespace

// Relies on `resource` having been set before the steps run; space_below uses the same field, so
// the room held back and the partition written here agree on the kind.
int nand_step_resource_partition(NandInstall* st)
{
    if (st->resource == FsKind::None)
        return INSTALL_OK;
    return write_fs(st, kResourceStep, st->resource);
}

// Runs last, because the space left between the cursors afterwards is given to the system
// partition. If the package names a root image of both kinds, yaffs2 wins; with neither, the
// system partition's length is left untouched.
int nand_step_root_partition(NandInstall* st)
{
    FsKind kind = FsKind::None;
    if (find_image_by_mount_point(st->cfg.target, "yaffs2", MOUNT_ROOT) != nullptr)
        kind = FsKind::Yaffs2;
    else if (find_image_by_mount_point(st->cfg.target, "squash", MOUNT_ROOT) != nullptr)
        kind = FsKind::Squash;
    if (kind == FsKind::None)
        return INSTALL_OK;
    // Once the root is placed, `limit` is its start, so with next_free at 0x1400000 and limit at
    // 0x3000000 the system partition grows by 0x1c00000. The amount is added, also in a planning
    // run, so the length must be set afresh before the steps run again.
    if (write_fs(st, kRootStep, kind) != 0)
        return INSTALL_FAIL;
    // The system area reaches up to the root partition.
    st->parts[NAND_PART_SYSTEM].length += uint32_t(st->limit - st->next_free);
    return INSTALL_OK;
}
