// How parvane-cli ends when it does not finish, on Linux and other POSIX systems: SIGINT,
// SIGTERM and SIGHUP, and a fault or an abort in the core or in the tool. Each ends the
// process with one line on standard error that names the user's file, after removing the
// temporary files, with the status that the signal's default gives (128 + its number) or 1
// for a fault; only one cause ends it: whatever comes second (a signal after a failure's
// line, a second signal) leaves the end, its line and its status to the first.
//
// The three signals are blocked in every thread and taken by a thread of their own with
// sigwaitinfo, so their end is ordinary code: it may wait for a commit under way and for
// the frame that is on its way to standard output (up to 5 s), which reaches the reader
// whole. A fault is taken where it happens, by a handler that calls only what a signal's
// handler may. SIGPIPE is ignored: a write into a pipe whose reader has gone fails with
// EPIPE, and the command says so.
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
#include "commands/end_line.h"
#include "commands/program_end.h"
#include "media/files.h"
#include "media/temporary_files.h"

namespace {

long this_thread() {
    return syscall(SYS_gettid);
}

// ---------------------------------------------------------------------------------------
// The one end of the process

// END_NONE until a cause takes it. A failure's line marks END_FAILURE: the command returns
// and main's return ends the program with the failure's status; what comes then takes no
// end of its own. END_TAKEN: an end under way on end_thread, which ends the process.
enum { END_NONE, END_FAILURE, END_TAKEN };
std::atomic<int> end_state{END_NONE};
std::atomic<long> end_thread{0};

// Takes the end; main's return and a fault take it after a failure's line too. Answers the
// state before: END_TAKEN when another has it.
int take_the_end(bool after_failure) {
    int before = END_NONE;
    if (!end_state.compare_exchange_strong(before, END_TAKEN) && before == END_FAILURE
        && after_failure && !end_state.compare_exchange_strong(before, END_TAKEN))
        before = END_TAKEN;
    if (before == END_TAKEN || (before == END_FAILURE && !after_failure))
        return END_TAKEN;
    end_thread.store(this_thread());
    return before;
}

[[noreturn]] void wait_for_the_end() {
    for (;;)
        pause();
}

// ---------------------------------------------------------------------------------------
// Commits: an end either finds the output committed whole or stops every commit that has
// not begun. A state, not a lock: a fault's handler may look at it at any moment.

enum { NONE_COMMITTED, COMMITTING, COMMITTED, COMMITS_FORBIDDEN };
std::atomic<int> commit_state{NONE_COMMITTED};

const timespec kMillisecond = { 0, 1000 * 1000 };

bool begin_commit(void*) {
    for (;;) {
        int state = commit_state.load();
        // An end forbade it and takes the end next: the failure that the refusal brings
        // must find that end taken, and leave the line and the status to it.
        if (state == COMMITS_FORBIDDEN) {
            while (end_state.load() == END_NONE)
                nanosleep(&kMillisecond, nullptr);
            return false;
        }
        if (state == COMMITTING) {
            sched_yield();
            continue;
        }
        if (commit_state.compare_exchange_strong(state, COMMITTING))
            return true;
    }
}

void end_commit(void*, bool committed) {
    commit_state.store(committed ? COMMITTED : NONE_COMMITTED);
}

const CommitGate commit_gate = { begin_commit, end_commit, nullptr };

// After this no commit begins. False when an output has been committed already, or (with
// `at_once`, for a fault's handler, which may wait for nothing) is being committed, which
// then completes: the work is done. Otherwise it waits for a commit under way.
bool forbid_commits(bool at_once) {
    for (;;) {
        int state = commit_state.load();
        if (state == COMMITTED || (state == COMMITTING && at_once))
            return false;
        if (state == COMMITTING) {
            sched_yield();
            continue;
        }
        if (state == COMMITS_FORBIDDEN
            || commit_state.compare_exchange_strong(state, COMMITS_FORBIDDEN))
            return true;
    }
}

// ---------------------------------------------------------------------------------------
// Frames on standard output

std::atomic<bool> writing{false};         // the writer is inside a frame
std::atomic<long> writer_thread{0};       // the thread that writes them
std::atomic<int64_t> frames_out{-1};      // whole with the reader; -1 before the pipeline
std::atomic<bool> deliveries_stopped{false};

// Both sides store first and look second, so at least one of them sees the other.
bool begin_frame(void*) {
    writer_thread.store(this_thread());
    writing.store(true);
    if (deliveries_stopped.load()) {
        writing.store(false);
        return false;
    }
    return true;
}

void end_frame(void*, int64_t frames, bool) {
    frames_out.store(frames);
    writing.store(false);
}

const FrameDelivery frame_delivery = { begin_frame, end_frame, nullptr };

// From here on the writer begins no frame; with `wait`, a frame under way is let through
// whole, unless its reader takes nothing for 5 s or it is this thread's own (a fault in
// the writer). Answers the frames with the reader.
int64_t stop_deliveries(bool wait) {
    deliveries_stopped.store(true);
    wait = wait && writer_thread.load() != this_thread();
    for (int waited = 0; wait && writing.load() && waited < 5000; ++waited)
        nanosleep(&kMillisecond, nullptr);
    return frames_out.load();
}

// ---------------------------------------------------------------------------------------
// The line

// The user's file that the lines name, escaped; "" before a command has named it. Under
// subject_lock: the signals' thread takes it; a fault's handler only tries to, since the
// faulting thread may hold it.
std::mutex subject_lock;
char subject[1024];
std::atomic<int> output_is_stream{0};     // the output is standard output: a reader has frames

// The frame that the core works on, and its thread, for the line of a fault.
std::atomic<int32_t> plugin_frame{-1};
std::atomic<long> plugin_thread{0};

using Line = EndLine;

void begin_line(Line* line, const char* what) {
    line->begin(kLinePrefix, subject, what);
}

void add_what_the_reader_has(Line* line, int64_t frames) {
    line->add_what_the_reader_has(frames);
}

// What the reader of standard output has, or that nothing was written.
void end_line(Line* line, bool wait) {
    const int64_t frames = stop_deliveries(wait);
    if (output_is_stream.load())
        add_what_the_reader_has(line, frames);
    else
        line->add("; nothing was written");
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

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&set, s);
    return set;
}

