#include "process/process_frame.h"

#include <string.h>

#include <algorithm>

#include "process/colour_mask.h"
#include "process/row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const YcPixel* cached_source = nullptr;

// ---------------------------------------------------------------------------------------
// The mask

static void make_band(int32_t use, int64_t centre, int64_t half, int64_t zero_level,
                      int32_t& lo, int32_t& hi) {
    if (use == 0) {
        lo = INT16_MIN;
        hi = INT16_MAX;
        return;
    }
    const int64_t l = (centre - half - zero_level) * 16;
    const int64_t h = (centre + half - zero_level) * 16;
    if (l > h || l > INT16_MAX || h < INT16_MIN) {   // nothing that a sample holds fits
        lo = INT16_MAX;
        hi = INT16_MIN;
        return;
    }
    lo = static_cast<int32_t>(std::max<int64_t>(l, INT16_MIN));
    hi = static_cast<int32_t>(std::min<int64_t>(h, INT16_MAX));
}

MaskBounds make_mask_bounds(const CopySettings& s) {
    MaskBounds m;
    make_band(s.use_y, s.y_value, s.y_range, 0, m.y_lo, m.y_hi);          // level 0 is Y 0
    make_band(s.use_cb, s.cb_value, s.cb_range, 128, m.cb_lo, m.cb_hi);   // level 128 is C 0
    make_band(s.use_cr, s.cr_value, s.cr_range, 128, m.cr_lo, m.cr_hi);
    m.invert = s.invert != 0;
    m.any_channel = s.use_y != 0 || s.use_cb != 0 || s.use_cr != 0;
    return m;
}

int32_t colour_mask_test(const MaskBounds& mask, int32_t width, int32_t row, int32_t column) {
    if (cached_source == nullptr || !mask.any_channel)
        return mask.invert ? 0 : 1;
    const YcPixel& p = cached_source[static_cast<ptrdiff_t>(row) * width + column];
    return pixel_accepted(mask, p) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// SSE2 rows: eight pixels are 24 samples in three registers, Y Cb Cr repeating across
// them, so each register gets its own phase of the bounds. A pixel is rejected when any
// of its three lanes lies outside; the lane masks are gathered into one bit per lane,
// folded to one bit per pixel, spread back to its three lanes and turned into select
// masks by a 256-entry table.

#if defined(__SSE2__)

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
    masked_row_plain<Paint>(dst + x, cur + x, src + x, n - x, m);
}

}  // namespace

void masked_row_sse2_copy(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m) {
    masked_row_sse2<false>(dst, cur, src, n, m);
}
void masked_row_sse2_paint(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m) {
    masked_row_sse2<true>(dst, cur, src, n, m);
}

#else

void masked_row_sse2_copy(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m) {
    masked_row_plain<false>(dst, cur, src, n, m);
}
void masked_row_sse2_paint(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m) {
    masked_row_plain<true>(dst, cur, src, n, m);
}

#endif

// ---------------------------------------------------------------------------------------
// Time

FrameKind classify_frame(const CopySettings& s, int32_t f) {
    if (std::min(s.dst_start, s.dst_end) <= f && f <= std::max(s.dst_start, s.dst_end))
        return DESTINATION_FRAME;
    if (s.src_start <= f && f <= s.src_end)
        return SOURCE_FRAME;
    return OTHER_FRAME;
}

int32_t source_frame_for(const CopySettings& s, int32_t f) {
    // n = src_start + span * q / d, with 0 <= q < d: q is how far f lies from dst_start,
    // d the destination's length. span * q can pass 2^63, so the product is split around
    // d: |span| = h * d + r gives |span| * q / d = h * q + r * q / d, where r * q < d * d
    // <= 2^64 fits unsigned 64 bits. The quotient is below |span|, so n stays in int32.
    const bool forward = s.dst_start < s.dst_end;
    const int64_t span = int64_t(s.src_end) - s.src_start + 1;
    const uint64_t q = forward ? uint64_t(int64_t(f) - s.dst_start) : uint64_t(int64_t(s.dst_start) - f);
    const uint64_t d = forward ? uint64_t(int64_t(s.dst_end) - s.dst_start + 1)
                               : uint64_t(int64_t(s.dst_start) - s.dst_end + 1);
    const uint64_t magnitude = uint64_t(span < 0 ? -span : span);
    const uint64_t step = magnitude / d * q + magnitude % d * q / d;
    const int64_t n = span < 0 ? int64_t(s.src_start) - int64_t(step) : int64_t(s.src_start) + int64_t(step);
    return static_cast<int32_t>(n);
}

// ---------------------------------------------------------------------------------------
// Space

ClippedRects clip_rects(const CopySettings& s, int32_t width, int32_t height) {
    ClippedRects c;
    c.area_left = s.area_left;
    c.area_top = s.area_top;
    c.area_right = s.area_right;
    c.area_bottom = s.area_bottom;
    c.dst_left = s.dst_left;
    c.dst_top = s.dst_top;

    // Columns and rows of the area before the picture do not exist in the source: drop
    // them, and move the destination edge by as much, so that the rest lands where it
    // would have.
    if (c.area_left < 0) {
        c.dst_left -= c.area_left;
        c.area_left = 0;
    }
    if (c.area_top < 0) {
        c.dst_top -= c.area_top;
        c.area_top = 0;
    }

    if (c.area_right > width)
        c.area_right = width;
    if (c.area_bottom > height)
        c.area_bottom = height;
    c.dst_right = c.dst_left + c.area_right - c.area_left;
    c.dst_bottom = c.dst_top + c.area_bottom - c.area_top;
    if (c.dst_right > width) {
        c.dst_right = width;
        c.area_right = width - c.dst_left + c.area_left;
    }
    if (c.dst_bottom > height) {
        c.dst_bottom = height;
        c.area_bottom = height - c.dst_top + c.area_top;
    }
    return c;
}

