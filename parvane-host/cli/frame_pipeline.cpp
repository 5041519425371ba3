#include "parvane-host/cli/frame_pipeline.h"

#include <errno.h>
#include <process.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "parvane-host/clip/files.h"
#include "parvane-host/clip/frame_cache.h"
#include "parvane-host/clip/samples.h"
#include "parvane-host/runtime/host_runtime.h"

static const char kFrameLine[] = "FRAME\n";
static const size_t kFrameLineBytes = sizeof kFrameLine - 1;
// Pictures above this are widened past the processor's caches: a core's share of them is
// far smaller, and the plug-in reads the picture on another core.
static const size_t kStreamedPictureBytes = size_t{4} << 20;
// What the frames in circulation may hold together once their pictures are large: four
// frames of 3840 x 2160 fit, two of 7680 x 4320 go beyond it.
static const size_t kCirculatingBytes = size_t{512} << 20;
// Threads each of widening and narrowing: six left the plug-in almost no wait at 3840 x 2160
// on sixteen processors.
static const int kMostPairs = 6;
// Source frames read ahead of the plug-in's call, a picture and a thread each: four for
// pictures up to 16 MiB, two up to 64 MiB (3840 x 2160 is 50 MB). Larger ones are read on
// the plug-in's thread when asked for, so that the room they would take stays free for the
// cache and the frames in circulation.
static const int kSourceSlots = 4;

// One frame on its way through. `bytes` is the frame as the output stores it, its FRAME
// line and then its planes: the input's planes are read into it and the output's are
// narrowed into it, so each frame is written with one call.
struct PipelineJob {
    int64_t frame;
    bool spool_later;                // a pipe's frame read straight into `bytes`
    // A stage of several threads shares each frame out in bands of rows: bands handed out,
    // and bands not yet done (the thread that finishes the last one passes the frame on).
    int32_t bands_taken = 0;
    volatile LONG bands_left = 0;
    std::vector<uint8_t> bytes;
    PictureStorage cached;           // pitch = width, for the frame cache
    PictureStorage image;            // pitch = stride, for the plug-in
};

// A source frame that the plug-in's requests point to, read and widened ahead of the call
// that asks for it. The plug-in's thread wants a frame and takes the picture; a reading
// thread alone touches the planes and the picture while the slot is busy.
enum SourceSlotState {
    SLOT_FREE,
    SLOT_WANTED,
    SLOT_BUSY,
    SLOT_READY,                      // `picture` holds the frame
    SLOT_NO_FRAME,                   // the stream ends before it
    SLOT_FAILED,                     // `error` says why
    SLOT_NO_ROOM,                    // no memory for it here: read it when asked for
};
struct SourceSlot {
    int64_t frame = -1;
    SourceSlotState state = SLOT_FREE;
    std::string error;
    std::vector<uint8_t> planes;
    PictureStorage picture;          // pitch = width, for the frame cache
};

struct FramePipeline;

// A first-in, first-out hand-over between two threads. Waits give up when the pipeline
// stops; the bound is the number of jobs in circulation.
struct PipelineQueue {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::deque<PipelineJob*> jobs;
    int producers = 1;             // threads that push; closed when each has closed it
    bool closed = false;

    void push(PipelineJob* job) {
        AcquireSRWLockExclusive(&lock);
        jobs.push_back(job);
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }
    void close() {
        AcquireSRWLockExclusive(&lock);
        closed = --producers <= 0;
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }
    // The next job, or with `frame` >= 0 the job of that frame (two threads of one stage
    // finish frames in either order); null once the queue is closed without it, or the
    // pipeline stops.
    PipelineJob* pop(const FramePipeline& shared, int64_t frame = -1);
    // One of `bands` bands of the first job: the job leaves the queue with its last band.
    // Null as for pop.
    PipelineJob* take_band(const FramePipeline& shared, int32_t bands, int32_t* band);
};

