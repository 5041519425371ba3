#include "mlt/clip_frames.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <string>

#include "media/band_pool.h"
#include "mlt/service_pictures.h"
#include "process/frame_work.h"
#include "process/time_mapping.h"

namespace {

using Clock = std::chrono::steady_clock;

// A service unused this long gives its pictures and producer back.
const Clock::duration kIdle = std::chrono::seconds(1);
// Frames a little above the producer's last one are read on from it rather than sought:
// with parallel rendering the source frames of neighbouring destination frames are asked
// for a few out of order, and a decoder that seeks back decodes from a key frame.
const int64_t kGapFill = 12;
// Storage of pictures kept for the next ones, at most.
const size_t kSpares = 4;
// Destination frames this far behind the frame at hand may still be asked for.
const int32_t kBehind = 8;
// Workers of the module's pool, which read ahead for every service.
const int32_t kReadAheadWorkers = 2;

struct Entry {
    int32_t frame;
    uint64_t last_use;
    ClipPicture picture;
};

}  // namespace

struct ClipFrames {
    std::mutex* producer_lock;
    // The cache, what it holds pictures of, and reading ahead: under `lock`.
    std::mutex lock;
    std::vector<Entry> entries;
    // The storage of pictures that left the cache and that no one reads any more, for the
    // next: a picture of megabytes is then not mapped and faulted in afresh.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> spares;
    uint64_t clock = 0;
    mlt_producer cache_source = nullptr;    // a filter on a track sees several clips
    Y4mFormat cache_format = {};
    int64_t last_asked = -1;                // the last frame asked for, for its direction
    Clock::time_point last_use = Clock::now();
    bool stopping = false;
    bool ahead_running = false;             // a task of the pool reads ahead
    int32_t ahead_first = 0, ahead_last = -1, ahead_run_start = -1;
    FrameRequest ahead_request = {};
    mlt_properties ahead_consumer = nullptr;   // consumer.* of the asking frame
    std::condition_variable ahead_ended;
    // Reading through the producer: under decode_lock, taken before `lock` when both are.
    std::mutex decode_lock;
    mlt_producer fetcher = nullptr;         // reads the other frames of the clip
    mlt_producer fetched_from = nullptr;    // the clip's producer that fetcher stands for
    bool fetcher_owned = false;             // fetcher is a copy of the module's, not the clip's
    int64_t decoded = -1;                   // the last frame that the copy gave
};

