/*
 * Draws the lattice onto a copy of the canvas picture through an ImagePen and returns that copy.
 */
#include "somrun/lattice_view.h"

#include "engine/drawing.h"
#include "engine/image_pen.h"
#include "engine/viewed_lattice.h"

namespace som {

Image with_lattice(Image canvas, const LatticeView& lattice) {
    ImagePen pen{canvas};
    on_view(lattice, [&](const auto& map) { draw_lattice(map, pen); });
    return canvas;
}

}  // namespace som
