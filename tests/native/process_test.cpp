/*
 * Holds the frame core to tables of worked answers and to slow references that take one frame or
 * one pixel at a time. The tests climb from time mapping and the mask, through the row kernels
 * against their plain loops, to whole frames: run_and_compare hands process_frame a FakeHost, the
 * settings and the pictures of a FrameRun, then compares the result with reference_pixel. The core
 * reads two globals, so the mask tests set cached_source and the frame tests set settings_block
 * before they call it. The last tests process the same frame twice, whole and then in part or with
 * unrelated pixels altered, and compare the two results. The random generators have fixed seeds,
 * so a failing round can be run again.
 */
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "examples/example_settings.h"
#include "fake_host.h"
#include "process/colour_mask.h"
#include "process/frame_work.h"
#include "process/process_frame.h"
#include "process/row_kernels.h"
#include "process/time_mapping.h"

namespace {

const int32_t kMin = INT32_MIN;
const int32_t kMax = INT32_MAX;
// None of the three values is a multiple of 16, so no pixel from random_pixel can equal the guard,
// and a stray write of picture data over it shows.
const YcPixel kGuard = {0x5A5A, -0x5A5B, 0x1234};

bool same(const YcPixel& a, const YcPixel& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// ---------------------------------------------------------------------------------------
// Time

CopySettings with_ranges(int32_t src0, int32_t src1, int32_t dst0, int32_t dst1) {
    // The geometry, the mask and the other fields stay zero, as time mapping and classification
    // are meant to depend on the four range ends alone.
    CopySettings s = {};
    s.src_start = src0;
    s.src_end = src1;
    s.dst_start = dst0;
    s.dst_end = dst1;
    return s;
}

// The frame of a row has to lie in its destination range, because the test asserts the
// classification before it looks at the mapping.
struct MappingCase {
    const char* what;
    int32_t src0, src1, dst0, dst1, frame, expect;
};

const MappingCase kMapping[] = {
    {"forward, equal lengths, first", 10, 19, 100, 109, 100, 10},
    {"forward, equal lengths", 10, 19, 100, 109, 105, 15},
    {"forward, equal lengths, last", 10, 19, 100, 109, 109, 19},
    {"reversed destination, last", 10, 19, 109, 100, 100, 19},
    {"reversed destination", 10, 19, 109, 100, 105, 14},
    {"reversed destination, dst_start shows src_start", 10, 19, 109, 100, 109, 10},
    {"short source repeats", 0, 4, 0, 9, 3, 1},
    {"short source repeats, last", 0, 4, 0, 9, 9, 4},
    {"long source skips", 0, 9, 0, 4, 3, 6},
    {"long source skips, last", 0, 9, 0, 4, 4, 8},
    {"three over seven", 0, 2, 0, 6, 2, 0},
    {"three over seven", 0, 2, 0, 6, 3, 1},
    {"three over seven", 0, 2, 0, 6, 6, 2},
    {"three over seven, reversed", 0, 2, 6, 0, 0, 2},
    {"three over seven, reversed", 0, 2, 6, 0, 4, 0},
    {"three over seven, reversed", 0, 2, 6, 0, 1, 2},
    {"single destination frame", 7, 9, 50, 50, 50, 7},
    {"product past 32 bits", 0, 59999, 0, 59999, 59999, 59999},
    {"product past 32 bits, middle", 0, 59999, 0, 59999, 30000, 30000},
    {"overlapping ranges", 0, 20, 10, 30, 15, 5},
    {"source range given backwards", 10, 5, 0, 9, 9, 7},
    {"destination spans all of int32", 0, 9, kMin, kMax, kMax, 9},
    {"destination spans all of int32, middle", 0, 9, kMin, kMax, 0, 5},
    {"source spans all of int32", kMin, kMax, 0, kMax, 1, kMin + 2},
    {"both span all of int32, reversed", kMin, kMax, kMax, kMin, kMin, kMax},
    {"both span all of int32, reversed, middle", kMin, kMax, kMax, kMin, 0, -1},
    {"source backwards across all of int32", kMax, kMin, 10, 0, 0, -1757032074},
};

TEST(TimeMapping, SpreadsSourceOverDestination) {
    for (const MappingCase& c : kMapping) {
        SCOPED_TRACE(c.what);
        const CopySettings s = with_ranges(c.src0, c.src1, c.dst0, c.dst1);
        // source_frame_for is compared just for destination frames, so a row that classifies
        // otherwise ends the test here instead of checking a meaningless number.
        ASSERT_EQ(DESTINATION_FRAME, classify_frame(s, c.frame));
        EXPECT_EQ(c.expect, source_frame_for(s, c.frame));
    }
}

// Each table row lists the frames in playing order, with destination frames ascending even where
// the range is given backwards. That is why "reversed" begins with source frame 19.
TEST(TimeMapping, SequencesShownFrameByFrame) {
    struct Sequence { const char* what; int32_t src0, src1, dst0, dst1; std::vector<int32_t> shown; };
    const Sequence sequences[] = {
        {"forward", 10, 19, 100, 109, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"reversed", 10, 19, 109, 100, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10}},
        {"stretched", 0, 4, 0, 9, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {"skipped", 0, 9, 0, 4, {0, 2, 4, 6, 8}},
        {"three over seven", 0, 2, 0, 6, {0, 0, 0, 1, 1, 2, 2}},
        {"three over seven, reversed", 0, 2, 6, 0, {2, 2, 1, 1, 0, 0, 0}},
    };
    for (const Sequence& q : sequences) {
        SCOPED_TRACE(q.what);
        const CopySettings s = with_ranges(q.src0, q.src1, q.dst0, q.dst1);
        // For a reversed range dst1 is the lower end, and the walk has to start there to match the
        // order of the table.
        const int32_t first = std::min(q.dst0, q.dst1);
        std::vector<int32_t> shown;
        // The number of frames looked at comes from the table's list, so a new row must list one
        // entry for each frame of its destination range.
        for (int32_t f = first; f < first + int32_t(q.shown.size()); ++f)
            shown.push_back(source_frame_for(s, f));
        EXPECT_EQ(q.shown, shown);
    }
}

// The source frame that destination frame f shows, by walking the destination range from
// dst_start one frame at a time: its k-th frame shows src_start + span * k / length, the
// product in 64 bits and the quotient truncated toward zero. Only for ranges short enough
// to walk, with f inside the destination range.
int64_t reference_source_frame(const CopySettings& s, int32_t f) {
    // A single-frame destination takes the step -1, which does no harm: the length is 0 * -1 + 1 =
    // 1 and the walk below ends before its first step.
    const int64_t step = s.dst_start < s.dst_end ? 1 : -1;
    const int64_t length = (int64_t(s.dst_end) - s.dst_start) * step + 1;
    // The span is signed. A source range given backwards counts down, and one whose end is just
    // before its start has span 0, so that every destination frame shows src_start.
    const int64_t span = int64_t(s.src_end) - s.src_start + 1;
    int64_t k = 0;
    // The loop ends only on meeting f, hence the need for f to be inside the range. For
    // destination 6..0 and f = 1 it passes 6, 5, 4, 3 and 2, so k = 5, and source 0..2 gives 3 * 5
    // / 7 = 2.
    for (int64_t g = s.dst_start; g != f; g += step)
        ++k;
    return s.src_start + span * k / length;
}

// Both ends belong to the range and either order of them counts. The source range differs:
// reference_pixel treats it as empty when its end is before its start.
bool reference_destination(const CopySettings& s, int32_t f) {
    return (s.dst_start <= f && f <= s.dst_end) || (s.dst_end <= f && f <= s.dst_start);
}

// Ten values for each of the four ends cover negative frames and source spans that are zero or
// negative, where rounding matters. Source 3..0 over 0..2 has span -2, so frame 1 gives -2 / 3 = 0
// and shows frame 3; rounding down would have shown frame 2.
TEST(TimeMapping, AgreesWithTheDefinitionOverEveryShortRange) {
    for (int32_t src0 = -3; src0 <= 6; ++src0)
        for (int32_t src1 = -3; src1 <= 6; ++src1)
            for (int32_t dst0 = -3; dst0 <= 6; ++dst0)
                for (int32_t dst1 = -3; dst1 <= 6; ++dst1) {
                    const CopySettings s = with_ranges(src0, src1, dst0, dst1);
                    for (int32_t f = std::min(dst0, dst1); f <= std::max(dst0, dst1); ++f)
                        ASSERT_EQ(reference_source_frame(s, f), source_frame_for(s, f))
                            << "source " << src0 << ".." << src1 << ", destination " << dst0
                            << ".." << dst1 << ", frame " << f;
                }
}

struct ClassCase {
    const char* what;
    int32_t src0, src1, dst0, dst1, frame;
    FrameKind expect;
};

// Besides the plain rows, these fix the order of the rules and the two ways of reading a backwards
// range: 109..100 holds its frames as a destination, while 20..10 as a source holds none.
const ClassCase kClasses[] = {
    {"inside the destination", 10, 19, 100, 109, 100, DESTINATION_FRAME},
    {"reversed destination includes both ends", 10, 19, 109, 100, 109, DESTINATION_FRAME},
    {"just past the single destination frame", 0, 0, 50, 50, 51, OTHER_FRAME},
    {"just before the single destination frame", 0, 0, 50, 50, 49, OTHER_FRAME},
    {"in both ranges counts as destination", 0, 20, 10, 30, 15, DESTINATION_FRAME},
    {"source only", 0, 20, 10, 30, 5, SOURCE_FRAME},
    {"source range's last frame", 0, 20, 30, 40, 20, SOURCE_FRAME},
    {"source range given backwards holds no frame", 20, 10, 100, 109, 15, OTHER_FRAME},
    {"outside both", 10, 19, 100, 109, 50, OTHER_FRAME},
    {"zero block: frame 0 is the destination", 0, 0, 0, 0, 0, DESTINATION_FRAME},
};

TEST(FrameClassification, FirstMatchingRuleDecides) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.what);
        const CopySettings s = with_ranges(c.src0, c.src1, c.dst0, c.dst1);
        EXPECT_EQ(c.expect, classify_frame(s, c.frame));
    }
}

