// A clip through apply's pipeline with a fake plug-in, for pipeline_test and the fuzz target:
// the plug-in asks for one frame a call as the real one does (host_set_cache_size, then
// host_cached_frame) and lays a rectangle of it over the frame at hand. Portable.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "media/y4m.h"
#include "pipeline/frame_pipeline.h"

struct PipelineRun {
    Y4mFormat format;
    int32_t frames;
    std::vector<int32_t> requests;   // the frame that each frame's call asks for
    bool piped = false;              // read as a pipe is, through a spool
    int32_t damaged = -1;            // a frame whose FRAME line is spoilt, or -1
    bool output_fails = false;       // the output is a file opened for reading only
    int32_t stop_at = -1;            // the plug-in stops the run on this frame, or -1
    int32_t deliver = -1;            // the delivery lets this many frames begin, or -1 all
    size_t slot_memory = SIZE_MAX;
    int32_t threads = 0;
};

struct PipelineOutcome {
    FramePipelineResult result;
    std::string output;              // the frames written, without the stream header
    std::map<int64_t, int> reads;    // of each frame's planes from the input
    int64_t delivered;               // what the delivery was told last: frames whole
    int64_t begun, ended;            // frames that the delivery let begin, and told of after
};

PipelineOutcome run_pipeline(const PipelineRun& run);
// What the run writes when it succeeds, by the plain conversions, one frame at a time.
std::string expected_pipeline_output(const PipelineRun& run);
