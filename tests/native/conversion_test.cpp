// The sample conversions at every depth and layout: the mappings themselves, and the fast
// loops against the plain ones, byte for byte, on odd sizes and pitches.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/samples.h"
#include "media/y4m.h"

// The FastConversions tests run through all of these. The SampleMapping tables name their layouts
// themselves, so a layout added here is not covered there.
static const char* const kLayouts[] = {
    "444", "422", "420jpeg", "mono", "444p10", "422p10", "420p10", "444p12", "422p12", "420p12",
};

// Goes through the header parser, so a layout is named as in a C tag. The function returns a
// value, which rules out ASSERT: a bad layout is recorded as a failure and the format is returned
// all the same.
static Y4mFormat format_of(const std::string& layout, int width, int height) {
    Y4mFormat f{};
    std::string error;
    const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H"
                             + std::to_string(height) + " C" + layout;
    EXPECT_TRUE(parse_y4m_header(header, &f, &error)) << header << ": " << error;
    return f;
}

// Two-byte samples little-endian, as in the stream.
static void put_sample(std::vector<uint8_t>* planes, const Y4mFormat& f, size_t i, int v) {
    // The index counts samples through all the planes, not bytes, so it is doubled for two-byte
    // samples.
    if (sample_bytes(f) == 1) {
        (*planes)[i] = static_cast<uint8_t>(v);
    } else {
        (*planes)[2 * i] = static_cast<uint8_t>(v);
        (*planes)[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// The shift binds tighter than the |, so bytes 34 12 give 0x1234.
static int get_sample(const std::vector<uint8_t>& planes, const Y4mFormat& f, size_t i) {
    return sample_bytes(f) == 1 ? planes[i] : planes[2 * i] | planes[2 * i + 1] << 8;
}

struct MappingCase {
    const char* layout;
    int luma, chroma;           // stream samples
    // One value for Cb and Cr, as the test puts the same chroma sample into both planes.
    int y, c;                   // the plug-in's samples
};
// Samples are brought to steps of 12 bits: 8 bits times 16, 10 bits times 4, 12 bits as they are,
// with the middle value taken off chroma first. So at 10 bits Y 301 gives 1204 and chroma 700
// gives (700 - 512) * 4 = 752. A sample past its depth is first held to the largest: 65535 counts
// as 1023 and gives 4092, or 511 * 4 = 2044 in chroma.
static const MappingCase kMappings[] = {
    { "444",      0,    128,      0,     0 },
    { "444",    255,      0,   4080, -2048 },
    { "mono",   200,     -1,   3200,     0 },     // no chroma in the stream: grey
    { "444p10",   0,    512,      0,     0 },
    { "422p10", 1023,     0,   4092, -2048 },
    { "420p10",  301,   700,   1204,   752 },
    { "444p12",   0,   2048,      0,     0 },
    { "422p12", 4095,     0,   4095, -2048 },
    { "420p12", 1234,  4000,   1234,  1952 },
    { "444p10", 65535, 65535,  4092,  2044 },     // spare bits set: the depth's largest value
    { "444p12", 4096,  40000,  4095,  2047 },
};

TEST(SampleMapping, EveryDepthMeetsThePluginsScale) {
    for (const MappingCase& c : kMappings) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.luma));
        const Y4mFormat f = format_of(c.layout, 2, 2);
        std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
        const size_t samples = planes.size() / static_cast<size_t>(sample_bytes(f));
        // The four Y samples of the 2 x 2 picture come first and everything after them is chroma.
        // Grey has just those four, so its -1 is not stored.
        for (size_t i = 0; i < samples; ++i)
            put_sample(&planes, f, i, i < 4 ? c.luma : c.chroma);
        std::vector<YcPixel> plain(4), fast(4);
        planes_to_picture(f, planes.data(), plain.data(), 2);
        widen_planes(f, planes.data(), fast.data(), 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.y, plain[i].y);
            EXPECT_EQ(c.c, plain[i].cb);
            EXPECT_EQ(c.c, plain[i].cr);
            // The fast loop is held to the plain one's bytes, and the plain one to the table, so a
            // failure tells which of the two is off.
            EXPECT_EQ(0, memcmp(&plain[i], &fast[i], sizeof(YcPixel)));
        }
    }
}

