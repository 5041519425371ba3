#include "media/picture_display.h"

#include <stddef.h>

#include <algorithm>

#include "media/band_pool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DisplaySize fit_picture(int32_t width, int32_t height, int32_t room_width, int32_t room_height) {
    if (width < 1 || height < 1)
        return DisplaySize{ 1, 1 };
    if (room_width < 1)
        room_width = 1;
    if (room_height < 1)
        room_height = 1;
    if (width <= room_width && height <= room_height)
        return DisplaySize{ width, height };
    // The side that meets its edge of the room first sets the scale; the other follows,
    // rounded, in 64 bits (a 32-bit product overflows for large pictures).
    int64_t w, h;
    if (int64_t{ width } * room_height >= int64_t{ height } * room_width) {
        w = room_width;
        h = (int64_t{ height } * room_width + width / 2) / width;
    } else {
        h = room_height;
        w = (int64_t{ width } * room_height + height / 2) / height;
    }
    return DisplaySize{ w < 1 ? 1 : int32_t(w), h < 1 ? 1 : int32_t(h) };
}

DisplayMap make_display_map(int32_t width, int32_t height, DisplaySize size) {
    DisplayMap map;
    map.size = size;
    map.column.resize(size_t(size.width));
    map.row.resize(size_t(size.height));
    // Display pixel d covers picture positions [d, d + 1) x picture / display; its centre
    // falls on (2d + 1) x picture / (2 x display).
    auto under_centre = [](int32_t d, int32_t picture, int32_t display) {
        return int32_t((int64_t{ 2 } * d + 1) * picture / (int64_t{ 2 } * display));
    };
    for (int32_t d = 0; d < size.width; ++d)
        map.column[size_t(d)] = under_centre(d, width, size.width);
    for (int32_t d = 0; d < size.height; ++d)
        map.row[size_t(d)] = under_centre(d, height, size.height);
    return map;
}

int64_t view_to_picture(int64_t d, int32_t picture, int32_t fit, double scale, double start) {
    if (d < 0)
        return -1;
    if (scale <= 0)
        return d < fit ? (2 * d + 1) * picture / (int64_t{ 2 } * fit) : picture;
    const double p = start + (double(d) + 0.5) / scale;
    return p < 0 ? -1 : p >= picture ? picture : int64_t(p);
}

DisplayMap make_view_map(int32_t width, int32_t height, DisplaySize view, const ViewPlace& place) {
    DisplayMap map;
    map.size = view;
    map.column.resize(size_t(view.width));
    map.row.resize(size_t(view.height));
    auto fill = [](std::vector<int32_t>& entries, int32_t picture, int32_t fit, double scale,
                   double start) {
        for (size_t d = 0; d < entries.size(); ++d) {
            const int64_t p = view_to_picture(int64_t(d), picture, fit, scale, start);
            entries[d] = p < 0 || p >= picture ? -1 : int32_t(p);
        }
    };
    fill(map.column, width, place.fit.width, place.scale, place.left);
    fill(map.row, height, place.fit.height, place.scale, place.top);
    return map;
}

