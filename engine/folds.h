// Folds of a map, seen in its first two weights (the plane the programs draw), for a
// teacher's eye: a lattice that has unfolded without a twist keeps every cell the same way
// round and its border a simple closed line.
//
//   fold_share        the share of the lattice's cells (the quadrilateral of neurons (I, J),
//                     (I + 1, J), (I + 1, J + 1), (I, J + 1)) whose signed area has the
//                     orientation of the fewer: 0 unfolded, up to 0.5; 0 where there are
//                     no cells (a chain)
//   border_crossings  how many pairs of the border's segments cross: the lattice's closed
//                     border, (1, 1) to (XNEUR, 1) to (XNEUR, YNEUR) to (1, YNEUR) and back,
//                     or the chain itself; 0 where it is a simple line
//
// A measure, not part of a run: worked out in double precision from the weights rounded
// to nearest, the same on every processor.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/lattice.h"
#include "platform/procedures/host.h"
#include "platform/real/host_float.h"

namespace som {

struct Folds {
    double fold_share = 0;
    int border_crossings = 0;
};

namespace folds_detail {

struct Point {
    double x, y;
};

// Twice the signed area of the triangle a, b, c: positive when it turns left.
inline double turn(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Whether segments ab and cd cross at a point inside both (touching is not crossing).
inline bool cross(Point a, Point b, Point c, Point d) {
    const double abc = turn(a, b, c), abd = turn(a, b, d), cda = turn(c, d, a), cdb = turn(c, d, b);
    return ((abc > 0 && abd < 0) || (abc < 0 && abd > 0)) && ((cda > 0 && cdb < 0) || (cda < 0 && cdb > 0));
}

}  // namespace folds_detail

inline Folds folds(const LatticeView& v) {
    using folds_detail::Point;
    const auto at = [&](int I, int J) {
        const int k = cell_offset(I, J, v.XNEUR, v.YNEUR);
        return Point{nearest_double(bits_of(v.W1[k])), nearest_double(bits_of(v.W2[k]))};
    };
    Folds f;
    int positive = 0, negative = 0;
    for (int I = 1; I < v.XNEUR; ++I)
        for (int J = 1; J < v.YNEUR; ++J) {
            const Point p[4] = {at(I, J), at(I + 1, J), at(I + 1, J + 1), at(I, J + 1)};
            double area = 0;  // twice the signed area, by the shoelace
            for (int k = 0; k < 4; ++k) area += p[k].x * p[(k + 1) % 4].y - p[(k + 1) % 4].x * p[k].y;
            positive += area > 0;
            negative += area < 0;
        }
    const int cells = (v.XNEUR - 1) * (v.YNEUR - 1);
    if (cells > 0) f.fold_share = static_cast<double>(std::min(positive, negative)) / cells;

    std::vector<Point> line;  // the border's corners in order
    const bool chain = v.XNEUR == 1 || v.YNEUR == 1;
    if (chain) {
        for (int I = 1; I <= v.XNEUR; ++I)
            for (int J = 1; J <= v.YNEUR; ++J) line.push_back(at(I, J));
    } else {
        for (int I = 1; I < v.XNEUR; ++I) line.push_back(at(I, 1));
        for (int J = 1; J < v.YNEUR; ++J) line.push_back(at(v.XNEUR, J));
        for (int I = v.XNEUR; I > 1; --I) line.push_back(at(I, v.YNEUR));
        for (int J = v.YNEUR; J > 1; --J) line.push_back(at(1, J));
    }
    const int points = static_cast<int>(line.size());
    const int segments = chain ? points - 1 : points;
    for (int a = 0; a < segments; ++a)
        for (int b = a + 2; b < segments; ++b) {
            if (!chain && a == 0 && b == segments - 1) continue;  // they share the first corner
            if (folds_detail::cross(line[a], line[(a + 1) % points], line[b], line[(b + 1) % points])) ++f.border_crossings;
        }
    return f;
}

}  // namespace som
