// The stand-in host's frame cache: its bound, what it evicts, and that the plug-in's way of
// asking reads each frame once while it is held.
#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "parvane-host/clip/frame_cache.h"

TEST(FrameCache, CapacityIsBoundedByBytesAndCount) {
    struct { int32_t width, height; size_t pictures; } cases[] = {
        { 160, 120, kFrameCacheMaxPictures },
        { 1920, 1080, 8 },
        { 3840, 2160, kFrameCacheMinPictures },
        { 16384, 16384, kFrameCacheMinPictures },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        FrameCache cache{};
        frame_cache_set_size(&cache, c.width, c.height);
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

// The host's side of one clip: each frame put in as it is read for the output, then the
// plug-in's one request of the call. Answers how many pictures were read for requests.
static int run_clip(int32_t frames, int32_t (*request)(int32_t frame),
                    std::map<int64_t, int>* reads) {
    FrameCache cache{};
    frame_cache_set_size(&cache, 1920, 1080);
    int total = 0;
    PictureStorage next;
    for (int32_t f = 0; f < frames; ++f) {
        next.resize(1920 * 1080);
        next = frame_cache_adopt(&cache, f, std::move(next));
        const int32_t asked = request(f);
        if (frame_cache_find(&cache, asked) == nullptr) {
            EXPECT_NE(nullptr, frame_cache_claim(&cache, asked));
            ++(*reads)[asked];
            ++total;
        }
        EXPECT_LE(cache.entries.size(), kFrameCacheMaxPictures);
    }
    return total;
}

TEST(FrameCache, ThePluginsRequestsReadEachFrameOnce) {
    struct Case {
        const char* what;
        int32_t (*request)(int32_t frame);
        int reads;
    };
    const Case cases[] = {
        { "every frame from itself", [](int32_t f) { return f; }, 0 },
        // Source 100..199 stretched over destination 300..599, three frames each.
        { "stretched source", [](int32_t f) { return f < 300 ? f : 100 + (f - 300) / 3; }, 100 },
        // Source 0..299 reversed over destination 599..300: frames 296 to 299 are still
        // held from their own turn when the destination asks for them.
        { "reversed destination", [](int32_t f) { return f < 300 ? f : 599 - f; }, 296 },
        // Source a few frames back, as a delayed copy of the picture.
        { "near the frame at hand", [](int32_t f) { return f < 3 ? f : f - 3; }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int64_t, int> reads;
        EXPECT_EQ(c.reads, run_clip(600, c.request, &reads));
        for (const auto& r : reads)
            EXPECT_EQ(1, r.second) << "frame " << r.first;
    }
}
