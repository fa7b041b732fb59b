// ebase: a small single-file key/value database. Its records have three
// fields, "RecordId", "key" and "value" (ebrecord.h); keys and values are
// datums (byte strings whose first four bytes hold their own length). A
// database is one block file (ebfile.h) on a board path: block 0 holds the
// 20-byte database header, one block the record index (the handles of all
// records' blocks), and every record's stored image a block of its own.
//
// The database object keeps an in-memory hash index of the keys, holds an
// exclusive lock on the file from Open to Close, and guards each call with a
// semaphore: a call made while another one runs on the same object fails at
// once. The lock is an open-file-description lock: it keeps two database
// objects apart as it keeps two processes, and closing another descriptor
// of the file does not drop it.
//
// A file is checked against itself when it is opened (header, table, layout
// list, record index and record images); a damaged one is refused and
// nothing outside its blocks is read. A key operation whose writes the file
// does not take fails and leaves the database as it was; a Close that cannot
// write everything back says so, and leaves a file that opens as it was at
// Open or with every change of the session (ebfile.h), also after a power
// cut: a Close that succeeded has synced what it committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <semaphore.h>

#include "filestore/keyvalue_db/ebarrays.h"
#include "filestore/keyvalue_db/ebfile.h"
#include "filestore/keyvalue_db/ebrecord.h"
#include "platform/board_handle.h"

// Results of Create, Open and Close, and the codes the key operations write
// into their error out-parameter (they return -1).
enum EbResult {
    EB_OK = 0,
    EB_REFUSED = -1,         // Create: the file exists; Open: the lock was refused; Close: not open
    EB_UNREADABLE = -2,      // Create: the lock was refused; Open: the file is damaged or unreadable;
                             // Close: it could not be written back whole; key calls: the record
                             // cannot be made, read or stored
    EB_ALREADY_OPEN = -3,    // Open on an open object
    EB_RECORD_MISSING = -4,  // Open: a listed record's block is not in use or empty (left open)
    EB_BUSY = -10,           // another call on this object is running
    EB_SEMAPHORE = -11,      // the try on the semaphore failed otherwise
    EB_NOT_OPEN = -12,       // key calls on a closed object
    EB_KEY = -13,            // no record has the key (AddKey: one has)
};

// The content of block 0.
struct EbDbHeader {
    uint8_t lead[2];  // 1, 0; not interpreted
    uint16_t reserved;
    uint32_t nextRecordId;  // "RecordId" of the next inserted record
    uint32_t recordCount;
    uint16_t spareHandleA;  // two blocks of 0 bytes made at creation
    uint16_t spareHandleB;
    uint16_t indexHandle;  // the block of the record index
    uint16_t reserved2;
};
static_assert(sizeof(EbDbHeader) == 20, "the database header is 20 bytes");
static_assert(offsetof(EbDbHeader, nextRecordId) == 4 && offsetof(EbDbHeader, recordCount) == 8 &&
                  offsetof(EbDbHeader, spareHandleA) == 12 && offsetof(EbDbHeader, spareHandleB) == 14 &&
                  offsetof(EbDbHeader, indexHandle) == 16,
              "the database header's fields");

// An exclusive lock over the whole database file, on the descriptor it is
// made from (closed by releaseLock or when the object goes).
class EbFileLock {
public:
    explicit EbFileLock(int fd) : fd(fd) {}
    EbFileLock(const EbFileLock&) = delete;
    EbFileLock& operator=(const EbFileLock&) = delete;

    // Waits until the lock is granted: true, or false when it is refused.
    bool acquireLock();
    // Unlocks and closes the descriptor; false while an open database uses
    // the lock or when the unlock fails.
    bool releaseLock();

    uint8_t usedByDB = 0;
    BoardFd fd;
};

// Takes the semaphore without waiting for the scope of one call, and posts
// only what it took.
class EbTryGuard {
public:
    explicit EbTryGuard(sem_t* semaphore);
    ~EbTryGuard();
    EbTryGuard(const EbTryGuard&) = delete;
    EbTryGuard& operator=(const EbTryGuard&) = delete;

    // 0 when taken, EB_BUSY or EB_SEMAPHORE.
    int result() const { return result_; }

    uint8_t acquired = 0;
    sem_t* semaphore;

private:
    int result_;
};

struct EbKeyNode {
    uint8_t* key;     // the node's own copy of the key datum
    uint16_t handle;  // block of the record holding the key
    EbKeyNode* next;
};

// Every key of the open database to its record's block, in 512 chains by the
// byte sum of the key.
class EbKeyIndex {
public:
    static constexpr int kBuckets = 512;

