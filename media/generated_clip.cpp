#include "media/generated_clip.h"

#include <stddef.h>

#include "media/files.h"

void generated_sample(int32_t x, int32_t y, int32_t frame, int32_t width, int32_t height,
                      uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    // Stripes that move by a few levels a frame: the frame number shows in every pixel.
    int32_t l = (2 * x + y + 3 * frame) & 0xFF;
    int32_t b = (128 + x - y + 5 * frame) & 0xFF;
    int32_t r = (2 * y + 7 * frame) & 0xFF;
    // The ball: a twelfth of the height in radius, crossing the picture every 100 frames.
    const int64_t cx = (width / 16 + int64_t{frame} * width / 100) % width;
    const int64_t cy = int64_t{height} * 5 / 24;
    const int64_t radius = height / 12 > 1 ? height / 12 : 1;
    const int64_t dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy <= radius * radius) {
        l = 235;
        b = 64;
        r = 200;
    }
    *luma = static_cast<uint8_t>(l);
    *cb = static_cast<uint8_t>(b);
    *cr = static_cast<uint8_t>(r);
}

// Deeper samples are the 8-bit pattern shifted up, with the spare low bits counting along
// the row, so that they are not all zero. Two-byte samples are little-endian.
static void put_sample(const Y4mFormat& f, uint8_t* plane, ptrdiff_t at, int32_t x,
                       uint8_t level) {
    if (f.depth == 8) {
        plane[at] = level;
        return;
    }
    const int32_t extra = f.depth - 8;
    const int32_t v = (level << extra) | (x & ((1 << extra) - 1));
    plane[2 * at] = static_cast<uint8_t>(v);
    plane[2 * at + 1] = static_cast<uint8_t>(v >> 8);
}

void generate_planes(const Y4mFormat& f, int32_t frame, uint8_t* planes) {
    const int32_t cw = chroma_width(f), ch = chroma_height(f);
    const int32_t bytes = sample_bytes(f);
    uint8_t* y_plane = planes;
    uint8_t* cb_plane = y_plane + static_cast<ptrdiff_t>(f.width) * f.height * bytes;
    uint8_t* cr_plane = cb_plane + static_cast<ptrdiff_t>(cw) * ch * bytes;
    uint8_t l, b, r;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            generated_sample(x, y, frame, f.width, f.height, &l, &b, &r);
            put_sample(f, y_plane, static_cast<ptrdiff_t>(y) * f.width + x, x, l);
        }
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(y) * cw + x;
            generated_sample(x << f.chroma_shift_x, y << f.chroma_shift_y, frame, f.width,
                             f.height, &l, &b, &r);
            put_sample(f, cb_plane, at, x + 1, b);
            put_sample(f, cr_plane, at, x + 2, r);
        }
}

bool write_generated_clip(FILE* out, const Y4mFormat& f, int32_t frames, uint8_t* planes) {
    const std::string header = format_y4m_header(f);
    const size_t size = static_cast<size_t>(frame_bytes(f));
    fwrite(header.data(), 1, header.size(), out);
    for (int32_t frame = 0; frame < frames && !ferror(out); ++frame) {
        generate_planes(f, frame, planes);
        write_y4m_frame_line(out);
        write_in_slices(out, planes, size);
    }
    return !ferror(out);
}
