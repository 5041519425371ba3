/*
 * Writes the window's layout as one line of six numbers and reads it back, changing the caller's
 * layout only once the whole line has passed.
 */
#include "tuning/layout.h"

#include <stdio.h>

#include "tuning/view.h"

std::string format_layout(const TuningLayout& layout) {
    char text[128];
    snprintf(text, sizeof text, "%ld %ld %ld %ld %d %.9g\n", long(layout.left),
             long(layout.top), long(layout.width), long(layout.height),
             layout.maximized ? 1 : 0, layout.zoom);
    return text;
}

bool parse_layout(const std::string& text, TuningLayout* layout) {
    long left, top, width, height;
    int maximized, end = 0;
    double zoom;
    // The result does not count %n, which holds where reading stopped: a closing newline is taken
    // by the space before it, other text is refused.
    if (sscanf(text.c_str(), "%ld %ld %ld %ld %d %lf %n", &left, &top, &width, &height,
               &maximized, &zoom, &end) != 6 || size_t(end) != text.size())
        return false;
    // Tested as long, before the casts to int32_t narrow them. The negated zoom test also refuses
    // a NaN.
    if (width < 1 || height < 1 || width > 100000 || height > 100000 || left < -100000 ||
        left > 100000 || top < -100000 || top > 100000 || (maximized != 0 && maximized != 1) ||
        !(zoom == 0 || (zoom >= kMinZoom && zoom <= kMaxZoom)))
        return false;
    *layout = TuningLayout{ int32_t(left), int32_t(top), int32_t(width), int32_t(height),
                            maximized == 1, zoom };
    return true;
}
