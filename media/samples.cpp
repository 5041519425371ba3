/*
 * Converts between stored planes and rows of YcPixel in integer arithmetic. Widening clips and
 * scales the samples pixel by pixel; narrowing rounds luma pixel by pixel, then averages chroma
 * block by block. Both take their scale from sample_scale and find chroma through plane_starts,
 * and the plain entries for pictures, rows and rectangles come down to the same three tail loops.
 * Work is shared out along chroma blocks, because one chroma sample can belong to several rows and
 * columns.
 */
#include "media/samples.h"

#include <stddef.h>

SampleScale sample_scale(const Y4mFormat& f) {
    const int32_t extra = f.depth - 8;            // 0, 2 or 4 bits below the 8-bit level
    // At 10 bits extra is 2, which gives shift 2, zero 512 and max 1023.
    return SampleScale{ 4 - extra, 128 << extra, (256 << extra) - 1 };
}

static int32_t clamp_sample(int32_t v, int32_t max) {
    return v < 0 ? 0 : v > max ? max : v;
}

// Rounds toward minus infinity; d > 0.
static int32_t floor_div(int32_t n, int32_t d) {
    // Division cuts toward zero, so a negative n with a remainder needs one less: -3 / 2 gives -1,
    // and the answer is -2.
    const int32_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// Halves round up, for negative samples too (floor of y / k + 1/2, k = 1 << shift).
int32_t luma_sample(const SampleScale& s, int32_t y) {
    // Both sides are doubled so that the half stays a whole number. At 8 bits y 8 gives 32 / 32 =
    // 1, y -8 gives 0, and white, 4096, gives 8208 / 32 = 256, held to 255.
    return clamp_sample(floor_div(2 * y + (1 << s.shift), 2 << s.shift), s.max);
}

// The mean of n samples on the depth's scale, rounded once: floor(sum / (k n) + 1/2).
// Sums of up to four int16 samples, doubled, stay far inside 32 bits.
int32_t chroma_sample(const SampleScale& s, int32_t sum, int32_t n) {
    // n must be at least 1, being part of the divisor. Four pixels that sum to -40 at 8 bits give
    // floor(-16 / 128) = -1, so the stored sample is 127.
    return clamp_sample(floor_div(2 * sum + (n << s.shift), (2 * n) << s.shift) + s.zero, s.max);
}

// Two-byte samples are little-endian, whatever the processor.
static int32_t load_sample(const uint8_t* plane, ptrdiff_t i, int32_t bytes) {
    if (bytes == 1)
        return plane[i];
    return plane[2 * i] | (plane[2 * i + 1] << 8);
}

// The casts drop higher bits without a check, so v must already lie in the depth's range, as the
// callers' values do.
static void store_sample(uint8_t* plane, ptrdiff_t i, int32_t bytes, int32_t v) {
    if (bytes == 1) {
        plane[i] = static_cast<uint8_t>(v);
    } else {
        plane[2 * i] = static_cast<uint8_t>(v);
        plane[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

struct PlaneStarts {
    ptrdiff_t cb, cr;       // byte offsets of the chroma planes
};

static PlaneStarts plane_starts(const Y4mFormat& f) {
    const int32_t bytes = sample_bytes(f);
    const ptrdiff_t luma = static_cast<ptrdiff_t>(f.width) * f.height * bytes;
    const ptrdiff_t chroma = static_cast<ptrdiff_t>(chroma_width(f)) * chroma_height(f) * bytes;
    return PlaneStarts{ luma, luma + chroma };
}

void widen_row_tail(const Y4mFormat& f, const uint8_t* planes, int32_t row, int32_t x0,
                    int32_t x1, YcPixel* picture_row) {
    const SampleScale s = sample_scale(f);
    const int32_t bytes = sample_bytes(f);
    const PlaneStarts p = plane_starts(f);
    const ptrdiff_t luma_row = static_cast<ptrdiff_t>(row) * f.width;
    // Picture rows that share a chroma row read it again: with 4:2:0, rows 6 and 7 both take
    // chroma row 3.
    const ptrdiff_t chroma_row = static_cast<ptrdiff_t>(row >> f.chroma_shift_y) * chroma_width(f);
    for (int32_t x = x0; x < x1; ++x) {
        YcPixel& px = picture_row[x];
        const int32_t y = load_sample(planes, luma_row + x, bytes);
        // Held to max before scaling, so that the result fits int16_t: a two-byte sample can read
        // as 65535, but at 12 bits no more than 4095 passes.
        px.y = static_cast<int16_t>((y > s.max ? s.max : y) << s.shift);
        if (f.grey) {
            px.cb = px.cr = 0;
            continue;
        }
        const ptrdiff_t c = chroma_row + (x >> f.chroma_shift_x);
        const int32_t cb = load_sample(planes + p.cb, c, bytes);
        const int32_t cr = load_sample(planes + p.cr, c, bytes);
        // Multiplied, not shifted, because the difference is negative below grey and a left shift
        // of a negative value is undefined before C++20. At 8 bits, cb 100 gives -28 * 16 = -448.
        px.cb = static_cast<int16_t>(((cb > s.max ? s.max : cb) - s.zero) * (1 << s.shift));
        px.cr = static_cast<int16_t>(((cr > s.max ? s.max : cr) - s.zero) * (1 << s.shift));
    }
}

void narrow_luma_tail(const Y4mFormat& f, const YcPixel* picture_row, int32_t row, int32_t x0,
                      int32_t x1, uint8_t* planes) {
    const SampleScale s = sample_scale(f);
    const int32_t bytes = sample_bytes(f);
    const ptrdiff_t luma_row = static_cast<ptrdiff_t>(row) * f.width;
    for (int32_t x = x0; x < x1; ++x)
        store_sample(planes, luma_row + x, bytes, luma_sample(s, picture_row[x].y));
}

void narrow_chroma_tail(const Y4mFormat& f, const YcPixel* picture, int32_t pitch, int32_t cy,
                        int32_t cx0, int32_t cx1, uint8_t* planes) {
    const SampleScale s = sample_scale(f);
    const int32_t bytes = sample_bytes(f);
    const PlaneStarts p = plane_starts(f);
    const int32_t cw = chroma_width(f);
    const int32_t bw = 1 << f.chroma_shift_x, bh = 1 << f.chroma_shift_y;
    const int32_t y0 = cy * bh;
    // A block that hangs over the bottom or right edge is cut to the picture, and n counts the
    // pixels inside: with 4:2:0 and width 5, block 2 covers column 4 alone.
    const int32_t y1 = y0 + bh < f.height ? y0 + bh : f.height;
    for (int32_t cx = cx0; cx < cx1; ++cx) {
        const int32_t x0 = cx * bw;
        const int32_t x1 = x0 + bw < f.width ? x0 + bw : f.width;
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
        store_sample(planes + p.cb, at, bytes, chroma_sample(s, cb, n));
        store_sample(planes + p.cr, at, bytes, chroma_sample(s, cr, n));
    }
}

static void hold_samples(uint8_t* plane, ptrdiff_t n, int32_t max) {
    for (ptrdiff_t i = 0; i < n; ++i)
        if (load_sample(plane, i, 2) > max)
            store_sample(plane, i, 2, max);
}

void hold_plane_rows(const Y4mFormat& f, uint8_t* planes, PictureRows rows) {
    // One byte cannot exceed 255. An empty range must stop here too, since the rounding below
    // would turn [3, 3) with 4:2:0 into chroma row 1.
    if (sample_bytes(f) == 1 || rows.first >= rows.end)
        return;
    const int32_t max = sample_scale(f).max;
    hold_samples(planes + static_cast<ptrdiff_t>(rows.first) * f.width * 2,
                 static_cast<ptrdiff_t>(rows.end - rows.first) * f.width, max);
    if (f.grey)
        return;
    const PlaneStarts p = plane_starts(f);
    const int32_t cw = chroma_width(f);
    const int32_t c0 = rows.first >> f.chroma_shift_y;
    const int32_t c1 = (rows.end + (1 << f.chroma_shift_y) - 1) >> f.chroma_shift_y;
    for (ptrdiff_t plane : {p.cb, p.cr})
        hold_samples(planes + plane + static_cast<ptrdiff_t>(c0) * cw * 2,
                     static_cast<ptrdiff_t>(c1 - c0) * cw, max);
}

PictureRows whole_chroma_rows(const Y4mFormat& f, PictureRows rows) {
    const int32_t step = f.grey ? 1 : 1 << f.chroma_shift_y;
    // Held to the picture, then rounded down, while the end is rounded up and cut at the height.
    // With 4:2:0 and height 7, [3, 5) becomes [2, 6) and [5, 7) becomes [4, 7).
    const int32_t first = (rows.first < 0 ? 0 : rows.first > f.height ? f.height : rows.first) / step * step;
    const int32_t last = rows.end < first ? first : rows.end > f.height ? f.height : rows.end;
    const int32_t end = (last + step - 1) / step * step;
    return PictureRows{ first, end < f.height ? end : f.height };
}

PictureRows rows_band(PictureRows rows, int32_t band, int32_t bands) {
    const auto start = [&](int32_t k) {
        // A band ends at the start computed for the next one, so the bands leave no gap or
        // overlap. Offsets from rows.first are made even, and the last band takes what remains: 10
        // rows in 3 bands give [0, 2), [2, 6) and [6, 10). With few rows a band can be empty: 2
        // rows in 4 bands all fall to the last.
        return k >= bands ? rows.end
                          : rows.first + (static_cast<int32_t>(static_cast<int64_t>(rows.end - rows.first)
                                                               * k / bands) & ~1);
    };
    return PictureRows{ start(band), start(band + 1) };
}

PictureRows picture_band(const Y4mFormat& f, int32_t band, int32_t bands) {
    return rows_band(PictureRows{ 0, f.height }, band, bands);
}

PictureColumns whole_chroma_columns(const Y4mFormat& f, PictureColumns columns) {
    const int32_t step = f.grey ? 1 : 1 << f.chroma_shift_x;
    // With chroma halved across, [3, 5) becomes [2, 6). Only the right side is held to the
    // picture, so left must not be negative.
    const int32_t left = columns.left / step * step;
    const int32_t right = (columns.right + step - 1) / step * step;
    return PictureColumns{ left, right < f.width ? right : f.width };
}

// The chroma samples that the columns [left, right) cover.
static int32_t chroma_columns_end(const Y4mFormat& f, int32_t right) {
    return (right + (1 << f.chroma_shift_x) - 1) >> f.chroma_shift_x;
}

static void plain_widen_part(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                             PictureColumns cols, YcPixel* picture, int32_t pitch) {
    for (int32_t y = rows.first; y < rows.end; ++y)
        widen_row_tail(f, planes, y, cols.left, cols.right, picture + static_cast<ptrdiff_t>(y) * pitch);
}

static void plain_narrow_part(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                              PictureRows rows, PictureColumns cols, uint8_t* planes) {
    for (int32_t y = rows.first; y < rows.end; ++y)
        narrow_luma_tail(f, picture + static_cast<ptrdiff_t>(y) * pitch, y, cols.left, cols.right,
                         planes);
    if (f.grey)
        return;
    const int32_t step = 1 << f.chroma_shift_y;
    // narrow_chroma_tail averages a block over its full height, even past rows.end. Bands run at
    // once must therefore meet on chroma row boundaries, or two of them would write the same
    // chroma samples.
    for (int32_t cy = rows.first / step; cy * step < rows.end; ++cy)
        narrow_chroma_tail(f, picture, pitch, cy, cols.left >> f.chroma_shift_x,
                           chroma_columns_end(f, cols.right), planes);
}

static void plain_widen_rows(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                             YcPixel* picture, int32_t pitch) {
    plain_widen_part(f, planes, rows, PictureColumns{ 0, f.width }, picture, pitch);
}

static void plain_narrow_rows(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                              PictureRows rows, uint8_t* planes) {
    plain_narrow_part(f, picture, pitch, rows, PictureColumns{ 0, f.width }, planes);
}

void planes_to_picture(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture,
                       int32_t pitch) {
    plain_widen_rows(f, planes, PictureRows{ 0, f.height }, picture, pitch);
}

void picture_to_planes(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       uint8_t* planes) {
    plain_narrow_rows(f, picture, pitch, PictureRows{ 0, f.height }, planes);
}

#if !defined(__SSE2__)
// Without SSE2 the plain loops are the conversions too.
void widen_plane_rows(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      YcPixel* picture, int32_t pitch, YcPixel* copy, int32_t copy_pitch,
                      bool) {
    // The copy is converted afresh from the planes, so the two pitches may differ; the streaming
    // flag has no effect here.
    plain_widen_rows(f, planes, rows, picture, pitch);
    if (copy)
        plain_widen_rows(f, planes, rows, copy, copy_pitch);
}

void narrow_picture_rows(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, uint8_t* planes) {
    plain_narrow_rows(f, picture, pitch, rows, planes);
}

void widen_plane_part(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      PictureColumns columns, YcPixel* picture, int32_t pitch, bool) {
    plain_widen_part(f, planes, rows, columns, picture, pitch);
}

void narrow_picture_part(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, PictureColumns columns, uint8_t* planes) {
    plain_narrow_part(f, picture, pitch, rows, columns, planes);
}

// There is no shuffling path to switch in this build, so the setting is ignored.
void use_ssse3_conversions(bool) {}

bool ssse3_conversions() {
    return false;
}

#endif
