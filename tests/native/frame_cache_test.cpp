// The stand-in host's frame cache: its bound, what it evicts, and the trend of the plug-in's
// requests; source_frames_test.cpp drives them with the real slots.
#include <stdint.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "media/frame_cache.h"

TEST(FrameCache, CapacityIsBoundedByBytesAndCount) {
    // max: the count a host may raise in place of kFrameCacheMaxPictures; the bytes hold.
    struct { int32_t width, height; size_t max, pictures; } cases[] = {
        { 160, 120, kFrameCacheMaxPictures, kFrameCacheMaxPictures },
        { 1920, 1080, kFrameCacheMaxPictures, 8 },
        { 3840, 2160, kFrameCacheMaxPictures, kFrameCacheMinPictures },
        { 16384, 16384, kFrameCacheMaxPictures, kFrameCacheMinPictures },
        { 160, 120, 32, 32 },
        { 1280, 720, 32, 30 },
        { 1920, 1080, 32, 13 },
        { 3840, 2160, 32, kFrameCacheMinPictures },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.max);
        FrameCache cache{};
        frame_cache_set_size(&cache, c.width, c.height, c.max);
        EXPECT_EQ(c.pictures, cache.capacity);
        EXPECT_EQ(c.pictures, cache.entries.size());
    }
}

static PictureStorage picture_of(int64_t frame, size_t pixels) {
    return PictureStorage(pixels, YcPixel{ static_cast<int16_t>(frame), 0, 0 });
}

TEST(FrameCache, EvictsThePictureUsedLongestAgo) {
    FrameCache cache{};
    EXPECT_EQ(nullptr, frame_cache_claim(&cache, 0));      // no size yet
    frame_cache_set_size(&cache, 4, 2);
    for (int64_t f = 0; f < static_cast<int64_t>(cache.capacity); ++f)
        EXPECT_TRUE(frame_cache_adopt(&cache, f, picture_of(f, 8)).empty());
    ASSERT_NE(nullptr, frame_cache_find(&cache, 0));         // 0 is now the latest use
    const PictureStorage returned = frame_cache_adopt(&cache, 100, picture_of(100, 8));
    EXPECT_EQ(1, returned[0].y);                             // 1 was used longest ago
    EXPECT_EQ(nullptr, frame_cache_find(&cache, 1));
    EXPECT_EQ(0, frame_cache_find(&cache, 0)[0].y);
    EXPECT_EQ(100, frame_cache_find(&cache, 100)[0].y);

    YcPixel* claimed = frame_cache_claim(&cache, 7);
    ASSERT_NE(nullptr, claimed);
    frame_cache_drop(&cache, 7);                             // the read failed
    EXPECT_EQ(nullptr, frame_cache_find(&cache, 7));
    EXPECT_EQ(nullptr, frame_cache_find(&cache, -1));        // free entries are no frame

    frame_cache_set_size(&cache, 2, 2);                      // a new size empties it
    EXPECT_EQ(nullptr, frame_cache_find(&cache, 0));
}

TEST(FrameCache, TrendFollowsCallsInARow) {
    FrameRequestTrend trend;
    EXPECT_EQ(-1, frame_trend_next(trend, 1));
    frame_trend_note(&trend, 10, 50);
    EXPECT_EQ(-1, frame_trend_next(trend, 1));               // one call: no step yet
    frame_trend_note(&trend, 11, 48);
    EXPECT_EQ(46, frame_trend_next(trend, 1));
    EXPECT_EQ(44, frame_trend_next(trend, 2));
    frame_trend_note(&trend, 12, 48);                         // a stretched source repeats
    EXPECT_EQ(46, frame_trend_next(trend, 1));
    frame_trend_note(&trend, 13, 1);
    EXPECT_EQ(-1, frame_trend_next(trend, 1));               // nothing before frame 0
    frame_trend_note(&trend, 20, 30);                         // not the next call
    EXPECT_EQ(-1, frame_trend_next(trend, 1));
    frame_trend_note(&trend, 21, 31);
    EXPECT_EQ(32, frame_trend_next(trend, 1));
    frame_trend_forget(&trend);
    frame_trend_note(&trend, 22, 32);
    EXPECT_EQ(-1, frame_trend_next(trend, 1));
}
