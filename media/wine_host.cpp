/*
 * Makes Linux system calls directly from a Windows program: the small wrappers hand linux_call the
 * numbers chosen for the build's processor. wine_on_linux finds out once whether a Linux kernel is
 * there to answer, and keeps that in linux_state. Of the wrappers only host_descriptor_of asks it,
 * so callers of the others must ask first. A descriptor obtained here can go to current_host_name,
 * and ends with linux_close.
 */
#include "media/wine_host.h"

#include <windows.h>

#include <string.h>

namespace {

// The kernel's call numbers: i386 through int 0x80, x86-64 through syscall.
#if defined(__x86_64__)
const LinuxWord kLinuxWrite = 1, kLinuxOpen = 2, kLinuxClose = 3, kLinuxStat = 4,
                kLinuxNanosleep = 35, kLinuxUnlink = 87, kLinuxReadlink = 89, kLinuxGettid = 186,
                kLinuxExitGroup = 231;
#else
const LinuxWord kLinuxWrite = 4, kLinuxOpen = 5, kLinuxClose = 6, kLinuxStat = 195 /* stat64 */,
                kLinuxNanosleep = 162, kLinuxUnlink = 10, kLinuxReadlink = 85, kLinuxGettid = 224,
                kLinuxExitGroup = 252;
#endif
// Where the kernel's struct stat (struct stat64 for i386) keeps st_mode, and its size.
const size_t kStatMode = sizeof(void*) == 8 ? 24 : 16, kStatSize = 144;

[[maybe_unused]] int linux_state = -1;    // -1 not looked at yet, 0 no, 1 yes

}  // namespace

#if defined(__x86_64__)
// The header's extern declaration gives these external linkage; a const at namespace scope would
// otherwise be local to this file.
const LinuxWord kLinuxGetpid = 39, kLinuxTgkill = 234, kLinuxSigaction = 13;
// Assembly, because rt_sigreturn finds the signal frame from the stack pointer, which a compiled
// function's prologue could move.
__asm__(".text\n"
        ".globl parvane_signal_return\n"
        "parvane_signal_return:\n"
        "    movl $15, %eax\n"           // rt_sigreturn
        "    syscall\n");
#elif defined(__i386__)
const LinuxWord kLinuxGetpid = 20, kLinuxTgkill = 270, kLinuxSigaction = 174;
__asm__(".text\n"
        ".globl _parvane_signal_return\n"
        "_parvane_signal_return:\n"
        "    movl $173, %eax\n"          // rt_sigreturn
        "    int $0x80\n");
#else
const LinuxWord kLinuxGetpid = -1, kLinuxTgkill = -1, kLinuxSigaction = -1;
extern "C" void parvane_signal_return() {}
#endif

bool wine_on_linux() {
#if defined(__i386__) || defined(__x86_64__)
    // The lookup enters the loader, which a signal handler must not do, so the first call has to
    // come before a handler can run.
    if (linux_state < 0) {
        typedef void (__cdecl* HostVersionFn)(const char** sysname, const char** release);
        const HostVersionFn host_version = reinterpret_cast<HostVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                   "wine_get_host_version")));
        const char* sysname = nullptr;
        const char* release = nullptr;
        if (host_version != nullptr)
            host_version(&sysname, &release);
        // Without the export sysname stays null, which counts as no.
        linux_state = sysname != nullptr && strcmp(sysname, "Linux") == 0 ? 1 : 0;
    }
    return linux_state == 1;
#else
    return false;
#endif
}

LinuxWord linux_call(LinuxWord number, LinuxWord a, LinuxWord b, LinuxWord c, LinuxWord d) {
#if defined(__x86_64__)
    // The kernel takes the fourth argument in r10 and leaves rcx and r11 changed.
    register LinuxWord fourth __asm__("r10") = d;
    LinuxWord result;
    // The "memory" clobber makes the compiler store buffers before the call and reload them after
    // it, since the kernel reaches them through plain integers.
    __asm__ volatile("syscall" : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(fourth)
                     : "rcx", "r11", "memory");
    return result;
#elif defined(__i386__)
    LinuxWord result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                     : "memory");
    return result;
#else
    (void)number, (void)a, (void)b, (void)c, (void)d;
    return -38;    // ENOSYS
#endif
}

long linux_write(int fd, const void* bytes, size_t size) {
    return long(linux_call(kLinuxWrite, fd, linux_pointer(bytes), LinuxWord(size)));
}

long linux_unlink(const char* path) {
    return long(linux_call(kLinuxUnlink, linux_pointer(path)));
}

long linux_gettid() {
    return long(linux_call(kLinuxGettid));
}

void linux_sleep_milliseconds(long milliseconds) {
    // Seconds, then nanoseconds: 1500 becomes 1 and 500000000. A signal can end the sleep early,
    // and the remainder is not slept.
    const LinuxWord time[2] = { milliseconds / 1000, (milliseconds % 1000) * 1000000 };
    linux_call(kLinuxNanosleep, linux_pointer(time), 0);
}

void linux_exit_group(int status) {
    for (;;)
        linux_call(kLinuxExitGroup, status);
}

void linux_close(int fd) {
    linux_call(kLinuxClose, fd);
}

int linux_open_for_reading(const char* path) {
    const LinuxWord kReadOnlyCloseOnExec = 02000000;
    return int(linux_call(kLinuxOpen, linux_pointer(path), kReadOnlyCloseOnExec));
}

uint32_t linux_file_kind(const char* path) {
    uint8_t status[kStatSize] = {};
    // Any failure gives 0, a denied path as well as a missing one.
    if (linux_call(kLinuxStat, linux_pointer(path), linux_pointer(status)) != 0)
        return 0;
    uint32_t mode = 0;
    memcpy(&mode, status + kStatMode, sizeof mode);
    return mode & 0170000;
}

int host_descriptor_of(void* handle) {
    if (!wine_on_linux())
        return -1;
    typedef LONG (__cdecl* HandleToFdFn)(HANDLE, unsigned int, int*, unsigned int*);
    static const HandleToFdFn handle_to_fd = reinterpret_cast<HandleToFdFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                               "wine_server_handle_to_fd")));
    int fd = -1;
    if (handle_to_fd == nullptr || handle_to_fd(handle, 0, &fd, nullptr) != 0)
        return -1;
    return fd;
}

bool current_host_name(int fd, char* name, size_t size) {
    if (fd < 0 || size < 2)
        return false;
    char link[32] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    // Digits come out lowest first, 27 as '7' then '2', and are reversed below; the n == 0 test
    // lets descriptor 0 yield one digit.
    for (unsigned v = unsigned(fd); n == 0 || v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    size_t at = strlen(link);
    while (n > 0)
        link[at++] = digits[--n];
    link[at] = '\0';
    const LinuxWord got = linux_call(kLinuxReadlink, linux_pointer(link), linux_pointer(name),
                                     LinuxWord(size - 1));
    // readlink cuts a long name silently and adds no terminator, so a result filling all size - 1
    // bytes is refused as possibly cut. Pipes and sockets fail the '/' test.
    if (got <= 0 || size_t(got) >= size - 1 || name[0] != '/')
        return false;
    name[got] = '\0';
    static const char kDeleted[] = " (deleted)";
    const size_t tail = sizeof kDeleted - 1;
    // The kernel adds this suffix once the file is removed; an existing file whose name really
    // ends so is refused too.
    return !(size_t(got) > tail && strcmp(name + got - tail, kDeleted) == 0);
}
