// Files as the tool opens them: outputs that appear only whole, inputs that may be pipes, the
// spool for a piped clip, small whole files. The one seam between the portable library and
// the system: files_win32.cpp for the tool, files_posix.cpp for the native tests.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// An output written into a temporary file beside it and renamed over it by commit_output,
// so that a run that fails leaves no output at all and an output that existed stays as it
// was. "-" is standard output, written directly.
//
// The temporary file is created exclusively, under the output's name with a random part and
// ".part", and a name that exists already is tried again with another random part. On
// Windows it is marked for deletion while it is written: whatever ends the program before
// the commit (an error, Ctrl+C, a termination, a crash), the system removes it when the
// process's handles close. The commit takes the mark back and renames the open file.
//
// When the output is a symbolic link, its target is replaced and the link stays. A read-only
// output is refused before anything is written.
struct OutputFile {
    std::string path;          // as the user gave it: every message names this
    std::string target;        // the file that the commit replaces
    std::string temp_path;     // empty for standard output
    FILE* stream = nullptr;
    void* handle = nullptr;    // the system's handle of the temporary file
};
bool open_output(const std::string& path, OutputFile* out, std::string* error);
// Flushes, checks and renames; false with a message naming out->path on any failure, after
// which the temporary file is gone.
bool commit_output(OutputFile* out, std::string* error);
void discard_output(OutputFile* out);     // closes; the temporary file is gone

// What a failed write says: the pipe's reader went away, the disk is full, ...
std::string write_error(const OutputFile& out, int reason);
// Why a write into `stream` failed with errno `reason`: "the disk is full" (with the folder
// of the stream's file when `with_folder`), or the reason's text. A disk that fills part-way
// through a write leaves no reason of its own (the C runtime under Wine keeps a stale one),
// so the free space of the stream's disk decides.
std::string write_reason(FILE* stream, int reason, bool with_folder);

// The frames that the output's writer has handed over whole (standard output is unbuffered,
// so they are with its reader), for the line that an interrupt prints. Any thread.
void note_frames_delivered(int64_t frames);
int64_t frames_delivered();     // -1 before the first note
// The end of the program takes the count: from then on the writer starts no frame, so the
// reader has what the line says, or one frame more that was already on its way.
int64_t stop_deliveries();      // answers frames_delivered()
bool deliveries_stopped();

// fwrite of a large block a MiB at a time; the bytes written, as fwrite answers. Linux at
// times takes a frame-sized write into its file cache at a third of the speed of the same
// bytes in slices of a MiB (a 3840 x 2160 frame is 12 MB).
size_t write_in_slices(FILE* stream, const void* bytes, size_t size);

// After this no commit_output succeeds. Answers false when an output has been committed
// already (or is being committed on another thread, which this waits for): the work is done.
// For an interrupt, which arrives on a thread of its own.
bool forbid_commits();
// The same without waiting, for a moment at which nothing may be waited for (a signal's
// handler): false also while a commit is under way, which then completes.
bool forbid_commits_at_once();

// The program's end on an interrupt, a termination or a fault, before the process ends:
// closes and removes every temporary file that is still open (outputs not committed, spools),
// so that none is left when the exit status arrives. Takes no lock and allocates nothing;
// the streams of those files are unusable afterwards.
void remove_temporary_files_now();
// The same through `unlink` with each file's name on the host system (under Wine), for a
// moment at which no function of the system may be called. A file without a host name is
// left open for remove_temporary_files_now.
void remove_temporary_files_with(long (*remove_file)(const char* host_path));

// Every message of these functions names the file as the user gave it (output_name,
// input_name).

// Where temporary names get their random part; tests replace it to force collisions.
extern uint32_t (*temp_name_random)();

// An input stream: "-" is standard input. `seekable` is false for pipes and character
// devices, whose contents the caller spools.
bool open_input(const std::string& path, FILE** stream, bool* seekable, std::string* error);
void close_input(const std::string& path, FILE* stream);

// A temporary file for reading and writing in the system's temporary folder, created
// exclusively and removed by the system when it is closed, also when the program ends early.
// Closed with close_spool_file.
FILE* open_spool_file(std::string* error);
void close_spool_file(FILE* spool);

// A whole small file (settings), or false with a reason.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Through open_output and commit_output; the message names the path.
bool write_whole_file(const std::string& path, const void* bytes, size_t size,
                      std::string* error);

// Writes `size` bytes over the file that exists at `path`, in place: the file keeps its
// permissions, its owner and every other name (hard link) that it has. What grows the file
// is written first, past its old end, and taken back when that fails (a full disk), so that
// the file is then as it was; the rest only overwrites what the file holds already. False
// with a message naming the path.
bool rewrite_in_place(const std::string& path, const void* bytes, size_t size,
                      std::string* error);

// The name that messages use for a path the user gave: "-" is standard input or output.
std::string input_name(const std::string& path);
std::string output_name(const std::string& path);