struct OutwardCase {
    const char* layout;
    int16_t sample;
    int luma, chroma;           // what one 4:4:4 pixel of that sample becomes
};
// One level is 16 steps at 8 bits, 4 at 10 and 1 at 12. Adding half a level and rounding down
// gives the rule: 8 becomes (8 + 8) / 16 = 1, -8 becomes 0, and -9 becomes -1, which is 127 in
// chroma. Results past the range stop at its ends, so 32767 gives 4095.
static const OutwardCase kOutward[] = {
    { "444",      0,      0,  128 },    // black; grey chroma
    { "444",      7,      0,  128 },    // under half a level
    { "444",      8,      1,  129 },    // half a level rounds up
    { "444",     -8,      0,  128 },    // and toward zero's level from below
    { "444",     -9,      0,  127 },
    { "444",   4080,    255,  255 },
    { "444",   4096,    255,  255 },    // the plug-in's white is one level above 255
    { "444",  -2048,      0,    0 },
    { "444",  -4096,      0,    0 },
    { "444p10",   2,      1,  513 },
    { "444p10",  -2,      0,  512 },    // halves up from below too
    { "444p10",  -3,      0,  511 },
    { "444p10", 4096,  1023,  1023 },
    { "444p10", -4096,    0,    0 },
    { "444p12", 4096,  4095,  4095 },
    { "444p12",  -1,      0,  2047 },
    { "444p12", 32767, 4095,  4095 },
    { "444p12", -32768,   0,     0 },
    { "mono",  4096,    255,   -1 },    // only Y comes back
};

TEST(SampleMapping, OutwardRoundsHalvesUpAndHoldsTheDepthsRange) {
    for (const OutwardCase& c : kOutward) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.sample));
        const Y4mFormat f = format_of(c.layout, 1, 1);
        const YcPixel px{ c.sample, c.sample, c.sample };
        // The filler keeps a sample that was not written from passing as an expected 0.
        std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)), 0xEE);
        picture_to_planes(f, &px, 1, planes.data());
        EXPECT_EQ(c.luma, get_sample(planes, f, 0));
        // One pixel in 4:4:4 has its Y, Cb and Cr at samples 0, 1 and 2. For grey the planes must
        // hold the single Y sample and no more.
        if (c.chroma >= 0) {
            EXPECT_EQ(c.chroma, get_sample(planes, f, 1));
            EXPECT_EQ(c.chroma, get_sample(planes, f, 2));
        } else {
            EXPECT_EQ(static_cast<size_t>(sample_bytes(f)), planes.size());
        }
    }
}

struct BlockMeanCase {
    const char* what;
    const char* layout;
    int width, height;
    // Row after row without padding, so the width is also the pitch. The 2 x 2 case uses the first
    // four.
    YcPixel picture[6];         // width x height pixels
    int cb[2], cr[2];           // the chroma samples, one a block
};
// A block at the edge is averaged over the pixels it has: the second block of the 3 x 2 picture is
// one column, two pixels. Its Cr is flat, -160 / 16 = -10, and has nothing to round.
static const BlockMeanCase kBlockMeans[] = {
    // Cb block 0: three pixels 16 * 10 above grey and one 16 * 20 give 12.5 levels, rounded
    // to 13; block 1, the last column alone, (-30 - 31) / 2 = -30.5 rounds to -30.
    { "8 bits, a block and the last column alone", "420", 3, 2,
      { { 0, 160, -160 }, { 0, 320, -160 }, { 0, -480, -160 },
        { 0, 160, -160 }, { 0, 160, -160 }, { 0, -496, -160 } },
      { 128 + 13, 128 - 30 }, { 128 - 10, 128 - 10 } },
    // cb 4 * (1, 2, 2, 2) above grey, a mean of 1.75 steps, rounded to 2; cr
    // 4 * (-1, -1, -1, -2) below, -1.25, rounded to -1.
    { "10 bits, one block", "420p10", 2, 2,
      { { 0, 4, -4 }, { 0, 8, -4 }, { 0, 8, -4 }, { 0, 8, -8 } },
      { 514 }, { 511 } },
};