struct FramePipeline {
    FramePipelineSetup setup_copy;
    const FramePipelineSetup* setup;
    const Y4mFormat* format;
    volatile LONG stopping;
    SRWLOCK failure_lock;
    FramePipelineEnd end;
    std::string error;
    int write_errno;
    volatile LONG written;

    // The input, read by the reading thread and by the cache on the plug-in's thread; then
    // the spool, which the spooling thread writes apart from the reading. Taken in this
    // order. `unspooled`: frames of a pipe read but not yet in the spool, a few at most.
    SRWLOCK input_lock;
    SRWLOCK spool_lock;
    CONDITION_VARIABLE spool_changed;
    std::vector<int64_t> unspooled;
    bool streamed;                   // pictures widened past the caches
    int32_t bands;                   // threads each of widening and narrowing, and the bands
                                     // that they share each frame out in

    PipelineQueue free_jobs, read, spooled, widened, processed, narrowed;

    // The cache and its reading, on the plug-in's thread only, with the trend of the
    // plug-in's requests: the frame at hand, and the frame that its call asked for.
    FrameCache cache;
    std::vector<uint8_t> fetch_planes;
    std::string fetch_error;
    FrameRequestTrend trend;
    int64_t at_hand;
    int64_t asked;

    // Source frames read ahead, under their lock.
    SRWLOCK source_lock;
    CONDITION_VARIABLE source_changed;
    SourceSlot sources[kSourceSlots];
    int32_t source_slots;            // in use, 0 to kSourceSlots
    bool sources_closed;             // the plug-in is done: the reading threads end

    std::vector<PipelineJob> jobs;
    PictureStorage scratch;          // the plug-in's second picture

    bool stopped() const {
        return stopping != 0;
    }
    // The first failure wins; the others are what it caused.
    void fail(FramePipelineEnd why, const std::string& message, int reason = 0) {
        AcquireSRWLockExclusive(&failure_lock);
        if (end == PIPELINE_DONE) {
            end = why;
            error = message;
            write_errno = reason;
        }
        ReleaseSRWLockExclusive(&failure_lock);
        InterlockedExchange(&stopping, 1);
        // Through each queue's lock, so that no thread is between its look and its sleep.
        for (PipelineQueue* q : { &free_jobs, &read, &spooled, &widened, &processed, &narrowed }) {
            AcquireSRWLockExclusive(&q->lock);
            ReleaseSRWLockExclusive(&q->lock);
            WakeAllConditionVariable(&q->changed);
        }
        AcquireSRWLockExclusive(&spool_lock);
        ReleaseSRWLockExclusive(&spool_lock);
        WakeAllConditionVariable(&spool_changed);
        AcquireSRWLockExclusive(&source_lock);
        ReleaseSRWLockExclusive(&source_lock);
        WakeAllConditionVariable(&source_changed);
    }
};

PipelineJob* PipelineQueue::pop(const FramePipeline& shared, int64_t frame) {
    AcquireSRWLockExclusive(&lock);
    const auto wanted = [&]() {
        for (auto at = jobs.begin(); at != jobs.end(); ++at)
            if (frame < 0 || (*at)->frame == frame)
                return at;
        return jobs.end();
    };
    auto at = wanted();
    while (at == jobs.end() && !closed && !shared.stopped()) {
        SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        at = wanted();
    }
    PipelineJob* job = nullptr;
    if (at != jobs.end() && !shared.stopped()) {
        job = *at;
        jobs.erase(at);
    }
    ReleaseSRWLockExclusive(&lock);
    return job;
}

PipelineJob* PipelineQueue::take_band(const FramePipeline& shared, int32_t bands,
                                      int32_t* band) {
    AcquireSRWLockExclusive(&lock);
    while (jobs.empty() && !closed && !shared.stopped())
        SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
    PipelineJob* job = nullptr;
    if (!jobs.empty() && !shared.stopped()) {
        job = jobs.front();
        if (job->bands_taken == 0)
            job->bands_left = bands;
        *band = job->bands_taken++;
        if (job->bands_taken == bands) {
            job->bands_taken = 0;
            jobs.pop_front();
        }
    }
    ReleaseSRWLockExclusive(&lock);
    return job;
}

