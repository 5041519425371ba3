#include "process/frame_work.h"

#include <algorithm>

#include "process/colour_mask.h"
#include "process/time_mapping.h"

namespace {

bool empty(const PixelRect& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The source pixels that the destination pixels `dst` show (process_frame's mapping).
PixelRect source_of(const ClippedRects& c, const PixelRect& dst) {
    const int64_t dx = c.area_left - c.dst_left, dy = c.area_top - c.dst_top;
    return PixelRect{int32_t(dst.left + dx), int32_t(dst.top + dy), int32_t(dst.right + dx),
                     int32_t(dst.bottom + dy)};
}

}  // namespace

// As process_frame decides: a destination frame changes its clipped rectangle unless the
// mask's answer is "keep" everywhere (invert with no channel on); a source frame changes
// only under the preview, where it blackens its area; every other frame is kept.
FrameWork frame_work(const CopySettings& s, bool preview, int32_t width, int32_t height,
                     int32_t frame) {
    FrameWork w = {false, {0, 0, 0, 0}, -1, {0, 0, 0, 0}};
    const ClippedRects c = clip_rects(s, width, height);
    const FrameKind kind = classify_frame(s, frame);
    if (kind == DESTINATION_FRAME) {
        const MaskBounds m = make_mask_bounds(s);
        const PixelRect dst = picture_part(c.dst_left, c.dst_top, c.dst_right, c.dst_bottom,
                                           width, height);
        if ((m.invert && !m.any_channel) || empty(dst))
            return w;
        w.changes = true;
        w.changed = dst;
        w.source = source_frame_for(s, frame);
        w.read = source_of(c, dst);
    } else if (kind == SOURCE_FRAME && preview) {
        const PixelRect area = picture_part(c.area_left, c.area_top, c.area_right, c.area_bottom,
                                            width, height);
        if (empty(area))
            return w;
        w.changes = true;
        w.changed = area;
        w.source = frame;
    }
    return w;
}

// The frames that destination frames show run from source_frame_for(dst_start) to
// source_frame_for(dst_end), one way or the other: the mapping moves one way only. Every
// destination frame reads the same source pixels.
PixelRect source_pixels_read(const CopySettings& s, int32_t width, int32_t height,
                             int32_t frame) {
    const int32_t a = source_frame_for(s, s.dst_start), b = source_frame_for(s, s.dst_end);
    if (frame < std::min(a, b) || frame > std::max(a, b))
        return PixelRect{0, 0, 0, 0};
    const ClippedRects c = clip_rects(s, width, height);
    const PixelRect dst = picture_part(c.dst_left, c.dst_top, c.dst_right, c.dst_bottom, width,
                                       height);
    if (empty(dst))
        return PixelRect{0, 0, 0, 0};
    return source_of(c, dst);
}

// The destination range is searched in halves: source_frame_for moves one way over it.
FrameReaders frame_readers(const CopySettings& s, int32_t frame) {
    const int64_t lo = std::min(s.dst_start, s.dst_end), hi = std::max(s.dst_start, s.dst_end);
    const bool rising = source_frame_for(s, int32_t(hi)) >= source_frame_for(s, int32_t(lo));
    // The first frame of the range for which `after` holds (it holds from there on), or hi + 1.
    const auto first_where = [&](auto after) {
        int64_t a = lo, b = hi + 1;
        while (a < b) {
            const int64_t m = a + (b - a) / 2;
            if (after(source_frame_for(s, int32_t(m))))
                b = m;
            else
                a = m + 1;
        }
        return a;
    };
    const int64_t first = first_where([&](int32_t n) { return rising ? n >= frame : n <= frame; });
    const int64_t end = first_where([&](int32_t n) { return rising ? n > frame : n < frame; });
    if (first >= end)
        return FrameReaders{1, 0};
    return FrameReaders{int32_t(first), int32_t(end - 1)};
}
