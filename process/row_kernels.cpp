#include "process/row_kernels.h"

// SSE2 rows: eight pixels are 24 samples in three registers, Y Cb Cr repeating across
// them, so each register gets its own phase of the bounds. A sample v lies outside its band
// [lo, hi] exactly when v - lo, taken without sign, exceeds hi - lo: one subtraction and one
// signed comparison once both sides are moved by 0x8000. A pixel is rejected when any of its
// three lanes lies outside; the lane masks are gathered into one bit per lane, folded to one
// bit per pixel, spread back to its three lanes and turned into select masks by a 256-entry
// table.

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

// A band's lower edge and width, both moved by 0x8000 (valid for lo <= hi).
inline int16_t moved_low(int32_t lo) { return int16_t(uint16_t(lo) ^ 0x8000u); }
inline int16_t moved_width(int32_t lo, int32_t hi) { return int16_t(uint16_t(hi - lo) ^ 0x8000u); }

inline __m128i outside(__m128i v, __m128i low, __m128i width) {
    return _mm_cmpgt_epi16(_mm_sub_epi16(v, low), width);
}

// One bit per lane (bit 8r + l for lane l of register r) to the lanes of cur to keep: those of
// the rejected pixels, invert's flip applied to the pixels' bits. 24 bits for eight pixels, 48
// for sixteen.
template <typename Bits>
inline Bits kept_lanes(Bits out, Bits pixel_bits, Bits flip) {
    return (((out | out >> 1 | out >> 2) & pixel_bits) ^ flip) * 7;
}

inline __m128i lanes_of(uint32_t bits) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMask.lanes[bits & 0xFF]));
}

inline __m128i select(__m128i keep, __m128i cur, __m128i taken) {
    return _mm_or_si128(_mm_and_si128(keep, cur), _mm_andnot_si128(keep, taken));
}

inline void ask_for(const void* p) {
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
}

// Eight pixels: the outside lanes of their three registers, one bit each.
inline uint32_t outside_bits(__m128i s0, __m128i s1, __m128i s2, const PhaseVectors& low,
                             const PhaseVectors& width) {
    const __m128i o01 = _mm_packs_epi16(outside(s0, low.v0, width.v0), outside(s1, low.v1, width.v1));
    const __m128i o2 = outside(s2, low.v2, width.v2);
    return uint32_t(_mm_movemask_epi8(o01)) | (uint32_t(_mm_movemask_epi8(_mm_packs_epi16(o2, o2))) & 0xFF) << 16;
}

// Three registers of dst from cur where keep says so, elsewhere the accepted value.
template <bool Paint>
inline void store_eight(__m128i* d, const __m128i* c, __m128i s0, __m128i s1, __m128i s2,
                        uint32_t keep, const PhaseVectors& white) {
    _mm_storeu_si128(d, select(lanes_of(keep), _mm_loadu_si128(c), Paint ? white.v0 : s0));
    _mm_storeu_si128(d + 1, select(lanes_of(keep >> 8), _mm_loadu_si128(c + 1), Paint ? white.v1 : s1));
    _mm_storeu_si128(d + 2, select(lanes_of(keep >> 16), _mm_loadu_si128(c + 2), Paint ? white.v2 : s2));
}

