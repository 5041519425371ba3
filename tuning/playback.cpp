/*
 * Does the playback arithmetic from a rate kept as a fraction, so that rates such as 30000/1001
 * stay exact until the division. The functions share no state: the frame due is worked out afresh
 * from the starting frame and the time passed.
 */
#include "tuning/playback.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

FrameRate rate_of_tags(const std::string& tags) {
    const size_t at = tags.find(" F");
    if (at != std::string::npos) {
        const char* text = tags.c_str() + at + 2;
        char* end = nullptr;
        const long num = strtol(text, &end, 10);
        if (end != text && *end == ':') {
            const char* d = end + 1;
            const long den = strtol(d, &end, 10);
            if (end != d && num >= 1 && den >= 1 && num <= INT32_MAX && den <= INT32_MAX)
                return FrameRate{ int32_t(num), int32_t(den) };
        }
    }
    return FrameRate{ 25, 1 };
}

std::string timecode(int64_t frame, const FrameRate& rate) {
    // Multiplies before dividing and drops the rest: frame 100 at 30000/1001 is 3336.67 ms and
    // reads 0:00:03.336.
    const int64_t ms = frame < 0 ? 0 : frame * 1000 * rate.den / rate.num;
    char text[48];
    snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
             (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
    return text;
}

int32_t playback_frame(int32_t from, double seconds, const FrameRate& rate, int32_t first,
                       int32_t last, bool loop, bool* ended) {
    if (first > last)
        std::swap(first, last);
    *ended = false;
    const int64_t due = int64_t{ from } +
                        int64_t(floor(std::max(0.0, seconds) * rate.num / rate.den));
    // A start outside the range does not loop. Inside it due is never below first, so the
    // remainder is never negative: in 10 to 19 from 15, 0.5 s at 25 a second is 12 whole frames,
    // due is 27 and frame 17 shows.
    if (loop && from >= first && from <= last) {
        const int64_t span = int64_t{ last } - first + 1;
        return int32_t(first + (due - first) % span);
    }
    if (due >= last) {
        *ended = true;
        return last;
    }
    return int32_t(due);
}
