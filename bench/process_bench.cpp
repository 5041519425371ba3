// Prints, for each picture size and case, how long process_frame takes per frame as a
// multiple of one memcpy of the whole picture, both measured in this run:
//   <build> <size> <case> ratio <number>
// a: a frame outside both ranges (every row one block copy)
// b: a destination frame whose rectangle is the whole picture, all three mask channels on,
//    about half the pixels accepted
// c: as b, with a rectangle of a quarter of the picture
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "process/process_frame.h"

#ifndef PARVANE_BUILD_NAME
#define PARVANE_BUILD_NAME "native"
#endif

namespace {

const YcPixel* served;
int32_t HOST_CALL set_cache_size(PluginDescriptor*, int32_t, int32_t, int32_t, int32_t) { return 1; }
YcPixel* HOST_CALL cached_frame(PluginDescriptor*, void*, int32_t) { return const_cast<YcPixel*>(served); }

double seconds_of(void (*fn)(void*), void* arg) {
    const auto t0 = std::chrono::steady_clock::now();
    fn(arg);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Bench {
    int32_t width, height;
    std::vector<YcPixel> a, b, source, copy_src, copy_dst;
    PluginDescriptor descriptor;
    HostServices services;
    int32_t preview;
    FrameContext frame;
};

void run_memcpy(void* p) {
    Bench& b = *static_cast<Bench*>(p);
    memcpy(b.copy_dst.data(), b.copy_src.data(), b.copy_src.size() * sizeof(YcPixel));
}

void run_process(void* p) {
    Bench& b = *static_cast<Bench*>(p);
    process_frame(&b.descriptor, &b.frame);
}

}  // namespace

int main() {
    const int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        Bench b;
        b.width = size[0];
        b.height = size[1];
        const size_t n = size_t(b.width) * b.height;
        b.a.resize(n);
        b.b.resize(n);
        b.source.resize(n);
        b.copy_src.resize(n);
        b.copy_dst.resize(n);
        uint32_t seed = 12345;
        auto level = [&] { seed = seed * 1664525u + 1013904223u; return int32_t(seed >> 24); };
        for (size_t i = 0; i < n; ++i) {
            b.a[i] = {int16_t(level() * 16), int16_t((level() - 128) * 16), int16_t((level() - 128) * 16)};
            b.source[i] = {int16_t(level() * 16), int16_t((level() - 128) * 16), int16_t((level() - 128) * 16)};
            b.copy_src[i] = b.a[i];
        }
        b.b = b.a;
        served = b.source.data();
        b.services = HostServices{};
        b.services.host_set_cache_size = set_cache_size;
        b.services.host_cached_frame = cached_frame;
        b.preview = 0;
        b.descriptor = PluginDescriptor{};
        b.descriptor.services = &b.services;
        b.descriptor.checkbox_values = &b.preview;
        b.frame = FrameContext{};
        b.frame.image = b.a.data();
        b.frame.scratch = b.b.data();
        b.frame.width = b.width;
        b.frame.height = b.height;
        b.frame.stride = b.width;

        for (char which : {'a', 'b', 'c'}) {
            CopySettings s = {};
            s.src_start = 0;
            s.src_end = 99;
            s.dst_start = 100;
            s.dst_end = 199;
            s.area_right = which == 'c' ? b.width / 2 : b.width;
            s.area_bottom = which == 'c' ? b.height / 2 : b.height;
            s.dst_left = which == 'c' ? b.width / 4 : 0;
            s.dst_top = which == 'c' ? b.height / 4 : 0;
            // Y accepts levels 64..192 of 0..255, Cb and Cr accept every level: about half.
            s.use_y = s.use_cb = s.use_cr = 1;
            s.y_value = 128;
            s.y_range = 64;
            s.cb_value = s.cr_value = 128;
            s.cb_range = s.cr_range = 128;
            settings_block = s;
            b.frame.frame_index = which == 'a' ? 500 : 150;

            // Interleaved, so that both see the same machine; the fastest of each counts.
            double best_copy = 1e9, best_process = 1e9;
            const int rounds = b.width > 2000 ? 15 : 40;
            run_memcpy(&b);
            run_process(&b);
            for (int r = 0; r < rounds; ++r) {
                best_copy = std::min(best_copy, seconds_of(run_memcpy, &b));
                best_process = std::min(best_process, seconds_of(run_process, &b));
            }
            printf("%s %dx%d %c ratio %.2f\n", PARVANE_BUILD_NAME, b.width, b.height, which,
                   best_process / best_copy);
            fflush(stdout);
        }
    }
    return 0;
}
