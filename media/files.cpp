// files.h as far as it is the same on every system; the rest is files_system.h.
#include "media/files.h"

#include <errno.h>
#include <string.h>

#include "media/files_system.h"

namespace {

// Eight digits and the closing zero fill the nine chars exactly; 0x2a gives "0000002a", so each
// temporary name has a random part of the same length.
std::string hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

uint32_t (*temp_name_random)() = system_random;

bool open_output(const std::string& path, const CommitGate* gate, OutputFile* out,
                 std::string* error) {
    *out = OutputFile{};
    // Set ahead of every check, since later messages name out->path and commit_output reads
    // out->gate from here.
    out->path = path;
    out->gate = gate;
    if (path.empty()) {
        *error = "the output's name is empty; nothing was written";
        return false;
    }
    // Standard output leaves temp_path and target empty. An empty temp_path is how reserve_output,
    // commit_output, discard_output and write_error tell that there is nothing to reserve, rename
    // or remove.
    if (path == "-") {
        system_binary_stdout();
        out->stream = stdout;
        system_widen_pipe(out->stream);
        // Unbuffered: what a write has handed over is with the reader, so that an interrupt
        // can say how many frames it got. Frames go out a MiB at a time all the same.
        setvbuf(out->stream, nullptr, _IONBF, 0);
        return true;
    }
    // Before the name is opened for its link: a pipe by name would hold the opening.
    const std::string not_a_file = system_not_a_file(path);
    if (!not_a_file.empty()) {
        *error = path + ": is " + not_a_file + ", not a file; nothing was written";
        return false;
    }
    // Empty when the name does not exist yet, and then the path is taken as given. The temporary
    // name is built on the link's target, not on the link, so that both lie in one folder and the
    // rename stays within one file system.
    const std::string resolved = system_resolved_path(path);
    out->target = resolved.empty() ? path : resolved;
    if (!resolved.empty() && system_is_read_only(resolved)) {
        *error = path + ": the file is read-only; nothing was written";
        return false;
    }
    // Only a name that exists already is worth another try; any other failure would meet the next
    // name too and ends the loop. For "out.mkv" and the random value 0x2a the name is
    // "out.mkv.0000002a.part".
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = out->target + "." + hex8(temp_name_random()) + ".part";
        std::string reason;
        const int created = system_create_temporary(temp, out, &reason);
        if (created == 0)
            continue;
        if (created < 0) {
            *error = path + ": cannot create: " + reason;
            return false;
        }
        // Recorded only once the file exists, so after a failed open discard_output finds an empty
        // name and removes nothing.
        out->temp_path = temp;
        setvbuf(out->stream, nullptr, _IOFBF, 1 << 20);
        return true;
    }
    *error = path + ": cannot create: every temporary name tried exists";
    return false;
}

void reserve_output(OutputFile* out, int64_t bytes) {
    if (!out->temp_path.empty() && bytes > 0)
        out->reserved = system_reserve(out->stream, bytes);
}

// The order matters: flush, give back reserved room, ask the gate, replace, tell the gate.
// gate->end is called only after a begin that answered true, and also when the replacement failed.
bool commit_output(OutputFile* out, std::string* error) {
    bool written = fflush(out->stream) == 0 && ferror(out->stream) == 0;
    // The room reserved past what was written goes back.
    if (written && out->reserved)
        written = system_unreserve(out->stream);
    // Taken before the calls below can change errno.
    const int reason = errno;
    if (out->temp_path.empty()) {
        if (!written)
            *error = write_error(*out, reason);
        return written;
    }
    const CommitGate* gate = out->gate;
    // A failed write does not ask the gate at all, so no end is owed to it. If `written` is still
    // true inside the branch, it was the gate that refused.
    if (!written || (gate != nullptr && !gate->begin(gate->context))) {
        *error = written ? out->path + ": interrupted; nothing was written"
                         : write_error(*out, reason);
        system_remove_temporary(out);
        return false;
    }
    std::string why;
    // Closes the stream and disposes of the temporary file on failure as well, so neither failure
    // path below has anything to remove.
    const bool replaced = system_replace(out, &why);
    // A commit that failed leaves things as they were before it.
    if (gate != nullptr)
        gate->end(gate->context, replaced);
    if (!replaced) {
        *error = out->path + ": cannot replace: " + why;
        return false;
    }
    return true;
}

// Both system_replace and system_remove_temporary leave the stream null, so a call after a commit
// or a second discard does nothing. Standard output stays open.
void discard_output(OutputFile* out) {
    if (!out->temp_path.empty() && out->stream != nullptr)
        system_remove_temporary(out);
}

// Two names that do not exist both resolve to "" and would compare equal; the test of `ra` rules
// that out.
bool same_file(const std::string& a, const std::string& b) {
    const std::string ra = system_resolved_path(a), rb = system_resolved_path(b);
    return !ra.empty() && system_same_resolved(ra, rb);
}

std::string input_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

