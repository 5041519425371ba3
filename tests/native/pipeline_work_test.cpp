// The pipeline told what the core does to each frame (FramePipelineSetup::work, answered by
// frame_work) against the pipeline that converts every frame whole: the same bytes for
// random settings over every layout and depth, odd sizes, samples above their depth's
// largest value, ffmpeg's short chroma rows, a file and a pipe, threads and the plain twin.
// The core runs in this process, as parvane-cli runs it.
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/generated_clip.h"
#include "media/y4m.h"
#include "pipeline/core_host.h"
#include "pipeline/frame_pipeline.h"
#include "tests/native/scratch_file.h"

namespace {

const int32_t kFrames = 40;   // more than the cache and the frames in circulation hold

struct Clip {
    Y4mFormat format;
    bool deep_above = false;         // some samples above the depth's largest value
    bool short_rows = false;         // chroma rows a byte short, as ffmpeg writes them
};

// The stream's bytes. Samples above the largest value come from the spare bits of two-byte
// samples; short rows leave out each chroma row's last high byte (which the reader guesses).
std::string clip_bytes(const Clip& c, std::mt19937& rng) {
    const Y4mFormat& f = c.format;
    std::string bytes = format_y4m_header(f);
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    const size_t luma = size_t(f.width) * f.height * 2;
    const size_t cw = size_t(chroma_width(f)), rows = 2 * size_t(chroma_height(f));
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        generate_planes(f, frame, planes.data());
        if (c.deep_above)
            for (size_t i = 1; i < planes.size(); i += 2)
                if (rng() % 9 == 0)
                    planes[i] = uint8_t(rng());
        bytes += "FRAME\n";
        if (!c.short_rows) {
            bytes.append(reinterpret_cast<const char*>(planes.data()), planes.size());
            continue;
        }
        bytes.append(reinterpret_cast<const char*>(planes.data()), luma);
        for (size_t r = 0; r < rows; ++r) {
            const uint8_t* row = planes.data() + luma + r * 2 * cw;
            bytes.append(reinterpret_cast<const char*>(row), 2 * cw - 1);
        }
    }
    return bytes;
}

// One run of the clip through the pipeline and the core; the output's frames.
// told: the pipeline is told what the core does, and with `rows` the core writes only the
// rows that are narrowed (and frames that no other reads go through in bands of
// `band_bytes`).
std::string run_through(const std::string& clip, const CopySettings& s, bool preview,
                        bool told, bool rows, bool piped, int32_t threads,
                        size_t band_bytes = FramePipelineSetup{}.band_bytes, int32_t band_runs = 0) {
    FILE* stream = scratch_file();
    fwrite(clip.data(), 1, clip.size(), stream);
    rewind(stream);
    FILE* spool = piped ? scratch_file() : nullptr;
    Y4mInput input{};
    std::string error;
    EXPECT_TRUE(open_y4m_input(&input, stream, spool, &error)) << error;
    FILE* out = scratch_file();
    CoreHost host;
    core_host_open(&host, s, preview, input.format.width, input.format.height,
                   told ? input.format.width : input.format.width + 3);
    FramePipelineSetup setup{ &input, out, host.stride, core_host_render, &host, nullptr,
                              nullptr };
    setup.threads = threads;
    setup.band_bytes = band_bytes;
    setup.band_runs = band_runs;
    if (told) {
        setup.work = core_host_work;
        setup.work_context = &host;
        if (rows)
            setup.process_rows = core_host_render_part;
    }
    core_host_serve(&host, new_frame_pipeline(setup));
    const FramePipelineResult result = run_frame_pipeline(host.pipeline);
    EXPECT_EQ(PIPELINE_DONE, result.end) << result.error;
    EXPECT_EQ(kFrames, result.frames);
    std::string bytes;
    fseek(out, 0, SEEK_END);
    bytes.resize(size_t(ftell(out)));
    rewind(out);
    EXPECT_EQ(bytes.size(), fread(&bytes[0], 1, bytes.size(), out));
    fclose(out);
    fclose(stream);
    if (spool)
        fclose(spool);
    return bytes;
}

int32_t around(std::mt19937& rng, int32_t span) {
    return int32_t(rng() % uint32_t(span + span / 2 + 3)) - 2;
}

CopySettings random_settings(std::mt19937& rng, int32_t w, int32_t h) {
    CopySettings s = {};
    s.src_start = int32_t(rng() % kFrames) - 1;
    s.src_end = int32_t(rng() % kFrames) - 1;
    s.dst_start = int32_t(rng() % kFrames) - 1;
    s.dst_end = int32_t(rng() % kFrames) - 1;
    s.area_left = around(rng, w);
    s.area_right = s.area_left + around(rng, w);
    s.area_top = around(rng, h);
    s.area_bottom = s.area_top + around(rng, h);
    s.dst_left = around(rng, w);
    s.dst_top = around(rng, h);
    s.use_y = rng() % 2;
    s.use_cb = rng() % 3 == 0;
    s.use_cr = rng() % 3 == 0;
    s.y_value = int32_t(rng() % 256);
    s.y_range = int32_t(rng() % 100);
    s.cb_value = s.cr_value = 128;
    s.cb_range = s.cr_range = int32_t(rng() % 128);
    s.invert = rng() % 4 == 0;
    return s;
}

}  // namespace

