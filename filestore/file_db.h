// The open-file table: the process-wide registry of open recordings.
//
// Every party that opens a recording (its writer, time-shift readers, the
// copy engine) holds a reference on the recording's one record, keyed by its
// resolved path. The record is what they share: part sizes, total size and
// part count, the RING writer's position and ring size, the write flag, the
// length time, TV format and bit rate, the shared context and the part list
// of a list recording. The table also owns the five disk locks.
//
// Locks: the table lock guards the slots, reference counts and lookups; each
// record's lock guards its fields. The table lock is never taken while a
// record lock is held; a record (and its context destructor) goes under the
// table lock alone.
//
// Results: 1 done, -1 refused. An index that names no live record is a
// programming error: the program stops with an assertion failure naming
// file_db and the operation.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "platform/osal.h"

constexpr int GFDB_MAX_ELEMENTS = 16;
constexpr int GFDB_MAX_PARTS = 100;
constexpr int GFDB_PATH_SIZE = 1024;

// One part of a list recording's part list.
struct gfile_info_list {
    gfile_info_list* next;
    gfile_info_list* prev;
    uint32_t file_index;  // the part's number
    uint64_t file_size;   // bytes of the part in the recording
    uint64_t start_addr;  // position of the part's first byte in the recording
};

// Called once with the context's data and size when the record goes.
typedef void (*gfdb_context_destructor)(void* data, int size);

// The per-recording block its openers share (the time map lives in it).
struct gfdb_context {
    osal_mutex_t* mutex;  // for the openers among themselves; NULL when none
    void* data;
    int size;
    gfdb_context_destructor destructor;
};

struct gfdb_record {
    char path[GFDB_PATH_SIZE];  // resolved path: the key
    int refcount;
    pthread_mutex_t lock;  // guards every field below and the list nodes
    uint64_t part_sizes[GFDB_MAX_PARTS];
    uint64_t total_size;
    int file_count;
    uint64_t ring_file_pos;   // RING writer's published position
    uint64_t ring_file_size;  // ring capacity; 0 when not a RING file
    int bit_rate;
    int length_time;
    int8_t write_flag;  // 1 while a writer has the file open
    int8_t tv_format;   // -1 until set
    pthread_mutex_t* disk_lock;
    gfdb_context* context;
    gfile_info_list* info_head;
    gfile_info_list* info_tail;
    gfile_info_list* info_cursor;
};

struct gfdb_table {
    gfdb_record* slots[GFDB_MAX_ELEMENTS];
};

// Five disk locks: "/tmp/usbmounts/sda" to "/tmp/usbmounts/sdd", then every
// other path. Error-checking: a second take by the holder does not nest.
struct gfdb_disk_locks {
    pthread_mutex_t disk[5];
};

// ---- registration and lookup (table lock) -------------------------------------

gfdb_table* gf_create_db();
// The key of `path`: its directory resolved (links, "." and ".."), the last
// component appended unchanged, into `out` (GFDB_PATH_SIZE bytes). NULL when
// the directory cannot be resolved or the key does not fit.
char* gfdb_realpath(const char* path, char* out);
int isexist_gfdb(const char* path);
int gfdb_addkey(const char* path);
// The path's row with one more reference taken, found or (with `create`)
// added in one step under the table lock, so that no last close can come in
// between. *created tells which (may be NULL). -1 when there is none (and
// `create` is 0), the path cannot be resolved or the table is full.
int gfdb_openkey(const char* path, int create, int* created);
int addref_gfdb(int index);
int getref_gfdb(int index);
int gfdb_deletekey(int index);

// ---- values (record lock) --------------------------------------------------------

// Copies sizes[first..last] into the record and moves the total by the change.
int gfdb_putvalue(int index, const uint64_t* sizes, int first, int last);
// One part's size, or with part -1 the sum over the first file-count parts.
uint64_t gfdb_getvalue(int index, int part);
uint64_t gfdb_gettotalfilesize(int index);
int gfdb_puttotalfilesize(int index, uint64_t size);
int gfdb_getfilecount(int index);
int gfdb_putfilecount(int index, int count);
uint64_t gfdb_getRINGfilepos(int index);
int gfdb_putRINGfilepos(int index, uint64_t pos);
uint64_t gfdb_getRINGfilesize(int index);
int gfdb_putRINGfilesize(int index, uint64_t size);
int8_t gfdb_getwrite(int index);
int gfdb_putwrite(int index, int8_t flag);
int gfdb_getlengthtime(int index);
int gfdb_putlengthtime(int index, int value);
int8_t gfdb_gettvformat(int index);
int gfdb_puttvformat(int index, int8_t value);
int gfdb_getbitrate(int index);
int gfdb_putbitrate(int index, int value);

// ---- shared context (record lock) -----------------------------------------------

int gfdb_createcontext(int index, int size, int makeMutex, gfdb_context_destructor destructor);
int gfdb_getcontext(int index, void** data, osal_mutex_t** mutex, int* size);
int gfdb_putcontext(int index, void* data, osal_mutex_t* mutex, int size);

// ---- disk locks -------------------------------------------------------------------

int gfdb_lock(int index, int timeout);
int gfdb_unlock(int index);
int gfdb_lockpath(const char* path);
int gfdb_unlockpath(const char* path);
// The disk lock a path belongs to by its first 18 characters (the fifth
// for every other path).
pthread_mutex_t* gfdb_disklock_of(const char* path);

// ---- other ------------------------------------------------------------------------

// The stat result; *readonly 1 unless the owner-write bit is set.
int gfdb_isreadonly(const char* path, int* readonly);

// ---- information list (record lock) -------------------------------------------------

enum { GFDB_INFO_HEAD = 0, GFDB_INFO_TAIL = 1, GFDB_INFO_CURSOR = 2 };

gfile_info_list* gfdb_getinfonode(int index, int which);
int gfdb_putinfonode(int index, int which, gfile_info_list* node);
int gfdb_resetinfonode(int index, int fresh);
int gfdb_info_putfilesize(int index, gfile_info_list* node, uint64_t size);
int gfdb_info_putfileindex(int index, gfile_info_list* node, uint32_t file_index);
int gfdb_info_putstartaddr(int index, gfile_info_list* node, uint64_t addr);
gfile_info_list* gfdb_info_append_node(int index);
// Frees the nodes after `keep`, which becomes the tail (and the cursor when
// that was among them).
int gfdb_info_droptail(int index, gfile_info_list* keep);
int gfdb_info_removeheadnode(int index);
