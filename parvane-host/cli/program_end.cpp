// How parvane-host ends when it does not finish: Ctrl+C and the console's closing, a
// termination or hang-up signal under Wine, a fault in the plug-in or in the tool, a plug-in
// that ends or aborts the process. Each ends the process with one line on standard error
// that names the user's file, after removing the temporary files, and only one cause ends
// it: whatever comes second (a signal after a failure's line, a second signal, an interrupt
// while a fault ends the program) leaves the end, its line and its status to the first.
//
// The handlers are in place before the program's own code runs: a TLS callback runs while
// the system loader attaches the program, before the C runtime starts. Wine's console
// handling turns SIGINT into a Ctrl+C event on a thread of its own, whose start waits for the
// loader, so it finds the handler even when it comes that early; the default handler, which
// it would find otherwise, ends the process with status 0 under Wine. A SIGINT before Wine
// has set up its own handlers ends the process by the signal's default, without a word.
//
// Wine leaves SIGTERM and SIGHUP to the host system's default, which ends the process
// without a word. Where Wine runs on Linux, this program (parvane-host, 32 bits, and
// parvane-cli.exe, 64) takes the two signals itself with the kernel's own calls
// (wine_host.h), and SIGINT as well (take_linux_signals): their handler calls nothing of
// Windows or of Wine (the signal may interrupt either), only the kernel: it removes the
// temporary files by their host names, writes the line prepared for it and ends all threads
// of the process with 128 + the signal's number, the status that the default gives. A
// handler that leaves the end to another returns through rt_sigreturn, which undoes the
// frame that the kernel builds for a handler installed with SA_SIGINFO. In the 64-bit
// program the kernel calls the handler as Linux calls a function, not as Windows does: the
// compiler builds it so (LINUX_ABI), and its calls into this program's own code pass as
// Windows passes; it runs on the interrupted thread's own stack, never on Wine's signal
// stack, which Wine's handlers of faults need.
//
// With standard output as the output, no end cuts a frame in two: the writer asks before each
// frame (program_frame_delivery), and an end waits up to 5 s for a frame under way to be
// whole. A signal that lands on the writer's own thread is handed to the main thread; where
// the main thread is the writer (no threads), the writer finishes the frame and ends the
// program then.
//
// A plug-in that calls exit ends the program through the C runtime's exit handlers, one that
// calls abort (or throws an exception that nothing catches, whose end is abort) through
// SIGABRT's handler, one that calls ExitProcess or _exit through its own imports, which
// point here; on Windows the TLS callback at the process's detach catches the rest, after
// the system has ended the other threads.
#include "parvane-host/cli/program_end.h"

#include <windows.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "commands/console_text.h"
#include "commands/end_line.h"
#include "media/files.h"
#include "media/temporary_files.h"
#include "media/wine_host.h"

