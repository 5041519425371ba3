// parvane-host apply: the plug-in DLL over a clip through the stand-in host, as the host
// editor renders it; commands/apply.cpp has the rest of the command.
#include <string>

#include "parvane-host/cli/command_support.h"
#include "parvane-host/cli/commands.h"
#include "pipeline/frame_pipeline.h"

namespace {

struct DllRender {
    LoadedPlugin plugin;
    HostEdit edit;              // its frames are the pipeline's
    int32_t width, height, stride;
};

bool open_dll(void* context, const ParsedCommand& args, const CopySettings& settings,
              bool preview, int32_t width, int32_t height, int32_t stride) {
    DllRender* r = static_cast<DllRender*>(context);
    if (!load_plugin_or_report(args.text("--dll", default_dll_path()), &r->plugin))
        return false;
    set_plugin_settings(r->plugin, settings);
    host_state.preview = preview ? 1 : 0;
    r->width = width;
    r->height = height;
    r->stride = stride;
    return true;
}

// The plug-in over one frame, on the pipeline's calling thread.
YcPixel* render_with_dll(void* context, int32_t frame, YcPixel* image, YcPixel* scratch) {
    DllRender* r = static_cast<DllRender*>(context);
    FramePictures pictures = { image, scratch, r->width, r->height, r->stride };
    note_plugin_frame(frame);
    run_frame(r->plugin, &r->edit, frame, &pictures);
    note_plugin_frame(-1);
    return pictures.image;
}

void serve_to_dll(void* context, FramePipeline* pipeline) {
    DllRender* r = static_cast<DllRender*>(context);
    r->edit.frames = pipeline != nullptr ? HostFrameSource{ frame_pipeline_fetch, pipeline }
                                         : HostFrameSource{};
}

void close_dll(void* context) {
    unload_plugin(&static_cast<DllRender*>(context)->plugin);
}

}  // namespace

const CommandSpec kApplyCommand = { "apply", kApplyArguments, 2, kApplyArgumentsWhat,
                                    kApplySummary, kApplyOptions, kApplyOptionCount };

int run_apply(int argc, char** argv) {
    DllRender render;
    render.plugin = LoadedPlugin{};
    const ApplyRenderer renderer = { &render, open_dll, render_with_dll, serve_to_dll, close_dll };
    return run_apply_with(kApplyCommand, argc, argv, renderer);
}
