// The weights as text: one line per neuron in lattice order, "I J W1 W2" (or
// "I J W1 W2 W3"), each weight in hexadecimal as %La prints the x87 long double
// (platform/real/extended_text.h), so the file holds it exactly, the same from every
// processor; or each weight as `format` writes its bits.
#pragma once

#include <string>

#include "engine/viewed_lattice.h"
#include "platform/real/extended_text.h"
#include "platform/real/real.h"

namespace som {

struct HexWeights {
    std::string operator()(ExtendedBits b) const {
        char hex[hex_text_size];
        return std::string(hex, static_cast<std::size_t>(format_hex(hex, b)));
    }
};

template <class L, class Format = HexWeights>
std::string weights_text(const L& map, Format format = {}) {
    std::string text;
    const auto add_weight = [&](Real w) {
        text += ' ';
        text += format(bits_of(w));
    };
    for (int I = 1; I <= map.XNEUR; ++I)
        for (int J = 1; J <= map.YNEUR; ++J) {
            text += std::to_string(I) + ' ' + std::to_string(J);
            add_weight(map.W1(I, J));
            add_weight(map.W2(I, J));
            if constexpr (L::solid) add_weight(map.W3(I, J));
            text += '\n';
        }
    return text;
}

template <class Format = HexWeights>
std::string weights_text(const LatticeView& view, Format format = {}) {
    return on_view(view, [&](const auto& map) { return weights_text(map, format); });
}

}  // namespace som
