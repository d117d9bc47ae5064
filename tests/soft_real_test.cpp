// SoftReal against the x87 unit of this processor: every operation on millions of operands
// of every kind (random encodings, nearby exponents, cancellation, results near the bottom
// and the top of the range, exact halves, zeros, infinities and NaNs), the result's bits
// and the faults it raises compared with the unit's result and status flags (exceptions
// masked, as the unit's own instructions run them). Then directed operands where random ones
// seldom go (sums just below a power of two, tiny results rounded up to the least normal);
// a rounding that is wrong only on exact halves is caught; and the training step's fused
// sequences, the product by halves and the division by 32-bit digits against the unit's own.
// (The operators' faults end the program with their run-time errors: tests/fault_test.cpp.)
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/reals.h"
#include "platform/real/maths_wide.h"
#include "platform/real/real.h"
#include "platform/real/soft_real.h"

#ifndef SOM_SOFT_REAL_PAIRS
#define SOM_SOFT_REAL_PAIRS 400000  // operands per kind; a sanitizer tree takes fewer
#endif

namespace som {
namespace {

using soft_real_detail::Tie;
using u64 = std::uint64_t;
using Rng = std::mt19937_64;

constexpr int pairs = SOM_SOFT_REAL_PAIRS;
constexpr int bias = ExtendedBits::bias;
constexpr int top = ExtendedBits::max_exponent - 1;  // the largest finite exponent
constexpr u64 integer_bit = 1ull << 63;
constexpr unsigned checked_faults = fault_invalid | fault_zero_divide | fault_overflow;

// A result as bits and the faults it raised (FloatFault bits). From the unit, `status` has
// all six exception flags: underflow and inexact too, to see what the operands exercised.
struct Outcome {
    ExtendedBits bits;
    unsigned faults;
    unsigned status = 0;
};
constexpr unsigned underflowed = 0x10, inexact = 0x20;

std::string hex(ExtendedBits b) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016llX", b.sign_exponent,
                  static_cast<unsigned long long>(b.significand));
    return text;
}

// ---- The unit's instructions: those the compiler emits for the operators on long double,
// with the flags cleared before and the status word read after ----

unsigned short control_word() {
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

// faddp, fsubrp, fmulp, fdivrp on st(1) = a, st(0) = b: st(1) ← a op b.
#define X87_BINARY(name, instruction)                                                          \
    Outcome name(ExtendedBits a, ExtendedBits b) {                                             \
        const long double x = x87_of(a), y = x87_of(b);                                      \
        long double r;                                                                          \
        unsigned short status;                                                                  \
        __asm__ volatile("fnclex\n\tfldt %2\n\tfldt %3\n\t" instruction " %%st, %%st(1)\n\t"   \
                         "fstpt %0\n\tfnstsw %1"                                                \
                         : "=m"(r), "=m"(status)                                                \
                         : "m"(x), "m"(y));                                                     \
        return {bits_of(r), status & checked_faults, status & 0x3Fu};                           \
    }
X87_BINARY(x87_add, "faddp")
X87_BINARY(x87_subtract, "fsubrp")
X87_BINARY(x87_multiply, "fmulp")
X87_BINARY(x87_divide, "fdivrp")
#undef X87_BINARY

Outcome x87_sqrt(ExtendedBits a) {
    const long double x = x87_of(a);
    long double r;
    unsigned short status;
    __asm__ volatile("fnclex\n\tfldt %2\n\tfsqrt\n\tfstpt %0\n\tfnstsw %1" : "=m"(r), "=m"(status) : "m"(x));
    return {bits_of(r), status & checked_faults};
}

struct X87Order {
    Order order;
    unsigned faults;
};

// fcomip (for < <= > >=) or fucomip (for == !=) of a against b.
template <bool ordered>
X87Order x87_compare(ExtendedBits a, ExtendedBits b) {
    const long double x = x87_of(a), y = x87_of(b);
    bool below, equal, unordered;
    unsigned short status;
    if constexpr (ordered)
        __asm__ volatile("fnclex\n\tfldt %5\n\tfldt %4\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)\n\tfnstsw %3"
                         : "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered), "=m"(status)
                         : "m"(x), "m"(y));
    else
        __asm__ volatile("fnclex\n\tfldt %5\n\tfldt %4\n\tfucomip %%st(1), %%st\n\tfstp %%st(0)\n\tfnstsw %3"
                         : "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered), "=m"(status)
                         : "m"(x), "m"(y));
    const Order o = unordered ? Order::unordered : equal ? Order::equal : below ? Order::less : Order::greater;
    return {o, status & checked_faults};
}

// ROUND as the x87 build has it: rintl, then the range test.
soft_real_detail::RoundedInt x87_round(ExtendedBits a) {
    const long double r = rintl(x87_of(a));
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) return {0, fault_invalid};
    return {static_cast<std::int32_t>(r), 0};
}

// ---- Operands ----

enum class Operation { add, subtract, multiply, divide };

bool coin(Rng& g) { return (g() & 1) != 0; }
int uniform(Rng& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// A canonical encoding: the integer bit set exactly when the exponent is not 0.
ExtendedBits encoding(bool sign, int exponent, u64 significand) {
    significand = exponent == 0 ? significand & ~integer_bit : significand | integer_bit;
    return {significand, static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent)};
}

// Significands of several shapes: all 64 bits random, or only the top few (short ones give
// exact results and exact halves more often).
u64 significand(Rng& g) {
    switch (g() % 4) {
        case 0: return g() << uniform(g, 1, 63);
        case 1: return g() | (g() & 0xFFFF);
        default: return g();
    }
}

ExtendedBits random_encoding(Rng& g) {
    return encoding(coin(g), static_cast<int>(g() & 0x7FFF), significand(g));
}

ExtendedBits with_exponent(Rng& g, int exponent) {
    return encoding(coin(g), std::clamp(exponent, 0, top), significand(g));
}

using Pair = std::pair<ExtendedBits, ExtendedBits>;

Pair random_encodings(Rng& g, Operation) { return {random_encoding(g), random_encoding(g)}; }

