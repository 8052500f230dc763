// PNG files decoded with libpng for tests: size and RGB pixels, so a test
// can say a picture is 640 pixels wide and what colour a spot of it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first

    // The colour at (x, y), 0-based, as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

// Decodes PNG bytes; false (with a reason) when they are not a PNG.
bool decode_png(const std::string& bytes, rgb_image& image, std::string& error);

}  // namespace picture
