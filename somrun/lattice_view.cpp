#include "somrun/lattice_view.h"

#include <algorithm>

#include "engine/drawing.h"
#include "somrun/decimal_real.h"

namespace som {

StepReport LatticeCopy::report(int N, Real ALFAT, Real SIGMT) const {
    return {N,           ALFAT,     SIGMT,     XNEUR, YNEUR, W3.empty() ? 2 : 3, W1.data(),
            W2.data(), W3.empty() ? nullptr : W3.data()};
}

std::optional<LatticeCopy> lattice_from_text(std::string_view text) {
    LatticeCopy copy;
    int components = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::vector<std::string_view> words;
        while (!line.empty()) {
            const std::size_t space = std::min(line.find(' '), line.size());
            words.push_back(line.substr(0, space));
            line.remove_prefix(std::min(space + 1, line.size()));
        }
        if (words.size() != 4 && words.size() != 5) return std::nullopt;
        if (components != 0 && static_cast<int>(words.size()) - 2 != components) return std::nullopt;
        components = static_cast<int>(words.size()) - 2;
        int I = 0, J = 0;
        for (char c : words[0]) I = c >= '0' && c <= '9' && I < 1000 ? I * 10 + (c - '0') : -1;
        for (char c : words[1]) J = c >= '0' && c <= '9' && J < 1000 ? J * 10 + (c - '0') : -1;
        if (I < 1 || J < 1) return std::nullopt;
        copy.XNEUR = std::max(copy.XNEUR, I);
        copy.YNEUR = std::max(copy.YNEUR, J);
        std::vector<Real>* columns[] = {&copy.W1, &copy.W2, &copy.W3};
        for (int k = 0; k < components; ++k) {
            const auto bits = parse_hex_real(words[static_cast<std::size_t>(k) + 2]);
            if (!bits) return std::nullopt;
            columns[k]->push_back(real_of(*bits));
        }
    }
    if (copy.W1.size() != static_cast<std::size_t>(copy.XNEUR) * static_cast<std::size_t>(copy.YNEUR))
        return std::nullopt;
    return copy;
}

Image with_lattice(Image canvas, const StepReport& r) {
    const auto at = [&](int I, int J) { return (I - 1) * r.YNEUR + (J - 1); };
    // The segments in the programs' drawing order: along I, then along J.
    const auto segment = [&](int a, int b) {
        const std::uint8_t colour =
            r.W3 != nullptr ? static_cast<std::uint8_t>(depth_colour(r.W3[a], r.W3[b])) : 15;
        draw_line(canvas, canvas_coordinate(r.W1[a]), canvas_coordinate(r.W2[a]), canvas_coordinate(r.W1[b]),
                  canvas_coordinate(r.W2[b]), colour);
    };
    for (int I = 1; I <= r.XNEUR - 1; ++I)
        for (int J = 1; J <= r.YNEUR; ++J) segment(at(I, J), at(I + 1, J));
    for (int I = 1; I <= r.XNEUR; ++I)
        for (int J = 1; J <= r.YNEUR - 1; ++J) segment(at(I, J), at(I, J + 1));
    return canvas;
}

}  // namespace som