// ---------------------------------------------------------------------------------------
// The mask

struct BandCase {
    // The centre and half-width are levels as the settings store them; the four limits are in
    // samples, 16 to a level, and both ends of a band belong to it.
    int32_t centre, half;
    int32_t y_lo, y_hi, c_lo, c_hi;
};

// For centre 100 and half-width 20 the levels are 80..120. Y takes them times 16, 1280..1920;
// chroma has its zero at level 128, so its band is (80 - 128) * 16 = -768 to (120 - 128) * 16 =
// -128.
const BandCase kBands[] = {
    {255, 128, 2032, 6128, -16, 4080},
    {128, 0, 2048, 2048, 0, 0},
    {100, 20, 1280, 1920, -768, -128},
    {0, 128, -2048, 2048, -4096, 0},
    {0, 0, 0, 0, -2048, -2048},
};

// A one-pixel picture served as cached_source.
int32_t test_one(const MaskBounds& m, YcPixel p) {
    // The mask reads its pixel through this global, which here points at the function's own
    // parameter. It has to be cleared before the return, or a later test would read a pixel that
    // no longer exists.
    cached_source = &p;
    const int32_t r = colour_mask_test(m, 1, 0, 0);
    cached_source = nullptr;
    return r;
}

// Every band is tried on each channel in turn, at both limits and one sample beyond each, so a
// bound that is off by one sample or excludes its end fails.
TEST(ColourMask, AcceptsBothEndsOfEachBand) {
    for (const BandCase& c : kBands) {
        SCOPED_TRACE(testing::Message() << "centre " << c.centre << ", half-width " << c.half);
        for (int channel = 0; channel < 3; ++channel) {
            CopySettings s = {};
            (channel == 0 ? s.use_y : channel == 1 ? s.use_cb : s.use_cr) = 1;
            (channel == 0 ? s.y_value : channel == 1 ? s.cb_value : s.cr_value) = c.centre;
            (channel == 0 ? s.y_range : channel == 1 ? s.cb_range : s.cr_range) = c.half;
            const MaskBounds m = make_mask_bounds(s);
            const int32_t lo = channel == 0 ? c.y_lo : c.c_lo;
            const int32_t hi = channel == 0 ? c.y_hi : c.c_hi;
            auto pixel = [&](int32_t v) {
                YcPixel p = {0, 0, 0};
                (channel == 0 ? p.y : channel == 1 ? p.cb : p.cr) = int16_t(v);
                // The narrowing to int16_t loses nothing, as the values tried run from -4097 to
                // 6129.
                return p;
            };
            EXPECT_EQ(1, test_one(m, pixel(lo))) << "channel " << channel;
            EXPECT_EQ(1, test_one(m, pixel(hi))) << "channel " << channel;
            EXPECT_EQ(0, test_one(m, pixel(lo - 1))) << "channel " << channel;
            EXPECT_EQ(0, test_one(m, pixel(hi + 1))) << "channel " << channel;
        }
    }
}

struct ComboCase {
    const char* what;
    // Any nonzero value counts as on for these four, and the table's last row holds the mask to
    // that with 5, -1 and 7.
    int32_t use_y, use_cb, use_cr, invert;
    YcPixel pixel;
    int32_t expect;
};

