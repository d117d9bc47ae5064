// e^x, ln, sin and cos (platform/real/maths.h) against MPFR rounding to nearest at 64 bits over
// the extended exponent range, subnormals included: every argument the programs hand them,
// random arguments over each domain, arguments whose results lie very close to a rounding
// boundary, the special values, the tables the functions are built on, and the error bound
// every estimate claims.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/reals.h"
#include "engine/samplers.h"
#include "engine/training.h"
#include "platform/real/maths.h"
#include "platform/real/maths_detail.h"
#include "platform/real/maths_tables.h"
#include "platform/real/real.h"

namespace som {
namespace {

// Fewer random arguments, and every few widths of the schedule, in the sanitizer trees.
constexpr int random_count = SOM_MATHS_RANDOM_COUNT;
constexpr int width_stride = SOM_MATHS_WIDTH_STRIDE;

constexpr int bias = ExtendedBits::bias;

// ======================= MPFR =======================

class Mpfr {
public:
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    operator mpfr_ptr() { return value_; }

private:
    mpfr_t value_;
};

class Mpz {
public:
    Mpz() { mpz_init(value_); }
    ~Mpz() { mpz_clear(value_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    operator mpz_ptr() { return value_; }

private:
    mpz_t value_;
};

// The exponent range of the extended format while it lives: 2⁻¹⁶⁴⁴⁵ = 0.1·2⁻¹⁶⁴⁴⁴ is the
// least subnormal, and everything from 2¹⁶³⁸⁴ on overflows.
class ExtendedRange {
public:
    ExtendedRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(-16444);
        mpfr_set_emax(16384);
    }
    ~ExtendedRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }

private:
    mpfr_exp_t emin_, emax_;
};

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded once to nearest at 64 bits, subnormal results at their own precision, an
// overflow to ±∞.
ExtendedBits reference(MpfrFunction f, ExtendedBits x) {
    const ExtendedRange range;
    Mpfr argument(64), result(64);
    mpfr_set_ld(argument, x87_of(x), MPFR_RNDN);
    const int inexact = f(result, argument, MPFR_RNDN);
    mpfr_subnormalize(result, inexact, MPFR_RNDN);
    return bits_of(mpfr_get_ld(result, MPFR_RNDN));
}

// The nearest extended real to an MPFR value.
ExtendedBits nearest(mpfr_ptr v) {
    const ExtendedRange range;
    Mpfr rounded(64);
    const int inexact = mpfr_set(rounded, v, MPFR_RNDN);
    mpfr_subnormalize(rounded, inexact, MPFR_RNDN);
    return bits_of(mpfr_get_ld(rounded, MPFR_RNDN));
}

// ======================= The comparison =======================

struct Function {
    const char* name;
    ExtendedBits (*ours)(ExtendedBits);
    MpfrFunction mpfr;
};

const Function exp_function{"exp", exp_bits, mpfr_exp};
const Function ln_function{"ln", ln_bits, mpfr_log};
const Function sin_function{"sin", sin_bits, mpfr_sin};
const Function cos_function{"cos", cos_bits, mpfr_cos};

struct Mismatch {
    ExtendedBits x, got, want;
};

// Every argument whose result differs from MPFR's in any bit (any two NaNs agree).
std::vector<Mismatch> mismatches(ExtendedBits (*ours)(ExtendedBits), MpfrFunction mpfr,
                                 const std::vector<ExtendedBits>& arguments) {
    std::vector<Mismatch> found;
    for (const ExtendedBits x : arguments) {
        const ExtendedBits got = ours(x), want = reference(mpfr, x);
        if (!(got == want) && !(is_nan(got) && is_nan(want))) found.push_back({x, got, want});
    }
    return found;
}

std::string shown(ExtendedBits b) {
    char text[96];
    std::snprintf(text, sizeof text, "%04X:%016llX (%.21Lg)", b.sign_exponent,
                  static_cast<unsigned long long>(b.significand), x87_of(b));
    return text;
}

std::string described(const std::vector<Mismatch>& found) {
    std::string text;
    for (std::size_t i = 0; i < found.size() && i < 8; ++i)
        text += "  x = " + shown(found[i].x) + ": " + shown(found[i].got) + ", MPFR " + shown(found[i].want) + "\n";
    return text;
}

void expect_agreement(const Function& f, const std::vector<ExtendedBits>& arguments) {
    ASSERT_FALSE(arguments.empty());
    const std::vector<Mismatch> found = mismatches(f.ours, f.mpfr, arguments);
    EXPECT_TRUE(found.empty()) << f.name << ": " << found.size() << " of " << arguments.size()
                               << " results differ from MPFR, among them\n" << described(found);
}

// Sorted, each argument once.
std::vector<ExtendedBits> distinct(std::vector<ExtendedBits> arguments) {
    const auto before = [](ExtendedBits a, ExtendedBits b) {
        return a.sign_exponent != b.sign_exponent ? a.sign_exponent < b.sign_exponent : a.significand < b.significand;
    };
    std::sort(arguments.begin(), arguments.end(), before);
    arguments.erase(std::unique(arguments.begin(), arguments.end()), arguments.end());
    return arguments;
}

ExtendedBits bits(std::uint16_t sign_exponent, std::uint64_t significand) {
    ExtendedBits b;
    b.sign_exponent = sign_exponent;
    b.significand = significand;
    return b;
}

// ======================= Every argument the programs give =======================

// The exponents PlainNeighbourhood hands EXP: ((−1.0·D2)·0.5)/SIGM2T, SIGM2T = SIGMT·SIGMT,
// for every D2 from 0 to the lattice's largest and every width the schedule gives over the
// program's steps (DALFA and DSIGM as the programs set them).
std::vector<ExtendedBits> neighbourhood_exponents(int XNEUR, int YNEUR, int steps) {
    const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
    const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
    const int largest = (XNEUR - 1) * (XNEUR - 1) + (YNEUR - 1) * (YNEUR - 1);
    std::vector<ExtendedBits> arguments;
    Rates rates;
    Real previous = -1;
    for (int N = 1; N <= steps; ++N) {
        const Real SIGMT = rates.SIGMT;
        if (SIGMT != previous && (N - 1) % width_stride == 0)
            for (std::int32_t D2 = 0; D2 <= largest; ++D2) {
                const Real SIGM2T = SIGMT * SIGMT;
                arguments.push_back(bits_of(((-1.0_x * static_cast<Real>(D2)) * 0.5_x) / SIGM2T));
            }
        previous = SIGMT;
        rates.lower(DALFA, DSIGM);
    }
    return arguments;
}

// U = RANDOM(999)/1000 + 0.001 for each of the 999 draws, as the Gaussian sampler forms it.
std::vector<Real> uniform_draws() {
    std::vector<Real> draws;
    for (std::uint32_t k = 0; k < 999; ++k) {
        auto RANDOM = [k](std::uint32_t) { return k; };
        draws.push_back(uniform_999(RANDOM));
    }
    return draws;
}

TEST(ProgramArguments, EveryNeighbourhoodFactorIsCorrectlyRounded) {
    // The 10 × 10 programs run 500, 1000 or 10000 steps of the same schedule: the longest
    // run holds the others' widths.
    struct Run {
        const char* programs;
        int XNEUR, YNEUR, steps;
    } const runs[] = {
        {"solidanim solidfit planeanim planeskew planegauss", 10, 10, 10000},
        {"tessfour", 2, 2, 10000},
        {"tessnine", 3, 3, 10000},
        {"chainanim", 40, 1, 1000},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.programs);
        expect_agreement(exp_function, distinct(neighbourhood_exponents(run.XNEUR, run.YNEUR, run.steps)));
    }
}

TEST(ProgramArguments, EveryGaussianDrawIsCorrectlyRounded) {
    std::vector<ExtendedBits> logarithms, angles;
    for (const Real U : uniform_draws()) {
        logarithms.push_back(bits_of(U));
        angles.push_back(bits_of(2.0_x * U * PI));  // as in COS(2.0_x * U2 * PI)
    }
    expect_agreement(ln_function, logarithms);
    expect_agreement(sin_function, angles);
    expect_agreement(cos_function, angles);
}

// ======================= Random arguments =======================

class Draws {
public:
    explicit Draws(std::uint64_t seed) : generator_(seed) {}

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator_); }
    bool coin() { return (generator_() & 1) != 0; }

    // A random bit pattern with the given biased exponent (an integer bit that agrees).
    ExtendedBits with_exponent(int exponent, bool negative) {
        std::uint64_t significand = generator_();
        if (exponent == 0) significand &= ~(static_cast<std::uint64_t>(1) << 63);
        else significand |= static_cast<std::uint64_t>(1) << 63;
        return bits(static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0)), significand);
    }

    // Uniform in [low, high), to extended precision.
    long double uniform(long double low, long double high) {
        const long double u = static_cast<long double>(generator_() >> 1) * 0x1p-63L;
        return low + (high - low) * u;
    }

