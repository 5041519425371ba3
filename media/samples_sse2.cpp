// widen_planes and narrow_picture: the conversions of samples.cpp, eight pixels at a time.
//
// A YcPixel is 6 bytes, so eight of them are three vectors that SSE2 cannot shuffle
// cheaply. Each pixel is moved instead as one 8-byte load or store whose last two bytes
// belong to the next pixel: stores go in order, so the next pixel's own store overwrites
// them, and a group runs only while a pixel follows it in the row, so no access leaves the
// row. Pictures larger than the caches are widened instead into three whole vectors per
// eight pixels, stored past the cache from the first 16-byte boundary of each row on: the
// processor then writes the lines without reading them first. What a row has left over at
// its right edge, and the last chroma row of an odd-height 4:2:0 picture, go through the
// plain loops of samples.cpp.
#include "media/samples.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#define PARVANE_SSSE3 1
#include <tmmintrin.h>
#endif

#include "media/pixel_lanes_sse2.h"

// The small steps of the row loops, inlined into them: a call for each eight pixels, their
// samples passed through memory, cost as much again.
#if defined(__GNUC__)
#define PARVANE_STEP inline __attribute__((always_inline))
#else
#define PARVANE_STEP inline
#endif

namespace {

bool ssse3_wanted = true;

struct Lanes {
    __m128i shift;           // shift count for _mm_sll/_mm_sra
    __m128i zero_level;      // int16: the depth's grey chroma
    __m128i max_level;       // int16: the depth's largest sample
    __m128i spare;           // uint16: 0xFFFF - max, for holding loaded samples at max
    __m128i round;           // int16: half a step of the depth, (1 << shift) / 2
    int32_t shift_count;
};

Lanes make_lanes(const SampleScale& s) {
    Lanes l;
    l.shift = _mm_cvtsi32_si128(s.shift);
    l.zero_level = _mm_set1_epi16(static_cast<int16_t>(s.zero));
    l.max_level = _mm_set1_epi16(static_cast<int16_t>(s.max));
    l.spare = _mm_set1_epi16(static_cast<int16_t>(0xFFFF - s.max));
    l.round = _mm_set1_epi16(static_cast<int16_t>((1 << s.shift) >> 1));
    l.shift_count = s.shift;
    return l;
}

// Eight samples as int16, held at the depth's largest value. Bytes: 1 or 2 a sample.
template <int Bytes>
PARVANE_STEP __m128i load8(const uint8_t* p, const Lanes& l) {
    if (Bytes == 1)
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                 _mm_setzero_si128());
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_subs_epu16(_mm_adds_epu16(v, l.spare), l.spare);
}

// Four samples, each repeated once: c0 c0 c1 c1 c2 c2 c3 c3.
template <int Bytes>
PARVANE_STEP __m128i load4_repeated(const uint8_t* p, const Lanes& l) {
    __m128i v;
    if (Bytes == 1) {
        int32_t four;
        memcpy(&four, p, 4);
        v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
    } else {
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        v = _mm_subs_epu16(_mm_adds_epu16(v, l.spare), l.spare);
    }
    return _mm_unpacklo_epi16(v, v);
}

// Eight samples held in 0..max, stored at the depth's width.
template <int Bytes>
PARVANE_STEP void store8(uint8_t* p, __m128i v, const Lanes& l) {
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), l.max_level);
    if (Bytes == 1)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four samples in the low lanes of v, held in 0..max.
template <int Bytes>
PARVANE_STEP void store4(uint8_t* p, __m128i v, const Lanes& l) {
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), l.max_level);
    if (Bytes == 1) {
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        memcpy(p, &four, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

PARVANE_STEP void store_pixel(YcPixel* at, __m128i yccr0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), yccr0);
}

