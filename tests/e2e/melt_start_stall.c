/* Preloaded into melt by mlt.py: widens the window between the avformat consumer's start of
   its thread and its mark that it runs, so that melt stalls at its start as it does by chance
   on a loaded machine. The main thread sleeps after each thread it starts while the file that
   STALL_FILE names is there; the first such run removes it, unless STALL_KEEP is set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (real == NULL)
        real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(
            RTLD_NEXT, "pthread_create");
    int result = real(thread, attr, start, arg);
    const char* file = getenv("STALL_FILE");
    if (syscall(SYS_gettid) == getpid() && file != NULL && access(file, F_OK) == 0) {
        if (getenv("STALL_KEEP") == NULL)
            unlink(file);
        usleep(300000);
    }
    return result;
}
