// MLT's packed 4:2:2 pictures against the tool's planar conversions: the packing loops must
// give exactly the picture that the same frame's Y4M planes give, and back.
#include "mlt/packed_pictures.h"

#include <stdint.h>

#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "media/samples.h"

namespace {

// The planes of a packed picture, by the layout's definition: Y0 U Y1 V per pair.
std::vector<uint8_t> naive_planes(const uint8_t* packed, int32_t width, int32_t height) {
    const size_t luma = size_t(width) * height;
    std::vector<uint8_t> planes(2 * luma);
    for (size_t pair = 0; pair < luma / 2; ++pair) {
        planes[2 * pair] = packed[4 * pair];
        planes[luma + pair] = packed[4 * pair + 1];
        planes[2 * pair + 1] = packed[4 * pair + 2];
        planes[luma + luma / 2 + pair] = packed[4 * pair + 3];
    }
    return planes;
}

struct SizeCase { const char* what; int32_t width, height; };
const SizeCase kSizes[] = {
    { "one pair",                      2,   1 },
    { "rows shorter than a vector",    6,   3 },
    { "a vector and a tail",          18,   5 },
    { "a wide picture",              320,   2 },
};

TEST(PackedPictures, MeetTheToolsPlanes) {
    std::mt19937 rng(17);
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.what);
        Y4mFormat f;
        ASSERT_TRUE(packed_422_format(c.width, c.height, &f));
        const size_t pixels = size_t(c.width) * c.height;
        std::vector<uint8_t> packed(2 * pixels);
        for (uint8_t& b : packed)
            b = uint8_t(rng());
        std::vector<uint8_t> room;
        std::vector<YcPixel> got(pixels), expected(pixels);
        packed_to_picture(f, packed.data(), &room, got.data(), c.width);
        const std::vector<uint8_t> planes = naive_planes(packed.data(), c.width, c.height);
        planes_to_picture(f, planes.data(), expected.data(), c.width);
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(expected[i].y, got[i].y) << i;
            ASSERT_EQ(expected[i].cb, got[i].cb) << i;
            ASSERT_EQ(expected[i].cr, got[i].cr) << i;
        }

        // Unchanged, the picture comes back as the same bytes.
        std::vector<uint8_t> back(2 * pixels);
        picture_to_packed(f, got.data(), c.width, &room, back.data());
        EXPECT_EQ(packed, back);

        // Changed (samples past the levels' range too), as the tool narrows its planes.
        for (YcPixel& p : got)
            p = YcPixel{ int16_t(int32_t(rng() % 6000) - 800), int16_t(int32_t(rng() % 5000) - 2500),
                         int16_t(int32_t(rng() % 5000) - 2500) };
        picture_to_packed(f, got.data(), c.width, &room, back.data());
        std::vector<uint8_t> narrowed(2 * pixels);
        picture_to_planes(f, got.data(), c.width, narrowed.data());
        EXPECT_EQ(narrowed, naive_planes(back.data(), c.width, c.height));
    }
}

