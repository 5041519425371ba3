// What the person's pointer does in the tuning window's picture, as the editor's own tools
// do: on a source frame (or the source frame shown, key S) a left drag draws the copy area
// afresh, or from one of its edges or corners resizes it; on a destination frame a drag
// from inside the copied rectangle moves it; Ctrl+click takes the mask centres from the
// pixel tested there. Portable, no <windows.h>.
#pragma once

#include <stdint.h>

#include "process/time_mapping.h"
#include "settings/copy_settings.h"
#include "tuning/view.h"

// Picture pixels, right and bottom excluded.
struct PictureRect {
    int32_t left, top, right, bottom;
};
// The copy area and the destination rectangle as the plug-in clips them to the picture.
PictureRect area_rect(const CopySettings& s, int32_t pic_w, int32_t pic_h);
PictureRect destination_rect(const CopySettings& s, int32_t pic_w, int32_t pic_h);

// Where a screen point lies on an outline: a set of edges within kHandleReach screen pixels
// (two of them at a corner), inside, or nowhere near.
enum Hit { HIT_NONE = 0, HIT_LEFT = 1, HIT_TOP = 2, HIT_RIGHT = 4, HIT_BOTTOM = 8, HIT_INSIDE = 16 };
const int kHandleReach = 4;
int hit_test(const TuningView& v, const PictureRect& r, int x, int y);

enum DragKind { DRAG_NONE, DRAG_AREA, DRAG_RESIZE_AREA, DRAG_DESTINATION };
struct Pointing {
    DragKind kind;
    int edges;               // DRAG_RESIZE_AREA: the Hit edges that follow the pointer
    PicturePoint anchor;     // DRAG_AREA: the corner held; DRAG_DESTINATION: the point grabbed,
                             // from the rectangle's top left
    PictureRect outline;     // as it would be set now
    PictureRect start;       // DRAG_RESIZE_AREA: the area when the press began
    int press_x, press_y;    // the screen point pressed
};

// A left press at screen point (x, y) on frame kind `kind` (the source frame shown counts
// as a source frame). DRAG_NONE when the press starts nothing there.
Pointing begin_pointing(const TuningView& v, const CopySettings& s, FrameKind kind, int x,
                        int y);
// The pointer moved to (x, y), inside the picture or not.
void drag_pointing(Pointing* d, const TuningView& v, int x, int y);
// The block that the finished drag sets, into *out; false when it changes nothing (a click
// that drew nothing, a rectangle put back where it was).
bool finish_pointing(const Pointing& d, const CopySettings& now, CopySettings* out);
