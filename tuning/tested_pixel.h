// The pixel that the plug-in's colour mask tests at a place of the frame shown, and the
// levels that the settings window shows for it. Portable, no <windows.h>.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "settings/copy_settings.h"

// How a frame of the clip is had, as host_cached_frame has it: a picture of width x height
// pixels in rows of `width`, or null when it cannot be read.
struct FrameFetch {
    const YcPixel* (*fetch)(void* context, int32_t frame, int32_t width, int32_t height);
    void* context;
};

// The picture drawn: rows of `stride` pixels.
struct ShownPicture {
    const YcPixel* picture;
    int32_t width, height, stride;
    int32_t frame;          // the frame number that the window is on
    bool source_shown;      // key S: the picture is that frame's source frame, as it is
    bool preview;           // the host's preview checkbox
};

// On a destination frame inside the rectangle the mapped source frame's pixel; on a source
// frame with the preview on (which paints the area black) the frame's own; elsewhere the
// pixel drawn. False outside the picture, when there is no picture, or when a frame that it
// needs cannot be fetched.
bool tested_pixel(const CopySettings& s, const ShownPicture& shown, const FrameFetch& frames,
                  int32_t px, int32_t py, YcPixel* p);

// A sample in the settings window's levels: Y / 16, C / 16 + 128, rounded down, 0 to 255.
int32_t luma_level(int32_t y);
int32_t chroma_level(int32_t c);
// The pixel in the clip's own levels, as the tool writes it back at `depth` bits (8, 10 or
// 12): what a 10- or 12-bit clip holds there.
struct ClipLevels {
    int32_t y, cb, cr;
};
ClipLevels clip_levels(const YcPixel& p, int32_t depth);
// The block with the mask centres taken from `p` (Ctrl+click).
CopySettings picked_colour(const CopySettings& s, const YcPixel& p);
