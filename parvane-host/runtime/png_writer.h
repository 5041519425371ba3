// Screenshots as PNG files: 8-bit RGB, no interlace. No <windows.h>.
#pragma once

#include <stdint.h>

#include <vector>

// The PNG file for width x height pixels of rgb, three bytes a pixel, rows top first with no
// padding between them; empty when it cannot be made (no memory, or no pixels).
std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height);
