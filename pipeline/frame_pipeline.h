// apply's frames, in stages that stand in a line and hand each frame on through a queue:
//
//   read -> [spool] -> widen -> plug-in -> narrow -> write
//
// Each stage is one thread and takes the frames in the order they come, so the order holds
// by construction; the plug-in runs on the calling thread, one frame after the other, as
// the host calls it (its callbacks are not re-entrant). Widening and narrowing share each
// frame out in bands of rows on one pool of workers (band_pool.h), which also reads source
// frames ahead (source_frames.h). A fixed set of frames circulates, so what is in memory
// does not grow with the clip; docs/design.md has the picture and the numbers.
//
// With no threads (setup.threads = 0) the same stages run inline, frame after frame: the
// plain twin, which the tests compare the threaded pipeline against.
//
// On the first failure, or a stop, every queue is cancelled: every thread wakes and ends.
// The output then holds frames up to some point and must be discarded.
// Portable: the standard library's threads.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <string>

#include "host/host_interface.h"
#include "media/y4m.h"

// What the filter does to one frame, said before it runs (FramePipelineSetup::work).
struct FrameWorkRows {
    bool changes;                       // false: it hands the frame back as it came
    int32_t first, end;                 // the rows that it may change; it reads no others
    int32_t left, right;                // and within them the columns
    int32_t source_first, source_end;   // the rows that it reads of it as another frame's source
    int32_t source_left, source_right;  // and within them the columns
    int32_t first_reader, last_reader;  // the frames that read those (first > last: none)
    int32_t asks;                       // the frame whose picture it asks for (-1: none)
    int32_t asked_first, asked_end;     // the rows that it reads of that one, those that
    int32_t asked_left, asked_right;    // the rows [first, end) show, and the columns
};

// Whoever watches the output's frames (the program's end, which must not cut one in two on a
// pipe): the writer asks before each frame and tells after it, on the writer's thread.
struct FrameDelivery {
    // Before a frame's first byte: false when no frame may begin any more, and the run
    // stops there (PIPELINE_STOPPED).
    bool (*begin)(void* context);
    // After the frame that begin let through: `frames` went out whole in all, and this one
    // is among them when `whole` (written and flushed), not when its write failed.
    void (*end)(void* context, int64_t frames, bool whole);
    void* context;
};

struct FramePipelineSetup {
    Y4mInput* input;            // opened; the frames of the output are read
    FILE* output;               // the stream header is written; the frames follow
    int32_t stride;             // pitch of the host's two pictures, >= width
    // Runs the plug-in over `frame`: `image` holds the frame, `scratch` is free, both of
    // `stride`. Answers the picture that holds the result, one of the two. Its requests for
    // frames go to frame_pipeline_fetch.
    YcPixel* (*process)(void* context, int32_t frame, YcPixel* image, YcPixel* scratch);
    void* process_context;
    void (*progress)(void* context, int64_t frames_written);   // on the calling thread
    void* progress_context;
    // Workers of the pool; -1 for as many as the processors call for; 0 runs every stage
    // inline on the calling thread.
    int32_t threads = -1;
    // The output's frames: first_frame to last_frame, both included, or to the clip's end.
    // The frames before the first are read only for the plug-in's requests (and the guesses
    // of reading ahead), never run through it.
    int64_t first_frame = 0;
    int64_t last_frame = INT64_MAX;
    // Called with each frame whose planes are read from the input, under its lock (tests).
    void (*on_read)(void* context, int64_t frame) = nullptr;
    void* on_read_context = nullptr;
    // What the slots that read ahead may take together (tests give little).
    size_t slot_memory = SIZE_MAX;
    // For a filter that runs in this process and says beforehand what it does to each frame
    // (null for a plug-in of its own module, which is given every frame whole): a frame that
    // it hands back as it came is not given to it, its bytes pass through; of the others,
    // only the rows that it reads or changes are widened, once, into the one picture that
    // is both `image` and the frame's picture for later requests, and only the rows that
    // it changes are narrowed (the rectangles of them, in fact: the columns too). A frame
    // that no other frame reads is not widened whole at all: with process_rows, it is
    // widened, worked and narrowed a band of rows at a time, each band in pictures that stay
    // in the processor's caches. Such a filter never writes `image`, and reads no rows of a
    // picture but those it is said to read. Needs stride == width (otherwise ignored). The
    // bytes are the same as without it.
    void (*work)(void* context, int32_t frame, FrameWorkRows* rows) = nullptr;
    void* work_context = nullptr;
    // With `work`, what runs the filter over the rows [first, end) and within them the
    // columns [left, right) of `scratch` alone, those that are narrowed, leaving its other
    // pixels as they are; null: `process`. For a frame in bands it is called once a band,
    // on the pool's workers but never two at once, with pictures that hold the band's rows
    // alone.
    YcPixel* (*process_rows)(void* context, int32_t frame, YcPixel* image, YcPixel* scratch,
                             int32_t first, int32_t end, int32_t left, int32_t right) = nullptr;
    // Null: every frame goes out.
    const FrameDelivery* delivery = nullptr;
    // What the two pictures of a band take each, at most, when a frame is worked in bands
    // (frame_pipeline.cpp); tests give little, for many bands.
    size_t band_bytes = size_t{128} << 10;
    // The runs that a frame's bands go in, at once; 0: as many as a frame's conversions are
    // shared out in (tests give more, so that bands wait for each other on any machine).
    int32_t band_runs = 0;
};

enum FramePipelineEnd {
    PIPELINE_DONE,
    PIPELINE_INPUT_FAILED,      // a damaged or unreadable input; `error` says what
    PIPELINE_OUTPUT_FAILED,     // the output cannot be written: `write_errno` says why
    PIPELINE_STOPPED,           // stop_frame_pipeline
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

// host_cached_frame's pictures while the pipeline runs, with HostFrameSource::fetch's
// signature; the context is the pipeline.
const YcPixel* frame_pipeline_fetch(void* pipeline, int32_t frame, int32_t width,
                                    int32_t height);
// Ends the run as soon as every stage has seen it: from the plug-in's call or any thread.
void stop_frame_pipeline(FramePipeline* pipeline);
