// apply's pipeline, threaded and as its plain twin (no threads), over a table of the
// plug-in's ways of asking for frames: the same output bytes, the same message, the same
// frames read as often, and the output that a naive per-frame reference gives. The fake
// plug-in asks as the real one does: host_set_cache_size, then host_cached_frame.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parvane-host/clip/generated_clip.h"
#include "parvane-host/clip/samples.h"
#include "parvane-host/clip/y4m.h"
#include "parvane-host/pipeline/band_pool.h"
#include "parvane-host/pipeline/frame_pipeline.h"
#include "parvane-host/pipeline/frame_queue.h"

namespace {

const int32_t kFrames = 40;

Y4mFormat clip_format() {
    Y4mFormat f;
    std::string error;
    EXPECT_TRUE(make_y4m_format(48, 26, "420jpeg", &f, &error)) << error;
    return f;
}

// The clip's bytes; with `damaged` >= 0 that frame's FRAME line is spoilt.
std::string clip_bytes(const Y4mFormat& f, int32_t damaged) {
    FILE* out = tmpfile();
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    EXPECT_TRUE(write_generated_clip(out, f, kFrames, planes.data()));
    std::string bytes(static_cast<size_t>(ftell(out)), '\0');
    rewind(out);
    EXPECT_EQ(bytes.size(), fread(&bytes[0], 1, bytes.size(), out));
    fclose(out);
    if (damaged >= 0) {
        const size_t at = format_y4m_header(f).size()
                        + static_cast<size_t>(damaged) * (kY4mFrameLineBytes + planes.size());
        bytes[at] = 'X';
    }
    return bytes;
}

std::string contents(FILE* f) {
    fflush(f);
    std::string bytes;
    if (fseek(f, 0, SEEK_END) != 0)
        return bytes;
    bytes.resize(static_cast<size_t>(ftell(f)));
    rewind(f);
    if (!bytes.empty() && fread(&bytes[0], 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    return bytes;
}

// The plug-in: a rectangle of the frame that it asks for over the frame at hand, written
// into the scratch picture on odd frames, as the real one may hand back either.
struct FakePlugin {
    int32_t (*request)(int32_t frame);
    int32_t width, height, stride;
    int32_t stop_at;
    FramePipeline* pipeline;
    int32_t cache_width = 0, cache_height = 0;
};

void host_set_cache_size(FakePlugin* p, int32_t width, int32_t height) {
    p->cache_width = width;
    p->cache_height = height;
}
const YcPixel* host_cached_frame(FakePlugin* p, int32_t frame) {
    return frame_pipeline_fetch(p->pipeline, frame, p->cache_width, p->cache_height);
}

// The rectangle: columns [w/4, 3w/4), rows [h/4, 3h/4).
void lay_over(YcPixel* dst, int32_t stride, const YcPixel* src, int32_t width, int32_t height) {
    for (int32_t y = height / 4; y < 3 * height / 4; ++y)
        for (int32_t x = width / 4; x < 3 * width / 4; ++x)
            dst[y * stride + x] = src[y * width + x];
}

YcPixel* fake_process(void* context, int32_t frame, YcPixel* image, YcPixel* scratch) {
    FakePlugin* p = static_cast<FakePlugin*>(context);
    if (frame == p->stop_at)
        stop_frame_pipeline(p->pipeline);
    host_set_cache_size(p, p->width, p->height);
    const YcPixel* src = host_cached_frame(p, p->request(frame));
    YcPixel* out = image;
    if (frame % 2 == 1) {
        memcpy(scratch, image, sizeof(YcPixel) * p->stride * p->height);
        out = scratch;
    }
    if (src)
        lay_over(out, p->stride, src, p->width, p->height);
    return out;
}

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
      false, 25, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED, "frame 25 has no FRAME header" },
    { "a failing read of a source frame", [](int32_t f) { return f + 12; },
      false, 30, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED, "frame 30 has no FRAME header" },
    { "a failing read, piped", [](int32_t f) { return f - 20; },
      true, 25, false, -1, SIZE_MAX, PIPELINE_INPUT_FAILED, "frame 25 has no FRAME header" },
    { "a failing write", [](int32_t f) { return f; },
      false, -1, true, -1, SIZE_MAX, PIPELINE_OUTPUT_FAILED, "" },
    { "a stop in the middle", [](int32_t f) { return f - 20; },
      false, -1, false, 17, SIZE_MAX, PIPELINE_STOPPED, "stopped" },
    { "a stop in the middle, piped", [](int32_t f) { return f + 3; },
      true, -1, false, 17, SIZE_MAX, PIPELINE_STOPPED, "stopped" },
};

struct RunOutcome {
    FramePipelineResult result;
    std::string output;
    std::map<int64_t, int> reads;
};

void count_read(void* context, int64_t frame) {
    ++(*static_cast<std::map<int64_t, int>*>(context))[frame];
}

const char kUnwritable[] = "pipeline_test_unwritable.y4m";

RunOutcome run_case(const RequestCase& c, int32_t threads) {
    const Y4mFormat f = clip_format();
    const std::string bytes = clip_bytes(f, c.damaged);
    FILE* stream = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    rewind(stream);
    FILE* spool = c.piped ? tmpfile() : nullptr;
    Y4mInput input{};
    std::string error;
    EXPECT_TRUE(open_y4m_input(&input, stream, spool, &error)) << error;
    FILE* out;
    if (c.output_fails) {
        fclose(fopen(kUnwritable, "wb"));
        out = fopen(kUnwritable, "rb");
    } else {
        out = tmpfile();
    }

    RunOutcome o;
    const int32_t stride = f.width + 5;
    FakePlugin plugin{ c.request, f.width, f.height, stride, c.stop_at, nullptr };
    FramePipelineSetup setup{ &input, out, stride, fake_process, &plugin, nullptr, nullptr };
    setup.threads = threads;
    setup.on_read = count_read;
    setup.on_read_context = &o.reads;
    setup.slot_memory = c.slot_memory;
    plugin.pipeline = new_frame_pipeline(setup);
    o.result = run_frame_pipeline(plugin.pipeline);
    if (!c.output_fails)
        o.output = contents(out);
    EXPECT_EQ(o.result.frames, pipeline_frames_delivered.load());
    fclose(out);
    fclose(stream);
    if (spool)
        fclose(spool);
    return o;
}

// Each frame widened, the requested frame's rectangle laid over it, narrowed: by the plain
// conversions, one frame at a time.
std::string expected_output(const RequestCase& c) {
    const Y4mFormat f = clip_format();
    const size_t pixels = static_cast<size_t>(f.width) * f.height;
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    std::vector<YcPixel> picture(pixels), source(pixels);
    std::string out;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        generate_planes(f, frame, planes.data());
        planes_to_picture(f, planes.data(), picture.data(), f.width);
        const int32_t asked = c.request(frame);
        if (asked >= 0 && asked < kFrames) {
            generate_planes(f, asked, planes.data());
            planes_to_picture(f, planes.data(), source.data(), f.width);
            lay_over(picture.data(), f.width, source.data(), f.width, f.height);
        }
        picture_to_planes(f, picture.data(), f.width, planes.data());
        out += "FRAME\n";
        out.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    return out;
}

}  // namespace

