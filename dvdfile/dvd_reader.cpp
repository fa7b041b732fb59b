// Readers, file records, name resolution and the shared read cache.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include "dvdfile/dvd_file.h"
#include "platform/board.h"
#include "platform/pli.h"

// Resolves DVD file names under a reader's root and opens, measures and closes the files through
// that reader's backend. VLDVDSetupSource classifies the root and installs the backend operations,
// and every later open goes from a name to a found path, to a handle, to a file record with sizes
// in blocks. All readers share this one cache: it is allocated with the first reader, counted by
// `readers` and freed with the last. Files must be closed before their reader, because closing a
// file calls through the reader's operations.
IFO_CACHE_DATA g_ifo_cache = {nullptr, 0, nullptr, -1, 0};

namespace {

constexpr size_t kNameBuffer = 2048;  // type names
constexpr size_t kPathBuffer = 4096;  // directory texts and found paths

// The name `VLDVDFileOpen` resolves for a type, in `out`; false for a type it
// does not resolve by name or a name that does not fit.
bool open_name(int title, int type, char* out, size_t size)
{
    // Stays negative if nothing formats the name, so the final check also catches a failed
    // snprintf. Title 0 selects the VIDEO_TS names and other titles are padded to two digits:
    // title 3 with VLDVD_IFO gives "/VIDEO_TS/VTS_03_0.IFO".
    int n = -1;
    switch (type) {
    case VLDVD_IFO:
        n = title == 0 ? snprintf(out, size, "/VIDEO_TS/VIDEO_TS.IFO") : snprintf(out, size, "/VIDEO_TS/VTS_%02i_0.IFO", title);
        break;
    case VLDVD_BUP:
        n = title == 0 ? snprintf(out, size, "/VIDEO_TS/VIDEO_TS.BUP") : snprintf(out, size, "/VIDEO_TS/VTS_%02i_0.BUP", title);
        break;
    case VLDVD_RM_IFO: n = snprintf(out, size, "/VIDEO_RM/VIDEO_RM.IFO"); break;
    case VLDVD_RM_BUP: n = snprintf(out, size, "/VIDEO_RM/VIDEO_RM.BUP"); break;
    case VLDVD_RM_DAT:
    case VLDVD_RM_DAT2: n = snprintf(out, size, "/VIDEO_TS/VIDEO_RM.DAT"); break;
    case VLDVD_VR_MANGR_IFO: n = snprintf(out, size, "VR_MANGR.IFO"); break;
    case VLDVD_VR_MANGR_BUP: n = snprintf(out, size, "VR_MANGR.BUP"); break;
    case VLDVD_VR_MOVIE: n = snprintf(out, size, "VR_MOVIE.VRO"); break;
    case VLDVD_VR_STILL: n = snprintf(out, size, "VR_STILL.VRO"); break;
    case VLDVD_VR_AUDIO: n = snprintf(out, size, "VR_AUDIO.VRO"); break;
    default: return false;
    }
    // snprintf returns the length it wanted to write, so a result equal to `size` or above means
    // the name was cut.
    return n >= 0 && size_t(n) < size;
}

// The part file's size in blocks from its status, rounded up or down.
bool status_blocks(const VLDVD_HANDLE* h, bool round_up, uint64_t* blocks)
{
    struct stat st;
    if (board_fstat(h->fd, &st) != 0)
        return false;
    // With 2048-byte blocks, a file of 5000 bytes counts as 3 blocks rounded up and 2 rounded
    // down.
    const uint64_t bytes = uint64_t(st.st_size);
    *blocks = round_up ? (bytes + VLDVD_BLOCK_SIZE - 1) / VLDVD_BLOCK_SIZE : bytes / VLDVD_BLOCK_SIZE;
    return true;
}

// The record comes zeroed, so parts not opened yet are null and their sizes 0; VLDVDFileClose
// relies on this for files that are only partly built.
VLDVD_FILE* new_file(VLDVD_READER* reader)
{
    auto* f = static_cast<VLDVD_FILE*>(calloc(1, sizeof(VLDVD_FILE)));
    if (f != nullptr)
        f->reader = reader;
    return f;
}

// A found path opened through the backend; null when it cannot be.
VLDVD_HANDLE* open_handle(VLDVD_READER* reader, const char* path)
{
    // A reader whose root was not accepted keeps the null operations from calloc, so its opens end
    // here.
    if (reader->ops.open == nullptr)
        return nullptr;
    VLDVD_HANDLE* h = VLDVDNewHandle(path);
    if (h == nullptr || !reader->ops.open(h))
        return nullptr;  // the backend released it
    return h;
}

void close_handle(VLDVD_READER* reader, VLDVD_HANDLE* h)
{
    if (h != nullptr && reader->ops.close != nullptr)
        reader->ops.close(h);
}

}  // namespace

