// PNG decoding for tests through libpng's simplified API.
#include "png_image.h"

#include <png.h>

#include <cstring>

namespace picture {

bool decode_png(const std::string& bytes, rgb_image& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng checks the version, and wants the rest of the structure zeroed, before reading
    // begins.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = png.message;
        return false;
    }
    // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on it: 640 by 480 in RGB takes
    // 921600 bytes.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace picture
