// The floors the engine's figures are measured against: the same arithmetic in the simplest
// loops, plain arrays and no engine structure. Written for a real type T: long double for
// the floors (the engine's arithmetic, operation for operation), double for the plain
// double-precision loops. Every floor is checked against the engine before it is timed.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "engine/samplers.h"
#include "platform/raster/raster.h"
#include "platform/real/numeric.h"

namespace som::bench {

inline constexpr long double pi = 3.141592653589793238462643383279502884L;

// Where a loop takes e^x, ln, sin and cos: the engine's own functions (the floors), the C
// library's x87 ones (only as the comparison for the engine's), or double precision's.
struct OwnMaths {
    static long double exp(long double x) { return EXP(x); }
    static long double ln(long double x) { return LN(x); }
    static long double sin(long double x) { return SIN(x); }
    static long double cos(long double x) { return COS(x); }
};

struct LibraryMaths {
    static long double exp(long double x) { return expl(x); }
    static long double ln(long double x) { return logl(x); }
    static long double sin(long double x) { return sinl(x); }
    static long double cos(long double x) { return cosl(x); }
};

struct DoubleMaths {
    static double exp(double x) { return std::exp(x); }
    static double ln(double x) { return std::log(x); }
    static double sin(double x) { return std::sin(x); }
    static double cos(double x) { return std::cos(x); }
};

template <class T>
using MathsOf = std::conditional_t<std::is_same_v<T, double>, DoubleMaths, OwnMaths>;

// ⌊g()·n / 2³²⌋: the engine's RANDOM(n).
inline std::uint32_t below(std::mt19937& g, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g()) * n) >> 32);
}

template <class T>
T centred(std::mt19937& g) {
    return static_cast<T>(static_cast<std::int32_t>(below(g, 601)) - 300);
}

// X1 = √(−2 ln U1) · cos(2 · U2 · π) · sd, X2 the same with sin; the root taken once.
template <class T, class M = MathsOf<T>>
void plain_gauss(std::mt19937& g, T sd, T (&x)[3]) {
    const T U1 = static_cast<T>(below(g, 999)) / T(1000) + T(0.001L);
    const T U2 = static_cast<T>(below(g, 999)) / T(1000) + T(0.001L);
    const T root = std::sqrt(T(-2) * M::ln(U1));
    x[0] = root * M::cos(T(2) * U2 * T(pi)) * sd;
    x[1] = root * M::sin(T(2) * U2 * T(pi)) * sd;
}

// Disk, skewed disk and ball by rejection (every draw of a rejected point made again), or
// the Gaussian cloud.
template <class T, Domain D, class M = MathsOf<T>>
void plain_sample(std::mt19937& g, T (&x)[3]) {
    if constexpr (D == Domain::gauss) {
        plain_gauss<T, M>(g, T(cloud_spread), x);
    } else {
        for (;;) {
            x[0] = centred<T>(g);
            x[1] = centred<T>(g);
            if constexpr (D == Domain::skewed_disk)
                x[0] = below(g, 5) == 0 ? T(-1) * std::fabs(x[0]) : std::fabs(x[0]);
            if constexpr (D == Domain::ball) x[2] = centred<T>(g);
            // The radius judged on its square, exact for whole numbers, as the engine does.
            T r2 = x[0] * x[0] + x[1] * x[1];
            if constexpr (D == Domain::ball) r2 = r2 + x[2] * x[2];
            if (!(r2 > T(90000))) return;
        }
    }
}

// One training step on weights w[component][k], k = a·Y + b. `factor(D2)` is the
// neighbourhood factor e^(−D2 / (2σ²)) however the caller gets it.
template <int X, int Y, int C, class T, class Factor>
void plain_step(T (&w)[C][X * Y], const T* x, T alfa, Factor&& factor) {
    int win = 0;
    T best = 0;
    for (int k = 0; k < X * Y; ++k) {
        T d = (w[0][k] - x[0]) * (w[0][k] - x[0]) + (w[1][k] - x[1]) * (w[1][k] - x[1]);
        if constexpr (C == 3) d = d + (w[2][k] - x[2]) * (w[2][k] - x[2]);
        if (k == 0 || d < best) best = d, win = k;
    }
    const int wa = win / Y, wb = win % Y;
    for (int a = 0; a < X; ++a)
        for (int b = 0; b < Y; ++b) {
            const int k = a * Y + b;
            const T h = alfa * factor((a - wa) * (a - wa) + (b - wb) * (b - wb));
            for (int c = 0; c < C; ++c) w[c][k] = h * (x[c] - w[c][k]) + w[c][k];
        }
}

template <class T, class M = MathsOf<T>>
T plain_factor(int d2, T sigm) {
    return M::exp(((T(-1) * static_cast<T>(d2)) * T(0.5)) / (sigm * sigm));
}

