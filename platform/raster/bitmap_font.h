// A small bitmap font of our own, for words written into pictures (somrun's captions):
// glyphs 5 pixels wide and 7 high, one column apart, each pixel drawn as a square of
// `scale` × `scale`. It holds the digits, '.', '-', '+', the space and the lowercase
// letters a d e h i p r s t u w; any other character is drawn as a solid box, so a
// missing glyph shows. Pixels outside the image are skipped, as in raster.h.
#pragma once

#include <string_view>

#include "platform/raster/raster.h"

namespace som {

inline constexpr int glyph_width = 5;
inline constexpr int glyph_height = 7;
inline constexpr int glyph_advance = glyph_width + 1;

// The width `text` takes at `scale`, its last column of spacing not counted.
int text_width(std::string_view text, int scale);

// `text` with its top left corner at (x, y), in `colour` over what is there.
Rect draw_text(Image& image, int x, int y, std::string_view text, std::uint8_t colour, int scale);

}  // namespace som
