#include "somrun/caption.h"

#include <algorithm>
#include <cstdio>

#include "platform/raster/bitmap_font.h"
#include "platform/real/host_float.h"

namespace som {
namespace {

constexpr std::uint8_t text_colour = 15;  // white
constexpr std::uint8_t rule_colour = 8;   // dark grey: where the picture ends
constexpr int margin = 2;                 // font pixels around the text
// The widest caption a run gives, "step 1000000  rate 1.00e-05  width 1.00e+06", with
// its margins, in font pixels.
constexpr int widest_line = 43 * glyph_advance - 1 + 2 * margin;
constexpr int largest_scale = 3;

}  // namespace

int caption_scale(int width) {
    return std::clamp(width / widest_line, 1, largest_scale);
}

// The rule, then the text between its margins.
int caption_height(int width) { return 1 + (margin + glyph_height + margin) * caption_scale(width); }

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
    draw_text(framed, margin * scale, picture.height() + 1 + margin * scale, text, text_colour, scale);
    return framed;
}

}  // namespace som
