// The source frames' policy, the real slot code on the plain twin's pool (no workers, so
// each slot reads at once when it is handed a frame): a clip's worth of the plug-in's calls,
// each frame adopted as it is read for the output, then the call's one request, then the
// slots handed what the trend points to. Counts the frames read on the plug-in's thread,
// read ahead, and read ahead in vain.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/scratch_file.h"
#include "media/generated_clip.h"
#include "media/samples.h"
#include "pipeline/source_frames.h"
#include "tests/native/scratch_file.h"

namespace {

const int32_t kClipFrames = 600;
// Frames on their way to the plug-in, as many as circulate in apply for small pictures.
const int64_t kComing = 8;

struct Counts {
    bool in_fetch = false;
    int on_plugin_thread = 0, ahead = 0;
    std::map<int64_t, int> of_frame;
};

void count_read(void* context, int64_t frame) {
    Counts* c = static_cast<Counts*>(context);
    ++(c->in_fetch ? c->on_plugin_thread : c->ahead);
    ++c->of_frame[frame];
}

std::vector<YcPixel> coming_picture(16 * 16);
const YcPixel* coming(void*, int64_t frame) {
    return frame < kClipFrames ? coming_picture.data() : nullptr;
}

struct ClipRun {
    Counts counts;
    uint32_t in_vain;
    uint32_t slots;
};

ClipRun run_clip(int32_t (*request)(int32_t frame), size_t slot_memory = SIZE_MAX) {
    Y4mFormat f;
    std::string error;
    EXPECT_TRUE(make_y4m_format(16, 16, "444", &f, &error));
    FILE* stream = scratch_file();
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    write_generated_clip(stream, f, kClipFrames, planes.data());
    rewind(stream);
    Y4mInput in{};
    EXPECT_TRUE(open_y4m_input(&in, stream, nullptr, &error)) << error;

    ClipRun run{};
    SharedInput input(&in);
    input.on_read = count_read;
    input.on_read_context = &run.counts;
    BandPool pool(0, nullptr);
    SourceFrames s;
    SourceFramesSetup setup{};
    setup.input = &input;
    setup.format = &in.format;
    setup.pool = &pool;
    setup.bands = 1;
    setup.slots = source_slots_for(in.format);
    setup.slot_memory = slot_memory;
    setup.coming_frames = kComing;
    setup.coming = coming;
    source_frames_init(&s, setup);
    PictureStorage next;
    for (int32_t frame = 0; frame < kClipFrames; ++frame) {
        next.resize(16 * 16);
        source_frames_begin(&s, frame, &next);
        run.counts.in_fetch = true;
        const int32_t asked = request(frame);
        const YcPixel* picture = source_frames_fetch(&s, asked, 16, 16);
        EXPECT_EQ(asked >= 0 && asked < kClipFrames, picture != nullptr) << frame;
        run.counts.in_fetch = false;
        source_frames_end(&s);
        EXPECT_LE(s.cache.entries.size(), size_t{kFrameCacheMaxPictures});
    }
    source_frames_settle(&s);
    for (int32_t i = 0; i < s.setup.slots; ++i)
        run.in_vain += s.slots[i].state == SLOT_READY;
    run.in_vain += s.read_in_vain;
    run.slots = static_cast<uint32_t>(s.setup.slots);
    EXPECT_TRUE(s.error.empty()) << s.error;
    fclose(stream);
    return run;
}

}  // namespace