// The handle owns its own copy of the path, so callers may pass a stack buffer. Pair it with
// VLDVDFreeHandle.
VLDVD_HANDLE* VLDVDNewHandle(const char* path)
{
    auto* h = static_cast<VLDVD_HANDLE*>(calloc(1, sizeof(VLDVD_HANDLE)));
    if (h == nullptr)
        return nullptr;
    h->path = strdup(path);
    if (h->path == nullptr) {
        free(h);
        return nullptr;
    }
    // calloc left 0 here, which is a valid descriptor, so "not open" has to be set explicitly.
    h->fd = -1;
    return h;
}

// Releases memory only; the descriptor in `fd` is not closed here.
void VLDVDFreeHandle(VLDVD_HANDLE* h)
{
    if (h == nullptr)
        return;
    free(h->path);
    free(h);
}

// A first block of -1 marks the cache as holding nothing; the buffer and the file pointer stay as
// they are.
void VLDVDCacheEmpty() { g_ifo_cache.first_block = -1; }

int32_t VLDVDClassifySource(const char* root, bool* accepted)
{
    *accepted = true;
    // A root with none of these device texts is accepted as mode 0. Only a root that contains one
    // of them goes on to the hard disk test, which gives mode 3 or a refusal.
    if (strstr(root, "./DVD") == nullptr && strstr(root, "/dev/cdrom0") == nullptr && strstr(root, "/dev/dvd") == nullptr)
        return 0;
    if (strstr(root, VLDVD_HDD_ROOT) != nullptr)
        return 3;
    *accepted = false;
    return 0;
}

// On refusal the operations stay null and the reader still exists, so callers see the failure when
// they open a file and not here.
void VLDVDSetupSource(VLDVD_READER* reader)
{
    bool accepted = false;
    reader->source_mode = VLDVDClassifySource(reader->root, &accepted);
    if (accepted)
        VLDVDInitFileOps(reader);
}

VLDVD_READER* VLDVDNewReader(const char* root)
{
    if (root == nullptr)
        return nullptr;
    auto* r = static_cast<VLDVD_READER*>(calloc(1, sizeof(VLDVD_READER)));
    if (r == nullptr)
        return nullptr;
    r->root = strdup(root);
    if (r->root == nullptr) {
        free(r);
        return nullptr;
    }
    VLDVDSetupSource(r);
    // Only a missing buffer is allocated; later readers join the existing one and just raise the
    // count.
    if (g_ifo_cache.buffer == nullptr) {
        g_ifo_cache.buffer = static_cast<uint8_t*>(
            pli_allocContinuousMemory("IFO_CACHE_DATA", VLDVD_CACHE_BLOCKS * VLDVD_BLOCK_SIZE, nullptr, nullptr));
        g_ifo_cache.file = nullptr;
        VLDVDCacheEmpty();
    }
    g_ifo_cache.readers++;
    return r;
}

VLDVD_READER* VLDVDOpen(const char* root) { return VLDVDNewReader(root); }
VLDVD_READER* VLDVDCreate(const char* root) { return VLDVDNewReader(root); }

void VLDVDClose(VLDVD_READER* reader)
{
    if (reader == nullptr)
        return;
    // The count drops only while a buffer exists, and the buffer is freed when it reaches 0. File
    // pointer and block number are reset with it so that the next first reader starts with an
    // empty cache.
    if (g_ifo_cache.readers > 0 && g_ifo_cache.buffer != nullptr && --g_ifo_cache.readers == 0) {
        pli_freeContinuousMemory("", g_ifo_cache.buffer);
        g_ifo_cache.buffer = nullptr;
        g_ifo_cache.file = nullptr;
        VLDVDCacheEmpty();
    }
    free(reader->root);
    free(reader);
}

// Tests by opening, so a directory that exists but cannot be opened also gives 0.
int VLDVDIsDirectory(const char* path)
{
    if (path == nullptr)
        return 0;
    DIR* d = board_opendir(path);
    if (d == nullptr)
        return 0;
    closedir(d);
    return 1;
}

// Compares entry names without regard to case and returns the path with the spelling found on
// disk. The result is 0 when found, -1 when no entry matches, and -2 when the directory cannot be
// opened or the path does not fit; `out` is usable only after 0.
int VLDVDFindDirFile(const char* dir, const char* name, char* out, size_t out_size)
{
    DIR* d = board_opendir(dir);
    if (d == nullptr)
        return -2;
    int result = -1;
    const size_t len = strlen(dir);
    // Adds a slash only where `dir` lacks one, since VLDVDFindFile passes both the bare root and
    // texts ending in "/".
    const char* sep = len > 0 && dir[len - 1] == '/' ? "" : "/";
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0)
            continue;
        const int n = snprintf(out, out_size, "%s%s%s", dir, sep, e->d_name);
        result = n >= 0 && size_t(n) < out_size ? 0 : -2;
        break;
    }
    closedir(d);
    return result;
}