private:
    std::mt19937_64 generator_;
};

// `count` arguments from each of the generators in turn.
template <class... Generators>
std::vector<ExtendedBits> drawn(int count, Generators... generators) {
    std::vector<ExtendedBits> arguments;
    for (int i = 0; i < count; i += static_cast<int>(sizeof...(Generators)))
        (arguments.push_back(generators()), ...);
    return arguments;
}

TEST(RandomArguments, Exp) {
    Draws d(1);
    expect_agreement(exp_function,
                     drawn(random_count,
                           // any bit pattern from where e^x leaves 1 to where it overflows
                           [&] { return d.with_exponent(d.between(bias - 70, bias + 14), d.coin()); },
                           [&] { return bits_of(d.uniform(-11400.0L, 11357.0L)); },
                           [&] { return bits_of(d.uniform(-225.0L, 0.0L)); },  // the programs' range
                           [&] { return bits_of(d.uniform(-11400.0L, -11355.0L)); }));  // subnormal results
}

TEST(RandomArguments, Ln) {
    Draws d(2);
    expect_agreement(ln_function,
                     drawn(random_count,
                           [&] { return d.with_exponent(d.between(0, 0x7FFE), false); },  // subnormals too
                           [&] { return d.with_exponent(d.between(bias - 64, bias + 64), false); },
                           [&] { return bits_of(d.uniform(0.0009L, 1.0L)); },
                           [&] {  // within 2⁻ᵏ of 1
                               const long double t = d.uniform(0.0L, 1.0L) * std::ldexp(1.0L, -d.between(1, 63));
                               return bits_of(d.coin() ? 1.0L + t : 1.0L - t);
                           }));
}

