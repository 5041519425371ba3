#include "process/process_frame.h"

#include <string.h>

#include <algorithm>

#include "process/colour_mask.h"
#include "process/row_kernels.h"
#include "process/time_mapping.h"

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

PixelRect picture_part(int64_t l, int64_t t, int64_t r, int64_t b, int32_t width,
                       int32_t height) {
    PixelRect p;
    p.top = int32_t(std::clamp<int64_t>(t, 0, height));
    p.bottom = int32_t(std::clamp<int64_t>(b, p.top, height));
    p.left = int32_t(std::clamp<int64_t>(l, 0, width));
    p.right = int32_t(std::clamp<int64_t>(r, p.left, width));
    return p;
}

namespace {

// Pictures above this are copied past the processor's caches where they do not change: at
// 3840 x 2160 (50 MB) the plug-in's unchanged rows then cost a fifth less; 2560 x 1440
// (22 MB) and smaller stay as they were, since a processor's caches may hold much of them
// for the host's next step.
const uint64_t kStreamedPictureBytes = uint64_t{32} << 20;

void copy_pixels(YcPixel* dst, const YcPixel* src, int32_t n, bool streamed) {
    if (streamed)
        copy_row_streamed(dst, src, n);
    else
        memcpy(dst, src, size_t(n) * sizeof(YcPixel));
}

// The pixels beside the rectangle in one of its rows.
void copy_beside(YcPixel* dst, const YcPixel* src, int32_t n, bool streamed) {
    if (streamed)
        copy_row_streamed(dst, src, n);
    else
        copy_row(dst, src, n);
}

void fill_pixels(YcPixel* dst, YcPixel colour, int32_t n) {
    for (int32_t x = 0; x < n; ++x)
        dst[x] = colour;
}

enum RectMode { RECT_KEEP, RECT_COPY_SOURCE, RECT_FILL, RECT_MASK_COPY, RECT_MASK_PAINT };

}  // namespace

int32_t HOST_CALL process_frame(PluginDescriptor* descriptor, FrameContext* frame) {
    return process_frame_rows(descriptor, frame, 0, frame->height);
}

int32_t process_frame_rows(PluginDescriptor* descriptor, FrameContext* frame, int32_t first_row,
                           int32_t end_row) {
    return process_frame_part(descriptor, frame, PixelRect{ 0, first_row, frame->width, end_row });
}

int32_t process_frame_part(PluginDescriptor* descriptor, FrameContext* frame, PixelRect part) {
    const CopySettings s = settings_block;   // edits made during this call count from the next
    const int32_t width = frame->width;
    const int32_t height = frame->height;
    const int32_t top = std::clamp(part.top, 0, height);
    const int32_t bottom = std::clamp(part.bottom, top, height);
    const int32_t left = std::clamp(part.left, 0, width);
    const int32_t right = std::clamp(part.right, left, width);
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
    const bool streamed = uint64_t(width) * uint64_t(height) * sizeof(YcPixel) > kStreamedPictureBytes;

    PixelRect sp = {0, 0, 0, 0};
    RectMode mode = RECT_KEEP;
    YcPixel fill = kWhite;
    MaskBounds mask = {};
    if (kind == DESTINATION_FRAME) {
        sp = picture_part(c.dst_left, c.dst_top, c.dst_right, c.dst_bottom, width, height);
        mask = make_mask_bounds(s);
        const bool painted = preview || cached_source == nullptr;
        if (cached_source == nullptr || !mask.any_channel)     // the same answer everywhere
            mode = mask.invert ? RECT_KEEP : painted ? RECT_FILL : RECT_COPY_SOURCE;
        else
            mode = painted ? RECT_MASK_PAINT : RECT_MASK_COPY;
    } else if (kind == SOURCE_FRAME) {
        sp = picture_part(c.area_left, c.area_top, c.area_right, c.area_bottom, width, height);
        mode = preview ? RECT_FILL : RECT_KEEP;
        fill = kBlack;
    }

    // Rows that do not change: one block copy each, or one for all when rows are contiguous.
    const int32_t columns = right - left;
    auto copy_rows = [&](int32_t first, int32_t end) {
        if (first >= end || columns == 0) return;
        if (stride == width && columns == width) {
            copy_pixels(scratch + first * stride, image + first * stride, (end - first) * width,
                        streamed);
            return;
        }
        for (int32_t y = first; y < end; ++y)
            copy_pixels(scratch + y * stride + left, image + y * stride + left, columns, streamed);
    };
    // The rectangle's columns within the part's.
    const int32_t rect_left = std::clamp(sp.left, left, right);
    const int32_t rect_right = std::clamp(sp.right, rect_left, right);
    if (mode == RECT_KEEP || sp.left == sp.right) {
        copy_rows(top, bottom);
    } else {
        const int32_t rect_top = std::clamp(sp.top, top, bottom);
        const int32_t rect_bottom = std::clamp(sp.bottom, rect_top, bottom);
        copy_rows(top, rect_top);
        const int32_t n = rect_right - rect_left;
        for (int32_t y = rect_top; y < rect_bottom; ++y) {
            const YcPixel* cur = image + y * stride;
            YcPixel* out = scratch + y * stride;
            copy_beside(out + left, cur + left, rect_left - left, streamed);
            // Source pixel of (x, y): (x - dst_left + area_left, y - dst_top + area_top).
            const YcPixel* src = cached_source == nullptr ? nullptr
                : cached_source + ptrdiff_t(y - c.dst_top + c.area_top) * width
                                + ptrdiff_t(rect_left - c.dst_left + c.area_left);
            // The same pixels of the next row, for the processor to fetch meanwhile: only when
            // the rows of the rectangle are not one run of memory anyway.
            RowAhead ahead = {nullptr, nullptr};
            if (y + 1 < rect_bottom && src != nullptr && n < width)
                ahead = {cur + stride + rect_left, src + width};
            if (n > 0) {
                switch (mode) {
                case RECT_COPY_SOURCE: copy_pixels(out + rect_left, src, n, streamed); break;
                case RECT_FILL: fill_pixels(out + rect_left, fill, n); break;
                case RECT_MASK_COPY: copy_masked_row(out + rect_left, cur + rect_left, src, n, mask, ahead); break;
                case RECT_MASK_PAINT: paint_masked_row(out + rect_left, cur + rect_left, src, n, mask, ahead); break;
                case RECT_KEEP: break;
                }
            }
            copy_beside(out + rect_right, cur + rect_right, right - rect_right, streamed);
        }
        copy_rows(rect_bottom, bottom);
    }

    if (streamed)
        streamed_rows_done();
    frame->image = scratch;
    frame->scratch = const_cast<YcPixel*>(image);
    return 1;
}
