#include "mlt/packed_pictures.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string>

#include "media/samples.h"

bool layout_format(PictureLayout layout, int32_t width, int32_t height, Y4mFormat* out) {
    if (width <= 0 || height <= 0)
        return false;
    const char* tag = "422";
    switch (layout) {
    case PACKED_422_8:
        if (width % 2 != 0)
            return false;
        break;
    case PLANAR_420_10:
        if (width % 2 != 0 || height % 2 != 0)
            return false;
        tag = "420p10";
        break;
    case PLANAR_444_10:
        tag = "444p10";
        break;
    }
    std::string error;
    return make_y4m_format(width, height, tag, out, &error);
}

bool packed_422_format(int32_t width, int32_t height, Y4mFormat* out) {
    return layout_format(PACKED_422_8, width, height, out);
}

PictureLayout layout_of(const Y4mFormat& f) {
    if (f.depth == 8)
        return PACKED_422_8;
    return f.chroma_shift_y != 0 ? PLANAR_420_10 : PLANAR_444_10;
}

void packed_to_picture(const Y4mFormat& f, const uint8_t* image, std::vector<uint8_t>* planes,
                       YcPixel* picture, int32_t pitch) {
    packed_rows_to_picture(f, image, PictureRows{ 0, f.height }, planes, picture, pitch);
}

void picture_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       std::vector<uint8_t>* planes, uint8_t* image) {
    picture_rows_to_packed(f, picture, pitch, PictureRows{ 0, f.height }, planes, image);
}

void packed_rows_to_picture(const Y4mFormat& f, const uint8_t* image, PictureRows rows,
                            std::vector<uint8_t>* planes, YcPixel* picture, int32_t pitch) {
    if (rows.first >= rows.end)
        return;
    if (f.depth != 8) {
        widen_plane_rows(f, image, rows, picture, pitch, nullptr, 0, false);
        return;
    }
    const size_t luma = size_t(f.width) * f.height;
    const size_t chroma = luma / 2;
    planes->resize(luma + 2 * chroma);
    uint8_t* y = planes->data();
    uint8_t* cb = y + luma;
    uint8_t* cr = cb + chroma;
    const size_t first = size_t(rows.first) * f.width / 2, end = size_t(rows.end) * f.width / 2;
    for (size_t pair = first; pair < end; ++pair) {
        const uint8_t* p = image + 4 * pair;
        y[2 * pair] = p[0];
        cb[pair] = p[1];
        y[2 * pair + 1] = p[2];
        cr[pair] = p[3];
    }
    widen_plane_rows(f, planes->data(), rows, picture, pitch, nullptr, 0, false);
}

void picture_rows_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                            PictureRows rows, std::vector<uint8_t>* planes, uint8_t* image) {
    if (rows.first >= rows.end)
        return;
    if (f.depth != 8) {
        narrow_picture_rows(f, picture, pitch, rows, image);
        return;
    }
    const size_t luma = size_t(f.width) * f.height;
    const size_t chroma = luma / 2;
    planes->resize(luma + 2 * chroma);
    narrow_picture_rows(f, picture, pitch, rows, planes->data());
    const uint8_t* y = planes->data();
    const uint8_t* cb = y + luma;
    const uint8_t* cr = cb + chroma;
    const size_t first = size_t(rows.first) * f.width / 2, end = size_t(rows.end) * f.width / 2;
    for (size_t pair = first; pair < end; ++pair) {
        uint8_t* p = image + 4 * pair;
        p[0] = y[2 * pair];
        p[1] = cb[pair];
        p[2] = y[2 * pair + 1];
        p[3] = cr[pair];
    }
}

namespace {

// A window of n rows, columns [first, end), of a packed 4:2:2 picture, as the planes of a
// picture of its own in `room`.
struct WindowPlanes {
    Y4mFormat format;
    uint8_t *y, *cb, *cr;
    size_t pairs;           // of a row
};

bool window_planes(int32_t first, int32_t end, int32_t n, std::vector<uint8_t>* room,
                   WindowPlanes* w) {
    std::string error;
    if (end <= first || n <= 0 || !make_y4m_format(end - first, n, "422", &w->format, &error))
        return false;
    const size_t luma = size_t(w->format.width) * n, chroma = luma / 2;
    room->resize(luma + 2 * chroma);
    w->y = room->data();
    w->cb = w->y + luma;
    w->cr = w->cb + chroma;
    w->pairs = size_t(w->format.width) / 2;
    return true;
}

}  // namespace