namespace {

bool is_unspooled(const FramePipeline& s, int64_t frame) {
    for (int64_t f : s.unspooled)
        if (f == frame)
            return true;
    return false;
}

// Indexes and reads one frame's planes. 1: read; 0: the stream ends before it; -1: failed.
// The reading thread passes `spool_later`: a pipe's next frame is then left for the spooling
// thread. A frame that is still on its way to the spool is waited for.
int read_frame(FramePipeline* s, int64_t frame, uint8_t* planes, std::string* error,
               bool* spool_later) {
    Y4mInput* in = s->setup->input;
    AcquireSRWLockExclusive(&s->input_lock);
    const bool indexed = frame >= 0 && frame < static_cast<int64_t>(in->frame_offsets.size());
    int r;
    if (in->spool != nullptr && (indexed || spool_later == nullptr)) {
        AcquireSRWLockExclusive(&s->spool_lock);
        while (indexed && is_unspooled(*s, frame) && !s->stopped())
            SleepConditionVariableSRW(&s->spool_changed, &s->spool_lock, INFINITE, 0);
        if (s->stopped()) {
            *error = "stopped";
            r = -1;
        } else {
            r = fetch_y4m_frame(in, frame, planes, error);
        }
        ReleaseSRWLockExclusive(&s->spool_lock);
        if (spool_later)
            *spool_later = false;
    } else {
        r = fetch_y4m_frame(in, frame, planes, error, spool_later);
        if (r > 0 && spool_later && *spool_later) {
            AcquireSRWLockExclusive(&s->spool_lock);
            s->unspooled.push_back(frame);
            ReleaseSRWLockExclusive(&s->spool_lock);
        }
    }
    ReleaseSRWLockExclusive(&s->input_lock);
    return r;
}

unsigned __stdcall read_ahead(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    for (int64_t frame = 0;; ++frame) {
        PipelineJob* job = s->free_jobs.pop(*s);
        if (job == nullptr)
            break;
        // The cache hands back storage of its own, which may be new.
        try {
            job->cached.resize(static_cast<size_t>(s->format->width) * s->format->height);
        } catch (const std::bad_alloc&) {
            s->fail(PIPELINE_INPUT_FAILED, too_large_for_memory(*s->format));
            break;
        }
        std::string error;
        const int r = read_frame(s, frame, job->bytes.data() + kFrameLineBytes, &error,
                                 &job->spool_later);
        if (r == 0) {
            s->free_jobs.push(job);
            break;
        }
        if (r < 0) {
            s->fail(PIPELINE_INPUT_FAILED, error);
            break;
        }
        if (frame > INT32_MAX) {
            s->fail(PIPELINE_INPUT_FAILED, "more frames than the host numbers");
            break;
        }
        job->frame = frame;
        s->read.push(job);
    }
    s->read.close();
    return 0;
}

// A pipe's frames into the spool, off the reading thread: under Wine, reading a pipe and
// writing a file cost about the same, and the two now overlap.
unsigned __stdcall spool_behind_reading(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    while (PipelineJob* job = s->read.pop(*s)) {
        if (job->spool_later) {
            std::string error;
            AcquireSRWLockExclusive(&s->spool_lock);
            const bool kept = spool_y4m_frame(s->setup->input, job->frame,
                                              job->bytes.data() + kFrameLineBytes, &error);
            for (size_t i = 0; i < s->unspooled.size(); ++i)
                if (s->unspooled[i] == job->frame)
                    s->unspooled.erase(s->unspooled.begin() + static_cast<ptrdiff_t>(i));
            ReleaseSRWLockExclusive(&s->spool_lock);
            WakeAllConditionVariable(&s->spool_changed);
            if (!kept) {
                s->fail(PIPELINE_INPUT_FAILED, error);
                break;
            }
        }
        s->spooled.push(job);
    }
    s->spooled.close();
    return 0;
}

unsigned __stdcall widen_ahead(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    const Y4mFormat& f = *s->format;
    int32_t band;
    while (PipelineJob* job = s->spooled.take_band(*s, s->bands, &band)) {
        widen_plane_rows(f, job->bytes.data() + kFrameLineBytes, picture_band(f, band, s->bands),
                         job->cached.data(), f.width, job->image.data(), s->setup->stride,
                         s->streamed);
        if (InterlockedDecrement(&job->bands_left) == 0)
            s->widened.push(job);
    }
    s->widened.close();
    return 0;
}

unsigned __stdcall narrow_behind(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    const Y4mFormat& f = *s->format;
    int32_t band;
    while (PipelineJob* job = s->processed.take_band(*s, s->bands, &band)) {
        narrow_picture_rows(f, job->image.data(), s->setup->stride,
                            picture_band(f, band, s->bands), job->bytes.data() + kFrameLineBytes);
        if (InterlockedDecrement(&job->bands_left) == 0)
            s->narrowed.push(job);
    }
    s->narrowed.close();
    return 0;
}

unsigned __stdcall write_behind(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    FILE* out = s->setup->output;
    for (int64_t frame = 0;; ++frame) {
        PipelineJob* job = s->narrowed.pop(*s, frame);
        if (job == nullptr)
            break;
        errno = 0;
        if (write_in_slices(out, job->bytes.data(), job->bytes.size()) != job->bytes.size()
            || ferror(out)) {
            s->fail(PIPELINE_OUTPUT_FAILED, std::string(), errno);
            break;
        }
        note_frames_delivered(InterlockedIncrement(&s->written));
        s->free_jobs.push(job);
    }
    return 0;
}

// Source frames that the slots want, read and widened into them.
unsigned __stdcall read_sources(void* context) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    const Y4mFormat& f = *s->format;
    AcquireSRWLockExclusive(&s->source_lock);
    for (;;) {
        SourceSlot* slot = nullptr;
        for (int32_t i = 0; i < s->source_slots && slot == nullptr; ++i)
            if (s->sources[i].state == SLOT_WANTED)
                slot = &s->sources[i];
        if (slot == nullptr) {
            if (s->sources_closed || s->stopped())
                break;
            SleepConditionVariableSRW(&s->source_changed, &s->source_lock, INFINITE, 0);
            continue;
        }
        slot->state = SLOT_BUSY;
        const int64_t frame = slot->frame;
        ReleaseSRWLockExclusive(&s->source_lock);

        SourceSlotState done = SLOT_READY;
        std::string error;
        try {
            slot->planes.resize(static_cast<size_t>(frame_bytes(f)));
            slot->picture.resize(static_cast<size_t>(f.width) * f.height);
        } catch (const std::bad_alloc&) {
            slot->planes = std::vector<uint8_t>();
            slot->picture = PictureStorage();
            done = SLOT_NO_ROOM;
        }
        if (done == SLOT_READY) {
            const int r = read_frame(s, frame, slot->planes.data(), &error, nullptr);
            if (r > 0)
                widen_planes(f, slot->planes.data(), slot->picture.data(), f.width, nullptr, 0,
                             s->streamed);
            done = r > 0 ? SLOT_READY : r == 0 ? SLOT_NO_FRAME : SLOT_FAILED;
        }

        AcquireSRWLockExclusive(&s->source_lock);
        slot->state = done;
        slot->error = error;
        WakeAllConditionVariable(&s->source_changed);
    }
    ReleaseSRWLockExclusive(&s->source_lock);
    return 0;
}

