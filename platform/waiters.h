// The threads waiting on an object that one mutex and one condition guard,
// counted so that destroying the object ends their waits: a condition
// destroyed while a thread waits on it never returns, and the waiter is
// never woken.
//
// Every call but the destroy is made with the object's mutex held. A wait
// counts itself in (waiters_enter) before its first condition wait and out
// (waiters_leave) after its last, and ends as soon as the object is closed.
// The destroy (waiters_destroy) closes the object (waiters_close): it wakes
// every waiter and, once the last has left, destroys the condition and the
// mutex with nobody inside them.
#pragma once

#include <cstdint>
#include <pthread.h>

struct waiters_t {
    uint32_t waiting;  // threads inside a wait on the object
    uint32_t closed;   // 1 once the object's destroy began: every wait fails
};

inline void waiters_enter(waiters_t* w) { w->waiting++; }

// The last waiter to leave a closed object wakes its destroy.
inline void waiters_leave(waiters_t* w, pthread_cond_t* cond)
{
    w->waiting--;
    if (w->waiting == 0 && w->closed != 0)
        pthread_cond_broadcast(cond);
}

// Closes the object and waits, on its own condition, until every waiter has
// left; the waits only have to take the mutex back to leave.
inline void waiters_close(waiters_t* w, pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    w->closed = 1;
    while (w->waiting != 0) {
        pthread_cond_broadcast(cond);
        pthread_cond_wait(cond, mutex);
    }
}

// Takes the object's mutex, closes the object, and destroys its condition and
// mutex once every waiter has left.
inline void waiters_destroy(waiters_t* w, pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    pthread_mutex_lock(mutex);
    waiters_close(w, cond, mutex);
    pthread_mutex_unlock(mutex);
    pthread_cond_destroy(cond);
    pthread_mutex_destroy(mutex);
}
