// What the link and the filter share: the service's own record, the order that each frame
// carries, and the making of its picture through the plug-in's own process_frame.
//
// Frame numbers are the clip's own frames from 0, whatever the in point: the link's
// position is one, and the filter reads the position at which the clip's producer made the
// frame, and fetches other frames through that producer (its cut's parent), never through
// the filter's own position, which counts from the in point. Animations count as MLT's own
// do: the filter's from the first frame its clip shows, the link's from its own in point.
//
// Each frame carries the values that were current when MLT asked for it, so a property
// change takes effect from one whole frame on, and parallel rendering gives the bytes of one
// thread. A value that is not what its property says, or a settings file that cannot be
// read, fails the frame through MLT's error path: the picture is not made, the consumer
// hears of a fatal error (melt ends non-zero), and the line naming the property or file is
// logged once.
#pragma once

#include <stdint.h>

#include <framework/mlt.h>

struct Service;

// The service's record, owned by its properties so that it lives as long as they do.
// `arg`: a settings file given as the service's argument (`parvane:FILE`), or null.
Service* new_service(mlt_service self, const char* arg);
Service* service_of(mlt_service self);

// Held while the clip's producer `next` of a link is seeked and asked for a frame.
void lock_clip_producer(Service* s);
void unlock_clip_producer(Service* s);

// Where a frame stands: the clip's frame number `index` of `length` frames of `source` (its
// producer, which gives frame k at position k), and the service's own position for its
// animations.
struct FramePlace {
    int32_t index;
    int32_t length;
    mlt_producer source;
    mlt_position position;
    mlt_position span;
    bool clip_pictures;     // the pictures below the service are the frames of `source` as
                            // they are read through it: no effect stands between
};

// Gives the frame its order and the service's step in making its picture.
void attach(Service* s, mlt_frame frame, const FramePlace& place);