namespace {

// ---------------------------------------------------------------------------------------
// The one end of the process

// END_NONE until a cause takes it. A failure's line marks END_FAILURE: the command returns
// and main's return ends the program with the failure's status; what comes then takes no
// end of its own. END_TAKEN: an end under way on end_thread (a Windows thread, or
// kSignalThread for a signal's handler), which ends the process.
enum { END_NONE, END_FAILURE, END_TAKEN };
const LONG kSignalThread = -1;
volatile LONG end_state = END_NONE;
volatile LONG end_thread = 0;

// Takes the end; main's return and a fault take it after a failure's line too. Answers the
// state before: END_TAKEN when another has it.
LONG take_the_end(LONG thread, bool after_failure) {
    LONG before = InterlockedCompareExchange(&end_state, END_TAKEN, END_NONE);
    if (before == END_FAILURE && after_failure
        && InterlockedCompareExchange(&end_state, END_TAKEN, END_FAILURE) != END_FAILURE)
        before = END_TAKEN;
    if (before == END_TAKEN || (before == END_FAILURE && !after_failure))
        return END_TAKEN;
    InterlockedExchange(&end_thread, thread);
    return before;
}

// ---------------------------------------------------------------------------------------
// Commits: an end either finds the output committed whole or stops every commit that has
// not begun. A state, not a lock: a signal's handler may look at it at any moment.

enum { NONE_COMMITTED, COMMITTING, COMMITTED, COMMITS_FORBIDDEN };
volatile LONG commit_state = NONE_COMMITTED;

bool begin_commit(void*) {
    for (;;) {
        const LONG state = commit_state;
        // An end forbade it, and takes the end next: the failure that the refusal brings
        // must find that end taken, and leave the line and the status to it.
        if (state == COMMITS_FORBIDDEN) {
            while (end_state == END_NONE)
                Sleep(1);
            return false;
        }
        if (state == COMMITTING) {
            Sleep(0);
            continue;
        }
        if (InterlockedCompareExchange(&commit_state, COMMITTING, state) == state)
            return true;
    }
}

void end_commit(void*, bool committed) {
    InterlockedExchange(&commit_state, committed ? COMMITTED : NONE_COMMITTED);
}

const CommitGate commit_gate = { begin_commit, end_commit, nullptr };

// After this no commit begins. False when an output has been committed already, or (with
// `at_once`, for a signal's handler, which may wait for nothing) is being committed, which
// then completes: the work is done. Otherwise it waits for a commit under way.
bool forbid_commits(bool at_once) {
    for (;;) {
        const LONG state = commit_state;
        if (state == COMMITTED || (state == COMMITTING && at_once))
            return false;
        if (state == COMMITTING) {
            Sleep(0);
            continue;
        }
        if (state == COMMITS_FORBIDDEN
            || InterlockedCompareExchange(&commit_state, COMMITS_FORBIDDEN, state) == state)
            return true;
    }
}

bool forbid_commits_at_once() {
    return forbid_commits(true);
}

// ---------------------------------------------------------------------------------------
// Frames on standard output

volatile LONG writing = 0;            // the writer is inside a frame
volatile LONG writer_thread = 0;      // its Windows thread, and its thread on the host
volatile LONG writer_host_thread = 0;
volatile LONG frames_out = -1;        // whole with the reader; -1 before the pipeline
volatile LONG deliveries_stopped = 0;
volatile LONG deferred_signal = 0;    // an end that waits for the writer's frame

// Set where the program runs under Wine on Linux (take_linux_signals).
bool under_wine_on_linux = false;

[[noreturn]] void end_by_signal(int number, bool in_handler);

// A signal's end that waits for the frame under way on this thread: it happens now.
void finish_deferred_end() {
    const LONG number = InterlockedExchange(&deferred_signal, 0);
    if (number != 0)
        end_by_signal(int(number), false);
}

bool begin_frame(void*) {
    InterlockedExchange(&writer_thread, LONG(GetCurrentThreadId()));
    if (under_wine_on_linux)
        InterlockedExchange(&writer_host_thread, linux_gettid());
    InterlockedExchange(&writing, 1);
    if (deliveries_stopped) {
        InterlockedExchange(&writing, 0);
        finish_deferred_end();
        return false;
    }
    return true;
}

void end_frame(void*, int64_t frames, bool) {
    InterlockedExchange(&frames_out, LONG(frames));
    InterlockedExchange(&writing, 0);
    finish_deferred_end();
}

const FrameDelivery frame_delivery = { begin_frame, end_frame, nullptr };

// How long an end waits for a frame under way: a reader that takes nothing for so long has
// stopped reading, and the end cuts the frame then.
const int kFrameWaitMilliseconds = 5000;

enum FrameWait { WAIT_FOR_FRAME, WAIT_IN_HANDLER, NO_WAIT };

// From here on the writer begins no frame; a frame under way is waited for, unless it is
// this thread's own or the threads are gone. Answers the frames with the reader.
LONG stop_deliveries(FrameWait wait) {
    InterlockedExchange(&deliveries_stopped, 1);
    const bool own = wait == WAIT_IN_HANDLER ? linux_gettid() == writer_host_thread
                                             : LONG(GetCurrentThreadId()) == writer_thread;
    for (int waited = 0; wait != NO_WAIT && !own && writing && waited < kFrameWaitMilliseconds;
         ++waited) {
        if (wait == WAIT_IN_HANDLER)
            linux_sleep_milliseconds(1);
        else
            Sleep(1);
    }
    return frames_out;
}

// ---------------------------------------------------------------------------------------
// The line

// The user's file that the lines name, escaped (set_interrupt_subject); "" before a command
// has named it.
char subject[1024];
volatile LONG output_is_stream = 0;       // the output is standard output: a reader has frames

// The plug-in: its module, and the frame that it is working on and the thread it runs on,
// for the line that reports its fault or its end.
volatile HMODULE plugin_module = nullptr;
volatile LONG plugin_frame = -1;
volatile LONG plugin_thread = 0;

// The line, in a fixed buffer (commands/end_line.h).
using Line = EndLine;

// "parvane-host: <file>: <what>; nothing was written", or for standard output what its
// reader has: the frames handed over whole before the end.
void begin_line(Line* line, const char* what) {
    line->begin(kLinePrefix, subject, what);
}

void add_what_the_reader_has(Line* line, LONG frames) {
    line->add_what_the_reader_has(frames);
}

void end_line(Line* line, FrameWait wait) {
    const LONG frames = stop_deliveries(wait);
    if (output_is_stream)
        add_what_the_reader_has(line, frames);
    else
        line->add("; nothing was written");
    line->add("\n");
}

void write_to_standard_error(const Line& line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.text, DWORD(line.size), &written, nullptr);
}

