// The host system's kernel under Wine on Linux, for what Windows has no word for: a signal of
// the host, the current name of an open file whose folder was renamed, an end of all threads
// at once. Only the kernel's own calls (int 0x80 in the 32-bit program, syscall in the 64-bit
// one, each with its own call numbers and records): they may run in a signal's handler,
// which may have interrupted Windows, Wine or the C runtime. Windows only; on Windows itself,
// or under Wine elsewhere, wine_on_linux() is false and nothing here is used.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Whether this process runs under Wine on Linux (x86 or x86-64); the first call decides (the
// program's start), later ones read what it found.
bool wine_on_linux();

// A word of the kernel's calls: as wide as a pointer (Windows' long is 32 bits in a 64-bit
// program), and a call's answer, -errno on failure.
typedef intptr_t LinuxWord;
LinuxWord linux_call(LinuxWord number, LinuxWord a = 0, LinuxWord b = 0, LinuxWord c = 0,
                     LinuxWord d = 0);
inline LinuxWord linux_pointer(const void* p) {
    return LinuxWord(p);
}

// The call numbers that differ between the two programs; the rest are behind the functions
// below.
extern const LinuxWord kLinuxGetpid, kLinuxTgkill, kLinuxSigaction;

// A function that the kernel calls, a signal's handler: on x86-64 it is called as Linux
// calls, not as Windows does (other argument registers, no room reserved on the stack).
#if defined(__x86_64__)
#define LINUX_ABI __attribute__((sysv_abi))
#else
#define LINUX_ABI
#endif

// The kernel's struct sigaction of rt_sigaction, the same fields in both programs, each as
// wide as the kernel's long. The handler is called with SA_SIGINFO's three arguments.
typedef void (LINUX_ABI* LinuxSignalHandler)(int number, void* info, void* context);
struct LinuxSigaction {
    LinuxSignalHandler handler;
    uintptr_t flags;
    void (*restorer)();
    uint32_t mask[2];
};
static_assert(offsetof(LinuxSigaction, mask) == 3 * sizeof(void*)
              && sizeof(LinuxSigaction) == 3 * sizeof(void*) + 8,
              "handler, flags, restorer, then the 64-bit mask of the signals held");
const uintptr_t kSaSiginfo = 0x4, kSaRestart = 0x10000000, kSaRestorer = 0x04000000;
// The restorer of SA_RESTORER: rt_sigreturn, which undoes the frame that the kernel builds for
// a handler installed with SA_SIGINFO.
extern "C" void parvane_signal_return();

long linux_write(int fd, const void* bytes, size_t size);
long linux_unlink(const char* path);
long linux_gettid();
void linux_sleep_milliseconds(long milliseconds);
[[noreturn]] void linux_exit_group(int status);

// The host's descriptor of `path` opened for reading (O_CLOEXEC), or -errno.
int linux_open_for_reading(const char* path);
// The S_IFMT bits of what `path` is on the host (stat), or 0 when nothing is there.
uint32_t linux_file_kind(const char* path);

// The host's file descriptor of a Windows handle, duplicated (close it with linux_close), or
// -1 where there is none.
int host_descriptor_of(void* handle);
void linux_close(int fd);
// The name that the host's descriptor `fd` has now, after any rename of it or of its
// folders; false when it has none (removed, or not a file).
bool current_host_name(int fd, char* name, size_t size);