namespace {

// Every ClipFrames, and the pool that reads ahead for them, which lives while any does.
std::mutex registry_lock;
std::vector<ClipFrames*> registry;
BandPool* pool = nullptr;
Clock::time_point last_sweep;

bool whole_picture(const Y4mFormat& f) {
    return layout_of(f) != PACKED_422_8;
}

size_t part_bytes(const Y4mFormat& f, const PixelRect& part) {
    if (whole_picture(f))
        return mlt_picture_bytes(f);
    return size_t(std::max(0, part.right - part.left)) * 2 * size_t(std::max(0, part.bottom - part.top));
}

size_t capacity_for(const FrameRequest& r) {
    const size_t bytes = std::max<size_t>(1, part_bytes(r.format, r.part));
    return std::clamp<size_t>(kClipCacheBytes / bytes, 3, kClipCachePictures);
}

bool holds_part(const PixelRect& outer, const PixelRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right
           && outer.bottom >= inner.bottom;
}

// Whether a picture of frame `frame` is read by no destination frame after r.at - behind.
bool read_no_more(const FrameRequest& r, int32_t frame, int32_t behind) {
    const FrameReaders readers = frame_readers(r.settings, frame);
    return readers.first > readers.last || int64_t(readers.last) + behind < r.at;
}

// Whether the destination frames show source frames in falling order.
bool mapping_falls(const CopySettings& s) {
    return source_frame_for(s, std::min(s.dst_start, s.dst_end))
           > source_frame_for(s, std::max(s.dst_start, s.dst_end));
}

bool same_format(const Y4mFormat& a, const Y4mFormat& b) {
    return a.width == b.width && a.height == b.height && layout_of(a) == layout_of(b);
}

// Under c->lock.
bool cache_is_for(const ClipFrames* c, const FrameRequest& r) {
    return c->cache_source == r.source && same_format(c->cache_format, r.format);
}

// Under c->lock: the cache holds pictures of r's producer and format from now on.
void give_cache_to(ClipFrames* c, const FrameRequest& r) {
    if (cache_is_for(c, r))
        return;
    c->entries.clear();
    c->cache_source = r.source;
    c->cache_format = r.format;
    c->last_asked = -1;
}

// Under c->lock: the picture of `frame` holding `part`.
ClipPicture find(ClipFrames* c, int32_t frame, const PixelRect& part) {
    for (Entry& e : c->entries)
        if (e.frame == frame && holds_part(e.picture.part, part)) {
            e.last_use = ++c->clock;
            return e.picture;
        }
    return ClipPicture{ nullptr, {} };
}

bool holds(const ClipFrames* c, int32_t frame, const PixelRect& part) {
    return std::any_of(c->entries.begin(), c->entries.end(), [&](const Entry& e) {
        return e.frame == frame && holds_part(e.picture.part, part);
    });
}

// Under c->lock: the picture of `frame` goes in (in place of a smaller part of it); when
// full, out goes one that no later destination frame reads, else the one used longest ago.
void put(ClipFrames* c, const FrameRequest& r, int32_t frame, ClipPicture picture) {
    if (!cache_is_for(c, r) || holds(c, frame, picture.part))
        return;
    const auto drop = [&](std::vector<Entry>::iterator e) {
        if (e->picture.bytes.use_count() == 1 && c->spares.size() < kSpares) {
            try {
                c->spares.push_back(std::const_pointer_cast<std::vector<uint8_t>>(e->picture.bytes));
            } catch (const std::bad_alloc&) {
            }
        }
        return c->entries.erase(e);
    };
    auto same = std::find_if(c->entries.begin(), c->entries.end(),
                             [&](const Entry& e) { return e.frame == frame; });
    if (same != c->entries.end())
        drop(same);
    // Pictures that no destination frame reads any more (but the few just behind the frame
    // at hand, which parallel rendering may still ask for) go at once.
    for (auto e = c->entries.begin(); e != c->entries.end();)
        e = read_no_more(r, e->frame, kBehind) ? drop(e) : e + 1;
    if (c->entries.size() >= capacity_for(r)) {
        auto out = std::find_if(c->entries.begin(), c->entries.end(),
                                [&](const Entry& e) { return read_no_more(r, e.frame, 0); });
        if (out == c->entries.end())
            out = std::min_element(c->entries.begin(), c->entries.end(),
                [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
        drop(out);
    }
    try {
        c->entries.push_back(Entry{ frame, ++c->clock, std::move(picture) });
    } catch (const std::bad_alloc&) {
    }
}

// The part r.part of a picture of r's format, copied from `image`, in the spare storage
// when there is one.
ClipPicture copied_picture(ClipFrames* c, const FrameRequest& r, const uint8_t* image) {
    std::shared_ptr<std::vector<uint8_t>> storage;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (!c->spares.empty()) {
            storage.swap(c->spares.back());
            c->spares.pop_back();
        }
    }
    const Y4mFormat& f = r.format;
    const PixelRect part = whole_picture(f) ? PixelRect{ 0, 0, f.width, f.height } : r.part;
    try {
        if (storage == nullptr)
            storage = std::make_shared<std::vector<uint8_t>>();
        if (whole_picture(f)) {
            storage->assign(image, image + mlt_picture_bytes(f));
        } else {
            const size_t row = size_t(part.right - part.left) * 2;
            storage->resize(row * size_t(part.bottom - part.top));
            for (int32_t y = part.top; y < part.bottom; ++y)
                memcpy(storage->data() + row * size_t(y - part.top),
                       image + (size_t(y) * f.width + part.left) * 2, row);
        }
    } catch (const std::bad_alloc&) {
        return ClipPicture{ nullptr, {} };
    }
    return ClipPicture{ storage, part };
}

// Properties of the clip's producer that choose what it decodes, given to its copy.
const char* const kProducerChoices =
    "video_index,audio_index,force_aspect_ratio,force_progressive,force_tff,force_colorspace,"
    "force_full_range,autorotate,rotate,seek_threshold";

// A producer of the module's own over the clip's resource, through MLT's loader so that it
// has the normalizing filters (scaling among them) that the clip's producer has. Null for
// producers that cannot be made again from their resource alone, such as chains and links.
mlt_producer copy_producer(mlt_producer source) {
    mlt_service service = MLT_PRODUCER_SERVICE(source);
    if (mlt_service_identify(service) != mlt_service_producer_type)
        return nullptr;
    mlt_properties props = MLT_PRODUCER_PROPERTIES(source);
    const char* name = mlt_properties_get(props, "mlt_service");
    const char* resource = mlt_properties_get(props, "resource");
    if (name == nullptr || resource == nullptr)
        return nullptr;
    const std::string loaded = std::string(name) + ":" + resource;
    mlt_producer copy = mlt_factory_producer(mlt_service_profile(service), nullptr, loaded.c_str());
    if (copy == nullptr)
        return nullptr;
    mlt_properties_pass_list(MLT_PRODUCER_PROPERTIES(copy), props, kProducerChoices);
    return copy;
}

// Under decode_lock.
void drop_fetcher(ClipFrames* c) {
    if (c->fetcher_owned && c->fetcher != nullptr)
        mlt_producer_close(c->fetcher);
    c->fetcher = nullptr;
    c->fetched_from = nullptr;
    c->fetcher_owned = false;
    c->decoded = -1;
}

// Under decode_lock.
mlt_producer fetcher_for(ClipFrames* c, mlt_producer source) {
    if (c->fetched_from != source) {
        drop_fetcher(c);
        c->fetcher = copy_producer(source);
        c->fetcher_owned = c->fetcher != nullptr;
        if (c->fetcher == nullptr)
            c->fetcher = source;
        c->fetched_from = source;
    }
    return c->fetcher;
}

// Decodes frame `number` of r's producer; null when it gives no picture of r's format.
// `consumer`: properties holding the consumer's settings (consumer.rescale ...), which
// MLT's producers and normalizers read from each frame. Under decode_lock.
ClipPicture decode(ClipFrames* c, const FrameRequest& r, mlt_properties consumer, int32_t number) {
    mlt_producer p = fetcher_for(c, r.source);
    mlt_frame got = nullptr;
    {
        std::unique_lock<std::mutex> shared(*c->producer_lock, std::defer_lock);
        if (!c->fetcher_owned)
            shared.lock();
        mlt_producer_seek(p, number);
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(p), &got, 0) != 0 || got == nullptr)
            return ClipPicture{ nullptr, {} };
    }
    if (c->fetcher_owned)
        c->decoded = number;
    mlt_properties_copy(MLT_FRAME_PROPERTIES(got), consumer, "consumer.");
    uint8_t* image = nullptr;
    const mlt_image_format asked = mlt_format_of(layout_of(r.format));
    mlt_image_format format = asked;
    int width = r.format.width, height = r.format.height;
    const int error = mlt_frame_get_image(got, &image, &format, &width, &height, 0);
    ClipPicture picture = { nullptr, {} };
    if (error == 0 && image != nullptr && format == asked && width == r.format.width
        && height == r.format.height) {
        picture = copied_picture(c, r, image);
    }
    mlt_frame_close(got);
    return picture;
}

