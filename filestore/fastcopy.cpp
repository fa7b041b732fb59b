// The copy engine, the fast copy of a time-shift range, and the activity
// counters.
#include "filestore/fastcopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "filestore/gfile.h"
#include "filestore/gfile_array_internal.h"
#include "filestore/list_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/direct_io.h"
#include "platform/pli.h"

namespace {

constexpr mode_t kFileMode = 0644;
// A positive nice value lowers priority: the writer yields processor time to threads at the
// default of 0.
constexpr int kWriterNice = 3;
constexpr int kDirectUnit = 1024;  // write lengths of direct I/O
constexpr const char* kTempTag = "~fastcopy";

// A ring source counts as a GFile here too, but the callers ask only about destinations.
bool is_gfile(int kind) { return kind != FASTCOPY_PLAIN_FILE; }

// ---- the semaphore set ---------------------------------------------------------

#if defined(__SANITIZE_THREAD__)
#define FASTCOPY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FASTCOPY_TSAN 1
#endif
#endif

#ifdef FASTCOPY_TSAN
// ThreadSanitizer does not see System V semaphores: a post releases and a
// wait acquires one token per semaphore number.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
// One token for each of the four semaphores that the engine's semget asks for; only the addresses
// matter.
char g_sem_tokens[4];
#endif

// One blocking operation on one semaphore.
int sem_step(int semid, int num, int delta)
{
    sembuf op{};
    op.sem_num = static_cast<unsigned short>(num);
    op.sem_op = static_cast<short>(delta);
    op.sem_flg = 0;
#ifdef FASTCOPY_TSAN
    // The release is recorded before semop, since the waiter may run as soon as the count goes up.
    if (delta > 0)
        __tsan_release(&g_sem_tokens[num]);
#endif
    // With a negative delta this blocks until the count can drop. A signal can end the wait early
    // with -1, which is why the threads call it in a loop.
    const int r = semop(semid, &op, 1);
#ifdef FASTCOPY_TSAN
    if (delta < 0 && r == 0)
        __tsan_acquire(&g_sem_tokens[num]);
#endif
    return r;
}

int sem_post(int semid, int num) { return sem_step(semid, num, 1); }

int sem_set(int semid, int num, int value) { return semctl(semid, num, SETVAL, value); }

// ---- latches: binary semaphores taken by one thread, given back by another ----

void latch_take(osal_sem_t* l) { osal_SemTake(l, -1); }
void latch_give(osal_sem_t* l) { osal_SemGive(l); }  // a free latch stays free

// ---- the two ends of a job ---------------------------------------------------------

// An open source or destination: a descriptor, or a GFile handle.
struct End {
    // An End uses either fd or gf, never both; open_src and open_dst pick one by the kind of the
    // file.
    BoardFd fd;
    GFile* gf = nullptr;
    // Set by open_dst and cleared by leave_direct. The reader's End leaves it false even when its
    // source was opened with O_DIRECT.
    bool direct = false;