template <int seed>
std::vector<ExtendedBits> angles() {
    Draws d(seed);
    return drawn(random_count,
                 [&] { return d.with_exponent(d.between(0, 0x7FFE), d.coin()); },  // the whole range
                 [&] { return d.with_exponent(d.between(bias - 34, bias + 64), d.coin()); },
                 [&] { return bits_of(d.uniform(-10.0L, 10.0L)); },
                 [&] { return bits_of(d.uniform(-65536.0L, 65536.0L)); });
}

TEST(RandomArguments, Sin) { expect_agreement(sin_function, angles<3>()); }
TEST(RandomArguments, Cos) { expect_agreement(cos_function, angles<4>()); }

// ======================= Results close to a rounding boundary =======================

// e^x for x = ±(2k + 1)·2⁻⁶⁵ and (2k + 1)·2⁻⁶⁴: 1 + x lies on a midpoint of the extended
// reals next to 1, e^x beyond it by about x²/2, a few 2⁻⁶⁰ of a unit.
std::vector<ExtendedBits> exp_near_one() {
    std::vector<ExtendedBits> arguments;
    for (int k = 0; k < 3000; ++k) {
        const long double odd = 2 * k + 1;
        arguments.push_back(bits_of(odd * 0x1p-64L));
        arguments.push_back(bits_of(-odd * 0x1p-65L));
    }
    return arguments;
}

