#include "media/wine_host.h"

#include <windows.h>

#include <string.h>

namespace {

const long kLinuxClose = 6, kLinuxWrite = 4, kLinuxUnlink = 10, kLinuxReadlink = 85,
           kLinuxNanosleep = 162, kLinuxGettid = 224, kLinuxExitGroup = 252;

int linux_state = -1;    // -1 not looked at yet, 0 no, 1 yes

}  // namespace

bool wine_on_linux() {
#if defined(__i386__)
    if (linux_state < 0) {
        typedef void (__cdecl* HostVersionFn)(const char** sysname, const char** release);
        const HostVersionFn host_version = reinterpret_cast<HostVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                   "wine_get_host_version")));
        const char* sysname = nullptr;
        const char* release = nullptr;
        if (host_version != nullptr)
            host_version(&sysname, &release);
        linux_state = sysname != nullptr && strcmp(sysname, "Linux") == 0 ? 1 : 0;
    }
    return linux_state == 1;
#else
    return false;
#endif
}

long linux_call(long number, long a, long b, long c, long d) {
#if defined(__i386__)
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                     : "memory");
    return result;
#else
    (void)number, (void)a, (void)b, (void)c, (void)d;
    return -38;    // ENOSYS
#endif
}

long linux_write(int fd, const void* bytes, size_t size) {
    return linux_call(kLinuxWrite, fd, long(bytes), long(size));
}

long linux_unlink(const char* path) {
    return linux_call(kLinuxUnlink, long(path));
}

long linux_gettid() {
    return linux_call(kLinuxGettid);
}

void linux_sleep_milliseconds(long milliseconds) {
    const long time[2] = { milliseconds / 1000, (milliseconds % 1000) * 1000000 };
    linux_call(kLinuxNanosleep, long(time), 0);
}

void linux_exit_group(int status) {
    for (;;)
        linux_call(kLinuxExitGroup, status);
}

void linux_close(int fd) {
    linux_call(kLinuxClose, fd);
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
    for (unsigned v = unsigned(fd); n == 0 || v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    size_t at = strlen(link);
    while (n > 0)
        link[at++] = digits[--n];
    link[at] = '\0';
    const long got = linux_call(kLinuxReadlink, long(link), long(name), long(size - 1));
    if (got <= 0 || size_t(got) >= size - 1 || name[0] != '/')
        return false;
    name[got] = '\0';
    static const char kDeleted[] = " (deleted)";
    const size_t tail = sizeof kDeleted - 1;
    return !(size_t(got) > tail && strcmp(name + got - tail, kDeleted) == 0);
}