bool is_coming(const FramePipeline& s, int64_t frame) {
    return frame > s.at_hand && frame <= s.at_hand + static_cast<int64_t>(s.jobs.size());
}

// After the plug-in's call: the slots want the next frames that its requests point to,
// unless the cache holds them or they are among the next frames of the clip, which are
// on their way to the plug-in. A slot that holds a frame no longer pointed to is reused.
void want_sources(FramePipeline* s) {
    if (s->asked >= 0)
        frame_trend_note(&s->trend, s->at_hand, s->asked);
    else
        frame_trend_forget(&s->trend);
    if (s->source_slots == 0)
        return;
    int64_t wanted[kSourceSlots];
    for (int k = 0; k < kSourceSlots; ++k)
        wanted[k] = k < s->source_slots ? frame_trend_next(s->trend, k + 1) : -1;
    const auto is_wanted = [&](int64_t frame) {
        return frame >= 0 && std::find(std::begin(wanted), std::end(wanted), frame) != std::end(wanted);
    };
    bool changed = false;
    AcquireSRWLockExclusive(&s->source_lock);
    for (int64_t frame : wanted) {
        if (frame < 0 || is_coming(*s, frame) || frame_cache_holds(s->cache, frame))
            continue;
        SourceSlot* room = nullptr;
        for (int32_t i = 0; i < s->source_slots; ++i) {
            SourceSlot& slot = s->sources[i];
            if (slot.state != SLOT_FREE && slot.frame == frame) {
                room = nullptr;
                break;
            }
            if (room == nullptr && slot.state != SLOT_BUSY
                && (slot.state == SLOT_FREE || !is_wanted(slot.frame)))
                room = &slot;
        }
        if (room != nullptr) {
            room->frame = frame;
            room->state = SLOT_WANTED;
            changed = true;
        }
    }
    ReleaseSRWLockExclusive(&s->source_lock);
    if (changed)
        WakeAllConditionVariable(&s->source_changed);
}

