// The weights as text: one line per neuron in lattice order, "I J W1 W2" (or
// "I J W1 W2 W3"), each weight in hexadecimal as %La prints the x87 long double
// (platform/real/extended_text.h), so the file holds it exactly, the same from every processor.
#pragma once

#include <string>

#include "platform/real/extended_text.h"
#include "platform/real/real.h"

namespace som {

template <class L>
std::string weights_text(const L& map) {
    std::string text;
    const auto add_weight = [&](Real w) {
        char hex[hex_text_size];
        text += ' ';
        text.append(hex, static_cast<std::size_t>(format_hex(hex, bits_of(w))));
    };
    for (int I = 1; I <= L::XNEUR; ++I)
        for (int J = 1; J <= L::YNEUR; ++J) {
            text += std::to_string(I) + ' ' + std::to_string(J);
            add_weight(map.W1(I, J));
            add_weight(map.W2(I, J));
            if constexpr (L::solid) add_weight(map.W3(I, J));
            text += '\n';
        }
    return text;
}

}  // namespace som
