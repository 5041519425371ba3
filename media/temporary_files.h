// The temporary files that are open (outputs not yet committed, spools), as the files layer
// keeps them, for the program's end on an interrupt, a termination or a fault: the end says
// when they go, this removes them. files_win32.cpp and files_posix.cpp.
#pragma once

// Closes and removes every temporary file that is still open, so that none is left when the
// exit status arrives. Takes no lock and allocates nothing; the streams of those files are
// unusable afterwards.
void remove_temporary_files_now();
// The same through `remove_file` with each file's host name under Wine and the host's
// descriptor of it (-1 where there is none: its current name is read through it, when its
// folder was renamed), for a moment at which no function of the system may be called. A
// file without a host name is left open for remove_temporary_files_now.
void remove_temporary_files_with(long (*remove_file)(const char* host_path, int host_fd));
