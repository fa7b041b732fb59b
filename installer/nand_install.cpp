/*
 * Installs a package on NAND flash by rewriting the firmware table around a run of image writes.
 * The old table is copied to a work file, its header is marked as being installed, and entries
 * worth keeping are lifted into memory before that marked header goes back to flash. Only then do
 * the image steps write their regions, and the finished table with a valid signature is written
 * last, so an interrupted run leaves the mark behind. All stages share one NandInstall, whose
 * upward cursor next_free and downward cursor limit bound the space still unplaced. The order in
 * install() matters, because several stages overwrite header fields that earlier ones had to read.
 */
#include "installer/nand_install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "installer/flash_target.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/nand_images.h"
#include "installer/nand_partitions.h"
#include "installer/package.h"
#include "platform/board.h"
#include "platform/shell_quote.h"

// Takes just under five percent of the flash, cuts it to whole erase blocks and adds two more
// blocks. With a flash of 0x8000000 and blocks of 0x20000, five percent is 6710884 bytes, which is
// 51 whole blocks, so the result is 53 blocks or 0x6A0000. The erase size must not be 0;
// read_geometry refuses that before lay_out calls this.
uint64_t nand_reserve_size(uint64_t flash_size, uint32_t erase_size)
{
    uint64_t five_percent = flash_size / 100 * 5 - 1;
    return five_percent / erase_size * erase_size + 2ull * erase_size;
}

uint64_t nand_round_up(uint64_t value, uint32_t erase_size)
{
    return round_up_checked(value, erase_size);
}

// Counts the firmware entries to make room for: one per partition, two more, and three for each of
// the audio and video files that is present. With 6 partitions and one of the two files missing
// this gives 6 + 2 + 3 = 11.
int nand_expected_entries(int parts, int missing)
{
    return parts + 2 + 3 * (2 - missing);
}

// Slots are spaced by slot_stride, the full size of the extended entry, although the pointer has
// the base type. Pointer arithmetic on the result would therefore land inside the same slot; go
// through this function for each slot, and only after allocate_slots has set the stride.
fw_desc_entry* nand_fw_slot(NandInstall* st, int slot)
{
    return reinterpret_cast<fw_desc_entry*>(st->fw + size_t(slot) * st->slot_stride);
}

// The protected range begins NAND_TABLE_COPY_BYTES in front of the package, or at 0 when the
// package sits closer to the start than that. The length runs from that start to the end of the
// package, so it is larger than the package size itself.
void nand_stored_package(uint64_t* start, uint64_t* length)
{
    *start = g_package_nand_offset >= NAND_TABLE_COPY_BYTES ? g_package_nand_offset - uint64_t(NAND_TABLE_COPY_BYTES) : 0;
    *length = uint64_t(g_package_nand_offset) + g_package_size - *start;
}

// A short read counts as a failure, so callers can use the whole buffer once this returns 0.
int nand_read_full(int fd, uint64_t offset, void* buf, size_t length)
{
    return read_at_offset(fd, offset, buf, length) == ssize_t(length) ? INSTALL_OK : INSTALL_FAIL;
}

