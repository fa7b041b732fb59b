// Boot code of a NOR board: boot images, parameter block, exceed check and
// the boot ROM size in the hardware settings.
#include "installer/nor_bootcode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "installer/config_xml.h"
#include "installer/fw_table.h"
#include "installer/image_writer.h"
#include "installer/installer_globals.h"
#include "installer/package.h"
#include "installer/support.h"
#include "platform/board.h"
#include "platform/shell_quote.h"

namespace {

// Logos and both parts of the rescue image start on this boundary. It has to stay a power of two
// because align_up and align_down build their masks from it.
constexpr uint32_t kBootAlign = 4096;

// Slots of the local boot image list.
enum BootSlot {
    // The numbering is part of the layout. place_logo and place_rescue find their start from
    // slot_end of the slot numbered one lower, so the boot ROM must directly precede the first
    // logo and the eighth logo (3 + 7 = 10) must directly precede SLOT_RESCUE (11).
    SLOT_RESETROM = 0,
    SLOT_HWSETTING = 1,
    SLOT_BOOTROM = 2,
    SLOT_LOGO1 = 3,  // to SLOT_LOGO1 + 7 for the eighth logo
    SLOT_RESCUE = 11,
    // Stands outside the chain: place_rescue computes its position downward from the boot-code
    // base address, not from the slot before it.
    SLOT_RESCUE_PART1 = 12,
    SLOT_COUNT = 13,
};

// Type names of the logos, in slot order.
const char* const kLogoTypes[8] = {"logo", "logo2", "logo3", "logo4", "logo5", "logo6", "logo7", "logo8"};

// Valid only when `a` is a power of two. With a = 0x1000, 0x4002 becomes 0x5000 while 0x5000 stays
// as it is.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }
uint32_t align_down(uint32_t v, uint32_t a) { return v & ~(a - 1); }

// One write of (part of) a member.
struct Piece {
    std::string file_name;
    int slot;
    // Nonzero for the second rescue part, where it equals the length of the first part, so that
    // the two writes join without a gap or a repeat.
    uint64_t skip;     // member bytes left out
    uint32_t offset;   // device offset of the first written byte
    // Counts member bytes only; with size_word set, the piece takes 4 bytes more on the device.
    uint32_t length;
    int swap;          // store every 32-bit word in the other byte order
    bool size_word;    // a 32-bit size word goes before the member bytes
};

// State of one run.
struct BootRun {
    const char* package = nullptr;
    BoardFd fd;  // the flash device
    uint64_t device_size = 0;
    uint32_t flash_start = 0;     // absolute address of device offset 0
    // Lowered to the end of the caller's area when that is smaller, see open_device. It decides
    // where the rescue image is split.
    uint32_t limited_offset = 0;  // boot images end at or below this offset
    ConfigDocument cfg;
    // Zeroed at the start, so a slot that has not been placed has length 0 and slot_bytes reports
    // nothing for it in check_room.
    fw_desc_entry entry[SLOT_COUNT] = {};
    // Built up across the run: the place functions enter addresses and lengths, and
    // write_parameter_block adds the configuration values and stores the whole block.
    BootcodeExternParam param = {};
    // Set just before a write is attempted, so it is also true when that write fails; the device
    // may have been changed by then.
    bool wrote = false;  // something was written to the device
    NorBootArea area;    // where the images may lie
};

// Name used in the messages of an image type.
const char* message_name(const char* type) { return strcmp(type, "rescuelinux") == 0 ? "rescue" : type; }

// The package source command, decompressed when the package is lzma.
int source_command(const BootRun& run, std::string* out)
{
    const char* pipe = tar_decompress_pipe(g_use_lzma);
    char command[512];
    // The package path is quoted because the command is run as shell text. A missing decompression
    // pipe and a command longer than the buffer end in the same error.
    if (pipe == nullptr ||
        format_command(command, sizeof command, "dd if=%s %s", shell_quote(run.package).c_str(), pipe) != 0) {
        report_command_too_long("package source");
        return install_error().text("Command, %s, failed!", "dd");
    }
    *out = command;
    return INSTALL_OK;
}

// Member size of `file_name`. 0, or -22 with the reason set.
int member_size(const BootRun& run, const char* type, const char* file_name, uint32_t* size)
{
    std::string command;
    if (source_command(run, &command) != 0)
        return INSTALL_FAIL;
    // Sizing and writing each run the source command anew, since a stream that has been read
    // through to find the member cannot serve the later write.
    BoardFile stream = package_stream(command.c_str());
    if (!stream.is_open())
        return install_error().text("Command, %s, failed!", command.c_str());
    int r = tar_get_image_size(fileno(stream.get()), file_name, run.device_size, size);
    stream.close();
    if (r != 0)
        return install_error("Can not get %s image size!\n", message_name(type))
            .text("Get %s image size failed!", message_name(type));
    return INSTALL_OK;
}

// Writes `length` bytes of the member, after its first `skip` bytes, at
// `offset`. 0, or -22 with the reason set.
int write_member(BootRun& run, const char* file_name, uint64_t skip, uint64_t offset, uint32_t length, int swap,
                 uint32_t* checksum)
{
    std::string command;
    if (source_command(run, &command) != 0)
        return INSTALL_FAIL;
    BoardFile stream = package_stream(command.c_str());
    if (!stream.is_open())
        return install_error().text("Command, %s, failed!", command.c_str());
    int r = update_image_from_tarfd_c(run.fd.get(), fileno(stream.get()), skip, offset, length, file_name, checksum,
                                      swap);
    // Closed before the result is looked at, so that the success and failure paths both release
    // the stream.
    stream.close();
    if (r != 0)
        return install_error("Can not update image, %s!\n", file_name).text("update %s failed!", file_name);
    return INSTALL_OK;
}

// Bytes a placed slot takes on the device; the boot ROM carries its size word.
uint64_t slot_bytes(const BootRun& run, int slot)
{
    // The extra 4 bytes apply only to a boot ROM that is present: a length of 0x1000 gives 0x1004,
    // an absent one gives 0.
    const fw_desc_entry& e = run.entry[slot];
    return uint64_t(e.length) + (slot == SLOT_BOOTROM && e.length != 0 ? 4 : 0);
}

// Refuses an image of `slot` that would not lie inside the area: below its
// end, outside its reserved ranges and clear of every image placed before.
int check_room(const BootRun& run, int slot, const char* type, uint64_t offset, uint64_t length)
{
    const char* why = nullptr;
    // The sum is formed in 64 bits, so 32-bit offsets and lengths cannot wrap past the test. An
    // image that ends exactly at the end of the area is accepted. The first reason found is kept,
    // as the later tests run only while `why` is null.
    if (offset + length > run.area.end)
        why = "passes the boot-code area";
    for (const NorBootArea::Range& r : run.area.reserved) {
        if (why == nullptr && ranges_overlap(offset, length, r.offset, r.length))
            why = "covers the parameter block or the signature slot";
    }
    for (int other = 0; other < SLOT_COUNT && why == nullptr; ++other) {
        // The slot itself is left out because its entry may already hold the offset being tested,
        // as it does for logos. Slots placed later still have length 0, so the result depends on
        // images being placed one after another.
        if (other != slot && ranges_overlap(offset, length, run.entry[other].offset, slot_bytes(run, other)))
            why = "overlaps another boot image";
    }
    if (why == nullptr)
        return INSTALL_OK;
    return install_error("ERROR: %s image (offset 0x%llx, length 0x%llx) %s!\n", message_name(type),
                         static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length), why)
        .text("No space for %s image!", message_name(type));
}

