// The package stream through the tar member readers: the member listing
// (with the name validator over every listed name) and size queries, a
// member copied onto a device (plain and word-swapped). The input is the
// stream as it arrives, cut wherever it ends.
#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "installer/image_writer.h"
#include "installer/package.h"
#include "installer/support.h"

namespace {

int memory_file(const char* name)
{
    int fd = memfd_create(name, 0);
    if (fd < 0)
        abort();
    return fd;
}

void rewind_fd(int fd)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    static const std::string path = fuzz::scratch() + "/package.tar";
    if (!fuzz::write_file(path, data, size))
        return 0;
    int tar_fd = open(path.c_str(), O_RDONLY);
    if (tar_fd < 0)
        return 0;

    NamedValue records[8];
    MemberFacts facts[8];
    int listed = tar_get_all_filesize(tar_fd, records, 8, facts);
    // Every listed name passes the validator that stands before any command.
    for (int i = 0; i < listed; ++i)
        valid_member_name(records[i].text);
    rewind_fd(tar_fd);
    uint64_t wide_size = 0;
    tar_get_filesize(tar_fd, "*package/*", &wide_size);
    rewind_fd(tar_fd);
    uint32_t member_size = 0;
    bool found = tar_get_image_size(tar_fd, "*package/*", 0x20000, &member_size) == 0;

    if (found) {
        // The copy of a found member onto a small device, with read-back.
        int dev_fd = memory_file("device");
        if (ftruncate(dev_fd, 0x20000) != 0)
            abort();
        const uint32_t length = std::min<uint32_t>(member_size, 0x10000);
        uint32_t checksum = 0;
        rewind_fd(tar_fd);
        update_image_from_tarfd(dev_fd, tar_fd, 0x200, length, "*package/*", &checksum);
        rewind_fd(tar_fd);
        update_image_from_tarfd_c(dev_fd, tar_fd, 0, 0x1000, length, "*package/*", &checksum, 1);
        close(dev_fd);
    }
    close(tar_fd);
    return 0;
}