// The common case: exponents within 70 of each other, where rounding happens.
Pair nearby_exponents(Rng& g, Operation) {
    const int e = uniform(g, bias - 3000, bias + 3000);
    return {with_exponent(g, e), with_exponent(g, e + uniform(g, -70, 70))};
}

// Operands that (nearly) cancel in a sum or a difference: the same or a neighbouring
// exponent, significands a few units apart; a given, or anywhere.
Pair cancelling_with(Rng& g, Operation op, ExtendedBits a) {
    const u64 delta = g() >> uniform(g, 1, 63);
    const u64 s = coin(g) ? a.significand + delta : a.significand - delta;
    const int e = std::clamp(a.exponent() + uniform(g, -1, 1), 0, top);
    const bool same_sign = op == Operation::subtract ? true : op == Operation::add ? false : coin(g);
    return {a, encoding(same_sign ? a.sign() : !a.sign(), e, s)};
}
Pair cancelling(Rng& g, Operation op) { return cancelling_with(g, op, with_exponent(g, uniform(g, 1, top))); }

// The operands' exponents for a result with the biased exponent `target`.
Pair aiming_at(Rng& g, Operation op, int target) {
    int ea = 0, eb = 0;
    switch (op) {
        case Operation::add:
        case Operation::subtract:
            ea = target + uniform(g, -3, 0);
            eb = ea - uniform(g, 0, 70);
            break;
        case Operation::multiply:  // ea + eb − bias
            ea = uniform(g, std::max(0, target - top + bias), std::min(top, target + bias));
            eb = target + bias - ea;
            break;
        case Operation::divide:  // ea − eb + bias
            ea = uniform(g, std::max(0, target - bias), std::min(top, target - bias + top));
            eb = ea + bias - target;
            break;
    }
    Pair p{with_exponent(g, ea), with_exponent(g, eb)};
    if (coin(g)) std::swap(p.first, p.second);
    if (op == Operation::divide && coin(g)) std::swap(p.first, p.second);
    return p;
}

// Results that underflow to subnormals or 0, or round to the smallest normal.
Pair near_the_bottom(Rng& g, Operation op) { return aiming_at(g, op, uniform(g, -70, 3)); }

// Results at the largest exponent or overflowing.
Pair near_the_top(Rng& g, Operation op) {
    if (op == Operation::add || op == Operation::subtract) {
        // Magnitudes added (mostly): both operands at or just below the largest exponent.
        const ExtendedBits a = with_exponent(g, top - uniform(g, 0, 1));
        const bool magnitudes_add = g() % 4 != 0;
        const bool sign = magnitudes_add == (op == Operation::add) ? a.sign() : !a.sign();
        return {a, encoding(sign, top - uniform(g, 0, 2), significand(g))};
    }
    return aiming_at(g, op, uniform(g, top - 2, top + 2));
}

// A significand whose lowest `s` bits are exactly one half of its last place there.
u64 half_in_last(Rng& g, int s) {
    const u64 low_mask = s >= 64 ? ~0ull : (1ull << s) - 1;
    return ((g() | integer_bit) & ~low_mask) | (1ull << (s - 1));
}

// Exact halves between two neighbours of the format.
Pair ties(Rng& g, Operation op) {
    switch (op) {
        case Operation::add:
        case Operation::subtract: {
            // b's bits below a's last place are exactly one half of it.
            const ExtendedBits a = with_exponent(g, uniform(g, 100, top - 100));
            const int d = uniform(g, 1, 64);
            return {a, encoding(coin(g), a.exponent() - d, half_in_last(g, d))};
        }
        case Operation::multiply:
            if (coin(g)) {
                // Two odd 33-bit significands: a 65- or 66-bit product, odd, so a
                // 65-bit one is exactly halfway.
                const u64 x = ((g() >> 31) | 1 | (1ull << 32)) << 31;
                const u64 y = ((g() >> 31) | 1 | (1ull << 32)) << 31;
                const int e = uniform(g, bias - 1000, bias + 1000);
                return {encoding(coin(g), e, x), encoding(coin(g), 2 * bias - e + uniform(g, -50, 50), y)};
            }
            [[fallthrough]];
        case Operation::divide: {
            // A power of two that takes a's half-in-last bits just below the subnormals'
            // last place.
            const int s = uniform(g, 1, 63), ea = uniform(g, 1, 1000);
            const ExtendedBits a = encoding(coin(g), ea, half_in_last(g, s));
            const int eb = op == Operation::multiply ? bias + 1 - s - ea : ea + bias - 1 + s;
            return {a, encoding(coin(g), eb, integer_bit)};
        }
    }
    return {};
}

ExtendedBits a_nan(Rng& g, bool quiet, u64 payload) {
    u64 s = integer_bit | (quiet ? 1ull << 62 : 0) | (payload & ((1ull << 62) - 1));
    if (s == integer_bit) s |= 1;  // a payload of 0 would be the infinity
    return encoding(coin(g), 0x7FFF, s);
}

// One of the edge values, or an ordinary number among them.
ExtendedBits special(Rng& g, u64 payload) {
    switch (g() % 14) {
        case 0: return encoding(coin(g), 0, 0);
        case 1: return encoding(coin(g), 0x7FFF, integer_bit);
        case 2: return {0xC000000000000000ull, 0xFFFF};  // the real indefinite
        case 3: return a_nan(g, true, coin(g) ? payload : g());
        case 4: return a_nan(g, false, coin(g) ? payload : g());
        case 5: return encoding(coin(g), 0, 1);
        case 6: return encoding(coin(g), 0, ~integer_bit);
        case 7: return encoding(coin(g), 1, integer_bit);
        case 8: return encoding(coin(g), top, ~0ull);
        case 9: return encoding(coin(g), bias, integer_bit);
        case 10: return encoding(coin(g), 0, g());
        default: return with_exponent(g, uniform(g, bias - 100, bias + 100));
    }
}

Pair specials(Rng& g, Operation) {
    const u64 payload = g();  // NaNs in one pair often share it, to test the choice on a tie
    return {special(g, payload), special(g, payload)};
}