int VLDVDFindFile(const VLDVD_READER* reader, const char* name, char* out, size_t out_size)
{
    const char* root = reader->root;
    char dir[kPathBuffer];
    // Tries one directory: the root itself for a null format, else the root put into the format. A
    // text that does not fit counts as a miss, so the search goes on with the next candidate.
    auto in = [&](const char* format, const char* bare) {
        if (format == nullptr) {
            const int n = snprintf(dir, sizeof dir, "%s", root);
            if (n < 0 || size_t(n) >= sizeof dir)
                return false;
        } else {
            const int n = snprintf(dir, sizeof dir, format, root);
            if (n < 0 || size_t(n) >= sizeof dir)
                return false;
        }
        return VLDVDFindDirFile(dir, bare, out, out_size) == 0;
    };
    // The prefix is 10 characters long. A VIDEO_RM name is looked up in VIDEO_RM and then in
    // video_ts, never in the root itself.
    if (strncasecmp(name, "/VIDEO_RM/", 10) == 0) {
        const char* bare = name + 10;
        return in("%s/VIDEO_RM/", bare) || in("%s/video_ts/", bare) ? 0 : -1;
    }
    // "/VIDEO_TS/VTS_01_0.IFO" becomes "VTS_01_0.IFO" and is tried in the root, then VIDEO_TS,
    // then video_ts. The first hit wins, so a copy in the root hides one in the subdirectory.
    const char* bare = strncasecmp(name, "/VIDEO_TS/", 10) == 0 ? name + 10 : name;
    return in(nullptr, bare) || in("%s/VIDEO_TS/", bare) || in("%s/video_ts/", bare) ? 0 : -1;
}

namespace {

// A file of one part found by name; with `rounded` a last partial block counts.
VLDVD_FILE* open_single(VLDVD_READER* reader, const char* name, bool rounded)
{
    char path[kPathBuffer];
    if (VLDVDFindFile(reader, name, path, sizeof path) != 0)
        return nullptr;
    VLDVD_HANDLE* h = open_handle(reader, path);
    if (h == nullptr)
        return nullptr;
    uint64_t blocks = 0;
    VLDVD_FILE* f = status_blocks(h, rounded, &blocks) ? new_file(reader) : nullptr;
    // The handle is open by now, so it must go back through the backend if the size or the record
    // cannot be had.
    if (f == nullptr) {
        close_handle(reader, h);
        return nullptr;
    }
    h->size = f->size = f->part_size[0] = blocks;
    f->part[0] = h;
    return f;
}

}  // namespace

VLDVD_FILE* VLDVDFileOpenVOB(VLDVD_READER* reader, int title, bool menu)
{
    char name[kNameBuffer], path[kPathBuffer];
    if (menu) {
        if (title == 0)
            snprintf(name, sizeof name, "VIDEO_TS.VOB");
        else
            snprintf(name, sizeof name, "VTS_%02i_0.VOB", title);
        return open_single(reader, name, false);
    }
    VLDVD_FILE* f = new_file(reader);
    if (f == nullptr)
        return nullptr;
    // Parts are numbered from 1 but stored from index 0, and the search stops at the first gap:
    // with parts 1, 2 and 4 on disk, only two are opened.
    for (int k = 1; k <= VLDVD_MAX_PARTS; ++k) {
        snprintf(name, sizeof name, "VTS_%02i_%i.VOB", title, k);
        if (VLDVDFindFile(reader, name, path, sizeof path) != 0)
            break;
        VLDVD_HANDLE* h = open_handle(reader, path);
        // A part that exists but does not open fails the whole file; closing the record also
        // closes the parts already opened.
        if (h == nullptr) {
            VLDVDFileClose(f);
            return nullptr;
        }
        f->part[k - 1] = h;
        uint64_t blocks = 0;
        if (!status_blocks(h, false, &blocks))
            break;
        h->size = f->part_size[k - 1] = blocks;
        f->size += blocks;
    }
    if (f->part[0] == nullptr) {
        VLDVDFileClose(f);
        return nullptr;
    }
    return f;
}

VLDVD_FILE* VLDVDFileOpen(VLDVD_READER* reader, int title, int type)
{
    if (reader == nullptr || title < 0)
        return nullptr;
    // The cache is shared by all readers, so any open with valid arguments drops the cached
    // blocks, even if it then finds no file.
    VLDVDCacheEmpty();
    if (type == VLDVD_MENU_VOB)
        return VLDVDFileOpenVOB(reader, title, true);
    // Title 0 has only a menu VOB, so asking for its title parts fails.
    if (type == VLDVD_TITLE_VOBS)
        return title == 0 ? nullptr : VLDVDFileOpenVOB(reader, title, false);
    char name[kNameBuffer];
    if (!open_name(title, type, name, sizeof name))
        return nullptr;
    return open_single(reader, name, true);
}

void VLDVDFileClose(VLDVD_FILE* file)
{
    if (file == nullptr)
        return;
    for (VLDVD_HANDLE*& h : file->part)
        if (h != nullptr && file->reader->ops.close != nullptr && file->reader->ops.close(h) == 0)
            h = nullptr;
    // The cache must not keep the address of a freed record, since a later file could be allocated
    // at the same address and be taken for this one.
    if (g_ifo_cache.file == file)
        g_ifo_cache.file = nullptr;
    free(file);
}
