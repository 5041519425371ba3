/*
 * Turns the mask settings into sample bounds once, so that testing a pixel of the shared
 * cached_source takes only comparisons. make_mask_bounds comes first; colour_mask_test works from
 * its result.
 */
#include "process/colour_mask.h"

#include <stddef.h>

#include <algorithm>

const YcPixel* cached_source = nullptr;

static void make_band(int32_t use, int64_t centre, int64_t half, int64_t zero_level,
                      int32_t& lo, int32_t& hi) {
    if (use == 0) {
        lo = INT16_MIN;
        hi = INT16_MAX;
        return;
    }
    // A Cb centre of 138 with range 5 gives (138 - 5 - 128) * 16 = 80 up to 240.
    const int64_t l = (centre - half - zero_level) * 16;
    const int64_t h = (centre + half - zero_level) * 16;
    // A negative range gives l > h. The casts below clamp one side each, so a far-off l must leave
    // here or it could overflow int32.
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
    // Row and column are not checked; the caller keeps them inside the picture.
    const YcPixel& p = cached_source[static_cast<ptrdiff_t>(row) * width + column];
    return pixel_accepted(mask, p) ? 1 : 0;
}
