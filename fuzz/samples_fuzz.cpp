// The sample conversions of every layout and depth at any size up to 80 x 40: the faster
// ones (widen_planes with and without its copy, streamed or not, narrow_picture, and both
// shared out in bands of rows) give the plain loops' bytes exactly, and write nothing
// outside the picture's rows (the pitch's padding keeps its pattern). The planes and the
// pictures to narrow come from the input as they are, with spare bits set and samples far
// outside the plug-in's range.
#include <stdint.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "media/samples.h"
#include "media/y4m.h"

namespace {

const char* const kLayouts[] = { "444", "422", "420", "mono", "444p10", "422p10", "420p10",
                                 "444p12", "422p12", "420p12" };
const int16_t kGuard = 0x5a5a;

// The input's bytes over and over; zeros when it has none.
void fill(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < bytes->size(); ++i)
        (*bytes)[i] = size == 0 ? 0 : data[i % size];
}

std::vector<YcPixel> guarded_picture(int32_t pitch, int32_t height) {
    return std::vector<YcPixel>(size_t(pitch) * height, YcPixel{ kGuard, kGuard, kGuard });
}

bool same(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)) == 0;
}

// Every pixel of the padding beyond `width` in each row holds the guard.
bool padding_kept(const std::vector<YcPixel>& p, int32_t width, int32_t pitch) {
    for (size_t i = 0; i < p.size(); ++i)
        if (int32_t(i % size_t(pitch)) >= width
            && (p[i].y != kGuard || p[i].cb != kGuard || p[i].cr != kGuard))
            return false;
    return true;
}

}  // namespace

// Bytes: layout, width - 1, height - 1, pitch's padding, bands, flags; then the samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    Y4mFormat f;
    std::string error;
    const char* layout = kLayouts[data[0] % std::size(kLayouts)];
    if (!make_y4m_format(1 + data[1] % 80, 1 + data[2] % 40, layout, &f, &error))
        __builtin_trap();
    const int32_t pitch = f.width + data[3] % 9;
    const int32_t bands = 1 + data[4] % 6;
    const bool streamed = (data[5] & 1) != 0;
    const bool with_copy = (data[5] & 2) != 0;
    data += 6;
    size -= 6;

    std::vector<uint8_t> planes(size_t(frame_bytes(f)));
    fill(&planes, data, size);
    std::vector<YcPixel> plain = guarded_picture(pitch, f.height);
    planes_to_picture(f, planes.data(), plain.data(), pitch);
    if (!padding_kept(plain, f.width, pitch))
        __builtin_trap();

    std::vector<YcPixel> fast = guarded_picture(pitch, f.height);
    std::vector<YcPixel> copy = guarded_picture(pitch + 3, f.height);
    widen_planes(f, planes.data(), fast.data(), pitch, with_copy ? copy.data() : nullptr,
                 with_copy ? pitch + 3 : 0, streamed);
    if (!same(plain, fast))
        __builtin_trap();
    if (with_copy) {
        for (int32_t y = 0; y < f.height; ++y)
            if (memcmp(&copy[size_t(y) * (pitch + 3)], &plain[size_t(y) * pitch],
                       size_t(f.width) * sizeof(YcPixel)) != 0)
                __builtin_trap();
        if (!padding_kept(copy, f.width, pitch + 3))
            __builtin_trap();
    }

    std::vector<YcPixel> banded = guarded_picture(pitch, f.height);
    int32_t next_row = 0;
    for (int32_t band = 0; band < bands; ++band) {
        const PictureRows rows = picture_band(f, band, bands);
        if (rows.first != next_row || rows.end < rows.first || rows.end > f.height)
            __builtin_trap();
        if (band > 0 && rows.first % 2 != 0 && rows.first != rows.end)
            __builtin_trap();
        next_row = rows.end;
        widen_plane_rows(f, planes.data(), rows, banded.data(), pitch, nullptr, 0, streamed);
    }
    if (next_row != f.height || !same(plain, banded))
        __builtin_trap();

    // Back: a picture of any samples, the plain loop against the faster ones.
    std::vector<YcPixel> picture(size_t(pitch) * f.height);
    std::vector<uint8_t> raw(picture.size() * sizeof(YcPixel));
    fill(&raw, data + (size > 1 ? 1 : 0), size > 1 ? size - 1 : size);
    memcpy(picture.data(), raw.data(), raw.size());
    std::vector<uint8_t> narrowed_plain(planes.size(), 0xa5), narrowed_fast(planes.size(), 0xa5),
        narrowed_banded(planes.size(), 0xa5);
    picture_to_planes(f, picture.data(), pitch, narrowed_plain.data());
    narrow_picture(f, picture.data(), pitch, narrowed_fast.data());
    for (int32_t band = 0; band < bands; ++band)
        narrow_picture_rows(f, picture.data(), pitch, picture_band(f, band, bands),
                            narrowed_banded.data());
    if (narrowed_plain != narrowed_fast || narrowed_plain != narrowed_banded)
        __builtin_trap();

    // What was widened comes back as the planes it came from, with each sample held in its
    // depth's range.
    std::vector<uint8_t> round_trip(planes.size());
    narrow_picture(f, fast.data(), pitch, round_trip.data());
    const SampleScale scale = sample_scale(f);
    const size_t samples = planes.size() / size_t(sample_bytes(f));
    for (size_t i = 0; i < samples; ++i) {
        int32_t in = planes[i], out = round_trip[i];
        if (sample_bytes(f) == 2) {
            in = planes[2 * i] | planes[2 * i + 1] << 8;
            out = round_trip[2 * i] | round_trip[2 * i + 1] << 8;
        }
        if ((in > scale.max ? scale.max : in) != out)
            __builtin_trap();
    }
    return 0;
}