// Gives back the pictures and the producer of a service, unless it is reading ahead.
void release(ClipFrames* c) {
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (c->ahead_running)
            return;
        c->entries.clear();
        c->entries.shrink_to_fit();
        c->spares.clear();
        c->cache_source = nullptr;
    }
    std::lock_guard<std::mutex> decoding(c->decode_lock);
    drop_fetcher(c);
}

bool holds_anything(ClipFrames* c) {
    std::lock_guard<std::mutex> decoding(c->decode_lock);
    std::lock_guard<std::mutex> hold(c->lock);
    return !c->entries.empty() || c->fetcher_owned;
}

// The read-ahead task of one service, on the pool: reads the frames [ahead_first,
// ahead_last] that the next destination frames will ask for, while the clip's own frames
// are decoded and processed. Its pictures are the very pictures that a read there and then
// would give, so whether it has read a frame in time never changes a byte of the output.
void read_ahead_task(ClipFrames* c) {
    mlt_properties consumer = mlt_properties_new();
    std::unique_lock<std::mutex> hold(c->lock);
    while (!c->stopping && c->ahead_first <= c->ahead_last) {
        const int32_t number = c->ahead_first++;
        const FrameRequest r = c->ahead_request;
        mlt_properties_copy(consumer, c->ahead_consumer, "consumer.");
        // A run never reaches into the pictures that the frame at hand needs.
        const bool wanted = cache_is_for(c, r)
                            && int64_t(number) - c->ahead_run_start + 3 <= int64_t(capacity_for(r))
                            && !holds(c, number, r.part);
        hold.unlock();
        if (wanted) {
            std::lock_guard<std::mutex> decoding(c->decode_lock);
            bool held;
            {
                std::lock_guard<std::mutex> again(c->lock);
                held = holds(c, number, r.part);
            }
            if (!held && fetcher_for(c, r.source) != r.source) {
                ClipPicture picture = decode(c, r, consumer, number);
                std::lock_guard<std::mutex> again(c->lock);
                if (picture.bytes != nullptr)
                    put(c, r, number, std::move(picture));
            }
        }
        hold.lock();
    }
    c->ahead_running = false;
    hold.unlock();
    c->ahead_ended.notify_all();
    mlt_properties_close(consumer);
}

}  // namespace