// Y band 1280..1920, Cb and Cr bands -768..-128 (centre 100, half-width 20 on all three).
const ComboCase kCombos[] = {
    {"no channel: everything accepted", 0, 0, 0, 0, {-30000, 30000, 0}, 1},
    {"no channel, invert: nothing accepted", 0, 0, 0, 1, {1500, -500, -500}, 0},
    {"Y in band", 1, 0, 0, 0, {1500, 30000, 30000}, 1},
    {"Y and Cb on, Cb outside", 1, 1, 0, 0, {1500, 0, -500}, 0},
    {"Y and Cb on, Cb outside, invert", 1, 1, 0, 1, {1500, 0, -500}, 1},
    {"a channel that is off is not looked at", 1, 0, 1, 0, {1500, 0, -500}, 1},
    {"all three inside", 1, 1, 1, 0, {1280, -768, -128}, 1},
    {"all three inside, invert", 1, 1, 1, 1, {1280, -768, -128}, 0},
    {"only Cr outside", 1, 1, 1, 0, {1920, -128, -127}, 0},
    {"flags hold any nonzero value", 5, -1, 0, 7, {1500, -500, 9999}, 0},
};

// The channels that are on are joined first, and invert turns the joint verdict round. With Y at
// 1500 and Cb at 0, Cb is above its limit of -128, so the pixel is refused; with invert the same
// pixel is accepted. No channel at all accepts, so no channel with invert refuses.
TEST(ColourMask, ChannelsAndInvertCombine) {
    for (const ComboCase& c : kCombos) {
        SCOPED_TRACE(c.what);
        CopySettings s = {};
        s.use_y = c.use_y;
        s.use_cb = c.use_cb;
        s.use_cr = c.use_cr;
        s.invert = c.invert;
        s.y_value = s.cb_value = s.cr_value = 100;
        s.y_range = s.cb_range = s.cr_range = 20;
        EXPECT_EQ(c.expect, test_one(make_mask_bounds(s), c.pixel));
    }
}

// The limits have to be worked out wider than 32 bits and then fitted to int16 with care. A
// half-width of kMax times 16 wraps to -16 in 32 bits, which would empty a band meant to hold
// every sample. Clamping alone is not enough either: a band wholly above the samples, if both its
// limits became 32767, would accept the sample 32767.
TEST(ColourMask, StoredExtremesNeitherOverflowNorWrap) {
    struct Extreme { const char* what; int32_t centre, half; YcPixel pixel; int32_t expect; };
    const Extreme extremes[] = {
        {"band above every sample", kMax, 0, {32767, 0, 0}, 0},
        {"band below every sample", kMin, 0, {-32768, 0, 0}, 0},
        {"band over every sample", 0, kMax, {-32768, 0, 0}, 1},
        {"negative half-width is empty", 100, -1, {1600, 0, 0}, 0},
        {"band reaching past both ends of the samples", 255, 3000, {32767, 0, 0}, 1},
        {"band reaching past both ends of the samples", 255, 3000, {-32768, 0, 0}, 1},
    };
    for (const Extreme& e : extremes) {
        SCOPED_TRACE(e.what);
        CopySettings s = {};
        s.use_y = 1;
        // With centre 100 and half-width -1 the lower limit is 101 * 16 = 1616 and the upper 99 *
        // 16 = 1584, so even the centre's own sample, 1600, is refused. Half-width 3000 around 255
        // runs from -43920 to 52080, which must not wrap when it is narrowed to int16.
        s.y_value = e.centre;
        s.y_range = e.half;
        EXPECT_EQ(e.expect, test_one(make_mask_bounds(s), e.pixel));
    }
}

TEST(ColourMask, WithoutAPictureReadsNothing) {
    CopySettings s = {};
    s.use_y = 1;                       // band 0..0: a real pixel would be judged by it
    // With no picture the mask has nothing to compare, so it must answer before it touches a pixel
    // and count the point as accepted.
    cached_source = nullptr;
    EXPECT_EQ(1, colour_mask_test(make_mask_bounds(s), 640, 100, 100));
    // Invert still applies without a picture and turns that acceptance into a refusal.
    s.invert = 1;
    EXPECT_EQ(0, colour_mask_test(make_mask_bounds(s), 640, 100, 100));
}

// Centres and half-widths a little beyond the window's bounds on both sides, so that bands
// also reach below level 0, above 255, or are empty.
void random_bands(std::mt19937& rng, CopySettings& s) {
    // The loops run over pointers to members, so the three channels share one rule. Centres come
    // out from -20 to 279.
    for (int32_t CopySettings::*centre : {&CopySettings::y_value, &CopySettings::cb_value, &CopySettings::cr_value})
        s.*centre = int32_t(rng() % 300) - 20;
    // Half-widths run from -5 to 134, and the negative ones put a band's upper limit below its
    // lower.
    for (int32_t CopySettings::*half : {&CopySettings::y_range, &CopySettings::cb_range, &CopySettings::cr_range})
        s.*half = int32_t(rng() % 140) - 5;
}

// Rows of every length through the sixteen- and eight-pixel steps and the tail, samples on
// and beside the bands' edges (multiples of 16) and at both ends of int16, bands that are
// empty, off, or clamped to the ends of int16, with and without the hint for the next row.
TEST(RowKernels, Sse2AgreesWithThePlainLoop) {
    std::mt19937 rng(7);
    // Multiplied by 64 these reach -2560 to 2560, a range in which the random bands accept some
    // samples and refuse others.
    std::uniform_int_distribution<int> sample(-40, 40);
    const int16_t ends[] = {INT16_MIN, INT16_MIN + 1, INT16_MAX - 1, INT16_MAX, -1, 0, 1, 15, 16, 17};
    auto any_sample = [&]() -> int16_t {
        if (rng() % 6 == 0)
            return ends[rng() % std::size(ends)];
        // A multiple of 64 is also one of 16 and can fall exactly on a band's edge; the added -1,
        // 0 or 1 moves it just to one side, where a wrong comparison would show.
        return int16_t(sample(rng) * 64 + int(rng() % 3) - 1);
    };
    for (int round = 0; round < 600; ++round) {
        // Lengths cycle through 0 to 52 and come round at least eleven times in 600 rounds, each
        // time with other settings. A row of 52 is three steps of sixteen and a rest of four.
        const int32_t n = round % 53;
        // The two outputs are one pixel longer than the row, and that last pixel keeps the guard
        // unless a kernel writes past the end. The inputs have no spare pixel.
        std::vector<YcPixel> src(n), cur(n), a(n + 1, kGuard), b(n + 1, kGuard);
        for (int32_t x = 0; x < n; ++x) {
            src[x] = {any_sample(), any_sample(), any_sample()};
            // The current pixel carries its own column, so a kernel that keeps a pixel from the
            // wrong column gives a different value and not a lucky match.
            cur[x] = {int16_t(x), int16_t(-x), int16_t(round)};
        }
        CopySettings s = {};
        s.use_y = rng() & 1;
        s.use_cb = rng() & 1;
        s.use_cr = rng() & 1;
        s.invert = rng() & 1;
        random_bands(rng, s);
        // With any centre from random_bands the limits then pass -32768 and 32767, so both have to
        // be clamped.
        if (round % 5 == 0)
            s.y_range = 3000;            // past both ends of the samples
        // This width brings Cb's limits close to the ends of int16, often past one and short of
        // the other: centre 0 gives -2228 * 16 = -35648 and 1972 * 16 = 31552.
        if (round % 7 == 0)
            s.cb_range = 2100;
        const MaskBounds m = make_mask_bounds(s);
        // Odd rounds give the hint, which is this row's own pointers, and even rounds give nulls.
        // The plain loop gets no hint, so the comparison fails if the hint has any effect on the
        // pixels.
        const RowAhead ahead = {round & 1 ? cur.data() : nullptr, round & 1 ? src.data() : nullptr};
        // The outputs are not refilled between copying and painting. They entered this second pass
        // equal, since the first pass's assertion ends the test otherwise.
        for (bool paint : {false, true}) {
            if (paint) {
                paint_masked_row_plain(a.data(), cur.data(), src.data(), n, m);
                paint_masked_row(b.data(), cur.data(), src.data(), n, m, ahead);
            } else {
                copy_masked_row_plain(a.data(), cur.data(), src.data(), n, m);
                copy_masked_row(b.data(), cur.data(), src.data(), n, m, ahead);
            }
            // The compared length includes the guard pixel, so a store past the end of the row
            // fails like a wrong pixel.
            ASSERT_EQ(0, memcmp(a.data(), b.data(), (n + 1) * sizeof(YcPixel)))
                << "round " << round << (paint ? ", painting" : ", copying");
        }
    }
}

