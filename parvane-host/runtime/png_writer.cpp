#include "parvane-host/runtime/png_writer.h"

// stb_image_write (Debian's libstb-dev), copied into the build tree: the cross build must not
// see the rest of /usr/include. Only the in-memory writer is needed, with its symbols private
// to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

void append(void* context, void* data, int size) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> encode_png_rgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> png;
    if (width <= 0 || height <= 0 || width > INT32_MAX / 3)
        return png;
    if (!stbi_write_png_to_func(append, &png, width, height, 3, rgb, width * 3))
        png.clear();
    return png;
}