ClipFrames* clip_frames_new(std::mutex* producer_lock) {
    ClipFrames* c = new (std::nothrow) ClipFrames;
    if (c == nullptr)
        return nullptr;
    c->producer_lock = producer_lock;
    c->ahead_consumer = mlt_properties_new();
    std::lock_guard<std::mutex> hold(registry_lock);
    try {
        registry.push_back(c);
        if (pool == nullptr)
            pool = new BandPool(kReadAheadWorkers, nullptr);
    } catch (const std::exception&) {
        registry.erase(std::remove(registry.begin(), registry.end(), c), registry.end());
        mlt_properties_close(c->ahead_consumer);
        delete c;
        return nullptr;
    }
    return c;
}

void clip_frames_close(ClipFrames* c) {
    if (c == nullptr)
        return;
    {
        std::unique_lock<std::mutex> hold(c->lock);
        c->stopping = true;
        c->ahead_ended.wait(hold, [&] { return !c->ahead_running; });
    }
    BandPool* ended = nullptr;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        registry.erase(std::remove(registry.begin(), registry.end(), c), registry.end());
        if (registry.empty()) {
            ended = pool;
            pool = nullptr;
        }
    }
    delete ended;   // no task is left: every service has ended its own
    {
        std::lock_guard<std::mutex> decoding(c->decode_lock);
        drop_fetcher(c);
    }
    mlt_properties_close(c->ahead_consumer);
    delete c;
}

