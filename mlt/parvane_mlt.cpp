// The filter as an MLT module: two services named "parvane", a link (MLT 7's kind for
// effects that read other frames of their clip, which sees the clip's own frame positions)
// and a filter twin for the editors that offer only filters. Both run the plug-in's own
// process_frame through a host of this module's: the 20 fields of the settings text and
// `preview` are service properties, pictures are MLT's packed 8-bit 4:2:2 (or its planar
// 10-bit 4:2:0 and 4:4:4 where MLT has them and the consumer asks for them) converted by the
// tool's sample rules, and host_cached_frame serves converted pictures of the clip's frames.
//
// Frame numbers are the clip's own frames from 0, whatever the in point: the link's
// position is one, and the filter reads the position at which the clip's producer made the
// frame, and fetches other frames through that producer (its cut's parent), never through
// the filter's own position, which counts from the in point.
//
// The core keeps module-level state (settings_block, the cached picture of the call), so
// every call into it, and every use of a service's fetching state, holds core_lock. Each
// frame carries the settings that were current when MLT asked for it, so a property change
// takes effect from one whole frame on, and parallel rendering gives the bytes of one thread.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>
#include <string>
#include <vector>

#include <framework/mlt.h>

#include "mlt/packed_pictures.h"
#include "media/frame_cache.h"
#include "media/message_text.h"
#include "media/settings_file.h"
#include "process/process_frame.h"
#include "process/time_mapping.h"
#include "settings/copy_settings.h"

// MLT's 10-bit planar pictures came with MLT 7.16.
#if LIBMLT_VERSION_INT >= ((7 << 16) + (16 << 8))
#define PARVANE_MLT_10_BIT 1
#endif