namespace {

// BT.601 limited range in fixed point with 13 fraction bits, applied to samples in sixteenths
// of a code:
// R = 1.164383 (Y - 16) + 1.596027 (Cr - 128)
// G = 1.164383 (Y - 16) - 0.391762 (Cb - 128) - 0.812968 (Cr - 128)
// B = 1.164383 (Y - 16) + 2.017232 (Cb - 128)
// The coefficients fit 16 bits, so that SSE2 multiplies pairs of samples in one step
// (_mm_madd_epi16); the rows below and the one-pixel function compute the same sums.
const int32_t kLuma = 9539, kRedCr = 13075, kGreenCb = 3209, kGreenCr = 6660, kBlueCb = 16525;
const int kShift = 13 + 4;                 // the fixed point and the sixteenths
const int32_t kHalf = 1 << (kShift - 1);

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

inline uint32_t channel(int32_t fixed) {
    // Rounded to the nearest code; the arithmetic shift keeps negative sums below zero.
    return uint32_t(clamp((fixed + kHalf) >> kShift, 0, 255));
}

// A sample held to the 8-bit codes (0..255 in sixteenths), luma counted from black: with
// these bounds no sum below leaves 32 bits, nor any product 16 bits by 16.
struct Held {
    int16_t y, cb, cr;
};
inline Held held(const YcPixel& p) {
    return Held{ int16_t(clamp(p.y, 0, 255 * 16) - 16 * 16),
                 int16_t(clamp(p.cb, -128 * 16, 127 * 16)),
                 int16_t(clamp(p.cr, -128 * 16, 127 * 16)) };
}

inline uint32_t colour_of(int32_t y, int32_t cb, int32_t cr) {
    const int32_t luma = kLuma * y;
    return channel(luma + kRedCr * cr) << 16 | channel(luma - kGreenCb * cb - kGreenCr * cr) << 8
         | channel(luma + kBlueCb * cb);
}

// One display row from its samples as they are, side by side in three arrays.
void convert_row(const int16_t* ys, const int16_t* cbs, const int16_t* crs, int32_t width,
                 uint32_t* dst) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i luma_red = _mm_set1_epi32(int32_t(uint32_t(kRedCr) << 16 | uint32_t(kLuma)));
    const __m128i luma_blue = _mm_set1_epi32(int32_t(uint32_t(kBlueCb) << 16 | uint32_t(kLuma)));
    const __m128i green = _mm_set1_epi32(int32_t(uint32_t(-kGreenCr & 0xFFFF) << 16
                                                 | uint32_t(-kGreenCb & 0xFFFF)));
    const __m128i luma_only = _mm_set1_epi32(kLuma);
    const __m128i half = _mm_set1_epi32(kHalf);
    const __m128i zero = _mm_setzero_si128();
    const __m128i y_lo = _mm_setzero_si128(), y_hi = _mm_set1_epi16(255 * 16);
    const __m128i black = _mm_set1_epi16(16 * 16);
    const __m128i c_lo = _mm_set1_epi16(-128 * 16), c_hi = _mm_set1_epi16(127 * 16);
    auto load_held = [](const int16_t* at, __m128i lo, __m128i hi) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
    };
    // Eight pixels: each sum is a pair of products, so the samples go in pairs (Y, Cr),
    // (Y, Cb), (Cb, Cr), (Y, 0); packing saturates to 0..255 as channel() holds.
    for (; x + 8 <= width; x += 8) {
        const __m128i y = _mm_sub_epi16(load_held(ys + x, y_lo, y_hi), black);
        const __m128i cb = load_held(cbs + x, c_lo, c_hi);
        const __m128i cr = load_held(crs + x, c_lo, c_hi);
        auto sums = [&](__m128i a, __m128i b, __m128i k, __m128i* lo, __m128i* hi) {
            *lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), k);
            *hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k);
        };
        __m128i r_lo, r_hi, b_lo, b_hi, g_lo, g_hi, l_lo, l_hi;
        sums(y, cr, luma_red, &r_lo, &r_hi);
        sums(y, cb, luma_blue, &b_lo, &b_hi);
        sums(cb, cr, green, &g_lo, &g_hi);
        sums(y, zero, luma_only, &l_lo, &l_hi);
        g_lo = _mm_add_epi32(g_lo, l_lo);
        g_hi = _mm_add_epi32(g_hi, l_hi);
        auto codes = [&](__m128i lo, __m128i hi) {
            lo = _mm_srai_epi32(_mm_add_epi32(lo, half), kShift);
            hi = _mm_srai_epi32(_mm_add_epi32(hi, half), kShift);
            return _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);   // 8 bytes
        };
        const __m128i r = codes(r_lo, r_hi), g = codes(g_lo, g_hi), b = codes(b_lo, b_hi);
        const __m128i bg = _mm_unpacklo_epi8(b, g), rx = _mm_unpacklo_epi8(r, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi16(bg, rx));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_unpackhi_epi16(bg, rx));
    }