namespace {

int write_full(int fd, uint64_t offset, const void* buf, size_t length)
{
    return write_at_offset(fd, offset, buf, length) == ssize_t(length) ? INSTALL_OK : INSTALL_FAIL;
}

// ---- steps 1 to 3: geometry, layout, tools ------------------------------------------------------

int read_geometry(NandInstall* st)
{
    int r = GetNandInfo(&st->erase_size, &st->page_size, &st->flash_size);
    if (r != 0)
        return r;
    // Later stages divide by both sizes, for the reserve and for the dd block counts, so a zero
    // has to stop the install here.
    if (st->erase_size == 0 || st->page_size == 0)
        return install_error("ERROR: NAND geometry reads 0!\n").text("Get meminfo from %s error!", g_mtd_char_path);
    printf("mtd_erasesize=%lx\n", static_cast<unsigned long>(st->erase_size));
    printf("page_size=%lx\n", static_cast<unsigned long>(st->page_size));
    printf("flash size: 0x%llx\n", static_cast<unsigned long long>(st->flash_size));
    // The prefix is needed only when the package is read out of NAND itself; for other sources the
    // field stays as it was.
    if (g_package_in_nand && build_nand_dd_command(st->nand_prefix, sizeof st->nand_prefix) != 0)
        return INSTALL_FAIL;
    return INSTALL_OK;
}

void lay_out(NandInstall* st)
{
    // The sizes found by the check are used when it succeeds; otherwise both fall back to the
    // defaults together, so that a detected size is not combined with a default one.
    if (!check_boot_code_size(&st->nand_boot_size, &st->factory_size)) {
        st->nand_boot_size = NAND_DEFAULT_BOOT_SIZE;
        st->factory_size = NAND_DEFAULT_FACTORY_SIZE;
    }
    // The table follows directly after the boot code and factory areas. Both cursors start at
    // their widest here; fill_fixed_entries later moves next_free past the table and limit below
    // the reserve.
    st->table_offset = uint64_t(st->nand_boot_size) + st->factory_size;
    st->next_free = st->table_offset;
    st->limit = st->flash_size;
    st->reserve = nand_reserve_size(st->flash_size, st->erase_size);
    printf("reserved remapping size: 0x%llx (0x%llx sectors)\n", static_cast<unsigned long long>(st->reserve),
           static_cast<unsigned long long>(st->reserve / st->erase_size));
}

int extract_tools(NandInstall* st)
{
    printf("Extract XML configuration file, %s, from %s...\n", CONFIG_FILE, st->package);
    const char* members[] = {CONFIG_FILE, "nandwrite", "flash_erase"};
    char command[1024];
    // The three members are extracted by one command, so a failure of any part of it ends the
    // install before the configuration is parsed or a tool is run.
    if (build_extract_command(command, sizeof command, st->package, st->url, members, 3) != 0 ||
        run_install_command(command) != 0) {
        return install_error("Can not extract configuration file, nandwrite and flasherase!\n")
            .text("Extract config file failed!");
    }
    run_install_command("chmod 755 nandwrite flash_erase");
    return INSTALL_OK;
}

// ---- step 4: configuration ------------------------------------------------------------------------

void gather_package_facts(NandInstall* st)
{
    TiXmlElement* target = st->cfg.target;
    st->secure = package_secure_boot(st->cfg.package);
    TiXmlElement* res = find_image_by_mount_point(target, "yaffs2", MOUNT_RESOURCE);
    // A yaffs2 entry for the resource mount point decides the matter alone: if it exists without a
    // file name, the kind is None and a squash entry is not looked at. Squash is considered only
    // when there is no yaffs2 entry.
    if (res != nullptr) {
        st->resource = image_text(res, "fileName") != nullptr ? FsKind::Yaffs2 : FsKind::None;
    } else {
        res = find_image_by_mount_point(target, "squash", MOUNT_RESOURCE);
        st->resource = res != nullptr && image_text(res, "fileName") != nullptr ? FsKind::Squash : FsKind::None;
    }
    st->user_present = find_image_by_type_and_attribute(target, "yaffs2", "userDefined", "y") != nullptr;
    // Each condition counts as 0 or 1, so a package with neither a resource image nor a user
    // partition expects NAND_PART_SLOTS - 2 partitions. This number sizes the new table and also
    // stands in for an unusable count in the old one.
    st->expected_parts = NAND_PART_SLOTS - (st->resource == FsKind::None) - (!st->user_present);
    st->missing_files = 0;
    for (const char* type : {"audioFile", "videoFile"}) {
        if (image_text(find_image_by_type(target, type), "fileName") == nullptr)
            ++st->missing_files;
    }
}

int load_config(NandInstall* st)
{
    if (parse_configuration(&st->cfg, CONFIG_FILE, "nand") != 0)
        return INSTALL_FAIL;
    gather_package_facts(st);
    return INSTALL_OK;
}

// ---- steps 5 to 8: table copy, versions, marking ------------------------------------------------

int copy_table_from_flash(NandInstall* st)
{
    char command[512];
    // dd counts skip and count in pages here: with a page of 2048 bytes and a table at 0x200000,
    // skip is 1024. The extra page covers a remainder when the copy size is no multiple of the
    // page size; keep_fw_entry computes the same total for its bounds check, so the two must
    // change together.
    if (format_command(command, sizeof command, "dd if=%s of=%s bs=%lu skip=%llu count=%d",
                       shell_quote(g_mtd_block_path).c_str(), FW_TABLE_WORK_FILE,
                       static_cast<unsigned long>(st->page_size),
                       static_cast<unsigned long long>(st->table_offset / st->page_size),
                       int(NAND_TABLE_COPY_BYTES / st->page_size + 1)) != 0 ||
        run_install_command(command) != 0) {
        return install_error().text("Write firmware table file, %s, error!", FW_TABLE_WORK_FILE);
    }
    return INSTALL_OK;
}

int open_work_file(NandInstall* st, int extra_flags)
{
    // O_TRUNC is not passed, so an existing work file keeps its length and whatever lies behind
    // the bytes that get rewritten.
    st->fd.reset(board_open(FW_TABLE_WORK_FILE, O_RDWR | O_SYNC | extra_flags, 0644));
    if (!st->fd.is_open())
        return install_error("ERROR: open %s error.(%s)\n", FW_TABLE_WORK_FILE, strerror(errno))
            .text("Open %s error!", FW_TABLE_WORK_FILE);
    return INSTALL_OK;
}

int read_table_header(NandInstall* st)
{
    // The copy has to come first, since the header is read from the work file and not from flash.
    // The descriptor stays open for mark_header and keep_old_partitions.
    if (copy_table_from_flash(st) != 0 || open_work_file(st, 0) != 0)
        return INSTALL_FAIL;
    if (nand_read_full(st->fd.get(), 0, &st->header, sizeof st->header) != 0)
        return install_error("ERROR: can not read firmware description table to %s.(%s)\n", FW_TABLE_WORK_FILE,
                             strerror(errno))
            .text("fw desc table read error!");
    // Tells fail_install that the header in memory came from flash and can be marked without
    // reading it again.
    st->header_read = true;
    return INSTALL_OK;
}

int copy_table_to_flash(const NandInstall* st)
{
    char command[512];
    // Sends the whole work file back, not just the header. Here seek counts erase blocks, so a
    // table at 0x200000 with blocks of 0x20000 gives seek=16; an offset that is no multiple of the
    // block size would be rounded down and land in front of the table.
    if (format_command(command, sizeof command, "dd if=%s of=%s bs=%lu seek=%llu", FW_TABLE_WORK_FILE,
                       shell_quote(g_mtd_block_path).c_str(), static_cast<unsigned long>(st->erase_size),
                       static_cast<unsigned long long>(st->table_offset / st->erase_size)) != 0 ||
        run_install_command(command) != 0) {
        return install_error().text("Write firmware table file, %s, error!", FW_TABLE_WORK_FILE);
    }
    board_sync_storage();
    return INSTALL_OK;
}

// The shape of the table found on flash, needed to locate its entries. It can differ from the new
// table in partition count, version and entry size.
struct OldLayout {
    int parts = 0;
    uint8_t version = 0;
    uint32_t entry_size = 0;
};

OldLayout old_layout(const NandInstall* st)
{
    OldLayout old;
    // The stored length is big-endian. A count of zero or above PART_DESC_MAX cannot be used to
    // find the firmware entries, so the count the package leads to expect replaces it.
    uint32_t count = fw_be32(st->header.part_length) / sizeof(part_desc_entry);
    old.parts = count == 0 || count > PART_DESC_MAX ? st->expected_parts : int(count);
    old.version = st->header.version == FW_TABLE_VERSION_ERASED ? FW_TABLE_VERSION_BASE : st->header.version;
    old.entry_size = fw_entry_size(old.version);
    // An unknown version is only reported here. Its entry size of 0 makes keep_fw_entry refuse
    // later, so the install still goes on when nothing has to be kept.
    if (old.entry_size == 0)
        printf("ERROR: Invaild fw desc table version 0x%x\n", old.version);
    return old;
}

int allocate_slots(NandInstall* st)
{
    st->version = st->secure ? FW_TABLE_VERSION_SIG : FW_TABLE_VERSION_BASE;
    st->entry_size = fw_entry_size(st->version);
    // The stride is the size of the structure in memory, while entry_size is the number of bytes
    // an entry takes in the written table.
    st->slot_stride = st->version == FW_TABLE_VERSION_SIG ? sizeof(fw_desc_entry_sig) : sizeof(fw_desc_entry_hash);
    size_t size = size_t(NAND_FW_SLOTS) * st->slot_stride;
    // The zero fill matters: a slot with length 0 counts as unused and is left out of the new
    // table and its checksum.
    st->fw = static_cast<uint8_t*>(calloc(1, size));
    if (st->fw == nullptr)
        return install_error("ERROR: can not malloc memory, size %d.(%s)\n", int(size), strerror(errno))
            .text("malloc memory fail!");
    return INSTALL_OK;
}

int mark_header(NandInstall* st)
{
    // The old signature is saved before it is replaced, because upgrade_requested and
    // old_table_present still have to judge the table as it was found.
    memcpy(st->old_signature, st->header.signature, sizeof st->old_signature);
    if (g_package_in_nand) {
        // For a package in NAND the mark also carries the package offset; other sources get the
        // plain install mark.
        fw_signature_set_img(st->header.signature, g_package_nand_offset);
        board_sync_storage();
    } else {
        fw_signature_set(st->header.signature, FW_SIGNATURE_INSTALL);
    }
    // Zero lengths describe a table without entries, which is what the marked header stands for
    // during the install. old_layout has to read part_length before this point.
    st->header.table_size = 0;
    st->header.part_length = 0;
    st->header.length = 0;
    // This changes the work file only. The flash keeps its old header until install() calls
    // copy_table_to_flash.
    if (write_full(st->fd.get(), 0, &st->header, sizeof st->header) != 0)
        return install_error("ERROR: can not write firmware description table to %s.(%s)\n", FW_TABLE_WORK_FILE,
                             strerror(errno))
            .text("fw desc table write error!");
    return INSTALL_OK;
}

// ---- steps 9 and 10: upgrade ------------------------------------------------------------------

bool upgrade_requested(const NandInstall* st)
{
    // The package's own option comes first: 1 rules an upgrade out and 2 forces it, whatever the
    // caller's flags say. With another value the caller's flag decides, and after it the old
    // signature, which is consulted only when the package is not stored in NAND.
    int option = get_update_etc_option(st->cfg.package_file);
    if (option == 1)
        return false;
    if (option == 2)
        return true;
    if (st->flags & INSTALL_OPT_UPGRADE)
        return true;
    return !g_package_in_nand && fw_signature_is(st->old_signature, FW_SIGNATURE_UPGRADE);
}

// A table the boot loader could have left: erased or never-written flash
// holds no partitions to keep.
bool old_table_present(const NandInstall* st)
{
    // Works on the saved signature, since mark_header has already replaced the one in the header.
    // For the form that carries an offset only the four-byte prefix is compared.
    const uint8_t* s = st->old_signature;
    return fw_signature_is(s, FW_SIGNATURE_VALID) || fw_signature_is(s, FW_SIGNATURE_INSTALL) ||
           fw_signature_is(s, FW_SIGNATURE_UPGRADE) || memcmp(s, FW_SIGNATURE_IMG_PREFIX, 4) == 0;
}

// Reads old firmware entry number `index` (its 32-byte base) into `slot`.
int keep_fw_entry(NandInstall* st, const OldLayout& old, uint32_t fw_sum, int slot)
{
    // The entry must lie inside the table copy.
    uint64_t copy_size = uint64_t(NAND_TABLE_COPY_BYTES / st->page_size + 1) * st->page_size;
    // fw_sum counts the firmware entries up to and including this partition's, so fw_sum - 1 is
    // the index of its last one. With 6 old partitions and fw_sum 3, the position is behind the
    // header, 6 partition entries and 2 firmware entries.
    uint64_t at = sizeof(fw_desc_table) + uint64_t(old.parts) * sizeof(part_desc_entry) +
                  uint64_t(fw_sum - 1) * old.entry_size;
    fw_desc_entry* entry = nand_fw_slot(st, slot);
    // The test for fw_sum 0 must stay in this condition: the subtraction above wraps for it, and
    // the resulting position is meaningless. On failure the slot is cleared so that no half-read
    // entry remains with a non-zero length.
    if (fw_sum == 0 || old.entry_size == 0 || at + sizeof(fw_desc_entry) > copy_size ||
        nand_read_full(st->fd.get(), at, entry, sizeof *entry) != 0) {
        memset(entry, 0, sizeof *entry);
        return install_error("ERROR: can not read firmware description entries to %s.(%s)\n", FW_TABLE_WORK_FILE,
                             strerror(errno))
            .text("fw desc entries read error!");
    }
    // Kept entries are held in host byte order like the new ones; write_new_table swaps all used
    // slots back together.
    fw_entries_swap(entry, 1);
    // A kept entry describes a region past the table and before the
    // remapping reserve: nothing is placed over it, so one elsewhere (a
    // damaged table) would send the limit past the flash or over the table.
    if (!fw_entry_within(*entry, st->table_offset, st->flash_size - st->reserve)) {
        printf("ERROR: kept entry (offset 0x%x, length 0x%x, paddings 0x%x) lies outside the flash!\n",
               entry->offset, entry->length, entry->paddings);
        memset(entry, 0, sizeof *entry);
        return install_error().text("fw desc entries read error!");
    }
    return INSTALL_OK;
}

bool mount_is(const part_desc_entry& p, const char* text)
{
    // The comparison is bounded by the field size because a mount point that fills the field has
    // no terminating zero.
    return strncmp(p.mount_point, text, sizeof p.mount_point) == 0;
}

// Keeps the old settings partition (upgrade mode) and the old user
// partition from the table copy.
int keep_old_partitions(NandInstall* st, const OldLayout& old, bool upgrade)
{
    if (upgrade) {
        printf("Got option: Upgrade\n");
        // Records the decision in the flags, so an upgrade chosen by the configuration or the old
        // signature looks the same afterwards as one the caller asked for.
        st->flags |= INSTALL_OPT_UPGRADE;
    }
    // Having no usable old table is no error; the install continues with nothing kept.
    if (!old_table_present(st))
        return INSTALL_OK;
    uint32_t fw_sum = 0;
    for (int i = 0; i < old.parts; ++i) {
        part_desc_entry p;
        if (nand_read_full(st->fd.get(), sizeof(fw_desc_table) + uint64_t(i) * sizeof p, &p, sizeof p) != 0)
            return install_error("ERROR: can not read partition description entries to %s.(%s)\n", FW_TABLE_WORK_FILE,
                                 strerror(errno))
                .text("part desc entries read error!");
        // Added for each partition, also those that are not kept, and before the entry is used:
        // the position of a firmware entry depends on the counts of all partitions in front of it.
        fw_sum += p.fw_count;
        p.length = fw_be32(p.length);
        bool etc = mount_is(p, MOUNT_ETC);
        // A user partition is recognised by exclusion: it has a mount point, and that is not the
        // settings, root or resource one. Only the first match is kept, as there is one slot for
        // it.
        bool user = !etc && !mount_is(p, MOUNT_ROOT) && !mount_is(p, MOUNT_RESOURCE) && p.mount_point[0] != '\0';
        if (etc && upgrade && !st->kept_etc) {
            if (keep_fw_entry(st, old, fw_sum, NAND_FW_ETC) != 0)
                return INSTALL_FAIL;
            // The partition is recorded only after its firmware entry was read and found in range,
            // so the kept flag implies that both halves are there.
            st->parts[NAND_PART_ETC] = p;
            st->kept_etc = true;
        } else if (user && !st->kept_user) {
            if (keep_fw_entry(st, old, fw_sum, NAND_FW_USER) != 0)
                return INSTALL_FAIL;
            st->parts[NAND_PART_USER] = p;
            st->kept_user = true;
        }
    }
    return INSTALL_OK;
}

// ---- the layout, checked before anything is written ------------------------------------------

// A package stored in NAND must survive the install that reads it: it lies
// inside the flash, before the remapping reserve, and outside the boot code
// and factory areas when they are written and the table area (up to the
// next free offset once the fixed entries are in). The image regions are
// judged by nand_plan_layout.
int check_stored_package(NandInstall* st)
{
    if (!g_package_in_nand)
        return INSTALL_OK;
    uint64_t start = 0, length = 0;
    nand_stored_package(&start, &length);
    const uint64_t table_end = st->next_free;
    const bool boot = !check_boot_flash_spi() && get_install_bootloader_option(st->cfg.package_file) == 1 &&
                      find_image_by_type(st->cfg.target, "bootloader") != nullptr;
    const bool factory = get_install_factory_option(st->cfg.package_file) == 1 &&
                         find_image_by_type(st->cfg.target, "factory") != nullptr;
    // The lowest address the install writes: 0 with boot code, the end of the boot area with
    // factory data alone, else the table itself. With factory data alone and a boot area of
    // 0x100000, a package range ending exactly at 0x100000 still passes, because the end is
    // exclusive.
    const uint64_t from = boot ? 0 : factory ? st->nand_boot_size : st->table_offset;
    if (start + length <= st->flash_size - st->reserve && (start >= table_end || start + length <= from))
        return INSTALL_OK;
    return install_error("ERROR: the stored package (0x%llx, 0x%llx bytes) lies where the install writes!\n",
                         static_cast<unsigned long long>(start), static_cast<unsigned long long>(length))
        .text("Stored package in the install's way!");
}

// Standard output goes into an unnamed temporary file while this lives.
class QuietStdout {
public:
    QuietStdout()
    {
        // Text buffered before the switch belongs on the real output and has to leave the buffer
        // first.
        fflush(stdout);
        sink_ = BoardFile(tmpfile());
        // The redirection happens only when both the sink and the saved copy exist. If either
        // fails, the messages simply stay visible, and standard output is never left without a way
        // back.
        if (sink_.is_open())
            saved_.reset(dup(STDOUT_FILENO));
        if (saved_.is_open())
            dup2(fileno(sink_.get()), STDOUT_FILENO);
    }
    ~QuietStdout()
    {
        // Flushed while the sink is still in place; otherwise the buffered messages would appear
        // on the console after the switch back.
        fflush(stdout);
        if (saved_.is_open())
            dup2(saved_.get(), STDOUT_FILENO);
        // The saved descriptor, then the sink, as they were taken.
        saved_.close();
        sink_.close();
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    BoardFile sink_;
    BoardFd saved_;
};

// What the image steps change in the state.
struct StepState {
    // Holds both cursors, the last placement and full copies of the partition and firmware slots,
    // so a trial run can be undone. A further NandInstall field that the steps change has to be
    // added here and in both functions below.
    uint64_t next_free, limit, placed_offset, placed_size;
    part_desc_entry parts[NAND_PART_SLOTS];
    std::vector<uint8_t> fw;
};

StepState save_step_state(const NandInstall* st)
{
    StepState s{st->next_free, st->limit, st->placed_offset, st->placed_size, {}, {}};
    memcpy(s.parts, st->parts, sizeof s.parts);
    s.fw.assign(st->fw, st->fw + size_t(NAND_FW_SLOTS) * st->slot_stride);
    return s;
}

// Copies the slot contents back into the existing buffer, so slot pointers remain valid and the
// stride must be the same as when the state was saved.
void restore_step_state(NandInstall* st, const StepState& s)
{
    st->next_free = s.next_free;
    st->limit = s.limit;
    st->placed_offset = s.placed_offset;
    st->placed_size = s.placed_size;
    memcpy(st->parts, s.parts, sizeof s.parts);
    memcpy(st->fw, s.fw.data(), s.fw.size());
}

// Every region the image steps will erase and write is known from the
// package before the first write: the steps run once with nothing written
// (dry_run) and their messages out of sight, and a region over the package
// stored in NAND or over a partition the install keeps is refused here,
// before the table is marked. Any other failure is left to the steps, which
// meet it again in their place. Only an install with something to keep
// needs it.
int nand_plan_layout(NandInstall* st)
{
    if (!g_package_in_nand && !st->kept_etc && !st->kept_user)
        return INSTALL_OK;
    const StepState saved = save_step_state(st);
    // Steps in the trial run may set the error text for failures that are ignored here. The
    // earlier text is put back in that case, while a refusal keeps the text the trial run left.
    char error_text[sizeof g_error_text];
    memcpy(error_text, g_error_text, sizeof error_text);
    st->dry_run = true;
    st->in_the_way = false;
    {
        // The inner block ends the redirection before the refusal is printed below. The result of
        // the steps is dropped on purpose, as only in_the_way decides.
        QuietStdout quiet;
        nand_run_image_steps(st);
    }
    st->dry_run = false;
    restore_step_state(st, saved);
    if (!st->in_the_way) {
        memcpy(g_error_text, error_text, sizeof error_text);
        return INSTALL_OK;
    }
    // The lines were collected during the silenced run and are shown only now that the output is
    // restored.
    fputs(st->in_the_way_text, stdout);
    return INSTALL_FAIL;
}

// ---- step 11: fixed entries ----------------------------------------------------------------

void fill_fixed_entries(NandInstall* st)
{
    st->fd.close();
    // The valid signature exists in memory only for now. The work file still holds the marked
    // header, and that is what the next copy to flash carries; write_new_table stores this one at
    // the very end.
    fw_signature_set(st->header.signature, FW_SIGNATURE_VALID);
    st->header.version = st->version;
    int entries = nand_expected_entries(st->expected_parts, st->missing_files);
    // The area is sized from the expected number of entries, because the regions behind it are
    // placed before the number of used entries is known. Rounding to erase blocks lets the next
    // region start on a block of its own: a table of 0x700 bytes takes a full 0x20000 block.
    uint64_t area = sizeof(fw_desc_table) + uint64_t(st->expected_parts) * sizeof(part_desc_entry) +
                    uint64_t(entries) * st->entry_size;
    area = nand_round_up(area, st->erase_size);
    st->header.table_size = uint32_t(area);
    st->next_free += area;

    part_desc_entry& sys = st->parts[NAND_PART_SYSTEM];
    sys.type = PART_TYPE_RAW;
    sys.flags = FW_FLAG_NAND_BIT7;
    // This partition spans everything from the start of the flash to the end of the table area.
    sys.length = uint32_t(st->table_offset + area);
    sys.fw_count = 0;

    fw_desc_entry* res = nand_fw_slot(st, NAND_FW_RESERVE);
    res->type = FW_TYPE_RESERVE;
    res->flags = FW_FLAG_NAND_BIT7;
    res->version = 0;
    res->target_addr = 0;
    res->offset = uint32_t(st->flash_size - st->reserve);
    res->length = uint32_t(st->reserve);
    res->paddings = uint32_t(st->reserve);

    part_desc_entry& rp = st->parts[NAND_PART_RESERVE];
    rp.type = PART_TYPE_RAW;
    rp.flags = FW_FLAG_NAND_BIT7;
    rp.length = uint32_t(st->reserve);
    rp.fw_count = 1;
    // Downward placement starts below the reserve. A flash of 0x8000000 with a reserve of 0x6A0000
    // gives a limit of 0x7960000.
    st->limit = st->flash_size - st->reserve;
}

// ---- step 13: member list -----------------------------------------------------------------

int read_member_list(NandInstall* st)
{
    char command[512] = "";  // the error text names it also when it could not be built
    BoardFile stream;
    // When the command cannot be built the stream stays closed, so the check below reports both
    // that case and a stream that failed to start.
    if (build_stream_command(command, sizeof command, st->package, st->url) == 0)
        stream = package_stream(command);
    if (!stream.is_open())
        return install_error().text("Command, %s, failed!", command);
    st->member_count = tar_get_all_filesize(fileno(stream.get()), st->members, NAND_MEMBER_CAPACITY, st->member_facts);
    stream.close();
    if (st->member_count < 0)
        return install_error("Can not get kernel image size!\n").text("Get kernel image size failed!");
    return INSTALL_OK;
}

// ---- step 15: the new table --------------------------------------------------------------

int write_new_table(NandInstall* st)
{
    uint32_t used_parts = 0, used_fw = 0;
    // Swaps lengths in place, so this function must run once per install. Testing for 0 works
    // before and after the swap, since zero reads the same in either byte order.
    for (part_desc_entry& p : st->parts) {
        if (p.length == 0)
            continue;
        p.length = fw_to_be32(p.length);
        ++used_parts;
    }
    for (int i = 0; i < NAND_FW_SLOTS; ++i) {
        fw_desc_entry* e = nand_fw_slot(st, i);
        if (e->length == 0)
            continue;
        fw_entries_swap(e, 1);
        ++used_fw;
    }
    st->header.part_length = uint32_t(sizeof(part_desc_entry)) * used_parts;
    st->header.length = st->entry_size * used_fw;
    // The header fields under the checksum are stored big-endian.
    st->header.table_size = fw_to_be32(st->header.table_size);
    st->header.part_length = fw_to_be32(st->header.part_length);
    st->header.length = fw_to_be32(st->header.length);
    // The checksum covers the bytes as stored, so it is taken after all swaps. Entries contribute
    // entry_size bytes and not the whole stride, matching what is written below.
    uint32_t sum = fw_header_sum(&st->header);
    for (const part_desc_entry& p : st->parts)
        sum += p.length != 0 ? byte_sum(&p, sizeof p) : 0;
    for (int i = 0; i < NAND_FW_SLOTS; ++i) {
        fw_desc_entry* e = nand_fw_slot(st, i);
        sum += e->length != 0 ? byte_sum(e, st->entry_size) : 0;
    }
    st->header.checksum = fw_to_be32(sum);

    if (open_work_file(st, O_CREAT) != 0)
        return INSTALL_FAIL;
    if (write_full(st->fd.get(), 0, &st->header, sizeof st->header) != 0)
        return install_error("ERROR: can not write firmware description table to %s.(%s)\n", FW_TABLE_WORK_FILE,
                             strerror(errno))
            .text("fw desc table write error!");
    // Used entries are written back to back and unused slots leave no gap, which is what the
    // lengths in the header describe. The order is header, partition entries, firmware entries.
    uint64_t at = sizeof st->header;
    for (const part_desc_entry& p : st->parts) {
        if (p.length == 0)
            continue;
        if (write_full(st->fd.get(), at, &p, sizeof p) != 0)
            return install_error("ERROR: can not write partition description entries to %s.(%s)\n", FW_TABLE_WORK_FILE,
                                 strerror(errno))
                .text("part desc entries write error!");
        at += sizeof p;
    }
    for (int i = 0; i < NAND_FW_SLOTS; ++i) {
        fw_desc_entry* e = nand_fw_slot(st, i);
        if (e->length == 0)
            continue;
        if (write_full(st->fd.get(), at, e, st->entry_size) != 0)
            return install_error("ERROR: can not write firmware description entries to %s.(%s)\n", FW_TABLE_WORK_FILE,
                                 strerror(errno))
                .text("fw desc entries write error!");
        at += st->entry_size;
    }
    st->fd.close();
    // Replaces the marked table on flash, so it comes after all images are written and the whole
    // new table is in the work file.
    return copy_table_to_flash(st);
}

// ---- failure path ----------------------------------------------------------------------------

int fail_install(NandInstall* st)
{
    // A package in NAND has its table marked again with the plain install signature. For other
    // sources nothing more is written here, only resources are released.
    if (g_package_in_nand) {
        // Mark the table that is on flash; when it has not been read yet,
        // read it first, and leave the flash alone when that fails.
        if (!st->header_read) {
            st->fd.close();
            char saved[sizeof g_error_text];
            // Reading the table can set an error text of its own; the saved one keeps the original
            // cause of the failure for the caller.
            memcpy(saved, g_error_text, sizeof saved);
            bool ok = read_table_header(st) == 0;
            memcpy(g_error_text, saved, sizeof saved);
            if (!ok)
                goto out;
        }
        if (!st->fd.is_open() && open_work_file(st, O_CREAT) != 0)
            goto out;
        fw_signature_set(st->header.signature, FW_SIGNATURE_INSTALL);
        if (write_full(st->fd.get(), 0, &st->header, sizeof st->header) != 0)
            set_error_text("fw desc table write error!");
        else
            copy_table_to_flash(st);
    }
out:
    st->fd.close();
    // The pointer is cleared because update_nand_xml frees it once more, and freeing null does
    // nothing.
    free(st->fw);
    st->fw = nullptr;
    return INSTALL_FAIL;
}

// -22, or the failure path for a stored package.
int fail_stored_only(NandInstall* st)
{
    // Both callers fail before the marked table is copied to flash, so with other sources there is
    // nothing on flash to mark and cleanup is enough.
    if (g_package_in_nand)
        return fail_install(st);
    st->fd.close();
    free(st->fw);
    st->fw = nullptr;
    return INSTALL_FAIL;
}

int install(NandInstall* st)
{
    int r = read_geometry(st);
    if (r != 0)
        return r;
    lay_out(st);
    if (extract_tools(st) != 0)
        return fail_install(st);
    if (load_config(st) != 0)
        return INSTALL_FAIL;
    if (read_table_header(st) != 0) {
        st->fd.close();
        return INSTALL_FAIL;
    }
    // Has to run before mark_header, which zeroes the partition length this is derived from.
    OldLayout old = old_layout(st);
    if (allocate_slots(st) != 0) {
        st->fd.close();
        return INSTALL_FAIL;
    }
    if (mark_header(st) != 0)
        return fail_stored_only(st);
    // Without an upgrade the user partition the package describes is still
    // kept when the package leaves it as it is: nothing else would put it
    // back into the table.
    bool upgrade = upgrade_requested(st);
    bool keep_user = st->user_present && !nand_user_partition_written(st);
    if ((upgrade || keep_user) && keep_old_partitions(st, old, upgrade) != 0)
        return fail_stored_only(st);
    // Comes after the old partitions are read, since it closes the work file, and before the
    // package check, which needs next_free at the end of the table area.
    fill_fixed_entries(st);
    // The member list gives the regions' sizes: read before the table is
    // marked, so that the layout is judged before anything reaches the
    // flash. A refusal leaves the flash as it was (the failure path would
    // mark it).
    if (read_member_list(st) != 0 || check_stored_package(st) != 0 || nand_plan_layout(st) != 0 ||
        copy_table_to_flash(st) != 0) {
        free(st->fw);
        st->fw = nullptr;
        return INSTALL_FAIL;
    }
    // From here on the flash carries the marked header, so a failure goes through fail_install.
    if (nand_run_image_steps(st) != 0 || write_new_table(st) != 0)
        return fail_install(st);
    checkinstallcardreader(st->cfg.package_file);
    printf("%s (Done.)\n", "update_nand_xml");
    free(st->fw);
    st->fw = nullptr;
    return INSTALL_OK;
}

}  // namespace

int update_nand_xml(const char* /*unused*/, const char* package, const char* url, uint32_t flags)
{
    // The parentheses value-initialise the state, so fw is null on the early returns that happen
    // before allocate_slots and the free below is harmless.
    NandInstall* st = new NandInstall();
    st->package = package;
    st->url = url;
    st->flags = flags;
    int r = install(st);
    free(st->fw);
    delete st;
    return r;
}