    EbKeyIndex() = default;
    ~EbKeyIndex() { clear(); }
    EbKeyIndex(const EbKeyIndex&) = delete;
    EbKeyIndex& operator=(const EbKeyIndex&) = delete;

    static int bucketOf(const void* key);
    EbKeyNode* lookup(const void* key) const;
    // A new node at the front of its chain (equal keys are not looked for);
    // 0, or -1 when memory runs out.
    int insert(const void* key, uint16_t handle);
    // Unlinks the first equal node: 0, or -1 when there is none.
    int remove(const void* key);
    void clear();

private:
    EbKeyNode* buckets_[kBuckets] = {};
};

class EbDatabase {
public:
    EbDatabase();
    ~EbDatabase();
    EbDatabase(const EbDatabase&) = delete;
    EbDatabase& operator=(const EbDatabase&) = delete;

    // A new empty database file at the board path: EB_OK, EB_REFUSED when it
    // exists or cannot be made, EB_UNREADABLE when its lock is refused. The
    // file is made beside the path ("<path>.new"), synced, and then linked
    // to the path (renamed where links are refused) with the folder synced:
    // whatever fails or ends the process, the path names no file or a whole
    // one.
    static int Create(const char* path);
    int Open(const char* path);
    int Close();
    // The key's value, owned by the database until Close; a fresh copy for
    // every call.
    int GetValue(const void* key, void** value, int* error);
    int SetValue(const void* key, const void* value, int* error);
    // Adds the key with the empty value.
    int AddKey(const void* key, int* error);
    int DeleteKey(const void* key, int* error);

    // ---- the record store (called inside the operations above) ----------
    EbRecord* newRecord();
    EbRecord* loadRecord(uint16_t handle);
    EbRecord* loadRecordAt(uint32_t position);
    // 0, or the EBE_* code of a failed store (nothing stored then).
    int saveRecord(EbRecord* record);
    int insertRecord(EbRecord* record);
    int updateRecord(EbRecord* record);
    // Destroys the record object; 0, or EBE_FAIL when the file did not
    // take the change (the record stays stored).
    int deleteRecord(EbRecord* record);
    // Header and record index into their blocks when the block file is
    // dirty: 0, or -1 when the file did not take them.
    int saveHeader();
    int saveIndex();
    void freeRecords();
    void freeRecord(EbRecord* record);
    int findKeyPosition(const void* key);

    const EbDbHeader& header() const { return header_; }
    const EbSchema& schema() const { return *schema_; }
    const EbHandleArrayHolder& recordIndex() const { return index_; }
    EbBlockFile* blockFile() const { return file_; }
    const EbKeyIndex& keyIndex() const { return keys_; }

private:
    friend class EbRecord;

    enum class Load { Done, Missing, Damaged, OutOfMemory };
    // loadRecord with the reason when no record comes back: the block is
    // free or empty, holds no image the schema can have, or memory ran out.
    EbRecord* readRecord(uint16_t handle, Load* why);
    // A block that may hold a record: none of the block file's own, not the
    // header's and not the record index's.
    bool userBlock(uint16_t handle) const;
    // Create's new empty file on this working object, closed: false when a
    // block cannot be written, allocated or sized.
    bool makeEmpty(const char* path);
    // Open's header, record index, drivers and records, after the file
    // passed the block file's checks.
    int loadAll();
    // Close without the guard: writes index and header, closes the block
    // file, frees everything of the open database and releases the lock.
    int closeFile();
    void dropLock();
    // The key operations' entry: EB_OK, or the code they fail with.
    int keyEntry(const EbTryGuard& guard) const;
    // keyEntry, then the key's node and a fresh load of its record.
    int keyRecord(const EbTryGuard& guard, const void* key, EbKeyNode** node, EbRecord** record);
    static int keyFailure(int* error, int code);
    // The size of the record's next image (UINT32_MAX when no block can
    // hold it) and the image: modified fields packed from their values, the
    // others copied from its stored image.
    uint32_t imageSize(const EbRecord* record) const;
    void packImage(EbRecord* record, uint8_t* image) const;
    // releaseStored for the modified fields' stored bytes in `image`.
    void releaseModified(EbRecord* record, const uint8_t* image) const;
    // Whether the file took the whole image.
    bool writeImage(uint16_t handle, const uint8_t* image, uint32_t size);
    // Header and record index into their blocks whatever the dirty flag: 0,
    // or -1 when the file did not take them.
    int writeState();

    EbDbHeader header_;
    EbSchema* schema_;
    EbHandleArrayHolder index_;
    EbKeyIndex keys_;
    EbBlockFile* file_ = nullptr;
    DataDriver** drivers_ = nullptr;
    EbRecord* records_ = nullptr;
    EbFileLock* lock_ = nullptr;
    sem_t semaphore_;
};
