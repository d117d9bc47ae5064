/*
 * Implements the raster primitives on Image; each writes pixels directly and returns the bounding
 * rectangle it touched. draw_line clips the segment first, so Bresenham visits only in-image
 * pixels and calls set without a bounds test. draw_circle and the pixel functions test each point
 * with contains instead.
 */
#include "platform/raster/raster.h"

#include <cmath>
#include <cstdlib>

#include "platform/real/numeric.h"

namespace som {

// The size is multiplied in size_t, so width × height cannot overflow int.
Image::Image(int width, int height, std::uint8_t fill)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

Rect put_pixel(Image& image, int x, int y, std::uint8_t colour) {
    // The empty rectangle returned here is ignored by Rect::add.
    if (!image.contains(x, y)) return {};
    image.set(x, y, colour);
    return {x, y, x, y};
}

Rect put_pixels(Image& image, std::span<const Pixel> pixels) {
    Rect changed;
    for (const Pixel& p : pixels) {
        if (!image.contains(p.x, p.y)) continue;
        image.set(p.x, p.y, static_cast<std::uint8_t>(p.colour));
        changed.add(p.x, p.y);
    }
    return changed;
}

namespace {

// Cohen–Sutherland outcodes against the image.
enum : unsigned { inside = 0, left = 1, right = 2, above = 4, below = 8 };

// Each axis adds at most one bit, so a code has at most one horizontal and one vertical side set.
unsigned outcode(long x, long y, long xmax, long ymax) {
    unsigned code = inside;
    if (x < 0) code |= left;
    else if (x > xmax) code |= right;
    if (y < 0) code |= above;
    else if (y > ymax) code |= below;
    return code;
}

// Clips the segment to the image in place; false when nothing of it is inside.
// Products are formed in 64 bits: 16-bit end points can put them past 32.
bool clip(long& x1, long& y1, long& x2, long& y2, long xmax, long ymax) {
    unsigned c1 = outcode(x1, y1, xmax, ymax);
    unsigned c2 = outcode(x2, y2, xmax, ymax);
    for (;;) {
        // Both ends inside: the segment is accepted as it stands.
        if ((c1 | c2) == 0) return true;
        // Both ends beyond the same side: no part of the segment can be inside.
        if ((c1 & c2) != 0) return false;
        // An outside end is moved onto the boundary line it lies beyond, and then it is coded
        // again.
        const unsigned out = c1 != 0 ? c1 : c2;
        long x, y;
        if (out & below) {
            // The divisor is never 0 here: only one end lies below, so y1 ≠ y2. Division
            // truncates: (0,0)→(10,20) with ymax 9 gives x = 90/20 = 4.
            x = x1 + (x2 - x1) * (ymax - y1) / (y2 - y1);
            y = ymax;
        } else if (out & above) {
            x = x1 + (x2 - x1) * (0 - y1) / (y2 - y1);
            y = 0;
        } else if (out & right) {
            y = y1 + (y2 - y1) * (xmax - x1) / (x2 - x1);
            x = xmax;
        } else {
            y = y1 + (y2 - y1) * (0 - x1) / (x2 - x1);
            x = 0;
        }
        if (out == c1) {
            x1 = x, y1 = y;
            c1 = outcode(x1, y1, xmax, ymax);
        } else {
            x2 = x, y2 = y;
            c2 = outcode(x2, y2, xmax, ymax);
        }
    }
}

}  // namespace

Rect draw_line(Image& image, int ax, int ay, int bx, int by, std::uint8_t colour) {
    // An empty image would give xmax or ymax −1, so it returns before clipping.
    if (image.width() == 0 || image.height() == 0) return {};
    long x1 = ax, y1 = ay, x2 = bx, y2 = by;
    if (!clip(x1, y1, x2, y2, image.width() - 1, image.height() - 1)) return {};

    const long dx = std::labs(x2 - x1), dy = std::labs(y2 - y1);
    const long sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    // dx = dy counts as x-major, so 45° lines step along x.
    const bool x_major = dx >= dy;
    const long major = x_major ? dx : dy, minor = x_major ? dy : dx;

    long x = x1, y = y1;
    // For (0,0)→(4,2) the decision starts at 0 and the pixels are (0,0), (1,1), (2,1), (3,2),
    // (4,2): the diagonal step is taken after the current pixel is set.
    long decision = 2 * minor - major;
    for (long i = 0; i <= major; ++i) {
        image.set(static_cast<int>(x), static_cast<int>(y), colour);
        if (decision >= 0) {  // exactly 0 steps diagonally
            if (x_major) y += sy;
            else x += sx;
            decision -= 2 * major;
        }
        decision += 2 * minor;
        if (x_major) x += sx;
        else y += sy;
    }
    // The bounds of the clipped end points, not of the arguments.
    return {static_cast<int>(std::min(x1, x2)), static_cast<int>(std::min(y1, y2)),
            static_cast<int>(std::max(x1, x2)), static_cast<int>(std::max(y1, y2))};
}

Rect draw_circle(Image& image, int x, int y, unsigned radius, std::uint8_t colour) {
    Rect changed;
    if (radius == 0) return changed;
    if (radius == 1) return put_pixel(image, x, y, colour);

    const Real r = radius;
    // For r = 10, n = ROUND(24.49…) = 24 and the step is 3.75°, so θ takes the 25 values 0 … 90;
    // the bound of 91 lets 90° through despite accumulated error.
    const Real n = ROUND(r * sqrt(6.0_x));
    const Real step = 90.0_x / n;
    for (Real theta = 0.0_x; theta <= 91.0_x; theta += step) {
        const Real angle = theta * PI / 180.0_x;
        const int dx = ROUND(r * COS(angle));
        const int dy = ROUND(r * SIN(angle));
        // y − dy lies above the centre, since y grows downward; at θ = 0 and θ = 90 pairs of the
        // four points coincide and are set twice in the same colour.
        changed.add(put_pixel(image, x + dx, y - dy, colour));
        changed.add(put_pixel(image, x - dx, y - dy, colour));
        changed.add(put_pixel(image, x + dx, y + dy, colour));
        changed.add(put_pixel(image, x - dx, y + dy, colour));
    }
    return changed;
}

}  // namespace som
