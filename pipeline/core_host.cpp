/*
 * Lets the core run inside this process by answering its two host services from a FramePipeline
 * and turning the pipeline's calls into calls of process_frame_part and frame_work. core_host_open
 * comes first, as it clears the host, fills settings_block and sets `serving`; core_host_serve
 * then adds the pipeline. While a frame is rendered, the core's requests come back through
 * cached_frame, which finds the host by `serving`.
 */
#include "pipeline/core_host.h"

#include "process/frame_work.h"
#include "process/process_frame.h"

namespace {

// The host whose services the core calls: they are given its descriptor only.
CoreHost* serving;

int32_t HOST_CALL set_cache_size(PluginDescriptor*, int32_t width, int32_t height, int32_t,
                                 int32_t) {
    serving->cache_width = width;
    serving->cache_height = height;
    return 1;
}

YcPixel* HOST_CALL cached_frame(PluginDescriptor*, void*, int32_t frame_number) {
    // Null before core_host_serve. During a band's call the pipeline answers with the band's own
    // pictures only if this size equals the clip's.
    const YcPixel* picture = serving->pipeline == nullptr ? nullptr
        : frame_pipeline_fetch(serving->pipeline, frame_number, serving->cache_width,
                               serving->cache_height);
    // The core only reads the picture; the host's signature is not const.
    return const_cast<YcPixel*>(picture);
}

}  // namespace

void core_host_open(CoreHost* h, const CopySettings& settings, bool preview, int32_t width,
                    int32_t height, int32_t stride) {
    *h = CoreHost{};
    // The descriptor points into *h from here on, so the host must stay at its address while the
    // core uses it.
    h->services.host_set_cache_size = set_cache_size;
    h->services.host_cached_frame = cached_frame;
    h->descriptor.services = &h->services;
    h->descriptor.checkbox_values = &h->preview;
    h->descriptor.extra_data = &settings_block;
    h->descriptor.extra_data_size = sizeof(CopySettings);
    h->preview = preview ? 1 : 0;
    h->width = width;
    h->height = height;
    h->stride = stride;
    settings_block = settings;
    serving = h;
}

void core_host_serve(void* host, FramePipeline* pipeline) {
    static_cast<CoreHost*>(host)->pipeline = pipeline;
}

YcPixel* core_host_render_part(void* host, int32_t frame, YcPixel* image, YcPixel* scratch,
                               int32_t first, int32_t end, int32_t left, int32_t right) {
    CoreHost* h = static_cast<CoreHost*>(host);
    FrameContext call = {};
    call.image = image;
    call.scratch = scratch;
    call.width = h->width;
    call.height = h->height;
    call.stride = h->stride;
    call.frame_index = frame;
    call.edit_handle = h;
    if (h->note_frame != nullptr)
        h->note_frame(frame);
    // PixelRect takes left, top, right, bottom: rows 64 to 128 of a picture 1920 wide become { 0,
    // 64, 1920, 128 }.
    process_frame_part(&h->descriptor, &call, PixelRect{ left, first, right, end });
    if (h->note_frame != nullptr)
        h->note_frame(-1);
    // May be either buffer; the pipeline compares it with `scratch` to learn where the result
    // lies.
    return call.image;
}

YcPixel* core_host_render(void* host, int32_t frame, YcPixel* image, YcPixel* scratch) {
    const CoreHost* h = static_cast<CoreHost*>(host);
    return core_host_render_part(host, frame, image, scratch, 0, h->height, 0, h->width);
}

void core_host_work(void* host, int32_t frame, FrameWorkRows* rows) {
    const CoreHost* h = static_cast<const CoreHost*>(host);
    const FrameWork w = frame_work(settings_block, h->preview != 0, h->width, h->height, frame);
    // What requests read of this frame, whereas w.read below is what this frame reads of frame
    // `asks`.
    const PixelRect read = source_pixels_read(settings_block, h->width, h->height, frame);
    rows->changes = w.changes;
    rows->first = w.changed.top;
    rows->end = w.changed.bottom;
    rows->left = w.changed.left;
    rows->right = w.changed.right;
    rows->source_first = read.top;
    rows->source_end = read.bottom;
    rows->source_left = read.left;
    rows->source_right = read.right;
    const FrameReaders readers = frame_readers(settings_block, frame);
    rows->first_reader = readers.first;
    rows->last_reader = readers.last;
    // -1 stands for no request, since frame 0 is a valid source.
    rows->asks = w.changes ? w.source : -1;
    rows->asked_first = w.read.top;
    rows->asked_end = w.read.bottom;
    rows->asked_left = w.read.left;
    rows->asked_right = w.read.right;
}
