// Lattice drawing: segment order, the canvas frame, depth colours, and erasing, with
// hand-set weights.
#include <gtest/gtest.h>

#include "support/reals.h"
#include "engine/drawing.h"
#include "platform/raster/canvas.h"
#include "platform/real/real_literal.h"
#include "support/engine_io.h"

namespace som {
namespace {

using test::Line;

TEST(CanvasFrame, WeightsAreRoundedHalfToEvenThenMovedBy300) {
    struct Case {
        Real w;
        int x;
    } const cases[] = {{0.5_x, 300}, {1.5_x, 302}, {2.5_x, 302}, {-0.5_x, 300}, {-1.5_x, 298},
                       {-300, 0},   {300, 600},  {299.5_x, 600}, {-483.2_x, -183}};
    for (const Case& c : cases) {
        SCOPED_TRACE(as_double(c.w));
        EXPECT_EQ(canvas_coordinate(c.w), c.x);
    }
}

// The colour follows the sum a + b: -600 gives 20, 0 gives 30 and 600 gives 40, so each step spans
// 60 of the sum; a sum of -570 still gives 20 and -510 gives 22.
TEST(DepthColour, TwentyOneStepsFromDarkGreyToRed) {
    struct Case {
        Real a, b;
        int colour;
    } const cases[] = {{-300, -300, 20}, {-300, -270, 20}, {-300, -210, 22},
                       {0, 0, 30},       {300, 300, 40},   {-150, 150, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(as_double(c.a + c.b));
        EXPECT_EQ(depth_colour(c.a, c.b), c.colour);
    }
}

// Neuron (I, J) at (10·I, J) so that every end point names its neuron.
template <class L>
void place(L& map) {
    // Adding 300 to W1 = 10·I - 300 and W2 = J - 300 gives canvas points (10·I, J); only a lattice
    // where L::solid holds has the depth W3 set.
    for (int I = 1; I <= L::XNEUR; ++I)
        for (int J = 1; J <= L::YNEUR; ++J) {
            map.W1(I, J) = 10 * I - 300;
            map.W2(I, J) = J - 300;
            if constexpr (L::solid) map.W3(I, J) = 0;
        }
}

// Every segment along I, row J = 1 and then J = 2, comes before any segment along J, and all keep
// the pen's colour 7.
TEST(DrawLattice, TwoByTwoDrawsFourSegmentsAlongIThenAlongJ) {
    Lattice<2, 2, 2> map;
    place(map);
    test::Recorder pen;
    pen.colour = 7;
    draw_lattice(map, pen);
    EXPECT_EQ(pen.lines, (std::vector<Line>{
                             {10, 1, 20, 1, 7},  // (1,1)–(2,1)
                             {10, 2, 20, 2, 7},  // (1,2)–(2,2)
                             {10, 1, 10, 2, 7},  // (1,1)–(1,2)
                             {20, 1, 20, 2, 7},  // (2,1)–(2,2)
                         }));
    EXPECT_TRUE(pen.colours_set.empty());  // planar: the current colour is left alone
}

// With YNEUR = 1 there is no neighbour along J, so 40 neurons give 39 segments from (10·I, 1) to
// (10·I + 10, 1), in the recorder's colour 15, which a planar drawing leaves alone.
TEST(DrawLattice, TheChainDraws39SegmentsAndNothingAlongJ) {
    Lattice<40, 1, 2> chain;
    place(chain);
    test::Recorder pen;
    draw_lattice(chain, pen);
    ASSERT_EQ(pen.lines.size(), 39u);
    for (int I = 1; I <= 39; ++I) EXPECT_EQ(pen.lines[I - 1], (Line{10 * I, 1, 10 * I + 10, 1, 15}));
}

// A depth colour is set before each segment from its ends' W3: -300 with -300 gives 20, 300 with
// 300 gives 40, and each segment along J pairs -300 with 300 for 30; white, 15, is set last and
// replaces the starting colour 4.
TEST(DrawLattice, SolidLatticeSetsADepthColourPerSegmentAndEndsInWhite) {
    Lattice<2, 2, 3> map;
    place(map);
    map.W3(1, 1) = -300, map.W3(2, 1) = -300;  // segment 1 deepest
    map.W3(1, 2) = 300, map.W3(2, 2) = 300;    // segment 2 highest
    test::Recorder pen;
    pen.colour = 4;
    draw_lattice(map, pen);
    EXPECT_EQ(pen.colours_set, (std::vector<int>{20, 40, 30, 30, 15}));
    EXPECT_EQ(pen.lines[0].colour, 20);
    EXPECT_EQ(pen.lines[1].colour, 40);
    EXPECT_EQ(pen.colour, 15);
}

// The outline is white; erasing must leave only black pixels or pixels that were white before, and
// must blacken the outline pixels that a segment covered, as the count at the end requires.
TEST(EraseLattice, LeavesNoPixelOfTheLatticeLitNotEvenTheOutlineUnderIt) {
    Canvas canvas(601, 601);
    canvas.circle(300, 300, 300);
    Lattice<10, 10, 3> map;
    for (int I = 1; I <= 10; ++I)
        for (int J = 1; J <= 10; ++J) {
            map.W1(I, J) = 66.6_x * I - 366;  // the first row and column lie on the rim
            map.W2(I, J) = 66.6_x * J - 366;
            map.W3(I, J) = 30 * I - 150;
        }
    test::CanvasPen pen{canvas};
    const Image before = canvas.snapshot();
    draw_lattice(map, pen);
    EXPECT_NE(canvas.snapshot(), before);
    erase_lattice(map, pen);
    const Image after = canvas.snapshot();
    EXPECT_EQ(canvas.color(), 15);
    int outline_lost = 0;
    for (int y = 0; y < 601; ++y)
        for (int x = 0; x < 601; ++x) {
            ASSERT_TRUE(after.get(x, y) == 0 || after.get(x, y) == 15) << x << "," << y;
            if (after.get(x, y) == 15) {
                ASSERT_EQ(before.get(x, y), 15) << x << "," << y;
            }
            outline_lost += before.get(x, y) == 15 && after.get(x, y) == 0;
        }
    EXPECT_GT(outline_lost, 0);  // erasing blackens the outline where segments crossed it
}

// The ends map to x = -183 and 783 on row 300, so the clipped segment must still light both edge
// pixels of that row.
TEST(DrawLattice, SegmentsOffTheCanvasAreClippedNotAnError) {
    Canvas canvas(601, 601);
    Lattice<2, 1, 2> map;
    map.W1(1, 1) = -483, map.W2(1, 1) = 0;
    map.W1(2, 1) = 483, map.W2(2, 1) = 0;
    test::CanvasPen pen{canvas};
    draw_lattice(map, pen);
    const Image image = canvas.snapshot();
    EXPECT_EQ(image.get(0, 300), 15);
    EXPECT_EQ(image.get(600, 300), 15);
}

}  // namespace
}  // namespace som