// A training's range: magnitudes from just below 2^−50 to just above 2^14, either sign, the
// two from a few places to the whole width apart, or nearly cancelling, or b exactly half of
// a's last place below it.
Pair training_range(Rng& g, Operation op) {
    const ExtendedBits a = with_exponent(g, uniform(g, bias - 52, bias + 14));
    switch (g() % 4) {
        case 0: return cancelling_with(g, op, a);
        case 1: {
            const int d = uniform(g, 1, 64);
            return {a, encoding(coin(g), a.exponent() - d, half_in_last(g, d))};
        }
        default: return {a, with_exponent(g, uniform(g, bias - 52, bias + 14))};
    }
}

// A kind of operands, and what a good share of its operations must show on the unit (so
// that a generator gone wrong cannot leave the comparison with nothing to compare).
struct OperandKind {
    const char* name;
    Pair (*draw)(Rng&, Operation);
    const char* shows;
    bool (*showing)(Operation, Pair, Outcome);
    int at_least_percent;
};

bool additive(Operation op) { return op == Operation::add || op == Operation::subtract; }

const OperandKind operand_kinds[] = {
    {"random encodings", random_encodings, "inexact results",
     [](Operation, Pair, Outcome r) { return (r.status & inexact) != 0; }, 20},
    {"nearby exponents", nearby_exponents, "inexact results",
     [](Operation, Pair, Outcome r) { return (r.status & inexact) != 0; }, 40},
    {"cancelling", cancelling, "sums 10 places or more below their operands",
     [](Operation op, Pair p, Outcome r) {
         return !additive(op) || r.bits.exponent() <= std::max(p.first.exponent(), p.second.exponent()) - 10;
     },
     10},
    {"results near the bottom", near_the_bottom, "subnormal or zero results",
     [](Operation, Pair, Outcome r) { return r.bits.exponent() == 0; }, 20},
    {"results near the top", near_the_top, "overflows",
     [](Operation, Pair, Outcome r) { return (r.faults & fault_overflow) != 0; }, 5},
    {"exact halves", ties, "inexact results",  // that they are halves: CatchesARoundingWrongOnlyOnExactHalves
     [](Operation, Pair, Outcome r) { return (r.status & inexact) != 0; }, 50},
    {"a training's range", training_range, "inexact results",
     [](Operation, Pair, Outcome r) { return (r.status & inexact) != 0; }, 30},
    {"zeros, infinities, NaNs", specials, "invalid operations",
     [](Operation, Pair, Outcome r) { return (r.faults & fault_invalid) != 0; }, 5},
};

// ---- The comparison ----

struct Mismatches {
    int count = 0;
    std::string first;  // the first few, for the failure message

    void add(const std::string& what) {
        if (count++ < 5) first += what + "\n";
    }
};

// Counts the operands where `soft` differs from the unit; `showing` counts those where
// the unit's outcome has the kind's mark.
template <class Soft>
Mismatches compare_binary(Operation op, Outcome (*x87)(ExtendedBits, ExtendedBits), Soft soft,
                          const OperandKind& kind, int count, u64 seed, int* showing = nullptr) {
    Rng g(seed);
    Mismatches m;
    for (int i = 0; i < count; ++i) {
        const auto [a, b] = kind.draw(g, op);
        const Outcome want = x87(a, b);
        if (showing != nullptr && kind.showing(op, {a, b}, want)) ++*showing;
        const soft_real_detail::Flagged got = soft(a, b);
        if (!(got.bits() == want.bits && got.faults == want.faults))
            m.add(hex(a) + " , " + hex(b) + "  x87 " + hex(want.bits) + " faults " + std::to_string(want.faults) +
                  "  soft " + hex(got.bits()) + " faults " + std::to_string(got.faults));
    }
    return m;
}

struct BinaryOperation {
    const char* name;
    Operation op;
    Outcome (*x87)(ExtendedBits, ExtendedBits);
    soft_real_detail::Flagged (*soft)(ExtendedBits, ExtendedBits);  // through SoftReal's checked form
};

soft_real_detail::Flagged flagged(CheckedReal r) { return {r.value.bits(), r.faults}; }

const BinaryOperation binary_operations[] = {
    {"add", Operation::add, x87_add,
     [](ExtendedBits a, ExtendedBits b) { return flagged(add_checked(SoftReal::from_bits(a), SoftReal::from_bits(b))); }},
    {"subtract", Operation::subtract, x87_subtract,
     [](ExtendedBits a, ExtendedBits b) { return flagged(subtract_checked(SoftReal::from_bits(a), SoftReal::from_bits(b))); }},
    {"multiply", Operation::multiply, x87_multiply,
     [](ExtendedBits a, ExtendedBits b) { return flagged(multiply_checked(SoftReal::from_bits(a), SoftReal::from_bits(b))); }},
    {"divide", Operation::divide, x87_divide,
     [](ExtendedBits a, ExtendedBits b) { return flagged(divide_checked(SoftReal::from_bits(a), SoftReal::from_bits(b))); }},
};

class AgainstX87 : public testing::TestWithParam<BinaryOperation> {
protected:
    void SetUp() override { ASSERT_EQ(control_word(), 0x037F) << "the unit must round to nearest, 64 bits, exceptions masked"; }
};

