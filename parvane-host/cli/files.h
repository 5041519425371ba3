// Files as the tool opens them: inputs that may be pipes, outputs that appear only whole.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// An output written to a temporary file beside its final name and renamed over it by
// commit_output, so that a run that fails leaves no output at all. "-" is standard output,
// written directly.
struct OutputFile {
    std::string path;          // the final name
    std::string temp_path;     // empty for standard output
    FILE* stream;
};
bool open_output(const char* path, OutputFile* out, std::string* error);
bool commit_output(OutputFile* out, std::string* error);   // closes; renames
void discard_output(OutputFile* out);                      // closes; deletes the temporary

// An input stream: "-" is standard input. `seekable` is false for pipes and character
// devices, whose contents the caller must spool.
bool open_input(const char* path, FILE** stream, bool* seekable, std::string* error);
void close_input(const char* path, FILE* stream);

// A temporary file for reading and writing that the system deletes when it is closed, also
// when the program ends early.
FILE* open_spool_file(std::string* error);

// A whole small file (settings), or false with a reason.
bool read_whole_file(const char* path, std::vector<uint8_t>* bytes, std::string* error);
bool write_whole_file(const char* path, const void* bytes, size_t size, std::string* error);