// Around the boundaries of the range of e^x: the largest finite result and overflow, the
// least normal result, the least subnormal and zero.
std::vector<ExtendedBits> exp_range_edges() {
    std::vector<ExtendedBits> arguments;
    Mpfr edge(256);
    const auto around = [&] {
        const long double centre = x87_of(nearest(edge));
        long double below = centre, above = centre;
        for (int i = 0; i < 2000; ++i) {
            arguments.push_back(bits_of(below));
            arguments.push_back(bits_of(above));
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
        }
    };
    mpfr_set_ui_2exp(edge, 1, 16384, MPFR_RNDN);  // ln 2¹⁶³⁸⁴
    mpfr_log(edge, edge, MPFR_RNDN);
    around();
    for (const long exponent : {-16382L, -16445L, -16446L}) {
        mpfr_set_ui_2exp(edge, 1, exponent, MPFR_RNDN);
        mpfr_log(edge, edge, MPFR_RNDN);
        around();
    }
    return arguments;
}

// ln(1 ± t) = ±t − t²/2 ± t³/3: with t = o·2^a·2⁻⁶³ above 1 (o odd, 2^a < o < 2^(a+1)),
// or t = o·2^a·2⁻⁶⁴ below 1 (2^(a−1) ≤ o < 2^a), t is a whole number of units of the
// result and t²/2 an odd number of half units: the result lies within about t³/3 of a
// midpoint.
std::vector<ExtendedBits> ln_near_one() {
    std::vector<ExtendedBits> arguments;
    for (int a = 1; a <= 20; ++a) {
        for (std::uint64_t o = (1ull << a) + 1, n = 0; o < (2ull << a) && n < 200; o += 2, ++n)
            arguments.push_back(bits_of(1.0L + std::ldexp(static_cast<long double>(o), a - 63)));
        for (std::uint64_t o = (1ull << (a - 1)) | 1, n = 0; o < (1ull << a) && n < 200; o += 2, ++n)
            arguments.push_back(bits_of(1.0L - std::ldexp(static_cast<long double>(o), a - 64)));
    }
    return arguments;
}

// sin x = x − x³/6 + …: x = m·2^q with m the whole number nearest ∛(3(2j + 1)·2^(−2q)) makes
// x³/6 = (j + ½) units of x, to within a few 2⁻⁵⁰ of a unit.
std::vector<ExtendedBits> sin_near_midpoints() {
    std::vector<ExtendedBits> arguments;
    Mpz target, root;
    for (int q = -95; q <= -80; ++q)
        for (unsigned long j = 0; j < 5000; ++j) {
            mpz_set_ui(target, 3 * (2 * j + 1));
            mpz_mul_2exp(target, target, static_cast<mp_bitcnt_t>(-2 * q));
            mpz_root(root, target, 3);
            if (mpz_sizeinbase(root, 2) < 64) continue;
            if (mpz_sizeinbase(root, 2) > 64) break;
            const std::uint64_t m = mpz_get_ui(root);
            for (const std::uint64_t candidate : {m, m + 1}) {
                if (candidate < m) continue;  // wrapped past 2⁶⁴
                const long double x = std::ldexp(static_cast<long double>(candidate), q);
                arguments.push_back(bits_of(x));
                arguments.push_back(bits_of(-x));
            }
        }
    return arguments;
}

// cos x = 1 − x²/2 + x⁴/24: x = k·2⁻³², k odd, puts 1 − x²/2 on a midpoint below 1, and
// cos x above it by x⁴/24.
std::vector<ExtendedBits> cos_near_midpoints() {
    std::vector<ExtendedBits> arguments;
    for (int k = 1; k < 6000; k += 2) {
        arguments.push_back(bits_of(k * 0x1p-32L));
        arguments.push_back(bits_of(-k * 0x1p-32L));
    }
    return arguments;
}

// The extended reals nearest k·π/2: sin or cos of them is tiny.
std::vector<ExtendedBits> near_multiples_of_half_pi() {
    std::vector<ExtendedBits> arguments;
    Mpfr multiple(256);
    for (long k = 1; k <= 20000; ++k) {
        mpfr_const_pi(multiple, MPFR_RNDN);
        mpfr_mul_si(multiple, multiple, k, MPFR_RNDN);
        mpfr_div_2ui(multiple, multiple, 1, MPFR_RNDN);
        arguments.push_back(nearest(multiple));
    }
    return arguments;
}

