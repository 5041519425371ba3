// The system's half of files.h on POSIX systems: parvane-cli, the MLT module and the native
// tests. Here a temporary file is removed by the program, not by the system: each output's
// temporary name is kept in a fixed table, which the end of the program on a signal or a
// fault empties with unlink alone. Only SIGKILL can leave one behind. A spool is unlinked
// as soon as it is made (tmpfile).
#include <errno.h>
#include <sched.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "media/files_system.h"
#include "media/temporary_files.h"

namespace {

// The temporary outputs not yet committed or removed. A slot is taken (1) and its name
// written, then published (2); the end of the program unlinks what is published. No lock,
// no allocation: a signal's handler reads it.
enum : int { kTemporarySlots = 8, kTemporaryPath = 4096 };
struct TemporarySlot {
    std::atomic<int> state{0};       // 0 free, 1 being written, 2 published
    char path[kTemporaryPath];
};
TemporarySlot temporary_slots[kTemporarySlots];

TemporarySlot* publish_temporary(const std::string& path) {
    if (path.size() >= kTemporaryPath)
        return nullptr;
    for (TemporarySlot& slot : temporary_slots) {
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state.store(2);
            return &slot;
        }
    }
    return nullptr;
}

void withdraw_temporary(const std::string& path) {
    for (TemporarySlot& slot : temporary_slots) {
        int expected = 2;
        if (strcmp(slot.path, path.c_str()) == 0 && slot.state.compare_exchange_strong(expected, 1))
            slot.state.store(0);
    }
}

}  // namespace

uint32_t system_random() {
    static std::random_device device;
    return device();
}

void system_binary_stdout() {}

void system_widen_pipe(FILE* stream) {
#if defined(F_SETPIPE_SZ)
    const int fd = fileno(stream);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    long most = kPipeBytes;
    if (FILE* limit = fopen("/proc/sys/fs/pipe-max-size", "r")) {
        long allowed = 0;
        if (fscanf(limit, "%ld", &allowed) == 1 && allowed > 0 && allowed < most)
            most = allowed;
        fclose(limit);
    }
    // Refused (a pipe of another user's, the user's quota of pipe pages): the size it had.
    if (fcntl(fd, F_GETPIPE_SZ) < most)
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(most));
#else
    (void)stream;
#endif
}

bool system_pipe_was_closed(int reason) {
    return reason == EPIPE;
}

std::string system_resolved_path(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool system_truncate(FILE* stream, int64_t size) {
    return ftruncate(fileno(stream), off_t(size)) == 0;
}

bool system_reserve(FILE* stream, int64_t bytes) {
#if defined(__linux__)
    const int fd = fileno(stream);
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0)
        return true;
    // A disk without that much room may have given part of it.
    system_unreserve(stream);
#else
    (void)stream;
    (void)bytes;
#endif
    return false;
}

// Cutting the file at its own end gives back the blocks past it.
bool system_unreserve(FILE* stream) {
    const int fd = fileno(stream);
    struct stat st;
    return fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) == 0;
}

bool system_is_read_only(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string system_not_a_file(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return std::string();
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return "a pipe";
    return "a device";
}

bool system_same_resolved(const std::string& a, const std::string& b) {
    return a == b;
}

int system_create_temporary(const std::string& name, OutputFile* out, std::string* reason) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        *reason = strerror(errno);
        return errno == EEXIST ? 0 : -1;
    }
    // The new file gets the permissions of the one it replaces.
    struct stat st;
    fchmod(fd, stat(out->target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644);
    out->stream = fdopen(fd, "wb");
    // Not tracked, a file could stay behind after a signal: refused, with the reason.
    if (out->stream == nullptr || publish_temporary(name) == nullptr) {
        *reason = out->stream == nullptr ? strerror(errno) : "too many outputs open at once";
        if (out->stream != nullptr)
            fclose(out->stream);
        else
            close(fd);
        out->stream = nullptr;
        unlink(name.c_str());
        return -1;
    }
    return 1;
}

bool system_replace(OutputFile* out, std::string* reason) {
    const bool closed = fclose(out->stream) == 0;
    out->stream = nullptr;
    const bool renamed = closed && rename(out->temp_path.c_str(), out->target.c_str()) == 0;
    if (!renamed) {
        *reason = strerror(errno);
        unlink(out->temp_path.c_str());
    }
    withdraw_temporary(out->temp_path);
    return renamed;
}

void system_remove_temporary(OutputFile* out) {
    fclose(out->stream);
    out->stream = nullptr;
    unlink(out->temp_path.c_str());
    withdraw_temporary(out->temp_path);
}

bool open_input(const std::string& path, FILE** stream, bool* seekable, std::string* error) {
    *stream = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (*stream == nullptr) {
        *error = input_name(path) + ": cannot open: " + strerror(errno);
        return false;
    }
    struct stat st;
    *seekable = fstat(fileno(*stream), &st) == 0 && S_ISREG(st.st_mode);
    if (!*seekable)
        system_widen_pipe(*stream);
    setvbuf(*stream, nullptr, _IOFBF, 1 << 20);
    return true;
}

// Less than a block free: a write that ran short found no room for its remainder.
bool system_disk_full(FILE* stream) {
    struct statvfs fs;
    const int fd = fileno(stream);
    return fd >= 0 && fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0;
}

std::string system_folder_of(FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0)
        return std::string();
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const std::string name = n > 0 ? std::string(path, size_t(n)) : std::string();
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos || name[0] != '/' ? std::string()
                                                        : name.substr(0, slash + 1);
}

// The streams stay open: the process ends right after, and closing one could take a lock
// that the interrupted thread holds.
void remove_temporary_files_now() {
    for (TemporarySlot& slot : temporary_slots)
        if (slot.state.load() == 2)
            unlink(slot.path);
}

void remove_temporary_files_with(long (*remove_file)(const char* host_path, int host_fd)) {
    for (TemporarySlot& slot : temporary_slots)
        if (slot.state.load() == 2)
            remove_file(slot.path, -1);
}

void close_spool_file(FILE* spool) {
    fclose(spool);
}

FILE* open_spool_file(std::string* error) {
    FILE* f = tmpfile();
    if (f == nullptr)
        *error = std::string("cannot make a spool file in the temporary folder: ")
               + strerror(errno);
    return f;
}

// sched_getaffinity, not std::thread::hardware_concurrency, which counts every processor of
// the machine whatever taskset or a container allows. The set grows for machines of more
// than 1024 processors.
int32_t system_processor_count() {
#if defined(__linux__)
    for (size_t count = 1024; count <= (size_t{1} << 20); count *= 4) {
        const size_t bytes = CPU_ALLOC_SIZE(count);
        std::vector<uint8_t> storage(bytes);
        cpu_set_t* set = reinterpret_cast<cpu_set_t*>(storage.data());
        if (sched_getaffinity(0, bytes, set) == 0)
            return CPU_COUNT_S(bytes, set);
        if (errno != EINVAL)
            break;
    }
#endif
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}