namespace {

std::mutex core_lock;

// The layout a frame is made in: 10 bits where the consumer asks for MLT's 10-bit planar
// pictures, packed 8-bit 4:2:2 otherwise.
PictureLayout layout_asked(mlt_image_format asked) {
#ifdef PARVANE_MLT_10_BIT
    if (asked == mlt_image_yuv420p10)
        return PLANAR_420_10;
    if (asked == mlt_image_yuv444p10)
        return PLANAR_444_10;
#else
    (void)asked;
#endif
    return PACKED_422_8;
}

mlt_image_format mlt_format_of(PictureLayout layout) {
    switch (layout) {
#ifdef PARVANE_MLT_10_BIT
    case PLANAR_420_10: return mlt_image_yuv420p10;
    case PLANAR_444_10: return mlt_image_yuv444p10;
#endif
    default: return mlt_image_yuv422;
    }
}

// Source frames a read-ahead asks for at most: the cache must hold them beside the ones in use.
const int32_t kReadAhead = 4;

// Pictures the cache may hold, within the tool's bytes (kFrameCacheBytes): more than the
// tool keeps, since a frame read again here may cost a seek and the decoding of every frame
// from the key frame before it; a reversed range is read forwards in runs of this length.
const size_t kCachePictures = 32;

// What the read-ahead thread is to read next: the frames [first, last] of the clip's
// producer, at the size of the pictures in use. Under its lock.
struct ReadAhead {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;                  // started by the first request
    bool stopping = false;
    int32_t run_start = -1, first = 0, last = -1;
    mlt_producer source = nullptr;
    Y4mFormat format = {};
    mlt_properties consumer = mlt_properties_new();   // consumer.* of the asking frame
};

// One link or filter: its properties live in MLT, the rest here.
struct Service {
    mlt_service self;
    // The settings file named by `settings` (or the argument), once read; fields that the
    // service's properties give win over it. Under settings_lock (MLT holds the service's own
    // lock while it asks the service for a frame).
    std::mutex settings_lock;
    std::string file_path;
    CopySettings from_file = {};
    // What the core sees, and the frames it reads: under core_lock.
    PluginDescriptor descriptor = {};
    HostServices services = {};
    int32_t preview = 0;
    FrameCache cache = {};
    mlt_producer cache_source = nullptr; // the producer whose frames the cache holds: a filter
                                         // on a track sees the frames of several clips
    PictureLayout cache_layout = PACKED_422_8;   // and the layout it read them in
    int64_t last_asked = -1;             // the frame of the last fetch, for its direction
    // Reading the clip's other frames, here and on the read-ahead thread: under fetch_lock,
    // which is taken inside core_lock or alone, never the other way round.
    std::mutex fetch_lock;
    mlt_producer fetcher = nullptr;      // reads the other frames of the clip
    mlt_producer fetched_from = nullptr; // the clip's producer that fetcher stands for
    bool fetcher_owned = false;          // fetcher is a copy of this module's, not the clip's
    std::vector<uint8_t> planes;         // working room of the conversions of fetched frames
    ReadAhead ahead;
    // Seeking the clip's producer and taking a frame from it is one step: the link's own
    // get_frame and a fetch through the same producer must not interleave.
    std::mutex producer_lock;
};

// What one frame is to be: taken when MLT asks the service for the frame, used when its
// picture is made (possibly on another thread, possibly after the properties changed).
struct FrameOrder {
    Service* service;
    CopySettings settings;
    int32_t preview;
    int32_t index;          // the clip's frame number
    int32_t length;         // the clip's frames
    mlt_producer source;    // the clip's producer: frames index 0 .. length - 1 by position
};

// The call in progress, under core_lock: what host_cached_frame serves from.
struct CallContext {
    Service* service;
    const FrameOrder* order;
    mlt_frame frame;        // the frame being made, whose consumer properties fetches copy
    const YcPixel* picture; // the frame at hand, converted
    Y4mFormat format;
};
CallContext* current_call = nullptr;

const char* const kOrderKey = "parvane.order";
const char* const kServiceKey = "_parvane";

bool read_settings_file(Service* s, const char* path) {
    std::string error;
    CopySettings loaded = {};
    if (!load_settings_file(path, SETTINGS_TEXT, &loaded, &error)) {
        // The message quotes the file's bytes: escaped, as the tool's are.
        mlt_log_error(s->self, "%s\n", escape_unprintable(error, true).c_str());
        s->from_file = CopySettings{};
        s->file_path = path;
        return false;
    }
    s->from_file = loaded;
    s->file_path = path;
    return true;
}

// A property's value as the plug-in takes a stored block's: any int32, nothing clamped.
int32_t field_value(mlt_properties props, const char* name, int32_t otherwise) {
    const char* text = mlt_properties_get(props, name);
    if (text == nullptr || text[0] == '\0')
        return otherwise;
    return int32_t(mlt_properties_get_int(props, name));
}

FrameOrder take_order(Service* s, int32_t index, mlt_producer source, int32_t length) {
    mlt_properties props = MLT_SERVICE_PROPERTIES(s->self);
    FrameOrder o = {};
    o.service = s;
    std::lock_guard<std::mutex> hold(s->settings_lock);
    const char* path = mlt_properties_get(props, "settings");
    if (path != nullptr && path[0] != '\0' && s->file_path != path)
        read_settings_file(s, path);
    for (int i = 0; i < FIELD_COUNT; ++i)
        o.settings.*kFieldMember[i] = field_value(props, kFieldName[i], s->from_file.*kFieldMember[i]);
    o.preview = mlt_properties_get_int(props, "preview") != 0;
    o.index = index;
    o.length = length;
    o.source = source;
    return o;
}

// Whether the plug-in changes the frame: it copies every other frame unchanged (and the
// source frames unless it paints them for the preview), so those skip the conversions.
bool frame_changes(const FrameOrder& o) {
    switch (classify_frame(o.settings, o.index)) {
    case DESTINATION_FRAME: return true;
    case SOURCE_FRAME: return o.preview != 0;
    case OTHER_FRAME: return false;
    }
    return true;
}

// Properties of the clip's producer that choose what it decodes, given to its copy.
const char* const kProducerChoices =
    "video_index,audio_index,force_aspect_ratio,force_progressive,force_tff,force_colorspace,"
    "force_full_range,autorotate,rotate,seek_threshold";

// A producer of the module's own over the clip's resource, so that fetching other frames
// moves its decoder and not the one the clip plays through (an H.264 decoder that seeks
// back and forth on every frame decodes from a key frame each time). Null for producers
// that cannot be made again from their resource alone, such as chains and links.
mlt_producer copy_producer(mlt_producer source) {
    mlt_service service = MLT_PRODUCER_SERVICE(source);
    if (mlt_service_identify(service) != mlt_service_producer_type)
        return nullptr;
    mlt_properties props = MLT_PRODUCER_PROPERTIES(source);
    const char* name = mlt_properties_get(props, "mlt_service");
    const char* resource = mlt_properties_get(props, "resource");
    if (name == nullptr || resource == nullptr)
        return nullptr;
    mlt_producer copy = mlt_factory_producer(mlt_service_profile(service), name, resource);
    if (copy == nullptr)
        return nullptr;
    mlt_properties_pass_list(MLT_PRODUCER_PROPERTIES(copy), props, kProducerChoices);
    return copy;
}

// Under fetch_lock.
void drop_fetcher(Service* s) {
    if (s->fetcher_owned && s->fetcher != nullptr)
        mlt_producer_close(s->fetcher);
    s->fetcher = nullptr;
    s->fetched_from = nullptr;
    s->fetcher_owned = false;
}

// Under fetch_lock.
mlt_producer fetcher_for(Service* s, mlt_producer source) {
    if (s->fetched_from != source) {
        drop_fetcher(s);
        s->fetcher = copy_producer(source);
        s->fetcher_owned = s->fetcher != nullptr;
        if (s->fetcher == nullptr)
            s->fetcher = source;
        s->fetched_from = source;
    }
    return s->fetcher;
}

// Decodes clip frame `number` into `picture` (f.width x f.height); false when the producer
// gives no picture of that size. `consumer`: the consumer's settings (consumer.rescale ...)
// of the frame being made, which MLT's producers read from each frame. Under fetch_lock.
bool decode_frame(Service* s, mlt_producer source, mlt_properties consumer, int32_t number,
                  const Y4mFormat& f, YcPixel* picture) {
    mlt_producer p = fetcher_for(s, source);
    mlt_frame got = nullptr;
    {
        std::unique_lock<std::mutex> shared(s->producer_lock, std::defer_lock);
        if (!s->fetcher_owned)
            shared.lock();
        mlt_producer_seek(p, number);
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(p), &got, 0) != 0 || got == nullptr)
            return false;
    }
    mlt_properties_copy(MLT_FRAME_PROPERTIES(got), consumer, "consumer.");
    uint8_t* image = nullptr;
    const mlt_image_format asked = mlt_format_of(layout_of(f));
    mlt_image_format format = asked;
    int width = f.width, height = f.height;
    const int error = mlt_frame_get_image(got, &image, &format, &width, &height, 0);
    const bool made = error == 0 && image != nullptr && format == asked
                      && width == f.width && height == f.height;
    if (made)
        packed_to_picture(f, image, &s->planes, picture, f.width);
    mlt_frame_close(got);
    return made;
}