TEST(HardArguments, ExpNearOneAndAtTheEdgesOfItsRange) {
    expect_agreement(exp_function, exp_near_one());
    expect_agreement(exp_function, exp_range_edges());
}

TEST(HardArguments, LnNearOne) { expect_agreement(ln_function, ln_near_one()); }

TEST(HardArguments, SinAndCosNearMidpointsAndNearMultiplesOfHalfPi) {
    expect_agreement(sin_function, sin_near_midpoints());
    expect_agreement(cos_function, cos_near_midpoints());
    expect_agreement(sin_function, near_multiples_of_half_pi());
    expect_agreement(cos_function, near_multiples_of_half_pi());
}

// ======================= Special values =======================

constexpr ExtendedBits plus_zero{0, 0}, minus_zero{0, 0x8000};
constexpr ExtendedBits one{1ull << 63, bias};
constexpr ExtendedBits plus_infinity{1ull << 63, 0x7FFF}, minus_infinity{1ull << 63, 0xFFFF};
constexpr ExtendedBits default_nan{0xC000000000000000, 0xFFFF};
constexpr ExtendedBits signalling_nan{0x8000000000000001, 0x7FFF}, quietened_nan{0xC000000000000001, 0x7FFF};
constexpr ExtendedBits least_subnormal{1, 0}, least_negative_subnormal{1, 0x8000};
constexpr ExtendedBits largest{~0ull, 0x7FFE};

TEST(SpecialValues, AreTheExactResultsOrTheNaNAndInfinityConventions) {
    struct Case {
        const char* name;
        ExtendedBits (*f)(ExtendedBits);
        ExtendedBits x, expected;
    } const cases[] = {
        {"e^+0", exp_bits, plus_zero, one},
        {"e^-0", exp_bits, minus_zero, one},
        {"e^+inf", exp_bits, plus_infinity, plus_infinity},
        {"e^-inf", exp_bits, minus_infinity, plus_zero},
        {"e^largest overflows", exp_bits, largest, plus_infinity},
        {"e^-largest is +0", exp_bits, bits(0xFFFE, ~0ull), plus_zero},
        {"e^least subnormal", exp_bits, least_subnormal, one},
        {"e^NaN", exp_bits, signalling_nan, quietened_nan},
        {"ln 1", ln_bits, one, plus_zero},
        {"ln +0", ln_bits, plus_zero, minus_infinity},
        {"ln -0", ln_bits, minus_zero, minus_infinity},
        {"ln -1", ln_bits, bits(0x8000 | bias, 1ull << 63), default_nan},
        {"ln -inf", ln_bits, minus_infinity, default_nan},
        {"ln +inf", ln_bits, plus_infinity, plus_infinity},
        {"ln NaN", ln_bits, signalling_nan, quietened_nan},
        {"sin +0", sin_bits, plus_zero, plus_zero},
        {"sin -0", sin_bits, minus_zero, minus_zero},
        {"sin of a subnormal", sin_bits, least_negative_subnormal, least_negative_subnormal},
        {"sin +inf", sin_bits, plus_infinity, default_nan},
        {"sin NaN", sin_bits, signalling_nan, quietened_nan},
        {"cos +0", cos_bits, plus_zero, one},
        {"cos -0", cos_bits, minus_zero, one},
        {"cos -inf", cos_bits, minus_infinity, default_nan},
        {"cos NaN", cos_bits, signalling_nan, quietened_nan},
        {"e^ of an unnormal", exp_bits, bits(bias, 0), default_nan},
        {"ln of a pseudo-infinity", ln_bits, bits(0x7FFF, 0), default_nan},
        {"sin of an unnormal", sin_bits, bits(bias + 3, 1ull << 62), default_nan},
        {"cos of a pseudo-denormal, as the subnormal it is", cos_bits, bits(0, 1ull << 63), one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.f(c.x)), shown(c.expected));
    }
}

