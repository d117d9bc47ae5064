// A small image as text, for tests that compare drawings with pictures written out:
// '#' for any colour but 0, '.' for 0; rows top to bottom.
#pragma once

#include <string>

#include "platform/raster/raster.h"

namespace som::test {

inline std::string ascii_picture(const Image& image) {
    std::string text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) text += image.get(x, y) == 0 ? '.' : '#';
        text += '\n';
    }
    return text;
}

}  // namespace som::test
