// The system's half of files.h on Windows: the tool's own. Temporary files are marked for
// deletion from the moment they exist, so the system removes them however the process ends;
// Wine does the same when its server closes the handles of a process that a signal ended.
#define _CRT_RAND_S
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "media/files_system.h"
#include "media/temporary_files.h"
#include "media/wine_host.h"

namespace {

// In English, as the rest of the message and strerror's reasons are; in the system's language
// where English is not installed.
std::string windows_reason(DWORD code) {
    char text[256];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             text, sizeof text, nullptr);
    if (n == 0)
        n = FormatMessageA(flags, nullptr, code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
        --n;
    return n > 0 ? std::string(text, n) + " (error " + std::to_string(code) + ")"
                 : "error " + std::to_string(code);
}

// The temporary files that are open, for remove_temporary_files_now: plain slots that a
// handler at the program's end reads without a lock. A slot is filled before it is marked
// open, and unmarked before its handle closes.
struct OpenTemporary {
    volatile LONG state;             // SLOT_FREE, SLOT_FILLING or SLOT_OPEN
    HANDLE handle;
    char path[MAX_PATH + 32];
    char host_path[1024];            // the name on the host system under Wine, or ""
    int host_fd;                     // the host's descriptor of it under Wine on Linux, or -1
};
enum { SLOT_FREE, SLOT_FILLING, SLOT_OPEN };
OpenTemporary open_temporaries[16];

// Wine's own function for the host's name of a file; not there on Windows.
std::string host_name_of(const std::string& path) {
    typedef char* (__cdecl* UnixNameFn)(const WCHAR*);
    static const UnixNameFn unix_name = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr)
        return std::string();
    WCHAR full[MAX_PATH + 32];
    const int wide = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, full, MAX_PATH + 32);
    WCHAR absolute[MAX_PATH + 32];
    if (wide <= 1 || GetFullPathNameW(full, MAX_PATH + 32, absolute, nullptr) == 0)
        return std::string();
    char* name = unix_name(absolute);
    const std::string result = name ? name : "";
    if (name)
        HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Under Wine a file marked for deletion is removed by the name it had when it was opened:
// after its folder was renamed, nothing would remove it. Its current name comes from the
// host's descriptor, and it is removed by that name first.
void remove_by_current_name(int host_fd) {
    char name[1024];
    if (current_host_name(host_fd, name, sizeof name))
        linux_unlink(name);
}

void note_temporary(HANDLE h, const std::string& path) {
    const std::string host = host_name_of(path);
    const int host_fd = host_descriptor_of(h);
    for (OpenTemporary& slot : open_temporaries) {
        if (InterlockedCompareExchange(&slot.state, SLOT_FILLING, SLOT_FREE) != SLOT_FREE)
            continue;
        slot.handle = h;
        snprintf(slot.path, sizeof slot.path, "%s", path.c_str());
        snprintf(slot.host_path, sizeof slot.host_path, "%s",
                 host.size() < sizeof slot.host_path ? host.c_str() : "");
        slot.host_fd = host_fd;
        InterlockedExchange(&slot.state, SLOT_OPEN);
        return;
    }
    if (host_fd >= 0)
        linux_close(host_fd);
    // More than the slots: the system removes this one a moment after the process ends.
}

// Marks the slot of `h` free; answers the host's descriptor that it held (the caller closes
// it), or -1.
int forget_temporary(HANDLE h) {
    for (OpenTemporary& slot : open_temporaries)
        if (slot.state == SLOT_OPEN && slot.handle == h) {
            const int host_fd = slot.host_fd;
            if (InterlockedCompareExchange(&slot.state, SLOT_FREE, SLOT_OPEN) == SLOT_OPEN)
                return host_fd;
        }
    return -1;
}

// A temporary file given up: removed by its current name, then closed.
void close_temporary(HANDLE h, FILE* stream) {
    const int host_fd = forget_temporary(h);
    remove_by_current_name(host_fd);
    if (host_fd >= 0)
        linux_close(host_fd);
    fclose(stream);
}

bool set_delete_mark(HANDLE h, bool marked) {
    FILE_DISPOSITION_INFO d = {};
    d.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) != 0;
}

