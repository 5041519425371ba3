/*
 * Picks one of three layouts for the image format asked, maps a layout back to MLT's format, and
 * sizes pictures and row ranges to match.
 */
#include "mlt/service_pictures.h"

#include <algorithm>

// MLT's 10-bit planar pictures came with MLT 7.16.
#if LIBMLT_VERSION_INT >= ((7 << 16) + (16 << 8))
#define PARVANE_MLT_10_BIT 1
#endif

PictureLayout layout_asked(mlt_image_format asked) {
#ifdef PARVANE_MLT_10_BIT
    if (asked == mlt_image_yuv420p10)
        return PLANAR_420_10;
    if (asked == mlt_image_yuv444p10)
        return PLANAR_444_10;
#else
    (void)asked;
#endif
    return PACKED_422_8;
}

mlt_image_format mlt_format_of(PictureLayout layout) {
    switch (layout) {
#ifdef PARVANE_MLT_10_BIT
    case PLANAR_420_10: return mlt_image_yuv420p10;
    case PLANAR_444_10: return mlt_image_yuv444p10;
#endif
    default: return mlt_image_yuv422;
    }
}

size_t mlt_picture_bytes(const Y4mFormat& f) {
    const size_t pixels = size_t(f.width) * f.height;
    switch (layout_of(f)) {
    // Two bytes a sample, each chroma plane a quarter of the luma: 1920x1080 gives 2 * (2073600 +
    // 2 * 518400) = 6220800.
    case PLANAR_420_10: return 2 * (pixels + 2 * (pixels / 4));
    case PLANAR_444_10: return 2 * 3 * pixels;
    default: return 2 * pixels;
    }
}

PictureRows whole_chroma_rows(const Y4mFormat& f, PictureRows rows) {
    PictureRows r = { std::clamp(rows.first, 0, f.height), std::clamp(rows.end, 0, f.height) };
    if (r.end < r.first)
        r.end = r.first;
    if (f.chroma_shift_y != 0) {
        // The start rounds down and the end up, so rows 3 to 5 become 2 to 6; the cap keeps an odd
        // height's last row from running past the picture.
        r.first &= ~1;
        r.end = std::min(f.height, (r.end + 1) & ~1);
    }
    return r;
}
