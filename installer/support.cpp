// Installer support routines.
#include "installer/support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "installer/installer_globals.h"
#include "installer/package.h"
#include "platform/osal.h"
#include "platform/shell_quote.h"

int run_command_logged(const char* command, int line, const char* source)
{
    printf("command:%s, (%d) [%s]\r\n", command, line, source);
    // Flushed before the command starts, so that this line comes ahead of the command's own output
    // in the log.
    fflush(stdout);
    int status = osal_System(command);
    if (status != 0) {
        printf("Can't exec command:%s, (%d) [%s]\r\n", command, line, source);
        fflush(stdout);
        return -1;
    }
    return 0;
}

int install_factory(int factory_offset, const char* package_path, const char* member,
                    const char* device_node, int block_size)
{
    printf("factory_offset:%d, path:%s, dev_node=%s\r\n", factory_offset, package_path, device_node);
    // The block size is a divisor below, so zero has to be refused here. A negative offset would
    // give dd a negative seek.
    if (block_size <= 0 || factory_offset < 0) {
        printf("ERROR: bad factory block size %d or offset %d!\n", block_size, factory_offset);
        return -1;
    }
    // Checked before quoting, because the name serves both as the archive member for tar and as
    // the input path for dd.
    if (!valid_member_name(member))
        return -1;

    std::string pkg = shell_quote(package_path);
    std::string mem = shell_quote(member);
    std::string dev = shell_quote(device_node);
    char command[512];
    if (format_command(command, sizeof command, "tar xvf %s %s", pkg.c_str(), mem.c_str()) != 0)
        return report_command_too_long("tar xvf");
    int result = run_command_logged(command, __LINE__, "support.cpp");
    // Stops before dd when the extraction failed, so that a leftover file of the same name is not
    // written to the device.
    if (result != 0)
        return result;
    // dd counts seek in output blocks: offset 1048576 with a block size of 131072 becomes seek=8.
    // The division drops a remainder, so the offset has to be a multiple of the block size.
    if (format_command(command, sizeof command, "dd if=%s of=%s bs=%d seek=%d", mem.c_str(), dev.c_str(),
                       block_size, factory_offset / block_size) != 0)
        return report_command_too_long("dd");
    return run_command_logged(command, __LINE__, "support.cpp");
}

int BackupImageFile(const char* device, int /*unused*/, const char* image, uint32_t start, uint32_t length)
{
    char command[512];
    // The quoted temporaries live until the end of this full expression, so their c_str() pointers
    // remain valid throughout the call.
    if (format_command(command, sizeof command, "/nandwrite -c -x -s %u -l %u %s %s", start, length,
                       shell_quote(device).c_str(), shell_quote(image).c_str()) != 0) {
        set_error_text("Backup Image File fail, %s, error!", image);
        return report_command_too_long("/nandwrite");
    }
    // The command is built once and repeated unchanged. The first zero status ends the loop,
    // otherwise the status of the fifth try is returned.
    int status = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        printf("backup image %s, try %d\n", image, attempt);
        printf("command: %s\n", command);
        status = osal_System(command);
        if (status == 0)
            break;
        printf("ERROR: fail to execute command, %s!\n", command);
        set_error_text("Backup Image File fail, %s, error!", image);
    }
    return status;
}

uint32_t swap32(uint32_t value)
{
    // Reverses the byte order: 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
}

bool ranges_overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len)
{
    // The ranges are half-open, so neighbours that only touch do not overlap: [0, 4) and [4, 8)
    // give false because 4 < 0 + 4 fails.
    return a_len != 0 && b_len != 0 && a < b + b_len && b < a + a_len;
}

uint64_t round_up_checked(uint64_t value, uint32_t unit)
{
    // Zero is tested first, as it would break both unit - 1 and the division. The second test
    // makes sure that the addition below cannot wrap.
    if (unit == 0 || value > UINT64_MAX - (unit - 1))
        return UINT64_MAX;
    // For example, 4097 with a unit of 4096 gives 8192, while 4096 stays 4096.
    return (value + unit - 1) / unit * unit;
}

uint32_t byte_sum(const void* data, size_t length)
{
    // Eight bytes at a time: the even and the odd bytes of each word add up
    // in four 16-bit lanes, which take 128 words (at most 2 x 255 per word
    // and lane) before they are folded into the total.
    constexpr uint64_t kEven = 0x00ff00ff00ff00ffull;
    // 128 words bring a lane to at most 128 * 510 = 65280, which fits 16 bits. With 129 it could
    // reach 65790 and carry into the next lane.
    constexpr size_t kWordsPerFold = 128;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t total = 0;
    while (length >= 8) {
        size_t words = std::min(length / 8, kWordsPerFold);
        uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i, p += 8) {
            uint64_t w;
            // Copied with memcpy because p need not be aligned for a 64-bit read. The byte order
            // does not matter, since all eight bytes are added up.
            memcpy(&w, p, sizeof w);
            lanes += (w & kEven) + ((w >> 8) & kEven);
        }
        // Adds neighbouring 16-bit lanes into two 32-bit halves, which the next line adds to the
        // total.
        lanes = (lanes & 0x0000ffff0000ffffull) + ((lanes >> 16) & 0x0000ffff0000ffffull);
        total += (lanes & 0xffffffffull) + (lanes >> 32);
        length -= words * 8;
    }
    // Takes the last 0 to 7 bytes one at a time.
    while (length-- > 0)
        total += *p++;
    return static_cast<uint32_t>(total);
}

int find_by_substring(int count, const NamedValue* records, const char* text)
{
    for (int i = 0; i < count; ++i) {
        // The text field may fill all 128 bytes without a terminator.
        char name[sizeof records[i].text + 1];
        memcpy(name, records[i].text, sizeof records[i].text);
        name[sizeof records[i].text] = '\0';
        // The first match in record order wins, and an empty text matches record 0.
        if (strstr(name, text) != nullptr)
            return i;
    }
    return -1;
}

int lookup_by_substring(int count, const NamedValue* records, const char* text, uint32_t* value)
{
    int i = find_by_substring(count, records, text);
    if (i < 0)
        return -1;
    *value = records[i].value;
    return 0;
}

namespace {

// Size of one per-image record of a firmware description table version.
size_t fw_record_size(uint32_t table_version)
{
    switch (table_version) {
    case 0x01:
    case 0x11: return 96;
    case 0x21: return 320;
    // Zero marks an unknown version, which fw_record_at_offset turns into a null pointer.
    default: return 0;
    }
}

}  // namespace

void* fw_record_at(uint32_t table_version, void* base, uint32_t index)
{
    return fw_record_at_offset(table_version, base, 0, index);
}

void* fw_record_at_offset(uint32_t table_version, void* base, uint32_t first, uint32_t index)
{
    size_t size = fw_record_size(table_version);
    if (size == 0)
        return nullptr;
    // The index counts from record first: version 0x11 with first 2 and index 3 lies 96 * 5 = 480
    // bytes after base. No table length is known here, so the caller has to keep the index in
    // range.
    return static_cast<unsigned char*>(base) + size * (size_t(first) + index);
}

int table_version_1_allowed() { return 1; }

// Ignores its arguments and reports 0.
int kernel_image_hook(const char*, const char*, uint32_t, uint32_t, uint32_t) { return 0; }
