// Between MLT's packed 8-bit 4:2:2 pictures (mlt_image_yuv422: Y0 U Y1 V for each pair of
// pixels, rows of 2 * width bytes) and the plug-in's pictures of YcPixel, by the tool's
// sample rules (parvane-host/clip/samples.h): the packed picture is laid out as the planes
// of a 4:2:2 Y4M frame and converted there, so that a frame that MLT decodes and the same
// frame that parvane-host reads from a Y4M file give the same picture, and back.
// Portable: no MLT, no <windows.h>.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/host_interface.h"
#include "parvane-host/clip/y4m.h"

// A 4:2:2 8-bit format of width x height; false for sizes MLT's packed layout cannot hold
// (an odd width, or none at all).
bool packed_422_format(int32_t width, int32_t height, Y4mFormat* out);

// packed: height rows of 2 * width bytes. picture: height rows of `pitch` pixels. `planes`
// is working room of the caller's, grown as needed.
void packed_to_picture(const Y4mFormat& f, const uint8_t* packed, std::vector<uint8_t>* planes,
                       YcPixel* picture, int32_t pitch);
void picture_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       std::vector<uint8_t>* planes, uint8_t* packed);