TEST(SampleMapping, SubsampledChromaIsTheRoundedMeanOfItsBlock) {
    for (const BlockMeanCase& c : kBlockMeans) {
        SCOPED_TRACE(c.what);
        const Y4mFormat f = format_of(c.layout, c.width, c.height);
        std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
        picture_to_planes(f, c.picture, c.width, planes.data());
        const size_t luma = static_cast<size_t>(c.width) * c.height;
        // Blocks in one chroma plane: for 3 x 2 there are 6 Y samples, then Cb at 6 and 7 and Cr
        // at 8 and 9.
        const size_t blocks = static_cast<size_t>(chroma_width(f)) * chroma_height(f);
        for (size_t b = 0; b < blocks; ++b) {
            EXPECT_EQ(c.cb[b], get_sample(planes, f, luma + b)) << "Cb block " << b;
            EXPECT_EQ(c.cr[b], get_sample(planes, f, luma + blocks + b)) << "Cr block " << b;
        }
    }
}

// The plain loops give back every sample, from a picture of a wider pitch; the depth's
// largest sample is one of its steps below white (4096).
struct RoundTripCase { const char* layout; int width, height, white; };
// The value of white is the largest sample on the picture's scale: 255 * 16 = 4080, 1023 * 4 =
// 4092, and 4095 as it is.
static const RoundTripCase kRoundTrips[] = {
    { "444", 7, 5, 4080 },  { "422", 7, 5, 4080 },     { "420", 7, 5, 4080 },
    { "420", 1, 1, 4080 },  { "mono", 7, 5, 4080 },    { "422p10", 7, 5, 4092 },
    { "420p10", 1, 1, 4092 }, { "444p12", 7, 5, 4095 }, { "420p12", 7, 5, 4095 },
};

TEST(SampleMapping, UnchangedPlanesRoundTripThroughThePlainLoops) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.width) + "x"
                     + std::to_string(c.height));
        const Y4mFormat f = format_of(c.layout, c.width, c.height);
        const SampleScale s = sample_scale(f);
        std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
        const size_t samples = planes.size() / static_cast<size_t>(sample_bytes(f));
        for (size_t i = 0; i < samples; ++i)   // every value of 8 bits, edges too
            put_sample(&planes, f, i, static_cast<int>((i * 37 + 11) % (s.max + 1)));
        // Both ends of the range are set by hand over the pattern, so that each picture has the
        // lowest sample and, with more than one sample, the highest.
        put_sample(&planes, f, 0, 0);
        if (samples > 1)
            put_sample(&planes, f, 1, s.max);
        // Wider than the picture, so a loop that moves on by the width instead of the pitch goes
        // wrong.
        const int32_t pitch = f.width + 3;
        std::vector<YcPixel> picture(static_cast<size_t>(pitch) * f.height);
        planes_to_picture(f, planes.data(), picture.data(), pitch);
        EXPECT_EQ(0, picture[0].y);
        // In a picture of one pixel sample 1 is already Cb, so there is no second Y to check.
        if (f.width > 1) {
            EXPECT_EQ(c.white, picture[1].y);
        }
        std::vector<uint8_t> back(planes.size());
        picture_to_planes(f, picture.data(), pitch, back.data());
        // With subsampled chroma this needs the mean of each block to give back the very sample
        // that the block was widened from.
        EXPECT_EQ(planes, back);
    }
}

// Odd and even sizes around the eight-pixel groups, narrow pictures and single rows.
static const int kSizes[][2] = { { 1, 1 }, { 7, 3 }, { 8, 2 }, { 9, 5 }, { 16, 4 }, { 17, 9 },
                                 { 33, 7 }, { 64, 1 }, { 250, 3 } };

