// apply's pipeline, threaded and as its plain twin (no threads), over a table of the
// plug-in's ways of asking for frames: the same output bytes, the same message, the same
// frames read as often, and the output that a naive per-frame reference gives. The fake
// plug-in (pipeline_harness) asks as the real one does: host_set_cache_size, then
// host_cached_frame.
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/band_pool.h"
#include "pipeline/frame_pipeline.h"
#include "media/frame_queue.h"
#include "tests/native/pipeline_harness.h"

namespace {

// Long enough for requests to fall on both sides of the clip's ends: f - 20 is negative up to
// frame 19, and f + 12 passes the end from frame 28.
const int32_t kFrames = 40;

// One way of asking, the faults put into the run, and the end and message it must give. request
// may return numbers outside the clip.
struct RequestCase {
    const char* what;
    int32_t (*request)(int32_t frame);
    bool piped;
    int32_t damaged;                 // a frame of the input that cannot be read, or -1
    bool output_fails;
    int32_t stop_at;                 // the plug-in stops the run on this frame, or -1
    size_t slot_memory;
    FramePipelineEnd end;
    const char* error;
};

// What a damaged frame's message says of the clip's frame size.
#define WHERE_IT_ENDS \
    " where the frame before ends (1872 bytes: Y 48x26, Cb and Cr 24x13, a byte a sample)"
// ReadsEachFrameOnceWhileItIsAtHand picks rows 0 and 4 to 9 by index, so a row added or moved
// among the first ten changes what that test runs.
const RequestCase kCases[] = {
    { "forwards, every frame from itself", [](int32_t f) { return f; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "reversed", [](int32_t f) { return kFrames - 1 - f; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "stretched, each source frame three times", [](int32_t f) { return f / 3; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "shortened, every third frame", [](int32_t f) { return 3 * f; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "ahead, among the frames coming", [](int32_t f) { return f + 3; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "ahead beyond the frames coming", [](int32_t f) { return f + 12; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "behind, out of the cache", [](int32_t f) { return f - 20; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "behind, near", [](int32_t f) { return f - 2; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "past the end", [](int32_t f) { return f + kFrames; },
      false, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "a slot without room", [](int32_t f) { return f - 20; },
      false, -1, false, -1, 0, PIPELINE_DONE, "" },
    { "piped, forwards", [](int32_t f) { return f; },
      true, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "piped, ahead", [](int32_t f) { return f + 3; },
      true, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "piped, far ahead", [](int32_t f) { return f + 12; },
      true, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "piped, behind", [](int32_t f) { return f - 20; },
      true, -1, false, -1, SIZE_MAX, PIPELINE_DONE, "" },
    { "a failing read", [](int32_t f) { return f; },
      false, 25, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED,
      "frame 25 has no FRAME header" WHERE_IT_ENDS },
    { "a failing read of a source frame", [](int32_t f) { return f + 12; },
      false, 30, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED,
      "frame 30 has no FRAME header" WHERE_IT_ENDS },
    { "a failing read, piped", [](int32_t f) { return f - 20; },
      true, 25, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED,
      "frame 25 has no FRAME header" WHERE_IT_ENDS },
    { "a failing write", [](int32_t f) { return f; },
      false, -1, true, -1, SIZE_MAX, PIPELINE_OUTPUT_FAILED, "" },
    { "a stop in the middle", [](int32_t f) { return f - 20; },
      false, -1, false, 17, SIZE_MAX, PIPELINE_STOPPED, "stopped" },
    { "a stop in the middle, piped", [](int32_t f) { return f + 3; },
      true, -1, false, 17, SIZE_MAX, PIPELINE_STOPPED, "stopped" },
};

// Calls request for all 40 frames up front, so run_pipeline gets a plain list. 48x26 gives 1248
// luma and 2 * 312 chroma bytes, the 1872 of the messages.
PipelineRun run_of(const RequestCase& c, int32_t threads) {
    PipelineRun run;
    std::string error;
    EXPECT_TRUE(make_y4m_format(48, 26, "420jpeg", &run.format, &error)) << error;
    run.frames = kFrames;
    for (int32_t frame = 0; frame < kFrames; ++frame)
        run.requests.push_back(c.request(frame));
    run.piped = c.piped;
    run.damaged = c.damaged;
    run.output_fails = c.output_fails;
    run.stop_at = c.stop_at;
    run.slot_memory = c.slot_memory;
    run.threads = threads;
    return run;
}

PipelineOutcome run_case(const RequestCase& c, int32_t threads) {
    const PipelineOutcome o = run_pipeline(run_of(c, threads));
    EXPECT_EQ(o.result.frames, o.delivered);
    EXPECT_EQ(o.begun, o.ended) << "a frame begun and never told of";
    return o;
}

}  // namespace

// With threads at 0 the run is the plain one; the threaded runs are held against it and against
// the table, so an error shared by both still fails.
TEST(FramePipeline, ThreadsAndThePlainTwinAgree) {
    for (const RequestCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const PipelineOutcome plain = run_case(c, 0);
        for (int32_t threads : { 1, 6 }) {
            SCOPED_TRACE(threads);
            const PipelineOutcome threaded = run_case(c, threads);
            EXPECT_FALSE(threaded.result.threads_left);
            EXPECT_EQ(c.end, threaded.result.end);
            EXPECT_EQ(plain.result.end, threaded.result.end);
            EXPECT_EQ(c.error, threaded.result.error);
            EXPECT_EQ(plain.result.error, threaded.result.error);
            // Bytes and read counts are compared only for finished runs; after an error or a stop
            // the test makes no claim on how far the threads had got.
            if (c.end == PIPELINE_DONE) {
                EXPECT_EQ(kFrames, threaded.result.frames);
                // EXPECT_TRUE keeps a mismatch from printing two outputs of some 75,000 bytes.
                EXPECT_TRUE(plain.output == threaded.output);
                EXPECT_EQ(plain.reads, threaded.reads);
            }
            if (c.output_fails) {
                EXPECT_NE(0, threaded.result.write_errno);
            }
        }
        // The threaded outputs were matched with the plain one above, so checking the plain one
        // against the reference covers all three.
        if (c.end == PIPELINE_DONE) {
            EXPECT_EQ(kFrames, plain.result.frames);
            EXPECT_TRUE(expected_pipeline_output(run_of(c, 0)) == plain.output);
        }
    }
}

// The program's end stops the writer between two frames: a delivery that lets seven frames
// begin gets seven whole frames and a stop, however many threads run.
TEST(FramePipeline, AnEndStopsTheWriterBetweenFrames) {
    const RequestCase& forwards = kCases[0];
    for (int32_t threads : { 0, 1, 6 }) {
        SCOPED_TRACE(threads);
        PipelineRun run = run_of(forwards, threads);
        run.deliver = 7;
        const PipelineOutcome o = run_pipeline(run);
        EXPECT_EQ(PIPELINE_STOPPED, o.result.end);
        EXPECT_EQ(7, o.result.frames);
        EXPECT_EQ(7, o.delivered);
        EXPECT_EQ(7, o.ended);
        const std::string all = expected_pipeline_output(run_of(forwards, threads));
        EXPECT_TRUE(all.compare(0, o.output.size(), o.output) == 0
                    && o.output.size() == all.size() / kFrames * 7);
    }
}

// What was read how often: every frame once for the output, and once more only when the
// plug-in asks for it after the cache has let it go or before it comes, or when a slot
// reads it ahead.
TEST(FramePipeline, ReadsEachFrameOnceWhileItIsAtHand) {
    // case_index points into kCases; read_twice is the number of frames read a second time. At f +
    // 12, calls 0 to 27 ask for frames 12 to 39 too early, which makes 28; at f - 20 without slot
    // room, calls 20 to 39 read frames 0 to 19 again, which makes 20.
    struct Reads { const char* what; size_t case_index; int read_twice; };
    const Reads rows[] = {
        { "forwards", 0, 0 },
        { "ahead among the frames coming", 4, 0 },
        { "ahead beyond them: read twice", 5, 28 },
        // Frames 0..19 again, and 20..23, where the trend points after the last call.
        { "behind, out of the cache: read again, four of them in vain", 6, 24 },
        { "behind, near: still held", 7, 0 },
        { "past the end: nothing more", 8, 0 },
        { "a slot without room reads on the plug-in's thread", 9, 20 },
    };
    for (const Reads& r : rows) {
        SCOPED_TRACE(r.what);
        const PipelineOutcome o = run_case(kCases[r.case_index], 0);
        int twice = 0;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            // count comes first, because at() throws for a frame that was not read.
            const int n = o.reads.count(frame) ? o.reads.at(frame) : 0;
            EXPECT_LE(1, n) << frame;
            EXPECT_GE(2, n) << frame;
            twice += n == 2;
        }
        // With all 40 frames found above, an equal size shows that no number outside the clip was
        // read.
        EXPECT_EQ(static_cast<size_t>(kFrames), o.reads.size());
        EXPECT_EQ(r.read_twice, twice);
    }
}

// Closing refuses new items but hands out those queued; cancelling drops them too and releases
// blocked callers.
TEST(FrameQueue, CloseDrainsAndCancelWakesEveryWaiter) {
    FrameQueue<int> q(2);
    EXPECT_TRUE(q.push(1));
    EXPECT_TRUE(q.push(2));
    int blocked = 3;
    EXPECT_FALSE(q.try_push(blocked));
    q.close();
    EXPECT_FALSE(q.push(4));
    EXPECT_EQ(1, *q.pop());
    EXPECT_EQ(2, *q.pop());
    EXPECT_FALSE(q.pop().has_value());

    // A full queue's writer and an empty queue's readers, all waiting, until the cancel.
    FrameQueue<int> full(1), empty(1);
    // Fills the single place, so the next push has to wait.
    full.push(0);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    waiters.emplace_back([&] { woke += !full.push(1); });
    waiters.emplace_back([&] { woke += !empty.pop().has_value(); });
    waiters.emplace_back([&] { woke += !empty.wait_for_item([](int) { return true; }); });
    // Gives the threads time to block, so that cancel is tested on waiters and not on calls that
    // come after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.cancel();
    empty.cancel();
    for (std::thread& t : waiters)
        t.join();
    // A waiter adds one when its call reports failure; a call left asleep would hang in join
    // instead.
    EXPECT_EQ(3, woke.load());
    EXPECT_FALSE(full.pop().has_value());      // what was left is not handed out
}

// Covers no workers at all, fewer bands than workers and more bands than workers.
TEST(BandPool, RunsEveryBandOnceWhateverTheWorkers) {
    for (int32_t workers : { 0, 1, 3, 8 }) {
        SCOPED_TRACE(workers);
        BandPool pool(workers, nullptr);
        for (int32_t bands : { 1, 2, 6, 17 }) {
            // Atomics cannot be copied, so the vector is built at its final size. A band run twice
            // or left out shows as a count other than 1.
            std::vector<std::atomic<int>> done(static_cast<size_t>(bands));
            pool.run_bands(bands, [&](int32_t band) { ++done[static_cast<size_t>(band)]; });
            // The counts are read as soon as run_bands returns, so it must not return before the
            // last band is done.
            for (const std::atomic<int>& d : done)
                EXPECT_EQ(1, d.load());
        }
        std::atomic<int> tasks{0};
        // Room for all four results, so a task's push does not wait for the pops below.
        FrameQueue<int> finished(4);
        for (int i = 0; i < 4; ++i)
            pool.submit([&] { ++tasks; finished.push(0); });
        // Each pop waits for one task, and tasks count before they push, so the total is complete
        // afterwards.
        for (int i = 0; i < 4; ++i)
            finished.pop();
        EXPECT_EQ(4, tasks.load());
    }
}
