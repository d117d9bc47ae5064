// somrun's captions: the words of a training step and of a pause, the font's scale for a
// picture's width, and the picture kept whole above the strip that holds them.
#include <gtest/gtest.h>

#include <string>

#include "platform/raster/bitmap_font.h"
#include "somrun/caption.h"

namespace som {
namespace {

TEST(Caption, SaysTheStepRateAndWidthInThreeDigits) {
    struct Case {
        const char* name;
        std::int64_t step;
        Real ALFAT, SIGMT;
        const char* expected;
    } const cases[] = {
        {"trailing zeros kept", 150, Real(13) / Real(200), Real(12) / Real(5),
         "step 150  rate 0.0650  width 2.40"},
        {"rounded to three digits", 7, Real(1) / Real(3), Real(2) / Real(3), "step 7  rate 0.333  width 0.667"},
        {"a wide neighbourhood", 0, Real(1), Real(10), "step 0  rate 1.00  width 10.0"},
        {"a rate near its floor", 1000000, Real(1) / Real(100000), Real(6) / Real(10),
         "step 1000000  rate 1.00e-05  width 0.600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(training_caption(c.step, c.ALFAT, c.SIGMT), c.expected);
        // Every character of it in the font: no box for a missing glyph.
        const std::string text = c.expected;
        for (std::size_t i = 0; i < text.size(); ++i) {
            Image one(glyph_width, glyph_height), box(glyph_width, glyph_height);
            draw_text(one, 0, 0, text.substr(i, 1), 15, 1);
            draw_text(box, 0, 0, "\x01", 15, 1);
            EXPECT_FALSE(one == box) << "no glyph for '" << text[i] << "'";
        }
    }
    EXPECT_EQ(pause_caption(2), "pause 2");
}

TEST(Caption, ScalesWithThePicturesWidthAndFitsTheLongestCaption) {
    struct Case {
        int width, scale, height;
    } const cases[] = {{1, 1, 12}, {260, 1, 12}, {261, 1, 12}, {521, 1, 12}, {522, 2, 23}, {601, 2, 23}, {782, 2, 23}, {783, 3, 34}, {4096, 3, 34}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(caption_scale(c.width), c.scale);
        EXPECT_EQ(caption_height(c.width), c.height);
    }
    // From 261 pixels on, the longest caption a run can give fits with its margins.
    const std::string longest = training_caption(1000000, Real(1) / Real(100000), Real(1000000));
    EXPECT_EQ(longest, "step 1000000  rate 1.00e-05  width 1.00e+06");
    for (int width : {261, 521, 522, 601, 782, 783, 4096})
        EXPECT_LE(2 * caption_scale(width) + text_width(longest, caption_scale(width)), width) << width;
}

TEST(Caption, KeepsThePictureWholeAboveAStripWithTheText) {
    // An asymmetric picture, so a shift or a flip would show.
    Image picture(240, 30, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.set(x, y, static_cast<std::uint8_t>((x * 7 + y * 3) % 256));
    const Image framed = with_caption(picture, "step 9");
    ASSERT_EQ(framed.width(), 240);
    ASSERT_EQ(framed.height(), 30 + caption_height(240));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (framed.get(x, y) != picture.get(x, y)) FAIL() << "the picture changed at " << x << "," << y;

    // Below it: a dark grey rule, then the text in white on black, two font pixels in.
    Image strip(240, caption_height(240), 0);
    for (int x = 0; x < 240; ++x) strip.set(x, 0, 8);
    draw_text(strip, 2, 3, "step 9", 15, 1);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (framed.get(x, 30 + y) != strip.get(x, y)) FAIL() << "the strip differs at " << x << "," << y;
}

}  // namespace
}  // namespace som