// The file name of an image, or null: an image absent from the
// configuration is passed over quietly, one without a file name with the
// skip line.
const char* image_file_name(TiXmlElement* image, const char* type)
{
    if (image == nullptr)
        return nullptr;
    const char* name = image_text(image, "fileName");
    if (name == nullptr)
        printf("Can not find file name for %s image type! Skip!\n", message_name(type));
    return name;
}

// The configuration's image of `type` with its file name, both printed;
// null when the configuration names no file for it (said as a skip).
TiXmlElement* named_image(const BootRun& run, const char* type, const char** file_name)
{
    TiXmlElement* image = find_image_by_type(run.cfg.target, type);
    *file_name = image_file_name(image, type);
    // Null tells the place functions to return INSTALL_OK without writing, so an image that is not
    // configured does not stop the run.
    if (*file_name == nullptr)
        return nullptr;
    printf("Image type: %s\n", type);
    printf("Image name: %s\n", *file_name);
    return image;
}

// End of a slot in the chain of images; the boot ROM carries its size word.
uint32_t slot_end(const BootRun& run, int slot)
{
    // An absent logo has length 0 and an aligned offset, so its end is its own start and the next
    // logo takes the same place. For example, a boot ROM at 0x1000 with length 0x2ffe ends at
    // 0x4002; the first logo gets 0x5000, and if it is absent the second gets 0x5000 too.
    const fw_desc_entry& e = run.entry[slot];
    return e.offset + e.length + (slot == SLOT_BOOTROM && e.length != 0 ? 4 : 0);
}