// Written out register by register: the 32-bit build has eight XMM registers and would
// otherwise keep small arrays of them on the stack. The 64-bit build takes sixteen pixels at
// a time, folding their 48 bits in one 64-bit register.
template <bool Paint>
void masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                     int32_t n, const MaskBounds& m, const RowAhead& ahead) {
    if (m.y_lo > m.y_hi || m.cb_lo > m.cb_hi || m.cr_lo > m.cr_hi) {
        // An empty band: every pixel is rejected, or with invert every one accepted.
        if (!m.invert)
            memcpy(dst, cur, size_t(n) * sizeof(YcPixel));
        else if (!Paint)
            memcpy(dst, src, size_t(n) * sizeof(YcPixel));
        else
            for (int32_t x = 0; x < n; ++x)
                dst[x] = kWhite;
        return;
    }
    const PhaseVectors low = phase_vectors(moved_low(m.y_lo), moved_low(m.cb_lo), moved_low(m.cr_lo));
    const PhaseVectors width = phase_vectors(moved_width(m.y_lo, m.y_hi), moved_width(m.cb_lo, m.cb_hi),
                                             moved_width(m.cr_lo, m.cr_hi));
    const PhaseVectors white = phase_vectors(kWhite.y, kWhite.cb, kWhite.cr);
    const uint32_t flip = m.invert ? kPixelBits : 0;
    const bool ask_cur = ahead.cur != nullptr;   // a null hint asks for nothing
    const bool ask_src = ahead.src != nullptr;

    int32_t x = 0;
#if defined(__x86_64__)
    const uint64_t pixel_bits = uint64_t(kPixelBits) << 24 | kPixelBits;
    const uint64_t flip2 = uint64_t(flip) << 24 | flip;
    for (; x + 16 <= n; x += 16) {
        // 96 bytes of each row: a line at its start and one 48 bytes on (the next sixteen's
        // start asks for the line after).
        if (ask_cur) {
            ask_for(ahead.cur + x);
            ask_for(ahead.cur + x + 8);
        }
        if (ask_src) {
            ask_for(ahead.src + x);
            ask_for(ahead.src + x + 8);
        }
        const __m128i* s = reinterpret_cast<const __m128i*>(src + x);
        const __m128i* c = reinterpret_cast<const __m128i*>(cur + x);
        __m128i* d = reinterpret_cast<__m128i*>(dst + x);
        const __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1), s2 = _mm_loadu_si128(s + 2);
        const __m128i s3 = _mm_loadu_si128(s + 3), s4 = _mm_loadu_si128(s + 4), s5 = _mm_loadu_si128(s + 5);
        const uint64_t out = outside_bits(s0, s1, s2, low, width)
                           | uint64_t(outside_bits(s3, s4, s5, low, width)) << 24;
        const uint64_t keep = kept_lanes<uint64_t>(out, pixel_bits, flip2);
        store_eight<Paint>(d, c, s0, s1, s2, uint32_t(keep), white);
        store_eight<Paint>(d + 3, c + 3, s3, s4, s5, uint32_t(keep >> 24), white);
    }
#endif
    for (; x + 8 <= n; x += 8) {
        if (ask_cur)
            ask_for(ahead.cur + x);   // 48 bytes a step: every line of the row
        if (ask_src)
            ask_for(ahead.src + x);
        const __m128i* s = reinterpret_cast<const __m128i*>(src + x);
        const __m128i* c = reinterpret_cast<const __m128i*>(cur + x);
        __m128i* d = reinterpret_cast<__m128i*>(dst + x);
        const __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1), s2 = _mm_loadu_si128(s + 2);
        store_eight<Paint>(d, c, s0, s1, s2, kept_lanes<uint32_t>(outside_bits(s0, s1, s2, low, width), kPixelBits, flip), white);
    }
    if (Paint)
        paint_masked_row_plain(dst + x, cur + x, src + x, n - x, m);
    else
        copy_masked_row_plain(dst + x, cur + x, src + x, n - x, m);
}

}  // namespace

void copy_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m, const RowAhead& ahead) {
    masked_row_sse2<false>(dst, cur, src, n, m, ahead);
}

void paint_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m, const RowAhead& ahead) {
    masked_row_sse2<true>(dst, cur, src, n, m, ahead);
}

namespace {

// 64 bytes at a time through the registers, stored as usual or past the cache (dst then on
// a 16-byte boundary), the rest with memcpy.
template <bool Streamed>
void copy_in_blocks(uint8_t* d, const uint8_t* s, size_t bytes) {
    for (; bytes >= 64; bytes -= 64, d += 64, s += 64) {
        const __m128i* from = reinterpret_cast<const __m128i*>(s);
        __m128i* to = reinterpret_cast<__m128i*>(d);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2), e = _mm_loadu_si128(from + 3);
        if (Streamed) {
            _mm_stream_si128(to, a);
            _mm_stream_si128(to + 1, b);
            _mm_stream_si128(to + 2, c);
            _mm_stream_si128(to + 3, e);
        } else {
            _mm_storeu_si128(to, a);
            _mm_storeu_si128(to + 1, b);
            _mm_storeu_si128(to + 2, c);
            _mm_storeu_si128(to + 3, e);
        }
    }
    memcpy(d, s, bytes);
}

}  // namespace

void copy_row(YcPixel* dst, const YcPixel* src, int32_t n) {
    copy_in_blocks<false>(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src),
                          size_t(n) * sizeof(YcPixel));
}

// Up to the first 16-byte boundary of dst as usual, then past the cache.
void copy_row_streamed(YcPixel* dst, const YcPixel* src, int32_t n) {
    uint8_t* d = reinterpret_cast<uint8_t*>(dst);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    const size_t bytes = size_t(n) * sizeof(YcPixel);
    const size_t lead = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    if (bytes < lead + 64) {
        memcpy(d, s, bytes);
        return;
    }
    memcpy(d, s, lead);
    copy_in_blocks<true>(d + lead, s + lead, bytes - lead);
}

void streamed_rows_done() {
    _mm_sfence();
}

#endif
