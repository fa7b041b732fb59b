// The IF demodulator driver's one lock over its state and registers: the
// channel entry points, the AGC task, the AFC and the lock tests take it.
// Order: taken after the scaler mutex and before the timer group's mutex
// (cancelling or re-arming the AGC timer happens inside it). The timer-7 run,
// which holds the timer group's mutex, only tries it. Recursive, so that an
// entry point may call another.
#pragma once

#include <mutex>

std::recursive_mutex& ifd_mutex();

class IfdLock {
public:
    IfdLock() : guard_(ifd_mutex()) {}

private:
    std::lock_guard<std::recursive_mutex> guard_;
};
