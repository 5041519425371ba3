// Time in the tuning window: the clip's rate read from its header, timecodes beside frame
// numbers, and which frame playback shows after a time, dropping frames rather than falling
// behind. Portable, no <windows.h>.
#pragma once

#include <stdint.h>

#include <string>

struct FrameRate {
    int32_t num, den;   // frames per second num / den, both at least 1
};
// The rate of a Y4M header's other tags (" F30000:1001 Ip"); 25 a second when it gives none
// or one that is not a rate.
FrameRate rate_of_tags(const std::string& tags);
// "0:00:01.200": the time at which frame `frame` starts, to the millisecond.
std::string timecode(int64_t frame, const FrameRate& rate);

// Playing from frame `from` for `seconds`: the frame due now. Inside [first, last] (either
// order) with `loop`, it wraps round there; otherwise it stops at `last`, and *ended says so.
int32_t playback_frame(int32_t from, double seconds, const FrameRate& rate, int32_t first,
                       int32_t last, bool loop, bool* ended);
