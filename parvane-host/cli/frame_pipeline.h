// apply's frames on up to twenty threads. The plug-in runs on the calling thread, one frame
// after the other in order, as the host calls it (its callbacks are not re-entrant); around
// it one thread reads the next frames, one keeps a pipe's frames in the spool, a thread for
// every two processors (six at most) widens them and as many narrow the finished ones, each
// stage sharing a frame out in bands of rows, and one writes them in order, each handing a
// frame on through a queue. A fixed set of frames circulates (8, or 4 above 16 MiB a
// picture, down to 2 for pictures beyond 4K), so what is in memory does not grow with the
// clip.
//
// host_cached_frame is served from a FrameCache on the calling thread: every frame read for
// the output goes in as it passes. A frame that it does not hold comes from the frames on
// their way to the plug-in, when it is one of them and already widened; or from a slot that
// read it ahead, when the trend of the plug-in's requests pointed to it (up to four slots,
// each with a thread and a picture, for pictures up to 3840 x 2160); or else it is read and
// widened there and then. The input is shared by the reading threads under one lock.
//
// On the first failure every thread stops; the output holds frames up to some point and
// must be discarded, as after any failure. An interrupt ends the process at once (the
// interrupt handler of command_support.h), whichever thread is busy.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "host/host_interface.h"
#include "parvane-host/clip/y4m.h"

struct FramePipelineSetup {
    Y4mInput* input;            // opened; every frame of it is read
    FILE* output;               // the stream header is written; the frames follow
    int32_t stride;             // pitch of the host's two pictures, > width
    // Runs the plug-in over `frame`: `image` holds the frame, `scratch` is free, both of
    // `stride`. Answers the picture that holds the result, one of the two.
    YcPixel* (*process)(void* context, int32_t frame, YcPixel* image, YcPixel* scratch);
    void* process_context;
    void (*progress)(void* context, int64_t frames_written);   // on the calling thread
    void* progress_context;
};

enum FramePipelineEnd {
    PIPELINE_DONE,
    PIPELINE_INPUT_FAILED,      // a damaged or unreadable input; `error` says what
    PIPELINE_OUTPUT_FAILED,     // the output cannot be written: `write_errno` says why
};

struct FramePipelineResult {
    FramePipelineEnd end;
    int64_t frames;             // written to the output
    std::string error;          // an input failure, without the file's name
    int write_errno;            // an output failure's errno, or 0
    // A thread still waits in a read or write that has not returned (a pipe that stays
    // silent). The caller discards the output, reports, and ends the process without
    // waiting for it.
    bool threads_left;
};

// The frames in circulation and the cache, allocated for the setup's format; throws
// std::bad_alloc when they do not fit. run_frame_pipeline runs the clip through and frees
// them (unless a thread is left behind, which keeps them).
struct FramePipeline;
FramePipeline* new_frame_pipeline(const FramePipelineSetup& setup);
FramePipelineResult run_frame_pipeline(FramePipeline* pipeline);