TEST_P(AgainstX87, EveryKindOfOperandGivesTheUnitsBitsAndFaults) {
    const BinaryOperation& operation = GetParam();
    u64 seed = 1;
    for (const OperandKind& kind : operand_kinds) {
        SCOPED_TRACE(kind.name);
        int showing = 0;
        const Mismatches m = compare_binary(operation.op, operation.x87, operation.soft, kind, pairs, seed++, &showing);
        EXPECT_EQ(m.count, 0) << m.first;
        EXPECT_GE(showing, pairs / 100 * kind.at_least_percent) << kind.shows;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, AgainstX87, testing::ValuesIn(binary_operations),
                         [](const testing::TestParamInfo<BinaryOperation>& info) { return std::string(info.param.name); });

const OperandKind& halves = operand_kinds[5];
const OperandKind& training = operand_kinds[6];

// The same comparison catches a rounding that differs from the unit's only on exact halves
// (away from zero instead of to even), and finds it among the exact halves.
TEST(AgainstX87Check, CatchesARoundingWrongOnlyOnExactHalves) {
    const struct {
        const char* name;
        Operation op;
        Outcome (*x87)(ExtendedBits, ExtendedBits);
        soft_real_detail::Flagged (*wrong)(ExtendedBits, ExtendedBits);
    } cases[] = {
        {"add", Operation::add, x87_add, soft_real_detail::add<Tie::away>},
        {"subtract", Operation::subtract, x87_subtract, soft_real_detail::subtract<Tie::away>},
        {"multiply", Operation::multiply, x87_multiply, soft_real_detail::multiply<Tie::away>},
        {"divide", Operation::divide, x87_divide, soft_real_detail::divide<Tie::away>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mismatches m = compare_binary(c.op, c.x87, c.wrong, halves, 10000, 99);
        // Half of the halves round down to even; away from zero takes those up.
        EXPECT_GT(m.count, 1000);
        // A quarter of a training's sums are halves, worked out in fixed point.
        if (additive(c.op)) {
            EXPECT_GT(compare_binary(c.op, c.x87, c.wrong, training, 10000, 99).count, 500);
        }
    }
}

// ---- Directed operands: places the random kinds reach too seldom to be trusted ----

// Compares one operation on each pair with the unit; the failure names the pair.
void expect_directed(const BinaryOperation& operation, const std::vector<Pair>& operands) {
    Mismatches m;
    for (const auto& [a, b] : operands) {
        const Outcome want = operation.x87(a, b);
        const soft_real_detail::Flagged got = operation.soft(a, b);
        if (!(got.bits() == want.bits && got.faults == want.faults))
            m.add(std::string(operation.name) + " " + hex(a) + " , " + hex(b) + "  x87 " + hex(want.bits) + "  soft " +
                  hex(got.bits()));
    }
    EXPECT_EQ(m.count, 0) << m.first;
}

// x = ±2^k against a y of the other sign (or, subtracted, of the same sign) whose exponent
// is 63 to 67 below, its last bit set: the difference is just below a power of two, and
// only the bits shifted out past the 128-bit sum (65 places and more) say it is not an
// exact half. 1 − (1 + 2⁻⁶³)·2⁻⁶⁵ is 3FFE:FFFFFFFFFFFFFFFF on the unit; a sum that loses
// the shifted-out bits sees a tie and gives 3FFF:8000000000000000.
std::vector<Pair> just_below_powers_of_two(Operation op) {
    std::vector<Pair> pairs;
    const u64 last_bit_set[] = {integer_bit | 1, ~0ull, integer_bit | 3};
    for (const bool negative : {false, true})
        for (const int k : {bias, bias + 1, bias - 1000, bias + 5000, 200, 67}) {
            const ExtendedBits x = encoding(negative, k, integer_bit);
            const bool y_negative = op == Operation::add ? !negative : negative;
            for (const int apart : {63, 64, 65, 66, 67})
                for (const u64 s : last_bit_set) pairs.push_back({x, encoding(y_negative, k - apart, s)});
        }
    // A subnormal y, its last bit set, x 63 to 67 places above it: above its exponent
    // field's 1 (a sum that aligns the significand as it is stored), and above 1 less its
    // leading zeros (one that normalizes it first).
    for (const bool negative : {false, true})
        for (const u64 s : {u64{1}, u64{3}, (integer_bit >> 1) | 1, ~integer_bit, (integer_bit >> 2) | 3})
            for (const int apart : {63, 64, 65, 66, 67})
                for (const int k : {1 + apart, 1 - std::countl_zero(s) + apart})
                    pairs.push_back({encoding(negative, k, integer_bit),
                                     encoding(op == Operation::add ? !negative : negative, 0, s)});
    return pairs;
}

TEST(DirectedOperands, SumsJustBelowAPowerOfTwoKeepTheBitsShiftedOut) {
    ASSERT_EQ(control_word(), 0x037F);
    for (const BinaryOperation& operation : binary_operations) {
        if (!additive(operation.op)) continue;
        SCOPED_TRACE(operation.name);
        expect_directed(operation, just_below_powers_of_two(operation.op));
    }
    // The example itself: 1 − (1 + 2⁻⁶³)·2⁻⁶⁵.
    const auto r = add_checked(SoftReal(1), -SoftReal::from_bits({integer_bit | 1, bias - 65}));
    EXPECT_EQ(hex(r.value.bits()), "3FFE:FFFFFFFFFFFFFFFF");
}

// Products and quotients whose exact value lies in the subnormal range, within half a
// subnormal place of the least normal (0001:8000000000000000): rounded up to it (from
// the largest value of the lowest binade halved, an exact half, to even), or down to the
// largest subnormal, or kept, as the unit does.
std::vector<Pair> near_the_least_normal(Operation op) {
    const ExtendedBits near[] = {{~0ull, 1}, {~1ull, 1}, {~3ull, 1}, {integer_bit, 1}, {integer_bit | 1, 1},
                                 {integer_bit, 2}, {integer_bit | 1, 2}};
    // ½ and just around it and 1; for a quotient, 2 and just around it and 1.
    const ExtendedBits by_product[] = {{integer_bit, bias - 1}, {~0ull, bias - 1},   {~1ull, bias - 1},
                                       {~0ull, bias - 2},       {integer_bit | 1, bias - 1}, {~0ull, bias},
                                       {integer_bit | 1, bias}};
    const ExtendedBits by_quotient[] = {{integer_bit, bias + 1}, {integer_bit | 1, bias + 1}, {~0ull, bias},
                                        {integer_bit | 1, bias},  {~0ull, bias + 1},          {integer_bit | 1, bias + 2}};
    std::vector<Pair> pairs;
    for (const ExtendedBits a : near)
        for (const bool a_negative : {false, true})
            for (const bool b_negative : {false, true}) {
                ExtendedBits signed_a = a;
                if (a_negative) signed_a.sign_exponent |= 0x8000;
                const auto add = [&](ExtendedBits b) {
                    if (b_negative) b.sign_exponent |= 0x8000;
                    pairs.push_back({signed_a, b});
                };
                if (op == Operation::multiply)
                    for (const ExtendedBits b : by_product) add(b);
                else
                    for (const ExtendedBits b : by_quotient) add(b);
            }
    return pairs;
}

TEST(DirectedOperands, TinyResultsRoundUpToTheLeastNormalAsTheUnitDoes) {
    ASSERT_EQ(control_word(), 0x037F);
    int reached = 0;  // exact results below the least normal that the unit rounds up to it
    for (const BinaryOperation& operation : binary_operations) {
        if (additive(operation.op)) continue;  // a sum that small is exact
        SCOPED_TRACE(operation.name);
        const std::vector<Pair> pairs = near_the_least_normal(operation.op);
        expect_directed(operation, pairs);
        for (const auto& [a, b] : pairs) {
            const Outcome r = operation.x87(a, b);
            reached += r.bits.exponent() == 1 && r.bits.significand == integer_bit && (r.status & underflowed) != 0;
        }
    }
    EXPECT_GE(reached, 8) << "too few products and quotients round up to the least normal";
}

// ---- Square root, comparisons, ROUND, integers ----

struct UnaryKind {
    const char* name;
    ExtendedBits (*draw)(Rng&);
};

const UnaryKind root_operands[] = {
    {"random encodings", random_encoding},
    {"positive normals", [](Rng& g) { return encoding(false, uniform(g, 1, top), significand(g)); }},
    {"subnormals", [](Rng& g) { return encoding(false, 0, g() >> uniform(g, 0, 63)); }},
    {"squares and their neighbours",
     [](Rng& g) {
         // r² of a 32-bit r fills 63 or 64 bits exactly; ±1 in the last place is just off it.
         const u64 r = (g() >> 32) | (1ull << 31);
         u64 s = r * r;
         const int shift = std::countl_zero(s);
         s = (s << shift) + static_cast<u64>(uniform(g, -1, 1));
         return encoding(false, bias + uniform(g, -5000, 5000) * 2 + (shift & 1), s);
     }},
    {"zeros, infinities, NaNs", [](Rng& g) { return special(g, g()); }},
};

TEST(AgainstX87Check, SquareRootGivesTheUnitsBitsAndFaults) {
    ASSERT_EQ(control_word(), 0x037F);
    u64 seed = 100;
    for (const UnaryKind& kind : root_operands) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        for (int i = 0; i < pairs; ++i) {
            const ExtendedBits a = kind.draw(g);
            const Outcome want = x87_sqrt(a);
            const CheckedReal got = sqrt_checked(SoftReal::from_bits(a));
            if (!(got.value.bits() == want.bits && got.faults == want.faults))
                m.add("sqrt " + hex(a) + "  x87 " + hex(want.bits) + " faults " + std::to_string(want.faults) + "  soft " +
                      hex(got.value.bits()) + " faults " + std::to_string(got.faults));
        }
        EXPECT_EQ(m.count, 0) << m.first;
    }
}

struct ComparisonKind {
    const char* name;
    Pair (*draw)(Rng&, Operation);
};

const ComparisonKind comparison_operands[] = {
    {"random encodings", random_encodings},
    {"nearby exponents", nearby_exponents},
    {"close or equal",
     [](Rng& g, Operation) -> Pair {
         const ExtendedBits a = random_encoding(g);
         ExtendedBits b = a;
         if (coin(g)) b.significand += static_cast<u64>(uniform(g, -2, 2));
         if (coin(g) && b.exponent() == 0 && b.significand == 0) b.sign_exponent ^= 0x8000;  // −0 against +0
         return {a, encoding(b.sign(), b.exponent(), b.significand)};
     }},
    {"zeros, infinities, NaNs", specials},
};

TEST(AgainstX87Check, ComparisonsGiveTheUnitsOrderAndFaults) {
    ASSERT_EQ(control_word(), 0x037F);
    u64 seed = 200;
    for (const ComparisonKind& kind : comparison_operands) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        for (int i = 0; i < pairs; ++i) {
            const auto [a, b] = kind.draw(g, Operation::add);
            const SoftReal x = SoftReal::from_bits(a), y = SoftReal::from_bits(b);
            const X87Order ordered = x87_compare<true>(a, b), quiet = x87_compare<false>(a, b);
            const auto soft_ordered = compare_ordered_checked(x, y), soft_quiet = compare_quiet_checked(x, y);
            if (soft_ordered.value != ordered.order || soft_ordered.faults != ordered.faults ||
                soft_quiet.value != quiet.order || soft_quiet.faults != quiet.faults)
                m.add("compare " + hex(a) + " , " + hex(b));
            // The operators, which answer two positive operands by their bits alone, wherever
            // the unit raises nothing (a fault would end this test).
            if (ordered.faults == 0 && quiet.faults == 0) {
                const Order o = ordered.order;
                if ((x < y) != (o == Order::less) || (x > y) != (o == Order::greater) ||
                    (x <= y) != (o == Order::less || o == Order::equal) ||
                    (x >= y) != (o == Order::greater || o == Order::equal) || (x == y) != (o == Order::equal))
                    m.add("operators " + hex(a) + " , " + hex(b));
            }
        }
        EXPECT_EQ(m.count, 0) << m.first;
    }
}