TEST(FramePipelineWork, ConvertingOnlyTheWorkGivesTheSameBytes) {
    struct Layout {
        int32_t width, height;
        const char* tag;
        bool deep_above, short_rows;
    };
    const Layout layouts[] = {
        { 32, 18, "420jpeg", false, false }, { 33, 17, "420jpeg", false, false },
        { 31, 21, "422", false, false },     { 17, 9, "444", false, false },
        { 23, 13, "mono", false, false },    { 32, 18, "420p10", true, false },
        { 33, 19, "420p10", true, false },   { 21, 11, "422p12", true, false },
        { 19, 15, "444p10", true, false },   { 33, 17, "420p10", false, true },
        { 35, 9, "422p12", false, true },
    };
    std::mt19937 rng(26);
    int changed = 0;
    for (const Layout& l : layouts) {
        Clip c;
        std::string error;
        ASSERT_TRUE(make_y4m_format(l.width, l.height, l.tag, &c.format, &error)) << error;
        c.deep_above = l.deep_above;
        c.short_rows = l.short_rows;
        const std::string clip = clip_bytes(c, rng);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(testing::Message() << l.width << "x" << l.height << " " << l.tag
                                            << (l.deep_above ? " above the largest" : "")
                                            << (l.short_rows ? " short rows" : "") << ", round " << round);
            const CopySettings s = random_settings(rng, l.width, l.height);
            const bool preview = rng() % 3 == 0, piped = rng() % 3 == 0;
            const std::string whole = run_through(clip, s, preview, false, false, piped, 0);
            for (int32_t threads : { 0, 4 }) {
                for (bool rows : { false, true }) {
                    SCOPED_TRACE(testing::Message() << threads << " threads" << (rows ? ", rows" : ""));
                    const std::string told = run_through(clip, s, preview, true, rows, piped, threads);
                    ASSERT_TRUE(whole == told) << "the outputs differ";
                }
                // Bands of two rows.
                const std::string banded = run_through(clip, s, preview, true, true, piped, threads, 1);
                ASSERT_TRUE(whole == banded) << "the outputs differ in bands of two rows";
            }
            // Often enough, the filter changed something and a frame was passed through.
            const std::string input_frames = clip.substr(clip.find('\n') + 1);
            changed += whole != input_frames;
        }
    }
    EXPECT_GT(changed, 40);
}

// Frames that no other frame reads go through in bands; a frame that copies from itself
// reads rows that other bands change, above or below its own, or its own rows beside.
TEST(FramePipelineWork, FramesInBandsGiveTheSameBytes) {
    struct Case {
        const char* what;
        int32_t src_start, src_end, dst_start, dst_end;
        int32_t area_top, dst_top, dst_left;    // the area's columns: 6 to 30
        bool preview;
    };
    const Case cases[] = {
        { "from itself, 5 rows below", 0, 39, 0, 39, 15, 10, 6, false },
        { "from itself, 7 rows above", 0, 39, 0, 39, 10, 17, 6, false },
        { "from itself, one row below", 0, 39, 0, 39, 11, 10, 5, false },
        { "from itself, beside", 0, 39, 0, 39, 10, 10, 14, false },
        { "from itself, in place", 0, 39, 0, 39, 10, 10, 6, false },
        { "reversed, each read by another, 3 rows above", 39, 0, 0, 39, 9, 12, 9, false },
        { "from earlier frames", 0, 9, 20, 39, 12, 3, 1, false },
        { "from earlier frames, shown", 0, 9, 20, 39, 12, 3, 1, true },
    };
    const char* const tags[] = { "420jpeg", "422", "444p10", "420p12" };
    std::mt19937 rng(27);
    for (const char* tag : tags) {
        Clip c;
        std::string error;
        ASSERT_TRUE(make_y4m_format(37, 61, tag, &c.format, &error)) << error;
        c.deep_above = c.format.depth > 8;
        const std::string clip = clip_bytes(c, rng);
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << tag << ", " << k.what);
            CopySettings s = {};
            s.src_start = k.src_start;
            s.src_end = k.src_end;
            s.dst_start = k.dst_start;
            s.dst_end = k.dst_end;
            s.area_left = 6;
            s.area_right = 30;
            s.area_top = k.area_top;
            s.area_bottom = k.area_top + 40;
            s.dst_left = k.dst_left;
            s.dst_top = k.dst_top;
            s.use_y = 1;
            s.y_value = 128;
            s.y_range = 60;
            const std::string whole = run_through(clip, s, k.preview, false, false, false, 0);
            EXPECT_NE(whole, clip.substr(0, whole.size())) << "nothing changed";
            // The bands in runs of their own on the workers, whatever the processors.
            for (int32_t threads : { 0, 4, 8 })
                for (size_t band_bytes : { size_t{ 1 }, size_t{ 1000 } }) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, bands of "
                                                    << band_bytes << " bytes");
                    ASSERT_TRUE(whole == run_through(clip, s, k.preview, true, true, false,
                                                     threads, band_bytes, threads))
                        << "the outputs differ";
                }
        }
    }
}
