/*
 * Serves the frames of one Y4M clip to two readers: the main window, which passes in a picture to
 * fill, and the host's frame source, which gets a pointer to the one cached picture. Indexing must
 * succeed first, since it finds the length and sizes the buffers. Both readers decode through the
 * shared planes buffer, so their calls must not overlap.
 */
#include "parvane-host/cli/tuned_clip.h"

#include "parvane-host/clip/files.h"
#include "parvane-host/clip/samples.h"

static bool read_planes(TunedClip* c, int32_t frame) {
    std::string error;
    if (ensure_y4m_frame(&c->file.input, frame, &error) > 0 &&
        read_y4m_frame(&c->file.input, frame, c->planes.data(), &error))
        return true;
    // The first failure stays; one without a reason still gets a text, so an empty error means
    // that no read failed.
    if (c->error.empty())
        c->error = error.empty() ? "frame " + std::to_string(frame) + " cannot be read" : error;
    return false;
}

static bool read_shown_frame(void* context, int32_t frame, YcPixel* picture, int32_t pitch) {
    TunedClip* c = static_cast<TunedClip*>(context);
    if (!read_planes(c, frame))
        return false;
    planes_to_picture(c->file.input.format, c->planes.data(), picture, pitch);
    return true;
}

static const YcPixel* fetch_cached_frame(void* context, int32_t frame, int32_t width,
                                         int32_t height) {
    TunedClip* c = static_cast<TunedClip*>(context);
    const Y4mFormat& f = c->file.input.format;
    if (width != f.width || height != f.height || frame < 0 || frame >= c->length)
        return nullptr;
    // The number changes last: after a failed read the old picture and its number still match.
    if (frame != c->cached_frame) {
        if (!read_planes(c, frame))
            return nullptr;
        planes_to_picture(f, c->planes.data(), c->cached.data(), f.width);
        c->cached_frame = frame;
    }
    return c->cached.data();
}

bool open_clip(const std::string& path, TunedClip* c, std::string* error) {
    if (!open_y4m_clip(path, &c->file, error))
        return false;
    if (!index_clip(c, error)) {
        *error = input_name(path) + ": " + *error;
        return false;
    }
    return true;
}

bool index_clip(TunedClip* c, std::string* error) {
    // The length is the host's frame limit and the title's T: index every frame now.
    for (int64_t n = 0;; ++n) {
        const int r = ensure_y4m_frame(&c->file.input, n, error);
        if (r < 0)
            return false;
        if (r == 0) {
            if (n == 0) {
                *error = "the clip has no frames";
                return false;
            }
            // The first missing index is the count: with frames 0 to 2, n stops at 3.
            c->length = int32_t(n);
            break;
        }
        // Frame n exists here, so the count would be at least 2147483648, too large for length.
        if (n == INT32_MAX) {
            *error = "more frames than the host numbers";
            return false;
        }
    }
    const Y4mFormat& f = c->file.input.format;
    c->planes.resize(size_t(frame_bytes(f)));
    c->cached.resize(size_t(f.width) * size_t(f.height));
    return true;
}

TuningClip serve_tuned_clip(TunedClip* c) {
    // Both readers keep the bare pointer, so the clip must outlive them and stay in place.
    host_state.frames = HostFrameSource{ fetch_cached_frame, c };
    return TuningClip{ c->file.input.format.width, c->file.input.format.height, c->length,
                       read_shown_frame, c, c->file.path.c_str() };
}
