// The report's text, apart from how a process finds its addresses and ends: the same
// words on every host.
#include <cstdio>

#include "platform/runtime/runtime_error.h"

namespace som {
namespace {

// Copies until `text` ends or one byte is left, always terminates there and returns that position:
// a full buffer cuts the report short silently.
int append(char* out, int size, int at, const char* text) {
    while (*text != '\0' && at < size - 1) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

// Eight uppercase digits of the low 32 bits: 0x1A2B gives 00001A2B; higher bits are dropped.
int append_hex8(char* out, int size, int at, std::uintptr_t value) {
    char digits[9];
    for (int i = 7; i >= 0; --i) {
        digits[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    digits[8] = '\0';
    return append(out, size, at, digits);
}

}  // namespace

int format_report(char* out, int size, int number, std::uintptr_t fault,
                  const std::uintptr_t* frames, int frame_count) {
    char head[32];
    // Even number -2147483648 gives 31 characters, which fits in `head`.
    std::snprintf(head, sizeof head, "Runtime error %d at 0x", number);
    int at = append(out, size, 0, head);
    at = append_hex8(out, size, at, fault);
    at = append(out, size, at, "\n");
    for (int i = 0; i < frame_count; ++i) {
        at = append(out, size, at, "  0x");
        at = append_hex8(out, size, at, frames[i]);
        at = append(out, size, at, "\n");
    }
    // The blank line that closes the report.
    return append(out, size, at, "\n");
}

}  // namespace som