// Writes one piece of a member; its checksum goes into the slot.
int write_piece(BootRun& run, const Piece& piece)
{
    uint64_t at = piece.offset;
    run.wrote = true;
    if (piece.size_word) {
        // The word holds the member length without its own 4 bytes, in the byte order of the
        // running CPU. The member then starts 4 bytes after piece.offset.
        uint32_t size = piece.length;
        printf("write size to 0x%x \n", piece.offset);
        if (write_at_offset(run.fd.get(), at, &size, sizeof size) != static_cast<ssize_t>(sizeof size))
            return install_error("ERROR: error write size , to flash.(%s)\n", strerror(errno))
                .text("Write size error!");
        at += sizeof size;
    }
    uint32_t checksum = 0;
    if (write_member(run, piece.file_name.c_str(), piece.skip, at, piece.length, piece.swap, &checksum) != 0)
        return INSTALL_FAIL;
    // Recorded only after the member was written in full; a failed write leaves the slot's
    // checksum as it was.
    run.entry[piece.slot].checksum = checksum;
    return INSTALL_OK;
}

int write_now(BootRun& run, const char* file_name, int slot, uint64_t skip, uint32_t offset, uint32_t length,
              int swap, bool size_word)
{
    return write_piece(run, Piece{file_name, slot, skip, offset, length, swap, size_word});
}

void print_place(const fw_desc_entry& e)
{
    printf("Image offset: 0x%x\n", e.offset);
    printf("Image length: 0x%x\n", e.length);
}

// resetrom and hwsetting: placed at their target address.
int place_targeted(BootRun& run, int slot, const char* type, const char* target_message, const char* target_error,
                   int swap)
{
    const char* file_name = nullptr;
    TiXmlElement* image = named_image(run, type, &file_name);
    if (image == nullptr)
        return INSTALL_OK;
    // A named image without a target address is an error, unlike one without a file name, because
    // these two images have no other way to be placed.
    uint32_t target = 0;
    if (image_number(image, "targetAddress", &target) != 0)
        return install_error("%s\n", target_message).text("%s", target_error);
    uint32_t size = 0;
    if (member_size(run, type, file_name, &size) != 0)
        return INSTALL_FAIL;
    // Must come before the subtraction below: the operands are unsigned, and a lower target would
    // wrap to a very large device offset.
    if (target < run.flash_start)
        return install_error("ERROR: %s target address 0x%x lies below the flash!\n", type, target)
            .text("No space for %s image!", type);
    fw_desc_entry& e = run.entry[slot];
    if (check_room(run, slot, type, target - run.flash_start, size) != 0)
        return INSTALL_FAIL;
    // The entry is filled in only after check_room has accepted the place, so a refused image
    // leaves no length behind. The later chain and the hardware-settings update rely on these
    // values.
    e.target_addr = target;
    e.offset = target - run.flash_start;
    e.length = size;
    if (write_now(run, file_name, slot, 0, e.offset, e.length, swap, false) != 0)
        return INSTALL_FAIL;
    printf("Image target addr: 0x%x\n", e.target_addr);
    print_place(e);
    return INSTALL_OK;
}

// Boot ROM: a size word, then the image, right after the hardware settings.
int place_bootrom(BootRun& run)
{
    const char* type = "bootrom";
    const char* file_name = nullptr;
    TiXmlElement* image = named_image(run, type, &file_name);
    if (image == nullptr)
        return INSTALL_OK;
    uint32_t size = 0;
    if (member_size(run, type, file_name, &size) != 0)
        return INSTALL_FAIL;
    fw_desc_entry& e = run.entry[SLOT_BOOTROM];
    // The 4 bytes of the size word are included in the test, and added in 64 bits so that a huge
    // member size cannot wrap.
    if (check_room(run, SLOT_BOOTROM, type, slot_end(run, SLOT_HWSETTING), uint64_t(size) + 4) != 0)
        return INSTALL_FAIL;
    // The offset is that of the size word, not of the first image byte. With hardware settings at
    // 0x20 of length 0x100, the offset is 0x120 and the image starts at 0x124. bootrom_addr
    // therefore points at the size word, while bootrom_size leaves it out.
    e.offset = slot_end(run, SLOT_HWSETTING);
    e.length = size;
    run.param.bootrom_addr = run.flash_start + e.offset;
    run.param.bootrom_size = size;
    if (write_now(run, file_name, SLOT_BOOTROM, 0, e.offset, e.length, 0, true) != 0)
        return INSTALL_FAIL;
    print_place(e);
    return INSTALL_OK;
}

