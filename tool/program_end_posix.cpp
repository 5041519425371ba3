// How parvane-cli ends when it does not finish, on Linux and other POSIX systems: SIGINT,
// SIGTERM and SIGHUP, and a fault or an abort in the core or in the tool. Each ends the process with
// one line on standard error that names the user's file, after removing the temporary
// files, with the status that the signal's default gives (128 + its number) or 1 for a
// fault; only one of them ends it: whatever comes second leaves the end to the one under
// way.
//
// The three signals are blocked in every thread and taken by a thread of their own with
// sigwaitinfo, so their end is ordinary code: it may wait for a commit under way and for
// the frame that is on its way to standard output, which reaches the reader whole. A fault
// is taken where it happens, by a handler that calls only what a signal's handler may.
// SIGPIPE is ignored: a write into a pipe whose reader has gone fails with EPIPE, and the
// command says so.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_support.h"
#include "media/files.h"

namespace {

long this_thread() {
    return syscall(SYS_gettid);
}

// The one end of the process: the first to take it ends the process.
std::atomic<int> end_taken{0};
std::atomic<long> end_thread{0};

bool take_the_end() {
    int expected = 0;
    if (!end_taken.compare_exchange_strong(expected, 1))
        return false;
    end_thread.store(this_thread());
    return true;
}

[[noreturn]] void wait_for_the_end() {
    for (;;)
        pause();
}

// The user's file that the lines name, escaped; "" before a command has named it. Under
// subject_lock: the signals' thread takes it; a fault's handler only tries to, since the
// faulting thread may hold it.
std::mutex subject_lock;
char subject[1024];
std::atomic<int> output_is_stream{0};     // the output is standard output: a reader has frames
std::atomic<int> failure_reported{0};     // a command's failure has printed its line

// The frame that the core works on, and its thread, for the line of a fault.
std::atomic<int32_t> plugin_frame{-1};
std::atomic<long> plugin_thread{0};

// A line built in a fixed buffer: a fault's handler may find the heap's lock taken.
struct Line {
    char text[1536];
    size_t size;
    void add(const char* s) {
        while (*s && size + 1 < sizeof text)
            text[size++] = *s++;
    }
    void add_unsigned(uint64_t u, unsigned base, int digits) {
        static const char kDigits[] = "0123456789abcdef";
        char d[24];
        int n = 0;
        do {
            d[n++] = kDigits[u % base];
            u /= base;
        } while (u != 0 || n < digits);
        while (n > 0 && size + 1 < sizeof text)
            text[size++] = d[--n];
    }
};

void begin_line(Line* line, const char* what) {
    line->size = 0;
    line->add(kProgramName);
    line->add(": ");
    if (subject[0]) {
        line->add(subject);
        line->add(": ");
    }
    line->add(what);
}

// What the reader of standard output has, or that nothing was written.
void end_line(Line* line, int64_t frames) {
    if (output_is_stream && frames >= 0) {
        line->add("; the output is incomplete: the reader got ");
        line->add_unsigned(uint64_t(frames), 10, 1);
        line->add(frames == 1 ? " frame" : " frames");
    } else if (output_is_stream) {
        line->add("; the output is incomplete");
    } else {
        line->add("; nothing was written");
    }
    line->add("\n");
}

void write_line(const Line& line) {
    size_t done = 0;
    while (done < line.size) {
        const ssize_t n = write(STDERR_FILENO, line.text + done, line.size - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// ---------------------------------------------------------------------------------------
// SIGINT, SIGTERM, SIGHUP

const int kEndingSignals[] = { SIGINT, SIGTERM, SIGHUP };

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals)
        sigaddset(&set, s);
    return set;
}

// The frame on its way to the reader is let through whole; a reader that takes nothing
// for this long leaves it cut, as it would be left by any end.
void let_the_frame_through() {
    const timespec step = { 0, 5 * 1000 * 1000 };
    for (int waited = 0; delivery_under_way() && waited < 1000; ++waited)
        nanosleep(&step, nullptr);
}

void end_on_signal(int number) {
    Line line;
    remove_temporary_files_now();
    {
        std::lock_guard<std::mutex> hold(subject_lock);
        begin_line(&line, number == SIGINT ? "interrupted" : number == SIGHUP ? "hung up"
                                                                            : "terminated");
    }
    stop_deliveries();
    let_the_frame_through();
    end_line(&line, frames_delivered());
    write_line(line);
    _exit(128 + number);
}

void* take_signals(void*) {
    const sigset_t set = ending_signals();
    for (;;) {
        const int number = sigwaitinfo(&set, nullptr);
        if (number < 0)
            continue;
        // After a failure's line the program ends with that failure, which says what is
        // true; after the commit the work is done and the program finishes as it would
        // have; another end under way ends the process.
        if (failure_reported.load() || !forbid_commits() || !take_the_end())
            continue;
        end_on_signal(number);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Faults

const char* fault_name(int number, int code) {
    switch (number) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return code == FPE_INTDIV ? "integer division by zero" : "arithmetic fault";
    case SIGABRT: return "aborted";
    default: return "fault";
    }
}

void on_fault(int number, siginfo_t* info, void*) {
    if (!take_the_end()) {
        // The end under way may be this thread's own, faulting again: then end at once.
        if (end_thread.load() == this_thread())
            _exit(1);
        wait_for_the_end();
    }
    forbid_commits_at_once();
    remove_temporary_files_now();
    Line line;
    // A fault of the core's own (not one sent by another process) while it works on a frame.
    const bool core = info->si_code > 0 && plugin_frame.load() >= 0
                   && plugin_thread.load() == this_thread();
    const bool held = subject_lock.try_lock();
    begin_line(&line, "");
    if (held)
        subject_lock.unlock();
    if (core) {
        line.add("the plug-in crashed at frame ");
        line.add_unsigned(uint64_t(plugin_frame.load()), 10, 1);
    } else {
        line.add(kProgramName);
        line.add(" crashed");
    }
    line.add(": ");
    line.add(fault_name(number, info->si_code));
    if (info->si_code > 0 && (number == SIGSEGV || number == SIGBUS)) {
        line.add(" at 0x");
        line.add_unsigned(uint64_t(uintptr_t(info->si_addr)), 16, 2 * int(sizeof(void*)));
    }
    end_line(&line, stop_deliveries());
    write_line(line);
    _exit(1);
}

// Room for the fault's handler when the fault is the main thread's stack running out.
alignas(16) char fault_stack[64 * 1024];

// Before a command has named its file, a line names the last argument of the commands that
// write one (apply, generate, to-block, to-text): their output. From /proc/self/cmdline, so
// that it is there before main has looked at its arguments.
void name_output_from_command_line() {
    FILE* f = fopen("/proc/self/cmdline", "rb");
    if (f == nullptr)
        return;
    std::string all;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        all.append(chunk, n);
    fclose(f);
    std::vector<std::string> words;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        words.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    if (words.size() < 4)
        return;
    for (const char* writer : { "apply", "generate", "to-block", "to-text" })
        if (words[1] == writer)
            set_interrupt_subject(words.back());
}

}  // namespace

void install_interrupt_handler() {
    name_output_from_command_line();
    signal(SIGPIPE, SIG_IGN);
    stack_t stack = {};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction fault = {};
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fault.sa_mask);
    // SIGABRT too: std::terminate (an exception that leaves a thread) aborts.
    for (int number : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        sigaction(number, &fault, nullptr);
    // Blocked here, before any other thread starts, so that every thread has them blocked
    // and only take_signals receives them.
    const sigset_t set = ending_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t taker;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    if (pthread_create(&taker, &attr, take_signals, nullptr) != 0)
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);   // the defaults end it, without a line
    pthread_attr_destroy(&attr);
}

void set_interrupt_subject(const std::string& name) {
    const std::string escaped = printable_message(output_name(name));
    std::lock_guard<std::mutex> hold(subject_lock);
    snprintf(subject, sizeof subject, "%s", escaped.c_str());
    output_is_stream.store(name == "-" || name == output_name("-") ? 1 : 0);
}

void note_plugin_frame(int32_t frame) {
    plugin_thread.store(this_thread());
    plugin_frame.store(frame);
}

int end_program(int status) {
    if (!take_the_end())
        wait_for_the_end();
    return status;
}

void end_program_at_once(int status) {
    if (!take_the_end())
        wait_for_the_end();
    remove_temporary_files_now();
    _exit(status);
}

void wait_if_ending_elsewhere() {
    if (end_taken.load() && end_thread.load() != this_thread())
        wait_for_the_end();
    failure_reported.store(1);
}