TEST(SourceFrames, ThePluginsRequestsReadEachFrameOnce) {
    struct Case {
        const char* what;
        int32_t (*request)(int32_t frame);
        int reads, on_plugin_thread, in_vain;
    };
    const Case cases[] = {
        { "every frame from itself", [](int32_t f) { return f; }, 0, 0, 0 },
        // Source 100..199 stretched over destination 300..599, three frames each: the first
        // two source frames are read on the plug-in's thread, the others ahead, and the four
        // slots read the four frames after the source's end in vain.
        { "stretched source", [](int32_t f) { return f < 300 ? f : 100 + (f - 300) / 3; },
          104, 2, 4 },
        // Source 0..299 reversed over destination 599..300: frames 296 to 299 are still
        // held from their own turn when the destination asks for them, and the step of -1
        // shows at once, so every other frame is read ahead.
        { "reversed destination", [](int32_t f) { return f < 300 ? f : 599 - f; }, 296, 0, 0 },
        // Source 0..299 over destination 300..599, forwards.
        { "source far behind", [](int32_t f) { return f < 300 ? f : f - 300; }, 304, 2, 4 },
        // Source 0..299 over destination 400..499: every third frame.
        { "longer source", [](int32_t f) { return f < 400 || f > 499 ? f : 3 * (f - 400); },
          104, 2, 4 },
        // Source a few frames back, as a delayed copy of the picture.
        { "near the frame at hand", [](int32_t f) { return f < 3 ? f : f - 3; }, 0, 0, 0 },
        // A few frames ahead: among the frames coming, never read here.
        { "among the frames coming", [](int32_t f) { return f + 3; }, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipRun run = run_clip(c.request);
        EXPECT_EQ(4u, run.slots);
        EXPECT_EQ(c.reads, run.counts.on_plugin_thread + run.counts.ahead);
        EXPECT_EQ(c.on_plugin_thread, run.counts.on_plugin_thread);
        EXPECT_EQ(c.in_vain, static_cast<int>(run.in_vain));
        for (const auto& r : run.counts.of_frame)
            EXPECT_EQ(1, r.second) << "frame " << r.first;
    }
}

TEST(SourceFrames, SlotsWithoutRoomLeaveTheReadsToThePluginsThread) {
    const ClipRun run = run_clip([](int32_t f) { return f < 300 ? f : f - 300; }, 0);
    EXPECT_EQ(0, run.counts.ahead);
    EXPECT_EQ(300, run.counts.on_plugin_thread);
}

TEST(SourceFrames, SlotsFollowThePictureSize) {
    struct { int32_t width, height, slots; } cases[] = {
        { 1920, 1080, 4 }, { 3840, 2160, 2 }, { 7680, 4320, 0 },
    };
    for (const auto& c : cases) {
        Y4mFormat f;
        std::string error;
        ASSERT_TRUE(make_y4m_format(c.width, c.height, "420jpeg", &f, &error));
        EXPECT_EQ(c.slots, source_slots_for(f)) << c.width;
    }
}

// The tuning window's way: each frame shown into a picture of its own pitch, then the
// plug-in's request; stepping on finds the next frame read ahead. Whatever the workers, the
// pictures are the frames' own, and no frame is read twice while the cache holds it.
TEST(SourceFrames, AWindowShowsEachFrameAndItsSource) {
    Y4mFormat f;
    std::string error;
    ASSERT_TRUE(make_y4m_format(20, 12, "420jpeg", &f, &error));
    FILE* stream = scratch_file();
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    write_generated_clip(stream, f, 30, planes.data());
    for (int32_t workers : { 0, 3 }) {
        SCOPED_TRACE(workers);
        rewind(stream);
        Y4mInput in{};
        ASSERT_TRUE(open_y4m_input(&in, stream, nullptr, &error)) << error;
        Counts counts;
        SharedInput input(&in);
        input.on_read = count_read;
        input.on_read_context = &counts;
        SourceFrames s;
        SourceFramesSetup setup{};
        setup.input = &input;
        setup.format = &in.format;
        setup.bands = 3;
        setup.slots = source_slots_for(in.format);
        setup.slot_memory = SIZE_MAX;
        source_frames_init(&s, setup);
        BandPool pool(workers, nullptr);
        s.setup.pool = &pool;
        const int32_t pitch = f.width + 3;
        std::vector<YcPixel> shown(static_cast<size_t>(pitch) * f.height);
        std::vector<YcPixel> expected(shown.size());
        // Source 0..9 over destination 10..19, and back to a frame shown before.
        for (int32_t frame : { 10, 11, 12, 13, 12, 29, 0 }) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(source_frames_show(&s, frame, shown.data(), pitch)) << s.error;
            generate_planes(f, frame, planes.data());
            planes_to_picture(f, planes.data(), expected.data(), pitch);
            for (int32_t y = 0; y < f.height; ++y)
                ASSERT_EQ(0, memcmp(&expected[static_cast<size_t>(y) * pitch],
                                    &shown[static_cast<size_t>(y) * pitch],
                                    sizeof(YcPixel) * static_cast<size_t>(f.width))) << y;
            const int32_t asked = frame >= 10 && frame <= 19 ? frame - 10 : frame;
            const YcPixel* source = source_frames_fetch(&s, asked, f.width, f.height);
            ASSERT_NE(nullptr, source);
            generate_planes(f, asked, planes.data());
            planes_to_picture(f, planes.data(), expected.data(), f.width);
            EXPECT_EQ(0, memcmp(expected.data(), source,
                                sizeof(YcPixel) * static_cast<size_t>(f.width) * f.height));
        }
        source_frames_settle(&s);
        for (int64_t frame : { 10, 11, 12, 13, 0, 1, 2, 3 })
            EXPECT_EQ(1, counts.of_frame[frame]) << frame;
        EXPECT_TRUE(s.error.empty()) << s.error;
        EXPECT_EQ(nullptr, source_frames_fetch(&s, 30, f.width, f.height));   // past the end
    }
    fclose(stream);
}
