// NOR flash install.
#include "installer/nor_install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "installer/config_xml.h"
#include "installer/extracted_tree.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "installer/support.h"
#include "platform/board.h"
#include "platform/shell_quote.h"

namespace {

// Staging folder for the jffs2 contents. It is deleted with rm -rf before and after use, so it
// must never name a folder that holds anything else.
constexpr const char* kJffs2Dir = "/jffs2";
constexpr const char* kJffs2Image = "/jffs2.img";
constexpr const char* kJffs2Tool = "mkfs.jffs2";

// Works only when `a` is a power of two, since the mask ~(a - 1) clears just the low bits:
// align_up(13, 4) is 16 & ~3 = 16, and 16 stays 16. A value within a - 1 of UINT32_MAX wraps to 0.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }


// State of one run.
struct NorRun {
    const char* package = nullptr;
    // Null for a package read from a local file; otherwise the configuration and the extracted
    // members are fetched from here.
    const char* url = nullptr;
    // Not constant during a run: mark_install_started may set the upgrade bit and read_entries may
    // clear it again, so later steps must test this copy and not the caller's argument.
    uint32_t options = 0;
    BoardFd fd;  // the flash device
    uint64_t device_size = 0;
    uint32_t erase_size = 0;
    // Selects the layout: it decides how the boot region is measured, where the kernel and the
    // audio kernel go, and which slots count as part of the stack.
    bool split = false;
    uint32_t reserved_aligned_size = 0;
    // Lowest device offset open to images outside the boot region. Same value as
    // reserved_aligned_size, set by layout_boot_region.
    uint32_t flash_limited_offset = 0;
    BootcodeExternParam param = {};
    fw_desc_table header = {};
    // Held in the processor's byte order while images are placed. read_entries swaps it after its
    // checksum test and write_table swaps it back, so code that runs between those two may read
    // the fields directly.
    fw_desc_entry entry[NOR_FW_ENTRY_COUNT] = {};
    uint8_t signature[FW_SIGNATURE_SIZE] = {};
    ConfigDocument cfg;
    // Slot of the image the next stacked one goes under. It moves only when an audio or video file
    // was really written, so a skipped file leaves no gap in the stack.
    int prev_stacked = NOR_SLOT_KERNEL;
    uint32_t audio_size = 0;
    // An absolute address, not a device offset: subtract NOR_FLASH_START before using it for a
    // write.
    uint32_t boot_end = 0;   // split layout: end of the boot images
    // Bytes between boot_end and NOR_BOOT_IMAGES_LIMIT, 0 when the boot images already reach that
    // limit.
    uint32_t boot_room = 0;
    std::string source;      // package source command
    uint32_t written = 0;    // bit per slot written by this run
};

// Whole erase blocks for a length of the flash: a length past 32 bits or
// one that rounds past them gives UINT32_MAX, which no space check passes.
uint32_t erase_round_up(const NorRun& run, uint64_t v)
{
    // The result stays in 64 bits until it is compared, so that a length near 4 GiB cannot wrap to
    // a small one and slip through a later space check.
    uint64_t r = round_up_checked(v, run.erase_size);
    return r > UINT32_MAX ? UINT32_MAX : uint32_t(r);
}

// Device offset of the first table entry; the table fills the end of the flash, with the entries
// first and the header in the last bytes. The subtraction relies on the minimum size tested in
// open_device.
uint32_t table_start(const NorRun& run) { return static_cast<uint32_t>(run.device_size) - NOR_FW_TABLE_SIZE; }

// ---- set-up ------------------------------------------------------------------------

int read_split_flag(NorRun& run)
{
    // A version file that cannot be opened fails the run, whereas a short or failed read below
    // just selects the layout that is not split.
    BoardFd fd(board_open(BOOTLOADER_VERSION_PATH, O_RDONLY));
    if (!fd.is_open())
        return install_error().text("Open %s error!", BOOTLOADER_VERSION_PATH);
    char version[32] = {};
    ssize_t n = board_read(fd.get(), version, sizeof version);
    fd.close();
    // The length test comes first so that the byte is judged only when it was really read; a
    // result of -1 fails it too.
    run.split = n > BOOTLOADER_SPLIT_INDEX && version[BOOTLOADER_SPLIT_INDEX] == 's';
    return INSTALL_OK;
}

int open_device(NorRun& run)
{
    // With O_SYNC each write returns only after the data was handed to the device, which the order
    // of marks and table writes in this run builds on.
    run.fd.reset(board_open(g_mtd_block_path, O_RDWR | O_SYNC, 0644));
    if (!run.fd.is_open())
        return install_error("ERROR: open %s error.(%s)\n", g_mtd_block_path, strerror(errno))
            .text("Open %s error!", g_mtd_block_path);
    off_t end = board_lseek(run.fd.get(), 0, SEEK_END);
    // Covers a failed seek (-1) as well as a flash too small for the signature slot plus the
    // table. Later subtractions from device_size count on this bound.
    if (end < static_cast<off_t>(NOR_SIGNATURE_OFFSET + FW_SIGNATURE_SIZE + NOR_FW_TABLE_SIZE))
        return install_error("ERROR: lseek %s error.(%s)\n", g_mtd_block_path,
                             end < 0 ? strerror(errno) : "device too small")
            .text("Seek %s error!", g_mtd_block_path);
    run.device_size = static_cast<uint64_t>(end);
    run.erase_size = get_mtd_erase_size("/proc/mtd", "mtd0:");
    // The erase size is a divisor in jffs2_pad_sectors and the unit of every rounding, so zero has
    // to end the run here.
    if (run.erase_size == 0)
        return install_error("ERROR: mtd erase size of %s is 0!\n", g_mtd_block_path).text("mtd erase size is 0!");
    printf("mtd_erasesize=%lx\n", static_cast<unsigned long>(run.erase_size));
    printf("flash size: 0x%lx\n", static_cast<unsigned long>(run.device_size));
    printf("flash start address: 0x%lx\n", static_cast<unsigned long>(NOR_FLASH_START));
    printf("flash end address: 0x%lx\n", static_cast<unsigned long>(NOR_FLASH_START + run.device_size));
    return INSTALL_OK;
}

// Leaves the file position at the parameter block. A read or a write moves it on, which is why
// refresh_param seeks before its read and write_param seeks again before its write.
int seek_param(NorRun& run)
{
    if (board_lseek(run.fd.get(), NOR_PARAM_OFFSET, SEEK_SET) < 0)
        return install_error("ERROR: lseek %s to boot code extern parameters error.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("Seek %s to boot extern param error!", g_mtd_block_path);
    return INSTALL_OK;
}

// Writes the whole of run.param, so the block must have been filled by refresh_param first;
// otherwise the zeros it starts with would replace what the boot loader reads. A short write
// counts as a failure.
int write_param(NorRun& run)
{
    if (seek_param(run) != 0)
        return INSTALL_FAIL;
    if (board_write(run.fd.get(), &run.param, sizeof run.param) != static_cast<ssize_t>(sizeof run.param))
        return install_error("ERROR: write boot code parameters error!(%s)\n", strerror(errno))
            .text("Write boot code extern param error!");
    return INSTALL_OK;
}

// Reads the parameter block and writes it back unchanged.
int refresh_param(NorRun& run)
{
    // The lasting result is run.param, from which the boot region and the end of the boot images
    // are worked out later. A device that refuses writes also fails here, before the signature or
    // the table is touched.
    if (seek_param(run) != 0)
        return INSTALL_FAIL;
    if (board_read(run.fd.get(), &run.param, sizeof run.param) != static_cast<ssize_t>(sizeof run.param))
        return install_error("ERROR: read boot code parameters error!(%s)\n", strerror(errno))
            .text("Read boot code extern param error!");
    return write_param(run);
}

// Turns the parameter block into the size of the region at the start of the flash that images must
// stay out of. Both the lower and the upper bound are tested on the rounded size, because that is
// the value the rest of the run uses.
int layout_boot_region(NorRun& run)
{
    printf("rescue_img_part1_saddr: 0x%lx\n", static_cast<unsigned long>(run.param.rescue_img_part1_saddr));
    printf("rescue_img_part1_len: 0x%lx\n", static_cast<unsigned long>(run.param.rescue_img_part1_len));
    uint64_t size = 0;
    // The region holds the parameter block and the signature slot and
    // leaves room for the table; anything else puts jffs2 over the boot code.
    uint64_t aligned = 0;
    // `aligned` is assigned inside the condition, after nor_boot_region_size has succeeded, so a
    // size that was never set is not rounded. Rounding to whole erase blocks keeps an erase of the
    // first jffs2 block from reaching into the boot code.
    if (nor_boot_region_size(&run.param, run.device_size, run.split, &size) != 0 ||
        (aligned = round_up_checked(size, run.erase_size)) < NOR_SIGNATURE_OFFSET + FW_SIGNATURE_SIZE ||
        aligned > run.device_size - NOR_FW_TABLE_SIZE) {
        if (run.split)
            return install_error("ERROR: Invalid boot code base address 0x%x!\n", run.param.bootcode_base)
                .text("Invalid boot code base address!");
        return install_error("ERROR: Invalid rescue image start address!\n").text("Invalid rescue start address!");
    }
    run.reserved_aligned_size = uint32_t(aligned);
    printf("reserved_aligned_size: 0x%lx\n", static_cast<unsigned long>(run.reserved_aligned_size));
    // The boot region begins at offset 0, so its size is also the offset of the first free byte.
    run.flash_limited_offset = run.reserved_aligned_size;
    printf("flash_limited_offset: 0x%lx\n", static_cast<unsigned long>(run.flash_limited_offset));
    return INSTALL_OK;
}

// ---- signatures and table --------------------------------------------------------------

int write_signature(NorRun& run, const char* text)
{
    // `text` must supply at least FW_SIGNATURE_SIZE readable bytes, as that many are written
    // whatever the length of the string.
    if (board_lseek(run.fd.get(), NOR_SIGNATURE_OFFSET, SEEK_SET) < 0)
        return install_error("ERROR: lseek signature error!(%s)\n", strerror(errno)).text("lseek signature error!");
    if (board_write(run.fd.get(), text, FW_SIGNATURE_SIZE) != static_cast<ssize_t>(FW_SIGNATURE_SIZE))
        return install_error("Write signature error!(%s)\n", strerror(errno)).text("Write signature error!");
    board_sync_storage();
    return INSTALL_OK;
}

// Reads the slot back and compares it with `text`.
int verify_signature(NorRun& run, const char* text)
{
    // Overwrites run.signature with what the device returns. Callers that still need the earlier
    // contents, such as the upgrade test in mark_install_started, must look at them before this.
    if (board_lseek(run.fd.get(), NOR_SIGNATURE_OFFSET, SEEK_SET) < 0)
        return install_error("ERROR: lseek signature error!(%s)\n", strerror(errno)).text("lseek signature error!");
    if (board_read(run.fd.get(), run.signature, FW_SIGNATURE_SIZE) != static_cast<ssize_t>(FW_SIGNATURE_SIZE))
        return install_error("Read signature error!(%s)\n", strerror(errno)).text("Read signature error!");
    board_sync_storage();
    printf("reading signature string, \"%.8s\" ...\n", reinterpret_cast<const char*>(run.signature));
    if (!fw_signature_is(run.signature, text))
        return install_error("Update signature fail....\n").text("Write signature error!");
    return INSTALL_OK;
}

// Slots a run may keep from the stored table, with the type code each holds.
constexpr uint8_t kSlotCode[NOR_FW_ENTRY_COUNT] = {FW_TYPE_KERNEL,     FW_TYPE_AUDIO_KERNEL, FW_TYPE_VIDEO_KERNEL,
                                                  FW_TYPE_SQUASH,     FW_TYPE_JFFS2,        FW_TYPE_BOOTCODE,
                                                  FW_TYPE_AUDIO_FILE, FW_TYPE_VIDEO_FILE};

// An old entry is kept only when it describes a region of the flash between
// the boot-code region and the table.
bool stored_entry_fits(const NorRun& run, int slot, const fw_desc_entry& e)
{
    // The type must match the slot as well: an entry of another kind would be in range yet be
    // treated as the wrong image. The lower bound is flash_limited_offset, so layout_boot_region
    // has to run before any stored entry is judged.
    return e.type == kSlotCode[slot] && fw_entry_within(e, run.flash_limited_offset, table_start(run));
}

// Reads the stored table for an upgrade. Its entries are taken only when its
// signature and checksum hold, and each only when it fits the flash (the
// boot-code entry is written anew); an upgrade without a jffs2 region to
// keep installs as over an empty table, jffs2 included.
int read_entries(NorRun& run)
{
    fw_desc_table stored;
    // Two reads: the header from the last bytes of the device and the entries from the start of
    // the table. Either one coming back short fails the install instead of being taken for a
    // damaged table.
    if (read_at_offset(run.fd.get(), run.device_size - sizeof stored, &stored, sizeof stored) !=
            static_cast<ssize_t>(sizeof stored) ||
        read_at_offset(run.fd.get(), table_start(run), run.entry, sizeof run.entry) !=
            static_cast<ssize_t>(sizeof run.entry)) {
        return install_error("ERROR: read FW desc entry error!(%s)\n", strerror(errno))
            .text("Read FW desc entry error!");
    }
    // The checksum is taken over the entries exactly as stored, so this must stay ahead of the
    // swap below. Swapped entries would no longer match and every upgrade would count as damaged.
    const bool holds = fw_signature_is(stored.signature, FW_SIGNATURE_VALID) &&
                       fw_be32(stored.checksum) == fw_nor_checksum(&stored, run.entry);
    fw_entries_swap(run.entry, NOR_FW_ENTRY_COUNT);
    for (int slot = 0; slot < int(NOR_FW_ENTRY_COUNT); ++slot) {
        fw_desc_entry& e = run.entry[slot];
        // Three kinds of entry stay as they are: empty ones, the boot-code slot, whose fields
        // install_images sets itself, and those that fit under a table that holds. With a damaged
        // table, every other entry that is not empty is cleared.
        if (e.length == 0 || slot == NOR_SLOT_BOOTCODE || (holds && stored_entry_fits(run, slot, e)))
            continue;
        if (holds)
            printf("ERROR: stored entry %d (offset 0x%x, length 0x%x) lies outside the flash, dropped!\n", slot,
                   e.offset, e.length);
        memset(&e, 0, sizeof e);
    }
    // Clearing the upgrade bit is what makes the fallback work: install_jffs2 skips its image
    // while the bit is set, and stack_bottom would otherwise look for a region to protect. The
    // memset also removes good entries when only jffs2 is missing.
    if (!holds || run.entry[NOR_SLOT_JFFS2].length == 0) {
        printf("ERROR: no stored jffs2 region to keep (table %s), installing it anew!\n", holds ? "holds" : "damaged");
        memset(run.entry, 0, sizeof run.entry);
        run.options &= ~INSTALL_OPT_UPGRADE;
    }
    return INSTALL_OK;
}

// The header sits in the very last bytes of the device, so its offset depends on its own size. The
// caller must already have put the multi-byte fields into stored byte order.
int write_header(NorRun& run, const fw_desc_table& header)
{
    if (write_at_offset(run.fd.get(), run.device_size - sizeof header, &header, sizeof header) !=
        static_cast<ssize_t>(sizeof header)) {
        return install_error("ERROR: can not write firmware description table to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("fw desc table write error!");
    }
    return INSTALL_OK;
}

int mark_install_started(NorRun& run)
{
    // The slot has to be read before write_signature replaces it, because the upgrade request may
    // stand there and not in the options.
    if (read_at_offset(run.fd.get(), NOR_SIGNATURE_OFFSET, run.signature, FW_SIGNATURE_SIZE) !=
        static_cast<ssize_t>(FW_SIGNATURE_SIZE)) {
        return install_error("ERROR: read SCIT error!(%s)\n", strerror(errno)).text("Read boot code SCIT error!");
    }
    if ((run.options & INSTALL_OPT_UPGRADE) != 0 || fw_signature_is(run.signature, FW_SIGNATURE_UPGRADE)) {
        printf("Got option: Upgrade\n");
        run.options |= INSTALL_OPT_UPGRADE;
        // Must come before the header is rewritten below: read_entries accepts the table only
        // under FW_SIGNATURE_VALID, which this function is about to replace on the device.
        if (read_entries(run) != 0)
            return INSTALL_FAIL;
    }
    // From here until write_table succeeds, the slot says that an install is under way. A run that
    // stops in between leaves this mark behind.
    if (write_signature(run, FW_SIGNATURE_INSTALL) != 0 || verify_signature(run, FW_SIGNATURE_INSTALL) != 0)
        return INSTALL_FAIL;
    if (read_at_offset(run.fd.get(), run.device_size - sizeof run.header, &run.header, sizeof run.header) !=
        static_cast<ssize_t>(sizeof run.header)) {
        return install_error("ERROR: can not read firmware description table to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("fw desc table read error!");
    }
    // The stored header loses its valid signature while images are being replaced, so a table that
    // describes half-written regions does not pass for a good one.
    fw_signature_set(run.header.signature, FW_SIGNATURE_INSTALL);
    if (write_header(run, run.header) != 0)
        return INSTALL_FAIL;
    // Only the copy in memory becomes valid again; it reaches the device in write_table, once
    // every image is in place. Header fields not set here keep the values read from the device.
    fw_signature_set(run.header.signature, FW_SIGNATURE_VALID);
    run.header.version = 0;
    run.header.length = fw_to_be32(NOR_FW_ENTRIES_SIZE);
    return INSTALL_OK;
}

// ---- configuration ----------------------------------------------------------------------

int load_config(NorRun& run)
{
    printf("Extract XML configuration file, %s, from %s...\n", CONFIG_FILE, run.package);
    const char* opt = tar_extract_option(g_use_lzma);
    char command[1024];
    // Stays -1 when there is no tar option, so the test below fails on it and never runs the
    // command buffer, which is still unset in that case.
    int r = -1;
    if (opt != nullptr && run.url != nullptr)
        r = format_command(command, sizeof command, "%s | tar %s - %s", download_command(run.url).c_str(), opt,
                           CONFIG_FILE);
    else if (opt != nullptr)
        r = format_command(command, sizeof command, "dd if=%s | tar %s - %s", shell_quote(run.package).c_str(), opt,
                           CONFIG_FILE);
    if (r != 0 || run_install_command(command) != 0)
        return install_error("Can not extract configuration file!\n").text("Extract config file failed!");
    if (parse_configuration(&run.cfg, CONFIG_FILE, "flash") != 0)
        return INSTALL_FAIL;
    char source[1024];
    if (build_stream_command(source, sizeof source, run.package, run.url) != 0)
        return install_error().text("Command, %s, failed!", "package source");
    // Kept as text because a pipe cannot be rewound: asking for an image's size and writing that
    // image each start the command again from the beginning of the package.
    run.source = source;
    return INSTALL_OK;
}

// ---- stream images ---------------------------------------------------------------------

// Messages of one kind of stream image.
struct StreamKind {
    // The tables below fill this struct by position, so a field added or moved here has to be
    // added or moved in each of them.
    const char* type;  // image type in the configuration
    int slot;
    uint8_t code;      // entry type code
    // When false, no target address is read, stored or printed, and target_line and target_error
    // may be null, as they are for squash.
    bool has_target;
    const char* skip_line;
    const char* target_line;
    const char* target_error;
    const char* size_line;
    const char* size_error;
    const char* space_line;
    const char* space_error;
};

const StreamKind kKernel = {"linuxKernel", NOR_SLOT_KERNEL, FW_TYPE_KERNEL, true,
                            "Can not find file name for kernel image type! Skip!",
                            "Can not find kernel targetAddress!", "kernel targetAddress not found!",
                            "Can not get kernel image size!", "Get kernel image size failed!",
                            "kernel image length exceeds available size!", "No space for kernel image!"};
// Shares its messages with kVideoFile; only the type, slot and code differ, so the log tells the
// two apart by the printed image type.
const StreamKind kAudioFile = {"audioFile", NOR_SLOT_AUDIO_FILE, FW_TYPE_AUDIO_FILE, true,
                               "Can not find file name for av file type! Skip!",
                               "Can not find av file targetAddress!", "av file targetAddress not found!",
                               "Can not get av file size!", "Get av file size failed!",
                               "av file length exceeds available size!", "No space for av file!"};
const StreamKind kVideoFile = {"videoFile", NOR_SLOT_VIDEO_FILE, FW_TYPE_VIDEO_FILE, true,
                               "Can not find file name for av file type! Skip!",
                               "Can not find av file targetAddress!", "av file targetAddress not found!",
                               "Can not get av file size!", "Get av file size failed!",
                               "av file length exceeds available size!", "No space for av file!"};
const StreamKind kAudioKernel = {"audioKernel", NOR_SLOT_AUDIO_KERNEL, FW_TYPE_AUDIO_KERNEL, true,
                                 "Can not find file name for audio image type! Skip!",
                                 "Can not find audio targetAddress!", "audio targetAddress not found!",
                                 "Can not get audio image size!", "Get audio image size failed!",
                                 "audio image length exceeds available size!", "No space for audio image!"};
const StreamKind kVideoKernel = {"videoKernel", NOR_SLOT_VIDEO_KERNEL, FW_TYPE_VIDEO_KERNEL, true,
                                 "Can not find file name for video image type! Skip!",
                                 "Can not find video targetAddress!", "video targetAddress not found!",
                                 "Can not get video image size!", "Get video image size failed!",
                                 "video image length exceeds available size!", "No space for video image!"};
const StreamKind kSquash = {"squash", NOR_SLOT_SQUASH, FW_TYPE_SQUASH, false,
                            "Can not find file name for squash image type! Skip!", nullptr, nullptr,
                            "Can not get squash image size!", "Get squash image size failed!",
                            "Squash image length exceeds available size!", "No space for squash image!"};

// An image element found and announced, with its member size.
struct StreamImage {
    TiXmlElement* element = nullptr;
    const char* file_name = nullptr;
    uint32_t target = 0;
    uint32_t size = 0;
};

// Skip means that the configuration has no such image or gives it no file name, and callers turn
// it into success with the entry left alone. Fail means that the error text has already been set.
enum class Step { Ready, Skip, Fail };

// Finds the image of `kind` and its member size. The audio kernel's pre-pass
// (`announce` false) only asks for the size, quietly.
Step find_stream_image(NorRun& run, const StreamKind& kind, StreamImage* img, bool announce)
{
    // An absent element is skipped without a message, while an element that lacks a file name is
    // announced as skipped.
    img->element = find_image_by_type(run.cfg.target, kind.type);
    if (img->element == nullptr)
        return Step::Skip;
    img->file_name = image_text(img->element, "fileName");
    if (img->file_name == nullptr) {
        printf("%s\n", kind.skip_line);
        return Step::Skip;
    }
    if (announce) {
        printf("Image type: %s\n", kind.type);
        printf("Image name: %s\n", img->file_name);
        // In the quiet pass the target stays 0 and a missing address is not an error yet; the
        // announced pass of the same image catches it later.
        if (kind.has_target && image_number(img->element, "targetAddress", &img->target) != 0) {
            printf("%s\n", kind.target_line);
            set_error_text("%s", kind.target_error);
            return Step::Fail;
        }
    }
    // The quiet pass opens the pipe directly with popen, so it reports a failure itself below; the
    // announced pass goes through package_stream.
    BoardFile stream =
        announce ? package_stream(run.source.c_str()) : BoardFile(popen(run.source.c_str(), "r"), pclose);
    if (!stream.is_open()) {
        if (!announce)
            printf("ERROR: fail to execute command through popen, %s!\n", run.source.c_str());
        set_error_text("Command, %s, failed!", run.source.c_str());
        return Step::Fail;
    }
    int r = tar_get_image_size(fileno(stream.get()), img->file_name, run.device_size, &img->size);
    stream.close();
    if (r != 0) {
        if (announce)
            printf("%s\n", kind.size_line);
        set_error_text("%s", kind.size_error);
        return Step::Fail;
    }
    return Step::Ready;
}

int space_failure(const StreamKind& kind)
{
    // Both texts go through "%s", so a percent sign in a message is printed and not taken as a
    // format.
    return install_error("%s\n", kind.space_line).text("%s", kind.space_error);
}

// Lowest offset a stacked image may take: above the boot-code region and
// above a jffs2 region the upgrade keeps.
uint64_t stack_bottom(const NorRun& run)
{
    const fw_desc_entry& j = run.entry[NOR_SLOT_JFFS2];
    // Only an upgrade has a region to protect; on a fresh install the jffs2 image is placed after
    // the stack and adapts to it. With the limit at 0x110000 and a kept region of 0x60000 bytes
    // starting there, the bottom is 0x170000. The sum is made in 64 bits and cannot wrap.
    uint64_t kept = (run.options & INSTALL_OPT_UPGRADE) != 0 && j.length != 0 ? uint64_t(j.offset) + j.paddings : 0;
    return std::max<uint64_t>(run.flash_limited_offset, kept);
}

// Places `length` bytes directly below `top`, at or above stack_bottom.
int stack_below(const NorRun& run, const StreamKind& kind, uint32_t top, uint32_t length, uint32_t* offset)
{
    const uint64_t bottom = stack_bottom(run);
    // The first test keeps top - bottom from wrapping when the stack has no room at all. An image
    // that fills the room exactly is accepted. For example, with top 0x7F0000 and length 0x12345
    // the image starts at 0x7DDCBB and ends exactly at top; no alignment is applied.
    if (top < bottom || length > top - bottom)
        return space_failure(kind);
    *offset = top - length;
    return INSTALL_OK;
}

// Top of the stack below a slot: its offset when it holds an image, else the
// table (nothing is stacked above an empty slot).
uint32_t top_of(const NorRun& run, int slot)
{
    const fw_desc_entry& e = run.entry[slot];
    // A length of 0 marks an empty slot. This also holds for the kernel of the split layout when
    // its first part took the whole image.
    return e.length != 0 ? e.offset : table_start(run);
}

// Lowest offset the file systems may reach: the lowest stacked image.
uint32_t stack_floor(const NorRun& run)
{
    // Entries kept by an upgrade count as well, since they are in run.entry too. The result is
    // final only after all stacked images have been placed, which is why the file systems are
    // installed last.
    uint32_t floor = table_start(run);
    const int stacked[] = {NOR_SLOT_KERNEL, NOR_SLOT_AUDIO_KERNEL, NOR_SLOT_VIDEO_KERNEL, NOR_SLOT_AUDIO_FILE,
                           NOR_SLOT_VIDEO_FILE};
    for (int slot : stacked) {
        if (run.split && slot == NOR_SLOT_AUDIO_KERNEL)
            continue;  // lies after the boot images in that layout
        if (run.entry[slot].length != 0)
            floor = std::min(floor, uint32_t(run.entry[slot].offset));  // a copy: the entry is packed
    }
    return floor;
}

// Writes the member into the slot (offset and length set) with read-back.
int write_stream_image(NorRun& run, const StreamKind& kind, const StreamImage& img)
{
    // The caller sets offset and length in the entry beforehand. The checksum is stored only after
    // a successful write.
    fw_desc_entry& e = run.entry[kind.slot];
    BoardFile stream = package_stream(run.source.c_str());
    if (!stream.is_open())
        return install_error().text("Command, %s, failed!", run.source.c_str());
    uint32_t checksum = 0;
    int r = update_image_from_tarfd(run.fd.get(), fileno(stream.get()), e.offset, e.length, img.file_name, &checksum);
    stream.close();
    if (r != 0)
        return install_error("Can not update image, %s!\n", img.file_name).text("update %s failed!", img.file_name);
    e.checksum = checksum;
    return INSTALL_OK;
}

void finish_entry(NorRun& run, const StreamKind& kind, const StreamImage& img, uint32_t paddings)
{
    fw_desc_entry& e = run.entry[kind.slot];
    // Despite its name this is the size of the whole region the image occupies, not the number of
    // filler bytes. stack_bottom, install_squash and drop_overwritten_entries add it to the offset
    // to find the region's end.
    e.paddings = paddings;
    e.version = get_image_version(img.element);
    if (kind.has_target)
        printf("Image target addr: 0x%x\n", e.target_addr);
    printf("Image offset: 0x%x\n", e.offset);
    printf("Image length: 0x%x\n", e.length);
    printf("Image paddings: 0x%x\n", e.paddings);
    printf("Image checksum: 0x%x\n", e.checksum);
}

// Common step: find, size, place (by `place`), write, finish; the region is
// padded to whole erase blocks when `erase_padded`.
template <class Place>
int stream_image(NorRun& run, const StreamKind& kind, Place place, bool erase_padded, bool* written)
{
    // A skipped image and a written one both return INSTALL_OK; this flag is the only way for a
    // caller to tell them apart.
    if (written != nullptr)
        *written = false;
    StreamImage img;
    Step s = find_stream_image(run, kind, &img, true);
    // On a skip the entry has not been touched yet, so an upgrade keeps the stored image of that
    // slot.
    if (s != Step::Ready)
        return s == Step::Skip ? INSTALL_OK : INSTALL_FAIL;
    fw_desc_entry& e = run.entry[kind.slot];
    // The entry is filled in step by step, and a failure further down leaves it half set. That
    // does no harm, as update_flash_xml then ends without reaching write_table.
    e.type = kind.code;
    if (kind.has_target)
        e.target_addr = img.target;
    uint32_t offset = 0;
    // `place` receives the image size and must set the offset or return non-zero with the error
    // text set. It runs before the first byte is written, so any test that should stop a bad image
    // belongs in it.
    if (place(img.size, &offset) != 0)
        return INSTALL_FAIL;
    e.offset = offset;
    e.length = img.size;
    if (write_stream_image(run, kind, img) != 0)
        return INSTALL_FAIL;
    // Set only after the write succeeded. drop_overwritten_entries uses these bits to tell new
    // regions from those kept from the stored table.
    run.written |= 1u << kind.slot;
    finish_entry(run, kind, img, erase_padded ? erase_round_up(run, img.size) : img.size);
    if (written != nullptr)
        *written = true;
    return INSTALL_OK;
}

// ---- kernels and files -------------------------------------------------------------------

int audio_prepass(NorRun& run)
{
    // The kernel is installed before the audio kernel, but in the split layout its first part
    // begins behind it, so the audio size must be known in advance. An absent audio kernel counts
    // as 0 bytes.
    StreamImage img;
    Step s = find_stream_image(run, kAudioKernel, &img, false);
    if (s == Step::Fail)
        return INSTALL_FAIL;
    run.audio_size = s == Step::Ready ? img.size : 0;
    // Both results are taken from run.param as it stands in memory at this point.
    get_bootcode_images_end(&run.param, &run.boot_end, &run.boot_room);
    return INSTALL_OK;
}

// Split layout: the kernel's first part fills the gap after the boot images
// and the audio kernel; the rest goes to slot 0 under the table.
int split_kernel(NorRun& run, const StreamImage& img)
{
    char command[1024];
    // The kernel goes through a file in /tmp because it is written in two pieces, the second of
    // which starts in the middle of the image. The name is checked before it becomes part of a
    // command and of a path.
    if (!valid_member_name(img.file_name) ||
        format_command(command, sizeof command, "%s | tar -xf - -C /tmp %s", run.source.c_str(),
                       shell_quote(img.file_name).c_str()) != 0 ||
        run_install_command(command) != 0) {
        return install_error().text("Rip kernel failed!");
    }
    std::string path = std::string("/tmp/") + img.file_name;
    // Rounded to 4 so that the kernel's first part starts on a word boundary behind the audio
    // kernel.
    uint32_t audio = align_up(run.audio_size, 4);
    // Guards two subtractions below: boot_room - audio, and the conversion of the absolute address
    // `low` into a device offset.
    if (audio > run.boot_room || run.boot_end < NOR_FLASH_START)
        return space_failure(kKernel);
    uint32_t low = run.boot_end + audio;
    // With a room of 0x30000 and an audio kernel of 0x10001 bytes, audio is 0x10004 and the first
    // part gets 0x1FFFC bytes. A kernel of 0x200000 bytes then leaves 0x1E0004 for the second
    // part.
    uint32_t first = std::min(run.boot_room - audio, img.size);  // a small kernel fits the first part whole
    uint32_t rest = img.size - first;
    uint64_t first_offset = uint64_t(low) - NOR_FLASH_START;
    uint32_t top = table_start(run);
    // Three conditions in order: there is space under the table at all, the rest fits into it, and
    // the end of the first part does not run into the start of the rest. The first keeps the
    // subtraction in the second from wrapping.
    if (top < run.flash_limited_offset || rest > top - run.flash_limited_offset ||
        first_offset + first > uint64_t(top) - rest)
        return space_failure(kKernel);

    uint32_t checksum = 0;
    uint32_t written = 0;
    if (update_image_from_file_offset(run.fd.get(), first_offset, path.c_str(), 0, first, &checksum, &written) != 0)
        return install_error().text("Write kernel 0 failed!");
    // Tells the boot loader where the first part lies, as an absolute address. The second rescue
    // part is cleared, since the remainder of the kernel is found through the table entry instead.
    run.param.rescue_size = first;
    run.param.rescue_img_part0_saddr = low;
    run.param.rescue_img_part0_len = first;
    run.param.rescue_img_part1_saddr = 0;
    run.param.rescue_img_part1_len = 0;

    fw_desc_entry& e = run.entry[NOR_SLOT_KERNEL];
    // The entry describes only the remainder. When the first part took everything, the length is 0
    // and the slot counts as empty for everything stacked later.
    e.offset = top - rest;
    e.length = rest;
    if (update_image_from_file_offset(run.fd.get(), e.offset, path.c_str(), first, rest, &checksum, &written) != 0)
        return install_error().text("Write kernel 0 failed!");
    e.checksum = checksum;
    // Written last, so the parameter block on the device names the first part only after both
    // parts are in place.
    return write_param(run);
}

int install_kernel(NorRun& run)
{
    if (!run.split) {
        // Without the split the kernel is the top of the stack and ends exactly where the table
        // begins.
        return stream_image(
            run, kKernel,
            [&](uint32_t size, uint32_t* offset) { return stack_below(run, kKernel, table_start(run), size, offset); },
            false, nullptr);
    }
    StreamImage img;
    Step s = find_stream_image(run, kKernel, &img, true);
    if (s != Step::Ready)
        return s == Step::Skip ? INSTALL_OK : INSTALL_FAIL;
    fw_desc_entry& e = run.entry[NOR_SLOT_KERNEL];
    e.type = FW_TYPE_KERNEL;
    e.target_addr = img.target;
    if (split_kernel(run, img) != 0)
        return INSTALL_FAIL;
    run.written |= 1u << NOR_SLOT_KERNEL;
    // Passes e.length and not the image size, because slot 0 holds only the part of the kernel
    // that lies under the table.
    finish_entry(run, kKernel, img, e.length);
    return INSTALL_OK;
}

int install_av_file(NorRun& run, const StreamKind& kind)
{
    bool written = false;
    int r = stream_image(
        run, kind,
        [&](uint32_t size, uint32_t* offset) {
            // With the kernel at 0x600000, an audio file of 0x1000 bytes lands at 0x5FF000 and a
            // video file of 0x2000 bytes after it at 0x5FD000. Without an audio file the video
            // file would go directly below the kernel.
            return stack_below(run, kind, top_of(run, run.prev_stacked), size, offset);
        },
        false, &written);
    // A file entry merely kept by an upgrade does not move the stack. An image placed later may
    // therefore cover it, and drop_overwritten_entries then removes the entry.
    if (r == 0 && written)
        run.prev_stacked = kind.slot;
    return r;
}

int install_audio_kernel(NorRun& run)
{
    // The build check sits in the placement step so that an image refused by it never reaches the
    // flash.
    return stream_image(
        run, kAudioKernel,
        [&](uint32_t size, uint32_t* offset) {
            // The space check comes first, then the build test of the image.
            if (!run.split && stack_below(run, kAudioKernel, top_of(run, run.prev_stacked), size, offset) != 0)
                return INSTALL_FAIL;
            // Split layout: in the gap left after the boot images.
            if (run.split && run.boot_end < NOR_FLASH_START)
                return space_failure(kAudioKernel);
            // The audio kernel starts right at the end of the boot images, in the space
            // split_kernel left free by starting the kernel's first part audio_size bytes (rounded
            // to 4) further on.
            if (run.split)
                *offset = run.boot_end - NOR_FLASH_START;
            // Looked up again because the placement step is handed only the size, not the image
            // that was found.
            const char* file_name = image_text(find_image_by_type(run.cfg.target, kAudioKernel.type), "fileName");
            if (check_audio_image_build(run.source.c_str(), file_name, 1) != 0)
                return install_error().text("audio image check failed!");
            return INSTALL_OK;
        },
        false, nullptr);
}

int install_video_kernel(NorRun& run)
{
    return stream_image(
        run, kVideoKernel,
        [&](uint32_t size, uint32_t* offset) {
            // In the split layout the audio kernel lies in the gap after the boot images, so its
            // offset is no place to stack under. Otherwise it is the lowest image so far, whether
            // written now or kept by an upgrade.
            bool below_audio = !run.split && run.entry[NOR_SLOT_AUDIO_KERNEL].length != 0;
            uint32_t top = below_audio ? run.entry[NOR_SLOT_AUDIO_KERNEL].offset : top_of(run, run.prev_stacked);
            return stack_below(run, kVideoKernel, top, size, offset);
        },
        true, nullptr);
}

// ---- file systems -------------------------------------------------------------------------

// Extracts `member` of the package into the working folder; it must come
// out a regular file (judged by lstat after tar made it).
int extract_member(NorRun& run, const char* member, const char* error_text)
{
    const char* opt = tar_extract_option(g_use_lzma);
    // The name is refused before it is put into any command; quoting alone would not stop a path
    // that leads out of the working folder.
    if (opt == nullptr || !valid_member_name(member))
        return install_error().text("%s", error_text);
    char command[1024];
    // The url decides the source: either the download or the local file is piped into tar, which
    // extracts just this one member.
    int r = run.url != nullptr ? format_command(command, sizeof command, "%s | tar %s - %s",
                                                download_command(run.url).c_str(), opt, shell_quote(member).c_str())
                               : format_command(command, sizeof command, "dd if=%s | tar %s - %s",
                                                shell_quote(run.package).c_str(), opt, shell_quote(member).c_str());
    if (r != 0) {
        report_command_too_long(member);
        return install_error().text("%s", error_text);
    }
    int status = run_install_command(command);
    if (status != 0) {
        set_error_text("%s", error_text);
        printf("command: %s\n", command);
        // WEXITSTATUS has a meaning only for a process that ended by itself, so -1 is printed for
        // one killed by a signal or never started.
        printf("Command return code: %d, WEXITSTATUS(ret): %d\n", status, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return INSTALL_FAIL;
    }
    if (check_extracted_file(member) != 0)
        return install_error().text("%s", error_text);
    return INSTALL_OK;
}

// The jffs2 image's pad sectors: its sizeBytesMin in whole erase blocks, at
// least 6, computed in 64 bits. A request larger than the room between the
// boot-code region and the lowest stacked image fails before anything is
// extracted. 0, or -22 with the reason set.
int jffs2_pad_sectors(const NorRun& run, TiXmlElement* image, uint32_t* pad)
{
    uint64_t sectors = NOR_JFFS2_MIN_PAD_SECTORS;
    uint64_t min_bytes = 0;
    // A missing size does not stop the install: the sector count stays at the minimum set above. A
    // size given as 0 has the same effect.
    if (image_number64(image, "sizeBytesMin", &min_bytes) != 0) {
        printf("Can not find jffs2 sizeBytesMin!\n");
        set_error_text("jffs2 size bytes not found!");
    } else if (min_bytes != 0) {
        // Rounds up by testing the remainder, which cannot overflow as adding erase_size - 1
        // could. With 0x10000-byte blocks, 0x81000 bytes give 8 + 1 = 9 sectors.
        sectors = min_bytes / run.erase_size + (min_bytes % run.erase_size != 0);
    }
    sectors = std::max<uint64_t>(sectors, NOR_JFFS2_MIN_PAD_SECTORS);
    printf("jffs2_pad_sectors=0x%llx\n", static_cast<unsigned long long>(sectors));
    const uint32_t floor = stack_floor(run);
    // Needs the stacked images in place, because stack_floor reads their entries. The room is 0
    // and not a wrapped number when the stack reaches down to the boot region.
    const uint64_t room = floor > run.flash_limited_offset ? floor - run.flash_limited_offset : 0;
    // Compares sectors with sectors, so a huge request cannot overflow in a multiplication.
    // Passing this test also means that sectors * erase_size fits 32 bits, which make_jffs2_image
    // relies on.
    if (sectors > room / run.erase_size)
        return install_error("jffs2 image length exceeds available size!\n").text("No space for jffs2 image!");
    *pad = static_cast<uint32_t>(sectors);
    return INSTALL_OK;
}

int install_jffs2(NorRun& run)
{
    TiXmlElement* image = find_image_by_type(run.cfg.target, "jffs2");
    // On an upgrade the stored region and its entry stay as they are, so the data in it survives.
    // read_entries has already made sure that there is such a region, or has cleared the upgrade
    // bit.
    if ((run.options & INSTALL_OPT_UPGRADE) != 0 || image == nullptr) {
        const fw_desc_entry& b = run.entry[NOR_SLOT_BOOTCODE];
        printf("bootcode entry offset=0x%x paddings=0x%x length=0x%x\n", b.offset, b.paddings, b.length);
        return INSTALL_OK;
    }
    const char* archive = image_text(image, "fileName");
    if (archive == nullptr) {
        printf("Can not find file name for jffs2 image type! Skip!\n");
        return INSTALL_OK;
    }
    printf("Image type: %s\n", "jffs2");
    printf("Image name: %s\n", archive);
    uint32_t pad = 0;
    // The size is settled before the two extractions, so a request that cannot fit costs no
    // unpacking.
    if (jffs2_pad_sectors(run, image, &pad) != 0 ||
        extract_member(run, archive, "Extract JFFS2 package error!") != 0 ||
        extract_member(run, kJffs2Tool, "Extract mkjffs2 error!") != 0)
        return INSTALL_FAIL;
    char command[256];
    format_command(command, sizeof command, "chmod 755 %s", kJffs2Tool);
    run_install_command(command);
    // Takes the tool from the root folder, while extract_member puts it into the working folder,
    // so the process must be running in "/" for the two to meet. The tool is later called by its
    // bare name.
    format_command(command, sizeof command, "mv /%s /usr/sbin/.", kJffs2Tool);
    run_install_command(command);

    char out_path[128];
    struct stat st;
    if (make_jffs2_image(archive, kJffs2Tool, out_path, run.erase_size, pad, &st) == nullptr)
        return install_error("Can not make jffs2 image!\n").text("Make jffs2 img failed!");
    fw_desc_entry& e = run.entry[NOR_SLOT_JFFS2];
    uint32_t length = static_cast<uint32_t>(st.st_size);
    e.type = FW_TYPE_JFFS2;
    // The region starts at the first block after the boot code and grows upward, while the kernels
    // and files are stacked downward from the table.
    e.offset = run.flash_limited_offset;
    e.length = length;
    // Worked out from the size of the image file. The squash image starts at offset + paddings, so
    // this must remain a multiple of the erase size.
    e.paddings = erase_round_up(run, length);
    // The earlier test covered only the requested padding; the finished image can be larger when
    // its contents need more, so its real size is checked again before the write.
    if (uint64_t(e.offset) + e.length > stack_floor(run))
        return install_error("jffs2 image length exceeds available size!\n").text("No space for jffs2 image!");
    uint32_t checksum = 0;
    uint32_t written = 0;
    if (update_image_from_file(run.fd.get(), e.offset, out_path, &checksum, &written) != 0)
        return install_error("Can not update image from %s!\n", out_path).text("update from %s failed!", out_path);
    e.checksum = checksum;
    // The entry records the byte count reported by the writer. The paddings stay as computed, so
    // the region keeps its full blocks.
    e.length = written;
    e.version = get_image_version(image);
    run.written |= 1u << NOR_SLOT_JFFS2;
    printf("Image offset: 0x%x\n", e.offset);
    printf("Image length: 0x%x\n", e.length);
    printf("Image paddings: 0x%x\n", e.paddings);
    printf("Image checksum: 0x%x\n", e.checksum);
    remove_file(archive);
    remove_file(out_path);
    return INSTALL_OK;
}

int install_squash(NorRun& run)
{
    return stream_image(
        run, kSquash,
        [&](uint32_t size, uint32_t* offset) {
            // After the jffs2 region; on a flash without one, at the start of
            // the free area.
            const fw_desc_entry& j = run.entry[NOR_SLOT_JFFS2];
            // With jffs2 at 0x110000 and paddings of 0x60000 the image starts at 0x170000; at
            // 0x80000 bytes it needs the stack to begin at 0x1F0000 or higher. The sum is 64-bit,
            // so a bad pair of values cannot wrap below the limit.
            uint64_t base = j.length != 0 ? uint64_t(j.offset) + j.paddings : run.flash_limited_offset;
            if (base < run.flash_limited_offset || base + size > stack_floor(run))
                return space_failure(kSquash);
            *offset = uint32_t(base);
            // The offset is narrowed to 32 bits only after the check against stack_floor, which is
            // itself a 32-bit offset.
            return INSTALL_OK;
        },
        true, nullptr);
}

int install_images(NorRun& run)
{
    // Byte 1 and bytes 26 to 31 are not the install's: they stay as read
    // (zero on a fresh install).
    fw_desc_entry& b = run.entry[NOR_SLOT_BOOTCODE];
    // The fields are set one by one instead of clearing the entry, because the bytes not named
    // here have to survive.
    b.type = FW_TYPE_BOOTCODE;
    b.version = 0;
    b.target_addr = 0;
    b.offset = 0;
    // The entry covers the whole reserved region from offset 0, so the table shows the boot code
    // ending where the first free block begins.
    b.length = run.reserved_aligned_size;
    b.paddings = run.reserved_aligned_size;
    b.checksum = 0;
    // The boot-code part is optional (a package may carry no
    // configuration_b.xml): its result does not stop the install, unless it
    // failed after writing to the device, when the boot code is half new.
    bool wrote = false;
    NorBootArea area;
    // Keeps the boot images inside the region that the rest of the install leaves alone, and away
    // from the two places in it that this run writes itself.
    area.end = run.reserved_aligned_size;
    area.reserved[0] = {NOR_PARAM_OFFSET, sizeof(BootcodeExternParam)};
    area.reserved[1] = {NOR_SIGNATURE_OFFSET, FW_SIGNATURE_SIZE};
    // Only a negative result together with `wrote` is fatal. A negative one with nothing written
    // leaves the old boot code whole, and 0 or 1 lets the install go on.
    if (update_flash_bootcode_xml(run.package, run.options, &wrote, area) < 0 && wrote) {
        printf("Can not update boot code!\n");
        return INSTALL_FAIL;
    }
    board_sync_storage();
    // The order matters: the audio size comes before the kernel that leaves room for it, each
    // stacked image needs the one above it placed, and the file systems need the finished stack.
    // Squash follows jffs2 because it starts where that region ends. The first failure stops the
    // chain.
    if (audio_prepass(run) != 0 || install_kernel(run) != 0 || install_av_file(run, kAudioFile) != 0 ||
        install_av_file(run, kVideoFile) != 0 || install_audio_kernel(run) != 0 || install_video_kernel(run) != 0 ||
        install_jffs2(run) != 0 || install_squash(run) != 0)
        return INSTALL_FAIL;
    return INSTALL_OK;
}

// ---- finish --------------------------------------------------------------------------------

// An entry kept from the stored table that a region written by this run
// now covers describes bytes that are gone: it leaves the table.
void drop_overwritten_entries(NorRun& run)
{
    // Looks only at entries that survived from an earlier install: empty slots, the boot-code slot
    // and slots written in this run are passed over.
    for (int kept = 0; kept < int(NOR_FW_ENTRY_COUNT); ++kept) {
        fw_desc_entry& k = run.entry[kept];
        if (kept == NOR_SLOT_BOOTCODE || k.length == 0 || (run.written & (1u << kept)) != 0)
            continue;
        for (int w = 0; w < int(NOR_FW_ENTRY_COUNT); ++w) {
            const fw_desc_entry& e = run.entry[w];
            // A written slot can have length 0 when a split kernel fitted whole into its first
            // part; it then covers nothing under the table.
            if ((run.written & (1u << w)) == 0 || e.length == 0)
                continue;
            // Compares whole regions by their paddings, so an old image is dropped even when the
            // new one reaches only into its padded tail.
            if (ranges_overlap(k.offset, k.paddings, e.offset, e.paddings)) {
                printf("ERROR: stored entry %d lies under the new image of slot %d, dropped!\n", kept, w);
                // An entry of zeros is how the table shows an empty slot. The inner loop can stop,
                // since there is nothing left to compare.
                memset(&k, 0, sizeof k);
                break;
            }
        }
    }
}

int write_table(NorRun& run)
{
    // Must run before the swap, because it compares offsets and sizes as numbers of the processor.
    // After the swap run.entry is only good for the checksum and for writing.
    drop_overwritten_entries(run);
    fw_entries_swap(run.entry, NOR_FW_ENTRY_COUNT);
    run.header.length = fw_to_be32(NOR_FW_ENTRIES_SIZE);
    // Taken over the swapped entries, the same form in which read_entries checks it, and after the
    // header length is set, since the header goes into the calculation as well.
    run.header.checksum = fw_to_be32(fw_nor_checksum(&run.header, run.entry));
    if (write_header(run, run.header) != 0)
        return INSTALL_FAIL;
    if (write_at_offset(run.fd.get(), table_start(run), run.entry, sizeof run.entry) !=
        static_cast<ssize_t>(sizeof run.entry)) {
        return install_error("ERROR: can not write firmware description entries to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("fw desc entries write error!");
    }
    printf("writing signature string, \"%s\" ...\n", FW_SIGNATURE_COMPLETE);
    // The completion mark goes last, so a run that stops anywhere earlier leaves the slot with the
    // install mark and not with a claim that all is written.
    if (write_signature(run, FW_SIGNATURE_COMPLETE) != 0)
        return INSTALL_FAIL;
    return verify_signature(run, FW_SIGNATURE_COMPLETE);
}

// Called after a failed extraction as well as after a finished image, so the unpacked files do not
// stay on the root file system.
void remove_jffs2_dir()
{
    char command[64];
    printf("Removing %s...\n", kJffs2Dir);
    format_command(command, sizeof command, "rm -rf %s", kJffs2Dir);
    run_install_command(command);
}

}  // namespace

// Finds the image that starts highest and takes its end as the end of them all. This is right only
// while the images do not overlap, for otherwise a lower but longer one could end later.
void get_bootcode_images_end(const BootcodeExternParam* param, uint32_t* end, uint32_t* room)
{
    const BootcodeLogoBlock* logos[] = {bootcode_logo_block(param, 7), bootcode_logo_block(param, 6),
                                        bootcode_logo_block(param, 5), bootcode_logo_block(param, 4),
                                        bootcode_logo_block(param, 3), bootcode_logo_block(param, 2),
                                        bootcode_logo_block(param, 1), bootcode_logo_block(param, 0)};
    // The boot ROM is the starting candidate, so the result is defined even when no logo is
    // present.
    uint32_t address = param->bootrom_addr;
    uint32_t length = param->bootrom_size;
    for (const BootcodeLogoBlock* logo : logos) {
        // An absent logo has address 0 and can never win. For example, a logo at 0xBFC10000 with
        // length 0x2345 above the boot ROM gives 0xBFC12345, rounded up to 0xBFC12348.
        if (logo->address > address) {
            address = logo->address;
            length = logo->length;
        }
    }
    *end = align_up(address + length, 4);
    *room = *end < NOR_BOOT_IMAGES_LIMIT ? NOR_BOOT_IMAGES_LIMIT - *end : 0;
}

// Gives the bytes from the start of the flash that belong to the boot code, before rounding to
// erase blocks. `size` is set only on success. The split layout measures from the recorded base to
// the end address, the other up to the end of the second rescue part.
int nor_boot_region_size(const BootcodeExternParam* param, uint64_t device_size, bool split_layout, uint64_t* size)
{
    const uint64_t flash_end = uint64_t(NOR_FLASH_START) + device_size;
    if (split_layout) {
        // The base lies inside the flash as the boot loader sees it, the
        // flash ending at BOOTCODE_FLASH_END.
        const uint64_t base = param->bootcode_base;
        // The second test refuses a base lower than the device reaches. For 0xBFBF0000 on a flash
        // of 0x800000 bytes the sum is 0xC03F0000, which passes, and the size is 0x110000; on one
        // of 0x100000 bytes the sum is 0xBFCF0000 and the base is refused.
        if (base >= BOOTCODE_FLASH_END || base + device_size < BOOTCODE_FLASH_END)
            return INSTALL_FAIL;
        *size = BOOTCODE_FLASH_END - base;
        return INSTALL_OK;
    }
    const uint64_t start = param->rescue_img_part1_saddr;
    const uint64_t length = param->rescue_img_part1_len;
    // A block that records no second rescue part is not an error; the default size is used
    // instead.
    if (start == 0 || length == 0) {
        *size = NOR_DEFAULT_BOOT_REGION;
        return INSTALL_OK;
    }
    const uint64_t end = start + length;  // 64 bits: never wraps
    // The end may touch the end of the flash here; layout_boot_region then applies the stricter
    // bound that leaves room for the table.
    if (start < uint64_t(NOR_FLASH_START) + NOR_RESCUE_MIN_START || end > flash_end)
        return INSTALL_FAIL;
    *size = end - NOR_FLASH_START;
    return INSTALL_OK;
}

// Unpacks the archive into the staging folder and has `tool` build an image from it. Returns
// out_path with `st` filled in, or null on failure; the image file then belongs to the caller, who
// removes it after writing it to the flash.
char* make_jffs2_image(const char* archive, const char* tool, char* out_path, uint32_t erase_size,
                       uint32_t pad_sectors, struct stat* st)
{
    char command[512];
    if (!valid_member_name(archive)) {
        set_error_text("extract %s error!", archive);
        return nullptr;
    }
    // A folder of this run only: what an earlier run left there would go
    // into the image.
    format_command(command, sizeof command, "rm -rf %s", kJffs2Dir);
    run_install_command(command);
    format_command(command, sizeof command, "mkdir %s", kJffs2Dir);
    run_install_command(command);
    printf("extract %s to %s...\n", archive, kJffs2Dir);
    // What tar made is judged before the image tool reads any of it.
    if (extract_nested_archive(archive, kJffs2Dir, true) != 0) {
        set_error_text("extract %s error!", archive);
        remove_jffs2_dir();
        return nullptr;
    }
    // `out_path` must have room for 128 bytes, as the buffer in install_jffs2 has.
    snprintf(out_path, 128, "%s", kJffs2Image);
    // The padding is passed in bytes: 9 sectors of 65536 give --pad=589824. The 32-bit product is
    // right only for a sector count that passed jffs2_pad_sectors.
    if (format_command(command, sizeof command, "%s --pagesize=%u --eraseblock=%u --pad=%u -d %s -o %s", tool,
                       erase_size, erase_size, erase_size * pad_sectors, kJffs2Dir, out_path) != 0 ||
        run_install_command(command) != 0) {
        set_error_text("mkfs.jffs2 error!");
        return nullptr;
    }
    // The caller takes the image length from this result, so an image that cannot be examined
    // counts as not made.
    if (board_stat(out_path, st) != 0) {
        printf("Can not stat %s!\n", out_path);
        return nullptr;
    }
    remove_jffs2_dir();
    return out_path;
}

// Runs a whole install: it learns the layout, reads the boot parameters, marks the install as
// started, writes the images and finally the table. A single NorRun carries the state between the
// steps, and its destructor releases the device on every return.
int update_flash_xml(const char* unused, const char* package, const char* url, uint32_t options)
{
    (void)unused;
    NorRun run;
    run.package = package;
    run.url = url;
    run.options = options;
    if (read_split_flag(run) != 0)
        return INSTALL_FAIL;
    if (open_device(run) != 0)
        return INSTALL_FAIL;
    // Each step feeds the next: the parameter block gives the region size, and that size is needed
    // to judge stored entries. Any failure after mark_install_started leaves the install mark in
    // the slot, since only write_table replaces it.
    if (refresh_param(run) != 0 || layout_boot_region(run) != 0 || mark_install_started(run) != 0 ||
        load_config(run) != 0 || install_images(run) != 0 || write_table(run) != 0)
        return INSTALL_FAIL;
    return INSTALL_OK;
}