TEST(AgainstX87Check, RoundGivesTheUnitsIntegerAndFailsOutsideThirtyTwoBits) {
    const UnaryKind kinds[] = {
        {"halves", [](Rng& g) {
             // k + ½ for k across the whole range and around its ends.
             const std::int64_t k = coin(g) ? std::int64_t{uniform(g, -5, 5)} + (coin(g) ? 2147483647 : -2147483648)
                                            : static_cast<std::int64_t>(static_cast<std::int32_t>(g()));
             ExtendedBits b = SoftReal(2 * k + 1).bits();
             --b.sign_exponent;  // halved
             return b;
         }},
        {"from 1/8 to 2^34", [](Rng& g) { return encoding(coin(g), uniform(g, bias - 3, bias + 34), significand(g)); }},
        {"zeros, infinities, NaNs", [](Rng& g) { return special(g, g()); }},
    };
    u64 seed = 300;
    for (const UnaryKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        for (int i = 0; i < pairs; ++i) {
            const ExtendedBits a = kind.draw(g);
            const auto want = x87_round(a);
            const auto got = round_checked(SoftReal::from_bits(a));
            if (got.faults != want.faults || got.value != want.value)
                m.add("ROUND " + hex(a) + " gives " + std::to_string(got.value) + ", x87 " + std::to_string(want.value));
        }
        EXPECT_EQ(m.count, 0) << m.first;
    }
}

