// Between the planes of a Y4M frame and the host's pictures of YcPixel.
//
// The samples meet the plug-in's scale, on which the settings window's levels 0 to 255
// meet the pictures (y 4096 is white):
//
//   8 bits (and grey)   y = 16 * Y    cb, cr = 16 * (C - 128)
//   10 bits             y =  4 * Y    cb, cr =  4 * (C - 512)
//   12 bits             y =      Y    cb, cr =      (C - 2048)
//
// A grey stream gives cb = cr = 0, and only its Y comes back. A sample above the depth's
// largest value (the spare bits of a two-byte sample set) is taken as that value. On the
// way back a sample is rounded to the nearest value of the depth, halves up, and held in
// its range (white, y 4096, becomes 255 at 8 bits and 4095 at 12), so a pixel that passes
// through unchanged comes back as the same sample.
//
// Subsampled chroma is brought to full resolution by repeating each sample over the
// pixels it covers (2 x 2 for 4:2:0, 2 x 1 for 4:2:2), and back by the rounded mean of
// the pixels of each block that lie inside the picture. Repeating and then averaging
// gives back the same sample, so an unchanged block round-trips exactly; a block that the
// filter changed in part gets the mean of old and new chroma.
//
// planes_to_picture and picture_to_planes are the plain loops and the reference;
// widen_planes and narrow_picture give the same bytes, eight pixels at a time in SSE2
// where the processor has it.
// Portable: no <windows.h>.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "media/y4m.h"

// planes: Y then Cb then Cr, as stored in a frame. picture: height rows of `pitch` pixels.
void planes_to_picture(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture,
                       int32_t pitch);
void picture_to_planes(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       uint8_t* planes);

// The same results as the two above, faster. widen_planes also writes the picture into
// `copy` (rows of `copy_pitch`) when that is not null, at the cost of the stores alone.
// `streamed` stores the pictures past the processor's caches, which saves reading each
// line before it is written: for pictures larger than the caches, read next on another
// thread.
void widen_planes(const Y4mFormat& f, const uint8_t* planes, YcPixel* picture, int32_t pitch,
                  YcPixel* copy = nullptr, int32_t copy_pitch = 0, bool streamed = false);
void narrow_picture(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                    uint8_t* planes);

// The rows [first, end) of a picture. Bands of one picture may be converted on several
// threads at once: band k of n starts on an even row, so that no chroma row of 4:2:0 is
// shared, and the n bands cover the picture. The pointers of the two calls below are
// those of the whole picture and its planes; only the band's rows are read and written.
struct PictureRows {
    int32_t first, end;
};
PictureRows picture_band(const Y4mFormat& f, int32_t band, int32_t bands);
void widen_plane_rows(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      YcPixel* picture, int32_t pitch, YcPixel* copy, int32_t copy_pitch,
                      bool streamed);
void narrow_picture_rows(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, uint8_t* planes);

// The columns [left, right) of some rows: a rectangle of the picture. `left` starts a chroma
// sample and `right` ends one (or is the width), as whole_chroma_columns makes them.
struct PictureColumns {
    int32_t left, right;
};
PictureColumns whole_chroma_columns(const Y4mFormat& f, PictureColumns columns);

// As widen_plane_rows and narrow_picture_rows, the columns `columns` of the rows alone, the
// same results there; the rest of the picture and of the planes is not touched.
void widen_plane_part(const Y4mFormat& f, const uint8_t* planes, PictureRows rows,
                      PictureColumns columns, YcPixel* picture, int32_t pitch, bool streamed);
void narrow_picture_part(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                         PictureRows rows, PictureColumns columns, uint8_t* planes);

// Whether the conversions shuffle with SSSE3 where the processor has it (the default), or
// keep to SSE2: the tests check both against the plain loops. ssse3_conversions answers
// whether they shuffle now.
void use_ssse3_conversions(bool on);
bool ssse3_conversions();

// The samples of the rows [first, end) and of their chroma rows, each held to the depth's
// largest value in place: what widening and narrowing do to pixels that the filter leaves
// as they are, without either. Nothing changes at 8 bits. `first` starts a chroma row.
void hold_plane_rows(const Y4mFormat& f, uint8_t* planes, PictureRows rows);

// The rows [first, end), held to the picture, grown to whole chroma rows: from the start of
// the chroma row that holds `first` to the end of the one that holds end - 1 (or the
// picture's end).
PictureRows whole_chroma_rows(const Y4mFormat& f, PictureRows rows);

// Band k of n of some rows that start a chroma row, as picture_band shares out a picture.
PictureRows rows_band(PictureRows rows, int32_t band, int32_t bands);

// How a depth's samples meet the plug-in's: y = Y << shift, c = (C - zero) << shift.
struct SampleScale {
    int32_t shift;      // 4, 2 or 0
    int32_t zero;       // the chroma value of grey: 128, 512 or 2048
    int32_t max;        // the largest sample: 255, 1023 or 4095
};
SampleScale sample_scale(const Y4mFormat& f);

// One sample of the depth from a y sample, or from the sum of n cb or cr samples.
int32_t luma_sample(const SampleScale& s, int32_t y);
int32_t chroma_sample(const SampleScale& s, int32_t sum, int32_t n);

// The columns [x0, x1) of picture row `row` from the planes, and the chroma samples
// [cx0, cx1) of chroma row `cy` back: what the faster loops leave to the plain ones at the
// right edge of what they convert.
void widen_row_tail(const Y4mFormat& f, const uint8_t* planes, int32_t row, int32_t x0,
                    int32_t x1, YcPixel* picture_row);
void narrow_luma_tail(const Y4mFormat& f, const YcPixel* picture_row, int32_t row, int32_t x0,
                      int32_t x1, uint8_t* planes);
void narrow_chroma_tail(const Y4mFormat& f, const YcPixel* picture, int32_t pitch, int32_t cy,
                        int32_t cx0, int32_t cx1, uint8_t* planes);
