/*
 * Opens, reads and writes the tool's files; for open_input and open_output "-" means a standard
 * stream. An output goes through open_output, then the caller's writes, then either commit_output,
 * which renames the temporary file over the final name, or discard_output, which deletes it.
 * OutputFile carries the state between these calls: an empty temp_path marks standard output, and
 * a null stream marks a file already closed. Failures answer false or null with a reason in
 * `error`.
 */
#include "parvane-host/cli/files.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

static std::string system_reason() {
    return strerror(errno);
}

bool open_output(const char* path, OutputFile* out, std::string* error) {
    out->path = path;
    out->temp_path.clear();
    if (strcmp(path, "-") == 0) {
        // In text mode the C library would write each byte 10 as 13 10 and so damage binary
        // frames.
        _setmode(_fileno(stdout), _O_BINARY);
        out->stream = stdout;
    } else {
        // The process id keeps two runs with the same output apart: out.y4m in process 1234 is
        // written as out.y4m.1234.part, in the same directory.
        out->temp_path = out->path + "." + std::to_string(GetCurrentProcessId()) + ".part";
        out->stream = fopen(out->temp_path.c_str(), "wb");
        if (out->stream == nullptr) {
            *error = "cannot create " + out->temp_path + ": " + system_reason();
            return false;
        }
    }
    setvbuf(out->stream, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool commit_output(OutputFile* out, std::string* error) {
    // Buffered bytes may fail only at this flush; ferror also catches an earlier write whose
    // result the caller ignored.
    const bool written = fflush(out->stream) == 0 && ferror(out->stream) == 0;
    if (out->temp_path.empty()) {
        if (!written)
            *error = "cannot write standard output";
        return written;
    }
    // Closed even after a failed write, since Windows does not delete or rename a file that this
    // stream still holds open.
    const bool closed = fclose(out->stream) == 0;
    out->stream = nullptr;
    if (!written || !closed) {
        *error = "cannot write " + out->temp_path + " (disk full?)";
        DeleteFileA(out->temp_path.c_str());
        return false;
    }
    if (!MoveFileExA(out->temp_path.c_str(), out->path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        *error = "cannot rename " + out->temp_path + " to " + out->path + " (error "
               + std::to_string(GetLastError()) + ")";
        DeleteFileA(out->temp_path.c_str());
        return false;
    }
    return true;
}

void discard_output(OutputFile* out) {
    // Does nothing for standard output, or after commit_output has closed a file and left its
    // stream null.
    if (out->temp_path.empty() || out->stream == nullptr)
        return;
    fclose(out->stream);
    out->stream = nullptr;
    DeleteFileA(out->temp_path.c_str());
}

bool open_input(const char* path, FILE** stream, bool* seekable, std::string* error) {
    if (strcmp(path, "-") == 0) {
        _setmode(_fileno(stdin), _O_BINARY);
        *stream = stdin;
    } else {
        *stream = fopen(path, "rb");
        if (*stream == nullptr) {
            *error = "cannot open: " + system_reason();
            return false;
        }
    }
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(*stream)));
    *seekable = GetFileType(h) == FILE_TYPE_DISK;
    setvbuf(*stream, nullptr, _IOFBF, 1 << 20);
    return true;
}

void close_input(const char* path, FILE* stream) {
    if (stream != nullptr && strcmp(path, "-") != 0)
        fclose(stream);
}

FILE* open_spool_file(std::string* error) {
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof dir, dir);
    // With 0 as its number GetTempFileNameA also creates the empty file, so _open below needs no
    // _O_CREAT.
    if (n == 0 || n > MAX_PATH || GetTempFileNameA(dir, "pvh", 0, name) == 0) {
        *error = "cannot make a temporary spool file (error " + std::to_string(GetLastError())
               + ")";
        return nullptr;
    }
    // _O_TEMPORARY: deleted when the last handle closes, however the program ends.
    const int fd = _open(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
    FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
    if (f == nullptr) {
        *error = std::string("cannot open the temporary spool file ") + name + ": "
               + system_reason();
        DeleteFileA(name);
        return nullptr;
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return f;
}

bool read_whole_file(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        *error = "cannot open: " + system_reason();
        return false;
    }
    bytes->clear();
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        // Checked after each chunk is added: 1048576 bytes, 256 chunks of 4096, still pass, and
        // one byte more is refused.
        if (bytes->size() > (1u << 20)) {
            fclose(f);
            *error = "larger than 1 MiB, not a settings file";
            return false;
        }
    }
    const bool ok = ferror(f) == 0;
    fclose(f);
    if (!ok)
        *error = "cannot read: " + system_reason();
    return ok;
}

bool write_whole_file(const char* path, const void* bytes, size_t size, std::string* error) {
    OutputFile out;
    if (!open_output(path, &out, error))
        return false;
    // A short count deletes the temporary file, so a file already at `path` keeps its old
    // contents.
    if (fwrite(bytes, 1, size, out.stream) != size) {
        discard_output(&out);
        *error = "cannot write " + out.temp_path;
        return false;
    }
    return commit_output(&out, error);
}
