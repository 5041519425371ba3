// Between the 8-bit planes of a Y4M frame and the host's pictures of YcPixel.
//
// A sample v of the stream becomes y = 16 * v and cb, cr = 16 * (v - 128), the scale on
// which the settings window's levels 0 to 255 meet the pictures, so a pixel that passes
// through unchanged comes back as the same byte. On the way back a sample is rounded to
// the nearest level and held in 0..255 (white, y 4096, becomes 255).
//
// Subsampled chroma is brought to full resolution by repeating each sample over the
// pixels it covers (2 x 2 for 4:2:0, 2 x 1 for 4:2:2), and back by the rounded mean of
// the pixels of each block that lie inside the picture. Repeating and then averaging
// gives back the same sample, so an unchanged block round-trips exactly; a block that the
// filter changed in part gets the mean of old and new chroma.
// Portable: no <windows.h>.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "parvane-host/clip/y4m.h"

// planes: Y then Cb then Cr, as stored in a frame. picture: height rows of `pitch` pixels.
void planes_to_picture(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture,
                       int32_t pitch);
void picture_to_planes(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       uint8_t* planes);

uint8_t luma_byte(int16_t y);       // nearest level of a y sample, held in 0..255
uint8_t chroma_byte(int32_t c);     // the same for cb, cr (level 128 is 0)
