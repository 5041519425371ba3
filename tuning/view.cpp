/*
 * Converts between screen pixels and picture pixels for a view that is fitted (zoom 0) or zoomed,
 * and between frames and slider positions. Fitted, the placing follows from fit, fit_x and fit_y;
 * zoomed, from zoom, left and top. Changes of size, zoom or pan end in hold_pan, which bounds the
 * pan by the zoom and view size already stored. Hit tests and the drawing map both go through
 * picture_column and picture_row, so a click finds the pixel drawn there. The slider functions
 * keep no state.
 */
#include "tuning/view.h"

#include <math.h>

#include <algorithm>

namespace {

// Compares in 64 bits and narrows only a value already in range, so a far-off position cannot
// wrap.
int32_t held(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : int32_t(v);
}

// Fitted, each axis has its own scale, because the fitted width and height are whole pixels and
// their ratios to the picture can differ slightly.
double scale_x(const TuningView& v) {
    return v.zoom > 0 ? v.zoom : double(v.fit.width) / v.pic_w;
}
double scale_y(const TuningView& v) {
    return v.zoom > 0 ? v.zoom : double(v.fit.height) / v.pic_h;
}

// Enlarged, a picture pixel starts at the view's edge: every pixel is a whole block.
void whole_pixels(TuningView* v) {
    if (v->zoom >= 1) {
        v->left = floor(v->left + 0.5);
        v->top = floor(v->top + 0.5);
    }
}

}  // namespace

TuningView make_view(int32_t pic_w, int32_t pic_h, int32_t view_w, int32_t view_h) {
    // The view size and fit given here only fill the struct until resize_view sets them; zoom 0
    // starts the view fitted.
    TuningView v{ pic_w, pic_h, 1, 1, 0, 0, 0, DisplaySize{ 1, 1 }, 0, 0 };
    resize_view(&v, view_w, view_h);
    return v;
}

void resize_view(TuningView* v, int32_t view_w, int32_t view_h) {
    v->view_w = std::max(1, view_w);
    v->view_h = std::max(1, view_h);
    v->fit = fit_picture(v->pic_w, v->pic_h, v->view_w, v->view_h);
    // An unchanged size means there was no need to shrink, so a whole factor is tried: 640x360 in
    // 1920x1100 gives min(3, 3) = 3, hence 1920x1080 with fit_y 10.
    if (v->fit.width == v->pic_w && v->fit.height == v->pic_h) {
        const int64_t whole = std::max<int64_t>(1, std::min(v->view_w / v->pic_w,
                                                            v->view_h / v->pic_h));
        v->fit = DisplaySize{ int32_t(v->pic_w * whole), int32_t(v->pic_h * whole) };
    }
    v->fit_x = (v->view_w - v->fit.width) / 2;
    v->fit_y = (v->view_h - v->fit.height) / 2;
    hold_pan(v);
}

double view_scale(const TuningView& v) {
    return scale_x(v);
}

double view_scale_y(const TuningView& v) {
    return scale_y(v);
}

int64_t picture_column(const TuningView& v, int64_t x) {
    if (v.zoom > 0)
        return view_to_picture(x, v.pic_w, v.fit.width, v.zoom, v.left);
    return x < v.fit_x ? -1 : view_to_picture(x - v.fit_x, v.pic_w, v.fit.width, 0, 0);
}

int64_t picture_row(const TuningView& v, int64_t y) {
    if (v.zoom > 0)
        return view_to_picture(y, v.pic_h, v.fit.height, v.zoom, v.top);
    return y < v.fit_y ? -1 : view_to_picture(y - v.fit_y, v.pic_h, v.fit.height, 0, 0);
}

bool to_picture(const TuningView& v, int x, int y, PicturePoint* p) {
    // Tested apart from the picture's bounds, since a zoomed picture can reach beyond the view and
    // a point out there would still map to a pixel.
    if (x < 0 || y < 0 || x >= v.view_w || y >= v.view_h)
        return false;
    const int64_t cx = picture_column(v, x), cy = picture_row(v, y);
    if (cx < 0 || cy < 0 || cx >= v.pic_w || cy >= v.pic_h)
        return false;
    *p = PicturePoint{ int32_t(cx), int32_t(cy) };
    return true;
}

PicturePoint to_picture_held(const TuningView& v, int x, int y) {
    return PicturePoint{ held(picture_column(v, x), 0, v.pic_w - 1),
                         held(picture_row(v, y), 0, v.pic_h - 1) };
}

// The picture position at the view's top left, fitted too.
double view_left(const TuningView& v) {
    return v.zoom > 0 ? v.left : -v.fit_x / scale_x(v);
}
double view_top(const TuningView& v) {
    return v.zoom > 0 ? v.top : -v.fit_y / scale_y(v);
}

int screen_x(const TuningView& v, int64_t p) {
    // floor, not a cast, because positions left of the view are negative: column 3 with left 6 at
    // zoom 0.5 gives -1.5, which must become -2, not -1.
    if (v.zoom > 0)
        return int(floor((double(p) - v.left) * v.zoom));
    return v.fit_x + int(floor(double(p) * scale_x(v)));
}

int screen_y(const TuningView& v, int64_t p) {
    if (v.zoom > 0)
        return int(floor((double(p) - v.top) * v.zoom));
    return v.fit_y + int(floor(double(p) * scale_y(v)));
}

namespace {

// Held so that the picture covers as much of the view as it can; one smaller than the view
// along an axis sits in its middle.
double held_start(double start, int32_t picture, double room) {
    // `room` is the view's length in picture pixels. A picture of 100 in a room of 160 starts at
    // -30, leaving 30 blank on both sides; in a room of 40 the start is held to 0 .. 60.
    if (picture <= room)
        return (picture - room) / 2;
    return std::max(0.0, std::min(start, picture - room));
}

}  // namespace