    bool open() const { return fd.is_open() || gf != nullptr; }
    // What was written reaches the disk. false when it may not have.
    bool sync() const { return gf != nullptr ? gfile_sync(gf) == 1 : !fd.is_open() || board_fsync(fd.get()) == 0; }
    // false when the close failed (a writer's recording may be incomplete).
    bool close()
    {
        bool ok = fd.close() == 0;
        // GFileClose stands before `&& ok`, so the handle is closed even when ok is already false.
        if (gf != nullptr)
            ok = GFileClose(gf) == 1 && ok;
        // Cleared so that a second close leaves the handle alone: the writer closes before the
        // commit and, if that fails, again on its abort path.
        gf = nullptr;
        return ok;
    }
};

// Gives the folder whose free space is asked for: "/tv/a.mpg" gives "/tv", "/a.mpg" gives "/", and
// a bare "a.mpg" gives ".".
std::string dir_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name the writer writes under: beside the destination, its last
// component's extension kept last so that the storage types split it alike.
std::string temp_name(const std::string& dst)
{
    const size_t slash = dst.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = dst.rfind('.');
    // A dot before the last component belongs to a folder name. "/tv/a.mpg" becomes
    // "/tv/a~fastcopy.mpg", while in "/tv.d/a" the dot is at 3 and base is 6, so the tag goes to
    // the end: "/tv.d/a~fastcopy".
    if (dot == std::string::npos || dot < base)
        return dst + kTempTag;
    return dst.substr(0, dot) + kTempTag + dst.substr(dot);
}

// True when `size` bytes fit into the blocks open to ordinary users. A failed statfs also gives
// true: an unknown amount of space does not refuse the copy, and a full disk then shows as a
// failed write.
bool fastcopy_checkspace(const std::string& path, uint64_t size)
{
    struct statfs st;
    if (board_statfs(path.c_str(), &st) != 0)
        return true;
    // Both factors are widened before the product: 2,000,000 blocks of 4096 bytes are
    // 8,192,000,000 bytes, more than 32 bits hold.
    const uint64_t avail = uint64_t(st.f_bavail) * uint64_t(st.f_bsize);
    printf("src size %lld, dst avail %lld\n", (long long)size, (long long)avail);
    return avail >= size;
}

// The writer has finished: the destination takes its final name, replacing
// what was there only once the copy is what readers find under it.
int commit(const fastcopy_job* job)
{
    // Each storage type has its own way to take over a name. The temporary name lies in the same
    // folder as the final one, so no data has to move between file systems.
    if (job->dst_kind == GFILE_TYPE_LIST)
        return gflist::take_name(job->temp, job->dst) == GFLIST_OK ? 0 : -1;
    if (job->dst_kind == GFILE_TYPE_ARRAY)
        return gf_array_filereplace(job->temp, job->dst) == GFARRAY_OK ? 0 : -1;
    // The new name lasts before the copy is reported done.
    return board_rename(job->temp, job->dst) == 0 && gfarray::sync_dir_of(job->dst) == 0 ? 0 : -1;
}

// Deletes only what stands under the temporary name; job->dst is not touched. The writer calls it
// only when dst_opened says that this job opened that name.
void remove_dst(const fastcopy_job* job)
{
    if (is_gfile(job->dst_kind))
        GFileDelete(job->temp);
    else
        board_unlink(job->temp);
}

// ---- the writer thread ------------------------------------------------------------

// Writes n bytes from `data`, repeating for the remainder. false after the
// failure message.
bool write_all(End* dst, const char* data, int64_t n, const char* message)
{
    int64_t done = 0;
    while (done < n) {
        // n is the length of one buffer, which the reader asked for as a 32-bit count, so the cast
        // loses nothing. If 2048 of 3000 bytes went out, the next turn writes 952 from data +
        // 2048.
        const uint32_t k = uint32_t(n - done);
        const long w = dst->gf != nullptr ? GFileWrite(dst->gf, data + done, k) : long(board_write(dst->fd.get(), data + done, k));
        // Zero counts as failure as well, since a write that makes no progress would keep this
        // loop running forever.
        if (w <= 0) {
            printf("%s\n", message);
            return false;
        }
        done += w;
    }
    return true;
}

// The last piece of a job whose length is no whole number of direct-I/O
// units goes without direct I/O: a plain destination is reopened for
// appending, a GFile destination drops the flag. false when it fails.
bool leave_direct(End* dst, const char* path)
{
    if (dst->gf != nullptr) {
        gfile_clear_direct(dst->gf);
    } else {
        dst->fd.close();
        // Without O_TRUNC the pieces already written stay, and O_APPEND places the rest behind
        // them although the new descriptor starts at offset 0.
        dst->fd.reset(board_open(path, O_WRONLY | O_APPEND, kFileMode));
        if (!dst->fd.is_open())
            return false;
    }
    dst->direct = false;
    return true;
}

// Opens the destination for a job, direct I/O first.
bool open_dst(fastcopy_job* w, End* dst)
{
    const int flags = O_RDWR | O_CREAT | O_TRUNC;
    const bool gf = is_gfile(w->dst_kind);
    // The second turn, without O_DIRECT, serves file systems that refuse direct I/O. O_TRUNC
    // applies to both, so whatever the first try left is emptied.
    for (const bool direct : {true, false}) {
        const int fl = direct ? flags | O_DIRECT : flags;
        if (gf)
            dst->gf = GFileOpen(w->temp, fl, GFILE_TYPE(w->dst_kind));
        else
            dst->fd.reset(board_open(w->temp, fl, kFileMode));
        if (dst->open()) {
            dst->direct = direct;
            return true;
        }
        if (direct)
            printf(gf ? "open dst gfile O_DIRECT for write failed, use buffer io\n"
                      : "open dst file O_DIRECT for write failed, use buffer io\n");
    }
    printf(gf ? "dst gfile unwritable, ABORT!\n" : "dst file unwritable, ABORT!\n");
    return false;
}

// Runs one job per WRITERUN post until told to quit. Within a job it takes a WRITELOCK token for
// each filled buffer, writes it to the temporary name and returns the buffer with a READLOCK post.
// Only a copy that was synced, closed and renamed ends as DONE; the other outcomes delete the
// temporary file. Each job ends with the latch given back, which is what the reader waits for.
void writer_thread(void* arg)
{
    auto* w = static_cast<fastcopy_job*>(arg);
    // On Linux the nice value belongs to a thread, so passing the thread id slows this thread
    // alone.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kWriterNice);
    for (;;) {
        while (sem_step(w->semid, FASTCOPY_SEM_WRITERUN, -1) != 0)
            printf("op wait on write run fail\n");
        printf("writer start copying job\n");
        // Reset before anything can fail, so that a job which never opened its destination does
        // not delete a file on its way out.
        w->dst_opened = 0;
        End dst;
        // The reader sets the state before it posts WRITERUN, so an abort or quit made before the
        // job began is seen here, before any file is created.
        bool quit = w->state == FASTCOPY_STATE_QUIT;
        bool abort = w->state == FASTCOPY_STATE_ABORT;
        if (!quit && !abort) {
            printf("Destination File : %s \n", w->dst);
            if (open_dst(w, &dst))
                w->dst_opened = 1;
            else
                abort = true;
        }
        // i follows the buffers in the order 0, 1, 0, 1. The reader starts at 0 too and steps
        // alike, so both agree on the next buffer without passing an index.
        for (int i = 0; !quit && !abort;) {
            while (sem_step(w->semid, FASTCOPY_SEM_WRITELOCK, -1) != 0) {
            }
            // A WRITELOCK token does not always mean data: the reader also posts it to wake this
            // thread for an abort or a quit. The state must be looked at before the buffer.
            if (w->state == FASTCOPY_STATE_ABORT) {
                printf("copy write aborted\n");
                abort = true;
                break;
            }
            if (w->state == FASTCOPY_STATE_QUIT) {
                printf("thread writer die\n");
                quit = true;
                break;
            }
            const fastcopy_buffer* b = w->buffers[i];
            // A length of zero is the reader's end mark; it leaves the loop toward the sync and
            // the rename.
            if (b->length <= 0)
                break;
            bool ok = true;
            // 2048 % 1024 is 0, so such a buffer is written as it stands; 2500 % 1024 is 452, so
            // that one first has to leave direct I/O.
            if (b->length % kDirectUnit == 0)
                ok = write_all(&dst, b->data, b->length, "nothing written (disk full?) abort!!!");
            else if (dst.direct)
                ok = leave_direct(&dst, w->temp) && write_all(&dst, b->data, b->length, "write size fail");
            else
                ok = write_all(&dst, b->data, b->length, "write error, abort");
            if (!ok) {
                abort = true;
                break;
            }
            // Counts bytes handed to the destination, before they are synced or the file has its
            // final name.
            w->progress->fetch_add(uint64_t(b->length));
            i = (i + 1) % 2;
            // From this post on the reader may overwrite the buffer, so b must not be used after
            // it.
            sem_post(w->semid, FASTCOPY_SEM_READLOCK);
        }
        if (!quit && !abort) {
            printf("write complete\n");
            // The copy is on the disk before it replaces anything.
            const bool synced = dst.sync();
            // close is the first operand so that it runs even when the sync failed. Either failure
            // keeps the copy from taking the final name.
            if (!dst.close() || !synced) {
                printf("dst file sync or close fail, ABORT!\n");
            } else if (commit(w) == 0) {
                // The state is set before the latch is given: the reader reads it as soon as it
                // gets the latch.
                w->state = FASTCOPY_STATE_DONE;
                latch_give(w->latch);
                continue;
            } else {
                printf("dst file rename fail, ABORT!\n");
            }
            // A failed sync, close or rename joins the abort path below, which removes the
            // temporary file and tells the reader.
            abort = true;
        }
        if (quit) {
            w->state = FASTCOPY_STATE_QUIT;
            dst.close();
            if (w->dst_opened)
                remove_dst(w);
            latch_give(w->latch);
            printf("writer thread quits!\n");
            return;
        }
        printf("writer has aborted\n");
        // The order matters. ABORT is set before the READLOCK post so that a reader woken by it
        // sees the reason, and the latch is given last so that the temporary file has been dealt
        // with when the reader reports the job as over.
        w->state = FASTCOPY_STATE_ABORT;
        dst.close();
        if (w->dst_opened)
            remove_dst(w);
        sem_post(w->semid, FASTCOPY_SEM_READLOCK);
        latch_give(w->latch);
    }
}

// ---- the reader thread ------------------------------------------------------------

// The reader's own records: the writer's block, its latch and thread.
struct ReaderBlock {
    // Owned by the reader thread, which deletes it after the writer thread has ended.
    fastcopy_job* writer = nullptr;
    osal_sem_t writer_latch{};
    osal_thread_t writer_thread{};
};

// Opens the source and moves it to job->start. On false the source may still be open, as after a
// failed seek; the reader's abort path closes it.
bool open_src(const fastcopy_job* job, End* src)
{
    const int64_t start = int64_t(job->start);
    if (job->src_kind == FASTCOPY_PLAIN_FILE) {
        src->fd.reset(board_open(job->src, O_RDONLY | O_DIRECT));
        if (!src->fd.is_open()) {
            printf("src file O_DIRECT open fail, try buffer!\n");
            src->fd.reset(board_open(job->src, O_RDONLY));
        }
        if (!src->fd.is_open()) {
            printf("src file cannot open for read, ABORT!!\n");
            return false;
        }
        if (start != 0 && board_lseek(src->fd.get(), off_t(start), SEEK_SET) != off_t(start)) {
            printf("src file seek fail\n");
            return false;
        }
        return true;
    }
    if (job->src_kind == FASTCOPY_RING_SOURCE) {
        // A ring source has no buffered second try, and its seek is made even when start is 0,
        // unlike for the other kinds.
        src->gf = GFileOpenRING(job->src, O_DIRECT, 0, GFILE_TYPE_ARRAY);
        if (src->gf == nullptr) {
            printf("GFileOpenRING fail\n");
            return false;
        }
        if (GFileSeek(src->gf, start, SEEK_SET) != start) {
            printf("src FileSeek to %lld fail\n", (long long)start);
            return false;
        }
        return true;
    }
    src->gf = GFileOpen(job->src, O_RDONLY | O_DIRECT, GFILE_TYPE(job->src_kind));
    if (src->gf == nullptr) {
        printf("src gfile O_DIRECT open fail, try buffer!\n");
        src->gf = GFileOpen(job->src, O_RDONLY, GFILE_TYPE(job->src_kind));
    }
    if (src->gf == nullptr) {
        printf("src gfile cannot open for read, ABORT!!\n");
        return false;
    }
    if (start != 0 && GFileSeek(src->gf, start, SEEK_SET) != start) {
        printf("src file seek fail\n");
        return false;
    }
    return true;
}

// The writer's block shares what the engine fixed at construction; the
// destination of each job is handed over when the job starts (Start may be
// filling the job block meanwhile).
void share_engine(fastcopy_job* to, const fastcopy_job* from)
{
    // Only pointers and the set's id are copied, so buffers[i] is the same memory in both blocks
    // and the writer counts straight into the engine's progress. The latch is left out: the writer
    // gets its own.
    to->semid = from->semid;
    to->progress = from->progress;
    to->buffers[0] = from->buffers[0];
    to->buffers[1] = from->buffers[1];
}

// Starts the writer thread once, then runs one job per READRUN post. It fills the two buffers in
// turn, takes a READLOCK token before each and posts WRITELOCK after it, and ends with an empty
// buffer. The job's state is settled only after the writer has given back its latch, and the
// engine's latch is given after that, so whoever waits on it finds both threads done with the
// files.
void reader_thread(void* arg)
{
    auto* job = static_cast<fastcopy_job*>(arg);
    ReaderBlock r;
    r.writer = new (std::nothrow) fastcopy_job();
    if (r.writer == nullptr) {
        job->state = FASTCOPY_STATE_ERROR;
        return;
    }
    osal_SemCreate(1, 1, &r.writer_latch);
    share_engine(r.writer, job);
    r.writer->latch = &r.writer_latch;
    r.writer->state = FASTCOPY_STATE_IDLE;
    // The writer's block is complete before the thread begins, as the thread waits on its semid at
    // once.
    if (osal_ThreadBegin(writer_thread, r.writer, 0, 0, &r.writer_thread) != S_OK) {
        job->state = FASTCOPY_STATE_ERROR;
        osal_SemDestroy(&r.writer_latch);
        delete r.writer;
        return;
    }
    fastcopy_job* w = r.writer;
    for (;;) {
        while (sem_step(job->semid, FASTCOPY_SEM_READRUN, -1) != 0)
            printf("op wait on readrun fail\n");
        printf("reader begin copying task\n");
        End src;
        bool quit = job->state == FASTCOPY_STATE_QUIT;
        bool abort = false;
        if (quit) {
            printf("thread die!\n");
        } else if (job->state == FASTCOPY_STATE_ABORT) {
            printf("abort!, state\n");
            abort = true;
        } else {
            printf("Source File : %s \n", job->src);
            if (!open_src(job, &src)) {
                job->state = FASTCOPY_STATE_ABORT;
                abort = true;
            }
        }
        if (!quit && !abort) {
            // The writer is idle here: every earlier job handed to it ended with this thread
            // waiting for its latch. The names can be changed without a lock, but only before the
            // WRITERUN post.
            memcpy(w->dst, job->dst, sizeof w->dst);
            memcpy(w->temp, job->temp, sizeof w->temp);
            w->dst_kind = job->dst_kind;
            // Held on the writer's behalf from here on; the writer gives it back when the job
            // ends, whatever the outcome.
            latch_take(w->latch);
            w->state = FASTCOPY_STATE_RUNNING;
            if (sem_post(job->semid, FASTCOPY_SEM_WRITERUN) != 0) {
                printf("sem op on writerun fail\n");
                abort = true;
            }
        }
        int64_t pos = int64_t(job->start);
        const int64_t end = int64_t(job->end);
        for (int i = 0; !quit && !abort;) {
            while (sem_step(job->semid, FASTCOPY_SEM_READLOCK, -1) != 0) {
            }
            // The writer's state is tested too, since a writer that failed posts READLOCK just to
            // bring this thread here.
            if (job->state == FASTCOPY_STATE_ABORT || w->state == FASTCOPY_STATE_ABORT) {
                printf("copy aborted\n");
                abort = true;
                break;
            }
            if (job->state == FASTCOPY_STATE_QUIT) {
                printf("copy thread die\n");
                quit = true;
                break;
            }
            fastcopy_buffer* b = job->buffers[i];
            int64_t n = 0;
            // At or past the end of the range n stays 0, which takes the same way out as a source
            // that has run dry.
            if (pos < end) {
                // Keeps the last read inside the range: with 3000 bytes left it asks for no more
                // than 3000, even if the buffer is larger.
                const uint32_t want = uint32_t(std::min<int64_t>(FASTCOPY_BUFFER_SIZE, end - pos));
                n = src.gf != nullptr ? GFileRead(src.gf, b->data, want) : int64_t(direct_io_read(src.fd.get(), b->data, want));
                // The position is asked from the source rather than summed from n, so the range
                // ends by where the source really stands.
                pos = src.gf != nullptr ? GFileSeek(src.gf, 0, SEEK_CUR) : int64_t(board_lseek(src.fd.get(), 0, SEEK_CUR));
            }
            // Stored before the tests below, because a 0 here is the end mark that the writer
            // finds after the last WRITELOCK post.
            b->length = n;
            if (n < 0) {
                // A failed read is no end of the data: the job has failed.
                printf("src file read fail, ABORT!!\n");
                abort = true;
                break;
            }
            if (pos < 0) {
                // Where the source stands is not known: the range's end
                // cannot be found.
                printf("src file seek fail\n");
                abort = true;
                break;
            }
            if (n == 0)
                break;
            i = (i + 1) % 2;
            sem_post(job->semid, FASTCOPY_SEM_WRITELOCK);
        }
        if (quit) {
            // The writer may be waiting for a job or for a buffer, so both semaphores are posted,
            // after the state that explains them.
            w->state = FASTCOPY_STATE_QUIT;
            sem_post(job->semid, FASTCOPY_SEM_WRITERUN);
            sem_post(job->semid, FASTCOPY_SEM_WRITELOCK);
            // The thread must have ended before its latch is destroyed and its block deleted, as
            // it uses both until it returns.
            osal_ThreadEnd(&r.writer_thread, -1);
            src.close();
            osal_SemDestroy(&r.writer_latch);
            delete r.writer;
            latch_give(job->latch);
            printf("read thread quit!\n");
            return;
        }
        if (abort) {
            // Tells whether the writer has to be waited for. If the source never opened, its state
            // is still IDLE or DONE from before and it is not involved. A leftover ABORT from an
            // earlier job also counts as handed, but its latch is free by then and the wait
            // returns at once.
            const bool handed = w->state == FASTCOPY_STATE_RUNNING || w->state == FASTCOPY_STATE_ABORT;
            // A writer that has already aborted needs no wake-up; one still running is told by the
            // state first and then woken by the post.
            if (w->state != FASTCOPY_STATE_ABORT) {
                w->state = FASTCOPY_STATE_ABORT;
                if (handed)
                    sem_post(job->semid, FASTCOPY_SEM_WRITELOCK);
            }
            if (handed) {
                latch_take(w->latch);
                latch_give(w->latch);
            }
            job->state = FASTCOPY_STATE_ABORT;
            src.close();
            latch_give(job->latch);
            continue;
        }
        printf("done reading!\n");
        // Hands over the buffer of length 0 on which the loop ended; without this post the writer
        // would wait forever for more.
        sem_post(job->semid, FASTCOPY_SEM_WRITELOCK);
        // Taking the latch waits for the writer's sync and rename; giving it back leaves it free
        // for the next job.
        latch_take(w->latch);
        latch_give(w->latch);
        job->state = w->state == FASTCOPY_STATE_DONE ? FASTCOPY_STATE_DONE : FASTCOPY_STATE_ABORT;
        src.close();
        latch_give(job->latch);
    }
}

}  // namespace

