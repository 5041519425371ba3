// The tuning window's layout as it is remembered between runs: one line of text,
// "left top width height maximized zoom". Portable, no <windows.h>.
#pragma once

#include <stdint.h>

#include <string>

// The window's rectangle, frame and all, as it is when not maximised.
struct TuningLayout {
    int32_t left, top, width, height;
    bool maximized;
    double zoom;             // as the window's zoom: 0 fits, else 1/16 to 16
};
std::string format_layout(const TuningLayout& layout);
// False for a text that is not one such line, or a zoom out of its bounds.
bool parse_layout(const std::string& text, TuningLayout* layout);