std::string output_name(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

// open_input hands out stdin itself for "-", so it is not this function's to close.
void close_input(const std::string& path, FILE* stream) {
    if (stream != nullptr && path != "-")
        fclose(stream);
}

std::string write_error(const OutputFile& out, int reason, bool* reader_gone) {
    // temp_path is tested first for a reason: on Windows the pipe test may write a byte to
    // standard output, which must not happen when a file's write failed.
    const bool gone = out.temp_path.empty() && system_pipe_was_closed(reason);
    if (reader_gone != nullptr)
        *reader_gone = gone;
    if (gone)
        return "standard output: cannot write: the pipe was closed by its reader";
    return output_name(out.path) + ": cannot write: " + write_reason(out.stream, reason, false);
}

std::string write_reason(FILE* stream, int reason, bool with_folder) {
    // With a null stream the errno alone decides, and no folder can be named.
    if (reason != ENOSPC && (stream == nullptr || !system_disk_full(stream)))
        return strerror(reason);
    const std::string folder = with_folder && stream ? system_folder_of(stream) : std::string();
    return folder.empty() ? "the disk is full" : "the disk that holds " + folder + " is full";
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    // Through open_input, which reads a pipe given by name too; "-" is a file's name here.
    FILE* f = nullptr;
    bool seekable = false;
    if (path == "-" ? (f = fopen(path.c_str(), "rb")) == nullptr
                    : !open_input(path, &f, &seekable, error)) {
        if (path == "-")
            *error = path + ": cannot open: " + strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        // Checked after each chunk: 256 full chunks make exactly 1 MiB and pass, one byte more is
        // refused. The vector thus stays within 1 MiB and one chunk, even for an endless pipe.
        if (bytes->size() > (1u << 20)) {
            fclose(f);
            *error = path + ": larger than 1 MiB, not a settings file";
            return false;
        }
    }
    // The error flag and errno are read before fclose, which ends the stream and may change errno.
    const bool ok = ferror(f) == 0;
    const int reason = errno;
    fclose(f);
    if (!ok)
        *error = path + ": cannot read: " + strerror(reason);
    return ok;
}

namespace {

bool rewrite_open_file(const std::string& path, FILE* f, const void* bytes, size_t size,
                       std::string* error);

}  // namespace

bool rewrite_in_place(const std::string& path, const void* bytes, size_t size,
                      const CommitGate* gate, std::string* error) {
    // "r+b" neither creates nor truncates, so a refusal by the gate below leaves the contents
    // untouched.
    FILE* f = fopen(path.c_str(), "r+b");
    if (f == nullptr) {
        *error = path + ": cannot open for writing: " + strerror(errno);
        return false;
    }
    if (gate && !gate->begin(gate->context)) {
        fclose(f);
        *error = path + ": not written: the program is ending";
        return false;
    }
    // Closes `f` on every path, so there is no fclose here.
    const bool written = rewrite_open_file(path, f, bytes, size, error);
    if (gate)
        gate->end(gate->context, written);
    return written;
}

namespace {

// `head` is the part that overlaps the old contents. From 100 to 160 bytes, bytes 100 to 159 are
// appended first and then 0 to 99 overwritten; from 100 to 40, bytes 0 to 39 are overwritten and
// the file is cut to 40.
bool rewrite_open_file(const std::string& path, FILE* f, const void* bytes, size_t size,
                       std::string* error) {
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    int reason = 0;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long old_size = ok ? ftell(f) : -1;
    ok = old_size >= 0;
    const size_t head = ok && size_t(old_size) < size ? size_t(old_size) : size;
    // The growth first: when it cannot be written, the file goes back to its old length.
    if (ok && size > head) {
        // The position is still the old end from the fseek above. The flush makes a full disk show
        // now, before any old byte is overwritten.
        ok = fwrite(data + head, 1, size - head, f) == size - head && fflush(f) == 0;
        if (!ok) {
            reason = errno;
            clearerr(f);
            system_truncate(f, old_size);
            fclose(f);
            *error = path + ": cannot write: " + write_reason(nullptr, reason, false)
                   + "; the file is as it was";
            return false;
        }
    }
    // The flush comes before the cut because system_truncate works on the descriptor, beneath the
    // stream's buffer. A failed ftell stops the chain at its first term, so an old_size of -1 is
    // never converted here.
    ok = ok && fseek(f, 0, SEEK_SET) == 0 && fwrite(data, 1, head, f) == head &&
         fflush(f) == 0 && (size >= size_t(old_size) || system_truncate(f, int64_t(size)));
    if (!ok)
        reason = errno;
    // A close can fail too; its reason counts only when nothing failed earlier.
    if (fclose(f) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (!ok)
        *error = path + ": cannot write: " + strerror(reason) + "; the file may be cut short";
    return ok;
}

}  // namespace

size_t write_in_slices(FILE* stream, const void* bytes, size_t size) {
    const size_t kSlice = size_t{1} << 20;
    const char* at = static_cast<const char*>(bytes);
    size_t written = 0;
    while (written < size) {
        // 2.5 MiB goes out as slices of 1, 1 and 0.5 MiB. A short slice ends the loop, so a result
        // below `size` means failure; a size of 0 writes nothing and returns 0.
        const size_t n = size - written < kSlice ? size - written : kSlice;
        const size_t w = fwrite(at + written, 1, n, stream);
        written += w;
        if (w != n)
            break;
    }
    return written;
}

bool write_whole_file(const std::string& path, const void* bytes, size_t size,
                      const CommitGate* gate, std::string* error) {
    OutputFile out;
    if (!open_output(path, gate, &out, error))
        return false;
    // The message is made before discard_output, which closes the stream that write_error looks
    // at. An empty content passes, since 0 bytes written equals `size`, and commits an empty file.
    if (fwrite(bytes, 1, size, out.stream) != size) {
        *error = write_error(out, errno);
        discard_output(&out);
        return false;
    }
    return commit_output(&out, error);
}
