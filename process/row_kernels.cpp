#include "process/row_kernels.h"

// SSE2 rows: eight pixels are 24 samples in three registers, Y Cb Cr repeating across
// them, so each register gets its own phase of the bounds. A pixel is rejected when any
// of its three lanes lies outside; the lane masks are gathered into one bit per lane,
// folded to one bit per pixel, spread back to its three lanes and turned into select
// masks by a 256-entry table.

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

struct LaneMaskTable {
    alignas(16) int16_t lanes[256][8];
};

constexpr LaneMaskTable make_lane_mask_table() {
    LaneMaskTable t{};
    for (int bits = 0; bits < 256; ++bits)
        for (int lane = 0; lane < 8; ++lane)
            t.lanes[bits][lane] = (bits >> lane) & 1 ? -1 : 0;
    return t;
}

constexpr LaneMaskTable kLaneMask = make_lane_mask_table();

// Sample k of the 24 in eight pixels belongs to channel k % 3: register 0 holds the
// phases a b c a b c a b, register 1 c a b c a b c a, register 2 b c a b c a b c.
struct PhaseVectors {
    __m128i v0, v1, v2;
};

inline PhaseVectors phase_vectors(int16_t a, int16_t b, int16_t c) {
    return {_mm_setr_epi16(a, b, c, a, b, c, a, b), _mm_setr_epi16(c, a, b, c, a, b, c, a),
            _mm_setr_epi16(b, c, a, b, c, a, b, c)};
}

constexpr uint32_t kPixelBits = 0x249249;   // bit 3p for pixel p of eight

inline __m128i outside(__m128i v, __m128i lo, __m128i hi) {
    return _mm_or_si128(_mm_cmpgt_epi16(lo, v), _mm_cmpgt_epi16(v, hi));
}

inline __m128i lanes_of(uint32_t bits) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMask.lanes[bits & 0xFF]));
}

inline __m128i select(__m128i keep, __m128i cur, __m128i taken) {
    return _mm_or_si128(_mm_and_si128(keep, cur), _mm_andnot_si128(keep, taken));
}

// Written out register by register: the 32-bit build has eight XMM registers and would
// otherwise keep small arrays of them on the stack.
template <bool Paint>
void masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                     int32_t n, const MaskBounds& m) {
    const PhaseVectors lo = phase_vectors(int16_t(m.y_lo), int16_t(m.cb_lo), int16_t(m.cr_lo));
    const PhaseVectors hi = phase_vectors(int16_t(m.y_hi), int16_t(m.cb_hi), int16_t(m.cr_hi));
    const uint32_t flip = m.invert ? kPixelBits : 0;

    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i* s = reinterpret_cast<const __m128i*>(src + x);
        const __m128i* c = reinterpret_cast<const __m128i*>(cur + x);
        __m128i* d = reinterpret_cast<__m128i*>(dst + x);
        const __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1), s2 = _mm_loadu_si128(s + 2);
        const __m128i o01 = _mm_packs_epi16(outside(s0, lo.v0, hi.v0), outside(s1, lo.v1, hi.v1));
        const __m128i o2 = outside(s2, lo.v2, hi.v2);
        const uint32_t out = uint32_t(_mm_movemask_epi8(o01))
                           | uint32_t(_mm_movemask_epi8(_mm_packs_epi16(o2, o2)) & 0xFF) << 16;
        const uint32_t rejected = ((out | out >> 1 | out >> 2) & kPixelBits) ^ flip;
        const uint32_t keep = rejected | rejected << 1 | rejected << 2;   // lanes kept from cur
        if (Paint) {
            const PhaseVectors white = phase_vectors(kWhite.y, kWhite.cb, kWhite.cr);
            _mm_storeu_si128(d, select(lanes_of(keep), _mm_loadu_si128(c), white.v0));
            _mm_storeu_si128(d + 1, select(lanes_of(keep >> 8), _mm_loadu_si128(c + 1), white.v1));
            _mm_storeu_si128(d + 2, select(lanes_of(keep >> 16), _mm_loadu_si128(c + 2), white.v2));
        } else {
            _mm_storeu_si128(d, select(lanes_of(keep), _mm_loadu_si128(c), s0));
            _mm_storeu_si128(d + 1, select(lanes_of(keep >> 8), _mm_loadu_si128(c + 1), s1));
            _mm_storeu_si128(d + 2, select(lanes_of(keep >> 16), _mm_loadu_si128(c + 2), s2));
        }
    }
    if (Paint)
        paint_masked_row_plain(dst + x, cur + x, src + x, n - x, m);
    else
        copy_masked_row_plain(dst + x, cur + x, src + x, n - x, m);
}

}  // namespace

void copy_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m) {
    masked_row_sse2<false>(dst, cur, src, n, m);
}

void paint_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m) {
    masked_row_sse2<true>(dst, cur, src, n, m);
}

// Up to the first 16-byte boundary of dst as usual, then 64 bytes at a time past the cache,
// the rest as usual.
void copy_row_streamed(YcPixel* dst, const YcPixel* src, int32_t n) {
    uint8_t* d = reinterpret_cast<uint8_t*>(dst);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    size_t bytes = size_t(n) * sizeof(YcPixel);
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    if (bytes < lead + 64) {
        memcpy(d, s, bytes);
        return;
    }
    memcpy(d, s, lead);
    d += lead;
    s += lead;
    bytes -= lead;
    for (; bytes >= 64; bytes -= 64, d += 64, s += 64) {
        const __m128i* from = reinterpret_cast<const __m128i*>(s);
        __m128i* to = reinterpret_cast<__m128i*>(d);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2), e = _mm_loadu_si128(from + 3);
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, e);
    }
    memcpy(d, s, bytes);
}

void streamed_rows_done() {
    _mm_sfence();
}

#endif