// A temporary file by its current host name when its folder was renamed, else by the name
// it was made with.
long remove_by_host_name(const char* host_path, int host_fd) {
    char current[1024];
    if (current_host_name(host_fd, current, sizeof current))
        return linux_unlink(current);
    return linux_unlink(host_path);
}

// Before the process ends on its own. Under Wine on Linux a file is unlinked by its host
// name: the kernel's end below leaves Wine no time to delete a file marked for deletion,
// and deleting it through Windows fails while another thread of ours still has it open.
void remove_temporary_files_at_end() {
    if (under_wine_on_linux)
        remove_temporary_files_with(remove_by_host_name);
    remove_temporary_files_now();
}

// Under Wine on Linux the kernel ends every thread at once: Wine's own ending of a process
// whose threads are still at work can fault after the line has been written (status 139
// instead of 130). The temporary files are gone by then, and the line written.
[[noreturn]] void end_process(UINT status) {
    if (under_wine_on_linux)
        linux_exit_group(int(status));
    for (;;)
        TerminateProcess(GetCurrentProcess(), status);
}

// ---------------------------------------------------------------------------------------
// Ctrl+C, Ctrl+Break, the console's closing

Line interrupt_line;

BOOL WINAPI on_console_event(DWORD) {
    // After the commit the work is done: the program finishes as it would have. After a
    // failure's line it ends with that failure, which says what is true. Another end under
    // way ends the process: this thread holds the console's lock of its handlers, which
    // that end may need, so it must not wait here.
    if (!forbid_commits(false) || take_the_end(LONG(GetCurrentThreadId()), false) == END_TAKEN)
        return TRUE;
    remove_temporary_files_at_end();
    begin_line(&interrupt_line, "interrupted");
    end_line(&interrupt_line, WAIT_FOR_FRAME);
    write_to_standard_error(interrupt_line);
    end_process(130);
}

// ---------------------------------------------------------------------------------------
// Faults

Line fault_line;

void describe_exception(Line* line, const EXCEPTION_RECORD& r) {
    switch (r.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
        line->add("access violation ");
        line->add(r.NumberParameters < 2 ? "at"
                  : r.ExceptionInformation[0] == 0 ? "reading"
                  : r.ExceptionInformation[0] == 8 ? "executing" : "writing");
        if (r.NumberParameters >= 2) {
            line->add(" ");
            line->add_hex(uint32_t(r.ExceptionInformation[1]), 8);
        }
        break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: line->add("illegal instruction"); break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: line->add("integer division by zero"); break;
    case EXCEPTION_STACK_OVERFLOW: line->add("stack overflow"); break;
    case EXCEPTION_PRIV_INSTRUCTION: line->add("privileged instruction"); break;
    case EXCEPTION_IN_PAGE_ERROR: line->add("in-page error"); break;
    default:
        line->add("exception ");
        line->add_hex(uint32_t(r.ExceptionCode), 8);
    }
    // Where: the module and the offset in it.
    HMODULE module = nullptr;
    char path[MAX_PATH];
    line->add(" at ");
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                               | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(r.ExceptionAddress), &module)
        && GetModuleFileNameA(module, path, sizeof path) > 0) {
        path[MAX_PATH - 1] = '\0';
        const char* name = path;
        for (const char* p = path; *p; ++p)
            if (*p == '\\' || *p == '/')
                name = p + 1;
        line->add(name);
        line->add("+");
        line->add_hex(uint32_t(uintptr_t(r.ExceptionAddress) - uintptr_t(module)), 8);
    } else {
        line->add_hex(uint32_t(uintptr_t(r.ExceptionAddress)), 8);
    }
}