TEST(FramePipeline, ThreadsAndThePlainTwinAgree) {
    for (const RequestCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const RunOutcome plain = run_case(c, 0);
        for (int32_t threads : { 1, 6 }) {
            SCOPED_TRACE(threads);
            const RunOutcome threaded = run_case(c, threads);
            EXPECT_FALSE(threaded.result.threads_left);
            EXPECT_EQ(c.end, threaded.result.end);
            EXPECT_EQ(plain.result.end, threaded.result.end);
            EXPECT_EQ(c.error, threaded.result.error);
            EXPECT_EQ(plain.result.error, threaded.result.error);
            if (c.end == PIPELINE_DONE) {
                EXPECT_EQ(kFrames, threaded.result.frames);
                EXPECT_TRUE(plain.output == threaded.output);
                EXPECT_EQ(plain.reads, threaded.reads);
            }
            if (c.output_fails) {
                EXPECT_NE(0, threaded.result.write_errno);
            }
        }
        if (c.end == PIPELINE_DONE) {
            EXPECT_EQ(kFrames, plain.result.frames);
            EXPECT_TRUE(expected_output(c) == plain.output);
        }
    }
    remove(kUnwritable);
}

// What was read how often: every frame once for the output, and once more only when the
// plug-in asks for it after the cache has let it go or before it comes, or when a slot
// reads it ahead.
TEST(FramePipeline, ReadsEachFrameOnceWhileItIsAtHand) {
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
        const RunOutcome o = run_case(kCases[r.case_index], 0);
        int twice = 0;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            const int n = o.reads.count(frame) ? o.reads.at(frame) : 0;
            EXPECT_LE(1, n) << frame;
            EXPECT_GE(2, n) << frame;
            twice += n == 2;
        }
        EXPECT_EQ(static_cast<size_t>(kFrames), o.reads.size());
        EXPECT_EQ(r.read_twice, twice);
    }
}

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
    full.push(0);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    waiters.emplace_back([&] { woke += !full.push(1); });
    waiters.emplace_back([&] { woke += !empty.pop().has_value(); });
    waiters.emplace_back([&] { woke += !empty.wait_for_item([](int) { return true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.cancel();
    empty.cancel();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(3, woke.load());
    EXPECT_FALSE(full.pop().has_value());      // what was left is not handed out
}

TEST(BandPool, RunsEveryBandOnceWhateverTheWorkers) {
    for (int32_t workers : { 0, 1, 3, 8 }) {
        SCOPED_TRACE(workers);
        BandPool pool(workers, nullptr);
        for (int32_t bands : { 1, 2, 6, 17 }) {
            std::vector<std::atomic<int>> done(static_cast<size_t>(bands));
            pool.run_bands(bands, [&](int32_t band) { ++done[static_cast<size_t>(band)]; });
            for (const std::atomic<int>& d : done)
                EXPECT_EQ(1, d.load());
        }
        std::atomic<int> tasks{0};
        FrameQueue<int> finished(4);
        for (int i = 0; i < 4; ++i)
            pool.submit([&] { ++tasks; finished.push(0); });
        for (int i = 0; i < 4; ++i)
            finished.pop();
        EXPECT_EQ(4, tasks.load());
    }
}
