// The tuning host's picture on the screen (media/picture_display.cpp): the fit
// into the room beside the settings window, which picture pixel each display pixel shows,
// and the BT.601 limited-range colours, against references written out afresh here.
#include <math.h>
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "media/band_pool.h"
#include "media/picture_display.h"

namespace {

struct FitCase {
    const char* what;
    int32_t width, height, room_width, room_height, expect_width, expect_height;
};
const FitCase kFits[] = {
    { "fits: drawn 1:1, never enlarged",     640,   480, 1018,  715,  640,  480 },
    { "exactly the room",                   1018,   715, 1018,  715, 1018,  715 },
    { "too wide: the width sets the scale", 1920,  1080, 1588, 1035, 1588,  893 },
    { "too tall: the height sets the scale", 1080, 1920, 1000,  700,  394,  700 },
    { "both too large, height binding",     4000,  3000, 2000,  900, 1200,  900 },
    { "a line too thin to show stays 1",   65536,     1,  100,  100,  100,    1 },
    { "products beyond 32 bits",          100000, 90000, 1000, 1000, 1000,  900 },
    { "no room at all: 1 x 1 is drawn",      640,   480,    0,  -20,    1,    1 },
};

TEST(PictureDisplay, FitsWithItsAspectKept) {
    for (const FitCase& c : kFits) {
        SCOPED_TRACE(c.what);
        const DisplaySize s = fit_picture(c.width, c.height, c.room_width, c.room_height);
        EXPECT_EQ(c.expect_width, s.width);
        EXPECT_EQ(c.expect_height, s.height);
    }
}

// Display pixel d shows the picture pixel under its centre, d + 1/2 display pixels in:
// column c with c <= (d + 1/2) * picture / display < c + 1.
TEST(PictureDisplay, EachDisplayPixelShowsThePixelUnderItsCentre) {
    const int32_t sizes[][4] = { { 640, 480, 640, 480 }, { 1280, 720, 692, 389 },
                                 { 1920, 1080, 1588, 893 }, { 7, 5, 3, 2 }, { 3, 2, 3, 2 } };
    for (const auto& z : sizes) {
        SCOPED_TRACE(testing::Message() << z[0] << "x" << z[1] << " on " << z[2] << "x" << z[3]);
        const DisplayMap m = make_display_map(z[0], z[1], DisplaySize{ z[2], z[3] });
        ASSERT_EQ(size_t(z[2]), m.column.size());
        ASSERT_EQ(size_t(z[3]), m.row.size());
        for (int32_t d = 0; d < z[2]; ++d) {
            const int64_t c = m.column[size_t(d)];
            EXPECT_LE(c * 2 * z[2], (2 * int64_t{ d } + 1) * z[0]) << "column " << d;
            EXPECT_GT((c + 1) * 2 * z[2], (2 * int64_t{ d } + 1) * z[0]) << "column " << d;
        }
        for (int32_t d = 0; d < z[3]; ++d) {
            const int64_t r = m.row[size_t(d)];
            EXPECT_LE(r * 2 * z[3], (2 * int64_t{ d } + 1) * z[1]) << "row " << d;
            EXPECT_GT((r + 1) * 2 * z[3], (2 * int64_t{ d } + 1) * z[1]) << "row " << d;
        }
    }
}

// 8-bit limited-range Y'CbCr to R'G'B' with the BT.601 luma weights, from the definition.
uint32_t reference_colour(int y, int cb, int cr) {
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    const double l = (y - 16) * 255.0 / 219.0;
    const double u = (cb - 128) * 255.0 / 224.0, v = (cr - 128) * 255.0 / 224.0;
    const double rgb[3] = { l + 2 * (1 - kr) * v,
                            l - 2 * (1 - kb) * kb / kg * u - 2 * (1 - kr) * kr / kg * v,
                            l + 2 * (1 - kb) * u };
    uint32_t out = 0;
    for (double c : rgb) {
        const long n = lround(c);
        out = (out << 8) | uint32_t(n < 0 ? 0 : n > 255 ? 255 : n);
    }
    return out;
}

YcPixel sample(int y, int cb, int cr) {
    return YcPixel{ int16_t(16 * y), int16_t(16 * (cb - 128)), int16_t(16 * (cr - 128)) };
}

void expect_near(uint32_t want, uint32_t got) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((want >> shift) & 0xFF), b = int((got >> shift) & 0xFF);
        EXPECT_LE(abs(a - b), 1) << std::hex << "want " << want << " got " << got;
    }
}