// The smallest results: subnormal, rounded at their own precision, and the least one.
TEST(SpecialValues, SubnormalResultsOfExpAreRoundedOnce) {
    std::vector<ExtendedBits> arguments;
    Draws d(5);
    for (int i = 0; i < 20000; ++i) arguments.push_back(bits_of(d.uniform(-11400.0L, -11355.0L)));
    expect_agreement(exp_function, arguments);
    EXPECT_EQ(shown(exp_bits(bits_of(-11399.0L))), shown(reference(mpfr_exp, bits_of(-11399.0L))));
    EXPECT_EQ(exp_bits(bits_of(-11355.5L)).exponent(), 0);
}

// ======================= The tables =======================

// ⌊v·2^(64·count)⌋ as words, most significant first.
std::vector<std::uint64_t> words_of(mpfr_ptr v, int count) {
    Mpfr scaled(mpfr_get_prec(v) + 64);
    mpfr_mul_2ui(scaled, v, static_cast<unsigned long>(64 * count), MPFR_RNDN);
    Mpz whole;
    mpfr_get_z(whole, scaled, MPFR_RNDD);
    std::vector<std::uint64_t> words(static_cast<std::size_t>(count));
    for (int i = count - 1; i >= 0; --i) {
        words[static_cast<std::size_t>(i)] = mpz_getlimbn(whole, 0);
        mpz_fdiv_q_2exp(whole, whole, 64);
    }
    return words;
}

// round(v·2^scale) as two words, high first.
std::pair<std::uint64_t, std::uint64_t> rounded_128(mpfr_ptr v, int scale) {
    Mpfr scaled(mpfr_get_prec(v));
    mpfr_mul_2si(scaled, v, scale, MPFR_RNDN);
    Mpz whole;
    mpfr_get_z(whole, scaled, MPFR_RNDN);
    const std::uint64_t low = mpz_getlimbn(whole, 0);
    mpz_fdiv_q_2exp(whole, whole, 64);
    return {mpz_getlimbn(whole, 0), low};
}

TEST(Tables, AgreeWithMpfrToTheirLastBit) {
    using namespace maths_detail;
    const int pi_words = static_cast<int>(std::size(two_over_pi));
    Mpfr value(64 * pi_words + 256);
    mpfr_const_pi(value, MPFR_RNDN);
    mpfr_ui_div(value, 2, value, MPFR_RNDN);
    EXPECT_TRUE(words_of(value, pi_words) == std::vector<std::uint64_t>(std::begin(two_over_pi), std::end(two_over_pi)))
        << "2/π";
    mpfr_const_pi(value, MPFR_RNDN);
    mpfr_div_2ui(value, value, 2, MPFR_RNDN);
    EXPECT_TRUE(words_of(value, 16) == std::vector<std::uint64_t>(std::begin(pi_over_4), std::end(pi_over_4))) << "π/4";
    mpfr_const_log2(value, MPFR_RNDN);
    EXPECT_TRUE(words_of(value, 16) == std::vector<std::uint64_t>(std::begin(ln2), std::end(ln2))) << "ln 2";

    Mpfr entry(320);
    for (int j = 0; j < 256; ++j) {
        SCOPED_TRACE("2^(" + std::to_string(j) + "/256)");
        mpfr_set_si(entry, j, MPFR_RNDN);
        mpfr_div_2ui(entry, entry, 8, MPFR_RNDN);
        mpfr_exp2(entry, entry, MPFR_RNDN);
        const auto [high, low] = rounded_128(entry, 127);
        EXPECT_EQ(exp2_256[2 * j], high);
        EXPECT_EQ(exp2_256[2 * j + 1], low);
    }
    for (int j = 0; j < 128; ++j) {
        SCOPED_TRACE("ln(2^20/C_" + std::to_string(j) + ")");
        const unsigned long C = ((1ul << 28) / static_cast<unsigned long>(128 + j) + 1) / 2;
        mpfr_set_ui(entry, 1ul << 20, MPFR_RNDN);
        mpfr_div_ui(entry, entry, C, MPFR_RNDN);
        mpfr_log(entry, entry, MPFR_RNDN);
        const auto [high, low] = rounded_128(entry, 128);
        EXPECT_EQ(ln_reciprocal_128[2 * j], high);
        EXPECT_EQ(ln_reciprocal_128[2 * j + 1], low);
    }
}

