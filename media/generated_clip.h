// The synthetic clip that the tool makes for its own tests and the bundled example: a
// moving pattern in which every sample of every frame is a known function of its column,
// row and frame number, with a bright ball travelling across it. No two of the first 256
// frames are alike. Portable: no <windows.h>.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "media/y4m.h"

void generated_sample(int32_t x, int32_t y, int32_t frame, int32_t width, int32_t height,
                      uint8_t* luma, uint8_t* cb, uint8_t* cr);

// Fills the planes of one frame at the format's depth; subsampled chroma is taken at each
// block's top-left pixel, a grey clip has luma only.
void generate_planes(const Y4mFormat& f, int32_t frame, uint8_t* planes);

// Writes the header and `frames` frames of the clip, the planes made in `planes` (frame_bytes
// of the format). False when a write fails, with errno as the failed write left it.
bool write_generated_clip(FILE* out, const Y4mFormat& f, int32_t frames, uint8_t* planes);
