/*
 * Converts both ways between a frame's packed 8-bit planes and a picture of YcPixel. Both
 * directions find the planes from the format alone: Cb starts after width x height luma bytes, Cr
 * after chroma_width x chroma_height more. The way back writes luma pixel by pixel, then gathers
 * chroma block by block; each byte it stores goes through clamp_level.
 */
#include "parvane-host/clip/samples.h"

#include <stddef.h>

static uint8_t clamp_level(int32_t level) {
    return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

// Halves round up: 8 of 16 units is the next level, for negative samples too (floor).
static int32_t nearest_level(int32_t sample16) {
    // The shift floors where a division would truncate: -9 gives -1 >> 4 = -1, but -1 / 16 would
    // give 0.
    return (sample16 + 8) >> 4;
}

// Rounds toward minus infinity; d > 0.
static int32_t floor_div(int32_t n, int32_t d) {
    const int32_t q = n / d;
    // The quotient truncates toward zero, so -17 / 16 is -1 with a remainder and becomes -2.
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

uint8_t luma_byte(int16_t y) {
    return clamp_level(nearest_level(y));
}

uint8_t chroma_byte(int32_t c) {
    // A c of 2040 gives 128 + 128 = 256, so the top half level needs the clamp to 255.
    return clamp_level(nearest_level(c) + 128);
}

void planes_to_picture(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture,
                       int32_t pitch) {
    const int32_t cw = chroma_width(f);
    const uint8_t* y_plane = planes;
    const uint8_t* cb_plane = y_plane + static_cast<ptrdiff_t>(f.width) * f.height;
    const uint8_t* cr_plane = cb_plane + static_cast<ptrdiff_t>(cw) * chroma_height(f);
    for (int32_t y = 0; y < f.height; ++y) {
        YcPixel* row = picture + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* ys = y_plane + static_cast<ptrdiff_t>(y) * f.width;
        // With a vertical shift of 1, picture rows 4 and 5 both read chroma row 2.
        const ptrdiff_t crow = static_cast<ptrdiff_t>(y >> f.chroma_shift_y) * cw;
        const uint8_t* cbs = cb_plane + crow;
        const uint8_t* crs = cr_plane + crow;
        for (int32_t x = 0; x < f.width; ++x) {
            const int32_t cx = x >> f.chroma_shift_x;
            row[x].y = static_cast<int16_t>(ys[x] * 16);
            row[x].cb = static_cast<int16_t>((cbs[cx] - 128) * 16);
            row[x].cr = static_cast<int16_t>((crs[cx] - 128) * 16);
        }
    }
}

void picture_to_planes(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       uint8_t* planes) {
    const int32_t cw = chroma_width(f);
    const int32_t ch = chroma_height(f);
    uint8_t* y_plane = planes;
    uint8_t* cb_plane = y_plane + static_cast<ptrdiff_t>(f.width) * f.height;
    uint8_t* cr_plane = cb_plane + static_cast<ptrdiff_t>(cw) * ch;
    for (int32_t y = 0; y < f.height; ++y) {
        const YcPixel* row = picture + static_cast<ptrdiff_t>(y) * pitch;
        uint8_t* ys = y_plane + static_cast<ptrdiff_t>(y) * f.width;
        for (int32_t x = 0; x < f.width; ++x)
            ys[x] = luma_byte(row[x].y);
    }
    const int32_t bw = 1 << f.chroma_shift_x, bh = 1 << f.chroma_shift_y;
    for (int32_t cy = 0; cy < ch; ++cy) {
        const int32_t y0 = cy * bh;
        // The last block is cut at the edge: height 5 in 4:2:0 leaves row 4 alone in block row 2.
        // Chroma sizes round up, so each block holds at least one pixel and n is not zero.
        const int32_t y1 = y0 + bh < f.height ? y0 + bh : f.height;
        for (int32_t cx = 0; cx < cw; ++cx) {
            const int32_t x0 = cx * bw;
            const int32_t x1 = x0 + bw < f.width ? x0 + bw : f.width;
            // Sums of up to four int16 samples; their mean, rounded once to a level.
            int32_t cb = 0, cr = 0, n = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const YcPixel* row = picture + static_cast<ptrdiff_t>(y) * pitch;
                for (int32_t x = x0; x < x1; ++x) {
                    cb += row[x].cb;
                    cr += row[x].cr;
                    ++n;
                }
            }
            const ptrdiff_t at = static_cast<ptrdiff_t>(cy) * cw + cx;
            // One division takes the mean and the scale together: samples 16, 16, 16, 32 sum to
            // 80, and (80 + 32) / 64 floors to 1, level 129.
            cb_plane[at] = clamp_level(floor_div(cb + 8 * n, 16 * n) + 128);
            cr_plane[at] = clamp_level(floor_div(cr + 8 * n, 16 * n) + 128);
        }
    }
}
