// The lattice seen from outside the run: a copy of its weights read from the weights text
// (the starting weights, step 0, which the training reports no step for), and the lattice
// drawn over a picture of the canvas as the programs draw it (the frames of somrun
// --frames-every, which show the lattice at steps where the canvas does not).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/procedures/host.h"
#include "platform/raster/raster.h"

namespace som {

struct LatticeCopy {
    int XNEUR = 0, YNEUR = 0;
    std::vector<Real> W1, W2, W3;  // W3 empty for a planar lattice

    // The copy as a step report of step N, with the given rate and width.
    StepReport report(int N, Real ALFAT, Real SIGMT) const;
};

// The lattice of a weights text ("I J W1 W2 [W3]" in lattice order, %La); none when the
// text is not one.
std::optional<LatticeCopy> lattice_from_text(std::string_view text);

// `canvas` with the lattice of `report` drawn over it: planar lattices in white, solid
// ones in depth colours.
Image with_lattice(Image canvas, const StepReport& report);

}  // namespace som