// ---- the engine ----------------------------------------------------------------------

CFastCopy::CFastCopy()
{
    job_ = new (std::nothrow) fastcopy_job();
    if (job_ == nullptr) {
        printf("malloc failure\n");
        return;
    }
    job_->state = FASTCOPY_STATE_IDLE;
    job_->progress = &copied_;
    // IPC_PRIVATE makes a new set on each call. The system keeps such a set after the process ends
    // unless it is removed, so the failure paths and release() remove it.
    job_->semid = semget(IPC_PRIVATE, 4, IPC_CREAT | 0600);
    if (job_->semid < 0) {
        printf("sem id alloc fail\n");
        delete job_;
        job_ = nullptr;
        status_ = 4;
        return;
    }
    unsigned short init[4] = {2, 0, 0, 0};
    if (semctl(job_->semid, 0, SETALL, init) != 0) {
        printf("sem id setall fail\n");
        semctl(job_->semid, 0, IPC_RMID);
        delete job_;
        job_ = nullptr;
        status_ = 4;
        return;
    }
    for (fastcopy_buffer*& b : job_->buffers) {
        // calloc leaves data null and fromHeap 0, so release() can cope with a buffer that was
        // only half set up.
        b = static_cast<fastcopy_buffer*>(calloc(1, sizeof(fastcopy_buffer)));
        if (b == nullptr)
            continue;
        b->data = static_cast<char*>(pli_allocContinuousMemory("", FASTCOPY_BUFFER_SIZE, nullptr, nullptr));
        // When continuous memory is not to be had, the heap serves instead; fromHeap records it
        // because the two need different calls to be freed.
        if (b->data == nullptr) {
            b->data = static_cast<char*>(direct_io_alloc(FASTCOPY_BUFFER_SIZE));
            b->fromHeap = b->data != nullptr ? 1 : 0;
        }
    }
    if (job_->buffers[0] == nullptr || job_->buffers[0]->data == nullptr || job_->buffers[1] == nullptr ||
        job_->buffers[1]->data == nullptr) {
        printf("unable to alloc buf\n");
        release();
        status_ = 4;
        return;
    }
    osal_SemCreate(1, 1, &latch_);
    job_->latch = &latch_;
    // The reader uses the job block, the semaphores, the buffers and the latch, so it is started
    // last. If it cannot start, nobody else holds these and they are released here.
    if (osal_ThreadBegin(reader_thread, job_, 0, 0, &reader_) != S_OK) {
        release();
        osal_SemDestroy(&latch_);
        printf("thread read create fail\n");
        status_ = 4;
    }
}

