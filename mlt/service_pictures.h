// MLT's pictures as the core sees them: which of MLT's image formats a frame is made in,
// and the rows of an MLT picture converted to the core's pictures of YcPixel and back, by
// the tool's sample rules (mlt/packed_pictures.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <framework/mlt.h>

#include "media/samples.h"
#include "mlt/packed_pictures.h"

// The layout a frame is made in: 10 bits where the consumer asks for MLT's 10-bit planar
// pictures (MLT 7.16 on), packed 8-bit 4:2:2 otherwise.
PictureLayout layout_asked(mlt_image_format asked);
mlt_image_format mlt_format_of(PictureLayout layout);

// Bytes of an MLT picture of the format.
size_t mlt_picture_bytes(const Y4mFormat& f);

// rows grown to whole chroma rows of the format (even rows for 4:2:0), within the picture.
PictureRows whole_chroma_rows(const Y4mFormat& f, PictureRows rows);