// A fault is the plug-in's when it lies in the plug-in's code, or in a system library that
// the plug-in's thread called while it worked on a frame.
bool in_plugin(const EXCEPTION_RECORD& r) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                           | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(r.ExceptionAddress), &module);
    if (module != nullptr && module == plugin_module)
        return true;
    return module != GetModuleHandleA(nullptr) && plugin_frame >= 0
        && plugin_thread == LONG(GetCurrentThreadId());
}

LONG WINAPI on_fault(EXCEPTION_POINTERS* info) {
    const LONG me = LONG(GetCurrentThreadId());
    const LONG before = take_the_end(me, true);
    if (before == END_TAKEN) {
        // The end under way may be this thread's own, faulting again: then end at once.
        if (end_thread == me)
            end_process(1);
        Sleep(INFINITE);
    }
    forbid_commits_at_once();
    remove_temporary_files_at_end();
    // After a failure's line the failure has spoken: the fault changes neither.
    if (before == END_FAILURE)
        end_process(1);
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    begin_line(&fault_line, "");
    if (in_plugin(r)) {
        fault_line.add("the plug-in crashed");
        if (plugin_frame >= 0) {
            fault_line.add(" at frame ");
            fault_line.add_number(plugin_frame);
        }
    } else {
        fault_line.add(kProgramName);
        fault_line.add(" crashed");
    }
    fault_line.add(": ");
    describe_exception(&fault_line, r);
    end_line(&fault_line, WAIT_FOR_FRAME);
    write_to_standard_error(fault_line);
    end_process(1);
}

// ---------------------------------------------------------------------------------------
// A plug-in that ends the process: exit, abort (and an exception that nothing catches),
// ExitProcess

Line exit_line;

// "the plug-in <how> at frame 150" while the plug-in works on a frame, "parvane-host <how>"
// otherwise: `how` is "ended the process" or "aborted". With `threads_gone` the system has
// ended every other thread (a frame under way stays cut). An end that is main's return, or
// another end under way, has its own line.
void end_unexpectedly(const char* how, bool threads_gone) {
    const LONG me = LONG(GetCurrentThreadId());
    const LONG before = take_the_end(me, true);
    if (before == END_TAKEN)
        return;
    forbid_commits_at_once();
    remove_temporary_files_at_end();
    if (before == END_FAILURE)
        end_process(1);
    begin_line(&exit_line, "");
    const bool plugins = plugin_frame >= 0 && (plugin_thread == me || threads_gone);
    if (plugins) {
        exit_line.add("the plug-in ");
    } else {
        exit_line.add(kProgramName);
        exit_line.add(" ");
    }
    exit_line.add(how);
    if (plugins) {
        exit_line.add(" at frame ");
        exit_line.add_number(plugin_frame);
    }
    end_line(&exit_line, threads_gone ? NO_WAIT : WAIT_FOR_FRAME);
    write_to_standard_error(exit_line);
    end_process(1);
}

void on_exit_call() {
    end_unexpectedly("ended the process", false);
}

void on_abort_signal(int) {
    end_unexpectedly("aborted", false);
}

// ExitProcess ends the other threads before anything of this program runs again, and Wine
// calls no TLS callback of the program at its detach: the plug-in's own imports of it and
// of _exit come here instead, while its thread and the writer's still run.
void WINAPI plugin_exit_process(UINT status) {
    end_unexpectedly("ended the process", false);
    ExitProcess(status);
}

void __cdecl plugin_exit_at_once(int status) {
    end_unexpectedly("ended the process", false);
    ExitProcess(UINT(status));
}

