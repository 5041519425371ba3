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
// Rows of the window converted, processed and converted back at a time (even: whole chroma
// rows of 4:2:0).
const int32_t kBandRows = 32;

// What one frame is to be: taken when MLT asks the service for the frame, used when its
// picture is made (possibly on another thread, possibly after the properties changed).
struct FrameOrder {
    FramePlace place;
    FrameValues values;
    bool animated;          // some value is animated: the area may move from frame to frame
    std::string error;      // not empty: the frame fails with this line
};

// The call in progress, its edit handle: what host_cached_frame serves.
struct CallContext {
    int32_t index;
    const YcPixel* picture;     // the window of the frame at hand
    int32_t fetch;              // the frame that the core copies from, and
    const YcPixel* source;      // the window of its area (or null)
};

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

// The frame that the call copies from, made ready before it (the frame at hand itself when
// the call copies from nothing).
YcPixel* HOST_CALL serve_cached_frame(PluginDescriptor*, void* edit_handle, int32_t number) {
    const CallContext* call = static_cast<const CallContext*>(edit_handle);
    if (number == call->fetch)
        return const_cast<YcPixel*>(call->source ? call->source : number == call->index
                                                                   ? call->picture : nullptr);
    return number == call->index ? const_cast<YcPixel*>(call->picture) : nullptr;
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

FrameRequest request_of(const FrameOrder& o, mlt_frame frame, const Y4mFormat& f,
                        const CopySettings& scaled);

// Whether the frame at hand is a source frame that a destination frame shows within the
// cache's reach (or one of a source range that lies wholly before the destination range
// and fits the cache): it is kept as it comes.
bool kept_for_later(const FrameRequest& r, int32_t index) {
    const CopySettings& st = r.settings;
    const int64_t lo = std::min(st.src_start, st.src_end), hi = std::max(st.src_start, st.src_end);
    if (index < lo || index > hi)
        return false;
    const int64_t reach = int64_t(clip_cache_capacity(r)) - 2;
    if (hi < std::min(st.dst_start, st.dst_end) && hi - lo + 1 <= reach)
        return true;
    for (int64_t d = int64_t(index) + 1; d <= int64_t(index) + reach && d <= INT32_MAX; ++d)
        if (classify_frame(st, int32_t(d)) == DESTINATION_FRAME && source_frame_for(st, int32_t(d)) == index)
            return true;
    return false;
}

// Asks for the source frames of the destination frames after the frame at hand (or of the
// range's first ones while it lies ahead), when they rise and lie ahead of the frames that
// show them; source frames behind them come as frames at hand (kept_for_later).
void read_ahead(Service* s, const FrameOrder& o, const FrameRequest& r) {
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
    if (first == next && last == end)
        return;     // each frame from itself
    if (o.place.clip_pictures && last < next)
        return;
    clip_frames_read_ahead(s->frames, r, first, last);
}

// The part of the picture that the core is shown: the rows and columns that it changes (the
// destination's on a destination frame, the area's on a source frame that it paints) as a
// picture of their own, and the area of the picture that it copies from as another of the
// same size. The core then converts, copies and compares nothing of the rest, and gives the
// same pixels: its rectangles, clipped already, clip to themselves. Columns are cut only in
// packed 4:2:2, in whole pairs; MLT's planar pictures are shown in whole rows.
struct Window {
    CopySettings settings;      // the rectangles, clipped and moved into the windows
    int32_t top, left;          // the window's top-left pixel in the frame at hand
    int32_t width, height;      // the core's picture
    int32_t area_top, area_left, area_right;    // the area's window in the source picture
    int32_t rows;               // of the area
    PictureRows changed;        // the rows converted and back: whole chroma rows
};

int64_t even_below(int64_t v) {
    return v & ~int64_t(1);
}

bool core_window(const CopySettings& st, bool destination, const Y4mFormat& f, Window* w) {
    const ClippedRects c = clip_rects(st, f.width, f.height);
    const int64_t rows = c.area_bottom - c.area_top;
    if (rows <= 0 || c.area_right <= c.area_left)
        return false;
    const int64_t first = destination ? std::max<int64_t>(c.dst_top, 0) : c.area_top;
    const int64_t end = destination ? c.dst_bottom : c.area_bottom;
    const int64_t left = destination ? std::max<int64_t>(c.dst_left, 0) : c.area_left;
    const int64_t right = destination ? c.dst_right : c.area_right;
    if (end <= first || right <= left)
        return false;
    w->changed = whole_chroma_rows(f, PictureRows{ int32_t(first), int32_t(end) });
    w->top = w->changed.first;
    w->area_top = int32_t(c.area_top);
    w->rows = int32_t(rows);
    const bool columns = layout_of(f) == PACKED_422_8;
    int64_t x0 = columns ? even_below(left) : 0;
    const int64_t x1 = columns ? even_below(right + 1) : f.width;
    const int64_t ax0 = columns ? even_below(c.area_left) : 0;
    const int64_t ax1 = columns ? even_below(c.area_right + 1) : f.width;
    const int64_t width = destination ? std::max(x1 - x0, ax1 - ax0) : x1 - x0;
    x0 = std::min(x0, f.width - width);
    w->left = int32_t(x0);
    w->width = int32_t(width);
    w->area_left = int32_t(destination ? ax0 : x0);
    w->area_right = int32_t(destination ? ax1 : x1);
    w->settings = st;
    w->settings.area_left = int32_t(c.area_left - w->area_left);
    w->settings.area_right = int32_t(c.area_right - w->area_left);
    // On a destination frame the area is read from the source picture's window; on a source
    // frame it is the window itself, and the destination plays no part.
    const int64_t area_shift = destination ? c.area_top : w->top;
    w->settings.area_top = int32_t(c.area_top - area_shift);
    w->settings.area_bottom = int32_t(c.area_bottom - area_shift);
    w->settings.dst_left = destination ? int32_t(c.dst_left - x0) : 0;
    w->settings.dst_top = destination ? int32_t(c.dst_top - w->top) : 0;
    const int64_t dst_bottom = destination ? c.dst_bottom - w->top : rows;
    w->height = int32_t(std::max<int64_t>({ rows, dst_bottom, w->changed.end - w->top,
                                            w->settings.area_bottom }));
    return true;
}

// What a frame asks of the clip's other frames. It reads the area's window of each (the
// rows and columns that get_image converts, by `scaled`, the settings for its picture);
// where values are animated, whole pictures.
FrameRequest request_of(const FrameOrder& o, mlt_frame frame, const Y4mFormat& f,
                        const CopySettings& scaled) {
    const CopySettings& st = o.values.settings;
    PixelRect reads = { 0, 0, 0, 0 };
    Window w;
    if (!o.animated && core_window(scaled, true, f, &w)) {
        const PictureRows rows = whole_chroma_rows(f, PictureRows{ w.area_top, w.area_top + w.rows });
        reads = PixelRect{ w.area_left, rows.first, w.area_right, rows.end };
    }
    return FrameRequest{ o.place.source, o.place.length, f, MLT_FRAME_PROPERTIES(frame),
                         std::min(st.src_start, st.src_end), stored_part(f, reads),
                         o.place.index, st };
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
        if (error == 0 && layout_format(layout, *width, *height, &f)) {
            mlt_profile profile = mlt_service_profile(s->self);
            const FrameRequest r = request_of(*order, frame, f,
                scaled_settings(order->values, profile, f.width, f.height,
                                picture_colourspace(frame, order->place.source, profile)));
            if (order->place.clip_pictures && *format == mlt_format_of(layout)
                && kept_for_later(r, index))
                clip_frames_keep(s->frames, r, index, *image);
            read_ahead(s, *order, r);
        }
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
    mlt_profile profile = mlt_service_profile(s->self);
    const CopySettings st = scaled_settings(order->values, profile, f.width, f.height,
        picture_colourspace(frame, order->place.source, profile));
    const FrameRequest r = request_of(*order, frame, f, st);
    if (order->place.clip_pictures && kept_for_later(r, index))
        clip_frames_keep(s->frames, r, index, *image);
    read_ahead(s, *order, r);
    const bool destination = classify_frame(st, index) == DESTINATION_FRAME;
    const int32_t fetch = destination ? source_frame_for(st, index) : index;
    Window win;
    if (!core_window(st, destination, f, &win))
        return 0;   // the rectangle lies off the picture: the core would change nothing
    const PictureRows area = whole_chroma_rows(f, PictureRows{ win.area_top, win.area_top + win.rows });

    // The picture copied from, as a packed picture of its own of `from_format` whose pixel
    // (0, 0) is the frame's (from.part.left, from.part.top).
    ClipPicture from = { nullptr, PixelRect{ 0, 0, f.width, f.height } };
    if (fetch != index)
        from = clip_frame(s->frames, r, fetch);
    const uint8_t* copied = fetch == index ? *image : from.bytes != nullptr ? from.bytes->data() : nullptr;
    Y4mFormat from_format = f;
    if (copied != nullptr && layout_of(f) == PACKED_422_8
        && !packed_422_format(from.part.right - from.part.left, from.part.bottom - from.part.top,
                              &from_format))
        copied = nullptr;
    // The core is shown a band of the window's rows at a time, in rooms of a band's size that
    // stay in the processor's caches from band to band (per thread, so that parallel
    // rendering converts side by side). Each room's row 0 is the band's first row; the core
    // is handed each room as if it held the whole window, and reads and writes the band's
    // rows alone.
    thread_local PictureStorage picture, scratch, source;
    thread_local std::vector<uint8_t> planes;
    try {
        picture.resize(size_t(win.width) * kBandRows);
        scratch.resize(picture.size());
        if (destination && copied != nullptr)
            source.resize(size_t(win.width) * (kBandRows + 2));
    } catch (const std::bad_alloc&) {
        fail_frame(s, frame, "no memory for a picture of " + std::to_string(f.width) + " x "
                             + std::to_string(f.height));
        return 1;
    }
    // A destination row y (of the frame) shows source row y + shift. When the frame copies
    // from itself and its source rows lie above, the bands go from the bottom up, so that no
    // band reads rows that an earlier one has changed.
    const int64_t shift = int64_t(win.area_top) - (int64_t(win.top) + win.settings.dst_top);
    const bool upwards = fetch == index && shift < 0;
    const int32_t bands = (win.changed.end - win.changed.first + kBandRows - 1) / kBandRows;
    for (int32_t k = 0; k < bands; ++k) {
        const int32_t b = upwards ? bands - 1 - k : k;
        const PictureRows rows = { win.changed.first + b * kBandRows,
                                   std::min(win.changed.end, win.changed.first + (b + 1) * kBandRows) };
        // The room's row 0 is window row `top`.
        const ptrdiff_t top = rows.first - win.top;
        const YcPixel* from_window = nullptr;   // the source window's row 0: the area's first
        if (destination && copied != nullptr) {
            const PictureRows read = whole_chroma_rows(f, PictureRows{
                int32_t(std::clamp<int64_t>(rows.first + shift, area.first, area.end)),
                int32_t(std::clamp<int64_t>(rows.end + shift, area.first, area.end)) });
            if (read.first < read.end)
                packed_window_to_picture(
                    from_format, copied,
                    PictureRows{ read.first - from.part.top, read.end - from.part.top },
                    win.area_left - from.part.left, win.area_right - from.part.left, &planes,
                    source.data(), win.width);
            from_window = source.data() - ptrdiff_t(read.first - win.area_top) * win.width;
        }
        packed_window_to_picture(f, *image, rows, win.left, win.left + win.width, &planes,
                                 picture.data(), win.width);
        YcPixel* result;
        {
            std::lock_guard<std::mutex> hold(core_lock);
            settings_block = win.settings;
            s->preview = order->values.preview;
            CallContext call = { index, picture.data() - top * win.width, fetch, from_window };
            FrameContext context = {};
            context.image = picture.data() - top * win.width;
            context.scratch = scratch.data() - top * win.width;
            context.width = win.width;
            context.height = win.height;
            context.stride = win.width;
            context.frame_index = index;
            context.edit_handle = &call;
            process_frame_rows(&s->descriptor, &context, int32_t(top), int32_t(top) + rows.end - rows.first);
            result = context.image + top * win.width;
        }
        picture_window_to_packed(f, result, win.width, rows, win.left, win.left + win.width,
                                 &planes, *image);
    }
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
        order->animated = s->reader.animations != nullptr;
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