// CreateFileA with CREATE_NEW, as a stdio stream. 1, 0 (the name exists) or -1.
int create_new(const std::string& name, DWORD access, DWORD flags, bool marked, const char* mode,
               FILE** stream, HANDLE* handle, std::string* reason) {
    HANDLE h = CreateFileA(name.c_str(), access, 0, nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *reason = windows_reason(code);
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? 0 : -1;
    }
    if (marked && !set_delete_mark(h, true)) {
        *reason = windows_reason(GetLastError());
        CloseHandle(h);
        DeleteFileA(name.c_str());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    *stream = fd < 0 ? nullptr : _fdopen(fd, mode);
    if (*stream == nullptr) {
        if (fd < 0)
            CloseHandle(h);
        else
            _close(fd);
        *reason = "out of file handles";
        return -1;
    }
    *handle = h;
    return 1;
}

// Renames the open temporary file over `target`: the handle stays valid, so nothing lies
// between the end of the deletion mark and the new name.
bool rename_open_file(HANDLE h, const std::string& target) {
    const int wide = MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, nullptr, 0);
    if (wide <= 1)
        return false;
    std::vector<uint8_t> storage(sizeof(FILE_RENAME_INFO) + size_t(wide) * sizeof(wchar_t));
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(wide - 1) * sizeof(wchar_t);
    MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, info->FileName, wide);
    return SetFileInformationByHandle(h, FileRenameInfo, info, DWORD(storage.size())) != 0;
}

}  // namespace

uint32_t system_random() {
    unsigned int v = 0;
    rand_s(&v);
    return v;
}

void system_widen_pipe(FILE*) {}

void system_binary_stdout() {
    _setmode(_fileno(stdout), _O_BINARY);
}

// The C runtime says EPIPE for a closed pipe, or under Wine EINVAL, and keeps no system code;
// one more byte written straight to the pipe tells. The output has failed already, so the
// byte cannot spoil it further.
bool system_pipe_was_closed(int reason) {
    if (reason == EPIPE)
        return true;
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(h) != FILE_TYPE_PIPE)
        return false;
    DWORD written = 0;
    if (WriteFile(h, "\n", 1, &written, nullptr))
        return false;
    const DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

// Windows and Wine both resolve links for an open handle.
std::string system_resolved_path(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    char name[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleA(h, name, sizeof name,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= sizeof name)
        return path;
    const std::string full(name, n);
    if (full.compare(0, 8, "\\\\?\\UNC\\") == 0)
        return "\\\\" + full.substr(8);
    if (full.compare(0, 4, "\\\\?\\") == 0)
        return full.substr(4);
    return full;
}

bool system_reserve(FILE*, int64_t) {
    return false;
}

bool system_unreserve(FILE*) {
    return true;
}

bool system_truncate(FILE* stream, int64_t size) {
    errno = _chsize_s(_fileno(stream), size);
    return errno == 0;
}

bool system_is_read_only(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// What the host says `path` is under Wine on Linux, which shows the host's pipes and devices
// as files: the S_IFMT bits of its mode (0100000 for a file), or 0100000 where there is no
// host to ask or nothing by that name.
uint32_t host_file_kind(const std::string& path) {
    const uint32_t kFile = 0100000;
    if (!wine_on_linux())
        return kFile;
    const std::string host = host_name_of(path);
    const uint32_t kind = host.empty() ? 0 : linux_file_kind(host.c_str());
    return kind != 0 ? kind : kFile;
}

// The device names that Windows keeps in every folder, with any extension.
bool is_device_name(const std::string& path) {
    if (path.compare(0, 4, "\\\\.\\") == 0)
        return true;
    const size_t slash = path.find_last_of("\\/:");
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const char* name : { "NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$" })
        if (base == name)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)
        && base[3] >= '1' && base[3] <= '9';
}

std::string system_not_a_file(const std::string& path) {
    if (is_device_name(path))
        return "a device";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a folder";
    switch (host_file_kind(path)) {
    case 0100000: return std::string();
    case 0040000: return "a folder";
    case 0010000: case 0140000: return "a pipe";
    default: return "a device";
    }
}

bool system_same_resolved(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                          int(b.size())) == CSTR_EQUAL;
}

int system_create_temporary(const std::string& name, OutputFile* out, std::string* reason) {
    HANDLE h = nullptr;
    const int created = create_new(name, GENERIC_READ | GENERIC_WRITE | DELETE,
                                   FILE_ATTRIBUTE_NORMAL, true, "wb", &out->stream, &h, reason);
    out->handle = h;
    if (created == 1)
        note_temporary(h, name);
    return created;
}

bool system_replace(OutputFile* out, std::string* reason) {
    HANDLE h = static_cast<HANDLE>(out->handle);
    const int host_fd = forget_temporary(h);
    bool ok = set_delete_mark(h, false);
    if (ok && !rename_open_file(h, out->target)) {
        ok = false;
        set_delete_mark(h, true);
    }
    if (!ok) {
        *reason = windows_reason(GetLastError());
        remove_by_current_name(host_fd);
    }
    if (host_fd >= 0)
        linux_close(host_fd);
    // Closing the stream closes the handle; a file still marked goes with it.
    fclose(out->stream);
    out->stream = nullptr;
    out->handle = nullptr;
    return ok;
}

void system_remove_temporary(OutputFile* out) {
    close_temporary(static_cast<HANDLE>(out->handle), out->stream);
    out->stream = nullptr;
    out->handle = nullptr;
}

