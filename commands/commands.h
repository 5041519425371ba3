// The commands that both tools have, one file each: each takes the arguments after its name
// and answers the exit status, 0 on success, non-zero after a one-line message. apply is
// shared up to what renders a frame, which each tool gives (ApplyRenderer).
#pragma once

#include <stdint.h>

#include "commands/command_support.h"
#include "host/host_interface.h"
#include "pipeline/frame_pipeline.h"

// Each command's table of options (command_support.h), beside its run function.
extern const CommandSpec kToBlockCommand, kToTextCommand, kGenerateCommand;
int run_to_block(int argc, char** argv);   // convert.cpp
int run_to_text(int argc, char** argv);    // convert.cpp
int run_generate(int argc, char** argv);   // generate.cpp

// apply.cpp. The options of apply; the last, --dll, is parvane-host's alone.
extern const CommandOption kApplyOptions[];
extern const size_t kApplyOptionCount;
extern const char kApplyArguments[], kApplyArgumentsWhat[], kApplySummary[];

// What runs the plug-in over apply's frames: the DLL through the stand-in host, or the
// plug-in's core linked into the tool.
struct ApplyRenderer {
    void* context;
    // Loads what renders the frames, with the settings and the preview checkbox, for
    // pictures of width x height with rows of `stride` pixels; false after the one-line
    // message.
    bool (*open)(void* context, const ParsedCommand& args, const CopySettings& settings,
                 bool preview, int32_t width, int32_t height, int32_t stride);
    // The pipeline's process (frame_pipeline.h): the plug-in over one frame.
    YcPixel* (*process)(void* context, int32_t frame, YcPixel* image, YcPixel* scratch);
    // The plug-in's requests for source frames go to `pipeline` from now on; null: no more.
    void (*serve)(void* context, FramePipeline* pipeline);
    void (*close)(void* context);
    // A filter in this process that says beforehand what it does to each frame
    // (FramePipelineSetup::work); its pictures' rows are then exactly the width. Null for
    // the DLL, which is given every frame whole.
    void (*work)(void* context, int32_t frame, FrameWorkRows* rows) = nullptr;
    // With `work`: the pipeline's process_rows, which writes only the rows and columns it
    // is given.
    YcPixel* (*process_rows)(void* context, int32_t frame, YcPixel* image, YcPixel* scratch,
                             int32_t first, int32_t end, int32_t left, int32_t right) = nullptr;
};
int run_apply_with(const CommandSpec& spec, int argc, char** argv, const ApplyRenderer& renderer);
