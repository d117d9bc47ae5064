// The small bitmap font: glyphs where they belong, side by side one column apart, scaled
// by whole pixels, cut at the image's edge, and a box for a character it lacks.
#include <gtest/gtest.h>

#include <string>

#include "platform/raster/bitmap_font.h"
#include "tests/support/ascii_picture.h"

namespace som {
namespace {

using test::ascii_picture;

// One drawing case: an image of width by height, the text drawn at (x, y) with each font pixel
// scaled to scale by scale, and the picture expected afterwards, one row per line, with '#' for a
// set pixel and '.' for an untouched one.
struct TextCase {
    const char* name;
    int width, height;
    int x, y;
    const char* text;
    int scale;
    const char* expected;
};

const TextCase text_cases[] = {
    {"two glyphs one column apart", 11, 7, 0, 0, "st", 1,
     ".......#...\n"
     ".......#...\n"
     ".####.###..\n"
     "#......#...\n"
     ".###...#...\n"
     "....#..#..#\n"
     "####....##.\n"},
    {"a digit and the point, moved right and down", 13, 8, 1, 1, "1.", 1,
     ".............\n"
     "...#.........\n"
     "..##.........\n"
     "...#.........\n"
     "...#.........\n"
     "...#.........\n"
     "...#....##...\n"
     "..###...##...\n"},
    {"each pixel a square at scale 2", 10, 14, 0, 0, "-", 2,
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "##########\n"
     "##########\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"
     "..........\n"},
    {"cut at the right and bottom edges", 8, 5, 0, 0, "40", 1,
     "...#...#\n"
     "..##..#.\n"
     ".#.#..#.\n"
     "#..#..#.\n"
     "#####.##\n"},
    {"a character it lacks is a solid box", 5, 7, 0, 0, "Q", 1,
     "#####\n"
     "#####\n"
     "#####\n"
     "#####\n"
     "#####\n"
     "#####\n"
     "#####\n"},
    {"a space draws nothing", 5, 7, 0, 0, " ", 1,
     ".....\n"
     ".....\n"
     ".....\n"
     ".....\n"
     ".....\n"
     ".....\n"
     ".....\n"},
};

TEST(BitmapFont, DrawsTextAsPictured) {
    for (const TextCase& c : text_cases) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height);
        // Colour 15 is the ink for each case; the picture shows only which pixels were set, not
        // their value.
        draw_text(image, c.x, c.y, c.text, 15, c.scale);
        EXPECT_EQ(ascii_picture(image), c.expected);
    }
}

TEST(BitmapFont, ReportsTheRectangleItChangedAndLeavesTheRestAlone) {
    // The third argument fills the image with 3, so any pixel the text did not touch still reads 3
    // below.
    Image image(20, 10, 3);
    const Rect changed = draw_text(image, 2, 1, "7", 15, 1);
    EXPECT_EQ(changed.x0, 2);
    EXPECT_EQ(changed.y0, 1);
    // The rectangle's corners are inclusive: one glyph is 5 wide and 7 high, so from (2, 1) it
    // covers x 2 to 6 and y 1 to 7.
    EXPECT_EQ(changed.x1, 6);
    EXPECT_EQ(changed.y1, 7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (x < 2 || x > 6 || y < 1 || y > 7) {
                EXPECT_EQ(image.get(x, y), 3) << x << "," << y;
            }

    Image off(4, 4);
    // Text placed wholly outside the image, or no text at all, changes nothing and reports an
    // empty rectangle.
    EXPECT_TRUE(draw_text(off, 10, 10, "8", 15, 1).empty());
    EXPECT_TRUE(draw_text(off, 0, 0, "", 15, 1).empty());
}

// The width counts 5 columns per glyph and one blank column between glyphs but none after the
// last: "88" is 5 + 1 + 5 = 11, and "step 4" at scale 2 is (6·5 + 5)·2 = 70.
TEST(BitmapFont, TextWidthIsWhatIsDrawn) {
    struct Case {
        const char* text;
        int scale, width;
    } const cases[] = {{"", 1, 0}, {"8", 1, 5}, {"88", 1, 11}, {"step 4", 2, 70}, {"w", 3, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_width(c.text, c.scale), c.width);
        Image image(100, 30);
        const Rect drawn = draw_text(image, 0, 0, c.text, 15, c.scale);
        // Every glyph here reaches both its sides, so what is drawn is the whole width.
        EXPECT_EQ(drawn.empty() ? 0 : drawn.x1 + 1, c.width);
    }
}

}  // namespace
}  // namespace som