// Reads clip frame `number` into the cache there and then. Under core_lock.
bool read_into_cache(CallContext* call, int32_t number) {
    Service* s = call->service;
    YcPixel* picture = nullptr;
    try {
        picture = frame_cache_claim(&s->cache, number);
    } catch (const std::bad_alloc&) {
        frame_cache_drop(&s->cache, number);
        return false;
    }
    if (picture == nullptr)
        return false;
    bool made;
    {
        std::lock_guard<std::mutex> hold(s->fetch_lock);
        made = decode_frame(s, call->order->source, MLT_FRAME_PROPERTIES(call->frame), number,
                            call->format, picture);
    }
    if (!made)
        frame_cache_drop(&s->cache, number);
    return made;
}

// Whether the cache holds pictures of the clip's producer `source` in the format `f`.
// Under core_lock.
bool cache_is_for(const Service* s, mlt_producer source, const Y4mFormat& f) {
    return s->cache_source == source && s->cache_layout == layout_of(f)
           && s->cache.width == f.width && s->cache.height == f.height;
}

// Empties the cache and gives it to the pictures of `source` in `f`. Under core_lock.
void give_cache_to(Service* s, mlt_producer source, const Y4mFormat& f) {
    s->cache = FrameCache{};
    frame_cache_set_size(&s->cache, f.width, f.height, kCachePictures);
    s->cache_source = source;
    s->cache_layout = layout_of(f);
    s->last_asked = -1;
}