void hold_pan(TuningView* v) {
    if (v->zoom <= 0) {
        v->left = v->top = 0;
        return;
    }
    v->left = held_start(v->left, v->pic_w, v->view_w / v->zoom);
    v->top = held_start(v->top, v->pic_h, v->view_h / v->zoom);
}

void zoom_at(TuningView* v, double scale, int x, int y) {
    // Read before the zoom changes, as the lookup uses the old one. With column 100 under x = 200,
    // scale 4 gives left = 100.5 - 50.125 = 50.375, rounded to 50, and column 100 again begins at
    // screen column 200.
    const double from_x = double(picture_column(*v, x)) + 0.5;
    const double from_y = double(picture_row(*v, y)) + 0.5;
    if (scale > 0) {
        scale = std::max(kMinZoom, std::min(kMaxZoom, scale));
        v->left = from_x - (x + 0.5) / scale;
        v->top = from_y - (y + 0.5) / scale;
    }
    v->zoom = scale;
    whole_pixels(v);
    hold_pan(v);
}

void zoom_about_middle(TuningView* v, double scale) {
    const double was = view_scale(*v);
    // A negative start is blank margin; cutting it off at 0 makes the middle that of the visible
    // picture, not of the view.
    const double left = std::max(0.0, view_left(*v)), top = std::max(0.0, view_top(*v));
    const double middle_x = left + std::min(v->pic_w - left, v->view_w / was) / 2;
    const double middle_y = top + std::min(v->pic_h - top, v->view_h / was) / 2;
    if (scale > 0) {
        scale = std::max(kMinZoom, std::min(kMaxZoom, scale));
        v->left = middle_x - std::min<double>(v->pic_w, v->view_w / scale) / 2;
        v->top = middle_y - std::min<double>(v->pic_h, v->view_h / scale) / 2;
    }
    // Stored before the next two calls, which both read it; holding comes last because rounding
    // can push the pan past its bound.
    v->zoom = scale;
    whole_pixels(v);
    hold_pan(v);
}

double next_zoom(double now, int direction) {
    // From 3 the steps lead to 4 or 2. The 1e-9 keeps an exact power whose logarithm comes out a
    // hair off from stepping onto itself.
    const double power = log2(now);
    const double next = direction > 0 ? exp2(floor(power + 1e-9) + 1)
                                      : exp2(ceil(power - 1e-9) - 1);
    return std::max(kMinZoom, std::min(kMaxZoom, next));
}

void pan_view(TuningView* v, double from_left, double from_top, int dx, int dy) {
    if (v->zoom <= 0)
        return;
    // Worked out from the drag's starting pan rather than the current one, so rounding and holding
    // do not add up over many moves.
    v->left = from_left - dx / v->zoom;
    v->top = from_top - dy / v->zoom;
    if (v->zoom >= 1) {   // in whole screen pixels
        v->left = floor(v->left * v->zoom + 0.5) / v->zoom;
        v->top = floor(v->top * v->zoom + 0.5) / v->zoom;
    }
    hold_pan(v);
}

DisplayMap view_map(const TuningView& v) {
    DisplayMap map;
    map.size = DisplaySize{ v.view_w, v.view_h };
    map.column.resize(size_t(v.view_w));
    map.row.resize(size_t(v.view_h));
    for (int32_t x = 0; x < v.view_w; ++x) {
        // Columns and rows are mapped independently, and a position off either end becomes -1.
        const int64_t p = picture_column(v, x);
        map.column[size_t(x)] = p < 0 || p >= v.pic_w ? -1 : int32_t(p);
    }
    for (int32_t y = 0; y < v.view_h; ++y) {
        const int64_t p = picture_row(v, y);
        map.row[size_t(y)] = p < 0 || p >= v.pic_h ? -1 : int32_t(p);
    }
    return map;
}

int slider_track_width(int32_t view_w) {
    return std::max(1, view_w - 2 * kSliderMargin - kThumbWidth);
}

int slider_thumb_x(int32_t view_w, int32_t length, int32_t frame) {
    // At least 1, so a clip of one frame does not divide by zero. For 101 frames in a view 528
    // wide the track is 500, and frame 50 lies at 10 + 50 * 500 / 100 = 260.
    const int64_t last = std::max<int64_t>(1, int64_t{ length } - 1);
    return kSliderMargin + int(int64_t{ held(frame, 0, int32_t(last)) } *
                               slider_track_width(view_w) / last);
}

int32_t slider_frame_at(int32_t view_w, int32_t length, int x) {
    // Measured to the thumb's middle, undoing slider_thumb_x: x = 264 gives 250 along the track,
    // and (250 * 100 + 250) / 500 is frame 50. Half the track is added to round to the nearest
    // frame.
    const int64_t along = std::max(0, x - kSliderMargin - kThumbWidth / 2);
    const int64_t last = int64_t{ length } - 1, track = slider_track_width(view_w);
    return held((along * last + track / 2) / track, 0, int32_t(last));
}

SliderSpan slider_span(int32_t view_w, int32_t length, int64_t first, int64_t last) {
    if (first > last)
        std::swap(first, last);
    // Must precede the holding below, which would otherwise move a range wholly outside the clip
    // onto its first or last frame.
    if (last < 0 || first >= length)
        return SliderSpan{ 0, 0 };
    const int32_t a = held(first, 0, length - 1), b = held(last, 0, length - 1);
    return SliderSpan{ slider_thumb_x(view_w, length, a),
                       slider_thumb_x(view_w, length, b) + kThumbWidth };
}
