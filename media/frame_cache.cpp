/*
 * Keeps converted pictures in a fixed set of entries, found by a linear search on the frame
 * number, and predicts which frames will be asked for next. Sizing the cache comes first, since
 * claim and adopt need entries to work with. Finds, claims and adoptions stamp an entry from one
 * shared clock, and the lowest stamp marks the entry to replace. The trend functions keep their
 * state apart from the cache.
 */
#include "media/frame_cache.h"

#include <utility>

void frame_cache_set_size(FrameCache* cache, int32_t width, int32_t height,
                          size_t max_pictures) {
    if (!cache->entries.empty() && cache->width == width && cache->height == height)
        return;
    cache->width = width;
    cache->height = height;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(YcPixel);
    // An empty picture size must not reach the division.
    size_t capacity = bytes == 0 ? max_pictures : kFrameCacheBytes / bytes;
    capacity = capacity > max_pictures ? max_pictures : capacity;
    // The minimum wins over both limits: 100 MiB pictures give 160 / 100 = 1, raised to 3.
    cache->capacity = capacity < kFrameCacheMinPictures ? kFrameCacheMinPictures : capacity;
    cache->entries.clear();
    cache->entries.resize(cache->capacity, FrameCache::Entry{ -1, 0, {} });
}

static FrameCache::Entry* entry_of(FrameCache* cache, int64_t frame) {
    // Free entries carry -1, so a negative frame must not match one of them.
    for (FrameCache::Entry& e : cache->entries)
        if (e.frame == frame && frame >= 0)
            return &e;
    return nullptr;
}

const YcPixel* frame_cache_find(FrameCache* cache, int64_t frame) {
    FrameCache::Entry* e = entry_of(cache, frame);
    if (e == nullptr) {
        ++cache->misses;
        return nullptr;
    }
    ++cache->hits;
    e->last_use = ++cache->clock;
    return e->picture.data();
}

bool frame_cache_holds(const FrameCache& cache, int64_t frame) {
    // The cast is sound because entry_of only reads.
    return entry_of(const_cast<FrameCache*>(&cache), frame) != nullptr;
}

// The entry of `frame` if held, else a free one, else the one used longest ago.
static FrameCache::Entry* room_for(FrameCache* cache, int64_t frame) {
    FrameCache::Entry* e = entry_of(cache, frame);
    if (e != nullptr)
        return e;
    // front() needs a non-empty cache, which both callers check first.
    FrameCache::Entry* oldest = &cache->entries.front();
    for (FrameCache::Entry& candidate : cache->entries) {
        if (candidate.frame < 0)
            return &candidate;
        if (candidate.last_use < oldest->last_use)
            oldest = &candidate;
    }
    return oldest;
}

YcPixel* frame_cache_claim(FrameCache* cache, int64_t frame) {
    if (cache->entries.empty())
        return nullptr;
    FrameCache::Entry* e = room_for(cache, frame);
    e->frame = frame;
    e->last_use = ++cache->clock;
    // A reused entry already has this size, so its old pixels stay until the caller overwrites
    // them.
    e->picture.resize(static_cast<size_t>(cache->width) * static_cast<size_t>(cache->height));
    return e->picture.data();
}

// The entry keeps its storage, and room_for can pick it as free whatever its last_use.
void frame_cache_drop(FrameCache* cache, int64_t frame) {
    FrameCache::Entry* e = entry_of(cache, frame);
    if (e != nullptr)
        e->frame = -1;
}

PictureStorage frame_cache_adopt(FrameCache* cache, int64_t frame, PictureStorage picture) {
    if (cache->entries.empty())
        return picture;
    FrameCache::Entry* e = room_for(cache, frame);
    e->frame = frame;
    e->last_use = ++cache->clock;
    std::swap(e->picture, picture);
    return picture;
}

void frame_trend_note(FrameRequestTrend* trend, int64_t at_hand, int64_t asked) {
    // A repeated request leaves the step alone: asking for 10, 12, 12 on consecutive frames at
    // hand keeps step 2.
    if (trend->at_hand < 0 || at_hand != trend->at_hand + 1)
        trend->step = 0;
    else if (asked != trend->asked)
        trend->step = asked - trend->asked;
    trend->at_hand = at_hand;
    trend->asked = asked;
}

void frame_trend_forget(FrameRequestTrend* trend) {
    *trend = FrameRequestTrend{};
}

int64_t frame_trend_next(const FrameRequestTrend& trend, int k) {
    if (trend.step == 0 || trend.asked < 0)
        return -1;
    // With asked 10 and step -4, k = 2 gives 2, while k = 3 gives -2 and so -1.
    const int64_t next = trend.asked + trend.step * k;
    return next >= 0 ? next : -1;
}
