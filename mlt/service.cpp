#include "mlt/service.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "media/frame_cache.h"
#include "mlt/clip_frames.h"
#include "mlt/packed_pictures.h"
#include "mlt/service_pictures.h"
#include "mlt/service_properties.h"
#include "process/process_frame.h"
#include "process/time_mapping.h"
#include "settings/copy_settings.h"

struct Service {
    mlt_service self;
    // Reading the properties: MLT asks for frames on one thread, the editors set values on
    // another. Under settings_lock.
    std::mutex settings_lock;
    PropertyReader reader;
    // What the core sees: under core_lock.
    PluginDescriptor descriptor = {};
    HostServices services = {};
    int32_t preview = 0;
    ClipFrames* frames = nullptr;
    // Seeking the clip's producer and taking a frame from it is one step: a link's own
    // get_frame and a read of another frame through the same producer must not interleave.
    std::mutex producer_lock;
};

namespace {

// The core keeps module-level state (settings_block, the cached picture of the call), so
// every call into it holds core_lock.
std::mutex core_lock;

// Destination frames this far past the destination range leave the service at rest: the
// consumer renders frames somewhat behind those it asks for.
const int32_t kRestMargin = 50;
// Source frames that a read-ahead asks for at most.
const int32_t kReadAhead = 4;

// What one frame is to be: taken when MLT asks the service for the frame, used when its
// picture is made (possibly on another thread, possibly after the properties changed).
struct FrameOrder {
    FramePlace place;
    FrameValues values;
    std::string error;      // not empty: the frame fails with this line
};

// The call in progress, under core_lock: what host_cached_frame serves.
struct CallContext {
    int32_t index;
    const YcPixel* picture;     // the frame at hand, its rows that the core reads converted
    int32_t fetch;              // the other frame that the core asks for, and
    const YcPixel* source;      // its picture, converted where the core reads it (or null)
};
CallContext* current_call = nullptr;

const char* const kOrderKey = "parvane.order";
const char* const kServiceKey = "_parvane";

void delete_order(void* order) {
    delete static_cast<FrameOrder*>(order);
}

// Whether the plug-in changes the frame: it copies every other frame unchanged (and the
// source frames unless it paints them for the preview), so those skip the conversions.
bool frame_changes(const CopySettings& s, int32_t preview, int32_t index) {
    switch (classify_frame(s, index)) {
    case DESTINATION_FRAME: return true;
    case SOURCE_FRAME: return preview != 0;
    case OTHER_FRAME: return false;
    }
    return true;
}

int32_t HOST_CALL serve_set_cache_size(PluginDescriptor*, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}

// The frame at hand, and the one other frame that the call asks for, made ready before it.
YcPixel* HOST_CALL serve_cached_frame(PluginDescriptor*, void* edit_handle, int32_t number) {
    const CallContext* call = static_cast<const CallContext*>(edit_handle);
    if (number == call->index)
        return const_cast<YcPixel*>(call->picture);
    if (number == call->fetch)
        return const_cast<YcPixel*>(call->source);
    return nullptr;
}

// Logs an error once for each time it appears, and tells the consumer that asked for the
// frame: melt ends on it with a non-zero status.
void fail_frame(Service* s, mlt_frame frame, const std::string& error) {
    log_once(s->self, MLT_LOG_ERROR, error);
    mlt_service consumer = static_cast<mlt_service>(
        mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), "consumer", nullptr));
    if (consumer != nullptr && mlt_service_identify(consumer) == mlt_service_consumer_type)
        mlt_events_fire(MLT_SERVICE_PROPERTIES(consumer), "consumer-fatal-error",
                        mlt_event_data_none());
}

FrameRequest request_of(const FrameOrder& o, mlt_frame frame, const Y4mFormat& f) {
    const CopySettings& st = o.values.settings;
    return FrameRequest{ o.place.source, o.place.length, f, MLT_FRAME_PROPERTIES(frame),
                         std::min(st.src_start, st.src_end) };
}

// Asks for the source frames of the destination frames after the frame at hand (or of the
// range's first ones while it lies ahead), when they rise.
void read_ahead(Service* s, const FrameOrder& o, mlt_frame frame, const Y4mFormat& f) {
    const CopySettings& st = o.values.settings;
    const int32_t index = o.place.index;
    const int64_t lo = std::min(st.dst_start, st.dst_end), hi = std::max(st.dst_start, st.dst_end);
    const int64_t next = index < lo ? lo : index < hi ? int64_t(index) + 1 : -1;
    if (next < 0 || o.place.source == nullptr)
        return;
    const int64_t end = std::min<int64_t>(hi, next + kReadAhead - 1);
    const int32_t first = source_frame_for(st, int32_t(next));
    const int32_t last = source_frame_for(st, int32_t(end));
    if (first <= index && index <= last)
        return;
    clip_frames_read_ahead(s->frames, request_of(o, frame, f), first, last);
}

// The rows [first, end) of both ranges and whatever lies between.
PictureRows span_of(PictureRows a, PictureRows b) {
    if (a.first >= a.end)
        return b;
    if (b.first >= b.end)
        return a;
    return PictureRows{ std::min(a.first, b.first), std::max(a.end, b.end) };
}

PictureRows rows_of(int64_t top, int64_t bottom, const Y4mFormat& f) {
    const int32_t first = int32_t(std::clamp<int64_t>(top, 0, f.height));
    const int32_t end = int32_t(std::clamp<int64_t>(bottom, first, f.height));
    return whole_chroma_rows(f, PictureRows{ first, end });
}