// Frees the semaphore set, the buffers and the job block, also when only some buffers were made.
// No thread may be running, since both use all three. job_ is null afterwards, so a second call
// does nothing.
void CFastCopy::release()
{
    if (job_ == nullptr)
        return;
    semctl(job_->semid, 0, IPC_RMID);
    for (fastcopy_buffer*& b : job_->buffers) {
        if (b == nullptr)
            continue;
        if (b->data != nullptr) {
            if (b->fromHeap)
                direct_io_free(b->data);
            else
                pli_freeContinuousMemory("", b->data);
        }
        free(b);
        b = nullptr;
    }
    delete job_;
    job_ = nullptr;
}

// A job still running is aborted, not finished. QUIT is set before the READRUN post that wakes the
// reader, and the reader ends its writer before itself, so after osal_ThreadEnd nothing uses the
// memory that is released.
CFastCopy::~CFastCopy()
{
    printf("deconstructor called \n");
    if (job_ == nullptr || status_ == 4)
        return;
    Stop();
    job_->state = FASTCOPY_STATE_QUIT;
    latch_take(&latch_);
    sem_post(job_->semid, FASTCOPY_SEM_READRUN);
    osal_ThreadEnd(&reader_, -1);
    release();
    osal_SemDestroy(&latch_);
}

