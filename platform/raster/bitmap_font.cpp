/*
 * Draws text from a compile-time table of glyphs whose rows are strings of '#' and '.'. glyph_of
 * finds a character's glyph by searching the table and falls back to a solid box. draw_text turns
 * each '#' into a scale × scale square and gathers the rectangle it touched. text_width measures
 * the same layout without drawing.
 */
#include "platform/raster/bitmap_font.h"

#include <array>

namespace som {
namespace {

struct Glyph {
    char c;
    // rows[0] is the top row; each string is indexed by column, 0 at the left.
    std::array<std::string_view, glyph_height> rows;  // '#' drawn, '.' not
};

// Lowercase letters stand on the digits' baseline; 'p' has its bowl a row higher, for a tail.
constexpr Glyph glyphs[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "####.", "#...."}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
};

// Kept outside the table, so it is returned only after the search fails and its character is never
// compared; a '\0' in the text also gets the box.
constexpr Glyph missing{'\0', {"#####", "#####", "#####", "#####", "#####", "#####", "#####"}};

// Run at compile time, so a row of the wrong length or with another character stops the build
// instead of reaching draw_text, which reads five columns of every row.
consteval bool glyphs_are_whole() {
    for (const Glyph& g : glyphs)
        for (std::string_view row : g.rows)
            if (row.size() != glyph_width || row.find_first_not_of(".#") != std::string_view::npos) return false;
    return true;
}
static_assert(glyphs_are_whole(), "every glyph row is five pixels of '.' and '#'");

// A linear search where the first match wins, so a second entry for the same character would never
// be used.
const Glyph& glyph_of(char c) {
    for (const Glyph& g : glyphs)
        if (g.c == c) return g;
    return missing;
}

}  // namespace

int text_width(std::string_view text, int scale) {
    // Without this, empty text would measure −scale.
    if (text.empty()) return 0;
    // For "12" at scale 2: (2·6 − 1)·2 = 22, two 5-wide glyphs and the one spacing column between
    // them, each column doubled.
    return (static_cast<int>(text.size()) * glyph_advance - 1) * scale;
}

Rect draw_text(Image& image, int x, int y, std::string_view text, std::uint8_t colour, int scale) {
    Rect changed;
    // Every character advances the pen, including the space and the missing box; a character's
    // pixels outside the image leave the rectangle unchanged.
    for (char c : text) {
        const Glyph& g = glyph_of(c);
        for (int row = 0; row < glyph_height; ++row)
            for (int column = 0; column < glyph_width; ++column) {
                if (g.rows[row][column] != '#') continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        changed.add(put_pixel(image, x + column * scale + dx, y + row * scale + dy, colour));
            }
        x += glyph_advance * scale;
    }
    return changed;
}

}  // namespace som
