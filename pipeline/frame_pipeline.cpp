#include "pipeline/frame_pipeline.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "media/files.h"
#include "media/frame_cache.h"
#include "media/samples.h"
#include "media/band_pool.h"
#include "media/frame_queue.h"
#include "media/wait_lock.h"
#include "pipeline/shared_input.h"
#include "pipeline/source_frames.h"


namespace {

// Pictures above this are widened past the processor's caches: a core's share of them is
// far smaller, and the plug-in reads the picture on another core.
const size_t kStreamedPictureBytes = size_t{4} << 20;
// What the frames in circulation may hold together once their pictures are large.
const size_t kCirculatingBytes = size_t{512} << 20;

// One frame on its way through. `bytes` is the frame as the output stores it, its FRAME
// line and then its planes: the input's planes are read into it and the output's are
// narrowed into it, so each frame is written with one call.
struct PipelineJob {
    int64_t frame = -1;
    bool spool_later = false;       // a pipe's frame read straight into `bytes`
    // With a filter that says what it does (setup.work): what it does to this frame, and the
    // rows of `cached` widened for it (its own rows, whole chroma rows, and those that later
    // frames read of it), at most two runs.
    FrameWorkRows work = {true, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0};
    PictureRows widened[2] = {};
    PictureColumns widened_columns[2] = {};
    bool readable = true;           // `cached` holds every row that requests read of it
    // No other frame reads it: the plug-in's stage widens, works and narrows it a band of
    // rows at a time (work_in_bands), nothing of it before. When it reads itself, the rows
    // and columns that it reads, and how far below its own rows they lie (rows).
    bool banded = false;
    PictureRows own_source = {};
    PictureColumns own_source_columns = {};
    int32_t own_source_shift = 0;
    std::vector<uint8_t> bytes;
    PictureStorage cached;          // pitch = width, for the frame cache
    PictureStorage image;           // pitch = stride, for the plug-in
};

size_t jobs_for(const Y4mFormat& f, int32_t stride) {
    const size_t picture = static_cast<size_t>(stride) * f.height * sizeof(YcPixel);
    const size_t job = kY4mFrameLineBytes + static_cast<size_t>(frame_bytes(f)) + picture
                     + static_cast<size_t>(f.width) * f.height * sizeof(YcPixel);
    size_t jobs = picture <= (size_t{16} << 20) ? 8 : 4;
    jobs = jobs * job <= kCirculatingBytes ? jobs : kCirculatingBytes / job;
    return jobs < 2 ? 2 : jobs;
}

}  // namespace

struct FramePipeline {
    FramePipelineSetup setup;
    const Y4mFormat& format;
    SharedInput input;
    bool streamed;
    int32_t bands;
    std::vector<PipelineJob> jobs;
    PictureStorage scratch;          // the plug-in's second picture
    bool told_work;                  // setup.work is used: the frames are converted in part
    // How far from a frame those that read it may lie and still find it widened: among the
    // frames coming (before it) or in the cache (after it).
    int64_t reach = 0;
    std::unique_ptr<BandPool> pool;
    SourceFrames sources;

    // The line of stages, and the jobs that come back from the write stage to the read stage.
    FrameQueue<PipelineJob*> free_jobs, read, spooled, widened, processed, narrowed;
    std::deque<PipelineJob*> lookahead;   // the plain twin's widened frames
    FrameQueue<int> stages_ended;        // one item from each stage's thread as it ends
    FrameQueue<int> workers_ended;       // and from each of the pool's workers

    std::mutex failure_lock;
    TurnLock filter_lock;            // the filter's calls for bands, one at a time
    FramePipelineEnd end = PIPELINE_DONE;
    std::string error;
    int write_errno = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> written{0};

    FramePipeline(const FramePipelineSetup& s, size_t job_count)
        : setup(s), format(s.input->format), input(s.input), free_jobs(job_count),
          read(job_count), spooled(job_count), widened(job_count), processed(job_count),
          narrowed(job_count), stages_ended(16), workers_ended(64) {}

    bool stopped() const { return stopping.load(); }
};