TEST(AgainstX87Check, IntegersConvertExactly) {
    Rng g(400);
    Mismatches m;
    for (int i = 0; i < pairs; ++i) {
        const u64 v = g() >> uniform(g, 0, 63);
        const auto i32 = static_cast<std::int32_t>(v);
        const auto i64 = static_cast<std::int64_t>(v);
        if (SoftReal(i32).bits() != bits_of(static_cast<long double>(i32))) m.add("int32 " + std::to_string(i32));
        if (SoftReal(i64).bits() != bits_of(static_cast<long double>(i64))) m.add("int64 " + std::to_string(i64));
        if (SoftReal(v).bits() != bits_of(static_cast<long double>(v))) m.add("uint64 " + std::to_string(v));
    }
    EXPECT_EQ(m.count, 0) << m.first;
}

// ---- The operators ----

const SoftReal zero{0}, one{1}, three{3};
const SoftReal largest = SoftReal::from_bits({~0ull, top});
const SoftReal infinity = SoftReal::from_bits({integer_bit, 0x7FFF});
const SoftReal quiet_nan = SoftReal::from_bits({0xC000000000000001ull, 0x7FFF});
const SoftReal signalling_nan = SoftReal::from_bits({0x8000000000000001ull, 0x7FFF});

TEST(Operators, GiveTheCheckedResults) {
    EXPECT_EQ((one / three).bits(), divide_checked(one, three).value.bits());
    EXPECT_EQ((one / three).bits(), bits_of(1.0L / 3.0L));
    SoftReal x = one;
    x += three;  // 4
    x *= three;  // 12
    x -= one;    // 11
    x /= SoftReal(2);
    EXPECT_EQ(x.bits(), bits_of(5.5L));
    EXPECT_EQ(sqrt(SoftReal(2)).bits(), bits_of(sqrtl(2.0L)));
    EXPECT_EQ((-one).bits(), bits_of(-1.0L));
    EXPECT_EQ(fabs(-three).bits(), three.bits());
    EXPECT_TRUE(one < three && three > one && one <= one && one >= one && !(three <= one));
    EXPECT_TRUE(one == one && one != three && zero == -zero);
    EXPECT_TRUE(quiet_nan != quiet_nan && !(quiet_nan == one));  // quiet: no fault
}

TEST(Operators, RoundHalvesToTheEvenNeighbour) {
    const struct {
        SoftReal x;
        std::int32_t expected;
    } cases[] = {
        {SoftReal(5) / SoftReal(2), 2},   {SoftReal(7) / SoftReal(2), 4},  {SoftReal(-5) / SoftReal(2), -2},
        {SoftReal(-3) / SoftReal(2), -2}, {SoftReal(1) / SoftReal(2), 0},  {SoftReal(-1) / SoftReal(2), 0},
        {SoftReal(INT32_MAX), INT32_MAX}, {SoftReal(INT32_MIN), INT32_MIN},
        {SoftReal(2 * std::int64_t{INT32_MIN} - 1) / SoftReal(2), INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.x.bits()));
        EXPECT_EQ(ROUND(c.x), c.expected);
    }
}

TEST(Operators, UnderflowAndQuietNaNsAreSilent) {
    const SoftReal smallest_normal = SoftReal::from_bits({integer_bit, 1});
    EXPECT_EQ((smallest_normal / SoftReal(4)).bits(), (ExtendedBits{integer_bit >> 2, 0}));
    EXPECT_EQ((smallest_normal * smallest_normal).bits(), ExtendedBits{});
    EXPECT_EQ((quiet_nan + one).bits(), quiet_nan.bits());
}

// ---- Operations in sequence: a·a + b·b, s + c·c, h·e + w ----
//
// Each against the unit's operations in that order, the first that faults ending the
// sequence with its result and faults, as the operators would end the program there.

Outcome x87_sum_of_squares(ExtendedBits a, ExtendedBits b) {
    const Outcome p = x87_multiply(a, a);
    if (p.faults != 0) return p;
    const Outcome q = x87_multiply(b, b);
    if (q.faults != 0) return q;
    return x87_add(p.bits, q.bits);
}

Outcome x87_plus_square(ExtendedBits s, ExtendedBits c) {
    const Outcome q = x87_multiply(c, c);
    if (q.faults != 0) return q;
    return x87_add(s, q.bits);
}

Outcome x87_product_plus(ExtendedBits h, ExtendedBits e, ExtendedBits w) {
    const Outcome p = x87_multiply(h, e);
    if (p.faults != 0) return p;
    return x87_add(p.bits, w);
}

bool same(const Outcome& want, CheckedReal got) { return got.value.bits() == want.bits && got.faults == want.faults; }

std::string outcomes(const Outcome& want, CheckedReal got) {
    return "  x87 " + hex(want.bits) + " faults " + std::to_string(want.faults) + "  soft " + hex(got.value.bits()) +
           " faults " + std::to_string(got.faults);
}

ExtendedBits positive(ExtendedBits b) {
    b.sign_exponent &= 0x7FFF;
    return b;
}

