// Rows of the destination rectangle, pixel by pixel through the mask. The plane code in
// process_frame.cpp owns the geometry; these know nothing of frames.
//
// Each kernel writes n pixels of dst: where the mask accepts src[x], the accepted value
// (src[x] when copying, white when painting the preview), elsewhere cur[x].
// The plain loops are the reference; the SSE2 ones must agree with them byte for byte.
#pragma once

#include <stdint.h>

#include "process/colour_mask.h"

static const YcPixel kWhite = {4096, 0, 0};
static const YcPixel kBlack = {0, 0, 0};

template <bool Paint>
static inline void masked_row_plain(YcPixel* __restrict dst, const YcPixel* cur,
                                    const YcPixel* src, int32_t n, const MaskBounds& m) {
    for (int32_t x = 0; x < n; ++x)
        dst[x] = pixel_accepted(m, src[x]) ? (Paint ? kWhite : src[x]) : cur[x];
}

// Where SSE2 is not available these are the plain loops.
void masked_row_sse2_copy(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                          int32_t n, const MaskBounds& m);
void masked_row_sse2_paint(YcPixel* __restrict dst, const YcPixel* cur, const YcPixel* src,
                           int32_t n, const MaskBounds& m);
