// bench --step: how long one step of the tuning host takes at 1920 x 1080, from the key to
// the picture on the screen: the frame read from a Y4M file, run through the plug-in (which
// fetches its source frame from the same file), converted, scaled and drawn. Reported as
// milliseconds and as a ratio to a memcpy of the picture (width * height * 6 bytes) timed
// in the same run, medians of interleaved repeats.
#include <string.h>

#include <algorithm>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "parvane-host/cli/tuned_clip.h"
#include "parvane-host/clip/files.h"
#include "parvane-host/clip/generated_clip.h"
#include "parvane-host/runtime/tuning_window.h"

namespace {

const int32_t kWidth = 1920, kHeight = 1080;
// Source frames 0..5 laid over destination frames 6..11: every step past frame 5 reads two
// frames of the clip, as stepping through a destination range does.
const int32_t kFrames = 12;

// A quarter of the picture copied through all three mask channels, about half the pixels
// accepted: the benchmark's case c, on the tool's generated clip.
CopySettings step_settings() {
    CopySettings s{};
    s.src_start = 0;
    s.src_end = 5;
    s.dst_start = 6;
    s.dst_end = kFrames - 1;
    s.area_left = kWidth / 4;
    s.area_top = kHeight / 4;
    s.area_right = kWidth * 3 / 4;
    s.area_bottom = kHeight * 3 / 4;
    s.dst_left = kWidth / 8;
    s.dst_top = kHeight / 8;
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

}  // namespace

int run_step_bench(const std::string& dll_path, int32_t repeats) {
    std::string error;
    TunedClip clip;
    clip.file.path = "the benchmark's temporary clip";
    // Deleted when closed, however the program ends.
    clip.file.stream = open_spool_file(&error);
    if (clip.file.stream == nullptr)
        return fail(error);
    Y4mFormat format;
    if (!make_y4m_format(kWidth, kHeight, "420jpeg", &format, &error))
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
    const CopySettings settings = step_settings();
    set_plugin_settings(plugin, settings);
    host_state.enabled = 1;
    host_state.max_width = kWidth;
    host_state.max_height = kHeight;
    host_state.max_frames = kFrames;
    if (!open_tuning_window(plugin, serve_tuned_clip(&clip), TuningReload{}, host_edit_handle,
                            0, false)) {
        unload_plugin(&plugin);
        return fail("cannot make the windows (is there a display?)");
    }
    pump_messages();

    const size_t bytes = size_t(kWidth) * kHeight * sizeof(YcPixel);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    if (repeats < 1)
        repeats = 1;
    std::vector<double> memcpy_times, step_times;
    int32_t frame = 0;
    for (int32_t r = 0; r < repeats; ++r) {
        const double t0 = now_seconds();
        memcpy(to.data(), from.data(), bytes);
        memcpy_times.push_back(now_seconds() - t0);
        // Right, as the person presses it: past the last frame back to the first, so that
        // every step is a frame not drawn just before.
        frame = frame + 1 < kFrames ? frame + 1 : 0;
        const double t1 = now_seconds();
        tuning_go_to(frame);
        GdiFlush();
        step_times.push_back(now_seconds() - t1);
        pump_messages();
    }
    int32_t dw = 0, dh = 0;
    tuning_display(&dw, &dh);
    const bool failed = tuning_read_failed();
    close_tuning_window();
    host_state.frames = HostFrameSource{};
    unload_plugin(&plugin);
    if (failed)
        return fail(clip.file.path + ": " + clip.error);

    const double base = median(memcpy_times), step = median(step_times);
    printf("host %dx%d step ms %.1f ratio %.1f\n", kWidth, kHeight, step * 1000.0, step / base);
    fprintf(stderr, "host %dx%d step drawn at %dx%d; memcpy %.2f ms (%d repeats, medians)\n",
            kWidth, kHeight, dw, dh, base * 1000.0, repeats);
    return 0;
}
