// What process_frame reads and changes of a frame, answered from the settings and the frame
// number alone: for a host that runs the core in its own process and converts only the
// pixels that the filter works on (parvane-cli, the MLT module). The DLL never calls it.
#pragma once

#include <stdint.h>

#include "process/process_frame.h"
#include "settings/copy_settings.h"

struct FrameWork {
    // False: process_frame hands back the frame as it came, pixel for pixel, and the
    // call may be left out.
    bool changes;
    // The pixels that may differ from the frame's own; every other one is kept. Within it,
    // process_frame reads the frame's pixels and those of `read` in frame `source`.
    PixelRect changed;
    int32_t source;             // the frame that it asks the host for; valid when `changes`
    PixelRect read;             // of that frame; may be empty
};

// For frame `frame` of width x height pictures, the preview box ticked or not.
FrameWork frame_work(const CopySettings& s, bool preview, int32_t width, int32_t height,
                     int32_t frame);

// The destination frames that show frame `frame` as their source, the first and the last:
// they follow one another, since the mapping moves one way only. first > last: none does.
struct FrameReaders {
    int32_t first, last;
};
FrameReaders frame_readers(const CopySettings& s, int32_t frame);

// The pixels of frame `frame` that the work of any frame reads as its source (those of
// every FrameWork::read whose source it is lie inside); empty for a frame that no
// destination frame shows.
PixelRect source_pixels_read(const CopySettings& s, int32_t width, int32_t height,
                             int32_t frame);
