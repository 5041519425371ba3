#include "pipeline/source_frames.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

#include "media/samples.h"

int32_t source_slots_for(const Y4mFormat& f) {
    const size_t picture = static_cast<size_t>(f.width) * f.height * sizeof(YcPixel);
    return picture <= (size_t{16} << 20) ? kSourceSlots : picture <= (size_t{64} << 20) ? 2 : 0;
}

void source_frames_init(SourceFrames* s, const SourceFramesSetup& setup) {
    s->setup = setup;
    s->setup.slots = std::clamp(setup.slots, 0, static_cast<int32_t>(kSourceSlots));
    const Y4mFormat& f = *setup.format;
    s->planes.resize(static_cast<size_t>(frame_bytes(f)));
    frame_cache_set_size(&s->cache, f.width, f.height);
}

namespace {

// The part of `frame` that a request reads: all of it, unless the setup says.
struct PartRead {
    PictureRows rows;
    PictureColumns columns;
    bool whole;
};
PartRead part_to_widen(const SourceFrames* s, int64_t frame) {
    const Y4mFormat& f = *s->setup.format;
    PartRead part = { PictureRows{ 0, f.height }, PictureColumns{ 0, f.width }, true };
    if (s->setup.rows_read != nullptr) {
        part.rows = s->setup.rows_read(s->setup.rows_read_context, frame, &part.columns);
        part.whole = false;
    }
    return part;
}

// The input's frame, or only the rows of it that `part` holds.
int read_part(SourceFrames* s, int64_t frame, const PartRead& part, uint8_t* planes,
              std::string* error) {
    if (part.whole)
        return shared_read(s->setup.input, frame, planes, error);
    return shared_read_rows(s->setup.input, frame, part.rows.first, part.rows.end, planes, error);
}

void widen_part(const SourceFrames* s, const uint8_t* planes, const PartRead& part,
                PictureRows rows, YcPixel* picture) {
    const Y4mFormat& f = *s->setup.format;
    if (part.whole)
        widen_plane_rows(f, planes, rows, picture, f.width, nullptr, 0, s->setup.streamed);
    else
        widen_plane_part(f, planes, rows, part.columns, picture, f.width, s->setup.streamed);
}

// Planes of `frame` into a picture of pitch = width, in bands on the pool; also into `copy`
// (every row then, for the window that shows it).
void widen_here(SourceFrames* s, const PartRead& part, const uint8_t* planes, YcPixel* picture,
                YcPixel* copy, int32_t copy_pitch) {
    const Y4mFormat& f = *s->setup.format;
    const int32_t bands = s->setup.bands > 0 ? s->setup.bands : 1;
    s->setup.pool->run_bands(bands, [&](int32_t band) {
        if (copy != nullptr)
            widen_plane_rows(f, planes, picture_band(f, band, bands), picture, f.width, copy,
                             copy_pitch, s->setup.streamed);
        else
            widen_part(s, planes, part, rows_band(part.rows, band, bands), picture);
    });
}

// On a worker: the slot's frame, read and widened.
SourceSlotState read_slot(SourceFrames* s, SourceSlot* slot) {
    const Y4mFormat& f = *s->setup.format;
    try {
        slot->planes.resize(static_cast<size_t>(frame_bytes(f)));
        slot->picture.resize(static_cast<size_t>(f.width) * f.height);
    } catch (const std::bad_alloc&) {
        slot->planes = std::vector<uint8_t>();
        slot->picture = PictureStorage();
        return SLOT_NO_ROOM;
    }
    slot->error.clear();
    const PartRead part = part_to_widen(s, slot->frame);
    const int r = read_part(s, slot->frame, part, slot->planes.data(), &slot->error);
    if (r <= 0)
        return r == 0 ? SLOT_NO_FRAME : SLOT_FAILED;
    widen_part(s, slot->planes.data(), part, part.rows, slot->picture.data());
    return SLOT_READY;
}

// The outcome of a slot in flight, waiting for it.
void collect(SourceSlot* slot) {
    if (slot->state != SLOT_IN_FLIGHT)
        return;
    if (std::optional<SourceSlotState> done = slot->done.pop()) {
        slot->state = *done;
    } else {
        slot->state = SLOT_FAILED;            // a stop: the pipeline's failure says why
        slot->error = "stopped";
    }
}

void start_slot(SourceFrames* s, SourceSlot* slot, int64_t frame) {
    const Y4mFormat& f = *s->setup.format;
    slot->frame = frame;
    // Counted by the slot, not by its storage, which the cache may have traded for none:
    // the same slots have room whichever thread read what.
    if (!slot->room) {
        const size_t bytes = static_cast<size_t>(frame_bytes(f))
                           + static_cast<size_t>(f.width) * f.height * sizeof(YcPixel);
        if (s->slot_bytes + bytes > s->setup.slot_memory) {
            slot->state = SLOT_NO_ROOM;
            return;
        }
        s->slot_bytes += bytes;
        slot->room = true;
    }
    slot->state = SLOT_IN_FLIGHT;
    slot->claim = 0;
    s->setup.pool->submit([s, slot] {
        int expected = 0;
        if (slot->claim.compare_exchange_strong(expected, 1))
            slot->done.push(read_slot(s, slot));
    });
}

bool is_coming(const SourceFrames& s, int64_t frame) {
    return s.at_hand >= 0 && frame > s.at_hand && frame < s.at_hand + s.setup.coming_frames;
}

bool slot_holds(const SourceFrames& s, int64_t frame) {
    for (int32_t i = 0; i < s.setup.slots; ++i)
        if (s.slots[i].state != SLOT_FREE && s.slots[i].frame == frame)
            return true;
    return false;
}

// The frames wanted next, into slots that are free or hold a frame no longer wanted.
void want(SourceFrames* s, const int64_t* wanted, int32_t count) {
    const auto is_wanted = [&](int64_t frame) {
        return std::find(wanted, wanted + count, frame) != wanted + count;
    };
    for (int32_t k = 0; k < count; ++k) {
        const int64_t frame = wanted[k];
        if (frame < 0 || is_coming(*s, frame) || frame_cache_holds(s->cache, frame)
            || slot_holds(*s, frame))
            continue;
        SourceSlot* room = nullptr;
        for (int32_t i = 0; i < s->setup.slots && room == nullptr; ++i)
            if (s->slots[i].state == SLOT_FREE || !is_wanted(s->slots[i].frame))
                room = &s->slots[i];
        if (room == nullptr)
            return;
        if (room->state != SLOT_FREE) {
            collect(room);
            s->read_in_vain += room->state == SLOT_READY;
        }
        start_slot(s, room, frame);
    }
}

// A frame that a slot holds or reads; null with *answered false when no slot has it, or
// none could read it (the caller reads it then).
const YcPixel* take_from_slot(SourceFrames* s, int64_t frame, bool* answered) {
    *answered = false;
    for (int32_t i = 0; i < s->setup.slots; ++i) {
        SourceSlot& slot = s->slots[i];
        if (slot.state == SLOT_FREE || slot.frame != frame)
            continue;
        int expected = 0;
        if (slot.state == SLOT_IN_FLIGHT && slot.claim.compare_exchange_strong(expected, 2)) {
            slot.state = SLOT_FREE;            // not begun: read here instead
            return nullptr;
        }
        collect(&slot);
        const YcPixel* picture = nullptr;
        if (slot.state == SLOT_READY) {
            picture = slot.picture.data();
            slot.picture = frame_cache_adopt(&s->cache, frame, std::move(slot.picture));
            *answered = true;
        } else if (slot.state == SLOT_NO_FRAME) {
            *answered = true;
        } else if (slot.state == SLOT_FAILED) {
            s->error = slot.error;
            *answered = true;
        }
        slot.state = SLOT_FREE;
        return picture;
    }
    return nullptr;
}

// The picture of `frame` in the cache: held, taken from a slot, or read and widened here
// (into `copy` too, when not null). Null when there is none or it fails (s->error).
const YcPixel* cached_picture(SourceFrames* s, int64_t frame, YcPixel* copy, int32_t copy_pitch,
                              bool* widened_into_copy) {
    *widened_into_copy = false;
    if (const YcPixel* held = frame_cache_find(&s->cache, frame))
        return held;
    bool answered;
    const YcPixel* taken = take_from_slot(s, frame, &answered);
    if (answered)
        return taken;
    // Frames before the clip's start or past its end are no picture: the host has none. The
    // window's copy takes the whole frame.
    PartRead part = part_to_widen(s, frame);
    if (copy != nullptr)
        part = PartRead{ PictureRows{ 0, s->setup.format->height },
                         PictureColumns{ 0, s->setup.format->width }, true };
    const int r = read_part(s, frame, part, s->planes.data(), &s->error);
    if (r <= 0)
        return nullptr;
    // Nothing may be thrown through the plug-in's frames.
    YcPixel* picture = nullptr;
    try {
        picture = frame_cache_claim(&s->cache, frame);
    } catch (const std::bad_alloc&) {
        frame_cache_drop(&s->cache, frame);
        s->error = too_large_for_memory(*s->setup.format);
        return nullptr;
    }
    widen_here(s, part, s->planes.data(), picture, copy, copy_pitch);
    *widened_into_copy = copy != nullptr;
    return picture;
}

}  // namespace

