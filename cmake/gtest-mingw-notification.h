// Forced into GoogleTest and its users in the 32-bit Windows build. MinGW-w64's runtime with
// win32 threads (gcc 12) has no std::mutex or std::condition_variable, with which GoogleTest
// builds its Notification; this one waits on a flag instead. GoogleTest uses it only in its
// own thread helpers, which no test here starts.
#pragma once
#define GTEST_HAS_NOTIFICATION_ 1
namespace testing {
namespace internal {
class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { __atomic_store_n(&notified_, true, __ATOMIC_RELEASE); }
    void WaitForNotification() {
        while (!__atomic_load_n(&notified_, __ATOMIC_ACQUIRE)) {
        }
    }

private:
    bool notified_ = false;
};
}  // namespace internal
}  // namespace testing