// Logo `index` (0..7): placed at the first 4096 boundary after the image
// before it; an absent logo keeps length 0 and zero parameter words.
int place_logo(BootRun& run, int index)
{
    const char* type = kLogoTypes[index];
    int slot = SLOT_LOGO1 + index;
    fw_desc_entry& e = run.entry[slot];
    // Set before the configuration is consulted, because the next slot needs a valid end even when
    // this logo is absent.
    e.offset = align_up(slot_end(run, slot - 1), kBootAlign);
    e.length = 0;
    const char* file_name = nullptr;
    TiXmlElement* image = named_image(run, type, &file_name);
    if (image == nullptr)
        return INSTALL_OK;
    uint32_t size = 0;
    if (member_size(run, type, file_name, &size) != 0)
        return INSTALL_FAIL;
    if (check_room(run, slot, type, e.offset, size) != 0)
        return INSTALL_FAIL;
    e.length = size;
    // Only address and length are known here; fill_logo_settings adds the type, offset and
    // register words later. The pointer is not tested because index stays within 0 to 7.
    BootcodeLogoBlock* block = bootcode_logo_block(&run.param, index);
    block->address = run.flash_start + e.offset;
    block->length = size;
    if (index == 0) {
        printf("prev_entry->offset =0x%x \n", run.entry[slot - 1].offset);
        printf("prev_entry->length = 0x%x \n", run.entry[slot - 1].length);
        printf("entry->offset = 0x%x \n", e.offset);
    }
    if (write_now(run, file_name, slot, 0, e.offset, e.length, 0, false) != 0)
        return INSTALL_FAIL;
    print_place(e);
    return INSTALL_OK;
}

// Rescue image: after the last logo, up to the limited offset; the rest, if
// any, in a second part that ends below the boot-code base address.
int place_rescue(BootRun& run)
{
    const char* type = "rescuelinux";
    fw_desc_entry& e = run.entry[SLOT_RESCUE];
    e.offset = align_up(slot_end(run, SLOT_RESCUE - 1), kBootAlign);
    const char* file_name = nullptr;
    TiXmlElement* image = named_image(run, type, &file_name);
    if (image == nullptr)
        return INSTALL_OK;
    uint32_t size = 0;
    if (member_size(run, type, file_name, &size) != 0)
        return INSTALL_FAIL;
    printf("---size = 0x%x \n", size);
    // The comparison keeps the unsigned subtraction from wrapping when the logos already reach the
    // limit. Only the part that goes into the first region is tested here, and a nonempty image
    // with no room is tested as 1 byte so that check_room does not see an empty range.
    const uint64_t first_room = e.offset < run.limited_offset ? run.limited_offset - e.offset : 0;
    if (check_room(run, SLOT_RESCUE, type, e.offset, std::min<uint64_t>(size, first_room != 0 ? first_room : 1)) != 0)
        return INSTALL_FAIL;
    // The full member size is stored here, while the two part lengths are stored separately and
    // add up to it.
    run.param.rescue_size = size;
    run.param.rescue_img_part0_saddr = run.flash_start + e.offset;
    e.length = size;
    // Splits the image at the limit. With offset 0x300000, size 0x150000 and limit 0x400000, the
    // first part takes 0x100000 bytes and the remaining 0x50000 go to the second part.
    if (uint64_t(e.offset) + size > run.limited_offset) {
        printf("entry->offset + entry->length =0x%x \n", e.offset + e.length);
        printf("flash_limited_offset=0x%x \n", run.limited_offset);
        e.length = run.limited_offset - e.offset;
    }
    run.param.rescue_img_part0_len = e.length;
    // A second part that cannot fit is refused before the first is written.
    const uint32_t part1_len = size - e.length;
    const uint32_t base_offset = BOOTCODE_BASE_ADDRESS - run.flash_start;
    // The base must not lie above the limit, and the remainder must fit between device offset 0
    // and the base. The second test also keeps base_offset - part1_len from wrapping in the lines
    // that follow.
    if (part1_len != 0 && (base_offset > run.limited_offset || part1_len > base_offset))
        return install_error("ERROR: rescue image of 0x%x bytes does not fit the flash!\n", size)
            .text("No space for %s image!", "rescue");
    // The first part's offset and length are already in its slot, so this also refuses a second
    // part that would overlap the first.
    if (part1_len != 0 &&
        check_room(run, SLOT_RESCUE_PART1, type, align_down(base_offset - part1_len, kBootAlign), part1_len) != 0)
        return INSTALL_FAIL;
    if (write_now(run, file_name, SLOT_RESCUE, 0, e.offset, e.length, 0, false) != 0)
        return INSTALL_FAIL;
    print_place(e);
    if (part1_len == 0)
        return INSTALL_OK;

    // The second part ends below the boot-code base address.
    fw_desc_entry& p1 = run.entry[SLOT_RESCUE_PART1];
    p1.length = part1_len;
    // Rounding the start down can leave a gap of less than 4096 bytes below the base. With
    // base_offset 0x300000 and a length of 0x50100, the unrounded start is 0x2aff00, the stored
    // one 0x2af000, and the part ends at 0x2ff100.
    p1.offset = align_down(base_offset - part1_len, kBootAlign);
    printf("entry_p1->offset = 0x%x \n", p1.offset);
    run.param.rescue_img_part1_saddr = run.flash_start + p1.offset;
    run.param.rescue_img_part1_len = p1.length;
    // Passing the first part's length as the skip makes this write continue at the member byte
    // where the first one stopped.
    if (write_now(run, file_name, SLOT_RESCUE_PART1, e.length, p1.offset, p1.length, 0, false) != 0)
        return INSTALL_FAIL;
    printf("rescue sec2 Image offset: 0x%x\n", p1.offset);
    printf("rescue sec2 Image length: 0x%x\n", p1.length);
    return INSTALL_OK;
}

