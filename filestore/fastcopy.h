// The copy engine: copies a byte range of one file into another with a
// reader and a writer thread over two 64 KiB buffers, direct I/O first.
// Sources are plain files, GFile recordings or a RING recording being
// written; destinations are plain files or GFile recordings (array, list,
// simple). The destination is written under a temporary name in its folder
// and takes its final name only when the writer has finished, so that an
// existing destination stays as it was until then and an interrupted copy
// never stands under the final name.
//
// The threads are made once per engine and serve every job; one
// controlling thread calls the public operations.
//
// The activity counters its callers ask come with it (usage_counter.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "filestore/usage_counter.h"
#include "platform/osal.h"

constexpr int FASTCOPY_PATH_MAX = 4096;
constexpr int FASTCOPY_BUFFER_SIZE = 64 * 1024;

// Source and destination kinds besides the GFILE_TYPE values 0, 1, 2.
constexpr int FASTCOPY_PLAIN_FILE = 10;
constexpr int FASTCOPY_RING_SOURCE = 2;

// Job states.
enum {
    FASTCOPY_STATE_IDLE = 0,
    FASTCOPY_STATE_RUNNING = 1,
    FASTCOPY_STATE_ABORT = 2,  // abort asked, or the job failed
    FASTCOPY_STATE_DONE = 3,
    FASTCOPY_STATE_ERROR = 4,  // a thread failed to set itself up
    FASTCOPY_STATE_QUIT = 5,   // the threads must end
};

// GetStatus.
enum {
    FASTCOPY_STATUS_IDLE = 0,
    FASTCOPY_STATUS_RUNNING = 1,
    FASTCOPY_STATUS_DONE = 2,
    FASTCOPY_STATUS_ABORTED = 3,
    FASTCOPY_STATUS_ERROR = 4,
};

// Semaphores of the set.
enum {
    FASTCOPY_SEM_READLOCK = 0,   // empty buffers
    FASTCOPY_SEM_WRITELOCK = 1,  // filled buffers
    FASTCOPY_SEM_READRUN = 2,    // the reader's next job
    FASTCOPY_SEM_WRITERUN = 3,   // the writer's next job
};

// Result of gf_fastcopy and do_fastcopy for a started copy that did not end
// complete (a refused one gives Start's code).
constexpr int FASTCOPY_FAILED = -6;

struct fastcopy_buffer {
    int64_t length;  // bytes held; 0 or less: the end of the data
    char* data;      // FASTCOPY_BUFFER_SIZE bytes, page-aligned
    int fromHeap;    // 1: heap memory, 0: the platform's contiguous memory
};

struct fastcopy_job {
    char src[FASTCOPY_PATH_MAX];
    char dst[FASTCOPY_PATH_MAX];   // as completed by Start: the final name
    char temp[FASTCOPY_PATH_MAX];  // where the writer writes until it has finished
    int src_kind;
    int dst_kind;
    uint64_t start;
    uint64_t end;
    int semid;
    osal_sem_t* latch;  // the object latch; the writer latch in the writer's block
    std::atomic<uint64_t>* progress;
    std::atomic<int> state;
    fastcopy_buffer* buffers[2];
    int dst_opened;  // the writer opened the destination in this job
};

class CFastCopy {
public:
    CFastCopy();
    ~CFastCopy();
    CFastCopy(const CFastCopy&) = delete;
    CFastCopy& operator=(const CFastCopy&) = delete;

    // 0 started; -1 refused; -2 bad source, destination or range; -3 not
    // enough space; -4 destination cannot be created; -5 a path too long.
    // end -1: to the end of a plain or GFile source.
    int Start(const char* src, const char* dst, int src_kind, int dst_kind, int64_t start, int64_t end);
    int GetStatus();
    void Stop();
    // 0 when the job has ended (ms 0: without limit), ETIMEDOUT when ms
    // passed first.
    int Wait(unsigned ms);
    uint64_t GetCopiedBytes() const { return copied_.load(); }
    // The System V semaphore set (-1 without one).
    int SemaphoreSet() const { return job_ != nullptr ? job_->semid : -1; }

private:
    void release();

    uint64_t src_size_ = 0;
    osal_thread_t reader_{};
    fastcopy_job* job_ = nullptr;
    std::atomic<int> status_{0};  // 0 idle, 1 a job was started, 4 construction failed
    std::atomic<uint64_t> copied_{0};
    osal_sem_t latch_{};
};

// Save [start, end) of a RING recording as a new array recording: 0 when the
// copy ended complete, Start's code when it refused, FASTCOPY_FAILED when
// the copy aborted or the engine failed.
int gf_fastcopy(const char* src, const char* dst, int64_t start, int64_t end);
int do_fastcopy(const char* src, const char* dst, int64_t start, int64_t end);
