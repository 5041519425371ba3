// The per-frame callback and the plane loop: clips the settings' rectangle, splits the
// picture around it and copies it from the mapped source frame into the destination
// frames, row by row through the colour-range mask.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "settings/copy_settings.h"

// The copy area and the destination rectangle after clipping to a width x height picture:
// both the same size, neither reaching past the right or bottom edge, the area never
// before the picture's left or top edge. 64-bit, so no stored block can overflow them.
struct ClippedRects {
    int64_t area_left, area_top, area_right, area_bottom;
    int64_t dst_left, dst_top, dst_right, dst_bottom;
};
ClippedRects clip_rects(const CopySettings& s, int32_t width, int32_t height);

// The rows [top, bottom) and, within them, the columns [left, right) of a rectangle, limited
// to a width x height picture; empty when left == right or top == bottom.
struct PixelRect {
    int32_t left, top, right, bottom;
};
PixelRect picture_part(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t width,
                       int32_t height);

// Writes the finished frame into frame->scratch, exchanges image and scratch, returns 1.
int32_t HOST_CALL process_frame(PluginDescriptor* descriptor, FrameContext* frame);

// The same, writing only the rows [first_row, end_row) of frame->scratch (its other rows are
// left as they are), for a host in this process that takes only those rows back
// (process/frame_work.h says which rows may change). The same calls to the host.
int32_t process_frame_rows(PluginDescriptor* descriptor, FrameContext* frame, int32_t first_row,
                           int32_t end_row);
// The same within the rows and columns of `part` alone: every pixel of frame->scratch
// outside it is left as it is (a host that takes back only the rectangle that changes).
int32_t process_frame_part(PluginDescriptor* descriptor, FrameContext* frame, PixelRect part);