namespace {

// Every queue and every wait outside them gives up: a stop reaches every thread.
void cancel_everything(FramePipeline* p) {
    p->stopping = true;
    for (FrameQueue<PipelineJob*>* q : { &p->free_jobs, &p->read, &p->spooled, &p->widened,
                                         &p->processed, &p->narrowed })
        q->cancel();
    shared_input_cancel(&p->input);
    source_frames_cancel(&p->sources);
    if (p->pool)
        p->pool->cancel();
}

// The first failure wins; the others are what it caused.
void fail(FramePipeline* p, FramePipelineEnd why, const std::string& message, int reason = 0) {
    {
        std::lock_guard<std::mutex> hold(p->failure_lock);
        if (p->end == PIPELINE_DONE) {
            p->end = why;
            p->error = message;
            p->write_errno = reason;
        }
    }
    cancel_everything(p);
}

uint8_t* planes_of(PipelineJob* job) {
    return job->bytes.data() + kY4mFrameLineBytes;
}

// While the filter works on a band, on the thread that runs it: the pictures that its
// requests are answered with (frame_pipeline_fetch), the band's own and the one it copies
// from, fetched beforehand on the plug-in's thread.
struct BandAnswers {
    bool active;
    int64_t own;
    const YcPixel* own_picture;
    int64_t source;
    const YcPixel* source_picture;
};
thread_local BandAnswers band_answers = {};

// The stages, each one frame. Each answers false when the run ends there (a failure, which
// it has reported, or the stream's end for read_step, with *ended).

bool read_step(FramePipeline* p, PipelineJob* job, int64_t frame, bool* at_end) {
    *at_end = frame > p->setup.last_frame;
    if (*at_end)
        return false;
    std::string error;
    const int r = shared_read_next(&p->input, frame, planes_of(job), &error, &job->spool_later);
    if (r == 0) {
        *at_end = true;
        return false;
    }
    if (r < 0) {
        fail(p, PIPELINE_INPUT_FAILED, error);
        return false;
    }
    if (frame > INT32_MAX) {
        fail(p, PIPELINE_INPUT_FAILED, "more frames than the host numbers");
        return false;
    }
    job->frame = frame;
    return true;
}

// A pipe's frames into the spool, off the read stage: under Wine, reading a pipe and writing
// a file cost about the same, and the two overlap.
bool spool_step(FramePipeline* p, PipelineJob* job) {
    std::string error;
    if (job->spool_later && !shared_spool_frame(&p->input, job->frame, planes_of(job), &error)) {
        fail(p, PIPELINE_INPUT_FAILED, error);
        return false;
    }
    return true;
}

// The rows that requests read of `frame`, whole chroma rows, with a filter that says what
// it does; on the pool's workers too.
PictureRows rows_read_of(void* context, int64_t frame, PictureColumns* columns) {
    const FramePipeline* p = static_cast<const FramePipeline*>(context);
    const Y4mFormat& f = p->format;
    FrameWorkRows w;
    p->setup.work(p->setup.work_context, static_cast<int32_t>(frame), &w);
    const int32_t left = std::clamp(w.source_left, 0, f.width);
    *columns = whole_chroma_columns(f, PictureColumns{ left, std::clamp(w.source_right, left, f.width) });
    const int32_t first = std::clamp(w.source_first, 0, f.height);
    return whole_chroma_rows(f, PictureRows{ first, std::clamp(w.source_end, first, f.height) });
}

// The rows of `job` to widen, with a filter that says what it does.
void plan_rows(FramePipeline* p, PipelineJob* job) {
    const Y4mFormat& f = p->format;
    FrameWorkRows& w = job->work;
    p->setup.work(p->setup.work_context, static_cast<int32_t>(job->frame), &w);
    const auto rows_of = [&](int32_t a, int32_t b) {
        a = std::clamp(a, 0, f.height);
        return whole_chroma_rows(f, PictureRows{ a, std::clamp(b, a, f.height) });
    };
    const auto columns_of = [&](int32_t a, int32_t b) {
        a = std::clamp(a, 0, f.width);
        return whole_chroma_columns(f, PictureColumns{ a, std::clamp(b, a, f.width) });
    };
    PictureRows own = rows_of(w.first, w.end);
    PictureColumns own_columns = columns_of(w.left, w.right);
    if (own.first >= own.end || own_columns.left >= own_columns.right)
        w.changes = false;
    // In bands when no other frame reads this one.
    const bool read_by_others = w.first_reader <= w.last_reader
                             && (w.first_reader != job->frame || w.last_reader != job->frame);
    job->banded = w.changes && p->setup.process_rows != nullptr && !read_by_others;
    job->own_source = PictureRows{ 0, 0 };
    if (job->banded && w.asks == job->frame) {
        job->own_source = rows_of(w.asked_first, w.asked_end);
        job->own_source_columns = columns_of(w.asked_left, w.asked_right);
        job->own_source_shift = w.asked_first - w.first;
        if (job->own_source_columns.left >= job->own_source_columns.right)
            job->own_source = PictureRows{ 0, 0 };
    }
    w.first = own.first;
    w.end = own.end;
    w.left = own_columns.left;
    w.right = own_columns.right;
    if (job->banded) {
        job->widened[0] = job->widened[1] = PictureRows{ 0, 0 };
        return;
    }
    if (!w.changes)
        own = PictureRows{ 0, 0 };
    PictureRows read = rows_of(w.source_first, w.source_end);
    PictureColumns read_columns = columns_of(w.source_left, w.source_right);
    if (read_columns.left >= read_columns.right)
        read = PictureRows{ 0, 0 };
    // Its source rows now only when a frame that reads them may find this picture: later
    // readers read the frame again, widening those rows alone (rows_read_of).
    const bool read_now = w.first_reader <= w.last_reader
                       && w.last_reader >= job->frame - p->reach
                       && w.first_reader <= job->frame + p->reach;
    job->readable = read_now || w.first_reader > w.last_reader || read.first >= read.end;
    if (read.first >= read.end || !read_now)
        read = PictureRows{ 0, 0 };
    // Rectangles on rows that meet become the one that holds both, unless it is larger than
    // the two together (a rectangle copied beside or below itself): then the pixels where
    // they overlap are widened twice.
    if (own.first < own.end && read.first < read.end && read.first <= own.end && own.first <= read.end) {
        const PictureRows rows = { std::min(own.first, read.first), std::max(own.end, read.end) };
        const PictureColumns columns = { std::min(own_columns.left, read_columns.left),
                                         std::max(own_columns.right, read_columns.right) };
        const auto area = [](PictureRows r, PictureColumns c) {
            return int64_t{ r.end - r.first } * (c.right - c.left);
        };
        if (area(rows, columns) <= area(own, own_columns) + area(read, read_columns)) {
            own = rows;
            own_columns = columns;
            read = PictureRows{ 0, 0 };
        }
    }
    job->widened[0] = own;
    job->widened_columns[0] = own_columns;
    job->widened[1] = read;
    job->widened_columns[1] = read_columns;
}

bool widen_step(FramePipeline* p, PipelineJob* job) {
    const Y4mFormat& f = p->format;
    // The cache hands back storage of its own, which may be new.
    try {
        job->cached.resize(static_cast<size_t>(f.width) * f.height);
    } catch (const std::bad_alloc&) {
        fail(p, PIPELINE_INPUT_FAILED, too_large_for_memory(f));
        return false;
    }
    if (!p->told_work) {
        p->pool->run_bands(p->bands, [&](int32_t band) {
            widen_plane_rows(f, planes_of(job), picture_band(f, band, p->bands), job->cached.data(),
                             f.width, job->image.data(), p->setup.stride, p->streamed);
        });
        return true;
    }
    plan_rows(p, job);
    for (int k = 0; k < 2; ++k) {
        const PictureRows rows = job->widened[k];
        const PictureColumns columns = job->widened_columns[k];
        if (rows.first >= rows.end)
            continue;
        p->pool->run_bands(p->bands, [&](int32_t band) {
            widen_plane_part(f, planes_of(job), rows_band(rows, band, p->bands), columns,
                             job->cached.data(), f.width, p->streamed);
        });
    }
    return true;
}

// A frame in bands: each band's rows widened into rooms of a band's size, which stay in the
// processor's caches, run through the filter and narrowed into the frame's planes, on the
// pool's workers; the filter's calls one at a time. Every room's row 0 is its band's first
// row, and the filter is handed it as if it held the whole picture (it reads and writes the
// band's rows alone). A frame that reads itself has the rows that each band reads widened
// into a room of their own. Those may be rows that another band changes: the bands go from
// the side that the rows read lie on, and a band narrows only once every band that reads
// its rows has widened them (all of those came before it). False when a room could not be
// had.
bool work_in_bands(FramePipeline* p, PipelineJob* job, const YcPixel* source) {
    const Y4mFormat& f = p->format;
    const FrameWorkRows& w = job->work;
    const PictureColumns own = { w.left, w.right };
    const PictureRows asked = job->own_source;
    const PictureColumns asked_columns = job->own_source_columns;
    const bool reads_itself = asked.first < asked.end;
    const int32_t shift = job->own_source_shift;
    const size_t columns = size_t(own.right - own.left)
                         + (reads_itself ? size_t(asked_columns.right - asked_columns.left) : 0);
    // Even, so that every band starts a chroma row.
    const int32_t rows = std::max<int32_t>(
        2, int32_t(std::min<size_t>(64, p->setup.band_bytes / (columns * sizeof(YcPixel)))) & ~1);
    const int32_t bands = (w.end - w.first + rows - 1) / rows;
    const auto band_rows = [&](int32_t b) {
        return PictureRows{ w.first + b * rows, std::min(w.end, w.first + (b + 1) * rows) };
    };
    // The rows that band b reads of the frame itself.
    const auto rows_read = [&](int32_t b) {
        const PictureRows r = band_rows(b);
        const int32_t first = std::clamp(r.first + shift, asked.first, asked.end);
        return whole_chroma_rows(f, PictureRows{ first, std::clamp(r.end + shift, first, asked.end) });
    };
    std::unique_ptr<std::atomic<bool>[]> widened(new (std::nothrow) std::atomic<bool>[bands]);
    if (!widened)
        return false;
    for (int32_t b = 0; b < bands; ++b)
        widened[b] = false;
    const int32_t frame = static_cast<int32_t>(job->frame);
    std::atomic<bool> no_room{ false };
    const auto band_step = [&](int32_t turn) {
        const int32_t b = shift < 0 ? bands - 1 - turn : turn;
        const PictureRows r = band_rows(b);
        thread_local PictureStorage picture, result, read;
        try {
            picture.resize(size_t(rows) * f.width);
            result.resize(picture.size());
            if (reads_itself)
                read.resize(size_t(rows + 2) * f.width);
        } catch (const std::bad_alloc&) {
            no_room = true;
            widened[b] = true;
            return;
        }
        YcPixel* image = picture.data() - ptrdiff_t(r.first) * f.width;
        YcPixel* scratch = result.data() - ptrdiff_t(r.first) * f.width;
        const YcPixel* own_picture = image;
        if (reads_itself) {
            const PictureRows from = rows_read(b);
            YcPixel* at = read.data() - ptrdiff_t(from.first) * f.width;
            widen_plane_part(f, planes_of(job), from, asked_columns, at, f.width, false);
            own_picture = at;
        }
        widen_plane_part(f, planes_of(job), r, own, image, f.width, false);
        widened[b].store(true, std::memory_order_release);
        const YcPixel* out;
        {
            std::lock_guard<TurnLock> hold(p->filter_lock);
            band_answers = BandAnswers{ true, job->frame, own_picture, w.asks, source };
            out = p->setup.process_rows(p->setup.process_context, frame, image, scratch, r.first,
                                        r.end, own.left, own.right);
            band_answers.active = false;
        }
        if (reads_itself && shift != 0) {
            // The bands whose rows read lie within this one's: a few on either side.
            const int32_t near = (r.first - shift - w.first) / rows;
            for (int32_t j = std::max(0, near - 2); j <= std::min(bands - 1, near + 2); ++j) {
                const PictureRows other = rows_read(j);
                if (j == b || other.first >= r.end || other.end <= r.first)
                    continue;
                while (!widened[j].load(std::memory_order_acquire))
                    std::this_thread::yield();
            }
        }
        if (out == scratch)
            narrow_picture_part(f, scratch, f.width, r, own, planes_of(job));
    };
    // In as many runs of bands in turn as the frame's conversions are shared out in, so that
    // the threads that read and write keep processors of their own. A run waits only for
    // bands of the runs before it.
    const int32_t runs = std::min(bands, std::max(1, p->setup.band_runs > 0 ? p->setup.band_runs : p->bands));
    const int32_t per_run = (bands + runs - 1) / runs;
    p->pool->run_bands(runs, [&](int32_t run) {
        for (int32_t turn = run * per_run; turn < std::min(bands, (run + 1) * per_run); ++turn)
            band_step(turn);
    });
    return !no_room;
}

bool plugin_step(FramePipeline* p, PipelineJob* job) {
    if (job->banded) {
        // The picture that it copies from is asked for here, as the filter would, and the
        // bands' calls are answered with it.
        source_frames_begin(&p->sources, job->frame, nullptr);
        const Y4mFormat& f = p->format;
        const int32_t asks = job->work.asks;
        const YcPixel* source = nullptr;
        if (asks >= 0 && asks != job->frame)
            source = source_frames_fetch(&p->sources, asks, f.width, f.height);
        else if (asks >= 0)
            p->sources.asked = asks;
        if (!p->sources.error.empty()) {
            fail(p, PIPELINE_INPUT_FAILED, p->sources.error);
            return false;
        }
        if (!work_in_bands(p, job, source)) {
            fail(p, PIPELINE_INPUT_FAILED, too_large_for_memory(f));
            return false;
        }
        if (p->stopped())
            return false;
        source_frames_end(&p->sources);
        return true;
    }
    if (p->told_work) {
        // The frame's one picture goes to the cache; the filter reads it there and writes
        // its result into the job's other picture. A frame of which nothing was widened, or
        // not the rows that later frames read, stays out of the cache.
        const bool widened = (job->widened[0].first < job->widened[0].end
                              || job->widened[1].first < job->widened[1].end)
                          && job->readable;
        YcPixel* picture = job->cached.data();
        source_frames_begin(&p->sources, job->frame, widened ? &job->cached : nullptr);
        if (job->work.changes) {
            const int32_t frame = static_cast<int32_t>(job->frame);
            const YcPixel* result = p->setup.process_rows != nullptr
                ? p->setup.process_rows(p->setup.process_context, frame, picture, job->image.data(),
                                        job->work.first, job->work.end, job->work.left,
                                        job->work.right)
                : p->setup.process(p->setup.process_context, frame, picture, job->image.data());
            if (!p->sources.error.empty()) {
                fail(p, PIPELINE_INPUT_FAILED, p->sources.error);
                return false;
            }
            if (p->stopped())
                return false;
            if (result != job->image.data())   // the frame as it came
                job->work.changes = false;
        }
        source_frames_end(&p->sources);
        return true;
    }
    source_frames_begin(&p->sources, job->frame, &job->cached);
    YcPixel* result = p->setup.process(p->setup.process_context, static_cast<int32_t>(job->frame),
                                       job->image.data(), p->scratch.data());
    if (!p->sources.error.empty()) {
        fail(p, PIPELINE_INPUT_FAILED, p->sources.error);
        return false;
    }
    if (p->stopped())
        return false;
    if (result == p->scratch.data())
        std::swap(job->image, p->scratch);
    source_frames_end(&p->sources);
    return true;
}

bool narrow_step(FramePipeline* p, PipelineJob* job) {
    const Y4mFormat& f = p->format;
    if (!p->told_work) {
        p->pool->run_bands(p->bands, [&](int32_t band) {
            narrow_picture_rows(f, job->image.data(), p->setup.stride,
                                picture_band(f, band, p->bands), planes_of(job));
        });
        return true;
    }
    // The rectangle that the filter changed; around it the frame's bytes stand as they came,
    // samples above the depth's largest value held to it as a conversion would.
    hold_plane_rows(f, planes_of(job), PictureRows{ 0, f.height });
    if (job->work.changes && !job->banded) {
        const PictureRows changed = { job->work.first, job->work.end };
        const PictureColumns columns = { job->work.left, job->work.right };
        p->pool->run_bands(p->bands, [&](int32_t band) {
            narrow_picture_part(f, job->image.data(), f.width, rows_band(changed, band, p->bands),
                                columns, planes_of(job));
        });
    }
    return true;
}

bool write_step(FramePipeline* p, PipelineJob* job) {
    FILE* out = p->setup.output;
    const FrameDelivery* delivery = p->setup.delivery;
    // The program is ending and its line tells the reader how many frames it has.
    if (delivery != nullptr && !delivery->begin(delivery->context)) {
        fail(p, PIPELINE_STOPPED, "stopped");
        return false;
    }
    errno = 0;
    const bool whole = write_in_slices(out, job->bytes.data(), job->bytes.size())
                           == job->bytes.size()
                       && fflush(out) == 0 && !ferror(out);
    const int reason = errno;
    if (whole)
        ++p->written;
    if (delivery != nullptr)
        delivery->end(delivery->context, p->written, whole);
    if (!whole) {
        fail(p, PIPELINE_OUTPUT_FAILED, std::string(), reason);
        return false;
    }
    return true;
}

// A frame after the one at hand, once widened: the threads wait for it on its queue, the
// plain twin has it among the frames it read ahead.
const YcPixel* coming_on_queue(void* context, int64_t frame) {
    FramePipeline* p = static_cast<FramePipeline*>(context);
    const std::optional<PipelineJob*> job =
        p->widened.wait_for_item([frame](PipelineJob* j) { return j->frame == frame; });
    return job ? (*job)->cached.data() : nullptr;
}

const YcPixel* coming_inline(void* context, int64_t frame) {
    FramePipeline* p = static_cast<FramePipeline*>(context);
    for (PipelineJob* job : p->lookahead)
        if (job->frame == frame)
            return job->cached.data();
    return nullptr;
}

void progress(FramePipeline* p) {
    if (p->setup.progress)
        p->setup.progress(p->setup.progress_context, p->written);
}

// The plain twin: the same stages, one after the other on this thread. The frames ahead of
// the one at hand are read and widened first, as many as circulate, so that the plug-in's
// requests meet the same frames coming as on the threads.
void run_inline(FramePipeline* p) {
    std::vector<PipelineJob*> free_jobs;
    for (PipelineJob& job : p->jobs)
        free_jobs.push_back(&job);
    bool reading = true;
    for (int64_t next = p->setup.first_frame; !p->stopped();) {
        while (reading && !free_jobs.empty()) {
            PipelineJob* job = free_jobs.back();
            bool at_end;
            if (!read_step(p, job, next, &at_end) || !spool_step(p, job) || !widen_step(p, job)) {
                reading = false;
                break;
            }
            free_jobs.pop_back();
            p->lookahead.push_back(job);
            ++next;
        }
        if (p->stopped() || p->lookahead.empty())
            break;
        PipelineJob* job = p->lookahead.front();
        p->lookahead.pop_front();
        if (!plugin_step(p, job) || !narrow_step(p, job) || !write_step(p, job))
            break;
        free_jobs.push_back(job);
        progress(p);
    }
}

// Runs `step` on each frame from `from`, hands it to `to`, and closes `to` at the end.
template <class Step>
void stage(FramePipeline* p, FrameQueue<PipelineJob*>* from, FrameQueue<PipelineJob*>* to,
           Step step) {
    while (std::optional<PipelineJob*> job = from->pop())
        if (!step(p, *job) || !to->push(*job))
            break;
    to->close();
}

void run_threads(FramePipeline* p, std::vector<std::thread>* threads) {
    const bool piped = p->setup.input->spool != nullptr;
    FrameQueue<PipelineJob*>* read_out = piped ? &p->spooled : &p->read;
    const auto start = [&](auto body) {
        try {
            threads->emplace_back([p, body] {
                body();
                p->stages_ended.push(0);
            });
        } catch (const std::system_error&) {
            fail(p, PIPELINE_INPUT_FAILED, "cannot start a thread to read it");
        }
    };
    start([p] {
        for (int64_t frame = p->setup.first_frame;; ++frame) {
            std::optional<PipelineJob*> job = p->free_jobs.pop();
            bool at_end;
            if (!job || !read_step(p, *job, frame, &at_end) || !p->read.push(*job))
                break;
        }
        p->read.close();
    });
    if (piped)
        start([p] { stage(p, &p->read, &p->spooled, spool_step); });
    start([p, read_out] { stage(p, read_out, &p->widened, widen_step); });
    start([p] { stage(p, &p->processed, &p->narrowed, narrow_step); });
    start([p] {
        while (std::optional<PipelineJob*> job = p->narrowed.pop())
            if (!write_step(p, *job) || !p->free_jobs.push(*job))
                break;
    });

    // The plug-in's stage: this thread.
    while (std::optional<PipelineJob*> job = p->widened.pop()) {
        if (!plugin_step(p, *job) || !p->processed.push(*job))
            break;
        progress(p);
    }
    p->processed.close();
}

int32_t workers_for(const FramePipelineSetup& setup, int32_t slots, int32_t* bands) {
    *bands = bands_for_processors();
    if (setup.threads >= 0)
        return setup.threads;
    // The widen and narrow stages take a band each themselves.
    return 2 * *bands - 2 + slots;
}

// Waits for `count` items on `ended`: as long as it takes while the run goes on, a second
// once it stops. False when some did not come.
bool wait_for_ends(FramePipeline* p, FrameQueue<int>* ended, size_t count) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (count > 0) {
        const bool stopped = p->stopped();
        if (!stopped)
            deadline = Clock::now() + std::chrono::seconds(1);
        if (ended->pop_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(50))))
            --count;
        else if (stopped && Clock::now() >= deadline)
            return false;
    }
    return true;
}

}  // namespace

