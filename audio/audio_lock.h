// The audio driver's locks: unnamed POSIX semaphores with count 1, used as
// non-recursive mutexes. Each remembers whether it was created, so that an
// operation before the start, after the stop or after a failed creation is
// refused instead of waiting on a semaphore that does not exist.
#pragma once

#include <atomic>
#include <semaphore.h>

class AudioSemaphore {
public:
    // Creates the semaphore once; false when the system refused it.
    bool create()
    {
        if (valid_.load())
            return true;
        if (sem_init(&sem_, 0, 1) != 0)
            return false;
        valid_.store(true);
        return true;
    }
    void destroy()
    {
        if (valid_.exchange(false))
            sem_destroy(&sem_);
    }
    bool valid() const { return valid_.load(); }

    // False, without waiting, when the semaphore does not exist.
    bool take()
    {
        if (!valid_.load())
            return false;
        while (sem_wait(&sem_) != 0) {
        }
        return true;
    }
    void give() { sem_post(&sem_); }

private:
    sem_t sem_{};
    std::atomic<bool> valid_{false};
};

// Holds the semaphore for a scope, when it exists.
class AudioSemGuard {
public:
    explicit AudioSemGuard(AudioSemaphore& sem) : sem_(sem), held_(sem.take()) {}
    ~AudioSemGuard()
    {
        if (held_)
            sem_.give();
    }
    AudioSemGuard(const AudioSemGuard&) = delete;
    AudioSemGuard& operator=(const AudioSemGuard&) = delete;
    bool held() const { return held_; }

private:
    AudioSemaphore& sem_;
    bool held_;
};