// Sizes, places, writes and prints each boot image in turn; a failure
// leaves the images already written. An image that would not fit is refused
// before its own write.
int write_boot_images(BootRun& run)
{
    // The order is required: the boot ROM starts at the end of the hardware settings, the logos
    // follow the boot ROM, and the rescue image follows the last logo. Of all the images, only
    // resetrom is stored with its words swapped.
    if (place_targeted(run, SLOT_RESETROM, "resetrom", "Can not find resetrom targetAddress!",
                       "reset targetAddress not found!", 1) != 0 ||
        place_targeted(run, SLOT_HWSETTING, "hwsetting", "Can not find hwsetting  targetAddress!",
                       "hwsetting targetAddress not found!", 0) != 0 ||
        place_bootrom(run) != 0)
        return INSTALL_FAIL;
    for (int i = 0; i < 8; ++i) {
        if (place_logo(run, i) != 0)
            return INSTALL_FAIL;
    }
    return place_rescue(run);
}

// ---- completion marks --------------------------------------------------------------------

int write_completion_slot(BootRun& run)
{
    // open_device has refused devices smaller than this distance from the end, so the subtraction
    // cannot wrap.
    uint64_t slot = run.device_size - BOOTCODE_SIGNATURE_FROM_END;
    run.wrote = true;
    if (board_lseek(run.fd.get(), static_cast<off_t>(slot), SEEK_SET) < 0)
        return install_error("ERROR: lseek signature error!(%s)\n", strerror(errno)).text("lseek signature error!");
    if (board_write(run.fd.get(), FW_SIGNATURE_COMPLETE, FW_SIGNATURE_SIZE) != static_cast<ssize_t>(FW_SIGNATURE_SIZE))
        return install_error("Write signature error!(%s)\n", strerror(errno)).text("Write signature error!");
    return INSTALL_OK;
}

