// apply: the plug-in over a Y4M clip, file or pipe, into a Y4M clip, as the host renders it
// frame after frame; with --frames, only some of the output's frames, for a run in pieces.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "media/files.h"
#include "media/y4m.h"
#include "pipeline/frame_pipeline.h"

namespace {

struct Progress {
    bool shown;
    double start, last;
};

void show_progress(Progress* p, int64_t frames, bool final) {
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
    write_error_line(std::string(line, static_cast<size_t>(n)));
}

void show_running_progress(void* context, int64_t frames) {
    show_progress(static_cast<Progress*>(context), frames, false);
}

}  // namespace

const CommandOption kApplyOptions[] = {
    { "--settings", nullptr, TEXT, "S.txt", "the settings as text (this or --block)" },
    { "--block", nullptr, TEXT, "S.bin", "the settings as the host's 80-byte block" },
    { "--preview", nullptr, FLAG, nullptr, "tick the host's preview checkbox" },
    { "--frames", nullptr, TEXT, "A..B|K/N",
      "write only output frames A to B (A.. to the end), or segment K of N equal ones" },
    { "--quiet", "-q", FLAG, nullptr, "no progress on standard error" },
    { "--memory", nullptr, FLAG, nullptr, "print the peak working set at the end" },
    { "--threads", nullptr, NUMBER, "N",
      "worker threads; 0 runs every stage inline on one thread (by the processors)" },
    { "--dll", nullptr, TEXT, "PATH", "the plug-in to load (the one beside the program)" },
};
const size_t kApplyOptionCount = sizeof kApplyOptions / sizeof kApplyOptions[0];
const char kApplyArguments[] = "IN.y4m OUT.y4m";
const char kApplyArgumentsWhat[] = "an input and an output clip";
const char kApplySummary[] =
    "the plug-in over a clip, frame after frame; - is standard input or output";

int run_apply_with(const CommandSpec& spec, int argc, char** argv,
                   const ApplyRenderer& renderer) {
    ParsedCommand args;
    if (!parse_command_line(spec, argc, argv, &args))
        return 1;
    const std::string settings_path = args.text("--settings"), block_path = args.text("--block");
    const bool preview = args.has("--preview"), quiet = args.has("--quiet");
    const bool memory = args.has("--memory");
    const int32_t threads = args.number("--threads", -1);
    const std::vector<std::string>& files = args.arguments;
    const std::string& in_path = files[0];
    const std::string& out_path = files[1];
    const std::string in_name = input_name(in_path);
    set_interrupt_subject(output_name(out_path));

    int64_t first = 0, last = INT64_MAX, segment = -1, segments = 0;
    const std::string range = args.text("--frames");
    if (args.has("--frames") && !parse_frame_segment(range, &segment, &segments)
        && !parse_frame_range(range, &first, &last))
        return fail("apply: --frames '" + range + "' is not A..B, A.., A (frame numbers, A no "
                    "more than B) or K/N (segment K of N, from 0)");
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
    // Segment K of N: the clip's frames are counted first (a pipe's are spooled for it).
    if (segments > 0) {
        if (ensure_y4m_frame(&input, INT64_MAX - 1, &error) < 0)
            return fail(in_name + ": " + error);
        const int64_t count = static_cast<int64_t>(input.frame_offsets.size());
        if (count < segments)
            return fail(in_name + ": --frames " + range + ": the clip has " + std::to_string(count)
                        + (count == 1 ? " frame" : " frames") + ", fewer than "
                        + std::to_string(segments) + " segments");
        segment_frames(segment, segments, count, &first, &last);
    }

    // The host's two pictures. An editor's rows are longer than the picture, so these are
    // too, by 8 to 15 pixels: every run exercises the plug-in's use of the pitch. A filter
    // that says what it does shares one picture with the frames' cache, whose rows are the
    // width.
    const int32_t stride = renderer.work != nullptr ? format.width : ((format.width + 7) & ~7) + 8;

    if (!renderer.open(renderer.context, args, settings, preview, format.width, format.height,
                       stride))
        return 1;
    OutputFile out;
    if (!open_output(out_path, program_commit_gate(), &out, &error)) {
        renderer.close(renderer.context);
        return fail(error);
    }
    const std::string header = format_y4m_header(format);
    // Room on the disk for the whole output, when the input is a file: its frames counted,
    // or as many as its size holds.
    if (input.spool == nullptr) {
        const int64_t frames = input.at_end
            ? int64_t(input.frame_offsets.size())
            : (input.file_size - input.scan_offset) / (int64_t{ kY4mFrameLineBytes } + input.stored_bytes);
        const int64_t through = std::min(last, frames - 1);
        if (through >= first)
            reserve_output(&out, int64_t(header.size())
                                     + (through - first + 1)
                                           * (int64_t{ kY4mFrameLineBytes } + frame_bytes(format)));
    }
    fwrite(header.data(), 1, header.size(), out.stream);

    Progress progress{!quiet && standard_error_is_terminal(), now_seconds(), 0.0};
    FramePipelineSetup setup{ &input, out.stream, stride, renderer.process, renderer.context,
                              show_running_progress, &progress };
    setup.threads = threads;
    setup.work = renderer.work;
    setup.work_context = renderer.context;
    setup.process_rows = renderer.process_rows;
    setup.delivery = program_frame_delivery();
    setup.first_frame = first;
    setup.last_frame = last;
    FramePipeline* pipeline = nullptr;
    if (!allocate_for_pictures(in_name, format, [&] { pipeline = new_frame_pipeline(setup); })) {
        renderer.close(renderer.context);
        discard_output(&out);
        return 1;
    }
    renderer.serve(renderer.context, pipeline);
    const FramePipelineResult result = run_frame_pipeline(pipeline);
    renderer.serve(renderer.context, nullptr);
    int status = 0;
    if (result.end == PIPELINE_INPUT_FAILED) {
        status = fail(in_name + ": " + result.error + incomplete_output_note());
    } else if (result.end == PIPELINE_OUTPUT_FAILED) {
        // A reader that closed the pipe has what it took.
        bool reader_gone = false;
        const std::string why = write_error(out, result.write_errno, &reader_gone);
        status = fail(why + (reader_gone ? std::string() : incomplete_output_note()));
    }
    // A thread waits in a read or write that does not return, holding its stream.
    if (result.threads_left)
        end_program_at_once(status != 0 ? status : 1);
    show_progress(&progress, result.frames, true);
    renderer.close(renderer.context);
    if (status == 0 && result.frames == 0 && first == 0)
        status = fail(in_name + ": the clip has no frames");
    else if (status == 0 && result.frames == 0)
        status = fail(in_name + ": --frames " + range + ": the clip ends before frame "
                      + std::to_string(first) + " (it has "
                      + std::to_string(input.frame_offsets.size()) + " frames)");
    if (status != 0) {
        discard_output(&out);
        return status;
    }
    if (!commit_output(&out, &error))
        return fail(error);
    if (memory)
        fprintf(stderr, "peak working set %llu KiB\n",
                static_cast<unsigned long long>(peak_memory() / 1024));
    return 0;
}
