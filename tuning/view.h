// Where the tuning window's picture lies on the screen: fitted or zoomed, panned, and the
// frame slider under it with the two ranges marked. Portable, no <windows.h>: the window
// turns its messages into these calls and paints what they answer.
#pragma once

#include <stdint.h>

#include "media/picture_display.h"

// The picture in the view, the view's top left corner being screen point (0, 0).
struct TuningView {
    int32_t pic_w, pic_h;     // the picture, at least 1 x 1
    int32_t view_w, view_h;   // the view's part of the window, at least 1 x 1
    double zoom;              // 0: fitted; else screen pixels per picture pixel
    double left, top;         // zoomed: the picture position at the view's top left
    DisplaySize fit;          // the fitted picture's size in this view
    int32_t fit_x, fit_y;     // where the fitted picture's top left corner lies in the view
};
const double kMinZoom = 1.0 / 16, kMaxZoom = 16;

struct PicturePoint {
    int32_t x, y;
};

// Fitted into a view of view_w x view_h (each at least 1): a larger picture made smaller
// with its aspect kept, a smaller one enlarged by the largest whole factor that fits, so
// that its pixels stay square blocks; centred either way. Zoomed, a picture smaller than the
// view is centred too.
TuningView make_view(int32_t pic_w, int32_t pic_h, int32_t view_w, int32_t view_h);
// A new size of the view: the zoom stays, the pan is held.
void resize_view(TuningView* v, int32_t view_w, int32_t view_h);
// Screen pixels per picture pixel as drawn, also when fitted; across and down.
double view_scale(const TuningView& v);
double view_scale_y(const TuningView& v);

// The picture column (row) under the centre of screen column x (row y), as the map draws
// it: below 0 or from pic_w (pic_h) on outside the picture.
int64_t picture_column(const TuningView& v, int64_t x);
int64_t picture_row(const TuningView& v, int64_t y);
// The picture point under screen point (x, y); false outside the view or the picture.
bool to_picture(const TuningView& v, int x, int y, PicturePoint* p);
// The same, held to the picture: where a drag that left it stands.
PicturePoint to_picture_held(const TuningView& v, int x, int y);
// The screen column (row) of the left (top) edge of picture column (row) p.
int screen_x(const TuningView& v, int64_t p);
int screen_y(const TuningView& v, int64_t p);

// Zooms to `scale` (0 fits, else held to kMinZoom .. kMaxZoom) keeping the picture point
// under screen point (x, y) where it is.
void zoom_at(TuningView* v, double scale, int x, int y);
// Zooms about the middle of what the view shows of the picture (the keys).
void zoom_about_middle(TuningView* v, double scale);
// x2 (direction > 0) or /2 from `now`, onto the powers of two, held to the zoom's bounds.
double next_zoom(double now, int direction);
// Pans a zoomed view: the picture follows the cursor that moved by (dx, dy) screen pixels
// from where it was when the view stood at (from_left, from_top).
void pan_view(TuningView* v, double from_left, double from_top, int dx, int dy);
// Keeps a zoomed picture covering as much of the view as it can; a fitted view has no pan.
void hold_pan(TuningView* v);
// The map that picture_to_display draws the view through.
DisplayMap view_map(const TuningView& v);

// The frame slider: a track across the view's width with a thumb at the frame shown.
const int kSliderMargin = 10, kThumbWidth = 8;
int slider_track_width(int32_t view_w);
// The thumb's left edge for `frame` of a clip of `length` frames.
int slider_thumb_x(int32_t view_w, int32_t length, int32_t frame);
// The frame under screen column x on the slider, held to the clip.
int32_t slider_frame_at(int32_t view_w, int32_t length, int x);
// Where frames first .. last (both included, either order) lie on the slider, from the left
// edge of the first one's thumb to the right edge of the last one's; empty (x1 <= x0) when
// none of them is in the clip.
struct SliderSpan {
    int x0, x1;
};
SliderSpan slider_span(int32_t view_w, int32_t length, int64_t first, int64_t last);
