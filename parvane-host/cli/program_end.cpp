// How parvane-host ends when it does not finish: Ctrl+C and the console's closing, a
// termination or hang-up signal under Wine, a fault in the plug-in or in the tool. Each ends
// the process with one line on standard error that names the user's file, after removing
// the temporary files, and only one of them ends it: whatever comes second leaves the end
// to the one under way.
//
// The handlers are in place before the program's own code runs: a TLS callback runs while
// the system loader attaches the program, before the C runtime starts. Wine's console
// handling turns SIGINT into a Ctrl+C event on a thread of its own, whose start waits for the
// loader, so it finds the handler even when it comes that early; the default handler, which
// it would find otherwise, ends the process with status 0 under Wine. A SIGINT before Wine
// has set up its own handlers ends the process by the signal's default, without a word.
//
// Wine leaves SIGTERM and SIGHUP to the host system's default, which ends the process
// without a word. Where Wine runs on Linux, this program takes the two signals itself with
// the kernel's own calls: their handler calls nothing of Windows or of Wine (the signal may
// interrupt either), only the kernel: it removes the temporary files by their host names,
// writes the line prepared for it and ends all threads of the process with 128 + the
// signal's number, the status that the default gives.
#include <windows.h>

#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "parvane-host/cli/command_support.h"
#include "media/files.h"

namespace {

// The one end of the process: the first to take it ends the process.
volatile LONG end_taken = 0;
volatile LONG end_thread = 0;

bool take_the_end(LONG thread) {
    if (InterlockedCompareExchange(&end_taken, 1, 0) == 0) {
        InterlockedExchange(&end_thread, thread);
        return true;
    }
    return false;
}

// The user's file that the lines name, escaped (set_interrupt_subject); "" before a command
// has named it.
char subject[1024];
volatile LONG output_is_stream = 0;       // the output is standard output: a reader has frames

volatile LONG failure_reported = 0;       // a command's failure has printed its line

// The plug-in: its module, and the frame that it is working on and the thread it runs on,
// for the line that reports its fault.
volatile HMODULE plugin_module = nullptr;
volatile LONG plugin_frame = -1;
volatile LONG plugin_thread = 0;

// A line built in a fixed buffer: handlers at the end may find the heap's lock taken.
struct Line {
    char text[1536];
    size_t size;
    void add(const char* s) {
        while (*s && size + 1 < sizeof text)
            text[size++] = *s++;
    }
    void add_number(int64_t v) {
        char digits[24];
        int n = 0;
        uint64_t u = v < 0 ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
        do {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0)
            add("-");
        while (n > 0) {
            const char d[2] = { digits[--n], '\0' };
            add(d);
        }
    }
    void add_hex(uint32_t v) {
        static const char kHex[] = "0123456789abcdef";
        char d[11] = "0x";
        for (int i = 0; i < 8; ++i)
            d[2 + i] = kHex[(v >> (28 - 4 * i)) & 15];
        d[10] = '\0';
        add(d);
    }
};

// "parvane-host: <file>: <what>; nothing was written", or for standard output what its
// reader has: the frames handed over before the end.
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

void end_line(Line* line) {
    const int64_t frames = stop_deliveries();
    if (output_is_stream && frames >= 0) {
        line->add("; the output is incomplete: the reader got ");
        line->add_number(frames);
        line->add(frames == 1 ? " frame" : " frames");
    } else if (output_is_stream) {
        line->add("; the output is incomplete");
    } else {
        line->add("; nothing was written");
    }
    line->add("\n");
}

void write_to_standard_error(const Line& line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.text, DWORD(line.size), &written, nullptr);
}

// Set where the program runs under Wine on 32-bit Linux (take_linux_signals).
bool under_wine_on_linux = false;
[[noreturn]] void end_under_wine(UINT status);

long remove_by_host_path(const char* host_path);

// Before the process ends on its own. Under Wine on Linux a file is unlinked by its host
// name: the kernel's end below leaves Wine no time to delete a file marked for deletion,
// and deleting it through Windows fails while another thread of ours still has it open.
void remove_temporary_files_at_end() {
    if (under_wine_on_linux)
        remove_temporary_files_with(remove_by_host_path);
    remove_temporary_files_now();
}

// Under Wine on Linux the kernel ends every thread at once: Wine's own ending of a process
// whose threads are still at work can fault after the line has been written (status 139
// instead of 130). The temporary files are gone by then, and the line written.
[[noreturn]] void end_process(UINT status) {
    if (under_wine_on_linux)
        end_under_wine(status);
    for (;;)
        TerminateProcess(GetCurrentProcess(), status);
}

// ---------------------------------------------------------------------------------------
// Ctrl+C, Ctrl+Break, the console's closing

Line interrupt_line;

BOOL WINAPI on_console_event(DWORD) {
    // After the commit the work is done: the program finishes as it would have. After a
    // failure's line it ends with that failure, which says what is true.
    if (!forbid_commits() || failure_reported)
        return TRUE;
    // Another end is under way and ends the process. This thread holds the console's lock
    // of its handlers, which that end may need: it must not wait here.
    if (!take_the_end(LONG(GetCurrentThreadId())))
        return TRUE;
    remove_temporary_files_at_end();
    begin_line(&interrupt_line, "interrupted");
    end_line(&interrupt_line);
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
            line->add_hex(uint32_t(r.ExceptionInformation[1]));
        }
        break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: line->add("illegal instruction"); break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: line->add("integer division by zero"); break;
    case EXCEPTION_STACK_OVERFLOW: line->add("stack overflow"); break;
    case EXCEPTION_PRIV_INSTRUCTION: line->add("privileged instruction"); break;
    case EXCEPTION_IN_PAGE_ERROR: line->add("in-page error"); break;
    default:
        line->add("exception ");
        line->add_hex(uint32_t(r.ExceptionCode));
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
        line->add_hex(uint32_t(uintptr_t(r.ExceptionAddress) - uintptr_t(module)));
    } else {
        line->add_hex(uint32_t(uintptr_t(r.ExceptionAddress)));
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
    if (!take_the_end(LONG(GetCurrentThreadId()))) {
        // The end under way may be this thread's own, faulting again: then end at once.
        if (end_thread == LONG(GetCurrentThreadId()))
            end_process(1);
        Sleep(INFINITE);
    }
    forbid_commits_at_once();
    remove_temporary_files_at_end();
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
    end_line(&fault_line);
    write_to_standard_error(fault_line);
    end_process(1);
}