TEST(FastConversions, EqualThePlainLoopsOnEveryLayoutAndOddSize) {
    // The seed is fixed and the standard lays down this generator's output, so a failure comes
    // again with the same samples.
    std::mt19937 random(20261218);
    for (const char* layout : kLayouts) {
        for (const auto& size : kSizes) {
            const Y4mFormat f = format_of(layout, size[0], size[1]);
            SCOPED_TRACE(std::string(layout) + " " + std::to_string(f.width) + "x"
                         + std::to_string(f.height));
            const SampleScale s = sample_scale(f);
            const int32_t pitch = f.width + 5;
            // Stream samples across the depth's range, some past it in two-byte samples.
            std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
            const size_t samples = planes.size() / static_cast<size_t>(sample_bytes(f));
            const int top = sample_bytes(f) == 1 ? 255 : 65535;
            for (size_t i = 0; i < samples; ++i) {
                // One sample in sixteen each is 0, the depth's largest and the largest that the
                // bytes can hold; the others are spread over the range. At 8 bits the latter two
                // are both 255.
                const int r = static_cast<int>(random() % 16);
                put_sample(&planes, f, i, r == 0 ? 0 : r == 1 ? s.max : r == 2 ? top
                                        : static_cast<int>(random() % (s.max + 1)));
            }
            // Padding beyond each row's width holds a pattern that must stay. Stores past the
            // cache meet 16-byte boundaries at every offset of a pixel from them: both
            // pictures start 0 to 7 pixels on, the copy's rows of an odd width wander.
            const YcPixel guard{ 0x5A5A, 0x5A5A, 0x5A5A };
            std::vector<YcPixel> plain(static_cast<size_t>(pitch) * f.height, guard);
            planes_to_picture(f, planes.data(), plain.data(), pitch);
            // One number holds three choices: the low three bits are the offset, the next one the
            // kind of store, and the one above it the instruction set. Run 21 has offset 5,
            // ordinary stores and SSE2.
            for (int32_t run = 0; run < 32; ++run) {
                const int32_t offset = run % 8;
                const bool streamed = run / 8 % 2 == 1, shuffled = run / 16 == 0;
                SCOPED_TRACE("offset " + std::to_string(offset)
                             + (streamed ? " streamed" : "") + (shuffled ? " SSSE3" : " SSE2"));
                use_ssse3_conversions(shuffled);
                // Eight pixels to spare for offsets up to 7 leave at least one guard behind the
                // picture.
                std::vector<YcPixel> fast(plain.size() + 8, guard);
                std::vector<YcPixel> copy(static_cast<size_t>(f.width) * f.height + 8, guard);
                // The copy has no padding between rows and its own offset: 0 to 7 give 1, 4, 7, 2,
                // 5, 0, 3, 6, each different from the picture's, so the two are not aligned alike
                // in any run.
                widen_planes(f, planes.data(), fast.data() + offset, pitch,
                             copy.data() + (offset * 3 + 1) % 8, f.width, streamed);
                // Compares the padding at the end of each row along with the pixels, since both
                // pictures were filled with the guard.
                ASSERT_EQ(0, memcmp(plain.data(), fast.data() + offset,
                                    plain.size() * sizeof(YcPixel)));
                for (int32_t i = 0; i < offset; ++i)
                    ASSERT_EQ(0, memcmp(&guard, &fast[static_cast<size_t>(i)], sizeof guard));
                const YcPixel* copied = copy.data() + (offset * 3 + 1) % 8;
                // The rows are a pitch apart in one picture and a width apart in the other, so
                // they can only be compared one by one.
                for (int32_t y = 0; y < f.height; ++y)
                    ASSERT_EQ(0, memcmp(&plain[static_cast<size_t>(y) * pitch],
                                        &copied[static_cast<size_t>(y) * f.width],
                                        static_cast<size_t>(f.width) * sizeof(YcPixel)));
                // The pixel right behind the copy, where a store of whole groups would run over.
                ASSERT_EQ(0, memcmp(&guard, copied + static_cast<size_t>(f.width) * f.height,
                                    sizeof guard));
            }
            // The last sixteen runs chose SSE2; this sets the choice back for the conversions that
            // follow.
            use_ssse3_conversions(true);
            // Taken for its size and its guards; the picture inside is widened again before it is
            // used.
            std::vector<YcPixel> fast(plain);

            // Pictures as the plug-in leaves them: samples anywhere in int16, mostly near
            // the scale's range, and blocks that it changed in part.
            for (YcPixel& px : plain) {
                // Drawn once for each pixel, so its three samples are of one kind: anywhere in
                // int16, all at white, or between -4400 and 4399.
                const int r = static_cast<int>(random() % 16);
                const auto any = [&]() {
                    // The subtraction is unsigned and wraps below zero; the cast to int16_t turns
                    // it into the negative value meant, so 100 - 4400 becomes -4300.
                    return static_cast<int16_t>(r == 0 ? random() % 65536 - 32768
                                              : r == 1 ? 4096 : random() % 8800 - 4400);
                };
                px.y = any();
                px.cb = any();
                px.cr = any();
            }
            // The fillers differ, so a byte that both conversions leave unwritten shows as a
            // difference.
            std::vector<uint8_t> back_plain(planes.size(), 0xA5), back_fast(planes.size(), 0x3C);
            picture_to_planes(f, plain.data(), pitch, back_plain.data());
            narrow_picture(f, plain.data(), pitch, back_fast.data());
            ASSERT_EQ(back_plain, back_fast);

            // And the unchanged frame comes back whole.
            widen_planes(f, planes.data(), fast.data(), pitch);
            narrow_picture(f, fast.data(), pitch, back_fast.data());
            // Samples past the depth's range were held to its largest when widened and cannot come
            // back, so they are expected as that; the others must return unchanged.
            std::vector<uint8_t> held(planes);
            for (size_t i = 0; i < samples; ++i)
                put_sample(&held, f, i, std::min(get_sample(planes, f, i), s.max));
            ASSERT_EQ(held, back_fast);
        }
    }
}

