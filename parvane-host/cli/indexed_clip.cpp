#include "parvane-host/cli/indexed_clip.h"

#include "media/files.h"

IndexedClip::~IndexedClip() {
    if (frames)
        source_frames_settle(frames.get());
    pool.reset();
}

static void keep_error(IndexedClip* c) {
    if (c->error.empty())
        c->error = c->frames->error;
}

static bool read_shown_frame(void* context, int32_t frame, YcPixel* picture, int32_t pitch) {
    IndexedClip* c = static_cast<IndexedClip*>(context);
    if (source_frames_show(c->frames.get(), frame, picture, pitch))
        return true;
    keep_error(c);
    return false;
}

static const YcPixel* fetch_cached_frame(void* context, int32_t frame, int32_t width,
                                         int32_t height) {
    IndexedClip* c = static_cast<IndexedClip*>(context);
    if (frame < 0 || frame >= c->length)
        return nullptr;
    const YcPixel* picture = source_frames_fetch(c->frames.get(), frame, width, height);
    if (picture == nullptr && !c->frames->error.empty())
        keep_error(c);
    return picture;
}

bool open_clip(const std::string& path, IndexedClip* c, std::string* error) {
    if (!open_y4m_clip(path, &c->file, error))
        return false;
    if (!index_clip(c, error)) {
        *error = input_name(path) + ": " + *error;
        return false;
    }
    return true;
}

bool index_clip(IndexedClip* c, std::string* error) {
    // The length is the host's frame limit and the title's T: index every frame now.
    for (int64_t n = 0;; ++n) {
        const int r = ensure_y4m_frame(&c->file.input, n, error);
        if (r < 0 && n > 0) {
            // A damaged FRAME line or a cut-off frame: no later frame can be found.
            c->damage = *error;
            error->clear();
            c->length = int32_t(n);
            break;
        }
        if (r < 0)
            return false;
        if (r == 0) {
            if (n == 0) {
                *error = "the clip has no frames";
                return false;
            }
            c->length = int32_t(n);
            break;
        }
        if (n == INT32_MAX) {
            *error = "more frames than the host numbers";
            return false;
        }
    }
    const Y4mFormat& f = c->file.input.format;
    c->input.reset(new SharedInput(&c->file.input));
    c->frames.reset(new SourceFrames);
    SourceFramesSetup setup{};
    setup.input = c->input.get();
    setup.format = &c->file.input.format;
    setup.bands = bands_for_processors();
    setup.slots = source_slots_for(f);
    setup.slot_memory = SIZE_MAX;
    source_frames_init(c->frames.get(), setup);
    try {
        c->pool.reset(new BandPool(setup.bands - 1 + setup.slots, nullptr));
    } catch (const std::system_error&) {
        c->pool.reset(new BandPool(0, nullptr));
    }
    c->frames->setup.pool = c->pool.get();
    return true;
}

TuningClip serve_indexed_clip(IndexedClip* c, HostEdit* edit) {
    edit->frames = HostFrameSource{ fetch_cached_frame, c };
    return TuningClip{ c->file.input.format.width, c->file.input.format.height, c->length,
                       read_shown_frame, c, c->file.path.c_str(), c->pool.get(),
                       rate_of_tags(c->file.input.format.other_tags),
                       c->file.input.format.depth,
                       c->damage.empty() ? nullptr : c->damage.c_str() };
}
