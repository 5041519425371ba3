// The host's pictures as a person sees them: fitted into the room on the screen and converted
// to 8-bit RGB with the standard BT.601 limited-range conversion.
// Portable: no <windows.h>.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/host_interface.h"

class BandPool;

// The largest size of the same aspect that fits into room_width x room_height, never
// larger than the picture itself: 1:1 whenever the picture fits. At least 1 x 1.
struct DisplaySize {
    int32_t width, height;
};
DisplaySize fit_picture(int32_t width, int32_t height, int32_t room_width, int32_t room_height);

// Which pixel of the picture each pixel of the display shows: the one under the display
// pixel's centre (nearest neighbour), so that a copied area keeps sharp, countable edges.
struct DisplayMap {
    DisplaySize size;
    std::vector<int32_t> column;   // size.width entries, picture columns
    std::vector<int32_t> row;      // size.height entries, picture rows
};
DisplayMap make_display_map(int32_t width, int32_t height, DisplaySize size);

// A view of `view` pixels onto the picture: fitted (scale 0) at `fit` size from the view's
// top left corner, as make_display_map maps it; or `scale` screen pixels per picture pixel
// with the picture position (left, top) at the view's top left corner, nearest pixel.
struct ViewPlace {
    DisplaySize fit;
    double scale;
    double left, top;
};
// The picture column (or row) under the centre of view pixel d of one axis, `picture`
// pixels long, `fit` on the screen when fitted, else from `start` at `scale`. Outside the
// picture it answers a position below 0 or from `picture` on.
int64_t view_to_picture(int64_t d, int32_t picture, int32_t fit, double scale, double start);
// The map of a view: entries outside the picture are -1, and picture_to_display paints them
// kDisplayOutside.
DisplayMap make_view_map(int32_t width, int32_t height, DisplaySize view, const ViewPlace& place);
const uint32_t kDisplayOutside = 0x404040;

// One pixel: y = 16 x Y and cb, cr = 16 x (C - 128) with Y, C 8-bit codes of limited range
// (Y 16 black, 235 white). Samples beyond the 8-bit codes count as the nearest code, as in
// an 8-bit output of the picture. Answers 0x00RRGGBB.
uint32_t display_colour(const YcPixel& p);

// The picture (rows of `pitch` pixels) through the map into `out`, size.width x
// size.height pixels of 0x00RRGGBB in rows, top row first: the layout of a top-down 32-bit
// device-independent bitmap. Eight pixels at a time in SSE2 where the build has it, and in
// up to kMostDisplayBands bands of rows at once on the pool's workers and this thread (none
// below 256 Ki pixels a band); with no pool, in one band here. The picture and the map are
// only read meanwhile.
const int kMostDisplayBands = 4;
void picture_to_display(const YcPixel* picture, int32_t pitch, const DisplayMap& map,
                        uint32_t* out, BandPool* pool = nullptr);
// The same, display_colour pixel by pixel: the reference that the tests hold it to.
void picture_to_display_plain(const YcPixel* picture, int32_t pitch, const DisplayMap& map,
                              uint32_t* out);
