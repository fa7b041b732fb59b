/*
 * Keeps a fixed table of reference-counted records, one slot per open recording, and hands out the
 * slot index as the handle for later calls. A path is first turned into a resolved key, then
 * matched or added under the table lock; dropping the last reference frees the record with its
 * context and part list. The value, context and list calls go through a scope object that finds
 * the record under the table lock, lets that lock go, and then holds the record's own lock until
 * the function returns. The disk locks stand apart from both and are reached through a record or
 * directly by path. The table must exist before an index is used, and a caller must keep its
 * reference for as long as it uses the index or a pointer obtained through it.
 */
#include "filestore/file_db.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filestore/list_funcs.h"
#include "platform/board.h"
#include "platform/board_assert.h"

namespace {

// Error-checking: a second take by the holding thread returns EDEADLK instead of hanging.
// TableLock does not look at that result, so its scopes must not be nested; the inner destructor
// would release the lock the outer scope still relies on.
pthread_mutex_t gfdb_table_lock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
// Set once by gf_create_db and not replaced or freed afterwards, which is why lookups may load it
// before they take the table lock. The slots behind it still need the lock.
std::atomic<gfdb_table*> g_table{nullptr};

// Entries 0 to 3 run parallel to kDiskPrefixes, and entry 4 is kOtherDisk; the order of both
// arrays must stay in step.
gfdb_disk_locks g_disk_locks = {{PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP, PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP,
                                 PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP, PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP,
                                 PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP}};

// The first 18 characters of a path name its USB disk; the last lock is for
// every other path.
constexpr size_t kDiskPrefixLen = 18;
// Each string is exactly kDiskPrefixLen characters long, so a partition such as
// "/tmp/usbmounts/sda1/x" compares equal to the first entry and shares its lock.
constexpr const char* kDiskPrefixes[] = {"/tmp/usbmounts/sda", "/tmp/usbmounts/sdb", "/tmp/usbmounts/sdc",
                                         "/tmp/usbmounts/sdd"};
constexpr int kOtherDisk = 4;

// A RING recording's list numbers its parts 0 to ring size / 64 MiB + 1.
constexpr int64_t kRingPartSpan = 0x4000000;

// Compares the text as given, without resolving links. The -1 is left to the callers:
// gfdb_disklock_of turns it into the fifth lock, while the lockpath pair refuses it.
int disk_of(const char* path)
{
    for (int i = 0; i < kOtherDisk; ++i)
        if (strncmp(path, kDiskPrefixes[i], kDiskPrefixLen) == 0)
            return i;
    return -1;
}

// Does not return, so callers may go on to use a pointer or index that was checked just before. A
// null message skips the printed line; the assertion text still carries line and function.
[[noreturn]] void fail(const char* message, unsigned line, const char* function)
{
    if (message != nullptr)
        printf("%s\n", message);
    // The assertion ends in abort, which need not flush stdio, so the message could otherwise be
    // lost when stdout is buffered.
    fflush(stdout);
    __assert_fail("0", "file_db", line, function);
}

class TableLock {
public:
    TableLock() { pthread_mutex_lock(&gfdb_table_lock); }
    ~TableLock() { pthread_mutex_unlock(&gfdb_table_lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// The live record of a slot index; a bad index stops the program.
gfdb_record* slot_locked(int index, const char* message, unsigned line, const char* function)
{
    gfdb_table* t = g_table.load();
    // The order matters: the range is tested before the index is used on the slots.
    if (t == nullptr || index < 0 || index >= GFDB_MAX_ELEMENTS || t->slots[index] == nullptr)
        fail(message, line, function);
    return t->slots[index];
}

// The table lock is gone again when the pointer is returned. What keeps the record alive from then
// on is the caller's reference, not a lock.
gfdb_record* live(int index, const char* message, unsigned line, const char* function)
{
    TableLock g;
    return slot_locked(index, message, line, function);
}

// The record, held under its lock for the scope.
class Locked {
public:
    // The initializer runs live() to its end before the body locks the record, so the two locks
    // are taken one after the other and not held together.
    Locked(int index, const char* message, unsigned line, const char* function)
        : rec_(live(index, message, line, function))
    {
        pthread_mutex_lock(&rec_->lock);
    }
    ~Locked() { pthread_mutex_unlock(&rec_->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    gfdb_record* operator->() const { return rec_; }
    gfdb_record* get() const { return rec_; }

private:
    gfdb_record* rec_;
};

// These declare a local named rec, so a function can use one of them once per scope. Being macros,
// they pass the line and function name of the place of use to the assertion. They differ only in
// the message printed for a bad index.
#define GFDB_PUT(index) Locked rec((index), "gfiledb put value fail", __LINE__, __PRETTY_FUNCTION__)
#define GFDB_GET(index) Locked rec((index), "gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__)
#define GFDB_BARE(index) Locked rec((index), nullptr, __LINE__, __PRETTY_FUNCTION__)

void free_list(gfdb_record* rec)
{
    for (gfile_info_list* n = rec->info_head; n != nullptr;) {
        // The successor has to be read before the node is freed.
        gfile_info_list* next = n->next;
        free(n);
        n = next;
    }
    rec->info_head = rec->info_tail = rec->info_cursor = nullptr;
}

// Leaves ctx->data alone: the caller must have freed it already, or not yet have allocated it.
void free_context(gfdb_context* ctx)
{
    if (ctx->mutex != nullptr) {
        osal_MutexDestroy(ctx->mutex);
        free(ctx->mutex);
    }
    free(ctx);
}

// Under the table lock: the record goes with its context and list.
void destroy_locked(gfdb_table* t, int index)
{
    // Reached when the reference count falls to zero; nobody may still hold or wait for the record
    // lock, since it is destroyed here.
    gfdb_record* rec = t->slots[index];
    pthread_mutex_destroy(&rec->lock);
    if (gfdb_context* ctx = rec->context) {
        if (ctx->data != nullptr) {
            // The destructor only releases what the data refers to; the block itself is freed
            // right after, so a destructor must not free it. It runs under the table lock and
            // therefore must not call functions of this table that take that lock.
            if (ctx->destructor != nullptr)
                ctx->destructor(ctx->data, ctx->size);
            free(ctx->data);
        }
        free_context(ctx);
    }
    free_list(rec);
    free(rec);
    t->slots[index] = nullptr;
}

// Under the table lock: a new record for `key` in the lowest empty slot.
int add_locked(gfdb_table* t, const char* key, const char* caller_path)
{
    // Does not look for an existing record with the same key; gfdb_openkey does that first within
    // the same lock scope.
    int index = -1;
    for (int i = 0; i < GFDB_MAX_ELEMENTS && index < 0; ++i)
        if (t->slots[i] == nullptr)
            index = i;
    if (index < 0) {
        printf("gfiledb add key fail, exceed Max elements\n");
        return -1;
    }
    auto* rec = static_cast<gfdb_record*>(calloc(1, sizeof(gfdb_record)));
    // Skipped when the record could not be allocated, so the one test below covers both failures,
    // and free() accepts a null record.
    gfile_info_list* node = rec != nullptr ? gfdb_info_newnode() : nullptr;
    if (node == nullptr) {
        printf("gfiledb malloc fail\n");
        free(rec);
        return -1;
    }
    snprintf(rec->path, sizeof rec->path, "%s", key);
    // This first reference belongs to the caller. Fields not set here start at zero from calloc,
    // including the context and the list cursor.
    rec->refcount = 1;
    rec->tv_format = -1;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&rec->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    rec->info_head = rec->info_tail = node;
    // Chosen from the path as the caller spelled it, not from the resolved key, and kept for the
    // record's whole life.
    rec->disk_lock = gfdb_disklock_of(caller_path);
    // The record enters the table only once it is complete.
    t->slots[index] = rec;
    return index;
}

int find_locked(gfdb_table* t, const char* key)
{
    for (int i = 0; i < GFDB_MAX_ELEMENTS; ++i)
        if (t->slots[i] != nullptr && strcmp(t->slots[i]->path, key) == 0)
            return i;
    return -1;
}

// Resolves `path` for a lookup; prints the failure.
bool key_of(const char* path, char* key)
{
    if (gfdb_realpath(path, key) == nullptr) {
        printf("The target file %s does not exist in the system!\n", path);
        return false;
    }
    return true;
}

}  // namespace

// ---- registration and lookup ----------------------------------------------------

gfdb_table* gf_create_db()
{
    TableLock g;
    // Tested under the lock so that two first callers cannot both create a table; later calls just
    // return the existing one.
    if (g_table.load() == nullptr) {
        auto* t = static_cast<gfdb_table*>(calloc(1, sizeof(gfdb_table)));
        if (t == nullptr)
            fail("gfiledb malloc fail", __LINE__, __PRETTY_FUNCTION__);
        g_table.store(t);
    }
    return g_table.load();
}

char* gfdb_realpath(const char* path, char* out)
{
    // Only the directory is resolved, so the file itself need not exist yet. "/a/b/../c/x.ts"
    // splits into "/a/b/../c" and "/x.ts" and, with no links involved, gives "/a/c/x.ts". A path
    // without any slash is refused.
    const char* slash = strrchr(path, '/');
    std::string dir = slash != nullptr ? std::string(path, size_t(slash - path)) : std::string(path);
    if (slash == nullptr) {
        printf("gfdb_realpath::The target file directory %s does not exist!\n", dir.c_str());
        return nullptr;
    }
    // For "/x.ts" the directory part is empty and stands for the root.
    char* resolved = board_realpath(dir.empty() ? "/" : dir.c_str());
    if (resolved == nullptr) {
        printf("gfdb_realpath::The target file directory %s does not exist!\n", dir.c_str());
        return nullptr;
    }
    // The root resolves to "/": the last component keeps its own slash.
    const char* head = strcmp(resolved, "/") == 0 ? "" : resolved;
    int n = snprintf(out, GFDB_PATH_SIZE, "%s%s", head, slash);
    free(resolved);
    // snprintf returns the length it wanted to write, so a result of GFDB_PATH_SIZE or more means
    // the key was cut. A cut key could match a different recording and is refused.
    if (n < 0 || n >= GFDB_PATH_SIZE) {
        printf("gfdb_realpath::The target file directory %s does not exist!\n", path);
        return nullptr;
    }
    return out;
}

// Returns the slot index, where 0 is a valid hit, or -1. No reference is taken, so the index can
// go stale as soon as the lock is released; gfdb_openkey is the call that finds and holds in one
// step.
int isexist_gfdb(const char* path)
{
    gfdb_table* t = g_table.load();
    if (t == nullptr)
        return -1;
    char key[GFDB_PATH_SIZE];
    if (!key_of(path, key))
        return -1;
    printf("isexist_gfdb::The resolved path is %s\n", key);
    TableLock g;
    return find_locked(t, key);
}

// Adds a row even if the key already has one, in which case lookups keep finding the lower slot.
// Unlike gfdb_openkey it stops the program when the table has not been created.
int gfdb_addkey(const char* path)
{
    gfdb_table* t = g_table.load();
    if (t == nullptr)
        __assert_fail("gfdb_table != NULL", "file_db", __LINE__, __PRETTY_FUNCTION__);
    char key[GFDB_PATH_SIZE];
    if (!key_of(path, key))
        return -1;
    printf("gfdb_addkey::The resolved path is %s\n", key);
    TableLock g;
    return add_locked(t, key, path);
}

int gfdb_openkey(const char* path, int create, int* created)
{
    if (created != nullptr)
        *created = 0;
    // Only a creating call may bring the table into being; a plain lookup without a table just
    // finds nothing.
    gfdb_table* t = create ? gf_create_db() : g_table.load();
    if (t == nullptr)
        return -1;
    // Resolved before the lock is taken, so that file system access does not hold up other users
    // of the table.
    char key[GFDB_PATH_SIZE];
    if (!key_of(path, key))
        return -1;
    printf("isexist_gfdb::The resolved path is %s\n", key);
    // One scope covers search, reference and insertion. With separate scopes, two openers could
    // both miss and add the same key twice.
    TableLock g;
    int index = find_locked(t, key);
    if (index >= 0) {
        t->slots[index]->refcount++;
        return index;
    }
    if (!create)
        return -1;
    printf("gfdb_addkey::The resolved path is %s\n", key);
    index = add_locked(t, key, path);
    if (index >= 0 && created != nullptr)
        *created = 1;
    return index;
}

int addref_gfdb(int index)
{
    TableLock g;
    slot_locked(index, "gfiledb add ref fail", __LINE__, __PRETTY_FUNCTION__)->refcount++;
    return 1;
}

int getref_gfdb(int index)
{
    TableLock g;
    return slot_locked(index, nullptr, __LINE__, __PRETTY_FUNCTION__)->refcount;
}

int gfdb_deletekey(int index)
{
    TableLock g;
    gfdb_record* rec = slot_locked(index, "gfiledb add ref fail", __LINE__, __PRETTY_FUNCTION__);
    // Once the count is zero the slot is empty and the next added recording may get the same
    // index, so the caller must forget it.
    if (--rec->refcount == 0)
        destroy_locked(g_table.load(), index);
    return 1;
}

// ---- values ---------------------------------------------------------------------------

int gfdb_putvalue(int index, const uint64_t* sizes, int first, int last)
{
    GFDB_PUT(index);
    if (sizes == nullptr || first < 0 || first > last || last >= GFDB_MAX_PARTS)
        fail("gfiledb put value fail", __LINE__, __PRETTY_FUNCTION__);
    // sizes is indexed by part number, not from first, so it must reach at least to sizes[last].
    // If a part of 30 becomes 10 with a total of 100, added - replaced wraps around below zero,
    // and the unsigned addition wraps back to 80.
    uint64_t added = 0, replaced = 0;
    for (int k = first; k <= last; ++k) {
        added += sizes[k];
        replaced += rec->part_sizes[k];
        rec->part_sizes[k] = sizes[k];
    }
    rec->total_size += added - replaced;
    return 1;
}

uint64_t gfdb_getvalue(int index, int part)
{
    GFDB_GET(index);
    if (part == -1) {
        uint64_t sum = 0;
        // The file count is set separately and may exceed the array, hence the second bound.
        for (int k = 0; k < rec->file_count && k < GFDB_MAX_PARTS; ++k)
            sum += rec->part_sizes[k];
        return sum;
    }
    // Storing a size does not raise the file count, so a part can be asked for only after
    // gfdb_putfilecount has included it.
    if (part < 0 || part >= rec->file_count || part >= GFDB_MAX_PARTS)
        fail("gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__);
    return rec->part_sizes[part];
}

// Getter and setter of one plain field of the record.
#define GFDB_FIELD(type, getter, setter, field)  \
    type getter(int index)                       \
    {                                            \
        GFDB_GET(index);                         \
        return rec->field;                       \
    }                                            \
    int setter(int index, type value)            \
    {                                            \
        GFDB_PUT(index);                         \
        rec->field = value;                      \
        return 1;                                \
    }

// The RING setters report with the getters' message.
#define GFDB_RING_FIELD(getter, setter, field)   \
    uint64_t getter(int index)                   \
    {                                            \
        GFDB_GET(index);                         \
        return rec->field;                       \
    }                                            \
    int setter(int index, uint64_t value)        \
    {                                            \
        GFDB_GET(index);                         \
        rec->field = value;                      \
        return 1;                                \
    }

// Each call locks for itself, so a get followed by a put is not one atomic step.
// gfdb_puttotalfilesize overwrites the total without touching the part sizes, and a later
// gfdb_putvalue moves on from that value.
GFDB_FIELD(uint64_t, gfdb_gettotalfilesize, gfdb_puttotalfilesize, total_size)
GFDB_FIELD(int, gfdb_getfilecount, gfdb_putfilecount, file_count)
GFDB_RING_FIELD(gfdb_getRINGfilepos, gfdb_putRINGfilepos, ring_file_pos)
GFDB_RING_FIELD(gfdb_getRINGfilesize, gfdb_putRINGfilesize, ring_file_size)
GFDB_FIELD(int8_t, gfdb_getwrite, gfdb_putwrite, write_flag)
GFDB_FIELD(int, gfdb_getlengthtime, gfdb_putlengthtime, length_time)
GFDB_FIELD(int8_t, gfdb_gettvformat, gfdb_puttvformat, tv_format)
GFDB_FIELD(int, gfdb_getbitrate, gfdb_putbitrate, bit_rate)

// ---- shared context ---------------------------------------------------------------

int gfdb_createcontext(int index, int size, int makeMutex, gfdb_context_destructor destructor)
{
    GFDB_GET(index);
    // A record takes one context; later openers get -1 here and fetch the existing one with
    // gfdb_getcontext.
    if (rec->context != nullptr || size < 0)
        return -1;
    auto* ctx = static_cast<gfdb_context*>(calloc(1, sizeof(gfdb_context)));
    if (ctx == nullptr) {
        printf("gfiledb malloc fail\n");
        return -1;
    }
    if (makeMutex) {
        ctx->mutex = static_cast<osal_mutex_t*>(calloc(1, sizeof(osal_mutex_t)));
        if (ctx->mutex == nullptr) {
            printf("Can not alloc the memory for context mutex.\n");
            free_context(ctx);
            return -1;
        }
        if (osal_MutexCreate(ctx->mutex) != S_OK) {
            printf("Can not create context mutex.\n");
            // Freed and cleared here because free_context would otherwise destroy a mutex that was
            // not created.
            free(ctx->mutex);
            ctx->mutex = nullptr;
            free_context(ctx);
            return -1;
        }
    }
    // malloc(0) may return null, which would look like a failure, so size 0 still allocates one
    // byte. The contents are not initialized.
    ctx->data = malloc(size > 0 ? size_t(size) : 1);
    if (ctx->data == nullptr) {
        printf("gfiledb malloc fail\n");
        free_context(ctx);
        return -1;
    }
    ctx->size = size;
    ctx->destructor = destructor;
    // Attached last, so each failure above leaves the record without a context.
    rec->context = ctx;
    return 1;
}

// Hands out the shared pointers themselves, not copies; the record lock no longer protects the
// data after the return, and the openers use the context's mutex for that. Without a context the
// outputs stay untouched.
int gfdb_getcontext(int index, void** data, osal_mutex_t** mutex, int* size)
{
    GFDB_GET(index);
    if (data == nullptr)
        fail("gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__);
    gfdb_context* ctx = rec->context;
    if (ctx == nullptr)
        return -1;
    *data = ctx->data;
    if (mutex != nullptr)
        *mutex = ctx->mutex;
    if (size != nullptr)
        *size = ctx->size;
    return 1;
}

// The previous data and mutex are not released here. The new ones pass to the record, which later
// runs the original destructor on the data and frees both, so they must come from malloc or
// calloc.
int gfdb_putcontext(int index, void* data, osal_mutex_t* mutex, int size)
{
    GFDB_GET(index);
    gfdb_context* ctx = rec->context;
    if (ctx == nullptr)
        fail("gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__);
    ctx->data = data;
    ctx->mutex = mutex;
    ctx->size = size;
    return 1;
}

// ---- disk locks ------------------------------------------------------------------------

int gfdb_lock(int index, int timeout)
{
    // Only -1, waiting without limit, is supported.
    if (timeout != -1)
        return -1;
    // disk_lock is fixed when the record is added, so it is read without the record lock. Neither
    // table nor record lock is held during the wait, so a busy disk does not block other calls on
    // the record.
    pthread_mutex_t* lock = live(index, "gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__)->disk_lock;
    pthread_mutex_lock(lock);  // a second take by the holder returns at once
    return 1;
}

int gfdb_unlock(int index)
{
    pthread_mutex_t* lock = live(index, "gfiledb get value fail", __LINE__, __PRETTY_FUNCTION__)->disk_lock;
    // Takes do not nest, so one unlock releases the disk however often the holder locked it. A
    // thread that is not the owner changes nothing.
    pthread_mutex_unlock(lock);
    return 1;
}

// Covers just the four USB disks, with the same mutexes gfdb_lock uses for records on them; other
// paths get -1 and no lock.
int gfdb_lockpath(const char* path)
{
    int disk = disk_of(path);
    if (disk < 0)
        return -1;
    pthread_mutex_lock(&g_disk_locks.disk[disk]);
    return 1;
}

pthread_mutex_t* gfdb_disklock_of(const char* path)
{
    int disk = disk_of(path);
    return &g_disk_locks.disk[disk >= 0 ? disk : kOtherDisk];
}

int gfdb_unlockpath(const char* path)
{
    int disk = disk_of(path);
    if (disk < 0)
        return -1;
    pthread_mutex_unlock(&g_disk_locks.disk[disk]);
    return 1;
}

// ---- other ------------------------------------------------------------------------------

int gfdb_isreadonly(const char* path, int* readonly)
{
    struct stat st;
    // When stat fails, st is not examined and the file counts as read-only. The test is on the
    // owner's mode bit, not on what this process may do.
    int r = board_stat(path, &st);
    *readonly = (r == 0 && (st.st_mode & S_IWUSR)) ? 0 : 1;
    return r;
}

// ---- information list ---------------------------------------------------------------------

gfile_info_list* gfdb_getinfonode(int index, int which)
{
    // The node pointer outlives the lock scope; it stays usable until the list is reset, trimmed
    // or destroyed.
    GFDB_BARE(index);
    switch (which) {
    case GFDB_INFO_HEAD: return rec->info_head;
    case GFDB_INFO_TAIL: return rec->info_tail;
    case GFDB_INFO_CURSOR: return rec->info_cursor;
    default: return nullptr;
    }
}

// Moves one of the three pointers and nothing else: no node is freed or linked, so the caller
// keeps head, tail and links consistent.
int gfdb_putinfonode(int index, int which, gfile_info_list* node)
{
    GFDB_BARE(index);
    switch (which) {
    case GFDB_INFO_HEAD: rec->info_head = node; return 1;
    case GFDB_INFO_TAIL: rec->info_tail = node; return 1;
    case GFDB_INFO_CURSOR: rec->info_cursor = node; return 1;
    default: return -1;
    }
}

int gfdb_resetinfonode(int index, int fresh)
{
    GFDB_BARE(index);
    free_list(rec.get());
    if (fresh == 1) {
        gfile_info_list* node = gfdb_info_newnode();
        // The cursor is set too, unlike in a newly added record, whose cursor starts null.
        rec->info_head = rec->info_tail = rec->info_cursor = node;
    }
    return 1;
}

// Setter of one field of a node of the record's list.
#define GFDB_NODE_FIELD(setter, type, field)                                  \
    int setter(int index, gfile_info_list* node, type value)                  \
    {                                                                         \
        GFDB_PUT(index);                                                      \
        if (node == nullptr)                                                  \
            fail("gfiledb put value fail", __LINE__, __PRETTY_FUNCTION__);    \
        node->field = value;                                                  \
        return 1;                                                             \
    }

// The index selects the lock to hold; whether the node belongs to that record's list is not
// checked. Changing a node's size leaves the record's total as it is.
GFDB_NODE_FIELD(gfdb_info_putfilesize, uint64_t, file_size)
GFDB_NODE_FIELD(gfdb_info_putfileindex, uint32_t, file_index)
GFDB_NODE_FIELD(gfdb_info_putstartaddr, uint64_t, start_addr)

gfile_info_list* gfdb_info_append_node(int index)
{
    GFDB_PUT(index);
    gfile_info_list* node = gfdb_info_newnode();
    if (node == nullptr)
        return nullptr;
    gfile_info_list* tail = rec->info_tail;
    if (tail == nullptr) {
        // A list reset without a fresh node starts again with this one.
        rec->info_head = rec->info_tail = node;
        return node;
    }
    tail->next = node;
    node->prev = tail;
    // Numbers continue from the tail, not from the node count, so they stay right after head nodes
    // have been removed.
    node->file_index = tail->file_index + 1;
    if (rec->ring_file_size != 0) {
        // For a ring of 256 MiB this is 4 + 2 = 6: parts run from 0 to 5, and the one after 5
        // becomes 0 again. A ring size of 0 skips this and the numbers keep rising.
        int64_t wrap = int64_t(rec->ring_file_size) / kRingPartSpan + 2;
        if (int64_t(int32_t(node->file_index)) == wrap) {
            printf("libfaccess: WARNING: file index warp around to 0 !\n");
            node->file_index = 0;
        }
    }
    rec->info_tail = node;
    return node;
}

int gfdb_info_droptail(int index, gfile_info_list* keep)
{
    GFDB_PUT(index);
    if (keep == nullptr)
        fail("gfiledb put value fail", __LINE__, __PRETTY_FUNCTION__);
    // keep must be a node of this record's list, as it becomes the tail unchecked. Pointers to
    // later nodes obtained earlier are invalid afterwards.
    for (gfile_info_list* n = keep->next; n != nullptr;) {
        gfile_info_list* next = n->next;
        if (rec->info_cursor == n)
            rec->info_cursor = keep;
        free(n);
        n = next;
    }
    keep->next = nullptr;
    rec->info_tail = keep;
    return 1;
}

int gfdb_info_removeheadnode(int index)
{
    GFDB_PUT(index);
    gfile_info_list* head = rec->info_head;
    // The last node is not removed, so head stays non-null and the tail needs no update below.
    if (head == nullptr || head->next == nullptr) {
        printf("libfaccess: WARNING: gfdb_info_removeheadnode only one node exist\n");
        return -1;
    }
    rec->info_head = head->next;
    rec->info_head->prev = nullptr;
    // A cursor on the removed node would point at freed memory.
    if (rec->info_cursor == head)
        rec->info_cursor = nullptr;
    free(head);
    return 1;
}