int32_t HOST_CALL serve_set_cache_size(PluginDescriptor*, int32_t width, int32_t height,
                                       int32_t, int32_t) {
    frame_cache_set_size(&current_call->service->cache, width, height, kCachePictures);
    return 1;
}

// The frame at hand as it is; other frames of the clip from the cache, read there and then
// when it does not hold them; none before the clip's start or past its end, as the tool
// answers. Frames asked for in falling order are read forwards in runs that fill the cache
// but one picture, so the decoder seeks once a run instead of once a frame.
YcPixel* HOST_CALL serve_cached_frame(PluginDescriptor*, void* edit_handle, int32_t number) {
    CallContext* call = static_cast<CallContext*>(edit_handle);
    Service* s = call->service;
    const FrameOrder& o = *call->order;
    if (number == o.index)
        return const_cast<YcPixel*>(call->picture);
    if (number < 0 || number >= o.length || o.source == nullptr)
        return nullptr;
    if (s->cache.width != call->format.width || s->cache.height != call->format.height)
        return nullptr;
    if (!cache_is_for(s, o.source, call->format))
        give_cache_to(s, o.source, call->format);
    const bool falling = s->last_asked >= 0 && number < s->last_asked;
    s->last_asked = number;
    if (const YcPixel* held = frame_cache_find(&s->cache, number))
        return const_cast<YcPixel*>(held);
    // A run starts no lower than the source range: no frame below it is asked for.
    int64_t first = number;
    if (falling && s->cache.capacity > 1)
        first = std::max<int64_t>({ 0, int64_t(number) - int64_t(s->cache.capacity) + 2,
                                    std::min(o.settings.src_start, o.settings.src_end) });
    for (int64_t m = first; m < number; ++m)
        if (!frame_cache_holds(s->cache, m))
            read_into_cache(call, int32_t(m));
    if (!read_into_cache(call, number))
        return nullptr;
    return const_cast<YcPixel*>(frame_cache_find(&s->cache, number));
}

// ---- reading ahead

// The read-ahead thread of one service: reads the source frames that the next destination
// frames will ask for into the cache while the clip's own frames are decoded and processed,
// so that a fetch that has to seek (the first source frame of the range, from the key frame
// before it) runs beside the clip's decoder rather than in the way of the frame at hand.
// It reads only where the source frames come in rising order; frames that fall are read in
// runs by serve_cached_frame. Its pictures are the very pictures that a fetch there and then
// would give, so whether it has read a frame in time never changes a byte of the output.
void read_ahead_loop(Service* s) {
    ReadAhead& a = s->ahead;
    mlt_properties consumer = mlt_properties_new();
    PictureStorage picture;
    std::unique_lock<std::mutex> hold(a.lock);
    for (;;) {
        a.wake.wait(hold, [&] { return a.stopping || a.first <= a.last; });
        if (a.stopping)
            break;
        const int32_t number = a.first++;
        const int64_t run_start = a.run_start;
        mlt_producer source = a.source;
        const Y4mFormat f = a.format;
        mlt_properties_copy(consumer, a.consumer, "consumer.");
        hold.unlock();
        bool wanted;
        {
            // The core asks for a cache of pictures of the frames' own size on every call;
            // a run never reaches into the pictures that the frame at hand needs.
            std::lock_guard<std::mutex> core(core_lock);
            if (s->cache_source == nullptr)
                give_cache_to(s, source, f);
            else
                frame_cache_set_size(&s->cache, f.width, f.height, kCachePictures);
            wanted = cache_is_for(s, source, f)
                     && number - run_start + 3 <= int64_t(s->cache.capacity)
                     && !frame_cache_holds(s->cache, number);
        }
        bool made = false;
        if (wanted) {
            try {
                picture.resize(size_t(f.width) * f.height);
                std::lock_guard<std::mutex> fetch(s->fetch_lock);
                made = fetcher_for(s, source) != source
                       && decode_frame(s, source, consumer, number, f, picture.data());
            } catch (const std::bad_alloc&) {
                made = false;
            }
        }
        if (made) {
            std::lock_guard<std::mutex> core(core_lock);
            if (cache_is_for(s, source, f) && !frame_cache_holds(s->cache, number))
                picture = frame_cache_adopt(&s->cache, number, std::move(picture));
        }
        hold.lock();
    }
    hold.unlock();
    mlt_properties_close(consumer);
}

