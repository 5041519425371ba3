// parvane-host: runs the plug-in DLL outside the editor, through its binary interface.
//
//   apply     the filter over a whole Y4M clip, file or pipe, into a Y4M clip
//   window    the real settings window for a settings file, written back when it closes
//   to-block, to-text   between the settings text and the host's 80-byte block
//   generate  the synthetic test clip
//   bench     process_frame against memcpy at 1920 x 1080
#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/cli.h"
#include "parvane-host/cli/files.h"
#include "parvane-host/cli/frame_pipeline.h"
#include "parvane-host/cli/generate.h"
#include "parvane-host/cli/samples.h"
#include "parvane-host/cli/settings_text.h"
#include "parvane-host/cli/y4m.h"

#if !defined(PARVANE_PLUGIN_FILE)
#define PARVANE_PLUGIN_FILE "parvane.dll"
#endif

static const char kUsage[] =
    "usage:\n"
    "  parvane-host apply (--settings FILE | --block FILE) [--preview] [--quiet] [--memory]\n"
    "                     [--dll PATH] IN.y4m OUT.y4m      (- for standard input / output)\n"
    "  parvane-host window (--settings FILE | --block FILE) [--dll PATH]\n"
    "                      [--max-width N] [--max-height N] [--max-frames N] [--screenshot PNG]\n"
    "  parvane-host to-block SETTINGS.txt BLOCK.bin\n"
    "  parvane-host to-text BLOCK.bin SETTINGS.txt\n"
    "  parvane-host generate [--size WxH] [--frames N] [--chroma 444|422|420] OUT.y4m\n"
    "  parvane-host bench [--dll PATH] [--repeats N]\n";

int fail(const std::string& message) {
    fprintf(stderr, "parvane-host: %s\n", message.c_str());
    return 1;
}

std::string default_dll_path() {
    char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    return dir + PARVANE_PLUGIN_FILE;
}

bool load_plugin_or_report(const std::string& path, LoadedPlugin* plugin) {
    char error[512] = "";
    if (!load_plugin(path.c_str(), plugin, error, sizeof error)) {
        // The runtime's reason may name the file already.
        const std::string reason = error;
        fail(reason.compare(0, path.size(), path) == 0 ? reason : path + ": " + reason);
        return false;
    }
    return true;
}

double now_seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

uint64_t peak_working_set() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakWorkingSetSize;
}

// ---------------------------------------------------------------------------------------
// Arguments


static bool parse_number_option(const char* name, const char* text, int32_t* out) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > INT32_MAX) {
        fail(std::string("option ") + name + ": '" + text + "' is not a number");
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

static bool parse_options(int argc, char** argv, Options* o) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        auto value = [&]() { return argv[++i]; };
        if (a == "--preview") {
            o->preview = true;
        } else if (a == "--quiet" || a == "-q") {
            o->quiet = true;
        } else if (a == "--memory") {
            o->memory = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 && !has_value) {
            fail("option " + a + " needs a value");
            return false;
        } else if (a == "--settings") {
            o->settings_path = value();
        } else if (a == "--block") {
            o->block_path = value();
        } else if (a == "--dll") {
            o->dll_path = value();
        } else if (a == "--screenshot") {
            o->screenshot_path = value();
        } else if (a == "--size") {
            o->size = value();
        } else if (a == "--chroma") {
            o->chroma = value();
        } else if (a == "--max-width") {
            if (!parse_number_option("--max-width", value(), &o->max_width)) return false;
        } else if (a == "--max-height") {
            if (!parse_number_option("--max-height", value(), &o->max_height)) return false;
        } else if (a == "--max-frames") {
            if (!parse_number_option("--max-frames", value(), &o->max_frames)) return false;
        } else if (a == "--frames") {
            if (!parse_number_option("--frames", value(), &o->frames)) return false;
        } else if (a == "--repeats") {
            if (!parse_number_option("--repeats", value(), &o->repeats)) return false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            fail("unknown option " + a + "\n" + kUsage);
            return false;
        } else {
            o->positional.push_back(a);
        }
    }
    if (o->dll_path.empty())
        o->dll_path = default_dll_path();
    return true;
}

static bool want_positional(const Options& o, size_t count, const char* what) {
    if (o.positional.size() != count) {
        fail(std::string("expected ") + what + "\n" + kUsage);
        return false;
    }
    return true;
}

// The settings from --settings (text) or --block (80 bytes), named in every message.
static bool load_settings(const Options& o, CopySettings* s) {
    if (o.settings_path.empty() == o.block_path.empty()) {
        fail("give the settings with either --settings FILE or --block FILE");
        return false;
    }
    const std::string& path = o.block_path.empty() ? o.settings_path : o.block_path;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(path.c_str(), &bytes, &error)) {
        fail(path + ": " + error);
        return false;
    }
    const bool ok = o.block_path.empty()
        ? parse_settings_text(std::string(bytes.begin(), bytes.end()), s, &error)
        : settings_from_block(bytes.data(), bytes.size(), s, &error);
    if (!ok)
        fail(path + ": " + error);
    return ok;
}

