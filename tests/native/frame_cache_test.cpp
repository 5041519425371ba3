// The stand-in host's frame cache: its bound, what it evicts, and that the plug-in's way of
// asking reads each frame once while it is held.
#include <stdint.h>

#include <algorithm>
#include <iterator>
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
// plug-in's one request of the call, then the frames that the trend points to read ahead
// of their call (as the host does on other threads), unless they are held or are among the
// next frames of the clip, which come in as read for the output. Counts the pictures read
// for requests on the plug-in's thread and ahead of it, and those read ahead in vain.
struct ClipReads {
    int on_plugin_thread = 0, ahead = 0, in_vain = 0;
    std::map<int64_t, int> of_frame;
};
static ClipReads run_clip(int32_t frames, int32_t (*request)(int32_t frame)) {
    FrameCache cache{};
    frame_cache_set_size(&cache, 1920, 1080);
    FrameRequestTrend trend;
    int64_t slots[2] = { -1, -1 };        // frames read ahead, not yet asked for
    ClipReads reads;
    PictureStorage next;
    for (int32_t f = 0; f < frames; ++f) {
        next.resize(1920 * 1080);
        next = frame_cache_adopt(&cache, f, std::move(next));
        const int32_t asked = request(f);
        if (frame_cache_find(&cache, asked) == nullptr) {
            EXPECT_NE(nullptr, frame_cache_claim(&cache, asked));
            int64_t* slot = std::find(std::begin(slots), std::end(slots), asked);
            if (slot != std::end(slots)) {
                *slot = -1;
                ++reads.ahead;
            } else {
                ++reads.of_frame[asked];
                ++reads.on_plugin_thread;
            }
        }
        frame_trend_note(&trend, f, asked);
        const int64_t wanted[2] = { frame_trend_next(trend, 1), frame_trend_next(trend, 2) };
        for (int64_t p : wanted) {
            if (p < 0 || p >= frames || (p > f && p <= f + 8) || frame_cache_holds(cache, p)
                || std::count(std::begin(slots), std::end(slots), p) != 0)
                continue;
            for (int64_t& slot : slots) {
                if (std::count(std::begin(wanted), std::end(wanted), slot) == 0) {
                    reads.in_vain += slot >= 0;
                    ++reads.of_frame[p];
                    slot = p;
                    break;
                }
            }
        }
        EXPECT_LE(cache.entries.size(), kFrameCacheMaxPictures);
    }
    for (int64_t slot : slots)
        reads.in_vain += slot >= 0;
    return reads;
}

TEST(FrameCache, ThePluginsRequestsReadEachFrameOnce) {
    struct Case {
        const char* what;
        int32_t (*request)(int32_t frame);
        int reads, on_plugin_thread, in_vain;
    };
    const Case cases[] = {
        { "every frame from itself", [](int32_t f) { return f; }, 0, 0, 0 },
        // Source 100..199 stretched over destination 300..599, three frames each: the
        // first two source frames are read on the plug-in's thread, the others ahead.
        { "stretched source", [](int32_t f) { return f < 300 ? f : 100 + (f - 300) / 3; },
          100, 2, 2 },
        // Source 0..299 reversed over destination 599..300: frames 296 to 299 are still
        // held from their own turn when the destination asks for them.
        { "reversed destination", [](int32_t f) { return f < 300 ? f : 599 - f; }, 296, 0, 0 },
        // Source 0..299 over destination 300..599, forwards.
        { "source far behind", [](int32_t f) { return f < 300 ? f : f - 300; }, 300, 2, 2 },
        // Source 0..299 over destination 400..499: every third frame.
        { "longer source", [](int32_t f) { return f < 400 || f > 499 ? f : 3 * (f - 400); },
          100, 2, 2 },
        // Source a few frames back, as a delayed copy of the picture.
        { "near the frame at hand", [](int32_t f) { return f < 3 ? f : f - 3; }, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipReads reads = run_clip(600, c.request);
        EXPECT_EQ(c.reads, reads.on_plugin_thread + reads.ahead);
        EXPECT_EQ(c.on_plugin_thread, reads.on_plugin_thread);
        EXPECT_EQ(c.in_vain, reads.in_vain);
        for (const auto& r : reads.of_frame)
            EXPECT_EQ(1, r.second) << "frame " << r.first;
    }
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
