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
    for (std::int32_t XX = -300; XX <= 300; ++XX) {
        std::size_t painted = 0;
        for (std::int32_t YY = -300; YY <= 300; ++YY) {
            // R = √(XX² + YY²) ≤ 300, judged in whole numbers. The winner of a point outside
            // the disk is never used, so it is not searched.
            if (!within_300(add32(mul32(XX, XX), mul32(YY, YY)))) continue;
            const auto [GYOZTESI, GYOZTESJ] =
                nearest_neuron(map, static_cast<Real>(XX), static_cast<Real>(YY));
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
    do {
        std::int16_t X1, X2;
        do {
            X1 = to_int16(sub32(static_cast<std::int32_t>(painter.random(601)), 300));
            X2 = to_int16(sub32(static_cast<std::int32_t>(painter.random(601)), 300));
        } while (!within_300(add32(mul32(X1, X1), mul32(X2, X2))));  // R = √(X1² + X2²) > 300
        const auto [GYOZTESI, GYOZTESJ] =
            nearest_neuron(map, static_cast<Real>(X1), static_cast<Real>(X2));
        painter.put_pixel(to_int16(add32(X1, 300)), to_int16(add32(X2, 300)),
                     to_uint16(add32(GYOZTESI, 50)));
    } while (!painter.key_pressed());
}

}  // namespace som