// Pixels stored past the caches, and those beside a rectangle, are memcpy's bytes, wherever
// the row starts against 16 bytes and whatever its length, and nothing beside them is touched.
TEST(RowKernels, RowCopiesAreMemcpy) {
    std::mt19937 rng(8);
    for (bool streamed : {true, false}) {
        for (int32_t n : {0, 1, 2, 7, 8, 10, 11, 12, 13, 21, 22, 23, 40, 1000}) {
            // The source has eight spare pixels because a copy may start up to two pixels in.
            std::vector<YcPixel> src(n + 8);
            for (YcPixel& p : src)
                p = {int16_t(rng()), int16_t(rng()), int16_t(rng())};
            // A pixel is three 16-bit samples, 6 bytes, so the eight offsets start the row at all
            // eight even distances from a 16-byte boundary: 6 * offset modulo 16 gives 0, 6, 12,
            // 2, 8, 14, 4 and 10.
            for (int32_t offset = 0; offset < 8; ++offset) {
                // One guard pixel stands before the row even at offset 0, and at offset 7 two
                // still stand after it, so writes beside either end are seen.
                std::vector<YcPixel> a(n + 10, kGuard), b(n + 10, kGuard);
                memcpy(a.data() + 1 + offset, src.data() + offset % 3, size_t(n) * sizeof(YcPixel));
                if (streamed) {
                    copy_row_streamed(b.data() + 1 + offset, src.data() + offset % 3, n);
                    // A run of streamed rows is closed with this call before its pixels are looked
                    // at; the plain copy below has no such step.
                    streamed_rows_done();
                } else {
                    copy_row(b.data() + 1 + offset, src.data() + offset % 3, n);
                }
                ASSERT_EQ(0, memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)))
                    << n << " pixels at offset " << offset << (streamed ? ", streamed" : "");
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Whole frames, against a deliberately naive reference

// A frame picture with guard pixels in the stride padding and after the last row.
struct Picture {
    // The stride counts pixels, not bytes, and must be at least the width. Pixel (x, y) is at y *
    // stride + x.
    int32_t width, height, stride;
    std::vector<YcPixel> pixels;

    // Everything starts as guard pixels. FrameRun then fills the width of each row and leaves the
    // padding and the seven pixels of the tail.
    Picture(int32_t w, int32_t h, int32_t st) : width(w), height(h), stride(st),
        pixels(size_t(h) * st + 7, kGuard) {}
    YcPixel& at(int32_t x, int32_t y) { return pixels[size_t(y) * stride + x]; }
    // Looks at the pixels that the core must leave alone: columns from width to stride in each
    // row, then the tail after the last row. Where the stride equals the width, the tail alone is
    // checked.
    bool guards_intact() const {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = width; x < stride; ++x)
                if (!same(pixels[size_t(y) * stride + x], kGuard)) return false;
        for (size_t i = size_t(height) * stride; i < pixels.size(); ++i)
            if (!same(pixels[i], kGuard)) return false;
        return true;
    }
};

// Y comes out from 0 to 4080 and chroma from -2048 to 2032, in whole levels of 16. No such pixel
// equals the guard or the -1 filling of a scratch picture.
YcPixel random_pixel(std::mt19937& rng) {
    // Mostly near the mask's scale, so that bands accept some pixels and reject others.
    std::uniform_int_distribution<int> level(0, 255);
    return {int16_t(level(rng) * 16), int16_t((level(rng) - 128) * 16), int16_t((level(rng) - 128) * 16)};
}

// The pictures for one call: the frame itself, the buffer that receives the result, and the source
// picture that the host will hand out. The source is packed without padding, unlike the other two.
struct FrameRun {
    Picture image, scratch;
    std::vector<YcPixel> source;   // exactly width x height: one read too many faults under ASan
    // When this is false the source is empty and the host answers with a null picture, which makes
    // the core paint accepted pixels white.
    bool have_source;
    FrameRun(int32_t w, int32_t h, int32_t stride, std::mt19937& rng, bool with_source)
        : image(w, h, stride), scratch(w, h, stride), source(with_source ? size_t(w) * h : 0),
          have_source(with_source) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                image.at(x, y) = random_pixel(rng);
                // The core has to write every pixel of the result, unchanged ones too. One that it
                // skips keeps -1 in all samples and differs from the random picture.
                scratch.at(x, y) = {-1, -1, -1};
            }
        for (YcPixel& p : source) p = random_pixel(rng);
    }
};

// The upper end is outside, as for the right and bottom edges of rectangles. The arguments are 64
// bits wide so that sums of extreme settings arrive without overflow.
bool inside(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v < hi; }