// Asks for the source frames of the destination frames after the frame at hand (or of the
// range's first ones while it lies ahead), when they rise; in the layout of `f`.
void read_ahead(Service* s, const FrameOrder& o, mlt_frame frame, const Y4mFormat& f) {
    const CopySettings& st = o.settings;
    const int64_t lo = std::min(st.dst_start, st.dst_end), hi = std::max(st.dst_start, st.dst_end);
    const int64_t next = o.index < lo ? lo : o.index < hi ? int64_t(o.index) + 1 : -1;
    if (next < 0 || o.source == nullptr)
        return;
    const int64_t end = std::min<int64_t>(hi, next + kReadAhead - 1);
    const int32_t first = source_frame_for(st, int32_t(next));
    const int32_t last = source_frame_for(st, int32_t(end));
    if (last < first || first < 0 || int64_t(last) >= o.length
        || (first <= o.index && o.index <= last))
        return;
    ReadAhead& a = s->ahead;
    std::lock_guard<std::mutex> hold(a.lock);
    if (a.stopping || (a.run_start == first && a.format.width == f.width
                       && a.format.height == f.height && layout_of(a.format) == layout_of(f)))
        return;
    a.run_start = first;
    a.first = first;
    a.last = last;
    a.source = o.source;
    a.format = f;
    mlt_properties_copy(a.consumer, MLT_FRAME_PROPERTIES(frame), "consumer.");
    if (!a.thread.joinable()) {
        try {
            a.thread = std::thread(read_ahead_loop, s);
        } catch (const std::system_error&) {
            a.last = a.first - 1;   // no thread: every frame is read when it is asked for
            return;
        }
    }
    a.wake.notify_one();
}

