// A bounded wait for an event another thread brings about: polls the
// condition in real time (at most 5 s) and leaves the board clock alone.
#pragma once

#include <chrono>
#include <thread>

template <class Pred>
bool Eventually(Pred pred)
{
    for (int i = 0; i < 1000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}