TEST(PictureDisplay, ColoursAreBt601LimitedRange) {
    for (int y = 0; y < 256; y += 3)
        for (int cb = 0; cb < 256; cb += 15)
            for (int cr = 0; cr < 256; cr += 15) {
                SCOPED_TRACE(testing::Message() << "Y " << y << " Cb " << cb << " Cr " << cr);
                expect_near(reference_colour(y, cb, cr), display_colour(sample(y, cb, cr)));
            }
    // The ends of the range exactly, and the filter's own white and black.
    EXPECT_EQ(0x000000u, display_colour(sample(16, 128, 128)));
    EXPECT_EQ(0xFFFFFFu, display_colour(sample(235, 128, 128)));
    EXPECT_EQ(0xFFFFFFu, display_colour(YcPixel{ 4096, 0, 0 }));
    EXPECT_EQ(0x000000u, display_colour(YcPixel{ 0, 0, 0 }));
}

TEST(PictureDisplay, SamplesBeyondTheCodesCountAsTheNearestCode) {
    const int16_t lo = INT16_MIN, hi = INT16_MAX;
    EXPECT_EQ(display_colour(sample(255, 0, 255)), display_colour(YcPixel{ hi, lo, hi }));
    EXPECT_EQ(display_colour(sample(0, 255, 0)), display_colour(YcPixel{ lo, hi, lo }));
    EXPECT_EQ(display_colour(sample(255, 255, 255)), display_colour(YcPixel{ hi, hi, hi }));
    EXPECT_EQ(display_colour(sample(0, 0, 0)), display_colour(YcPixel{ lo, lo, lo }));
}

// A picture whose rows are longer than the picture: what lies beyond `width` never shows.
TEST(PictureDisplay, ReadsOnlyThePictureOfEachRow) {
    const int32_t w = 5, h = 3, pitch = 8;
    std::vector<YcPixel> picture(size_t(pitch) * h, YcPixel{ 4096, 0, 0 });   // white padding
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            picture[size_t(y * pitch + x)] = sample(16 + 40 * y, 128, 128 + 20 * x);
    for (const DisplaySize size : { DisplaySize{ 5, 3 }, DisplaySize{ 2, 1 } }) {
        const DisplayMap m = make_display_map(w, h, size);
        std::vector<uint32_t> out(size_t(size.width) * size.height + 1, 0xABCDEFu);
        picture_to_display(picture.data(), pitch, m, out.data());
        for (int32_t d = 0; d < size.height; ++d)
            for (int32_t x = 0; x < size.width; ++x) {
                const int32_t px = m.column[size_t(x)], py = m.row[size_t(d)];
                EXPECT_EQ(display_colour(picture[size_t(py * pitch + px)]),
                          out[size_t(d * size.width + x)]);
            }
        EXPECT_EQ(0xABCDEFu, out.back()) << "written past the display";
    }
}

// The rows eight pixels at a time and the plain loop agree byte for byte: random samples over
// the whole int16 range and over the codes, widths with and without a tail of fewer than
// eight, 1:1 and scaled.
TEST(PictureDisplay, FastRowsMatchThePlainLoop) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int32_t sizes[][4] = { { 64, 4, 64, 4 }, { 67, 3, 67, 3 }, { 101, 7, 37, 5 },
                                 { 5, 2, 5, 2 }, { 1920, 2, 1588, 1 } };
    for (const auto& z : sizes) {
        for (bool wide : { true, false }) {
            SCOPED_TRACE(testing::Message() << z[0] << "x" << z[1] << " on " << z[2] << "x"
                                            << z[3] << (wide ? ", any int16" : ", codes"));
            const int32_t pitch = z[0] + 3;
            std::vector<YcPixel> picture(size_t(pitch) * z[1]);
            for (YcPixel& p : picture) {
                if (wide)
                    p = YcPixel{ int16_t(next()), int16_t(next()), int16_t(next()) };
                else
                    p = sample(int(next() % 256), int(next() % 256), int(next() % 256));
            }
            const DisplayMap m = make_display_map(z[0], z[1], DisplaySize{ z[2], z[3] });
            std::vector<uint32_t> fast(size_t(z[2]) * z[3]), plain(fast.size());
            picture_to_display(picture.data(), pitch, m, fast.data());
            picture_to_display_plain(picture.data(), pitch, m, plain.data());
            EXPECT_EQ(plain, fast);
        }
    }
}

