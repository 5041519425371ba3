#include "tool/core_apply.h"

#include "commands/commands.h"
#include "process/frame_work.h"
#include "process/process_frame.h"
#include "settings/copy_settings.h"

namespace {

// The host that parvane-cli is to the core: the two services that process_frame calls, over
// the pipeline's source frames, as the stand-in host serves the DLL.
struct CoreHost {
    PluginDescriptor descriptor;
    HostServices services;
    int32_t preview;
    int32_t width, height, stride;
    int32_t cache_width, cache_height;
    FramePipeline* pipeline;
};
CoreHost core_host;

int32_t HOST_CALL set_cache_size(PluginDescriptor*, int32_t width, int32_t height, int32_t,
                                 int32_t) {
    core_host.cache_width = width;
    core_host.cache_height = height;
    return 1;
}

YcPixel* HOST_CALL cached_frame(PluginDescriptor*, void*, int32_t frame_number) {
    const YcPixel* picture = core_host.pipeline == nullptr ? nullptr
        : frame_pipeline_fetch(core_host.pipeline, frame_number, core_host.cache_width,
                               core_host.cache_height);
    // The core only reads the picture; the host's signature is not const.
    return const_cast<YcPixel*>(picture);
}

bool open_core(void* context, const ParsedCommand&, const CopySettings& settings, bool preview,
               int32_t width, int32_t height, int32_t stride) {
    CoreHost* h = static_cast<CoreHost*>(context);
    *h = CoreHost{};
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
    return true;
}

// The core over the rows [first, end) and columns [left, right) of one frame, on the
// pipeline's calling thread, as the host calls the plug-in.
YcPixel* render_rows_with_core(void* context, int32_t frame, YcPixel* image, YcPixel* scratch,
                               int32_t first, int32_t end, int32_t left, int32_t right) {
    CoreHost* h = static_cast<CoreHost*>(context);
    FrameContext call = {};
    call.image = image;
    call.scratch = scratch;
    call.width = h->width;
    call.height = h->height;
    call.stride = h->stride;
    call.frame_index = frame;
    call.edit_handle = h;
    note_plugin_frame(frame);
    process_frame_part(&h->descriptor, &call, PixelRect{ left, first, right, end });
    note_plugin_frame(-1);
    return call.image;
}

YcPixel* render_with_core(void* context, int32_t frame, YcPixel* image, YcPixel* scratch) {
    const CoreHost* h = static_cast<CoreHost*>(context);
    return render_rows_with_core(context, frame, image, scratch, 0, h->height, 0, h->width);
}

// What the core does to a frame, from the settings alone (process/frame_work.h).
void core_work(void* context, int32_t frame, FrameWorkRows* rows) {
    const CoreHost* h = static_cast<const CoreHost*>(context);
    const FrameWork w = frame_work(settings_block, h->preview != 0, h->width, h->height, frame);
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
}

void serve_to_core(void* context, FramePipeline* pipeline) {
    static_cast<CoreHost*>(context)->pipeline = pipeline;
}

void close_core(void*) {}

}  // namespace

// apply's options but the last, --dll: there is no DLL to load.
const CommandSpec kCoreApplyCommand = { "apply", kApplyArguments, 2, kApplyArgumentsWhat,
                                        kApplySummary, kApplyOptions, kApplyOptionCount - 1 };

int run_core_apply(int argc, char** argv) {
    const ApplyRenderer renderer = { &core_host, open_core, render_with_core, serve_to_core,
                                     close_core, core_work, render_rows_with_core };
    return run_apply_with(kCoreApplyCommand, argc, argv, renderer);
}
