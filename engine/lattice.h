// The lattice: XNEUR × YNEUR neurons, each holding a weight vector in input coordinates
// (one unit per canvas pixel, the origin at the centre of the input domain). Indices are
// 1-based, I along the first axis, J along the second; an index outside the lattice is
// run-time error 201. The cells lie row by row, I by I, J fastest (cell_offset).
//
// Two lattices with one face: Lattice, its sizes fixed when it is compiled (the eight
// programs' rows), and SizedLattice, its sizes given when it is made (a lattice of the
// constants given at run time). The templates of the engine take either: they read the
// sizes as map.XNEUR and map.YNEUR, and keep what they work out per neuron in
// L::Cells<T>, made by map.cells<T>().
#pragma once

#include <array>
#include <type_traits>
#include <vector>

#include "platform/real/numeric.h"
#include "platform/real/real.h"

namespace som {

// Cell (I, J) of an X × Y lattice: the one place the lattice's order of cells is written.
inline int cell_offset(int I, int J, int X, int Y) {
    if (I < 1 || I > X || J < 1 || J > Y) runtime_error(value_out_of_range);
    return (I - 1) * Y + (J - 1);
}

template <int X, int Y>
class Grid {
public:
    Real& operator()(int I, int J) { return cells_[cell_offset(I, J, X, Y)]; }
    Real operator()(int I, int J) const { return cells_[cell_offset(I, J, X, Y)]; }
    // All cells, I by I, J fastest.
    const Real* data() const { return cells_; }

private:
    Real cells_[X * Y] = {};
};

// The same, its sizes given when it is made.
class SizedGrid {
public:
    SizedGrid(int X, int Y) : X_(X), Y_(Y), cells_(static_cast<std::size_t>(X) * static_cast<std::size_t>(Y)) {}
    Real& operator()(int I, int J) { return cells_[static_cast<std::size_t>(cell_offset(I, J, X_, Y_))]; }
    Real operator()(int I, int J) const { return cells_[static_cast<std::size_t>(cell_offset(I, J, X_, Y_))]; }
    const Real* data() const { return cells_.data(); }

private:
    int X_, Y_;
    std::vector<Real> cells_;
};

struct NoComponent {};

// W1, W2 and, in the solid programs only, W3: one component of every neuron's weight each.
template <int X, int Y, int Components>
struct Lattice {
    static_assert(Components == 2 || Components == 3);
    static constexpr int XNEUR = X;
    static constexpr int YNEUR = Y;
    static constexpr bool solid = Components == 3;

    Grid<X, Y> W1, W2;
    [[no_unique_address]] std::conditional_t<solid, Grid<X, Y>, NoComponent> W3;

    template <class T>
    using Cells = std::array<T, X * Y>;
    template <class T>
    Cells<T> cells() const { return {}; }
    Grid<X, Y> grid() const { return {}; }
};

// Whether a lattice's sizes are fixed when it is compiled.
template <class L>
inline constexpr bool sized_when_compiled = false;
template <int X, int Y, int Components>
inline constexpr bool sized_when_compiled<Lattice<X, Y, Components>> = true;

// A lattice whose sizes are known only when it is made (1 × 1 upwards).
template <int Components>
struct SizedLattice {
    static_assert(Components == 2 || Components == 3);
    static constexpr bool solid = Components == 3;
    int XNEUR, YNEUR;

    SizedLattice(int X, int Y)
        : XNEUR(X), YNEUR(Y), W1(X, Y), W2(X, Y), W3(make_W3(X, Y)) {}

    SizedGrid W1, W2;
    [[no_unique_address]] std::conditional_t<solid, SizedGrid, NoComponent> W3;

    template <class T>
    using Cells = std::vector<T>;
    template <class T>
    Cells<T> cells() const { return Cells<T>(static_cast<std::size_t>(XNEUR) * static_cast<std::size_t>(YNEUR)); }
    SizedGrid grid() const { return {XNEUR, YNEUR}; }

private:
    static auto make_W3(int X, int Y) {
        if constexpr (solid) return SizedGrid(X, Y);
        else return NoComponent{};
    }
};

// One input point; X3 is used only in the solid programs.
struct Sample {
    Real X1 = 0, X2 = 0, X3 = 0;
};

}  // namespace som
