// parvane-host apply: the plug-in over a whole Y4M clip, file or pipe, into a Y4M clip, as
// the host renders it frame after frame.
#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/clip/files.h"
#include "parvane-host/clip/samples.h"
#include "parvane-host/clip/y4m.h"

namespace {

// What host_cached_frame serves: one picture of the clip, read from the file or the spool
// when the plug-in asks for it, kept while it asks for the same frame again.
struct ClipSource {
    Y4mInput* input;
    std::vector<uint8_t> planes;
    std::vector<YcPixel> picture;      // pitch = width
    int64_t held_frame;                // frame in `picture`, or -1
    std::string error;                 // a damaged stream found while fetching
};

const YcPixel* fetch_clip_frame(void* context, int32_t frame, int32_t width, int32_t height) {
    ClipSource* c = static_cast<ClipSource*>(context);
    const Y4mFormat& f = c->input->format;
    if (width != f.width || height != f.height || !c->error.empty())
        return nullptr;
    if (frame == c->held_frame)
        return c->picture.data();
    // Frames before the clip's start or past its end are no picture: the host has none.
    const int r = ensure_y4m_frame(c->input, frame, &c->error);
    if (r <= 0)
        return nullptr;
    if (!read_y4m_frame(c->input, frame, c->planes.data(), &c->error))
        return nullptr;
    planes_to_picture(f, c->planes.data(), c->picture.data(), f.width);
    c->held_frame = frame;
    return c->picture.data();
}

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
    _write(_fileno(stderr), line, static_cast<unsigned>(n));
}

// The input clip, open: the stream, its spool when it is a pipe, and the frame index.
struct OpenClip {
    std::string path;
    FILE* stream = nullptr;
    FILE* spool = nullptr;
    Y4mInput input;

    ~OpenClip() {
        close_input(path, stream);
        if (spool)
            fclose(spool);
    }
};

bool open_clip(const std::string& path, OpenClip* clip) {
    clip->path = path;
    std::string error;
    bool seekable = false;
    if (!open_input(path, &clip->stream, &seekable, &error))
        return fail(error), false;
    if (!seekable && (clip->spool = open_spool_file(&error)) == nullptr)
        return fail(input_name(path) + ": " + error), false;
    if (!open_y4m_input(&clip->input, clip->stream, clip->spool, &error))
        return fail(input_name(path) + ": " + error), false;
    return true;
}

}  // namespace

int run_apply(int argc, char** argv) {
    std::string settings_path, block_path, dll_path = default_dll_path();
    bool preview = false, quiet = false, memory = false;
    const OptionSpec options[] = {
        { "--settings", TEXT, &settings_path },
        { "--block", TEXT, &block_path },
        { "--preview", FLAG, &preview },
        { "--quiet", FLAG, &quiet },
        { "-q", FLAG, &quiet },
        { "--memory", FLAG, &memory },
        { "--dll", TEXT, &dll_path },
    };
    std::vector<std::string> files;
    if (!parse_command_line("apply", options, argc, argv, 2, "an input and an output clip",
                            &files))
        return 1;
    const std::string& in_path = files[0];
    const std::string& out_path = files[1];
    const std::string in_name = input_name(in_path);
    set_interrupt_subject(output_name(out_path));

    CopySettings settings;
    std::string settings_file;
    SettingsForm form;
    if (!load_settings_option(settings_path, block_path, &settings, &settings_file, &form))
        return 1;
    OpenClip clip;
    if (!open_clip(in_path, &clip))
        return 1;
    Y4mInput& input = clip.input;
    const Y4mFormat& format = input.format;

    // The host's two pictures. An editor's rows are longer than the picture, so these are
    // too, by 8 to 15 pixels: every run exercises the plug-in's use of the pitch.
    const int32_t stride = ((format.width + 7) & ~7) + 8;
    ClipSource source{&input, {}, {}, -1, std::string()};
    std::vector<YcPixel> picture_a, picture_b;
    std::vector<uint8_t> planes;
    if (!allocate_for_pictures(in_name, format, [&] {
            source.planes.resize(static_cast<size_t>(frame_bytes(format)));
            source.picture.resize(static_cast<size_t>(format.width) * format.height);
            picture_a.resize(static_cast<size_t>(stride) * format.height);
            picture_b.resize(picture_a.size());
            planes.resize(static_cast<size_t>(frame_bytes(format)));
        }))
        return 1;

    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    set_plugin_settings(plugin, settings);
    host_state.preview = preview ? 1 : 0;
    host_state.frames = HostFrameSource{fetch_clip_frame, &source};

    std::string error;
    OutputFile out;
    if (!open_output(out_path, &out, &error)) {
        unload_plugin(&plugin);
        return fail(error);
    }
    const std::string header = format_y4m_header(format);
    fwrite(header.data(), 1, header.size(), out.stream);

    Progress progress{!quiet && _isatty(_fileno(stderr)) != 0, now_seconds(), 0.0};
    int status = 0;
    int64_t frame = 0;
    for (;; ++frame) {
        const int r = ensure_y4m_frame(&input, frame, &error);
        if (r == 0)
            break;
        if (r < 0 || !read_y4m_frame(&input, frame, planes.data(), &error)) {
            status = fail(in_name + ": " + error);
            break;
        }
        if (frame > INT32_MAX) {
            status = fail(in_name + ": more frames than the host numbers");
            break;
        }
        planes_to_picture(format, planes.data(), picture_a.data(), stride);
        FramePictures pictures = { picture_a.data(), picture_b.data(), format.width,
                                   format.height, stride };
        run_frame(plugin, static_cast<int32_t>(frame), &pictures);
        if (!source.error.empty()) {
            status = fail(in_name + ": " + source.error);
            break;
        }
        picture_to_planes(format, pictures.image, stride, planes.data());
        fwrite("FRAME\n", 1, 6, out.stream);
        fwrite(planes.data(), 1, planes.size(), out.stream);
        if (ferror(out.stream)) {
            status = fail(write_error(out, errno));
            break;
        }
        show_progress(&progress, frame + 1, false);
    }
    show_progress(&progress, frame, true);
    host_state.frames = HostFrameSource{};
    unload_plugin(&plugin);
    if (status == 0 && frame == 0)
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
