// Eight plug-in pixels as three vectors of samples, for the SSE2 conversions of the media
// library and of the MLT module. A YcPixel is 6 bytes: each pair is read as two 8-byte loads,
// so the last load reads two bytes of the pixel after the eighth.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include "host/host_interface.h"

inline __m128i load_pixel_pair(const YcPixel* at) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 1)));
}

// The samples of eight pixels; reads two bytes of the pixel after them.
inline void load_pixels(const YcPixel* at, __m128i* y, __m128i* cb, __m128i* cr) {
    const __m128i p01 = load_pixel_pair(at), p23 = load_pixel_pair(at + 2);
    const __m128i p45 = load_pixel_pair(at + 4), p67 = load_pixel_pair(at + 6);
    // y0 y2 cb0 cb2 cr0 cr2 - -   and   y1 y3 cb1 cb3 cr1 cr3 - -
    const __m128i a = _mm_unpacklo_epi16(p01, p23), b = _mm_unpackhi_epi16(p01, p23);
    const __m128i c = _mm_unpacklo_epi16(p45, p67), d = _mm_unpackhi_epi16(p45, p67);
    // y0 y1 y2 y3 cb0 cb1 cb2 cb3   and   cr0 cr1 cr2 cr3 - - - -
    const __m128i ycb03 = _mm_unpacklo_epi16(a, b), cr03 = _mm_unpackhi_epi16(a, b);
    const __m128i ycb47 = _mm_unpacklo_epi16(c, d), cr47 = _mm_unpackhi_epi16(c, d);
    *y = _mm_unpacklo_epi64(ycb03, ycb47);
    *cb = _mm_unpackhi_epi64(ycb03, ycb47);
    *cr = _mm_unpacklo_epi64(cr03, cr47);
}
#endif
