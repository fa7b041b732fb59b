// The package's mkyaffs2image on the simulated board:
//   mkyaffs2image DIRECTORY IMAGE [all-root] [DEVICE]
// Builds a yaffs2 image of DIRECTORY (files and folders) in the chunk
// geometry of DEVICE (2048 + 64 without one). all-root records owner 0.
// The image is created exclusively: an existing IMAGE is replaced only
// after it has been removed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/tools/flash/flash_dev.h"
#include "sim/tools/flash/yaffs_format.h"

using namespace flashtool;

namespace {

// Walks a directory tree depth first and appends it to an image file, one page plus spare bytes at
// a time. main settles geometry and ownership, writes the root's header and starts put_directory,
// which gives each file or folder a header and then copies the file's contents or descends into
// the folder. A folder's header therefore comes before those of its children, which name it by id.
// Builder is shared by the whole recursion, so ids keep counting up across folders.
struct Builder {
    FILE* out = nullptr;
    uint32_t page = 2048;
    uint32_t oob = 64;
    bool all_root = false;
    uint32_t next_id = yaffs::kFirstObjectId;
};

bool put_chunk(Builder& b, const void* data, uint32_t len, const yaffs::Tags& tags)
{
    // Whatever is not copied over stays 0xFF, as on erased flash. With the default geometry a
    // header fills 280 bytes, 1768 follow as 0xFF, and the tags take the first 16 of the 64 spare
    // bytes. len must not exceed b.page.
    std::vector<uint8_t> chunk(b.page + b.oob, 0xFF);
    memcpy(chunk.data(), data, len);
    memcpy(chunk.data() + b.page, &tags, sizeof tags);
    return fwrite(chunk.data(), 1, chunk.size(), b.out) == chunk.size();
}

bool put_header(Builder& b, uint32_t id, uint32_t parent, const char* name, const struct stat& st, uint32_t type)
{
    yaffs::ObjectHeader h = {};
    h.type = type;
    h.parent_id = parent;
    snprintf(h.name, sizeof h.name, "%s", name);
    h.mode = st.st_mode;
    h.uid = b.all_root ? 0 : st.st_uid;
    h.gid = b.all_root ? 0 : st.st_gid;
    h.size = type == yaffs::kTypeFile ? uint32_t(st.st_size) : 0;
    yaffs::Tags t = {yaffs::kSequence, id, 0, 0};
    return put_chunk(b, &h, sizeof h, t);
}

bool put_file(Builder& b, uint32_t id, const std::string& path)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) {
        fprintf(stderr, "mkyaffs2image: %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    std::vector<uint8_t> buf(b.page);
    // Chunk 0 is the header, so data starts at 1. With 2048-byte pages a 5000-byte file gives
    // chunks 1 and 2 of 2048 bytes and chunk 3 with n_bytes 904; an empty file gives none.
    uint32_t chunk = 1;
    bool ok = true;
    size_t n;
    while (ok && (n = fread(buf.data(), 1, buf.size(), in)) > 0) {
        yaffs::Tags t = {yaffs::kSequence, id, chunk++, uint32_t(n)};
        ok = put_chunk(b, buf.data(), uint32_t(n), t);
    }
    fclose(in);
    return ok;
}

bool put_directory(Builder& b, const std::string& dir, uint32_t dir_id)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        fprintf(stderr, "mkyaffs2image: %s: %s\n", dir.c_str(), strerror(errno));
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat does not follow symbolic links, so a link is skipped with a message below and
        // cannot lead the walk into a loop.
        if (lstat(path.c_str(), &st) != 0) {
            ok = false;
            break;
        }
        // The id is taken before the type is known, so a skipped entry leaves a gap in the
        // numbering.
        uint32_t id = b.next_id++;
        if (S_ISDIR(st.st_mode)) {
            ok = put_header(b, id, dir_id, e->d_name, st, yaffs::kTypeDirectory) && put_directory(b, path, id);
        } else if (S_ISREG(st.st_mode)) {
            ok = put_header(b, id, dir_id, e->d_name, st, yaffs::kTypeFile) && put_file(b, id, path);
        } else {
            fprintf(stderr, "mkyaffs2image: %s: only files and folders are kept\n", path.c_str());
        }
        if (!ok)
            break;
    }
    closedir(d);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: mkyaffs2image DIRECTORY IMAGE [all-root] [DEVICE]\n");
        return 1;
    }
    Builder b;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "all-root") == 0) {
            b.all_root = true;
            continue;
        }
        FlashDev dev;
        if (!flash_open("mkyaffs2image", argv[i], &dev))
            return 1;
        b.page = dev.page_size;
        b.oob = dev.oob_size;
        flash_close(&dev);
    }
    if (tool_fault("mkyaffs2image")) {
        fprintf(stderr, "mkyaffs2image: cannot build %s\n", argv[2]);
        return 1;
    }
    std::string root = argv[1];
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The result can be ignored: a missing file is fine, and if an old one could not be removed,
    // O_EXCL makes the open fail.
    unlink(argv[2]);
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
    b.out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (b.out == nullptr) {
        fprintf(stderr, "mkyaffs2image: %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    struct stat st;
    bool ok = stat(root.c_str(), &st) == 0 && put_header(b, yaffs::kRootId, yaffs::kRootId, "", st, yaffs::kTypeDirectory) &&
              put_directory(b, root, yaffs::kRootId);
    // fclose comes first so that it runs even after a failure; it also flushes, so a late write
    // error still counts.
    ok = fclose(b.out) == 0 && ok;
    if (!ok) {
        unlink(argv[2]);
        return 1;
    }
    printf("mkyaffs2image: %s built from %s\n", argv[2], argv[1]);
    return 0;
}
