#include "parvane-host/runtime/picture_display.h"

#include <stddef.h>

DisplaySize fit_picture(int32_t width, int32_t height, int32_t room_width, int32_t room_height) {
    if (width < 1 || height < 1)
        return DisplaySize{ 1, 1 };
    if (room_width < 1)
        room_width = 1;
    if (room_height < 1)
        room_height = 1;
    if (width <= room_width && height <= room_height)
        return DisplaySize{ width, height };
    // The side that meets its edge of the room first sets the scale; the other follows,
    // rounded, in 64 bits (a 32-bit product overflows for large pictures).
    int64_t w, h;
    if (int64_t{ width } * room_height >= int64_t{ height } * room_width) {
        w = room_width;
        h = (int64_t{ height } * room_width + width / 2) / width;
    } else {
        h = room_height;
        w = (int64_t{ width } * room_height + height / 2) / height;
    }
    return DisplaySize{ w < 1 ? 1 : int32_t(w), h < 1 ? 1 : int32_t(h) };
}

DisplayMap make_display_map(int32_t width, int32_t height, DisplaySize size) {
    DisplayMap map;
    map.size = size;
    map.column.resize(size_t(size.width));
    map.row.resize(size_t(size.height));
    // Display pixel d covers picture positions [d, d + 1) x picture / display; its centre
    // falls on (2d + 1) x picture / (2 x display).
    for (int32_t d = 0; d < size.width; ++d)
        map.column[size_t(d)] = int32_t((int64_t{ 2 } * d + 1) * width / (int64_t{ 2 } * size.width));
    for (int32_t d = 0; d < size.height; ++d)
        map.row[size_t(d)] = int32_t((int64_t{ 2 } * d + 1) * height / (int64_t{ 2 } * size.height));
    return map;
}

namespace {

// BT.601 limited range in 16.16 fixed point, applied to samples in sixteenths of a code:
// R = 1.164383 (Y - 16) + 1.596027 (Cr - 128)
// G = 1.164383 (Y - 16) - 0.391762 (Cb - 128) - 0.812968 (Cr - 128)
// B = 1.164383 (Y - 16) + 2.017232 (Cb - 128)
const int32_t kLuma = 76309, kRedCr = 104597, kGreenCb = 25675, kGreenCr = 53279,
              kBlueCb = 132201;
const int kShift = 16 + 4;                 // the fixed point and the sixteenths
const int32_t kHalf = 1 << (kShift - 1);

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

inline uint32_t channel(int32_t fixed) {
    // Rounded to the nearest code; floor division keeps negative sums below zero.
    const int32_t v = (fixed + kHalf) >> kShift;
    return uint32_t(clamp(v, 0, 255));
}

}  // namespace

uint32_t display_colour(const YcPixel& p) {
    // Held to the 8-bit codes first (0..255 in sixteenths): with these bounds no sum below
    // leaves 32 bits.
    const int32_t y = clamp(p.y, 0, 255 * 16) - 16 * 16;
    const int32_t cb = clamp(p.cb, -128 * 16, 127 * 16);
    const int32_t cr = clamp(p.cr, -128 * 16, 127 * 16);
    const int32_t luma = kLuma * y;
    const uint32_t r = channel(luma + kRedCr * cr);
    const uint32_t g = channel(luma - kGreenCb * cb - kGreenCr * cr);
    const uint32_t b = channel(luma + kBlueCb * cb);
    return (r << 16) | (g << 8) | b;
}

void picture_to_display(const YcPixel* picture, int32_t pitch, const DisplayMap& map,
                        uint32_t* out) {
    const int32_t* column = map.column.data();
    const int32_t width = map.size.width;
    for (int32_t d = 0; d < map.size.height; ++d) {
        const YcPixel* row = picture + ptrdiff_t(map.row[size_t(d)]) * pitch;
        uint32_t* dst = out + ptrdiff_t(d) * width;
        for (int32_t x = 0; x < width; ++x)
            dst[x] = display_colour(row[column[x]]);
    }
}