// ======================= The estimates' error bounds =======================

// |exact − value| < 2^error_log2 units of the estimate's last bit, the exact value from MPFR
// with 256 bits more than the estimate has.
template <int N>
bool within_bound(MpfrFunction f, ExtendedBits x, const maths_detail::Estimate<N>& estimate) {
    if (estimate.error_log2 >= 64 * N) return true;  // no claim
    Mpz significand;
    for (int i = N - 1; i >= 0; --i) {
        mpz_mul_2exp(significand, significand, 64);
        mpz_add_ui(significand, significand, estimate.value.m[static_cast<std::size_t>(i)]);
    }
    Mpfr value(64 * N), argument(64), exact(64 * N + 256), error(64 * N + 512);
    mpfr_set_z_2exp(value, significand, estimate.value.exponent - 64 * N, MPFR_RNDN);
    if (estimate.value.negative) mpfr_neg(value, value, MPFR_RNDN);
    mpfr_set_ld(argument, x87_of(x), MPFR_RNDN);
    f(exact, argument, MPFR_RNDN);
    mpfr_sub(error, exact, value, MPFR_RNDN);
    mpfr_abs(error, error, MPFR_RNDN);
    mpfr_mul_2si(error, error, 64 * N - estimate.value.exponent, MPFR_RNDN);  // in units
    return mpfr_cmp_ui_2exp(error, 1, estimate.error_log2) < 0;
}

template <int N, class Estimator>
void expect_bound(const char* name, MpfrFunction f, Estimator estimate, const std::vector<ExtendedBits>& arguments) {
    int outside = 0;
    ExtendedBits first{};
    for (const ExtendedBits x : arguments)
        if (!within_bound<N>(f, x, estimate(x)) && outside++ == 0) first = x;
    EXPECT_EQ(outside, 0) << name << " at " << 64 * N << " bits strays beyond its bound, first at x = " << shown(first);
}

template <int N>
void expect_bounds(const std::vector<ExtendedBits>& exp_arguments, const std::vector<ExtendedBits>& ln_arguments,
                   const std::vector<ExtendedBits>& angle_arguments) {
    using namespace maths_detail;
    expect_bound<N>("exp", mpfr_exp, exp_estimate<N>, exp_arguments);
    expect_bound<N>("ln", mpfr_log, ln_estimate<N>, ln_arguments);
    expect_bound<N>("sin", mpfr_sin, sin_estimate<N>, angle_arguments);
    expect_bound<N>("cos", mpfr_cos, cos_estimate<N>, angle_arguments);
}

TEST(Estimates, StayWithinTheirErrorBoundsAtEveryWidth) {
    const int count = std::max(400, random_count / 500);
    Draws d(6);
    std::vector<ExtendedBits> exp_arguments = drawn(
        count, [&] { return d.with_exponent(d.between(bias - 65, bias + 12), d.coin()); },
        [&] { return bits_of(d.uniform(-11400.0L, 11356.0L)); });
    std::vector<ExtendedBits> ln_arguments = drawn(
        count, [&] { return d.with_exponent(d.between(0, 0x7FFE), false); },
        [&] { return bits_of(1.0L + d.uniform(-1.0L, 1.0L) * std::ldexp(1.0L, -d.between(1, 63))); });
    std::vector<ExtendedBits> angle_arguments = drawn(
        count, [&] { return d.with_exponent(d.between(bias - 32, 0x7FFE), d.coin()); },
        [&] { return d.with_exponent(d.between(bias - 32, bias + 20), d.coin()); });
    const auto add_some = [](std::vector<ExtendedBits>& to, const std::vector<ExtendedBits>& from) {
        for (std::size_t i = 0; i < from.size(); i += 17) to.push_back(from[i]);
    };
    add_some(exp_arguments, exp_near_one());
    add_some(ln_arguments, ln_near_one());
    add_some(angle_arguments, sin_near_midpoints());
    add_some(angle_arguments, cos_near_midpoints());
    add_some(angle_arguments, near_multiples_of_half_pi());
    ln_arguments.erase(std::remove(ln_arguments.begin(), ln_arguments.end(), one), ln_arguments.end());

    expect_bounds<2>(exp_arguments, ln_arguments, angle_arguments);
    expect_bounds<3>(exp_arguments, ln_arguments, angle_arguments);
    expect_bounds<6>(exp_arguments, ln_arguments, angle_arguments);
    expect_bounds<12>(exp_arguments, ln_arguments, angle_arguments);
}