// A view onto the picture: fitted it maps as make_display_map does, the rest of the view
// outside; zoomed, view pixel d shows column floor(left + (d + 1/2) / scale), outside
// before 0 and from the width on.
struct ViewCase {
    const char* what;
    int32_t picture, fit;
    double scale, start;
    std::vector<int32_t> expect;   // the first view pixels
};
const std::vector<ViewCase> kViews = {
    { "fitted 1:1, the view wider", 3, 3, 0, 0, { 0, 1, 2, -1, -1 } },
    { "fitted to half", 6, 3, 0, 0, { 1, 3, 5, -1 } },
    { "4x from 0", 3, 3, 4, 0, { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, -1 } },
    { "4x panned by one and a half", 4, 4, 4, 1.5, { 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, -1 } },
    { "2x panned before the picture", 3, 3, 2, -1, { -1, -1, 0, 0, 1, 1, 2, 2, -1 } },
    { "1/2: every second column", 8, 8, 0.5, 0, { 1, 3, 5, 7, -1 } },
};

TEST(PictureDisplay, AViewMapsZoomedAndPannedPixels) {
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.what);
        const int32_t n = int32_t(c.expect.size());
        const DisplayMap m = make_view_map(c.picture, 1, DisplaySize{ n, 1 },
                                           ViewPlace{ DisplaySize{ c.fit, 1 }, c.scale,
                                                      c.start, 0 });
        EXPECT_EQ(c.expect, m.column);
    }
}

// Outside the picture the view is kDisplayOutside, and the fast rows agree with the plain
// loop over zoomed, panned and partly outside views.
TEST(PictureDisplay, FastRowsMatchThePlainLoopInAView) {
    const int32_t w = 37, h = 9, pitch = 40;
    std::vector<YcPixel> picture(size_t(pitch) * h);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = sample(int(i * 7 % 256), int(i * 13 % 256), int(i * 29 % 256));
    const ViewPlace places[] = {
        { DisplaySize{ w, h }, 0, 0, 0 },
        { DisplaySize{ w, h }, 4, 10.25, 2 },
        { DisplaySize{ w, h }, 2, -3, -1 },
        { DisplaySize{ w, h }, 0.5, 0, 0 },
        { DisplaySize{ w, h }, 16, 36, 8 },
    };
    for (const ViewPlace& place : places) {
        SCOPED_TRACE(testing::Message() << "scale " << place.scale << " at " << place.left);
        const DisplayMap m = make_view_map(w, h, DisplaySize{ 50, 12 }, place);
        std::vector<uint32_t> fast(50 * 12), plain(fast.size());
        picture_to_display(picture.data(), pitch, m, fast.data());
        picture_to_display_plain(picture.data(), pitch, m, plain.data());
        EXPECT_EQ(plain, fast);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 50; ++x) {
                if (m.row[size_t(y)] < 0 || m.column[size_t(x)] < 0) {
                    ASSERT_EQ(kDisplayOutside, plain[size_t(y) * 50 + size_t(x)]);
                }
            }
    }
}

// In bands on the kept threads the display is the plain loop's, for maps of four bands, of
// two (the other helpers idle) and of one, one after another on the same helpers.
TEST(PictureDisplay, BandsOnThreadsMatchThePlainLoop) {
    const int32_t w = 1100, h = 1000, pitch = 1104;
    std::vector<YcPixel> picture(size_t(pitch) * h);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = sample(int(i * 7 % 256), int(i * 13 % 256), int(i * 29 % 256));
    const DisplaySize sizes[] = { { 1100, 1000 }, { 800, 700 }, { 550, 500 }, { 1100, 1000 } };
    BandPool pool(kMostDisplayBands - 1, nullptr);
    for (const DisplaySize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const DisplayMap m = make_display_map(w, h, size);
        std::vector<uint32_t> banded(size_t(size.width) * size.height), plain(banded.size());
        picture_to_display(picture.data(), pitch, m, banded.data(), &pool);
        picture_to_display_plain(picture.data(), pitch, m, plain.data());
        EXPECT_EQ(plain, banded);
    }
}

}  // namespace
