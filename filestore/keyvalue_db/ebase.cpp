// The database object: create, open and close a database file, and the four
// operations by key over the in-memory key index.
#include "filestore/keyvalue_db/ebase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filestore/keyvalue_db/eberror.h"
#include "platform/board.h"
#include "platform/file_replace.h"

namespace {

constexpr const char* kSource = "src/ebase";
constexpr uint32_t kRecordIndexGrowth = 8;

void say(const char* line) { printf("%s\n", line); }

// The name a new database is made under before it takes its own.
std::string made_beside(const char* path) { return std::string(path) + ".new"; }

// A file system that takes no hard links.
bool links_refused(int error)
{
    return error == EPERM || error == EXDEV || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS;
}

enum class Placed { Done, Exists, Failed };

// The whole new file `made` takes the name `path`, which must not exist: a
// link (which never replaces a file), or a rename where links are refused.
Placed place_new(const std::string& made, const char* path)
{
    if (board_link(made.c_str(), path) == 0)
        return board_unlink(made.c_str()) == 0 ? Placed::Done : Placed::Failed;
    if (errno == EEXIST)
        return Placed::Exists;
    if (!links_refused(errno))
        return Placed::Failed;
    struct stat st;
    if (board_stat(path, &st) == 0)
        return Placed::Exists;
    return errno == ENOENT && board_rename(made.c_str(), path) == 0 ? Placed::Done : Placed::Failed;
}

// The whole file, for writing, as an open-file-description lock: it belongs
// to the descriptor, not to the process.
int lock_request(int fd, int cmd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file and beyond
    fl.l_pid = 0;  // an open-file-description lock names no process
    int r;
    do
        r = board_fcntl(fd, cmd, reinterpret_cast<long>(&fl));
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

// ---- the file lock ------------------------------------------------------------------------

bool EbFileLock::acquireLock()
{
    if (!fd.is_open() || lock_request(fd.get(), F_OFD_SETLKW, F_WRLCK) != 0)
        return false;
    say("lock success");
    return true;
}

bool EbFileLock::releaseLock()
{
    if (usedByDB) {
        say("Cannot releaseLock () while (usedByDB == true)");
        return false;
    }
    if (!fd.is_open() || lock_request(fd.get(), F_OFD_SETLK, F_UNLCK) != 0)
        return false;
    say("release success");
    fd.close();
    return true;
}

// ---- the guard ----------------------------------------------------------------------------------

EbTryGuard::EbTryGuard(sem_t* semaphore) : semaphore(semaphore)
{
    if (sem_trywait(semaphore) == 0) {
        acquired = 1;
        result_ = EB_OK;
    } else if (errno == EAGAIN) {
        say("sem_trywait () returns EAGAIN\n");
        result_ = EB_BUSY;
    } else {
        say("sem_trywait () returns a non-zero value\n");
        result_ = EB_SEMAPHORE;
    }
}

EbTryGuard::~EbTryGuard()
{
    if (acquired)
        sem_post(semaphore);
}

// ---- the key index -----------------------------------------------------------------------------

int EbKeyIndex::bucketOf(const void* key)
{
    const auto* bytes = static_cast<const uint8_t*>(key);
    const uint32_t n = ebDatumLength(key);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += bytes[i];
    return int(sum % kBuckets);
}

EbKeyNode* EbKeyIndex::lookup(const void* key) const
{
    for (EbKeyNode* n = buckets_[bucketOf(key)]; n != nullptr; n = n->next)
        if (ebDatumEqual(n->key, key))
            return n;
    return nullptr;
}

int EbKeyIndex::insert(const void* key, uint16_t handle)
{
    auto* node = static_cast<EbKeyNode*>(malloc(sizeof(EbKeyNode)));
    const uint32_t n = ebDatumLength(key);
    uint8_t* copy = node != nullptr ? static_cast<uint8_t*>(malloc(n)) : nullptr;
    if (copy == nullptr) {
        free(node);
        return -1;
    }
    memcpy(copy, key, n);
    EbKeyNode*& head = buckets_[bucketOf(key)];
    *node = {copy, handle, head};
    head = node;
    return 0;
}

int EbKeyIndex::remove(const void* key)
{
    for (EbKeyNode** p = &buckets_[bucketOf(key)]; *p != nullptr; p = &(*p)->next)
        if (ebDatumEqual((*p)->key, key)) {
            EbKeyNode* gone = *p;
            *p = gone->next;
            free(gone->key);
            free(gone);
            return 0;
        }
    return -1;
}

void EbKeyIndex::clear()
{
    for (EbKeyNode*& head : buckets_)
        while (head != nullptr) {
            EbKeyNode* gone = head;
            head = gone->next;
            free(gone->key);
            free(gone);
        }
}

// ---- the database ------------------------------------------------------------------------------------

EbDatabase::EbDatabase() : header_(), schema_(new EbSchema)
{
    header_.lead[0] = 1;
    header_.lead[1] = 0;
    header_.recordCount = 0;
    header_.spareHandleA = kEbNoHandle;
    header_.spareHandleB = kEbNoHandle;
    header_.indexHandle = kEbNoHandle;
    sem_init(&semaphore_, 0, 1);
}

EbDatabase::~EbDatabase()
{
    // An object destroyed open gives everything back as Close would.
    if (file_ != nullptr)
        closeFile();
    delete schema_;
    sem_destroy(&semaphore_);
}

int EbDatabase::Create(const char* path)
{
    // The file is made whole beside its name, synced, and only then takes
    // the name, the folder synced: a failure, an end of the process or a
    // power cut at any call leaves no file at the name or a whole one. A
    // file half-made at the name would be "existing" to every later Create
    // and refused by every Open.
    struct stat st;
    if (board_stat(path, &st) == 0 || errno != ENOENT) {
        say("U are creating an existing Database file");
        return EB_REFUSED;
    }
    const std::string made = made_beside(path);
    // What an earlier cut left beside the name goes first.
    if (board_unlink(made.c_str()) != 0 && errno != ENOENT) {
        say("U are creating an existing Database file");
        return EB_REFUSED;
    }
    const int fd = board_open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        say("U are creating an existing Database file");
        return EB_REFUSED;
    }
    EbFileLock lock(fd);
    if (!lock.acquireLock()) {
        board_unlink(made.c_str());
        say("U cannot re-created a locked database file");
        return EB_UNREADABLE;
    }
    EbDatabase db;
    if (!db.makeEmpty(made.c_str())) {
        board_unlink(made.c_str());
        EB_FATAL(kSource);
    }
    const Placed placed = place_new(made, path);
    if (placed == Placed::Exists) {
        board_unlink(made.c_str());
        lock.releaseLock();
        say("U are creating an existing Database file");
        return EB_REFUSED;
    }
    if (placed == Placed::Failed || !file_sync_folder(path)) {
        // Neither name may stay: the file at the name could vanish with
        // the next power cut.
        if (placed == Placed::Done)
            board_unlink(path);
        board_unlink(made.c_str());
        EB_FATAL(kSource);
    }
    lock.releaseLock();
    return EB_OK;
}

bool EbDatabase::makeEmpty(const char* path)
{
    file_ = new (std::nothrow) EbBlockFile;
    if (file_ == nullptr || EbBlockFile::createFile(path) != 0 || file_->open(path) != 0 ||
        file_->resizeBlock(kEbHandleUser, sizeof(EbDbHeader)) != 0)
        return false;
    header_.spareHandleA = file_->allocBlock(0);
    auto* index = new (std::nothrow) EbHandleArray;
    if (index == nullptr || index->setup(kRecordIndexGrowth, 0) != 0) {
        delete index;
        return false;
    }
    index_.set(index);
    header_.nextRecordId = 1;
    header_.recordCount = 0;
    header_.spareHandleB = file_->allocBlock(0);
    header_.indexHandle = file_->allocBlock(0);
    return header_.spareHandleA != kEbNoHandle && header_.spareHandleB != kEbNoHandle &&
           header_.indexHandle != kEbNoHandle && index_.fit(file_, header_.indexHandle) == 0 && Close() == EB_OK;
}

int EbDatabase::Open(const char* path)
{
    EbTryGuard guard(&semaphore_);
    if (guard.result() != EB_OK)
        return guard.result();
    if (file_ != nullptr)
        return EB_ALREADY_OPEN;
    auto* lock = new (std::nothrow) EbFileLock(board_open(path, O_WRONLY));
    if (lock == nullptr)
        EB_FATAL(kSource);
    if (!lock->acquireLock()) {
        say("U cannot open a locked database file");
        delete lock;
        return EB_REFUSED;
    }
    lock->usedByDB = 1;
    lock_ = lock;
    file_ = new (std::nothrow) EbBlockFile;
    if (file_ == nullptr)
        EB_FATAL(kSource);
    if (file_->open(path) != 0) {
        delete file_;
        file_ = nullptr;
        dropLock();
        return EB_UNREADABLE;
    }
    const int result = loadAll();
    if (result == EB_UNREADABLE)
        closeFile();
    return result;
}

bool EbDatabase::userBlock(uint16_t handle) const
{
    return handle >= kEbFirstFreeHandle && handle != header_.indexHandle;
}

int EbDatabase::loadAll()
{
    // The header, the record index and every record must be what this
    // store writes: anything else is refused before a block is trusted.
    if (file_->blockSize(kEbHandleUser) != int64_t(sizeof header_) ||
        file_->readBlock(kEbHandleUser, &header_, 0, sizeof header_) != int64_t(sizeof header_))
        return EB_UNREADABLE;
    if (header_.indexHandle < kEbFirstFreeHandle || file_->blockSize(header_.indexHandle) < 0)
        return EB_UNREADABLE;
    EbHandleArray* index = EbHandleArray::createAndLoad(file_, header_.indexHandle);
    if (index == nullptr)
        return EB_UNREADABLE;
    index_.set(index);
    if (index->size() != header_.recordCount)
        return EB_UNREADABLE;
    std::vector<bool> listed(kEbMaxEntries, false);
    for (uint32_t i = 0; i < index->size(); ++i) {
        const uint16_t h = index->handleAt(i);
        if (!userBlock(h) || listed[h])
            return EB_UNREADABLE;
        listed[h] = true;
    }
    drivers_ = static_cast<DataDriver**>(calloc(kEbFieldCount, sizeof(DataDriver*)));
    if (drivers_ == nullptr)
        EB_FATAL(kSource);
    for (int i = 0; i < kEbFieldCount; ++i) {
        drivers_[i] = findDataDriver(schema_->field(i).type, schema_->field(i).subtype);
        if (drivers_[i] == nullptr)
            EB_FATAL(kSource);
    }
    for (uint32_t i = 0; i < index->size(); ++i) {
        const uint16_t h = index->handleAt(i);
        Load why = Load::Done;
        EbRecord* record = readRecord(h, &why);
        if (why == Load::Damaged)
            return EB_UNREADABLE;
        const void* key = record != nullptr ? record->fieldValue(kEbFieldKey) : nullptr;
        if (key == nullptr || keys_.insert(key, h) != 0)
            return EB_RECORD_MISSING;
    }
    return EB_OK;
}

int EbDatabase::Close()
{
    EbTryGuard guard(&semaphore_);
    if (guard.result() != EB_OK)
        return guard.result();
    if (file_ == nullptr)
        return EB_REFUSED;
    return closeFile();
}

int EbDatabase::closeFile()
{
    // The block file commits its table only with the index and the header
    // it names; else the file stays as it was.
    int result = EB_OK;
    if (saveIndex() != 0 || saveHeader() != 0) {
        file_->abandon();
        result = EB_UNREADABLE;
    } else if (file_->close() != 0) {
        result = EB_UNREADABLE;
    }
    delete file_;
    file_ = nullptr;
    freeRecords();
    index_.discard();
    free(drivers_);
    drivers_ = nullptr;
    keys_.clear();
    dropLock();
    return result;
}

void EbDatabase::dropLock()
{
    if (lock_ == nullptr)
        return;
    lock_->usedByDB = 0;
    lock_->releaseLock();
    delete lock_;
    lock_ = nullptr;
}

// ---- operations by key --------------------------------------------------------------------------

int EbDatabase::keyEntry(const EbTryGuard& guard) const
{
    if (guard.result() != EB_OK)
        return guard.result();
    return file_ == nullptr ? EB_NOT_OPEN : EB_OK;
}

int EbDatabase::keyFailure(int* error, int code)
{
    if (error != nullptr)
        *error = code;
    return -1;
}

int EbDatabase::keyRecord(const EbTryGuard& guard, const void* key, EbKeyNode** node, EbRecord** record)
{
    if (const int code = keyEntry(guard))
        return code;
    *node = keys_.lookup(key);
    if (*node == nullptr)
        return EB_KEY;
    *record = loadRecord((*node)->handle);
    return *record != nullptr ? EB_OK : EB_UNREADABLE;
}

int EbDatabase::GetValue(const void* key, void** value, int* error)
{
    EbTryGuard guard(&semaphore_);
    EbKeyNode* node = nullptr;
    EbRecord* record = nullptr;
    if (const int code = keyRecord(guard, key, &node, &record))
        return keyFailure(error, code);
    void* found = record->fieldValue(kEbFieldValue);
    if (found == nullptr) {
        freeRecord(record);
        return keyFailure(error, EB_UNREADABLE);
    }
    *value = found;
    return 0;
}

int EbDatabase::SetValue(const void* key, const void* value, int* error)
{
    EbTryGuard guard(&semaphore_);
    EbKeyNode* node = nullptr;
    EbRecord* record = nullptr;
    if (const int code = keyRecord(guard, key, &node, &record))
        return keyFailure(error, code);
    if (record->setField(kEbFieldValue, value) != 0 || saveRecord(record) != 0) {
        freeRecord(record);
        return keyFailure(error, EB_UNREADABLE);
    }
    node->handle = record->handle;
    return 0;
}

int EbDatabase::AddKey(const void* key, int* error)
{
    EbTryGuard guard(&semaphore_);
    if (const int code = keyEntry(guard))
        return keyFailure(error, code);
    if (keys_.lookup(key) != nullptr)
        return keyFailure(error, EB_KEY);
    EbRecord* record = newRecord();
    if (record == nullptr || record->setField(kEbFieldKey, key) != 0 || saveRecord(record) != 0) {
        freeRecord(record);
        return keyFailure(error, EB_UNREADABLE);
    }
    if (keys_.insert(key, record->handle) != 0) {
        deleteRecord(record);  // no key without its record, no record without its key
        return keyFailure(error, EB_UNREADABLE);
    }
    return 0;
}

int EbDatabase::DeleteKey(const void* key, int* error)
{
    EbTryGuard guard(&semaphore_);
    EbKeyNode* node = nullptr;
    EbRecord* record = nullptr;
    if (const int code = keyRecord(guard, key, &node, &record))
        return keyFailure(error, code);
    if (deleteRecord(record) != 0)
        return keyFailure(error, EB_UNREADABLE);
    keys_.remove(key);
    return 0;
}