TEST(InSequence, SumsOfSquaresGiveTheUnitsBitsAndFirstFault) {
    ASSERT_EQ(control_word(), 0x037F);
    u64 seed = 500;
    for (const OperandKind& kind : operand_kinds) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        for (int i = 0; i < pairs; ++i) {
            const auto [a, b] = kind.draw(g, Operation::multiply);
            const Outcome want = x87_sum_of_squares(a, b);
            const CheckedReal got = sum_of_squares_checked(SoftReal::from_bits(a), SoftReal::from_bits(b));
            if (!same(want, got)) m.add("a·a + b·b " + hex(a) + " , " + hex(b) + outcomes(want, got));
            // s + c·c with s as it comes (any sign) and made positive, as a sum of squares is.
            for (const ExtendedBits s : {a, positive(a)}) {
                const Outcome want_plus = x87_plus_square(s, b);
                const CheckedReal got_plus = plus_square_checked(SoftReal::from_bits(s), SoftReal::from_bits(b));
                if (!same(want_plus, got_plus)) m.add("s + c·c " + hex(s) + " , " + hex(b) + outcomes(want_plus, got_plus));
            }
        }
        EXPECT_EQ(m.count, 0) << m.first;
    }
}

// s + c·c where c·c is exactly half of s's last place, or a unit of c's off it: the sum of
// two positive reals rounds an exact half to even.
Pair square_at_half_of_last_place(Rng& g, Operation) {
    const int k = uniform(g, -2000, 2000);              // c = 2^k · (1 or a neighbour)
    u64 c = integer_bit;
    if (g() % 3 == 0) c += coin(g) ? 1 : ~0ull;       // 2^64 − 1 below: just off the half
    const int es = 2 * k + 64 + bias;                  // s's last place is 2^(2k + 1)
    return {encoding(false, es + uniform(g, -1, 1), g() | integer_bit), encoding(coin(g), bias + k, c)};
}

TEST(InSequence, ASumOfSquaresRoundsAnExactHalfToEven) {
    Rng g(510);
    Mismatches m;
    int wrong_way = 0;
    for (int i = 0; i < pairs; ++i) {
        const auto [s, c] = square_at_half_of_last_place(g, Operation::add);
        const Outcome want = x87_plus_square(s, c);
        const CheckedReal got = plus_square_checked(SoftReal::from_bits(s), SoftReal::from_bits(c));
        if (!same(want, got)) m.add("s + c·c " + hex(s) + " , " + hex(c) + outcomes(want, got));
        const auto away = soft_real_detail::plus_square<Tie::away>(s, c);
        if (!(away.bits() == want.bits)) ++wrong_way;
    }
    EXPECT_EQ(m.count, 0) << m.first;
    // A rounding that takes exact halves away from zero is caught here.
    EXPECT_GT(wrong_way, pairs / 20);
}

// h · e + w, with w drawn the way the pair was.
using Triple = std::array<ExtendedBits, 3>;

Triple with_weight_of_the_same_kind(Rng& g, const OperandKind& kind) {
    const auto [h, e] = kind.draw(g, Operation::multiply);
    return {h, e, kind.draw(g, Operation::add).first};
}

// A product whose exponent is `places` below w's: the significands random, or powers of two
// so that the product is exactly a quarter, a half or a whole of w's last place.
Triple step_below_weight(Rng& g, int places) {
    const ExtendedBits w = with_exponent(g, uniform(g, 200, top - 200));
    const int eh = uniform(g, bias - 100, bias + 100);
    const int ee = w.exponent() - places - eh + bias;
    const bool exact = g() % 4 == 0;
    const ExtendedBits h = exact ? encoding(coin(g), eh, integer_bit) : with_exponent(g, eh);
    ExtendedBits e = exact ? encoding(coin(g), ee, integer_bit) : with_exponent(g, ee);
    if (coin(g)) e.significand = ~0ull;  // rounds up to the next power of two
    return {h, e, w};
}

TEST(InSequence, ProductsPlusAWeightGiveTheUnitsBitsAndFirstFault) {
    ASSERT_EQ(control_word(), 0x037F);
    struct TripleKind {
        std::string name;
        std::function<Triple(Rng&)> draw;
    };
    std::vector<TripleKind> kinds;
    for (const OperandKind& kind : operand_kinds)
        kinds.push_back({kind.name, [&kind](Rng& g) { return with_weight_of_the_same_kind(g, kind); }});
    // Where the product is too small to move w (66 places and more below it, not formed at
    // all), at the edge of that, and a step a few places below the weight.
    kinds.push_back({"a step at the edge of the weight's last place",
                     [](Rng& g) { return step_below_weight(g, uniform(g, 60, 72)); }});
    kinds.push_back({"a step below the weight", [](Rng& g) { return step_below_weight(g, uniform(g, -3, 66)); }});
    u64 seed = 520;
    for (const TripleKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        for (int i = 0; i < pairs; ++i) {
            const auto [h, e, w] = kind.draw(g);
            const Outcome want = x87_product_plus(h, e, w);
            const CheckedReal got =
                product_plus_checked(SoftReal::from_bits(h), SoftReal::from_bits(e), SoftReal::from_bits(w));
            if (!same(want, got)) m.add("h·e + w " + hex(h) + " , " + hex(e) + " , " + hex(w) + outcomes(want, got));
        }
        EXPECT_EQ(m.count, 0) << m.first;
    }
}

// W moved toward X, h · (X − W) + W: X and W drawn as a training's differences are (both
// edges of its range and beyond, cancelling, W's bits half of X's last place), or as any
// other kind; h a rate of at most 1, or drawn with them.
Outcome x87_move(ExtendedBits x, ExtendedBits h, ExtendedBits w) {
    const Outcome e = x87_subtract(x, w);
    if (e.faults != 0) return e;
    return x87_product_plus(h, e.bits, w);
}

ExtendedBits a_rate(Rng& g) {
    switch (g() % 8) {
        case 0: return encoding(false, bias, integer_bit);                                     // 1
        case 1: return encoding(false, bias - uniform(g, 1, 12), integer_bit);                 // a power of two
        case 2: return encoding(false, static_cast<int>(soft_real_detail::least_rate) - uniform(g, -1, 1), g());
        default: return encoding(false, bias - uniform(g, 1, 70), significand(g));
    }
}

