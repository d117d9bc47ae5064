// The locked canvas: what a drawing call sets, the region it reports as changed for the
// window to repaint, and nothing at all once the canvas is dead.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/raster/canvas.h"

namespace som {
namespace {

// The region changed since the last look, as take_changes hands it over.
Rect changes(Canvas& canvas) {
    Rect seen;
    canvas.take_changes([&](const Image&, const Rect& changed) { seen = changed; });
    return seen;
}

bool operator==(const Rect& a, const Rect& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(Canvas, ReportsTheRegionEachKindOfDrawingChanged) {
    const std::vector<Pixel> column = {{5, 2, 3}, {5, 7, 4}, {5, 4, 9}};
    const std::vector<Pixel> partly_off = {{-1, 3, 1}, {2, 9, 1}, {3, 10, 1}, {12, 1, 1}};
    const std::vector<Pixel> all_off = {{-5, 0, 1}, {0, 10, 1}};
    struct Case {
        const char* what;
        std::function<void(Canvas&)> draw;
        Rect changed;
        std::vector<Pixel> expected;  // pixels that must hold their colour afterwards
    } const cases[] = {
        {"one pixel", [](Canvas& c) { c.put_pixel(3, 4, 7); }, {3, 4, 3, 4}, {{3, 4, 7}}},
        {"a column of pixels", [&](Canvas& c) { c.put_pixels(column); }, {5, 2, 5, 7}, column},
        {"pixels partly off the canvas", [&](Canvas& c) { c.put_pixels(partly_off); }, {2, 9, 2, 9},
         {{2, 9, 1}}},
        {"pixels all off the canvas", [&](Canvas& c) { c.put_pixels(all_off); }, {}, {}},
        {"no pixels", [](Canvas& c) { c.put_pixels({}); }, {}, {}},
        {"a line", [](Canvas& c) { c.line(1, 8, 6, 3); }, {1, 3, 6, 8}, {{1, 8, 15}, {6, 3, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(10, 10);
        c.draw(canvas);
        EXPECT_TRUE(changes(canvas) == c.changed);
        EXPECT_TRUE(changes(canvas).empty()) << "a change is handed over once";
        const Image image = canvas.snapshot();
        for (const Pixel& p : c.expected)
            EXPECT_EQ(image.get(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST(Canvas, DrawsNothingOnceDead) {
    Canvas canvas(10, 10);
    canvas.kill();
    canvas.put_pixel(1, 1, 7);
    canvas.put_pixels(std::vector<Pixel>{{2, 2, 7}});
    canvas.line(0, 0, 9, 9);
    canvas.circle(5, 5, 3);
    EXPECT_TRUE(changes(canvas).empty());
    EXPECT_EQ(canvas.snapshot(), Image(10, 10));
}

}  // namespace
}  // namespace som
