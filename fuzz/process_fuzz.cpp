// Every settings block, every picture of at least one pixel with stride >= width, preview on
// or off, a picture or none from the host: process_frame touches nothing outside the three
// pictures and leaves the stride padding alone. The pictures are allocated to their exact
// size, so AddressSanitizer sees any access past them.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "process/process_frame.h"

namespace {

// The host callback carries no argument for it, so the picture travels through this global: each
// run sets it before process_frame asks cached_frame, and null plays a host with no picture to
// give.
const YcPixel* served_picture;

int32_t HOST_CALL set_cache_size(PluginDescriptor*, int32_t, int32_t, int32_t, int32_t) { return 1; }
YcPixel* HOST_CALL cached_frame(PluginDescriptor*, void*, int32_t) {
    return const_cast<YcPixel*>(served_picture);
}

// Takes the input four bytes at a time. With fewer than four left it returns the fallback and
// consumes nothing, so short inputs still make a full run.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint32_t next(uint32_t fallback = 0) {
        if (size < 4) return fallback;
        uint32_t v;
        memcpy(&v, data, 4);
        data += 4;
        size -= 4;
        return v;
    }
};

const YcPixel kPadding = {0x7E7E, -0x7E7F, 0x2A2A};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(CopySettings)) return 0;
    // Raw bytes go in unchecked, so negative, huge and reversed values all reach process_frame.
    memcpy(&settings_block, data, sizeof(CopySettings));
    Reader in = {data + sizeof(CopySettings), size - sizeof(CopySettings)};

    // The fallback gives width 17, height 1 and stride 17, with preview off and a source present.
    const uint32_t shape = in.next(0x00100010);
    const int32_t width = 1 + int32_t(shape & 0x7F);
    const int32_t height = 1 + int32_t((shape >> 8) & 0x7F);
    const int32_t stride = width + int32_t((shape >> 16) & 0x7);
    const bool preview = (shape >> 24) & 1;
    const bool no_source = (shape >> 25) & 1;
    const int32_t frame_index = int32_t(in.next());

    std::vector<YcPixel> image(size_t(height) * stride, kPadding);
    std::vector<YcPixel> scratch(size_t(height) * stride, kPadding);
    // The host's picture has a pitch of exactly width, so it gets no padding.
    std::vector<YcPixel> source(size_t(width) * height);
    uint32_t seed = in.next(1);
    // The upper half of the state covers the whole int16_t range, far beyond nominal luma and
    // chroma.
    auto sample = [&] { seed = seed * 1664525u + 1013904223u; return int16_t(seed >> 16); };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image[size_t(y) * stride + x] = {sample(), sample(), sample()};
    for (YcPixel& p : source) p = {sample(), sample(), sample()};
    served_picture = no_source ? nullptr : source.data();

    HostServices services = {};
    services.host_set_cache_size = set_cache_size;
    services.host_cached_frame = cached_frame;
    int32_t checkbox = preview;
    PluginDescriptor descriptor = {};
    descriptor.services = &services;
    descriptor.checkbox_values = &checkbox;
    FrameContext frame = {};
    frame.image = image.data();
    frame.scratch = scratch.data();
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    frame.frame_index = frame_index;

    if (process_frame(&descriptor, &frame) != 1) __builtin_trap();
    // The buffers must have been exchanged, even when the host gave no picture; the result now
    // lies in the scratch vector.
    if (frame.image != scratch.data() || frame.scratch != image.data()) __builtin_trap();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = width; x < stride; ++x) {
            // Guards start at width in each row; with stride equal to width there are none to
            // check.
            const YcPixel& p = scratch[size_t(y) * stride + x];
            if (p.y != kPadding.y || p.cb != kPadding.cb || p.cr != kPadding.cr) __builtin_trap();
        }
    return 0;
}