bool same_name(const char* a, const char* b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Points the entry of `module`'s import table for `library`!`name` at `with`.
void replace_import(HMODULE module, const char* library, const char* name, void* with) {
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         d->Name != 0; ++d) {
        if (!same_name(reinterpret_cast<const char*>(base + d->Name), library)
            || d->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0)
                continue;
            DWORD was = 0;
            if (VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function,
                               PAGE_READWRITE, &was)) {
                entries->u1.Function = reinterpret_cast<uintptr_t>(with);
                VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, was, &was);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// SIGTERM, SIGHUP and SIGINT under Wine on Linux

const int kSigHup = 1, kSigInt = 2, kSigTerm = 15;

Line signal_line;

void end_by_signal(int number, bool in_handler) {
    remove_temporary_files_with(remove_by_host_name);
    begin_line(&signal_line, number == kSigHup ? "hung up"
                             : number == kSigInt ? "interrupted" : "terminated");
    end_line(&signal_line, in_handler ? WAIT_IN_HANDLER : WAIT_FOR_FRAME);
    linux_write(2, signal_line.text, signal_line.size);
    linux_exit_group(128 + number);
}

// The program's main thread on the host, where the loader attached it.
volatile LONG main_host_thread = 0;

// Called by the kernel, as Linux calls (LINUX_ABI), on the stack of whichever thread it
// interrupted, with the three signals held. It returns through the restorer, rt_sigreturn,
// which gives back every register of the interrupted code.
LINUX_ABI void on_linux_signal(int number, void*, void*) {
    // The writer's own thread, inside a frame: the main thread takes the signal instead,
    // and its end waits for this frame as for any other (5 s at most).
    const LONG me = linux_gettid();
    if (output_is_stream && writing && me == writer_host_thread && me != main_host_thread) {
        linux_call(kLinuxTgkill, linux_call(kLinuxGetpid), main_host_thread, number);
        return;
    }
    // A signal after the commit, or while it is under way, leaves the program to finish; one
    // after a failure's line leaves the end to the failure, a second one or one during
    // another end to that end. The thread is not asked for its number: that is a function
    // of Windows.
    if (!forbid_commits_at_once() || take_the_end(kSignalThread, false) == END_TAKEN)
        return;
    // The writer is the main thread (no threads): the frame completes first (end_frame).
    if (output_is_stream && writing && me == writer_host_thread) {
        InterlockedExchange(&deferred_signal, number);
        return;
    }
    end_by_signal(number, true);
}

// SIGTERM and SIGHUP only where they are left to their default: a Wine that takes them has
// its reasons, and a signal that the program was started with ignored (nohup, a shell's
// background job) stays ignored. SIGINT too, which Wine turns into a Ctrl+C event on a
// thread that it starts for it: the end is the same, but it begins in the handler, so that
// a signal right after it finds the end taken and the first cause speaks. The three are
// held back while one of the handlers runs.
void take_linux_signals() {
    if (!wine_on_linux())
        return;
    under_wine_on_linux = true;
    main_host_thread = linux_gettid();
    for (int number : { kSigTerm, kSigHup, kSigInt }) {
        LinuxSigaction old = {};
        const auto ignored = reinterpret_cast<LinuxSignalHandler>(1);   // SIG_IGN
        if (linux_call(kLinuxSigaction, number, 0, linux_pointer(&old), 8) != 0
            || old.handler == ignored
            || (old.handler != nullptr && number != kSigInt))
            continue;
        LinuxSigaction action = {};
        action.handler = on_linux_signal;
        action.flags = kSaSiginfo | kSaRestart | kSaRestorer;
        action.restorer = parvane_signal_return;
        action.mask[0] = (1u << (kSigTerm - 1)) | (1u << (kSigHup - 1)) | (1u << (kSigInt - 1));
        linux_call(kLinuxSigaction, number, linux_pointer(&action), 0, 8);
    }
}

// ---------------------------------------------------------------------------------------

// Before a command has named its file, an interrupt names the last argument of the commands
// that write one (apply, generate, to-block, to-text): their output.
void name_output_from_command_line() {
    char command[16] = "", last[512] = "";
    int count = 0;
    for (const char* p = GetCommandLineA(); *p;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        char word[512];
        size_t n = 0;
        bool quoted = false;
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '"') {
                quoted = !quoted;
                continue;
            }
            if (n + 1 < sizeof word)
                word[n++] = *p >= 0 && *p < 0x20 ? '?' : *p;
        }
        word[n] = '\0';
        if (count == 1)
            snprintf(command, sizeof command, "%s", word);
        snprintf(last, sizeof last, "%s", word);
        ++count;
    }
    if (count < 4)
        return;
    for (const char* writer : { "apply", "generate", "to-block", "to-text" })
        if (strcmp(command, writer) == 0) {
            const bool stream = strcmp(last, "-") == 0;
            snprintf(subject, sizeof subject, "%s", stream ? "standard output" : last);
            output_is_stream = stream ? 1 : 0;
        }
}