// The rules of the region copy, pixel by pixel, with no clipping and no region split:
// destination pixel (x, y) takes source pixel (x - dst_left + area_left, y - dst_top +
// area_top) exactly when that point lies in the area and in the picture. On a source frame
// the preview blackens the pixels of the area, within the picture, whose destination does
// not run past the picture's right or bottom edge.
YcPixel reference_pixel(const CopySettings& s, FrameRun& run, bool preview, int32_t f,
                        int32_t x, int32_t y) {
    // The destination is tested first and that branch returns in each of its cases, so a frame in
    // both ranges is never blackened as a source frame.
    const int64_t w = run.image.width, h = run.image.height;
    const YcPixel current = run.image.at(x, y);
    if (reference_destination(s, f)) {
        // Works backwards from the pixel to its source. With area_left 600 and dst_left 620,
        // column 639 takes column 639 - 620 + 600 = 619. The 64-bit arithmetic matters for stored
        // extremes, where the difference does not fit 32 bits.
        const int64_t sx = int64_t(x) - s.dst_left + s.area_left;
        const int64_t sy = int64_t(y) - s.dst_top + s.area_top;
        if (!inside(sx, s.area_left, s.area_right) || !inside(sy, s.area_top, s.area_bottom) ||
            !inside(sx, 0, w) || !inside(sy, 0, h))
            return current;
        // Without a picture the bands are skipped and the pixel starts as accepted, but invert
        // still applies below.
        const YcPixel* src = run.have_source ? &run.source[size_t(sy * w + sx)] : nullptr;
        bool accepted = true;
        if (src) {
            struct Ch { int32_t use; int64_t centre, half, zero; int16_t sample; };
            const Ch chans[3] = {{s.use_y, s.y_value, s.y_range, 0, src->y},
                                 {s.use_cb, s.cb_value, s.cb_range, 128, src->cb},
                                 {s.use_cr, s.cr_value, s.cr_range, 128, src->cr}};
            // The limits are compared at full width with no clamping, so this judgement stays
            // independent of the way make_mask_bounds fits them to int16.
            for (const Ch& c : chans)
                if (c.use && (c.sample > (c.centre + c.half - c.zero) * 16 ||
                              c.sample < (c.centre - c.half - c.zero) * 16))
                    accepted = false;
        }
        // Invert comes after all the channels and before the choice of colour, so a preview
        // whitens exactly the pixels that a real run would replace.
        if (s.invert) accepted = !accepted;
        if (!accepted) return current;
        if (preview || !src) return kWhite;
        return *src;
    }
    const bool source = s.src_start <= f && f <= s.src_end;
    // Beside the area, just the right and bottom edges of the destination limit the black. With
    // the area from 600 and the destination at 620 in a picture 640 wide, column 619 lands on 639
    // and is blackened, while column 620 would land on 640 and stays.
    if (source && preview && inside(x, s.area_left, s.area_right) &&
        inside(y, s.area_top, s.area_bottom) &&
        int64_t(x) - s.area_left + s.dst_left < w && int64_t(y) - s.area_top + s.dst_top < h)
        return kBlack;
    return current;
}

// Runs process_frame once on `run` and checks everything that holds for every frame.
void run_and_compare(const CopySettings& s, FrameRun& run, bool preview, int32_t f) {
    // The fake host gives the preview state and the source picture, and records each service call
    // for the checks below.
    FakeHost host;
    host.preview = preview;
    host.picture = run.have_source ? run.source.data() : nullptr;
    // The core reads its settings from this global, so they must be in place before the call. They
    // are copied, and the caller's own block serves as the original for the comparison afterwards.
    settings_block = s;
    // Its address is all that matters: the call for the cached frame must hand on this very
    // handle.
    int edit_handle_target = 0;
    FrameContext ctx = {};
    ctx.image = run.image.pixels.data();
    ctx.scratch = run.scratch.pixels.data();
    ctx.width = run.image.width;
    ctx.height = run.image.height;
    ctx.stride = run.image.stride;
    ctx.frame_index = f;
    ctx.edit_handle = &edit_handle_target;

    // An assertion in a helper leaves just the helper, so a test that loops over rounds has to
    // look for failures itself.
    ASSERT_EQ(1, process_frame(&host.descriptor, &ctx));
    // The result is in the buffer that was the scratch, and the two pointers have changed places.
    // From here on run.scratch holds the output and run.image the input that the reference reads.
    EXPECT_EQ(run.scratch.pixels.data(), ctx.image) << "image and scratch exchanged";
    EXPECT_EQ(run.image.pixels.data(), ctx.scratch);

    // Exactly two calls, the cache size and then the frame. The count has to hold before the
    // entries are read.
    ASSERT_EQ(2u, host.calls.size());
    EXPECT_EQ(ServiceCall::SET_CACHE_SIZE, host.calls[0].kind);
    EXPECT_EQ(&host.descriptor, host.calls[0].first);
    EXPECT_EQ(ctx.width, host.calls[0].a);
    EXPECT_EQ(ctx.height, host.calls[0].b);
    EXPECT_EQ(1, host.calls[0].c);
    EXPECT_EQ(0, host.calls[0].d);
    EXPECT_EQ(ServiceCall::CACHED_FRAME, host.calls[1].kind);
    EXPECT_EQ(&host.descriptor, host.calls[1].first);
    EXPECT_EQ(&edit_handle_target, host.calls[1].edit_handle);
    // A destination frame asks for the frame it shows, and all others ask for themselves. The
    // reference walk is reached only for destination frames, as outside the range it would not
    // meet f.
    EXPECT_EQ(reference_destination(s, f) ? reference_source_frame(s, f) : f, host.calls[1].a);

    EXPECT_TRUE(run.image.guards_intact()) << "stride padding or tail of image touched";
    EXPECT_TRUE(run.scratch.guards_intact()) << "stride padding or tail of scratch touched";
    EXPECT_EQ(0, memcmp(&s, &settings_block, sizeof s)) << "the stored block is never changed";
    // Both loops stop after five mismatches, which keeps the log short when a whole picture is
    // wrong.
    int mismatches = 0;
    for (int32_t y = 0; y < ctx.height && mismatches < 5; ++y)
        for (int32_t x = 0; x < ctx.width && mismatches < 5; ++x) {
            const YcPixel want = reference_pixel(s, run, preview, f, x, y);
            const YcPixel got = run.scratch.at(x, y);
            if (!same(want, got)) {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): want " << want.y << "," << want.cb
                              << "," << want.cr << " got " << got.y << "," << got.cb << "," << got.cr;
            }
        }
}

// Two opposite corners of the copied block and the pixels just right of it and just below it are
// also checked by fixed coordinates, so this test does not rest on the reference alone.
TEST(ProcessFrame, OneDestinationFrameEndToEnd) {
    std::mt19937 rng(1);
    FrameRun run(640, 480, 640, rng, true);
    const CopySettings s = example_settings();
    run_and_compare(s, run, false, 105);
    EXPECT_TRUE(same(run.source[size_t(50) * 640 + 100], run.scratch.at(300, 200)));
    EXPECT_TRUE(same(run.source[size_t(149) * 640 + 199], run.scratch.at(399, 299)));
    EXPECT_TRUE(same(run.image.at(400, 299), run.scratch.at(400, 299)));
    EXPECT_TRUE(same(run.image.at(300, 300), run.scratch.at(300, 300)));
}