// A source frame that a slot has or is reading; null when no slot has it, or none could
// read it (the caller reads it then). A slot that still waits for its thread is taken back.
const YcPixel* take_source(FramePipeline* s, int64_t frame, bool* answered) {
    *answered = false;
    const YcPixel* picture = nullptr;
    AcquireSRWLockExclusive(&s->source_lock);
    for (int32_t i = 0; i < s->source_slots; ++i) {
        SourceSlot& slot = s->sources[i];
        if (slot.state == SLOT_FREE || slot.frame != frame)
            continue;
        if (slot.state == SLOT_WANTED)
            slot.state = SLOT_FREE;
        while (slot.state == SLOT_BUSY && !s->stopped())
            SleepConditionVariableSRW(&s->source_changed, &s->source_lock, INFINITE, 0);
        if (slot.state == SLOT_BUSY) {           // stopping: the pipeline's failure says why
            s->fetch_error = "stopped";
            *answered = true;
        } else if (slot.state == SLOT_READY) {
            picture = slot.picture.data();
            slot.picture = frame_cache_adopt(&s->cache, frame, std::move(slot.picture));
            *answered = true;
        } else if (slot.state == SLOT_NO_FRAME) {
            *answered = true;
        } else if (slot.state == SLOT_FAILED) {
            s->fetch_error = slot.error;
            *answered = true;
        }
        if (slot.state != SLOT_BUSY)
            slot.state = SLOT_FREE;
        break;
    }
    ReleaseSRWLockExclusive(&s->source_lock);
    return picture;
}

// A frame that the plug-in asks for before its turn, once widened on its way to it.
const YcPixel* coming_picture(FramePipeline* s, int64_t frame) {
    const YcPixel* picture = nullptr;
    AcquireSRWLockExclusive(&s->widened.lock);
    for (const PipelineJob* job : s->widened.jobs)
        if (job->frame == frame)
            picture = job->cached.data();
    ReleaseSRWLockExclusive(&s->widened.lock);
    return picture;
}