volatile LONG installed = 0;

void install_once() {
    if (InterlockedExchange(&installed, 1) != 0)
        return;
    name_output_from_command_line();
    // Faults come to on_fault, never to Windows' dialog or Wine's debugger, whose report
    // would go to the standard output that the video goes to.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_fault);
    take_linux_signals();
}

// At the detach, the process is ending without main's return: something called
// ExitProcess.
void NTAPI on_attach(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        install_once();
    else if (reason == DLL_PROCESS_DETACH)
        end_unexpectedly("ended the process", true);
}

}  // namespace

// The loader calls the callbacks of the .CRT$XL* sections (the C runtime's TLS directory)
// before the program's entry point, and again when the process detaches.
extern "C" __attribute__((used, section(".CRT$XLP"))) const PIMAGE_TLS_CALLBACK
    parvane_attach_callback = on_attach;

void install_interrupt_handler() {
    install_once();
    // The C runtime puts its own filter in place at its start, after the TLS callback;
    // it passes what it does not handle to the one before it, but this one comes first.
    SetUnhandledExceptionFilter(on_fault);
    // A plug-in shares the C runtime (msvcrt.dll): its exit runs these handlers and its
    // abort raises this SIGABRT.
    atexit(on_exit_call);
    signal(SIGABRT, on_abort_signal);
}

void set_interrupt_subject(const std::string& name) {
    const std::string escaped = printable_message(name);
    snprintf(subject, sizeof subject, "%s", escaped.c_str());
    InterlockedExchange(&output_is_stream, name == output_name("-") ? 1 : 0);
}

void note_plugin(void* module) {
    plugin_module = static_cast<HMODULE>(module);
    replace_import(plugin_module, "kernel32.dll", "ExitProcess",
                   reinterpret_cast<void*>(plugin_exit_process));
    replace_import(plugin_module, "msvcrt.dll", "_exit",
                   reinterpret_cast<void*>(plugin_exit_at_once));
}

void note_plugin_frame(int32_t frame) {
    InterlockedExchange(&plugin_thread, LONG(GetCurrentThreadId()));
    InterlockedExchange(&plugin_frame, frame);
}

const CommitGate* program_commit_gate() {
    return &commit_gate;
}

const FrameDelivery* program_frame_delivery() {
    InterlockedCompareExchange(&frames_out, 0, -1);
    return &frame_delivery;
}

void claim_failure_line() {
    const LONG me = LONG(GetCurrentThreadId());
    if (InterlockedCompareExchange(&end_state, END_FAILURE, END_NONE) != END_TAKEN
        || end_thread == me)
        return;
    finish_deferred_end();
    Sleep(INFINITE);
}

std::string incomplete_output_note() {
    if (!output_is_stream)
        return std::string();
    Line note = {};
    add_what_the_reader_has(&note, frames_out);
    return std::string(note.text, note.size);
}

int end_program(int status) {
    if (take_the_end(LONG(GetCurrentThreadId()), true) == END_TAKEN) {
        finish_deferred_end();
        Sleep(INFINITE);
    }
    return status;
}

void end_program_at_once(int status) {
    if (take_the_end(LONG(GetCurrentThreadId()), true) == END_TAKEN) {
        finish_deferred_end();
        Sleep(INFINITE);
    }
    remove_temporary_files_at_end();
    end_process(UINT(status));
}