[[noreturn]] void end_on_signal(int number) {
    Line line;
    remove_temporary_files_now();
    {
        std::lock_guard<std::mutex> hold(subject_lock);
        begin_line(&line, number == SIGINT ? "interrupted" : number == SIGHUP ? "hung up"
                                                                            : "terminated");
    }
    end_line(&line, true);
    write_line(line);
    _exit(128 + number);
}

void* take_signals(void*) {
    const sigset_t set = ending_signals();
    for (;;) {
        const int number = sigwaitinfo(&set, nullptr);
        if (number < 0)
            continue;
        // After the commit the work is done and the program finishes as it would have;
        // after a failure's line it ends with that failure, which says what is true; another
        // end under way ends the process.
        if (!forbid_commits(false) || take_the_end(false) == END_TAKEN)
            continue;
        end_on_signal(number);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Faults and aborts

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
    const int before = take_the_end(true);
    if (before == END_TAKEN) {
        // The end under way may be this thread's own, faulting again: then end at once.
        if (end_thread.load() == this_thread())
            _exit(1);
        wait_for_the_end();
    }
    forbid_commits(true);
    remove_temporary_files_now();
    if (before == END_FAILURE)
        _exit(1);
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
        line.add_number(plugin_frame.load());
    } else {
        line.add(kProgramName);
        line.add(" crashed");
    }
    line.add(": ");
    line.add(fault_name(number, info->si_code));
    if (info->si_code > 0 && (number == SIGSEGV || number == SIGBUS)) {
        line.add(" at ");
        line.add_hex(uint64_t(uintptr_t(info->si_addr)), 2 * int(sizeof(void*)));
    }
    // The writer's frame under way reaches the reader whole, as at a signal's end: the
    // writer needs nothing that the fault may have broken, only its write.
    end_line(&line, true);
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
            set_interrupt_subject(output_name(words.back()));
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
    const std::string escaped = printable_message(name);
    std::lock_guard<std::mutex> hold(subject_lock);
    snprintf(subject, sizeof subject, "%s", escaped.c_str());
    output_is_stream.store(name == output_name("-") ? 1 : 0);
}

void note_plugin_frame(int32_t frame) {
    plugin_thread.store(this_thread());
    plugin_frame.store(frame);
}

const CommitGate* program_commit_gate() {
    return &commit_gate;
}

const FrameDelivery* program_frame_delivery() {
    int64_t none = -1;
    frames_out.compare_exchange_strong(none, 0);
    return &frame_delivery;
}

void claim_failure_line() {
    int before = END_NONE;
    if (end_state.compare_exchange_strong(before, END_FAILURE) || before != END_TAKEN
        || end_thread.load() == this_thread())
        return;
    wait_for_the_end();
}

std::string incomplete_output_note() {
    if (!output_is_stream.load())
        return std::string();
    Line note = {};
    add_what_the_reader_has(&note, frames_out.load());
    return std::string(note.text, note.size);
}

int end_program(int status) {
    if (take_the_end(true) == END_TAKEN)
        wait_for_the_end();
    return status;
}

void end_program_at_once(int status) {
    if (take_the_end(true) == END_TAKEN)
        wait_for_the_end();
    remove_temporary_files_now();
    _exit(status);
}