void source_frames_begin(SourceFrames* s, int64_t frame, PictureStorage* picture) {
    if (picture != nullptr)
        *picture = frame_cache_adopt(&s->cache, frame, std::move(*picture));
    s->at_hand = frame;
    s->asked = -1;
}

const YcPixel* source_frames_fetch(void* context, int32_t frame, int32_t width,
                                   int32_t height) {
    SourceFrames* s = static_cast<SourceFrames*>(context);
    const Y4mFormat& f = *s->setup.format;
    if (width != f.width || height != f.height || !s->error.empty())
        return nullptr;
    s->asked = frame;
    if (const YcPixel* held = frame_cache_find(&s->cache, frame))
        return held;
    if (is_coming(*s, frame)) {
        if (const YcPixel* coming = s->setup.coming(s->setup.coming_context, frame))
            return coming;
    }
    bool widened;
    return cached_picture(s, frame, nullptr, 0, &widened);
}

static void note_call(SourceFrames* s) {
    if (s->asked >= 0)
        frame_trend_note(&s->trend, s->at_hand, s->asked);
    else
        frame_trend_forget(&s->trend);
}

// What the trend points to, the first of `also` after its first frame; one for each slot.
static void want_next(SourceFrames* s, const int64_t* also, int32_t also_count) {
    int64_t wanted[2 * kSourceSlots];
    int32_t count = 0;
    for (int32_t k = 1; k <= s->setup.slots; ++k) {
        wanted[count++] = frame_trend_next(s->trend, k);
        for (int32_t i = 0; k == 1 && i < also_count && count < kSourceSlots; ++i)
            wanted[count++] = also[i];
    }
    want(s, wanted, std::min(count, s->setup.slots));
}

