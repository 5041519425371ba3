// The host system's kernel under Wine on 32-bit Linux, for what Windows has no word for: a
// signal of the host, the current name of an open file whose folder was renamed, an end of
// all threads at once. Only the kernel's own calls (int 0x80): they may run in a signal's
// handler, which may have interrupted Windows, Wine or the C runtime. Windows only; on
// Windows itself, or under Wine elsewhere, wine_on_linux() is false and nothing here is used.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Whether this process is a 32-bit program under Wine on Linux; the first call decides (the
// program's start), later ones read what it found.
bool wine_on_linux();

long linux_call(long number, long a = 0, long b = 0, long c = 0, long d = 0);
long linux_write(int fd, const void* bytes, size_t size);
long linux_unlink(const char* path);
long linux_gettid();
void linux_sleep_milliseconds(long milliseconds);
[[noreturn]] void linux_exit_group(int status);

// The host's file descriptor of a Windows handle, duplicated (close it with linux_close), or
// -1 where there is none.
int host_descriptor_of(void* handle);
void linux_close(int fd);
// The name that the host's descriptor `fd` has now, after any rename of it or of its
// folders; false when it has none (removed, or not a file).
bool current_host_name(int fd, char* name, size_t size);
