// The stand-in host's frame cache: converted pictures of the clip, as host_cached_frame
// serves them, kept for the frames that the plug-in is likely to ask for again.
//
// The plug-in asks for one frame on every call: the frame at hand, or on a destination
// frame its source frame, which the next destination frames ask for again when the source
// is stretched, and which lies near the frame at hand when the two ranges overlap. The
// host puts each frame that it reads for the output in too, so a frame is read and
// converted once while it stays here. When the cache is full, the picture used longest ago
// makes room.
//
// Capacity: at most kFrameCacheBytes of pictures and at most kFrameCacheMaxPictures of
// them, and never fewer than kFrameCacheMinPictures, so that the picture of the frame at
// hand and the one just served live side by side (docs/design.md has them for common
// sizes). What it holds does not grow with the clip.
// Pictures have a pitch of exactly their width, as host_cached_frame promises.
// Portable: no <windows.h>. Not thread-safe: one thread owns it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/host_interface.h"

// Storage of pictures that are written whole before they are read: growing it leaves the
// pixels unset, instead of filling tens of megabytes with zeros that are overwritten next.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    template <class U>
    struct rebind { using other = UnfilledAllocator<U>; };
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <class U>
    void construct(U* at) { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) { ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...); }
};
using PictureStorage = std::vector<YcPixel, UnfilledAllocator<YcPixel>>;

enum : size_t {
    kFrameCacheBytes = size_t{160} << 20,
    kFrameCacheMaxPictures = 8,
    kFrameCacheMinPictures = 3,
};

struct FrameCache {
    struct Entry {
        int64_t frame;                  // -1: free
        uint64_t last_use;
        PictureStorage picture;         // width * height
    };
    int32_t width, height;              // of every picture, as host_set_cache_size asked
    size_t capacity;                    // pictures
    uint64_t clock;                     // counts uses
    std::vector<Entry> entries;
    uint32_t hits, misses;              // of frame_cache_find, for the tests
};

// Pictures of width x height from now on: a new size empties the cache. A host whose frames
// cost more to read again (a decoder that seeks from a key frame) may hold more of them
// within the same bytes: max_pictures in place of kFrameCacheMaxPictures.
void frame_cache_set_size(FrameCache* cache, int32_t width, int32_t height,
                          size_t max_pictures = kFrameCacheMaxPictures);

// The picture of `frame`, or null when it is not held. A hit counts as a use.
const YcPixel* frame_cache_find(FrameCache* cache, int64_t frame);
// Whether `frame` is held, without counting as a use.
bool frame_cache_holds(const FrameCache& cache, int64_t frame);

// Both answer null, and adopt takes nothing, before the first frame_cache_set_size.
//
// Room for the picture of `frame`, to be filled by the caller: a free entry, or the one
// used longest ago. The frame counts as held at once; frame_cache_drop undoes that when
// the picture cannot be made.
YcPixel* frame_cache_claim(FrameCache* cache, int64_t frame);
void frame_cache_drop(FrameCache* cache, int64_t frame);

// Takes a finished picture of `frame` (width * height) without copying it, and hands back
// the storage that it replaces (possibly empty) for the caller's next picture.
PictureStorage frame_cache_adopt(FrameCache* cache, int64_t frame, PictureStorage picture);

// Where the plug-in's requests are heading. A source range spread over a destination range
// asks for frames a steady step apart from one call to the next (+1 or -1 for ranges of one
// length, more for a longer source; a stretched source asks for each frame over a few calls
// and then steps on). Frames that the cache no longer holds can then be read and converted
// before they are asked for.
struct FrameRequestTrend {
    int64_t at_hand = -1;               // the last call that asked for a frame
    int64_t asked = -1;                 // and the frame that it asked for
    int64_t step = 0;                   // between the last two different frames asked for
                                        // by calls in a row; 0: none seen yet
};

// The call on the frame `at_hand` asked for `asked`. A call that asks for nothing, or a
// frame at hand that does not follow the last one, starts the trend afresh.
void frame_trend_note(FrameRequestTrend* trend, int64_t at_hand, int64_t asked);
void frame_trend_forget(FrameRequestTrend* trend);

// The k-th frame (k = 1, 2, ...) past the last one asked for that later calls are likely to
// ask for; -1 for none.
int64_t frame_trend_next(const FrameRequestTrend& trend, int k);
