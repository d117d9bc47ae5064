// The lattice seen from outside the run: a copy of its weights (the starting weights, step
// 0, which the training reports no step for), and the lattice drawn over a picture of the
// canvas as the programs draw it (the frames of somrun --frames-every, which show the
// lattice at steps where the canvas does not).
#pragma once

#include <vector>

#include "platform/procedures/host.h"
#include "platform/raster/raster.h"

namespace som {

struct LatticeCopy {
    explicit LatticeCopy(const LatticeView& view);

    // The copy as a step report of step N, with the given rate and width.
    StepReport report(int N, Real ALFAT, Real SIGMT) const;

private:
    LatticeView view_;
    std::vector<Real> W1_, W2_, W3_;  // W3 empty for a planar lattice
};

// `canvas` with the lattice of `lattice` drawn over it: planar lattices in white, solid
// ones in depth colours.
Image with_lattice(Image canvas, const LatticeView& lattice);

}  // namespace som