// The picture below, converted where the core reads or changes it, through the plug-in, and
// back. Frames that the plug-in leaves as they are pass in the format and with the rights
// asked.
int get_image(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width,
              int* height, int writable) {
    Service* s = static_cast<Service*>(mlt_frame_pop_service(frame));
    mlt_properties unique = mlt_frame_get_unique_properties(frame, s->self);
    const FrameOrder* order = unique
        ? static_cast<const FrameOrder*>(mlt_properties_get_data(unique, kOrderKey, nullptr))
        : nullptr;
    if (order == nullptr)
        return mlt_frame_get_image(frame, image, format, width, height, writable);
    if (!order->error.empty()) {
        fail_frame(s, frame, order->error);
        return 1;
    }
    const PictureLayout layout = layout_asked(*format);
    const int32_t index = order->place.index;
    Y4mFormat f;
    if (!frame_changes(order->values.settings, order->values.preview, index)) {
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
    const CopySettings st = scaled_settings(order->values, mlt_service_profile(s->self), f.width,
                                            f.height);
    const ClippedRects c = clip_rects(st, f.width, f.height);
    const PictureRows area = rows_of(c.area_top, c.area_bottom, f);
    const bool destination = classify_frame(st, index) == DESTINATION_FRAME;
    const int32_t fetch = destination ? source_frame_for(st, index) : index;
    // The rows that the core reads or changes: the destination's, or the area's on a source
    // frame that it paints, and the area's of the frame it copies from.
    PictureRows rows = destination ? rows_of(c.dst_top, c.dst_bottom, f) : area;
    if (fetch == index)
        rows = span_of(rows, area);

    // Per thread, so that parallel rendering converts side by side.
    thread_local PictureStorage picture, scratch, source;
    thread_local std::vector<uint8_t> planes;
    const size_t pixels = size_t(f.width) * f.height;
    PackedPicture from;
    if (fetch != index)
        from = clip_frame(s->frames, request_of(*order, frame, f), fetch);
    try {
        picture.resize(pixels);
        scratch.resize(pixels);
        if (from != nullptr)
            source.resize(pixels);
    } catch (const std::bad_alloc&) {
        fail_frame(s, frame, "no memory for a picture of " + std::to_string(f.width) + " x "
                             + std::to_string(f.height));
        return 1;
    }
    packed_rows_to_picture(f, *image, rows, &planes, picture.data(), f.width);
    if (from != nullptr)
        packed_rows_to_picture(f, from->data(), area, &planes, source.data(), f.width);
    const YcPixel* result;
    {
        std::lock_guard<std::mutex> hold(core_lock);
        CallContext call = { index, picture.data(), fetch, from != nullptr ? source.data() : nullptr };
        current_call = &call;
        settings_block = st;
        s->preview = order->values.preview;
        FrameContext context = {};
        context.image = picture.data();
        context.scratch = scratch.data();
        context.width = f.width;
        context.height = f.height;
        context.stride = f.width;
        context.frame_index = index;
        context.edit_handle = &call;
        process_frame(&s->descriptor, &context);
        result = context.image;
        current_call = nullptr;
    }
    picture_rows_to_packed(f, result, f.width, rows, &planes, *image);
    return 0;
}

void destroy_service(void* data) {
    Service* s = static_cast<Service*>(data);
    clip_frames_close(s->frames);
    delete s;
}

}  // namespace

void attach(Service* s, mlt_frame frame, const FramePlace& place) {
    FrameOrder* order = new (std::nothrow) FrameOrder;
    if (order == nullptr)
        return;
    order->place = place;
    {
        std::lock_guard<std::mutex> hold(s->settings_lock);
        std::string error;
        if (!read_frame_values(s->self, &s->reader, place.position, place.span, &order->values,
                               &error))
            order->error = error.empty() ? "unreadable properties" : error;
    }
    if (order->error.empty()) {
        const CopySettings& st = order->values.settings;
        clip_frames_rest(s->frames, int64_t(place.index)
                                        > int64_t(std::max(st.dst_start, st.dst_end)) + kRestMargin);
    }
    mlt_properties unique = mlt_frame_unique_properties(frame, s->self);
    mlt_properties_set_data(unique, kOrderKey, order, 0, delete_order, nullptr);
    mlt_frame_push_service(frame, s);
    mlt_frame_push_get_image(frame, get_image);
}

Service* new_service(mlt_service self, const char* arg) {
    Service* s = new (std::nothrow) Service;
    if (s == nullptr)
        return nullptr;
    s->self = self;
    s->frames = clip_frames_new(&s->producer_lock);
    if (s->frames == nullptr) {
        delete s;
        return nullptr;
    }
    s->reader.root = project_root_now();
    s->services.host_set_cache_size = serve_set_cache_size;
    s->services.host_cached_frame = serve_cached_frame;
    s->descriptor.services = &s->services;
    s->descriptor.checkbox_values = &s->preview;
    mlt_properties props = MLT_SERVICE_PROPERTIES(self);
    if (arg != nullptr && arg[0] != '\0')
        mlt_properties_set(props, "settings", arg);
    mlt_properties_set_data(props, kServiceKey, s, 0, destroy_service, nullptr);
    return s;
}

Service* service_of(mlt_service self) {
    return static_cast<Service*>(
        mlt_properties_get_data(MLT_SERVICE_PROPERTIES(self), kServiceKey, nullptr));
}

void lock_clip_producer(Service* s) {
    s->producer_lock.lock();
}

void unlock_clip_producer(Service* s) {
    s->producer_lock.unlock();
}