// The pairs of a row widened four at a time; answers how many it did (the rest, and always
// the row's last pair, are left to the plain loop). Each pixel goes out as one 8-byte store
// whose last two bytes belong to the next pixel, which its own store overwrites next, as
// media/samples_sse2.cpp does: so no store leaves the row but the last pair's, which is not
// done here.
static int32_t widen_pairs_fast(const uint8_t* p, int32_t pairs, YcPixel* out) {
#if defined(__SSE2__)
    const __m128i grey = _mm_set_epi16(2048, 0, 2048, 0, 2048, 0, 2048, 0);
    int32_t done = 0;
    for (; done + 4 < pairs; done += 4, p += 16, out += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i zero = _mm_setzero_si128();
        const __m128i halves[2] = {
            _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), 4), grey),
            _mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(bytes, zero), 4), grey),
        };
        uint8_t* o = reinterpret_cast<uint8_t*>(out);
        for (const __m128i& h : halves) {
            // Lanes y0 u y1 v | y2 u' y3 v': each pixel as y u v (and a spare lane).
            const __m128i upper = _mm_unpackhi_epi64(h, h);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shufflelo_epi16(h, 0xF4));       // 0 1 3 3
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), _mm_shufflelo_epi16(h, 0xF6));   // 2 1 3 3
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12), _mm_shufflelo_epi16(upper, 0xF4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 18), _mm_shufflelo_epi16(upper, 0xF6));
            o += 24;
        }
    }
    return done;
#else
    (void)p;
    (void)pairs;
    (void)out;
    return 0;
#endif
}

void packed_window_to_picture(const Y4mFormat& f, const uint8_t* image, PictureRows rows,
                              int32_t first, int32_t end, std::vector<uint8_t>* planes,
                              YcPixel* window, int32_t pitch) {
    const int32_t n = rows.end - rows.first;
    if (f.depth != 8) {
        widen_plane_rows(f, image, rows, window - ptrdiff_t(rows.first) * pitch, pitch, nullptr,
                         0, false);
        return;
    }
    // Straight from the pairs, by the sample rules: y = 16 Y, c = 16 (C - 128), each chroma
    // sample repeated over its two pixels (the planes' widening gives the same, as the
    // tests check).
    (void)planes;
    const int32_t pairs = (end - first) / 2;
    for (int32_t r = 0; r < n; ++r) {
        const uint8_t* p = image + (size_t(rows.first + r) * f.width + first) * 2;
        YcPixel* out = window + ptrdiff_t(r) * pitch;
        const int32_t fast = widen_pairs_fast(p, pairs, out);
        p += 4 * fast;
        out += 2 * fast;
        for (int32_t pair = fast; pair < pairs; ++pair, p += 4, out += 2) {
            const int16_t cb = int16_t((p[1] - 128) * 16), cr = int16_t((p[3] - 128) * 16);
            out[0] = YcPixel{ int16_t(p[0] * 16), cb, cr };
            out[1] = YcPixel{ int16_t(p[2] * 16), cb, cr };
        }
    }
}

void picture_window_to_packed(const Y4mFormat& f, const YcPixel* window, int32_t pitch,
                              PictureRows rows, int32_t first, int32_t end,
                              std::vector<uint8_t>* planes, uint8_t* image) {
    const int32_t n = rows.end - rows.first;
    if (f.depth != 8) {
        narrow_picture_rows(f, window - ptrdiff_t(rows.first) * pitch, pitch, rows, image);
        return;
    }
    WindowPlanes w;
    if (!window_planes(first, end, n, planes, &w))
        return;
    narrow_picture_rows(w.format, window, pitch, PictureRows{ 0, n }, planes->data());
    for (int32_t r = 0; r < n; ++r) {
        uint8_t* p = image + (size_t(rows.first + r) * f.width + first) * 2;
        for (size_t pair = 0; pair < w.pairs; ++pair, p += 4) {
            const size_t at = size_t(r) * w.pairs + pair;
            p[0] = w.y[2 * at];
            p[1] = w.cb[at];
            p[2] = w.y[2 * at + 1];
            p[3] = w.cr[at];
        }
    }
}