ClipPicture clip_frame(ClipFrames* c, const FrameRequest& r, int32_t number) {
    if (number < 0 || number >= r.length || r.source == nullptr)
        return ClipPicture{ nullptr, {} };
    bool falling;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        c->last_use = Clock::now();
        give_cache_to(c, r);
        // The first frame asked for of a range that falls starts a run at once.
        falling = c->last_asked >= 0 ? number < c->last_asked : mapping_falls(r.settings);
        c->last_asked = number;
        ClipPicture held = find(c, number, r.part);
        if (held.bytes != nullptr)
            return held;
    }
    std::lock_guard<std::mutex> decoding(c->decode_lock);
    int64_t first = number;
    const int64_t capacity = int64_t(capacity_for(r));
    {
        std::lock_guard<std::mutex> hold(c->lock);
        ClipPicture held = find(c, number, r.part);
        if (held.bytes != nullptr)
            return held;
    }
    if (falling && capacity > 1) {
        // Read forwards in a run that fills the cache but one picture, starting no lower
        // than the source range: no frame below it is asked for.
        first = std::max<int64_t>({ 0, int64_t(number) - capacity + 2, r.lowest });
    } else if (c->fetched_from == r.source && c->fetcher_owned && c->decoded >= 0
               && c->decoded < number && number - c->decoded <= std::min(kGapFill, capacity - 2)) {
        first = c->decoded + 1;
    }
    {
        // Pictures held at the run's start are not read again; after its first read the run
        // reads on without a gap, for the producer would seek over one.
        std::lock_guard<std::mutex> hold(c->lock);
        while (first < number && holds(c, int32_t(first), r.part))
            ++first;
    }
    for (int64_t m = first; m < number; ++m) {
        ClipPicture picture = decode(c, r, r.frame, int32_t(m));
        std::lock_guard<std::mutex> hold(c->lock);
        if (picture.bytes != nullptr)
            put(c, r, int32_t(m), std::move(picture));
    }
    ClipPicture picture = decode(c, r, r.frame, number);
    if (picture.bytes != nullptr) {
        std::lock_guard<std::mutex> hold(c->lock);
        put(c, r, number, picture);
    }
    return picture;
}

void clip_frames_read_ahead(ClipFrames* c, const FrameRequest& r, int32_t first, int32_t last) {
    if (first < 0 || last < first || int64_t(last) >= r.length || r.source == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        c->last_use = Clock::now();
        if (c->stopping || (c->ahead_run_start == first && cache_is_for(c, r)))
            return;
        give_cache_to(c, r);
        c->ahead_run_start = first;
        c->ahead_first = first;
        c->ahead_last = last;
        c->ahead_request = r;
        c->ahead_request.frame = nullptr;
        mlt_properties_copy(c->ahead_consumer, r.frame, "consumer.");
        if (c->ahead_running)
            return;
        c->ahead_running = true;
    }
    std::lock_guard<std::mutex> hold(registry_lock);
    try {
        pool->submit([c] { read_ahead_task(c); });
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> again(c->lock);
        c->ahead_running = false;     // every frame is read when it is asked for
        c->ahead_ended.notify_all();
    }
}

void clip_frames_rest(ClipFrames* c, bool resting) {
    if (resting && holds_anything(c))
        release(c);
    std::lock_guard<std::mutex> hold(registry_lock);
    const Clock::time_point now = Clock::now();
    if (now - last_sweep < kIdle / 4)
        return;
    last_sweep = now;
    for (ClipFrames* other : registry) {
        if (other == c)
            continue;
        bool idle;
        {
            std::lock_guard<std::mutex> held(other->lock);
            idle = now - other->last_use > kIdle && !other->ahead_running;
        }
        if (idle && holds_anything(other))
            release(other);
    }
}

void clip_frames_keep(ClipFrames* c, const FrameRequest& r, int32_t number, const uint8_t* image) {
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (cache_is_for(c, r) && holds(c, number, r.part))
            return;
    }
    ClipPicture picture = copied_picture(c, r, image);
    if (picture.bytes == nullptr)
        return;
    std::lock_guard<std::mutex> hold(c->lock);
    c->last_use = Clock::now();
    give_cache_to(c, r);
    put(c, r, number, std::move(picture));
}

size_t clip_cache_capacity(const FrameRequest& r) {
    return capacity_for(r);
}

PixelRect stored_part(const Y4mFormat& f, PixelRect reads) {
    if (whole_picture(f) || reads.left >= reads.right || reads.top >= reads.bottom)
        return PixelRect{ 0, 0, f.width, f.height };
    return PixelRect{ reads.left & ~1, reads.top, std::min(f.width, (reads.right + 1) & ~1),
                      reads.bottom };
}
