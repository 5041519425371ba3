// The bundled example as a block, for the tests and the benchmarks: the area (100, 50)-(200, 150)
// of source frames 10 to 19 laid at (300, 200) over destination frames 100 to 109, mask off.
// examples/default-settings.txt holds the same values as text.
#pragma once

#include "settings/copy_settings.h"

inline CopySettings example_settings() {
    CopySettings s = {};
    s.src_start = 10;
    s.src_end = 19;
    s.area_left = 100;
    s.area_top = 50;
    s.area_right = 200;
    s.area_bottom = 150;
    s.dst_start = 100;
    s.dst_end = 109;
    s.dst_left = 300;
    s.dst_top = 200;
    return s;
}