// Checks the request, fills the job block and wakes the reader; it returns without waiting for the
// copy. 0 means started, -1 that the engine cannot take a job or its semaphores could not be set,
// -2 an unusable source, destination or range, -3 too little space, -4 that the temporary file
// cannot be made or removed, -5 a path that is too long. An `end` of -1 stands for the end of the
// source.
int CFastCopy::Start(const char* src, const char* dst, int src_kind, int dst_kind, int64_t start, int64_t end)
{
    if (job_ == nullptr || status_ == 4 || job_->state == FASTCOPY_STATE_ERROR || job_->state == FASTCOPY_STATE_RUNNING)
        return -1;
    if (src == nullptr || dst == nullptr)
        return -2;
    if (strlen(src) >= size_t(FASTCOPY_PATH_MAX) || strlen(dst) >= size_t(FASTCOPY_PATH_MAX))
        return -5;
    struct stat st;
    if (src_kind == FASTCOPY_PLAIN_FILE &&
        (board_stat(src, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return -2;
    const uint64_t plain_size = src_kind == FASTCOPY_PLAIN_FILE ? uint64_t(st.st_size) : 0;

    std::string to = dst;
    struct stat dst_st;
    if (board_stat(dst, &dst_st) == 0) {
        printf("dst file exists, %s\n", dst);
        if (S_ISDIR(dst_st.st_mode)) {
            const char* slash = strrchr(src, '/');
            if (slash == nullptr)
                return -2;
            // `slash` still points at the '/', so "/rec/a.ts" copied into "/usb" gives
            // "/usb//a.ts"; the doubled slash counts as one.
            to = to + "/" + slash;
            printf("dst file dir, %s\n", to.c_str());
        }
    } else if (errno == ENOENT) {
        printf("dst file not exist, %s\n", dst);
    } else {
        // Whether it is a folder to copy into is not known.
        printf("dst file %s stat error\n", dst);
        return -2;
    }
    if (is_gfile(dst_kind) && to.find('.') == std::string::npos)
        to += ".mpg";
    const std::string temp = temp_name(to);
    // The tag adds 9 characters, so a destination that fits may have a temporary name that does
    // not. `>=` keeps room for the terminating null.
    if (to.size() >= size_t(FASTCOPY_PATH_MAX) || temp.size() >= size_t(FASTCOPY_PATH_MAX))
        return -5;
    // The writer writes under the temporary name; that it can be made is
    // proved here, and nothing is left there until the job runs.
    BoardFd probe(board_open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, kFileMode));
    if (!probe.is_open())
        return -4;
    probe.close();
    if (board_unlink(temp.c_str()) != 0)
        return -4;

    if ((end != -1 && end < start) || start < 0)
        return -2;
    uint64_t size = 0;
    if (src_kind != FASTCOPY_RING_SOURCE) {
        if (src_kind == FASTCOPY_PLAIN_FILE) {
            size = plain_size;
        } else {
            GFile* h = GFileOpen(src, O_RDONLY, GFILE_TYPE(src_kind));
            if (h == nullptr)
                return -2;
            const int64_t n = GFileGetSize(h);
            GFileClose(h);
            // A size that could not be had counts as 0, so a range with a later end is refused
            // below.
            size = n > 0 ? uint64_t(n) : 0;
        }
        if (end == -1)
            end = int64_t(size);
        // The range must lie within the source: with 1000 bytes, an end of 1200 is refused.
        if (size < uint64_t(end))
            return -2;
        if (!fastcopy_checkspace(dir_of(to), size)) {
            printf("insufficient space on dst\n");
            return -3;
        }
    } else {
        // A RING source has no end of its own: without one nothing is copied.
        if (end == -1)
            end = start;
        size = uint64_t(end - start);
    }
    src_size_ = size;
    job_->src_kind = src_kind;
    job_->dst_kind = dst_kind;
    snprintf(job_->src, sizeof job_->src, "%s", src);
    snprintf(job_->dst, sizeof job_->dst, "%s", to.c_str());
    snprintf(job_->temp, sizeof job_->temp, "%s", temp.c_str());
    job_->start = uint64_t(start);
    job_->end = uint64_t(end);
    // Two tokens stand for two free buffers. The count must be set anew for each job: a copy of N
    // buffers takes N + 1 tokens, one of them for the end mark, and gets N back, so it leaves 1
    // instead of 2.
    if (sem_set(job_->semid, FASTCOPY_SEM_READLOCK, 2) != 0) {
        printf("sem id setval fail for read lock\n");
        return -1;
    }
    // An aborted job can leave a WRITELOCK token behind, which would let the next writer read a
    // buffer before it is filled.
    if (sem_set(job_->semid, FASTCOPY_SEM_WRITELOCK, 0) != 0) {
        printf("sem id setval fail for write lock\n");
        return -1;
    }
    copied_ = 0;
    job_->state = FASTCOPY_STATE_RUNNING;
    status_ = 1;
    // Taken here and given back by the reader when the job ends; this is what makes Wait and Stop
    // block. It comes before the READRUN post so that a quick job cannot give the latch before it
    // is taken.
    latch_take(&latch_);
    sem_post(job_->semid, FASTCOPY_SEM_READRUN);
    return 0;
}

// Reports the job's own state, so a job ended by Stop still shows as aborted.
int CFastCopy::GetStatus()
{
    if (job_ == nullptr || status_ == 4) {
        printf("status err!\n");
        return FASTCOPY_STATUS_ERROR;
    }
    switch (job_->state.load()) {
    case FASTCOPY_STATE_RUNNING:
        return FASTCOPY_STATUS_RUNNING;
    case FASTCOPY_STATE_ABORT:
        return FASTCOPY_STATUS_ABORTED;
    case FASTCOPY_STATE_DONE:
        return FASTCOPY_STATUS_DONE;
    case FASTCOPY_STATE_ERROR:
        return FASTCOPY_STATUS_ERROR;
    default:
        return FASTCOPY_STATUS_IDLE;
    }
}

// Aborts a running job and returns when both threads are done with it. The threads look at the
// state between buffers, so a read or write under way is finished first.
void CFastCopy::Stop()
{
    if (status_ == 0)
        return;
    if (job_ != nullptr && job_->state == FASTCOPY_STATE_RUNNING) {
        printf("wait for thread to finish\n");
        job_->state = FASTCOPY_STATE_ABORT;
        latch_take(&latch_);
        latch_give(&latch_);
    }
    status_ = 0;
}

// Waits for the job to end, without limit when ms is 0. A return of 0 says only that nothing is
// running, not that the copy succeeded; GetStatus tells that.
int CFastCopy::Wait(unsigned ms)
{
    if (status_ == 0 || status_ == 4)
        return 0;
    if (ms == 0) {
        latch_take(&latch_);
        latch_give(&latch_);
        return 0;
    }
    if (osal_SemTake(&latch_, int32_t(ms)) != S_OK)
        return ETIMEDOUT;
    // Given back at once, so that later calls of Wait, Stop or Start do not block on a finished
    // job.
    latch_give(&latch_);
    return 0;
}

// ---- the fast copy ----------------------------------------------------------------------

int do_fastcopy(const char* src, const char* dst, int64_t start, int64_t end)
{
    CFastCopy engine;
    const int started = engine.Start(src, dst, FASTCOPY_RING_SOURCE, GFILE_TYPE_ARRAY, start, end);
    if (started != 0) {
        printf("do_fastcopy error! Exit!\n");
        return started;
    }
    for (;;) {
        // The state is polled, so the result can come up to half a second after the job has ended.
        osal_Sleep(500);
        switch (engine.GetStatus()) {
        case FASTCOPY_STATUS_ERROR:
            printf("do_fastcopy error! Exit!\n");
            return FASTCOPY_FAILED;
        case FASTCOPY_STATUS_DONE:
            printf("do_fastcopy Complete Successfully! Exit!\n");
            return 0;
        case FASTCOPY_STATUS_ABORTED:
            printf("do_fastcopy Abort! Exit!\n");
            return FASTCOPY_FAILED;
        default:
            break;
        }
    }
}

int gf_fastcopy(const char* src, const char* dst, int64_t start, int64_t end)
{
    printf("preparing doing FastCopy %s -> %s (%lld ~ %lld)\n", src, dst, (long long)start, (long long)end);
    const int result = do_fastcopy(src, dst, start, end);
    // Printed after a failure as well; only the result tells how the copy went.
    printf("FastCopy done\n");
    return result;
}

int GFileFastCopy(const char* src, const char* dst, int64_t start, int64_t end)
{
    return gf_fastcopy(src, dst, start, end);
}
