// The input clip as the pipeline's threads share it: one lock around the Y4M reader. The
// read stage takes the clip's frames in order; a pipe's frame that it reads goes straight
// into the frame's own bytes and reaches the spool later, on the spool stage, so that
// reading the pipe and writing the spool overlap. Any other read (a source frame asked for
// or read ahead) of a frame still on its way to the spool waits until it is there.
// Portable.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "media/y4m.h"
#include "media/wait_lock.h"

struct SharedInput {
    Y4mInput* input;
    // Called under the lock with each frame whose planes are read, for the tests.
    void (*on_read)(void* context, int64_t frame) = nullptr;
    void* on_read_context = nullptr;

    // The reader, then the spool; taken in this order.
    WaitLock input_lock;
    WaitLock spool_lock;
    WaitSignal spool_changed;
    std::vector<int64_t> unspooled;      // read by the read stage, not yet spooled: a few
    bool cancelled = false;              // under spool_lock

    explicit SharedInput(Y4mInput* in) : input(in) {}
};

// Results as fetch_y4m_frame: 1 read, 0 the stream ends before it, -1 failed (`error`).
//
// The read stage's read of the clip's next frame: a pipe's frame is left for
// shared_spool_frame when *spool_later is set.
int shared_read_next(SharedInput* s, int64_t frame, uint8_t* planes, std::string* error,
                     bool* spool_later);
// Any other read, from any thread.
int shared_read(SharedInput* s, int64_t frame, uint8_t* planes, std::string* error);
// The same of the picture rows [first_row, end_row) alone (fetch_y4m_rows).
int shared_read_rows(SharedInput* s, int64_t frame, int32_t first_row, int32_t end_row,
                     uint8_t* planes, std::string* error);
// A frame that shared_read_next left, into the spool.
bool shared_spool_frame(SharedInput* s, int64_t frame, const uint8_t* planes,
                        std::string* error);
// A stop: reads that wait for the spool give up with "stopped", and so does every read after.
void shared_input_cancel(SharedInput* s);