TEST(ProcessFrame, ClipsAreaAndDestinationToThePicture) {
    CopySettings s = {};
    s.area_left = 600;
    s.area_top = 400;
    s.area_right = 700;
    s.area_bottom = 500;
    s.dst_left = 620;
    s.dst_top = 470;
    // The picture first cuts the area to 40 columns, 600 to 640. The destination starts at 620 and
    // has room for 20, so the area ends at 620. Of the 80 rows from 400 to 480 the destination at
    // 470 has room for 10, so the area ends at 410.
    const ClippedRects c = clip_rects(s, 640, 480);
    EXPECT_EQ(600, c.area_left);
    EXPECT_EQ(400, c.area_top);
    EXPECT_EQ(620, c.area_right);
    EXPECT_EQ(410, c.area_bottom);
    EXPECT_EQ(640, c.dst_right);
    EXPECT_EQ(480, c.dst_bottom);

    // On a source frame with preview on, exactly that 20 x 10 block is black.
    std::mt19937 rng(2);
    FrameRun run(640, 480, 640, rng, true);
    s.src_start = 0;
    s.src_end = 5;
    // A single destination frame far from the source range makes frame 3 a source frame and
    // nothing else.
    s.dst_start = s.dst_end = 100;
    run_and_compare(s, run, true, 3);
    int black = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            black += same(run.scratch.at(x, y), kBlack) && !same(run.image.at(x, y), kBlack);
    // 20 columns by 10 rows. A pixel that was black before the call is not counted, so the number
    // also needs a picture with no such pixel in the block.
    EXPECT_EQ(200, black);
    EXPECT_TRUE(same(kBlack, run.scratch.at(600, 400)));
    EXPECT_TRUE(same(kBlack, run.scratch.at(619, 409)));
    EXPECT_FALSE(same(kBlack, run.scratch.at(620, 409)) && !same(kBlack, run.image.at(620, 409)));
}

// Named situations: each row is one frame, checked against the reference pixel by pixel.
struct FrameCase {
    const char* what;
    // Applied to a fresh copy of example_settings, so a row states only what differs from them.
    void (*tweak)(CopySettings&);
    int32_t width, height, stride;
    int32_t frame;
    bool preview, have_source;
};

void no_change(CopySettings&) {}
void mask_all_on(CopySettings& s) {
    s.use_y = s.use_cb = s.use_cr = 1;
    s.y_value = 128; s.y_range = 64;
    s.cb_value = 128; s.cb_range = 64;
    s.cr_value = 128; s.cr_range = 100;
}
void mask_invert_only(CopySettings& s) { s.invert = 1; }
void at_origin(CopySettings& s) { s.dst_left = 0; s.dst_top = 0; }
void below_picture(CopySettings& s) { s.dst_top = 480; }
void right_of_picture(CopySettings& s) { s.dst_left = 640; }
// The first 30 columns and 20 rows of the area lie outside the picture and have nothing to copy.
// They still take up room in the destination, so the first pixel written is at column 10 + 30 = 40
// and row 5 + 20 = 25.
void negative_area(CopySettings& s) { s.area_left = -30; s.area_top = -20; s.dst_left = 10; s.dst_top = 5; }
void negative_destination(CopySettings& s) { s.dst_left = -150; s.dst_top = -60; }
// In a picture of 640 x 480 the area keeps 40 columns and 40 rows, which land on columns 10 to 49
// and rows 20 to 59. The rest of the destination rectangle stays as it was.
void area_past_the_edges(CopySettings& s) {
    s.area_left = 600; s.area_top = 440; s.area_right = 700; s.area_bottom = 520;
    s.dst_left = 10; s.dst_top = 20;
}
// Frame 0 is then a destination frame that shows itself, but the area has no columns and no rows,
// so nothing is written.
void zero_block(CopySettings& s) { s = CopySettings{}; }
// Column x maps to x - kMax + kMin, far left of the area. In 32 bits that would wrap to x + 1, a
// column inside the picture, and pixels would be copied that must stay.
void extremes(CopySettings& s) {
    s.area_left = kMin; s.area_top = kMin; s.area_right = kMax; s.area_bottom = kMax;
    s.dst_left = kMax; s.dst_top = kMin;
}
// The area's right edge lands on kMin + kMax = -1, so the whole rectangle is left of the picture,
// although some of its rows reach down to the top of it.
void extremes_negative_destination(CopySettings& s) {
    s.area_left = 0; s.area_top = 0; s.area_right = kMax; s.area_bottom = kMax;
    s.dst_left = kMin; s.dst_top = kMin + 5;
}

// With the example settings the frames 100 to 105 used here are destination frames, 10 to 15
// source frames, and 50 is neither. A changed example would quietly turn rows into other
// situations than their names say.
const FrameCase kFrames[] = {
    {"destination frame, mask off", no_change, 640, 480, 640, 105, false, true},
    {"destination frame, preview: accepted pixels white", no_change, 640, 480, 640, 105, true, true},
    {"destination frame, mask on", mask_all_on, 640, 480, 640, 101, false, true},
    {"destination frame, mask on, preview", mask_all_on, 640, 480, 640, 101, true, true},
    {"destination frame, no picture from the host: white", no_change, 640, 480, 640, 105, false, false},
    {"destination frame, mask on, no picture from the host", mask_all_on, 640, 480, 640, 105, false, false},
    {"destination frame, invert alone accepts nothing", mask_invert_only, 640, 480, 640, 105, true, true},
    {"source frame, preview off: unchanged", no_change, 640, 480, 640, 15, false, true},
    {"source frame, preview: area black", no_change, 640, 480, 640, 15, true, true},
    {"other frame", no_change, 640, 480, 640, 50, true, true},
    {"stride wider than width", mask_all_on, 640, 480, 651, 104, false, true},
    {"stride wider than width, source frame", no_change, 640, 480, 700, 12, true, true},
    {"destination at the top-left corner", at_origin, 640, 480, 640, 100, false, true},
    {"destination below the picture", below_picture, 640, 480, 640, 100, false, true},
    {"destination right of the picture", right_of_picture, 640, 480, 640, 100, false, true},
    {"area partly before the picture", negative_area, 640, 480, 640, 100, false, true},
    {"area partly before the picture, source frame", negative_area, 640, 480, 640, 10, true, true},
    {"destination partly before the picture", negative_destination, 640, 480, 640, 100, false, true},
    {"area past the right and bottom edges", area_past_the_edges, 640, 480, 640, 100, false, true},
    {"area past the right and bottom edges, source frame", area_past_the_edges, 640, 480, 640, 10, true, true},
    {"small picture, area larger than it", no_change, 150, 100, 157, 100, false, true},
    {"zero block: frame 0 unchanged", zero_block, 64, 48, 64, 0, true, true},
    {"extreme stored edges", extremes, 64, 48, 70, 100, false, true},
    {"extreme stored edges, source frame", extremes, 64, 48, 70, 10, true, true},
    {"extreme negative destination", extremes_negative_destination, 64, 48, 64, 100, false, true},
    {"one-pixel picture", no_change, 1, 1, 1, 100, false, true},
    // Large enough that unchanged pixels are stored past the caches.
    {"large picture, destination frame, mask off", no_change, 3840, 2160, 3851, 105, false, true},
    {"large picture, destination frame, mask on", mask_all_on, 3840, 2160, 3840, 101, false, true},
    {"large picture, other frame: one block", no_change, 3840, 2160, 3840, 50, false, true},
};

TEST(ProcessFrame, NamedSituationsMatchTheReference) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.what);
        // Seeded afresh for each row, so a row's pictures do not depend on the rows before it and
        // adding one leaves the others as they were.
        std::mt19937 rng(3);
        FrameRun run(c.width, c.height, c.stride, rng, c.have_source);
        CopySettings s = example_settings();
        c.tweak(s);
        run_and_compare(s, run, c.preview, c.frame);
    }
}

