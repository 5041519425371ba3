// The system's half of files.h on POSIX systems, for the native tests of the portable
// library; the tool itself runs on Windows (files_win32.cpp). Here a temporary file is
// removed by the program, not by the system, so a killed process can leave one.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <random>

#include "media/files_system.h"
#include "media/temporary_files.h"

uint32_t system_random() {
    static std::random_device device;
    return device();
}

void system_binary_stdout() {}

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
    return 1;
}

bool system_replace(OutputFile* out, std::string* reason) {
    const bool closed = fclose(out->stream) == 0;
    out->stream = nullptr;
    if (!closed || rename(out->temp_path.c_str(), out->target.c_str()) != 0) {
        *reason = strerror(errno);
        unlink(out->temp_path.c_str());
        return false;
    }
    return true;
}

void system_remove_temporary(OutputFile* out) {
    fclose(out->stream);
    out->stream = nullptr;
    unlink(out->temp_path.c_str());
}

bool open_input(const std::string& path, FILE** stream, bool* seekable, std::string* error) {
    *stream = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (*stream == nullptr) {
        *error = input_name(path) + ": cannot open: " + strerror(errno);
        return false;
    }
    struct stat st;
    *seekable = fstat(fileno(*stream), &st) == 0 && S_ISREG(st.st_mode);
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

// The native build ends no process on a signal of its own: nothing is registered to remove.
void remove_temporary_files_now() {}
void remove_temporary_files_with(long (*)(const char*, int)) {}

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