// Eight pixels from their three samples; writes two bytes of the pixel after them.
PARVANE_STEP void store_pixels(YcPixel* at, __m128i y, __m128i cb, __m128i cr) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ycb_lo = _mm_unpacklo_epi16(y, cb), ycb_hi = _mm_unpackhi_epi16(y, cb);
    const __m128i cr_lo = _mm_unpacklo_epi16(cr, zero), cr_hi = _mm_unpackhi_epi16(cr, zero);
    const __m128i p01 = _mm_unpacklo_epi32(ycb_lo, cr_lo), p23 = _mm_unpackhi_epi32(ycb_lo, cr_lo);
    const __m128i p45 = _mm_unpacklo_epi32(ycb_hi, cr_hi), p67 = _mm_unpackhi_epi32(ycb_hi, cr_hi);
    store_pixel(at + 0, p01);
    store_pixel(at + 1, _mm_srli_si128(p01, 8));
    store_pixel(at + 2, p23);
    store_pixel(at + 3, _mm_srli_si128(p23, 8));
    store_pixel(at + 4, p45);
    store_pixel(at + 5, _mm_srli_si128(p45, 8));
    store_pixel(at + 6, p67);
    store_pixel(at + 7, _mm_srli_si128(p67, 8));
}

// Eight pixels as three vectors, 48 bytes exactly, stored past the cache at an address
// that is a multiple of 16: nothing of the line is read first.
PARVANE_STEP void stream_pixels(YcPixel* at, __m128i y, __m128i cb, __m128i cr) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ycb_lo = _mm_unpacklo_epi16(y, cb), ycb_hi = _mm_unpackhi_epi16(y, cb);
    const __m128i cr_lo = _mm_unpacklo_epi16(cr, zero), cr_hi = _mm_unpackhi_epi16(cr, zero);
    // Each pair of pixels, y cb cr 0 y cb cr 0, closed up into its first 12 bytes.
    const auto pair = [](__m128i p) {
        return _mm_or_si128(_mm_move_epi64(p), _mm_slli_si128(_mm_srli_si128(p, 8), 6));
    };
    const __m128i p01 = pair(_mm_unpacklo_epi32(ycb_lo, cr_lo));
    const __m128i p23 = pair(_mm_unpackhi_epi32(ycb_lo, cr_lo));
    const __m128i p45 = pair(_mm_unpacklo_epi32(ycb_hi, cr_hi));
    const __m128i p67 = pair(_mm_unpackhi_epi32(ycb_hi, cr_hi));
    __m128i* out = reinterpret_cast<__m128i*>(at);
    _mm_stream_si128(out + 0, _mm_or_si128(p01, _mm_slli_si128(p23, 12)));
    _mm_stream_si128(out + 1, _mm_or_si128(_mm_srli_si128(p23, 4), _mm_slli_si128(p45, 8)));
    _mm_stream_si128(out + 2, _mm_or_si128(_mm_srli_si128(p45, 8), _mm_slli_si128(p67, 4)));
}

// Pixels from `at` to the next address that is a multiple of 16: 0 to 7, as a pixel is 6
// bytes and 6 * 3 = 2 (mod 16) makes 3 the step's inverse on even addresses.
int32_t pixels_to_alignment(const YcPixel* at) {
    const uint32_t half = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at) >> 1);
    return static_cast<int32_t>((3 * (8 - (half & 7))) & 7);
}

// The nearest sample of the depth to each lane (halves up); the caller clamps.
PARVANE_STEP __m128i nearest(__m128i v, const Lanes& l) {
    return _mm_sra_epi16(_mm_adds_epi16(v, l.round), l.shift);
}

// The rounded means of the pixel pairs of `first` (lanes 2i and 2i + 1), and of `second`
// below them when two_rows: four samples of the depth in the low lanes. Additions that
// could pass the int16 range saturate, so the clamp gives what the plain loop gives.
PARVANE_STEP __m128i pair_means(__m128i first, __m128i second, bool two_rows, const Lanes& l) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sums = _mm_madd_epi16(first, ones);
    if (two_rows)
        sums = _mm_add_epi32(sums, _mm_madd_epi16(second, ones));
    // floor(sum / (k n) + 1/2) with k n = 1 << (shift + log2 n)
    const int32_t bits = two_rows ? l.shift_count + 2 : l.shift_count + 1;
    sums = _mm_add_epi32(sums, _mm_set1_epi32(1 << (bits - 1)));
    sums = _mm_sra_epi32(sums, _mm_cvtsi32_si128(bits));
    return _mm_adds_epi16(_mm_packs_epi32(sums, sums), l.zero_level);
}