// Frame 0 is the destination and the others are in no range, and preview is on throughout. The
// direct comparison with the input below does not rest on the reference.
TEST(ProcessFrame, ZeroBlockLeavesEveryFrameAsItWas) {
    std::mt19937 rng(4);
    for (int32_t f : {-1, 0, 1, 1000}) {
        SCOPED_TRACE(f);
        FrameRun run(32, 16, 40, rng, true);
        run_and_compare(CopySettings{}, run, true, f);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 32; ++x)
                ASSERT_TRUE(same(run.image.at(x, y), run.scratch.at(x, y)));
    }
}

// One value in eight is any int32, one is from -39 to 0, and the rest are from 0 to span - 1. The
// span must be above zero, as it divides.
int32_t pick(std::mt19937& rng, int32_t span) {
    switch (rng() % 8) {
    case 0: return int32_t(rng());                      // anything a stored block may hold
    case 1: return -int32_t(rng() % 40);
    default: return int32_t(rng() % uint32_t(span));
    }
}

// Settings of every kind around a w x h picture, and a frame near their ranges.
CopySettings random_settings(std::mt19937& rng, int32_t w, int32_t h, int32_t* frame) {
    // The general fill comes first, and the lines after it overwrite edges, frames, flags and
    // bands with narrower choices. In another order the wide values would win.
    CopySettings s = {};
    for (int f = 0; f < FIELD_COUNT; ++f)
        s.*kFieldMember[f] = pick(rng, 64);
    // Edges around the picture's own size, so that rectangles often meet its edges.
    for (int32_t CopySettings::*x : {&CopySettings::area_left, &CopySettings::area_right,
                                     &CopySettings::dst_left})
        s.*x = pick(rng, w + w / 2 + 2);
    for (int32_t CopySettings::*y : {&CopySettings::area_top, &CopySettings::area_bottom,
                                     &CopySettings::dst_top})
        s.*y = pick(rng, h + h / 2 + 2);
    // Frame fields small enough for the reference's own 64-bit product.
    s.src_start = int32_t(rng() % 20) - 3;
    // Ends from -3 to 16 keep the reference's walk short and make ranges that overlap, run
    // backwards or hold one frame all common.
    s.src_end = int32_t(rng() % 20) - 3;
    s.dst_start = int32_t(rng() % 20) - 3;
    s.dst_end = int32_t(rng() % 20) - 3;
    s.use_y = rng() % 3 == 0;
    s.use_cb = rng() % 3 == 0;
    s.use_cr = rng() % 3 == 0;
    random_bands(rng, s);
    // Half of the frames inside the source range, which is often no destination frame.
    *frame = int32_t(rng() % 20) - 3;
    // The move is made only for a source range that holds a frame; for a backwards one the modulus
    // would not be a positive length.
    if (rng() % 2 && s.src_start <= s.src_end)
        *frame = s.src_start + int32_t(rng() % uint32_t(s.src_end - s.src_start + 1));
    return s;
}

TEST(ProcessFrame, RandomSettingsMatchTheReference) {
    std::mt19937 rng(5);
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int32_t w = 1 + int32_t(rng() % 48), h = 1 + int32_t(rng() % 32);
        const int32_t stride = w + int32_t(rng() % 4);
        int32_t f;
        const CopySettings s = random_settings(rng, w, h, &f);
        FrameRun run(w, h, stride, rng, rng() % 5 != 0);
        run_and_compare(s, run, rng() % 2, f);
        // Stops at the first bad round, since an assertion inside run_and_compare does not end
        // this loop.
        if (HasFailure()) break;
    }
}

// process_frame over `run` as it stands: the picture it hands back, and the frame it asked for.
std::vector<YcPixel> processed(const CopySettings& s, FrameRun& run, bool preview, int32_t f,
                               int32_t* asked) {
    // The result is returned as a copy with its padding and tail, because the next call over the
    // same run writes into the same scratch buffer. If the host did not get exactly two calls,
    // INT32_MIN is reported as the frame asked for.
    FakeHost host;
    host.preview = preview;
    host.picture = run.have_source ? run.source.data() : nullptr;
    settings_block = s;
    FrameContext ctx = {};
    ctx.image = run.image.pixels.data();
    ctx.scratch = run.scratch.pixels.data();
    ctx.width = run.image.width;
    ctx.height = run.image.height;
    ctx.stride = run.image.stride;
    ctx.frame_index = f;
    process_frame(&host.descriptor, &ctx);
    *asked = host.calls.size() == 2 ? host.calls[1].a : INT32_MIN;
    return std::vector<YcPixel>(ctx.image, ctx.image + run.image.pixels.size());
}

// frame_readers against every destination frame looked at in turn, ranges of every
// direction and length, stretched and shortened.
TEST(FrameWork, ReadersAreTheDestinationFramesThatShowTheFrame) {
    // Readers form one unbroken run because the mapping moves in a single direction along the
    // destination. With source 0..4 over 0..9, frame 1 is shown by frames 2 and 3, so the answer
    // is 2..3.
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        CopySettings s = {};
        s.src_start = int32_t(rng() % 40) - 5;
        s.src_end = int32_t(rng() % 40) - 5;
        s.dst_start = int32_t(rng() % 40) - 5;
        s.dst_end = int32_t(rng() % 40) - 5;
        const int32_t lo = std::min(s.dst_start, s.dst_end), hi = std::max(s.dst_start, s.dst_end);
        // Frames from -8 to 41 reach past the ranges on both sides, so frames that nothing shows
        // are tried as well.
        const int32_t g = int32_t(rng() % 50) - 8;
        // Starting with first above last means "none found" until a reader turns up, the same form
        // in which frame_readers gives an empty answer.
        int32_t first = INT32_MAX, last = INT32_MIN;
        for (int32_t f = lo; f <= hi; ++f)
            if (source_frame_for(s, f) == g) {
                first = std::min(first, f);
                last = std::max(last, f);
            }
        const FrameReaders r = frame_readers(s, g);
        SCOPED_TRACE(testing::Message() << "src " << s.src_start << ".." << s.src_end << " dst "
                                        << s.dst_start << ".." << s.dst_end << " frame " << g);
        if (first > last) {
            // Any pair with first above last will do for a frame without readers; the exact
            // numbers are not part of the promise.
            ASSERT_GT(r.first, r.last);
            continue;
        }
        ASSERT_EQ(first, r.first);
        ASSERT_EQ(last, r.last);
        // Matching ends would not show a gap, so each frame between them is checked too.
        for (int32_t f = first; f <= last; ++f)
            ASSERT_EQ(g, source_frame_for(s, f)) << "frame " << f << " inside the run";
    }
}

