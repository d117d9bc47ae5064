// The raster core: lines (clipping, both ends, the tie rule, the direction they are
// drawn in), circles and pixels, compared with small pictures.
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "platform/raster/raster.h"
#include "tests/support/ascii_picture.h"

namespace som {
namespace {

using test::ascii_picture;

// One picture test: a canvas of width by height, a line from the first end (x1, y1) to the second
// (x2, y2), and the picture it must give, one text row per image row, '#' for a lit pixel and '.'
// for an unlit one.
struct LineCase {
    const char* name;
    int width, height;
    int x1, y1, x2, y2;
    const char* expected;
};

// Ties decide the pixel choice. From (0,0) to (4,2), x = 1 falls at y = 0.5, and the line steps to
// y = 1, toward the second end. Drawn from (4,2), x = 3 falls at y = 1.5 and goes to y = 1, so
// reversing a line changes its pixels. The 16-bit case shows that ends as far apart as -32768 and
// 32767 still clip to the exact diagonal.
const LineCase line_cases[] = {
    {"ties step diagonally, from the first end", 5, 3, 0, 0, 4, 2,
     "#....\n"
     ".##..\n"
     "...##\n"},
    {"the same line drawn the other way", 5, 3, 4, 2, 0, 0,
     "##...\n"
     "..##.\n"
     "....#\n"},
    {"one point", 3, 3, 1, 1, 1, 1,
     "...\n"
     ".#.\n"
     "...\n"},
    {"vertical, both ends included", 3, 4, 1, 3, 1, 0,
     ".#.\n"
     ".#.\n"
     ".#.\n"
     ".#.\n"},
    {"clipped at the left", 4, 3, -2, 1, 3, 1,
     "....\n"
     "####\n"
     "....\n"},
    {"clipped on both sides, intersections truncated toward 0", 4, 4, 3, -3, 0, 4,
     "..#.\n"
     "..#.\n"
     ".#..\n"
     ".#..\n"},
    {"clipped at the left, then drawn from the intersection", 4, 4, -3, 0, 3, 2,
     "....\n"
     "##..\n"
     "..##\n"
     "....\n"},
    {"wholly outside", 3, 3, -5, -5, -1, -1,
     "...\n"
     "...\n"
     "...\n"},
    {"far outside on 16-bit end points", 4, 4, -32768, -32768, 32767, 32767,
     "#...\n"
     ".#..\n"
     "..#.\n"
     "...#\n"},
};

// Each case starts from a fresh, all-zero image and draws in colour 15, so any nonzero pixel in
// the picture came from this line.
TEST(DrawLine, MatchesThePicture) {
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height);
        draw_line(image, c.x1, c.y1, c.x2, c.y2, 15);
        EXPECT_EQ(ascii_picture(image), c.expected);
    }
}

