#include "mlt/packed_pictures.h"

#include <stddef.h>

#include <string>

#include "media/samples.h"

bool layout_format(PictureLayout layout, int32_t width, int32_t height, Y4mFormat* out) {
    if (width <= 0 || height <= 0)
        return false;
    const char* tag = "422";
    switch (layout) {
    case PACKED_422_8:
        if (width % 2 != 0)
            return false;
        break;
    case PLANAR_420_10:
        if (width % 2 != 0 || height % 2 != 0)
            return false;
        tag = "420p10";
        break;
    case PLANAR_444_10:
        tag = "444p10";
        break;
    }
    std::string error;
    return make_y4m_format(width, height, tag, out, &error);
}

bool packed_422_format(int32_t width, int32_t height, Y4mFormat* out) {
    return layout_format(PACKED_422_8, width, height, out);
}

PictureLayout layout_of(const Y4mFormat& f) {
    if (f.depth == 8)
        return PACKED_422_8;
    return f.chroma_shift_y != 0 ? PLANAR_420_10 : PLANAR_444_10;
}

void packed_to_picture(const Y4mFormat& f, const uint8_t* image, std::vector<uint8_t>* planes,
                       YcPixel* picture, int32_t pitch) {
    packed_rows_to_picture(f, image, PictureRows{ 0, f.height }, planes, picture, pitch);
}

void picture_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                       std::vector<uint8_t>* planes, uint8_t* image) {
    picture_rows_to_packed(f, picture, pitch, PictureRows{ 0, f.height }, planes, image);
}

void packed_rows_to_picture(const Y4mFormat& f, const uint8_t* image, PictureRows rows,
                            std::vector<uint8_t>* planes, YcPixel* picture, int32_t pitch) {
    if (rows.first >= rows.end)
        return;
    if (f.depth != 8) {
        widen_plane_rows(f, image, rows, picture, pitch, nullptr, 0, false);
        return;
    }
    const size_t luma = size_t(f.width) * f.height;
    const size_t chroma = luma / 2;
    planes->resize(luma + 2 * chroma);
    uint8_t* y = planes->data();
    uint8_t* cb = y + luma;
    uint8_t* cr = cb + chroma;
    const size_t first = size_t(rows.first) * f.width / 2, end = size_t(rows.end) * f.width / 2;
    for (size_t pair = first; pair < end; ++pair) {
        const uint8_t* p = image + 4 * pair;
        y[2 * pair] = p[0];
        cb[pair] = p[1];
        y[2 * pair + 1] = p[2];
        cr[pair] = p[3];
    }
    widen_plane_rows(f, planes->data(), rows, picture, pitch, nullptr, 0, false);
}

void picture_rows_to_packed(const Y4mFormat& f, const YcPixel* picture, int32_t pitch,
                            PictureRows rows, std::vector<uint8_t>* planes, uint8_t* image) {
    if (rows.first >= rows.end)
        return;
    if (f.depth != 8) {
        narrow_picture_rows(f, picture, pitch, rows, image);
        return;
    }
    const size_t luma = size_t(f.width) * f.height;
    const size_t chroma = luma / 2;
    planes->resize(luma + 2 * chroma);
    narrow_picture_rows(f, picture, pitch, rows, planes->data());
    const uint8_t* y = planes->data();
    const uint8_t* cb = y + luma;
    const uint8_t* cr = cb + chroma;
    const size_t first = size_t(rows.first) * f.width / 2, end = size_t(rows.end) * f.width / 2;
    for (size_t pair = first; pair < end; ++pair) {
        uint8_t* p = image + 4 * pair;
        p[0] = y[2 * pair];
        p[1] = cb[pair];
        p[2] = y[2 * pair + 1];
        p[3] = cr[pair];
    }
}
