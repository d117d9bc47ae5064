// The lattice drawn over a picture of the canvas as the programs draw it (the frames of
// somrun --frames-every, which show the lattice at steps where the canvas does not).
#pragma once

#include "platform/procedures/host.h"
#include "platform/raster/raster.h"

namespace som {

// `canvas` with the lattice of `lattice` drawn over it: planar lattices in white, solid
// ones in depth colours.
Image with_lattice(Image canvas, const LatticeView& lattice);

}  // namespace som