// A step of exactly half of W's last place, or a few halves: h a power of two, X − W exact.
Triple step_of_halves(Rng& g) {
    const ExtendedBits w = with_exponent(g, uniform(g, bias - 50, bias + 13));
    const int j = uniform(g, 1, 8);
    const u64 m = 9 + 2 * static_cast<u64>(uniform(g, 0, 3));  // odd: m halves of the last place
    const bool toward_larger = coin(g);
    // X = W ± m · 2^(j − 1) last places of W (m · 2^60 · 2^(e − bias − 63)), by the unit's sum.
    const ExtendedBits e = encoding(toward_larger ? w.sign() : !w.sign(), w.exponent() + j - 61, m << 60);
    const ExtendedBits x = x87_add(w, e).bits;
    return {x, encoding(false, bias - j, integer_bit), w};
}

TEST(InSequence, MovesTowardASampleGiveTheUnitsBitsAndFirstFault) {
    ASSERT_EQ(control_word(), 0x037F);
    struct TripleKind {
        std::string name;
        std::function<Triple(Rng&)> draw;  // X, h, W
        bool halves;                       // whether a rounding wrong only on halves shows
    };
    std::vector<TripleKind> kinds;
    kinds.push_back({"a training's range", [](Rng& g) {
                         const auto [x, w] = training_range(g, Operation::subtract);
                         return Triple{x, a_rate(g), w};
                     }, true});
    kinds.push_back({"steps of exact halves", step_of_halves, true});
    for (const OperandKind& kind : operand_kinds)
        kinds.push_back({kind.name, [&kind](Rng& g) {
                             const auto [x, w] = kind.draw(g, Operation::subtract);
                             return Triple{x, coin(g) ? a_rate(g) : kind.draw(g, Operation::multiply).first, w};
                         }, false});
    u64 seed = 540;
    for (const TripleKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Rng g(seed++);
        Mismatches m;
        int wrong_way = 0;
        for (int i = 0; i < pairs; ++i) {
            const auto [x, h, w] = kind.draw(g);
            const Outcome want = x87_move(x, h, w);
            const CheckedReal got = move_checked(SoftReal::from_bits(x), SoftReal::from_bits(h), SoftReal::from_bits(w));
            if (!same(want, got)) m.add("h·(x − w) + w " + hex(x) + " , " + hex(h) + " , " + hex(w) + outcomes(want, got));
            const auto away = soft_real_detail::moved<Tie::away>(soft_real_detail::placed(x), h, w);
            if (!(away.bits() == want.bits)) ++wrong_way;
        }
        EXPECT_EQ(m.count, 0) << m.first;
        // A rounding that takes exact halves away from zero is caught here.
        if (kind.halves) {
            EXPECT_GT(wrong_way, pairs / 50);
        }
    }
}

// ---- Whole-number arithmetic for processors without 128-bit products or divisions ----
//
// The products from 32-bit halves, unsigned and signed (WebAssembly's), and the division by
// 32-bit digits (64-bit ARM's and WebAssembly's), against this processor's own 128-bit
// products and divq.

using soft_real_detail::u128;

u128 host_product(u64 x, u64 y) { return static_cast<u128>(x) * y; }

u64 host_divide(u128 n, u64 d, u64& r) {
    u64 q;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(static_cast<u64>(n)), "d"(static_cast<u64>(n >> 64)), "rm"(d));
    return q;
}

// The 128-bit shifts by a count chosen at run time, written in 64-bit halves, at every count.
TEST(WholeNumbers, ShiftsInHalvesGiveTheWideShifts) {
    const u64 values[] = {1, integer_bit, ~0ull, 0x8000000000000001ull, 0xB504F333F9DE6485ull};
    for (const u64 x : values) {
        EXPECT_EQ(soft_real_detail::times_2_63(x, 0), static_cast<u128>(x) << 63) << x;
        EXPECT_EQ(soft_real_detail::times_2_63(x, 1), static_cast<u128>(x) << 64) << x;
        const u128 a = static_cast<u128>(x) << 64 | (x ^ 0x5555555555555555ull);
        for (int s = 0; s < 140; ++s)
            EXPECT_EQ(maths_detail::shift_right(a, s), s < 128 ? a >> s : 0) << x << " >> " << s;
        for (int s = 0; s < 128; ++s)
            EXPECT_EQ(maths_detail::shift_left(x, s), static_cast<u128>(x) << s) << x << " << " << s;
    }
}

TEST(WholeNumbers, ProductByHalvesAndDivisionByDigitsGiveTheProcessorsResults) {
    Rng g(600);
    Mismatches m;
    for (int i = 0; i < 10 * pairs; ++i) {
        // Factors of every length, all ones and powers of two among them.
        const auto factor = [&]() -> u64 {
            switch (g() % 4) {
                case 0: return ~0ull >> uniform(g, 0, 63);
                case 1: return 1ull << uniform(g, 0, 63);
                default: return g() >> uniform(g, 0, 63);
            }
        };
        const u64 x = factor(), y = factor();
        if (wide::product_by_halves(x, y) != host_product(x, y))
            m.add("product " + std::to_string(x) + " · " + std::to_string(y));
        const auto a = static_cast<std::int64_t>(x), b = static_cast<std::int64_t>(y);
        if (wide::signed_product_by_halves(a, b) != static_cast<wide::s128>(a) * b)
            m.add("signed product " + std::to_string(a) + " · " + std::to_string(b));
        // A divisor with its top bit set, a dividend below it · 2^64: near 0, near the top,
        // and the remainder's edges (d − 1, 0).
        const u64 d = g() % 3 == 0 ? ~0ull - g() % 4 : (g() | integer_bit) >> (g() % 2 ? 0 : uniform(g, 0, 62)) | integer_bit;
        const u64 high = g() % 4 == 0 ? d - 1 - g() % 2 : g() % d;
        u64 low = g();
        if (g() % 8 == 0) low = g() % 2 ? 0 : ~0ull;
        const u128 n = static_cast<u128>(high) << 64 | low;
        u64 want_r = 0, got_r = 0;
        const u64 want_q = host_divide(n, d, want_r), got_q = soft_real_detail::divide_by_digits(n, d, got_r);
        if (got_q != want_q || got_r != want_r) m.add("division of " + std::to_string(high) + ":" + std::to_string(low) + " by " + std::to_string(d));
    }
    EXPECT_EQ(m.count, 0) << m.first;
}

}  // namespace
}  // namespace som