// A line lights one pixel per step along its longer axis, with both ends included. For (0,0) to
// (9,3), max(9, 3) + 1 gives 10 pixels; for the vertical (3,0) to (4,9), 10 as well.
TEST(DrawLine, DrawsMaxOfDxDyPlusOnePixels) {
    struct Case {
        int x1, y1, x2, y2;
    } const cases[] = {{0, 0, 9, 3}, {9, 0, 0, 9}, {2, 7, 8, 1}, {0, 5, 9, 5}, {3, 0, 4, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        Image image(10, 10);
        draw_line(image, c.x1, c.y1, c.x2, c.y2, 15);
        int lit = 0;
        for (std::uint8_t p : image.pixels()) lit += p != 0;
        EXPECT_EQ(lit, std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
        EXPECT_EQ(image.get(c.x1, c.y1), 15);
        EXPECT_EQ(image.get(c.x2, c.y2), 15);
    }
}

// The returned Rect is inclusive, x0..x1 and y0..y1, and must cover every pixel the call changed.
// This holds even when the line starts off the canvas at y = -4. A line wholly outside the canvas
// changes nothing and returns an empty Rect.
TEST(DrawLine, ReportsTheRectangleItChanged) {
    Image image(10, 10);
    const Rect r = draw_line(image, 8, -4, 2, 6, 15);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (image.get(x, y) != 0) {
                EXPECT_GE(x, r.x0);
                EXPECT_LE(x, r.x1);
                EXPECT_GE(y, r.y0);
                EXPECT_LE(y, r.y1);
            }
    EXPECT_TRUE(draw_line(image, -9, -9, -1, -1, 15).empty());
}

// Radius 0 draws nothing at all. Radius 1 lights only the centre pixel, and radius 2 gives a ring
// with its corners cut.
TEST(DrawCircle, SmallRadii) {
    struct Case {
        unsigned radius;
        const char* expected;
    } const cases[] = {
        {0, ".....\n.....\n.....\n.....\n.....\n"},
        {1, ".....\n.....\n..#..\n.....\n.....\n"},
        {2, ".###.\n#...#\n#...#\n#...#\n.###.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        Image image(5, 5);
        draw_circle(image, 2, 2, c.radius, 15);
        EXPECT_EQ(ascii_picture(image), c.expected);
    }
}

// A radius of 300 about (300,300) on a 601-pixel square touches columns and rows 0 and 600. Every
// lit pixel lies within one pixel of the radius and has its mirror images across both axes lit.
// More than 1500 lit pixels, against a circumference of about 1885, rules out a sparse outline.
TEST(DrawCircle, DomainOutlineReachesTheFourExtremesAndStaysOnTheRim) {
    Image image(601, 601);
    draw_circle(image, 300, 300, 300, 15);
    for (auto [x, y] : {std::pair{0, 300}, {600, 300}, {300, 0}, {300, 600}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(image.get(x, y), 15);
    }
    int lit = 0;
    for (int y = 0; y < 601; ++y)
        for (int x = 0; x < 601; ++x)
            if (image.get(x, y) != 0) {
                ++lit;
                const double d = std::hypot(x - 300.0, y - 300.0);
                EXPECT_NEAR(d, 300.0, 1.0) << x << "," << y;
                EXPECT_EQ(image.get(600 - x, y), 15) << "mirror of " << x << "," << y;
                EXPECT_EQ(image.get(x, 600 - y), 15) << "mirror of " << x << "," << y;
            }
    EXPECT_GT(lit, 1500);  // a closed outline, not a handful of dots
}

// The circle's lower part falls below row 399 and is dropped without fault, while the top and both
// sides still appear.
TEST(DrawCircle, IsClippedOnAShortCanvas) {
    Image image(601, 400);
    draw_circle(image, 300, 300, 300, 15);
    EXPECT_EQ(image.get(300, 0), 15);
    EXPECT_EQ(image.get(0, 300), 15);
    EXPECT_EQ(image.get(600, 300), 15);
}

// Positions one past the last column (3) or row (2), and negative ones, are skipped and return an
// empty Rect. Only (1,1) is drawn.
TEST(PutPixel, SkipsPixelsOffTheImage) {
    Image image(3, 2);
    EXPECT_FALSE(put_pixel(image, 1, 1, 7).empty());
    EXPECT_TRUE(put_pixel(image, 3, 0, 7).empty());
    EXPECT_TRUE(put_pixel(image, -1, 0, 7).empty());
    EXPECT_TRUE(put_pixel(image, 0, 2, 7).empty());
    EXPECT_EQ(ascii_picture(image), "...\n.#.\n");
}

TEST(PutPixels, SetsEachInOrderSkipsThoseOffTheImageAndKeepsTheLow8Bits) {
    Image image(4, 3);
    // (1,0) is set twice: the later colour holds. 271 is 15 in the low 8 bits.
    const Pixel pixels[] = {{1, 0, 7}, {0, 2, 15}, {4, 1, 15}, {1, 0, 15}, {3, 1, 271}, {-1, 0, 15}};
    // The changed Rect spans only the pixels that landed: (1,0), (0,2) and (3,1) give
    // (0,0)..(3,2). An empty span returns an empty Rect.
    const Rect changed = put_pixels(image, pixels);
    EXPECT_EQ(ascii_picture(image),
              ".#..\n"
              "...#\n"
              "#...\n");
    EXPECT_EQ(image.get(1, 0), 15);
    EXPECT_EQ(image.get(3, 1), 15);
    EXPECT_EQ(changed.x0, 0);
    EXPECT_EQ(changed.y0, 0);
    EXPECT_EQ(changed.x1, 3);
    EXPECT_EQ(changed.y1, 2);
    EXPECT_TRUE(put_pixels(image, std::span<const Pixel>()).empty());
}

}  // namespace
}  // namespace som
