/*
 * Runs a frame pipeline over a generated Y4M clip with a small plug-in in the place of a real one,
 * and works out separately what the frames should look like. run_pipeline writes the clip to a
 * scratch stream, opens it as input and lets the pipeline call fake_process, which asks the same
 * pipeline for a source frame and lays its middle over the picture. expected_pipeline_output does
 * this frame by frame without a pipeline. Both go through generate_planes, lay_over and
 * frame_line, so their bytes can be compared.
 */
#include "tests/native/pipeline_harness.h"

#include <stdio.h>
#include <string.h>

#include "media/files.h"
#include "media/generated_clip.h"
#include "media/samples.h"
#include "tests/native/scratch_file.h"

namespace {

// An output that takes no write, beside those of other test programs running at once.
const std::string kUnwritable = own_file_name("pipeline_harness_unwritable") + ".y4m";

std::string frame_line() {
    std::string line(kY4mFrameLineBytes, '\0');
    put_y4m_frame_line(reinterpret_cast<uint8_t*>(&line[0]));
    return line;
}

// The clip's frames; with `damaged` >= 0 that frame's FRAME line is spoilt.
std::string clip_bytes(const PipelineRun& run) {
    const Y4mFormat& f = run.format;
    std::string bytes = format_y4m_header(f);
    const size_t header = bytes.size();
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    for (int32_t frame = 0; frame < run.frames; ++frame) {
        generate_planes(f, frame, planes.data());
        bytes += frame_line();
        bytes.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    // With damaged = 2 the offset skips the header and two whole frames, so it lands on the first
    // byte of the third frame's line. A number outside the clip leaves every frame intact.
    if (run.damaged >= 0 && run.damaged < run.frames)
        bytes[header + static_cast<size_t>(run.damaged) * (kY4mFrameLineBytes + planes.size())] = 'X';
    return bytes;
}

// Flushes first so that the size includes buffered writes. A failed seek or a short read gives an
// empty string, never part of the stream.
std::string contents(FILE* f) {
    std::string bytes;
    if (fflush(f) != 0 || fseek(f, 0, SEEK_END) != 0)
        return bytes;
    bytes.resize(static_cast<size_t>(ftell(f)));
    rewind(f);
    if (!bytes.empty() && fread(&bytes[0], 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    return bytes;
}

// The pipeline's setup needs this struct's address, so `pipeline` stays null until the pipeline
// has been made.
struct FakePlugin {
    const PipelineRun* run;
    int32_t stride;
    FramePipeline* pipeline;
    int32_t cache_width = 0, cache_height = 0;
};

void host_set_cache_size(FakePlugin* p, int32_t width, int32_t height) {
    p->cache_width = width;
    p->cache_height = height;
}
// Passes on the size last recorded, so host_set_cache_size has to come first.
const YcPixel* host_cached_frame(FakePlugin* p, int32_t frame) {
    return frame_pipeline_fetch(p->pipeline, frame, p->cache_width, p->cache_height);
}

// The rectangle: columns [w/4, 3w/4), rows [h/4, 3h/4).
void lay_over(YcPixel* dst, int32_t stride, const YcPixel* src, int32_t width, int32_t height) {
    // The divisions round down: a width of 10 gives columns 2 to 6. The source has no padding, so
    // its rows are `width` apart, while the target's are `stride` apart.
    for (int32_t y = height / 4; y < 3 * height / 4; ++y)
        for (int32_t x = width / 4; x < 3 * width / 4; ++x)
            dst[y * stride + x] = src[y * width + x];
}

// On odd frames into the scratch picture, as the real plug-in may hand back either.
YcPixel* fake_process(void* context, int32_t frame, YcPixel* image, YcPixel* scratch) {
    FakePlugin* p = static_cast<FakePlugin*>(context);
    const Y4mFormat& f = p->run->format;
    // The stop is asked for from inside the callback, and this frame is still finished and
    // returned.
    if (frame == p->run->stop_at)
        stop_frame_pipeline(p->pipeline);
    host_set_cache_size(p, f.width, f.height);
    // There must be a request for each frame processed. When the fetch gives null, the picture
    // goes out without the overlay.
    const YcPixel* src = host_cached_frame(p, p->run->requests[static_cast<size_t>(frame)]);
    YcPixel* out = image;
    if (frame % 2 == 1) {
        // Copies whole rows with their padding, so the scratch picture needs stride * height
        // pixels.
        memcpy(scratch, image, sizeof(YcPixel) * static_cast<size_t>(p->stride) * f.height);
        out = scratch;
    }
    if (src)
        lay_over(out, p->stride, src, f.width, f.height);
    return out;
}

void count_read(void* context, int64_t frame) {
    // A frame's count starts at zero on its first read, so a repeated read shows as 2 or more.
    ++(*static_cast<std::map<int64_t, int>*>(context))[frame];
}

}  // namespace

PipelineOutcome run_pipeline(const PipelineRun& run) {
    const Y4mFormat& f = run.format;
    const std::string bytes = clip_bytes(run);
    FILE* stream = scratch_file();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    rewind(stream);
    FILE* spool = run.piped ? scratch_file() : nullptr;
    Y4mInput input{};
    std::string error;
    PipelineOutcome o{};
    if (!open_y4m_input(&input, stream, spool, &error)) {
        o.result.end = PIPELINE_INPUT_FAILED;
        o.result.error = error;
        fclose(stream);
        if (spool)
            fclose(spool);
        return o;
    }
    FILE* out;
    if (run.output_fails) {
        // The file is created first so that opening it for reading succeeds; writes to a read-only
        // stream then fail.
        fclose(fopen(kUnwritable.c_str(), "wb"));
        out = fopen(kUnwritable.c_str(), "rb");
    } else {
        out = scratch_file();
    }

    // Rows longer than the picture make a mix-up of width and stride show in the output.
    const int32_t stride = f.width + 5;
    FakePlugin plugin{ &run, stride, nullptr };
    struct Watch {
        PipelineOutcome* o;
        int32_t deliver;
    } watch{ &o, run.deliver };
    const FrameDelivery delivery{
        [](void* w) {
            Watch* watch = static_cast<Watch*>(w);
            // With deliver = 2 two calls are accepted and the third is refused uncounted; a
            // negative value accepts every call.
            if (watch->deliver >= 0 && watch->o->begun >= watch->deliver)
                return false;
            ++watch->o->begun;
            return true;
        },
        [](void* w, int64_t frames, bool) {
            ++static_cast<Watch*>(w)->o->ended;
            static_cast<Watch*>(w)->o->delivered = frames;
        },
        &watch };
    FramePipelineSetup setup{ &input, out, stride, fake_process, &plugin, nullptr, nullptr };
    setup.delivery = &delivery;
    setup.threads = run.threads;
    setup.on_read = count_read;
    setup.on_read_context = &o.reads;
    setup.slot_memory = run.slot_memory;
    setup.first_frame = run.first_frame;
    setup.last_frame = run.last_frame;
    // Must be set before the run, as fake_process fetches through it.
    plugin.pipeline = new_frame_pipeline(setup);
    o.result = run_frame_pipeline(plugin.pipeline);
    if (!run.output_fails)
        o.output = contents(out);
    // Closed before the removal, since Windows does not delete a file that is open this way.
    fclose(out);
    if (run.output_fails)
        remove(kUnwritable.c_str());
    fclose(stream);
    if (spool)
        fclose(spool);
    return o;
}

// Gives the frames alone, without the stream header, and takes no account of damaged, stop_at,
// first_frame or last_frame.
std::string expected_pipeline_output(const PipelineRun& run) {
    const Y4mFormat& f = run.format;
    const size_t pixels = static_cast<size_t>(f.width) * f.height;
    std::vector<uint8_t> planes(static_cast<size_t>(frame_bytes(f)));
    std::vector<YcPixel> picture(pixels), source(pixels);
    std::string out;
    for (int32_t frame = 0; frame < run.frames; ++frame) {
        generate_planes(f, frame, planes.data());
        planes_to_picture(f, planes.data(), picture.data(), f.width);
        const int32_t asked = run.requests[static_cast<size_t>(frame)];
        // A request outside the clip leaves the picture as generated, matching a null fetch in
        // fake_process.
        if (asked >= 0 && asked < run.frames) {
            // `planes` can be reused here because the frame's own picture has already been
            // converted out of it.
            generate_planes(f, asked, planes.data());
            planes_to_picture(f, planes.data(), source.data(), f.width);
            lay_over(picture.data(), f.width, source.data(), f.width, f.height);
        }
        picture_to_planes(f, picture.data(), f.width, planes.data());
        out += frame_line();
        out.append(reinterpret_cast<const char*>(planes.data()), planes.size());
    }
    return out;
}