// process_frame_rows writes the rows that it is given as process_frame writes them, and no
// other pixel of the scratch picture, asking the host for the same frame; process_frame_part
// the same within the columns that it is given too.
TEST(ProcessFrame, RowsAreThoseOfTheWholeCall) {
    std::mt19937 rng(16);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 28);
        const int32_t stride = w + int32_t(rng() % 4);
        int32_t f;
        const CopySettings s = random_settings(rng, w, h, &f);
        const bool preview = rng() % 2;
        FrameRun run(w, h, stride, rng, rng() % 5 != 0);
        int32_t asked_whole, asked_rows;
        const std::vector<YcPixel> whole = processed(s, run, preview, f, &asked_whole);
        // From -1 to h, and the end up to h + 1 further on, so the rows may be none, start above
        // the picture or run past its bottom.
        const int32_t first = int32_t(rng() % uint32_t(h + 2)) - 1;
        const int32_t end = first + int32_t(rng() % uint32_t(h + 2));
        // The whole call has just written into this buffer. Without the guards its pixels would
        // hide rows that the second call fails to write, or writes without being asked.
        for (YcPixel& p : run.scratch.pixels)
            p = kGuard;
        // The settings are not stored again: processed left them in settings_block, and the second
        // call must run with the same ones.
        FakeHost host;
        host.preview = preview;
        host.picture = run.have_source ? run.source.data() : nullptr;
        FrameContext ctx = {};
        ctx.image = run.image.pixels.data();
        ctx.scratch = run.scratch.pixels.data();
        ctx.width = w;
        ctx.height = h;
        ctx.stride = stride;
        ctx.frame_index = f;
        const bool part = rng() % 2;
        // Columns are drawn like the rows and may also be none or reach past either side. The call
        // by rows stands for the full width.
        const int32_t left = part ? int32_t(rng() % uint32_t(w + 2)) - 1 : 0;
        const int32_t right = part ? left + int32_t(rng() % uint32_t(w + 2)) : w;
        if (part)
            ASSERT_EQ(1, process_frame_part(&host.descriptor, &ctx, PixelRect{ left, first, right, end }));
        else
            ASSERT_EQ(1, process_frame_rows(&host.descriptor, &ctx, first, end));
        EXPECT_EQ(run.scratch.pixels.data(), ctx.image);
        asked_rows = host.calls.size() == 2 ? host.calls[1].a : INT32_MIN;
        EXPECT_EQ(asked_whole, asked_rows);
        for (size_t i = 0; i < run.scratch.pixels.size(); ++i) {
            // The index runs over padding and tail as well. Padding gives x >= w and the tail y >=
            // h, so both are expected to hold the guard.
            const int32_t y = int32_t(i / size_t(stride)), x = int32_t(i % size_t(stride));
            const bool written = y >= first && y < end && y < h && x >= left && x < right && x < w;
            ASSERT_TRUE(same(run.scratch.pixels[i], written ? whole[i] : kGuard))
                << "pixel (" << x << ", " << y << ") of rows " << first << ".." << end
                << ", columns " << left << ".." << right;
        }
    }
}

// Right and bottom are outside the rectangle, so one whose edges meet or cross holds no pixel.
bool within(const PixelRect& r, int32_t x, int32_t y) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// frame_work's answer holds for what process_frame does: every pixel outside `changed` comes
// back as it was (all of them when nothing changes); the pixels inside depend on nothing
// but the frame's own inside `changed` and the source's inside `read`, which is of the frame
// asked for and inside source_pixels_read of it.
TEST(FrameWork, SaysWhatProcessFrameReadsAndChanges) {
    std::mt19937 rng(15);
    int changing = 0, kept = 0;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 28);
        const int32_t stride = w + int32_t(rng() % 4);
        int32_t f;
        CopySettings s = random_settings(rng, w, h, &f);
        // Wholly random edges seldom meet the picture, so three rounds in four get an area and a
        // destination that start near or inside it, and about half of those are moved onto a
        // destination frame.
        if (rng() % 4 != 0) {
            // Mostly rectangles that meet the picture, on destination frames.
            s.area_left = int32_t(rng() % uint32_t(w)) - 2;
            s.area_right = s.area_left + 1 + int32_t(rng() % uint32_t(w));
            s.area_top = int32_t(rng() % uint32_t(h)) - 2;
            s.area_bottom = s.area_top + 1 + int32_t(rng() % uint32_t(h));
            s.dst_left = int32_t(rng() % uint32_t(w)) - 2;
            s.dst_top = int32_t(rng() % uint32_t(h)) - 2;
            if (rng() % 2)
                f = std::min(s.dst_start, s.dst_end) + int32_t(rng() % uint32_t(std::abs(s.dst_end - s.dst_start) + 1));
        }
        const bool preview = rng() % 2;
        // The answer comes from the settings and sizes alone, without knowing whether the host has
        // a picture, so it must hold in both cases.
        const FrameWork work = frame_work(s, preview, w, h, f);
        (work.changes ? changing : kept) += 1;
        FrameRun run(w, h, stride, rng, rng() % 5 != 0);
        // Copied before the call, so that a write into the input picture itself would also show as
        // a change.
        const Picture before = run.image;
        int32_t asked;
        const std::vector<YcPixel> out = processed(s, run, preview, f, &asked);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (!work.changes || !within(work.changed, x, y)) {
                    ASSERT_TRUE(same(out[size_t(y) * stride + x], before.pixels[size_t(y) * stride + x]))
                        << "pixel (" << x << ", " << y << ") changed outside the answer";
                }
            }
        if (!work.changes)
            continue;
        ASSERT_EQ(work.source, asked);
        const PixelRect all = source_pixels_read(s, w, h, work.source);
        // The check against source_pixels_read is left out for an empty rectangle, whose edges
        // mean nothing, and for a frame that asks for itself.
        if (work.read.left < work.read.right && work.read.top < work.read.bottom && work.source != f) {
            EXPECT_TRUE(all.left <= work.read.left && work.read.right <= all.right &&
                        all.top <= work.read.top && work.read.bottom <= all.bottom);
        }
        // Everything outside the two rectangles made over: the changed pixels stay the same.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // New random pixels replace all that the answer calls irrelevant. If a changed
                // pixel depended on any of it, the second run would very likely differ from the
                // first.
                if (!within(work.changed, x, y))
                    run.image.at(x, y) = random_pixel(rng);
                if (run.have_source && !within(work.read, x, y))
                    run.source[size_t(y) * w + x] = random_pixel(rng);
            }
        // Both runs use the same settings, frame and preview, so the altered pixels are the one
        // difference between them.
        const std::vector<YcPixel> again = processed(s, run, preview, f, &asked);
        for (int32_t y = work.changed.top; y < work.changed.bottom; ++y)
            for (int32_t x = work.changed.left; x < work.changed.right; ++x)
                ASSERT_TRUE(same(out[size_t(y) * stride + x], again[size_t(y) * stride + x]))
                    << "pixel (" << x << ", " << y << ") depends on what the answer leaves out";
    }
    // Both answers are common enough to mean something.
    EXPECT_GT(changing, 300);
    // Without these two counts the test could pass with hardly any frame that changes, or hardly
    // any that is left alone.
    EXPECT_GT(kept, 300);
}

}  // namespace
