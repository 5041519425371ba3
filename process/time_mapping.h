// Where a frame lies in time: which of the two ranges it belongs to, and which source frame
// a destination frame shows.
#pragma once

#include <stdint.h>

#include "settings/copy_settings.h"

enum FrameKind { DESTINATION_FRAME, SOURCE_FRAME, OTHER_FRAME };

// A frame inside both ranges counts as a destination frame.
FrameKind classify_frame(const CopySettings& s, int32_t frame);

// The source frame that destination frame `frame` shows: dst_start shows src_start, and
// the source range is spread evenly over the destination range, backwards when dst_start
// lies above dst_end. Exact for every int32 input; truncates toward zero.
int32_t source_frame_for(const CopySettings& s, int32_t frame);
