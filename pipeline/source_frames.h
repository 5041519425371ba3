// The source frames that the plug-in asks for through host_cached_frame, for `apply` and
// for `window --clip` alike: the frame cache (media/frame_cache.h), the trend of the
// plug-in's requests, slots that read the frames it points to ahead of the call on the
// pool's workers, and the frames already on their way to the plug-in. One thread, the
// plug-in's, calls these functions; the slots' reads run on the pool.
//
// A request is answered from the cache; else from the frames coming, when it is one of
// them (waiting for it to be widened); else from a slot that holds or reads it; else it is
// read and widened on the plug-in's thread there and then. Whatever the workers' timing,
// the same requests read the same frames: a slot that is still reading is waited for, never
// dropped, so the plain twin (a pool of no workers) reads exactly what the threads read.
// Portable.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "media/frame_cache.h"
#include "media/y4m.h"
#include "media/band_pool.h"
#include "media/frame_queue.h"
#include "media/samples.h"
#include "pipeline/shared_input.h"

enum : int32_t { kSourceSlots = 4 };

// How many slots read ahead for pictures of `f`: all of them for small pictures, fewer for
// large ones, none beyond 4K (their room stays free for the cache and the frames in
// circulation).
int32_t source_slots_for(const Y4mFormat& f);

struct SourceFramesSetup {
    SharedInput* input;
    const Y4mFormat* format;
    BandPool* pool;              // the slots' reads, the bands of the plug-in thread's reads
    int32_t bands;               // that a picture widened here is shared out in
    bool streamed;               // widen past the processor's caches (samples.h)
    int32_t slots;               // 0 .. kSourceSlots
    size_t slot_memory;          // what the slots' planes and pictures may take together
    // The frames after the one at hand that are on their way to the plug-in: frames
    // (at_hand, at_hand + coming_frames). coming() answers such a frame's widened picture,
    // waiting for it, or null when it does not come (the clip ends before it, a stop).
    int64_t coming_frames;
    const YcPixel* (*coming)(void* context, int64_t frame);
    void* coming_context;
    // The rows of `frame` that requests for it read (whole chroma rows), and within them
    // the columns (*columns, whole chroma samples), for a filter that says so; a picture
    // read here for a request then has only those read from the input and widened. Null:
    // all. Called on the pool's workers too.
    PictureRows (*rows_read)(void* context, int64_t frame, PictureColumns* columns) = nullptr;
    void* rows_read_context = nullptr;
};

enum SourceSlotState {
    SLOT_FREE,
    SLOT_IN_FLIGHT,              // handed to the pool; `done` gets the outcome
    SLOT_READY,                  // `picture` holds the frame
    SLOT_NO_FRAME,               // the stream ends before it
    SLOT_FAILED,                 // `error` says why
    SLOT_NO_ROOM,                // no memory for it: read it when asked for
};

// A source frame read and widened ahead of the call that asks for it. The plug-in's thread
// owns the slot but while it is in flight, when the worker that claimed it alone touches
// the planes, the picture and the error.
struct SourceSlot {
    int64_t frame = -1;
    SourceSlotState state = SLOT_FREE;
    std::atomic<int> claim{0};   // in flight: 0 waits for a worker, 1 a worker has it,
                                 // 2 taken back by the plug-in's thread
    FrameQueue<SourceSlotState> done{1};
    std::string error;
    std::vector<uint8_t> planes;
    PictureStorage picture;      // pitch = width; trades storage with the cache
    bool room = false;           // counted in slot_bytes, once for the slot's life
};

struct SourceFrames {
    SourceFramesSetup setup;
    FrameCache cache;
    FrameRequestTrend trend;
    int64_t at_hand = -1;        // the frame whose call runs
    int64_t asked = -1;          // the frame that the call asked for, or -1
    std::vector<uint8_t> planes; // of the reads on the plug-in's thread
    std::string error;           // the first failure of a request; later ones answer null
    SourceSlot slots[kSourceSlots];
    size_t slot_bytes = 0;       // that the slots took
    // Frames each slot read in vain: taken back or replaced before anyone asked, for the tests.
    uint32_t read_in_vain = 0;
};

// Sizes the cache and the planes; throws std::bad_alloc.
void source_frames_init(SourceFrames* s, const SourceFramesSetup& setup);

// The call on `frame` begins, its picture widened into `picture` (pitch = width): the cache
// adopts it and hands back storage for the next frame. Null: the cache takes nothing.
void source_frames_begin(SourceFrames* s, int64_t frame, PictureStorage* picture);
// host_cached_frame: the picture of `frame`, or null (none, or a failure in s->error).
// The signature of HostFrameSource::fetch.
const YcPixel* source_frames_fetch(void* context, int32_t frame, int32_t width,
                                   int32_t height);
// The call is over: its request joins the trend and the slots read what it points to,
// and then `also` (frames likely to be asked for next, -1 for none).
void source_frames_end(SourceFrames* s, const int64_t* also = nullptr, int32_t also_count = 0);

// For a window that shows the clip: frame `frame` into `picture` (rows of `pitch`), from the
// cache or a slot, or read and widened here (and kept in the cache, for the plug-in's
// request that follows). Ends the call of the frame shown before, begins this one's, and
// reads its neighbours ahead. False when it cannot be read (s->error says why).
bool source_frames_show(SourceFrames* s, int32_t frame, YcPixel* picture, int32_t pitch);

// A stop: waits for the slots give up.
void source_frames_cancel(SourceFrames* s);
// Waits for every slot in flight; before the pool's workers end.
void source_frames_settle(SourceFrames* s);
