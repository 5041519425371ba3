// The host that a program is to the core when it runs the core in its own process: the two
// services that process_frame calls, served from a pipeline's source frames as the stand-in
// host serves the DLL, and the renderer's calls that the pipeline makes (FramePipelineSetup).
// One core per process: the core reads its settings from settings_block.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"
#include "pipeline/frame_pipeline.h"
#include "settings/copy_settings.h"

struct CoreHost {
    PluginDescriptor descriptor;
    HostServices services;
    int32_t preview;
    int32_t width, height, stride;
    int32_t cache_width, cache_height;
    FramePipeline* pipeline;
    // Told the frame before each call into the core and -1 after it, when set (parvane-cli
    // names the frame that a crash came in).
    void (*note_frame)(int32_t frame);
};

// Sets the host up for pictures of width x height stored `stride` pixels apart, with these
// settings in the core's block; the pipeline is given later (core_host_serve).
void core_host_open(CoreHost* h, const CopySettings& settings, bool preview, int32_t width,
                    int32_t height, int32_t stride);
// The pipeline whose frames the core's requests for source frames are served from.
void core_host_serve(void* host, FramePipeline* pipeline);
// The core over the rows [first, end) and columns [left, right) of one frame, on the calling
// thread, as the host calls the plug-in; core_host_render over the whole frame.
YcPixel* core_host_render_part(void* host, int32_t frame, YcPixel* image, YcPixel* scratch,
                               int32_t first, int32_t end, int32_t left, int32_t right);
YcPixel* core_host_render(void* host, int32_t frame, YcPixel* image, YcPixel* scratch);
// What the core does to a frame and what it reads, from the settings alone.
void core_host_work(void* host, int32_t frame, FrameWorkRows* rows);