// ======================= Rounding an estimate =======================

TEST(Rounding, AnEstimateIsRoundedOnceOrLeftUndecided) {
    constexpr std::uint64_t top = 1ull << 63;
    struct Case {
        const char* name;
        std::uint64_t high, low;  // the significand, (high·2⁶⁴ + low)/2¹²⁸
        int exponent, error_log2;
        bool force;
        std::optional<ExtendedBits> expected;
    } const cases[] = {
        {"1.5 and a little: down", 0xC000000000000000, top - (1ull << 20), 1, 10, false, bits(bias, 0xC000000000000000)},
        {"1.5 and a little more: up", 0xC000000000000000, top + (1ull << 20), 1, 10, false, bits(bias, 0xC000000000000001)},
        {"the bound reaches the midpoint", 0xC000000000000000, top + (1ull << 20), 1, 20, false, std::nullopt},
        {"up into the next binade", ~0ull, top + 16, 1, 0, false, bits(bias + 1, top)},
        {"a tie, forced, stays even", 0xC000000000000000, top, 1, 0, true, bits(bias, 0xC000000000000000)},
        {"a tie, forced, goes to even", 0xC000000000000001, top, 1, 0, true, bits(bias, 0xC000000000000002)},
        {"a tie unforced is undecided", 0xC000000000000001, top, 1, 0, false, std::nullopt},
        {"a subnormal keeps 63 bits", 0x8000000000000001, 16, 1 - bias, 0, false, bits(0, 0x4000000000000001)},
        {"a subnormal rounds up to the least normal", ~0ull, 16, 1 - bias, 0, false, bits(1, top)},
        {"just over half the least subnormal", top, 16, -16445, 0, false, bits(0, 1)},
        {"far below the least subnormal", top, 0, -16600, 0, false, bits(0, 0)},
        {"just under half the least subnormal", ~0ull, 0, -16446, 0, false, bits(0, 0)},
        {"under half the least subnormal, the bound reaching it", ~0ull, 0, -16446, 64, false, std::nullopt},
        {"up past the largest finite: infinity", ~0ull, top + 16, 16384, 0, false, bits(0x7FFF, top)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        maths_detail::Estimate<2> estimate;
        estimate.value.m = {c.low, c.high};
        estimate.value.exponent = c.exponent;
        estimate.error_log2 = c.error_log2;
        const std::optional<ExtendedBits> got = maths_detail::round_estimate(estimate, c.force);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(shown(*got), shown(*c.expected));
        }
        // The same value and bound at three limbs rounds the same way.
        maths_detail::Estimate<3> wider;
        wider.value.m = {0, c.low, c.high};
        wider.value.exponent = c.exponent;
        wider.error_log2 = c.error_log2 + 64;
        EXPECT_EQ(maths_detail::round_estimate(wider, c.force), got);
    }
}

// ======================= The comparison itself =======================

const ExtendedBits victim = bits_of(-0.5L);

TEST(Comparison, ReportsAResultOneUnitOff) {
    const auto perturbed = [](ExtendedBits x) {
        ExtendedBits r = exp_bits(x);
        if (x == victim) ++r.significand;
        return r;
    };
    const std::vector<ExtendedBits> arguments = {bits_of(-0.25L), victim, bits_of(-1.0L), bits_of(-200.0L)};
    const std::vector<Mismatch> found = mismatches(perturbed, mpfr_exp, arguments);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].x, victim);
    EXPECT_EQ(found[0].got.significand, found[0].want.significand + 1);
    EXPECT_TRUE(mismatches(exp_bits, mpfr_exp, arguments).empty());
}

}  // namespace
}  // namespace som
