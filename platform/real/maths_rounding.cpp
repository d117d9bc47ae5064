// An estimate rounded to the nearest extended real (maths_detail.h): normal and subnormal
// results, the next binade, the overflow to ±∞ and the underflow to ±0, or nothing when the
// error bound reaches the rounding boundary.
#include "platform/real/maths_rounding.h"

#include "platform/real/maths_wide.h"

namespace som::maths_detail {

template <int N>
std::optional<ExtendedBits> round_estimate(const Estimate<N>& estimate, bool force) {
    const Float<N>& v = estimate.value;
    ExtendedBits r;
    const std::uint16_t sign = v.negative ? 0x8000 : 0;
    if (v.is_zero()) {
        if (!force) return std::nullopt;
        r.sign_exponent = sign;
        return r;
    }
    // The leading bit weighs 2^(exponent − 1): the biased exponent of a normal result.
    const int field = v.exponent - 1 + bias;
    if constexpr (N == 2) {
        std::optional<ExtendedBits> r128;
        if (round_normal_128(estimate, force, r128)) return r128;
    }
    const int kept = field >= 1 ? 64 : 63 + field;  // a subnormal keeps fewer bits
    if (kept < 0) {
        // Below 2⁻¹⁶⁴⁴⁶, half the least subnormal: +0, if the bound stays below it too. Just
        // under it (kept = −1) the distance is 2^(64N) − m units; further down, more than
        // the value itself.
        bool clear = estimate.error_log2 + 1 < 64 * N - 1;
        if (kept == -1) {
            std::array<u64, N> distance{};
            u64 borrow = 0;
            for (int i = 0; i < N; ++i) {
                const u128 t = static_cast<u128>(0) - v.m[i] - borrow;
                distance[i] = static_cast<u64>(t);
                borrow = static_cast<u64>(t >> 64) & 1;
            }
            clear = 64 * N - leading_zeros(distance) > estimate.error_log2 + 1;
        }
        if (!force && !clear) return std::nullopt;
        r.sign_exponent = sign;
        return r;
    }
    const int dropped = 64 * N - kept;
    std::array<u64, N> below = v.m;
    keep_below(below, dropped);
    const bool above_half = bit(below, dropped - 1);
    // The distance to the midpoint 2^(dropped − 1), against the error bound.
    std::array<u64, N> distance{};
    if (above_half) {
        distance = below;
        distance[(dropped - 1) / 64] &= ~(static_cast<u64>(1) << ((dropped - 1) % 64));
    } else {
        distance[(dropped - 1) / 64] = static_cast<u64>(1) << ((dropped - 1) % 64);
        u64 borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = static_cast<u128>(distance[i]) - below[i] - borrow;
            distance[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }
    if (!force && 64 * N - leading_zeros(distance) <= estimate.error_log2 + 1) return std::nullopt;

    std::array<u64, N> high = v.m;
    shift_right(high, dropped);
    u64 significand = high[0];
    bool up = above_half;
    if (force && above_half && leading_zeros(distance) == 64 * N) up = (significand & 1) != 0;  // a tie: to even
    int biased = field >= 1 ? field : 0;
    if (up) {
        ++significand;
        if (significand == 0) {  // 2⁶⁴: the next binade
            significand = static_cast<u64>(1) << 63;
            ++biased;
        } else if (biased == 0 && (significand >> 63) != 0) {
            biased = 1;  // a subnormal rounded up to the least normal
        }
    }
    if (biased >= ExtendedBits::max_exponent) {
        r.significand = static_cast<u64>(1) << 63;
        r.sign_exponent = static_cast<std::uint16_t>(sign | ExtendedBits::max_exponent);
        return r;
    }
    r.significand = significand;
    r.sign_exponent = static_cast<std::uint16_t>(sign | biased);
    return r;
}

template std::optional<ExtendedBits> round_estimate<2>(const Estimate<2>&, bool);
template std::optional<ExtendedBits> round_estimate<3>(const Estimate<3>&, bool);
template std::optional<ExtendedBits> round_estimate<6>(const Estimate<6>&, bool);
template std::optional<ExtendedBits> round_estimate<12>(const Estimate<12>&, bool);

}  // namespace som::maths_detail