FramePipeline* new_frame_pipeline(const FramePipelineSetup& setup) {
    const Y4mFormat& f = setup.input->format;
    std::unique_ptr<FramePipeline> made(new FramePipeline(setup, jobs_for(f, setup.stride)));
    FramePipeline& p = *made;
    p.input.on_read = setup.on_read;
    p.input.on_read_context = setup.on_read_context;
    const size_t picture = static_cast<size_t>(setup.stride) * f.height;
    p.streamed = picture * sizeof(YcPixel) > kStreamedPictureBytes;
    p.jobs.resize(jobs_for(f, setup.stride));
    for (PipelineJob& job : p.jobs) {
        job.bytes.resize(kY4mFrameLineBytes + static_cast<size_t>(frame_bytes(f)));
        put_y4m_frame_line(job.bytes.data());
        job.image.resize(picture);
        job.cached.resize(static_cast<size_t>(f.width) * f.height);
    }
    p.told_work = setup.work != nullptr && setup.stride == f.width;
    if (!p.told_work)
        p.scratch.resize(picture);

    const int32_t slots = source_slots_for(f);
    const int32_t workers = workers_for(setup, slots, &p.bands);
    if (setup.threads == 0)
        p.bands = 1;
    SourceFramesSetup sources{};
    sources.input = &p.input;
    sources.format = &p.format;
    sources.bands = p.bands;
    sources.streamed = p.streamed;
    sources.slots = slots;
    sources.slot_memory = setup.slot_memory;
    sources.coming_frames = static_cast<int64_t>(p.jobs.size());
    sources.coming = setup.threads == 0 ? coming_inline : coming_on_queue;
    sources.coming_context = &p;
    if (p.told_work) {
        sources.rows_read = rows_read_of;
        sources.rows_read_context = &p;
    }
    source_frames_init(&p.sources, sources);
    p.reach = static_cast<int64_t>(p.jobs.size() + p.sources.cache.capacity);
    try {
        p.pool.reset(new BandPool(workers, &p.workers_ended));
    } catch (const std::system_error&) {
        p.pool.reset(new BandPool(0, &p.workers_ended));
    }
    p.sources.setup.pool = p.pool.get();
    return made.release();
}

