// apply's pipeline over any pattern of the plug-in's requests, threaded and as its plain twin:
// both must end alike (the same end, the same message) and, when they succeed, write the same
// bytes, read each frame as often, and write what the naive reference writes. A stop in the
// middle may meet a failure on the threads: either may end the run. The input's
// first bytes choose the clip (its length, layout, a damaged frame, file or pipe), the run
// (workers, a stop, room for the slots) and then, frame by frame, what each call asks for:
// the frame itself plus or minus up to 63, far ahead, far behind, or before the clip.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "tests/native/pipeline_harness.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

const char* const kLayouts[] = { "420jpeg", "422", "444", "mono", "420p10" };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{ data, size };
    PipelineRun run;
    const uint8_t shape = in.next();
    const int32_t width = 2 + (shape & 15) * 3, height = 2 + (shape >> 4) * 2;
    std::string error;
    if (!make_y4m_format(width, height, kLayouts[in.next() % 5], &run.format, &error))
        return 0;
    run.frames = 1 + in.next() % 40;
    const uint8_t options = in.next();
    run.piped = (options & 1) != 0;
    run.damaged = (options & 2) ? in.next() % run.frames : -1;
    run.stop_at = (options & 4) ? in.next() % run.frames : -1;
    run.slot_memory = (options & 8) ? static_cast<size_t>(in.next()) * 64 : SIZE_MAX;
    const int32_t threads = 1 + (options >> 4) % 6;
    for (int32_t frame = 0; frame < run.frames; ++frame) {
        const uint8_t b = in.next();
        const int32_t offset = (b & 63) * ((b & 64) ? -1 : 1);
        run.requests.push_back(b == 255 ? frame + 1000 : b == 254 ? -1 : frame + offset);
    }

    run.threads = 0;
    const PipelineOutcome plain = run_pipeline(run);
    run.threads = threads;
    const PipelineOutcome threaded = run_pipeline(run);
    if (threaded.result.threads_left || plain.result.frames != plain.delivered
        || threaded.result.frames != threaded.delivered || plain.begun != plain.ended
        || threaded.begun != threaded.ended)
        abort();
    if (run.stop_at >= 0) {
        // A stop and a failure race on the threads: the stop, or whatever the run without
        // the stop ends with, may come first.
        const int32_t stop_at = run.stop_at;
        run.stop_at = -1;
        run.threads = 0;
        const PipelineOutcome unstopped = run_pipeline(run);
        run.stop_at = stop_at;
        for (const PipelineOutcome* o : { &plain, &threaded })
            if (o->result.end != PIPELINE_STOPPED
                && (o->result.end != unstopped.result.end
                    || o->result.error != unstopped.result.error))
                abort();
        return 0;
    }
    if (plain.result.end != threaded.result.end || plain.result.error != threaded.result.error)
        abort();
    if (plain.result.end == PIPELINE_DONE
        && (plain.output != threaded.output || plain.reads != threaded.reads
            || plain.output != expected_pipeline_output(run)))
        abort();
    return 0;
}
