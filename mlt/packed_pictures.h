// Between MLT's pictures and the plug-in's pictures of YcPixel, by the tool's sample rules
// (media/samples.h), so that a frame that MLT decodes and the same frame that
// parvane-host reads from a Y4M file give the same picture, and back. Two kinds of layout:
//   - packed 8-bit 4:2:2 (mlt_image_yuv422: Y0 U Y1 V for each pair of pixels, rows of
//     2 * width bytes), which is laid out as the planes of a 4:2:2 Y4M frame and converted
//     there;
//   - planar 10-bit 4:2:0 and 4:4:4 (mlt_image_yuv420p10, mlt_image_yuv444p10 of MLT 7.16
//     on: Y, then U, then V, two bytes a sample, little-endian), which are the planes of a
//     Y4M frame of yuv420p10le and yuv444p10le byte for byte.
// Portable: no MLT, no <windows.h>.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/host_interface.h"
#include "media/samples.h"
#include "media/y4m.h"

enum PictureLayout { PACKED_422_8, PLANAR_420_10, PLANAR_444_10 };

// The format of pictures of width x height in the layout; false for sizes the layout cannot
// hold as a Y4M frame holds them (none at all; an odd width for 4:2:2 and 4:2:0, an odd
// height for 4:2:0, where MLT's chroma planes are rounded down and Y4M's up).
bool layout_format(PictureLayout layout, int32_t width, int32_t height, Y4mFormat* out);
bool packed_422_format(int32_t width, int32_t height, Y4mFormat* out);
PictureLayout layout_of(const Y4mFormat& f);   // of a format that layout_format made

// image: a picture of f's layout (packed 4:2:2 at 8 bits, planar above). picture: height rows
// of `pitch` pixels. `planes` is working room of the caller's, grown as needed.
void packed_to_picture(const Y4mFormat& f, const uint8_t* image, std::vector<uint8_t>* planes,
                       YcPixel* picture, int32_t pitch);
void picture_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       std::vector<uint8_t>* planes, uint8_t* image);

// The same for the rows `rows` alone (whole chroma rows: even ones for 4:2:0); the other
// rows of `picture`, and of `image` on the way back, are left as they are. A frame whose
// other rows the core neither reads nor changes is converted no further.
void packed_rows_to_picture(const Y4mFormat& f, const uint8_t* image, PictureRows rows,
                            std::vector<uint8_t>* planes, YcPixel* picture, int32_t pitch);
void picture_rows_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                            PictureRows rows, std::vector<uint8_t>* planes, uint8_t* image);

// The same for the columns [first, end) of the rows alone, of a packed 8-bit 4:2:2 picture
// (first and end even: whole pairs), or of whole rows in the other layouts (first 0, end the
// width). `window`: where the rectangle's top-left pixel goes (comes from), rows of `pitch`.
void packed_window_to_picture(const Y4mFormat& f, const uint8_t* image, PictureRows rows,
                              int32_t first, int32_t end, std::vector<uint8_t>* planes,
                              YcPixel* window, int32_t pitch);
void picture_window_to_packed(const Y4mFormat& f, const YcPixel* window, int32_t pitch,
                              PictureRows rows, int32_t first, int32_t end,
                              std::vector<uint8_t>* planes, uint8_t* image);

// packed_window_to_picture shuffles with SSSE3 when the media library's conversions do
// (use_ssse3_conversions, samples.h).