// ---------------------------------------------------------------------------------------
// apply

// Ctrl+C or Ctrl+Break: the frame loop stops after the frame at hand and the partial output
// is deleted, as after any other failure.
static volatile LONG interrupted = 0;

static BOOL WINAPI on_console_break(DWORD) {
    InterlockedExchange(&interrupted, 1);
    return TRUE;
}

struct Progress {
    bool shown;
    double start, last;
};
static void show_progress(Progress* p, int64_t frames, bool final);

static void show_running_progress(void* context, int64_t frames) {
    show_progress(static_cast<Progress*>(context), frames, false);
}

// The plug-in over one frame, on the pipeline's calling thread.
struct PluginRun {
    LoadedPlugin* plugin;
    int32_t width, height, stride;
};

static YcPixel* process_one_frame(void* context, int32_t frame, YcPixel* image,
                                  YcPixel* scratch) {
    PluginRun* run = static_cast<PluginRun*>(context);
    static int32_t edit_handle_storage;
    FrameContext c = {};
    c.image = image;
    c.scratch = scratch;
    c.width = run->width;
    c.height = run->height;
    c.stride = run->stride;
    c.frame_index = frame;
    c.edit_handle = &edit_handle_storage;
    run->plugin->descriptor->process_callback(run->plugin->descriptor, &c);
    return c.image;
}

static void show_progress(Progress* p, int64_t frames, bool final) {
    if (!p->shown)
        return;
    const double t = now_seconds();
    if (!final && t - p->last < 0.5)
        return;
    p->last = t;
    const double elapsed = t - p->start;
    // One write a line: standard error is unbuffered, and a console draws each write.
    char line[80];
    const int n = snprintf(line, sizeof line, "\rframe %lld  %.1f fps %s",
                           static_cast<long long>(frames),
                           elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0,
                           final ? "\n" : "");
    _write(_fileno(stderr), line, static_cast<unsigned>(n));
}

static int run_apply(const Options& o) {
    if (!want_positional(o, 2, "an input and an output clip"))
        return 1;
    const char* in_path = o.positional[0].c_str();
    const char* out_path = o.positional[1].c_str();
    CopySettings settings;
    if (!load_settings(o, &settings))
        return 1;

    std::string error;
    FILE* in_stream = nullptr;
    bool seekable = false;
    if (!open_input(in_path, &in_stream, &seekable, &error))
        return fail(std::string(in_path) + ": " + error);
    FILE* spool = nullptr;
    if (!seekable && (spool = open_spool_file(&error)) == nullptr) {
        close_input(in_path, in_stream);
        return fail(std::string(in_path) + ": " + error);
    }
    Y4mInput input;
    const auto finish_input = [&]() {
        close_input(in_path, in_stream);
        if (spool)
            fclose(spool);
    };
    if (!open_y4m_input(&input, in_stream, spool, &error)) {
        finish_input();
        return fail(std::string(in_path) + ": " + error);
    }
    const Y4mFormat& format = input.format;

    LoadedPlugin plugin;
    if (!load_plugin_or_report(o.dll_path, &plugin)) {
        finish_input();
        return 1;
    }
    memcpy(plugin.descriptor->extra_data, &settings, sizeof settings);
    host_state.preview = o.preview ? 1 : 0;

    OutputFile out;
    if (!open_output(out_path, &out, &error)) {
        unload_plugin(&plugin);
        finish_input();
        return fail(error);
    }
    const std::string header = format_y4m_header(format);
    fwrite(header.data(), 1, header.size(), out.stream);

    // The host's two pictures. An editor's rows are longer than the picture, so these are
    // too, by 8 to 15 pixels: every run exercises the plug-in's use of the pitch.
    const int32_t stride = ((format.width + 7) & ~7) + 8;
    Progress progress{!o.quiet && _isatty(_fileno(stderr)) != 0, now_seconds(), 0.0};
    PluginRun run{ &plugin, format.width, format.height, stride };
    FramePipelineSetup setup{ &input, out.stream, stride, process_one_frame, &run,
                              &interrupted, show_running_progress, &progress };

    SetConsoleCtrlHandler(on_console_break, TRUE);
    const FramePipelineResult result = run_frame_pipeline(setup);
    int status = 0;
    const int64_t frame = result.frames;
    switch (result.end) {
    case PIPELINE_DONE:
        break;
    case PIPELINE_INPUT_FAILED:
        status = fail(std::string(in_path) + ": " + result.error);
        break;
    case PIPELINE_OUTPUT_FAILED:
        status = fail(std::string(out_path) + ": " + result.error);
        break;
    case PIPELINE_INTERRUPTED:
        status = fail(std::string(out_path) + ": interrupted"
                      + (out.temp_path.empty() ? "" : "; no output written"));
        break;
    }
    if (result.threads_left) {
        // A thread waits in a read or write that does not return; ending the process
        // closes the input, the spool and the output, which is discarded first.
        discard_output(&out);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status != 0 ? status : 1));
    }
    show_progress(&progress, frame, true);
    unload_plugin(&plugin);
    finish_input();
    if (status == 0 && frame == 0)
        status = fail(std::string(in_path) + ": the clip has no frames");
    if (status != 0) {
        discard_output(&out);
        return status;
    }
    if (!commit_output(&out, &error))
        return fail(error);
    if (o.memory)
        fprintf(stderr, "peak working set %llu KiB\n",
                static_cast<unsigned long long>(peak_working_set() / 1024));
    return 0;
}

