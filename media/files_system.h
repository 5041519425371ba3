// The system's half of files.h, for files.cpp: files_win32.cpp or files_posix.cpp.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "media/files.h"

uint32_t system_random();
void system_binary_stdout();
// A pipe's buffer as large as the system lets this process make it, up to kPipeBytes (on
// Linux F_SETPIPE_SZ, within /proc/sys/fs/pipe-max-size): a frame of 3 MB then crosses it
// in a few writes rather than fifty. Nothing for a stream that is no pipe, nor on Windows,
// where the pipe's maker sets its size.
enum : int32_t { kPipeBytes = 8 << 20 };
void system_widen_pipe(FILE* stream);

// Whether the write that just failed with errno `reason` went into a pipe whose reader has
// closed it.
bool system_pipe_was_closed(int reason);

// The file that `path` names after its symbolic links; empty when it names nothing yet.
std::string system_resolved_path(const std::string& path);
bool system_is_read_only(const std::string& path);
// Why an output cannot be `path` ("a folder", "a device", "a pipe"), or "" for a file or
// for a name that does not exist yet.
std::string system_not_a_file(const std::string& path);
// Whether two resolved paths are one file.
bool system_same_resolved(const std::string& a, const std::string& b);

// Creates `name` exclusively for out->stream and out->handle, marked for deletion where the
// system can do that. 1: created; 0: the name exists; -1: failed, with the system's reason.
int system_create_temporary(const std::string& name, OutputFile* out, std::string* reason);
// The flushed temporary file becomes out->target; closes it either way. False with a reason.
bool system_replace(OutputFile* out, std::string* reason);
// Closes the temporary file, which is gone afterwards.
void system_remove_temporary(OutputFile* out);

// Cuts or extends the file of `stream` to `size` bytes. False with errno set.
bool system_truncate(FILE* stream, int64_t size);
// reserve_output's room, past the end of the file of `stream`; false (and nothing held)
// when the system does not give it. system_unreserve gives back what lies past the file's
// end (false with errno set).
bool system_reserve(FILE* stream, int64_t bytes);
bool system_unreserve(FILE* stream);

// Whether the disk that holds the file of `stream` has no room left; its folder, or "".
bool system_disk_full(FILE* stream);
std::string system_folder_of(FILE* stream);

// The processors of the process's affinity mask; 0 when the system does not say.
int32_t system_processor_count();