// The factor computed only for the D2 values a step meets, once per width: the least
// work that gives the plain factor's bits.
template <int MaxD2, class T, class M>
class LazyFactors {
public:
    void width(T sigm) {
        if (sigm != sigm_) sigm_ = sigm, ++generation_;
    }
    T operator()(int d2) {
        if (stamp_[d2] != generation_) factor_[d2] = plain_factor<T, M>(d2, sigm_), stamp_[d2] = generation_;
        return factor_[d2];
    }

private:
    T sigm_ = -1;
    unsigned generation_ = 0;
    unsigned stamp_[MaxD2 + 1] = {};
    T factor_[MaxD2 + 1];
};

// A program as far as its training goes.
struct Shape {
    int X, Y, C;
    Start start;
    Domain domain;
    int steps;
    int cadence;   // a display pass after every cadence-th step; 0 for none
    bool outline;  // CIRCLE(300, 300, 300) before the training (for the checks only)
};

template <Shape S, class T>
struct PlainMap {
    static constexpr int N = S.X * S.Y;
    static constexpr int max_d2 = (S.X - 1) * (S.X - 1) + (S.Y - 1) * (S.Y - 1);
    T w[S.C][N];
};

// SULYOK: every neuron in lattice order from the start sampler.
template <Shape S, class T, class M = MathsOf<T>>
void plain_start(std::mt19937& g, PlainMap<S, T>& map) {
    for (int k = 0; k < map.N; ++k) {
        T x[3];
        if constexpr (S.start == Start::gauss) plain_gauss<T, M>(g, T(start_spread), x);
        else if constexpr (S.C == 3) plain_sample<T, Domain::ball>(g, x);
        else plain_sample<T, Domain::disk>(g, x);
        for (int c = 0; c < S.C; ++c) map.w[c][k] = x[c];
    }
}

// The lattice's segments on a bare image, each neuron's pixel worked out once per drawing:
// planar lattices in `colour`, solid ones in depth colours unless erased (colour 0).
template <Shape S, class T>
void plain_draw(const PlainMap<S, T>& map, Image& image, std::uint8_t colour) {
    int px[map.N], py[map.N];
    for (int k = 0; k < map.N; ++k) {
        px[k] = static_cast<int>(std::rint(map.w[0][k])) + 300;
        py[k] = static_cast<int>(std::rint(map.w[1][k])) + 300;
    }
    auto segment = [&](int k, int l) {
        std::uint8_t c = colour;
        if constexpr (S.C == 3)
            if (colour != 0)
                c = static_cast<std::uint8_t>(static_cast<int>(std::rint((map.w[2][k] + map.w[2][l] + T(600)) / T(60))) + 20);
        draw_line(image, px[k], py[k], px[l], py[l], c);
    };
    for (int a = 0; a + 1 < S.X; ++a)
        for (int b = 0; b < S.Y; ++b) segment(a * S.Y + b, (a + 1) * S.Y + b);
    for (int a = 0; a < S.X; ++a)
        for (int b = 0; b + 1 < S.Y; ++b) segment(a * S.Y + b, a * S.Y + b + 1);
}

// TANUL: the steps with the schedule, the display passes (drawn, then erased in black), and
// the final drawing. `cached`: the lazy factors; otherwise e^x for every neuron.
template <Shape S, class T, bool cached, class M = MathsOf<T>>
void plain_tanul(std::mt19937& g, PlainMap<S, T>& map, Image& image) {
    const T alfa0 = T(0.065L), alfa1 = T(0.00011L), sigm0 = T(2.4L), sigm1 = T(0.6L);
    const T dalfa = (alfa0 - alfa1) / T(10000), dsigm = (sigm0 - sigm1) / T(5500);
    T alfa = alfa0, sigm = sigm0;
    LazyFactors<PlainMap<S, T>::max_d2, T, M> factors;
    for (int n = 1; n <= S.steps; ++n) {
        T x[3];
        plain_sample<T, S.domain, M>(g, x);
        if constexpr (cached) {
            factors.width(sigm);
            plain_step<S.X, S.Y, S.C>(map.w, x, alfa, factors);
        } else {
            plain_step<S.X, S.Y, S.C>(map.w, x, alfa, [&](int d2) { return plain_factor<T, M>(d2, sigm); });
        }
        alfa = alfa - dalfa;
        if (alfa < alfa1) alfa = alfa1;
        sigm = sigm - dsigm;
        if (sigm < sigm1) sigm = sigm1;
        if (S.cadence != 0 && n % S.cadence == 0) {
            plain_draw(map, image, 15);
            plain_draw(map, image, 0);
        }
    }
    plain_draw(map, image, 15);
}

// The weights as the engine writes them ("I J W1 W2 [W3]", %La).
template <Shape S>
std::string plain_weights_text(const PlainMap<S, long double>& map) {
    std::string text;
    char line[256];
    for (int k = 0; k < map.N; ++k) {
        const int I = k / S.Y + 1, J = k % S.Y + 1;
        if constexpr (S.C == 3)
            std::snprintf(line, sizeof line, "%d %d %La %La %La\n", I, J, map.w[0][k], map.w[1][k], map.w[2][k]);
        else
            std::snprintf(line, sizeof line, "%d %d %La %La\n", I, J, map.w[0][k], map.w[1][k]);
        text += line;
    }
    return text;
}

inline bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

}  // namespace som::bench
