// A lattice seen through a LatticeView (its sizes and the program's weight arrays), with the
// face of the engine's lattices, read only: drawing, the weights text and the winner search
// work on it as on the program's own, in the same order.
#pragma once

#include <type_traits>
#include <vector>

#include "engine/lattice.h"
#include "platform/procedures/host.h"

namespace som {

template <int Components>
struct ViewedLattice {
    static constexpr bool solid = Components == 3;

    // One component's weights, cell (I, J) where the lattice keeps it.
    struct Column {
        const Real* w;
        int X, Y;
        Real operator()(int I, int J) const { return w[cell_offset(I, J, X, Y)]; }
    };

    explicit ViewedLattice(const LatticeView& v)
        : XNEUR(v.XNEUR), YNEUR(v.YNEUR), W1{v.W1, v.XNEUR, v.YNEUR}, W2{v.W2, v.XNEUR, v.YNEUR}, W3(made_W3(v)) {}

    int XNEUR, YNEUR;
    Column W1, W2;
    [[no_unique_address]] std::conditional_t<solid, Column, NoComponent> W3;

private:
    static auto made_W3(const LatticeView& v) {
        if constexpr (solid) return Column{v.W3, v.XNEUR, v.YNEUR};
        else return NoComponent{};
    }
};

// f(the viewed lattice), planar or solid as the view is.
template <class F>
decltype(auto) on_view(const LatticeView& view, F&& f) {
    if (view.components == 3) return f(ViewedLattice<3>(view));
    return f(ViewedLattice<2>(view));
}

// A copy of a lattice's weights, kept as they stood (the starting weights, step 0 of the
// metrics and of the frames, which the training reports no step for; the weights before
// a step that is to be shown).
class LatticeCopy {
public:
    explicit LatticeCopy(const LatticeView& view) : view_(view) {
        const auto cells = static_cast<std::size_t>(view.XNEUR) * static_cast<std::size_t>(view.YNEUR);
        W1_.assign(view.W1, view.W1 + cells);
        W2_.assign(view.W2, view.W2 + cells);
        if (view.W3 != nullptr) W3_.assign(view.W3, view.W3 + cells);
        view_.W1 = W1_.data();
        view_.W2 = W2_.data();
        view_.W3 = view.W3 != nullptr ? W3_.data() : nullptr;
    }

    // The copy as a step report of step N, with the given rate and width.
    StepReport report(int N, Real ALFAT, Real SIGMT) const { return {view_, N, ALFAT, SIGMT}; }
    const LatticeView& view() const { return view_; }

private:
    LatticeView view_;
    std::vector<Real> W1_, W2_, W3_;  // W3 empty for a planar lattice
};

}  // namespace som