// ---------------------------------------------------------------------------------------
// SIGTERM and SIGHUP under Wine on 32-bit Linux

#if defined(__i386__)
long linux_call(long number, long a, long b, long c, long d = 0) {
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d)
                     : "memory");
    return result;
}

const long kLinuxWrite = 4, kLinuxUnlink = 10, kLinuxExitGroup = 252, kLinuxSigaction = 174;
const int kSigHup = 1, kSigTerm = 15;

long linux_unlink(const char* path) {
    return linux_call(kLinuxUnlink, long(path), 0, 0);
}

struct LinuxSigaction {          // the kernel's struct sigaction for i386 rt_sigaction
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint32_t mask[2];
};
const unsigned long kSaRestorer = 0x04000000;

extern "C" void parvane_signal_return();
__asm__(".text\n"
        "_parvane_signal_return:\n"
        "    movl $173, %eax\n"           // rt_sigreturn
        "    int $0x80\n");

Line signal_line;
volatile LONG signal_taken = 0;

void on_linux_signal(int number) {
    // A signal after the commit, or while it is under way, leaves the program to finish;
    // so does one that comes while the program ends otherwise. The thread is not asked for
    // its number: that is a function of Windows.
    if (InterlockedCompareExchange(&signal_taken, 1, 0) != 0 || !forbid_commits_at_once()
        || !take_the_end(-1))
        return;
    remove_temporary_files_with(linux_unlink);
    begin_line(&signal_line, number == kSigHup ? "hung up" : "terminated");
    end_line(&signal_line);
    linux_call(kLinuxWrite, 2, long(signal_line.text), long(signal_line.size));
    for (;;)
        linux_call(kLinuxExitGroup, 128 + number, 0, 0);
}

bool on_linux_under_wine() {
    typedef void (__cdecl* HostVersionFn)(const char** sysname, const char** release);
    const HostVersionFn host_version = reinterpret_cast<HostVersionFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_host_version")));
    if (host_version == nullptr)
        return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    host_version(&sysname, &release);
    return sysname != nullptr && strcmp(sysname, "Linux") == 0;
}

// Only where the signal is left to its default: a Wine that takes it has its reasons. The
// 32-bit calls answer an error where the process is not a 32-bit one; IsWow64Process cannot
// tell, as it says TRUE for a 32-bit Wine process in a 64-bit prefix.
[[noreturn]] void end_under_wine(UINT status) {
    for (;;)
        linux_call(kLinuxExitGroup, long(status), 0, 0);
}

long remove_by_host_path(const char* host_path) {
    return linux_unlink(host_path);
}

void take_linux_signals() {
    if (!on_linux_under_wine())
        return;
    under_wine_on_linux = true;
    for (int number : { kSigTerm, kSigHup }) {
        LinuxSigaction old = {};
        if (linux_call(kLinuxSigaction, number, 0, long(&old), 8) != 0 || old.handler != nullptr)
            continue;
        LinuxSigaction action = {};
        action.handler = on_linux_signal;
        action.flags = kSaRestorer;
        action.restorer = parvane_signal_return;
        linux_call(kLinuxSigaction, number, long(&action), 0, 8);
    }
}
#else
[[noreturn]] void end_under_wine(UINT status) {
    for (;;)
        TerminateProcess(GetCurrentProcess(), status);
}
long remove_by_host_path(const char*) {
    return -1;
}
void take_linux_signals() {}
#endif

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

void NTAPI on_attach(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        install_once();
}

}  // namespace

// The loader calls the callbacks of the .CRT$XL* sections (the C runtime's TLS directory)
// before the program's entry point.
extern "C" __attribute__((used, section(".CRT$XLP"))) const PIMAGE_TLS_CALLBACK
    parvane_attach_callback = on_attach;

void install_interrupt_handler() {
    install_once();
    // The C runtime puts its own filter in place at its start, after the TLS callback;
    // it passes what it does not handle to the one before it, but this one comes first.
    SetUnhandledExceptionFilter(on_fault);
}

void set_interrupt_subject(const std::string& name) {
    const std::string escaped = printable_message(name);
    snprintf(subject, sizeof subject, "%s", escaped.c_str());
    InterlockedExchange(&output_is_stream, name == output_name("-") ? 1 : 0);
}

void note_plugin(HMODULE module) {
    plugin_module = module;
}

void note_plugin_frame(int32_t frame) {
    InterlockedExchange(&plugin_thread, LONG(GetCurrentThreadId()));
    InterlockedExchange(&plugin_frame, frame);
}

int end_program(int status) {
    if (!take_the_end(LONG(GetCurrentThreadId())))
        Sleep(INFINITE);
    return status;
}

void end_program_at_once(int status) {
    if (!take_the_end(LONG(GetCurrentThreadId())))
        Sleep(INFINITE);
    remove_temporary_files_at_end();
    end_process(UINT(status));
}

void wait_if_ending_elsewhere() {
    if (end_taken && end_thread != LONG(GetCurrentThreadId()))
        Sleep(INFINITE);
    InterlockedExchange(&failure_reported, 1);
}