// The picture below, converted, through the plug-in, and back.
// Frames that the plug-in leaves as they are pass in the format and with the rights asked.
int get_image(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width,
              int* height, int writable) {
    Service* s = static_cast<Service*>(mlt_frame_pop_service(frame));
    mlt_properties unique = mlt_frame_get_unique_properties(frame, s->self);
    const FrameOrder* order = unique
        ? static_cast<const FrameOrder*>(mlt_properties_get_data(unique, kOrderKey, nullptr))
        : nullptr;
    if (order == nullptr)
        return mlt_frame_get_image(frame, image, format, width, height, writable);
    const PictureLayout layout = layout_asked(*format);
    Y4mFormat f;
    if (!frame_changes(*order)) {
        const int error = mlt_frame_get_image(frame, image, format, width, height, writable);
        if (error == 0 && layout_format(layout, *width, *height, &f))
            read_ahead(s, *order, frame, f);
        return error;
    }
    *format = mlt_format_of(layout);
    const int error = mlt_frame_get_image(frame, image, format, width, height, 1);
    if (error != 0 || *format != mlt_format_of(layout))
        return error;
    if (!layout_format(layout, *width, *height, &f)) {
        mlt_log_warning(s->self, "a picture of %d x %d pixels is passed on unchanged\n", *width,
                        *height);
        return 0;
    }
    read_ahead(s, *order, frame, f);
    // Per thread, so that parallel rendering converts side by side.
    thread_local PictureStorage picture, scratch;
    thread_local std::vector<uint8_t> planes;
    const size_t pixels = size_t(f.width) * f.height;
    try {
        picture.resize(pixels);
        scratch.resize(pixels);
    } catch (const std::bad_alloc&) {
        mlt_log_error(s->self, "no memory for a picture of %d x %d\n", f.width, f.height);
        return 1;
    }
    packed_to_picture(f, *image, &planes, picture.data(), f.width);
    const YcPixel* result;
    {
        std::lock_guard<std::mutex> hold(core_lock);
        CallContext call = { s, order, frame, picture.data(), f };
        current_call = &call;
        settings_block = order->settings;
        s->preview = order->preview;
        FrameContext context = {};
        context.image = picture.data();
        context.scratch = scratch.data();
        context.width = f.width;
        context.height = f.height;
        context.stride = f.width;
        context.frame_index = order->index;
        context.edit_handle = &call;
        process_frame(&s->descriptor, &context);
        result = context.image;
        current_call = nullptr;
    }
    picture_to_packed(f, result, f.width, &planes, *image);
    return 0;
}

// Gives the frame its order and the service's step in making its picture.
void attach(Service* s, mlt_frame frame, int32_t index, mlt_producer source, int32_t length) {
    FrameOrder* order = static_cast<FrameOrder*>(malloc(sizeof(FrameOrder)));
    if (order == nullptr)
        return;
    *order = take_order(s, index, source, length);
    mlt_properties unique = mlt_frame_unique_properties(frame, s->self);
    mlt_properties_set_data(unique, kOrderKey, order, sizeof(FrameOrder), free, nullptr);
    mlt_frame_push_service(frame, s);
    mlt_frame_push_get_image(frame, get_image);
}

void destroy_service(void* data) {
    Service* s = static_cast<Service*>(data);
    {
        std::lock_guard<std::mutex> hold(s->ahead.lock);
        s->ahead.stopping = true;
    }
    s->ahead.wake.notify_one();
    if (s->ahead.thread.joinable())
        s->ahead.thread.join();
    mlt_properties_close(s->ahead.consumer);
    {
        std::lock_guard<std::mutex> hold(s->fetch_lock);
        drop_fetcher(s);
    }
    delete s;
}

// The service's own record, owned by its properties so that it lives as long as they do.
Service* new_service(mlt_service self, const char* arg) {
    Service* s = new (std::nothrow) Service;
    if (s == nullptr)
        return nullptr;
    s->self = self;
    s->services.host_set_cache_size = serve_set_cache_size;
    s->services.host_cached_frame = serve_cached_frame;
    s->descriptor.services = &s->services;
    s->descriptor.checkbox_values = &s->preview;
    mlt_properties props = MLT_SERVICE_PROPERTIES(self);
    if (arg != nullptr && arg[0] != '\0') {
        if (!read_settings_file(s, arg)) {
            delete s;
            return nullptr;
        }
        mlt_properties_set(props, "settings", arg);
    }
    mlt_properties_set_data(props, kServiceKey, s, 0, destroy_service, nullptr);
    return s;
}

Service* service_of(mlt_service self) {
    return static_cast<Service*>(mlt_properties_get_data(MLT_SERVICE_PROPERTIES(self), kServiceKey, nullptr));
}

// ---- the link

void link_configure(mlt_link self, mlt_profile chain_profile) {
    // Positions are the chain's: the clip's frames at the chain's rate.
    mlt_service_set_profile(MLT_LINK_SERVICE(self), chain_profile);
}

