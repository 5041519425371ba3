// The plug-in's speed through its real export and services, at 1920 x 1080, as ratios to a
// memcpy of the whole picture (width * height * 6 bytes) timed in the same run. The three
// cases are interleaved in every repeat, and each ratio is of the medians over the repeats,
// so that a slow moment of the machine weighs on the memcpy as much as on the plug-in.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"

namespace {

const int32_t kWidth = 1920, kHeight = 1080;

struct BenchCase {
    const char* name;
    const char* what;
    int32_t frame_index;
    CopySettings settings;
};

// Every mask channel on; Y accepts levels 0..128 of pictures whose levels are spread evenly
// over 0..255, Cb and Cr accept everything: about half of the pixels are copied.
CopySettings masked(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dst_left,
                    int32_t dst_top) {
    CopySettings s{};
    s.area_left = left;
    s.area_top = top;
    s.area_right = right;
    s.area_bottom = bottom;
    s.dst_left = dst_left;
    s.dst_top = dst_top;
    s.use_y = 1;
    s.y_value = 64;
    s.y_range = 64;
    s.use_cb = 1;
    s.cb_value = 128;
    s.cb_range = 128;
    s.use_cr = 1;
    s.cr_value = 128;
    s.cr_range = 128;
    return s;
}

CopySettings outside_both_ranges() {
    CopySettings s = masked(0, 0, kWidth, kHeight, 0, 0);
    s.src_start = 10;
    s.src_end = 19;
    s.dst_start = 100;
    s.dst_end = 109;
    return s;
}

const YcPixel* bench_source_picture;

const YcPixel* fetch_fixed(void*, int32_t, int32_t width, int32_t height) {
    return width == kWidth && height == kHeight ? bench_source_picture : nullptr;
}

// Levels spread evenly over 0..255 in every channel, from a fixed seed.
void fill_random(std::vector<YcPixel>& picture, uint32_t seed) {
    uint32_t x = seed;
    for (YcPixel& p : picture) {
        x = x * 1664525u + 1013904223u;
        p.y = static_cast<int16_t>(((x >> 24) & 0xFF) * 16);
        p.cb = static_cast<int16_t>((static_cast<int32_t>((x >> 16) & 0xFF) - 128) * 16);
        p.cr = static_cast<int16_t>((static_cast<int32_t>((x >> 8) & 0xFF) - 128) * 16);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

const CommandOption kBenchOptions[] = {
    { "--step", nullptr, FLAG, nullptr, "a step of window --clip instead, on the display" },
    { "--size", nullptr, TEXT, "WxH", "with --step: the picture's size (1920x1080)" },
    { "--repeats", nullptr, NUMBER, "N", "repeats of each case, medians taken (15)" },
    { "--dll", nullptr, TEXT, "PATH", "the plug-in to load (the one beside the program)" },
};
const CommandSpec kBenchCommand = command_spec(
    "bench", "", 0, "no arguments but options",
    "process_frame against memcpy at 1920 x 1080, through the real DLL", kBenchOptions);

int run_bench(int argc, char** argv) {
    ParsedCommand args;
    if (!parse_command_line(kBenchCommand, argc, argv, &args))
        return 1;
    const std::string dll_path = args.text("--dll", default_dll_path());
    int32_t repeats = args.number("--repeats", 15);
    const bool step = args.has("--step");
    const std::string size = args.text("--size", "1920x1080");
    int32_t step_width = 0, step_height = 0;
    // Both sides 16 to 8192: the clip's chroma halves them.
    if (step && (!parse_picture_size(size, &step_width, &step_height) || step_width < 16
                 || step_height < 16 || step_width > 8192 || step_height > 8192))
        return fail("bench: --size " + size + ": give it as WxH, 16x16 to 8192x8192");
    if (step)
        return run_step_bench(dll_path, repeats, step_width, step_height);
    LoadedPlugin plugin;
    if (!load_plugin_or_report(dll_path, &plugin))
        return 1;
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    std::vector<YcPixel> source(pixels), image(pixels), scratch(pixels), copy(pixels);
    fill_random(source, 1);
    fill_random(image, 2);
    bench_source_picture = source.data();
    HostEdit edit;
    edit.frames = HostFrameSource{fetch_fixed, nullptr};
    host_state.preview = 0;

    const BenchCase cases[] = {
        { "a", "frame outside both ranges", 500, outside_both_ranges() },
        { "b", "whole-picture rectangle, three channels, half accepted", 0,
          masked(0, 0, kWidth, kHeight, 0, 0) },
        { "c", "quarter-picture rectangle, three channels, half accepted", 0,
          masked(0, 0, kWidth / 2, kHeight / 2, kWidth / 4, kHeight / 4) },
    };
    const size_t case_count = sizeof cases / sizeof cases[0];
    // The plug-in writes its result into `scratch` and the pictures go back as they were, so
    // that every case starts from the same picture.
    auto run_case = [&](const BenchCase& c) {
        set_plugin_settings(plugin, c.settings);
        FramePictures pictures = { image.data(), scratch.data(), kWidth, kHeight, kWidth };
        const double t0 = now_seconds();
        run_frame(plugin, &edit, c.frame_index, &pictures);
        return now_seconds() - t0;
    };

    // What case b really accepts, from its output, so that the line can say it.
    run_case(cases[1]);
    size_t accepted = 0;
    for (size_t i = 0; i < pixels; ++i)
        accepted += memcmp(&scratch[i], &source[i], sizeof(YcPixel)) == 0
                 && memcmp(&image[i], &source[i], sizeof(YcPixel)) != 0;

    if (repeats < 1)
        repeats = 1;
    std::vector<double> memcpy_times;
    std::vector<std::vector<double>> case_times(case_count);
    for (int32_t r = 0; r < repeats; ++r) {
        const double t0 = now_seconds();
        memcpy(copy.data(), image.data(), pixels * sizeof(YcPixel));
        memcpy_times.push_back(now_seconds() - t0);
        for (size_t k = 0; k < case_count; ++k)
            case_times[k].push_back(run_case(cases[k]));
    }
    const double base = median(memcpy_times);
    // The ratio lines alone go to standard output, for scripts; the rest is for people.
    fprintf(stderr, "dll %dx%d memcpy %.1f fps (%d repeats, medians)\n", kWidth, kHeight,
            1.0 / base, repeats);
    for (size_t k = 0; k < case_count; ++k) {
        const double t = median(case_times[k]);
        printf("dll %dx%d %s ratio %.2f\n", kWidth, kHeight, cases[k].name, t / base);
        fprintf(stderr, "dll %dx%d %s %.1f fps: %s\n", kWidth, kHeight, cases[k].name, 1.0 / t,
                cases[k].what);
    }
    fprintf(stderr, "dll %dx%d b accepted %.3f of the pixels\n", kWidth, kHeight,
            static_cast<double>(accepted) / static_cast<double>(pixels));
    unload_plugin(&plugin);
    return 0;
}
