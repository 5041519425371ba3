// The clip's other frames, for one service: the source frames that destination frames show.
//
// They are read through a producer of the module's own over the clip's file (its normalizing
// filters included, so that a picture of any size is made as the clip's own are), so that
// the clip's decoder never seeks for them; kept as MLT gives them (packed 4:2:2, or MLT's
// 10-bit planes), but only the part that the destination frames read (the area's rows, and
// in packed 4:2:2 its columns), in a cache of up to kClipCachePictures within
// kClipCacheBytes, so that a small area keeps many frames; read ahead
// on the module's one worker pool (media/band_pool.h) where they will be asked for in
// rising order; read forwards in runs where they are asked for in falling order, so the
// decoder seeks once a run instead of once a frame. A service idle for a second gives its
// pictures and its producer back (another service's work, or its own frames past its
// ranges, notices), and takes them again when it is asked.
//
// Every function may be called from several threads at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <vector>

#include <framework/mlt.h>

#include "media/y4m.h"
#include "process/process_frame.h"
#include "settings/copy_settings.h"

enum : size_t {
    kClipCacheBytes = size_t{144} << 20,
    kClipCachePictures = 256,
};

struct ClipFrames;
using PackedPicture = std::shared_ptr<const std::vector<uint8_t>>;

// A part of a frame's picture as the cache keeps it: the rows [top, bottom) and the columns
// [left, right) of a packed 4:2:2 picture (left and right even), as a packed picture of
// their own; MLT's planar pictures are kept whole.
struct ClipPicture {
    PackedPicture bytes;    // null: none
    PixelRect part;
};

// What a frame being made asks for: frames of `source` (0 .. length - 1 by position) as
// pictures of `format`, with the consumer's settings (consumer.*) of `frame`'s properties.
struct FrameRequest {
    mlt_producer source;
    int32_t length;
    Y4mFormat format;
    mlt_properties frame;
    int32_t lowest;         // no frame below it is asked for: the start of the source range
    PixelRect part;         // what the frame reads of each source frame (stored_part)
    // The frame being made and the settings that map frames: a picture that no destination
    // frame after `at` reads leaves the cache first.
    int32_t at;
    CopySettings settings;
};

// The part of pictures of the format that the cache keeps of `reads`: grown to whole pairs
// in packed 4:2:2, the whole picture in the other layouts.
PixelRect stored_part(const Y4mFormat& f, PixelRect reads);

// producer_lock: held whenever the clip's own producer is seeked and asked for a frame,
// here and by the service, when a frame cannot come through a producer of the module's.
ClipFrames* clip_frames_new(std::mutex* producer_lock);
void clip_frames_close(ClipFrames* c);

// The picture of frame `number`, a part that holds r.part; null bytes when the producer
// gives none of that size.
ClipPicture clip_frame(ClipFrames* c, const FrameRequest& r, int32_t number);

// Keeps the picture of frame `number` as MLT gave it for the frame at hand: a source frame
// that a later destination frame shows, so no producer reads it again. Only for pictures
// that are the very pictures that the service's own reading would give.
void clip_frames_keep(ClipFrames* c, const FrameRequest& r, int32_t number, const uint8_t* image);

// Pictures of the format, of r.part, that the cache holds at most.
size_t clip_cache_capacity(const FrameRequest& r);

// Frames [first, last] will be asked for, in rising order: read them on the worker pool.
void clip_frames_read_ahead(ClipFrames* c, const FrameRequest& r, int32_t first, int32_t last);

// Nothing of this service's will be asked for soon (the frames lie past its ranges): its
// pictures and producer go now. Also gives back those of every service idle for a second.
void clip_frames_rest(ClipFrames* c, bool resting);
