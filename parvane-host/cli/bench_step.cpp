// bench --step: how long one step of the tuning host takes at a given size, from the key to
// the picture on the screen: the frame read from a Y4M file, run through the plug-in (which
// fetches its source frame from the same file), converted, scaled and drawn. Reported as
// milliseconds and as a ratio to a memcpy of the picture (width * height * 6 bytes) timed
// in the same run, medians of interleaved repeats, and on standard error where the time
// goes: the frame's read, the source frame's fetch, the plug-in, the conversion, the drawing,
// and of a read, the file's part and the widening to the host's pictures.
#include <string.h>

#include <algorithm>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/cli/indexed_clip.h"
#include "media/files.h"
#include "media/generated_clip.h"
#include "media/samples.h"
#include "media/picture_display.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

// Source frames 0..5 laid over destination frames 6..11: every step reads two frames of the
// clip, as stepping through a destination range does (on a source frame the plug-in fetches
// the frame itself).
const int32_t kFrames = 12;

// A quarter of the picture copied through all three mask channels, about half the pixels
// accepted: the benchmark's case c, on the tool's generated clip.
CopySettings step_settings(int32_t width, int32_t height) {
    CopySettings s{};
    s.src_start = 0;
    s.src_end = 5;
    s.dst_start = 6;
    s.dst_end = kFrames - 1;
    s.area_left = width / 4;
    s.area_top = height / 4;
    s.area_right = width * 3 / 4;
    s.area_bottom = height * 3 / 4;
    s.dst_left = width / 8;
    s.dst_top = height / 8;
    s.use_y = 1;
    s.y_value = 64;
    s.y_range = 64;
    s.use_cb = s.use_cr = 1;
    s.cb_value = s.cr_value = 128;
    s.cb_range = s.cr_range = 128;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The plug-in's fetches, timed on their way to the clip.
HostFrameSource clip_frames;
double fetch_seconds;
const YcPixel* timed_fetch(void* context, int32_t frame, int32_t width, int32_t height) {
    const double t0 = now_seconds();
    const YcPixel* picture = clip_frames.fetch(context, frame, width, height);
    fetch_seconds += now_seconds() - t0;
    return picture;
}

}  // namespace

int run_step_bench(const std::string& dll_path, int32_t repeats, int32_t width,
                   int32_t height) {
    std::string error;
    IndexedClip clip;
    clip.file.path = "the benchmark's temporary clip";
    // Deleted when closed, however the program ends.
    clip.file.stream = open_spool_file(&error);
    if (clip.file.stream == nullptr)
        return fail(error);
    Y4mFormat format;
    if (!make_y4m_format(width, height, "420jpeg", &format, &error))
        return fail(error);
    std::vector<uint8_t> planes(size_t(frame_bytes(format)));
    if (!write_generated_clip(clip.file.stream, format, kFrames, planes.data()) ||
        fflush(clip.file.stream) != 0 || seek64(clip.file.stream, 0) != 0)
        return fail("cannot write the benchmark's temporary clip (disk full?)");
    if (!open_y4m_input(&clip.file.input, clip.file.stream, nullptr, &error) ||
        !index_clip(&clip, &error))
        return fail(clip.file.path + ": " + error);

    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    set_plugin_settings(plugin, step_settings(width, height));
    host_state.enabled = 1;
    host_state.max_width = width;
    host_state.max_height = height;
    host_state.max_frames = kFrames - 1;
    HostEdit edit;
    const TuningClip shown = serve_indexed_clip(&clip, &edit);
    clip_frames = edit.frames;
    edit.frames = HostFrameSource{ timed_fetch, clip_frames.context };
    if (!open_tuning_window(plugin, shown, TuningFile{}, edit.handle(), 0, false)) {
        unload_plugin(&plugin);
        return fail("cannot make the windows (is there a display?)");
    }
    pump_messages();

    const size_t pixels = size_t(width) * size_t(height);
    const size_t bytes = pixels * sizeof(YcPixel);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    std::vector<YcPixel> widened(pixels);
    if (repeats < 1)
        repeats = 1;
    std::vector<double> memcpy_times, step_times, reads, fetches, plugins, converts, draws;
    std::vector<double> file_reads, widens, texts, one_band, bands;
    int32_t frame = 0;
    for (int32_t r = 0; r < repeats; ++r) {
        const double t0 = now_seconds();
        memcpy(to.data(), from.data(), bytes);
        memcpy_times.push_back(now_seconds() - t0);
        // Right, as the person presses it: past the last frame back to the first, so that
        // every step is a frame not drawn just before.
        frame = frame + 1 < kFrames ? frame + 1 : 0;
        fetch_seconds = 0;
        const double t1 = now_seconds();
        tuning_go_to(frame);
        step_times.push_back(now_seconds() - t1);
        const TuningStepTimes parts = tuning_step_times();
        reads.push_back(parts.read);
        fetches.push_back(fetch_seconds);
        plugins.push_back(parts.plugin - fetch_seconds);
        converts.push_back(parts.convert);
        draws.push_back(parts.draw);
        const double t4 = now_seconds();
        pump_messages();
        texts.push_back(now_seconds() - t4);
        // A read's two halves on their own: the file's bytes, and the widening.
        const double t2 = now_seconds();
        read_y4m_frame(&clip.file.input, frame, planes.data(), &error);
        const double t3 = now_seconds();
        planes_to_picture(format, planes.data(), widened.data(), width);
        file_reads.push_back(t3 - t2);
        widens.push_back(now_seconds() - t3);
    }
    int32_t dw = 0, dh = 0;
    tuning_display(&dw, &dh);
    // The conversion of the last frame at the size drawn, on one thread and in bands,
    // interleaved.
    const DisplayMap map = make_display_map(width, height, DisplaySize{ dw, dh });
    std::vector<uint32_t> display(size_t(dw) * size_t(dh));
    for (int32_t r = 0; r < repeats; ++r)
        for (int n : { 1, kMostDisplayBands }) {
            const double t0 = now_seconds();
            picture_to_display(widened.data(), width, map, display.data(),
                               n == 1 ? nullptr : clip.pool.get());
            (n == 1 ? one_band : bands).push_back(now_seconds() - t0);
        }
    const bool failed = tuning_read_failed();
    close_tuning_window();
    unload_plugin(&plugin);
    if (failed)
        return fail(clip.file.path + ": " + clip.error);

    const double base = median(memcpy_times), step = median(step_times);
    auto ms = [](const std::vector<double>& v) { return median(v) * 1000.0; };
    printf("step %dx%d %.1f ms\n", width, height, step * 1000.0);
    printf("step %dx%d ratio %.1f\n", width, height, step / base);
    fprintf(stderr, "step %dx%d parts (ms): read %.1f, source fetch %.1f, plug-in %.1f, "
            "convert %.1f, draw %.1f; then the title and frame box %.1f; of one read: file "
            "%.1f, widen %.1f\n", width, height, ms(reads), ms(fetches), ms(plugins),
            ms(converts), ms(draws), ms(texts), ms(file_reads), ms(widens));
    fprintf(stderr, "step %dx%d convert on its own: %.1f ms on one thread, %.1f ms in %d "
            "bands\n", width, height, ms(one_band), ms(bands), kMostDisplayBands);
    fprintf(stderr, "step %dx%d drawn at %dx%d; memcpy %.2f ms (%d repeats, medians)\n",
            width, height, dw, dh, base * 1000.0, repeats);
    return 0;
}
