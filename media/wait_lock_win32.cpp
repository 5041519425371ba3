/*
 * Forwards each operation to the system's slim lock and condition variable, treating the void
 * pointer inside each class as the system object itself, so nothing is created or destroyed.
 */
#include "media/wait_lock.h"

#include <windows.h>

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "each is one pointer, zero when unused");

void WaitLock::lock() {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

void WaitLock::unlock() {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

// Can return without a notify, and reports no timeout, so callers test their condition again.
void WaitSignal::sleep(WaitLock* lock, long milliseconds) {
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&state_),
                              reinterpret_cast<PSRWLOCK>(&lock->state_),
                              milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds), 0);
}

void WaitSignal::notify_one() {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}

void WaitSignal::notify_all() {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&state_));
}
