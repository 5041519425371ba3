/*
 * Serialises the reads of one Y4M input and orders them against spool writes made later.
 * shared_read_next lists in `unspooled` a frame whose spooling was put off; shared_spool_frame
 * writes it, unlists it and wakes the waiters; the other reads wait until their frame is off that
 * list. Spooling and cancelling take spool_lock alone, so a read that waits with input_lock held
 * does not block them.
 */
#include "pipeline/shared_input.h"

#include <algorithm>
#include <mutex>

static void count_read(SharedInput* s, int64_t frame, int r) {
    if (r > 0 && s->on_read)
        s->on_read(s->on_read_context, frame);
}

int shared_read_next(SharedInput* s, int64_t frame, uint8_t* planes, std::string* error,
                     bool* spool_later) {
    std::lock_guard<WaitLock> hold(s->input_lock);
    Y4mInput* in = s->input;
    *spool_later = false;
    // With 5 offsets known, frames 0 to 4 are indexed and frame 5 is not.
    const bool indexed = frame < static_cast<int64_t>(in->frame_offsets.size());
    int r;
    if (in->spool != nullptr && indexed) {
        // Indexed already by another read, which spooled it.
        std::lock_guard<WaitLock> spool(s->spool_lock);
        r = s->cancelled ? -1 : fetch_y4m_frame(in, frame, planes, error);
        if (s->cancelled)
            *error = "stopped";
    } else {
        r = fetch_y4m_frame(in, frame, planes, error, in->spool ? spool_later : nullptr);
        if (r > 0 && *spool_later) {
            // input_lock is still held, so no other read can look for the frame between its fetch
            // and its listing here.
            std::lock_guard<WaitLock> spool(s->spool_lock);
            s->unspooled.push_back(frame);
        }
    }
    count_read(s, frame, r);
    return r;
}

// `fetch` reads the frame under the lock, once any spooling of it is done.
template <class Fetch>
static int read_when_spooled(SharedInput* s, int64_t frame, std::string* error, Fetch fetch) {
    std::lock_guard<WaitLock> hold(s->input_lock);
    Y4mInput* in = s->input;
    int r;
    if (in->spool == nullptr) {
        r = fetch();
    } else {
        // Reading on past the read stage writes the spool too.
        std::unique_lock<WaitLock> spool(s->spool_lock);
        // The wait lets go of spool_lock but keeps input_lock, so other reads queue behind this
        // one. A frame that is not listed passes at once.
        s->spool_changed.wait(spool, [&] {
            return s->cancelled
                || std::find(s->unspooled.begin(), s->unspooled.end(), frame) == s->unspooled.end();
        });
        if (s->cancelled) {
            *error = "stopped";
            r = -1;
        } else {
            r = fetch();
        }
    }
    count_read(s, frame, r);
    return r;
}

int shared_read(SharedInput* s, int64_t frame, uint8_t* planes, std::string* error) {
    return read_when_spooled(s, frame, error,
                             [&] { return fetch_y4m_frame(s->input, frame, planes, error); });
}

int shared_read_rows(SharedInput* s, int64_t frame, int32_t first_row, int32_t end_row,
                     uint8_t* planes, std::string* error) {
    return read_when_spooled(s, frame, error, [&] {
        return fetch_y4m_rows(s->input, frame, first_row, end_row, planes, error);
    });
}

bool shared_spool_frame(SharedInput* s, int64_t frame, const uint8_t* planes,
                        std::string* error) {
    bool kept;
    {
        std::lock_guard<WaitLock> spool(s->spool_lock);
        kept = spool_y4m_frame(s->input, frame, planes, error);
        // Unlisted even when the write failed, or reads waiting for this frame would sleep until a
        // cancel.
        s->unspooled.erase(std::remove(s->unspooled.begin(), s->unspooled.end(), frame),
                           s->unspooled.end());
    }
    s->spool_changed.notify_all();
    return kept;
}

void shared_input_cancel(SharedInput* s) {
    {
        std::lock_guard<WaitLock> spool(s->spool_lock);
        // Set under spool_lock, so that a reader cannot test the flag, miss the change and then
        // sleep through the notify.
        s->cancelled = true;
    }
    s->spool_changed.notify_all();
}
