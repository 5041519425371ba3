// The lock and the wake-ups that the frame queues wait with, and the lock that a frame's
// bands take turns with (TurnLock, below). Elsewhere they are the standard
// library's; on Windows the system's slim lock and condition variable (wait_lock_win32.cpp),
// which Wine serves inside the process, where MinGW's std::condition_variable waits on a
// kernel semaphore and so calls the Wine server at every wake-up. The one Win32 seam of the
// pipeline; the native builds, ThreadSanitizer's included, use the standard ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(_WIN32)

class WaitLock {
public:
    WaitLock() = default;
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;
    void lock();
    void unlock();

private:
    friend class WaitSignal;
    void* state_ = nullptr;             // an SRWLOCK, SRWLOCK_INIT
};

class WaitSignal {
public:
    WaitSignal() = default;
    WaitSignal(const WaitSignal&) = delete;
    WaitSignal& operator=(const WaitSignal&) = delete;

    template <class Ready>
    void wait(std::unique_lock<WaitLock>& hold, Ready ready) {
        while (!ready())
            sleep(hold.mutex(), -1);
    }
    template <class Clock, class Duration, class Ready>
    bool wait_until(std::unique_lock<WaitLock>& hold,
                    const std::chrono::time_point<Clock, Duration>& deadline, Ready ready) {
        while (!ready()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now()).count();
            if (left <= 0)
                return ready();
            sleep(hold.mutex(), static_cast<long>(left));
        }
        return true;
    }
    void wait(std::unique_lock<WaitLock>& hold) { sleep(hold.mutex(), -1); }
    void notify_one();
    void notify_all();

private:
    void sleep(WaitLock* lock, long milliseconds);   // -1: no limit
    void* state_ = nullptr;             // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
};

#else

using WaitLock = std::mutex;
using WaitSignal = std::condition_variable;

#endif

// A lock held for some microseconds at a time by threads that each have a processor (the
// bands of one frame taking turns at the filter): a thread that finds it held gives up its
// processor until it is free, rather than sleeping, since a sleep and a wake-up cost more
// than the wait. Portable: atomics.
class TurnLock {
public:
    TurnLock() = default;
    TurnLock(const TurnLock&) = delete;
    TurnLock& operator=(const TurnLock&) = delete;
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{ false };
};
