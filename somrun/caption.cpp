#include "somrun/caption.h"

#include <algorithm>
#include <cstdio>

#include "platform/raster/bitmap_font.h"
#include "platform/real/host_float.h"

namespace som {
namespace {

constexpr std::uint8_t text_colour = 15;  // white
constexpr std::uint8_t rule_colour = 8;   // dark grey: where the picture ends
constexpr int widest_caption = 43;        // characters: "step 1000000  rate 1.00e-05  width 1.00e+06"
constexpr int largest_scale = 3;

}  // namespace

int caption_scale(int width) {
    const int fits = width / (widest_caption * glyph_advance + 4);
    return std::clamp(fits, 1, largest_scale);
}

// The rule, a margin of two font pixels, the text, the same margin.
int caption_height(int width) { return 1 + (4 + glyph_height) * caption_scale(width); }

std::string training_caption(std::int64_t step, Real ALFAT, Real SIGMT) {
    char text[96];
    std::snprintf(text, sizeof text, "step %lld  rate %#.3g  width %#.3g", static_cast<long long>(step),
                  nearest_double(bits_of(ALFAT)), nearest_double(bits_of(SIGMT)));
    return text;
}

std::string pause_caption(int pause) { return "pause " + std::to_string(pause); }

Image with_caption(const Image& picture, std::string_view text) {
    const int scale = caption_scale(picture.width());
    Image framed(picture.width(), picture.height() + caption_height(picture.width()));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) framed.set(x, y, picture.get(x, y));
    draw_line(framed, 0, picture.height(), picture.width() - 1, picture.height(), rule_colour);
    draw_text(framed, 2 * scale, picture.height() + 1 + 2 * scale, text, text_colour, scale);
    return framed;
}

}  // namespace som
