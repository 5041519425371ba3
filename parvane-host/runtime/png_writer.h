// A minimal PNG encoder for screenshots: 8-bit RGB, no interlace, one zlib stream made of
// fixed-Huffman deflate blocks with a small LZ77 match finder. No <windows.h>.
#pragma once

#include <stdint.h>

#include <vector>

// The PNG file for width x height pixels of rgb, three bytes a pixel, rows top first with no
// padding between them.
std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height);

// The zlib stream (RFC 1950) that inflates to data; used by encode_png_rgb.
std::vector<uint8_t> zlib_compress(const uint8_t* data, size_t size);
