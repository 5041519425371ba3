// Rows of the destination rectangle, pixel by pixel through the mask. The plane loop in
// process_frame.cpp owns the geometry; these know nothing of frames.
//
// Each kernel writes n pixels of dst: where the mask accepts src[x], the accepted value
// (src[x] when copying, white when painting the preview), elsewhere cur[x].
// The plain loops are the reference; the SSE2 ones must agree with them byte for byte.
#pragma once

#include <stdint.h>
#include <string.h>

#include "process/colour_mask.h"

static const YcPixel kWhite = {4096, 0, 0};
static const YcPixel kBlack = {0, 0, 0};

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
// Eight pixels at a time, the rest through the plain loop.
void copy_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m);
void paint_masked_row_sse2(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m);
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
// assumes it), the plain loops elsewhere. Constants, so each call is a direct one.
#if defined(__SSE2__)
constexpr auto* copy_masked_row = &copy_masked_row_sse2;
constexpr auto* paint_masked_row = &paint_masked_row_sse2;
#else
constexpr auto* copy_masked_row = &copy_masked_row_plain;
constexpr auto* paint_masked_row = &paint_masked_row_plain;
#endif
