/*
 * Finds the pixel behind a point of the shown picture as it was before the copy or the preview
 * changed it, and turns its values into the levels that a person reads or picks. tested_pixel
 * takes the drawn pixel where that still holds the value, and otherwise fetches a frame, answering
 * false when none comes. The level functions are separate steps on the pixel it found.
 */
#include "tuning/tested_pixel.h"

#include <stddef.h>

#include "media/samples.h"
#include "process/process_frame.h"
#include "process/time_mapping.h"

namespace {

int32_t level(int32_t sixteenths, int32_t offset) {
    // Rounds down for negative values too, where plain division would round towards zero: -1 and
    // -16 give -1, -17 gives -2.
    const int32_t whole = sixteenths >= 0 ? sixteenths / 16 : -((15 - sixteenths) / 16);
    const int64_t v = int64_t{ whole } + offset;
    return v < 0 ? 0 : v > 255 ? 255 : int32_t(v);
}

}  // namespace

bool tested_pixel(const CopySettings& s, const ShownPicture& shown, const FrameFetch& frames,
                  int32_t px, int32_t py, YcPixel* p) {
    const int32_t w = shown.width, h = shown.height;
    if (!shown.picture || px < 0 || py < 0 || px >= w || py >= h)
        return false;
    const YcPixel& drawn = shown.picture[ptrdiff_t(py) * shown.stride + px];
    if (shown.source_shown) {
        *p = drawn;
        return true;
    }
    const FrameKind kind = classify_frame(s, shown.frame);
    if (kind == DESTINATION_FRAME) {
        const ClippedRects r = clip_rects(s, w, h);
        // The clipped rectangle is tested first, which also keeps the source position below inside
        // the copy area: with area_left 8 and dst_left 20, px 25 reads column 13.
        if (px < r.dst_left || px >= r.dst_right || py < r.dst_top || py >= r.dst_bottom) {
            *p = drawn;   // the plug-in leaves the frame as it is there
            return true;
        }
        const YcPixel* source = frames.fetch
            ? frames.fetch(frames.context, source_frame_for(s, shown.frame), w, h) : nullptr;
        // Fetched frames are indexed with rows of w pixels, unlike the shown picture, which has
        // its own stride.
        if (!source)
            return false;
        *p = source[ptrdiff_t(r.area_top + py - r.dst_top) * w + r.area_left + px - r.dst_left];
        return true;
    }
    // The preview paints a source frame's area black: the frame's own pixel is the host's.
    if (kind == SOURCE_FRAME && shown.preview) {
        const YcPixel* own = frames.fetch ? frames.fetch(frames.context, shown.frame, w, h)
                                          : nullptr;
        if (!own)
            return false;
        *p = own[ptrdiff_t(py) * w + px];
        return true;
    }
    *p = drawn;
    return true;
}

int32_t luma_level(int32_t y) {
    return level(y, 0);
}

int32_t chroma_level(int32_t c) {
    return level(c, 128);
}

ClipLevels clip_levels(const YcPixel& p, int32_t depth) {
    Y4mFormat f{};
    f.depth = depth;
    const SampleScale s = sample_scale(f);
    return ClipLevels{ luma_sample(s, p.y), chroma_sample(s, p.cb, 1), chroma_sample(s, p.cr, 1) };
}

// Only the three centres change. They are whole levels from 0 to 255, so the sixteenths of the
// pixel are lost.
CopySettings picked_colour(const CopySettings& s, const YcPixel& p) {
    CopySettings t = s;
    t.y_value = luma_level(p.y);
    t.cb_value = chroma_level(p.cb);
    t.cr_value = chroma_level(p.cr);
    return t;
}
