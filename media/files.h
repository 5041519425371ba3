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
// output is refused before anything is written, and so is a name that cannot be a file: ""
// and a folder, a device (NUL, CON, ...), a pipe by name or a socket.
//
// What may forbid a commit (the program's end) is the caller's: commit_output asks the gate
// that open_output was given.
struct CommitGate {
    // Before the rename: false when no commit may happen any more, and then none does.
    bool (*begin)(void* context);
    // After it: whether the output is now in place.
    void (*end)(void* context, bool committed);
    void* context;
};
struct OutputFile {
    std::string path;          // as the user gave it: every message names this
    const CommitGate* gate = nullptr;   // null: every commit may go ahead
    std::string target;        // the file that the commit replaces
    std::string temp_path;     // empty for standard output
    FILE* stream = nullptr;
    void* handle = nullptr;    // the system's handle of the temporary file
    bool reserved = false;     // reserve_output took room for it
};
bool open_output(const std::string& path, const CommitGate* gate, OutputFile* out,
                 std::string* error);
// Room on the disk for the first `bytes` of an output file, asked for before anything is
// written, where the system gives it without changing the file's size (Linux): the file
// system then need not find blocks for each page as the file cache takes the writes. A
// hint: when the room cannot be had nothing is held, and the writes meet a full disk where
// they would have; commit_output gives back what the output did not fill. Nothing for
// standard output.
void reserve_output(OutputFile* out, int64_t bytes);
// Flushes, checks and renames; false with a message naming out->path on any failure, after
// which the temporary file is gone.
bool commit_output(OutputFile* out, std::string* error);
void discard_output(OutputFile* out);     // closes; the temporary file is gone

// What a failed write says: the pipe's reader went away (then `reader_gone`, when given, is
// set), the disk is full, ...
std::string write_error(const OutputFile& out, int reason, bool* reader_gone = nullptr);
// Why a write into `stream` failed with errno `reason`: "the disk is full" (with the folder
// of the stream's file when `with_folder`), or the reason's text. A disk that fills part-way
// through a write leaves no reason of its own (the C runtime under Wine keeps a stale one),
// so the free space of the stream's disk decides.
std::string write_reason(FILE* stream, int reason, bool with_folder);

// fwrite of a large block a MiB at a time; the bytes written, as fwrite answers. Linux at
// times takes a frame-sized write into its file cache at a third of the speed of the same
// bytes in slices of a MiB (a 3840 x 2160 frame is 12 MB).
size_t write_in_slices(FILE* stream, const void* bytes, size_t size);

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
                      const CommitGate* gate, std::string* error);

// Whether the two paths name one file that exists (through links, in any spelling).
bool same_file(const std::string& a, const std::string& b);

// Writes `size` bytes over the file that exists at `path`, in place: the file keeps its
// permissions, its owner and every other name (hard link) that it has. What grows the file
// is written first, past its old end, and taken back when that fails (a full disk), so that
// the file is then as it was; the rest only overwrites what the file holds already. False
// with a message naming the path.
// The write asks `gate` as a commit does (null: it may always go ahead).
bool rewrite_in_place(const std::string& path, const void* bytes, size_t size,
                      const CommitGate* gate, std::string* error);

// The name that messages use for a path the user gave: "-" is standard input or output.
std::string input_name(const std::string& path);
std::string output_name(const std::string& path);