// host_cached_frame's pictures: from the cache, from a frame on its way to the plug-in or
// read ahead, or read and widened into the cache there and then.
const YcPixel* fetch_cached(void* context, int32_t frame, int32_t width, int32_t height) {
    FramePipeline* s = static_cast<FramePipeline*>(context);
    const Y4mFormat& f = *s->format;
    if (width != f.width || height != f.height || !s->fetch_error.empty())
        return nullptr;
    s->asked = frame;
    frame_cache_set_size(&s->cache, width, height);
    if (const YcPixel* held = frame_cache_find(&s->cache, frame))
        return held;
    if (is_coming(*s, frame)) {
        if (const YcPixel* coming = coming_picture(s, frame))
            return coming;
    }
    bool answered;
    const YcPixel* taken = take_source(s, frame, &answered);
    if (answered)
        return taken;
    // Frames before the clip's start or past its end are no picture: the host has none.
    const int r = read_frame(s, frame, s->fetch_planes.data(), &s->fetch_error, nullptr);
    if (r <= 0)
        return nullptr;
    // Nothing may be thrown through the plug-in's frames.
    YcPixel* picture = nullptr;
    try {
        picture = frame_cache_claim(&s->cache, frame);
    } catch (const std::bad_alloc&) {
        frame_cache_drop(&s->cache, frame);
        s->fetch_error = too_large_for_memory(f);
        return nullptr;
    }
    widen_planes(f, s->fetch_planes.data(), picture, f.width);
    return picture;
}

}  // namespace

FramePipeline* new_frame_pipeline(const FramePipelineSetup& setup) {
    std::unique_ptr<FramePipeline> made(new FramePipeline);
    FramePipeline& s = *made;
    s.setup_copy = setup;
    s.setup = &s.setup_copy;
    s.format = &setup.input->format;
    s.stopping = 0;
    s.failure_lock = SRWLOCK_INIT;
    s.end = PIPELINE_DONE;
    s.write_errno = 0;
    s.written = 0;
    s.input_lock = SRWLOCK_INIT;
    s.spool_lock = SRWLOCK_INIT;
    s.spool_changed = CONDITION_VARIABLE_INIT;
    s.cache = FrameCache{};
    s.at_hand = -1;
    s.asked = -1;
    s.source_lock = SRWLOCK_INIT;
    s.source_changed = CONDITION_VARIABLE_INIT;
    s.sources_closed = false;
    const Y4mFormat& f = *s.format;
    const size_t picture = static_cast<size_t>(setup.stride) * f.height;
    const size_t frame = static_cast<size_t>(frame_bytes(f));
    s.fetch_planes.resize(frame);
    s.streamed = picture * sizeof(YcPixel) > kStreamedPictureBytes;
    const size_t cached_bytes = static_cast<size_t>(f.width) * f.height * sizeof(YcPixel);
    s.source_slots = cached_bytes <= (size_t{16} << 20) ? kSourceSlots
                   : cached_bytes <= (size_t{64} << 20) ? 2 : 0;
    frame_cache_set_size(&s.cache, f.width, f.height);
    // 8 frames, or 4 above 16 MiB a picture; beyond 4K no more than kCirculatingBytes of
    // them, but 2 at least, so that reading and writing still overlap the plug-in.
    const size_t job_bytes = kFrameLineBytes + frame
                           + (picture + static_cast<size_t>(f.width) * f.height) * sizeof(YcPixel);
    size_t jobs = picture * sizeof(YcPixel) <= (size_t{16} << 20) ? 8 : 4;
    jobs = jobs * job_bytes <= kCirculatingBytes ? jobs : kCirculatingBytes / job_bytes;
    s.jobs.resize(jobs < 2 ? 2 : jobs);
    for (PipelineJob& job : s.jobs) {
        job.bytes.resize(kFrameLineBytes + frame);
        memcpy(job.bytes.data(), kFrameLine, kFrameLineBytes);
        job.image.resize(picture);
        job.cached.resize(static_cast<size_t>(f.width) * f.height);
    }
    s.scratch.resize(picture);
    return made.release();
}