// The samples of pixels x to x + 7 of a row, on the plug-in's scale.
struct WidenSource {
    const Y4mFormat* f;
    Lanes l;
    const uint8_t* planes;
    const uint8_t* y_plane;
    const uint8_t* cb_plane;
    const uint8_t* cr_plane;
    int32_t cw;
};

template <int Bytes>
PARVANE_STEP void widen8(const WidenSource& w, const uint8_t* ys, ptrdiff_t crow, int32_t x, __m128i* y,
            __m128i* cb, __m128i* cr) {
    const Y4mFormat& f = *w.f;
    const Lanes& l = w.l;
    *y = _mm_sll_epi16(load8<Bytes>(ys + x * Bytes, l), l.shift);
    *cb = *cr = _mm_setzero_si128();
    if (f.grey)
        return;
    const ptrdiff_t at = crow + (x >> f.chroma_shift_x) * Bytes;
    if (f.chroma_shift_x) {
        *cb = load4_repeated<Bytes>(w.cb_plane + at, l);
        *cr = load4_repeated<Bytes>(w.cr_plane + at, l);
    } else {
        *cb = load8<Bytes>(w.cb_plane + at, l);
        *cr = load8<Bytes>(w.cr_plane + at, l);
    }
    *cb = _mm_sll_epi16(_mm_sub_epi16(*cb, l.zero_level), l.shift);
    *cr = _mm_sll_epi16(_mm_sub_epi16(*cr, l.zero_level), l.shift);
}

// One picture row into `out`, and into `copy_out` when that is not null. Streamed: the two
// lie alike against 16 bytes, and the row is at least 16 pixels. The pixels up to the
// first such address are written as usual (a group at x = 0), the rest in groups of 48
// bytes past the cache, and what is left over by the plain loop.
// The columns [x0, x1) alone (x0 starts a chroma sample); streamed needs 16 of them.
template <int Bytes>
void widen_row(const WidenSource& w, int32_t row, int32_t x0, int32_t x1, YcPixel* out,
               YcPixel* copy_out, bool streamed) {
    const Y4mFormat& f = *w.f;
    const uint8_t* ys = w.y_plane + static_cast<ptrdiff_t>(row) * f.width * Bytes;
    const ptrdiff_t crow = static_cast<ptrdiff_t>(row >> f.chroma_shift_y) * w.cw * Bytes;
    __m128i y, cb, cr;
    int32_t x = x0;
    const int32_t lead = pixels_to_alignment(out + x0);
    // Chroma shared by two pixels is loaded from an even pixel on: a row whose alignment
    // falls on an odd one is stored as usual.
    if (streamed && !(f.chroma_shift_x && (lead & 1))) {
        if (lead > 0) {
            widen8<Bytes>(w, ys, crow, x0, &y, &cb, &cr);
            store_pixels(out + x0, y, cb, cr);
            if (copy_out)
                store_pixels(copy_out + x0, y, cb, cr);
            x = x0 + lead;
        }
        for (; x + 8 <= x1; x += 8) {
            widen8<Bytes>(w, ys, crow, x, &y, &cb, &cr);
            stream_pixels(out + x, y, cb, cr);
            if (copy_out)
                stream_pixels(copy_out + x, y, cb, cr);
        }
    } else {
        for (; x + 8 < x1; x += 8) {
            widen8<Bytes>(w, ys, crow, x, &y, &cb, &cr);
            store_pixels(out + x, y, cb, cr);
            if (copy_out)
                store_pixels(copy_out + x, y, cb, cr);
        }
    }
    widen_row_tail(f, w.planes, row, x, x1, out);
    if (copy_out)
        memcpy(copy_out + x, out + x, static_cast<size_t>(x1 - x) * sizeof(YcPixel));
}

