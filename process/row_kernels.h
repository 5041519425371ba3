// Rows of the destination rectangle, pixel by pixel through the mask. The plane loop in
// process_frame.cpp owns the geometry; these know nothing of frames.
//
// Each kernel writes n pixels of dst: where the mask accepts src[x], the accepted value
// (src[x] when copying, white when painting the preview), elsewhere cur[x].
// The plain loops are the reference; the SSE2 ones must agree with them byte for byte.
//
// `ahead` names the same n pixels of the plane loop's next row, in the current picture and in
// the source: only a hint, read by nothing. The SSE2 rows ask the processor for those lines
// while they run, since a rectangle narrower than the picture starts every row afresh and the
// processor's own prefetchers lose the first lines of each. The plain loops ignore it.
#pragma once

#include <stdint.h>
#include <string.h>

#include "process/colour_mask.h"

static const YcPixel kWhite = {4096, 0, 0};
static const YcPixel kBlack = {0, 0, 0};

struct RowAhead {
    const YcPixel* cur;
    const YcPixel* src;
};

static inline void copy_masked_row_plain(YcPixel* __restrict dst, const YcPixel* cur,
                                         const YcPixel* src, int32_t n, const MaskBounds& m) {
    for (int32_t x = 0; x < n; ++x)
        dst[x] = pixel_accepted(m, src[x]) ? src[x] : cur[x];
}

static inline void paint_masked_row_plain(YcPixel* __restrict dst, const YcPixel* cur,
                                          const YcPixel* src, int32_t n, const MaskBounds& m) {
    for (int32_t x = 0; x < n; ++x)
        dst[x] = pixel_accepted(m, src[x]) ? kWhite : cur[x];
}

#if defined(__SSE2__)
// Eight pixels at a time (sixteen in the 64-bit build), the rest through the plain loop.
void copy_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m, const RowAhead& ahead = {});
void paint_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m, const RowAhead& ahead = {});
#endif

// Pixels that do not change, beside a rectangle: the same bytes as memcpy. Rows of a few
// thousand bytes are where some processors' memcpy (its string move) is slowest; with SSE2,
// 64 bytes at a time through the registers. Without SSE2, memcpy.
#if defined(__SSE2__)
void copy_row(YcPixel* dst, const YcPixel* src, int32_t n);
#else
static inline void copy_row(YcPixel* dst, const YcPixel* src, int32_t n) {
    memcpy(dst, src, size_t(n) * sizeof(YcPixel));
}
#endif

// Pixels that do not change, stored past the processor's caches: the same bytes as memcpy,
// for pictures too large to stay in the caches, whose rows would otherwise be read in before
// they are written. After the last of them, streamed_rows_done() orders them before what
// follows, for the host's other threads. Without SSE2, memcpy.
#if defined(__SSE2__)
void copy_row_streamed(YcPixel* dst, const YcPixel* src, int32_t n);
void streamed_rows_done();
#else
static inline void copy_row_streamed(YcPixel* dst, const YcPixel* src, int32_t n) {
    memcpy(dst, src, size_t(n) * sizeof(YcPixel));
}
static inline void streamed_rows_done() {}
#endif

// The kernels that the plane loop runs: SSE2 where the compiler may use it (the 32-bit build
// assumes it), the plain loops elsewhere.
static inline void copy_masked_row(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                                   int32_t n, const MaskBounds& m, const RowAhead& ahead = {}) {
#if defined(__SSE2__)
    copy_masked_row_sse2(dst, cur, src, n, m, ahead);
#else
    (void)ahead;
    copy_masked_row_plain(dst, cur, src, n, m);
#endif
}

static inline void paint_masked_row(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                                    int32_t n, const MaskBounds& m, const RowAhead& ahead = {}) {
#if defined(__SSE2__)
    paint_masked_row_sse2(dst, cur, src, n, m, ahead);
#else
    (void)ahead;
    paint_masked_row_plain(dst, cur, src, n, m);
#endif
}