void source_frames_end(SourceFrames* s, const int64_t* also, int32_t also_count) {
    note_call(s);
    want_next(s, also, also_count);
}

bool source_frames_show(SourceFrames* s, int32_t frame, YcPixel* picture, int32_t pitch) {
    const Y4mFormat& f = *s->setup.format;
    if (s->at_hand >= 0)
        note_call(s);
    s->error.clear();
    bool widened = false;
    const YcPixel* held = cached_picture(s, frame, picture, pitch, &widened);
    if (held == nullptr) {
        if (s->error.empty())
            s->error = "frame " + std::to_string(frame) + " cannot be read";
        return false;
    }
    if (!widened) {
        const int32_t bands = s->setup.bands > 0 ? s->setup.bands : 1;
        s->setup.pool->run_bands(bands, [&](int32_t band) {
            const PictureRows rows = picture_band(f, band, bands);
            for (int32_t y = rows.first; y < rows.end; ++y)
                memcpy(picture + static_cast<ptrdiff_t>(y) * pitch,
                       held + static_cast<ptrdiff_t>(y) * f.width, sizeof(YcPixel) * f.width);
        });
    }
    s->at_hand = frame;
    s->asked = -1;
    // Read on the workers while the plug-in runs on this frame and the window draws it.
    const int64_t neighbours[] = { frame + 1, frame - 1 };
    want_next(s, neighbours, 2);
    return true;
}

void source_frames_cancel(SourceFrames* s) {
    for (SourceSlot& slot : s->slots)
        slot.done.cancel();
}

// Reads that have not begun are waited for too, not taken back: the plain twin has done them.
void source_frames_settle(SourceFrames* s) {
    for (int32_t i = 0; i < s->setup.slots; ++i)
        collect(&s->slots[i]);
}