#ifdef PARVANE_SSSE3
// Eight pixels from their three samples (one lane a pixel, as widen8 loads them) as three
// whole vectors, 48 bytes, with SSSE3's byte shuffle: nine shuffles where SSE2 stores each
// pixel on its own, and nothing past the eighth pixel written.
#define PARVANE_LANE(p) char(2 * (p)), char(2 * (p) + 1)
#define PARVANE_NONE char(-128), char(-128)
__attribute__((target("ssse3"))) PARVANE_STEP void shuffle_pixels(__m128i y, __m128i cb, __m128i cr,
                                                            __m128i out[3]) {
#define L PARVANE_LANE
#define Z PARVANE_NONE
    // y0 cb0 cr0 y1 cb1 cr1 y2 cb2 | cr2 y3 cb3 cr3 y4 cb4 cr4 y5 | cb5 cr5 y6 cb6 cr6 y7 cb7 cr7
    out[0] = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(y, _mm_setr_epi8(L(0), Z, Z, L(1), Z, Z, L(2), Z)),
                     _mm_shuffle_epi8(cb, _mm_setr_epi8(Z, L(0), Z, Z, L(1), Z, Z, L(2)))),
        _mm_shuffle_epi8(cr, _mm_setr_epi8(Z, Z, L(0), Z, Z, L(1), Z, Z)));
    out[1] = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(y, _mm_setr_epi8(Z, L(3), Z, Z, L(4), Z, Z, L(5))),
                     _mm_shuffle_epi8(cb, _mm_setr_epi8(Z, Z, L(3), Z, Z, L(4), Z, Z))),
        _mm_shuffle_epi8(cr, _mm_setr_epi8(L(2), Z, Z, L(3), Z, Z, L(4), Z)));
    out[2] = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(y, _mm_setr_epi8(Z, Z, L(6), Z, Z, L(7), Z, Z)),
                     _mm_shuffle_epi8(cb, _mm_setr_epi8(L(5), Z, Z, L(6), Z, Z, L(7), Z))),
        _mm_shuffle_epi8(cr, _mm_setr_epi8(Z, L(5), Z, Z, L(6), Z, Z, L(7))));
#undef L
#undef Z
}
#undef PARVANE_LANE
#undef PARVANE_NONE

// widen_row with the shuffle: the same bytes.
template <int Bytes>
__attribute__((target("ssse3"))) void widen_row_ssse3(const WidenSource& w, int32_t row,
                                                      int32_t x0, int32_t x1, YcPixel* out,
                                                      YcPixel* copy_out, bool streamed) {
    const Y4mFormat& f = *w.f;
    const uint8_t* ys = w.y_plane + static_cast<ptrdiff_t>(row) * f.width * Bytes;
    const ptrdiff_t crow = static_cast<ptrdiff_t>(row >> f.chroma_shift_y) * w.cw * Bytes;
    __m128i y, cb, cr, v[3];
    const auto store = [](YcPixel* at, const __m128i* p) {
        __m128i* o = reinterpret_cast<__m128i*>(at);
        _mm_storeu_si128(o, p[0]);
        _mm_storeu_si128(o + 1, p[1]);
        _mm_storeu_si128(o + 2, p[2]);
    };
    int32_t x = x0;
    const int32_t lead = pixels_to_alignment(out + x0);
    if (streamed && !(f.chroma_shift_x && (lead & 1))) {
        if (lead > 0) {
            widen8<Bytes>(w, ys, crow, x0, &y, &cb, &cr);
            shuffle_pixels(y, cb, cr, v);
            store(out + x0, v);
            if (copy_out)
                store(copy_out + x0, v);
            x = x0 + lead;
        }
        for (; x + 8 <= x1; x += 8) {
            widen8<Bytes>(w, ys, crow, x, &y, &cb, &cr);
            shuffle_pixels(y, cb, cr, v);
            __m128i* o = reinterpret_cast<__m128i*>(out + x);
            _mm_stream_si128(o, v[0]);
            _mm_stream_si128(o + 1, v[1]);
            _mm_stream_si128(o + 2, v[2]);
            if (copy_out) {
                o = reinterpret_cast<__m128i*>(copy_out + x);
                _mm_stream_si128(o, v[0]);
                _mm_stream_si128(o + 1, v[1]);
                _mm_stream_si128(o + 2, v[2]);
            }
        }
    } else {
        for (; x + 8 <= x1; x += 8) {
            widen8<Bytes>(w, ys, crow, x, &y, &cb, &cr);
            shuffle_pixels(y, cb, cr, v);
            store(out + x, v);
            if (copy_out)
                store(copy_out + x, v);
        }
    }
    widen_row_tail(f, w.planes, row, x, x1, out);
    if (copy_out)
        memcpy(copy_out + x, out + x, static_cast<size_t>(x1 - x) * sizeof(YcPixel));
}
#endif