// ---------------------------------------------------------------------------------------
// window

static int run_window(const Options& o) {
    if (!want_positional(o, 0, "no clip: the settings file is given with --settings or --block"))
        return 1;
    CopySettings settings;
    if (!load_settings(o, &settings))
        return 1;
    LoadedPlugin plugin;
    if (!load_plugin_or_report(o.dll_path, &plugin))
        return 1;
    memcpy(plugin.descriptor->extra_data, &settings, sizeof settings);
    host_state.enabled = 1;
    host_state.max_width = o.max_width;
    host_state.max_height = o.max_height;
    host_state.max_frames = o.max_frames;
    static int32_t edit_handle_storage;
    HWND window = open_settings_window(plugin, &edit_handle_storage);
    if (window == nullptr) {
        unload_plugin(&plugin);
        return fail("cannot make the settings window");
    }
    int status = 0;
    if (!o.screenshot_path.empty()) {
        pump_messages();
        if (!save_window_screenshot(window, o.screenshot_path.c_str()))
            status = fail(o.screenshot_path + ": cannot write the screenshot");
    } else {
        run_message_loop_until_closed(window);
    }
    memcpy(&settings, plugin.descriptor->extra_data, sizeof settings);
    close_settings_window(window);
    unload_plugin(&plugin);
    if (status != 0)
        return status;

    // Back in the form it came in.
    std::string error;
    const std::string& path = o.block_path.empty() ? o.settings_path : o.block_path;
    bool ok;
    if (o.block_path.empty()) {
        const std::string text = format_settings_text(settings);
        ok = write_whole_file(path.c_str(), text.data(), text.size(), &error);
    } else {
        uint8_t block[80];
        settings_to_block(settings, block);
        ok = write_whole_file(path.c_str(), block, sizeof block, &error);
    }
    return ok ? 0 : fail(path + ": " + error);
}

// ---------------------------------------------------------------------------------------
// to-block, to-text

static int run_convert(const Options& o, bool to_block) {
    if (!want_positional(o, 2, "an input and an output file"))
        return 1;
    const std::string& in = o.positional[0];
    const std::string& out = o.positional[1];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(in.c_str(), &bytes, &error))
        return fail(in + ": " + error);
    CopySettings s;
    if (to_block) {
        if (!parse_settings_text(std::string(bytes.begin(), bytes.end()), &s, &error))
            return fail(in + ": " + error);
        uint8_t block[80];
        settings_to_block(s, block);
        if (!write_whole_file(out.c_str(), block, sizeof block, &error))
            return fail(out + ": " + error);
        return 0;
    }
    if (!settings_from_block(bytes.data(), bytes.size(), &s, &error))
        return fail(in + ": " + error);
    const std::string text = format_settings_text(s);
    if (!write_whole_file(out.c_str(), text.data(), text.size(), &error))
        return fail(out + ": " + error);
    return 0;
}

// ---------------------------------------------------------------------------------------
// generate

static int run_generate(const Options& o) {
    if (!want_positional(o, 1, "an output clip"))
        return 1;
    Y4mFormat f{};
    std::string error;
    const std::string size = o.size.empty() ? "640x480" : o.size;
    const size_t x = size.find('x');
    const std::string chroma = o.chroma.empty() ? "420jpeg" : o.chroma;
    const std::string header = "YUV4MPEG2 W" + (x == std::string::npos ? size : size.substr(0, x))
                             + " H" + (x == std::string::npos ? "" : size.substr(x + 1))
                             + " F25:1 Ip A1:1 C" + chroma;
    if (!parse_y4m_header(header, &f, &error))
        return fail("--size " + size + " --chroma " + chroma + ": " + error);
    OutputFile out;
    if (!open_output(o.positional[0].c_str(), &out, &error))
        return fail(error);
    const std::string line = format_y4m_header(f);
    fwrite(line.data(), 1, line.size(), out.stream);
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    for (int32_t frame = 0; frame < o.frames; ++frame) {
        generate_planes(f, frame, planes.data());
        fwrite("FRAME\n", 1, 6, out.stream);
        fwrite(planes.data(), 1, planes.size(), out.stream);
    }
    if (!commit_output(&out, &error))
        return fail(error);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    Options o;
    if (!parse_options(argc, argv, &o))
        return 1;
    if (command == "bench")
        return run_bench(o);
    if (command == "apply")
        return run_apply(o);
    if (command == "window")
        return run_window(o);
    if (command == "to-block")
        return run_convert(o, true);
    if (command == "to-text")
        return run_convert(o, false);
    if (command == "generate")
        return run_generate(o);
    return fail("unknown command '" + command + "'\n" + kUsage);
}
