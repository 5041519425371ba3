// A scratch stream for the tests, as tmpfile() gives one, removed when it is closed. Under
// Wine, msvcrt's tmpfile() names its files without making sure that no other program has
// the name: two test programs of the prefix that make theirs at the same moment can get the
// same file, or none. There each file is made exclusively under a name of this process's.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#else
#include <unistd.h>
#endif

// A file name of this process's own, for a file that a test makes and removes itself.
inline std::string own_file_name(const char* stem) {
#ifdef _WIN32
    return std::string(stem) + "-" + std::to_string(_getpid());
#else
    return std::string(stem) + "-" + std::to_string(getpid());
#endif
}

inline FILE* scratch_file() {
#ifdef _WIN32
    static std::atomic<unsigned> made{ 0 };
    const char* folder = getenv("TEMP");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = std::string(folder ? folder : ".") + "\\parvane-test-"
                               + std::to_string(_getpid()) + "-" + std::to_string(made++) + ".tmp";
        const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                             _S_IREAD | _S_IWRITE);
        if (fd >= 0)
            if (FILE* f = _fdopen(fd, "w+b"))
                return f;
    }
#else
    if (FILE* f = tmpfile())
        return f;
#endif
    fprintf(stderr, "no scratch file\n");
    exit(1);
}
