// The programs' pen on a picture held apart from the canvas (somrun's frames, the step
// view): draws what RAJZOL would, white to start with.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"

namespace som {

struct ImagePen {
    Image& image;
    std::uint8_t colour = 15;
    void set_color(std::uint16_t c) { colour = static_cast<std::uint8_t>(c); }
    void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
        draw_line(image, x1, y1, x2, y2, colour);
    }
};

}  // namespace som