const YcPixel* frame_pipeline_fetch(void* pipeline, int32_t frame, int32_t width,
                                    int32_t height) {
    FramePipeline* p = static_cast<FramePipeline*>(pipeline);
    if (band_answers.active && width == p->format.width && height == p->format.height) {
        if (frame == band_answers.own)
            return band_answers.own_picture;
        if (frame == band_answers.source)
            return band_answers.source_picture;
    }
    return source_frames_fetch(&p->sources, frame, width, height);
}

void stop_frame_pipeline(FramePipeline* pipeline) {
    fail(pipeline, PIPELINE_STOPPED, "stopped");
}

FramePipelineResult run_frame_pipeline(FramePipeline* pipeline) {
    // On the heap: a thread left behind in a read keeps what it points to.
    FramePipeline& p = *pipeline;
    std::vector<std::thread> threads;
    if (p.setup.threads == 0) {
        run_inline(&p);
    } else {
        for (PipelineJob& job : p.jobs)
            p.free_jobs.push(&job);
        run_threads(&p, &threads);
    }
    // The others finish the frames at hand, or give up within a moment once stopping. A
    // read from a pipe that stays silent does not return: such a thread is left behind.
    bool left = !wait_for_ends(&p, &p.stages_ended, threads.size());
    // The slots' reads, before the pool's workers end.
    if (!p.stopped())
        source_frames_settle(&p.sources);
    p.pool->cancel();
    left = !wait_for_ends(&p, &p.workers_ended, static_cast<size_t>(p.pool->workers())) || left;

    FramePipelineResult result;
    result.threads_left = left;
    result.end = p.end;
    result.error = p.error;
    result.write_errno = p.write_errno;
    result.frames = p.written;
    progress(&p);
    if (result.threads_left) {
        for (std::thread& t : threads)
            t.detach();
        p.pool->abandon();
        return result;
    }
    for (std::thread& t : threads)
        t.join();
    pipeline->pool.reset();
    delete pipeline;
    return result;
}