// Pictures converted band by band, as the tool's threads share them: the bands meet on even
// rows and cover the picture once (some may be empty), and each one writes its own rows of
// the picture and of the planes, the same as the whole conversion, and nothing else.
TEST(FastConversions, BandsOfRowsWriteTheirOwnRowsAlone) {
    std::mt19937 random(1218);
    for (const char* layout : kLayouts) {
        // The picture of one row has fewer rows than there are bands, which makes some bands
        // empty.
        for (const auto& size : { std::pair<int, int>{ 17, 9 }, { 40, 12 }, { 9, 1 } }) {
            const Y4mFormat f = format_of(layout, size.first, size.second);
            const int32_t pitch = f.width + 3;
            std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
            for (uint8_t& b : planes)
                b = static_cast<uint8_t>(random());
            std::vector<YcPixel> whole(static_cast<size_t>(pitch) * f.height);
            // The whole picture converted by the plain loops is the reference, both ways, for
            // every band below.
            planes_to_picture(f, planes.data(), whole.data(), pitch);
            std::vector<uint8_t> whole_back(planes.size());
            picture_to_planes(f, whole.data(), pitch, whole_back.data());
            const size_t bytes = static_cast<size_t>(sample_bytes(f));
            const size_t luma = static_cast<size_t>(f.width) * f.height * bytes;
            const size_t chroma_row = static_cast<size_t>(chroma_width(f)) * bytes;
            const size_t chroma = chroma_row * static_cast<size_t>(chroma_height(f));
            for (int32_t bands : { 2, 3, 7 }) {
                // Where the band before ended. Each band must start there and the last end at the
                // height, so there is neither a gap nor an overlap.
                int32_t next = 0;
                for (int32_t k = 0; k < bands; ++k) {
                    const PictureRows rows = picture_band(f, k, bands);
                    SCOPED_TRACE(std::string(layout) + " " + std::to_string(f.width) + "x"
                                 + std::to_string(f.height) + " band " + std::to_string(k)
                                 + " of " + std::to_string(bands));
                    ASSERT_EQ(next, rows.first);
                    // Two rows that share a 4:2:0 chroma row stay in one band, so no two bands
                    // write the same chroma sample. The height itself may be odd, as in an empty
                    // band 9 to 9 of 9 rows.
                    ASSERT_TRUE(rows.first % 2 == 0 || rows.first == f.height);
                    ASSERT_LE(rows.first, rows.end);
                    next = rows.end;

                    const YcPixel guard{ 0x5A5A, 0x5A5A, 0x5A5A };
                    std::vector<YcPixel> picture(whole.size(), guard), copy(whole.size(), guard);
                    // Odd bands are stored past the cache and even ones as usual, so the two kinds
                    // meet at the edges of bands.
                    widen_plane_rows(f, planes.data(), rows, picture.data(), pitch, copy.data(),
                                     pitch, k % 2 == 1);
                    // Guards everywhere but in the band's own pixels, padding included, so a store
                    // into another band's rows is found.
                    std::vector<YcPixel> expected(whole.size(), guard);
                    for (int32_t y = rows.first; y < rows.end; ++y)
                        memcpy(&expected[static_cast<size_t>(y) * pitch],
                               &whole[static_cast<size_t>(y) * pitch],
                               static_cast<size_t>(f.width) * sizeof(YcPixel));
                    ASSERT_EQ(0, memcmp(expected.data(), picture.data(),
                                        whole.size() * sizeof(YcPixel)));
                    ASSERT_EQ(0, memcmp(expected.data(), copy.data(),
                                        whole.size() * sizeof(YcPixel)));

                    // Built the same way: the filler throughout, with the band's bytes copied in
                    // from the whole conversion.
                    std::vector<uint8_t> back(planes.size(), 0xA5), want(planes.size(), 0xA5);
                    narrow_picture_rows(f, whole.data(), pitch, rows, back.data());
                    const size_t row = static_cast<size_t>(f.width) * bytes;
                    memcpy(&want[rows.first * row], &whole_back[rows.first * row],
                           (rows.end - rows.first) * row);
                    // The start is even and divides exactly; the end rounds up. In 4:2:0 the rows
                    // 8 to 9 of 9 give chroma rows 4 to (9 + 1) / 2 = 5, the last one made from a
                    // single picture row.
                    const int32_t step = 1 << f.chroma_shift_y;
                    const size_t c0 = static_cast<size_t>(rows.first / step) * chroma_row;
                    const size_t c1 = static_cast<size_t>((rows.end + step - 1) / step) * chroma_row;
                    // Cb starts behind Y and Cr one chroma plane further on. Grey has no chroma
                    // bytes to copy.
                    for (size_t plane : { luma, luma + chroma })
                        if (chroma > 0)
                            memcpy(&want[plane + c0], &whole_back[plane + c0], c1 - c0);
                    ASSERT_EQ(want, back);
                }
                ASSERT_EQ(f.height, next);
            }
        }
    }
}