// The clip's frames. A chain gives its source producer an endless length, so that links
// may read past its end, and keeps the clip's own; a link outside a chain has its next's.
int32_t chain_length(mlt_link self) {
    mlt_properties chain = static_cast<mlt_properties>(
        mlt_properties_get_data(MLT_LINK_PROPERTIES(self), "chain", nullptr));
    if (chain != nullptr && mlt_properties_get(chain, "length") != nullptr)
        return mlt_properties_get_int(chain, "length");
    return mlt_properties_get_int(MLT_PRODUCER_PROPERTIES(self->next), "length");
}

int link_get_frame(mlt_link self, mlt_frame_ptr frame, int index) {
    Service* s = service_of(MLT_LINK_SERVICE(self));
    const mlt_position position = mlt_producer_position(MLT_LINK_PRODUCER(self));
    int error;
    {
        std::lock_guard<std::mutex> hold(s->producer_lock);
        mlt_producer_seek(self->next, position);
        error = mlt_service_get_frame(MLT_PRODUCER_SERVICE(self->next), frame, index);
    }
    if (error == 0 && *frame != nullptr)
        attach(s, *frame, int32_t(position), self->next, chain_length(self));
    mlt_producer_prepare_next(MLT_LINK_PRODUCER(self));
    return error;
}

void link_close(mlt_link self) {
    self->close = nullptr;
    mlt_link_close(self);
    free(self);
}

mlt_link link_parvane_init(mlt_profile, mlt_service_type, const char*, char* arg) {
    mlt_link self = mlt_link_init();
    if (self == nullptr)
        return nullptr;
    if (new_service(MLT_LINK_SERVICE(self), arg) == nullptr) {
        mlt_link_close(self);
        free(self);
        return nullptr;
    }
    self->configure = link_configure;
    self->get_frame = link_get_frame;
    self->close = link_close;
    return self;
}

// ---- the filter

mlt_frame filter_process(mlt_filter filter, mlt_frame frame) {
    Service* s = service_of(MLT_FILTER_SERVICE(filter));
    mlt_producer original = mlt_frame_get_original_producer(frame);
    mlt_producer source = original ? mlt_producer_cut_parent(original) : nullptr;
    attach(s, frame, int32_t(mlt_frame_original_position(frame)), source,
           source ? mlt_properties_get_int(MLT_PRODUCER_PROPERTIES(source), "length") : 0);
    return frame;
}

mlt_filter filter_parvane_init(mlt_profile, mlt_service_type, const char*, char* arg) {
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr)
        return nullptr;
    if (new_service(MLT_FILTER_SERVICE(filter), arg) == nullptr) {
        mlt_filter_close(filter);
        return nullptr;
    }
    filter->process = filter_process;
    return filter;
}

// The services' descriptions: in MLT's data folder once installed, or beside the module
// itself (the build tree, a user's module folder of links).
mlt_properties metadata(mlt_service_type, const char*, void* data) {
    const char* name = static_cast<const char*>(data);
    const char* mlt_data = mlt_environment("MLT_DATA");
    std::string path = std::string(mlt_data ? mlt_data : "") + "/parvane/" + name;
    if (access(path.c_str(), R_OK) != 0) {
        Dl_info info;
        char real[PATH_MAX];
        if (dladdr(reinterpret_cast<void*>(&metadata), &info) != 0 && info.dli_fname != nullptr
            && realpath(info.dli_fname, real) != nullptr) {
            path = real;
            path = path.substr(0, path.rfind('/') + 1) + name;
        }
    }
    return mlt_properties_parse_yaml(path.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_link_type, "parvane", link_parvane_init);
    MLT_REGISTER(mlt_service_filter_type, "parvane", filter_parvane_init);
    MLT_REGISTER_METADATA(mlt_service_link_type, "parvane", metadata,
                          const_cast<char*>("link_parvane.yml"));
    MLT_REGISTER_METADATA(mlt_service_filter_type, "parvane", metadata,
                          const_cast<char*>("filter_parvane.yml"));
}