// MLT's 10-bit planar pictures are Y4M planes as they stand: whatever the samples (spare
// bits set too), they convert as the tool converts a frame of that layout, and back.
// A window of rows and whole pairs of columns converts as the whole picture does there, and
// back it changes nothing outside itself: what the module shows the core. The windows are
// 2 to 9 pairs wide: the vector loops' groups of four pairs and the tails.
TEST(PackedPictures, WindowsAreTheWholePicturesPixels) {
    struct WindowCase { const char* what; int32_t first_row, end_row, first, end; };
    static const WindowCase kWindows[] = {
        { "the whole picture",       0, 5,  0, 18 },
        { "one pair",                2, 3,  8, 10 },
        { "the right edge",          1, 4, 10, 18 },
        { "the left edge, a vector", 0, 2,  0, 16 },
    };
    const int32_t width = 18, height = 5;
    Y4mFormat f;
    ASSERT_TRUE(packed_422_format(width, height, &f));
    std::mt19937 rng(23);
    std::vector<uint8_t> packed(size_t(2) * width * height);
    for (uint8_t& b : packed)
        b = uint8_t(rng());
    std::vector<uint8_t> room;
    std::vector<YcPixel> whole(size_t(width) * height);
    packed_to_picture(f, packed.data(), &room, whole.data(), width);
    for (int32_t run = 0; run < 2 * int32_t(std::size(kWindows)); ++run) {
        const WindowCase& c = kWindows[run / 2];
        SCOPED_TRACE(c.what);
        const bool shuffled = run % 2 == 0;     // SSSE3's widening, then SSE2's
        SCOPED_TRACE(shuffled ? "SSSE3" : "SSE2");
        use_ssse3_conversions(shuffled);
        const int32_t w = c.end - c.first, n = c.end_row - c.first_row;
        const int32_t pitch = w + 3;       // the core's pictures may be wider than the window
        std::vector<YcPixel> window(size_t(pitch) * n);
        const PictureRows rows = { c.first_row, c.end_row };
        packed_window_to_picture(f, packed.data(), rows, c.first, c.end, &room, window.data(), pitch);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const YcPixel& a = window[size_t(y) * pitch + x];
                const YcPixel& b = whole[size_t(c.first_row + y) * width + c.first + x];
                ASSERT_TRUE(a.y == b.y && a.cb == b.cb && a.cr == b.cr) << x << ", " << y;
            }
        // White in the window's first pixel; the bytes outside the window stay.
        window[0] = YcPixel{ 4096, 0, 0 };
        std::vector<uint8_t> back = packed;
        picture_window_to_packed(f, window.data(), pitch, rows, c.first, c.end, &room, back.data());
        for (size_t i = 0; i < back.size(); ++i) {
            const int32_t x = int32_t(i / 2 % width), y = int32_t(i / 2 / width);
            const bool first_pair = y == c.first_row && x >= c.first && x < c.first + 2;
            if (first_pair && x == c.first && i % 2 == 0) {
                ASSERT_EQ(255, back[i]);
            } else if (!first_pair) {
                ASSERT_EQ(packed[i], back[i]) << i;    // the pair's chroma takes the white in
            }
        }
        // Any samples (past the levels' range too) narrow as the tool narrows the whole
        // picture holding them.
        std::vector<YcPixel> changed = whole;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < w; ++x) {
                YcPixel& p = window[size_t(y) * pitch + x];
                p = YcPixel{ int16_t(int32_t(rng() % 65536) - 32768), int16_t(int32_t(rng() % 6000) - 3000),
                             int16_t(int32_t(rng() % 6000) - 3000) };
                if (rng() % 4 == 0)
                    p.y = int16_t(int32_t(rng() % 5000) - 500);
                changed[size_t(c.first_row + y) * width + c.first + x] = p;
            }
        back = packed;
        picture_window_to_packed(f, window.data(), pitch, rows, c.first, c.end, &room, back.data());
        std::vector<uint8_t> narrowed(packed.size());
        picture_to_planes(f, changed.data(), width, narrowed.data());
        EXPECT_EQ(narrowed, naive_planes(back.data(), width, height));
    }
    use_ssse3_conversions(true);
}

TEST(PackedPictures, PlanarLayoutsAreTheY4mPlanes) {
    std::mt19937 rng(23);
    for (PictureLayout layout : { PLANAR_420_10, PLANAR_444_10 }) {
        SCOPED_TRACE(layout);
        Y4mFormat f;
        ASSERT_TRUE(layout_format(layout, 18, 6, &f));
        ASSERT_EQ(10, f.depth);
        const size_t pixels = 18 * 6;
        std::vector<uint8_t> image(size_t(frame_bytes(f)));
        for (uint8_t& b : image)
            b = uint8_t(rng());
        std::vector<uint8_t> room;
        std::vector<YcPixel> got(pixels), expected(pixels);
        packed_to_picture(f, image.data(), &room, got.data(), 18);
        planes_to_picture(f, image.data(), expected.data(), 18);
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(expected[i].y, got[i].y) << i;
            ASSERT_EQ(expected[i].cb, got[i].cb) << i;
            ASSERT_EQ(expected[i].cr, got[i].cr) << i;
        }
        std::vector<uint8_t> back(image.size()), narrowed(image.size());
        picture_to_packed(f, got.data(), 18, &room, back.data());
        picture_to_planes(f, got.data(), 18, narrowed.data());
        EXPECT_EQ(narrowed, back);
    }
}

TEST(PackedPictures, RefuseSizesTheLayoutCannotHold) {
    struct Case { PictureLayout layout; int32_t width, height; bool held; };
    const Case cases[] = {
        { PACKED_422_8,  7, 4, false }, { PACKED_422_8,  0, 4, false },
        { PACKED_422_8,  8, 0, false }, { PACKED_422_8,  8, 1, true },
        { PLANAR_420_10, 7, 4, false }, { PLANAR_420_10, 8, 3, false },
        { PLANAR_420_10, 8, 2, true },  { PLANAR_444_10, 7, 3, true },
        { PLANAR_444_10, 7, 0, false },
    };
    for (const Case& c : cases) {
        Y4mFormat f;
        EXPECT_EQ(c.held, layout_format(c.layout, c.width, c.height, &f))
            << c.layout << " " << c.width << "x" << c.height;
    }
}

}  // namespace
