#include "somrun/lattice_view.h"

#include "engine/drawing.h"
#include "engine/viewed_lattice.h"

namespace som {

namespace {

// The programs' pen on a picture, white to start with.
struct ImagePen {
    Image& image;
    std::uint8_t colour = 15;
    void set_color(std::uint16_t c) { colour = static_cast<std::uint8_t>(c); }
    void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
        draw_line(image, x1, y1, x2, y2, colour);
    }
};

}  // namespace

Image with_lattice(Image canvas, const LatticeView& lattice) {
    ImagePen pen{canvas};
    on_view(lattice, [&](const auto& map) { draw_lattice(map, pen); });
    return canvas;
}

}  // namespace som