int invalidate_table(BootRun& run)
{
    fw_desc_table header;
    if (read_at_offset(run.fd.get(), 0, &header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return install_error("ERROR: can not read firmware description table to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("fw desc table read error!");
    // Only the signature is cleared; the rest of the header is written back as read. The table
    // then no longer carries the signature that check_bootcode_exceed looks for.
    memset(header.signature, 0, sizeof header.signature);
    run.wrote = true;
    if (write_at_offset(run.fd.get(), 0, &header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return install_error("ERROR: can not write firmware description table to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("fw desc table write error!");
    return INSTALL_OK;
}

// Exceed check and the mark that goes with its answer. 0 or 1, or -22.
int mark_completion(BootRun& run)
{
    // The lowest address the new boot code occupies: the second rescue part when there is one,
    // otherwise the boot-code base.
    uint32_t new_low = run.param.rescue_img_part1_len != 0 ? run.param.rescue_img_part1_saddr : BOOTCODE_BASE_ADDRESS;
    // Has to run before write_parameter_block. The check reads the parameter block still stored on
    // the device to learn how far the previous boot code reached, and that write replaces it.
    int exceed = check_bootcode_exceed(run.fd.get(), run.device_size, new_low);
    if (exceed == 0)
        return write_completion_slot(run) == 0 ? 0 : INSTALL_FAIL;
    // Boot code that reaches lower than before may run into the firmware, so the firmware table is
    // invalidated instead of the completion slot being written. The 1 is passed on to the caller
    // as a successful result.
    if (exceed == 1)
        return invalidate_table(run) == 0 ? 1 : INSTALL_FAIL;
    printf("ERROR: exceed check error!! \n");
    return INSTALL_FAIL;
}

// ---- parameter block ---------------------------------------------------------------------------

void fill_word(const TiXmlElement* image, const char* name, uint32_t* word, const std::string& missing)
{
    // A setting that is missing from the configuration is only reported; the run goes on.
    if (image_number(image, name, word) != 0)
        printf("%s\n", missing.c_str());
}

void fill_logo_settings(BootRun& run, int index)
{
    // A logo missing from the configuration keeps its zero words. One that is configured without a
    // file name still gets its settings here, although its address and length stay 0.
    const TiXmlElement* image = find_image_by_type(run.cfg.target, kLogoTypes[index]);
    if (image == nullptr)
        return;
    BootcodeLogoBlock* block = bootcode_logo_block(&run.param, index);
    std::string name = kLogoTypes[index];
    // Only the messages differ: the first logo reports "Can not find reg5370! Skip!", the second
    // "Can not find 2 reg5370! Skip!".
    std::string reg_prefix = index == 0 ? "" : std::to_string(index + 1) + " ";
    fill_word(image, "logotype", &block->type, "Can not find " + name + " type ! Skip!");
    fill_word(image, "offset", &block->offset, "Can not find " + name + " offset ! Skip!");
    fill_word(image, "reg5370", &block->reg5370, "Can not find " + reg_prefix + "reg5370! Skip!");
    fill_word(image, "reg5374", &block->reg5374, "Can not find " + reg_prefix + "reg5374! Skip!");
    fill_word(image, "reg5378", &block->reg5378, "Can not find " + reg_prefix + "reg5378! Skip!");
    fill_word(image, "reg537c", &block->reg537c, "Can not find " + reg_prefix + "reg537c! Skip!");
}

int write_parameter_block(BootRun& run)
{
    // Runs after the images are placed, since the boot ROM, logo and rescue fields of the block
    // come from those steps.
    run.param.magic = BOOTCODE_PARAM_MAGIC;
    run.param.reserved0 = 0;
    const TiXmlElement* bootrom = find_image_by_type(run.cfg.target, "bootrom");
    if (image_number(bootrom, "machi", &run.param.mac_hi) != 0)
        printf("Can not find mac hi ! Skip!\n");
    if (image_number(bootrom, "maclo", &run.param.mac_lo) != 0)
        printf("Can not find mac lo ! Skip!\n");
    for (int i = 0; i < 8; ++i)
        fill_logo_settings(run, i);
    run.param.bootcode_base = BOOTCODE_BASE_ADDRESS;
    uint64_t at = run.device_size - BOOTCODE_PARAM_FROM_END;
    run.wrote = true;
    if (write_at_offset(run.fd.get(), at, &run.param, sizeof run.param) != static_cast<ssize_t>(sizeof run.param))
        return install_error("ERROR: can not write bootcode extern parameters to %s.(%s)\n", g_mtd_block_path,
                             strerror(errno))
            .text("bootcode extern parameters write error!");
    return INSTALL_OK;
}

// Writes the boot ROM length into the hardware-settings record that carries it.
int update_hwsetting_bootrom_size(BootRun& run)
{
    const fw_desc_entry& hw = run.entry[SLOT_HWSETTING];
    printf("*****************GOOD GOOD****************\n");
    printf("r_entry->offset =0x%x , r_entry->length=0x%x \n", hw.offset, hw.length);
    if (hw.length == 0)
        return INSTALL_OK;
    // Rounded up to whole words so that the buffer holds an odd length: 10 bytes need 3 words. The
    // read and the write still use the exact byte length, so nothing beyond the image is touched.
    std::vector<uint32_t> words((hw.length + 3) / 4);
    if (read_at_offset(run.fd.get(), hw.offset, words.data(), hw.length) != static_cast<ssize_t>(hw.length))
        return install_error("ERROR: can not read hwsetting image from %s.(%s)\n", g_mtd_block_path, strerror(errno))
            .text("hwsetting read error!");
    // The image is taken as pairs of a key word and a value word. A tail shorter than 8 bytes is
    // not searched: 20 bytes give 2 records.
    size_t records = hw.length / 8;
    for (size_t i = 0; i < records; ++i) {
        if (words[2 * i] == HWSETTING_BOOTROM_SIZE_KEY) {
            printf("Got it \n");
            // Only the first matching record is changed. The value is the length without the size
            // word, the same number as bootrom_size in the parameter block.
            words[2 * i + 1] = run.entry[SLOT_BOOTROM].length;
            break;
        }
    }
    // The image is written back at its old place even when no record matched, in which case its
    // contents are unchanged.
    if (write_at_offset(run.fd.get(), hw.offset, words.data(), hw.length) != static_cast<ssize_t>(hw.length))
        return install_error("ERROR: can not write bootrom size to %s.(%s)\n", g_mtd_block_path, strerror(errno))
            .text("bootrom size write error!");
    return INSTALL_OK;
}

int open_device(BootRun& run)
{
    run.fd.reset(board_open(g_mtd_block_path, O_RDWR | O_SYNC, 0644));
    if (!run.fd.is_open())
        return install_error("ERROR: open %s error.(%s)\n", g_mtd_block_path, strerror(errno))
            .text("Open %s error!", g_mtd_block_path);
    off_t end = board_lseek(run.fd.get(), 0, SEEK_END);
    // One test covers a failed seek, which returns a negative value, and a device too small to
    // hold the completion slot. errno has a meaning only in the first case, hence the choice of
    // message.
    if (end < static_cast<off_t>(BOOTCODE_SIGNATURE_FROM_END))
        return install_error("ERROR: lseek %s error.(%s)\n", g_mtd_block_path,
                             end < 0 ? strerror(errno) : "device too small")
            .text("Seek %s error!", g_mtd_block_path);
    run.device_size = static_cast<uint64_t>(end);
    // Only tested for zero and printed; the placement of the images does not depend on it.
    uint32_t erase_size = get_mtd_erase_size("/proc/mtd", "mtd0:");
    if (erase_size == 0)
        return install_error("ERROR: mtd erase size of %s is 0!\n", g_mtd_block_path).text("mtd erase size is 0!");
    // The device is mapped so that its last byte lies just below BOOTCODE_FLASH_END. A device of
    // 0x800000 bytes thus starts 0x800000 below it, and an absolute address is flash_start plus
    // the device offset.
    run.flash_start = BOOTCODE_FLASH_END - static_cast<uint32_t>(run.device_size);
    run.limited_offset = static_cast<uint32_t>(run.device_size) - BOOTCODE_RESERVED_SIZE;
    // Without an area of the caller's: up to the reserved end of the device,
    // clear of this part's own parameter block and completion slot.
    if (run.area.end == 0) {
        run.area.end = run.limited_offset;
        run.area.reserved[0] = {run.device_size - BOOTCODE_PARAM_FROM_END, sizeof(BootcodeExternParam)};
        run.area.reserved[1] = {run.device_size - BOOTCODE_SIGNATURE_FROM_END, FW_SIGNATURE_SIZE};
    }
    // A caller's area can shorten the room but not extend it into the reserved end: a limit of
    // 0x3f0000 with an area ending at 0x3e0000 gives 0x3e0000, while an area ending higher leaves
    // 0x3f0000.
    run.limited_offset = static_cast<uint32_t>(std::min<uint64_t>(run.limited_offset, run.area.end));
    printf("mtd_erasesize=%lx\n", static_cast<unsigned long>(erase_size));
    printf("flash size: 0x%lx\n", static_cast<unsigned long>(run.device_size));
    printf("flash start address: 0x%lx\n", static_cast<unsigned long>(run.flash_start));
    printf("reserved_aligned_size: 0x%lx\n", static_cast<unsigned long>(BOOTCODE_RESERVED_SIZE));
    printf("flash_limited_offset: 0x%lx\n", static_cast<unsigned long>(run.limited_offset));
    return INSTALL_OK;
}

int load_boot_configuration(BootRun& run)
{
    printf("Extract XML configuration file, %s, from %s...\n", CONFIG_B_FILE, run.package);
    const char* opt = tar_extract_option(g_use_lzma);
    char command[512];
    if (opt == nullptr || format_command(command, sizeof command, "dd if=%s | tar %s - %s",
                                         shell_quote(run.package).c_str(), opt, CONFIG_B_FILE) != 0) {
        report_command_too_long("configuration");
        return install_error().text("Extract config file failed!");
    }
    // The file must be unpacked first, because parse_configuration then reads it under the same
    // name.
    if (run_install_command(command) != 0)
        return install_error("Can not extract configuration file!\n").text("Extract config file failed!");
    return parse_configuration(&run.cfg, CONFIG_B_FILE, "flash");
}

}  // namespace

BootcodeLogoBlock* bootcode_logo_block(BootcodeExternParam* param, int index)
{
    // The logo blocks are separate members of the parameter block, so this table turns an index
    // into an address. An index outside 0 to 7 gives null.
    BootcodeLogoBlock* blocks[8] = {&param->logo1, &param->logo2, &param->logo3, &param->logo4,
                                    &param->logo5, &param->logo6, &param->logo7, &param->logo8};
    return index >= 0 && index < 8 ? blocks[index] : nullptr;
}

const BootcodeLogoBlock* bootcode_logo_block(const BootcodeExternParam* param, int index)
{
    // Casting const away is harmless here because the other overload only forms addresses and
    // writes nothing.
    return bootcode_logo_block(const_cast<BootcodeExternParam*>(param), index);
}

int check_bootcode_exceed(int fd, uint64_t device_size, uint32_t new_low_address)
{
    // Compares the lowest address of the new boot code with the boundary of the region set aside
    // for it. Returns 1 when the new code reaches below that boundary, 0 when it does not, and a
    // failure code when the device cannot be read.
    fw_desc_table header;
    if (read_at_offset(fd, 0, &header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return install_error("ERROR: can not read firmware description table.(%s)\n", strerror(errno))
            .text("fw desc table read error!");
    // Without a valid firmware table there is no installed firmware to protect, so any boot-code
    // size is accepted.
    if (!fw_signature_is(header.signature, FW_SIGNATURE_VALID)) {
        printf("fw_desc_table.signature=%.8s \n", reinterpret_cast<const char*>(header.signature));
        printf("no firmware description signature ...\n");
        return 0;
    }
    fw_desc_entry entries[NOR_FW_ENTRY_COUNT];
    if (read_at_offset(fd, sizeof header, entries, sizeof entries) != static_cast<ssize_t>(sizeof entries))
        return install_error("ERROR: read FW desc entry error!(%s)\n", strerror(errno))
            .text("Read FW desc entry error!");
    uint32_t length = fw_be32(header.length);
    uint32_t count = length / sizeof(fw_desc_entry);
    printf(" fw_desc_table.length = 0x%x \n", length);
    printf(" fw_desc_count = 0x%x \n", count);
    // Only NOR_FW_ENTRY_COUNT entries were read, so a larger count taken from the table must not
    // drive the loop past the array.
    if (count > NOR_FW_ENTRY_COUNT)
        count = NOR_FW_ENTRY_COUNT;

    BootcodeExternParam stored;
    if (read_at_offset(fd, device_size - BOOTCODE_PARAM_FROM_END, &stored, sizeof stored) !=
        static_cast<ssize_t>(sizeof stored)) {
        printf("ERROR: can not read bootcode extern parameters .(%s)\n", strerror(errno));
        return INSTALL_FAIL;
    }
    // The starting boundary comes from the stored parameter block: the previous second rescue part
    // if it had one, otherwise the base address. It holds only when the table has no boot-code
    // entry.
    uint32_t boundary = stored.rescue_img_part1_len != 0 ? stored.rescue_img_part1_saddr : BOOTCODE_BASE_ADDRESS;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].type != FW_TYPE_BOOTCODE) {
            printf(" fw_desc_entry[%u].type = 0x%x \n", i, entries[i].type);
            continue;
        }
        uint32_t region = fw_be32(entries[i].length);
        printf("fw_desc_entry[%u].length = 0x%x \n", i, region);
        // The first boot-code entry replaces that boundary. Its length is measured down from the
        // end of the flash, so a region of 0x100000 puts the boundary 0x100000 below
        // BOOTCODE_FLASH_END.
        boundary = BOOTCODE_FLASH_END - region;
        break;
    }
    // Boot code that starts exactly at the boundary still fits and gives 0.
    return new_low_address < boundary ? 1 : 0;
}

int update_flash_bootcode_xml(const char* package, uint32_t options, bool* wrote_device)
{
    return update_flash_bootcode_xml(package, options, wrote_device, NorBootArea{});
}

int update_flash_bootcode_xml(const char* package, uint32_t options, bool* wrote_device, const NorBootArea& area)
{
    (void)options;
    BootRun run;
    run.package = package;
    run.area = area;
    int result = INSTALL_FAIL;
    if (open_device(run) == 0) {
        // The chain stops at the first failing step. mark_completion's 0 or 1 is kept as the
        // result unless a later step fails, which turns it into INSTALL_FAIL. Both 0 and 1 lead to
        // the storage sync.
        if (load_boot_configuration(run) != 0 || write_boot_images(run) != 0 || (result = mark_completion(run)) < 0 ||
            write_parameter_block(run) != 0 || update_hwsetting_bootrom_size(run) != 0)
            result = INSTALL_FAIL;
        else
            board_sync_storage();
    }
    // Reported on failure as well, so the caller can tell an untouched device from one that may be
    // partly written.
    if (wrote_device != nullptr)
        *wrote_device = run.wrote;
    return result;
}

int update_flash_bootcode_xml(const char* package, uint32_t options)
{
    return update_flash_bootcode_xml(package, options, nullptr, NorBootArea{});
}