// A rectangle of whole chroma samples, widened and narrowed alone (stored as usual or past
// the cache): the plain loops' pixels and samples inside it, nothing touched outside.
TEST(FastConversions, RectanglesWriteTheirOwnPixelsAlone) {
    std::mt19937 random(1226);
    for (const char* layout : kLayouts) {
        for (const auto& size : { std::pair<int, int>{ 67, 9 }, { 40, 12 }, { 17, 5 } }) {
            const Y4mFormat f = format_of(layout, size.first, size.second);
            const int32_t pitch = f.width + 3;
            std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
            for (uint8_t& b : planes)
                b = static_cast<uint8_t>(random());
            std::vector<YcPixel> whole(static_cast<size_t>(pitch) * f.height);
            planes_to_picture(f, planes.data(), whole.data(), pitch);
            std::vector<uint8_t> whole_back(planes.size());
            picture_to_planes(f, whole.data(), pitch, whole_back.data());
            // The round picks the conversion too: its remainder by 4 chooses SSSE3 or SSE2 and its
            // parity the kind of store, so each of the four pairings comes up six times.
            for (int round = 0; round < 24; ++round) {
                // Drawn from 0 up to and including the height, so a rectangle can reach the last
                // row or be empty; the two are put in order below.
                const int32_t a = int32_t(random() % uint32_t(f.height + 1));
                const int32_t b = int32_t(random() % uint32_t(f.height + 1));
                // Fitted to whole chroma samples, because narrowing takes the mean of a whole
                // block and part of one would give another value than the reference.
                const PictureRows rows = whole_chroma_rows(f, PictureRows{ std::min(a, b), std::max(a, b) });
                const int32_t l = int32_t(random() % uint32_t(f.width + 1));
                const int32_t r = int32_t(random() % uint32_t(f.width + 1));
                const PictureColumns cols = whole_chroma_columns(f, PictureColumns{ std::min(l, r), std::max(l, r) });
                SCOPED_TRACE(std::string(layout) + " " + std::to_string(f.width) + "x"
                             + std::to_string(f.height) + " rows " + std::to_string(rows.first) + ".."
                             + std::to_string(rows.end) + " columns " + std::to_string(cols.left)
                             + ".." + std::to_string(cols.right));
                const YcPixel guard{ 0x5A5A, 0x5A5A, 0x5A5A };
                std::vector<YcPixel> picture(whole.size(), guard), expected(whole.size(), guard);
                // Stored as usual and past the cache, with SSSE3's shuffle and with SSE2.
                use_ssse3_conversions(round % 4 < 2);
                widen_plane_part(f, planes.data(), rows, cols, picture.data(), pitch, round % 2 == 1);
                // Set back before the first ASSERT can leave the test, so that SSE2 does not stay
                // chosen for the tests that run after it.
                use_ssse3_conversions(true);
                for (int32_t y = rows.first; y < rows.end; ++y)
                    for (int32_t x = cols.left; x < cols.right; ++x)
                        expected[size_t(y) * pitch + x] = whole[size_t(y) * pitch + x];
                ASSERT_EQ(0, memcmp(expected.data(), picture.data(), whole.size() * sizeof(YcPixel)));

                std::vector<uint8_t> back(planes.size(), 0xA5), want(planes.size(), 0xA5);
                narrow_picture_part(f, whole.data(), pitch, rows, cols, back.data());
                const size_t bytes = static_cast<size_t>(sample_bytes(f));
                // The planes have no padding, so row y starts at y times the width. Only the bytes
                // between the two columns are expected to change.
                for (int32_t y = rows.first; y < rows.end; ++y)
                    memcpy(&want[(size_t(y) * f.width + cols.left) * bytes],
                           &whole_back[(size_t(y) * f.width + cols.left) * bytes],
                           size_t(cols.right - cols.left) * bytes);
                if (!f.grey) {
                    const size_t luma = size_t(f.width) * f.height * bytes;
                    const size_t cw = size_t(chroma_width(f));
                    const size_t chroma = cw * size_t(chroma_height(f)) * bytes;
                    const int32_t sy = 1 << f.chroma_shift_y, sx = 1 << f.chroma_shift_x;
                    // Right edges round up: in 4:2:0 at a width of 17, the columns 14 to 17 give 7
                    // to (17 + 1) / 2 = 9, and the last sample stands for one column.
                    const size_t cx0 = size_t(cols.left / sx), cx1 = size_t((cols.right + sx - 1) / sx);
                    // Compares picture rows, so a last chroma row with only one picture row is
                    // taken in: with rows 4 to 5 of 5, chroma row 2 starts at 4, below 5. An empty
                    // range 4 to 4 stops at once.
                    for (int32_t cy = rows.first / sy; cy * sy < rows.end; ++cy)
                        for (size_t plane : { luma, luma + chroma })
                            memcpy(&want[plane + (size_t(cy) * cw + cx0) * bytes],
                                   &whole_back[plane + (size_t(cy) * cw + cx0) * bytes], (cx1 - cx0) * bytes);
                }
                // The whole buffer is compared, so a byte written left or right of the rectangle,
                // or in another plane, fails as well as a wrong one inside.
                ASSERT_EQ(0, memcmp(want.data(), back.data(), back.size()));
            }
        }
    }
}
