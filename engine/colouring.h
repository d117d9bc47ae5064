// Region colouring: a point of the disk takes the colour of its winning neuron, the
// neuron nearest to it (squared distances, the first in lattice order on a tie).
//
//   raster         every whole-number point of the disk once, XX outer and YY inner,
//                  both ascending; colour (GYOZTESI − 1) · YNEUR + GYOZTESJ
//   random points  random points of the disk until a key is seen after a painted point;
//                  colour GYOZTESI + 50 (the chain)
//
// `Painter` paints with put_pixel(x, y, colour) (and, where it has it, put_pixels(span)
// for a column at a time), draws for random(n) and asks key_pressed().
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/lattice.h"
#include "engine/samplers.h"
#include "engine/screening.h"
#include "engine/winner.h"
#include "platform/raster/raster.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/checked_integer.h"

namespace som {

// Y[I, J], the squared distance from (x, y) to neuron (I, J), serves only the winner
// search, so each is worked out as the search asks for it: the same comparisons in the
// same order as a search over the finished matrix.
template <class L>
Winner nearest_neuron(const L& map, Real x, Real y) {
    return find_winner(map.XNEUR, map.YNEUR, [&](int I, int J) {
        return squared_distance(map.W1(I, J), map.W2(I, J), x, y);
    });
}

// The nearest neuron to whole-number points of the disk, for one painting (the weights stay
// as they are): screened as the training's step is, where that is worth it (engine/
// screening.h). The weights are placed in fixed point once; for each point every neuron's
// distance is bounded from them, and worked out only for the neurons whose range reaches
// the least upper end, which leaves the plain search's winner. Weights outside the bounds'
// range (2^12 in magnitude, infinities, NaNs) are searched as written, point by point.
template <class L>
class PointSearch {
public:
    explicit PointSearch(const L& map, bool screen = distances_screened)
        : map_(map),
          W1_(map.template cells<std::int64_t>()),
          W2_(map.template cells<std::int64_t>()),
          low_(map.template cells<std::uint64_t>()),
          screened_(screen) {
        using namespace screening;
        for (int I = 1, k = 0; I <= map.XNEUR; ++I)
            for (int J = 1; J <= map.YNEUR; ++J, ++k) {
                const Fixed W1 = to_fixed(map.W1(I, J)), W2 = to_fixed(map.W2(I, J));
                if (std::max(W1.exponent, W2.exponent) > largest_exponent) screened_ = false;
                W1_[static_cast<std::size_t>(k)] = W1.value;
                W2_[static_cast<std::size_t>(k)] = W2.value;
            }
    }

    bool screened() const { return screened_; }

    // The winner of point (x, y), both from −300 to 300.
    Winner operator()(std::int32_t x, std::int32_t y) {
        using namespace screening;
        const Real X = static_cast<Real>(x), Y = static_cast<Real>(y);
        if (!screened_) return nearest_neuron(map_, X, Y);
        const std::int64_t fixed_x = to_fixed(X).value, fixed_y = to_fixed(Y).value;
        std::uint64_t least_high = ~std::uint64_t{0};
        for (std::size_t k = 0; k < low_.size(); ++k) {
            const std::uint64_t f[2] = {magnitude(fixed_x - W1_[k]), magnitude(fixed_y - W2_[k])};
            const DistanceRange range = bound_distance(f);
            low_[k] = range.low;
            least_high = std::min(least_high, range.high);
        }
        return screened_winner(map_.XNEUR, map_.YNEUR, low_, least_high, [&](Winner n) {
            return squared_distance(map_.W1(n.GYOZTESI, n.GYOZTESJ), map_.W2(n.GYOZTESI, n.GYOZTESJ), X, Y);
        });
    }

private:
    const L& map_;
    typename L::template Cells<std::int64_t> W1_, W2_;  // the weights in fixed point
    typename L::template Cells<std::uint64_t> low_;     // each distance's low end, this point's
    bool screened_;
};

// A column's pixels, handed over at once where the painter takes them so.
template <class Painter>
void paint(Painter& painter, std::span<const Pixel> pixels) {
    if constexpr (requires { painter.put_pixels(pixels); }) painter.put_pixels(pixels);
    else
        for (const Pixel& p : pixels) painter.put_pixel(p.x, p.y, p.colour);
}

template <class L, class Painter>
void colour_raster(const L& map, Painter& painter) {
    std::array<Pixel, 601> column;
    PointSearch search(map);
    for (std::int32_t XX = -300; XX <= 300; ++XX) {
        std::size_t painted = 0;
        for (std::int32_t YY = -300; YY <= 300; ++YY) {
            // R = √(XX² + YY²) ≤ 300, judged in whole numbers. The winner of a point outside
            // the disk is never used, so it is not searched.
            if (!within_300(squared_radius(XX, YY))) continue;
            const auto [GYOZTESI, GYOZTESJ] = search(XX, YY);
            const std::int32_t colour = add32(mul32(sub32(GYOZTESI, 1), map.YNEUR), GYOZTESJ);
            column[painted++] = {to_int16(add32(XX, 300)), to_int16(add32(YY, 300)),
                                 to_uint16(colour)};
        }
        paint(painter, std::span<const Pixel>(column.data(), painted));
    }
}

// Paints at least one point: the key is asked for after painting. The key is left pending.
template <class L, class Painter>
void colour_random_points(const L& map, Painter& painter) {
    PointSearch search(map);
    do {
        std::int16_t X1, X2;
        do {
            X1 = to_int16(sub32(static_cast<std::int32_t>(painter.random(601)), 300));
            X2 = to_int16(sub32(static_cast<std::int32_t>(painter.random(601)), 300));
        } while (!within_300(squared_radius(X1, X2)));  // R = √(X1² + X2²) > 300
        const auto [GYOZTESI, GYOZTESJ] = search(X1, X2);
        painter.put_pixel(to_int16(add32(X1, 300)), to_int16(add32(X2, 300)),
                     to_uint16(add32(GYOZTESI, 50)));
    } while (!painter.key_pressed());
}

}  // namespace som
