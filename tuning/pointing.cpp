/*
 * Turns a press, its moves and its release into a changed settings block. begin_pointing picks the
 * kind of drag and records what it is measured from, drag_pointing works out the outline again at
 * each move, and finish_pointing puts the result into a copy of the block. The settings are only
 * read until then, so a drag is given up by forgetting its Pointing. Outlines are kept in picture
 * pixels, but hit_test compares on the screen, so an edge is as easy to grab at one zoom as at
 * another.
 */
#include "tuning/pointing.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "process/process_frame.h"

namespace {

// Takes 64 bits so that an edge plus a long drag is limited before it is narrowed.
int32_t held(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : int32_t(v);
}

bool inside(const PictureRect& r, PicturePoint p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

PictureRect area_rect(const CopySettings& s, int32_t pic_w, int32_t pic_h) {
    const ClippedRects r = clip_rects(s, pic_w, pic_h);
    return PictureRect{ int32_t(r.area_left), int32_t(r.area_top), int32_t(r.area_right),
                        int32_t(r.area_bottom) };
}

PictureRect destination_rect(const CopySettings& s, int32_t pic_w, int32_t pic_h) {
    const ClippedRects r = clip_rects(s, pic_w, pic_h);
    return PictureRect{ int32_t(r.dst_left), int32_t(r.dst_top), int32_t(r.dst_right),
                        int32_t(r.dst_bottom) };
}

int hit_test(const TuningView& v, const PictureRect& r, int x, int y) {
    // An empty rectangle has no outline to grab; without this, a press near its corner would still
    // find edges.
    if (r.right <= r.left || r.bottom <= r.top)
        return HIT_NONE;
    const int x0 = screen_x(v, r.left), x1 = screen_x(v, r.right);
    const int y0 = screen_y(v, r.top), y1 = screen_y(v, r.bottom);
    if (x < x0 - kHandleReach || x > x1 + kHandleReach || y < y0 - kHandleReach ||
        y > y1 + kHandleReach)
        return HIT_NONE;
    // On a small outline the nearer edge of each pair wins, so that every edge can be had.
    int edges = 0;
    // A tie goes to the left, and below to the top: with edges at screen 100 and 104, x = 102 is 2
    // from both and takes the left.
    if (abs(x - x0) <= kHandleReach || abs(x - x1) <= kHandleReach)
        edges |= abs(x - x0) <= abs(x - x1) ? HIT_LEFT : HIT_RIGHT;
    if (abs(y - y0) <= kHandleReach || abs(y - y1) <= kHandleReach)
        edges |= abs(y - y0) <= abs(y - y1) ? HIT_TOP : HIT_BOTTOM;
    if (edges)
        return edges;
    return x >= x0 && x < x1 && y >= y0 && y < y1 ? HIT_INSIDE : HIT_NONE;
}

Pointing begin_pointing(const TuningView& v, const CopySettings& s, FrameKind kind, int x,
                        int y) {
    Pointing d{ DRAG_NONE, 0, PicturePoint{ 0, 0 }, PictureRect{ 0, 0, 0, 0 },
                PictureRect{ 0, 0, 0, 0 }, x, y };
    PicturePoint p;
    if (kind == SOURCE_FRAME) {
        const PictureRect area = area_rect(s, v.pic_w, v.pic_h);
        const int hit = hit_test(v, area, x, y);
        // Edges are tried before to_picture, so a press that it refuses can still take one within
        // reach. A press well inside the area falls through and draws a new one.
        if (hit != HIT_NONE && hit != HIT_INSIDE) {
            d.kind = DRAG_RESIZE_AREA;
            d.edges = hit;
            d.outline = d.start = area;
            return d;
        }
        if (!to_picture(v, x, y, &p))
            return d;
        d.kind = DRAG_AREA;
        d.anchor = p;
        // One pixel, as right and bottom are excluded; finish_pointing knows a mere click by this
        // size.
        d.outline = PictureRect{ p.x, p.y, p.x + 1, p.y + 1 };
        return d;
    }
    if (kind != DESTINATION_FRAME || !to_picture(v, x, y, &p))
        return d;
    const PictureRect r = destination_rect(s, v.pic_w, v.pic_h);
    if (!inside(r, p))
        return d;
    d.kind = DRAG_DESTINATION;
    d.outline = r;
    d.anchor = PicturePoint{ p.x - r.left, p.y - r.top };
    return d;
}

void drag_pointing(Pointing* d, const TuningView& v, int x, int y) {
    const PicturePoint p = to_picture_held(v, x, y);
    PictureRect& o = d->outline;
    switch (d->kind) {
    case DRAG_AREA:
        // Both end pixels belong to the area, whichever way the drag goes: held at 10 with the
        // pointer at 7, it runs from 7 to 11, right excluded.
        o = PictureRect{ std::min(p.x, d->anchor.x), std::min(p.y, d->anchor.y),
                         std::max(p.x, d->anchor.x) + 1, std::max(p.y, d->anchor.y) + 1 };
        break;
    case DRAG_RESIZE_AREA: {
        // The edges go as far as the pointer went, in picture pixels, so that a press that
        // does not move changes nothing; an edge stops one pixel short of its opposite edge.
        const int64_t dx = llround((x - d->press_x) / view_scale(v));
        const int64_t dy = llround((y - d->press_y) / view_scale_y(v));
        // Distances count from the press and are added to the area of that moment, so rounding
        // does not build up over many moves: at scale 2, 7 screen pixels are 3.5 and move an edge
        // by 4.
        const PictureRect& s = d->start;
        // hit_test answers at most one edge of each pair, so the opposite edge that limits this
        // one is standing still.
        if (d->edges & HIT_LEFT)
            o.left = held(s.left + dx, 0, o.right - 1);
        if (d->edges & HIT_RIGHT)
            o.right = held(s.right + dx, o.left + 1, v.pic_w);
        if (d->edges & HIT_TOP)
            o.top = held(s.top + dy, 0, o.bottom - 1);
        if (d->edges & HIT_BOTTOM)
            o.bottom = held(s.bottom + dy, o.top + 1, v.pic_h);
        break;
    }
    case DRAG_DESTINATION: {
        const int32_t w = o.right - o.left, h = o.bottom - o.top;
        // Only the top left corner is held inside the picture; the size stays, so right and bottom
        // may pass its border. 30 wide in a picture of 100, the outline can reach 99 to 129.
        o.left = held(int64_t{ p.x } - d->anchor.x, 0, v.pic_w - 1);
        o.top = held(int64_t{ p.y } - d->anchor.y, 0, v.pic_h - 1);
        o.right = o.left + w;
        o.bottom = o.top + h;
        break;
    }
    case DRAG_NONE:
        break;
    }
}

bool finish_pointing(const Pointing& d, const CopySettings& now, CopySettings* out) {
    // Starts from the block as it is at the release, so fields that the drag does not set keep
    // their present values.
    CopySettings s = now;
    const PictureRect& o = d.outline;
    switch (d.kind) {
    case DRAG_AREA:
        // A click that drew nothing changes nothing.
        if (o.right - o.left == 1 && o.bottom - o.top == 1)
            return false;
        s.area_left = o.left;
        s.area_top = o.top;
        s.area_right = o.right;
        s.area_bottom = o.bottom;
        break;
    case DRAG_RESIZE_AREA:
        // Only the edges moved: the others keep what the block holds, on a smaller clip too.
        if (d.edges & HIT_LEFT)
            s.area_left = o.left;
        if (d.edges & HIT_TOP)
            s.area_top = o.top;
        if (d.edges & HIT_RIGHT)
            s.area_right = o.right;
        if (d.edges & HIT_BOTTOM)
            s.area_bottom = o.bottom;
        break;
    case DRAG_DESTINATION:
        s.dst_left = o.left;
        s.dst_top = o.top;
        break;
    case DRAG_NONE:
        return false;
    }
    if (memcmp(&s, &now, sizeof s) == 0)
        return false;
    *out = s;
    return true;
}
