// The programs' integer arithmetic with its run-time checks: every 32-bit operation is
// tested against overflow (215), and a value handed on in a narrower type against that
// type's range (201).
#pragma once

#include <cstdint>

#include "platform/runtime/runtime_error.h"

namespace som {

inline std::int32_t add32(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r)) runtime_error(integer_overflow);
    return r;
}

inline std::int32_t sub32(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) runtime_error(integer_overflow);
    return r;
}

inline std::int32_t mul32(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) runtime_error(integer_overflow);
    return r;
}

// A coordinate handed on as a 16-bit signed value.
inline std::int16_t to_int16(std::int32_t v) {
    if (v < INT16_MIN || v > INT16_MAX) runtime_error(value_out_of_range);
    return static_cast<std::int16_t>(v);
}

// A colour handed on as a 16-bit unsigned index.
inline std::uint16_t to_uint16(std::int32_t v) {
    if (v < 0 || v > UINT16_MAX) runtime_error(value_out_of_range);
    return static_cast<std::uint16_t>(v);
}

}  // namespace som