// A pipe by name under Wine on Linux: a named pipe (mkfifo), or one that the shell handed
// over (process substitution: /dev/fd/63, one of this process's own descriptors, which
// Wine's server, opening the name in a process of its own, would not find). Wine's server
// opens neither as a pipe; this process opens it on the host, and reads it through a
// handle made from that descriptor.
FILE* open_host_pipe(const std::string& path) {
    if (host_file_kind(path) != 0010000)
        return nullptr;
    const int fd = linux_open_for_reading(host_name_of(path).c_str());
    if (fd < 0)
        return nullptr;
    typedef LONG (__cdecl* FdToHandleFn)(int, unsigned int, unsigned int, HANDLE*);
    const FdToHandleFn fd_to_handle = reinterpret_cast<FdToHandleFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_server_fd_to_handle")));
    HANDLE h = nullptr;
    const bool made = fd_to_handle != nullptr
                   && fd_to_handle(fd, GENERIC_READ | SYNCHRONIZE, 0, &h) == 0;
    linux_close(fd);     // the server keeps a descriptor of its own
    if (!made)
        return nullptr;
    const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (crt < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* stream = _fdopen(crt, "rb");
    if (stream == nullptr)
        _close(crt);
    return stream;
}

bool open_input(const std::string& path, FILE** stream, bool* seekable, std::string* error) {
    if (path == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        *stream = stdin;
    } else {
        *stream = open_host_pipe(path);
        if (*stream == nullptr)
            *stream = fopen(path.c_str(), "rb");
        if (*stream == nullptr) {
            *error = path + ": cannot open: " + strerror(errno);
            return false;
        }
    }
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(*stream)));
    *seekable = GetFileType(h) == FILE_TYPE_DISK;
    setvbuf(*stream, nullptr, _IOFBF, 1 << 20);
    return true;
}

FILE* open_spool_file(std::string* error) {
    char dir[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    if (n == 0 || n > MAX_PATH) {
        *error = "the temporary folder is unknown: " + windows_reason(GetLastError());
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[MAX_PATH + 32];
        snprintf(name, sizeof name, "%sparvane-spool-%08x.tmp", dir, system_random());
        FILE* f = nullptr;
        HANDLE h = nullptr;
        std::string reason;
        const int created = create_new(name, GENERIC_READ | GENERIC_WRITE,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                       false, "w+b", &f, &h, &reason);
        if (created == 0)
            continue;
        if (created < 0) {
            *error = std::string("cannot make a spool file in the temporary folder ") + dir
                   + ": " + reason;
            return nullptr;
        }
        note_temporary(h, name);
        setvbuf(f, nullptr, _IOFBF, 1 << 20);
        return f;
    }
    *error = std::string("cannot make a spool file in the temporary folder ") + dir
           + ": every name tried exists";
    return nullptr;
}

void close_spool_file(FILE* spool) {
    close_temporary(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(spool))), spool);
}

// Closing the last handle of a file marked for deletion removes it, within the close under
// Wine as on Windows; a file that is still there (another handle of the system's keeps it)
// is deleted by name.
void remove_temporary_files_now() {
    for (OpenTemporary& slot : open_temporaries) {
        if (InterlockedCompareExchange(&slot.state, SLOT_FREE, SLOT_OPEN) != SLOT_OPEN)
            continue;
        remove_by_current_name(slot.host_fd);
        CloseHandle(slot.handle);
        if (GetFileAttributesA(slot.path) != INVALID_FILE_ATTRIBUTES)
            DeleteFileA(slot.path);
    }
}

void remove_temporary_files_with(long (*remove_file)(const char* host_path, int host_fd)) {
    for (OpenTemporary& slot : open_temporaries)
        if (slot.host_path[0] != '\0'
            && InterlockedCompareExchange(&slot.state, SLOT_FREE, SLOT_OPEN) == SLOT_OPEN)
            remove_file(slot.host_path, slot.host_fd);
}

// A write that ran short leaves less than a cluster free; the folder is that of the file.
bool system_disk_full(FILE* stream) {
    const std::string folder = system_folder_of(stream);
    ULARGE_INTEGER available;
    return !folder.empty() && GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)
        && available.QuadPart < 65536;
}

std::string system_folder_of(FILE* stream) {
    const int fd = _fileno(stream);
    const HANDLE h = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK)
        return std::string();
    char name[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleA(h, name, sizeof name,
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof name)
        return std::string();
    std::string full(name, n);
    if (full.compare(0, 4, "\\\\?\\") == 0)
        full = full.substr(4);
    const size_t slash = full.find_last_of('\\');
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

// The processors of the process's affinity mask (Wine gives it the Linux process's own);
// more than 64 lie in processor groups, where the machine's count is taken.
int32_t system_processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t n = 0;
        for (DWORD_PTR m = process; m != 0; m &= m - 1)
            ++n;
        if (n < int32_t(sizeof(DWORD_PTR) * 8))
            return n;
    }
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}