#endif
    for (; x < width; ++x)
        dst[x] = display_colour(YcPixel{ ys[x], cbs[x], crs[x] });
}

}  // namespace

uint32_t display_colour(const YcPixel& p) {
    const Held h = held(p);
    return colour_of(h.y, h.cb, h.cr);
}

void picture_to_display_plain(const YcPixel* picture, int32_t pitch, const DisplayMap& map,
                              uint32_t* out) {
    const int32_t width = map.size.width;
    for (int32_t d = 0; d < map.size.height; ++d) {
        const int32_t r = map.row[size_t(d)];
        for (int32_t x = 0; x < width; ++x) {
            const int32_t c = map.column[size_t(x)];
            out[ptrdiff_t(d) * width + x] =
                r < 0 || c < 0 ? kDisplayOutside
                               : display_colour(picture[ptrdiff_t(r) * pitch + c]);
        }
    }
}

namespace {

// Display rows [first_row, end_row) of picture_to_display.
void display_rows(const YcPixel* picture, int32_t pitch, const DisplayMap& map, uint32_t* out,
                  int32_t first_row, int32_t end_row) {
    const int32_t* column = map.column.data();
    const int32_t width = map.size.width;
    // The columns rise, so the picture lies in one run [first, end) of the display's columns.
    int32_t first = 0, end = width;
    while (first < width && column[first] < 0)
        ++first;
    while (end > first && column[end - 1] < 0)
        --end;
    const int32_t run = end - first;
    std::vector<int16_t> samples(size_t(run > 0 ? run : 1) * 3);
    int16_t* ys = samples.data();
    int16_t* cbs = ys + run;
    int16_t* crs = cbs + run;
    // Consecutive columns (1:1, however far panned) need no lookup.
    const bool one_to_one = run > 0 && column[end - 1] - column[first] == run - 1;
    for (int32_t d = first_row; d < end_row; ++d) {
        uint32_t* dst = out + ptrdiff_t(d) * width;
        const int32_t r = map.row[size_t(d)];
        if (r < 0 || run <= 0) {
            std::fill(dst, dst + width, kDisplayOutside);
            continue;
        }
        std::fill(dst, dst + first, kDisplayOutside);
        std::fill(dst + end, dst + width, kDisplayOutside);
        const YcPixel* row = picture + ptrdiff_t(r) * pitch;
        if (one_to_one) {
            const YcPixel* from = row + column[first];
            for (int32_t x = 0; x < run; ++x) {
                ys[x] = from[x].y;
                cbs[x] = from[x].cb;
                crs[x] = from[x].cr;
            }
        } else {
            for (int32_t x = 0; x < run; ++x) {
                const YcPixel& p = row[column[first + x]];
                ys[x] = p.y;
                cbs[x] = p.cb;
                crs[x] = p.cr;
            }
        }
        convert_row(ys, cbs, crs, run, dst + first);
    }
}

// Display rows of band `band` of `bands`.
void convert_band(const YcPixel* picture, int32_t pitch, const DisplayMap& map, uint32_t* out,
                  int32_t bands, int32_t band) {
    const int32_t rows = map.size.height;
    display_rows(picture, pitch, map, out, int32_t(int64_t{ rows } * band / bands),
                 int32_t(int64_t{ rows } * (band + 1) / bands));
}

}  // namespace

void picture_to_display(const YcPixel* picture, int32_t pitch, const DisplayMap& map,
                        uint32_t* out, BandPool* pool) {
    const int32_t rows = map.size.height;
    // A band below this many pixels costs more to hand on than to convert.
    const int64_t band_pixels = 262144;
    const int64_t most = int64_t{ rows } * map.size.width / band_pixels;
    const int64_t helpers = pool ? pool->workers() : 0;
    const int32_t n = int32_t(std::max<int64_t>(
        1, std::min<int64_t>({ helpers + 1, most, rows, kMostDisplayBands })));
    if (n == 1) {
        display_rows(picture, pitch, map, out, 0, rows);
        return;
    }
    pool->run_bands(n, [&](int32_t band) { convert_band(picture, pitch, map, out, n, band); });
}
