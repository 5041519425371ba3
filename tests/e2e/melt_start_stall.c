/* Preloaded into melt by mlt.py: widens the window between the avformat consumer's start of
   its thread and its mark that it runs, so that melt stalls at its start as it does by chance
   on a loaded machine. While the file that STALL_FILE names is there, the main thread holds
   back after each thread it starts until that thread has ended (at most 5 s): the consumer's
   thread, finding no mark, ends at once. The first such run removes the file, unless
   STALL_KEEP is set. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

static int threads(void) {
    DIR* tasks = opendir("/proc/self/task");
    int count = 0;
    if (tasks == NULL)
        return -1;
    for (struct dirent* e; (e = readdir(tasks)) != NULL;)
        count += e->d_name[0] != '.';
    closedir(tasks);
    return count;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (real == NULL)
        real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(
            RTLD_NEXT, "pthread_create");
    const char* file = getenv("STALL_FILE");
    const int held = syscall(SYS_gettid) == getpid() && file != NULL && access(file, F_OK) == 0;
    const int before = held ? threads() : 0;
    int result = real(thread, attr, start, arg);
    if (held) {
        if (getenv("STALL_KEEP") == NULL)
            unlink(file);
        for (int waited = 0; waited < 500 && threads() > before; ++waited)
            usleep(10000);
    }
    return result;
}