template <int Bytes>
void widen(const Y4mFormat& f, const uint8_t* planes, PictureRows rows, PictureColumns cols,
           YcPixel* picture, int32_t pitch, YcPixel* copy, int32_t copy_pitch, bool streamed) {
    WidenSource w;
    w.f = &f;
    w.l = make_lanes(sample_scale(f));
    w.cw = chroma_width(f);
    w.planes = planes;
    w.y_plane = planes;
    w.cb_plane = w.y_plane + static_cast<ptrdiff_t>(f.width) * f.height * Bytes;
    w.cr_plane = w.cb_plane + static_cast<ptrdiff_t>(w.cw) * chroma_height(f) * Bytes;
    streamed = streamed && cols.right - cols.left >= 16;
#ifdef PARVANE_SSSE3
    const auto row_of = ssse3_conversions() ? widen_row_ssse3<Bytes> : widen_row<Bytes>;
#else
    const auto row_of = widen_row<Bytes>;
#endif
    for (int32_t row = rows.first; row < rows.end; ++row) {
        YcPixel* out = picture + static_cast<ptrdiff_t>(row) * pitch;
        YcPixel* copy_out = copy ? copy + static_cast<ptrdiff_t>(row) * copy_pitch : nullptr;
        if (streamed && copy_out && pixels_to_alignment(out) != pixels_to_alignment(copy_out)) {
            row_of(w, row, cols.left, cols.right, out, nullptr, true);
            row_of(w, row, cols.left, cols.right, copy_out, nullptr, true);
        } else {
            row_of(w, row, cols.left, cols.right, out, copy_out, streamed);
        }
    }
    // Streamed stores are seen by other processors only after a fence: the picture goes to
    // another thread next.
    if (streamed)
        _mm_sfence();
}

