// The colour-range mask: which pixels of the destination rectangle are taken from the
// source frame, judged by the source pixel's own Y, Cb and Cr.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "settings/copy_settings.h"

// Inclusive sample bounds per channel, ready for the pixel loop. A channel that is off
// gets the whole int16 range and an empty band gets lo > hi, so the loop has no switches.
// Bands are formed in 64 bits and then narrowed to the int16 range that samples have:
// a block restored from a project may hold any int32.
struct MaskBounds {
    int32_t y_lo, y_hi, cb_lo, cb_hi, cr_lo, cr_hi;
    int32_t invert;        // nonzero: reverse the answer
    int32_t any_channel;   // zero: no channel is on, the answer does not depend on the pixel
};

MaskBounds make_mask_bounds(const CopySettings& s);

static inline bool pixel_accepted(const MaskBounds& m, const YcPixel& p) {
    const bool inside = p.y >= m.y_lo && p.y <= m.y_hi
                     && p.cb >= m.cb_lo && p.cb <= m.cb_hi
                     && p.cr >= m.cr_lo && p.cr <= m.cr_hi;
    return inside != (m.invert != 0);
}

// The picture that host_cached_frame returned in the latest process_frame call, or null.
// Its pitch is exactly the frame's width.
extern const YcPixel* cached_source;

// One pixel of cached_source, at (column, row) of a picture with the given width: 1 when
// the mask accepts it, 0 when it rejects it. Without a picture no sample is read, and the
// channels take no part: the answer is 1, or 0 with invert on.
int32_t colour_mask_test(const MaskBounds& mask, int32_t width, int32_t row, int32_t column);
