// The one wait of the tests for an event another thread brings about, and
// the thread states that show a waiter blocked.
//
// Eventually polls a condition in real time, leaving the board clock alone.
// Its limit is generous: a loaded host may take long to schedule the thread
// that brings the event, and only a failing test waits the limit out. A wait
// bounded in board time polls a condition on the board clock the same way
// (Eventually([&] { return BoardNowMs() >= until; })). A wait for a value
// (the next event of a queue) tries for it the same way: EventuallyValue.
//
// A negative check ("the waiter is still blocked") needs an event too: a
// thread asleep in the kernel, in the system call its wait makes, has
// reached its wait and was not let go (ThreadBlocked). A thread that is woken
// is runnable when the waking call returns, so a check made after the
// action that must not wake it sees the truth.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>

constexpr std::chrono::milliseconds kEventuallyLimit{20000};

// The first value `attempt` gives that tests true (an engaged optional, a
// true bool), tried for up to `limit` of real time: soon after the first
// try, then every millisecond. At the limit, the last value tried.
template <class Attempt>
auto EventuallyValue(Attempt attempt, std::chrono::milliseconds limit = kEventuallyLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause{50};
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        auto value = attempt();
        if (value || late)
            return value;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    }
}

// True once `pred` holds, polled as EventuallyValue tries.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = kEventuallyLimit)
{
    return EventuallyValue([&] { return static_cast<bool>(pred()); }, limit);
}

// The kernel's id of the calling thread.
inline pid_t ThreadId() { return pid_t(syscall(SYS_gettid)); }

// True while thread `tid` of this process exists.
inline bool ThreadLives(pid_t tid)
{
    return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}

// The number of this process's threads. A joined thread stays listed a
// moment after the join returns: wait for the count.
inline size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// True when thread `tid` of this process sleeps in a system call now: in
// `call` (a SYS_ number) when one is given, in any otherwise (a futex of a
// lock, semaphore or condition, sigsuspend, a lock on a file...).
inline bool ThreadBlocked(pid_t tid, long call = -1)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    char state = 0;
    if (FILE* f = fopen((task + "/stat").c_str(), "r")) {
        char text[512];
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        // "tid (name) S ...": the name may hold spaces and parentheses.
        const std::string line(text);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size())
            state = line[close + 2];
    }
    if (state != 'S' && state != 'D')
        return false;
    long number = -1;
    if (FILE* f = fopen((task + "/syscall").c_str(), "r")) {
        char word[32] = {};
        // "running", or the call's number and arguments; -1 outside a call.
        if (fscanf(f, "%31s", word) == 1 && word[0] != 'r')
            number = strtol(word, nullptr, 10);
        fclose(f);
    }
    return number >= 0 && (call < 0 || number == call);
}

// True once each of the threads (each records its ThreadId as it starts)
// sleeps in `call`, by default on a futex: a lock, semaphore or condition.
inline bool EventuallyBlocked(std::initializer_list<const std::atomic<pid_t>*> tids, long call = SYS_futex)
{
    return Eventually([&] {
        for (const std::atomic<pid_t>* tid : tids)
            if (!ThreadBlocked(*tid, call))
                return false;
        return true;
    });
}