namespace {

// The rows [top, bottom) and, within them, the columns [left, right) of a rectangle,
// limited to the picture; everything else of the picture lies around it.
struct Split {
    int32_t top, bottom, left, right;
};

Split split_picture(int64_t l, int64_t t, int64_t r, int64_t b, int32_t width, int32_t height) {
    Split sp;
    sp.top = int32_t(std::clamp<int64_t>(t, 0, height));
    sp.bottom = int32_t(std::clamp<int64_t>(b, sp.top, height));
    sp.left = int32_t(std::clamp<int64_t>(l, 0, width));
    sp.right = int32_t(std::clamp<int64_t>(r, sp.left, width));
    return sp;
}

void copy_pixels(YcPixel* dst, const YcPixel* src, int32_t n) {
    memcpy(dst, src, size_t(n) * sizeof(YcPixel));
}

void fill_pixels(YcPixel* dst, YcPixel colour, int32_t n) {
    for (int32_t x = 0; x < n; ++x)
        dst[x] = colour;
}

enum RectMode { RECT_KEEP, RECT_COPY_SOURCE, RECT_FILL, RECT_MASK_COPY, RECT_MASK_PAINT };

}  // namespace

int32_t HOST_CALL process_frame(PluginDescriptor* descriptor, FrameContext* frame) {
    const CopySettings s = settings_block;   // edits made during this call count from the next
    const int32_t width = frame->width;
    const int32_t height = frame->height;
    const ptrdiff_t stride = frame->stride;
    const int32_t f = frame->frame_index;

    const ClippedRects c = clip_rects(s, width, height);
    const FrameKind kind = classify_frame(s, f);
    const int32_t fetch = kind == DESTINATION_FRAME ? source_frame_for(s, f) : f;

    HostServices* services = descriptor->services;
    services->host_set_cache_size(descriptor, width, height, 1, 0);
    cached_source = services->host_cached_frame(descriptor, frame->edit_handle, fetch);

    const bool preview = descriptor->checkbox_values[0] != 0;
    const YcPixel* image = frame->image;
    YcPixel* scratch = frame->scratch;

    Split sp = {0, 0, 0, 0};
    RectMode mode = RECT_KEEP;
    YcPixel fill = kWhite;
    MaskBounds mask = {};
    if (kind == DESTINATION_FRAME) {
        sp = split_picture(c.dst_left, c.dst_top, c.dst_right, c.dst_bottom, width, height);
        mask = make_mask_bounds(s);
        const bool painted = preview || cached_source == nullptr;
        if (cached_source == nullptr || !mask.any_channel)     // the same answer everywhere
            mode = mask.invert ? RECT_KEEP : painted ? RECT_FILL : RECT_COPY_SOURCE;
        else
            mode = painted ? RECT_MASK_PAINT : RECT_MASK_COPY;
    } else if (kind == SOURCE_FRAME) {
        sp = split_picture(c.area_left, c.area_top, c.area_right, c.area_bottom, width, height);
        mode = preview ? RECT_FILL : RECT_KEEP;
        fill = kBlack;
    }

    // Rows that do not change: one block copy each, or one for all when rows are contiguous.
    auto copy_rows = [&](int32_t first, int32_t end) {
        if (first >= end) return;
        if (stride == width) {
            copy_pixels(scratch + first * stride, image + first * stride, (end - first) * width);
            return;
        }
        for (int32_t y = first; y < end; ++y)
            copy_pixels(scratch + y * stride, image + y * stride, width);
    };
    if (mode == RECT_KEEP || sp.left == sp.right) {
        copy_rows(0, height);
    } else {
        copy_rows(0, sp.top);
        const int32_t n = sp.right - sp.left;
        for (int32_t y = sp.top; y < sp.bottom; ++y) {
            const YcPixel* cur = image + y * stride;
            YcPixel* out = scratch + y * stride;
            copy_pixels(out, cur, sp.left);
            // Source pixel of (x, y): (x - dst_left + area_left, y - dst_top + area_top).
            const YcPixel* src = cached_source == nullptr ? nullptr
                : cached_source + ptrdiff_t(y - c.dst_top + c.area_top) * width
                                + ptrdiff_t(sp.left - c.dst_left + c.area_left);
            switch (mode) {
            case RECT_COPY_SOURCE: copy_pixels(out + sp.left, src, n); break;
            case RECT_FILL: fill_pixels(out + sp.left, fill, n); break;
            case RECT_MASK_COPY: masked_row_sse2_copy(out + sp.left, cur + sp.left, src, n, mask); break;
            case RECT_MASK_PAINT: masked_row_sse2_paint(out + sp.left, cur + sp.left, src, n, mask); break;
            case RECT_KEEP: break;
            }
            copy_pixels(out + sp.right, cur + sp.right, width - sp.right);
        }
        copy_rows(sp.bottom, height);
    }

    frame->image = scratch;
    frame->scratch = const_cast<YcPixel*>(image);
    return 1;
}