FramePipelineResult run_frame_pipeline(FramePipeline* pipeline) {
    // On the heap: a thread left behind in a read keeps what it points to.
    FramePipeline& s = *pipeline;
    const FramePipelineSetup& setup = *s.setup;
    for (PipelineJob& job : s.jobs)
        s.free_jobs.push(&job);
    const HostFrameSource saved_frames = host_state.frames;
    host_state.frames = HostFrameSource{ fetch_cached, &s };

    // Widening and narrowing are the stages with the most memory to go through. Each has a
    // thread for every two processors, six at most, and shares every frame out among them in
    // as many bands: a frame then waits for a fraction of its conversion, and fewer frames in
    // circulation keep the plug-in busy.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const int pairs = std::clamp(static_cast<int>(system.dwNumberOfProcessors) / 2, 1, kMostPairs);
    std::vector<unsigned (__stdcall*)(void*)> bodies = { read_ahead, spool_behind_reading };
    for (int i = 0; i < pairs; ++i) {
        bodies.push_back(widen_ahead);
        bodies.push_back(narrow_behind);
    }
    bodies.push_back(write_behind);
    for (int i = 0; i < s.source_slots; ++i)
        bodies.push_back(read_sources);
    s.bands = pairs;
    s.widened.producers = pairs;
    s.narrowed.producers = pairs;
    HANDLE threads[2 * kMostPairs + 3 + kSourceSlots] = {};
    DWORD started = 0;
    for (auto body : bodies) {
        threads[started] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, body, &s, 0, nullptr));
        if (threads[started] == nullptr) {
            s.fail(PIPELINE_INPUT_FAILED, "cannot start a thread to read it");
            break;
        }
        ++started;
    }

    // The plug-in's thread: this one, frame after frame in order.
    for (int64_t frame = 0;; ++frame) {
        PipelineJob* job = s.widened.pop(s, frame);
        if (job == nullptr)
            break;
        job->cached = frame_cache_adopt(&s.cache, job->frame, std::move(job->cached));
        s.at_hand = job->frame;
        s.asked = -1;
        YcPixel* result = setup.process(setup.process_context, static_cast<int32_t>(job->frame),
                                        job->image.data(), s.scratch.data());
        if (!s.fetch_error.empty()) {
            s.fail(PIPELINE_INPUT_FAILED, s.fetch_error);
            break;
        }
        if (result == s.scratch.data())
            std::swap(job->image, s.scratch);
        s.processed.push(job);
        want_sources(&s);
        if (setup.progress)
            setup.progress(setup.progress_context, s.written);
    }
    s.processed.close();
    AcquireSRWLockExclusive(&s.source_lock);
    s.sources_closed = true;
    ReleaseSRWLockExclusive(&s.source_lock);
    WakeAllConditionVariable(&s.source_changed);

    // The others finish the frames at hand, or give up within a moment once stopping. A
    // read from a pipe that stays silent does not return: such a thread is left behind.
    DWORD waited = WAIT_TIMEOUT;
    for (int grace = 20; waited == WAIT_TIMEOUT && grace > 0;) {
        if (s.stopped())
            --grace;
        waited = started == 0 ? WAIT_OBJECT_0
                              : WaitForMultipleObjects(started, threads, TRUE, 50);
    }
    host_state.frames = saved_frames;

    FramePipelineResult result;
    result.threads_left = waited == WAIT_TIMEOUT;
    result.end = s.end;
    result.error = s.error;
    result.write_errno = s.write_errno;
    result.frames = s.written;
    if (setup.progress)
        setup.progress(setup.progress_context, s.written);
    if (!result.threads_left) {
        for (DWORD i = 0; i < started; ++i)
            CloseHandle(threads[i]);
        delete pipeline;
    }
    return result;
}