template <int Bytes>
void narrow(const Y4mFormat& f, const YcPixel* picture, int32_t pitch, PictureRows rows,
            PictureColumns cols, uint8_t* planes) {
    const Lanes l = make_lanes(sample_scale(f));
    const int32_t cw = chroma_width(f);
    uint8_t* y_plane = planes;
    uint8_t* cb_plane = y_plane + static_cast<ptrdiff_t>(f.width) * f.height * Bytes;
    uint8_t* cr_plane = cb_plane + static_cast<ptrdiff_t>(cw) * chroma_height(f) * Bytes;
    // One pass a chroma row: its one or two picture rows, luma and chroma together.
    const int32_t rows_per_pass = f.grey ? 1 : 1 << f.chroma_shift_y;
    for (int32_t pass = rows.first / rows_per_pass, r0 = rows.first; r0 < rows.end;
         ++pass, r0 += rows_per_pass) {
        const bool two_rows = rows_per_pass == 2 && r0 + 1 < f.height;
        const YcPixel* in0 = picture + static_cast<ptrdiff_t>(r0) * pitch;
        const YcPixel* in1 = two_rows ? in0 + pitch : in0;
        uint8_t* ys0 = y_plane + static_cast<ptrdiff_t>(r0) * f.width * Bytes;
        uint8_t* ys1 = ys0 + static_cast<ptrdiff_t>(f.width) * Bytes;
        const ptrdiff_t crow = static_cast<ptrdiff_t>(pass) * cw * Bytes;
        int32_t x = cols.left;
        for (; x + 8 < cols.right; x += 8) {
            __m128i y0, cb0, cr0, y1, cb1, cr1;
            load_pixels(in0 + x, &y0, &cb0, &cr0);
            store8<Bytes>(ys0 + x * Bytes, nearest(y0, l), l);
            if (two_rows) {
                load_pixels(in1 + x, &y1, &cb1, &cr1);
                store8<Bytes>(ys1 + x * Bytes, nearest(y1, l), l);
            }
            if (f.grey)
                continue;
            if (f.chroma_shift_x == 0) {
                store8<Bytes>(cb_plane + crow + x * Bytes,
                              _mm_adds_epi16(nearest(cb0, l), l.zero_level), l);
                store8<Bytes>(cr_plane + crow + x * Bytes,
                              _mm_adds_epi16(nearest(cr0, l), l.zero_level), l);
            } else {
                const ptrdiff_t at = crow + (x >> 1) * Bytes;
                store4<Bytes>(cb_plane + at, pair_means(cb0, cb1, two_rows, l), l);
                store4<Bytes>(cr_plane + at, pair_means(cr0, cr1, two_rows, l), l);
            }
        }
        narrow_luma_tail(f, in0, r0, x, cols.right, planes);
        if (two_rows)
            narrow_luma_tail(f, in1, r0 + 1, x, cols.right, planes);
        if (!f.grey)
            narrow_chroma_tail(f, picture, pitch, pass, x >> f.chroma_shift_x,
                               (cols.right + (1 << f.chroma_shift_x) - 1) >> f.chroma_shift_x,
                               planes);
    }
}

}  // namespace

void widen_plane_rows(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      YcPixel* picture, int32_t pitch, YcPixel* copy, int32_t copy_pitch,
                      bool streamed) {
    const PictureColumns all = { 0, f.width };
    if (sample_bytes(f) == 1)
        widen<1>(f, planes, rows, all, picture, pitch, copy, copy_pitch, streamed);
    else
        widen<2>(f, planes, rows, all, picture, pitch, copy, copy_pitch, streamed);
}

void narrow_picture_rows(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, uint8_t* planes) {
    narrow_picture_part(f, picture, pitch, rows, PictureColumns{ 0, f.width }, planes);
}

void widen_plane_part(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      PictureColumns columns, YcPixel* picture, int32_t pitch, bool streamed) {
    if (sample_bytes(f) == 1)
        widen<1>(f, planes, rows, columns, picture, pitch, nullptr, 0, streamed);
    else
        widen<2>(f, planes, rows, columns, picture, pitch, nullptr, 0, streamed);
}

void narrow_picture_part(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, PictureColumns columns, uint8_t* planes) {
    if (sample_bytes(f) == 1)
        narrow<1>(f, picture, pitch, rows, columns, planes);
    else
        narrow<2>(f, picture, pitch, rows, columns, planes);
}

void use_ssse3_conversions(bool on) {
    ssse3_wanted = on;
}

bool ssse3_conversions() {
#ifdef PARVANE_SSSE3
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    return has_ssse3 && ssse3_wanted;
#else
    return false;
#endif
}

#endif   // without SSE2, widen_plane_rows and narrow_picture_rows are in samples.cpp

void widen_planes(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture, int32_t pitch,
                  YcPixel* copy, int32_t copy_pitch, bool streamed) {
    widen_plane_rows(f, planes, PictureRows{ 0, f.height }, picture, pitch, copy, copy_pitch,
                     streamed);
}

void narrow_picture(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                    uint8_t* planes) {
    narrow_picture_rows(f, picture, pitch, PictureRows{ 0, f.height }, planes);
}
