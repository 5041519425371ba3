#include "process/time_mapping.h"

#include <algorithm>

FrameKind classify_frame(const CopySettings& s, int32_t f) {
    if (std::min(s.dst_start, s.dst_end) <= f && f <= std::max(s.dst_start, s.dst_end))
        return DESTINATION_FRAME;
    if (s.src_start <= f && f <= s.src_end)
        return SOURCE_FRAME;
    return OTHER_FRAME;
}

int32_t source_frame_for(const CopySettings& s, int32_t f) {
    // n = src_start + span * q / d, with 0 <= q < d: q is how far f lies from dst_start,
    // d the destination's length. span * q can pass 2^63, so the product is split around
    // d: |span| = h * d + r gives |span| * q / d = h * q + r * q / d, where r * q < d * d
    // <= 2^64 fits unsigned 64 bits. The quotient is below |span|, so n stays in int32.
    const bool forward = s.dst_start < s.dst_end;
    const int64_t span = int64_t(s.src_end) - s.src_start + 1;
    const uint64_t q = forward ? uint64_t(int64_t(f) - s.dst_start) : uint64_t(int64_t(s.dst_start) - f);
    const uint64_t d = forward ? uint64_t(int64_t(s.dst_end) - s.dst_start + 1)
                               : uint64_t(int64_t(s.dst_start) - s.dst_end + 1);
    const uint64_t magnitude = uint64_t(span < 0 ? -span : span);
    const uint64_t step = magnitude / d * q + magnitude % d * q / d;
    const int64_t n = span < 0 ? int64_t(s.src_start) - int64_t(step) : int64_t(s.src_start) + int64_t(step);
    return static_cast<int32_t>(n);
}
