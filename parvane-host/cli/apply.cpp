// parvane-host apply: the plug-in over a whole Y4M clip, file or pipe, into a Y4M clip, as
// the host renders it frame after frame.
#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "media/files.h"
#include "media/y4m.h"
#include "pipeline/frame_pipeline.h"

namespace {

// start and last are readings of now_seconds. last is the time of the latest line written, and
// show_progress measures its half-second pause from it.
struct Progress {
    bool shown;
    double start, last;
};

void show_progress(Progress* p, int64_t frames, bool final) {
    if (!p->shown)
        return;
    const double t = now_seconds();
    // At most one line per half second, so a fast clip does not spend its time on the console. The
    // final call skips the wait, so the last count is shown even right after another line.
    if (!final && t - p->last < 0.5)
        return;
    p->last = t;
    const double elapsed = t - p->start;
    // One write a line: standard error is unbuffered, and a console draws each write.
    char line[80];
    // The carriage return makes each line overwrite the one before, and only the final one moves
    // on to a new line. 120 frames after 4 seconds read as "frame 120  30.0 fps"; a zero elapsed
    // time gives 0.0 instead of a division by zero.
    const int n = snprintf(line, sizeof line, "\rframe %lld  %.1f fps %s",
                           static_cast<long long>(frames),
                           elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0,
                           final ? "\n" : "");
    _write(_fileno(stderr), line, static_cast<unsigned>(n));
}

void show_running_progress(void* context, int64_t frames) {
    show_progress(static_cast<Progress*>(context), frames, false);
}

// The plug-in over one frame, on the pipeline's calling thread.
struct PluginRun {
    const LoadedPlugin* plugin;
    HostEdit* edit;             // its frames are the pipeline's
    int32_t width, height, stride;
};

YcPixel* render_frame(void* context, int32_t frame, YcPixel* image, YcPixel* scratch) {
    PluginRun* run = static_cast<PluginRun*>(context);
    FramePictures pictures = { image, scratch, run->width, run->height, run->stride };
    note_plugin_frame(frame);
    run_frame(*run->plugin, run->edit, frame, &pictures);
    note_plugin_frame(-1);
    return pictures.image;
}

}  // namespace

const CommandOption kApplyOptions[] = {
    { "--settings", nullptr, TEXT, "S.txt", "the settings as text (this or --block)" },
    { "--block", nullptr, TEXT, "S.bin", "the settings as the host's 80-byte block" },
    { "--preview", nullptr, FLAG, nullptr, "tick the host's preview checkbox" },
    { "--quiet", "-q", FLAG, nullptr, "no progress on standard error" },
    { "--memory", nullptr, FLAG, nullptr, "print the peak working set at the end" },
    { "--dll", nullptr, TEXT, "PATH", "the plug-in to load (the one beside the program)" },
    { "--threads", nullptr, NUMBER, "N",
      "worker threads; 0 runs every stage inline on one thread (by the processors)" },
};
const CommandSpec kApplyCommand = command_spec(
    "apply", "IN.y4m OUT.y4m", 2, "an input and an output clip",
    "the plug-in over a clip, frame after frame; - is standard input or output",
    kApplyOptions);

int run_apply(int argc, char** argv) {
    ParsedCommand args;
    if (!parse_command_line(kApplyCommand, argc, argv, &args))
        return 1;
    const std::string settings_path = args.text("--settings"), block_path = args.text("--block");
    const std::string dll_path = args.text("--dll", default_dll_path());
    const bool preview = args.has("--preview"), quiet = args.has("--quiet");
    const bool memory = args.has("--memory");
    const int32_t threads = args.number("--threads", -1);
    const std::vector<std::string>& files = args.arguments;
    const std::string& in_path = files[0];
    const std::string& out_path = files[1];
    const std::string in_name = input_name(in_path);
    set_interrupt_subject(output_name(out_path));

    CopySettings settings;
    std::string settings_file;
    SettingsForm form;
    if (!load_settings_option(settings_path, block_path, &settings, &settings_file, &form))
        return 1;
    // Writing the input over itself would read frames that the run has replaced.
    if (in_path != "-" && out_path != "-" && same_file(in_path, out_path))
        return fail(out_path + ": the output is the input clip; give the output another name");
    Y4mClip clip;
    std::string error;
    if (!open_y4m_clip(in_path, &clip, &error))
        return fail(error);
    Y4mInput& input = clip.input;
    const Y4mFormat& format = input.format;

    // The host's two pictures. An editor's rows are longer than the picture, so these are
    // too, by 8 to 15 pixels: every run exercises the plug-in's use of the pitch.
    const int32_t stride = ((format.width + 7) & ~7) + 8;

    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    set_plugin_settings(plugin, settings);
    host_state.preview = preview ? 1 : 0;

    OutputFile out;
    if (!open_output(out_path, program_commit_gate(), &out, &error)) {
        unload_plugin(&plugin);
        return fail(error);
    }
    const std::string header = format_y4m_header(format);
    fwrite(header.data(), 1, header.size(), out.stream);

    Progress progress{!quiet && _isatty(_fileno(stderr)) != 0, now_seconds(), 0.0};
    HostEdit edit;
    PluginRun run{ &plugin, &edit, format.width, format.height, stride };
    FramePipelineSetup setup{ &input, out.stream, stride, render_frame, &run,
                              show_running_progress, &progress };
    setup.threads = threads;
    setup.delivery = program_frame_delivery();
    FramePipeline* pipeline = nullptr;
    if (!allocate_for_pictures(in_name, format, [&] { pipeline = new_frame_pipeline(setup); })) {
        unload_plugin(&plugin);
        discard_output(&out);
        return 1;
    }
    edit.frames = HostFrameSource{ frame_pipeline_fetch, pipeline };
    const FramePipelineResult result = run_frame_pipeline(pipeline);
    edit.frames = HostFrameSource{};
    int status = 0;
    if (result.end == PIPELINE_INPUT_FAILED)
        status = fail(in_name + ": " + result.error + incomplete_output_note());
    else if (result.end == PIPELINE_OUTPUT_FAILED) {
        // A reader that closed the pipe has what it took.
        bool reader_gone = false;
        const std::string why = write_error(out, result.write_errno, &reader_gone);
        status = fail(why + (reader_gone ? std::string() : incomplete_output_note()));
    }
    // A thread waits in a read or write that does not return, holding its stream.
    if (result.threads_left)
        end_program_at_once(status != 0 ? status : 1);
    show_progress(&progress, result.frames, true);
    unload_plugin(&plugin);
    if (status == 0 && result.frames == 0)
        status = fail(in_name + ": the clip has no frames");
    if (status != 0) {
        discard_output(&out);
        return status;
    }
    if (!commit_output(&out, &error))
        return fail(error);
    if (memory)
        fprintf(stderr, "peak working set %llu KiB\n",
                static_cast<unsigned long long>(peak_working_set() / 1024));
    return 0;
}
